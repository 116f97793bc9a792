// TRIANGLEMAP takes no heap storage per call: the driver, the tracer and the
// solvers keep their work in fixed process-wide storage. Counted by the
// allocation counter linked into this program.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.hpp"
#include "api/valdrin.h"
#include "ternary_packages.hpp"

namespace valdrin::testing {
namespace {

class TernaryHeapUse : public TernaryDriverTest {};

TEST_F(TernaryHeapUse, TrianglemapAllocatesNothingPerCall) {
  for (TernarySystem sys : {TernarySystem::CPA_WATER_ETHANOL_HEXANE, TernarySystem::PR_THREE_GAPS}) {
    SCOPED_TRACE(ternary_name(sys));
    ASSERT_TRUE(load_ternary_system(sys));
    const double T = ternary_temperature(sys), P = ternary_pressure(sys);
    std::vector<double> p(90), t(1200);
    int32_t idx[10], nr3 = 0, nrtl = 0;
    auto run = [&] {
      TRIANGLEMAP(&T, &P, &nr3, p.data(), p.data() + 30, p.data() + 60, &nrtl, idx, t.data(), t.data() + 600);
    };
    run();  // first calls may grow buffers that only grow
    ASSERT_GE(nrtl, 1);
    const long before = heap_allocations();
    run();
    EXPECT_EQ(heap_allocations() - before, 0);
  }
}

}  // namespace
}  // namespace valdrin::testing
