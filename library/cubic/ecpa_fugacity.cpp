// Fugacity evaluators of eCPA: ecpa_fugacity_core on the species (ions and
// neutral molecules) and ecpa_fugacity on the user components, which maps the
// user amounts to species amounts with ecpa_stoichiometry and the results
// back exactly (ln f_u = sum_s M(u, s) ln f_s).
//
// The species-level evaluator follows cubic_fugacity step for step (the
// shared volume-root search, Peneloux shift, derivative formulas) with the
// electrostatic term added to F = A_res/(R T) at every volume and every
// stage, through the permittivity of the mixture.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cubic_family.hpp"
#include "association.hpp"
#include "ecpa_stages.hpp"
#include "frame/aux_slots.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "volume_root.hpp"

namespace valdrin::cubic {

namespace {

constexpr double R = frame::R_SI;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The aux record below job type 5 (slots 2, 3, 4 and 6 zero): the reduced
// residual Gibbs energy per mole, -P dV/dP / V of the translated volume, and
// the two permittivities.
enum LowJobSlot : int { LOW_GIBBS = 1, LOW_COMPRESSIBILITY = 5, LOW_PERMITTIVITY = 7, LOW_REFRACTIVE = 8 };

int job_level(int jobtype) { return (jobtype >= 0 && jobtype <= 4) ? jobtype : 5; }

void evaluate_volume(void* ctx, int start, double s, double s_prev, double& Z, double& dZdV) {
  EcpaState& st = *static_cast<EcpaState*>(ctx);
  ecpa_volume_stage(st, st.B / s, s / st.B, s, start, st.B / s_prev, 10, ROOT_SITE_TOLERANCE,
                    ROOT_SITE_SMALL_TOLERANCE);
  if (st.assoc_failed) {
    // No site fractions at this volume: the search cannot use it.
    Z = dZdV = NaN;
    return;
  }
  if (st.electrostatic) ecpa_electrostatic_volume(st);
  Z = ecpa_z(st);
  dZdV = ecpa_dzdv(st);
}

double root_stage(void* ctx, double /*s*/, double& Z, double& dZdV) {
  EcpaState& st = *static_cast<EcpaState*>(ctx);
  ecpa_refine_sites(st);
  ecpa_electrostatic_volume(st);
  Z = ecpa_z(st);
  dZdV = ecpa_dzdv(st);
  return ecpa_lnphi_stage(st);
}

// The species-level floor applied to amounts formed from user amounts, so
// that the mapping sees the amounts the species evaluator uses.
double floor_species(int nc, double* n) {
  double total = 0.0;
  for (int s = 0; s < nc; ++s) total += n[s];
  if (total == 0.0) total = 1.0;
  double sum = 0.0;
  for (int s = 0; s < nc; ++s) {
    if (n[s] < 9.9e-101) n[s] = 1e-100 * total;
    sum += n[s];
  }
  return sum;
}

}  // namespace

void ecpa_fugacity_core(int jobtype, int reqph, int32_t& retroot, double T, double P, const double* n_in, double& Z,
                        double* lnphi, double* t_dlnphidt, double* p_dlnphidp, double* dlnphidn, double* aux) {
  const int nc = cpa_n_components;
  const int level = job_level(jobtype);
  CubicWork& w = cubic_work;
  EcpaWork& e = ecpa_work;
  cubic_fugacity_failed = 0;
  retroot = 0;
  EcpaState st;
  if (!frame::positive_finite(T) || !frame::positive_finite(P) || !ecpa_amounts(st, n_in)) {
    cubic_fugacity_failed = 1;
    fill_failure(level, nc, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux, 8, true);
    return;
  }
  ecpa_temperature_stage(st, T, level >= 4, level >= 2);

  const double RT = R * T;
  const double p_r = P / (RT * st.n_tot);
  VolumeRootHooks hooks;
  hooks.ctx = &st;
  hooks.evaluate = evaluate_volume;
  hooks.root_stage = root_stage;
  hooks.keep = assoc_keep_root;
  hooks.count_steps = false;
  hooks.z_from_pressure = cpa_site_count > 0;
  VolumeRoot root;
  volume_root_search(jobtype, reqph, st.B, p_r, st.n_tot, hooks, root);
  if (root.retroot == 0 || !(root.s > 0.0 && root.s < 1.0) || !std::isfinite(root.Z) || !(root.Z > 0.0) ||
      (root.root_stage_done && st.assoc_failed)) {
    retroot = 0;
    cubic_fugacity_failed = 1;
    fill_failure(level, nc, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux, 8, true);
    return;
  }
  // A Z-only job may stop at a root whose permittivity was not needed.
  if (!root.root_stage_done && !st.electrostatic) ecpa_electrostatic_volume(st);
  if (st.permittivity_refused) {
    cubic_fugacity_failed = 1;
    fill_failure(level, nc, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux, 8, true);
    return;
  }
  retroot = root.retroot;
  const double Z_raw = root.Z;
  double C = 0.0;
  for (int i = 0; i < nc; ++i) C += cubic_peneloux[static_cast<size_t>(i)] * w.n[static_cast<size_t>(i)];
  Z = Z_raw + p_r * C;
  e.root_Z_raw = Z_raw;
  e.root_F_eps = st.Fe_e;
  // dV/dP of the model pressure n R T Z/V at the root, from the Z and dZ/dV
  // of the final site fractions (the input pressure differs from it by the
  // root tolerance; the composition derivatives need the model's own).
  const double V_root = st.B / root.s;
  const double dVdP = 1.0 / (RT * st.n_tot * (root.dZdV - root.Z / V_root) / V_root);
  const double lnZ = std::log(Z_raw);
  const double F = st.Fc + st.Fa + st.Fe;

  // Below the full job the aux record carries the reduced residual Gibbs
  // energy per mole (0 without the ln phi stage), the compressibility and
  // the two permittivities.
  if (level < 5 && aux) {
    const double V = st.B / root.s;
    aux[LOW_GIBBS - 1] = root.root_stage_done ? F * st.inv_n_tot + Z_raw - 1.0 - lnZ : 0.0;
    aux[1] = aux[2] = aux[3] = aux[5] = 0.0;
    aux[LOW_COMPRESSIBILITY - 1] = -P * dVdP / (V + C);
    aux[LOW_PERMITTIVITY - 1] = st.eps;
    aux[LOW_REFRACTIVE - 1] = st.einf;
  }
  if (level == 0) return;

  const double PRT = P / RT;
  bool finite = true;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    w.lnphi[m] = w.fc_n[m] + w.fa_n[m] + e.fe_dn[m] - lnZ + PRT * cubic_peneloux[m];
    finite = finite && std::isfinite(w.lnphi[m]);
  }
  if (!finite) {
    retroot = 0;
    cubic_fugacity_failed = 1;
    fill_failure(level, nc, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux, 8, true);
    return;
  }
  for (int i = 0; i < nc; ++i) lnphi[i] = w.lnphi[static_cast<size_t>(i)];
  if (level == 1) return;

