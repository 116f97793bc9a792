// What the eCPA permittivity reads of the association site tables of the CPA
// model besides the arguments of its stages: the species and site counts, the
// species that owns each site, and the site-pair tables that its set-up and
// its temperature stage need. The CPA model fills it (cubic/ecpa_permittivity_sites.hpp)
// with views of its own arrays; nothing is copied.
//
// Site A is element A-1 of a per-site array; site x site tables are
// column-major with leading dimension ns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace valdrin::permittivity {

struct CpaSites {
  int nc = 0;                            // species
  int ns = 0;                            // sites
  const int32_t* owner = nullptr;        // species of each site
  const double* multiplicity = nullptr;  // identical sites of each site (set-up)
  const double* bond_volume = nullptr;   // site x site: positive where the two sites bond (set-up)
  const double* energy = nullptr;        // site x site: bond energy E_AB/R, K (temperature stage)

  int owner_of(int a) const { return owner[static_cast<std::size_t>(a - 1)]; }
  std::size_t pair(int a, int b) const {
    return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(b - 1) * static_cast<std::size_t>(ns);
  }
  double bond_volume_of(int a, int b) const { return bond_volume[pair(a, b)]; }
  double energy_of(int a, int b) const { return energy[pair(a, b)]; }
};

}  // namespace valdrin::permittivity
