// Bubble and dew points through the exports and the solvers: equal
// fugacities and material balance at every reported point, the temperature
// solvers inverting the pressure solvers, the model's own vapour pressure,
// the sensitivities of the solution against re-solved points, the status
// codes, bad input, and a robustness grid near the critical point.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_options.hpp"
#include "saturation/saturation_phase.hpp"
#include "saturation/saturation_refine.hpp"
#include "saturation/saturation_solvers.hpp"
#include "stability/stability.hpp"
#include "saturation_fixture.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_bubble(Kind k) { return k == Kind::BubbleP || k == Kind::BubbleT; }

// Checks a reported saturation point independently of the solvers: the
// feed on its own root kind and the incipient phase on the other, the
// material balance sum z K = sum z (bubble) or sum z / K = sum z (dew),
// equal fugacities of every volatile component, and two distinct phases.
// Returns an empty text when all holds.
std::string verify(Kind kind, const Point& p, const std::vector<double>& z, double tol) {
  if (p.ierr != 0) return "status " + std::to_string(p.ierr);
  const bool bubble = is_bubble(kind);
  std::vector<double> other(z.size());
  double sz = 0.0, s = 0.0;
  for (size_t i = 0; i < z.size(); ++i) {
    other[i] = z[i] * std::exp(bubble ? p.lnK[i] : -p.lnK[i]);
    sz += z[i];
    s += other[i];
  }
  if (!(std::fabs(s / sz - 1.0) <= tol)) return "material balance off by " + std::to_string(s / sz - 1.0);
  const std::vector<double>& x = bubble ? z : other;
  const std::vector<double>& y = bubble ? other : z;
  const PhaseState l = phase(1, p.T, p.P, x), v = phase(-1, p.T, p.P, y);
  if (l.retroot != 1 || v.retroot != 1) return "roots " + std::to_string(l.retroot) + " " + std::to_string(v.retroot);
  double worst = 0.0;
  bool distinct = std::fabs(l.Z - v.Z) > 1e-7 * v.Z;
  for (size_t i = 0; i < z.size(); ++i) {
    if (!(z[i] > 0.0) || p.lnK[i] < -100.0) continue;  // a nonvolatile component has no vapour fugacity to match
    worst = std::max(worst, std::fabs(std::log(x[i] / sz) + l.lnphi[i] - std::log(y[i] / sz) - v.lnphi[i]));
    distinct = distinct || std::fabs(p.lnK[i]) > 1e-7;
  }
  if (!(worst <= tol)) return "fugacities differ by " + std::to_string(worst);
  if (!distinct) return "the two phases are one";
  return "";
}

using SaturationTest = PackageTest<int>;

// ---- pure components ----

struct PureCase {
  Model model;
  const char* species;
};

using PureComponent = PackageTest<PureCase>;

TEST_P(PureComponent, VapourPressureOfTheModel) {
  const PureCase& c = GetParam();
  ASSERT_TRUE(load_mixture(c.model, {c.species}));
  const double tc = frame::critical_temperatures[0], pc = frame::critical_pressures[0];
  const double omega = frame::acentric_factors[0];
  const std::vector<double> z{1.0};
  const double T = 0.7 * tc;
  const Point b = solve(Kind::BubbleP, T, z), d = solve(Kind::DewP, T, z);
  ASSERT_EQ(verify(Kind::BubbleP, b, z, 1e-10), "");
  ASSERT_EQ(verify(Kind::DewP, d, z, 1e-10), "");
  EXPECT_NEAR(b.P / d.P, 1.0, 1e-10);
  const PhaseState l = phase(1, T, b.P, z), v = phase(-1, T, b.P, z);
  EXPECT_NEAR(l.lnphi[0], v.lnphi[0], 1e-10);
  EXPECT_LT(l.Z, 0.2 * v.Z);
  // The cubic's alpha function is fitted to the acentric factor, whose
  // definition is log10(Psat/Pc) = -1 - omega at Tr = 0.7.
  EXPECT_NEAR(std::log10(b.P / pc), -1.0 - omega, 0.015);
  // The temperature solvers invert the pressure solvers.
  EXPECT_NEAR(solve(Kind::BubbleT, b.P, z).T / T, 1.0, 1e-9);
  EXPECT_NEAR(solve(Kind::DewT, d.P, z).T / T, 1.0, 1e-9);
}

