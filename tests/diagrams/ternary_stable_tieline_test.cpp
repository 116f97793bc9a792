// Ternary diagrams of CPA water / methane / n-butane (the fixture package
// near_pure_cpa.dat), and of PR methane / CO2 / water and methane / H2S /
// water (kept from multiphase_pr5.dat), through TRIANGLEMAP, at states where
// two-phase regions run into the three-phase triangle of a water-rich
// liquid, a hydrocarbon liquid and a methane-rich vapour (or a CO2- or
// H2S-rich liquid and a vapour). The region from the methane / n-butane
// edge is often far narrower than the tracer's first steps, and regions from
// the water edges can cross a side by a little. Each map is held to:
// - no tie line end and no vertex with another phase below its tangent
//   plane, judged independently (successive substitution from each pure
//   component present, on the liquid and on the vapour root, through
//   FUGACITY);
// - equal fugacities at every tie line and triangle;
// - every region ends at a binary edge, at a plait point or at a side of a
//   recorded triangle, and each side of each triangle starts or ends exactly
//   one region (no region is traced twice, none is left out);
// - the triangle is the three-phase flash of its centre.
// The first rows are maps that once kept a metastable split inside the
// triangle; the last two kept every tie line stable: a triangle whose
// regions all reached it, and a map above the methane / n-butane critical
// pressure with no three-phase region. The CPA water / ethanol / n-hexane
// rows have two triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "near_pure_states.hpp"
#include "package_subset.hpp"
#include "tangent_judge.hpp"
#include "ternary_packages.hpp"

namespace valdrin::testing {
namespace {

struct MapOutput {
  int32_t ntri = -9, nreg = -9;
  std::array<double, 30> p1{}, p2{}, p3{};
  std::array<int32_t, 10> index{};
  std::array<double, 600> tl1{}, tl2{};

  Composition vertex(int r, int k) const {
    const auto& a = k == 1 ? p1 : k == 2 ? p2 : p3;
    return {a[static_cast<size_t>(3 * r)], a[static_cast<size_t>(3 * r + 1)], a[static_cast<size_t>(3 * r + 2)]};
  }
  Composition left(int t) const { return point(tl1, t); }
  Composition right(int t) const { return point(tl2, t); }
  int lines() const { return nreg >= 0 && nreg < 10 ? index[static_cast<size_t>(nreg)] - 1 : 0; }

 private:
  static Composition point(const std::array<double, 600>& a, int t) {
    return {a[static_cast<size_t>(3 * t)], a[static_cast<size_t>(3 * t + 1)], a[static_cast<size_t>(3 * t + 2)]};
  }
};

MapOutput triangle_map(double T, double P) {
  MapOutput o;
  TRIANGLEMAP(&T, &P, &o.ntri, o.p1.data(), o.p2.data(), o.p3.data(), &o.nreg, o.index.data(), o.tl1.data(),
              o.tl2.data());
  return o;
}

double squared_distance(const Composition& a, const Composition& b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}

double judged_tm(double T, double P, const Composition& x) {
  const JudgedTrial j = lowest_trial(T, P, std::vector<double>(x.begin(), x.end()));
  EXPECT_TRUE(j.tested);
  return j.tm;
}

// The side (1..3, opposite that vertex) of triangle r whose two vertices are
// the ends of the tie line a-b; 0 when it is no side of the triangle.
int side_of(const MapOutput& o, int r, const Composition& a, const Composition& b) {
  constexpr double kSame = 1e-12;  // squared distance
  for (int s = 1; s <= 3; ++s) {
    const Composition u = o.vertex(r, s == 1 ? 2 : 1), v = o.vertex(r, s == 3 ? 2 : 3);
    if ((squared_distance(a, u) < kSame && squared_distance(b, v) < kSame) ||
        (squared_distance(a, v) < kSame && squared_distance(b, u) < kSame))
      return s;
  }
  return 0;
}

// The packages of the maps: the fixture CPA water / methane / n-butane, and
// two ternaries kept from the PR package of methane, CO2, H2S, n-hexadecane
// and water (multiphase_pr5.dat) with their interaction entries.
enum class MapPackage {
  CPA_WATER_METHANE_BUTANE,
  PR_METHANE_CO2_WATER,
  PR_METHANE_H2S_WATER,
  CPA_WATER_ETHANOL_HEXANE,
  PR_METHANE_BUTANE_DECANE
};

bool load_map_package(MapPackage p) {
  switch (p) {
    case MapPackage::PR_METHANE_BUTANE_DECANE: return load_package_subset(fixture_path("near_pure_pr.dat"), {1, 2, 3});
    case MapPackage::CPA_WATER_ETHANOL_HEXANE:
      return load_package_subset(source_path("examples/water_ethanol_hexane_cpa.dat"), {1, 2, 3});
    case MapPackage::CPA_WATER_METHANE_BUTANE: return load_near_pure_package(NearPurePackage::Cpa);
    case MapPackage::PR_METHANE_CO2_WATER: return load_package_subset(fixture_path("multiphase_pr5.dat"), {1, 2, 5});
    case MapPackage::PR_METHANE_H2S_WATER: return load_package_subset(fixture_path("multiphase_pr5.dat"), {1, 3, 5});
  }
  return false;
}

struct MapCase {
  std::string name;
  double T, P;    // K, bar
  int triangles;  // three-phase triangles of the map
  MapPackage package = MapPackage::CPA_WATER_METHANE_BUTANE;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class StableMaps : public TernaryDriverTestWithParam<MapCase> {};

TEST_P(StableMaps, EveryTieLineStableAndEveryRegionEndsWhereItShould) {
  const MapCase& c = GetParam();
  ASSERT_TRUE(load_map_package(c.package));
  const MapOutput o = triangle_map(c.T, c.P);
  ASSERT_GE(o.ntri, 0);
  EXPECT_EQ(o.ntri, c.triangles);
  ASSERT_GE(o.nreg, 1);
  ASSERT_LE(o.nreg, 9);
  EXPECT_EQ(o.index[0], 1);

  for (int t = 0; t < o.lines(); ++t) {
    SCOPED_TRACE(::testing::Message() << "tie line " << t + 1);
    const Composition a = o.left(t), b = o.right(t);
    if (squared_distance(a, b) < 1e-14) continue;  // a plait point
    EXPECT_LT(largest_lnf_difference(c.T, c.P, a, b), 1e-8);
    EXPECT_GE(judged_tm(c.T, c.P, a), kJudgeUnstable) << "a phase lies below the left end";
    EXPECT_GE(judged_tm(c.T, c.P, b), kJudgeUnstable) << "a phase lies below the right end";
    const JudgedTrial set = lowest_trial_of_set(c.T, c.P, {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}});
    EXPECT_TRUE(set.tested);
    EXPECT_GE(set.tm, kJudgeUnstable) << "a phase lies below the tie line's plane";
  }

