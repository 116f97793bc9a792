// The eCPA model at one state in stages: cubic and association parts as in
// CPA, the permittivity of the mixture and the electrostatic term, with the
// chain rule through the permittivity:
//   F_el_dV  = F_el_V + F_el_e eps_V
//   F_el_dVV = F_el_VV + 2 F_el_eV eps_V + F_el_ee eps_V^2 + F_el_e eps_VV
//   F_el_dn  = F_el_n + F_el_e eps_n
//   F_el_dVn = F_el_nV + F_el_ne eps_V + (F_el_eV + F_el_ee eps_V) eps_n + F_el_e eps_Vn
//   F_el_dnn = F_el_nn + F_el_ne eps_n' + F_el_ne' eps_n + F_el_ee eps_n eps_n' + F_el_e eps_nn
//   F_el_dT  = F_el_T + F_el_e eps_T
//   F_el_dTT = F_el_TT + 2 F_el_Te eps_T + F_el_ee eps_T^2 + F_el_e eps_TT
//   F_el_dTV = F_el_TV + F_el_e eps_TV + F_el_eV eps_T + (F_el_Te + F_el_ee eps_T) eps_V
//   F_el_dTn = F_el_Tn + F_el_e eps_Tn + F_el_ne eps_T + (F_el_Te + F_el_ee eps_T) eps_n
// ("e" stands for eps; the F_el_* on the right are at fixed eps).
#include "ecpa_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "association.hpp"
#include "cubic_terms.hpp"
#include "ecpa_permittivity_sites.hpp"
#include "frame/evaluation_checks.hpp"
#include "permittivity/cpa_permittivity.hpp"
#include "volume_root.hpp"

namespace valdrin::cubic {

namespace {

// How far below 1 a computed permittivity may lie by rounding alone.
constexpr double PERMITTIVITY_ROUNDING = 1e-9;

// The square work tables are flat and column-major with the species count as leading dimension, so
// (i, j) lies at j * nc + i: with 3 species, (1, 2) is element 7.
Mat species_mat(std::vector<double>& v) { return numerics::col_major(v.data(), cpa_n_components); }
Mat site_mat(std::vector<double>& v) { return numerics::col_major(v.data(), cpa_site_count); }

void zero(std::vector<double>& v) { std::fill(v.begin(), v.end(), 0.0); }

}  // namespace

// The amounts are checked before anything is written, so a false return leaves both the state and
// cubic_work as they were. On success the whole state starts afresh, and every later stage reads
// the floored amounts in w.n, not the caller's.
bool ecpa_amounts(EcpaState& st, const double* n_in) {
  const int nc = cpa_n_components;
  CubicWork& w = cubic_work;
  if (!frame::amounts_usable(nc, n_in)) return false;
  double total = 0.0;
  // Negative amounts count as zero here, so that one left by rounding does not reduce the total
  // that scales the floor.
  for (int i = 0; i < nc; ++i) total += std::max(n_in[i], 0.0);
  // Clears the flags and scalars of an earlier state, so the charge flag and the views must be set
  // after it.
  st = EcpaState{};
  st.electrostatic = ecpa_charged_species > 0;
  EcpaWork& e = ecpa_work;
  st.ion = IonWork{e.ion_q.data(), e.ion_w.data(), e.ion_B.data(), e.ion_C.data()};
  st.sites = ecpa_permittivity_sites();
  double n_tot = 0.0, B = 0.0;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    // The floor keeps the reciprocal finite. For amounts 2 and 0 the second becomes 2e-100, with
    // reciprocal 5e99. The threshold lies just below 1e-100, so an amount already floored at a
    // total of 1 passes unchanged.
    const double ni = n_in[i] < 9.9e-101 ? 1e-100 * total : n_in[i];
    w.n[m] = ni;
    w.inv_n[m] = 1.0 / ni;
    n_tot += ni;
    B += cubic_b[m] * ni;
  }
  // The sum of the floored amounts, not the total above, so that n_tot and B belong to the same
  // vector w.n that the stages differentiate.
  st.n_tot = n_tot;
  st.inv_n_tot = 1.0 / n_tot;
  st.B = B;
  return true;
}

