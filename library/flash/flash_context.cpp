/*
 * Binds each flash context, and each stability context built without one, to the same process-wide
 * work storage, so contexts alive together overwrite each other's arrays.
 */
#include "flash_context.hpp"

#include <limits>

#include "stability/stability_state.hpp"

namespace valdrin::flash {

// The stability context takes the member options, not opts; this works because options is declared
// before stability and is therefore already copied.
FlashContext::FlashContext(const FlashOptions& opts, double T, double P)
    : options(opts),
      work(flash_work),
      stability(options, stability::stability_work, component_kinds_in_use(), flash_capacity, flash_print_unit,
                T, P) {}

FlashContext::FlashContext(const FlashOptions& opts)
    : FlashContext(opts, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()) {}

stability::StabilityContext stability_context(const stability::StabilityOptions& options, double T, double P) {
  return stability::StabilityContext(options, stability::stability_work, component_kinds_in_use(),
                                     flash_capacity, flash_print_unit, T, P);
}

}  // namespace valdrin::flash
