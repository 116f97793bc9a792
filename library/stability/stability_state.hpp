// Process-wide data of the stability analysis: its work storage, sized with
// the flash storage at package set-up and freed at release. Every routine
// reaches it through the StabilityContext a caller builds.
#pragma once

#include "stability_context.hpp"

namespace valdrin::stability {

inline StabilityWork stability_work;

}  // namespace valdrin::stability
