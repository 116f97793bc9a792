/*
 * Computes the dispersion energy as F = (P_A s1 + Q s2)/V', where P_A and Q = P_B/D depend on
 * packing fraction eta and on u, the inverse mean segment number, while s1 and s2 are quadratic
 * forms in the amounts. Work is split into stages that each leave shared state for the next:
 * setup, temperature terms, composition terms, then the density terms formed elsewhere. After
 * these, the light form gives F and its volume derivatives and the full form adds beta and
 * composition derivatives. Changing T or n makes the later stages stale, so they must be run again
 * in that order.
 */
#include "dispersion_term.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::saft {

namespace {

// The stride is the allocated capacity, not the nc of the call, so a table filled for fewer
// species keeps one layout. An index formed before a reallocation must not be used after it.
inline std::size_t pair(int i, int j) { return species_pair_index(i, j, dispersion_capacity); }

}  // namespace

// Grows but does not shrink. A growth releases the tables first, so their contents are not carried
// over and the setup and later stages have to refill them. The capacity is stored last, after the
// arrays have their size.
void dispersion_alloc(int nc) {
  if (dispersion_capacity >= nc) return;
  dispersion_dealloc();
  const std::size_t n = static_cast<std::size_t>(std::max(nc, 0));
  for (auto& k : dispersion_kij) grow(k, n * n);
  for (auto* v : {&dispersion_pair_size, &dispersion_pair_e1, &dispersion_pair_e1_b, &dispersion_pair_e1_bb,
                  &dispersion_pair_e2, &dispersion_pair_e2_b, &dispersion_pair_e2_bb})
    grow(*v, n * n);
  for (auto* v : {&dispersion_sqrt_eps, &dispersion_row_s1, &dispersion_row_s2, &dispersion_row_s1_b,
                  &dispersion_row_s2_b})
    grow(*v, n);
  // Room for the nine per-species rows that dispersion_full lays end to end.
  grow(dispersion_work, 9 * n);
  dispersion_capacity = nc;
}

void dispersion_dealloc() {
  for (auto& k : dispersion_kij) release(k);
  for (auto* v : {&dispersion_pair_size, &dispersion_pair_e1, &dispersion_pair_e1_b, &dispersion_pair_e1_bb,
                  &dispersion_pair_e2, &dispersion_pair_e2_b, &dispersion_pair_e2_bb, &dispersion_sqrt_eps,
                  &dispersion_row_s1, &dispersion_row_s2, &dispersion_row_s1_b, &dispersion_row_s2_b,
                  &dispersion_work})
    release(*v);
  dispersion_capacity = 0;
}

// Reads segment_m, segment_sigma_scaled and segment_eps, so the segment parameters must be in
// place. The interaction tables are cleared first, which gives pairs without an entry a k_ij of 0.
void dispersion_setup(int nc) {
  dispersion_alloc(nc);
  dispersion_kij_tdep = 0;
  for (auto& k : dispersion_kij) std::fill(k.begin(), k.end(), 0.0);
  for (int e = 1; e <= frame::n_kij_entries; ++e) {
    const frame::KijEntry& k = frame::kij_entries[static_cast<std::size_t>(e - 1)];
    if (k.i < 1 || k.i > nc || k.j < 1 || k.j > nc) {
      frame::diagnose("Binary interaction entry " + std::to_string(e) + " names species " + std::to_string(k.i) +
                      " and " + std::to_string(k.j) + ", outside 1.." + std::to_string(nc) + "; it is ignored.");
      continue;
    }
    const double c[4] = {k.kija, k.kijb, k.kijc, k.kijd};
    for (int q = 0; q < 4; ++q) {
      // Both orders of the pair are written, because the composition loop reads whole columns.
      // When two entries name the same pair, the later one replaces the earlier.
      dispersion_kij[q][pair(k.i, k.j)] = c[q];
      dispersion_kij[q][pair(k.j, k.i)] = c[q];
    }
    if (std::abs(k.kijb) > 0 || std::abs(k.kijc) > 0 || std::abs(k.kijd) > 0) dispersion_kij_tdep = 1;
  }
  for (int i = 1; i <= nc; ++i) {
    for (int j = i; j <= nc; ++j) {
      const double s = 0.5 * (segment_sigma_scaled[i - 1] + segment_sigma_scaled[j - 1]);
      // Size is m_i m_j times the cube of the mean sigma: m of 1 and 2 with scaled sigma of 3 and
      // 4 give 2 * 3.5^3 = 85.75.
      const double size = segment_m[i - 1] * segment_m[j - 1] * s * s * s;
      dispersion_pair_size[pair(i, j)] = size;
      dispersion_pair_size[pair(j, i)] = size;
    }
    // Keeping the roots makes the geometric mean of two energies a plain product later: 100 and
    // 225 give 10 * 15 = 150.
    dispersion_sqrt_eps[i - 1] = std::sqrt(segment_eps[i - 1]);
  }
}

