// The tie-line region tracer of the ternary diagram: every tie line it
// reports is an equilibrium (equal fugacities through the dispatch, both
// points proper compositions, both phases stable by the tangent-plane
// test), the regions end where the physics puts them (the exact plait point
// and mirror symmetry of a symmetric regular solution, the flash's splits on
// the binary edges and inside the triangle, the flash's three phases), and
// bad input, failing evaluations and long regions end the trace with a
// status instead of a wrong result.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "diagram_fixture.hpp"
#include "diagrams/ternary.hpp"
#include "ternary_fixture.hpp"

namespace valdrin::testing {
namespace {

using diagrams::REGION_END_EDGE;
using diagrams::REGION_END_FAILED;
using diagrams::REGION_END_PLAIT;
using diagrams::REGION_END_THREE_PHASE;
using diagrams::TERNARY_TRACE_CAPACITY;
using diagrams::TieLine;

struct Trace {
  int end = -9, count = -9;
  std::vector<TieLine> lines;
  Comp3 third{-1.0, -1.0, -1.0};
};

// Runs the tracer into a buffer of exactly its capacity with guard entries
// on both sides; the guards must come back untouched.
Trace trace(double T, double P, const TieLine& start, int start_code) {
  constexpr int kGuard = 4;
  const TieLine guard{{-7.0, -7.0, -7.0}, {-7.0, -7.0, -7.0}};
  std::vector<TieLine> room(TERNARY_TRACE_CAPACITY + 2 * kGuard, guard);
  Trace t;
  double third[3] = {-1.0, -1.0, -1.0};
  diagrams::tieline_region_tracer(T, P, start, start_code, room.data() + kGuard, t.end, t.count, third);
  for (int k = 0; k < kGuard; ++k) {
    EXPECT_EQ(room[static_cast<size_t>(k)].left_point[0], -7.0) << "written before the buffer";
    EXPECT_EQ(room[room.size() - 1 - static_cast<size_t>(k)].left_point[0], -7.0) << "written past the buffer";
  }
  for (int k = 0; k < 3; ++k) t.third[static_cast<unsigned>(k)] = third[k];
  if (t.count >= 0 && t.count <= TERNARY_TRACE_CAPACITY)
    t.lines.assign(room.begin() + kGuard, room.begin() + kGuard + t.count);
  return t;
}

// The checks every reported tie line must pass: proper compositions, two
// distinct phases, equal fugacities, and (check_stability) a stable pair by
// the tangent-plane test of the library's stability routine.
void expect_equilibrium_lines(double T, double P, const Trace& t, bool check_stability, const std::string& what,
                              double tol = 1e-8) {
  const int n = t.end == REGION_END_PLAIT ? t.count - 1 : t.count;
  for (int k = 0; k < n; ++k) {
    const TieLine& tl = t.lines[static_cast<size_t>(k)];
    SCOPED_TRACE(what + ", tie line " + std::to_string(k + 1));
    EXPECT_TRUE(proper_point(tl.left_point, -1e-6));
    EXPECT_TRUE(proper_point(tl.right_point, -1e-6));
    EXPECT_GT(distance2(tl.left_point, tl.right_point), 1e-10);
    EXPECT_LT(fugacity_mismatch(T, P, tl.left_point, tl.right_point), tol);
    if (check_stability) {
      const Comp3 a{tl.left_point[0], tl.left_point[1], tl.left_point[2]};
      const Comp3 b{tl.right_point[0], tl.right_point[1], tl.right_point[2]};
      const Tangent tc = tangent_check(T, P, {0.5, 0.5}, {a, b});
      EXPECT_NE(tc.status, 2) << "an unstable pair reported as a tie line, tm " << tc.tm;
      EXPECT_NE(tc.status, -1);
    }
  }
}

// The flash of the feed halfway along a tie line splits into its two ends.
void expect_flash_agrees(double T, double P, const TieLine& tl, double tol) {
  const Comp3 z{0.5 * (tl.left_point[0] + tl.right_point[0]), 0.5 * (tl.left_point[1] + tl.right_point[1]),
                0.5 * (tl.left_point[2] + tl.right_point[2])};
  const Split s = flash_feed(T, P, z);
  ASSERT_EQ(s.iretc, 0);
  ASSERT_EQ(s.nfas, 2);
  const bool same_order = distance2(s.x[0].data(), tl.left_point) < distance2(s.x[1].data(), tl.left_point);
  const Comp3& a = same_order ? s.x[0] : s.x[1];
  const Comp3& b = same_order ? s.x[1] : s.x[0];
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a[static_cast<unsigned>(i)], tl.left_point[i], tol);
    EXPECT_NEAR(b[static_cast<unsigned>(i)], tl.right_point[i], tol);
  }
}

