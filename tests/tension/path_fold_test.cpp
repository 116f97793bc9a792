// Where the geometric-mean path of water + methane (with or without a salt)
// turns back in s = sum_i sqrt(c_i) rho_i (methane gathers in the interface),
// no density profile of gradient theory joins the bulk phases: both
// geometric-mean methods refuse with -1 (the collocation with geometric-mean
// cross parameters with 100) and say why on the diagnosis file, in every
// species order and at every molality. The fold is judged by an
// own pseudo-arclength trace of the path on RESIDFREE
// (own_gradient_solve.hpp), which follows it round the bend and sees s turn
// back.
//
// The equal-step path (iopt 11) marched in equal steps of s and solved each
// point by Newton's method from the last: past the fold the branch it
// followed ends, and the solve either failed or landed on the branch beyond
// it, which of the two by the species order or the molality's last digits
// (a tension of 47.796 mN/m at m = 0.5138853034004863 and 0.513885 mol/kg in
// every order, 41.619 in one order of the NaCl brine and -1 in another,
// 41.68 for water + methane).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

enum Species { WATER, METHANE, NA, CL, CA };

// The eCPA brine of brine_packages.hpp with its species in the order given
// (a salt as a salt record of code 160: the user components are the neutral
// species in that order, then the salt), influence parameters as above and
// code -8 = 1. Returns ISSETUPOK.
int32_t load_in_order(const std::vector<Species>& order) {
  auto index = [&](Species s) {
    for (size_t k = 0; k < order.size(); ++k)
      if (order[k] == s) return static_cast<int32_t>(k + 1);
    return int32_t{0};
  };
  const int32_t w = index(WATER), m = index(METHANE), na = index(NA), cl = index(CL), ca = index(CA);
  const double R = 8.31446215927544;
  set_entries({{0, 0, 11}, {10, 0, static_cast<double>(order.size())}});
  const CpaSpecies& h2o = cpa::WATER_4C;
  set_entries({{13, w, 1921}, {20, w, 18.015}, {16, w, 647.29}, {17, w, 220.64}, {24, w, 1.855}, {23, w, 1.636},
               {18, w, 0.344}, {30, w, h2o.b * 1000.0}, {31, w, h2o.a0 * 0.1 / (R * h2o.b * 1e-3)}, {32, w, h2o.c1},
               {61, w, 22}, {62, w, h2o.eps * 100.0 / R}, {63, w, h2o.beta * 1000.0}, {501, w, kCWater}});
  const CpaSpecies& ch4 = cpa::METHANE;
  set_entries({{20, m, 16.043}, {16, m, critical::METHANE.tc}, {17, m, critical::METHANE.pc},
               {18, m, critical::METHANE.omega}, {23, m, 2.6}, {30, m, ch4.b * 1000.0},
               {31, m, ch4.a0 * 0.1 / (R * ch4.b * 1e-3)}, {32, m, ch4.c1}, {501, m, kCMethane}});
  set_entries({{100, 0, 1}, {101, 1, static_cast<double>(w)}, {102, 1, static_cast<double>(m)}, {103, 1, 0.05}});
  // The ions and their Huron-Vidal energies with water.
  set_entries({{110, 0, static_cast<double>((na ? 1 : 0) + (cl ? 1 : 0) + (ca ? 1 : 0))}});
  int32_t e = 0;
  auto water_ion = [&](int32_t ion, double u0ij, double u0ji) {
    ++e;
    set_entries({{111, e, static_cast<double>(w)}, {112, e, static_cast<double>(ion)}, {113, e, u0ij},
                 {114, e, u0ji}, {119, e, 0.1}, {120, e, 0.1}});
  };
  if (na) {
    set_entries({{80, na, 1}, {81, na, 2.32}, {20, na, 22.99}, {23, na, 0.2}, {501, na, kCNa}});
    water_ion(na, -900, 400);
  }
  if (cl) {
    set_entries({{80, cl, -1}, {81, cl, 3.62}, {30, cl, 33.0}, {20, cl, 35.45}, {23, cl, 0.2}, {501, cl, kCCl}});
    water_ion(cl, -300, 200);
  }
  if (ca) {
    set_entries({{80, ca, 2}, {81, ca, 2.0}, {20, ca, 40.08}, {23, ca, 0.2}, {501, ca, kCCa}});
    water_ion(ca, -1200, 500);
  }
  if (na || ca) {
    const int32_t cation = na ? na : ca;
    set_entries({{160, 0, 1}, {161, 1, static_cast<double>(cation)}, {162, 1, static_cast<double>(cl)},
                 {171, 1, 1}, {172, 1, na ? 1.0 : 2.0}});
  }
  PREPARE_PACKAGE();
  set_entries({{-8, 0, 1}});
  return ISSETUPOK();
}

