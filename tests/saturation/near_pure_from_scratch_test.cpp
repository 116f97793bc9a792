// Saturation points of nearly pure feeds (methane with traces of n-butane and
// n-decane) solved from scratch: each export called with 0 for the quantity
// it solves for returns the point the feed meets first as it approaches from
// its own phase (the highest dew temperature, the lowest dew pressure, the
// lowest bubble temperature, the highest bubble pressure). The points are
// checked independently: equal fugacities of the feed and its incipient
// phase, the feed stable at the point and stable just outside it, where it
// is still its own phase (tangent_judge.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "library_state.hpp"
#include "near_pure_states.hpp"
#include "saturation_fixture.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

struct FromScratch {
  std::string name;
  NearPurePackage package;
  Kind kind;
  double fixed;           // P [bar] of the temperature kinds, T [K] of the pressure kinds
  std::vector<double> z;  // methane, n-butane, n-decane
  double expected;        // the point first met, as a start elsewhere finds it
};
void PrintTo(const FromScratch& c, std::ostream* os) { *os << c.name; }

std::vector<FromScratch> cases() {
  using enum NearPurePackage;
  return {
      // The band of methane at 32.6 bar: from scratch no point was found,
      // where a start at 300 K gives the dew point.
      {"PR_dew_T_in_the_band_of_methane", Pr, Kind::DewT, 32.575812, {0.9999986910, 1.2989e-6, 1.00781e-8},
       179.648470},
      // The n-decane trace condenses first, far above methane's band; from
      // scratch a point below the feed's bubble temperature was found (and
      // is refused), or none.
      {"PR_dew_T_where_the_decane_trace_condenses", Pr, Kind::DewT, 41.2, {0.99999126226, 8.7034e-6, 5.1343e-7},
       209.149128},
      {"PR_dew_T_of_a_decane_trace_at_39_bar", Pr, Kind::DewT, 38.989222, {0.999999554, 2.13349e-7, 2.32683e-7},
       202.632016},
      {"PCSAFT_dew_T_in_the_band_of_methane", PcSaft, Kind::DewT, 40.939449, {0.999996236, 3.70832e-6, 5.54147e-8},
       186.910567},
      // Two dew temperatures: at 189.67 K the n-decane-rich liquid that forms
      // on cooling from 218.09 K vanishes into the dense feed. From scratch
      // the lower one was returned.
      {"PR_dew_T_the_upper_of_two", Pr, Kind::DewT, 44.250063, {0.999962537, 3.60827e-5, 1.38027e-6}, 218.090024},
      // Two dew pressures: compressed from a vacuum, the feed forms an
      // n-decane-rich liquid at 0.256 bar; from scratch the one at 32.2 bar,
      // in the band of methane, was returned.
      {"PR_dew_P_the_lower_of_two", Pr, Kind::DewP, 185.058470, {0.9999702089, 2.97767e-5, 1.44369e-8}, 0.255975894},
      {"PR_bubble_T", Pr, Kind::BubbleT, 30.0, {0.99999, 1e-5, 0.0}, 177.035273},
      {"PCSAFT_bubble_T_with_decane", PcSaft, Kind::BubbleT, 25.0, {0.9999, 0.0, 1e-4}, 171.873287},
      {"PCSAFT_bubble_P", PcSaft, Kind::BubbleP, 170.0, {0.999, 0.001, 0.0}, 23.3445537},
  };
}

using NearPureFromScratch = NearPurePackageTest<FromScratch>;

TEST_P(NearPureFromScratch, ThePointFirstMetOnTheApproach) {
  const FromScratch& c = GetParam();
  const bool pressure = c.kind == Kind::BubbleP || c.kind == Kind::DewP;
  const bool dew = c.kind == Kind::DewT || c.kind == Kind::DewP;
  const Point p = solve(c.kind, c.fixed, c.z);
  ASSERT_EQ(p.ierr, 0);
  const double value = pressure ? p.P : p.T;
  EXPECT_NEAR(value, c.expected, 2e-6 * c.expected);

  // The feed is stable at the point (its incipient phase lies on its plane).
  EXPECT_GE(lowest_trial(p.T, p.P, c.z).tm, kJudgeUnstable) << "the feed is unstable at the point";

  // Just outside the point, on the side of the feed's own phase (higher
  // temperatures from a dew temperature, lower pressures from a dew
  // pressure, and the reverse for bubble points), nothing lies below the
  // feed's tangent plane.
  const double out = (dew != pressure) ? 1.0 : -1.0;
  const double outside = value * std::exp(out * 1e-4);
  const double T_out = pressure ? p.T : outside, P_out = pressure ? outside : p.P;
  EXPECT_GE(lowest_trial(T_out, P_out, c.z).tm, -1e-9) << "a two-phase region lies just outside the point";
}