TieLine symmetric_edge_tieline(double A) {
  const double x = symmetric_split(A);
  return TieLine{{x, 1.0 - x, 0.0}, {1.0 - x, x, 0.0}};
}

// ---- a symmetric regular solution: exact plait point and mirror symmetry ----

// G^E/RT = A x1 x2 with a neutral third component: along x1 = x2 = x the
// mixture turns unstable at 1/x = A, so the plait point is (1/A, 1/A,
// 1 - 2/A), and every tie line pairs (a, b, c) with (b, a, c).
class RegularPlait : public TernaryTest, public ::testing::WithParamInterface<double> {};

TEST_P(RegularPlait, ClosesAtTheExactPlaitPointWithMirrorTieLines) {
  const double A = GetParam();
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(A, 0.0, 0.0);
  const TieLine start = symmetric_edge_tieline(A);
  const Trace t = trace(300.0, 1.0, start, 0);
  ASSERT_EQ(t.end, REGION_END_PLAIT);
  ASSERT_GE(t.count, 3);
  expect_equilibrium_lines(300.0, 1.0, t, true, "regular solution");
  // The start tie line is reconverged as the first one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.lines[0].left_point[i], start.left_point[i], 1e-10);
    EXPECT_NEAR(t.lines[0].right_point[i], start.right_point[i], 1e-10);
  }
  for (int k = 0; k + 1 < t.count; ++k) {
    const TieLine& tl = t.lines[static_cast<size_t>(k)];
    EXPECT_NEAR(tl.left_point[0], tl.right_point[1], 1e-9);
    EXPECT_NEAR(tl.left_point[1], tl.right_point[0], 1e-9);
    EXPECT_NEAR(tl.left_point[2], tl.right_point[2], 1e-9);
    if (k > 0) {
      const TieLine& prev = t.lines[static_cast<size_t>(k - 1)];
      EXPECT_GT(tl.left_point[2], prev.left_point[2]);
      // The step is at most 0.04 in the continuation variable, the largest
      // tangent component; the corrector moves the others by less.
      double largest = 0.0;
      for (int i = 0; i < 3; ++i)
        largest = std::max({largest, std::fabs(tl.left_point[i] - prev.left_point[i]),
                            std::fabs(tl.right_point[i] - prev.right_point[i])});
      EXPECT_LT(largest, 0.0401);
    }
  }
  const TieLine& plait = t.lines.back();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plait.left_point[i], plait.right_point[i]);
  EXPECT_NEAR(plait.left_point[0], 1.0 / A, 2e-3);
  EXPECT_NEAR(plait.left_point[1], 1.0 / A, 2e-3);
  EXPECT_NEAR(plait.left_point[2], 1.0 - 2.0 / A, 4e-3);
}

INSTANTIATE_TEST_SUITE_P(Interaction, RegularPlait, ::testing::Values(2.5, 3.0, 4.0, 6.0, 8.0));

TEST_F(TernaryTest, StartCodeSetsTheFirstVariableAndDirection) {
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 0.0, 0.0);
  const TieLine start = symmetric_edge_tieline(3.0);
  // x1 of the right point grows into the triangle: +4 traces the region.
  const Trace inward = trace(300.0, 1.0, start, 4);
  ASSERT_EQ(inward.end, REGION_END_PLAIT);
  ASSERT_GE(inward.count, 3);
  EXPECT_GT(inward.lines[1].right_point[0], inward.lines[0].right_point[0]);
  expect_equilibrium_lines(300.0, 1.0, inward, false, "start code +4");
  // -4 moves out of the triangle at once and lands on the start's own edge.
  const Trace outward = trace(300.0, 1.0, start, -4);
  ASSERT_EQ(outward.end, REGION_END_EDGE);
  ASSERT_EQ(outward.count, 2);
  EXPECT_EQ(outward.lines[1].left_point[2], 0.0);
  EXPECT_EQ(outward.lines[1].right_point[2], 0.0);
  EXPECT_NEAR(outward.lines[1].left_point[0], start.left_point[0], 1e-9);
  EXPECT_NEAR(outward.lines[1].right_point[0], start.right_point[0], 1e-9);
  // Start code 3 fixes x3 of the left point: the same region as code 0.
  const Trace by_x3 = trace(300.0, 1.0, start, 3);
  ASSERT_EQ(by_x3.end, REGION_END_PLAIT);
  EXPECT_NEAR(by_x3.lines.back().left_point[2], 1.0 / 3.0, 4e-3);
}

