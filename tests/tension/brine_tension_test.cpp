// The interfacial tension of a brine (a salt as a user-level component of
// eCPA or ePC-SAFT, its ions the species), judged by an own density-gradient
// solve (own_gradient_solve.hpp) on RESIDFREE with each component's
// influence parameter made from its species: a neutral component's is its
// species' own, a salt's (sum_s nu_s sqrt(c_s))^2 over its ions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "library_fixture.hpp"
#include "own_gradient_solve.hpp"
#include "parameter_sets.hpp"
#include "tension_fixture.hpp"

namespace valdrin::testing {
namespace {

constexpr double kWater = 55.50929780738274;  // mol in 1 kg of water
// Influence parameters (code 501), J m5 mol-2.
constexpr double kCWater = 1.2e-20, kCNa = 1e-22, kCCl = 1e-19, kCCa = 5e-22, kCMethane = 1.9e-20;

// The salt's parameter by the rule the library documents.
double salt_influence(Salt salt) {
  return salt == Salt::NACL ? component_influence({1, 1}, {kCNa, kCCl}) : component_influence({1, 2}, {kCCa, kCCl});
}

// A brine of brine_packages.hpp (species water, [methane,] ions; the salt
// as a salt record) with the influence parameters above and code -8 = 1.
void load(BrineModel model, bool methane, Salt salt) {
  brine_species(model, methane, salt);
  brine_salt(SaltForm::SALT_RECORD, methane, salt);
  int32_t s = 1;
  set_entries({{501, s++, kCWater}});
  if (methane) set_entries({{501, s++, kCMethane}});
  if (salt == Salt::NACL) set_entries({{501, s++, kCNa}});
  set_entries({{501, s++, kCCl}});
  if (salt == Salt::CACL2) set_entries({{501, s++, kCCa}});
  PREPARE_PACKAGE();
  set_entries({{-8, 0, 1}});
}

struct Beta {
  int32_t ierr = -999;
  double st = 0.0;
};

Beta capillary_beta(double T, double P, const std::vector<double>& n) {
  Beta b;
  int32_t nc = static_cast<int32_t>(n.size());
  const std::vector<double> beta(n.size() * n.size(), 0.0);
  CAPILLARY_BETA(&nc, &T, &P, n.data(), beta.data(), &b.st, &b.ierr);
  return b;
}

// The own tension of the state (route as CAPILLARY's: a flash at P > 0,
// else the bubble point of the feed) with the component parameters c.
OwnTension own(double T, double P, const std::vector<double>& n, const std::vector<double>& c,
               const std::vector<bool>& volatile_, double* P_used = nullptr) {
  const OwnPhases ph = own_phases(T, P, n, volatile_);
  if (P_used) *P_used = ph.P;
  return own_gradient_tension(T, ph, c, 1e-9);
}

class BrineTension : public LibraryTest {};

// NaCl 1 mol/kg under eCPA at 373.15 K and 0.6785235461 bar (below the
// brine's bubble pressure of 0.96932 bar: the flash leaves a vapour of water
// and a brine of 7.5 mol/kg). The own solve of the test's helper gives
// 49.20253978 mN/m with the salt's parameter from both ions (Gauss-Legendre
// panels, 1024 and 2048 nodes agree to 1.1e-9; its phases have equal ln f of
// water and NaCl through FUGACITY to 1e-10), 31.97563856 with Na+'s alone.
// Every method gives its tension; the geometric-mean paths converge to the
// own value with their points.
TEST_F(BrineTension, NaClBelowItsBubblePressureIsTheOwnSolve) {
  load(BrineModel::ECPA, false, Salt::NACL);
  ASSERT_EQ(ISSETUPOK(), 1);
  const double T = 373.15, P = 0.6785235461;
  const std::vector<double> n{kWater, 1.0};
  constexpr double kStored = 49.20253978;
  const OwnTension o = own(T, P, n, {kCWater, salt_influence(Salt::NACL)}, {true, false});
  ASSERT_TRUE(o.ok);
  EXPECT_NEAR(o.st, kStored, 2e-8 * kStored) << "own solve against its stored value";

  // The equal-step geometric-mean path: low by its trapezoid error, which
  // falls with the square of the step.
  for (const int32_t npmax : {500, 4000}) {
    const Tension t = capillary(T, P, n, 11, npmax);
    ASSERT_EQ(t.ierr, 0) << npmax;
    const double err = (t.st - kStored) / kStored;
    EXPECT_LT(err, 0.0) << npmax;
    EXPECT_GT(err, -6.0 / ((npmax - 1.0) * (npmax - 1.0))) << npmax;
  }
  // The adaptive geometric-mean path: 0.17 to 0.3 % low.
  const Tension gm = capillary(T, P, n, 10, 500);
  ASSERT_EQ(gm.ierr, 0);
  EXPECT_LT(gm.st, kStored * (1.0 - 1e-3));
  EXPECT_GT(gm.st, kStored * (1.0 - 4e-3));
  // The straight paths: upper bounds.
  for (const int32_t iopt : {0, 1, 20}) {
    const Tension t = capillary(T, P, n, iopt, 500);
    ASSERT_EQ(t.ierr, 0) << iopt;
    EXPECT_GT(t.st, kStored) << iopt;
  }
}

// A brine near water's own tension: as the salt goes to 0 (bubble point of
// the feed, P = 0) the brine's tension tends to pure water's. The own solve
// gives rises over pure water's 48.38398 mN/m of 8.4e-4, 1.6e-4 and 1.9e-5
// mN/m at 1e-2, 1e-3 and 1e-4 mol/kg (falling towards linear in the
// molality); the library's rises (iopt 11, 2000 points, whose trapezoid
// error cancels between the two) are those, and so is the collocation's.
TEST_F(BrineTension, TendsToPureWaterAsTheSaltGoes) {
  load(BrineModel::ECPA, false, Salt::NACL);
  ASSERT_EQ(ISSETUPOK(), 1);
  const double T = 373.15;
  const std::vector<double> c{kCWater, salt_influence(Salt::NACL)};
  const Tension water = capillary(T, 0.0, {kWater, 0.0}, 11, 2000);
  ASSERT_EQ(water.ierr, 0);
  const OwnTension own_water = own(T, 0.0, {kWater, 0.0}, c, {true, false});
  ASSERT_TRUE(own_water.ok);
  EXPECT_NEAR(water.st, own_water.st, 1e-5 * own_water.st);
  const Beta beta_water = capillary_beta(T, 0.0, {kWater, 0.0});
  ASSERT_EQ(beta_water.ierr, 0);
  double last = 0.0;
  for (const double m : {1e-2, 1e-3, 1e-4}) {
    const OwnTension o = own(T, 0.0, {kWater, m}, c, {true, false});
    ASSERT_TRUE(o.ok) << m;
    const double rise = o.st - own_water.st;
    EXPECT_GT(rise, 0.0) << m;
    if (last > 0.0) {
      EXPECT_GT(rise / last, 0.09) << m;
      EXPECT_LT(rise / last, 0.25) << m;
    }
    last = rise;
    const Tension t = capillary(T, 0.0, {kWater, m}, 11, 2000);
    ASSERT_EQ(t.ierr, 0) << m;
    EXPECT_NEAR(t.st - water.st, rise, 2e-7 * o.st) << m;
    const Beta b = capillary_beta(T, 0.0, {kWater, m});
    ASSERT_EQ(b.ierr, 0) << m;
    EXPECT_NEAR(b.st - beta_water.st, rise, 2e-6 * o.st) << m;
  }
}

// The component-species map: species water, Na+, Cl-, methane (so the user
// components water, methane, NaCl are species 1, 4 and the ions 2 and 3).
// The influence parameter of methane is methane's, whatever Na+'s is: the
// salt-free water + methane tension at 373.15 K and 10 bar does not move
// when Na+'s parameter changes (it moved from 47.879239 to 47.508432 mN/m
// when methane's parameter was read from Na+'s record), and it is the own
// solve's.
void ecpa_methane_last(double c_na) {
  const double R = 8.31446215927544;
  const CpaSpecies& w = cpa::WATER_4C;
  const CpaSpecies& m = cpa::METHANE;
  set_entries({{0, 0, 11}, {10, 0, 4}});
  set_entries({{13, 1, 1921}, {20, 1, 18.015}, {16, 1, 647.29}, {17, 1, 220.64}, {18, 1, 0.344},
               {30, 1, w.b * 1000.0}, {31, 1, w.a0 * 0.1 / (R * w.b * 1e-3)}, {32, 1, w.c1}, {61, 1, 22},
               {62, 1, w.eps * 100.0 / R}, {63, 1, w.beta * 1000.0}, {24, 1, 1.855}, {23, 1, 1.636}});
  set_entries({{80, 2, 1}, {81, 2, 2.32}, {20, 2, 22.99}, {23, 2, 0.2}});
  set_entries({{80, 3, -1}, {81, 3, 3.62}, {30, 3, 33.0}, {20, 3, 35.45}, {23, 3, 0.2}});
  set_entries({{20, 4, 16.043}, {16, 4, 190.56}, {17, 4, 45.99}, {18, 4, 0.011}, {30, 4, m.b * 1000.0},
               {31, 4, m.a0 * 0.1 / (R * m.b * 1e-3)}, {32, 4, m.c1}, {23, 4, 2.6}});
  set_entries({{100, 0, 1}, {101, 1, 1}, {102, 1, 4}, {103, 1, 0.05}});
  set_entries({{110, 0, 2}});
  for (int32_t e = 1; e <= 2; ++e)
    set_entries({{111, e, 1}, {112, e, e == 1 ? 2.0 : 3.0}, {113, e, e == 1 ? -900.0 : -300.0},
                 {114, e, e == 1 ? 400.0 : 200.0}, {119, e, 0.1}, {120, e, 0.1}});
  set_entries({{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 1}});
  set_entries({{501, 1, kCWater}, {501, 2, c_na}, {501, 3, kCCl}, {501, 4, kCMethane}});
  PREPARE_PACKAGE();
  set_entries({{-8, 0, 1}});
}

TEST_F(BrineTension, EachComponentReadsItsOwnSpecies) {
  const double T = 373.15, P = 10.0;
  const std::vector<double> gas{kWater, 0.5, 0.0}, brine{kWater, 0.5, 1.0};
  std::vector<double> first(2);
  for (const double c_na : {kCNa, 5e-20}) {
    ecpa_methane_last(c_na);
    ASSERT_EQ(ISSETUPOK(), 1);
    const Tension t = capillary(T, P, gas, 11, 2000);
    ASSERT_EQ(t.ierr, 0) << c_na;
    const Tension s = capillary(T, P, brine, 11, 2000);
    ASSERT_EQ(s.ierr, 0) << c_na;
    if (c_na == kCNa) {
      first = {t.st, s.st};
      const OwnTension o = own(T, P, gas, {kCWater, kCMethane, 1.0}, {true, true, false});
      ASSERT_TRUE(o.ok);
      EXPECT_NEAR(t.st, o.st, 1e-5 * o.st) << "water + methane";
      const double c_salt = component_influence({1, 1}, {kCNa, kCCl});
      const OwnTension b = own(T, P, brine, {kCWater, kCMethane, c_salt}, {true, true, false});
      ASSERT_TRUE(b.ok);
      EXPECT_NEAR(s.st, b.st, 1e-5 * b.st) << "water + methane + NaCl";
    } else {
      EXPECT_EQ(t.st, first[0]) << "Na+'s parameter moved a salt-free tension";
      EXPECT_NE(s.st, first[1]) << "Na+'s parameter did not reach the salt";
    }
  }
}

// The collocation on a brine with methane: ePC-SAFT CaCl2 0.01 mol/kg with
// 0.02 mol of methane per kg of water at 423.15 K and 13.4276 bar (0.97 of
// the bubble pressure). The salt's profile, falling by decades towards the
// vapour, was left unsolved and the geometric-mean estimate returned as
// success 0.97 % above the own solve's 44.0524449 mN/m, its functional
// estimate 3.4 % above that. The collocation refuses such a profile (100) or
// gives the tension within 0.15 %.
TEST_F(BrineTension, TheCollocationRefusesAnUnsolvedSaltProfile) {
  load(BrineModel::EPCSAFT, true, Salt::CACL2);
  ASSERT_EQ(ISSETUPOK(), 1);
  const double T = 423.15, P = 13.4276;
  const std::vector<double> n{kWater, 0.02, 0.01};
  const OwnTension o = own(T, P, n, {kCWater, kCMethane, salt_influence(Salt::CACL2)}, {true, true, false});
  ASSERT_TRUE(o.ok);
  EXPECT_NEAR(o.st, 44.0524449, 1e-6);
  const Tension t = capillary(T, P, n, 11, 2000);
  ASSERT_EQ(t.ierr, 0);
  EXPECT_NEAR(t.st, o.st, 1e-6 * o.st);
  const Beta b = capillary_beta(T, P, n);
  if (b.ierr == 0)
    EXPECT_NEAR(b.st, o.st, 1.5e-3 * o.st);
  else
    EXPECT_EQ(b.ierr, 100);
}

// A salt whose ion has no influence parameter is refused as any component
// without one: -4 from CAPILLARY and CAPILLARY_BETA, and the package stays
// usable.
TEST_F(BrineTension, AnIonWithoutItsParameterIsRefused) {
  load(BrineModel::ECPA, false, Salt::NACL);
  set_entries({{501, 2, 0.0}});
  PREPARE_PACKAGE();
  set_entries({{-8, 0, 1}});
  ASSERT_EQ(ISSETUPOK(), 1);
  const std::vector<double> n{kWater, 1.0};
  EXPECT_EQ(capillary(373.15, 0.0, n, 11).ierr, -4);
  EXPECT_EQ(capillary_beta(373.15, 0.0, n).ierr, -4);
  // Salt-free, the salt's parameter is not needed.
  EXPECT_EQ(capillary(373.15, 0.0, {kWater, 0.0}, 11).ierr, 0);
}

// The grid of the report (not run by CTest): eCPA and ePC-SAFT, NaCl and
// CaCl2, several molalities and temperatures, with and without methane,
// at the bubble point and by a flash a little below it; every method and
// CAPILLARY_BETA against the own solve, and whether the own trace of the
// path finds it turning back ("folds"). Prints one line per state.
TEST_F(BrineTension, DISABLED_Grid) {
  for (const BrineModel model : {BrineModel::ECPA, BrineModel::EPCSAFT})
    for (const Salt salt : {Salt::NACL, Salt::CACL2})
      for (const bool methane : {false, true}) {
        reset_library_state();
        load(model, methane, salt);
        ASSERT_EQ(ISSETUPOK(), 1);
        for (const double T : {298.15, 373.15, 423.15})
          for (const double m : {0.01, 0.1, 1.0, 3.0})
            for (const int route : {0, 1}) {
              std::vector<double> n{kWater};
              std::vector<double> c{kCWater};
              std::vector<bool> vol{true};
              if (methane) n.push_back(0.02), c.push_back(kCMethane), vol.push_back(true);
              n.push_back(m), c.push_back(salt_influence(salt)), vol.push_back(false);
              double P = 0.0;
              if (route == 1) {
                Tension b = capillary(T, 0.0, n, 0, 500);
                if (b.ierr != 0) {
                  printf("%s %s%s T %g m %g: bubble point ierr %d\n", brine_model_name(model).c_str(),
                         salt_name(salt).c_str(), methane ? "+CH4" : "", T, m, b.ierr);
                  continue;
                }
                P = 0.97 * b.P;
              }
              double Pu = 0.0;
              const OwnTension o = own(T, P, n, c, vol, &Pu);
              const OwnPath path = own_gm_path(T, own_phases(T, P, n, vol), c);
              std::string line;
              char buf[200];
              snprintf(buf, sizeof buf, "%s %s%s T %g m %g P %.6g own %d %.8g %s|", brine_model_name(model).c_str(),
                       salt_name(salt).c_str(), methane ? "+CH4" : "", T, m, route ? P : Pu, o.ok, o.st,
                       !path.ok ? "path? " : path.turns_back ? "folds " : "");
              line += buf;
              for (const int32_t iopt : kMethods) {
                const Tension t = capillary(T, P, n, iopt, iopt == 11 ? 2000 : 500);
                if (t.ierr)
                  snprintf(buf, sizeof buf, " %d:e%d", iopt, t.ierr);
                else
                  snprintf(buf, sizeof buf, " %d:%+.2e", iopt, (t.st - o.st) / o.st);
                line += buf;
              }
              const Beta b = capillary_beta(T, P, n);
              if (b.ierr)
                snprintf(buf, sizeof buf, " beta:e%d", b.ierr);
              else
                snprintf(buf, sizeof buf, " beta:%+.2e", (b.st - o.st) / o.st);
              line += buf;
              printf("%s\n", line.c_str());
            }
      }
}

}  // namespace
}  // namespace valdrin::testing
