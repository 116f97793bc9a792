// The eCPA model at one state (T, V, n) in stages, shared by the fugacity,
// Helmholtz, per-term and electrolyte evaluators of eCPA.
//
// F = A_res/(R T) = F_c + F_a + F_el: the cubic and association terms of CPA
// and the electrostatic term (Debye-Hueckel and Born) at the static relative
// permittivity eps(T, V, n, X) of the mixture. The electrostatic stages give
// the derivatives of F_el at fixed eps; here they are combined with those of
// eps by the chain rule, so every "total" derivative below passes through eps.
//
// Call order: ecpa_amounts, ecpa_temperature_stage, then per volume
// ecpa_volume_stage (+ ecpa_refine_sites at a final volume) and
// ecpa_electrostatic_volume, then ecpa_lnphi_stage, ecpa_composition_stage and
// ecpa_temperature_derivative_stage as far as needed. The vectors live in
// cubic_work (cubic fc_*, association fa_*) and ecpa_work (electrostatic
// totals fe_d*, permittivity eps_*); the scalars in EcpaState.
#pragma once

#include "ion_terms.hpp"
#include "permittivity/cpa_sites.hpp"

namespace valdrin::cubic {

struct EcpaState {
  // True when the package has charged species; otherwise F_el and all its
  // derivatives vanish and only the permittivity itself is evaluated.
  bool electrostatic = false;
  double T = 0, invT = 0, n_tot = 0, inv_n_tot = 0, B = 0;
  double V = 0, invV = 0, s = 0;
  // Cubic term.
  double Q = 0, F_s = 0, g = 0, F_ss = 0, inv_1ms = 0, Zc = 0, dZc = 0, L = 0, mlog1ms = 0, Fc = 0;
  double FcT = 0, FcTV = 0, FcTT = 0;
  // Association term and the radial distribution ratios.
  double q = 0, p = 0, qV = 0, qVV = 0, Za = 0, dZa = 0, Fa = 0, FaT = 0, FaTV = 0, FaTT = 0;
  // Permittivity (static eps, high-frequency einf) and its V and T derivatives.
  double eps = 0, eps_V = 0, eps_VV = 0, einf = 0, einf_V = 0, einf_VV = 0;
  double eps_T = 0, eps_TV = 0, eps_TT = 0;
  // Electrostatic term at fixed eps ("e" stands for eps).
  double Fe = 0, Fe_V = 0, Fe_e = 0, Fe_eV = 0, Fe_VV = 0, Fe_ee = 0, Fe_T = 0, Fe_TV = 0, Fe_TT = 0, Fe_Te = 0;
  // Its totals through eps.
  double Fe_dV = 0, Fe_dVV = 0, Fe_dT = 0, Fe_dTV = 0, Fe_dTT = 0;
  // The composition derivatives of the association term have been formed.
  bool assoc_dn_done = false;
  // The site fractions of the last volume stage (or of the refinement at a
  // root) could not be solved.
  bool assoc_failed = false;
  // The static permittivity of the last ecpa_electrostatic_volume is below 1
  // by more than rounding (1e-9), or not a number: no state of matter has it,
  // and the state is refused.
  bool permittivity_refused = false;
  IonWork ion{};
  // The site tables as the permittivity stages read them.
  permittivity::CpaSites sites{};
};

// Copies the amounts into cubic_work.n with the floor of the eCPA species
// level (an amount below 9.9e-101, zero or a negative one of rounding, becomes
// 1e-100 of the total), with their reciprocals, n_tot and B, and sets the
// views of the state (ion work, site tables). False when the amounts cannot be
// evaluated (frame::amounts_usable).
bool ecpa_amounts(EcpaState& st, const double* n);

// Temperature and mixing stages, once per state. t_derivs: also the
// temperature derivatives of the interaction matrix (for the temperature
// derivative stage); second: the second composition derivatives of the mixing
// sum (for the composition stage).
void ecpa_temperature_stage(EcpaState& st, double T, bool t_derivs, bool second);

// Cubic and association parts at the volume V (invV = 1/V, s = B/V):
// Zc, dZc, and the site fractions solved from the start given (START_* of
// volume_root.hpp; V_prev is the previous volume for START_PREDICT) with at
// most maxit Newton iterations to the squared-step tolerances tol and
// small_tol (assoc_newton_step), then Za, dZa and dX/dV. Sets assoc_failed
// when the site Hessian could not be factorised.
void ecpa_volume_stage(EcpaState& st, double V, double invV, double s, int start, double V_prev, int maxit,
                       double tol, double small_tol);

// The site fractions of a root (assoc_finish_root: one more Newton
// iteration and the Hessian factorised anew at the final X) and the
// association volume parts again. Sets assoc_failed when they did not
// converge.
void ecpa_refine_sites(EcpaState& st);

// Permittivity at the current volume (with d2X/dV2) and the Debye-Hueckel
// stage; the volume totals Fe_dV and Fe_dVV. A permittivity below 1 (beyond
// rounding) sets permittivity_refused and NaN in the electrostatic volume
// terms (so in Z).
void ecpa_electrostatic_volume(EcpaState& st);

// Untranslated Z = P V/(n R T) and dZ/dV (1/m3) of the three terms.
double ecpa_z(const EcpaState& st);
double ecpa_dzdv(const EcpaState& st);

// F of each term and the composition derivatives dF/dn (fc_n, fa_n, fe_dn;
// fe_n at fixed eps with eps_n); returns F_c + F_a + F_el.
double ecpa_lnphi_stage(EcpaState& st);

// Second derivatives in V-n and n-n of each term (fc_nv, fc_nn, fa_nv,
// fa_nn, fe_dvn, fe_dnn).
void ecpa_composition_stage(EcpaState& st);

// Temperature derivatives of each term (FcT.., fc_tn; FaT.., fa_tn; Fe_dT..,
// fe_dtn). Needs the composition stage.
void ecpa_temperature_derivative_stage(EcpaState& st);

}  // namespace valdrin::cubic
