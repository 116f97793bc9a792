/*
 * Measures the machine's memory on the first call, then checks each request against that limit
 * alone, without adding up earlier ones.
 */
#include "memory_budget.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "text_channels.hpp"

namespace valdrin::frame {

double memory_budget() {
  static const double budget = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // Both factors become doubles first, so the product cannot overflow a long.
    if (pages > 0 && page_size > 0) return 0.5 * static_cast<double>(pages) * static_cast<double>(page_size);
    return static_cast<double>(PTRDIFF_MAX);
  }();
  return budget;
}

bool allocation_fits(double bytes, std::string_view what) {
  if (bytes <= memory_budget()) return true;
  // Both sizes are cut to whole units of 1048576 bytes.
  diagnose(std::string(what) + " would need " + std::to_string(static_cast<long long>(bytes / 1048576.0)) +
           " MB of memory, more than can be allocated (" +
           std::to_string(static_cast<long long>(memory_budget() / 1048576.0)) + " MB); refused.");
  return false;
}

}  // namespace valdrin::frame
