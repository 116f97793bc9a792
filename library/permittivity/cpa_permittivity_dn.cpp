/*
 * Differentiates eps_inf and eps once in each amount at fixed T and V. The Clausius-Mossotti part
 * is closed form, and the correlation mode ends right after it. Otherwise the loop over polar
 * species lets cpa_hbond_statistics_dn fill the scratch cpa_work for one species k at a time, adds
 * that species' share to the Kirkwood sum M and its gradient M_n, and the last block carries both
 * through the quadratic root.
 */
#include <cmath>

#include "cpa_hbond_statistics.hpp"
#include "cpa_permittivity.hpp"
#include "cpa_permittivity_common.hpp"

namespace valdrin::permittivity {

void cpa_permittivity_dn(const CpaSites& sites, double T, double V, const double* n, const double* n_site,
                         const double* D, double h, const double* hn, const double* X, const double* Xn, double eps_inf,
                         double* eps_inf_n, double* eps_n) {
  const int nc = sites.nc;

  // Clausius-Mossotti.
  const double S = detail::polarizability_sum(nc, n);
  const double o = 1.0 / (V - S);
  // Quotient rule on (V + 2S)/(V - S), whose numerator collapses to 3 V a_j. With V = 4, S = 1 and
  // a_j = 1 this gives 12/9 = 1.333.
  for (int j = 1; j <= nc; ++j) eps_inf_n[j - 1] = 3.0 * V * detail::polarizability(j) * o * o;

  if (detail::correlation_selected()) {
    // Only the amount of the last species enters the correlation.
    for (int j = 1; j <= nc; ++j) eps_n[j - 1] = 0.0;
    if (nc >= 1) eps_n[nc - 1] = detail::correlation_permittivity(V, n[nc - 1]).eps_n;
    return;
  }

  CpaPermittivityWork& w = cpa_work;
  const auto Z = cpa_hb_coord_table();
  const auto cos_theta = cpa_cos_theta_table();
  const auto cos_gamma = cpa_cos_gamma_table();
  const auto count = cpa_pair_count_table();
  // This views scratch that the statistics call refills for each k, so a species must be fully
  // summed before the next one starts.
  const numerics::CMat p_n = numerics::col_major(static_cast<const double*>(w.p_n.data()), nc);
  double* M_n = w.M_n.data();
  for (int j = 0; j < nc; ++j) M_n[j] = 0.0;
  double M = 0.0;

  for (int k = 1; k <= nc; ++k) {
    const double mu_k = detail::dipole(k);
    const double nk = n[k - 1];
    if (!(nk * mu_k > 0)) continue;
    double P, Nc;
    cpa_hbond_statistics_dn(sites, k, n_site, n, D, h, hn, X, Xn, w.p.data(), w.p_n.data(), P, w.P_n.data(), Nc,
                            w.Nc_n.data());
    // Own term n_k mu_k^2 Nc.
    const double own = nk * mu_k * mu_k;
    M += own * Nc;
    for (int j = 1; j <= nc; ++j) M_n[j - 1] += own * w.Nc_n[j - 1];
    M_n[k - 1] += mu_k * mu_k * Nc;
    // Neighbour terms R Nc U with R = n_k mu_k Z(k, l).
    for (int l = 1; l <= nc; ++l) {
      const double mu_l = detail::dipole(l);
      if (!(mu_l > 0) || count(k, l) == 0) continue;
      const double ct = cos_theta(k, l);
      const double r = mu_k * Z(k, l);
      const double R = nk * r;
      const double G = cos_gamma(k, l) * mu_l;
      const double s = 1.0 / (1.0 + ct * P);
      const double U = w.p[l - 1] * G * s;
      M += R * Nc * U;
      M_n[k - 1] += r * Nc * U;
      for (int j = 1; j <= nc; ++j) {
        // Comes from differentiating U (1 + ct P) = p G in n_j and solving for U_j, so the
        // derivative of s is never formed.
        const double U_j = s * (p_n(l, j) * G - ct * U * w.P_n[j - 1]);
        M_n[j - 1] += R * (w.Nc_n[j - 1] * U + Nc * U_j);
      }
    }
  }

  const double G0 = detail::KF_CONSTANT / (T * V);
  const double wf = (eps_inf + 2.0) / 3.0;
  const double H = G0 * wf * wf;
  const double I = eps_inf + H * M;
  const double J = std::sqrt(8.0 * eps_inf * eps_inf + I * I);
  for (int j = 1; j <= nc; ++j) {
    const double e_j = eps_inf_n[j - 1];
    const double H_j = (2.0 / 3.0) * G0 * wf * e_j;
    const double I_j = e_j + M * H_j + H * M_n[j - 1];
    // With M = 0, I = eps_inf and J = 3 eps_inf, so this reduces to eps_inf_n.
    eps_n[j - 1] = 0.25 * (I_j + (I * I_j + 8.0 * eps_inf * e_j) / J);
  }
}

}  // namespace valdrin::permittivity
