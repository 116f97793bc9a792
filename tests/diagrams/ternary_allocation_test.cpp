// A traced tie-line region, a trial-phase minimisation and a three-phase
// solve take no heap storage: their work data are fixed in size.
#include <gtest/gtest.h>

#include <cmath>

#include "allocation_counter.hpp"
#include "diagrams/ternary.hpp"
#include "ternary_fixture.hpp"

namespace valdrin::testing {
namespace {

// The flash and the first trace run before the count starts, so only the repeated trace, the
// minimisation and the solve are measured.
TEST_F(TernaryTest, TraceTakesNoHeapStorage) {
  ASSERT_TRUE(load_ternary(Ternary::CPA_WATER_HEXANE_METHANE));
  const double T = 298.15, P = 30.0;
  diagrams::TieLine start;
  ASSERT_TRUE(edge_tieline(T, P, 2, start));
  const Split s = flash_feed(T, P, {0.4, 0.3, 0.3});
  // The copies further down read s.x[0] to s.x[2], so fewer than three phases must stop the test
  // here.
  ASSERT_EQ(s.nfas, 3);
  int end = -1, count = 0;
  double third[3];
  auto& buffer = diagrams::ternary_trace_buffer;
  diagrams::tieline_region_tracer(T, P, start, 0, buffer.data(), end, count, third);
  ASSERT_EQ(end, diagrams::REGION_END_THREE_PHASE);

  const long before = heap_allocations();
  diagrams::tieline_region_tracer(T, P, start, 0, buffer.data(), end, count, third);
  double d[3], W[3] = {0.3, 0.3, 0.4};
  // The 1e-3 keeps the logarithm finite for an absent component: a fraction of 0 gives log(0.001),
  // about -6.91.
  for (int i = 0; i < 3; ++i) d[i] = std::log(buffer[0].left_point[i] + 1e-3);
  int outcome = 0, unstable = 0;
  double tm = 0.0;
  diagrams::trial_tm_minimise(3, 1, outcome, unstable, T, P, W, d, tm);
  double a[3], b[3], c[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = s.x[0][static_cast<unsigned>(i)];
    b[i] = s.x[1][static_cast<unsigned>(i)];
    c[i] = s.x[2][static_cast<unsigned>(i)];
  }
  int status = -1;
  diagrams::ternary_three_phase_solve(T, P, a, b, c, status);
  EXPECT_EQ(heap_allocations(), before);
  // An early exit could also leave the heap count unchanged, so the end code and the status show
  // that the trace and the solve ran through.
  EXPECT_EQ(end, diagrams::REGION_END_THREE_PHASE);
  EXPECT_EQ(status, diagrams::THREE_PHASE_SOLVED);
}

}  // namespace
}  // namespace valdrin::testing
