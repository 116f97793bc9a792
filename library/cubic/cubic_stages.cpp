// Volume, ln phi, composition and temperature stages of the cubic term
//   F = -n ln(1 - s) + Q L(s),  s = B/V,  L(s) = -ln((1 + delta1 s)/(1 + delta2 s)).
#include <cmath>

#include "cubic_terms.hpp"

namespace valdrin::cubic {

void cubic_volume_terms(double invV, double n_tot, double inv_n_tot, double s, double Q, double& F_s, double& g,
                        double& F_ss, double& inv_1ms, double& Z, double& dZdV) {
  const double d1 = cubic_constants.delta1, d2 = cubic_constants.delta2;
  const double r1 = 1.0 / (1.0 + d1 * s), r2 = 1.0 / (1.0 + d2 * s);
  g = -d1 * r1 + d2 * r2;
  const double g1 = d1 * d1 * r1 * r1 - d2 * d2 * r2 * r2;
  inv_1ms = 1.0 / (1.0 - s);
  F_s = n_tot * inv_1ms + Q * g;
  F_ss = n_tot * inv_1ms * inv_1ms + Q * g1;
  Z = 1.0 + inv_n_tot * F_s * s;
  dZdV = -inv_n_tot * (F_s + F_ss * s) * s * invV;
}

void cubic_lnphi_terms(double invV, double n_tot, double s, double Q, CVec Q_n, double F_s, double& L, double& mlog1ms,
                       double& F, Vec F_n) {
  const int nc = cpa_n_components;
  const double d1 = cubic_constants.delta1, d2 = cubic_constants.delta2;
  mlog1ms = -std::log(1.0 - s);
  L = 0.0;
  if (d1 != 0.0) L -= std::log(1.0 + d1 * s);
  if (d2 != 0.0) L += std::log(1.0 + d2 * s);
  F = n_tot * mlog1ms + Q * L;
  for (int i = 1; i <= nc; ++i) F_n(i) = mlog1ms + F_s * cubic_b[static_cast<size_t>(i - 1)] * invV + Q_n(i) * L;
}

void cubic_composition_derivatives(double invV, double s, CVec Q_n, CMat Q_nn, double F_s, double g, double F_ss,
                                   double inv_1ms, double L, Vec F_nV, Mat F_nn) {
  const int nc = cpa_n_components;
  const double* b = cubic_b.data();
  const double c1 = (F_ss * s + F_s) * invV;
  for (int i = 1; i <= nc; ++i) {
    const double ti = b[i - 1] * invV;
    F_nV(i) = -(ti * c1 + (Q_n(i) * g + inv_1ms) * s * invV);
  }
  for (int i = 1; i <= nc; ++i) {
    const double ti = b[i - 1] * invV;
    const double qi = Q_n(i);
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
  double Q_T = 0.0, Q_TT = 0.0;
  for (int k = 1; k <= nc; ++k) F_Tn(k) = 0.0;  // accumulates Q_Tn first

  for (int i = 1; i <= nc; ++i) {
    const double bmi = cubic_b_mix[static_cast<size_t>(i - 1)];
    double D = n(i) * bmi, D_T = 0.0, D_TT = 0.0;
    double N = 0.0, N_T = 0.0, N_TT = 0.0;
    for (int k = 1; k <= nc; ++k) {
      const double gk = G(k, i), t = tau(k, i), t1 = dtau_dT(k, i), t2 = d2tau_dT2(k, i), a = alpha(k, i);
      const double g1 = -a * t1 * gk;
      const double g2 = gk * (a * t1 * a * t1 - a * t2);
      const double nk = n(k);
      N += nk * gk * t;
      N_T += nk * (g1 * t + gk * t1);
      N_TT += nk * (g2 * t + 2.0 * g1 * t1 + gk * t2);
      if (k != i) {
        D += nk * gk;
        D_T += nk * g1;
        D_TT += nk * g2;
      }
    }
    const double invD = 1.0 / D;
    const double S = N * invD;
    const double r = D_T * invD;
    const double NTD = N_T * invD;
    const double S_T = NTD - S * r;
    const double S_TT = N_TT * invD - 2.0 * r * NTD + 2.0 * S * r * r - S * D_TT * invD;
    const double ni = n(i);
    Q_T += ni * (dtau_dT(i, i) - S_T);
    Q_TT += ni * (d2tau_dT2(i, i) - S_TT);
    F_Tn(i) += dtau_dT(i, i) - S_T;
    if (ni == 0.0) continue;
    for (int k = 1; k <= nc; ++k) {
      const double gk = G(k, i), t = tau(k, i), t1 = dtau_dT(k, i), a = alpha(k, i);
      const double g1 = -a * t1 * gk;
      const double wk = (k == i ? bmi : gk) * invD;
      const double wTk = (k == i ? 0.0 : g1) * invD;
      const double vk = gk * t * invD;
      const double vTk = (g1 * t + gk * t1) * invD;
      const double dST = vTk - NTD * wk - r * vk + 2.0 * S * r * wk - S * wTk;
      F_Tn(k) -= ni * dST;
    }
  }

  const double scale = cubic_constants.hv_scale;
  Q_T *= scale;
  Q_TT *= scale;
  F_T = Q_T * L;
  F_TV = -Q_T * g * s * invV;
  F_TT = Q_TT * L;
  const double c = Q_T * g * invV;
  for (int k = 1; k <= nc; ++k) F_Tn(k) = scale * F_Tn(k) * L + c * cubic_b[static_cast<size_t>(k - 1)];
}

}  // namespace valdrin::cubic
