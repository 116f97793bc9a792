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

namespace {

// Q (unscaled) and the unscaled Q_n into qn when every column has the default
// weights and no second derivatives are asked for: the loops of the general
// form below with the same operations in the same order, on pointers that
// cannot alias (the general form's loops pay for the alias checks).
double default_weights_first_order(int nc, const double* __restrict nn, const double* __restrict G,
                                   const double* __restrict tau, const double* __restrict bmix, double invD,
                                   double* __restrict w0, double* __restrict qn) {
  for (int k = 0; k < nc; ++k) {
    w0[k] = bmix[k] * invD;
    qn[k] = 0.0;
  }
  double Q = 0.0;
  const size_t ld = static_cast<size_t>(nc);
  for (int i = 0; i < nc; ++i) {
    const double ni = nn[i];
    const double* __restrict g = G + static_cast<size_t>(i) * ld;
    const double* __restrict t = tau + static_cast<size_t>(i) * ld;
    double S = 0.0;
    for (int k = 0; k < nc; ++k) S += nn[k] * g[k] * t[k];
    S *= invD;
    const double tt = t[i] - S;
    Q += ni * tt;
    qn[i] += tt;
    for (int k = 0; k < nc; ++k) qn[k] -= ni * (g[k] * t[k] * invD - S * w0[k]);
  }
  return Q;
}

// Any amount stride, any weights, with or without the second derivatives.
[[gnu::noinline]] void general_mixing(CVec n, CMat G, CMat tau, double& Q, Vec Q_n, Mat Q_nn) {
  const int nc = cpa_n_components;
  Q = 0.0;
  const bool second = Q_nn.base != nullptr;
  CubicWork& work = cubic_work;
  double* qn = work.mix_v.data();    // Q_n, unscaled
  double* w0 = work.mix_a.data();    // common weights of untouched columns
  double* vbar = work.mix_b.data();  // sum over untouched columns of n_i v^i
  double* wi = work.mix_c.data();    // weights of a touched column
  double* vi = work.mix_w.data();    // v of a touched column
  const double* bmix = cubic_b_mix.data();
  const double* nn = &n(1);
  double* nbuf = nullptr;
  if (n.inc != 1) {  // a strided amount vector: copy it once
    nbuf = work.sp_a.data();
    for (int k = 0; k < nc; ++k) nbuf[k] = n(k + 1);
    nn = nbuf;
  }

  // Q_nn first collects, in column i, C(k, i) = -(v^i_k - S_i w^i_k) and half
  // of the symmetric terms of touched columns; it is symmetrised at the end.
  if (second)
    for (int l = 1; l <= nc; ++l) {
      double* col = &Q_nn(1, l);
      for (int k = 0; k < nc; ++k) col[k] = 0.0;
    }
  double Dsum = 0.0;
  for (int k = 0; k < nc; ++k) Dsum += nn[k] * bmix[k];
  const double invD = 1.0 / Dsum;
  const double scale = cubic_constants.hv_scale;
  for (int k = 0; k < nc; ++k) {
    w0[k] = bmix[k] * invD;
    vbar[k] = 0.0;
    qn[k] = 0.0;
  }
  double sbar = 0.0;

  for (int i = 1; i <= nc; ++i) {
    const double ni = nn[i - 1];
    const double* g = &G(1, i);
    const double* t = &tau(1, i);
    double* ci = second ? &Q_nn(1, i) : nullptr;
    if (!hv_column_touched[static_cast<size_t>(i - 1)]) {
      double S = 0.0;
      for (int k = 0; k < nc; ++k) S += nn[k] * g[k] * t[k];
      S *= invD;
      const double tt = t[i - 1] - S;
      Q += ni * tt;
      qn[i - 1] += tt;
      if (second) {
        for (int k = 0; k < nc; ++k) {
          const double vk = g[k] * t[k] * invD;
          const double d = vk - S * w0[k];
          qn[k] -= ni * d;
          ci[k] -= d;
          vbar[k] += ni * vk;
        }
        sbar += ni * S;
      } else {
        for (int k = 0; k < nc; ++k) qn[k] -= ni * (g[k] * t[k] * invD - S * w0[k]);
      }
      continue;
    }
    // A column with HV/NRTL weights: the full per-column form.
    double D = 0.0;
    for (int k = 0; k < nc; ++k) D += nn[k] * g[k];
    D += ni * (bmix[i - 1] - g[i - 1]);
    const double invDi = 1.0 / D;
    double S = 0.0;
    for (int k = 0; k < nc; ++k) {
      wi[k] = g[k] * invDi;
      vi[k] = g[k] * t[k] * invDi;
      S += nn[k] * vi[k];
    }
    wi[i - 1] = bmix[i - 1] * invDi;
    const double tt = t[i - 1] - S;
    Q += ni * tt;
    qn[i - 1] += tt;
    for (int k = 0; k < nc; ++k) {
      const double d = vi[k] - S * wi[k];
      qn[k] -= ni * d;
      if (second) ci[k] -= d;
    }
    if (second) {
      const double h = 0.5 * ni;
      for (int l = 1; l <= nc; ++l) {
        const double vl = h * vi[l - 1], wl = h * wi[l - 1];
        const double sl = 2.0 * S * wl;
        double* col = &Q_nn(1, l);
        for (int k = 0; k < nc; ++k) col[k] += vi[k] * wl + wi[k] * vl - sl * wi[k];
      }
    }
  }

  Q *= scale;
  for (int k = 1; k <= nc; ++k) Q_n(k) = scale * qn[k - 1];
  if (second) {
    for (int l = 1; l <= nc; ++l) {
      const double vl = vbar[l - 1], wl = w0[l - 1];
      for (int k = 1; k <= l; ++k) {
        const double v =
            scale * (Q_nn(k, l) + Q_nn(l, k) + vbar[k - 1] * wl + w0[k - 1] * vl - 2.0 * sbar * w0[k - 1] * wl);
        Q_nn(k, l) = v;
        Q_nn(l, k) = v;
      }
    }
  }
}

}  // namespace

void cubic_mixing(CVec n, CMat G, CMat tau, double& Q, Vec Q_n, Mat Q_nn) {
  const int nc = cpa_n_components;
  if (nc < 1) {
    Q = 0.0;
    return;
  }
  // The usual case, Q and Q_n of the one-fluid weights, on a lean path.
  bool all_default = Q_nn.base == nullptr && n.inc == 1 && G.rs == 1 && G.cs == nc && tau.rs == 1 && tau.cs == nc;
  for (int k = 0; all_default && k < nc; ++k) all_default = hv_column_touched[static_cast<size_t>(k)] == 0;
  if (!all_default) {
    general_mixing(n, G, tau, Q, Q_n, Q_nn);
    return;
  }
  CubicWork& work = cubic_work;
  double* qn = work.mix_v.data();
  const double* nn = &n(1);
  const double* bmix = cubic_b_mix.data();
  double Dsum = 0.0;
  for (int k = 0; k < nc; ++k) Dsum += nn[k] * bmix[k];
  const double invD = 1.0 / Dsum;
  const double scale = cubic_constants.hv_scale;
  Q = scale * default_weights_first_order(nc, nn, &G(1, 1), &tau(1, 1), bmix, invD, work.mix_a.data(), qn);
  for (int k = 1; k <= nc; ++k) Q_n(k) = scale * qn[k - 1];
}

}  // namespace valdrin::cubic
