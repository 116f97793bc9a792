// Association site groups of the SAFT family and the density-independent part
// of the association strength: which groups exist, which pairs bond, the pair
// energies and volumes (default combining rules or cross-association entries),
// the temperature factor K_AB and its products with the site amounts.
//
// The strength of a pair over the volume is n_B Delta_AB/V = n_B K_AB g/V',
// with K_AB = N_A/R v_AB (exp(eps_AB/T) - 1), v_AB = kappa_AB sigma_ij^3.
#pragma once

#include <cstdint>

#include "saft_state.hpp"

namespace valdrin::saft {

// Decodes the association schemes of species 1..nc into site groups and fills
// the site and pair tables. Cross-association entries whose species lie outside
// 1..nc are refused with a diagnosis message.
void saft_assoc_site_setup(int nc);
// Grows every array of the association module to nc species and nsite groups.
void saft_assoc_alloc(int nc, int nsite);
void saft_assoc_dealloc();

// Temperature stage (after segment_temperature_terms for the same T).
void saft_assoc_temperature_terms(int nc, double T);
// Composition stage: site amounts and pair couplings n_A n_B K_AB.
void saft_assoc_composition_terms(int nc, const double* n);

void set_saft_site_count(int32_t count);
void get_saft_site_count(int32_t& count);

}  // namespace valdrin::saft
