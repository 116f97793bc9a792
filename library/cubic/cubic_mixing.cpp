// Energy mixing sum of the cubic term and its composition derivatives:
//   Q = hv_scale sum_i n_i (tau_ii - S_i),  S_i = sum_k n_k G_ki tau_ki / D_i,
//   D_i = sum_{k != i} n_k G_ki + n_i b_mix_i,
// the Huron-Vidal rule with an NRTL excess term referred to infinite pressure.
//
// A column that no HV/NRTL pair touches has the default weights G_ki =
// b_mix_k, so its D_i is the common D = sum_k n_k b_mix_k and its weight vector
// w_k = b_mix_k / D is the same for all such columns. Their contribution to
// the second derivatives, sum_i n_i (v^i w^T + w v^i^T - 2 S_i w w^T), is then
// accumulated as vbar w^T + w vbar^T - 2 sbar w w^T, which keeps the stage of
// order nc^2 instead of nc^3 (exactly the same sum).
#include "cubic_terms.hpp"

namespace valdrin::cubic {

void cubic_mixing(CVec n, CMat G, CMat tau, double& Q, Vec Q_n, Mat Q_nn) {
  const int nc = cpa_n_components;
  Q = 0.0;
  if (nc < 1) return;
  const bool second = Q_nn.base != nullptr;
  for (int k = 1; k <= nc; ++k) Q_n(k) = 0.0;
  if (second)
    for (int l = 1; l <= nc; ++l)
      for (int k = 1; k <= nc; ++k) Q_nn(k, l) = 0.0;

  CubicWork& work = cubic_work;
  double* w0 = work.mix_a.data();    // common weights of untouched columns
  double* vbar = work.mix_b.data();  // sum over untouched columns of n_i v^i
  double* wi = work.mix_c.data();    // weights of a touched column
  double* vi = work.mix_w.data();    // v of a touched column

  double Dsum = 0.0;
  for (int k = 1; k <= nc; ++k) Dsum += n(k) * cubic_b_mix[static_cast<size_t>(k - 1)];
  const double invD = 1.0 / Dsum;
  for (int k = 1; k <= nc; ++k) {
    w0[k - 1] = cubic_b_mix[static_cast<size_t>(k - 1)] * invD;
    vbar[k - 1] = 0.0;
  }
  double sbar = 0.0;

  for (int i = 1; i <= nc; ++i) {
    const double ni = n(i);
    if (!hv_column_touched[static_cast<size_t>(i - 1)]) {
      double S = 0.0;
      for (int k = 1; k <= nc; ++k) S += n(k) * G(k, i) * tau(k, i);
      S *= invD;
      const double t = tau(i, i) - S;
      Q += ni * t;
      Q_n(i) += t;
      for (int k = 1; k <= nc; ++k) {
        const double vk = G(k, i) * tau(k, i) * invD;
        const double d = vk - S * w0[k - 1];
        Q_n(k) -= ni * d;
        if (second) {
          Q_nn(i, k) -= d;
          Q_nn(k, i) -= d;
          vbar[k - 1] += ni * vk;
        }
      }
      if (second) sbar += ni * S;
      continue;
    }
    // A column with HV/NRTL weights: the full per-column form.
    double D = ni * cubic_b_mix[static_cast<size_t>(i - 1)];
    for (int k = 1; k <= nc; ++k)
      if (k != i) D += n(k) * G(k, i);
    const double invDi = 1.0 / D;
    double S = 0.0;
    for (int k = 1; k <= nc; ++k) {
      wi[k - 1] = (k == i ? cubic_b_mix[static_cast<size_t>(i - 1)] : G(k, i)) * invDi;
      vi[k - 1] = G(k, i) * tau(k, i) * invDi;
      S += n(k) * vi[k - 1];
    }
    const double t = tau(i, i) - S;
    Q += ni * t;
    Q_n(i) += t;
    for (int k = 1; k <= nc; ++k) {
      const double d = vi[k - 1] - S * wi[k - 1];
      Q_n(k) -= ni * d;
      if (second) {
        Q_nn(i, k) -= d;
        Q_nn(k, i) -= d;
      }
    }
    if (second) {
      for (int l = 1; l <= nc; ++l) {
        const double vl = vi[l - 1], wl = wi[l - 1];
        for (int k = 1; k <= nc; ++k) Q_nn(k, l) += ni * (vi[k - 1] * wl + wi[k - 1] * vl - 2.0 * S * wi[k - 1] * wl);
      }
    }
  }

  const double scale = cubic_constants.hv_scale;
  Q *= scale;
  for (int k = 1; k <= nc; ++k) Q_n(k) *= scale;
  if (second) {
    for (int l = 1; l <= nc; ++l) {
      const double vl = vbar[l - 1], wl = w0[l - 1];
      for (int k = 1; k <= nc; ++k)
        Q_nn(k, l) = scale * (Q_nn(k, l) + vbar[k - 1] * wl + w0[k - 1] * vl - 2.0 * sbar * w0[k - 1] * wl);
    }
  }
}

}  // namespace valdrin::cubic
