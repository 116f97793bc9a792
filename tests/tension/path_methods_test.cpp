// The five path methods through CAPILLARY: a pure fluid, where the path is
// one-dimensional and every method must give the same tension; the exact
// scaling with the square root of the influence parameter; a fitted n-hexane
// against measured tensions at other temperatures; the mean-field approach to
// the critical point; a binary, where the geometric-mean paths are the true
// minimum-tension path and the straight paths must lie above it; the density
// profiles; and a water + n-hexane liquid-liquid interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "saft_fixtures.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/frame_state.hpp"
#include "frame/parameter_codes.hpp"
#include "tension/path_point.hpp"
#include "tension/tension.hpp"
#include "tension/tension_state.hpp"
#include "tension_fixture.hpp"

namespace valdrin::testing {
namespace {

std::vector<double> all_methods(double T, double P, const std::vector<double>& n) {
  std::vector<double> st;
  for (int32_t m : kMethods) {
    const Tension t = capillary(T, P, n, m);
    EXPECT_EQ(t.ierr, 0) << method_name(m);
    st.push_back(t.ierr == 0 ? t.st : NAN);
  }
  return st;
}

void set_influence(const std::vector<double>& c0) {
  for (size_t i = 0; i < c0.size(); ++i) {
    const int32_t code = frame::PARAM_DGT_C0, index = static_cast<int32_t>(i + 1);
    frame::set_parameters(1, &code, &index, &c0[i]);
  }
  frame::prepare_package();
}

// The smallest dp/drho of the loaded pure fluid over its densities at T.
double least_pressure_slope(double T) {
  tension::reserve_tension_scratch(1);
  auto slope = [&](double rho) {
    double mu = 0, dmu = 0, p = 0, dp = 0;
    return tension::density_chemical_potentials(1, T, &rho, &mu, &dmu, &p, &dp) == 0 ? dp : 1e300;
  };
  double best = 50.0;
  for (double rho = 50.0; rho < 20000.0; rho += 50.0)
    if (slope(rho) < slope(best)) best = rho;
  double a = best - 50.0, b = best + 50.0;
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int it = 0; it < 60; ++it) {
    const double c = b - g * (b - a), d = a + g * (b - a);
    (slope(c) < slope(d) ? b : a) = slope(c) < slope(d) ? d : c;
  }
  return slope(0.5 * (a + b));
}

// The model's own critical temperature of the loaded pure fluid: the
// highest temperature with a mechanically unstable density range.
double spinodal_critical_temperature(double lo, double hi) {
  for (int it = 0; it < 50; ++it) {
    const double mid = 0.5 * (lo + hi);
    (least_pressure_slope(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

class PureFluidTension : public PackageTest<Model> {};

TEST_P(PureFluidTension, EveryMethodGivesTheSameTensionScalingWithRootC0) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"n-hexane"}, {3e-19}));
  for (double T : {250.0, 330.0, 420.0}) {
    const std::vector<double> st = all_methods(T, 0.0, {1.0});
    const double lo = *std::min_element(st.begin(), st.end()), hi = *std::max_element(st.begin(), st.end());
    EXPECT_GT(lo, 0.0) << T;
    EXPECT_LT((hi - lo) / lo, 0.005) << T << " spread of the five methods";
    // c0 four times larger: exactly twice the tension, by every method.
    set_influence({1.2e-18});
    for (size_t m = 0; m < st.size(); ++m) {
      const Tension t = capillary(T, 0.0, {1.0}, kMethods[m]);
      ASSERT_EQ(t.ierr, 0);
      // The adaptive geometric-mean path places its points by absolute
      // corrector tolerances, so its trapezoid sum moves within its own
      // discretisation error; the other methods scale to rounding.
      const double tol = kMethods[m] == 10 ? 2e-4 : 1e-9;
      EXPECT_NEAR(t.st / st[m], 2.0, tol) << T << " " << method_name(kMethods[m]);
    }
    set_influence({3e-19});
  }
}

// c0 fitted to 17.9 mN/m at 298.15 K; measured values of n-hexane at 273.15
// and 333.15 K are 20.4 and 14.3 mN/m. Gradient theory with a constant c0
// follows them to a few per cent and the tension falls with temperature.
TEST_P(PureFluidTension, FittedHexaneFollowsMeasuredTensions) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"n-hexane"}, {3e-19}));
  const Tension ref = capillary(298.15, 0.0, {1.0}, 11);
  ASSERT_EQ(ref.ierr, 0);
  set_influence({3e-19 * std::pow(17.9 / ref.st, 2)});
  EXPECT_NEAR(capillary(298.15, 0.0, {1.0}, 0).st, 17.9, 0.1);
  double previous = 1e9;
  for (auto [T, measured] : {std::pair{273.15, 20.4}, std::pair{298.15, 17.9}, std::pair{333.15, 14.3}}) {
    const Tension t = capillary(T, 0.0, {1.0}, 0);
    ASSERT_EQ(t.ierr, 0);
    EXPECT_NEAR(t.st, measured, 0.08 * measured) << T;
    EXPECT_LT(t.st, previous) << T;
    previous = t.st;
  }
}

