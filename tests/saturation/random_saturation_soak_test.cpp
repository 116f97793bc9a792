// Long random runs of the four saturation exports, kept out of the regular
// suite: they build as build/release/tests/saturation/saturation_soak. Four
// packages (point_checks.hpp), a quarter of the points of each kind:
//   PR methane / n-butane / n-decane, 100,000 points;
//   PC-SAFT methane / n-butane / n-decane, 20,000 points;
//   CPA water / methane / n-butane, 40,000 points;
//   CPA water / methanol, 20,000 points.
// Feeds are spread evenly over the composition simplex, and a quarter of
// them carry one or two traces of 1e-3 down to 1e-14; the pressure kinds
// run at temperatures spread evenly over a range of the package's (150 to
// 600 K for the alkanes, 250 to 650 K for water / methane / n-butane, 150 to
// 500 K for water / methanol), the temperature kinds at pressures spread
// evenly in ln P from 1e-6 bar (1e-9 bar for water / methanol) to 300 bar.
// VALDRIN_SOAK_POINTS scales every run (a multiplier, default 1);
// VALDRIN_SOAK_PACKAGES picks packages by the initial of their model (P PR,
// S PC-SAFT, C CPA water / methane / n-butane, W water / methanol; default
// all).
// VALDRIN_SOAK_TRACES sets the share of feeds with traces (default 0.25);
// VALDRIN_SOAK_SEED the seed of the random points (default 20240923), so
// that a long run can be split over processes.
// Every success is checked on its own at the point returned (check_point:
// the incipient phase sums to one within 1e-8, both phases on roots of their
// own kind, fugacities equal within 1e-6 in ln f, two distinct phases, no
// split by ISOSPLIT into a vapour and a liquid, and a feed that TANGENTCHECK
// does not find unstable by more than 1e-6). A wrong success is counted
// under the first of: no root of its kind for a phase (or the liquid not
// the denser by Z); a point between two liquids (the liquid not the denser
// by mass); a temperature below 30 K; a pressure above 1e4 bar; a split
// or two phases that are one; an unstable feed; an incipient phase that
// does not sum to one; unequal fugacities. Feeds that ISOSPLIT splits at
// their point for a second liquid (a liquid feed that separates, a vapour
// from which another liquid drops out first) are counted apart. Both must
// be zero. The report gives the longest time of one call and the number of
// calls over 50 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "point_checks.hpp"
#include "saturation_fixture.hpp"

