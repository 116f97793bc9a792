// Saturation points beside salts other than NaCl alone: bubble points of
// CaCl2 (a 2:1 salt) and of NaCl beside CaCl2 under eCPA and ePC-SAFT, and,
// in a package with methane, water dew points of a salt-free gas and bubble
// temperatures of a brine with methane from starts near their points.
//
// A bubble point of a brine is where the brine's water (liquid) has the
// fugacity of pure-water vapour: the own solve below is Newton's method on
// that one equation through FUGACITY. Under eCPA it is also held to the
// water activity of ACTIVITY,
//   P_b/P_s = a_w (f_L*(P_b)/f_L*(P_s)) (phi_V*(P_s)/phi_V*(P_b)).
// The trace of each salt in the vapour is held to equal fugacities where the
// model evaluates it (eCPA takes no amount below 1e-100 of the total as
// given).
//
// A dew point of a salt-free gas is that of water + methane, and a bubble
// point of a brine with methane has a vapour of water and methane: the own
// solve is Newton's method on the equal fugacities of water and methane
// between the feed and the salt-free phase that forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "library_fixture.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {
namespace {

constexpr double WATER_PER_KG = 1000.0 / 18.015;

int32_t components() {
  const int32_t n = 1, code = 9, index = 0;
  double v = 0.0;
  GETPARAMETER(&n, &code, &index, &v);
  return static_cast<int32_t>(v);
}

struct Phase {
  int32_t retroot = 0;
  std::vector<double> lnphi, dlnphidP;
};

Phase phase(double T, double P, const std::vector<double>& n, int32_t reqph) {
  const int32_t nc = static_cast<int32_t>(n.size()), job = 2;
  double Z = 0, aux[16];
  std::vector<double> dT(n.size()), dn(n.size() * n.size());
  Phase p;
  p.lnphi.assign(n.size(), 0.0);
  p.dlnphidP.assign(n.size(), 0.0);
  FUGACITY(&nc, &job, &reqph, &p.retroot, &T, &P, n.data(), &Z, p.lnphi.data(), dT.data(), p.dlnphidP.data(),
           dn.data(), aux);
  return p;
}

std::vector<double> pure_water(size_t nc) {
  std::vector<double> w(nc, 0.0);
  w[0] = 1.0;
  return w;
}

double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (const double x : v) s += x;
  return s;
}

// The pressure at which the brine's water has the fugacity of pure-water
// vapour, by Newton's method from P0 (steps of at most half the pressure).
double own_bubble_pressure(double T, const std::vector<double>& brine, double P0) {
  const double ln_x = std::log(brine[0] / sum(brine));
  double P = P0;
  for (int k = 0; k < 100; ++k) {
    const Phase l = phase(T, P, brine, 1), v = phase(T, P, pure_water(brine.size()), -1);
    if (l.retroot != 1 || v.retroot != 1) return std::nan("");
    double step = -(ln_x + l.lnphi[0] - v.lnphi[0]) / (l.dlnphidP[0] - v.dlnphidP[0]);
    step = std::fmax(-0.5 * P, std::fmin(0.5 * P, step));
    P += step;
    if (std::fabs(step) < 1e-14 * P) return P;
  }
  return std::nan("");
}

// P_b/P_s from ACTIVITY's water activity at P_b and the pure-water fugacities.
double activity_ratio(double T, double Pb, double Ps, const std::vector<double>& molality) {
  const int32_t npts = 1, nsolutes = static_cast<int32_t>(molality.size());
  const double P_pa = Pb * 1e5;
  double aw = 0, phi = 0;
  std::vector<double> gamma(molality.size()), vapp(molality.size());
  ACTIVITY(&npts, &nsolutes, &T, &P_pa, molality.data(), &aw, &phi, gamma.data(), vapp.data());
  const std::vector<double> pure = pure_water(molality.size() + 1);
  const double lnfL = std::log(Pb / Ps) + phase(T, Pb, pure, 1).lnphi[0] - phase(T, Ps, pure, 1).lnphi[0];
  const double lnphiV = phase(T, Ps, pure, -1).lnphi[0] - phase(T, Pb, pure, -1).lnphi[0];
  return aw * std::exp(lnfL + lnphiV);
}

