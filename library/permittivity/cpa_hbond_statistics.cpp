/*
 * Turns the site solution of one species k into bonded fractions per partner species and their
 * derivatives. The four routines share one scheme: a double loop over the bonding site pairs adds
 * each pair's fraction, differentiated by the product rule, to the entry of partner l, and a
 * second loop then sorts the partners into P or Nc by their role. The pair counts and types come
 * from the tables of the dielectric set-up, which must have run for the same species. The
 * second-order composition routine also uses vectors of cpa_work as scratch, so its outputs must
 * not overlap those.
 */
#include "cpa_hbond_statistics.hpp"

#include <algorithm>
#include <cstddef>

#include "cpa_permittivity_common.hpp"

namespace valdrin::permittivity {

namespace {

using detail::SiteCube;
using detail::SiteMat;

// How the bonded fractions towards partner l enter the statistics of k.
enum PairRole { ROLE_NONE, ROLE_SHELL, ROLE_CANCEL };

// The count is tested first, so the type stored for a pair without bonding sites has no effect. A
// type other than NOSHELL and CANCEL counts as a shell partner.
inline PairRole pair_role(int k, int l) {
  if (cpa_pair_count_table()(k, l) == 0) return ROLE_NONE;  // no bonding site pairs: p(k, l) = 0
  switch (cpa_hb_type_table()(k, l)) {
    case frame::NOSHELL: return ROLE_NONE;
    case frame::CANCEL: return ROLE_CANCEL;
    default: return ROLE_SHELL;
  }
}

inline void zero(double* v, int n) { std::fill(v, v + n, 0.0); }

// Whether site pair (A, B) takes part: n_site(A) > 0 checked by the caller.
inline bool takes_part(const double* n_site, const SiteMat& D, int a, int b) {
  // A pair that passes is divided by count(k, l), so D may be positive only where the set-up
  // counted a bonding pair for the two species.
  return D(a, b) > 0 && n_site[b - 1] > 0;
}

}  // namespace

void cpa_hbond_statistics_dv(const CpaSites& sites, int k, const double* n_site, const double* Dp, double h, double h1,
                             double h2, const double* X, const double* Xv, const double* Xvv, double* p, double* p_v,
                             double* p_vv, double& P, double& P_v, double& P_vv, double& Nc, double& Nc_v,
                             double& Nc_vv) {
  const int nc = sites.nc;
  const int ns = sites.ns;
  const SiteMat D{Dp, ns};
  const auto count = cpa_pair_count_table();
  zero(p, nc);
  zero(p_v, nc);
  zero(p_vv, nc);

  for (int a = 1; a <= ns; ++a) {
    // The negated test also skips a NaN amount, and it protects the division by n_site(A) below.
    if (sites.owner_of(a) != k || !(n_site[a - 1] > 0)) continue;
    const double xa = X[a - 1], xva = Xv[a - 1], xvva = Xvv[a - 1];
    for (int b = 1; b <= ns; ++b) {
      if (!takes_part(n_site, D, a, b)) continue;
      const int l = sites.owner_of(b);
      // Everything in x except the two X values. With h D = 0.4, a site amount of 0.5 and 2
      // bonding pairs, K = 0.4 / (0.5 * 2) = 0.4; X = 0.5 on both sites then gives x = 0.1.
      const double K = h * D(a, b) / (n_site[a - 1] * count(k, l));
      const double xb = X[b - 1], xvb = Xv[b - 1], xvvb = Xvv[b - 1];
      const double pi = xa * xb;
      const double pi_v = xva * xb + xa * xvb;
      const double pi_vv = xvva * xb + 2.0 * xva * xvb + xa * xvvb;
      p[l - 1] += K * pi;
      // K already contains h, so the derivatives of h enter as the ratios h1 and h2: (h pi)' = h
      // (h1 pi + pi'), and the second derivative has h2 pi, twice h1 pi' and pi''.
      p_v[l - 1] += K * (h1 * pi + pi_v);
      p_vv[l - 1] += K * (h2 * pi + 2.0 * h1 * pi_v + pi_vv);
    }
  }

  P = P_v = P_vv = 0.0;
  // Nc starts from the whole dipole and loses the cancelled part: a single CANCEL partner with p =
  // 0.3 leaves 0.7.
  Nc = 1.0;
  Nc_v = Nc_vv = 0.0;
  for (int l = 1; l <= nc; ++l) {
    // A NOSHELL partner changes neither sum, yet its p stays in the output vector, where the
    // Kirkwood sum still reads it.
    const PairRole role = pair_role(k, l);
    if (role == ROLE_SHELL) {
      P += p[l - 1];
      P_v += p_v[l - 1];
      P_vv += p_vv[l - 1];
    } else if (role == ROLE_CANCEL) {
      Nc -= p[l - 1];
      Nc_v -= p_v[l - 1];
      Nc_vv -= p_vv[l - 1];
    }
  }
}

void cpa_hbond_statistics_dn(const CpaSites& sites, int k, const double* n_site, const double* n, const double* Dp,
                             double h, const double* hn, const double* X, const double* Xnp, double* p, double* p_n,
                             double& P, double* P_n, double& Nc, double* Nc_n) {
  const int nc = sites.nc;
  const int ns = sites.ns;
  const SiteMat D{Dp, ns};
  const SiteMat Xn{Xnp, ns};
  const auto count = cpa_pair_count_table();
  const numerics::Mat pn = numerics::col_major(p_n, nc);
  zero(p, nc);
  zero(p_n, nc * nc);

  for (int a = 1; a <= ns; ++a) {
    if (sites.owner_of(a) != k || !(n_site[a - 1] > 0)) continue;
    const double xa = X[a - 1];
    for (int b = 1; b <= ns; ++b) {
      if (!takes_part(n_site, D, a, b)) continue;
      const int l = sites.owner_of(b);
      const double K = h * D(a, b) / (n_site[a - 1] * count(k, l));
      const double xb = X[b - 1];
      const double pi = xa * xb;
      const double x = K * pi;
      p[l - 1] += x;
      // The implicit part: the change of x with n_j through X(A), X(B) and h, at fixed D(A, B) /
      // n_site(A).
      for (int j = 1; j <= nc; ++j) pn(l, j) += K * (Xn(a, j) * xb + xa * Xn(b, j) + hn[j - 1] * pi);
      // The explicit part: x carries the factor n_l, whose derivative is x / n_l. For x = 0.1 and
      // n_l = 2 it adds 0.05, to the column j = l alone.
      pn(l, l) += x / n[l - 1];
    }
  }

  P = 0.0;
  Nc = 1.0;
  zero(P_n, nc);
  zero(Nc_n, nc);
  for (int l = 1; l <= nc; ++l) {
    const PairRole role = pair_role(k, l);
    if (role == ROLE_NONE) continue;
    const double sign = role == ROLE_SHELL ? 1.0 : -1.0;
    // Binding the target once lets the same update serve both sums; with sign = -1 it lowers Nc
    // from 1 and gives its derivatives the matching sign.
    double& total = role == ROLE_SHELL ? P : Nc;
    double* total_n = role == ROLE_SHELL ? P_n : Nc_n;
    total += sign * p[l - 1];
    for (int j = 1; j <= nc; ++j) total_n[j - 1] += sign * pn(l, j);
  }
}

void cpa_hbond_statistics_dndn(const CpaSites& sites, int k, const double* n_site, const double* n, const double* Dp,
                               double h, double h1, const double* hn, const double* hvn, const double* hnnp,
                               const double* X, const double* Xv, const double* Xnp, const double* Xvnp,
                               const double* Xnnp, double* p, double* p_v, double* p_n, double* p_vn, double* p_nn,
                               double& P, double& P_v, double* P_n, double* P_vn, double* P_nn, double& Nc,
                               double& Nc_v, double* Nc_n, double* Nc_vn, double* Nc_nn) {
  const int nc = sites.nc;
  const int ns = sites.ns;
  const SiteMat D{Dp, ns};
  const SiteMat Xn{Xnp, ns};
  const SiteMat Xvn{Xvnp, ns};
  const SiteCube Xnn{Xnnp, ns, nc};
  const numerics::CMat hnn = numerics::col_major(hnnp, nc);
  const auto count = cpa_pair_count_table();
  const numerics::Mat pn = numerics::col_major(p_n, nc);
  const numerics::Mat pvn = numerics::col_major(p_vn, nc);
  const std::ptrdiff_t nc2 = static_cast<std::ptrdiff_t>(nc) * nc;
  // p_nn(l, i, j)
  auto pnn = [&](int l, int i, int j) -> double& { return p_nn[(l - 1) + (i - 1) * nc + (j - 1) * nc2]; };
  double* xn_imp = cpa_work.x_n.data();  // implicit composition derivatives of one x
  double* pi_n = cpa_work.pi_n.data();   // composition derivatives of X(A) X(B) for one pair

  zero(p, nc);
  zero(p_v, nc);
  zero(p_n, nc * nc);
  zero(p_vn, nc * nc);
  zero(p_nn, nc * nc * nc);

  for (int a = 1; a <= ns; ++a) {
    if (sites.owner_of(a) != k || !(n_site[a - 1] > 0)) continue;
    const double xa = X[a - 1], xva = Xv[a - 1];
    for (int b = 1; b <= ns; ++b) {
      if (!takes_part(n_site, D, a, b)) continue;
      const int l = sites.owner_of(b);
      const double nl = n[l - 1];
      const double K = h * D(a, b) / (n_site[a - 1] * count(k, l));
      const double xb = X[b - 1], xvb = Xv[b - 1];
      const double pi = xa * xb;
      const double pi_v = xva * xb + xa * xvb;
      const double x = K * pi;
      const double x_v = K * (h1 * pi + pi_v);
      p[l - 1] += x;
      p_v[l - 1] += x_v;
      const double* xna = Xn.col(1) + (a - 1);  // Xn(a, i) at xna[(i - 1) ns]
      const double* xnb = Xn.col(1) + (b - 1);
      // This loop must finish for all i before the second derivatives start, because they combine
      // pi_n entries of two different components. xn_imp keeps the implicit part only, without the
      // x / n_l term.
      for (int i = 1; i <= nc; ++i) {
        const double pi_i = Xn(a, i) * xb + xa * Xn(b, i);
        const double pi_vi = Xvn(a, i) * xb + xa * Xvn(b, i) + xva * Xn(b, i) + Xn(a, i) * xvb;
        pi_n[i - 1] = pi_i;
        xn_imp[i - 1] = K * (hn[i - 1] * pi + pi_i);
        pn(l, i) += xn_imp[i - 1];
        // The volume derivative of the implicit part. The mixed derivative of h arrives as hvn,
        // already divided by h, so all four terms share the factor K.
        pvn(l, i) += K * (hvn[i - 1] * pi + h1 * pi_i + hn[i - 1] * pi_v + pi_vi);
      }
      for (int j = 1; j <= nc; ++j) {
        const double pi_j = pi_n[j - 1];
        const double xna_j = xna[(j - 1) * ns], xnb_j = xnb[(j - 1) * ns];
        // Only i >= j is computed and then mirrored, as the second derivative is symmetric. The
        // test i != j below keeps the diagonal from being added twice.
        for (int i = j; i <= nc; ++i) {
          const double xna_i = xna[(i - 1) * ns], xnb_i = xnb[(i - 1) * ns];
          const double pi_ij = Xnn(a, i, j) * xb + xna_i * xnb_j + xna_j * xnb_i + xa * Xnn(b, i, j);
          const double xnn = K * (hnn(i, j) * pi + hn[j - 1] * pi_n[i - 1] + hn[i - 1] * pi_j + pi_ij);
          pnn(l, i, j) += xnn;
          if (i != j) pnn(l, j, i) += xnn;
        }
      }
      // Explicit proportionality to n_l.
      for (int i = 1; i <= nc; ++i) {
        // With x = n_l y, the second derivative gains y_i where j = l and y_j where i = l, and y_i
        // is xn_imp(i) / n_l. At i = l both lines hit the same element, which gives the required 2
        // y_l: an implicit part of 0.06 with n_l = 2 adds 0.03 twice.
        const double e = xn_imp[i - 1] / nl;
        pnn(l, i, l) += e;
        pnn(l, l, i) += e;
      }
      pn(l, l) += x / nl;
      pvn(l, l) += x_v / nl;
    }
  }

  P = P_v = 0.0;
  Nc = 1.0;
  Nc_v = 0.0;
  zero(P_n, nc);
  zero(P_vn, nc);
  zero(Nc_n, nc);
  zero(Nc_vn, nc);
  double* role_shell = cpa_work.role_shell.data();
  double* role_cancel = cpa_work.role_cancel.data();
  for (int l = 1; l <= nc; ++l) {
    const PairRole role = pair_role(k, l);
    // Both weights are set before the skip for ROLE_NONE, since the vectors still hold the values
    // of an earlier call and the contraction below runs over every l.
    role_shell[l - 1] = role == ROLE_SHELL ? 1.0 : 0.0;
    role_cancel[l - 1] = role == ROLE_CANCEL ? -1.0 : 0.0;
    if (role == ROLE_NONE) continue;
    const bool shell = role == ROLE_SHELL;
    const double sign = shell ? 1.0 : -1.0;
    (shell ? P : Nc) += sign * p[l - 1];
    (shell ? P_v : Nc_v) += sign * p_v[l - 1];
    double* t_n = shell ? P_n : Nc_n;
    double* t_vn = shell ? P_vn : Nc_vn;
    for (int i = 1; i <= nc; ++i) {
      t_n[i - 1] += sign * pn(l, i);
      t_vn[i - 1] += sign * pvn(l, i);
    }
  }
  // Second composition derivatives, lower triangle mirrored: p_nn is symmetric in (i, j).
  for (int j = 1; j <= nc; ++j) {
    for (int i = j; i <= nc; ++i) {
      // l is the fastest index of p_nn, so for a fixed (i, j) the partners lie next to each other
      // and both sums take one pass.
      const double* pl = p_nn + (i - 1) * nc + (j - 1) * nc2;  // p_nn(., i, j)
      double sp = 0.0, sc = 0.0;
      for (int l = 0; l < nc; ++l) {
        sp += role_shell[l] * pl[l];
        sc += role_cancel[l] * pl[l];
      }
      P_nn[(i - 1) + (j - 1) * nc] = P_nn[(j - 1) + (i - 1) * nc] = sp;
      Nc_nn[(i - 1) + (j - 1) * nc] = Nc_nn[(j - 1) + (i - 1) * nc] = sc;
    }
  }
}

void cpa_hbond_statistics_dt(const CpaSites& sites, int k, const double* n_site, const double* n, double tau,
                             const double* Dp, const double* D_Tp, double h, double h1, const double* hn,
                             const double* X, const double* Xv, const double* Xnp, const double* X_T,
                             const double* X_TV, const double* X_Tnp, const double* X_TT, double* p, double* p_v,
                             double* p_t, double* p_n, double* p_tv, double* p_tn, double* p_tt, double& P, double& P_v,
                             double& P_t, double* P_n, double& P_tv, double* P_tn, double& P_tt, double& Nc,
                             double& Nc_v, double& Nc_t, double* Nc_n, double& Nc_tv, double* Nc_tn, double& Nc_tt) {
  const int nc = sites.nc;
  const int ns = sites.ns;
  const SiteMat D{Dp, ns};
  const SiteMat D_T{D_Tp, ns};
  const SiteMat Xn{Xnp, ns};
  const SiteMat X_Tn{X_Tnp, ns};
  const auto count = cpa_pair_count_table();
  const numerics::Mat pn = numerics::col_major(p_n, nc);
  const numerics::Mat ptn = numerics::col_major(p_tn, nc);
  for (double* v : {p, p_v, p_t, p_tv, p_tt}) zero(v, nc);
  zero(p_n, nc * nc);
  zero(p_tn, nc * nc);

  for (int a = 1; a <= ns; ++a) {
    if (sites.owner_of(a) != k || !(n_site[a - 1] > 0)) continue;
    const double xa = X[a - 1], xva = Xv[a - 1], xta = X_T[a - 1], xtva = X_TV[a - 1], xtta = X_TT[a - 1];
    for (int b = 1; b <= ns; ++b) {
      if (!takes_part(n_site, D, a, b)) continue;
      const int l = sites.owner_of(b);
      const double nl = n[l - 1];
      // Unlike in the other routines, K leaves D out, because D varies with temperature and needs
      // its own product-rule terms. h has no temperature derivative here.
      const double K = h / (n_site[a - 1] * count(k, l));
      const double d = D(a, b);
      const double dt = D_T(a, b);
      // Follows from D_T varying as tau^2 exp(E tau) with dtau/dT = -tau^2. For tau = 0.0025 and E
      // = 2000 the bracket is 0.005 + 0.0125, so dtt = -0.0175 dt.
      const double dtt = -dt * (2.0 * tau + sites.energy_of(a, b) * tau * tau);
      const double xb = X[b - 1], xvb = Xv[b - 1], xtb = X_T[b - 1], xtvb = X_TV[b - 1], xttb = X_TT[b - 1];
      const double pi = xa * xb;
      const double pi_v = xva * xb + xa * xvb;
      const double pi_t = xta * xb + xa * xtb;
      const double pi_tv = xtva * xb + xa * xtvb + xva * xtb + xta * xvb;
      const double pi_tt = xtta * xb + 2.0 * xta * xtb + xa * xttb;
      const double x = K * d * pi;
      const double x_t = K * (dt * pi + d * pi_t);
      p[l - 1] += x;
      p_v[l - 1] += K * d * (h1 * pi + pi_v);
      p_t[l - 1] += x_t;
      p_tt[l - 1] += K * (dtt * pi + 2.0 * dt * pi_t + d * pi_tt);
      // The temperature derivative of d (h1 pi + pi_v): first d changes, then the site fractions,
      // while h1 stays fixed.
      p_tv[l - 1] += K * (dt * (h1 * pi + pi_v) + d * (h1 * pi_t + pi_tv));
      for (int i = 1; i <= nc; ++i) {
        const double pi_i = Xn(a, i) * xb + xa * Xn(b, i);
        const double pi_ti = X_Tn(a, i) * xb + xa * X_Tn(b, i) + Xn(a, i) * xtb + xta * Xn(b, i);
        const double hi = hn[i - 1];
        pn(l, i) += K * d * (hi * pi + pi_i);
        ptn(l, i) += K * (dt * (hi * pi + pi_i) + d * (hi * pi_t + pi_ti));
      }
      pn(l, l) += x / nl;
      // The factor n_l does not depend on temperature, so the explicit term of the mixed
      // derivative is simply x_t / n_l.
      ptn(l, l) += x_t / nl;
    }
  }

  P = P_v = P_t = P_tv = P_tt = 0.0;
  Nc = 1.0;
  Nc_v = Nc_t = Nc_tv = Nc_tt = 0.0;
  zero(P_n, nc);
  zero(P_tn, nc);
  zero(Nc_n, nc);
  zero(Nc_tn, nc);
  for (int l = 1; l <= nc; ++l) {
    const PairRole role = pair_role(k, l);
    if (role == ROLE_NONE) continue;
    const bool shell = role == ROLE_SHELL;
    const double sign = shell ? 1.0 : -1.0;
    (shell ? P : Nc) += sign * p[l - 1];
    (shell ? P_v : Nc_v) += sign * p_v[l - 1];
    (shell ? P_t : Nc_t) += sign * p_t[l - 1];
    (shell ? P_tv : Nc_tv) += sign * p_tv[l - 1];
    (shell ? P_tt : Nc_tt) += sign * p_tt[l - 1];
    // The role is fixed for the whole partner, so its T and T-n derivatives must go to the same
    // sum as its p; splitting them would make the derivatives disagree with P and Nc.
    double* t_n = shell ? P_n : Nc_n;
    double* t_tn = shell ? P_tn : Nc_tn;
    for (int i = 1; i <= nc; ++i) {
      t_n[i - 1] += sign * pn(l, i);
      t_tn[i - 1] += sign * ptn(l, i);
    }
  }
}

}  // namespace valdrin::permittivity
