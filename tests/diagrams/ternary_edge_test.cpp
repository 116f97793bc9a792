// Binary edges of ternary diagrams: the edge tie lines against equal
// fugacities, the flash of the same pair and the tangent plane of the split;
// the grid of the edge scan and its start compositions; the bookkeeping of
// three-phase triangles (duplicates, traced sides, matching, the side codes'
// direction against a perturbed tie line) within the triangle list's room.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "diagrams/diagram_support.hpp"
#include "diagrams/ternary_driver.hpp"
#include "ternary_packages.hpp"

namespace valdrin::testing {
namespace {

using namespace diagrams;

// ---- edge tie lines ----

struct EdgeCase {
  TernarySystem system;
  int i1, i2;  // the edge's components
  double T, P;
  Composition start1, start2;
};
void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << ternary_name(c.system) << " edge " << c.i1 << "-" << c.i2 << " at " << c.T << " K";
}

class EdgeTieLine : public TernaryDriverTestWithParam<EdgeCase> {};

// The split has equal fugacities of both edge components, leaves the third
// exactly 0, is the flash of the same pair (ISOSPLIT with the third
// component's amount 0), and its tangent plane lies below every edge
// composition (mu1, mu2 are ln(x phi) of phase 1).
TEST_P(EdgeTieLine, SplitIsTheFlashOfThePairAndItsTangentPlaneIsBelowTheEdge) {
  const EdgeCase& c = GetParam();
  ASSERT_TRUE(load_ternary_system(c.system));
  Composition z1 = c.start1, z2 = c.start2;
  double mu1 = NAN, mu2 = NAN;
  int status = -1;
  edge_tieline_solve(c.i1, c.i2, c.T, c.P, z1.data(), z2.data(), mu1, mu2, status);
  ASSERT_EQ(status, EDGE_SPLIT_FOUND);
  const int third = 6 - c.i1 - c.i2;
  EXPECT_EQ(z1[third - 1], 0.0);
  EXPECT_EQ(z2[third - 1], 0.0);
  EXPECT_NEAR(z1[0] + z1[1] + z1[2], 1.0, 1e-12);
  EXPECT_NEAR(z2[0] + z2[1] + z2[2], 1.0, 1e-12);
  EXPECT_GT(squared_distance3(z1.data(), z2.data()), 1e-4);
  EXPECT_LT(largest_lnf_difference(c.T, c.P, z1, z2), 1e-8);
  Composition f1{};
  ASSERT_TRUE(ln_fugacities(c.T, c.P, z1, f1));
  EXPECT_NEAR(mu1, f1[c.i1 - 1], 1e-9);
  EXPECT_NEAR(mu2, f1[c.i2 - 1], 1e-9);

  // The flash of a feed halfway between the phases finds the same two phases.
  Composition feed{};
  for (int i = 0; i < 3; ++i) feed[i] = 0.5 * (z1[i] + z2[i]);
  const FlashResult f = flash(c.T, c.P, feed);
  ASSERT_EQ(f.iretc, 0);
  ASSERT_EQ(f.nfas, 2);
  const int a = c.i1 - 1;
  const double lo = std::fmin(z1[a], z2[a]), hi = std::fmax(z1[a], z2[a]);
  const double flo = std::fmin(f.x[0][a], f.x[1][a]), fhi = std::fmax(f.x[0][a], f.x[1][a]);
  EXPECT_NEAR(flo, lo, 1e-6 + 1e-5 * lo);
  EXPECT_NEAR(fhi, hi, 1e-6);

  // Tangent-plane distances of edge compositions from the split are >= 0.
  for (int j = 1; j <= 99; ++j) {
    Composition x{};
    x[c.i1 - 1] = j / 100.0;
    x[c.i2 - 1] = 1.0 - j / 100.0;
    Composition g{};
    ASSERT_TRUE(ln_fugacities(c.T, c.P, x, g));
    const double R = (g[c.i1 - 1] - mu1) * x[c.i1 - 1] + (g[c.i2 - 1] - mu2) * x[c.i2 - 1];
    EXPECT_GT(R, -1e-9) << "x = " << j / 100.0;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeTieLine,
    ::testing::Values(EdgeCase{TernarySystem::CPA_WATER_ETHANOL_HEXANE, 1, 3, 298.15, 1.01325, {0.9, 0, 0.1}, {0.1, 0, 0.9}},
                      EdgeCase{TernarySystem::CPA_WATER_ETHANOL_HEXANE, 3, 1, 310.0, 1.01325, {0.1, 0, 0.9}, {0.9, 0, 0.1}},
                      EdgeCase{TernarySystem::PR_THREE_GAPS, 1, 2, 300.0, 1.0, {0.8, 0.2, 0}, {0.2, 0.8, 0}},
                      EdgeCase{TernarySystem::PR_THREE_GAPS, 2, 3, 300.0, 1.0, {0, 0.8, 0.2}, {0, 0.2, 0.8}},
                      EdgeCase{TernarySystem::PR_THREE_GAPS, 1, 3, 300.0, 20.0, {0.75, 0, 0.25}, {0.25, 0, 0.75}}));

class EdgeTieLineStatus : public TernaryDriverTest {};

// No split where there is none, refused edges, and starts that lose a
// component: a nonzero status and the package still usable.
TEST_F(EdgeTieLineStatus, NoSplitGivesANonzeroStatus) {
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_MISCIBLE));
  struct Row {
    int i1, i2;
    Composition z1, z2;
    int expected;
  };
  const Row rows[] = {
      {1, 2, {0.3, 0.7, 0}, {0.7, 0.3, 0}, EDGE_SPLIT_TRIVIAL},  // miscible: alike K-values
      {2, 3, {0, 0.4, 0.6}, {0, 0.6, 0.4}, EDGE_SPLIT_TRIVIAL},
      {1, 1, {0.3, 0.7, 0}, {0.7, 0.3, 0}, EDGE_SPLIT_FAILED},  // not an edge
      {0, 2, {0.3, 0.7, 0}, {0.7, 0.3, 0}, EDGE_SPLIT_FAILED},
      {2, 4, {0.3, 0.7, 0}, {0.7, 0.3, 0}, EDGE_SPLIT_FAILED},
  };
  for (const Row& r : rows) {
    Composition z1 = r.z1, z2 = r.z2;
    double mu1 = 0, mu2 = 0;
    int status = -1;
    edge_tieline_solve(r.i1, r.i2, 300.0, 30.0, z1.data(), z2.data(), mu1, mu2, status);
    EXPECT_EQ(status, r.expected) << r.i1 << "-" << r.i2;
  }
  // States and starts the dispatch cannot evaluate are no split.
  struct BadRow {
    const char* what;
    double T, P;
    Composition z1, z2;
  };
  const BadRow bad[] = {
      {"negative temperature", -300.0, 30.0, {0.3, 0.7, 0}, {0.7, 0.3, 0}},
      {"NaN temperature", NAN, 30.0, {0.3, 0.7, 0}, {0.7, 0.3, 0}},
      {"zero pressure", 300.0, 0.0, {0.3, 0.7, 0}, {0.7, 0.3, 0}},
      {"infinite pressure", 300.0, INFINITY, {0.3, 0.7, 0}, {0.7, 0.3, 0}},
      {"NaN start composition", 300.0, 30.0, {NAN, 0.7, 0}, {0.7, 0.3, 0}},
      {"negative start composition", 300.0, 30.0, {-0.3, 1.3, 0}, {0.7, 0.3, 0}},
  };
  double mu1 = 0, mu2 = 0;
  int status = -1;
  for (const BadRow& r : bad) {
    Composition a = r.z1, b = r.z2;
    status = -1;
    edge_tieline_solve(1, 2, r.T, r.P, a.data(), b.data(), mu1, mu2, status);
    EXPECT_NE(status, EDGE_SPLIT_FOUND) << r.what;
    EXPECT_NE(status, -1) << r.what << ": no status written";
  }
  Composition z1, z2;
  // Still usable: a real split of the immiscible system afterwards.
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
  z1 = {0.8, 0.2, 0};
  z2 = {0.2, 0.8, 0};
  edge_tieline_solve(1, 2, 300.0, 1.0, z1.data(), z2.data(), mu1, mu2, status);
  EXPECT_EQ(status, EDGE_SPLIT_FOUND);
}

