// Flashes beside a nearly pure phase: water + n-hexane (SRK, kij 0.5), whose
// water-rich liquid holds some 1e-13 hexane. The multiphase mass balance of
// three trial phases of that binary (more phases than components, with a
// trace component) and the flash of feeds close to the water-side
// vapour-liquid line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "flash/phase_split.hpp"
#include "flash_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// A water-rich liquid, a hexane-rich liquid and a vapour trial of water +
// n-hexane at 400 K near 7 bar, as the split hands them to the mass balance
// after a stability test added the vapour: ln K of each phase (column k,
// water then hexane) against the phase that holds most of the component.
struct TracePhasesCase {
  const char* name;
  std::vector<double> z, lnk, beta;
};

std::vector<TracePhasesCase> trace_phase_cases() {
  return {
      {"z1 0.993158 (the Hessian factorises as singular)",
       {0.99315799999999999, 0.0068420000000000147},
       {0.0, -28.681291116650591, -3.9623376288082603, 0.0, -1.1416292217219901, -0.34771443571796179},
       {0.99302535190031327, 0.0069746479996866326, 9.9999999314118797e-11}},
      {"z1 0.99999 (the plain Newton direction raises Q)",
       {0.99999000000000005, 9.9999999999544897e-06},
       {0.0, -28.681277148241765, -3.9621052080917973, 0.0, -1.1280667061967353, -0.3376448483651957},
       {0.99998980604955245, 1.0193850448095986e-05, 9.9999532441783599e-11}},
      {"z1 0.9999",
       {0.99990000000000001, 9.9999999999988987e-05},
       {0.0, -28.68129111665078, -3.9623376288080809, 0.0, -1.1416291847275775, -0.34771445276623558},
       {0.99989806123643776, 0.00010193866356236696, 9.9999953139601743e-11}},
  };
}

Species water_srk() { return {"water", 647.3, 220.483, 0.344}; }
Species hexane_srk() { return {"n-hexane", 507.4, 29.688, 0.296}; }
int load_water_hexane() { return load_package(MODEL_NO_SRK, {water_srk(), hexane_srk()}, {{1, 2, 0.5}}); }

class NearlyPureMassBalance : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    ASSERT_EQ(load_water_hexane(), 1);
  }
  void TearDown() override {
    flash::flash_state.mass_balance_mode = 0;
    FlashTest::TearDown();
  }
};

// Q(beta) = sum beta_k - sum z_i ln(sum_k beta_k E_ik) with three phases in
// two components is linear along one direction, and its Hessian is singular
// but for a 1e-10 lift that rounding swamps when a component is a trace.
// The minimiser must still find the minimum: the hexane-rich liquid, which
// the vapour displaces, goes, and the amounts left satisfy the optimality
// conditions of the bounded problem (gradient 0 for a present phase, not
// negative for an absent one), checked here from the ln K given.
TEST_F(NearlyPureMassBalance, QFunctionDropsThePhaseThatTheVapourDisplaces) {
  for (const TracePhasesCase& c : trace_phase_cases()) {
    SCOPED_TRACE(c.name);
    const int nc = 2, np = 3;
    std::vector<double> beta = c.beta, x(at(nc) * 5, -1.0), s(5, -1.0);
    flash::flash_state.mass_balance_mode = 1;
    const int code =
        flash::multiphase_mass_balance(nc, np, c.z.data(), beta.data(), x.data(), c.lnk.data(), s.data(), 1e-10, 1e-10);
    EXPECT_EQ(code, 0);
    if (code != 0) continue;
    EXPECT_EQ(beta[1], 0.0);
    EXPECT_GT(beta[2], 0.0);
    double t[2] = {0.0, 0.0};
    for (int i = 0; i < nc; ++i)
      for (int k = 0; k < np; ++k) t[i] += beta[at(k)] * std::exp(c.lnk[at(i) + at(k) * at(nc)]);
    for (int k = 0; k < np; ++k) {
      double g = 1.0;
      for (int i = 0; i < nc; ++i) g -= c.z[at(i)] * std::exp(c.lnk[at(i) + at(k) * at(nc)]) / t[i];
      if (beta[at(k)] > 0.0)
        EXPECT_NEAR(g, 0.0, 1e-9) << "phase " << k;
      else
        EXPECT_GT(g, 0.0) << "phase " << k;
    }
    for (int i = 0; i < nc; ++i) {
      double balance = 0.0;
      for (int k = 0; k < np; ++k) balance += beta[at(k)] * x[at(i) + at(k) * at(nc)];
      EXPECT_NEAR(balance, c.z[at(i)], 1e-12);
    }
    // The trace of hexane in the water-rich liquid is its own number.
    EXPECT_GT(x[1], 0.0);
    EXPECT_LT(x[1], 1e-11);
  }
}

}  // namespace
}  // namespace valdrin::testing