  // Composition stage: F_Vn, partial molar volumes, P d ln phi/dP.
  ecpa_composition_stage(st);
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    const double F_Vn = w.fc_nv[m] + w.fa_nv[m] + e.fe_dvn[m];
    w.dpdn[m] = RT * (st.invV - F_Vn);
    w.vbar[m] = -w.dpdn[m] * dVdP;
    p_dlnphidp[i] = PRT * w.vbar[m] - 1.0 + PRT * cubic_peneloux[m];
  }
  if (level == 2) return;

  for (int j = 0; j < nc; ++j) {
    const double pj = w.dpdn[static_cast<size_t>(j)] * dVdP / RT;
    for (int i = j; i < nc; ++i) {
      const size_t m = static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(nc);
      const double Fnn = w.fc_nn[m] + w.fa_nn[m] + e.fe_dnn[m];
      const double v = 1.0 + st.n_tot * (Fnn + w.dpdn[static_cast<size_t>(i)] * pj);
      dlnphidn[i + j * nc] = v;
      dlnphidn[j + i * nc] = v;
    }
  }
  if (level == 3) return;

  ecpa_temperature_derivative_stage(st);
  const double F_T = st.FcT + st.FaT + st.Fe_dT;
  const double F_TV = st.FcTV + st.FaTV + st.Fe_dTV;
  const double F_TT = st.FcTT + st.FaTT + st.Fe_dTT;
  const double dPdT = P / T - RT * F_TV;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    const double F_Tn = w.fc_tn[m] + w.fa_tn[m] + e.fe_dtn[m];
    t_dlnphidt[i] = 1.0 + T * F_Tn - dPdT * w.vbar[m] / R - PRT * cubic_peneloux[m];
  }
  if (level == 4) return;

  if (aux) {
    residual_properties(st.n_tot, T, F, F_T, F_TT, Z, Z_raw, dPdT, dVdP, aux);
    aux[frame::AUX_STPM - 1] = st.eps;
    aux[frame::AUX_SRI - 1] = st.einf;
  }
  assoc_save_site_fractions();
}