// ---- the edge grid ----

class TernaryEdgeGrid : public ::testing::Test {};

TEST_F(TernaryEdgeGrid, GridIsSymmetricDenseAtTheEndsAndStartsNeverLeaveIt) {
  std::array<double, TERNARY_EDGE_GRID> x{}, y{};
  ternary_edge_grid(x, y);
  EXPECT_EQ(x[0], 1e-16);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(x[100], 1.0);
  EXPECT_EQ(y[100], 1e-16);
  EXPECT_DOUBLE_EQ(x[50], 0.5);
  EXPECT_DOUBLE_EQ(y[50], 0.5);
  EXPECT_NEAR(x[1], 7.4e-5, 0.05e-5);
  for (int j = 1; j < 100; ++j) {
    EXPECT_GT(x[j], x[j - 1]);
    EXPECT_NEAR(x[j] + y[j], 1.0, 1e-15);
    EXPECT_NEAR(x[j], y[100 - j], 1e-15);  // mirror image
  }
  // Starts: midway between neighbours; the first grid point itself at m = 1
  // (a re-split there has no point before it), never beyond the grid.
  EXPECT_EQ(edge_split_start(x, 1), x[0]);
  EXPECT_EQ(edge_split_start(x, 2), 0.5 * (x[0] + x[1]));
  EXPECT_EQ(edge_split_start(x, 101), 0.5 * (x[99] + x[100]));
  EXPECT_EQ(edge_split_start(x, 0), x[0]);
  EXPECT_EQ(edge_split_start(x, 150), edge_split_start(x, 101));
}

