// Bubble points of water + NaCl under eCPA and ePC-SAFT. The salt is
// nonvolatile: the vapour that forms is water, and the bubble pressure is
// where the brine's water has the fugacity of pure-water vapour. Under eCPA
// that is the relation of the water activity,
//   P_b/P_s = a_w (f_L*(P_b)/f_L*(P_s)) (phi_V*(P_s)/phi_V*(P_b)),
// with ACTIVITY's a_w and the fugacities of pure water; under ePC-SAFT the
// point is held to an own solve of that equality. Every start and option
// value finds the same point; where there is none the status says so.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

constexpr int32_t NU = 2;  // water, NaCl

struct Phase {
  int32_t retroot = 0;
  double lnphi = 0, dlnphidP = 0;  // of water
};

Phase water_in(double T, double P, const std::vector<double>& n, int32_t reqph) {
  const int32_t nc = NU, job = 2;
  double Z = 0, lnphi[NU], dP[NU], dT[NU], dn[NU * NU], aux[16];
  Phase p;
  FUGACITY(&nc, &job, &reqph, &p.retroot, &T, &P, n.data(), &Z, lnphi, dT, dP, dn, aux);
  p.lnphi = lnphi[0];
  p.dlnphidP = dP[0];
  return p;
}

// The pressure at which the brine's water (liquid) has the fugacity of
// pure-water vapour, by Newton's method from P0.
double own_bubble_pressure(double T, const std::vector<double>& brine, double P0) {
  const double ln_x = std::log(brine[0] / (brine[0] + brine[1]));
  double P = P0;
  for (int k = 0; k < 50; ++k) {
    const Phase l = water_in(T, P, brine, 1), v = water_in(T, P, {1.0, 0.0}, -1);
    if (l.retroot != 1 || v.retroot != 1) return std::nan("");
    const double step = -(ln_x + l.lnphi - v.lnphi) / (l.dlnphidP - v.dlnphidP);
    P += step;
    if (std::fabs(step) < 1e-14 * P) return P;
  }
  return std::nan("");
}

int32_t bubble_pressure(double T, double& P, const std::vector<double>& z) {
  const int32_t nc = NU;
  int32_t ierr = -99;
  double lnK[NU];
  BUBBLEPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK);
  return ierr;
}

int32_t bubble_temperature(double& T, double P, const std::vector<double>& z) {
  const int32_t nc = NU;
  int32_t ierr = -99;
  double lnK[NU];
  BUBBLEPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnK);
  return ierr;
}

// P_b/P_s from ACTIVITY's water activity at P_b and the pure-water fugacities.
double activity_ratio(double T, double Pb, double Ps, double molality) {
  const int32_t npts = 1, nsolutes = 1;
  const double P_pa = Pb * 1e5;
  double aw = 0, phi = 0, gamma = 0, vapp = 0;
  ACTIVITY(&npts, &nsolutes, &T, &P_pa, &molality, &aw, &phi, &gamma, &vapp);
  const std::vector<double> pure = {1.0, 0.0};
  const double lnfL = std::log(Pb / Ps) + water_in(T, Pb, pure, 1).lnphi - water_in(T, Ps, pure, 1).lnphi;
  const double lnphiV = water_in(T, Ps, pure, -1).lnphi - water_in(T, Pb, pure, -1).lnphi;
  return aw * std::exp(lnfL + lnphiV);
}

struct BubbleRow {
  double T, molality;
};

// The states of the report: eCPA failed with "no vapour root" at 423.15 K
// from 4 mol/kg and at 473.15 K throughout; ePC-SAFT at 42 of 72 states,
// below 0.5 mol/kg as well.
const std::vector<BubbleRow>& rows(BrineModel model) {
  static const std::vector<BubbleRow> ecpa = {{373.15, 1.0}, {423.15, 2.0}, {423.15, 4.0}, {423.15, 7.0},
                                              {473.15, 0.5}, {473.15, 2.0}, {473.15, 5.0}, {473.15, 7.0}};
  static const std::vector<BubbleRow> epcsaft = {{298.15, 6.0}, {323.15, 0.1}, {348.15, 1.0}, {373.15, 1.0},
                                                 {398.15, 4.0}, {423.15, 0.5}, {448.15, 2.0}, {498.15, 0.1},
                                                 {498.15, 6.0}};
  return model == BrineModel::ECPA ? ecpa : epcsaft;
}