// ---- real mixtures ----

struct RegionCase {
  const char* name;
  Ternary system;
  double T, P;
  int absent;  // the component missing on the start edge
  int end;     // expected TieLineRegionEnd
  int edge;    // for REGION_END_EDGE: the component missing on the end edge
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class RealRegion : public TernaryTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RealRegion, TieLinesAreEquilibriaAndTheRegionEndsAsTheFlashSays) {
  const RegionCase& c = GetParam();
  ASSERT_TRUE(load_ternary(c.system));
  TieLine start;
  ASSERT_TRUE(edge_tieline(c.T, c.P, c.absent, start));
  const Trace t = trace(c.T, c.P, start, 0);
  ASSERT_EQ(t.end, c.end);
  ASSERT_GE(t.count, 2);
  expect_equilibrium_lines(c.T, c.P, t, true, c.name);
  // Tie lines inside the region split the flash of their midpoint.
  expect_flash_agrees(c.T, c.P, t.lines[static_cast<size_t>(t.count / 2)], 1e-6);
  const TieLine& last = t.lines.back();
  if (c.end == REGION_END_PLAIT) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(last.left_point[i], last.right_point[i]);
    // The plait point closes the region: the last tie lines have shrunk to it.
    const TieLine& before = t.lines[static_cast<size_t>(t.count - 2)];
    EXPECT_LT(distance2(before.left_point, before.right_point), 0.05 * distance2(start.left_point, start.right_point));
    EXPECT_LT(distance2(last.left_point, before.left_point), 0.01);
  } else if (c.end == REGION_END_EDGE) {
    const int e = c.edge - 1;
    EXPECT_EQ(last.left_point[e], 0.0);
    EXPECT_EQ(last.right_point[e], 0.0);
    for (int k = 0; k + 1 < t.count; ++k) {
      EXPECT_TRUE(proper_point(t.lines[static_cast<size_t>(k)].left_point, -1e-6));
      EXPECT_TRUE(proper_point(t.lines[static_cast<size_t>(k)].right_point, -1e-6));
    }
    // The same split as the flash of that binary.
    TieLine binary;
    ASSERT_TRUE(edge_tieline(c.T, c.P, c.edge, binary));
    const bool same_order = distance2(binary.left_point, last.left_point) < distance2(binary.right_point, last.left_point);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(last.left_point[i], same_order ? binary.left_point[i] : binary.right_point[i], 1e-6);
      EXPECT_NEAR(last.right_point[i], same_order ? binary.right_point[i] : binary.left_point[i], 1e-6);
    }
  } else {
    // The last tie line is a side of the three-phase triangle.
    const double* v[3] = {last.left_point, last.right_point, t.third.data()};
    EXPECT_TRUE(proper_point(t.third.data(), 0.0));
    EXPECT_GT(distance2(v[2], v[0]), 1e-6);
    EXPECT_GT(distance2(v[2], v[1]), 1e-6);
    EXPECT_LT(fugacity_mismatch(c.T, c.P, v[0], v[2]), 1e-8);
    EXPECT_LT(fugacity_mismatch(c.T, c.P, v[1], v[2]), 1e-8);
    // A feed inside the triangle flashes into its three vertices.
    Comp3 z{};
    for (unsigned i = 0; i < 3; ++i) z[i] = (v[0][i] + v[1][i] + v[2][i]) / 3.0;
    const Split s = flash_feed(c.T, c.P, z);
    ASSERT_EQ(s.iretc, 0);
    ASSERT_EQ(s.nfas, 3);
    for (const double* vertex : v) {
      double nearest = 1.0;
      for (const Comp3& x : s.x) nearest = std::min(nearest, distance2(x.data(), vertex));
      EXPECT_LT(nearest, 1e-10);
    }
    // The triangle is stable: no fourth phase.
    const Tangent tc = tangent_check(c.T, c.P, {1.0 / 3, 1.0 / 3, 1.0 / 3},
                                     {{v[0][0], v[0][1], v[0][2]}, {v[1][0], v[1][1], v[1][2]}, t.third});
    EXPECT_NE(tc.status, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mixtures, RealRegion,
    ::testing::Values(
        RegionCase{"CPA_water_ethanol_hexane_298K_plait", Ternary::CPA_WATER_ETHANOL_HEXANE, 298.15, 1.0, 2,
                   REGION_END_PLAIT, 0},
        RegionCase{"CPA_water_ethanol_hexane_320K_10bar_plait", Ternary::CPA_WATER_ETHANOL_HEXANE, 320.0, 10.0, 2,
                   REGION_END_PLAIT, 0},
        RegionCase{"CPA_water_ethanol_hexane_to_the_ethanol_hexane_edge", Ternary::CPA_WATER_ETHANOL_HEXANE_TWO_EDGES,
                   298.15, 1.0, 2, REGION_END_EDGE, 1},
        RegionCase{"PR_CO2_propane_hexane_plait", Ternary::PR_CO2_PROPANE_HEXANE, 230.0, 30.0, 2, REGION_END_PLAIT,
                   0},
        RegionCase{"CPA_water_hexane_methane_from_water_methane", Ternary::CPA_WATER_HEXANE_METHANE, 298.15, 30.0, 2,
                   REGION_END_THREE_PHASE, 0},
        RegionCase{"CPA_water_hexane_methane_from_water_hexane", Ternary::CPA_WATER_HEXANE_METHANE, 350.0, 100.0, 3,
                   REGION_END_THREE_PHASE, 0}));

TEST_F(TernaryTest, SymmetricThreeLiquidTriangleFromEachEdge) {
  // Three equal interactions: three liquids with vertices (a, b, b),
  // (b, a, b), (b, b, a); the trace from every edge ends on a side.
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 3.0, 3.0);
  const double x = symmetric_split(3.0);
  const TieLine starts[3] = {{{x, 1 - x, 0.0}, {1 - x, x, 0.0}},
                             {{x, 0.0, 1 - x}, {1 - x, 0.0, x}},
                             {{0.0, x, 1 - x}, {0.0, 1 - x, x}}};
  double rich = -1.0;
  for (const TieLine& s : starts) {
    const Trace t = trace(300.0, 1.0, s, 0);
    ASSERT_EQ(t.end, REGION_END_THREE_PHASE);
    ASSERT_GE(t.count, 2);
    expect_equilibrium_lines(300.0, 1.0, t, false, "three liquids");
    const TieLine& side = t.lines.back();
    const double* v[3] = {side.left_point, side.right_point, t.third.data()};
    for (const double* p : v) {
      const double hi = *std::max_element(p, p + 3);
      if (rich < 0.0) rich = hi;
      EXPECT_NEAR(hi, rich, 1e-8);
      EXPECT_TRUE(proper_point(p, 0.0));
    }
    EXPECT_LT(fugacity_mismatch(300.0, 1.0, v[0], v[2]), 1e-8);
  }
}