// ---- three-phase triangles ----

class ThreePhaseTriangles : public TernaryDriverTest {
 protected:
  void SetUp() override { ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS)); }
  static TieLine tie(const Composition& a, const Composition& b) {
    TieLine t;
    for (int i = 0; i < 3; ++i) t.left_point[i] = a[i], t.right_point[i] = b[i];
    return t;
  }
  static constexpr double T = 300.0, P = 1.0;
};

// The first triangle is recorded with the codes of its two untraced sides;
// the side through which it was reached has code 0. A trace ending at it
// again (same first vertex) records nothing and clears the code of the side
// it spans; add_three_phase_region equals the append, find_duplicate_region,
// clear_spanned_side sequence.
TEST_F(ThreePhaseTriangles, DuplicatesMarkTheirSideAndRecordNothing) {
  std::array<ThreePhaseRegion, TERNARY_TRIANGLE_CAPACITY> tri{};
  int32_t count = 0;
  const Composition a{0.9, 0.05, 0.05}, b{0.05, 0.9, 0.05}, c{0.05, 0.05, 0.9};
  add_three_phase_region(T, P, tie(a, b), count, tri.data(), c.data());
  ASSERT_EQ(count, 1);
  EXPECT_EQ(tri[0].vertex1[0], 0.9);
  EXPECT_EQ(tri[0].vertex2[1], 0.9);
  EXPECT_EQ(tri[0].vertex3[2], 0.9);
  EXPECT_EQ(tri[0].side_trace[2], 0);
  for (int s = 0; s < 2; ++s) {
    EXPECT_GE(std::abs(tri[0].side_trace[s]), 1);
    EXPECT_LE(std::abs(tri[0].side_trace[s]), 6);
  }
  // Reached again along side (a, c): vertex b is away from both ends, so
  // side 2 (opposite b) is marked traced.
  const ThreePhaseRegion before = tri[0];
  add_three_phase_region(T, P, tie(a, c), count, tri.data(), b.data());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(tri[0].side_trace[1], 0);
  EXPECT_EQ(tri[0].side_trace[0], before.side_trace[0]);
  // A tie line whose ends lie at every vertex within 1e-6 changes nothing.
  ThreePhaseRegion degenerate = tri[0];
  set_region_vertex(degenerate, a.data(), 3);
  int32_t side = -1;
  clear_spanned_side(tie(a, b), degenerate, side);
  EXPECT_EQ(side, 0);
  // The two-step form: append, find the duplicate, clear its side.
  std::array<ThreePhaseRegion, TERNARY_TRIANGLE_CAPACITY> tri2{};
  tri2[0] = before;
  int32_t count2 = 2, Q = -1;
  set_region_vertex(tri2[1], a.data(), 1);
  set_region_vertex(tri2[1], c.data(), 2);
  set_region_vertex(tri2[1], b.data(), 3);
  find_duplicate_region(count2, tri2.data(), Q);
  ASSERT_EQ(Q, 1);
  EXPECT_EQ(count2, 1);
  clear_spanned_side(tie(a, c), tri2[0], side);
  EXPECT_EQ(side, 2);
  EXPECT_EQ(tri2[0].side_trace[1], tri[0].side_trace[1]);
  int32_t one = 1;
  find_duplicate_region(one, tri2.data(), Q);
  EXPECT_EQ(Q, 0);
  EXPECT_EQ(one, 1);
}

