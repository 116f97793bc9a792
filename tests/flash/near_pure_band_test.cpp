// Nearly pure feeds inside their narrow two-phase band: the flash must split
// them, under every algorithm and start, into a vapour and a liquid with equal
// fugacities, each stable; and a feed just outside the band stays whole. The
// stability of the feed and of the returned phases is judged independently
// (tangent_judge.hpp), never by the library's own stability test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "flash_fixture.hpp"
#include "near_pure_states.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithmCode = -1, kStartCode = -2;
// The fixed-structure flash runs first under any algorithm outside -1..4.
constexpr int kFixedStructureFirst = 5;

struct Phases {
  std::vector<std::vector<double>> x;   // mole fractions of each phase
  std::vector<std::vector<double>> lnf; // ln f of each phase, on its root of lower Gibbs energy
  std::vector<double> beta, Z;
};

Phases phases_of(double T, double P, const FlashOutcome& r) {
  Phases p;
  for (int k = 0; k < r.nfas; ++k) {
    std::vector<double> x(r.nc);
    for (size_t i = 0; i < r.nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
    double Z = 0.0;
    p.lnf.push_back(ln_fugacities(T, P, x, &Z));
    p.x.push_back(x);
    p.beta.push_back(r.beta[static_cast<size_t>(k)]);
    p.Z.push_back(Z);
  }
  return p;
}

// What is wrong with a two-phase result of the feed z (empty when nothing):
// two phases, the material balance, fugacities of every component present
// equal within dlnf_tolerance, a vapour and a liquid on roots of their own
// (Z apart), and each phase stable by the judge. weighted: the fugacity
// tolerance bounds min(x_i1, x_i2) |exp(d ln f) - 1|, the amount by which a
// component would move to equalise them, as the fixed-structure flash's own
// closing check does.
std::string split_fault(double T, double P, const std::vector<double>& z, const FlashOutcome& r,
                        double dlnf_tolerance, bool weighted = false) {
  std::ostringstream why;
  if (r.iretc != 0) return "iretc " + std::to_string(r.iretc);
  if (r.nfas != 2) return "nfas " + std::to_string(r.nfas);
  const Phases p = phases_of(T, P, r);
  if (p.lnf[0].empty() || p.lnf[1].empty()) return "a phase cannot be evaluated";
  double total = p.beta[0] + p.beta[1], feed = 0.0, worst = 0.0, balance = 0.0;
  for (double v : z) feed += v;
  for (size_t i = 0; i < z.size(); ++i) {
    balance = std::max(balance, std::fabs((p.beta[0] * p.x[0][i] + p.beta[1] * p.x[1][i]) / total - z[i] / feed));
    if (!(z[i] > 0.0)) continue;
    const double d = p.lnf[1][i] - p.lnf[0][i];
    worst = std::max(worst, weighted ? std::min(p.x[0][i], p.x[1][i]) * std::fabs(std::expm1(d)) : std::fabs(d));
  }
  if (balance > 1e-10) why << "material balance off by " << balance << "; ";
  if (!(worst <= dlnf_tolerance)) why << "fugacities apart by " << worst << "; ";
  if (!(std::fabs(std::log(p.Z[0] / p.Z[1])) > 0.1)) why << "both phases on one root (Z " << p.Z[0] << ", " << p.Z[1] << "); ";
  for (int k = 0; k < 2; ++k) {
    const JudgedTrial t = lowest_trial(T, P, p.x[static_cast<size_t>(k)]);
    if (!(t.tm >= kJudgeUnstable)) why << "phase " << k + 1 << " unstable, tm " << t.tm << "; ";
  }
  return why.str();
}

class NearPureBand : public NearPurePackageTest<BandState> {
 protected:
  void SetUp() override {
    NearPurePackageTest::SetUp();
    if (HasFatalFailure()) return;
    // The table's states are inside the band: the judge finds a phase below
    // the feed's tangent plane.
    const BandState& s = GetParam();
    ASSERT_LT(lowest_trial(s.T, s.P, s.z).tm, kJudgeUnstable) << "the state is not inside the band";
  }
};

TEST_P(NearPureBand, EveryAlgorithmAndStartSplitsTheFeed) {
  const BandState& s = GetParam();
  for (int algorithm = 0; algorithm <= 4; ++algorithm)
    for (double start : {-1.0, 0.0}) {
      SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)));
      set_option(kAlgorithmCode, algorithm);
      set_option(kStartCode, start);
      EXPECT_EQ(split_fault(s.T, s.P, s.z, isosplit(s.T, s.P, s.z), 1e-6), "");
    }
}