// Requires saft_inverse_temperature to be 1/T for the same T. The derivatives stored here are in
// beta, and setup must have filled the interaction, size and root tables.
void dispersion_temperature_terms(int nc, double T) {
  if (nc < 1) return;
  const double beta = saft_inverse_temperature;
  const double lnT = std::log(T);
  const bool tdep = dispersion_kij_tdep == 1;
  for (int i = 1; i <= nc; ++i) {
    for (int j = i; j <= nc; ++j) {
      const std::size_t ij = pair(i, j), ji = pair(j, i);
      const double ka = dispersion_kij[0][ij], kb = dispersion_kij[1][ij];
      const double kc = dispersion_kij[2][ij], kd = dispersion_kij[3][ij];
      const double G = dispersion_sqrt_eps[i - 1] * dispersion_sqrt_eps[j - 1];
      // The interaction parameter is k = ka + kb T + kc/T + kd ln T. With roots of 10 and 15 and
      // ka = 0.1 alone, E = 150 * 0.9 = 135.
      const double E = G * (1.0 - ka - kb * T - kc * beta - kd * lnT);
      double Eb = 0, Ebb = 0;
      if (tdep) {
        // Chain rule with dT/dbeta = -T^2 and d(ln T)/dbeta = -T. Without temperature-dependent
        // coefficients both derivatives are exactly 0, so the branch is skipped.
        Eb = G * (kb * T * T + kd * T - kc);
        Ebb = -G * (2.0 * kb * T * T * T + kd * T * T);
      }
      const double size = dispersion_pair_size[ij];
      // The factor 2 makes e1 and e2 the second composition derivatives of s1 and s2, which the
      // Hessian uses as they stand; the 0.5 in the composition stage takes it out again. For beta
      // E = 0.45, e1 = 0.9 size and e2 = 0.405 size.
      const double e1 = 2.0 * beta * E * size;
      const double e1b = 2.0 * size * (E + beta * Eb);
      const double e1bb = 2.0 * size * (2.0 * Eb + beta * Ebb);
      const double e2 = 2.0 * beta * beta * E * E * size;
      const double e2b = 4.0 * size * (beta * E * E + beta * beta * E * Eb);
      // The middle term is 4 beta E Eb because the beta derivatives of beta E^2 and of beta^2 E Eb
      // each contribute 2 beta E Eb.
      const double e2bb = 4.0 * size * (E * E + 4.0 * beta * E * Eb + beta * beta * Eb * Eb + beta * beta * E * Ebb);
      dispersion_pair_e1[ij] = dispersion_pair_e1[ji] = e1;
      dispersion_pair_e1_b[ij] = dispersion_pair_e1_b[ji] = e1b;
      dispersion_pair_e1_bb[ij] = dispersion_pair_e1_bb[ji] = e1bb;
      dispersion_pair_e2[ij] = dispersion_pair_e2[ji] = e2;
      dispersion_pair_e2_b[ij] = dispersion_pair_e2_b[ji] = e2b;
      dispersion_pair_e2_bb[ij] = dispersion_pair_e2_bb[ji] = e2bb;
    }
  }
}

