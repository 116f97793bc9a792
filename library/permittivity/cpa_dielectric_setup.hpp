// Set-up of the eCPA permittivity model: resolves the dipoles, polarizabilities
// and hydrogen-bond structure of the species and species pairs into the tables
// of permittivity_state.hpp, from the component records, the CPA association
// site tables and the cross hydrogen-bond entries. Nothing is written back
// into the component records, so every set-up re-derives the defaults from the
// current association schemes.
#pragma once

#include "cpa_sites.hpp"

namespace valdrin::permittivity {

// Clausius-Mossotti volume per unit of polarizability (N_A 1e-40/(3 eps0)),
// m3/mol per 1e-40 C2 m2/J.
inline constexpr double CPA_POLARIZABILITY_VOLUME = 2.2671536618395647e-6;

// Builds the tables for the sites.nc species from the site tables of the CPA
// model (after its association site set-up). Also sizes the work arrays of
// the evaluation stages. Cross hydrogen-bond entries that name a species
// outside 1..nc are reported on the diagnosis channel and ignored.
void cpa_dielectric_setup(const CpaSites& sites);

// Storage step of the set-up: grows the tables and work arrays when nc
// exceeds cpa_dielectric_size, then zeroes the tables.
void cpa_dielectric_alloc(int nc);

// Frees the tables and work arrays; cpa_dielectric_size becomes 0.
void cpa_dielectric_dealloc();

// Sets every element of the seven tables to zero.
void cpa_dielectric_zero();

// Default coordination number Z(a, b): the multiplicities of the sites of
// species a, each counted once for every site of species b it can bond to
// (positive bond volume); 0 without sites.
double cpa_hbond_pair_sum(const CpaSites& sites, int a, int b);

}  // namespace valdrin::permittivity