struct FoldRow {
  const char* name;
  std::vector<Species> order;
  double T, molality, methane;  // K, mol/kg, mol per kg of water
};

class PathFold : public LibraryTest {};

// At the bubble point of the feed.
TEST_F(PathFold, BothGeometricMeanMethodsRefuseInEveryOrder) {
  const FoldRow rows[] = {
      {"CaCl2 0.5138853034004863, water first", {WATER, METHANE, CL, CA}, 350.0, 0.5138853034004863, 0.02},
      {"CaCl2 0.513885, water first", {WATER, METHANE, CL, CA}, 350.0, 0.513885, 0.02},
      {"CaCl2 0.5138853034004863, ions first", {CA, CL, METHANE, WATER}, 350.0, 0.5138853034004863, 0.02},
      {"CaCl2 0.513885, ions first", {CA, CL, METHANE, WATER}, 350.0, 0.513885, 0.02},
      {"NaCl 1, methane first", {METHANE, WATER, NA, CL}, 373.15, 1.0, 0.05},
      {"water + methane", {WATER, METHANE}, 373.15, 0.0, 0.05},
  };
  for (const FoldRow& row : rows) {
    SCOPED_TRACE(row.name);
    reset_library_state();
    ASSERT_EQ(load_in_order(row.order), 1);
    // The user components: the neutral species in order, then the salt.
    std::vector<double> n, c;
    std::vector<bool> volatile_;
    for (const Species s : row.order)
      if (s == WATER || s == METHANE) {
        n.push_back(s == WATER ? kWater : row.methane);
        c.push_back(s == WATER ? kCWater : kCMethane);
        volatile_.push_back(true);
      }
    if (row.molality > 0.0) {
      const bool cacl2 = std::find(row.order.begin(), row.order.end(), CA) != row.order.end();
      n.push_back(row.molality);
      c.push_back(cacl2 ? component_influence({1, 2}, {kCCa, kCCl}) : component_influence({1, 1}, {kCNa, kCCl}));
      volatile_.push_back(false);
    }
    // The judge: the path turns back between the bulk phases.
    const OwnPhases ph = own_phases(row.T, 0.0, n, volatile_);
    ASSERT_TRUE(ph.ok);
    const OwnPath path = own_gm_path(row.T, ph, c);
    ASSERT_TRUE(path.ok);
    ASSERT_TRUE(path.turns_back);
    for (const int32_t iopt : {10, 11}) {
      Tension t;
      const std::string why = diagnosis_of([&] { t = capillary(row.T, 0.0, n, iopt, 500); });
      EXPECT_EQ(t.ierr, -1) << method_name(iopt) << ": " << t.st;
      EXPECT_TRUE(std::isnan(t.st)) << method_name(iopt);
      EXPECT_EQ(t.npcal, 0) << method_name(iopt);
      EXPECT_EQ(t.P, 0.0) << method_name(iopt);
      EXPECT_NE(why.find("path turns back"), std::string::npos) << method_name(iopt) << ": " << why;
    }
    // The collocation with geometric-mean cross parameters refuses too (it
    // returned 41.663 mN/m for water + methane).
    int32_t nc = static_cast<int32_t>(n.size()), ierr = 0;
    double T = row.T, P = 0.0, st = 0.0;
    const std::vector<double> beta(n.size() * n.size(), 0.0);
    const std::string why = diagnosis_of([&] { CAPILLARY_BETA(&nc, &T, &P, n.data(), beta.data(), &st, &ierr); });
    EXPECT_EQ(ierr, 100) << st;
    EXPECT_TRUE(std::isnan(st));
    EXPECT_NE(why.find("path turns back"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace valdrin::testing