// Mean-field theory: sigma ~ (Tc - T)^1.5 near the model's own critical
// point (the cubic equations reproduce the Tc they are given).
TEST_P(PureFluidTension, VanishesWithTheMeanFieldExponentAtTheCriticalPoint) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"propane"}, {1e-19}));
  const double tc = GetParam() == Model::PCSAFT ? spinodal_critical_temperature(300.0, 450.0) : critical::PROPANE.tc;
  // The bubble-point solver does not reach closer than some 5 K to the
  // PC-SAFT critical point; farther out the slope is still within 0.05.
  const std::vector<double> dT =
      GetParam() == Model::PCSAFT ? std::vector<double>{6.0, 9.0, 12.0} : std::vector<double>{0.5, 1.0, 2.0};
  std::vector<double> ls, ld;
  for (double d : dT) {
    const Tension t = capillary(tc - d, 0.0, {1.0}, 11);
    ASSERT_EQ(t.ierr, 0) << d;
    ASSERT_GT(t.st, 0.0);
    ls.push_back(std::log(t.st));
    ld.push_back(std::log(d));
  }
  for (size_t k = 1; k < dT.size(); ++k) EXPECT_NEAR((ls[k] - ls[k - 1]) / (ld[k] - ld[k - 1]), 1.5, 0.05) << dT[k];
  EXPECT_LT(capillary(tc - dT[0], 0.0, {1.0}, 11).st, 0.2);
}

// Along the profile z increases, the density falls monotonically from the
// liquid to the vapour, and the end columns are the bulk phases.
TEST_P(PureFluidTension, ProfilesRunMonotonicallyBetweenTheBulkPhases) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"n-hexane"}, {3e-19}));
  for (int32_t m : kMethods) {
    const Tension t = capillary(330.0, 0.0, {1.0}, m);
    ASSERT_EQ(t.ierr, 0) << method_name(m);
    ASSERT_GE(t.npcal, 8) << method_name(m);
    const double rv = t.rho(1, 1), rl = t.rho(1, t.npcal);
    EXPECT_LT(rv, 0.01 * rl) << method_name(m);
    for (int k = 2; k <= t.npcal; ++k) {
      EXPECT_GE(t.z(k), t.z(k - 1) - 1e-9) << method_name(m) << " " << k;
      EXPECT_GE(t.rho(1, k), t.rho(1, k - 1) - 1e-9 * rl) << method_name(m) << " " << k;
    }
    for (size_t e = static_cast<size_t>(t.npcal) * 2; e < t.denpath.size(); ++e)
      ASSERT_EQ(t.denpath[e], 0.0) << method_name(m) << " beyond npcal";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PureFluidTension, ::testing::Values(Model::PR, Model::PCSAFT));