// The list holds ten triangles; an eleventh is not recorded and nothing
// beyond the list is written; a duplicate of a recorded one still marks
// its side when the list is full.
TEST_F(ThreePhaseTriangles, EleventhTriangleIsDroppedAndNothingBeyondTheListIsWritten) {
  struct Guarded {
    std::array<ThreePhaseRegion, TERNARY_TRIANGLE_CAPACITY> tri{};
    ThreePhaseRegion sentinel{};
  } g;
  for (double& v : g.sentinel.vertex1) v = -7.0;
  g.sentinel.side_trace[0] = 77;
  int32_t count = 0;
  for (int k = 0; k < 11; ++k) {
    const double e = 0.01 * (k + 1);
    const Composition a{0.8 - e, 0.1, 0.1 + e}, b{0.1, 0.8 - e, 0.1 + e}, c{0.05, 0.05 + e, 0.9 - e};
    add_three_phase_region(T, P, tie(a, b), count, g.tri.data(), c.data());
    EXPECT_EQ(count, std::min(k + 1, TERNARY_TRIANGLE_CAPACITY));
  }
  EXPECT_EQ(g.sentinel.vertex1[0], -7.0);
  EXPECT_EQ(g.sentinel.side_trace[0], 77);
  const TieLine back = tie({g.tri[4].vertex1[0], g.tri[4].vertex1[1], g.tri[4].vertex1[2]},
                           {g.tri[4].vertex3[0], g.tri[4].vertex3[1], g.tri[4].vertex3[2]});
  const Composition v2{g.tri[4].vertex2[0], g.tri[4].vertex2[1], g.tri[4].vertex2[2]};
  add_three_phase_region(T, P, back, count, g.tri.data(), v2.data());
  EXPECT_EQ(count, TERNARY_TRIANGLE_CAPACITY);
  EXPECT_EQ(g.tri[4].side_trace[1], 0);
}

// A side whose phases cannot be evaluated gets code 0 (nothing is traced
// from it) rather than a code from numbers that are not there.
TEST_F(ThreePhaseTriangles, SideWithoutEvaluationGetsNoCode) {
  const Composition a{0.9, 0.05, 0.05}, b{0.05, 0.9, 0.05}, c{0.05, 0.05, 0.9};
  int32_t code = 99;
  side_trace_code(-300.0, P, a.data(), b.data(), c.data(), code);
  EXPECT_EQ(code, 0);
  side_trace_code(T, NAN, a.data(), b.data(), c.data(), code);
  EXPECT_EQ(code, 0);
  side_trace_code(T, P, a.data(), b.data(), c.data(), code);
  EXPECT_GE(std::abs(code), 1);
  EXPECT_LE(std::abs(code), 6);
}

