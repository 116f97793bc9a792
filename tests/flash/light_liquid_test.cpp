// The methane-rich liquid near methane's critical point. PR methane, CO2,
// H2S, n-hexadecane and water between 184 and 193 K and 33 to 44 bar split
// into four phases: a liquid of about 0.9 methane, one of about 0.65
// methane with the n-hexadecane, an H2S-rich liquid and water (or, with
// less H2S, three: the H2S stays in the two methane-bearing liquids). The
// methane-rich fluid there has two stationary points of the tangent-plane
// distance: a vapour of about 0.98 methane above the plane and the liquid
// of 0.9 methane below it. Every option and start once returned three of
// the liquids without the methane-rich one, or the vapour in its place:
// each a converged set whose own stability test ended at the vapour (above
// the plane, or the set's own vapour).
//
// Each success is judged here on its own (never by the library's stability
// test): substitution from the pure components and from light-liquid starts
// (pure methane mixed with each returned phase, on both roots) finds no
// trial below the phases' plane; the ln f of every component present agree
// between the phases by FUGACITY; and every option and start returns the
// same phases (four, or three where the row says so), of the lowest Gibbs
// energy among all the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "flash_fixture.hpp"
#include "library_fixture.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithms[] = {-2, -1, 0, 1, 2, 3, 4, 5};
// Twice the threshold of code -15 at load.
constexpr double kUnstable = -2e-8;
// Ten times the tolerance of code -6 at load.
constexpr double kLnfTolerance = 1e-6;

struct Row {
  std::string name;
  double T, P;
  std::vector<double> z;
  int phases = 4;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Each state with what the routes returned before: the liquid of about 0.9
// methane missing, and how far below their plane it lay.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // Options -1 and 0: three liquids; the liquid 5.9e-3 below.
      {"no_co2_191_6K", 191.59307186364478, 42.437992172385989,
       {0.27236306115662451, 0.0, 0.67476215798260342, 0.021999384471451815, 0.030875396389320197}},
      // Options 1 to 4: three liquids; the liquid 3.1e-3 below.
      {"co2_189_5K", 189.54719020423738, 39.877091738139548,
       {0.23104750750259884, 0.0060411861311419398, 0.68261317582097658, 0.017532823417273673,
        0.06276530712800886}},
      // Options -1 and 0: three liquids; the liquid 6.6e-3 below.
      {"no_co2_192_7K", 192.67766788636277, 43.748389868293984,
       {0.28355481199128163, 0.0, 0.63044024676306232, 0.02269446024014651, 0.063310481005509511}},
      // Options 1 to 4, the water the largest phase: three liquids; the
      // liquid 3.6e-3 below.
      {"water_rich_191_7K", 191.68613913616699, 41.231812110396703,
       {0.25780817315316668, 0.015162742149043075, 0.18687267805823821, 0.010148629167197248,
        0.53000777747235484}},
      // Every option: the vapour of 0.986 methane and three liquids; the
      // liquid 5.7e-4 below.
      {"vapour_in_its_place_184_3K", 184.30805476550745, 33.622456634675238,
       {0.16639245125774341, 0.0, 0.29881172890393753, 0.017326378359866758, 0.51746944147845231}},
      // Options -1 and 0: the vapour of 0.984 methane and three liquids; the
      // liquid 1.3e-3 below.
      {"vapour_in_its_place_185_8K", 185.77789224378029, 35.134439976041129,
       {0.16593367866037997, 0.0, 0.20856154424733567, 0.0039997507598906563, 0.6215050263323938}},
      // Options -1 to 4: the vapour of 0.978 methane, a liquid of 0.707
      // methane and water, G above the lowest by 3.5e-3; the liquid 7.8e-3
      // below. Three liquids: 0.647 and 0.892 methane, and water.
      {"vapour_and_two_liquids_188_5K", 188.49264055427869, 37.957382250746953,
       {0.58031283989419258, 0.0081654076675119116, 0.094223424865254785, 0.017818241990055723,
        0.29948008558298495},
       3},
  };
  return table;
}

