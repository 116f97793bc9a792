// The export CAPILLARY: the pressure written back on the bubble-point route
// only, the pure-fluid route whatever P, and refused or failing input: a
// clear status, st NaN, nothing written past the caller's arrays, and the
// library still usable afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/valdrin.h"
#include "tension/tension.hpp"
#include "tension_fixture.hpp"

namespace valdrin::testing {
namespace {

// Fills denpath before a call. It is finite because the elements are compared with ==, which a NaN
// fill would fail even where nothing was written.
constexpr double kSentinel = -3.5e77;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class CapillaryExport : public PackageTest<int> {};

TEST_F(CapillaryExport, BubblePressureWrittenBackOnlyWhenAskedFor) {
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const Tension bubble = capillary(300.0, 0.0, {0.1, 0.9}, 11);
  ASSERT_EQ(bubble.ierr, 0);
  // A separate bubble-point solve of the same feed gives the pressure that the P = 0 call must
  // have written back.
  const Point ref = solve(Kind::BubbleP, 300.0, {0.1, 0.9});
  ASSERT_EQ(ref.ierr, 0);
  EXPECT_NEAR(bubble.P, ref.P, 1e-6 * ref.P);
  // Amounts on another scale describe the same feed.
  const Tension scaled = capillary(300.0, -1.0, {3.0, 27.0}, 11);
  ASSERT_EQ(scaled.ierr, 0);
  // The feed {3, 27} is {0.1, 0.9} times 30, so st and P must agree up to rounding and
  // convergence. Its P of -1 also shows that a negative pressure selects the bubble-point route
  // just as 0 does.
  EXPECT_NEAR(scaled.st, bubble.st, 1e-8 * bubble.st);
  EXPECT_NEAR(scaled.P, bubble.P, 1e-8 * bubble.P);
  // The flash route at the bubble pressure keeps the caller's P.
  const Tension flashed = capillary(300.0, 50.0, {0.4, 0.6}, 11);
  ASSERT_EQ(flashed.ierr, 0);
  // Compared exactly, since P must be left alone here, not recomputed to a nearby value.
  EXPECT_EQ(flashed.P, 50.0);

  // A pure fluid takes its saturation pressure whatever P is given.
  ASSERT_TRUE(load_with_influence(Model::PR, {"n-hexane"}, {4e-19}));
  const Tension at_zero = capillary(320.0, 0.0, {1.0}, 11), at_ten = capillary(320.0, 10.0, {1.0}, 11);
  ASSERT_EQ(at_zero.ierr, 0);
  ASSERT_EQ(at_ten.ierr, 0);
  // Hexane at 320 K is below its normal boiling point, so 10 bar is well above its saturation
  // pressure. The caller's value stays in P although the tension, equal to that of the P = 0 call,
  // belongs to saturation.
  EXPECT_EQ(at_ten.P, 10.0);
  EXPECT_NEAR(at_ten.st, at_zero.st, 1e-12 * at_zero.st);
}

struct BadCase {
  const char* what;
  int32_t nc;
  double T, P;
  std::vector<double> n;
  int32_t iopt, npmax;
  int32_t expected;
  bool denpath_touched;  // zeroed (input accepted) or untouched (refused)
};

TEST_F(CapillaryExport, BadInputGivesAStatusAndWritesNothingPastTheArrays) {
  using namespace tension;
  const double inf = std::numeric_limits<double>::infinity();
  // The refused rows come first, then those that are accepted and fail later. Together they
  // bracket the least npmax of some paths: iopt 0 refuses 7 and accepts 8, iopt 1 refuses 3 and
  // accepts 4. An accepted npmax can still end in TENSION_POINT_LIMIT, and a change of these
  // minima moves rows between the two groups.
  const std::vector<BadCase> cases = {
      {"nc not the package's", 3, 300, 50, {0.4, 0.6, 0.0}, 11, 50, TENSION_BAD_INPUT, false},
      {"nc zero", 0, 300, 50, {0.4, 0.6}, 11, 50, TENSION_BAD_INPUT, false},
      {"T NaN", 2, kNaN, 50, {0.4, 0.6}, 11, 50, TENSION_BAD_INPUT, false},
      {"T negative", 2, -300, 50, {0.4, 0.6}, 11, 50, TENSION_BAD_INPUT, false},
      {"P NaN", 2, 300, kNaN, {0.4, 0.6}, 11, 50, TENSION_BAD_INPUT, false},
      {"P infinite", 2, 300, inf, {0.4, 0.6}, 11, 50, TENSION_BAD_INPUT, false},
      {"negative amount", 2, 300, 50, {0.4, -0.6}, 11, 50, TENSION_BAD_INPUT, false},
      {"NaN amount", 2, 300, 50, {kNaN, 0.6}, 11, 50, TENSION_BAD_INPUT, false},
      {"no amount", 2, 300, 50, {0.0, 0.0}, 11, 50, TENSION_BAD_INPUT, false},
      {"npmax zero", 2, 300, 50, {0.4, 0.6}, 11, 0, TENSION_BAD_INPUT, false},
      {"npmax 2 for the equal-step gm path", 2, 300, 50, {0.4, 0.6}, 11, 2, TENSION_BAD_INPUT, false},
      {"npmax 7 for the adaptive tpd path", 2, 300, 50, {0.4, 0.6}, 0, 7, TENSION_BAD_INPUT, false},
      {"npmax 3 for the equal-step tpd path", 2, 300, 50, {0.4, 0.6}, 1, 3, TENSION_BAD_INPUT, false},
      {"npmax 3 for the adaptive gm path", 2, 300, 50, {0.4, 0.6}, 10, 3, TENSION_BAD_INPUT, false},
      {"npmax 1 for the linear path", 2, 300, 50, {0.4, 0.6}, 20, 1, TENSION_BAD_INPUT, false},
      {"npmax beyond memory", 2, 300, 50, {0.4, 0.6}, 11, std::numeric_limits<int32_t>::max(), TENSION_BAD_INPUT,
       false},
      {"one liquid phase at P", 2, 300, 300, {0.1, 0.9}, 11, 50, TENSION_SINGLE_PHASE, true},
      {"one vapour phase at P", 2, 300, 0.2, {0.5, 0.5}, 11, 50, TENSION_SINGLE_PHASE, true},
      {"adaptive gm path longer than npmax", 2, 300, 50, {0.4, 0.6}, 10, 12, TENSION_POINT_LIMIT, true},
      {"adaptive tpd path longer than npmax", 2, 300, 50, {0.4, 0.6}, 0, 8, TENSION_POINT_LIMIT, true},
      {"equal-step tpd path with one step to the saddle point", 2, 300, 50, {0.4, 0.6}, 1, 4, TENSION_POINT_LIMIT,
       true},
      {"equal-step tpd path too coarse for its tension", 2, 300, 50, {0.4, 0.6}, 1, 16, TENSION_POINT_LIMIT, true},
      {"linear path of one step", 2, 300, 50, {0.4, 0.6}, 20, 3, TENSION_POINT_LIMIT, true},
      {"linear path too coarse for its tension", 2, 300, 50, {0.4, 0.6}, 20, 16, TENSION_POINT_LIMIT, true},
  };
  for (const BadCase& c : cases) {
    // Loaded anew for each case, so that no case depends on the state the one before it left.
    ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {2e-20, 4e-19}));
    // An npmax of 0 or of the largest int32_t cannot size an array, so those cases get 4 columns.
    // With npmax 50 the array has 3 * 50 + 16 = 166 elements, the last 16 being a guard behind the
    // caller's part.
    const size_t cols = c.npmax > 0 && c.npmax < 1000 ? static_cast<size_t>(c.npmax) : 4;
    std::vector<double> denpath(3 * cols + 16, kSentinel);
    // Copies, because the call takes pointers and can write P back. The outputs start at values no
    // case expects, so a status, st or npcal that was not set shows up.
    double T = c.T, P = c.P, st = 1.0;
    int32_t nc = c.nc, iopt = c.iopt, npmax = c.npmax, npcal = -7, ierr = -999;
    CAPILLARY(&nc, &T, &P, c.n.data(), &st, &iopt, &npmax, &npcal, denpath.data(), &ierr);
    EXPECT_EQ(ierr, c.expected) << c.what;
    EXPECT_TRUE(std::isnan(st)) << c.what;
    EXPECT_EQ(npcal, 0) << c.what;
    // NaN is unequal to itself, so the case with P NaN needs the second test.
    EXPECT_TRUE(P == c.P || (std::isnan(P) && std::isnan(c.P))) << c.what;
    // Zero for an npmax that cannot size the array: the whole of denpath must then keep the
    // sentinel.
    const size_t owned = c.npmax > 0 && c.npmax < 1000 ? 3 * cols : 0;
    for (size_t e = 0; e < denpath.size(); ++e) {
      // With npmax 8 on an accepted case, elements 0 to 23 must be zero and 24 to 39 still the
      // sentinel. On a refused case all elements keep it.
      const double expected = e < owned && c.denpath_touched ? 0.0 : kSentinel;
      ASSERT_EQ(denpath[e], expected) << c.what << " element " << e;
    }
    // The library is still usable.
    const Tension good = capillary(300.0, 50.0, {0.4, 0.6}, 11);
    EXPECT_EQ(good.ierr, 0) << "after " << c.what;
    EXPECT_GT(good.st, 1.0) << "after " << c.what;
  }
}

