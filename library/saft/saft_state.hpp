// Process-wide state of the SAFT family (PC-SAFT and ePC-SAFT).
#pragma once

#include <cstdint>
#include <vector>

#include "dispersion_constants.hpp"

namespace valdrin::saft {

// Association site groups after set-up (1-based group k is element k-1).
inline int32_t saft_site_count = 0;
inline std::vector<int32_t> saft_site_component;  // owning species
inline std::vector<int32_t> saft_site_sign;       // 0 glue, +1 positive, -1 negative
// X_A at the last evaluated state.
inline std::vector<double> saft_site_fractions;

}  // namespace valdrin::saft