int32_t bubble_pressure(double T, double& P, const std::vector<double>& z, std::vector<double>& lnK) {
  const int32_t nc = static_cast<int32_t>(z.size());
  int32_t ierr = -99;
  lnK.assign(z.size(), 0.0);
  BUBBLEPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK.data());
  return ierr;
}

int32_t bubble_temperature(double& T, double P, const std::vector<double>& z) {
  const int32_t nc = static_cast<int32_t>(z.size());
  int32_t ierr = -99;
  std::vector<double> lnK(z.size());
  BUBBLEPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnK.data());
  return ierr;
}

int32_t dew_pressure(double T, double& P, const std::vector<double>& y) {
  const int32_t nc = static_cast<int32_t>(y.size());
  int32_t ierr = -99;
  std::vector<double> lnK(y.size());
  DEWPOINTPRESSURE(&nc, &T, &P, y.data(), &ierr, lnK.data());
  return ierr;
}

int32_t dew_temperature(double& T, double P, const std::vector<double>& y) {
  const int32_t nc = static_cast<int32_t>(y.size());
  int32_t ierr = -99;
  std::vector<double> lnK(y.size());
  DEWPOINTTEMPERATURE(&nc, &T, &P, y.data(), &ierr, lnK.data());
  return ierr;
}

// A brine and its bubble pressure by the own solve, stored when the table
// was written (own_bubble_pressure from the vapour pressure of pure water,
// in the packages of brine_packages).
struct SaltRow {
  BrineModel model;
  Salt salt;
  double T;
  std::vector<double> molality;  // of each salt, in the order of the package
  double own;                    // bar
};

const std::vector<SaltRow>& salt_rows() {
  using enum BrineModel;
  static const std::vector<SaltRow> rows = {
      // eCPA CaCl2 failed at every state of 298.15 and 348.15 K from 0.1 to
      // 4 mol/kg, and at 323.15 K and 0.5 mol/kg, from every start.
      {ECPA, Salt::CACL2, 298.15, {1.0}, 0.030149171371982215},
      {ECPA, Salt::CACL2, 323.15, {0.5}, 0.11978499842448739},
      {ECPA, Salt::CACL2, 348.15, {4.0}, 0.23968198163285565},
      {ECPA, Salt::MIXED, 323.15, {0.5, 0.5}, 0.11743021496960865},
      {ECPA, Salt::MIXED, 423.15, {0.5, 0.5}, 4.5348063666366425},
      {ECPA, Salt::MIXED, 473.15, {0.5, 0.5}, 14.922853792731679},
      {EPCSAFT, Salt::MIXED, 323.15, {0.5, 0.5}, 0.12062947158129243},
      {EPCSAFT, Salt::MIXED, 423.15, {0.5, 0.5}, 4.597107357741951},
      {EPCSAFT, Salt::CACL2, 298.15, {0.5}, 0.03245893966249343},
      {EPCSAFT, Salt::CACL2, 373.15, {3.0}, 0.84836863810761365},
  };
  return rows;
}

class SaltBubblePoints : public LibraryTest {};

