// Work arrays of the property dispatch: results that a caller does not want
// still need somewhere to go. One buffer, grown at set-up for the package's
// composition length, so that the dispatch routines never allocate.
#pragma once

#include <cstddef>

#include "frame_state.hpp"

namespace valdrin::frame {

struct DispatchScratch {
  double* v[6];     // six vectors of nc
  double* m;        // nc x nc
  double* aux;      // 16 auxiliary slots
  double* amounts;  // nc: amounts with the negatives of rounding set to zero
};

inline size_t dispatch_scratch_size(int nc) {
  const size_t n = static_cast<size_t>(nc > 0 ? nc : 0);
  return 7 * n + n * n + 16;
}

inline void dispatch_scratch_reserve(int nc) {
  if (nc <= dispatch_capacity) return;
  dispatch_buffer.assign(dispatch_scratch_size(nc), 0.0);
  dispatch_capacity = nc;
}

// Offset of the amounts vector in the buffer of a package of nc components
// (the buffer holds it once the package is set up for nc).
inline size_t dispatch_amounts_offset(int nc) {
  const size_t n = static_cast<size_t>(nc > 0 ? nc : 0);
  return 6 * n + n * n + 16;
}

// Pointers into the buffer for nc components (grows it only when a caller
// passes more components than the package was set up for).
inline DispatchScratch dispatch_scratch(int nc) {
  dispatch_scratch_reserve(nc);
  const size_t n = static_cast<size_t>(nc > 0 ? nc : 0);
  double* p = dispatch_buffer.data();
  DispatchScratch s{};
  for (int k = 0; k < 6; ++k) s.v[k] = p + static_cast<size_t>(k) * n;
  s.m = p + 6 * n;
  s.aux = s.m + n * n;
  s.amounts = p + dispatch_amounts_offset(nc);
  return s;
}

}  // namespace valdrin::frame
