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
#include <cstring>

#include "cubic_terms.hpp"

namespace valdrin::cubic {

namespace {

// Two doubles side by side (GCC/Clang vector extension): every operation on a
// pair is the IEEE operation of each lane, the same as on two scalars.
typedef double Pair __attribute__((vector_size(16)));
inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Q and Q_n = scale dQ/dn into qn when every column has the default weights
// and no second derivatives are asked for: the sums of the general form below
// with the same operations in the same order. The column pass forms S_i and
// tau_ii - S_i of every column (into S and tt, nc each); the row pass then
// sums the terms of each Q_n entry over the columns in a register, in the
// order the general form adds them into its accumulator, and writes the entry
// once (no zeroed accumulator in memory, read back between columns).
// NC > 0 fixes the species count at compile time (the loops then unroll);
// NC = 0 takes nc_run.
template <int NC>
double default_weights_first_order(int nc_run, const double* __restrict nn, const double* __restrict G,
                                   const double* __restrict tau, const double* __restrict bmix, double invD,
                                   double scale, double* __restrict S, double* __restrict tt,
                                   double* __restrict qn) {
  const int nc = NC > 0 ? NC : nc_run;
  double Q = 0.0;
  const size_t ld = static_cast<size_t>(nc);
  for (int i = 0; i < nc; ++i) {
    const double* __restrict g = G + static_cast<size_t>(i) * ld;
    const double* __restrict t = tau + static_cast<size_t>(i) * ld;
    double Si = 0.0;
    for (int k = 0; k < nc; ++k) Si += nn[k] * g[k] * t[k];
    Si *= invD;
    const double tti = t[i] - Si;
    Q += nn[i] * tti;
    S[i] = Si;
    tt[i] = tti;
  }
  // Two entries at a time, side by side in the lanes of a pair; the columns
  // k and k + 1, where an entry also takes its tau_ii - S_i, are peeled.
  const Pair invD2 = {invD, invD};
  int k = 0;
  for (; k + 1 < nc; k += 2) {
    const Pair w0 = load_pair(bmix + k) * invD2;
    const double* __restrict g = G + static_cast<size_t>(k);
    const double* __restrict t = tau + static_cast<size_t>(k);
    Pair acc = {0.0, 0.0};
    auto column = [&](int i) {
      const size_t e = static_cast<size_t>(i) * ld;
      const Pair ni = {nn[i], nn[i]}, Si = {S[i], S[i]};
      acc -= ni * (load_pair(g + e) * load_pair(t + e) * invD2 - Si * w0);
    };
    for (int i = 0; i < k; ++i) column(i);
    acc = Pair{acc[0] + tt[k], acc[1]};
    column(k);
    acc = Pair{acc[0], acc[1] + tt[k + 1]};
    column(k + 1);
    for (int i = k + 2; i < nc; ++i) column(i);
    qn[k] = scale * acc[0];
    qn[k + 1] = scale * acc[1];
  }
  if (k < nc) {
    const double w0 = bmix[k] * invD;
    double acc = 0.0;
    for (int i = 0; i < nc; ++i) {
      const size_t e = static_cast<size_t>(i) * ld + static_cast<size_t>(k);
      if (i == k) acc += tt[i];
      acc -= nn[i] * (G[e] * tau[e] * invD - S[i] * w0);
    }
    qn[k] = scale * acc;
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

bool columns_default(int nc) {
  for (int k = 0; k < nc; ++k)
    if (hv_column_touched[static_cast<size_t>(k)] != 0) return false;
  return true;
}

// The one-fluid path: contiguous amounts and nc x nc matrices, Q_n into qn
// (contiguous). A binary, the most common mixture, has loops of its own.
template <int NC>
void default_mixing_n(int nc_run, const double* nn, const double* G, const double* tau, double& Q, double* qn) {
  const int nc = NC > 0 ? NC : nc_run;
  CubicWork& work = cubic_work;
  const double* bmix = cubic_b_mix.data();
  double Dsum = 0.0;
  for (int k = 0; k < nc; ++k) Dsum += nn[k] * bmix[k];
  const double invD = 1.0 / Dsum;
  const double scale = cubic_constants.hv_scale;
  Q = scale * default_weights_first_order<NC>(nc, nn, G, tau, bmix, invD, scale, work.mix_a.data(),
                                              work.mix_b.data(), qn);
}

// The counts up to ten with their loops unrolled at compile time (the
// same operations in the same order as the general count).
void default_mixing(int nc, const double* nn, const double* G, const double* tau, double& Q, double* qn) {
  switch (nc) {
    case 2: default_mixing_n<2>(nc, nn, G, tau, Q, qn); break;
    case 3: default_mixing_n<3>(nc, nn, G, tau, Q, qn); break;
    case 4: default_mixing_n<4>(nc, nn, G, tau, Q, qn); break;
    case 5: default_mixing_n<5>(nc, nn, G, tau, Q, qn); break;
    case 6: default_mixing_n<6>(nc, nn, G, tau, Q, qn); break;
    case 7: default_mixing_n<7>(nc, nn, G, tau, Q, qn); break;
    case 8: default_mixing_n<8>(nc, nn, G, tau, Q, qn); break;
    case 9: default_mixing_n<9>(nc, nn, G, tau, Q, qn); break;
    case 10: default_mixing_n<10>(nc, nn, G, tau, Q, qn); break;
    default: default_mixing_n<0>(nc, nn, G, tau, Q, qn); break;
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
  const bool lean = Q_nn.base == nullptr && n.inc == 1 && G.rs == 1 && G.cs == nc && tau.rs == 1 && tau.cs == nc;
  if (!lean || !columns_default(nc)) {
    general_mixing(n, G, tau, Q, Q_n, Q_nn);
    return;
  }
  // Q_n straight into a contiguous output, through scratch otherwise.
  double* qn = Q_n.inc == 1 ? &Q_n(1) : cubic_work.mix_v.data();
  default_mixing(nc, &n(1), &G(1, 1), &tau(1, 1), Q, qn);
  if (Q_n.inc != 1)
    for (int k = 1; k <= nc; ++k) Q_n(k) = qn[k - 1];
}

void cubic_mixing_first_order(const double* n, double& Q, double* Q_n) {
  const int nc = cpa_n_components;
  if (nc < 1) {
    Q = 0.0;
    return;
  }
  CubicWork& work = cubic_work;
  if (!columns_default(nc)) {
    general_mixing(CVec(n), numerics::col_major(work.G.data(), nc), numerics::col_major(work.tau.data(), nc), Q,
                   Vec(Q_n), Mat());
    return;
  }
  default_mixing(nc, n, work.G.data(), work.tau.data(), Q, Q_n);
}

}  // namespace valdrin::cubic