// Needs w.n from ecpa_amounts. With t_derivs or second false, the matching tables in cubic_work
// are not requested, and a later stage that reads them would find values of some earlier state.
void ecpa_temperature_stage(EcpaState& st, double T, bool t_derivs, bool second) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  CubicWork& w = cubic_work;
  st.T = T;
  st.invT = 1.0 / T;
  const Mat G = species_mat(w.G), tau = species_mat(w.tau);
  if (t_derivs)
    cubic_temperature_terms(T, st.invT, G, tau, species_mat(w.dtau), species_mat(w.d2tau), species_mat(w.alpha));
  else
    cubic_temperature_terms(T, st.invT, G, tau, Mat(), Mat(), Mat());
  // G and tau must be formed before this sum, which turns them into Q and its composition
  // derivatives.
  cubic_mixing(CVec(w.n.data()), G, tau, st.Q, Vec(w.Q_n.data()), second ? species_mat(w.Q_nn) : Mat());
  (void)nc;
  // Both D and its temperature derivative are formed whatever t_derivs says. The site amounts in
  // w.n_site are set here too and serve all the association and permittivity calls that follow.
  assoc_strength(st.invT, CVec(w.n.data()), Vec(w.n_site.data()), numerics::col_major(w.D.data(), ns),
                 numerics::col_major(w.dDdT.data(), ns));
}

// Besides Zc and Za, this leaves in the state the cubic factors and the ratios q, p, qV and qVV
// that later stages take as given, so those stages must follow at the same volume.
void ecpa_volume_stage(EcpaState& st, double V, double invV, double s, int start, double V_prev, int maxit,
                       double tol, double small_tol) {
  const int ns = cpa_site_count;
  st.V = V;
  st.invV = invV;
  st.s = s;
  cubic_volume_terms(invV, st.n_tot, st.inv_n_tot, s, st.Q, st.F_s, st.g, st.F_ss, st.inv_1ms, st.Zc, st.dZc);
  // Without sites the function returns early, yet ecpa_z and ecpa_dzdv still add these two.
  st.Za = st.dZa = 0.0;
  if (ns == 0) {
    // The permittivity needs the ratios even without sites. A package with charges gets them here,
    // one without gets them in ecpa_electrostatic_volume.
    if (st.electrostatic) cpa_rdf(invV, st.B, st.q, st.p, st.qV, st.qVV, Vec(), Vec(), Mat());
    return;
  }
  cpa_rdf_scalars(invV, st.B, st.q, st.p, st.qV, st.qVV);
  // Only the return value -2 counts as failure here, whereas ecpa_refine_sites flags any nonzero
  // one. The flag is overwritten on each call with sites, so it speaks for the latest solution
  // alone.
  st.assoc_failed = assoc_volume_stage(start, st.q, st.p, st.qV, st.qVV, V, V - V_prev, st.inv_n_tot, maxit, tol,
                                       small_tol, true, st.Za, st.dZa) == -2;
}

// Uses the ratios that ecpa_volume_stage left in the state, so it must follow that stage at the
// same volume.
void ecpa_refine_sites(EcpaState& st) {
  CubicWork& w = cubic_work;
  const int ns = cpa_site_count;
  if (ns == 0) return;
  st.assoc_failed = assoc_finish_root(Vec(w.X.data()), Vec(w.Xinv.data()), CVec(w.n_site.data()), st.p,
                                      site_mat(w.D), site_mat(w.H), true) != 0;
  // X has moved in the step above, so Za, dZa, dX/dV and h are formed again from it; otherwise the
  // later derivative stages would mix two sets of site fractions.
  assoc_volume_terms(st.V, st.inv_n_tot, CVec(w.X.data()), CVec(w.Xinv.data()), CVec(w.n_site.data()), site_mat(w.H),
                     st.p, st.qV, st.qVV, st.Za, st.dZa, Vec(w.dXdV.data()), Vec(w.h.data()));
}

