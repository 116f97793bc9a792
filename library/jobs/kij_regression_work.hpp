// Work storage of the interaction-parameter regression, released with the package.
#pragma once

#include <vector>

namespace valdrin::jobs {

inline std::vector<double> kijreg_work;

// Frees the regression work arrays when they are allocated; does nothing otherwise.
inline void kijreg_work_free() {
  kijreg_work.clear();
  kijreg_work.shrink_to_fit();
}

}  // namespace valdrin::jobs
