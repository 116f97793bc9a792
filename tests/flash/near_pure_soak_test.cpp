// Long random runs of the flash (the default algorithm, or the one
// VALDRIN_SOAK_ALGORITHM sets) that judge its phase count independently,
// kept out of the regular suite (part of flash_soak; run them alone with
// --gtest_filter='*NearPureSoak*'): 1,000,000 flashes of
// each of the three packages of near_pure_states.hpp (PR and PC-SAFT
// methane / n-butane / n-decane, CPA water / methane / n-butane), 35 % of
// them nearly pure feeds (one component, with one or two traces of 1e-8 to
// 1e-3) at pressures inside their two-phase band (half of them) or within
// 1 % of it, the
// band located by the library's own dew and bubble pressures, the rest feeds
// spread over the composition triangle at random states.
// VALDRIN_SOAK_FLASHES scales every run (a multiplier, default 1);
// VALDRIN_SOAK_SEED sets the seed (default 20261216), so that a long run can
// be split over processes; VALDRIN_SOAK_PACKAGES picks packages by their
// initial (P PR, S PC-SAFT, C CPA; default all); VALDRIN_SOAK_ALGORITHM
// sets the flash algorithm option (code -1; default the library's, 4).
// Every feed is judged by tangent_judge.hpp, not by the library's stability
// test. A missed split is a feed the judge finds unstable (a trial below
// -1e-6) that the flash returns as one phase; a false split is a feed split
// into phases whose Gibbs energy is not below the feed's; a wrong split one
// whose fugacities differ by more than 1e-6 (in ln f, components present in
// both phases above 1e-12) or a phase of which the judge finds unstable.
// Failures (a status other than 0) are counted and printed. Missed, false
// and wrong splits must be zero.
#include <gtest/gtest.h>

#include <algorithm>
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

#include "api/valdrin.h"
#include "flash_fixture.hpp"
#include "library_state.hpp"
#include "near_pure_states.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

// A component as a nearly pure feed's main one: the temperatures at which
// it has a band (below its critical temperature).
struct MainComponent {
  int index;
  double T_lo, T_hi;
};

struct NearPureSoakCase {
  const char* name;
  char initial;
  NearPurePackage package;
  std::vector<MainComponent> mains;
  double T_lo, T_hi, P_lo, P_hi;  // the ordinary feeds
};
void PrintTo(const NearPureSoakCase& c, std::ostream* os) { *os << c.name; }

std::vector<NearPureSoakCase> soak_cases() {
  using enum NearPurePackage;
  return {
      {"PR_methane_butane_decane", 'P', Pr, {{0, 110.0, 190.0}, {1, 250.0, 424.0}, {2, 400.0, 616.0}}, 150.0, 400.0,
       1.0, 100.0},
      {"PCSAFT_methane_butane_decane", 'S', PcSaft, {{0, 110.0, 190.0}, {1, 250.0, 424.0}, {2, 400.0, 616.0}}, 150.0,
       400.0, 1.0, 100.0},
      {"CPA_water_methane_butane", 'C', Cpa, {{0, 300.0, 640.0}, {1, 110.0, 189.0}, {2, 250.0, 424.0}}, 280.0, 500.0,
       1.0, 200.0},
  };
}

double gibbs_per_mole(double T, double P, const std::vector<double>& x) {
  const std::vector<double> lnf = ln_fugacities(T, P, x);
  if (lnf.empty()) return NAN;
  double s = 0.0, g = 0.0;
  for (double v : x) s += v;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] > 0.0) g += x[i] / s * lnf[i];
  return g;
}

std::string text(const std::vector<double>& z) {
  std::ostringstream s;
  s << std::setprecision(17);
  for (size_t i = 0; i < z.size(); ++i) s << (i ? ", " : "") << z[i];
  return s.str();
}