void ecpa_electrostatic_volume(EcpaState& st) {
  CubicWork& w = cubic_work;
  EcpaWork& e = ecpa_work;
  const int ns = cpa_site_count;
  if (ns > 0) {
    // Relies on dX/dV of the final X. The work vector site_w written here is read again by the
    // composition and temperature derivative stages.
    assoc_site_volume_derivatives(CVec(w.n_site.data()), CVec(w.Xinv.data()), st.p, st.qV, st.qVV,
                                  CVec(w.dXdV.data()), site_mat(w.H), Vec(e.site_w.data()), Vec(e.d2XdV2.data()));
  } else if (!st.electrostatic) {
    // Without sites the ratios are still needed by the permittivity.
    cpa_rdf(st.invV, st.B, st.q, st.p, st.qV, st.qVV, Vec(), Vec(), Mat());
  }
  permittivity::cpa_permittivity(st.sites, st.T, st.V, w.n.data(), w.n_site.data(), w.D.data(), st.q, st.qV, st.qVV,
                                 w.X.data(), w.dXdV.data(), e.d2XdV2.data(), st.einf, st.einf_V, st.einf_VV, st.eps,
                                 st.eps_V, st.eps_VV);
  // A relative permittivity below 1 (the correlation of codes 90 to 94 with
  // coefficients that do not describe the package can give one) describes no
  // matter: the electrostatic terms would divide by it as if it did. The
  // model's own value of a dilute vapour lies within rounding of 1 (a few
  // units in the last place below it at 373 K and 2 bar), which stands.
  st.permittivity_refused = !(st.eps >= 1.0 - PERMITTIVITY_ROUNDING);
  // The condition is a negated >=, so a NaN permittivity also ends here. A value of 1 - 5e-10
  // passes and 0.999 is refused. The test comes before the one for charges, so a package without
  // ions can be refused as well.
  if (st.permittivity_refused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    st.Fe_V = st.Fe_e = st.Fe_eV = st.Fe_VV = st.Fe_ee = nan;
    st.Fe_dV = st.Fe_dVV = nan;
    return;
  }
  // The zeros are written out because ecpa_z adds Fe_dV in every case, and the state may still
  // hold NaN from a refused earlier volume.
  if (!st.electrostatic) {
    st.Fe_V = st.Fe_e = st.Fe_eV = st.Fe_VV = st.Fe_ee = 0.0;
    st.Fe_dV = st.Fe_dVV = 0.0;
    return;
  }
  // These derivatives are at fixed eps. Fe_e, Fe_eV and Fe_ee are also what the composition and
  // temperature stages use for their chain rules, so this call must have been made at the volume
  // they work at.
  debye_huckel_cubic(st.invT, st.invV, w.n.data(), 1.0 / st.eps, st.ion, st.Fe_V, st.Fe_e, st.Fe_eV, st.Fe_VV,
                     st.Fe_ee);
  st.Fe_dV = st.Fe_V + st.Fe_e * st.eps_V;
  // With Fe_VV = 1, Fe_eV = 2, Fe_ee = 4, Fe_e = 5, eps_V = 3 and eps_VV = 6 this gives 1 + 12 +
  // 36 + 30 = 79.
  st.Fe_dVV = st.Fe_VV + 2.0 * st.Fe_eV * st.eps_V + st.Fe_ee * st.eps_V * st.eps_V + st.Fe_e * st.eps_VV;
}

// From P = n R T/V - R T dF/dV, a term adds -V/n dF/dV to Z. The ideal 1 is within Zc, as the
// other two vanish without sites and charges. For V = 2e-5, n = 1 and Fe_dV = -1000 the
// electrostatic part is +0.02.
double ecpa_z(const EcpaState& st) { return st.Zc + st.Za - st.V * st.inv_n_tot * st.Fe_dV; }

// The product rule on V Fe_dV gives the two electrostatic terms.
double ecpa_dzdv(const EcpaState& st) {
  return st.dZc + st.dZa - st.inv_n_tot * (st.Fe_dV + st.V * st.Fe_dVV);
}

double ecpa_lnphi_stage(EcpaState& st) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  CubicWork& w = cubic_work;
  EcpaWork& e = ecpa_work;
  // X may have changed since the flag was last set, so the association derivatives must be formed
  // anew, here or in ecpa_composition_stage.
  st.assoc_dn_done = false;
  cubic_lnphi_terms(st.invV, st.n_tot, st.s, st.Q, CVec(w.Q_n.data()), st.F_s, st.L, st.mlog1ms, st.Fc,
                    Vec(w.fc_n.data()));
  st.Fa = 0.0;
  // With charges all composition derivatives of the ratios are requested at once, since dX/dn is
  // needed below. Without them the first ones suffice, and ecpa_composition_stage requests the
  // rest.
  if (st.electrostatic)
    cpa_rdf(st.invV, st.B, st.q, st.p, st.qV, st.qVV, Vec(w.q_n.data()), Vec(w.q_vn.data()), species_mat(w.q_nn));
  else if (ns > 0)
    cpa_rdf(st.invV, st.B, st.q, st.p, st.qV, st.qVV, Vec(w.q_n.data()), Vec(), Mat());
  if (ns > 0) {
    assoc_lnphi_terms(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), st.q, CVec(w.q_n.data()),
                      site_mat(w.D), st.Fa, Vec(w.fa_n.data()));
  } else {
    zero(w.fa_n);
  }
  if (!st.electrostatic) {
    st.Fe = 0.0;
    zero(e.fe_dn);
    return st.Fc + st.Fa;
  }
  // The permittivity needs dX/dn already here.
  if (ns > 0) {
    assoc_composition_derivatives(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), CVec(w.Xinv.data()),
                                  st.q, st.p, st.qV, CVec(w.q_n.data()), CVec(w.q_vn.data()), species_mat(w.q_nn),
                                  site_mat(w.D), site_mat(w.H), CVec(w.h.data()), Vec(w.fa_nv.data()),
                                  species_mat(w.fa_nn), site_mat(w.Q_Xn), site_mat(w.dXdn));
    st.assoc_dn_done = true;
  }
  permittivity::cpa_permittivity_dn(st.sites, st.T, st.V, w.n.data(), w.n_site.data(), w.D.data(), st.q, w.q_n.data(),
                                    w.X.data(), w.dXdn.data(), st.einf, e.einf_n.data(), e.eps_n.data());
  const double inv_eps = 1.0 / st.eps;
  // Besides Fe and fe_n this fills fe_nv, fe_neps and fe_nn, which ecpa_composition_stage reads
  // without calling it again.
  born_cubic(st.invT, st.invV, w.n.data(), inv_eps, st.ion, st.Fe, e.fe_n.data(), e.fe_nv.data(), e.fe_neps.data(),
             e.fe_nn.data());
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    // Fe_e comes from ecpa_electrostatic_volume. For fe_n = -2, Fe_e = 0.1 and eps_n = 5 the total
    // is -1.5.
    e.fe_dn[m] = e.fe_n[m] + st.Fe_e * e.eps_n[m];
  }
  return st.Fc + st.Fa + st.Fe;
}

