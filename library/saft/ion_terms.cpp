#include "ion_terms.hpp"

#include <algorithm>
#include <cmath>

#include "frame/frame_state.hpp"
#include "frame/user_components.hpp"
#include "numerics/log_remainder_series.hpp"
#include "permittivity/saft_permittivity.hpp"
#include "permittivity_inputs.hpp"
#include "site_fraction_derivatives.hpp"

namespace valdrin::saft {

namespace {

constexpr double MIN_IONIC_AMOUNT = 1e-30;

// The Born radius [cm] of an ion of diameter d [cm]: the record's, else d/2
// and a shell of 0.1 Angstrom for a cation, 0.85 Angstrom for an anion.
double born_radius(const frame::ComponentRecord& r, double d) {
  return r.ion_born_saft > 0 ? r.ion_born_saft * 1e-8 : 0.5 * d + (r.charge > 0 ? 1e-9 : 8.5e-9);
}
// Below this kappa d the Debye-Hueckel functions are summed as series
// (numerics/log_remainder_series.hpp): their closed forms lose digits to
// cancellation there.
constexpr double SERIES_LIMIT = numerics::LOG_REMAINDER_SERIES_LIMIT;

double* work(int k) { return saft_ion_work.data() + static_cast<std::ptrdiff_t>(k) * saft_ion_capacity; }

double ionic_amount(int nc, const double* n) {
  double S = 0.0;
  for (int i = 0; i < nc; ++i) S += n[i] * saft_ion_charge_sq[static_cast<std::size_t>(i)];
  return S;
}

// With phi(x) = x chi(x)/3 = (ln(1 + x) - x + x^2/2)/x^2: phi, x phi' and
// x^2 phi'' (the Debye-Hueckel part of a_i, b_i and c_i over z^2/d).
[[gnu::always_inline]] inline void debye_hueckel_functions(double x, double& f, double& f1, double& f2) {
  if (x < SERIES_LIMIT) {
    numerics::log_remainder_series(x, f, f1, f2);
    return;
  }
  // 1/x and 1/(1 + x) from one division.
  const double xp = 1.0 + x, r = 1.0 / (x * xp);
  const double ix = xp * r, ip = x * r;
  // ln(1 + x) from the logarithm of the rounded 1 + x and the first-order
  // correction for its rounding error (x - (xp - 1), exact): within about one
  // unit in the last place, and cheaper than log1p, which the density search
  // pays three times a step.
  const double L = std::log(xp) + (x - (xp - 1.0)) * ip;
  f = L * ix * ix + 0.5 - ix;
  f1 = ix * (1.0 - 2.0 * L * ix + ip);
  f2 = ix * (6.0 * L * ix - 2.0 - 4.0 * ip) - ip * ip;
}

struct IonSums {
  double lB = 0, kappa = 0, S1 = 0, S2 = 0, S3 = 0;
};

// l_B, kappa and the amount-weighted sums of the per-species a_i, b_i, c_i;
// with store also a_i, b_i, c_i and q_i themselves (work 0..3), which the
// composition derivatives read. Below the least ionic amount the limit
// kappa = 0 is taken, where q_i drops out with S2 = S3 = 0.
// ie is 1/eps, which the callers need as well. kappa = sqrt(c S eps)/eps:
// the root then waits for eps alone, not for the division as well.
template <bool store>
IonSums ion_sums(int nc, const double* n, double S, double eps, double ie) {
  IonSums s;
  const double beta = saft_inverse_temperature;
  const double iv = saft_density_terms.inv_volume[1];
  s.lB = BJERRUM_CM_K * beta * ie;
  const bool limit = S < MIN_IONIC_AMOUNT;
  s.kappa = limit ? 0.0 : std::sqrt(KAPPA_SQ_SCALE * S * beta * iv * eps) * ie;
  double *a = work(0), *b = work(1), *c = work(2), *q = work(3);
  for (int i = 0; i < nc; ++i) {
    const std::size_t e = static_cast<std::size_t>(i);
    const double z2 = saft_ion_charge_sq[e];
    if constexpr (store) q[i] = limit ? 0.0 : z2 / S;
    if (!(z2 > 0)) {
      if constexpr (store) a[i] = b[i] = c[i] = 0.0;
      continue;
    }
    const double zd = saft_ion_charge_sq_per_diameter[e];
    const double born = 0.5 * saft_ion_charge_sq_per_born_radius[e];
    double ai = -born, bi = 0.0, ci = 0.0;
    if (!limit) {
      double f, f1, f2;
      debye_hueckel_functions(s.kappa * saft_ion_diameter[e], f, f1, f2);
      ai = zd * f - born;
      bi = zd * f1;
      ci = zd * f2;
    }
    if constexpr (store) {
      a[i] = ai;
      b[i] = bi;
      c[i] = ci;
    }
    s.S1 += n[i] * ai;
    s.S2 += n[i] * bi;
    s.S3 += n[i] * ci;
  }
  return s;
}

}  // namespace

void saft_ion_dealloc() {
  for (auto* v : {&saft_ion_charge_sq, &saft_ion_diameter, &saft_ion_charge_sq_per_diameter,
                  &saft_ion_charge_sq_per_born_radius, &saft_ion_work})
    release(*v);
  saft_ion_capacity = 0;
}

void saft_ion_alloc(int nc) {
  if (saft_ion_capacity >= nc) return;
  saft_ion_dealloc();
  const std::ptrdiff_t n = std::max(nc, 0);
  for (auto* v : {&saft_ion_charge_sq, &saft_ion_diameter, &saft_ion_charge_sq_per_diameter,
                  &saft_ion_charge_sq_per_born_radius})
    grow(*v, n);
  grow(saft_ion_work, 5 * n);
  saft_ion_capacity = nc;
}

void ion_setup_saft(int nc) {
  saft_ion_alloc(nc);
  if (nc < 1) {
    frame::ion_count = 0;
    return;
  }
  int count = 0;
  for (int i = 1; i <= nc; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    const std::size_t e = static_cast<std::size_t>(i - 1);
    const double z = r.charge;
    if (std::abs(z) > 0) {
      frame::species_is_ion[e] = 1;
      const double z2 = z * z;
      const double d = r.ion_sigma_saft > 0 ? r.ion_sigma_saft * 1e-8 : segment_sigma[e];
      const double radius = born_radius(r, d);
      saft_ion_charge_sq[e] = z2;
      saft_ion_diameter[e] = d;
      saft_ion_charge_sq_per_diameter[e] = z2 / d;
      saft_ion_charge_sq_per_born_radius[e] = z2 / radius;
      ++count;
    } else {
      frame::species_is_ion[e] = 0;
      saft_ion_charge_sq[e] = saft_ion_charge_sq_per_diameter[e] = saft_ion_charge_sq_per_born_radius[e] = 0.0;
    }
  }
  frame::ion_count = count;
}

bool ion_values_usable_saft(int nc) {
  bool ok = true;
  for (int i = 1; i <= nc; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    const std::size_t e = static_cast<std::size_t>(i - 1);
    if (!(std::abs(r.charge) > 0)) continue;
    // The contact distance of ion_setup_saft's diameter and Born radius
    // (1e-2 m per cm).
    const double d = saft_ion_diameter[e];
    if (!frame::ion_charge_computable(i, r.charge, 1e-2 * std::min(d, 2.0 * born_radius(r, d)), "ePC-SAFT"))
      ok = false;
  }
  return ok;
}

void ion_terms_light(int nc, double T, double Vs, const double* n, double& F, double& FV, double& FVV) {
  F = FV = FVV = 0.0;
  if (frame::ion_count == 0 || nc < 1) return;
  const double S = ionic_amount(nc, n);
  if (S < MIN_IONIC_AMOUNT) return;
  saft_site_fraction_extra_derivatives(0, nc);
  const permittivity::DerivativeSet e =
      permittivity::saft_permittivity_volume(permittivity_association_volume(), T, Vs, nc, n);
  const double ie = 1.0 / e.value();
  const IonSums s = ion_sums<false>(nc, n, S, e.value(), ie);
  const double iv = saft_density_terms.inv_volume[1];
  const double lB = s.lB, S12 = s.S1 + 0.5 * s.S2, S23 = 3.0 * s.S2 + s.S3;
  const double Fe = lB * ie * S12;
  const double Fee = -2.0 * lB * ie * ie * S12 - 0.25 * lB * ie * ie * S23;
  const double FeV = -0.25 * lB * iv * ie * S23;
  F = -lB * s.S1;
  FV = 0.5 * lB * s.S2 * iv + Fe * e.dv();
  FVV = -0.25 * lB * iv * iv * S23 + (2.0 * FeV + Fee * e.dv()) * e.dv() + Fe * e.dvdv();
}

void ion_terms_full(DerivativeOrders o, int nc, const double* n, double T, double Vs, double& F, double& FV,
                    double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN, numerics::Mat FNN,
                    numerics::Vec FVN, numerics::Vec FTN, bool site_derivatives_ready, bool volume_derivatives) {
  F = FV = FVV = FT = FVT = FTT = 0.0;
  for (int i = 1; i <= nc; ++i) {
    FN(i) = FVN(i) = FTN(i) = 0.0;
    for (int j = 1; j <= nc; ++j) FNN(i, j) = 0.0;
  }
  const bool first = o.composition_order > 0 || o.temperature_order > 0;
  permittivity::DerivativeGate gate;
  gate.n = first;
  gate.nn = o.composition_order >= 2;
  gate.tau = o.temperature_order >= 1;
  gate.tautau = o.temperature_order >= 2;
  // Without V' derivatives (first composition derivatives alone) the second
  // site-fraction derivatives, all of which involve V', are not needed.
  gate.volume = volume_derivatives || !first || gate.nn || gate.tau;
  if (first) {
    if (!site_derivatives_ready) saft_site_fraction_derivatives(gate.tau ? 3 : 1, nc);
    // The permittivity in reduced variables reads the second derivatives in
    // those variables and in the amounts of its reduced species alone: formed
    // so directly where they can be, else in tau, V' and n and converted.
    if (gate.volume) {
      const int mode = gate.tautau ? 3 : gate.tau ? 4 : gate.nn ? 2 : 1;
      if (!permittivity::saft_permittivity_reduced(gate, nc, saft_site_count, saft_assoc_rdf.h_v))
        saft_site_fraction_extra_derivatives(mode, nc);
      else if (!saft_site_fraction_reduced_derivatives(mode, nc, permittivity::reduced_position.data()))
        saft_site_fraction_extra_derivatives(mode, nc, permittivity::reduced_position.data());
    }
  } else {
    saft_site_fraction_extra_derivatives(0, nc);
  }
  const permittivity::DerivativeSet e = permittivity::saft_permittivity(gate, permittivity_association(), T, Vs, nc, n);
  if (frame::ion_count == 0 || nc < 1) return;

  const double ie = 1.0 / e.value();
  const IonSums s = ion_sums<true>(nc, n, ionic_amount(nc, n), e.value(), ie);
  const double iv = saft_density_terms.inv_volume[1];
  const double lB = s.lB, S12 = s.S1 + 0.5 * s.S2, S23 = 3.0 * s.S2 + s.S3;
  const double Fe = lB * ie * S12;
  const double Fee = -2.0 * lB * ie * ie * S12 - 0.25 * lB * ie * ie * S23;
  const double FeV = -0.25 * lB * iv * ie * S23;
  const double FeT = lB * T * ie * (s.S1 + 0.25 * (5.0 * s.S2 + s.S3));
  F = -lB * s.S1;
  if (gate.volume) {
    FV = 0.5 * lB * s.S2 * iv + Fe * e.dv();
    FVV = -0.25 * lB * iv * iv * S23 + (2.0 * FeV + Fee * e.dv()) * e.dv() + Fe * e.dvdv();
  }
  if (gate.tau) {
    FT = -lB * T * S12 + Fe * e.dtau();
    FVT = 0.25 * lB * T * iv * S23 + e.dv() * (FeT + Fee * e.dtau()) + FeV * e.dtau() + Fe * e.dtaudv();
  }
  if (gate.tautau) FTT = -0.25 * lB * T * T * S23 + (2.0 * FeT + Fee * e.dtau()) * e.dtau() + Fe * e.dtaudtau();
  if (!first) return;

  // The scalars and arrays read below are taken into locals first: the
  // stores through the views could otherwise alias them, and each would be
  // read again after every store.
  const double *a = work(0), *b = work(1), *q = work(3);
  double* G = work(4);
  const double* en = e.dn();
  const double S23q = 0.25 * (s.S2 + s.S3);
  const double e_v = e.dv(), e_t = gate.tau ? e.dtau() : 0.0;
  const double cv = FeV + Fee * e_v, ct = FeT + Fee * e_t;
  for (int i = 1; i <= nc; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - 1);
    const double Fn0 = -lB * (a[k] + 0.5 * s.S2 * q[k]);
    const double inner = 0.5 * b[k] + q[k] * S23q;
    const double Gk = -Fn0 * ie + lB * ie * inner;
    G[k] = Gk;
    const double eni = en[k];
    FN(i) = Fn0 + Fe * eni;
    if (gate.volume) FVN(i) = lB * iv * inner + Gk * e_v + eni * cv + Fe * e.dvdn()[k];
    if (gate.tau) FTN(i) = T * (Fn0 - lB * inner) + Gk * e_t + eni * ct + Fe * e.dtaudn()[k];
  }
  if (!gate.nn) return;
  const double S32 = 0.25 * (s.S3 - s.S2);
  const double* enn = e.dndn();
  for (int j = 1; j <= nc; ++j) {
    const std::size_t kj = static_cast<std::size_t>(j - 1);
    const double bj = b[kj], qj = q[kj], Gj = G[kj], enj = en[kj];
    const double* ennj = enn + kj * static_cast<std::size_t>(nc);
    double* out = &FNN(1, j);
    const std::ptrdiff_t rs = FNN.rs;
    for (int i = 1; i <= j; ++i) {
      const std::size_t ki = static_cast<std::size_t>(i - 1);
      const double Fnn0 = -lB * (0.5 * (b[ki] * qj + bj * q[ki]) + q[ki] * qj * S32);
      out[static_cast<std::ptrdiff_t>(ki) * rs] = Fnn0 + Gj * en[ki] + G[ki] * enj + Fee * en[ki] * enj + Fe * ennj[ki];
    }
  }
}

