// A trace of BOUNDARYTRACE into room for every entry it can write, and the
// grids its crossings lie on, for the tests that judge its entries.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "api/valdrin.h"

namespace valdrin::testing {

inline constexpr int kTraceRoom = 500;  // the entries BOUNDARYTRACE writes at most

struct Trace {
  int32_t n = 0, status = -1;
  std::vector<double> T, P;
  std::vector<int32_t> type;
};

// The trace of the feed z (any positive scale) of the package that is set
// up, at vapour fraction beta, from p_init [bar].
inline Trace boundary_trace(std::vector<double> z, double beta, double p_init = 1.0) {
  Trace t;
  t.T.assign(kTraceRoom, 0.0);
  t.P.assign(kTraceRoom, 0.0);
  t.type.assign(kTraceRoom, 0);
  int32_t nc = static_cast<int32_t>(z.size());
  BOUNDARYTRACE(&nc, &beta, z.data(), &p_init, &t.n, t.T.data(), t.P.data(), t.type.data(), &t.status);
  return t;
}

// A value of the temperature grid (150, 152, .., 748 K) or of the pressure
// grid (10, 13, .., 907 bar), to rounding.
inline bool on_t_grid(double T) {
  const double t = (T - 150.0) / 2.0;
  return std::fabs(t - std::round(t)) < 1e-9 && t > -0.5 && t < 299.5;
}
inline bool on_p_grid(double P) {
  const double p = (P - 10.0) / 3.0;
  return std::fabs(p - std::round(p)) < 1e-9 && p > -0.5 && p < 299.5;
}

}  // namespace valdrin::testing