void ecpa_fugacity(int jobtype, int reqph, int32_t& retroot, double T, double P, const double* n_user, double& Z,
                   double* lnphi, double* t_dlnphidt, double* p_dlnphidp, double* dlnphidn, double* aux) {
  const int nu = ecpa_n_user;
  const int nc = cpa_n_components;
  const int level = job_level(jobtype);
  EcpaWork& e = ecpa_work;
  const double* M = ecpa_stoichiometry.data();
  auto Mus = [&](int u, int s) { return M[static_cast<size_t>(u) + static_cast<size_t>(s) * static_cast<size_t>(nu)]; };

  // User amounts: amounts below 1e-100 (zero, or negative of rounding)
  // become 1e-100 of the total.
  retroot = 0;
  if (nc < 1 || !frame::positive_finite(T) || !frame::positive_finite(P) || !frame::amounts_usable(nu, n_user)) {
    cubic_fugacity_failed = 1;
    fill_failure(level, nu, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux, 8, true);
    return;
  }
  double N0 = 0.0;
  for (int u = 0; u < nu; ++u) N0 += std::max(n_user[u], 0.0);
  double* nu_f = e.u_n.data();
  double Nu = 0.0;
  for (int u = 0; u < nu; ++u) {
    nu_f[u] = n_user[u] < 1e-100 ? 1e-100 * N0 : n_user[u];
    Nu += nu_f[u];
  }
  double* ns_f = e.sp_n.data();
  for (int s = 0; s < nc; ++s) {
    double v = 0.0;
    for (int u = 0; u < nu; ++u) v += Mus(u, s) * nu_f[u];
    ns_f[s] = v;
  }
  const double Ns = floor_species(nc, ns_f);

  ecpa_fugacity_core(jobtype, reqph, retroot, T, P, ns_f, Z, e.sp_lnphi.data(), e.sp_td.data(), e.sp_pd.data(),
                     e.sp_mat.data(), aux);
  if (retroot == 0) {
    fill_failure(level, nu, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux, 8, true);
    return;
  }
  Z *= Ns / Nu;
  if (level == 0) return;

  const double lnP = std::log(P);
  for (int u = 0; u < nu; ++u) {
    double v = 0.0;
    for (int s = 0; s < nc; ++s) {
      const double m = Mus(u, s);
      if (m != 0.0) v += m * (std::log(ns_f[s] / Ns) + e.sp_lnphi[static_cast<size_t>(s)] + lnP);
    }
    lnphi[u] = v - std::log(nu_f[u] / Nu) - lnP;
  }
  if (level == 1) return;

  for (int u = 0; u < nu; ++u) {
    double v = 0.0;
    for (int s = 0; s < nc; ++s) v += Mus(u, s) * (e.sp_pd[static_cast<size_t>(s)] + 1.0);
    p_dlnphidp[u] = v - 1.0;
  }
  if (level == 2) return;

  // N_u0 d ln f_u/d n_v = N_u0 sum_s M(u, s) W(s, v) with
  // W(s, v) = M(v, s)/n_s + (sum_k D(s, k) M(v, k) - c_v)/N_s, D the species
  // matrix N_s d ln phi_s/d n_k and c_v the row sum of M; then
  // ln phi_u = ln f_u - ln x_u - ln P.
  const double* D = e.sp_mat.data();
  double* W = e.map_su.data();
  for (int v = 0; v < nu; ++v) {
    double cv = 0.0;
    for (int k = 0; k < nc; ++k) cv += Mus(v, k);
    double* Wv = W + static_cast<size_t>(v) * static_cast<size_t>(nc);
    for (int s = 0; s < nc; ++s) Wv[s] = -cv;
    for (int k = 0; k < nc; ++k) {
      const double m = Mus(v, k);
      if (m == 0.0) continue;
      const double* Dk = D + static_cast<size_t>(k) * static_cast<size_t>(nc);
      for (int s = 0; s < nc; ++s) Wv[s] += Dk[s] * m;
    }
    for (int s = 0; s < nc; ++s) Wv[s] = Wv[s] / Ns + Mus(v, s) / ns_f[s];
  }
  for (int v = 0; v < nu; ++v) {
    const double* Wv = W + static_cast<size_t>(v) * static_cast<size_t>(nc);
    for (int u = v; u < nu; ++u) {
      double S = 0.0;
      for (int s = 0; s < nc; ++s) S += Mus(u, s) * Wv[s];
      double val = N0 * S + N0 / Nu;
      if (u == v) val -= N0 / nu_f[u];
      dlnphidn[u + v * nu] = val;
      dlnphidn[v + u * nu] = val;
    }
  }
  if (level == 3) return;

  for (int u = 0; u < nu; ++u) {
    double v = 0.0;
    for (int s = 0; s < nc; ++s) v += Mus(u, s) * e.sp_td[static_cast<size_t>(s)];
    t_dlnphidt[u] = v;
  }
  if (level == 4 || !aux) return;

  // Residual properties referred to the ideal gas of the user components:
  // C = (G_ig,species - G_ig,user)/(R T) at T and P; the standard enthalpies
  // and Gibbs energies of the user components are the stoichiometric sums.
  const double dN = Ns - Nu;
  double C = dN * lnP;
  for (int s = 0; s < nc; ++s) C += ns_f[s] * std::log(ns_f[s] / Ns);
  for (int u = 0; u < nu; ++u) C -= nu_f[u] * std::log(nu_f[u] / Nu);
  aux[frame::AUX_UR - 1] -= dN;
  aux[frame::AUX_AR - 1] += C - dN;
  aux[frame::AUX_GR - 1] += C;
  aux[frame::AUX_SR - 1] -= C;
  aux[frame::AUX_CVR - 1] -= dN;
}

