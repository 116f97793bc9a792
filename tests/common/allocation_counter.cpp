/*
 * Replaces the global new and delete with versions built on malloc and free that keep running
 * totals, which the functions at the end report.
 */
#include "allocation_counter.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {
long allocation_count = 0;
long long bytes_held = 0;
long long bytes_peak = 0;

void* counted_alloc(std::size_t size) {
  ++allocation_count;
  // A size of zero asks for one byte, because malloc(0) may return null and that would count here
  // as a failure.
  if (void* p = std::malloc(size ? size : 1)) {
    bytes_held += static_cast<long long>(malloc_usable_size(p));
    if (bytes_held > bytes_peak) bytes_peak = bytes_held;
    return p;
  }
  throw std::bad_alloc();
}

void counted_free(void* p) {
  if (!p) return;
  // The size is read before the block is freed, and is the same usable size that was added.
  bytes_held -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace valdrin::testing {

long heap_allocations() { return allocation_count; }
long long heap_bytes_held() { return bytes_held; }
long long heap_bytes_peak() { return bytes_peak; }
void reset_heap_peak() { bytes_peak = bytes_held; }

}  // namespace valdrin::testing