// Here u = 1/mbar, so c1 = (mbar - 1)/mbar and c2 = (mbar - 1)(mbar - 2)/mbar^2. At mbar = 1 both
// vanish and only rows 0 and 3 count; at mbar = 2, c1 = 0.5 and c2 = 0.
void dispersion_coefficients(double u, double* A, double* B) {
  const double c1 = 1.0 - u;
  const double c2 = (1.0 - u) * (1.0 - 2.0 * u);
  for (int k = 0; k < 7; ++k) {
    A[k] = -12.0 * (uc_current[0][k] + c1 * uc_current[1][k] + c2 * uc_current[2][k]);
    B[k] = -6.0 * (uc_current[3][k] + c1 * uc_current[4][k] + c2 * uc_current[5][k]);
  }
}

// The row sums are the first composition derivatives of s1 and s2, since the pair tables are
// symmetric and carry the factor 2. One species with n = 2 and e1 = 3 has row 6 and s1 = 0.5 * 2 *
// 6 = 6.
void dispersion_composition_terms(int nc, const double* n) {
  double s1 = 0, s2 = 0, s1b = 0, s2b = 0, s1bb = 0, s2bb = 0;
  for (int i = 1; i <= nc; ++i) {
    double r1 = 0, r2 = 0, r1b = 0, r2b = 0, r1bb = 0, r2bb = 0;
    // Column i of each symmetric pair table, read contiguously.
    for (int j = 1; j <= nc; ++j) {
      const std::size_t ij = pair(j, i);
      const double nj = n[j - 1];
      r1 += dispersion_pair_e1[ij] * nj;
      r2 += dispersion_pair_e2[ij] * nj;
      r1b += dispersion_pair_e1_b[ij] * nj;
      r2b += dispersion_pair_e2_b[ij] * nj;
      r1bb += dispersion_pair_e1_bb[ij] * nj;
      r2bb += dispersion_pair_e2_bb[ij] * nj;
    }
    dispersion_row_s1[i - 1] = r1;
    dispersion_row_s2[i - 1] = r2;
    dispersion_row_s1_b[i - 1] = r1b;
    dispersion_row_s2_b[i - 1] = r2b;
    const double ni = n[i - 1];
    s1 += ni * r1;
    s2 += ni * r2;
    s1b += ni * r1b;
    s2b += ni * r2b;
    s1bb += ni * r1bb;
    s2bb += ni * r2bb;
  }
  dispersion_s1 = 0.5 * s1;
  dispersion_s2 = 0.5 * s2;
  dispersion_s1_b = 0.5 * s1b;
  dispersion_s2_b = 0.5 * s2b;
  dispersion_s1_bb = 0.5 * s1bb;
  dispersion_s2_bb = 0.5 * s2bb;
  // These coefficients depend on composition but not on density, so dispersion_pressure can reuse
  // them through a whole density search. The inverse mean segment number must already belong to
  // the same n.
  dispersion_coefficients(saft_inverse_mean_segment_number, dispersion_a_coeffs.data(), dispersion_b_coeffs.data());
}

// Derivatives are built from lower powers rather than by dividing by eta, so eta = 0 is harmless.
// At eta = 0.5 and k = 3 the three values are 0.125, 0.75 and 3.
EtaPowers eta_powers(double eta) {
  EtaPowers e;
  e.p[0] = 1.0;
  e.d1[0] = 0.0;
  e.d2[0] = 0.0;
  for (int k = 1; k < 7; ++k) e.p[k] = e.p[k - 1] * eta;
  for (int k = 1; k < 7; ++k) e.d1[k] = k * e.p[k - 1];
  e.d2[1] = 0.0;
  for (int k = 2; k < 7; ++k) e.d2[k] = k * (k - 1) * e.p[k - 2];
  return e;
}