TEST_F(CapillaryExport, MissingInfluenceParameterOrPackageIsRefused) {
  // A present component without c0 would fall out of the path coordinate
  // and give a tension of 0 as if the phases coincided.
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {0.0, 4e-19}));
  EXPECT_EQ(capillary(300.0, 50.0, {0.4, 0.6}, 11).ierr, tension::TENSION_BAD_INPUT);
  // ... but a component that is not in the feed needs none.
  const Tension hexane = capillary(320.0, 0.0, {0.0, 1.0}, 11);
  // Methane still has its parameter of 0 here; with an amount of 0 it does not count, and the feed
  // is treated as pure hexane.
  EXPECT_EQ(hexane.ierr, 0);
  EXPECT_GT(hexane.st, 1.0);

  unload_mixture();
  // 60 is 3 * npmax for the npmax of 20 below. The other arguments are ones that work with a
  // package loaded, so the refusal comes from its absence.
  std::vector<double> denpath(60, kSentinel);
  double T = 300, P = 50, st = 1;
  // ierr starts at 0, the success value, so the check below fails if the call returns without
  // setting it.
  int32_t nc = 2, iopt = 11, npmax = 20, npcal = 5, ierr = 0;
  const double n[2] = {0.4, 0.6};
  CAPILLARY(&nc, &T, &P, n, &st, &iopt, &npmax, &npcal, denpath.data(), &ierr);
  EXPECT_EQ(ierr, tension::TENSION_BAD_INPUT);
  EXPECT_TRUE(std::isnan(st));
  EXPECT_EQ(npcal, 0);
  for (double v : denpath) ASSERT_EQ(v, kSentinel);
}

// A pure fluid above its critical temperature has no interface.
TEST_F(CapillaryExport, SupercriticalFluidHasNoTwoPhases) {
  // Propane's critical temperature is about 370 K, so 380 K has no saturation pressure for any of
  // the methods to find.
  ASSERT_TRUE(load_with_influence(Model::PR, {"propane"}, {1e-19}));
  for (int32_t m : kMethods) {
    const Tension t = capillary(380.0, 0.0, {1.0}, m);
    EXPECT_EQ(t.ierr, tension::TENSION_SINGLE_PHASE) << method_name(m);
    EXPECT_TRUE(std::isnan(t.st));
    // P = 0 asks for the saturation pressure, but a failed search must leave the caller's value in
    // place.
    EXPECT_EQ(t.P, 0.0);
  }
}

}  // namespace
}  // namespace valdrin::testing
