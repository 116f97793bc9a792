// What the SAFT-family permittivity reads of the association term of the
// family: the site groups and their pair tables at set-up, and the association
// solution at the state of the family's last evaluation. The family fills both
// (saft/permittivity_inputs.hpp) with views of its own arrays: nothing is
// copied but a few scalars, and the permittivity never reaches into the
// family's state.
//
// Site group A is element A-1 of a per-group array. Group x group tables are
// column-major with leading dimension site_ld; group x species tables hold
// (A, i) at (A-1) + (i-1) site_ld; group x species x species tables hold
// (A, j, i) at (A-1) + ((j-1) + (i-1) species_ld) site_ld; species x species
// tables have leading dimension species_ld.
//
// The two solution views are built on every evaluation and every member is
// set there, so they carry no default values (which would only be stored to
// be overwritten).
#pragma once

#include <cstddef>
#include <cstdint>

namespace valdrin::permittivity {

// The site groups after the family's association set-up.
struct SaftSiteGroups {
  int count = 0;                          // site groups G
  std::size_t site_ld = 0;                // leading dimension of the group x group tables
  const int32_t* owner = nullptr;         // species of each group
  const int32_t* multiplicity = nullptr;  // identical sites in each group
  const int32_t* pair_rule = nullptr;     // group x group: 0 no bond
  const double* pair_volume = nullptr;    // group x group: bonding volume (0: never bonds)

  std::size_t pair(int a, int b) const {
    return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(b - 1) * site_ld;
  }
};

// The association solution at one state (tau = 1/T, the reduced volume V'
// and the amounts n) as the evaluation with V' derivatives alone reads it.
// The density search evaluates that on every step, so this part is kept to
// what it reads.
struct SaftAssociationVolume {
  int sites;            // site groups G
  std::size_t site_ld;  // leading dimension of the group tables

  // Contact factor h = g/V' with its V' derivatives.
  double h, h_v, h_vv;

  // Pair strengths K_AB (group x group) and site amounts n_A (multiplicity x
  // amount of the owner). generation changes whenever either is written, so
  // that values formed from them can be kept until then.
  const double* strength;
  const double* amounts;
  uint64_t generation;

  // Fractions X_A of non-bonded sites per group with their V' derivatives.
  const double* X;
  const double* X_v;
  const double* X_vv;

  std::size_t pair(int a, int b) const {
    return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(b - 1) * site_ld;
  }
};

// The same solution with the derivatives in tau and in the amounts that the
// family formed for it, as the other evaluations read it.
struct SaftAssociation : SaftAssociationVolume {
  std::size_t species_ld;  // species dimension of the group x species x species and species x species tables

  // Derivatives of the contact factor in tau (as far as the family formed
  // them), and d/dn_i, d2/dV' dn_i, d2/dtau dn_i (per species) and
  // d2/dn_i dn_j (species x species).
  double h_t, h_tv, h_tt;
  const double* h_n;
  const double* h_vn;
  const double* h_tn;
  const double* h_nn;

  // First and second tau derivatives of the pair strengths.
  const double* strength_t;
  const double* strength_tt;

  // Derivatives of the site fractions: in tau, tau twice and tau and V' per
  // group; X_n, X_tn, X_vn group x species (d/dn_i, d2/dtau dn_i,
  // d2/dV' dn_i); X_nn group x species x species (d2/dn_i dn_j at (A, j, i)).
  const double* X_t;
  const double* X_tt;
  const double* X_tv;
  const double* X_n;
  const double* X_tn;
  const double* X_vn;
  const double* X_nn;
  // True while the second derivatives above are in the reduced variables of
  // the permittivity (tau at fixed h, h itself in place of V', the amounts at
  // fixed h); reduced_first then holds the first derivatives in those
  // variables: dX/dh, dX/dtau, then dX/dn_i per species (groups x (species + 2)).
  bool seconds_reduced;
  const double* reduced_first;

  std::size_t site_species(int a, int i) const {
    return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(i - 1) * site_ld;
  }
  std::size_t site_species_species(int a, int j, int i) const {
    return static_cast<std::size_t>(a - 1) +
           (static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(i - 1) * species_ld) * site_ld;
  }
  std::size_t species_pair(int i, int j) const {
    return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * species_ld;
  }
};

}  // namespace valdrin::permittivity
