// Whole ternary diagrams: a liquid-liquid gap from the water-hexane edge
// closing at a plait point (CPA), three binary gaps around a three-phase
// triangle (PR, large kij), checked against equal fugacities and the flash of
// the same feeds (an independent route); and a robustness grid over
// temperature for both that counts the diagrams without their expected
// structure and never lets a stored tie line or triangle be anything but an
// equilibrium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "diagrams/ternary_driver.hpp"
#include "frame/model_lifecycle.hpp"
#include "ternary_packages.hpp"

namespace valdrin::testing {
namespace {

using namespace diagrams;

Composition left_of(const TieLine& t) { return {t.left_point[0], t.left_point[1], t.left_point[2]}; }
Composition right_of(const TieLine& t) { return {t.right_point[0], t.right_point[1], t.right_point[2]}; }
Composition vertex_of(const ThreePhaseRegion& r, int k) {
  Composition v{};
  get_region_vertex(r, v.data(), k);
  return v;
}
bool is_plait(const TieLine& t) { return squared_distance3(t.left_point, t.right_point) < 1e-14; }

// Every stored tie line: compositions summing to 1, none below -1e-6, and,
// unless it marks a plait point, equal fugacities of every component.
void expect_equilibrium_tielines(double T, double P, double tolerance) {
  const TernaryDiagram& d = ternary_diagram_result;
  const int n = d.ternary_tieline_index[static_cast<unsigned>(d.ternary_tieline_region_count)] - 1;
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(k + 1);
    const TieLine& t = d.ternary_tielines[static_cast<unsigned>(k)];
    for (const Composition& c : {left_of(t), right_of(t)}) {
      EXPECT_NEAR(c[0] + c[1] + c[2], 1.0, 1e-9);
      EXPECT_GE(*std::min_element(c.begin(), c.end()), -1e-6);
    }
    if (is_plait(t)) continue;
    EXPECT_LT(largest_lnf_difference(T, P, left_of(t), right_of(t)), tolerance);
  }
}

// The vertices of a triangle are three phases in equilibrium.
double triangle_mismatch(double T, double P, const ThreePhaseRegion& r) {
  const Composition a = vertex_of(r, 1), b = vertex_of(r, 2), c = vertex_of(r, 3);
  return std::max({largest_lnf_difference(T, P, a, b), largest_lnf_difference(T, P, a, c),
                   largest_lnf_difference(T, P, b, c)});
}

class TernaryDiagrams : public TernaryDriverTest {};

// One gap from the water-hexane edge to a plait point: the first tie line is
// the binary split (ethanol exactly 0), the flash of the pair gives it, the
// last tie line has equal ends, and the flash of a feed on any tie line
// returns its two ends.
TEST_F(TernaryDiagrams, LiquidLiquidGapClosesAtAPlaitPoint) {
  const TernarySystem sys = TernarySystem::CPA_WATER_ETHANOL_HEXANE;
  ASSERT_TRUE(load_ternary_system(sys));
  const double T = ternary_temperature(sys), P = ternary_pressure(sys);
  ternary_diagram(T, P);
  const TernaryDiagram& d = ternary_diagram_result;
  EXPECT_EQ(d.ternary_three_phase_count, 0);
  ASSERT_EQ(d.ternary_tieline_region_count, 1);
  EXPECT_EQ(d.ternary_tieline_index[0], 1);
  const int n = d.ternary_tieline_index[1] - 1;
  ASSERT_GE(n, 5);
  expect_equilibrium_tielines(T, P, 1e-8);
  const TieLine& first = d.ternary_tielines[0];
  EXPECT_EQ(first.left_point[1], 0.0);
  EXPECT_EQ(first.right_point[1], 0.0);
  const TieLine& last = d.ternary_tielines[static_cast<unsigned>(n - 1)];
  EXPECT_TRUE(is_plait(last));
  EXPECT_GT(last.left_point[1], 0.2) << "the plait point lies well inside the triangle";
  // The binary split through the flash of the pair.
  const FlashResult f = flash(T, P, {0.5, 0.0, 0.5});
  ASSERT_EQ(f.iretc, 0);
  ASSERT_EQ(f.nfas, 2);
  const double w_lo = std::min(first.left_point[0], first.right_point[0]);
  const double w_hi = std::max(first.left_point[0], first.right_point[0]);
  EXPECT_NEAR(std::min(f.x[0][0], f.x[1][0]), w_lo, 1e-6 * w_lo + 1e-9);
  EXPECT_NEAR(std::max(f.x[0][0], f.x[1][0]), w_hi, 1e-6);
  // Flashes on tie lines away from the plait point.
  for (int k = 1; k < n - 3; k += std::max(1, n / 6)) {
    SCOPED_TRACE(k + 1);
    const TieLine& t = d.ternary_tielines[static_cast<unsigned>(k)];
    Composition feed{};
    for (int i = 0; i < 3; ++i) feed[i] = 0.5 * (t.left_point[i] + t.right_point[i]);
    const FlashResult g = flash(T, P, feed);
    ASSERT_EQ(g.iretc, 0);
    ASSERT_EQ(g.nfas, 2);
    const bool same = squared_distance3(g.x[0].data(), t.left_point) < squared_distance3(g.x[1].data(), t.left_point);
    EXPECT_LT(squared_distance3(g.x[same ? 0 : 1].data(), t.left_point), 1e-10);
    EXPECT_LT(squared_distance3(g.x[same ? 1 : 0].data(), t.right_point), 1e-10);
  }
}

// Three binary gaps that end at one three-phase triangle: its vertices are in
// three-phase equilibrium and are the phases of the flash of its centre;
// each region starts on an edge and ends at a side of the triangle.
TEST_F(TernaryDiagrams, ThreeGapsEndAtTheThreePhaseTriangle) {
  const TernarySystem sys = TernarySystem::PR_THREE_GAPS;
  ASSERT_TRUE(load_ternary_system(sys));
  const double T = ternary_temperature(sys), P = ternary_pressure(sys);
  ternary_diagram(T, P);
  const TernaryDiagram& d = ternary_diagram_result;
  ASSERT_EQ(d.ternary_three_phase_count, 1);
  ASSERT_EQ(d.ternary_tieline_region_count, 3);
  expect_equilibrium_tielines(T, P, 1e-8);
  const ThreePhaseRegion& tri = d.ternary_three_phase_regions[0];
  EXPECT_LT(triangle_mismatch(T, P, tri), 1e-8);
  // Every side's region has been traced, from the edges.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(tri.side_trace[s], 0);
  Composition centre{};
  for (int k = 1; k <= 3; ++k)
    for (int i = 0; i < 3; ++i) centre[i] += vertex_of(tri, k)[i] / 3.0;
  const FlashResult f = flash(T, P, centre);
  ASSERT_EQ(f.iretc, 0);
  ASSERT_EQ(f.nfas, 3);
  for (int k = 1; k <= 3; ++k) {
    const Composition v = vertex_of(tri, k);
    double nearest = INFINITY;
    for (int p = 0; p < 3; ++p) nearest = std::min(nearest, squared_distance3(f.x[p].data(), v.data()));
    EXPECT_LT(nearest, 1e-12) << "vertex " << k;
  }
  for (int r = 1; r <= 3; ++r) {
    SCOPED_TRACE(r);
    const int a = d.ternary_tieline_index[static_cast<unsigned>(r - 1)], b = d.ternary_tieline_index[static_cast<unsigned>(r)];
    ASSERT_GE(b - a, 2);
    const TieLine& first = d.ternary_tielines[static_cast<unsigned>(a - 1)];
    const TieLine& last = d.ternary_tielines[static_cast<unsigned>(b - 2)];
    int zeros = 0;
    for (int i = 0; i < 3; ++i) zeros += first.left_point[i] == 0.0 && first.right_point[i] == 0.0;
    EXPECT_EQ(zeros, 1) << "the region starts on an edge";
    int32_t Q = 0, L = 0, M = 0;
    match_region_vertices(0, 1, last, d.ternary_three_phase_regions.data(), Q, L, M);
    EXPECT_EQ(Q, 1) << "the region ends at a side of the triangle";
    EXPECT_NE(L, M);
  }
}

// Nothing carries over between calls: the diagram of the three-gap system
// after a diagram of another package (whose trace ended at a plait point)
// and after one at another temperature equals the diagram on a fresh
// library, bit for bit.
TEST_F(TernaryDiagrams, DiagramDoesNotDependOnEarlierCalls) {
  const TernarySystem sys = TernarySystem::PR_THREE_GAPS;
  ASSERT_TRUE(load_ternary_system(sys));
  const double T = ternary_temperature(sys), P = ternary_pressure(sys);
  ternary_diagram(T, P);
  const TernaryDiagram fresh = ternary_diagram_result;
  ASSERT_GT(fresh.ternary_tieline_region_count, 0);
  auto same = [&](const TernaryDiagram& d) {
    EXPECT_EQ(d.ternary_three_phase_count, fresh.ternary_three_phase_count);
    ASSERT_EQ(d.ternary_tieline_region_count, fresh.ternary_tieline_region_count);
    for (int r = 0; r <= d.ternary_tieline_region_count; ++r)
      EXPECT_EQ(d.ternary_tieline_index[static_cast<unsigned>(r)], fresh.ternary_tieline_index[static_cast<unsigned>(r)]);
    const int n = d.ternary_tieline_index[static_cast<unsigned>(d.ternary_tieline_region_count)] - 1;
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.ternary_tielines[static_cast<unsigned>(k)].left_point[i], fresh.ternary_tielines[static_cast<unsigned>(k)].left_point[i]);
        EXPECT_EQ(d.ternary_tielines[static_cast<unsigned>(k)].right_point[i], fresh.ternary_tielines[static_cast<unsigned>(k)].right_point[i]);
      }
    for (int r = 0; r < d.ternary_three_phase_count; ++r)
      for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(vertex_of(d.ternary_three_phase_regions[static_cast<unsigned>(r)], k),
                  vertex_of(fresh.ternary_three_phase_regions[static_cast<unsigned>(r)], k));
  };
  ternary_diagram(T + 40.0, P);
  ternary_diagram(T, P);
  same(ternary_diagram_result);
  // Another package, its process-wide state left as its diagram left it
  // (the package is loaded without the library's reset in between).
  const TernarySystem other = TernarySystem::CPA_WATER_ETHANOL_HEXANE;
  ASSERT_TRUE(load_ternary_system(other));
  ternary_diagram(ternary_temperature(other), ternary_pressure(other));
  frame::finish_up();
  ASSERT_TRUE(reload_without_reset(sys));
  ternary_diagram(T, P);
  same(ternary_diagram_result);
}