TEST_F(TernaryTest, FullyMiscibleSystemGivesNoRegion) {
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  // No liquid-liquid gap: a made-up edge "tie line" collapses to one phase.
  const TieLine guess{{0.7, 0.3, 0.0}, {0.2, 0.8, 0.0}};
  const Trace t = trace(250.0, 20.0, guess, 0);
  EXPECT_EQ(t.end, REGION_END_FAILED);
  EXPECT_EQ(t.count, 0);
}

// ---- capacities, failures and bad input ----

TEST_F(TernaryTest, LongRegionStopsAtTheBufferCapacity) {
  // With composition derivatives at half their value every corrector needs
  // many iterations, the step never grows beyond 0.005, and the region is
  // longer than the buffer. (Newton with the halved derivatives converges
  // only linearly, so its stopping test leaves ln f equal to about 1e-6.)
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(4.0, 0.0, 0.0, 0.5);
  const Trace t = trace(300.0, 1.0, symmetric_edge_tieline(4.0), 0);
  EXPECT_EQ(t.end, REGION_END_FAILED);
  EXPECT_EQ(t.count, TERNARY_TRACE_CAPACITY);
  install_regular_solution(4.0, 0.0, 0.0, 1.0);
  expect_equilibrium_lines(300.0, 1.0, t, false, "full buffer", 1e-5);
}