class NearPureSoak : public ::testing::TestWithParam<NearPureSoakCase> {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

TEST_P(NearPureSoak, NoMissedFalseOrWrongSplit) {
  const NearPureSoakCase& c = GetParam();
  const char* only = std::getenv("VALDRIN_SOAK_PACKAGES");
  if (only && !std::strchr(only, c.initial)) GTEST_SKIP() << "not among VALDRIN_SOAK_PACKAGES";
  ASSERT_TRUE(load_near_pure_package(c.package));
  if (const char* algorithm = std::getenv("VALDRIN_SOAK_ALGORITHM")) set_option(-1, std::atof(algorithm));
  const char* scale = std::getenv("VALDRIN_SOAK_FLASHES");
  const long n = static_cast<long>(1e6 * (scale ? std::atof(scale) : 1.0));
  const char* seed = std::getenv("VALDRIN_SOAK_SEED");
  std::mt19937_64 random(seed ? std::strtoull(seed, nullptr, 10) : 20261216);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  long near_pure = 0, inside = 0, failures = 0, missed = 0, false_splits = 0, wrong = 0, splits = 0;
  long judged_unstable = 0, beyond_judge = 0;
  double longest = 0.0;
  const auto started = std::chrono::steady_clock::now();
  for (long k = 0; k < n; ++k) {
    std::vector<double> z(3, 0.0);
    double T = 0.0, P = 0.0;
    bool placed = false, in_band = false;
    if (u(random) < 0.35) {
      // A nearly pure feed within 1 % of its band.
      for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
        const MainComponent& m = c.mains[static_cast<size_t>(3.0 * u(random)) % c.mains.size()];
        std::fill(z.begin(), z.end(), 0.0);
        const int a = (m.index + 1 + static_cast<int>(2.0 * u(random)) % 2) % 3;
        z[static_cast<size_t>(a)] = std::pow(10.0, -8.0 + 5.0 * u(random));
        if (u(random) < 0.3) z[static_cast<size_t>(3 - m.index - a)] = std::pow(10.0, -8.0 + 5.0 * u(random));
        z[static_cast<size_t>(m.index)] = 1.0 - (z[0] + z[1] + z[2]);
        T = m.T_lo + (m.T_hi - m.T_lo) * u(random);
        int32_t nc = 3, e_dew = -1, e_bubble = -1;
        double P_dew = 0.0, P_bubble = 0.0, lnK[3], Tc = T;
        DEWPOINTPRESSURE(&nc, &Tc, &P_dew, z.data(), &e_dew, lnK);
        BUBBLEPOINTPRESSURE(&nc, &Tc, &P_bubble, z.data(), &e_bubble, lnK);
        if (e_dew != 0 || e_bubble != 0 || !(P_bubble > P_dew)) continue;
        // Half of them inside the band, the others in the margins of 1 % of
        // the pressure on either side.
        if (u(random) < 0.5) {
          P = P_dew + (P_bubble - P_dew) * u(random);
        } else {
          const double side = u(random);
          P = side < 0.5 ? P_dew * (0.99 + 0.02 * side) : P_bubble * (1.0 + 0.02 * (side - 0.5));
        }
        in_band = P > P_dew && P < P_bubble;
        placed = true;
      }
    }
    if (placed) {
      ++near_pure;
      if (in_band) ++inside;
    } else {
      T = c.T_lo + (c.T_hi - c.T_lo) * u(random);
      P = c.P_lo + (c.P_hi - c.P_lo) * u(random);
      double sum = 0.0;
      for (double& v : z) sum += (v = -std::log(1.0 - u(random)));
      for (double& v : z) v /= sum;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const FlashOutcome r = isosplit(T, P, z);
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    auto report = [&](const char* what, const std::string& detail) {
      return std::string(what) + ": T " + std::to_string(T) + " P " + std::to_string(P) + " z (" + text(z) +
             "), nfas " + std::to_string(r.nfas) + " " + detail;
    };
    if (r.iretc != 0) {
      if (++failures <= 10) std::cout << report("failure", "iretc " + std::to_string(r.iretc)) << "\n";
      continue;
    }
    const JudgedTrial judged = lowest_trial(T, P, z);
    if (judged.tm < kJudgeUnstable) ++judged_unstable;
    if (r.nfas < 2) {
      if (judged.tm < kJudgeUnstable && ++missed <= 10)
        ADD_FAILURE() << report("missed split", "judge tm " + std::to_string(judged.tm));
      continue;
    }
    ++splits;
    // The split: its Gibbs energy below the feed's, equal fugacities, every
    // phase stable.
    double g_split = 0.0, total = 0.0, worst = 0.0, phase_tm = 1e10;
    std::vector<std::vector<double>> lnf(static_cast<size_t>(r.nfas));
    for (int p = 0; p < r.nfas; ++p) {
      std::vector<double> x(3);
      for (int i = 0; i < 3; ++i) x[static_cast<size_t>(i)] = r.x_of(i, p);
      lnf[static_cast<size_t>(p)] = ln_fugacities(T, P, x);
      total += r.beta[static_cast<size_t>(p)];
      g_split += r.beta[static_cast<size_t>(p)] * gibbs_per_mole(T, P, x);
      phase_tm = std::min(phase_tm, lowest_trial(T, P, x).tm);
      for (int i = 0; i < 3; ++i)
        if (p > 0 && r.x_of(i, p) > 1e-12 && r.x_of(i, 0) > 1e-12 && !lnf[0].empty() &&
            !lnf[static_cast<size_t>(p)].empty())
          worst = std::max(worst, std::fabs(lnf[static_cast<size_t>(p)][static_cast<size_t>(i)] -
                                            lnf[0][static_cast<size_t>(i)]));
    }
    g_split /= total;
    // A split of a feed on which the judge finds nothing below its plane is
    // false unless it lowers the Gibbs energy beyond rounding (a phase the
    // judge's trials do not reach, counted apart).
    const double g_feed = gibbs_per_mole(T, P, z);
    const bool lowers = g_split < g_feed - 1e-13 * (1.0 + std::fabs(g_feed));
    if (judged.tm > -1e-10 && !lowers && ++false_splits <= 10)
      ADD_FAILURE() << report("false split", "G - G_feed " + std::to_string(g_split - g_feed) + ", judge tm " +
                                                 std::to_string(judged.tm));
    if (judged.tm > -1e-10 && lowers) ++beyond_judge;
    if ((!(worst <= 1e-6) || !(phase_tm >= kJudgeUnstable)) && ++wrong <= 10)
      ADD_FAILURE() << report("wrong split",
                              "d ln f " + std::to_string(worst) + ", lowest phase tm " + std::to_string(phase_tm));
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << c.name << ": " << n << " flashes (" << near_pure << " nearly pure feeds, " << inside
            << " inside their band), " << judged_unstable << " unstable by the judge, " << splits << " splits; "
            << failures << " failures, " << missed << " missed splits, " << false_splits << " false splits, " << wrong
            << " wrong splits (" << beyond_judge << " splits that lower the Gibbs energy where the judge finds nothing)"
            << "; longest flash " << longest * 1e3 << " ms, " << elapsed << " s\n";
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(false_splits, 0);
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Packages, NearPureSoak, ::testing::ValuesIn(soak_cases()),
                         [](const ::testing::TestParamInfo<NearPureSoakCase>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