// From Wilson's start and from starts 1 % off, in pressure and in
// temperature: the point of the own solve, and a trace of each salt in the
// vapour that has the salt's fugacity in the brine.
TEST_F(SaltBubblePoints, EveryStartFindsTheOwnSolvesPointWithTheSaltsTraceInTheVapour) {
  for (const SaltRow& r : salt_rows()) {
    SCOPED_TRACE(brine_model_name(r.model) + " " + salt_name(r.salt) + " at " + std::to_string(r.T) + " K");
    ASSERT_EQ(load_brine(r.model, SaltForm::SALT_RECORD, false, r.salt), 1);
    const int32_t nc = components();
    ASSERT_EQ(nc, 1 + salt_count(r.salt));
    std::vector<double> z = {WATER_PER_KG};
    z.insert(z.end(), r.molality.begin(), r.molality.end());
    const double own = own_bubble_pressure(r.T, z, r.own);
    EXPECT_NEAR(own / r.own, 1.0, 1e-11);
    for (const double start : {0.0, 0.99, 1.01}) {
      SCOPED_TRACE("start " + std::to_string(start));
      double P = start * own;
      std::vector<double> lnK;
      ASSERT_EQ(bubble_pressure(r.T, P, z, lnK), 0);
      EXPECT_NEAR(P / own, 1.0, 1e-9);
      double T = start * r.T;
      ASSERT_EQ(bubble_temperature(T, own, z), 0);
      EXPECT_NEAR(T / r.T, 1.0, 1e-10);
      if (start != 0.0) continue;
      if (r.model == BrineModel::ECPA) {
        double Ps = 0.0;
        ASSERT_EQ(bubble_pressure(r.T, Ps, pure_water(z.size()), lnK), 0);
        ASSERT_EQ(bubble_pressure(r.T, P, z, lnK), 0);
        EXPECT_NEAR(P / Ps / activity_ratio(r.T, P, Ps, r.molality), 1.0, 1e-6);
      }
      // The vapour's salt at y = K x has the brine's fugacity of that salt.
      ASSERT_EQ(bubble_pressure(r.T, P, z, lnK), 0);
      std::vector<double> y(z.size());
      for (size_t i = 0; i < z.size(); ++i) {
        ASSERT_TRUE(std::isfinite(lnK[i])) << i;
        EXPECT_LT(lnK[i], i == 0 ? 1.0 : -80.0) << i;
        y[i] = z[i] / sum(z) * std::exp(lnK[i]);
      }
      const Phase l = phase(r.T, P, z, 1), v = phase(r.T, P, y, -1);
      ASSERT_EQ(v.retroot, 1);
      for (size_t i = 0; i < z.size(); ++i) {
        if (r.model == BrineModel::ECPA && y[i] < 1e-90) continue;  // below eCPA's floor
        const double lnf_l = std::log(z[i] / sum(z)) + l.lnphi[i], lnf_v = std::log(y[i] / sum(y)) + v.lnphi[i];
        EXPECT_NEAR(lnf_v, lnf_l, 1e-8) << "component " << i + 1;
      }
    }
    FINISHUP();
  }
}

// Where a brine has no bubble point, the status and the diagnosis say why:
// far above the critical temperature of water there is none (a state where
// the water's fugacities match is refused: own trials, with the salt an
// ordinary component, find the brine of 1 mol/kg unstable at every pressure
// from 1 to 1000 bar at 1000 K under eCPA, with NaCl or CaCl2); near it the
// salt's amount in the vapour at the point of the water is no trace, and
// the point solved with the salt kept out of the vapour is not the brine's
// (under eCPA at 700 K, NaCl in the vapour moved water's ln f by 1.2e-5,
// and the point was returned).
TEST_F(SaltBubblePoints, WhereThereIsNoneTheDiagnosisSaysWhy) {
  struct NoPoint {
    BrineModel model;
    Salt salt;
    double T;
    std::string why;
  };
  const std::string none = "above the critical point of its solvents", no_trace = "is no trace";
  for (const NoPoint& r : {NoPoint{BrineModel::ECPA, Salt::NACL, 1000.0, none},
                           NoPoint{BrineModel::ECPA, Salt::NACL, 700.0, no_trace},
                           NoPoint{BrineModel::ECPA, Salt::CACL2, 1000.0, none},
                           NoPoint{BrineModel::EPCSAFT, Salt::NACL, 700.0, no_trace}}) {
    SCOPED_TRACE(brine_model_name(r.model) + " " + salt_name(r.salt) + " at " + std::to_string(r.T) + " K");
    ASSERT_EQ(load_brine(r.model, SaltForm::SALT_RECORD, false, r.salt), 1);
    double P = 0.0;
    std::vector<double> lnK;
    const std::string why = diagnosis_of([&] { EXPECT_EQ(bubble_pressure(r.T, P, {WATER_PER_KG, 1.0}, lnK), 1); });
    EXPECT_TRUE(std::isnan(P));
    char head[80];
    std::snprintf(head, sizeof head, "Bubble pressure of a feed with a salt at %g K: none (ierr 1)", r.T);
    EXPECT_NE(why.find(head), std::string::npos) << why;
    EXPECT_NE(why.find(r.why), std::string::npos) << why;
    FINISHUP();
  }
}

