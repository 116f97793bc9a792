// The five path methods through CAPILLARY: a pure fluid, where the path is
// one-dimensional and every method must give the same tension; the exact
// scaling with the square root of the influence parameter; a fitted n-hexane
// against measured tensions at other temperatures; the mean-field approach to
// the critical point; a binary, where the geometric-mean paths are the true
// minimum-tension path and the straight paths must lie above it; the
// equal-step straight paths, which end at both bulk phases, converge as
// npmax grows and ask for more points rather than give a coarse tension;
// the density profiles; and a water + n-hexane liquid-liquid interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

#include "saft_fixtures.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/frame_state.hpp"
#include "frame/parameter_codes.hpp"
#include "api/valdrin.h"
#include "tension/path_point.hpp"
#include "tension/tension.hpp"
#include "tension/tension_state.hpp"
#include "own_gradient_solve.hpp"
#include "temp_dir.hpp"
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

// The equal-step straight paths (tpd and linear) at npmax = 100, 200, ...,
// 1600: the differences between successive tensions, and the limit by
// Richardson extrapolation of the last two (the trapezoid error falls with
// the square of the step).
struct Convergence {
  std::vector<double> differences;
  double limit = NAN;
};

Convergence converge(double T, double P, const std::vector<double>& n, int32_t iopt) {
  Convergence c;
  double previous = NAN;
  for (int32_t npmax = 100; npmax <= 1600; npmax *= 2) {
    const Tension t = capillary(T, P, n, iopt, npmax);
    EXPECT_EQ(t.ierr, 0) << method_name(iopt) << " npmax " << npmax;
    if (npmax > 100) c.differences.push_back(t.st - previous);
    previous = t.st;
  }
  c.limit = previous + c.differences.back() / 3.0;
  return c;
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

// In a pure fluid every path is the one density line between the phases:
// the equal-step straight paths converge, at second order, to the tension
// of the adaptive tpd and the equal-step geometric-mean paths (each within
// 1e-3, about the accuracy of the adaptive quadrature) and of the adaptive
// geometric-mean continuation (within 5e-3, its step cap leaves a coarser
// trapezoid sum).
TEST_P(PureFluidTension, StraightPathsConvergeToTheTensionOfTheOtherMethods) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"n-hexane"}, {3e-19}));
  for (double T : {250.0, 330.0, 420.0}) {
    std::vector<double> others;
    for (int32_t m : {0, 10, 11}) {
      const Tension t = capillary(T, 0.0, {1.0}, m);
      ASSERT_EQ(t.ierr, 0) << T << " " << method_name(m);
      others.push_back(t.st);
    }
    for (int32_t m : {1, 20}) {
      const Convergence c = converge(T, 0.0, {1.0}, m);
      for (size_t k = 1; k < c.differences.size(); ++k)
        EXPECT_LT(std::fabs(c.differences[k]), 0.35 * std::fabs(c.differences[k - 1])) << T << " " << method_name(m);
      EXPECT_NEAR(others[0] / c.limit, 1.0, 1e-3) << T << " " << method_name(m) << " against the adaptive tpd path";
      EXPECT_NEAR(others[1] / c.limit, 1.0, 5e-3) << T << " " << method_name(m) << " against the adaptive gm path";
      EXPECT_NEAR(others[2] / c.limit, 1.0, 1e-3) << T << " " << method_name(m) << " against the equal-step gm path";
    }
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

// The composition of bulk phase `phase` (0 vapour, 1 liquid) of the flash
// at T, P, or an empty vector when the flash finds no two phases.
std::vector<double> flash_composition(double T, double P, const std::vector<double>& z, int phase) {
  int32_t nc = static_cast<int32_t>(z.size()), nfas = 0, iretc = -99;
  std::vector<double> beta(5), x(z.size() * 5);
  std::vector<int32_t> type(5);
  ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta.data(), x.data(), type.data(), &iretc);
  if (iretc != 0 || nfas != 2) return {};
  return {x.begin() + static_cast<long>(phase) * nc, x.begin() + static_cast<long>(phase + 1) * nc};
}

