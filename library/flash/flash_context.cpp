#include "flash_context.hpp"

#include "stability/stability_state.hpp"

namespace valdrin::flash {

FlashContext::FlashContext(const FlashOptions& opts)
    : options(opts),
      work(flash_work),
      stability(options, stability::stability_work, special_component_kind.data(), flash_capacity, flash_print_unit) {}

FlashContext::FlashContext(const FlashOptions& opts, double T, double P) : FlashContext(opts) {
  stability.T = T;
  stability.P = P;
}

stability::StabilityContext stability_context(const stability::StabilityOptions& options) {
  return stability::StabilityContext(options, stability::stability_work, special_component_kind.data(), flash_capacity,
                                     flash_print_unit);
}

}  // namespace valdrin::flash