// The fixed-structure flash converges its split to its own tolerance, on
// the amounts a component would have to move.
TEST_P(NearPureBand, TheFixedStructureFlashSplitsTheFeed) {
  const BandState& s = GetParam();
  set_option(kAlgorithmCode, kFixedStructureFirst);
  EXPECT_EQ(split_fault(s.T, s.P, s.z, isosplit(s.T, s.P, s.z), 1e-4, true), "");
}

INSTANTIATE_TEST_SUITE_P(States, NearPureBand, ::testing::ValuesIn(band_states()),
                         [](const ::testing::TestParamInfo<BandState>& i) { return i.param.name; });

// Nearly pure liquids just below their bubble pressure, whose vapour of
// equilibrium holds less than 1e-10 of the feed, below the amount at which
// the open-structure and multiphase splits remove a phase. The fixed-structure
// flash, which holds a phase of 1e-16, finds the split; wherever it does,
// every algorithm option and start must return it (equal fugacities, each
// phase stable by the judge), and none may return the feed alone with
// status 0, which the library's own stability test (TANGENTCHECK) finds
// unstable. -1 is the answer only where no split is found.
class NearPureBubbleEdge : public ::testing::TestWithParam<BandState> {
 protected:
  void SetUp() override {
    reset_library_state();
    const BandState& s = GetParam();
    ASSERT_TRUE(load_near_pure_package(s.package));
    ASSERT_LT(lowest_trial(s.T, s.P, s.z).tm, kJudgeUnstable) << "the judge finds the feed stable";
    double total = 0.0;
    for (double v : s.z) total += v;
    std::vector<double> x = s.z;
    for (double& v : x) v /= total;
    ASSERT_EQ(tangent_check(s.T, s.P, x).status, 2) << "TANGENTCHECK does not find the feed unstable";
  }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

TEST_P(NearPureBubbleEdge, EveryAlgorithmAndStartReturnsTheSplitOrFails) {
  const BandState& s = GetParam();
  set_option(kAlgorithmCode, kFixedStructureFirst);
  const std::string fixed = split_fault(s.T, s.P, s.z, isosplit(s.T, s.P, s.z), 1e-6);
  const bool split_found = fixed.empty();
  // -2 and 5 run the fixed-structure flash first; -1 and 0 the multiphase
  // flash; 1 to 4 the open-structure flash (volume or pressure form).
  for (int algorithm : {-2, -1, 0, 1, 2, 3, 4, 5})
    for (double start : {-1.0, 0.0}) {
      SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)));
      set_option(kAlgorithmCode, algorithm);
      set_option(kStartCode, start);
      const FlashOutcome r = isosplit(s.T, s.P, s.z);
      if (r.iretc == 0 && r.nfas == 1) {
        ADD_FAILURE() << "the feed alone with status 0";
      } else if (r.iretc == -1 && !split_found) {
        continue;  // no split found by any route: not converged is the answer
      } else {
        EXPECT_EQ(split_fault(s.T, s.P, s.z, r, 1e-6), "");
      }
    }
  // The states are chosen where the fixed-structure flash splits the feed.
  EXPECT_EQ(fixed, "");
}

INSTANTIATE_TEST_SUITE_P(States, NearPureBubbleEdge, ::testing::ValuesIn(bubble_edge_states()),
                         [](const ::testing::TestParamInfo<BandState>& i) { return i.param.name; });

// A grid across the band of nearly pure feeds of each package: pressures
// from a fifth of the band's width below the dew pressure to a fifth above
// the bubble pressure (in ln P), the band located by the library's own
// saturation pressures of the feed. Every flash succeeds; where the judge finds the
// feed unstable the flash splits it correctly, and where it finds nothing
// below the plane the feed stays whole.
struct GridFamily {
  const char* name;
  NearPurePackage package;
  int main, trace;  // 0-based component indices
  std::vector<double> temperatures, traces;
};

std::vector<GridFamily> grid_families() {
  using enum NearPurePackage;
  return {
      {"PR_methane_with_butane", Pr, 0, 1, {152.0, 168.0, 184.0}, {1e-9, 1e-6, 1e-3}},
      {"PR_butane_with_methane", Pr, 1, 0, {300.0, 380.0, 418.0}, {1e-6, 1e-4}},
      {"PCSAFT_methane_with_butane", PcSaft, 0, 1, {160.0, 180.0}, {1e-7, 1e-5}},
      {"PCSAFT_decane_with_butane", PcSaft, 2, 1, {480.0, 600.0}, {1e-5, 1e-3}},
      {"CPA_butane_with_methane", Cpa, 2, 1, {330.0, 410.0}, {1e-6, 1e-4}},
  };
}