// The equal-step straight paths list both bulk phases as their end columns,
// whatever npmax (451 is rounded down to 450 columns): the columns are the
// densities that the geometric-mean path starts and ends with, and their
// compositions those of the flash (or, on the bubble-point route, the feed
// for the liquid). z is 100 at the last column and below it elsewhere.
TEST_P(BinaryTension, StraightPathsRunFromBulkPhaseToBulkPhase) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  for (auto [T, P, z1] : {std::tuple{300.0, 50.0, 0.4}, std::tuple{350.0, 80.0, 0.5}, std::tuple{300.0, 0.0, 0.1}}) {
    const std::vector<double> feed{z1, 1.0 - z1};
    const Tension gm = capillary(T, P, feed, 11);
    ASSERT_EQ(gm.ierr, 0) << T << " " << P;
    const std::vector<double> vapour = P > 0.0 ? flash_composition(T, P, feed, 0) : std::vector<double>{};
    const std::vector<double> liquid = P > 0.0 ? flash_composition(T, P, feed, 1) : feed;
    ASSERT_EQ(liquid.size(), 2u) << T << " " << P;
    for (int32_t m : {1, 20})
      for (int32_t npmax : {50, 200, 451}) {
        const Tension t = capillary(T, P, feed, m, npmax);
        ASSERT_EQ(t.ierr, 0) << T << " " << P << " " << method_name(m) << " " << npmax;
        ASSERT_EQ(t.npcal, 2 * (npmax / 2)) << method_name(m);
        const int last = t.npcal;
        for (int i = 1; i <= 2; ++i) {
          EXPECT_NEAR(t.rho(i, 1), gm.rho(i, 1), 1e-12 * gm.rho(i, 1)) << method_name(m) << " " << npmax;
          EXPECT_NEAR(t.rho(i, last), gm.rho(i, gm.npcal), 1e-12 * gm.rho(i, gm.npcal))
              << T << " " << P << " " << method_name(m) << " " << npmax;
        }
        const double x_end = t.rho(1, last) / (t.rho(1, last) + t.rho(2, last));
        EXPECT_NEAR(x_end, liquid[0], 1e-6) << T << " " << P << " " << method_name(m) << " " << npmax;
        if (!vapour.empty()) {
          EXPECT_NEAR(t.rho(1, 1) / (t.rho(1, 1) + t.rho(2, 1)), vapour[0], 1e-6) << method_name(m);
        }
        EXPECT_EQ(t.z(last), 100.0);
        EXPECT_LT(t.z(last - 1), 100.0) << method_name(m) << " " << npmax;
      }
  }
}

// The equal-step straight paths converge at second order as npmax grows
// (each doubling cuts the change to about a quarter); the tpd path's limit
// is the tension of the adaptive tpd path, which integrates the same two
// segments (within 1e-3, the adaptive quadrature's accuracy), and the
// linear path's lies above the geometric-mean tension.
TEST_P(BinaryTension, StraightPathsConvergeAsPointsAreAdded) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  for (auto [T, P, z1] : {std::tuple{300.0, 50.0, 0.4}, std::tuple{300.0, 0.0, 0.1}}) {
    const std::vector<double> feed{z1, 1.0 - z1};
    const Tension adaptive_tpd = capillary(T, P, feed, 0), gm = capillary(T, P, feed, 11);
    ASSERT_EQ(adaptive_tpd.ierr, 0);
    ASSERT_EQ(gm.ierr, 0);
    for (int32_t m : {1, 20}) {
      const Convergence c = converge(T, P, feed, m);
      for (size_t k = 1; k < c.differences.size(); ++k)
        EXPECT_LT(std::fabs(c.differences[k]), 0.35 * std::fabs(c.differences[k - 1])) << T << " " << method_name(m);
      if (m == 1) {
        EXPECT_NEAR(adaptive_tpd.st / c.limit, 1.0, 1e-3) << T << " " << P;
      } else {
        EXPECT_GT(c.limit, gm.st) << T << " " << P;
      }
    }
  }
}

