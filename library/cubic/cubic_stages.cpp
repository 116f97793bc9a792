// Volume, ln phi, composition and temperature stages of the cubic term
//   F = -n ln(1 - s) + Q L(s),  s = B/V,  L(s) = -ln((1 + delta1 s)/(1 + delta2 s)).
#include <cmath>

#include "cubic_roots.hpp"
#include "cubic_terms.hpp"

namespace valdrin::cubic {

// Gives F and its composition derivatives at fixed V. Since s = B/V, adding species i moves s by
// b_i/V, so F_n(i) is the sum of -ln(1 - s), F_s b_i/V and Q_n(i) L. Needs 0 <= s < 1, and F_s
// taken at fixed n and Q.
void cubic_lnphi_terms(double invV, double n_tot, double s, double Q, CVec Q_n, double F_s, double& L, double& mlog1ms,
                       double& F, Vec F_n) {
  const int nc = cpa_n_components;
  const double d1 = cubic_constants.delta1, d2 = cubic_constants.delta2;
  // In locals: the outputs may not be read back after the stores of F_n.
  const double m = -std::log(1.0 - s);
  double l = 0.0;
  // A zero delta contributes ln 1 = 0, so its logarithm is skipped (SRK has delta2 = 0).
  if (d1 != 0.0) l -= std::log(1.0 + d1 * s);
  if (d2 != 0.0) l += std::log(1.0 + d2 * s);
  mlog1ms = m;
  L = l;
  F = n_tot * m + Q * l;
  const double* b = cubic_b.data();
  // Contiguous vectors take a loop over restrict pointers, so Q_n and F_n must not overlap;
  // strided ones go through the 1-based accessors with the same formula.
  if (Q_n.inc == 1 && F_n.inc == 1) {
    const double* __restrict qn = &Q_n(1);
    double* __restrict fn = &F_n(1);
    for (int i = 0; i < nc; ++i) fn[i] = m + F_s * b[i] * invV + qn[i] * l;
  } else {
    for (int i = 1; i <= nc; ++i) F_n(i) = m + F_s * b[i - 1] * invV + Q_n(i) * l;
  }
}

// Leaves -ln(1 - s) out of each element, unlike cubic_lnphi_terms: the caller has to add it to
// obtain F_n. Both arrays must be contiguous.
void cubic_lnphi_terms_lean(double invV, double s, const double* __restrict Q_n, double F_s, double& L,
                            double* __restrict F_n_rest) {
  const int nc = cpa_n_components;
  const double d1 = cubic_constants.delta1, d2 = cubic_constants.delta2;
  const double l = attraction_log(s, d1, d2);
  L = l;
  const double c = F_s * invV;
  const double* b = cubic_b.data();
  for (int i = 0; i < nc; ++i) F_n_rest[i] = c * b[i] + Q_n[i] * l;
}

void cubic_composition_derivatives(double invV, double s, CVec Q_n, CMat Q_nn, double F_s, double g, double F_ss,
                                   double inv_1ms, double L, Vec F_nV, Mat F_nn) {
  const int nc = cpa_n_components;
  const double* b = cubic_b.data();
  const double c1 = (F_ss * s + F_s) * invV;
  for (int i = 1; i <= nc; ++i) {
    const double ti = b[i - 1] * invV;
    // Derivative of F_n(i) with ds/dV = -s/V; g is dL/ds. The F_s part of c1 comes from
    // differentiating the factor 1/V in b_i/V.
    F_nV(i) = -(ti * c1 + (Q_n(i) * g + inv_1ms) * s * invV);
  }
  for (int i = 1; i <= nc; ++i) {
    const double ti = b[i - 1] * invV;
    const double qi = Q_n(i);
    // Only j >= i is computed and then mirrored, so Q_nn is read on and below its diagonal alone
    // and F_nn comes out exactly symmetric.
    for (int j = i; j <= nc; ++j) {
      const double tj = b[j - 1] * invV;
      const double v = L * Q_nn(j, i) + (ti + tj) * inv_1ms + F_ss * ti * tj + g * (ti * Q_n(j) + tj * qi);
      F_nn(j, i) = v;
      F_nn(i, j) = v;
    }
  }
}

void cubic_temperature_derivatives(double invV, CVec n, double s, CMat G, CMat tau, CMat dtau_dT, CMat d2tau_dT2,
                                   CMat alpha, double L, double g, double& F_T, double& F_TV, double& F_TT, Vec F_Tn) {
  const int nc = cpa_n_components;
  // Borrows mix_v as scratch, so whatever it held before the call is lost.
  double* qtn = cubic_work.mix_v.data();  // Q_Tn, unscaled
  const double* bmix = cubic_b_mix.data();
  double Q_T = 0.0, Q_TT = 0.0;
  double Dsum = 0.0;  // the denominator of every column with default weights
  for (int k = 0; k < nc; ++k) {
    qtn[k] = 0.0;
    Dsum += n(k + 1) * bmix[k];
  }
  const double invDsum = 1.0 / Dsum;

  for (int i = 1; i <= nc; ++i) {
    const double* gc = &G(1, i);
    const double* t = &tau(1, i);
    const double* t1 = &dtau_dT(1, i);
    const double* t2 = &d2tau_dT2(1, i);
    const double ni = n(i);
    // An untouched column has the co-volume weights b_mix and shares the denominator Dsum, so the
    // terms in D_T and D_TT drop out.
    if (!hv_column_touched[static_cast<size_t>(i - 1)]) {
      // Default weights do not depend on T: only tau does.
      double N_T = 0.0, N_TT = 0.0;
      for (int k = 0; k < nc; ++k) {
        const double nk = n(k + 1);
        N_T += nk * gc[k] * t1[k];
        N_TT += nk * gc[k] * t2[k];
      }
      const double invD = invDsum;
      const double S_T = N_T * invD, S_TT = N_TT * invD;
      Q_T += ni * (t1[i - 1] - S_T);
      Q_TT += ni * (t2[i - 1] - S_TT);
      // Species i enters Q_T both as the factor n_i of its own column and inside the averages of
      // the columns, so qtn is complete only after the last column.
      qtn[i - 1] += t1[i - 1] - S_T;
      const double a = ni * invD;
      for (int k = 0; k < nc; ++k) qtn[k] -= a * (gc[k] * t1[k] - S_T * bmix[k]);
      continue;
    }
    const double* al = &alpha(1, i);
    const double bmi = bmix[i - 1];
    // In the denominator species i has the constant weight b_mix, hence no self term in D_T or
    // D_TT.
    double D = ni * bmi, D_T = 0.0, D_TT = 0.0;
    double N = 0.0, N_T = 0.0, N_TT = 0.0;
    for (int k = 0; k < nc; ++k) {
      const double gk = gc[k], a = al[k];
      // First and second T derivatives of a weight G proportional to exp(-alpha tau), with alpha
      // held constant. For alpha = 0.3, dtau/dT = -0.01 and G = 2, g1 is 0.006.
      const double g1 = -a * t1[k] * gk;
      const double g2 = gk * (a * t1[k] * a * t1[k] - a * t2[k]);
      const double nk = n(k + 1);
      N += nk * gk * t[k];
      N_T += nk * (g1 * t[k] + gk * t1[k]);
      N_TT += nk * (g2 * t[k] + 2.0 * g1 * t1[k] + gk * t2[k]);
      if (k != i - 1) {
        D += nk * gk;
        D_T += nk * g1;
        D_TT += nk * g2;
      }
    }
    const double invD = 1.0 / D;
    const double S = N * invD;
    const double r = D_T * invD;
    const double NTD = N_T * invD;
    // Quotient rule for S = N/D. With N = 6, D = 2, N_T = 4, D_T = 1 and no second derivatives, S
    // = 3 and r = 0.5, giving S_T = 0.5 and S_TT = -0.5.
    const double S_T = NTD - S * r;
    const double S_TT = N_TT * invD - 2.0 * r * NTD + 2.0 * S * r * r - S * D_TT * invD;
    Q_T += ni * (t1[i - 1] - S_T);
    Q_TT += ni * (t2[i - 1] - S_TT);
    qtn[i - 1] += t1[i - 1] - S_T;
    for (int k = 0; k < nc; ++k) {
      const double gk = gc[k];
      const double g1 = -al[k] * t1[k] * gk;
      const bool self = k == i - 1;
      const double wk = (self ? bmi : gk) * invD;
      const double wTk = (self ? 0.0 : g1) * invD;
      const double vk = gk * t[k] * invD;
      const double vTk = (g1 * t[k] + gk * t1[k]) * invD;
      // The bracket is dS_T/dn_k, from differentiating N_T/D - N D_T/D^2 with each sum's own
      // weight for species k.
      qtn[k] -= ni * (vTk - NTD * wk - r * vk + 2.0 * S * r * wk - S * wTk);
    }
  }

  const double scale = cubic_constants.hv_scale;
  Q_T *= scale;
  Q_TT *= scale;
  F_T = Q_T * L;
  // s does not depend on T at fixed V and n, so T acts through Q alone, and V through L(s).
  F_TV = -Q_T * g * s * invV;
  F_TT = Q_TT * L;
  const double c = Q_T * g * invV;
  for (int k = 1; k <= nc; ++k) F_Tn(k) = scale * qtn[k - 1] * L + c * cubic_b[static_cast<size_t>(k - 1)];
}

}  // namespace valdrin::cubic