constexpr double kPositions[] = {-0.2, -0.02, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 1.02, 1.2};

// The band's pressures of the feed at T (dew, bubble); false where either
// saturation pressure fails.
bool band_of(double T, std::vector<double> z, double& P_dew, double& P_bubble) {
  int32_t nc = static_cast<int32_t>(z.size()), e_dew = -1, e_bubble = -1;
  double lnK[3], Tc = T;
  DEWPOINTPRESSURE(&nc, &Tc, &P_dew, z.data(), &e_dew, lnK);
  BUBBLEPOINTPRESSURE(&nc, &Tc, &P_bubble, z.data(), &e_bubble, lnK);
  return e_dew == 0 && e_bubble == 0;
}

TEST(NearPureGrid, EverySuccessIsRightAndNothingFails) {
  ScopedTempDir dir;
  long states = 0, failures = 0, splits = 0, wrong = 0;
  for (const GridFamily& f : grid_families()) {
    reset_library_state();
    ASSERT_TRUE(load_near_pure_package(f.package)) << f.name;
    for (double T : f.temperatures)
      for (double t : f.traces) {
        std::vector<double> z(3, 0.0);
        z[static_cast<size_t>(f.main)] = 1.0 - t;
        z[static_cast<size_t>(f.trace)] = t;
        int32_t nc = 3, e_dew = -1, e_bubble = -1;
        double P_dew = 0.0, P_bubble = 0.0, lnK[3];
        double Tc = T;
        DEWPOINTPRESSURE(&nc, &Tc, &P_dew, z.data(), &e_dew, lnK);
        BUBBLEPOINTPRESSURE(&nc, &Tc, &P_bubble, z.data(), &e_bubble, lnK);
        ASSERT_EQ(e_dew, 0) << f.name << " T " << T << " trace " << t;
        ASSERT_EQ(e_bubble, 0) << f.name << " T " << T << " trace " << t;
        for (double position : kPositions) {
          const double P = P_dew * std::pow(P_bubble / P_dew, position);
          ++states;
          const FlashOutcome r = isosplit(T, P, z);
          if (r.iretc != 0) {
            ++failures;
            ADD_FAILURE() << f.name << " T " << T << " trace " << t << " P " << P << ": iretc " << r.iretc;
            continue;
          }
          const double tm = lowest_trial(T, P, z).tm;
          std::string why;
          if (r.nfas >= 2) {
            ++splits;
            why = split_fault(T, P, z, r, 1e-6);
          } else if (tm < kJudgeUnstable) {
            why = "one phase, but a trial lies " + std::to_string(tm) + " below the plane";
          }
          if (r.nfas >= 2 && !(tm < 0.0)) why += "split, but no trial lies below the plane";
          if (!why.empty()) {
            ++wrong;
            ADD_FAILURE() << f.name << " T " << T << " trace " << t << " P " << P << " (position " << position
                          << " of the band): " << why;
          }
        }
      }
  }
  // Every state of the grid is flashed; about half of them lie inside a band.
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(splits, states / 3);
}

// The same grid under every algorithm option and start, with a trace of
// 1e-6 at one temperature of each family: one answer whatever the option.
// Every success that splits the feed is right (split_fault), a feed is
// returned whole only where the judge finds nothing below its plane by
// more than twice the threshold of code -15, and every success has as many
// phases as the default's success. Failures are counted: only where the
// default fails too or the feed is not split by the default.
TEST(NearPureGrid, EveryOptionAndStartGivesOneAnswer) {
  ScopedTempDir dir;
  long flashes = 0, failures = 0, wrong = 0;
  for (const GridFamily& f : grid_families()) {
    reset_library_state();
    ASSERT_TRUE(load_near_pure_package(f.package)) << f.name;
    const double T = f.temperatures[f.temperatures.size() / 2];
    std::vector<double> z(3, 0.0);
    z[static_cast<size_t>(f.main)] = 1.0 - 1e-6;
    z[static_cast<size_t>(f.trace)] = 1e-6;
    double P_dew = 0.0, P_bubble = 0.0;
    ASSERT_TRUE(band_of(T, z, P_dew, P_bubble)) << f.name;
    for (double position : kPositions) {
      const double P = P_dew * std::pow(P_bubble / P_dew, position);
      set_option(kAlgorithmCode, 4);
      set_option(kStartCode, -1);
      const FlashOutcome reference = isosplit(T, P, z);
      const double tm = lowest_trial(T, P, z).tm;
      for (int algorithm = -2; algorithm <= 5; ++algorithm)
        for (double start : {-1.0, 0.0}) {
          set_option(kAlgorithmCode, algorithm);
          set_option(kStartCode, start);
          const FlashOutcome r = isosplit(T, P, z);
          ++flashes;
          const std::string where = std::string(f.name) + " T " + std::to_string(T) + " P " + std::to_string(P) +
                                    " algorithm " + std::to_string(algorithm) + " start " +
                                    std::to_string(static_cast<int>(start)) + ": ";
          if (r.iretc != 0) {
            ++failures;
            continue;
          }
          std::string why;
          if (r.nfas >= 2)
            why = split_fault(T, P, z, r, algorithm >= -1 && algorithm <= 4 ? 1e-6 : 1e-4,
                              !(algorithm >= -1 && algorithm <= 4));
          else if (tm < 2.0 * -1e-8)
            why = "one phase, but a trial lies " + std::to_string(tm) + " below the plane";
          if (reference.iretc == 0 && r.nfas != reference.nfas)
            why += "; " + std::to_string(r.nfas) + " phases, the default " + std::to_string(reference.nfas);
          if (!why.empty()) {
            ++wrong;
            ADD_FAILURE() << where << why;
          }
        }
    }
  }
  reset_library_state();
  std::cout << "every option and start over the band: " << flashes << " flashes, " << failures << " failures\n";
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failures, 0);
}