  // Regions that start or end at each side of each triangle.
  std::vector<std::array<int, 3>> closing(static_cast<size_t>(std::max(o.ntri, 0)));
  for (int r = 0; r < o.nreg; ++r) {
    SCOPED_TRACE(::testing::Message() << "region " << r + 1);
    const int first = o.index[static_cast<size_t>(r)], next = o.index[static_cast<size_t>(r + 1)];
    ASSERT_GE(next - first, 2);
    // (A region that starts and ends at one side, beside the edge that side
    // lies on, counts once there.)
    std::vector<std::array<int, 3>> at(closing.size());
    for (int t : {first - 1, next - 2}) {
      const Composition a = o.left(t), b = o.right(t);
      int side = 0;
      for (int q = 0; q < o.ntri; ++q) {
        const int s = side_of(o, q, a, b);
        if (s != 0) at[static_cast<size_t>(q)][static_cast<size_t>(s - 1)] = 1;
        side = side != 0 ? side : s;
      }
      if (t != next - 2) continue;
      bool edge = false;
      for (int i = 0; i < 3; ++i) edge = edge || (a[i] == 0.0 && b[i] == 0.0);
      const bool plait = squared_distance(a, b) < 1e-14;
      EXPECT_TRUE(edge || plait || side != 0) << "the region ends inside the composition triangle";
    }
    for (size_t q = 0; q < closing.size(); ++q)
      for (size_t k = 0; k < 3; ++k) closing[q][k] += at[q][k];
  }
  // Each side of a triangle starts or ends exactly one region: none traced
  // twice, none left out (the sides of a triangle found from another's side
  // were never traced).
  for (int q = 0; q < o.ntri; ++q)
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ(closing[static_cast<size_t>(q)][static_cast<size_t>(s)], 1)
          << "regions at side " << s + 1 << " of triangle " << q + 1;

