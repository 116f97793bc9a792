// The memory a set-up or a table may ask for, checked before anything grows:
// an absurd count is refused with a message instead of ending the process.
#pragma once

#include <cstddef>
#include <string_view>

namespace valdrin::frame {

// Bytes one request may take: half of the machine's physical memory (all of
// it, when that cannot be found out, is bounded by the address space).
double memory_budget();

// True when bytes fit the budget; otherwise a diagnosis message naming what
// was refused and how much it needed, and false.
bool allocation_fits(double bytes, std::string_view what);

// bytes for count entries of entry_size bytes each (never overflows).
inline double bytes_for(double count, std::size_t entry_size) {
  return (count > 0 ? count : 0.0) * static_cast<double>(entry_size);
}

}  // namespace valdrin::frame
