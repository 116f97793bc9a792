// Set-up rules of the hydrogen-bond structure that the permittivity models
// read: the mean dipole cosine of two bonded molecules, the defaults of the
// per-species values (dipole split, coordination number, network type, shell
// angle, dipole cosine) and the rules for ordered species pairs with the cross
// hydrogen-bond entries. Both permittivity variants (eCPA and the SAFT family)
// resolve their tables with these routines; each variant supplies its own
// default coordination numbers from its association site tables, its own
// storage and its own units.
#pragma once

#include <cstdint>

#include "frame/frame_state.hpp"
#include "numerics/array_view.hpp"

namespace valdrin::permittivity {

// Dipole component along the hydrogen bond of a polar species that gives none, Debye.
inline constexpr double DEFAULT_HB_DIPOLE = 1.51465832;
// Cosine of the internal H-O-R angle of a species that gives none.
inline constexpr double DEFAULT_COS_PHI = -1.0 / 3.0;

// Mean cosine between the dipoles of two hydrogen-bonded molecules i and j,
// for a planar (neighbour bond turned by theta in the plane) or a tetrahedral
// (turned by theta and 120 degrees about the bond) network.
//
// Each molecule's dipole mu0 is split into muOH along its hydrogen bond and a
// rest at angle phi to the bond. When mu0 is too small for such a split
// (mu0^2 < muOH^2 sin^2 phi) the rest is taken at the length that brings the
// dipole closest to mu0, and the cosine is formed from the dipole vectors so
// built, so it stays within [-1, 1]; a molecule whose dipole vector vanishes
// gives 0 (no orientational correlation).
double hbond_cosine_planar(double mu0_i, double muOH_i, double cosphi_i, double mu0_j, double muOH_j,
                           double cosphi_j, double costheta);
double hbond_cosine_tetrahedral(double mu0_i, double muOH_i, double cosphi_i, double mu0_j, double muOH_j,
                                double cosphi_j, double costheta);

// Per-species hydrogen-bond values resolved from a component record: values the
// user gave are kept, the others take their defaults.
struct HbondSpecies {
  double dipole = 0;     // mu0, Debye
  double hb_dipole = 0;  // muOH, Debye
  double cos_phi = 0;
  double hb_coord = 0;   // Z of the species with itself
  int32_t hb_type = 0;   // HbondNetworkType of the species with itself
  double cos_theta = 0;
  double cos_gamma = 0;
};

// default_coord is the coordination number from the association sites of the
// species with itself, used when the record gives none.
HbondSpecies resolve_species_hbond(const frame::ComponentRecord& record, double default_coord);

// The pair tables of a variant, with 1-based species indices.
struct HbondPairTables {
  int nc = 0;
  numerics::MatView<int32_t> hb_type;
  numerics::Mat hb_coord;
  numerics::Mat cos_theta;
  numerics::Mat cos_gamma;
};

// Puts the resolved values of species j on the diagonal (j, j) of the tables.
void set_species_hbond(const HbondPairTables& tables, int j, const HbondSpecies& species);

// True when both species of a cross hydrogen-bond entry lie in 1..nc.
bool cross_hbond_entry_in_range(const frame::CrossHbondEntry& entry, int nc);

// Completes the pair tables. On entry the diagonal (i, i) holds the resolved
// species values and hb_coord holds the default cross coordination numbers
// from the association sites. Then: cross types default to the type of the
// first species of the ordered pair; the entries set coordination numbers and
// types (positive values only); CANCEL and then NOSHELL spread to both
// directions of a pair; every cross pair gets its shell angle and dipole
// cosine from its type; the entries' cosines strictly inside (-1, 1) override
// them. species[j-1] are the resolved values of species j.
//
// An entry naming a species outside 1..nc is refused: it is reported on the
// diagnosis channel and changes nothing.
void resolve_pair_hbond(const HbondPairTables& tables, const HbondSpecies* species,
                        const frame::CrossHbondEntry* entries, int n_entries);

}  // namespace valdrin::permittivity