// D is the inverse compressibility factor of the PC-SAFT term divided by mbar, so P_B/D already
// includes the mbar factor. With f[k] = (1 - eta)^-k and h[k] = (2 - eta)^-k, each eta derivative
// multiplies by k and raises the index by one; at eta = 0, D reduces to u.
void dispersion_c1_inverse(double u, double& D, double& D_e, double& D_ee) {
  const DensityTerms& d = saft_density_terms;
  const double* f = d.f.data();
  const double* h = d.h.data();
  D = 4.0 * (h[2] - f[3]) + 2.0 - 5.0 * f[2] + 6.0 * f[4] + u * (3.0 * f[2] - 1.0 - 4.0 * h[2]);
  D_e = -10.0 * f[3] - 12.0 * f[4] + 24.0 * f[5] + 8.0 * h[3] + u * (6.0 * f[3] - 8.0 * h[3]);
  D_ee = -30.0 * f[4] - 48.0 * f[5] + 120.0 * f[6] + 24.0 * h[4] + u * (18.0 * f[4] - 24.0 * h[4]);
}

void dispersion_c1_inverse_terms(double u, double& D, double& D_e, double& D_ee, double& D_u, double& D_ue) {
  dispersion_c1_inverse(u, D, D_e, D_ee);
  const DensityTerms& d = saft_density_terms;
  // D is linear in u, so D_u is the bracket that multiplies u above, and there is no second u
  // derivative to return.
  D_u = 3.0 * d.f[2] - 1.0 - 4.0 * d.h[2];
  D_ue = 6.0 * d.f[3] - 8.0 * d.h[3];
}

// Must agree with dispersion_i_sums in value and eta derivatives; a change to the series length
// has to be made in both. No u derivatives are formed here.
void dispersion_i_sums_light(const double* A, const double* B, SeriesTerms& PA, SeriesTerms& PB) {
  // The sums of eta_powers written out: the terms whose power or derivative
  // is 0 or 1 add nothing or their coefficient alone, the others are the same
  // products in the same order. The sums run in local variables: written
  // through PA and PB, which may share memory with A and B as far as the
  // compiler knows, every term would be stored and the coefficients reloaded.
  const double e1 = saft_density_terms.eta;
  const double e2 = e1 * e1, e3 = e2 * e1, e4 = e3 * e1, e5 = e4 * e1, e6 = e5 * e1;
  const double d2 = 2 * e1, d3 = 3 * e2, d4 = 4 * e3, d5 = 5 * e4, d6 = 6 * e5;
  const double s3 = 6 * e1, s4 = 12 * e2, s5 = 20 * e3, s6 = 30 * e4;
  const double av = A[0] + A[1] * e1 + A[2] * e2 + A[3] * e3 + A[4] * e4 + A[5] * e5 + A[6] * e6;
  const double ae = A[1] + A[2] * d2 + A[3] * d3 + A[4] * d4 + A[5] * d5 + A[6] * d6;
  const double aee = A[2] * 2.0 + A[3] * s3 + A[4] * s4 + A[5] * s5 + A[6] * s6;
  const double bv = B[0] + B[1] * e1 + B[2] * e2 + B[3] * e3 + B[4] * e4 + B[5] * e5 + B[6] * e6;
  const double be = B[1] + B[2] * d2 + B[3] * d3 + B[4] * d4 + B[5] * d5 + B[6] * d6;
  const double bee = B[2] * 2.0 + B[3] * s3 + B[4] * s4 + B[5] * s5 + B[6] * s6;
  PA = SeriesTerms{av, ae, aee};
  PB = SeriesTerms{bv, be, bee};
}

