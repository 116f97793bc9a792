/*
 * Forms the derivatives of eps that involve temperature, alone and mixed with V and the amounts.
 * The species loop gathers M with its T, V and composition derivatives from
 * cpa_hbond_statistics_dt, using the scratch cpa_work that is refilled for each species. M_v and
 * M_n are summed again here because the mixed derivatives multiply them by H_t. The root is then
 * differentiated with eps_inf as a constant in T, so its volume and composition derivatives have
 * to be computed beforehand at the same state.
 */
#include <cmath>

#include "cpa_hbond_statistics.hpp"
#include "cpa_permittivity.hpp"
#include "cpa_permittivity_common.hpp"

namespace valdrin::permittivity {

void cpa_permittivity_dt(const CpaSites& sites, double T, double V, const double* n, const double* n_site,
                         const double* D, const double* D_T, double h, double h1, const double* hn, const double* X,
                         const double* Xv, const double* Xn, const double* X_T, const double* X_TV, const double* X_Tn,
                         const double* X_TT, double eps_inf, double eps_inf_v, const double* eps_inf_n, double& eps_t,
                         double& eps_tv, double* eps_tn, double& eps_tt) {
  const int nc = sites.nc;

  if (detail::correlation_selected()) {
    // The correlation does not depend on T.
    eps_t = eps_tv = eps_tt = 0.0;
    for (int i = 0; i < nc; ++i) eps_tn[i] = 0.0;
    return;
  }

  CpaPermittivityWork& w = cpa_work;
  const auto Z = cpa_hb_coord_table();
  const auto cos_theta = cpa_cos_theta_table();
  const auto cos_gamma = cpa_cos_gamma_table();
  const auto count = cpa_pair_count_table();
  const numerics::CMat p_n = numerics::col_major(static_cast<const double*>(w.p_n.data()), nc);
  const numerics::CMat p_tn = numerics::col_major(static_cast<const double*>(w.p_tn.data()), nc);
  const double* P_n = w.P_n.data();
  const double* P_tn = w.P_tn.data();
  const double* Nc_n = w.Nc_n.data();
  const double* Nc_tn = w.Nc_tn.data();
  double* M_n = w.M_n.data();
  double* M_tn = w.M_tn.data();
  double* U_n = w.U_n.data();
  double M = 0.0, M_t = 0.0, M_tt = 0.0, M_v = 0.0, M_tv = 0.0;
  for (int i = 0; i < nc; ++i) M_n[i] = M_tn[i] = 0.0;
  // Only the statistics routine takes the inverse temperature. The results it returns are used
  // below as derivatives in T, combined with H_t = -H/T.
  const double tau = 1.0 / T;

  for (int k = 1; k <= nc; ++k) {
    const double mu_k = detail::dipole(k);
    const double nk = n[k - 1];
    if (!(nk * mu_k > 0)) continue;
    double P, P_v, P_t, P_tv, P_tt, Nc, Nc_v, Nc_t, Nc_tv, Nc_tt;
    cpa_hbond_statistics_dt(sites, k, n_site, n, tau, D, D_T, h, h1, hn, X, Xv, Xn, X_T, X_TV, X_Tn, X_TT, w.p.data(),
                            w.p_v.data(), w.p_t.data(), w.p_n.data(), w.p_tv.data(), w.p_tn.data(), w.p_tt.data(), P,
                            P_v, P_t, w.P_n.data(), P_tv, w.P_tn.data(), P_tt, Nc, Nc_v, Nc_t, w.Nc_n.data(), Nc_tv,
                            w.Nc_tn.data(), Nc_tt);

    // Own term n_k mu_k^2 Nc, with the explicit factor n_k.
    const double mu2 = mu_k * mu_k;
    const double own = nk * mu2;
    M += own * Nc;
    M_t += own * Nc_t;
    M_tt += own * Nc_tt;
    M_v += own * Nc_v;
    M_tv += own * Nc_tv;
    for (int i = 0; i < nc; ++i) {
      M_n[i] += own * Nc_n[i];
      M_tn[i] += own * Nc_tn[i];
    }
    M_n[k - 1] += mu2 * Nc;
    // M contains n_k explicitly, so its derivative in n_k gains the bare term, and the T
    // derivative of that term belongs in M_tn.
    M_tn[k - 1] += mu2 * Nc_t;

    // Neighbour terms R W with W = Nc U, R = n_k r, r = mu_k Z(k, l).
    for (int l = 1; l <= nc; ++l) {
      const double mu_l = detail::dipole(l);
      if (!(mu_l > 0) || count(k, l) == 0) continue;
      const double ct = cos_theta(k, l);
      const double r = mu_k * Z(k, l);
      const double R = nk * r;
      const double G = cos_gamma(k, l) * mu_l;
      const double s = 1.0 / (1.0 + ct * P);
      const double U = w.p[l - 1] * G * s;
      // U (1 + ct P) = p G is differentiated in T and solved for U_t; U_v follows in the same way.
      const double U_t = s * (w.p_t[l - 1] * G - ct * U * P_t);
      const double U_v = s * (w.p_v[l - 1] * G - ct * U * P_v);
      // Differentiating that relation twice in T gives the factor 2 on P_t U_t. The mixed form
      // U_tv has two different cross terms instead, so U_t and U_v must be known first.
      const double U_tt = s * (w.p_tt[l - 1] * G - ct * (U * P_tt + 2.0 * P_t * U_t));
      const double U_tv = s * (w.p_tv[l - 1] * G - ct * (U * P_tv + P_v * U_t + P_t * U_v));
      const double W = Nc * U;
      const double W_t = Nc_t * U + Nc * U_t;
      M += R * W;
      M_t += R * W_t;
      M_tt += R * (Nc_tt * U + 2.0 * Nc_t * U_t + Nc * U_tt);
      M_v += R * (Nc_v * U + Nc * U_v);
      M_tv += R * (Nc_tv * U + Nc_t * U_v + Nc_v * U_t + Nc * U_tv);
      for (int i = 1; i <= nc; ++i) {
        U_n[i - 1] = s * (p_n(l, i) * G - ct * U * P_n[i - 1]);
        // U_n[i - 1] has to be set just before this line, because the cross term P_t U_n reads it
        // for the current partner.
        const double U_ti = s * (p_tn(l, i) * G - ct * (U * P_tn[i - 1] + P_t * U_n[i - 1] + P_n[i - 1] * U_t));
        M_n[i - 1] += R * (Nc_n[i - 1] * U + Nc * U_n[i - 1]);
        M_tn[i - 1] += R * (Nc_tn[i - 1] * U + Nc_t * U_n[i - 1] + Nc_n[i - 1] * U_t + Nc * U_ti);
      }
      M_n[k - 1] += r * W;
      M_tn[k - 1] += r * W_t;
    }
  }

  // Kirkwood-Froehlich root; G0 is proportional to 1/T and eps_inf does not depend on T.
  const double G0 = detail::KF_CONSTANT / (T * V);
  const double wf = (eps_inf + 2.0) / 3.0;
  const double H = G0 * wf * wf;
  // Only the factor 1/T in G0 varies, so H_t = -H/T and H_tt = 2H/T^2. For H = 0.6 at T = 300
  // these are -0.002 and about 1.33e-5.
  const double H_t = -H / T;
  const double H_tt = 2.0 * H / (T * T);
  const double H_v = (2.0 / 3.0) * G0 * wf * eps_inf_v - H / V;
  // H_v is also proportional to 1/T, both of its terms carrying G0, and H_i below follows the same
  // rule.
  const double H_tv = -H_v / T;
  const double I = eps_inf + H * M;
  const double I_t = H_t * M + H * M_t;
  const double I_tt = H_tt * M + 2.0 * H_t * M_t + H * M_tt;
  const double I_v = eps_inf_v + H_v * M + H * M_v;
  const double I_tv = H_tv * M + H_t * M_v + H_v * M_t + H * M_tv;
  const double J = std::sqrt(I * I + 8.0 * eps_inf * eps_inf);
  // The term 8 eps_inf^2 under the root has no T derivative, so it drops out here but stays in
  // J_v.
  const double J_t = I * I_t / J;
  const double J_v = (I * I_v + 8.0 * eps_inf * eps_inf_v) / J;
  const double J_tt = (I_t * I_t + I * I_tt - J_t * J_t) / J;
  // Follows from J J_t = I I_t differentiated in V; J_tt and J_ti come from the same identity in T
  // and n_i.
  const double J_tv = (I_v * I_t + I * I_tv - J_t * J_v) / J;
  eps_t = 0.25 * (I_t + J_t);
  eps_tv = 0.25 * (I_tv + J_tv);
  eps_tt = 0.25 * (I_tt + J_tt);
  for (int i = 1; i <= nc; ++i) {
    const double e_i = eps_inf_n[i - 1];
    const double H_i = (2.0 / 3.0) * G0 * wf * e_i;
    const double H_ti = -H_i / T;
    const double I_i = e_i + H_i * M + H * M_n[i - 1];
    // All four product-rule terms of H M are present; eps_inf_n adds none because it does not
    // change with T.
    const double I_ti = H_ti * M + H_t * M_n[i - 1] + H_i * M_t + H * M_tn[i - 1];
    const double J_i = (I * I_i + 8.0 * eps_inf * e_i) / J;
    const double J_ti = (I_i * I_t + I * I_ti - J_t * J_i) / J;
    eps_tn[i - 1] = 0.25 * (I_ti + J_ti);
  }
}

}  // namespace valdrin::permittivity
