// Set-up of the SAFT-family permittivity model: resolves the dipoles,
// polarizabilities and hydrogen-bond structure of the species and species
// pairs from the component records, the association site groups of the SAFT
// family and the cross hydrogen-bond entries, with the rules of
// hbond_rules.hpp. The resolved per-species values are written back into the
// component records, so that a later set-up (and the parameter codes) see
// them as given values.
#pragma once

#include "saft_association.hpp"

namespace valdrin::permittivity {

// Clausius-Mossotti volume per unit of polarizability in units of V' (mol K/bar):
// N_A 1e-40/(3 eps0) in cm3/mol over R in cm3 bar/(mol K).
inline constexpr double SAFT_POLARIZABILITY_VOLUME = 2.2671536618395647e-6 * 1e6 / 83.14462159275439;

// Builds the tables for nc species from the site groups of the SAFT family
// (after its association set-up) and sizes the work storage of the
// evaluation. Does nothing while saft_permittivity_switch is 0. Cross
// hydrogen-bond entries naming a species outside 1..nc are reported and ignored.
void dielectric_setup(int nc, const SaftSiteGroups& groups);
// Grows the tables and the work storage to nc species (nothing when nc is not
// above dielectric_size); the work sets also follow the site-group count.
void dielectric_alloc(int nc, int site_groups);
// Frees everything of this variant; dielectric_size becomes 0.
void dielectric_dealloc();

}  // namespace valdrin::permittivity