class BrineBubblePoints : public LibraryTestWithParam<BrineModel> {
 protected:
  void SetUp() override { ASSERT_EQ(load_brine(GetParam()), 1); }
  double water() const { return water_per_kg(GetParam()); }
};

TEST_P(BrineBubblePoints, PressuresUnderEveryStartAndOptionAreTheWaterActivitysOrAnOwnSolves) {
  const BrineModel model = GetParam();
  for (int options = 0; options < 2; ++options) {
    // The defaults, and the special-component options of a brine flash.
    const int32_t codes[2] = {-8, -18}, index[2] = {0, 2}, n = 2;
    const double values[2] = {static_cast<double>(options), 2.0 * options};
    SETPARAMETER(&n, codes, index, values);
    ASSERT_EQ(ISSETUPOK(), 1);
    for (const BubbleRow& r : rows(model)) {
      double Ps = 0.0;
      ASSERT_EQ(bubble_pressure(r.T, Ps, {1.0, 0.0}), 0) << r.T;
      for (const double start : {0.0, 0.8 * Ps}) {
        SCOPED_TRACE(brine_model_name(model) + " at " + std::to_string(r.T) + " K, " + std::to_string(r.molality) +
                     " mol/kg, start " + std::to_string(start) + ", options " + std::to_string(options));
        const std::vector<double> z = {water(), r.molality};
        double Pb = start;
        ASSERT_EQ(bubble_pressure(r.T, Pb, z), 0);
        EXPECT_LT(Pb, Ps);
        if (model == BrineModel::ECPA) {
          EXPECT_NEAR(Pb / Ps / activity_ratio(r.T, Pb, Ps, r.molality), 1.0, 1e-8);
        }
        EXPECT_NEAR(Pb / own_bubble_pressure(r.T, z, Pb), 1.0, 1e-9);
      }
    }
  }
}

TEST_P(BrineBubblePoints, TemperaturesAreThoseOfTheirPressures) {
  const BrineModel model = GetParam();
  struct PressureRow {
    double P, molality;
  };
  // 3.78 bar and 5 mol/kg failed under eCPA.
  for (const PressureRow& r : {PressureRow{3.78, 5.0}, PressureRow{1.0, 1.0}, PressureRow{10.0, 6.0},
                               PressureRow{0.05, 0.1}}) {
    const double P = r.P;
    SCOPED_TRACE(brine_model_name(model) + " at " + std::to_string(P) + " bar, " + std::to_string(r.molality) +
                 " mol/kg");
    const std::vector<double> z = {water(), r.molality};
    double T = 0.0;
    ASSERT_EQ(bubble_temperature(T, P, z), 0);
    EXPECT_NEAR(own_bubble_pressure(T, z, P) / P, 1.0, 1e-8);
  }
}

// Points the solvers found before keep their values: eCPA at 423.15 K and 2
// mol/kg from Wilson's start, ePC-SAFT at 348.15 K and 1 mol/kg from a start
// at 0.99 of the point. Far above water's critical temperature (1000 K; the
// salt raises the brine's, and at 700 K both models still have a point
// near 370 bar) there is no point, and the status says so.
TEST_P(BrineBubblePoints, PointsFoundBeforeKeepTheirValuesAndNoneFarAboveTheCriticalTemperature) {
  const BrineModel model = GetParam();
  const bool ecpa = model == BrineModel::ECPA;
  const double T = ecpa ? 423.15 : 348.15, m = ecpa ? 2.0 : 1.0;
  const double before = ecpa ? 4.398838317479352 : 0.37347693806300664;
  for (const double start : {0.0, 0.99 * before}) {
    double P = start;
    ASSERT_EQ(bubble_pressure(T, P, {water(), m}), 0) << start;
    EXPECT_NEAR(P / before, 1.0, 1e-10) << start;
  }
  double P = 0.0;
  EXPECT_EQ(bubble_pressure(1000.0, P, {water(), 1.0}), 1);
  EXPECT_TRUE(std::isnan(P));
}

INSTANTIATE_TEST_SUITE_P(BothModels, BrineBubblePoints, ::testing::Values(BrineModel::ECPA, BrineModel::EPCSAFT),
                         [](const auto& info) { return info.param == BrineModel::ECPA ? "eCPA" : "ePCSAFT"; });

}  // namespace
}  // namespace valdrin::testing