void ion_terms_partial(DerivativeOrders o, int nc, double T, double eps, const double* n, double lB,
                       double kappa, const double* q, double& F, double& FV, double& FT, double& FU, double* FN,
                       double& FVV, double& FVT, double& FTT, double& FUV, double& FTU, double& FUU, double* FVN,
                       double* FTN, double* FUN, double* FNN) {
  const double iv = saft_density_terms.inv_volume[1];
  double S1 = 0, S2 = 0, S3 = 0;
  double *a = work(0), *b = work(1);
  for (int i = 0; i < nc; ++i) {
    const std::size_t e = static_cast<std::size_t>(i);
    const double z2 = saft_ion_charge_sq[e];
    a[i] = b[i] = 0.0;
    if (!(z2 > 0)) continue;
    double f, f1, f2;
    debye_hueckel_functions(kappa * saft_ion_diameter[e], f, f1, f2);
    const double zd = saft_ion_charge_sq_per_diameter[e];
    a[i] = zd * f - 0.5 * saft_ion_charge_sq_per_born_radius[e];
    b[i] = zd * f1;
    S1 += n[i] * a[i];
    S2 += n[i] * b[i];
    S3 += n[i] * zd * f2;
  }
  const double S23 = 3.0 * S2 + S3;
  F = -lB * S1;
  FV = 0.5 * lB * S2 * iv;
  FVV = -0.25 * lB * iv * iv * S23;
  FU = -eps * lB * (S1 + 0.5 * S2);
  FUV = eps * 0.25 * lB * iv * S23;
  FUU = -eps * eps * 0.25 * lB * S23;
  if (o.composition_order == 0 && o.temperature_order == 0) return;
  if (o.temperature_order >= 1) {
    FT = -lB * T * (S1 + 0.5 * S2);
    FVT = 0.25 * lB * T * iv * S23;
    FTU = -eps * lB * T * (S1 + 0.25 * (5.0 * S2 + S3));
  }
  if (o.temperature_order >= 2) FTT = -0.25 * lB * T * T * S23;
  const double S23q = 0.25 * (S2 + S3), S32 = 0.25 * (S3 - S2);
  if (o.composition_order >= 2)
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nc; ++i)
        FNN[i + j * nc] = -lB * (0.5 * (b[i] * q[j] + b[j] * q[i]) + q[i] * q[j] * S32);
  for (int i = 0; i < nc; ++i) {
    const double Fn0 = -lB * (a[i] + 0.5 * S2 * q[i]);
    const double inner = 0.5 * b[i] + q[i] * S23q;
    FVN[i] = lB * iv * inner;
    FN[i] = Fn0;
    FUN[i] = eps * (Fn0 - lB * inner);
    if (o.temperature_order >= 1) FTN[i] = T * (Fn0 - lB * inner);
  }
}

void water_density(double T, int order, double& rho, double& rho_T, double& rho_TT) {
  constexpr double C1 = 0.000151782, C2 = -4.50573e-05, POWER = 1.55;
  if (order < 0) return;
  const double t = T - 273.14999989999995;
  rho = 0.99984 + C1 * t + C2 * std::pow(t, POWER);
  if (order >= 1) rho_T = C1 + POWER * C2 * std::pow(t, POWER - 1.0);
  if (order >= 2) rho_TT = POWER * (POWER - 1.0) * C2 * std::pow(t, POWER - 2.0);
}

void water_permittivity(double T, int order, double& epsw, double& epsw_b, double& epsw_bb) {
  const double T2 = T * T, T3 = T2 * T;
  epsw = 281.67 - 1.0912 * T + 0.0016644 * T2 - 9.7592e-07 * T3;
  if (order == 0) return;
  epsw_b = 1.0912 * T2 - 0.0033288 * T3 + 2.92776e-06 * T3 * T;
  if (order == 1) return;
  epsw_bb = -2.1824 * T3 + 0.0099864 * T3 * T - 1.171104e-05 * T3 * T2;
}

}  // namespace valdrin::saft
