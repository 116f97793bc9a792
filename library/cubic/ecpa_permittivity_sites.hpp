// The site tables of the CPA association as the eCPA permittivity reads them
// (permittivity/cpa_sites.hpp): views of this model's arrays for its species
// and sites.
#pragma once

#include "cubic_state.hpp"
#include "permittivity/cpa_sites.hpp"

namespace valdrin::cubic {

inline permittivity::CpaSites ecpa_permittivity_sites() {
  permittivity::CpaSites s;
  s.nc = cpa_n_components;
  s.ns = cpa_site_count;
  s.owner = site_component.data();
  s.multiplicity = site_multiplicity.data();
  s.bond_volume = site_bond_volume.data();
  s.energy = site_energy.data();
  return s;
}

}  // namespace valdrin::cubic
