// Counting of heap allocations, for the tests that show that an evaluation
// takes no heap storage per call. allocation_counter.cpp replaces the global
// allocation functions; it is compiled only into the programs that count.
#pragma once

namespace valdrin::testing {

// Calls of the global operator new (and new[]) so far in this program.
long heap_allocations();

}  // namespace valdrin::testing
