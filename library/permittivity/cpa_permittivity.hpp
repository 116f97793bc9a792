// Static permittivity of an eCPA mixture and its derivatives, in four stages
// that the eCPA evaluators call in a fixed order, each after the association
// routine that supplies the site-fraction derivatives it needs:
//   cpa_permittivity       volume stage (inside the volume-root iteration);
//   cpa_permittivity_dn    first composition derivatives (ln phi stage);
//   cpa_permittivity_dndn  second composition and volume-composition derivatives;
//   cpa_permittivity_dt    temperature derivatives.
//
// Model. eps_inf (the squared refractive index) is the Clausius-Mossotti value
// (V + 2S)/(V - S) with S = sum n_i a_i. The static permittivity is the positive
// root of the Kirkwood-Froehlich equation 2 eps^2 - I eps - eps_inf^2 = 0,
//   eps = (I + J)/4,  I = eps_inf + H M,  J = sqrt(I^2 + 8 eps_inf^2),
//   H = G0 ((eps_inf + 2)/3)^2,  G0 = 0.05481224440845402/(T V),
// with the Kirkwood sum M = sum_k n_k mu_k^2 g_k over the polar species and the
// correlation factor
//   g_k = Nc(k) (1 + sum_l Z(k, l) (mu_l/mu_k) cos gamma(k, l) p(k, l)/(1 + cos theta(k, l) P(k)))
// from the hydrogen-bond statistics of cpa_hbond_statistics.hpp. When
// frame::permittivity_correlation_switch is 1, eps follows the concentration
// correlation eps = c0 + c1 y + c15 y^1.5 + c25 y^2.5 instead, y = n_nc/(1000 V)
// being the amount of the last species per litre; eps_inf stays the
// Clausius-Mossotti value in both modes.
//
// Units: T in K, V total volume in m3, n in mol, dipoles in Debye. All
// derivatives hold the other variables of (T, V, n) fixed. Arrays are
// column-major (layouts in cpa_hbond_statistics.hpp; output matrices nc x nc
// with leading dimension nc). The association arguments must belong to the
// same state: n_site(A) = multiplicity x amount of the owning species,
// D(A, B) = n_site(A) n_site(B) bond volume (exp(E_AB/T) - 1) and D_T its T
// derivative (from assoc_strength); h = g/V with its ratios (from cpa_rdf); X
// and its derivatives from the association stages. sites (cpa_sites.hpp) holds
// the species and site counts and the site tables of the CPA model.
//
// Requires cpa_dielectric_setup for the current species count. No status is
// returned; the limits of the inputs are V > S, T > 0 and 1 + cos theta P != 0.
// No stage allocates.
#pragma once

#include "cpa_sites.hpp"

namespace valdrin::permittivity {

// Volume stage: eps_inf and eps with their first and second volume derivatives.
void cpa_permittivity(const CpaSites& sites, double T, double V, const double* n, const double* n_site, const double* D,
                      double h, double h1, double h2, const double* X, const double* Xv, const double* Xvv,
                      double& eps_inf, double& eps_inf_v, double& eps_inf_vv, double& eps, double& eps_v,
                      double& eps_vv);

// First composition derivatives d eps_inf/dn_j and d eps/dn_j (nc each).
// eps_inf is the volume stage's value at this state.
void cpa_permittivity_dn(const CpaSites& sites, double T, double V, const double* n, const double* n_site,
                         const double* D, double h, const double* hn, const double* X, const double* Xn, double eps_inf,
                         double* eps_inf_n, double* eps_n);

// Composition stage: d/dn_i, d2/dV dn_i and d2/dn_i dn_j of eps_inf and of eps.
// eps_inf and eps_inf_v are the volume stage's values at this state. The
// first derivatives equal those of cpa_permittivity_dn; eps_nn is symmetric.
void cpa_permittivity_dndn(const CpaSites& sites, double T, double V, const double* n, const double* n_site,
                           const double* D, double h, double h1, const double* hn, const double* hvn, const double* hnn,
                           const double* X, const double* Xv, const double* Xn, const double* Xvn, const double* Xnn,
                           double eps_inf, double eps_inf_v, double* eps_inf_n, double* eps_inf_vn, double* eps_inf_nn,
                           double* eps_n, double* eps_vn, double* eps_nn);

// Temperature stage: d eps/dT, d2 eps/dT dV, d2 eps/dT dn_i (nc) and d2 eps/dT2.
// eps_inf, eps_inf_v and eps_inf_n come from the volume and composition stages.
// In the correlation mode all four are 0.
void cpa_permittivity_dt(const CpaSites& sites, double T, double V, const double* n, const double* n_site,
                         const double* D, const double* D_T, double h, double h1, const double* hn, const double* X,
                         const double* Xv, const double* Xn, const double* X_T, const double* X_TV, const double* X_Tn,
                         const double* X_TT, double eps_inf, double eps_inf_v, const double* eps_inf_n, double& eps_t,
                         double& eps_tv, double* eps_tn, double& eps_tt);

}  // namespace valdrin::permittivity