// An npmax too small for the path to resolve its tension gives the status
// for more points, st NaN and an all-zero profile, never a coarse tension:
// every npmax up to 120 either says so or gives the converged tension
// within 2e-3 (twice the accepted estimated error), and once an npmax
// succeeds every larger one does.
TEST_P(BinaryTension, TooFewPointsAskForMoreInsteadOfGivingACoarseTension) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const std::vector<double> feed{0.4, 0.6};
  for (int32_t m : {1, 20}) {
    const Tension fine = capillary(300.0, 50.0, feed, m, 3200);
    ASSERT_EQ(fine.ierr, 0) << method_name(m);
    int first_success = 0;
    for (int32_t npmax = tension::tension_method_min_points(m); npmax <= 120; ++npmax) {
      const Tension t = capillary(300.0, 50.0, feed, m, npmax);
      if (t.ierr == tension::TENSION_POINT_LIMIT) {
        EXPECT_EQ(first_success, 0) << method_name(m) << " " << npmax << " fails after " << first_success;
        EXPECT_TRUE(std::isnan(t.st)) << method_name(m) << " " << npmax;
        EXPECT_EQ(t.npcal, 0) << method_name(m) << " " << npmax;
        EXPECT_TRUE(std::all_of(t.denpath.begin(), t.denpath.end(), [](double v) { return v == 0.0; }))
            << method_name(m) << " " << npmax;
        continue;
      }
      ASSERT_EQ(t.ierr, 0) << method_name(m) << " " << npmax;
      if (first_success == 0) first_success = npmax;
      EXPECT_NEAR(t.st / fine.st, 1.0, 2e-3) << method_name(m) << " " << npmax;
    }
    // The smallest paths (one step to the saddle point, one step between
    // the bulk phases) cannot estimate their error; 120 points suffice.
    EXPECT_GT(first_success, tension::tension_method_min_points(m)) << method_name(m);
    EXPECT_LE(first_success, 120) << method_name(m);
  }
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
  // straight paths through the saddle point give the tension along them, an
  // upper bound, and both tpd quadratures integrate the same path.
  const Tension tpd = capillary(298.15, 1.01325, {0.5, 0.5}, 0), tpd_eq = capillary(298.15, 1.01325, {0.5, 0.5}, 1);
  ASSERT_EQ(tpd.ierr, 0);
  ASSERT_EQ(tpd_eq.ierr, 0);
  EXPECT_GT(tpd.rho(2, 1), 100.0 * tpd.rho(1, 1));
  EXPECT_GT(tpd.rho(1, tpd.npcal), 1e4 * tpd.rho(2, tpd.npcal));
  EXPECT_GT(tpd.st, 3.0);
  EXPECT_NEAR(tpd_eq.st / tpd.st, 1.0, 0.005);
  // Along the geometric-mean path s = sum c_i rho_i does not grow
  // monotonically from the hexane-rich to the water-rich liquid: followed
  // from the hexane-rich liquid (own pseudo-arclength trace on RESIDFREE) it
  // reaches the water-rich one in neither direction of s. So neither
  // geometric-mean method may return a value (the adaptive path returned
  // more than 3 mN/m, its continuation having crossed between pieces of the
  // path); the adaptive one says that the path turns back.
  const OwnPhases ph = own_phases(298.15, 1.01325, {0.5, 0.5}, {true, true});
  ASSERT_TRUE(ph.ok);
  const OwnPath path = own_gm_path(298.15, ph, {c_water, c_hexane});
  EXPECT_FALSE(path.ok && !path.turns_back);
  Tension gm;
  const std::string why = diagnosis_of([&] { gm = capillary(298.15, 1.01325, {0.5, 0.5}, 10); });
  EXPECT_EQ(gm.ierr, tension::TENSION_NOT_CONVERGED);
  EXPECT_NE(why.find("path turns back"), std::string::npos) << why;
  const Tension eq = capillary(298.15, 1.01325, {0.5, 0.5}, 11);
  EXPECT_NE(eq.ierr, 0);
  EXPECT_TRUE(std::isnan(eq.st));
  EXPECT_EQ(eq.npcal, 0);
}

}  // namespace
}  // namespace valdrin::testing