class BinaryTension : public PackageTest<Model> {};

// With geometric-mean cross parameters the two geometric-mean paths follow
// the true profile, which minimises the tension functional: they agree, and
// the straight paths through the saddle point or directly between the bulk
// phases give more. The two tpd paths integrate the same path.
TEST_P(BinaryTension, GeometricMeanPathsAgreeAndStraightPathsLieAbove) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  for (auto [T, P, z1] : {std::tuple{300.0, 50.0, 0.4}, std::tuple{300.0, 0.0, 0.1}, std::tuple{350.0, 80.0, 0.5}}) {
    const std::vector<double> st = all_methods(T, P, {z1, 1.0 - z1});
    const double adaptive_tpd = st[0], equal_tpd = st[1], adaptive_gm = st[2], equal_gm = st[3], linear = st[4];
    EXPECT_NEAR(adaptive_gm / equal_gm, 1.0, 0.005) << T << " " << P;
    EXPECT_NEAR(adaptive_tpd / equal_tpd, 1.0, 0.005) << T << " " << P;
    EXPECT_GT(equal_tpd, equal_gm) << T << " " << P;
    EXPECT_GT(linear, equal_gm) << T << " " << P;
    EXPECT_LT(linear, 1.5 * equal_gm) << T << " " << P;
  }
}

// Over a grid of states up to the mixture's critical region, every reported
// success is a finite positive tension with a finite, non-negative profile
// whose z grows, and the two geometric-mean methods, when both succeed,
// agree; a state without two phases is reported as such.
TEST_P(BinaryTension, RobustnessGridReportsNoWrongAnswer) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  int states = 0, single = 0, failures = 0;
  for (double T : {250.0, 300.0, 350.0, 400.0, 450.0})
    for (double P : {5.0, 30.0, 60.0, 100.0, 140.0, 180.0})
      for (double z1 : {0.2, 0.5, 0.8}) {
        double gm[2] = {NAN, NAN};
        for (int32_t m : kMethods) {
          const Tension t = capillary(T, P, {z1, 1.0 - z1}, m);
          ++states;
          if (t.ierr != 0) {
            (t.ierr == tension::TENSION_SINGLE_PHASE ? single : failures) += 1;
            EXPECT_TRUE(std::isnan(t.st));
            EXPECT_EQ(t.npcal, 0);
            continue;
          }
          EXPECT_TRUE(std::isfinite(t.st) && t.st >= 0.0) << T << " " << P << " " << z1 << " " << method_name(m);
          for (int k = 1; k <= t.npcal; ++k) {
            ASSERT_TRUE(std::isfinite(t.z(k)) && t.rho(1, k) >= 0.0 && t.rho(2, k) >= 0.0 &&
                        std::isfinite(t.rho(1, k) + t.rho(2, k)))
                << T << " " << P << " " << z1 << " " << method_name(m) << " point " << k;
            // The linear path puts its last point at z = 100 whatever the sum.
            if (k > 1 && !(m == 20 && k == t.npcal)) {
              EXPECT_GE(t.z(k), t.z(k - 1) - 1e-9) << T << " " << P << " " << method_name(m);
            }
          }
          if (m == 10) gm[0] = t.st;
          if (m == 11) gm[1] = t.st;
        }
        if (std::isfinite(gm[0]) && std::isfinite(gm[1]) && gm[1] > 0.01) {
          EXPECT_NEAR(gm[0] / gm[1], 1.0, 0.02) << T << " " << P << " " << z1;
        }
      }
  std::printf("%s: %d of %d tension calculations failed, %d without two phases\n", model_name(GetParam()), failures,
              states, single);
  EXPECT_LE(failures, states / 20);
}