// The incipient phase of the point lies on the other root, with the feed's
// fugacities: checked through the evaluations of both phases on their roots.
TEST_P(NearPureFromScratch, TheIncipientPhaseHasTheFeedsFugacities) {
  const FromScratch& c = GetParam();
  const bool dew = c.kind == Kind::DewT || c.kind == Kind::DewP;
  const Point p = solve(c.kind, c.fixed, c.z);
  ASSERT_EQ(p.ierr, 0);
  double feed_sum = 0.0;
  for (double v : c.z) feed_sum += v;
  std::vector<double> incipient(c.z.size(), 0.0);
  double sum = 0.0;
  for (size_t i = 0; i < c.z.size(); ++i)
    if (c.z[i] > 0.0) sum += incipient[i] = c.z[i] / feed_sum * std::exp(dew ? -p.lnK[i] : p.lnK[i]);
  EXPECT_NEAR(sum, 1.0, 1e-8);
  const PhaseState feed = phase(dew ? -1 : 1, p.T, p.P, c.z);
  const PhaseState other = phase(dew ? 1 : -1, p.T, p.P, incipient);
  ASSERT_EQ(feed.retroot, 1);
  ASSERT_EQ(other.retroot, 1);
  for (size_t i = 0; i < c.z.size(); ++i) {
    if (!(c.z[i] > 0.0)) continue;
    const double d = std::log(incipient[i]) + other.lnphi[i] - std::log(c.z[i] / feed_sum) - feed.lnphi[i];
    EXPECT_NEAR(d, 0.0, 1e-6) << "component " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Points, NearPureFromScratch, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<FromScratch>& i) { return i.param.name; });

// Input that describes no nearly pure feed at a state, given to the four
// exports from scratch: each fails, writes NaN into the quantity solved for
// and nothing past the nc entries of lnK, and the package still gives the
// dew temperature of the first row afterwards.
TEST(NearPureFromScratchInput, BadInputFailsAndThePackageStillAnswers) {
  ScopedTempDir dir;
  reset_library_state();
  ASSERT_TRUE(load_near_pure_package(NearPurePackage::Pr));
  const double nan = std::nan("");
  struct Bad {
    const char* name;
    std::vector<double> z;
    double fixed;  // P of the temperature kinds, T of the pressure kinds
    int32_t nc;
  };
  const std::vector<double> feed = {0.9999986910, 1.2989e-6, 1.00781e-8};
  const std::vector<Bad> bad = {
      {"a trace that is not a number", {0.9999986910, nan, 1.00781e-8}, 32.575812, 3},
      {"a negative trace", {0.9999986910, -1.2989e-6, 1.00781e-8}, 32.575812, 3},
      {"no amount", {0.0, 0.0, 0.0}, 32.575812, 3},
      {"an infinite main component", {INFINITY, 1.2989e-6, 1.00781e-8}, 32.575812, 3},
      {"a fixed value that is not a number", feed, nan, 3},
      {"a negative fixed value", feed, -32.575812, 3},
      {"a fixed value of zero", feed, 0.0, 3},
      {"an infinite fixed value", feed, INFINITY, 3},
      {"nc zero", feed, 32.575812, 0},
      {"nc not the package's", feed, 32.575812, 2},
  };
  constexpr double kUnwritten = 7.25;
  for (const Bad& b : bad)
    for (Kind kind : {Kind::DewT, Kind::BubbleT, Kind::DewP, Kind::BubbleP}) {
      SCOPED_TRACE(std::string(b.name) + ", kind " + std::to_string(static_cast<int>(kind)));
      const bool pressure = kind == Kind::BubbleP || kind == Kind::DewP;
      // The fixed value of the pressure kinds is a temperature: the same
      // bad values, moved to about 180 K.
      const double fixed = pressure && std::isfinite(b.fixed) && b.fixed > 0.0 ? 180.0 : b.fixed;
      double T = pressure ? fixed : 0.0, P = pressure ? 0.0 : fixed;
      std::vector<double> lnK(5, kUnwritten);
      int32_t nc = b.nc, ierr = -99;
      switch (kind) {
        case Kind::DewT: DEWPOINTTEMPERATURE(&nc, &T, &P, b.z.data(), &ierr, lnK.data()); break;
        case Kind::BubbleT: BUBBLEPOINTTEMPERATURE(&nc, &T, &P, b.z.data(), &ierr, lnK.data()); break;
        case Kind::DewP: DEWPOINTPRESSURE(&nc, &T, &P, b.z.data(), &ierr, lnK.data()); break;
        case Kind::BubbleP: BUBBLEPOINTPRESSURE(&nc, &T, &P, b.z.data(), &ierr, lnK.data()); break;
      }
      EXPECT_NE(ierr, 0);
      if (b.nc == 3) {
        EXPECT_TRUE(std::isnan(pressure ? P : T));
      }
      for (size_t i = static_cast<size_t>(std::max(b.nc, 0)); i < lnK.size(); ++i) EXPECT_EQ(lnK[i], kUnwritten);
    }
  const Point p = solve(Kind::DewT, 32.575812, feed);
  ASSERT_EQ(p.ierr, 0);
  EXPECT_NEAR(p.T, 179.648470, 2e-6 * 179.648470);
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