// Needs a temperature stage run with second true, for Q_nn, and ecpa_lnphi_stage at this volume,
// for L, eps_n and the electrostatic derivatives at fixed eps.
void ecpa_composition_stage(EcpaState& st) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  CubicWork& w = cubic_work;
  EcpaWork& e = ecpa_work;
  cubic_composition_derivatives(st.invV, st.s, CVec(w.Q_n.data()), species_mat(w.Q_nn), st.F_s, st.g, st.F_ss,
                                st.inv_1ms, st.L, Vec(w.fc_nv.data()), species_mat(w.fc_nn));
  // In a package with both charges and sites ecpa_lnphi_stage has already done this work, and the
  // results in cubic_work are reused.
  if (!st.assoc_dn_done) {
    if (ns > 0)
      cpa_rdf(st.invV, st.B, st.q, st.p, st.qV, st.qVV, Vec(w.q_n.data()), Vec(w.q_vn.data()), species_mat(w.q_nn));
    assoc_composition_derivatives(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), CVec(w.Xinv.data()),
                                  st.q, st.p, st.qV, CVec(w.q_n.data()), CVec(w.q_vn.data()), species_mat(w.q_nn),
                                  site_mat(w.D), site_mat(w.H), CVec(w.h.data()), Vec(w.fa_nv.data()),
                                  species_mat(w.fa_nn), site_mat(w.Q_Xn), site_mat(w.dXdn));
    st.assoc_dn_done = true;
  }
  if (!st.electrostatic) {
    zero(e.fe_dvn);
    zero(e.fe_dnn);
    return;
  }
  if (ns > 0)
    assoc_composition_derivatives_ecpa(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()),
                                       CVec(w.Xinv.data()), st.p, st.qV, CVec(w.q_n.data()), CVec(w.q_vn.data()),
                                       species_mat(w.q_nn), CVec(w.dXdV.data()), site_mat(w.dXdn), site_mat(w.D),
                                       site_mat(w.H), CVec(e.site_w.data()), site_mat(e.d2XdVdn), e.d2Xdndn.data(),
                                       e.DXv.data(), site_mat(e.DXn));
  permittivity::cpa_permittivity_dndn(
      st.sites, st.T, st.V, w.n.data(), w.n_site.data(), w.D.data(), st.q, st.qV, w.q_n.data(), w.q_vn.data(),
      w.q_nn.data(), w.X.data(), w.dXdV.data(), w.dXdn.data(), e.d2XdVdn.data(), e.d2Xdndn.data(), st.einf, st.einf_V,
      e.einf_n2.data(), e.einf_vn.data(), e.einf_nn.data(), e.eps_n2.data(), e.eps_vn.data(), e.eps_nn.data());
  // The change of Fe_e with V when eps moves along with it; it multiplies eps_n in the V-n
  // derivative.
  const double a = st.Fe_eV + st.Fe_ee * st.eps_V;
  const double* en = e.eps_n.data();
  const double* fne = e.fe_neps.data();
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    e.fe_dvn[m] = e.fe_nv[m] + fne[m] * st.eps_V + a * en[m] + st.Fe_e * e.eps_vn[m];
  }
  for (int j = 0; j < nc; ++j) {
    const size_t cj = static_cast<size_t>(j) * static_cast<size_t>(nc);
    for (int i = 0; i < nc; ++i) {
      const size_t m = cj + static_cast<size_t>(i);
      // The two products with fne are each other's mirror image under exchange of i and j, so the
      // chain rule keeps the matrix symmetric; both triangles are filled.
      e.fe_dnn[m] = e.fe_nn[m] + fne[i] * en[j] + fne[j] * en[i] + st.Fe_ee * en[i] * en[j] + st.Fe_e * e.eps_nn[m];
    }
  }
}

