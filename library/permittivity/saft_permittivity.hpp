// Static relative permittivity of a SAFT-family mixture: the Kirkwood-Froehlich
// equation with the high-frequency permittivity from the Clausius-Mossotti
// relation and a Kirkwood factor from the hydrogen-bond statistics
// (hbond_statistics.hpp), with its derivatives in tau = 1/T, the reduced volume
// V' and the species amounts.
//
//   eps_inf = (V' + 2S)/(V' - S),  S = sum_i a_i n_i
//   F = sum_i n_i mu_i N_i (mu_i + sum_l Z_il u_il),
//   u_il = mu_l cos gamma_il P_il/(1 + theta_i cos theta_il)
//   H = G ((eps_inf + 2)/3)^2,  G = 54812.24440845402 tau/(83.14462159275439 V')
//   eps = (I + J)/4,  I = eps_inf + H F,  J = sqrt(I^2 + 8 eps_inf^2)
//
// eps is the positive root of (eps - eps_inf)(2 eps + eps_inf)/eps = H F. The
// association solution (saft_association.hpp) must belong to the state
// (T, V', n), with the site-fraction derivatives that the derivatives asked
// for need.
#pragma once

#include "permittivity_state.hpp"
#include "saft_association.hpp"

namespace valdrin::permittivity {

// The evaluation with the derivatives of the gate. Returns the permittivity
// as a view into the work storage, valid until the next evaluation; also
// stores eps and eps_inf in saft_static_permittivity and
// saft_squared_refractive_index and eps_inf with its derivatives in
// eps_inf_set. The hydrogen-bond statistics it forms are its own: an
// evaluation leaves them in the statistics storage (hbond_statistics) only
// with derivatives in tau or n and when it forms them in tau, V' and all
// amounts (see reduced_species_list); call hbond_statistics for them.
// At V' <= S (the Clausius-Mossotti pole) or 1 + theta_i cos theta_il <= 0
// the state is outside the model: every member is NaN. So it is for a species
// count other than the set-up's; for one below 1 or above the count the
// storage was sized for, the view holds only the six scalars (all NaN, nc 0)
// and nothing else is written.
DerivativeSet saft_permittivity(const DerivativeGate& gate, const SaftAssociation& assoc, double T, double Vs, int nc,
                                const double* n);

// The evaluation with the value and the V' derivatives alone (a gate without
// n, nn, tau and tautau), from the part of the association solution that it
// reads: what saft_permittivity gives for such a gate. The density search
// calls it on every step.
DerivativeSet saft_permittivity_volume(const SaftAssociationVolume& assoc, double T, double Vs, int nc,
                                       const double* n);

// True when an evaluation with this gate for nc species forms its statistics
// and dipole sum in the reduced variables (see reduced_species_list): that is
// with composition derivatives, site groups (site_groups > 0, the count of the
// family), fewer reduced species than species, and dh/dV' = h_v < 0 at the
// state. Of the second derivatives of the site fractions in the amounts it
// then reads those of the reduced species alone; the family asks before it
// forms them.
bool saft_permittivity_reduced(const DerivativeGate& gate, int nc, int site_groups, double h_v);

// All ten outputs (eps_nn nc x nc, both triangles); the derivatives in T are
// taken in tau = 1/T. i1 and i2 are not read.
void permittivity_mixture(const SaftAssociation& assoc, int i1, int i2, int nc, double T, double Vs, const double* n,
                          double& eps, double& eps_v, double& eps_t, double* eps_n, double& eps_vv, double& eps_tv,
                          double& eps_tt, double* eps_vn, double* eps_tn, double* eps_nn);

// The guarded entry: permittivity_mixture while saft_permittivity_switch is
// nonzero; otherwise eps = 0 and nothing else is written.
void permittivity_if_enabled(const SaftAssociation& assoc, int i1, int i2, double T, double Vs, int nc, const double* n,
                             double& eps, double& eps_t, double& eps_v, double* eps_n, double& eps_tt, double& eps_tv,
                             double* eps_tn, double& eps_vv, double* eps_vn, double* eps_nn);

// eps and eps_inf alone (eps 0 while the switch is 0; eps_inf then the value
// of the last evaluation).
void permittivity_wrapper(const SaftAssociation& assoc, int nc, double T, double Vs, const double* n, double& eps,
                          double& eps_inf);

}  // namespace valdrin::permittivity