TEST_F(TernaryTest, FailedFirstPassNeverContinuesAnEarlierRegion) {
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 0.0, 0.0);
  const Trace first = trace(300.0, 1.0, symmetric_edge_tieline(3.0), 0);
  ASSERT_EQ(first.end, REGION_END_PLAIT);
  // A start whose corrector cannot converge (both points equal): the
  // region ends without a tie line instead of retrying from the tie lines
  // the earlier call left behind.
  const TieLine trivial{{0.4, 0.4, 0.2}, {0.4, 0.4, 0.2}};
  for (int code : {0, 1, -5}) {
    const Trace t = trace(300.0, 1.0, trivial, code);
    EXPECT_EQ(t.end, REGION_END_FAILED);
    EXPECT_EQ(t.count, 0);
  }
  // And the tracer works again afterwards.
  const Trace again = trace(300.0, 1.0, symmetric_edge_tieline(3.0), 0);
  EXPECT_EQ(again.end, REGION_END_PLAIT);
  EXPECT_EQ(again.count, first.count);
}

TEST_F(TernaryTest, EvaluationsFailingMidTraceEndTheRegionWithCheckedTieLines) {
  // The model fails from its k-th evaluation on: every trace ends (no
  // endless halving), and what it reports is still correct.
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  int failed = 0;
  for (long k = 0; k < 2000; k += 37) {
    install_regular_solution(3.0, 3.0, 3.0);
    fail_fake_model_after(k);
    const Trace t = trace(300.0, 1.0, symmetric_edge_tieline(3.0), 0);
    install_regular_solution(3.0, 3.0, 3.0);
    ASSERT_GE(t.count, 0);
    ASSERT_LE(t.count, TERNARY_TRACE_CAPACITY);
    if (t.end == REGION_END_FAILED) ++failed;
    SCOPED_TRACE("failing after " + std::to_string(k));
    expect_equilibrium_lines(300.0, 1.0, t, false, "failing model");
    if (t.end == REGION_END_THREE_PHASE) {
      EXPECT_LT(fugacity_mismatch(300.0, 1.0, t.lines.back().left_point, t.third.data()), 1e-8);
    }
  }
  EXPECT_GT(failed, 0);
}

TEST_F(TernaryTest, BadInputEndsWithoutTieLines) {
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 0.0, 0.0);
  const TieLine good = symmetric_edge_tieline(3.0);
  TieLine nan_start = good;
  nan_start.right_point[1] = NAN;
  struct Bad {
    const char* what;
    double T, P;
    TieLine start;
    int code;
  };
  const Bad cases[] = {{"start code 7", 300.0, 1.0, good, 7},   {"start code -7", 300.0, 1.0, good, -7},
                       {"T not a number", NAN, 1.0, good, 0},   {"P zero", 300.0, 0.0, good, 0},
                       {"T negative", -300.0, 1.0, good, 0},    {"start not a number", 300.0, 1.0, nan_start, 0},
                       {"P infinite", 300.0, INFINITY, good, 0}};
  for (const Bad& b : cases) {
    const Trace t = trace(b.T, b.P, b.start, b.code);
    EXPECT_EQ(t.end, REGION_END_FAILED) << b.what;
    EXPECT_EQ(t.count, 0) << b.what;
  }
  int end = -9, count = -9;
  double third[3];
  diagrams::tieline_region_tracer(300.0, 1.0, good, 0, nullptr, end, count, third);
  EXPECT_EQ(end, REGION_END_FAILED);
  EXPECT_EQ(count, 0);
  diagrams::tieline_region_tracer(300.0, 1.0, good, 0, diagrams::ternary_trace_buffer.data(), end, count, nullptr);
  EXPECT_EQ(end, REGION_END_FAILED);
  EXPECT_EQ(count, 0);
  // Still usable.
  EXPECT_EQ(trace(300.0, 1.0, good, 0).end, REGION_END_PLAIT);
}

