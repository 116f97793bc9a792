#include <cmath>
#include <cstddef>

#include "cpa_hbond_statistics.hpp"
#include "cpa_permittivity.hpp"
#include "cpa_permittivity_common.hpp"

namespace valdrin::permittivity {

void cpa_permittivity_dndn(const CpaSites& sites, double T, double V, const double* n, const double* n_site,
                           const double* D, double h, double h1, const double* hn, const double* hvn, const double* hnn,
                           const double* X, const double* Xv, const double* Xn, const double* Xvn, const double* Xnn,
                           double eps_inf, double eps_inf_v, double* eps_inf_n, double* eps_inf_vn, double* eps_inf_nn,
                           double* eps_n, double* eps_vn, double* eps_nn) {
  const int nc = sites.nc;
  const numerics::Mat einf_nn = numerics::col_major(eps_inf_nn, nc);
  const numerics::Mat out_nn = numerics::col_major(eps_nn, nc);

  // Clausius-Mossotti.
  const double S = detail::polarizability_sum(nc, n);
  const double o = 1.0 / (V - S);
  for (int i = 1; i <= nc; ++i) {
    const double a_i = detail::polarizability(i);
    eps_inf_n[i - 1] = 3.0 * V * a_i * o * o;
    // Volume derivative of the line above: 3 a_i ((V - S) - 2V)/(V - S)^3, which is negative for
    // positive a_i and S.
    eps_inf_vn[i - 1] = -3.0 * (V + S) * a_i * o * o * o;
    for (int j = 1; j <= i; ++j) {
      einf_nn(i, j) = 6.0 * V * a_i * detail::polarizability(j) * o * o * o;
      einf_nn(j, i) = einf_nn(i, j);
    }
  }

  // The eps_inf derivatives are already written at this point, so the correlation mode returns
  // them too.
  if (detail::correlation_selected()) {
    // Only the amount of the last species enters the correlation.
    for (int i = 1; i <= nc; ++i) {
      eps_n[i - 1] = 0.0;
      eps_vn[i - 1] = 0.0;
      for (int j = 1; j <= nc; ++j) out_nn(i, j) = 0.0;
    }
    if (nc >= 1) {
      const detail::CorrelationValues c = detail::correlation_permittivity(V, n[nc - 1]);
      eps_n[nc - 1] = c.eps_n;
      eps_vn[nc - 1] = c.eps_vn;
      out_nn(nc, nc) = c.eps_nn;
    }
    return;
  }

  CpaPermittivityWork& w = cpa_work;
  const auto Z = cpa_hb_coord_table();
  const auto cos_theta = cpa_cos_theta_table();
  const auto cos_gamma = cpa_cos_gamma_table();
  const auto count = cpa_pair_count_table();
  const numerics::CMat p_n = numerics::col_major(static_cast<const double*>(w.p_n.data()), nc);
  const numerics::CMat p_vn = numerics::col_major(static_cast<const double*>(w.p_vn.data()), nc);
  const numerics::CMat P_nn = numerics::col_major(static_cast<const double*>(w.P_nn.data()), nc);
  const numerics::CMat Nc_nn = numerics::col_major(static_cast<const double*>(w.Nc_nn.data()), nc);
  const numerics::Mat M_nn = numerics::col_major(w.M_nn.data(), nc);
  const std::ptrdiff_t nc2 = static_cast<std::ptrdiff_t>(nc) * nc;
  const double* p_nn = w.p_nn.data();
  double* M_n = w.M_n.data();
  double* M_vn = w.M_vn.data();
  const double* P_n = w.P_n.data();
  const double* P_vn = w.P_vn.data();
  const double* Nc_n = w.Nc_n.data();
  const double* Nc_vn = w.Nc_vn.data();
  double M = 0.0, M_v = 0.0;
  for (int i = 1; i <= nc; ++i) {
    M_n[i - 1] = 0.0;
    M_vn[i - 1] = 0.0;
    for (int j = 1; j <= nc; ++j) M_nn(i, j) = 0.0;
  }

  // M_nn is formed on its lower triangle (i >= j) and mirrored at the end.
  for (int k = 1; k <= nc; ++k) {
    const double mu_k = detail::dipole(k);
    const double nk = n[k - 1];
    if (!(nk * mu_k > 0)) continue;
    double P, P_v, Nc, Nc_v;
    cpa_hbond_statistics_dndn(sites, k, n_site, n, D, h, h1, hn, hvn, hnn, X, Xv, Xn, Xvn, Xnn, w.p.data(),
                              w.p_v.data(), w.p_n.data(), w.p_vn.data(), w.p_nn.data(), P, P_v, w.P_n.data(),
                              w.P_vn.data(), w.P_nn.data(), Nc, Nc_v, w.Nc_n.data(), w.Nc_vn.data(), w.Nc_nn.data());

    // Own term n_k mu_k^2 Nc, with the explicit factor n_k.
    const double mu2 = mu_k * mu_k;
    const double own = nk * mu2;
    M += own * Nc;
    M_v += own * Nc_v;
    for (int i = 1; i <= nc; ++i) {
      M_n[i - 1] += own * Nc_n[i - 1];
      M_vn[i - 1] += own * Nc_vn[i - 1];
      for (int j = 1; j <= i; ++j) M_nn(i, j) += own * Nc_nn(i, j);
    }
    M_n[k - 1] += mu2 * Nc;
    M_vn[k - 1] += mu2 * Nc_v;
    for (int i = 1; i <= nc; ++i) {
      // The factor n_k gives mu2 Nc_i to entry (i, k) and to entry (k, i), and just the one on the
      // lower triangle is stored. At i = k both tests hold, which yields the 2 mu2 Nc_k that the
      // product rule needs. For k = 2 and nc = 3 the entries touched are (2,1), (2,2) twice and
      // (3,2).
      if (i >= k) M_nn(i, k) += mu2 * Nc_n[i - 1];
      if (k >= i) M_nn(k, i) += mu2 * Nc_n[i - 1];
    }

    // Neighbour terms R W with W = Nc U, R = n_k r, r = mu_k Z(k, l). The
    // second composition derivatives are gathered over the partners l first:
    //   sum_l R W_ij = Nc_ij SRU + Nc_i RU_j + Nc_j RU_i + Q_ij
    //                  - Nc (P_ij DU + P_i DU_j + P_j DU_i),
    // with SRU = sum R U, RU_i = sum R U_i, DU = sum R s ct U, DU_i = sum R s ct U_i
    // and Q_ij = sum R Nc s G p_ij(l).
    double SrU = 0.0, DU = 0.0;
    // rU_n and SrU are summed with r, without n_k, because they serve twice: times n_k in the pair
    // terms, and bare in the terms from differentiating n_k itself. dU_n, DU and q_l already
    // contain n_k through R and must not be multiplied by it again.
    double* rU_n = w.rU_n.data();
    double* dU_n = w.dU_n.data();
    double* q_l = w.q_l.data();
    // q_l has to be cleared for each k, since the pair loop reads all nc entries, including
    // partners skipped below.
    for (int i = 0; i < nc; ++i) rU_n[i] = dU_n[i] = q_l[i] = 0.0;
    bool any_partner = false;
    for (int l = 1; l <= nc; ++l) {
      const double mu_l = detail::dipole(l);
      if (!(mu_l > 0) || count(k, l) == 0) continue;
      any_partner = true;
      const double ct = cos_theta(k, l);
      const double r = mu_k * Z(k, l);
      const double R = nk * r;
      const double G = cos_gamma(k, l) * mu_l;
      const double s = 1.0 / (1.0 + ct * P);
      const double U = w.p[l - 1] * G * s;
      const double U_v = s * (w.p_v[l - 1] * G - ct * U * P_v);
      const double W = Nc * U;
      const double W_v = Nc_v * U + Nc * U_v;
      M += R * W;
      M_v += R * W_v;
      SrU += r * U;
      DU += R * s * ct * U;
      q_l[l - 1] = R * Nc * s * G;
      for (int i = 1; i <= nc; ++i) {
        const double U_i = s * (p_n(l, i) * G - ct * U * P_n[i - 1]);
        // Derivative in n_i of U_v (1 + ct P) = p_v G - ct U P_v. The term P_n U_v comes from the
        // bracket on the left, the other two from the product U P_v.
        const double U_vi = s * (p_vn(l, i) * G - ct * (U * P_vn[i - 1] + P_v * U_i + P_n[i - 1] * U_v));
        const double W_vi = Nc_vn[i - 1] * U + Nc_v * U_i + Nc_n[i - 1] * U_v + Nc * U_vi;
        M_n[i - 1] += R * (Nc_n[i - 1] * U + Nc * U_i);
        M_vn[i - 1] += R * W_vi;
        rU_n[i - 1] += r * U_i;
        dU_n[i - 1] += R * s * ct * U_i;
      }
      // Explicit factor n_k: r W and r W_v.
      M_n[k - 1] += r * W;
      M_vn[k - 1] += r * W_v;
    }
    // Without a partner the gathered sums are all zero, so the cubic pair loop would add nothing.
    if (!any_partner) continue;
    const double SRU = nk * SrU;
    for (int j = 1; j <= nc; ++j) {
      for (int i = j; i <= nc; ++i) {
        // p_nn is stored with the partner index fastest, so for fixed (i, j) the nc partner values
        // are contiguous. This is the one partner sum that cannot be factored out of the pair
        // loop.
        const double* pl = p_nn + (i - 1) * nc + (j - 1) * nc2;  // p_nn(., i, j)
        double Q = 0.0;
        for (int l = 0; l < nc; ++l) Q += q_l[l] * pl[l];
        M_nn(i, j) += Nc_nn(i, j) * SRU + nk * (Nc_n[i - 1] * rU_n[j - 1] + Nc_n[j - 1] * rU_n[i - 1]) + Q -
                      Nc * (P_nn(i, j) * DU + P_n[i - 1] * dU_n[j - 1] + P_n[j - 1] * dU_n[i - 1]);
      }
    }
    // Explicit factor n_k on the composition derivatives: sum_l r W_i.
    for (int i = 1; i <= nc; ++i) {
      const double rW_i = Nc_n[i - 1] * SrU + Nc * rU_n[i - 1];
      // Same lower-triangle rule as for the own term: the diagonal entry i = k receives rW_i
      // twice.
      if (i >= k) M_nn(i, k) += rW_i;
      if (k >= i) M_nn(k, i) += rW_i;
    }
  }

  // Kirkwood-Froehlich root: H, I and J with their derivatives.
  const double G0 = detail::KF_CONSTANT / (T * V);
  const double wf = (eps_inf + 2.0) / 3.0;
  const double H = G0 * wf * wf;
  // The first term comes from wf, the second from G0 being proportional to 1/V.
  const double H_v = (2.0 / 3.0) * G0 * wf * eps_inf_v - H / V;
  const double I = eps_inf + H * M;
  const double I_v = eps_inf_v + H_v * M + H * M_v;
  const double J = std::sqrt(I * I + 8.0 * eps_inf * eps_inf);
  const double J_v = (I * I_v + 8.0 * eps_inf * eps_inf_v) / J;
  double* H_n = w.H_n.data();
  double* I_n = w.I_n.data();
  double* J_n = w.J_n.data();
  // H_n, I_n and J_n are stored because the second derivatives below need them for both i and j.
  for (int i = 1; i <= nc; ++i) {
    const double e_i = eps_inf_n[i - 1];
    H_n[i - 1] = (2.0 / 3.0) * G0 * wf * e_i;
    I_n[i - 1] = e_i + H_n[i - 1] * M + H * M_n[i - 1];
    J_n[i - 1] = (I * I_n[i - 1] + 8.0 * eps_inf * e_i) / J;
  }
  for (int i = 1; i <= nc; ++i) {
    const double e_i = eps_inf_n[i - 1];
    const double e_vi = eps_inf_vn[i - 1];
    // Derivative of H_v in n_i. The middle term arises because wf itself changes by e_i/3, and the
    // last one is -H_n/V written out.
    const double H_vi = (2.0 / 3.0) * G0 * (wf * e_vi + eps_inf_v * e_i / 3.0 - wf * e_i / V);
    const double I_vi = e_vi + H_vi * M + H_n[i - 1] * M_v + H_v * M_n[i - 1] + H * M_vn[i - 1];
    // J is differentiated through J J_n = I I_n + 8 eps_inf e_i, so the product J_n J_v moves to
    // the right before dividing by J. The pair formula J_ij below follows the same pattern.
    const double J_vi = (I_n[i - 1] * I_v + I * I_vi + 8.0 * eps_inf_v * e_i + 8.0 * eps_inf * e_vi -
                         J_n[i - 1] * J_v) / J;
    eps_vn[i - 1] = 0.25 * (I_vi + J_vi);
    // Just j <= i is visited because M_nn holds valid sums on its lower triangle alone; symmetry
    // is restored on the output, not on M_nn.
    for (int j = 1; j <= i; ++j) {
      const double e_j = eps_inf_n[j - 1];
      // The 2/9 term is the derivative of wf, one third of e_j, times the 2/3 already in H_n.
      const double H_ij = (2.0 / 3.0) * G0 * wf * einf_nn(i, j) + (2.0 / 9.0) * G0 * e_i * e_j;
      const double I_ij = einf_nn(i, j) + H_ij * M + H * M_nn(i, j) + H_n[i - 1] * M_n[j - 1] + H_n[j - 1] * M_n[i - 1];
      const double J_ij =
          (I_n[i - 1] * I_n[j - 1] + I * I_ij + 8.0 * e_i * e_j + 8.0 * eps_inf * einf_nn(i, j) - J_n[i - 1] * J_n[j - 1]) / J;
      out_nn(i, j) = 0.25 * (I_ij + J_ij);
      out_nn(j, i) = out_nn(i, j);
    }
  }
  for (int i = 1; i <= nc; ++i) eps_n[i - 1] = 0.25 * (I_n[i - 1] + J_n[i - 1]);
}

}  // namespace valdrin::permittivity