namespace {

// Q = P_B/D with its eta derivatives from the sums P_B (light form).
SeriesTerms quotient_terms_light(const SeriesTerms& PB, double u) {
  double D, D_e, D_ee;
  dispersion_c1_inverse(u, D, D_e, D_ee);
  SeriesTerms Q;
  // Differentiating Q D = P_B once and twice in eta gives these lines. Each uses the results above
  // it, so the order v, e, ee is fixed.
  Q.v = PB.v / D;
  Q.e = (PB.e - D_e * Q.v) / D;
  Q.ee = (PB.ee - 2.0 * D_e * Q.e - D_ee * Q.v) / D;
  return Q;
}

}  // namespace

void dispersion_c1_i2_light(const double* B, double u, SeriesTerms& Q) {
  SeriesTerms PA, PB;
  // B is passed for both series because just the second sum is wanted; PA is discarded.
  dispersion_i_sums_light(B, B, PA, PB);
  Q = quotient_terms_light(PB, u);
}

void dispersion_i_sums(double u, SeriesTerms& PA, SeriesTerms& PB) {
  const EtaPowers e = eta_powers(saft_density_terms.eta);
  double A[7], B[7];
  // Rebuilt from the u passed in and the set in use, not taken from the coefficients cached by the
  // composition stage.
  dispersion_coefficients(u, A, B);
  PA = SeriesTerms{};
  PB = SeriesTerms{};
  double s_a1 = 0, s_a2 = 0, d_a1 = 0, d_a2 = 0, s_b1 = 0, s_b2 = 0, d_b1 = 0, d_b2 = 0;
  for (int k = 0; k < 7; ++k) {
    PA.v += A[k] * e.p[k];
    PA.e += A[k] * e.d1[k];
    PA.ee += A[k] * e.d2[k];
    PB.v += B[k] * e.p[k];
    PB.e += B[k] * e.d1[k];
    PB.ee += B[k] * e.d2[k];
    s_a1 += uc_current[1][k] * e.p[k];
    s_a2 += uc_current[2][k] * e.p[k];
    d_a1 += uc_current[1][k] * e.d1[k];
    d_a2 += uc_current[2][k] * e.d1[k];
    s_b1 += uc_current[4][k] * e.p[k];
    s_b2 += uc_current[5][k] * e.p[k];
    d_b1 += uc_current[4][k] * e.d1[k];
    d_b2 += uc_current[5][k] * e.d1[k];
  }
  // From c2 = 1 - 3u + 2u^2, dc2/du = 4u - 3 and the second derivative is 4, while dc1/du = -1.
  // Hence the minus sign on the row 1 and row 4 sums, and the factors -48 = -12 * 4 and -24 = -6 *
  // 4. At u = 0.5, w = -1.
  const double w = 4.0 * u - 3.0;
  PA.u = -12.0 * (w * s_a2 - s_a1);
  PA.uu = -48.0 * s_a2;
  PA.ue = -12.0 * (w * d_a2 - d_a1);
  PB.u = -6.0 * (w * s_b2 - s_b1);
  PB.uu = -24.0 * s_b2;
  PB.ue = -6.0 * (w * d_b2 - d_b1);
}

namespace {

SeriesTerms quotient_terms(const SeriesTerms& PB, double u) {
  double D, D_e, D_ee, D_u, D_ue;
  dispersion_c1_inverse_terms(u, D, D_e, D_ee, D_u, D_ue);
  SeriesTerms Q;
  Q.v = PB.v / D;
  Q.e = (PB.e - D_e * Q.v) / D;
  Q.ee = (PB.ee - 2.0 * D_e * Q.e - D_ee * Q.v) / D;
  Q.u = (PB.u - D_u * Q.v) / D;
  // No D_uu term appears because D is linear in u. The mixed line below needs Q.e and Q.u, so it
  // comes last.
  Q.uu = (PB.uu - 2.0 * D_u * Q.u) / D;
  Q.ue = (PB.ue - D_ue * Q.v - D_u * Q.e - D_e * Q.u) / D;
  return Q;
}

}  // namespace

void dispersion_c1_i2_terms(double u, SeriesTerms& Q) {
  SeriesTerms PA, PB;
  dispersion_i_sums(u, PA, PB);
  Q = quotient_terms(PB, u);
}