TEST_F(TernaryTest, PackageWithoutThreeComponentsIsRefused) {
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  const TieLine start{{0.9, 0.1, 0.0}, {0.1, 0.9, 0.0}};
  const Trace t = trace(300.0, 10.0, start, 0);
  EXPECT_EQ(t.end, REGION_END_FAILED);
  EXPECT_EQ(t.count, 0);
}

}  // namespace
}  // namespace valdrin::testing

namespace valdrin::testing {
namespace {

// Robustness: traces from the binary edges over a grid of temperatures and
// pressures. Failures are counted (a region may end early), but nothing
// reported may be other than an equilibrium, and every end other than a
// failure must hold what it claims.
struct GridSystem {
  const char* name;
  Ternary system;
  std::vector<double> T, P;
  int absent;
  int max_failures;
};
void PrintTo(const GridSystem& c, std::ostream* os) { *os << c.name; }
class TracerRobustness : public TernaryTest, public ::testing::WithParamInterface<GridSystem> {};

TEST_P(TracerRobustness, EveryReportedTieLineHoldsOverTheGrid) {
  const GridSystem& g = GetParam();
  ASSERT_TRUE(load_ternary(g.system));
  int traces = 0, failures = 0;
  for (double T : g.T)
    for (double P : g.P) {
      TieLine start;
      if (!edge_tieline(T, P, g.absent, start)) continue;
      ++traces;
      const Trace t = trace(T, P, start, 0);
      const std::string where = std::string(g.name) + " T " + std::to_string(T) + " P " + std::to_string(P);
      ASSERT_LE(t.count, TERNARY_TRACE_CAPACITY);
      if (t.end == REGION_END_FAILED) ++failures;
      expect_equilibrium_lines(T, P, t, true, where);
      if (t.end == REGION_END_THREE_PHASE) {
        EXPECT_LT(fugacity_mismatch(T, P, t.lines.back().left_point, t.third.data()), 1e-8) << where;
        EXPECT_LT(fugacity_mismatch(T, P, t.lines.back().right_point, t.third.data()), 1e-8) << where;
        EXPECT_TRUE(proper_point(t.third.data(), 0.0)) << where;
      }
      if (t.end == REGION_END_PLAIT) {
        const TieLine& p = t.lines.back();
        EXPECT_TRUE(proper_point(p.left_point, 0.0)) << where;
      }
      if (t.end == REGION_END_EDGE) {
        const TieLine& e = t.lines.back();
        int zeros = 0;
        for (int i = 0; i < 3; ++i) zeros += e.left_point[i] == 0.0 && e.right_point[i] == 0.0 ? 1 : 0;
        EXPECT_EQ(zeros, 1) << where;
      }
    }
  EXPECT_GE(traces, static_cast<int>(g.T.size() * g.P.size()) / 2);
  EXPECT_LE(failures, g.max_failures) << failures << " of " << traces << " traces failed";
}

INSTANTIATE_TEST_SUITE_P(
    Grids, TracerRobustness,
    ::testing::Values(GridSystem{"CPA_water_ethanol_hexane", Ternary::CPA_WATER_ETHANOL_HEXANE,
                                 {280.0, 295.0, 310.0, 325.0, 340.0}, {1.0, 5.0, 20.0, 100.0}, 2, 0},
                      GridSystem{"CPA_water_ethanol_hexane_two_edges", Ternary::CPA_WATER_ETHANOL_HEXANE_TWO_EDGES,
                                 {280.0, 295.0, 310.0, 325.0}, {1.0, 20.0}, 2, 0},
                      GridSystem{"CPA_water_hexane_methane", Ternary::CPA_WATER_HEXANE_METHANE,
                                 {280.0, 300.0, 320.0, 350.0, 380.0}, {5.0, 20.0, 50.0, 100.0, 200.0}, 3, 0},
                      GridSystem{"PR_CO2_propane_hexane", Ternary::PR_CO2_PROPANE_HEXANE,
                                 {220.0, 230.0, 240.0, 250.0, 260.0}, {20.0, 40.0, 80.0, 150.0}, 2, 0}));

}  // namespace
}  // namespace valdrin::testing
