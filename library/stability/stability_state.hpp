// Process-wide data of the stability analysis: its work storage, sized with
// the flash storage at package set-up and freed at release. Every routine
// reaches it through the StabilityContext a caller builds.
#pragma once

#include <cstdint>

#include "stability_context.hpp"

namespace valdrin::stability {

inline StabilityWork stability_work;

// Minimiser runs of trial phases since load (substitution runs and
// second-order runs): what the stability tests cost besides the model's
// evaluations, which the frame counts. Only read; never reset by a release.
inline int64_t trial_runs = 0;

}  // namespace valdrin::stability