// A component with no feed takes no part: the binary with a zero amount of
// n-hexane is the pure methane of the same conditions.
TEST_P(BinaryTension, ZeroAmountComponentDropsOut) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"propane", "n-hexane"}, {1e-19, 4e-19}));
  const Tension binary = capillary(300.0, 0.0, {1.0, 0.0}, 11);
  ASSERT_EQ(binary.ierr, 0);
  ASSERT_TRUE(load_with_influence(GetParam(), {"propane"}, {1e-19}));
  const Tension pure = capillary(300.0, 0.0, {1.0}, 11);
  ASSERT_EQ(pure.ierr, 0);
  EXPECT_NEAR(binary.st, pure.st, 1e-6 * pure.st);
  EXPECT_NEAR(binary.P, pure.P, 1e-6 * pure.P);
}

INSTANTIATE_TEST_SUITE_P(Models, BinaryTension, ::testing::Values(Model::PR, Model::PCSAFT));

class LiquidLiquidTension : public PackageTest<int> {};

// PC-SAFT water (2B) and n-hexane with c0 fitted to their tensions at
// 298.15 K (72.0 and 17.9 mN/m): each tension falls with temperature; the
// water + n-hexane liquid-liquid tension follows from them with geometric-mean
// cross parameters.
TEST_F(LiquidLiquidTension, WaterHexaneFromFittedPureComponents) {
  ASSERT_TRUE(load_water_hexane(1e-20, 1e-19));
  const Tension w = capillary(298.15, 0.0, {1.0, 0.0}, 11), h = capillary(298.15, 0.0, {0.0, 1.0}, 11);
  ASSERT_EQ(w.ierr, 0);
  ASSERT_EQ(h.ierr, 0);
  const double c_water = 1e-20 * std::pow(72.0 / w.st, 2), c_hexane = 1e-19 * std::pow(17.9 / h.st, 2);
  ASSERT_TRUE(load_water_hexane(c_water, c_hexane));
  for (const std::vector<double>& pure : {std::vector<double>{1.0, 0.0}, std::vector<double>{0.0, 1.0}}) {
    double previous = 1e9;
    for (double T : {298.15, 323.15, 348.15}) {
      const Tension t = capillary(T, 0.0, pure, 0);
      ASSERT_EQ(t.ierr, 0) << T;
      if (T == 298.15) {
        EXPECT_NEAR(t.st, pure[0] > 0 ? 72.0 : 17.9, 0.1);
      }
      EXPECT_LT(t.st, previous) << T;
      previous = t.st;
    }
  }
  // The liquid-liquid interface: the hexane-rich liquid is phase 1. The
  // straight paths through the saddle point bound the geometric-mean
  // tension from above, and both tpd quadratures integrate the same path.
  const Tension gm = capillary(298.15, 1.01325, {0.5, 0.5}, 10);
  const Tension tpd = capillary(298.15, 1.01325, {0.5, 0.5}, 0), tpd_eq = capillary(298.15, 1.01325, {0.5, 0.5}, 1);
  ASSERT_EQ(gm.ierr, 0);
  ASSERT_EQ(tpd.ierr, 0);
  ASSERT_EQ(tpd_eq.ierr, 0);
  EXPECT_GT(gm.rho(2, 1), 100.0 * gm.rho(1, 1));
  EXPECT_GT(gm.rho(1, gm.npcal), 1e4 * gm.rho(2, gm.npcal));
  EXPECT_GT(gm.st, 3.0);
  EXPECT_GT(tpd.st, gm.st);
  EXPECT_NEAR(tpd_eq.st / tpd.st, 1.0, 0.005);
  // Along this path s = sum c_i rho_i does not grow monotonically from the
  // hexane-rich to the water-rich liquid, so equal steps in s cannot follow
  // it: the equal-step geometric-mean path must say so, not return a value.
  const Tension eq = capillary(298.15, 1.01325, {0.5, 0.5}, 11);
  if (eq.ierr == 0) {
    EXPECT_NEAR(eq.st / gm.st, 1.0, 0.01);
  } else {
    EXPECT_TRUE(std::isnan(eq.st));
    EXPECT_EQ(eq.npcal, 0);
  }
}

}  // namespace
}  // namespace valdrin::testing
