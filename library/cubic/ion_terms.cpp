/*
 * Prepares per-species ion constants once, then evaluates the electrostatic part of the reduced
 * Helmholtz energy and its derivatives from them. Setup fills the shared ion_data arrays, in which
 * neutral species keep zeros and so drop out of the sums. debye_huckel_cubic turns a state into
 * the sums X, S3 and S2 in the caller's IonWork. The two Born functions only read that work, so
 * they must follow it at the same T, V, n and permittivity.
 */
#include "ion_terms.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/parameter_codes.hpp"
#include "frame/text_channels.hpp"
#include "frame/user_components.hpp"
#include "numerics/log_remainder_series.hpp"

namespace valdrin::cubic {

namespace {

// Inverts b = (2 pi N_A/3) sigma^3, which gives a hard-sphere diameter in metres from a molar
// co-volume in m3/mol.
constexpr double TWO_PI_NA = 3.7838229733919375e24;  // 2 pi N_A
// Default Born radius: half the diameter plus a shell that depends on the sign
// of the charge (single-precision 1e-11 and 8.5e-11 m, widened).
constexpr double CATION_SHELL = 9.999999960041972e-12;
constexpr double ANION_SHELL = 8.500000009403763e-11;

// Below this kappa sigma the Debye-Hueckel functions chi, x chi' and x^2 chi''
// are summed as series (numerics/log_remainder_series.hpp): chi is that
// remainder.
constexpr double SERIES_LIMIT = numerics::LOG_REMAINDER_SERIES_LIMIT;

void resize_all(size_t n) {
  for (auto* v : {&ion_data.charge_sq, &ion_data.diameter, &ion_data.charge_sq_per_diameter,
                  &ion_data.charge_sq_per_born_radius})
    v->assign(n, 0.0);
}

}  // namespace

// A negative count is clamped to zero first, since the cast to size_t would turn it into a huge
// size.
void ecpa_ion_alloc() { resize_all(static_cast<size_t>(cpa_n_components > 0 ? cpa_n_components : 0)); }

void ecpa_ion_dealloc() {
  for (auto* v : {&ion_data.charge_sq, &ion_data.diameter, &ion_data.charge_sq_per_diameter,
                  &ion_data.charge_sq_per_born_radius}) {
    v->clear();
    v->shrink_to_fit();
  }
}

void ecpa_ion_zero() { resize_all(ion_data.charge_sq.size()); }

bool ion_setup_cubic() {
  ecpa_ion_dealloc();
  ecpa_ion_alloc();
  frame::ion_count = 0;
  bool usable = true;
  for (int i = 1; i <= cpa_n_components; ++i) {
    const size_t k = static_cast<size_t>(i - 1);
    const frame::ComponentRecord& r = frame::component(i);
    const double z = r.charge;
    if (std::abs(z) == 0.0) {
      frame::species_is_ion[k] = 0;
      continue;
    }
    // Flagged and counted before the size checks, so an ion that is refused below still counts as
    // an ion.
    frame::species_is_ion[k] = 1;
    ++frame::ion_count;
    ion_data.charge_sq[k] = z * z;
    // A diameter given must be a positive number: one that was not gave way
    // without a word to the one of the co-volume.
    if (!frame::ion_size_usable(i, frame::PARAM_ION_SIGMA, r.ion_sigma_cubic, "ion diameter", " Angstrom", "eCPA")) {
      // The loop goes on after a refusal, so one call diagnoses the remaining species too; the
      // refused ion keeps a zero diameter and zero quotients.
      usable = false;
      continue;
    }
    double sigma = 0.0;
    if (r.ion_sigma_cubic > 0) {
      sigma = 1e-10 * r.ion_sigma_cubic;
    } else if (k < cubic_b.size() && cubic_b[k] > 0 && std::isfinite(cubic_b[k])) {
      // Needs cubic_b filled before the set-up runs. For b = 3e-5 m3/mol, 9e-5/3.784e24 = 2.38e-29
      // m3, whose cube root is 2.88e-10 m.
      sigma = std::cbrt(3.0 * cubic_b[k] / TWO_PI_NA);
    } else {
      frame::diagnose("Ion " + std::to_string(i) +
                      " has neither an ion diameter nor a positive co-volume: the eCPA set-up is refused.");
      usable = false;
      continue;
    }
    ion_data.diameter[k] = sigma;
    ion_data.charge_sq_per_diameter[k] = z * z / sigma;
    // A Born radius from the record must be positive; otherwise the default applies.
    double radius = sigma / 2 + (z > 0 ? CATION_SHELL : ANION_SHELL);
    // An absent radius takes the default silently; one given but not positive is reported, yet
    // does not make the set-up fail.
    if (r.ion_born_cubic != frame::MISSING_VALUE) {
      if (r.ion_born_cubic > 0)
        radius = 1e-10 * r.ion_born_cubic;
      else
        frame::diagnose("Ion " + std::to_string(i) + ": a Born radius that is not positive is replaced by the default.");
    }
    ion_data.charge_sq_per_born_radius[k] = z * z / radius;
    // The smaller of the ion diameter and the Born diameter is passed, so the tighter of the two
    // sizes limits the charge.
    if (!frame::ion_charge_computable(i, z, std::min(sigma, 2.0 * radius), "eCPA")) usable = false;
  }
  return usable;
}

void debye_huckel_cubic(double invT, double invV, const double* n, double inv_eps, IonWork& work, double& F_V,
                        double& F_eps, double& F_epsV, double& F_VV, double& F_epseps) {
  const int nc = cpa_n_components;
  const double* z2 = ion_data.charge_sq.data();
  const double* h = ion_data.charge_sq_per_diameter.data();
  const double* g = ion_data.charge_sq_per_born_radius.data();
  const double* sigma = ion_data.diameter.data();
  // At 298.15 K and a relative permittivity of 78.4 this is about 7.15e-10 m.
  work.l_B = BJERRUM_T * invT * inv_eps;
  double Sz = 0.0;
  for (int i = 0; i < nc; ++i) Sz += z2[i] * n[i];
  work.X = work.S3 = work.S2 = 0.0;
  // Without charge q would be 0/0. The zero X left here is also what the Born functions test to
  // return zeros.
  if (Sz == 0.0) {
    for (int i = 0; i < nc; ++i) work.q[i] = work.w[i] = work.B[i] = work.C[i] = 0.0;
    F_V = F_eps = F_epsV = F_VV = F_epseps = 0.0;
    return;
  }
  const double kappa = std::sqrt(KAPPA_SQ_FACTOR * invT * inv_eps * Sz * invV);
  for (int i = 0; i < nc; ++i) {
    work.q[i] = z2[i] / Sz;
    const double x = sigma[i] * kappa;
    double w, B, C;
    // A neutral species has sigma = 0 and so x = 0, which lands here and avoids the closed form's
    // division by x. For small x the closed form also loses digits, as (t - 1)/x tends to -0.5 and
    // cancels the 0.5.
    if (x < SERIES_LIMIT) {
      // w = h chi - g/2, B = h x chi'/2, C = h (x chi' - x^2 chi'')/4: the
      // closed forms below, summed.
      double f, f1, f2;
      numerics::log_remainder_series(x, f, f1, f2);
      w = h[i] * f - g[i] / 2;
      B = h[i] * f1 / 2;
      C = h[i] * (f1 - f2) / 4;
    } else {
      // At x = 1, t = 0.6931, so chi = -0.3069 + 0.5 = 0.1931 and B = (0.75 - 0.6931) h = 0.0569
      // h.
      const double t = std::log1p(x) / x;
      w = ((t - 1) / x + 0.5) * h[i] - g[i] / 2;
      B = ((0.5 + 1 / x) / (1 + x) - t / x) * h[i];
      C = B + (h[i] / (4 * x)) * ((4 * x + 3) / ((1 + x) * (1 + x)) + 1 - 4 * t);
    }
    work.w[i] = w;
    work.B[i] = B;
    work.C[i] = C;
    work.X += n[i] * w;
    work.S3 += n[i] * B;
    work.S2 += n[i] * C;
  }
  // kappa goes as (V eps_r)^(-1/2), so V dX/dV = -S3 and V dS3/dV = -(S3 - S2), and likewise for
  // eps_r. The derivatives below follow from these two rules and the 1/eps_r in l.
  const double l = work.l_B, X = work.X, S3 = work.S3, S2 = work.S2;
  F_V = l * S3 * invV;
  F_eps = l * inv_eps * (X + S3);
  F_epsV = -l * inv_eps * invV * (2 * S3 - S2);
  F_VV = -l * invV * invV * (2 * S3 - S2);
  F_epseps = -l * inv_eps * inv_eps * (2 * X + 4 * S3 - S2);
}

void born_cubic(double invT, double invV, const double* n, double inv_eps, const IonWork& work, double& F,
                double* F_n, double* F_nV, double* F_neps, double* F_nn) {
  const int nc = cpa_n_components;
  if (work.X == 0.0) {
    F = 0.0;
    for (int i = 0; i < nc; ++i) {
      F_n[i] = F_nV[i] = F_neps[i] = 0.0;
      for (int j = 0; j < nc; ++j) F_nn[i + j * nc] = 0.0;
    }
    return;
  }
  const double* g = ion_data.charge_sq_per_born_radius.data();
  const double l = work.l_B, X = work.X, S3 = work.S3, S2 = work.S2;
  // The vacuum part of the Born energy: it has no permittivity or volume, so it enters F and F_n
  // but not F_nV, F_neps or F_nn. The part in the medium is already in X through the -g/2 of w.
  const double born = born_scale * HALF_BJERRUM_T * invT;
  double Y = 0.0;
  for (int i = 0; i < nc; ++i) Y += n[i] * g[i];
  F = -l * X - born * Y;
  for (int i = 0; i < nc; ++i) {
    const double q = work.q[i], B = work.B[i], w = work.w[i];
    // Adding ion i changes X directly by w and, through kappa, by q S3, because kappa^2 is
    // proportional to the charge sum.
    F_n[i] = -l * (w + q * S3) - born * g[i];
    // The expression is symmetric in i and j, so half the matrix is computed and mirrored.
    for (int j = 0; j <= i; ++j) {
      const double v = -l * (B * work.q[j] + work.B[j] * q - S2 * q * work.q[j]);
      F_nn[i + j * nc] = v;
      F_nn[j + i * nc] = v;
    }
    F_nV[i] = l * invV * (B + q * (S3 - S2));
    F_neps[i] = l * inv_eps * (w + B + q * (2 * S3 - S2));
  }
}

void born_cubic_temperature(double invT, double invV, const double* n, double inv_eps, const IonWork& work,
                            double& F_T, double& F_TV, double& F_TT, double* F_Tn, double& F_Teps) {
  const int nc = cpa_n_components;
  if (work.X == 0.0) {
    F_T = F_TV = F_TT = F_Teps = 0.0;
    for (int i = 0; i < nc; ++i) F_Tn[i] = 0.0;
    return;
  }
  const double* g = ion_data.charge_sq_per_born_radius.data();
  const double l = work.l_B, X = work.X, S3 = work.S3, S2 = work.S2, u = born_scale;
  double Y = 0.0;
  for (int i = 0; i < nc; ++i) Y += n[i] * g[i];
  // l and kappa^2 depend on T as they do on eps_r, so the l terms here match F_eps, F_epsV and
  // F_epseps with 1/T in place of 1/eps_r. The vacuum Born part, proportional to 1/T, is added
  // separately.
  F_T = invT * ((X + S3) * l + HALF_BJERRUM_T * u * invT * Y);
  F_TV = -l * invT * invV * (2 * S3 - S2);
  F_TT = -l * invT * invT * (2 * X + 4 * S3 - S2) - BJERRUM_T * u * Y * invT * invT * invT;
  for (int i = 0; i < nc; ++i)
    F_Tn[i] = l * invT * (work.w[i] + work.B[i] + work.q[i] * (2 * S3 - S2)) + HALF_BJERRUM_T * u * invT * invT * g[i];
  // No born_scale term appears, since the vacuum part does not depend on eps_r.
  F_Teps = -l * invT * inv_eps * (X + 3 * S3 - S2);
}

}  // namespace valdrin::cubic