// The water dew point of a gas of 1 % water in methane, in a package that
// holds salts: the point of water + methane, from Wilson's start and from a
// start 10 % off; the dew temperature at that pressure is the temperature.
// Stored: the own solve (own_dew_pressure from 3 and from 130 and 5000
// bar).
struct DewRow {
  BrineModel model;
  Salt salt;
  double T, own;
};

// The saturation equations of water and methane between a phase of given
// amounts (the feed: the gas of a dew point, root -1, or the brine of a
// bubble point, root 1) and the phase that forms, in u = (ln w_water,
// ln w_methane, ln P) of the forming phase's amounts w: ln f_i equal for
// water and methane, and w_water + w_methane = 1. The forming phase holds no
// salt.
bool point_residual(double T, const std::vector<double>& feed, int feed_root, const double* u, double* r) {
  std::vector<double> w(feed.size(), 0.0);
  w[0] = std::exp(u[0]);
  w[1] = std::exp(u[1]);
  const double P = std::exp(u[2]);
  const Phase f = phase(T, P, feed, feed_root), n = phase(T, P, w, -feed_root);
  if (f.retroot != 1 || n.retroot != 1) return false;
  for (int i = 0; i < 2; ++i)
    r[i] = std::log(w[i] / (w[0] + w[1])) + n.lnphi[i] - std::log(feed[i] / sum(feed)) - f.lnphi[i];
  r[2] = w[0] + w[1] - 1.0;
  return true;
}

// Newton's method on point_residual (finite-difference Jacobian) from P0 and
// a forming phase of w0 water (the rest methane).
double own_point_pressure(double T, const std::vector<double>& feed, int feed_root, double P0, double w0) {
  double u[3] = {std::log(w0), std::log(1.0 - w0), std::log(P0)};
  for (int it = 0; it < 60; ++it) {
    double r[3], J[3][3];
    if (!point_residual(T, feed, feed_root, u, r)) return std::nan("");
    if (std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]) < 1e-13) return std::exp(u[2]);
    for (int j = 0; j < 3; ++j) {
      double up[3] = {u[0], u[1], u[2]}, rp[3];
      up[j] += 1e-7;
      if (!point_residual(T, feed, feed_root, up, rp)) return std::nan("");
      for (int i = 0; i < 3; ++i) J[i][j] = (rp[i] - r[i]) / 1e-7;
    }
    // Cramer's rule on the 3 x 3 system J d = -r.
    auto det = [](const double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double D = det(J);
    for (int k = 0; k < 3; ++k) {
      double A[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) A[i][j] = j == k ? -r[i] : J[i][j];
      u[k] += std::fmax(-1.0, std::fmin(1.0, det(A) / D));
    }
  }
  return std::nan("");
}

// The dew pressure of the gas y: the liquid that forms is nearly pure water.
double own_dew_pressure(double T, const std::vector<double>& y, double P0) {
  return own_point_pressure(T, y, -1, P0, 0.99);
}

class GasBesideABrine : public LibraryTest {};

