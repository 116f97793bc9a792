// Hydrogen-bond statistics of the Kirkwood factor of the SAFT-family
// permittivity, from the association solution of the SAFT family at the
// state of its last evaluation.
//
// For a site group A of species i and a group B of species j that bond
// (n_A > 0, n_B > 0, strength K_AB > 0), with h = g/V' the contact factor and
// X the fractions of non-bonded sites,
//   b_AB = h K_AB n_B X_A X_B / K_ij,
// the fraction of the sites of A bonded to sites of B shared among the K_ij
// bonding group pairs of the two species. Then
//   P_ij    = sum of b_AB over the groups A of i and B of j (bonded-pair fraction),
//   theta_i = sum of b_AB over the groups A of i and the partners whose pair
//             type (i, j) is neither NOSHELL nor CANCEL (shell sum),
//   N_i     = 1 - sum of b_AB over the partners of type CANCEL (cancel factor).
// n_B is the multiplicity of B times n_j, which the composition derivatives
// include.
#pragma once

#include "permittivity_state.hpp"

namespace valdrin::permittivity {

// Fills hb_pair_fraction, hb_shell_sum and hb_cancel_factor (views in
// permittivity_state.hpp) with the derivatives the gate asks for, for nc
// species. The site fractions and their derivatives (saft_site_fraction_
// derivatives and saft_site_fraction_extra_derivatives for the gate) and the
// contact-value block must belong to the current state. Without site groups
// P = theta = 0 and N = 1. For a species count other than the set-up's
// nothing is written.
void hbond_statistics(const DerivativeGate& gate, int nc, const double* n);

}  // namespace valdrin::permittivity
