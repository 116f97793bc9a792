// Saturation points of a pure component from the model's own critical
// temperature downwards. For one component the bubble point and the dew point
// are the same state, so the four solvers must agree: where one kind
// converges the other must give the same pressure (or temperature), and above
// the model's critical temperature, found here independently of the solvers
// from the loop of its isotherm, none may report a point.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cubic_fixture.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "finite_difference.hpp"
#include "frame/model_lifecycle.hpp"
#include "library_fixture.hpp"
#include "saturation_fixture.hpp"
#include "saft_fixtures.hpp"
#include "parameter_sets.hpp"

namespace valdrin::testing {
namespace {

enum class Fluid { SrkPropane, CpaWater, CpaWaterNoAssociation, PcSaftHexane, PcSaftWater };

const char* fluid_name(Fluid f) {
  switch (f) {
    case Fluid::SrkPropane: return "SRK_propane";
    case Fluid::CpaWater: return "CPA_water";
    case Fluid::CpaWaterNoAssociation: return "CPA_water_without_association";
    case Fluid::PcSaftHexane: return "PCSAFT_hexane";
    case Fluid::PcSaftWater: return "PCSAFT_water";
  }
  return "?";
}

bool load_pure(Fluid f) {
  switch (f) {
    case Fluid::SrkPropane: return load_mixture(Model::SRK, {"propane"});
    case Fluid::PcSaftHexane: return load_mixture(Model::PCSAFT, {"n-hexane"});
    case Fluid::PcSaftWater: {
      if (!saft::test::setup_package(400, {saft::test::WATER})) return false;
      const CpaSpecies& w = cpa::WATER_4C;
      frame::set_basic_props(1, 18.015, w.critical.tc, w.critical.pc, w.critical.omega);
      frame::prepare_package();
      return frame::setup_ok == 1;
    }
    case Fluid::CpaWater:
    case Fluid::CpaWaterNoAssociation: {
      CubicSpecies water = water_4c();
      if (f == Fluid::CpaWaterNoAssociation) {
        // The same cubic part without its association term: a much lighter
        // fluid whose critical point lies near room temperature.
        water.scheme = 0;
        water.assoc_energy = 0.0;
        water.assoc_volume = 0.0;
      }
      if (!load_cubic_package(CubicPackage(1, {water}))) return false;
      frame::prepare_package();
      return frame::setup_ok == 1;
    }
  }
  return false;
}

// The smallest d2F/dV2 of the pure fluid (one mole) along its isotherm: the
// isotherm has a loop (dP/dV = -RT d2F/dV2 > 0 somewhere) below the critical
// temperature only. A log grid of volumes finds the bottom, a golden-section
// search sharpens it. Volumes the model cannot evaluate are skipped.
double smallest_fvv(double T) {
  const double n[1] = {1.0};
  auto fvv = [&](double lnv) {
    double F = 0, FV = 0, FT = 0, FN = 0, FVV = 0, FVT = 0, FTT = 0, FVN = 0, FTN = 0, FNN = 0;
    const int st = frame::eos_helmholtz_total(1, 1, T, std::exp(lnv), n, F, FV, FT, &FN, FVV, FVT, FTT, &FVN, &FTN,
                                              &FNN);
    return st == 0 && std::isfinite(FVV) ? FVV * std::exp(2.0 * lnv) : HUGE_VAL;
  };
  const double lo = std::log(1.0), hi = std::log(1e6);
  const int m = 3000;
  double best = HUGE_VAL;
  int kbest = -1;
  for (int k = 0; k <= m; ++k) {
    const double v = fvv(lo + (hi - lo) * k / m);
    if (v < best) best = v, kbest = k;
  }
  if (kbest < 0) return HUGE_VAL;
  const double a = lo + (hi - lo) * std::max(kbest - 1, 0) / m, b = lo + (hi - lo) * std::min(kbest + 1, m) / m;
  return std::min(best, fvv(golden_section_minimum(fvv, a, b)));
}

// The model's critical temperature: bisection on the sign of the smallest
// V^2 d2F/dV2 between a temperature with a loop and one without.
double model_critical_temperature(double t_guess) {
  double lo = 0.2 * t_guess, hi = 3.0 * t_guess;
  if (!(smallest_fvv(lo) < 0.0) || !(smallest_fvv(hi) > 0.0)) return NAN;
  for (int it = 0; it < 50; ++it) {
    const double mid = 0.5 * (lo + hi);
    (smallest_fvv(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Equal fugacities of the liquid and vapour roots of the pure fluid at a
// reported point, and two distinct roots.
std::string check_point(double T, double P) {
  const std::vector<double> z{1.0};
  const PhaseState l = phase(1, T, P, z), v = phase(-1, T, P, z);
  if (l.retroot != 1 || v.retroot != 1) return "roots " + std::to_string(l.retroot) + " " + std::to_string(v.retroot);
  if (!(std::fabs(l.lnphi[0] - v.lnphi[0]) < 1e-8)) return "fugacities differ by " + std::to_string(l.lnphi[0] - v.lnphi[0]);
  if (!(l.Z < v.Z * (1.0 - 1e-6))) return "one root";
  return "";
}

// Whether the model gives a liquid root distinct from its vapour root at some
// pressure in [p_lo, p_hi] at T (a fine scan): where it gives none, no
// saturation point of the model can be evaluated, whatever the solver.
bool model_gives_two_roots(double T, double p_lo, double p_hi) {
  const std::vector<double> z{1.0};
  const int m = 4000;
  for (int k = 0; k <= m; ++k) {
    const double P = p_lo * std::pow(p_hi / p_lo, static_cast<double>(k) / m);
    const PhaseState l = phase(1, T, P, z), v = phase(-1, T, P, z);
    if (l.retroot == 1 && v.retroot == 1 && l.Z < v.Z * (1.0 - 1e-6)) return true;
  }
  return false;
}

using PureSaturation = LibraryTestWithParam<Fluid>;

// A table of temperatures from half the model's critical temperature to
// within 1e-4 of it and beyond: the bubble and dew pressures of the pure
// fluid agree wherever either converges, every point reported has equal
// fugacities on two distinct roots, the bubble and dew temperatures at that
// pressure give the temperature back, and above the critical point (in T for
// the pressure solvers, in P for the temperature solvers) nothing is reported.
// A failure below the critical temperature is counted unless the model itself
// gives no two roots there.
TEST_P(PureSaturation, DewAndBubblePointsAgreeUpToTheCriticalPoint) {
  ASSERT_TRUE(load_pure(GetParam()));
  const double tc = model_critical_temperature(frame::critical_temperatures[0]);
  ASSERT_TRUE(std::isfinite(tc));
  const std::vector<double> z{1.0};
  const double reduced[] = {0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.998, 0.999, 0.9995, 0.9999,
                            1.0001, 1.001, 1.01, 1.1};
  int mismatches = 0, failed = 0, model_limited = 0, above_found = 0;
  double highest_p = 0.0;
  std::ostringstream log;
  log << fluid_name(GetParam()) << " Tc " << tc << ":";
  for (double tr : reduced) {
    const double T = tr * tc;
    const Point b = solve(Kind::BubbleP, T, z), d = solve(Kind::DewP, T, z);
    log << "\n  Tr " << tr << " bubble " << b.ierr << " " << b.P << " dew " << d.ierr << " " << d.P;
    if (tr > 1.0) {
      above_found += (b.ierr == 0) + (d.ierr == 0);
      EXPECT_NE(b.ierr, 0) << "bubble pressure at Tr " << tr;
      EXPECT_NE(d.ierr, 0) << "dew pressure at Tr " << tr;
      continue;
    }
    if ((b.ierr == 0) != (d.ierr == 0) || (b.ierr == 0 && !(std::fabs(b.P / d.P - 1.0) < 1e-8))) ++mismatches;
    for (const Point* p : {&b, &d}) {
      if (p->ierr == 0) {
        EXPECT_EQ(check_point(T, p->P), "") << "Tr " << tr;
      }
    }
    if (b.ierr != 0 || d.ierr != 0) {
      if (highest_p > 0.0 && !model_gives_two_roots(T, highest_p, 1.5 * highest_p)) {
        ++model_limited;
        log << " (the model gives no two roots)";
      } else {
        failed += (b.ierr != 0) + (d.ierr != 0);
      }
      continue;
    }
    highest_p = b.P;
    // The temperature solvers at that pressure give the temperature back.
    const Point bt = solve(Kind::BubbleT, b.P, z), dt = solve(Kind::DewT, b.P, z);
    log << " | T: bubble " << bt.ierr << " " << bt.T << " dew " << dt.ierr << " " << dt.T;
    failed += (bt.ierr != 0) + (dt.ierr != 0);
    if ((bt.ierr == 0) != (dt.ierr == 0)) ++mismatches;
    for (const Point* p : {&bt, &dt}) {
      if (p->ierr == 0) {
        EXPECT_NEAR(p->T / T, 1.0, 1e-7) << "Tr " << tr;
      }
    }
  }
  // Above the critical pressure (the highest saturation pressure found lies
  // within a fraction of a percent of it) there is no saturation temperature.
  ASSERT_GT(highest_p, 0.0);
  for (double f : {1.02, 1.2, 2.0}) {
    const Point bt = solve(Kind::BubbleT, f * highest_p, z), dt = solve(Kind::DewT, f * highest_p, z);
    log << "\n  P " << f * highest_p << " bubble T " << bt.ierr << " dew T " << dt.ierr;
    EXPECT_NE(bt.ierr, 0) << "bubble temperature at " << f * highest_p << " bar";
    EXPECT_NE(dt.ierr, 0) << "dew temperature at " << f * highest_p << " bar";
  }
  std::cout << log.str() << "\n";
  RecordProperty("failures", failed);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(above_found, 0);
  // The model's own limit may take only the last stretch below Tc.
  EXPECT_LE(model_limited, 4);
}

// A pure feed in amounts other than one mole, and as the one component
// present in a binary package, is the same fluid: the same saturation
// pressure up to the critical point, and none above it.
using PureFeed = LibraryTest;

TEST_F(PureFeed, InAnyAmountAndAsTheOneComponentPresent) {
  // PC-SAFT water, whose critical temperature lies above the critical data
  // stored with it (647.29 K): between the two the model has its curve.
  ASSERT_TRUE(load_pure(Fluid::PcSaftWater));
  const double tc = model_critical_temperature(frame::critical_temperatures[0]);
  ASSERT_GT(tc, 660.0);
  const double temperatures[] = {0.8 * tc, 0.96 * tc, 0.999 * tc, 1.001 * tc};
  std::vector<double> reference;
  for (double T : temperatures) reference.push_back(solve(Kind::BubbleP, T, {1.0}).P);
  for (double amount : {1.0, 2.5, 0.3, 1e-3}) {
    for (size_t k = 0; k < 4; ++k) {
      for (Kind kind : {Kind::BubbleP, Kind::DewP}) {
        const Point p = solve(kind, temperatures[k], {amount});
        if (k < 3) {
          ASSERT_EQ(p.ierr, 0) << "amount " << amount << " T " << temperatures[k];
          EXPECT_NEAR(p.P / reference[k], 1.0, 1e-8) << "amount " << amount << " T " << temperatures[k];
        } else {
          EXPECT_NE(p.ierr, 0) << "amount " << amount;
          EXPECT_TRUE(std::isnan(p.P));
        }
      }
    }
  }
  // Water as the one component present beside n-hexane.
  reset_library_state();
  ASSERT_TRUE(saft::test::setup_package(400, {saft::test::WATER, saft::test::HEXANE}));
  const CpaSpecies& w = cpa::WATER_4C;
  frame::set_basic_props(1, 18.015, w.critical.tc, w.critical.pc, w.critical.omega);
  frame::set_basic_props(2, 86.18, 507.6, 30.25, 0.301);
  frame::prepare_package();
  ASSERT_EQ(frame::setup_ok, 1);
  for (size_t k = 0; k < 4; ++k) {
    for (Kind kind : {Kind::BubbleP, Kind::DewP}) {
      const Point p = solve(kind, temperatures[k], {1.0, 0.0});
      if (k < 3) {
        ASSERT_EQ(p.ierr, 0) << "T " << temperatures[k];
        EXPECT_NEAR(p.P / reference[k], 1.0, 1e-8) << "T " << temperatures[k];
      } else {
        EXPECT_NE(p.ierr, 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fluids, PureSaturation,
                         ::testing::Values(Fluid::SrkPropane, Fluid::CpaWater, Fluid::CpaWaterNoAssociation,
                                           Fluid::PcSaftHexane, Fluid::PcSaftWater),
                         [](const ::testing::TestParamInfo<Fluid>& i) { return std::string(fluid_name(i.param)); });

}  // namespace
}  // namespace valdrin::testing