std::vector<double> phase_of(const FlashOutcome& r, int k) {
  std::vector<double> x(r.nc);
  for (size_t i = 0; i < r.nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
  return x;
}

// The judge's starts beside the pure components: pure methane mixed with
// each phase at shares 1/4, 1/2 and 3/4 (the light-rich liquids between
// them).
std::vector<std::vector<double>> light_liquid_starts(const FlashOutcome& r) {
  std::vector<std::vector<double>> starts;
  for (int k = 0; k < r.nfas; ++k)
    for (double share : {0.25, 0.5, 0.75}) {
      std::vector<double> s = phase_of(r, k);
      for (double& v : s) v *= 1.0 - share;
      s[0] += share;
      starts.push_back(s);
    }
  return starts;
}

// The largest spread of ln f of a component present between the phases
// (infinite where a phase cannot be evaluated), and the Gibbs energy per
// mole of feed.
double lnf_spread(const Row& row, const FlashOutcome& r, double& G) {
  std::vector<std::vector<double>> lnf;
  double total = 0.0;
  for (int k = 0; k < r.nfas; ++k) {
    lnf.push_back(ln_fugacities(row.T, row.P, phase_of(r, k)));
    if (lnf.back().empty()) return INFINITY;
    total += r.beta[static_cast<size_t>(k)];
  }
  double spread = 0.0;
  G = 0.0;
  for (size_t i = 0; i < r.nc; ++i) {
    if (!(row.z[i] > 0.0)) continue;
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < r.nfas; ++k) {
      const size_t kk = static_cast<size_t>(k);
      lo = std::min(lo, lnf[kk][i]);
      hi = std::max(hi, lnf[kk][i]);
      if (r.x_of(static_cast<int>(i), k) > 0.0) G += r.beta[kk] / total * r.x_of(static_cast<int>(i), k) * lnf[kk][i];
    }
    spread = std::max(spread, hi - lo);
  }
  return spread;
}

using LightLiquid = LibraryTestWithParam<Row>;

TEST_P(LightLiquid, EveryOptionAndStartHoldsTheMethaneRichLiquid) {
  const Row& row = GetParam();
  const std::string file = fixture_path("multiphase_pr5.dat");
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  ASSERT_EQ(ierr, 0);
  struct Run {
    std::string label;
    FlashOutcome r;
    double G = INFINITY;
  };
  std::vector<Run> runs;
  double lowest = INFINITY;
  for (int algorithm : kAlgorithms)
    for (double start : {-1.0, 0.0}) {
      set_option(-1, algorithm);
      set_option(-2, start);
      Run run{"algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)),
              isosplit(row.T, row.P, row.z)};
      SCOPED_TRACE(run.label);
      ASSERT_EQ(run.r.iretc, 0);
      EXPECT_EQ(run.r.nfas, row.phases);
      EXPECT_LE(lnf_spread(row, run.r, run.G), kLnfTolerance);
      const JudgedTrial t = lowest_trial(row.T, row.P, phase_of(run.r, 0), light_liquid_starts(run.r));
      ASSERT_TRUE(t.tested);
      EXPECT_GE(t.tm, kUnstable);
      // The methane-rich liquid is among the phases.
      bool light_liquid = false;
      for (int k = 0; k < run.r.nfas; ++k) {
        double Z = 0.0;
        const std::vector<double> x = phase_of(run.r, k);
        if (!ln_fugacities(row.T, row.P, x, &Z).empty() && x[0] > 0.85 && x[0] < 0.95 && Z < 0.25)
          light_liquid = true;
      }
      EXPECT_TRUE(light_liquid);
      lowest = std::min(lowest, run.G);
      runs.push_back(run);
    }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.label);
    EXPECT_LE(run.G, lowest + 1e-10 * (1.0 + std::fabs(lowest)));
  }
}

INSTANTIATE_TEST_SUITE_P(States, LightLiquid, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
