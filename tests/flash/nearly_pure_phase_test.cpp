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
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "flash/phase_split.hpp"
#include "flash_fixture.hpp"
#include "api/valdrin.h"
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
  void TearDown() override { FlashTest::TearDown(); }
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
    flash::FlashContext mass_balance(flash::flash_options);
    mass_balance.mass_balance_mode = 1;
    const int code = flash::multiphase_mass_balance(mass_balance, nc, np, c.z.data(), beta.data(), x.data(),
                                                    c.lnk.data(), s.data(), 1e-10, 1e-10);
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

// The isotherm of the pair at T through the export: the water-side
// vapour-liquid line (water-rich liquid, vapour) and the liquid-liquid line
// (hexane-rich liquid, water-rich liquid), each as (P, x1 of phase 1, x1 of
// phase 2) rows, and the three-phase pressure.
struct Isotherm {
  std::vector<std::vector<double>> water_side, liquid_liquid;  // rows {P, x, w}
  double p3 = 0.0;
  int ires = -9;
};

Isotherm isotherm(double T) {
  constexpr int32_t kRoom = 200;
  std::vector<double> a(9 * kRoom, 0.0);
  int32_t n1 = 0, nl = 0, n2 = 0, nscrit = 0, ires = -9, npmax = kRoom;
  double x3 = 0, y3 = 0, w3 = 0, smax = 0.5;
  ISOTDIAGRAM(&T, &n1, a.data(), a.data() + kRoom, a.data() + 2 * kRoom, &nl, a.data() + 3 * kRoom,
              a.data() + 4 * kRoom, a.data() + 5 * kRoom, &n2, a.data() + 6 * kRoom, a.data() + 7 * kRoom,
              a.data() + 8 * kRoom, &x3, &y3, &w3, &nscrit, &ires, &smax, &npmax);
  Isotherm iso;
  iso.ires = ires;
  iso.p3 = x3 != 0.0 ? y3 : 0.0;
  auto rows = [&](int n, int first) {
    std::vector<std::vector<double>> r;
    for (int k = 0; k < n; ++k)
      r.push_back({a[at(first + 2) * kRoom + at(k)], a[at(first) * kRoom + at(k)], a[at(first + 1) * kRoom + at(k)]});
    std::sort(r.begin(), r.end());
    return r;
  };
  iso.liquid_liquid = rows(nl, 3);
  iso.water_side = rows(n2, 6);
  return iso;
}

// Linear interpolation of a line's compositions at P; false outside it.
bool on_line(const std::vector<std::vector<double>>& line, double P, double& x, double& w) {
  for (size_t k = 0; k + 1 < line.size(); ++k) {
    const double p0 = line[k][0], p1 = line[k + 1][0];
    if (P < p0 || P > p1 || p1 == p0) continue;
    const double f = (P - p0) / (p1 - p0);
    x = line[k][1] + f * (line[k + 1][1] - line[k][1]);
    w = line[k][2] + f * (line[k + 1][2] - line[k][2]);
    return true;
  }
  return false;
}

using NearlyPureFlash = FlashTest;

// Feeds of 96 to 99.99 % water beside the water-side vapour-liquid line at
// 400 K, 6.9 to 7.2 bar, across the three-phase pressure (about 7.09 bar):
// every flash succeeds with two phases, an equilibrium that no trial phase
// destabilises, and its phases lie on the diagram's lines (below the
// three-phase pressure the water-rich liquid and the vapour of the
// water-side line, above it the two liquids). The feed 0.993158 at 7.075 bar
// failed in the mass balance.
TEST_F(NearlyPureFlash, FeedsBesideTheWaterSideLineSplitOntoTheDiagramsLines) {
  ASSERT_EQ(load_water_hexane(), 1);
  const double T = 400.0;
  const Isotherm iso = isotherm(T);
  ASSERT_GE(iso.ires, 0);
  ASSERT_GT(iso.p3, 6.9);
  ASSERT_LT(iso.p3, 7.2);
  ASSERT_GE(iso.water_side.size(), 5u);
  ASSERT_GE(iso.liquid_liquid.size(), 5u);
  const double tol = get_option(-6);
  for (double P : {6.9, 6.95, 7.0, 7.05, 7.075, 7.085, 7.1, 7.15, 7.2}) {
    for (double z1 : {0.96, 0.98, 0.99, 0.993158, 0.995, 0.999, 0.9995, 0.9999}) {
      SCOPED_TRACE(::testing::Message() << "P " << P << " z1 " << z1);
      const std::vector<double> z = {z1, 1.0 - z1};
      const FlashOutcome r = isosplit(T, P, z);
      ASSERT_EQ(r.iretc, 0);
      ASSERT_EQ(r.nfas, 2);
      const EquilibriumCheck c = check_equilibrium(T, P, z, r);
      EXPECT_TRUE(c.finite);
      EXPECT_LT(c.mass_balance, 1e-12);
      EXPECT_LT(c.max_transfer, 10.0 * tol);
      EXPECT_GT(c.tm, -1e-8) << c.describe();
      // The water-rich phase and the other one.
      const int water = r.x_of(0, 0) > r.x_of(0, 1) ? 0 : 1, other = 1 - water;
      double x_line = 0.0, w_line = 0.0;
      if (P < iso.p3) {
        ASSERT_TRUE(on_line(iso.water_side, P, x_line, w_line));
        EXPECT_NEAR(r.x_of(0, water), x_line, 1e-9);
        // The line is interpolated linearly between its points.
        EXPECT_NEAR(r.x_of(0, other), w_line, 5e-5);
      } else {
        ASSERT_TRUE(on_line(iso.liquid_liquid, P, x_line, w_line));
        EXPECT_NEAR(r.x_of(0, other), x_line, 1e-8);
        EXPECT_NEAR(r.x_of(0, water), w_line, 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace valdrin::testing
