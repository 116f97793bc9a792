// Long random runs of the default flash, kept out of the regular suite: they
// build as build/release/tests/flash/flash_soak, which runs them all (a
// --gtest_filter picks some):
// 100,000 PR flashes of methane + n-butane + n-decane between 150 and 400 K
// and 1 and 100 bar with feeds spread evenly over the composition triangle,
// 200,000 PC-SAFT flashes of the same system there and 200,000 more between
// 150 and 170 K and 2 and 17 bar, 100,000 of each model from the two-phase
// start (option -2 = 0), and shorter runs of CPA water + methane + n-butane
// and PC-SAFT methane + n-hexane. VALDRIN_SOAK_FLASHES scales every
// run (a multiplier, default 1).
// Every success is checked on its own: ln f of every component present in
// two phases within 1e-6, the mass balance, a Gibbs energy not above the
// feed's, a stability test of the returned phases, and no two phases of one
// composition (to 1e-6 in every mole fraction). Failures and wrong successes
// are counted and printed; both must be zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "flash_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

struct Soak {
  std::string name;
  std::function<int()> load;
  int nc;
  double T_lo, T_hi, P_lo, P_hi;
  long flashes;
  double start = -1.0;  // option -2
};

void PrintTo(const Soak& s, std::ostream* os) { *os << s.name; }

int load_methane_butane_decane(int model) { return load_package(model, {methane(), n_butane(), n_decane()}); }

// Two returned phases whose compositions agree to 1e-6 in every mole fraction.
bool coinciding_phases(const FlashOutcome& r, int nc) {
  for (int k = 0; k < r.nfas; ++k)
    for (int l = k + 1; l < r.nfas; ++l) {
      double d = 0.0;
      for (int i = 0; i < nc; ++i) d = std::max(d, std::fabs(r.x_of(i, k) - r.x_of(i, l)));
      if (d <= 1e-6) return true;
    }
  return false;
}

std::vector<Soak> soaks() {
  return {
      {"PR_methane_butane_decane",
       [] {
         Species c1 = methane();
         c1.tc = 190.564;
         return load_package(MODEL_NO_PR, {c1, n_butane(), n_decane()});
       },
       3, 150.0, 400.0, 1.0, 100.0, 100000},
      {"PCSAFT_methane_butane_decane", [] { return load_methane_butane_decane(MODEL_NO_PCSAFT); }, 3, 150.0, 400.0, 1.0,
       100.0, 200000},
      // Near the bubble points of the cold liquids: vapours of a small
      // fraction of the feed with n-decane at 1e-13 and below.
      {"PCSAFT_methane_butane_decane_cold", [] { return load_methane_butane_decane(MODEL_NO_PCSAFT); }, 3, 150.0, 170.0,
       2.0, 17.0, 200000},
      {"PR_methane_butane_decane_two_phase_start", [] { return load_methane_butane_decane(MODEL_NO_PR); }, 3, 150.0,
       400.0, 1.0, 100.0, 100000, 0.0},
      {"PCSAFT_methane_butane_decane_two_phase_start", [] { return load_methane_butane_decane(MODEL_NO_PCSAFT); }, 3,
       150.0, 400.0, 1.0, 100.0, 100000, 0.0},
      {"CPA_water_methane_butane",
       [] { return load_package(MODEL_NO_CPA, {water(), methane(), n_butane()}, {{1, 2, 0.05}, {1, 3, 0.05}}); }, 3,
       280.0, 500.0, 1.0, 200.0, 20000},
      {"PCSAFT_methane_hexane", [] { return load_package(MODEL_NO_PCSAFT, {methane(), n_hexane()}); }, 2, 300.0, 500.0,
       1.0, 150.0, 20000},
  };
}

class FlashSoak : public ::testing::TestWithParam<Soak> {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

TEST_P(FlashSoak, NoFailureAndNoWrongSuccess) {
  const Soak& s = GetParam();
  ASSERT_EQ(s.load(), 1);
  set_option(-2, s.start);
  const char* scale = std::getenv("VALDRIN_SOAK_FLASHES");
  const long n = static_cast<long>(static_cast<double>(s.flashes) * (scale ? std::atof(scale) : 1.0));
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  long failures = 0, wrong = 0, coinciding = 0, phases[6] = {};
  for (long k = 0; k < n; ++k) {
    const double T = s.T_lo + (s.T_hi - s.T_lo) * u(random), P = s.P_lo + (s.P_hi - s.P_lo) * u(random);
    // Exponential variates, normalised: uniform over the simplex.
    std::vector<double> z(static_cast<size_t>(s.nc));
    double sum = 0.0;
    for (double& v : z) sum += (v = -std::log(1.0 - u(random)));
    for (double& v : z) v /= sum;
    const FlashOutcome r = isosplit(T, P, z);
    if (r.iretc != 0) {
      if (++failures <= 20) ADD_FAILURE() << "failure " << r.iretc << " at T " << T << " P " << P;
      continue;
    }
    ++phases[r.nfas];
    const EquilibriumCheck c = check_equilibrium(T, P, z, r, 1e-300);
    const bool unstable = c.tm < -1e-8 && c.tangent_status != 3;
    const bool one_composition = coinciding_phases(r, s.nc);
    if (one_composition) ++coinciding;
    // The Gibbs energy is compared within 1e-10: a PC-SAFT density root
    // found for compositions 1e-16 apart differs by up to 2e-11 in ln phi.
    const bool ok = c.finite && c.mass_balance < 1e-12 && c.gibbs <= c.gibbs_feed + 1e-10 && c.max_dlnf <= 1e-6 &&
                    !unstable && !one_composition;
    if (!ok && ++wrong <= 20)
      ADD_FAILURE() << std::setprecision(17) << "T " << T << " P " << P << " z " << ::testing::PrintToString(z)
                    << " nfas " << r.nfas << ": "
                    << c.describe() << " G - G_feed " << c.gibbs - c.gibbs_feed
                    << (one_composition ? ", two phases of one composition" : "");
  }
  std::cout << s.name << ": " << n << " flashes, " << failures << " failures, " << wrong << " wrong successes ("
            << coinciding << " with two phases of one composition); 1/2/3 phases " << phases[1] << "/" << phases[2]
            << "/" << phases[3] << "\n";
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(RandomStates, FlashSoak, ::testing::ValuesIn(soaks()),
                         [](const ::testing::TestParamInfo<Soak>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
