// Diagnostic lines of the flash: written to flash_print_unit only while it
// is 1 or more.
#pragma once

#include <string_view>

#include "flash_options.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::flash {

inline bool split_tracing() { return flash_print_unit >= 1; }

inline void split_trace(std::string_view line) {
  if (split_tracing()) frame::write_line(flash_print_unit, line);
}

}  // namespace valdrin::flash
