// Counting of heap allocations, for the tests that show that an evaluation
// takes no heap storage per call, and of the heap storage held, for the tests
// that bound what a task takes at its peak. allocation_counter.cpp replaces
// the global allocation functions; it is compiled only into the programs
// that count.
#pragma once

namespace valdrin::testing {

// Calls of the global operator new (and new[]) so far in this program.
long heap_allocations();

// Bytes held through the global operator new (and new[]) now, and the most
// held at once since the last reset_heap_peak() (which sets it to the bytes
// held now).
long long heap_bytes_held();
long long heap_bytes_peak();
void reset_heap_peak();

}  // namespace valdrin::testing