// Reads the density terms of the current volume, which is why the volume argument is unused; they
// and the composition stage must be up to date.
void dispersion_pressure(double /*Vs*/, double& F, double& FV, double& FVV) {
  const DensityTerms& d = saft_density_terms;
  const double u = saft_inverse_mean_segment_number;
  SeriesTerms PA, PB;
  dispersion_i_sums_light(dispersion_a_coeffs.data(), dispersion_b_coeffs.data(), PA, PB);
  const SeriesTerms Q = quotient_terms_light(PB, u);
  const double s1 = dispersion_s1, s2 = dispersion_s2;
  const double a = d.inv_volume[1];
  const double phi_e = PA.e * s1 + Q.e * s2;
  F = (PA.v * s1 + Q.v * s2) * a;
  // With F = phi a and a = 1/V', da/dV' = -a^2, so FV = (phi_v - F) a. Differentiating once more
  // gives (phi_vv - 2 FV) a, which needs FV to be computed first.
  FV = (phi_e * d.eta_v - F) * a;
  FVV = (phi_e * d.eta_vv + (PA.ee * s1 + Q.ee * s2) * d.eta_v * d.eta_v - 2.0 * FV) * a;
}

void dispersion_full(DerivativeOrders o, int nc, const double* /*n*/, double /*T*/, double /*Vs*/, double& F,
                     double& FV, double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN,
                     numerics::Vec FVN, numerics::Mat FNN, numerics::Vec FTN) {
  const DensityTerms& d = saft_density_terms;
  const double u = saft_inverse_mean_segment_number;
  const double mbar = saft_mean_segment_number;
  const double invN = saft_inverse_total_moles;
  const double a = d.inv_volume[1];
  const bool temp = o.temperature_order >= 1;

  SeriesTerms PA, PB;
  dispersion_i_sums(u, PA, PB);
  const SeriesTerms Q = quotient_terms(PB, u);
  const double s1 = dispersion_s1, s2 = dispersion_s2;
  const double s1b = dispersion_s1_b, s2b = dispersion_s2_b;

  const double phi_e = PA.e * s1 + Q.e * s2;
  F = (PA.v * s1 + Q.v * s2) * a;
  FV = (phi_e * d.eta_v - F) * a;
  FVV = (phi_e * d.eta_vv + (PA.ee * s1 + Q.ee * s2) * d.eta_v * d.eta_v - 2.0 * FV) * a;
  if (temp) {
    // Beta acts in two ways: through eta, whose segment diameters change with temperature, and
    // through the pair energies in s1 and s2. The second derivative therefore carries a doubled
    // cross term.
    const double phi_b = phi_e * d.eta_b + PA.v * s1b + Q.v * s2b;
    FT = phi_b * a;
    const double phi_vb = (PA.ee * s1 + Q.ee * s2) * d.eta_v * d.eta_b + phi_e * d.eta_bv +
                          (PA.e * s1b + Q.e * s2b) * d.eta_v;
    FVT = (phi_vb - FT) * a;
    const double phi_bb = (PA.ee * s1 + Q.ee * s2) * d.eta_b * d.eta_b + phi_e * d.eta_bb +
                          2.0 * (PA.e * s1b + Q.e * s2b) * d.eta_b + PA.v * dispersion_s1_bb +
                          Q.v * dispersion_s2_bb;
    FTT = phi_bb * a;
  }
  if (nc < 1) return;

  // The work array is cut into nine consecutive rows of nc values. The three rows of beta
  // derivatives are filled only when temperature derivatives are asked for.
  double* ui = dispersion_work.data();
  double* ei = ui + nc;
  double* eib = ei + nc;
  double* Ai = eib + nc;
  double* AiV = Ai + nc;
  double* Aib = AiV + nc;
  double* Qi = Aib + nc;
  double* QiV = Qi + nc;
  double* Qib = QiV + nc;
  for (int k = 0; k < nc; ++k) {
    // u = N / sum(n m), so du/dn_k = (1 - m_k u) u / N. With mbar = 2, N = 1 and m_k = 3 this is
    // -0.25: adding a longer chain lowers u.
    const double u_k = (1.0 - segment_md_powers[k][0] * u) * u * invN;
    const double e_k = segment_md_powers[k][3] * a;
    ui[k] = u_k;
    ei[k] = e_k;
    Ai[k] = PA.e * e_k + PA.u * u_k;
    Qi[k] = Q.e * e_k + Q.u * u_k;
    // Ai is dP_A/dn_k at fixed volume. Its volume derivative has the extra term -PA.e e_k a
    // because e_k itself scales as 1/V', while u_k does not depend on volume.
    AiV[k] = PA.ee * d.eta_v * e_k - PA.e * e_k * a + PA.ue * d.eta_v * u_k;
    QiV[k] = Q.ee * d.eta_v * e_k - Q.e * e_k * a + Q.ue * d.eta_v * u_k;
    const double row1 = dispersion_row_s1[k], row2 = dispersion_row_s2[k];
    const double fn = (Ai[k] * s1 + PA.v * row1 + Qi[k] * s2 + Q.v * row2) * a;
    FN(k + 1) = fn;
    const double phi_iv = AiV[k] * s1 + PA.e * d.eta_v * row1 + QiV[k] * s2 + Q.e * d.eta_v * row2;
    FVN(k + 1) = (phi_iv - fn) * a;
    if (temp) {
      const double eb_k = segment_md_powers_db[k][3] * a;
      eib[k] = eb_k;
      Aib[k] = PA.ee * d.eta_b * e_k + PA.ue * d.eta_b * u_k + PA.e * eb_k;
      Qib[k] = Q.ee * d.eta_b * e_k + Q.ue * d.eta_b * u_k + Q.e * eb_k;
      const double phi_ib = Aib[k] * s1 + Ai[k] * s1b + PA.e * d.eta_b * row1 + PA.v * dispersion_row_s1_b[k] +
                            Qib[k] * s2 + Qi[k] * s2b + Q.e * d.eta_b * row2 + Q.v * dispersion_row_s2_b[k];
      FTN(k + 1) = phi_ib * a;
    }
  }
  if (o.composition_order >= 2) {
    // The second derivative of u is u_ij = 2 mbar u_i u_j - (u_i + u_j)/N. Its first part is
    // merged into Auu and Quu here, the second enters as usum below. Eta is linear in the amounts
    // at fixed volume, so it adds no such term.
    const double Auu = PA.uu + 2.0 * mbar * PA.u;
    const double Quu = Q.uu + 2.0 * mbar * Q.u;
    for (int i = 1; i <= nc; ++i) {
      const double e_i = ei[i - 1], u_i = ui[i - 1];
      for (int j = 1; j <= i; ++j) {
        const double e_j = ei[j - 1], u_j = ui[j - 1];
        const double euu = e_i * u_j + e_j * u_i;
        const double usum = (u_i + u_j) * invN;
        const double Aij = PA.ee * e_i * e_j + PA.ue * euu + Auu * u_i * u_j - PA.u * usum;
        const double Qij = Q.ee * e_i * e_j + Q.ue * euu + Quu * u_i * u_j - Q.u * usum;
        const std::size_t ij = pair(j, i);
        const double phi = Aij * s1 + Ai[i - 1] * dispersion_row_s1[j - 1] + Ai[j - 1] * dispersion_row_s1[i - 1] +
                           PA.v * dispersion_pair_e1[ij] + Qij * s2 + Qi[i - 1] * dispersion_row_s2[j - 1] +
                           Qi[j - 1] * dispersion_row_s2[i - 1] + Q.v * dispersion_pair_e2[ij];
        // Only entries with j <= i are written; those below the diagonal keep what the caller had
        // there.
        FNN(j, i) = phi * a;
      }
    }
  }
}

}  // namespace valdrin::saft