TEST_P(PureComponent, NoSaturationPressureAboveTheCriticalTemperature) {
  const PureCase& c = GetParam();
  ASSERT_TRUE(load_mixture(c.model, {c.species}));
  const double T = 1.1 * frame::critical_temperatures[0];
  for (double amount : {1.0, 2.5}) {
    const std::vector<double> z{amount};
    for (Kind k : {Kind::BubbleP, Kind::DewP}) {
      const Point p = solve(k, T, z);
      EXPECT_NE(p.ierr, 0) << "amount " << amount;
      EXPECT_TRUE(std::isnan(p.P));
      EXPECT_TRUE(std::isnan(p.lnK[0]));
      if (amount == 1.0) {
        EXPECT_EQ(p.ierr, SATURATION_NOT_FOUND);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cubic, PureComponent,
                         ::testing::Values(PureCase{Model::SRK, "methane"}, PureCase{Model::SRK, "n-hexane"},
                                           PureCase{Model::SRK, "carbon dioxide"}, PureCase{Model::PR, "propane"},
                                           PureCase{Model::PR, "n-butane"}, PureCase{Model::PR, "nitrogen"}),
                         [](const ::testing::TestParamInfo<PureCase>& i) {
                           std::string s = std::string(model_name(i.param.model)) + "_" + i.param.species;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// ---- mixtures over every model ----

struct MixtureCase {
  const char* label;
  Model model;
  std::vector<std::string> names;
  std::vector<double> z;
  double T;
  bool dew;  // a dew point exists at T
};

void PrintTo(const MixtureCase& c, std::ostream* os) { *os << c.label; }

using Mixture = PackageTest<MixtureCase>;

TEST_P(Mixture, SaturationPointsHoldAndInvert) {
  const MixtureCase& c = GetParam();
  ASSERT_TRUE(load_mixture(c.model, c.names));
  const Point b = solve(Kind::BubbleP, c.T, c.z);
  ASSERT_EQ(verify(Kind::BubbleP, b, c.z, 1e-10), "");
  const Point bt = solve(Kind::BubbleT, b.P, c.z);
  ASSERT_EQ(verify(Kind::BubbleT, bt, c.z, 1e-10), "");
  EXPECT_NEAR(bt.T / c.T, 1.0, 1e-9);
  // From the caller's start value (successive substitution first).
  const Point bg = solve(Kind::BubbleP, c.T, c.z, 0.8 * b.P);
  ASSERT_EQ(verify(Kind::BubbleP, bg, c.z, 1e-10), "");
  EXPECT_NEAR(bg.P / b.P, 1.0, 1e-9);
  if (!c.dew) return;
  const Point d = solve(Kind::DewP, c.T, c.z);
  ASSERT_EQ(verify(Kind::DewP, d, c.z, 1e-10), "");
  EXPECT_LT(d.P, b.P);
  const Point dt = solve(Kind::DewT, d.P, c.z);
  ASSERT_EQ(verify(Kind::DewT, dt, c.z, 1e-10), "");
  EXPECT_NEAR(dt.T / c.T, 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Mixture,
    ::testing::Values(
        MixtureCase{"SRK_methane_butane_scaled", Model::SRK, {"methane", "n-butane"}, {0.75, 1.75}, 320.0, true},
        MixtureCase{"PR_methane_propane_hexane", Model::PR, {"methane", "propane", "n-hexane"}, {0.4, 0.3, 0.3},
                    330.0, true},
        MixtureCase{"PR_natural_gas", Model::PR, natural_gas_species(), natural_gas_feed(), 200.0, true},
        MixtureCase{"CPA_water_methanol", Model::CPA, {}, {0.4, 0.6}, 340.0, true},
        MixtureCase{"eCPA_brine", Model::ECPA, {}, {0.97, 0.03}, 373.15, false},
        MixtureCase{"PCSAFT_methane_propane_butane", Model::PCSAFT, {"methane", "propane", "n-butane"},
                    {0.3, 0.3, 0.4}, 300.0, true},
        MixtureCase{"PCSAFT_natural_gas", Model::PCSAFT, natural_gas_species(), natural_gas_feed(), 200.0, true}),
    [](const ::testing::TestParamInfo<MixtureCase>& i) { return std::string(i.param.label); });

// Dew points of a gas with a heavy end far below a millibar: the incipient
// liquid, nearly all n-decane, has Z of 1e-11 to 1e-9 there. Each point
// holds, a flash 0.1 % below it finds the vapour alone and one 0.1 % above
// it a liquid as well, and the dew temperature at the pressure found is the
// temperature given.
TEST_F(SaturationTest, DewPointsFarBelowAMillibarHold) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane", "n-decane"}));
  struct Case {
    double T;
    std::vector<double> z;
  };
  const Case cases[] = {{175.51655268614184, {0.4513580344503183, 0.10404979082655498, 0.44459217472312673}},
                        {200.0, {0.2, 0.4, 0.4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.T);
    const Point d = solve(Kind::DewP, c.T, c.z);
    ASSERT_EQ(verify(Kind::DewP, d, c.z, 1e-10), "");
    EXPECT_LT(d.P, 1e-6);
    for (double f : {0.999, 1.001}) {
      int32_t nc = 3, nfas = 0, iretc = -99, types[5];
      double T = c.T, P = f * d.P, beta[5], x[15];
      ISOSPLIT(&nc, &T, &P, c.z.data(), &nfas, beta, x, types, &iretc);
      ASSERT_EQ(iretc, 0) << f;
      EXPECT_EQ(nfas, f < 1.0 ? 1 : 2) << f;
    }
    const Point dt = solve(Kind::DewT, d.P, c.z);
    ASSERT_EQ(verify(Kind::DewT, dt, c.z, 1e-10), "");
    EXPECT_NEAR(dt.T / c.T, 1.0, 1e-9);
  }
}

TEST_F(SaturationTest, TheSaltOfABrineStaysInTheLiquid) {
  ASSERT_TRUE(load_mixture(Model::ECPA, {}));
  const std::vector<double> z{0.97, 0.03};
  const Point b = solve(Kind::BubbleP, 373.15, z);
  ASSERT_EQ(verify(Kind::BubbleP, b, z, 1e-10), "");
  EXPECT_LT(b.lnK[1], -100.0);
  // Salt lowers the boiling pressure of water below that of pure water.
  const Point w = solve(Kind::BubbleP, 373.15, {1.0, 0.0});
  ASSERT_EQ(w.ierr, 0);
  EXPECT_LT(b.P, w.P);
  EXPECT_GT(b.P, 0.9 * w.P);
}

// ---- sensitivities ----

using Sensitivity = PackageTest<MixtureCase>;

// dX/dS of the refinement at a solution against central differences of
// points re-solved at S e^(+-h): for the pressure solvers S = T (d ln P/d ln T
// and d ln K/d ln T along the curve), for the temperature solvers S = P.
TEST_P(Sensitivity, OfTheSolutionAgainstResolvedPoints) {
  const MixtureCase& c = GetParam();
  ASSERT_TRUE(load_mixture(c.model, c.names));
  const int nc = static_cast<int>(c.z.size());
  for (Kind kind : {Kind::BubbleP, Kind::DewP, Kind::BubbleT, Kind::DewT}) {
    const bool pressure = kind == Kind::BubbleP || kind == Kind::DewP;
    const Kind pkind = is_bubble(kind) ? Kind::BubbleP : Kind::DewP;
    const double P0 = solve(pkind, c.T, c.z).P;
    const double S = pressure ? c.T : P0;
    const Point p = solve(kind, S, c.z);
    ASSERT_EQ(p.ierr, 0) << c.label;
    std::vector<double> X(p.lnK), sens(static_cast<size_t>(nc + 2));
    X.push_back(std::log(p.T));
    X.push_back(std::log(p.P));
    int iterations = 0, status = -1;
    const int ispec = pressure ? nc + 1 : nc + 2, ib = pressure ? nc + 2 : nc + 1;
    saturation_refine(nc, ispec, c.z.data(), is_bubble(kind) ? 0.0 : 1.0, X.data(), sens.data(), ib, -1e3, 1e3,
                      iterations, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(iterations, 1);
    const double h = 1e-4;
    const Point up = solve(kind, S * std::exp(h), c.z, pressure ? p.P : p.T);
    const Point down = solve(kind, S * std::exp(-h), c.z, pressure ? p.P : p.T);
    ASSERT_EQ(up.ierr, 0);
    ASSERT_EQ(down.ierr, 0);
    for (int i = 0; i < nc; ++i) {
      const double fd = (up.lnK[i] - down.lnK[i]) / (2 * h);
      EXPECT_NEAR(sens[i], fd, 1e-6 * (1.0 + std::fabs(fd))) << c.label << " ln K " << i + 1;
    }
    const double fd = pressure ? std::log(up.P / down.P) / (2 * h) : std::log(up.T / down.T) / (2 * h);
    EXPECT_NEAR(sens[static_cast<size_t>(ib - 1)], fd, 1e-6 * std::fabs(fd)) << c.label;
  }
}

// d ln K / d ln T and d ln K / d ln P of one evaluation at fixed compositions.
TEST_P(Sensitivity, OfTheEvaluatedKFactors) {
  const MixtureCase& c = GetParam();
  ASSERT_TRUE(load_mixture(c.model, c.names));
  const int nc = static_cast<int>(c.z.size());
  const Point b = solve(Kind::BubbleP, c.T, c.z);
  ASSERT_EQ(b.ierr, 0);
  std::vector<double> y(c.z.size()), lnk(c.z.size()), dt(c.z.size()), dp(c.z.size()), up(c.z.size()),
      down(c.z.size());
  for (int i = 0; i < nc; ++i) y[i] = 0.9 * c.z[i] * std::exp(b.lnK[i]);
  const double T = 0.99 * c.T, P = 0.95 * b.P, h = 1e-5;
  int st = -1;
  saturation_lnk(nc, T, P, c.z.data(), y.data(), lnk.data(), st, dt.data(), dp.data());
  ASSERT_EQ(st, 0);
  int su = -1, sd = -1;
  saturation_lnk(nc, T * std::exp(h), P, c.z.data(), y.data(), up.data(), su);
  saturation_lnk(nc, T * std::exp(-h), P, c.z.data(), y.data(), down.data(), sd);
  ASSERT_EQ(su + sd, 0);
  for (int i = 0; i < nc; ++i) EXPECT_NEAR(dt[i], (up[i] - down[i]) / (2 * h), 1e-6 * (1.0 + std::fabs(dt[i])));
  saturation_lnk(nc, T, P * std::exp(h), c.z.data(), y.data(), up.data(), su);
  saturation_lnk(nc, T, P * std::exp(-h), c.z.data(), y.data(), down.data(), sd);
  ASSERT_EQ(su + sd, 0);
  for (int i = 0; i < nc; ++i) EXPECT_NEAR(dp[i], (up[i] - down[i]) / (2 * h), 1e-6 * (1.0 + std::fabs(dp[i])));
}

INSTANTIATE_TEST_SUITE_P(
    Models, Sensitivity,
    ::testing::Values(MixtureCase{"PR", Model::PR, {"methane", "n-butane"}, {0.4, 0.6}, 300.0, true},
                      MixtureCase{"CPA", Model::CPA, {}, {0.4, 0.6}, 340.0, true},
                      MixtureCase{"PCSAFT", Model::PCSAFT, {"methane", "propane", "n-butane"}, {0.3, 0.3, 0.4},
                                  300.0, true}),
    [](const ::testing::TestParamInfo<MixtureCase>& i) { return std::string(i.param.label); });

// ---- statuses, the refinement's bound, the driver ----

TEST_F(SaturationTest, NearUnityKFactorsWithFourOrMoreComponentsAreTrivial) {
  for (Model m : {Model::PR, Model::PCSAFT}) {
    ASSERT_TRUE(load_mixture(m, natural_gas_species()));
    // Above the gas's critical temperature the bubble solver can only find
    // one phase twice.
    const Point p = solve(Kind::BubbleP, 250.0, natural_gas_feed());
    EXPECT_EQ(p.ierr, SATURATION_TRIVIAL) << model_name(m);
    EXPECT_TRUE(std::isnan(p.P));
    unload_mixture();
  }
  // The residuals flag it for four components, not for three: K-factors
  // within 1 % of one at a state where both roots exist.
  for (int nc : {3, 4}) {
    std::vector<std::string> names = natural_gas_species();
    names.resize(static_cast<size_t>(nc));
    ASSERT_TRUE(load_mixture(Model::PR, names));
    const std::vector<double> z(static_cast<size_t>(nc), 1.0 / nc);
    std::vector<double> X(static_cast<size_t>(nc), 0.005), F(static_cast<size_t>(nc + 2)),
        J(static_cast<size_t>((nc + 2) * (nc + 2)));
    X.push_back(std::log(150.0));
    X.push_back(std::log(1.0));
    int st = -1;
    nonvolatile_present = false;
    saturation_residuals(nc, z.data(), 0.0, X.data(), nc + 1, F.data(), J.data(), st);
    EXPECT_EQ(st, nc >= 4 ? SATURATION_TRIVIAL : SATURATION_OK) << nc;
    unload_mixture();
  }
}

// A refinement whose bounded variable sits at its bound, with the Newton
// step pointing out of the box, has not converged: the residual there is
// not zero.
TEST_F(SaturationTest, RefinementAtABoundWithAResidualIsNoSolution) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane"}));
  const std::vector<double> z{0.4, 0.6};
  const Point b = solve(Kind::BubbleP, 300.0, z);
  ASSERT_EQ(b.ierr, 0);
  std::vector<double> X(b.lnK), sens(4, 0.0);
  X.push_back(std::log(300.0));
  X.push_back(std::log(b.P) + 0.05);
  std::vector<double> start = X;
  int iterations = 0, status = -1;
  saturation_refine(2, 3, z.data(), 0.0, X.data(), sens.data(), 4, start[3], std::log(1e30), iterations, status);
  EXPECT_EQ(status, SATURATION_NOT_FOUND);
  // With room below, the same start reaches the bubble point.
  X = start;
  saturation_refine(2, 3, z.data(), 0.0, X.data(), sens.data(), 4, std::log(1e-30), std::log(1e30), iterations,
                    status);
  EXPECT_EQ(status, SATURATION_OK);
  EXPECT_NEAR(std::exp(X[3]) / b.P, 1.0, 1e-10);
}

TEST_F(SaturationTest, DriverRunsAgainFromTheEstimatesAfterAFailedGuess) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane"}));
  std::vector<double> z{0.5, 0.5}, lnK(2, 0.0);
  const Point ref = solve(Kind::BubbleT, 50.0, z);
  ASSERT_EQ(ref.ierr, 0);
  // From 600 K the solver's own iteration fails; the solver then reaches
  // the point along the bubble curve from a lower pressure.
  double T = 600.0, P = 50.0;
  int ierr = -1;
  const int32_t yes = -1, no = 0;
  bubble_temperature(2, T, P, z.data(), ierr, &yes);
  ASSERT_EQ(ierr, 0);
  EXPECT_NEAR(T / ref.T, 1.0, 1e-9);
  // A start value that is no temperature fails the run at once; the driver
  // runs again from the estimates.
  T = -5.0;
  bubble_temperature(2, T, P, z.data(), ierr, &yes);
  ASSERT_EQ(ierr, SATURATION_NOT_FOUND);
  T = -5.0;
  saturation_point(SATURATION_BUBBLE_T, 2, T, P, z.data(), ierr, &yes, nullptr, nullptr, nullptr, nullptr,
                   lnK.data());
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(T / ref.T, 1.0, 1e-9);
  EXPECT_NEAR(lnK[0], ref.lnK[0], 1e-8);
  // use_guess false makes one run only.
  T = -5.0;
  saturation_point(SATURATION_BUBBLE_T, 2, T, P, z.data(), ierr, &no);
  EXPECT_EQ(ierr, 0);  // without a guess the estimate is used from the start
  // A kind outside 1..4 computes nothing.
  for (int kind : {0, 5}) {
    T = 123.0, P = 4.5, ierr = 77, lnK = {3.0, 4.0};
    saturation_point(kind, 2, T, P, z.data(), ierr, &yes, nullptr, nullptr, nullptr, nullptr, lnK.data());
    EXPECT_EQ(T, 123.0);
    EXPECT_EQ(P, 4.5);
    EXPECT_EQ(ierr, 77);
    EXPECT_EQ(lnK, (std::vector<double>{3.0, 4.0}));
  }
}

// ---- bad input ----

TEST_F(SaturationTest, BadInputGivesAStatusAndLeavesThePackageUsable) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane"}));
  const std::vector<double> z{0.4, 0.6};
  const Point ref_p = solve(Kind::BubbleP, 300.0, z), ref_t = solve(Kind::DewT, 20.0, z);
  ASSERT_EQ(ref_p.ierr, 0);
  ASSERT_EQ(ref_t.ierr, 0);
  struct Bad {
    const char* what;
    double fixed;
    std::vector<double> z;
    int32_t nc;
  };
  const std::vector<Bad> cases = {
      {"NaN fixed value", kNaN, z, 2},    {"zero fixed value", 0.0, z, 2},  {"negative fixed value", -5.0, z, 2},
      {"NaN amount", 300.0, {kNaN, 0.6}, 2}, {"negative amount", 300.0, {-0.4, 0.6}, 2},
      {"zero feed", 300.0, {0.0, 0.0}, 2}, {"infinite amount", 300.0, {INFINITY, 1.0}, 2},
      {"too many components", 300.0, {0.4, 0.6, 0.1}, 3}, {"no components", 300.0, z, 0},
  };
  for (const Bad& c : cases)
    for (Kind k : {Kind::BubbleP, Kind::DewP, Kind::BubbleT, Kind::DewT}) {
      const double fixed = (k == Kind::BubbleT || k == Kind::DewT) && c.fixed == 300.0 ? 20.0 : c.fixed;
      const Point p = solve(k, fixed, c.z, 0.0, c.nc);
      EXPECT_EQ(p.ierr, SATURATION_NOT_FOUND) << c.what;
      EXPECT_TRUE(std::isnan(k == Kind::BubbleP || k == Kind::DewP ? p.P : p.T)) << c.what;
      // lnK gets NaN for the package's count; another count sizes no write.
      for (int i = 0; i < c.nc; ++i) EXPECT_EQ(std::isnan(p.lnK[i]), c.nc == 2) << c.what;
      // The package still answers as before.
      const Point again = solve(Kind::BubbleP, 300.0, z);
      EXPECT_EQ(again.ierr, 0);
      EXPECT_EQ(again.P, ref_p.P) << c.what;
    }
  EXPECT_EQ(solve(Kind::DewT, 20.0, z).T, ref_t.T);
  // Nothing before set-up.
  unload_mixture();
  const Point p = solve(Kind::BubbleP, 300.0, z);
  EXPECT_EQ(p.ierr, SATURATION_NOT_FOUND);
  EXPECT_TRUE(std::isnan(p.P));
}

// ---- robustness near the critical point ----

struct GridCase {
  Model model;
  double t_lo, t_hi;   // temperatures of the bubble-point and dew-point grids
  double p_lo, p_hi;   // pressures of the bubble-temperature and dew-temperature grids
};

void PrintTo(const GridCase& g, std::ostream* os) { *os << model_name(g.model); }

using NearCritical = PackageTest<GridCase>;

// The tangent-plane test of the feed as the one phase at the reported point:
// at a saturation point the feed is stable (its incipient phase lies on the
// tangent plane, tm about zero), whereas K-factors all near one that meet
// the equations inside the two-phase region belong to an unstable feed.
// Returns an empty text unless the test proves the feed unstable.
std::string feed_instability(const Point& p, const std::vector<double>& z) {
  int32_t volume_flag = 0, nc = static_cast<int32_t>(z.size()), np = 1, status = 0, info = 0;
  double T = p.T, P = p.P, fraction = 1.0, zphase = 0.0, zy = 0.0, tm = 0.0, sz = 0.0;
  for (double v : z) sz += v;
  std::vector<double> x(z.size()), trial(z.size());
  for (size_t i = 0; i < z.size(); ++i) x[i] = z[i] / sz;
  TANGENTCHECK(&volume_flag, &nc, &T, &P, &np, &fraction, x.data(), &zphase, trial.data(), &zy, &tm, &status, &info);
  if (status == stability::STABILITY_UNSTABLE && tm < -1e-8) return "feed unstable, tm " + std::to_string(tm);
  return "";
}

// Methane + n-butane (1:1) up to its critical point (about 372 K, 97 bar
// for both models): every point reported is checked, equal fugacities and
// a feed that the tangent-plane test does not prove unstable; the failures
// are counted.
TEST_P(NearCritical, EverySuccessIsASaturationPoint) {
  const GridCase& g = GetParam();
  ASSERT_TRUE(load_mixture(g.model, {"methane", "n-butane"}));
  const std::vector<double> z{0.5, 0.5};
  int tried = 0, failed = 0;
  std::ostringstream failures;
  auto run = [&](Kind k, double fixed) {
    ++tried;
    const Point p = solve(k, fixed, z);
    if (p.ierr != 0) {
      ++failed;
      failures << " " << static_cast<int>(k) << "@" << fixed;
      return;
    }
    EXPECT_EQ(verify(k, p, z, 1e-9), "") << "kind " << static_cast<int>(k) << " at " << fixed;
    EXPECT_EQ(feed_instability(p, z), "") << "kind " << static_cast<int>(k) << " at " << fixed;
  };
  for (int i = 0; i <= 40; ++i) {
    const double T = g.t_lo + (g.t_hi - g.t_lo) * i / 40.0;
    run(Kind::BubbleP, T);
    run(Kind::DewP, T);
  }
  for (int i = 0; i <= 40; ++i) {
    const double P = g.p_lo + (g.p_hi - g.p_lo) * i / 40.0;
    run(Kind::BubbleT, P);
    run(Kind::DewT, P);
  }
  std::cout << model_name(g.model) << ": " << failed << " of " << tried << " near-critical points failed:" << failures.str()
            << "\n";
  RecordProperty("failures", failed);
  // The solvers reach these points along the saturation curve when their
  // own iteration from the start estimates fails; a few failures are
  // tolerated, not a fifth of the grid.
  EXPECT_LE(failed, tried / 20);
}

// Right up to the mixture's critical point (taken from the envelope trace)
// the bubble pressures and the dew temperatures are found and hold; beyond
// it, where the bubble curve and the dew curve of this feed have ended, none
// is reported.
TEST_P(NearCritical, PointsUpToTheCriticalPointAndNoneBeyond) {
  const GridCase& g = GetParam();
  ASSERT_TRUE(load_mixture(g.model, {"methane", "n-butane"}));
  std::vector<double> z{0.5, 0.5};
  std::vector<double> T(500), P(500);
  std::vector<int32_t> type(500);
  int32_t nc = 2, n = 0, status = -1;
  double beta = 1.0, p_init = 1.0;
  BOUNDARYTRACE(&nc, &beta, z.data(), &p_init, &n, T.data(), P.data(), type.data(), &status);
  int kc = -1;
  for (int k = 0; k < n; ++k)
    if (type[static_cast<size_t>(k)] == ENVELOPE_CRITICAL) kc = k;
  ASSERT_GE(kc, 0);
  const double Tc = T[static_cast<size_t>(kc)], Pc = P[static_cast<size_t>(kc)];
  for (double d : {2.0, 0.5, 0.1}) {
    const Point bubble = solve(Kind::BubbleP, Tc - d, z), dew = solve(Kind::DewT, Pc - d, z);
    EXPECT_EQ(verify(Kind::BubbleP, bubble, z, 1e-9), "") << "bubble pressure " << d << " K below Tc";
    EXPECT_EQ(feed_instability(bubble, z), "") << d;
    EXPECT_EQ(verify(Kind::DewT, dew, z, 1e-9), "") << "dew temperature " << d << " bar below Pc";
    EXPECT_EQ(feed_instability(dew, z), "") << d;
    EXPECT_GT(bubble.P, dew.P);  // the bubble side lies above the critical pressure's dew side
  }
  for (double d : {0.1, 0.5, 3.0}) {
    EXPECT_NE(solve(Kind::BubbleP, Tc + d, z).ierr, 0) << "bubble pressure " << d << " K above Tc";
    EXPECT_NE(solve(Kind::DewT, Pc + d, z).ierr, 0) << "dew temperature " << d << " bar above Pc";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, NearCritical,
                         ::testing::Values(GridCase{Model::PR, 320.0, 370.0, 40.0, 95.0},
                                           GridCase{Model::PCSAFT, 320.0, 370.0, 40.0, 95.0}),
                         [](const ::testing::TestParamInfo<GridCase>& i) { return model_name(i.param.model); });

}  // namespace
}  // namespace valdrin::testing