  if (o.ntri != 1) return;
  std::array<Composition, 3> v{o.vertex(0, 1), o.vertex(0, 2), o.vertex(0, 3)};
  EXPECT_LT(std::max({largest_lnf_difference(c.T, c.P, v[0], v[1]), largest_lnf_difference(c.T, c.P, v[0], v[2]),
                      largest_lnf_difference(c.T, c.P, v[1], v[2])}),
            1e-8);
  for (const Composition& x : v) EXPECT_GE(judged_tm(c.T, c.P, x), kJudgeUnstable);
  Composition centre{};
  for (const Composition& x : v)
    for (int i = 0; i < 3; ++i) centre[i] += x[i] / 3.0;
  const FlashResult f = flash(c.T, c.P, centre);
  ASSERT_EQ(f.iretc, 0);
  ASSERT_EQ(f.nfas, 3);
  for (const Composition& x : v) {
    double nearest = INFINITY;
    for (int p = 0; p < 3; ++p) nearest = std::min(nearest, squared_distance(f.x[static_cast<size_t>(p)], x));
    EXPECT_LT(nearest, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, StableMaps,
    ::testing::Values(
        // The region from the methane / n-butane edge, 0.00083 wide in the
        // vapour's water, overshot the triangle's side and kept a split
        // 1.5 below a water-rich phase's plane.
        MapCase{"overshoot_300K_50bar", 300.0, 50.0, 1},
        // Its first tie lines lay deeper inside (a water-rich phase 3.2 and
        // 2.6 below their planes per mole), and the tangent of the deeper one
        // points out of the composition triangle.
        MapCase{"deep_overshoot_275K_30bar", 275.0, 30.0, 1},
        MapCase{"overshoot_290K_70bar", 290.0, 70.0, 1},
        // Near the methane / n-butane critical pressure: the scaled trial does
        // not start the three-phase solve either; only a shorter step does.
        MapCase{"overshoot_near_the_edge_critical_307K_95bar", 307.5, 95.0, 1},
        // The regions from the water edges cross their sides by a little (tm
        // -3e-5): each ended with a metastable split, and both sides were
        // traced again from the triangle.
        MapCase{"water_regions_cross_their_sides_370K_101bar", 370.0, 101.0, 1},
        // All three regions ended inside the triangle; none recorded it.
        MapCase{"no_region_reached_the_triangle_280K_131bar", 280.0, 131.0, 1},
        // Guards, stable before: every region reaches the triangle; no
        // three-phase region.
        MapCase{"every_region_reaches_the_triangle_300K_10bar", 300.0, 10.0, 1},
        MapCase{"no_three_phase_region_300K_150bar", 300.0, 150.0, 0},
        // A region from the methane / water edge ran past the triangle's side
        // (its last tie line 0.0128 above pure n-butane's ln f) to the water /
        // n-butane edge, and the region between that side and the methane /
        // water edge was traced again from the side.
        MapCase{"region_through_the_triangle_348K_9p7bar", 347.559041601143, 9.660132123304326, 1},
        // One region returned twice: traced from an edge through the
        // triangle (its vapour end jumping to the liquid root beyond it) and
        // again from a side, or traced from an edge for one tie line and again
        // from a side.
        MapCase{"PR_methane_CO2_water_region_twice_280K", 280.3921641841089, 44.539590999309596, 1,
                MapPackage::PR_METHANE_CO2_WATER},
        MapCase{"PR_methane_CO2_water_region_twice_193K", 192.75090495770274, 39.08078306017659, 1,
                MapPackage::PR_METHANE_CO2_WATER},
        MapCase{"PR_methane_H2S_water_region_twice_251K", 250.70066292602712, 5.04001181593566, 1,
                MapPackage::PR_METHANE_H2S_WATER},
        // The region from the methane / water edge ended past the triangle's
        // side, and its three phases, solved from there, were taken in the
        // order of their starts: the vapour end had gone to the CO2-rich
        // liquid's vertex, the region was recorded as ending at the side of
        // the CO2 / water region, and traced again from its own side.
        MapCase{"PR_methane_CO2_water_side_taken_twice_198K", 198.17196556650714, 47.72202208477117, 1,
                MapPackage::PR_METHANE_CO2_WATER},
        // Two triangles, the second found by the region from a side of the
        // first: its other sides were never traced, and the region beyond
        // one of them (feeds of tm -0.5 there) was lost.
        MapCase{"CPA_water_ethanol_hexane_second_triangle_333K", 332.8022802778314, 1.1129466853608296, 2,
                MapPackage::CPA_WATER_ETHANOL_HEXANE},
        MapCase{"CPA_water_ethanol_hexane_second_triangle_344K", 344.0, 1.6, 2,
                MapPackage::CPA_WATER_ETHANOL_HEXANE},
        // The region from the methane / n-decane edge closes at a plait point
        // beside the methane / n-butane edge, one phase there (its critical
        // pressure 76.8 bar): the step to the edge found no tie line, the next
        // steps were predicted from the failed solve's trivial point, and the
        // region stopped with its ends 0.067 apart.
        MapCase{"PR_methane_butane_decane_plait_beside_an_edge_394K", 393.90920882130547, 77.8425651096546, 0,
                MapPackage::PR_METHANE_BUTANE_DECANE}),
    [](const ::testing::TestParamInfo<MapCase>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