namespace valdrin::testing {
namespace {

enum WrongClass {
  ROOTS,
  LIQUID_LIQUID,
  FEW_KELVIN,
  HUGE_PRESSURE,
  ONE_PHASE_OR_SPLIT,
  UNSTABLE,
  UNBALANCED,
  FUGACITIES,
  CLASSES
};
const char* const kClassNames[CLASSES] = {"no root of its kind", "liquid-liquid point", "below 30 K",
                                          "above 1e4 bar",       "one phase or split",  "unstable feed",
                                          "unbalanced",          "unequal fugacities"};

WrongClass classify(const Point& p, const PointVerdict& v) {
  if (v.why.rfind("roots", 0) == 0 || v.why.rfind("the liquid", 0) == 0) return ROOTS;
  if (v.why.rfind("a liquid-liquid", 0) == 0) return LIQUID_LIQUID;
  if (p.T < 30.0) return FEW_KELVIN;
  if (p.P > 1e4) return HUGE_PRESSURE;
  if (v.why.rfind("ISOSPLIT", 0) == 0 || v.why.rfind("the two phases", 0) == 0) return ONE_PHASE_OR_SPLIT;
  if (v.why.rfind("TANGENTCHECK", 0) == 0) return UNSTABLE;
  if (v.why.rfind("the incipient", 0) == 0) return UNBALANCED;
  return FUGACITIES;
}

std::string feed_text(const std::vector<double>& z) {
  std::ostringstream feed;
  feed << std::setprecision(17) << z[0];
  for (size_t i = 1; i < z.size(); ++i) feed << ", " << z[i];
  return feed.str();
}

struct SoakCase {
  Package package;
  char initial;
  long points;
  double t_lo, t_hi, p_lo, p_hi;
};

void PrintTo(const SoakCase& c, std::ostream* os) { *os << package_name(c.package); }

using SaturationSoak = ::testing::TestWithParam<SoakCase>;

// A call slower than this is counted (not failed: a loaded machine slows
// every call).
constexpr double kSlowCall = 0.05;

TEST_P(SaturationSoak, NoWrongSuccess) {
  const SoakCase& c = GetParam();
  const char* only = std::getenv("VALDRIN_SOAK_PACKAGES");
  if (only && !std::strchr(only, c.initial)) GTEST_SKIP() << "not among VALDRIN_SOAK_PACKAGES";
  ASSERT_TRUE(load_package(c.package));
  const char* scale = std::getenv("VALDRIN_SOAK_POINTS");
  const long n = static_cast<long>(static_cast<double>(c.points) * (scale ? std::atof(scale) : 1.0));
  const char* traces = std::getenv("VALDRIN_SOAK_TRACES");
  const double trace_share = traces ? std::atof(traces) : 0.25;
  const char* seed = std::getenv("VALDRIN_SOAK_SEED");
  std::mt19937_64 random(seed ? std::strtoull(seed, nullptr, 10) : 20240923);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  long successes[4] = {}, failures[4] = {}, wrong[4] = {}, second_liquid[4] = {}, classes[CLASSES] = {};
  double worst_right = 0.0, longest = 0.0;
  long slow = 0;  // calls over kSlowCall
  for (long k = 0; k < n; ++k) {
    const Kind kind = static_cast<Kind>(k % 4);
    const int ki = static_cast<int>(kind);
    const bool pressure = kind == Kind::BubbleP || kind == Kind::DewP;
    const double fixed = pressure ? c.t_lo + (c.t_hi - c.t_lo) * u(random) : c.p_lo * std::pow(c.p_hi / c.p_lo, u(random));
    // Exponential variates, normalised: uniform over the simplex.
    std::vector<double> z(3);
    double sum = 0.0;
    for (double& v : z) sum += (v = -std::log(1.0 - u(random)));
    for (double& v : z) v /= sum;
    if (u(random) < trace_share) {
      const size_t i = static_cast<size_t>(3.0 * u(random)) % 3;
      z[i] = std::pow(10.0, -3.0 - 11.0 * u(random));
      if (u(random) < 0.3) z[(i + 1) % 3] = std::pow(10.0, -3.0 - 11.0 * u(random));
      if (c.package == Package::CpaWaterMethanol) z.resize(2);
    } else if (c.package == Package::CpaWaterMethanol) {
      z.resize(2);
    }
    const auto started = std::chrono::steady_clock::now();
    const Point p = solve(kind, fixed, z);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    longest = std::max(longest, took);
    if (took > kSlowCall) ++slow;
    if (p.ierr != 0) {
      ++failures[ki];
      continue;
    }
    ++successes[ki];
    const PointVerdict v = check_point(kind, p, z);
    if (v.why.empty()) {
      worst_right = std::max(worst_right, v.worst_lnf);
      if (v.splits_with_another_liquid && ++second_liquid[ki] <= 5)
        ADD_FAILURE() << std::setprecision(17) << kind_name(kind) << " at " << fixed << ", z (" << feed_text(z)
                      << "): T " << p.T << " P " << p.P << ": the feed splits there for a second liquid";
      continue;
    }
    ++classes[classify(p, v)];
    if (++wrong[ki] <= 5) {
      ADD_FAILURE() << std::setprecision(17) << kind_name(kind) << " at " << fixed << ", z (" << feed_text(z)
                    << "): T " << p.T << " P " << p.P << ": " << v.why;
    }
  }
  std::ostringstream report;
  report << package_name(c.package) << ", " << n << " points:\n";
  for (int ki = 0; ki < 4; ++ki)
    report << "  " << kind_name(static_cast<Kind>(ki)) << ": " << successes[ki] << " successes (" << wrong[ki]
           << " wrong, " << second_liquid[ki] << " of a feed that splits for a second liquid), " << failures[ki]
           << " failures\n";
  report << "  wrong by class:";
  for (int w = 0; w < CLASSES; ++w) report << " " << kClassNames[w] << " " << classes[w] << ";";
  report << "\n  largest |d ln f| of a right success: " << worst_right << "\n  longest call: " << longest * 1e3
         << " ms; " << slow << " calls over " << kSlowCall * 1e3 << " ms\n";
  std::cout << report.str();
  for (long w : wrong) EXPECT_EQ(w, 0);
  for (long w : second_liquid) EXPECT_EQ(w, 0);
}

INSTANTIATE_TEST_SUITE_P(Packages, SaturationSoak,
                         ::testing::Values(SoakCase{Package::PrAlkanes, 'P', 100000, 150.0, 600.0, 1e-6, 300.0},
                                           SoakCase{Package::PcSaftAlkanes, 'S', 20000, 150.0, 600.0, 1e-6, 300.0},
                                           SoakCase{Package::CpaWaterMethaneButane, 'C', 40000, 250.0, 650.0, 1e-6,
                                                    300.0},
                                           SoakCase{Package::CpaWaterMethanol, 'W', 20000, 150.0, 500.0, 1e-9, 300.0}),
                         [](const ::testing::TestParamInfo<SoakCase>& i) { return package_name(i.param.package); });

}  // namespace
}  // namespace valdrin::testing