// Matching skips the current triangle and takes the lowest-numbered match;
// ends within squared distance 2.5e-4 of two vertices match, farther do not.
TEST_F(ThreePhaseTriangles, MatchSkipsTheCurrentTriangleAndTakesTheFirst) {
  std::array<ThreePhaseRegion, 3> tri{};
  const Composition a{0.9, 0.05, 0.05}, b{0.05, 0.9, 0.05}, c{0.05, 0.05, 0.9};
  for (ThreePhaseRegion& r : tri) {
    set_region_vertex(r, a.data(), 1);
    set_region_vertex(r, b.data(), 2);
    set_region_vertex(r, c.data(), 3);
  }
  // Triangle 2 has its vertices in another order.
  set_region_vertex(tri[1], c.data(), 1);
  set_region_vertex(tri[1], a.data(), 3);
  const TieLine near = tie({0.9 + 0.01, 0.05 - 0.005, 0.05 - 0.005}, {0.05, 0.05, 0.9});
  int32_t Q = -1, L = -1, M = -1;
  match_region_vertices(1, 3, near, tri.data(), Q, L, M);
  EXPECT_EQ(Q, 2);
  EXPECT_EQ(L, 3);
  EXPECT_EQ(M, 1);
  match_region_vertices(0, 3, near, tri.data(), Q, L, M);
  EXPECT_EQ(Q, 1);
  EXPECT_EQ(L, 1);
  EXPECT_EQ(M, 3);
  const TieLine far = tie({0.9 + 0.02, 0.05 - 0.01, 0.05 - 0.01}, {0.05, 0.05, 0.9});
  Q = -1;
  match_region_vertices(0, 3, far, tri.data(), Q, L, M);
  EXPECT_EQ(Q, 0);
  match_region_vertices(0, 0, near, tri.data(), Q, L, M);
  EXPECT_EQ(Q, 0);
  // Both ends at one vertex: L and M may be equal.
  match_region_vertices(0, 3, tie(a, a), tri.data(), Q, L, M);
  EXPECT_EQ(Q, 1);
  EXPECT_EQ(L, 1);
  EXPECT_EQ(M, 1);
}

// The side codes of a real three-phase triangle (the three phases of the
// flash of its centre) against an independent route: the flash of a feed
// just outside each side gives a tie line of the bordering region, which has
// moved from the side in the direction of the code.
TEST_F(ThreePhaseTriangles, SideCodesPointIntoTheBorderingTwoPhaseRegion) {
  const FlashResult f = flash(T, P, {1.0 / 3, 1.0 / 3, 1.0 / 3});
  ASSERT_EQ(f.iretc, 0);
  ASSERT_EQ(f.nfas, 3);
  std::array<ThreePhaseRegion, TERNARY_TRIANGLE_CAPACITY> tri{};
  int32_t count = 0;
  add_three_phase_region(T, P, tie(f.x[0], f.x[1]), count, tri.data(), f.x[2].data());
  ASSERT_EQ(count, 1);
  EXPECT_EQ(tri[0].side_trace[2], 0);
  const Composition* v[3] = {&f.x[0], &f.x[1], &f.x[2]};
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    const int code = tri[0].side_trace[s - 1];
    ASSERT_NE(code, 0);
    ASSERT_LE(std::abs(code), 6);
    // Side s joins the two vertices other than s, lower-numbered first.
    const Composition& a = *v[s == 1 ? 1 : 0];
    const Composition& b = *v[2];
    const Composition& c = *v[s - 1];
    Composition feed{};
    for (int i = 0; i < 3; ++i) feed[i] = 0.5 * (a[i] + b[i]) + 0.03 * (0.5 * (a[i] + b[i]) - c[i]);
    const FlashResult g = flash(T, P, feed);
    ASSERT_EQ(g.iretc, 0);
    ASSERT_EQ(g.nfas, 2);
    // The flash's phase nearer to a continues a, the other b.
    const bool first_is_a = squared_distance3(g.x[0].data(), a.data()) < squared_distance3(g.x[1].data(), a.data());
    const Composition& a2 = g.x[first_is_a ? 0 : 1];
    const Composition& b2 = g.x[first_is_a ? 1 : 0];
    const int k = std::abs(code);
    const double moved = k <= 3 ? a2[k - 1] - a[k - 1] : b2[k - 4] - b[k - 4];
    EXPECT_GT(std::fabs(moved), 1e-4);
    EXPECT_EQ(moved > 0.0, code > 0) << "coordinate " << k << " moved by " << moved;
  }
}

}  // namespace
}  // namespace valdrin::testing
