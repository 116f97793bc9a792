// Diagnostic lines of the flash: written to the print unit of the flash's
// context only while it is 1 or more.
#pragma once

#include <string_view>

#include "flash_context.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::flash {

inline bool split_tracing(const FlashContext& ctx) { return ctx.stability.print_unit >= 1; }

inline void split_trace(const FlashContext& ctx, std::string_view line) {
  if (split_tracing(ctx)) frame::write_line(ctx.stability.print_unit, line);
}

}  // namespace valdrin::flash
