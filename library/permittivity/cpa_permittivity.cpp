/*
 * Computes the high-frequency permittivity from the polarizabilities, then the static one, each
 * with two volume derivatives. The static value comes either from a selected correlation or from a
 * Kirkwood sum over the dipolar species, which enters a quadratic equation. The bonding statistics
 * of each species pass through shared work vectors that the next species overwrites, so its terms
 * are summed at once.
 */
#include "cpa_permittivity.hpp"

#include <cmath>

#include "cpa_hbond_statistics.hpp"
#include "cpa_permittivity_common.hpp"

namespace valdrin::permittivity {

void cpa_permittivity(const CpaSites& sites, double T, double V, const double* n, const double* n_site, const double* D,
                      double h, double h1, double h2, const double* X, const double* Xv, const double* Xvv,
                      double& eps_inf, double& eps_inf_v, double& eps_inf_vv, double& eps, double& eps_v,
                      double& eps_vv) {
  const int nc = sites.nc;

  // Clausius-Mossotti.
  const double S = detail::polarizability_sum(nc, n);
  // V must differ from S. For V = 1 and S = 0.2, eps_inf = 1.4 / 0.8 = 1.75 and its slope is -0.6
  // / 0.64 = -0.9375.
  const double o = 1.0 / (V - S);
  eps_inf = (V + 2.0 * S) * o;
  eps_inf_v = -3.0 * S * o * o;
  eps_inf_vv = 6.0 * S * o * o * o;

  // The correlation replaces only eps and its derivatives; the eps_inf outputs are already set.
  if (detail::correlation_selected()) {
    const detail::CorrelationValues c = detail::correlation_permittivity(V, nc >= 1 ? n[nc - 1] : 0.0);
    eps = c.eps;
    eps_v = c.eps_v;
    eps_vv = c.eps_vv;
    return;
  }

  // Kirkwood sum and its volume derivatives.
  CpaPermittivityWork& w = cpa_work;
  const auto Z = cpa_hb_coord_table();
  const auto cos_theta = cpa_cos_theta_table();
  const auto cos_gamma = cpa_cos_gamma_table();
  const auto count = cpa_pair_count_table();
  double M = 0.0, M_v = 0.0, M_vv = 0.0;
  for (int k = 1; k <= nc; ++k) {
    const double mu_k = detail::dipole(k);
    const double nk = n[k - 1];
    // Each term of species k carries n_k mu_k, so a zero here means no contribution and the
    // statistics can be skipped.
    if (!(nk * mu_k > 0)) continue;
    double P, P_v, P_vv, Nc, Nc_v, Nc_vv;
    cpa_hbond_statistics_dv(sites, k, n_site, D, h, h1, h2, X, Xv, Xvv, w.p.data(), w.p_v.data(), w.p_vv.data(), P, P_v,
                            P_vv, Nc, Nc_v, Nc_vv);
    const double own = nk * mu_k * mu_k;
    M += own * Nc;
    M_v += own * Nc_v;
    M_vv += own * Nc_vv;
    for (int l = 1; l <= nc; ++l) {
      const double mu_l = detail::dipole(l);
      if (!(mu_l > 0) || count(k, l) == 0) continue;  // without bonding pairs p(k, l) = 0
      const double ct = cos_theta(k, l);
      const double R = nk * mu_k * Z(k, l);
      const double G = cos_gamma(k, l) * mu_l;
      const double s = 1.0 / (1.0 + ct * P);
      const double U = w.p[l - 1] * G * s;
      // Obtained by differentiating U (1 + ct P) = p G, so U must come before U_v and U_v before
      // U_vv.
      const double U_v = (w.p_v[l - 1] * G - ct * P_v * U) * s;
      const double U_vv = (w.p_vv[l - 1] * G - ct * P_vv * U - 2.0 * ct * P_v * U_v) * s;
      M += R * Nc * U;
      M_v += R * (Nc_v * U + Nc * U_v);
      M_vv += R * (Nc_vv * U + 2.0 * Nc_v * U_v + Nc * U_vv);
    }
  }

  // Kirkwood-Froehlich root and its volume derivatives (G0 is proportional to 1/V).
  const double G0 = detail::KF_CONSTANT / (T * V);
  const double wf = (eps_inf + 2.0) / 3.0;
  const double H = G0 * wf * wf;
  const double H_v = (2.0 / 3.0) * G0 * wf * eps_inf_v - H / V;
  const double H_vv =
      (2.0 / 3.0) * G0 * (eps_inf_v * eps_inf_v / 3.0 + wf * eps_inf_vv - 2.0 * wf * eps_inf_v / V) + 2.0 * H / (V * V);
  const double I = eps_inf + H * M;
  const double I_v = eps_inf_v + H * M_v + H_v * M;
  const double I_vv = eps_inf_vv + H * M_vv + 2.0 * H_v * M_v + H_vv * M;
  const double J = std::sqrt(8.0 * eps_inf * eps_inf + I * I);
  const double J_v = (8.0 * eps_inf * eps_inf_v + I * I_v) / J;
  // Comes from differentiating J J_v = 8 eps_inf eps_inf_v + I I_v once more, hence the - J_v^2.
  const double J_vv = (8.0 * (eps_inf_v * eps_inf_v + eps_inf * eps_inf_vv) + I_v * I_v + I * I_vv - J_v * J_v) / J;
  eps = 0.25 * (I + J);
  eps_v = 0.25 * (I_v + J_v);
  eps_vv = 0.25 * (I_vv + J_vv);
}

}  // namespace valdrin::permittivity