// Robustness grid over temperature for both systems: every diagram keeps its
// storage consistent, every tie line stored is an equilibrium, every triangle
// recorded is a three-phase equilibrium; diagrams without the expected
// structure (one region ending at a plait point or, at the lowest
// temperature, spanning from edge to edge; one triangle with three regions)
// are counted.
TEST_F(TernaryDiagrams, RobustnessGridOverTemperature) {
  struct Sweep {
    TernarySystem sys;
    double P;
    std::vector<double> temperatures;
  };
  const Sweep sweeps[] = {
      {TernarySystem::CPA_WATER_ETHANOL_HEXANE, 1.01325, {280, 285, 290, 295, 300, 305, 310, 315, 320, 325, 330}},
      {TernarySystem::PR_THREE_GAPS, 1.0, {250, 260, 270, 280, 290, 300, 310, 320, 330}},
  };
  int diagrams = 0, unexpected = 0;
  for (const Sweep& s : sweeps) {
    ASSERT_TRUE(load_ternary_system(s.sys));
    for (double T : s.temperatures) {
      SCOPED_TRACE(::testing::Message() << ternary_name(s.sys) << " at " << T << " K");
      ternary_diagram(T, s.P);
      ++diagrams;
      const TernaryDiagram& d = ternary_diagram_result;
      ASSERT_GE(d.ternary_tieline_region_count, 0);
      ASSERT_LE(d.ternary_tieline_region_count, TERNARY_INDEX_CAPACITY - 1);
      ASSERT_LE(d.ternary_three_phase_count, TERNARY_TRIANGLE_CAPACITY);
      expect_equilibrium_tielines(T, s.P, 1e-8);
      for (int r = 0; r < d.ternary_three_phase_count; ++r)
        EXPECT_LT(triangle_mismatch(T, s.P, d.ternary_three_phase_regions[static_cast<unsigned>(r)]), 1e-8);
      bool expected = false;
      const int n = d.ternary_tieline_index[static_cast<unsigned>(d.ternary_tieline_region_count)] - 1;
      if (s.sys == TernarySystem::CPA_WATER_ETHANOL_HEXANE) {
        // One region: from the water-hexane edge to a plait point, or, below
        // the upper critical temperature of ethanol + hexane, a band from
        // that edge's gap to the water-hexane edge.
        const TieLine& last = d.ternary_tielines[static_cast<unsigned>(std::max(n - 1, 0))];
        const bool band = last.left_point[1] == 0.0 && last.right_point[1] == 0.0 &&
                          d.ternary_tielines[0].left_point[0] == 0.0;
        expected = d.ternary_three_phase_count == 0 && d.ternary_tieline_region_count == 1 && n >= 2 &&
                   (is_plait(last) || band);
      } else {
        expected = d.ternary_three_phase_count == 1 && d.ternary_tieline_region_count == 3;
      }
      if (!expected) ++unexpected;
    }
  }
  std::printf("ternary robustness grid: %d diagrams, %d without the expected structure\n", diagrams, unexpected);
  EXPECT_EQ(unexpected, 0);
}

}  // namespace
}  // namespace valdrin::testing