bool ecpa_user_critical_constants(double* tc, double* pc, double* omega) {
  const int nu = ecpa_n_user, nc = cpa_n_components;
  if (nu < 1 || nc < 1 || ecpa_stoichiometry.size() != static_cast<size_t>(nu) * static_cast<size_t>(nc) ||
      cubic_tc.size() < static_cast<size_t>(nc) || cubic_pc.size() < static_cast<size_t>(nc) ||
      cubic_omega.size() < static_cast<size_t>(nc))
    return false;
  bool all = true;
  for (int u = 0; u < nu; ++u) {
    double w = 0.0, t = 0.0, p = 0.0, o = 0.0;
    for (int s = 0; s < nc; ++s) {
      const size_t e = static_cast<size_t>(s);
      const double m = ecpa_stoichiometry[static_cast<size_t>(u) + e * static_cast<size_t>(nu)];
      if (m == 0.0) continue;
      w += m;
      t += m * cubic_tc[e];
      p += m * cubic_pc[e];
      o += m * cubic_omega[e];
    }
    if (w == 0.0) {
      all = false;
      tc[u] = pc[u] = omega[u] = NaN;
      continue;
    }
    tc[u] = t / w;
    pc[u] = p / w;
    omega[u] = o / w;
  }
  return all;
}

}  // namespace valdrin::cubic