TEST_F(GasBesideABrine, DewPointsOfTheSaltFreeGasAreThoseOfWaterAndMethane) {
  using enum BrineModel;
  // eCPA and ePC-SAFT at 298.15 K: 3.22648276614 and 3.39648880953 bar. At
  // 373.15 K ePC-SAFT's gas (no water-methane kij) holds more than 1 %
  // water up to thousands of bar.
  const std::vector<DewRow> rows = {{ECPA, Salt::NACL, 298.15, 3.2264827661382838},
                                    {ECPA, Salt::NACL, 373.15, 131.22129901581889},
                                    {EPCSAFT, Salt::NACL, 298.15, 3.3964888095286883},
                                    {EPCSAFT, Salt::NACL, 373.15, 5707.3430086028693},
                                    {ECPA, Salt::MIXED, 298.15, 3.2264827661382838},
                                    {EPCSAFT, Salt::MIXED, 298.15, 3.3964888095286883}};
  for (const DewRow& r : rows) {
    SCOPED_TRACE(brine_model_name(r.model) + " " + salt_name(r.salt) + " at " + std::to_string(r.T) + " K");
    ASSERT_EQ(load_brine(r.model, SaltForm::SALT_RECORD, true, r.salt), 1);
    std::vector<double> y(static_cast<size_t>(components()), 0.0);
    y[0] = 0.01;
    y[1] = 0.99;
    const double own = own_dew_pressure(r.T, y, r.own);
    EXPECT_NEAR(own / r.own, 1.0, 1e-11);
    for (const double start : {0.0, 0.9, 1.1}) {
      SCOPED_TRACE("start " + std::to_string(start));
      double P = start * own;
      ASSERT_EQ(dew_pressure(r.T, P, y), 0);
      EXPECT_NEAR(P / own, 1.0, 1e-9);
      double T = start * r.T;
      ASSERT_EQ(dew_temperature(T, own, y), 0);
      EXPECT_NEAR(T / r.T, 1.0, 1e-10);
    }
    FINISHUP();
  }
}

