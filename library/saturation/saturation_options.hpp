// Options of the saturation-point solvers.
#pragma once

#include <cstdint>

namespace valdrin::saturation {

// Iteration limit that the saturation exports pass to their solvers (code -20).
inline int32_t saturation_iteration_limit = 100;

// Every option above back to its value at load.
inline void reset_saturation_options() { saturation_iteration_limit = 100; }

}  // namespace valdrin::saturation