// Nearly pure feeds of every package the tests use (every one of two or
// more components: the fixtures of the nearly pure and the multiphase
// tests, the packages of examples/ and examples/packages/), at random
// between their own dew and bubble pressures (2 % to 98 % of the band in
// ln P, the band located by the library's saturation pressures of the
// feed): one main component at 0.45 to 0.99 of its critical temperature
// with one or two traces of 1e-11 to 1e-5. Judged here, under every
// algorithm option and start: where the split made here from the judge's
// lowest trial lowers G/RT by more than 1e-12 (relative to 1 + |G/RT|;
// nearer, the rounding of the evaluations decides either way), the flash
// returns two phases whose trial-side share is the split's within 2 % of
// its smaller share; no split has a Gibbs energy above the feed's by more
// than that; every success keeps ln f of every component present within
// 1e-6; and every flash succeeds.
TEST(NearPureGrid, EveryPackageReturnsTheSplitOfLowerGibbsEnergyUnderEveryOption) {
  ScopedTempDir dir;
  const char* packages[] = {
      "tests/fixtures/near_pure_pr.dat",         "tests/fixtures/near_pure_pcsaft.dat",
      "tests/fixtures/near_pure_cpa.dat",        "tests/fixtures/multiphase_pr5.dat",
      "tests/fixtures/multiphase_pr6.dat",       "examples/example_package.dat",
      "examples/methane_butane_srk.dat",         "examples/natural_gas_srk.dat",
      "examples/water_ethanol_hexane_cpa.dat",   "examples/packages/alkanes_gases_pcsaft.dat",
      "examples/packages/natural_gas_pr.dat",    "examples/packages/water_alcohols_alkanes_cpa.dat",
      "examples/packages/water_alcohols_pcsaft.dat",
  };
  constexpr unsigned kSeed = 10;
  constexpr int kStatesPerPackage = 12;
  long states = 0, splits = 0, flashes = 0;
  for (size_t p = 0; p < std::size(packages); ++p) {
    reset_library_state();
    const std::string file = source_path(packages[p]);
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ASSERT_EQ(ierr, 0) << file;
    std::mt19937_64 rng(kSeed + p * 7919);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    int found = 0;
    for (int tries = 0; found < kStatesPerPackage && tries < 20 * kStatesPerPackage; ++tries) {
      const int main = static_cast<int>(uniform(rng) * nc) % nc;
      const int32_t one = 1, tc_code = 16, index = main + 1;
      double Tc = 0.0;
      GETPARAMETER(&one, &tc_code, &index, &Tc);
      if (!(Tc > 0.0)) continue;
      double T = Tc * (0.45 + 0.54 * uniform(rng));
      std::vector<double> z(static_cast<size_t>(nc), 0.0);
      const int traces = 1 + (uniform(rng) < 0.5 ? 1 : 0);
      double trace_sum = 0.0;
      for (int t = 0; t < traces; ++t) {
        const int j = static_cast<int>(uniform(rng) * nc) % nc;
        if (j == main) continue;
        const double v = std::pow(10.0, -11.0 + 6.0 * uniform(rng));
        z[static_cast<size_t>(j)] += v;
        trace_sum += v;
      }
      if (trace_sum == 0.0) continue;
      z[static_cast<size_t>(main)] = 1.0 - trace_sum;
      set_option(kAlgorithmCode, 4);
      set_option(kStartCode, -1);
      double P_dew = 0.0, P_bubble = 0.0;
      int32_t e_dew = -1, e_bubble = -1;
      std::vector<double> lnK(z.size());
      DEWPOINTPRESSURE(&nc, &T, &P_dew, z.data(), &e_dew, lnK.data());
      BUBBLEPOINTPRESSURE(&nc, &T, &P_bubble, z.data(), &e_bubble, lnK.data());
      if (e_dew != 0 || e_bubble != 0 || !(P_bubble > P_dew)) continue;
      const double P = P_dew * std::pow(P_bubble / P_dew, 0.02 + 0.96 * uniform(rng));
      int feed_root = 0;
      const double g_feed = lower_root_gibbs(T, P, z, &feed_root);
      if (!std::isfinite(g_feed)) continue;
      ++found;
      ++states;
      const double rounding = 1e-12 * (1.0 + std::fabs(g_feed));
      const JudgedTrial trial = lowest_trial(T, P, z);
      JudgedSplit split;
      if (trial.tm < 0.0 && !trial.x.empty()) split = split_with_trial(T, P, z, trial.x, feed_root, trial.root);
      const bool splits_here = split.converged && split.gibbs < g_feed - rounding;
      splits += splits_here ? 1 : 0;
      std::ostringstream where;
      where.precision(17);
      where << packages[p] << " T " << T << " P " << P << " z";
      for (double v : z) where << " " << v;
      for (int algorithm = -2; algorithm <= 5; ++algorithm)
        for (double start : {-1.0, 0.0}) {
          set_option(kAlgorithmCode, algorithm);
          set_option(kStartCode, start);
          const FlashOutcome r = isosplit(T, P, z);
          ++flashes;
          const std::string label = where.str() + ", algorithm " + std::to_string(algorithm) + ", start " +
                                    std::to_string(static_cast<int>(start)) + ": ";
          if (r.iretc != 0) {
            ADD_FAILURE() << label << "iretc " << r.iretc;
            continue;
          }
          double g = 0.0, total = 0.0, spread = 0.0;
          std::vector<std::vector<double>> lnf(static_cast<size_t>(r.nfas));
          std::vector<std::vector<double>> x(static_cast<size_t>(r.nfas));
          for (int k = 0; k < r.nfas; ++k) {
            std::vector<double>& xk = x[static_cast<size_t>(k)];
            xk.resize(z.size());
            for (size_t i = 0; i < z.size(); ++i) xk[i] = r.x_of(static_cast<int>(i), k);
            g += r.beta[static_cast<size_t>(k)] * lower_root_gibbs(T, P, xk, nullptr, &lnf[static_cast<size_t>(k)]);
            total += r.beta[static_cast<size_t>(k)];
          }
          g /= total;
          for (size_t i = 0; i < z.size(); ++i)
            for (int k = 1; k < r.nfas && z[i] > 0.0; ++k)
              spread = std::max(spread, std::fabs(lnf[static_cast<size_t>(k)][i] - lnf[0][i]));
          std::ostringstream why;
          if (!(spread <= 1e-6)) why << "ln f apart by " << spread << "; ";
          if (r.nfas > 1 && !(g <= g_feed + rounding)) why << "a split of G/RT " << g - g_feed << " above the feed's; ";
          if (splits_here && r.nfas == 1) why << "one phase, where a split lowers G/RT by " << g_feed - split.gibbs;
          if (splits_here && r.nfas == 2) {
            // The returned phase nearest the trial side of the split made here.
            int k_trial = 0;
            double nearest = INFINITY;
            for (int k = 0; k < 2; ++k) {
              double apart = 0.0;
              for (size_t i = 0; i < z.size(); ++i)
                apart += std::fabs(x[static_cast<size_t>(k)][i] - split.trial_side[i]);
              if (apart < nearest) {
                nearest = apart;
                k_trial = k;
              }
            }
            const double share = r.beta[static_cast<size_t>(k_trial)] / total;
            const double smaller = std::min(split.trial_share, 1.0 - split.trial_share);
            if (!(std::fabs(share - split.trial_share) <= 0.02 * smaller + 1e-12))
              why << "the trial side holds " << share << " of the feed, in the split made here "
                  << split.trial_share;
          }
          if (!why.str().empty()) ADD_FAILURE() << label << why.str();
        }
    }
  }
  reset_library_state();
  std::cout << "nearly pure feeds of every package: " << states << " states (" << splits << " split here), "
            << flashes << " flashes\n";
  EXPECT_GT(splits, states / 2);
}

}  // namespace
}  // namespace valdrin::testing