// Bubble temperatures of a brine with a gas from starts 0.5 to 15 K off a
// point: the start's point, or another point of the feed at that pressure
// that lies nearer the start (the gas's solubility passes a minimum with
// temperature, so a brine with a gas has two bubble temperatures at one
// pressure, a few kelvin apart where that pressure is near the minimum).
// Each row's pressure is its own solve at the row's temperature (the
// bubble pressure with the vapour of water and the gas that forms, Newton's
// method from the library's bubble pressure), stored when the table was
// written. Every point returned is the feed's by the same solve at its
// temperature.
//
// From 300.15 K the eCPA NaCl brines failed (the first step went to 12637
// K), and from 350.15 K the ePC-SAFT brine of 3 mol/kg (no vapour root).
// The CaCl2 brines failed from every start 0.5 to 15 K away with "no vapour
// root": Wilson's K-factors put 83 % water into the vapour at 57 bar, which
// has no vapour root near the point, where the vapour holds 98 % nitrogen.
// ePC-SAFT NaCl + nitrogen at 32.04 bar has points at 428.0 and 448.15 K:
// from 438.15 K, between them, the first Newton step went to 7417 K. eCPA
// NaCl + CaCl2 + nitrogen from 388.15 K went to 579.7 K, a point of the feed
// 192 K away (a step to 368.7 K met a vapour without a root and gave up).
// From Wilson's start each has a point of its own, which is genuine too.
TEST_F(GasBesideABrine, BubbleTemperaturesFromNearStartsAreTheirPoints) {
  struct Row {
    BrineModel model;
    Salt salt;
    BrineGas gas;
    double gas_amount;              // mol per kg of water
    std::vector<double> molality;   // of each salt
    double T, own;                  // the point's T and its own bubble pressure
  };
  using enum BrineModel;
  using enum BrineGas;
  const std::vector<Row> rows = {
      {ECPA, Salt::NACL, METHANE, 0.02, {0.1}, 298.15, 0.0},
      {ECPA, Salt::NACL, METHANE, 0.02, {1.0}, 298.15, 0.0},
      {EPCSAFT, Salt::NACL, METHANE, 0.02, {3.0}, 348.15, 0.0},
      {ECPA, Salt::CACL2, METHANE, 0.02, {6.0}, 373.15, 86.21217061898524},
      {ECPA, Salt::CACL2, NITROGEN, 0.02, {1.0}, 373.15, 56.086862170704379},
      {EPCSAFT, Salt::CACL2, NITROGEN, 0.02, {6.0}, 448.15, 150.81257505230337},
      {EPCSAFT, Salt::NACL, NITROGEN, 0.022478331836794211, {3.2872357643817911}, 448.15, 32.035458119973988},
      {ECPA, Salt::MIXED, NITROGEN, 0.047725627195162407, {0.074781931104302896, 0.1983206182850947}, 373.15,
       115.18298417261359}};
  for (const Row& r : rows) {
    SCOPED_TRACE(brine_model_name(r.model) + " " + salt_name(r.salt) + (r.gas == NITROGEN ? " + nitrogen" : " + methane") +
                 " at " + std::to_string(r.T) + " K");
    ASSERT_EQ(load_brine(r.model, SaltForm::SALT_RECORD, true, r.salt, r.gas), 1);
    std::vector<double> z = {WATER_PER_KG, r.gas_amount};
    z.insert(z.end(), r.molality.begin(), r.molality.end());
    double P = 0.0;
    std::vector<double> lnK;
    ASSERT_EQ(bubble_pressure(r.T, P, z, lnK), 0);
    const double own = own_point_pressure(r.T, z, 1, P, 0.1);
    EXPECT_NEAR(own / P, 1.0, 1e-9);
    if (r.own > 0.0) {
      EXPECT_NEAR(own / r.own, 1.0, 1e-11);
      P = r.own;
    }
    for (const double off : {-15.0, -10.0, -5.0, -2.0, -0.5, 0.5, 2.0, 5.0, 10.0, 15.0, 0.0}) {
      SCOPED_TRACE("start " + std::to_string(off) + " K off");
      const double start = off == 0.0 ? 0.0 : r.T + off;
      double T = start;
      ASSERT_EQ(bubble_temperature(T, P, z), 0);
      EXPECT_NEAR(own_point_pressure(T, z, 1, P, 0.1) / P, 1.0, 1e-9);
      if (start > 0.0) {
        EXPECT_LE(std::fabs(T - start), std::fabs(off) + 1e-7);
      }
    }
    FINISHUP();
  }
}

// A vapour that holds a salt has no dew point, and the diagnosis says why;
// the package answers as before afterwards.
TEST_F(GasBesideABrine, AVapourWithASaltFailsWithItsReason) {
  for (const BrineModel model : {BrineModel::ECPA, BrineModel::EPCSAFT}) {
    SCOPED_TRACE(brine_model_name(model));
    ASSERT_EQ(load_brine(model, SaltForm::SALT_RECORD, true), 1);
    const std::vector<double> salty = {0.01, 0.99, 1e-3};
    double P = 0.0, T = 0.0;
    const std::string why = diagnosis_of([&] {
      EXPECT_EQ(dew_pressure(298.15, P, salty), 1);
      EXPECT_EQ(dew_temperature(T, 3.0, salty), 1);
    });
    EXPECT_TRUE(std::isnan(P));
    EXPECT_TRUE(std::isnan(T));
    EXPECT_NE(why.find("component 3 of the feed holds ions (a salt)"), std::string::npos) << why;
    EXPECT_NE(why.find("with the salt's amount 0"), std::string::npos) << why;
    P = 0.0;
    EXPECT_EQ(dew_pressure(298.15, P, {0.01, 0.99, 0.0}), 0);
    FINISHUP();
  }
}

}  // namespace
}  // namespace valdrin::testing