// Needs a temperature stage run with t_derivs true, for dtau, d2tau and alpha, as well as Q_Xn and
// dX/dn from the composition derivatives.
void ecpa_temperature_derivative_stage(EcpaState& st) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  CubicWork& w = cubic_work;
  EcpaWork& e = ecpa_work;
  cubic_temperature_derivatives(st.invV, CVec(w.n.data()), st.s, species_mat(w.G), species_mat(w.tau),
                                species_mat(w.dtau), species_mat(w.d2tau), species_mat(w.alpha), st.L, st.g, st.FcT,
                                st.FcTV, st.FcTT, Vec(w.fc_tn.data()));
  st.FaT = st.FaTV = st.FaTT = 0.0;
  if (ns > 0)
    assoc_temperature_derivatives(CVec(w.inv_n.data()), st.invT, CVec(w.X.data()), st.q, st.p, st.qV,
                                  CVec(w.q_n.data()), site_mat(w.dDdT), site_mat(w.H), CVec(w.h.data()),
                                  site_mat(w.Q_Xn), Vec(w.Q_XT.data()), Vec(w.dXdT.data()), st.FaT, st.FaTV, st.FaTT,
                                  Vec(w.fa_tn.data()));
  else
    zero(w.fa_tn);
  if (!st.electrostatic) {
    st.Fe_dT = st.Fe_dTV = st.Fe_dTT = 0.0;
    zero(e.fe_dtn);
    return;
  }
  if (ns > 0)
    assoc_temperature_derivatives_ecpa(CVec(w.n_site.data()), CVec(w.inv_n.data()), st.invT, CVec(w.X.data()),
                                       CVec(w.Xinv.data()), st.p, st.qV, CVec(w.q_n.data()), CVec(w.dXdV.data()),
                                       site_mat(w.dXdn), CVec(w.dXdT.data()), site_mat(w.D), site_mat(w.dDdT),
                                       site_mat(w.H), CVec(e.site_w.data()), site_mat(e.D_TT), e.rhs.data(),
                                       Vec(e.d2XdT2.data()), Vec(e.d2XdTdV.data()), site_mat(e.d2XdTdn));
  // The site derivatives in T come in two steps, dX/dT from the association call and the second
  // ones from the call just above, and both must be ready here.
  permittivity::cpa_permittivity_dt(st.sites, st.T, st.V, w.n.data(), w.n_site.data(), w.D.data(), w.dDdT.data(), st.q,
                                    st.qV, w.q_n.data(), w.X.data(), w.dXdV.data(), w.dXdn.data(), w.dXdT.data(),
                                    e.d2XdTdV.data(), e.d2XdTdn.data(), e.d2XdT2.data(), st.einf, st.einf_V,
                                    e.einf_n.data(), st.eps_T, st.eps_TV, e.eps_tn.data(), st.eps_TT);
  born_cubic_temperature(st.invT, st.invV, w.n.data(), 1.0 / st.eps, st.ion, st.Fe_T, st.Fe_TV, st.Fe_TT,
                         e.fe_tn.data(), st.Fe_Te);
  st.Fe_dT = st.Fe_T + st.Fe_e * st.eps_T;
  st.Fe_dTT = st.Fe_TT + 2.0 * st.Fe_Te * st.eps_T + st.Fe_ee * st.eps_T * st.eps_T + st.Fe_e * st.eps_TT;
  st.Fe_dTV = st.Fe_TV + st.Fe_e * st.eps_TV + st.Fe_eV * st.eps_T + (st.Fe_Te + st.Fe_ee * st.eps_T) * st.eps_V;
  // The change of Fe_e with T when eps follows, the counterpart of the factor in
  // ecpa_composition_stage. With Fe_Te = 1, Fe_ee = 2 and eps_T = -3 it is -5.
  const double a = st.Fe_Te + st.Fe_ee * st.eps_T;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    e.fe_dtn[m] = e.fe_tn[m] + st.Fe_e * e.eps_tn[m] + e.fe_neps[m] * st.eps_T + a * e.eps_n[m];
  }
}

}  // namespace valdrin::cubic
