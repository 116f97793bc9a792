// The packing-fraction root search against an independent reference: every
// root of the pressure equation, found by a scan in ln(eta) and bisection on
// the pressure of the full Helmholtz route (pcsaft_helmholtz), and the root
// the search must return for each root request, chosen from those by the
// same rules (vapour side, liquid side, lower Gibbs energy). The states are
// the hard ones for a Newton search: near a critical point, near the
// spinodal of the vapour branch, very low and very high pressure, a nearly
// pure component, associating fluids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

struct SearchCase {
  std::string name;
  std::vector<Species> species;
  std::vector<double> n;
  double T, P;  // K, bar
  int reqph;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name << " reqph " << c.reqph; }

std::vector<SearchCase> cases() {
  const std::vector<Species> c1c4{METHANE, BUTANE};
  std::vector<SearchCase> out;
  const struct {
    std::string name;
    std::vector<Species> species;
    std::vector<double> n;
    double T, P;
  } states[] = {
      // Liquid alone above the vapour branch's highest pressure (about 31 bar).
      {"methane + n-butane, liquid only", c1c4, {0.5, 0.5}, 300.0, 50.0},
      // Just below the top of the vapour branch: a vapour root close to the spinodal.
      {"methane + n-butane, near the vapour spinodal", c1c4, {0.5, 0.5}, 300.0, 31.0},
      {"methane + n-butane, very high pressure", c1c4, {0.5, 0.5}, 300.0, 3000.0},
      {"methane + n-butane, nearly pure methane", c1c4, {1.0 - 1e-9, 1e-9}, 170.0, 20.0},
      {"methane + n-butane, nearly pure butane", c1c4, {1e-9, 1.0 - 1e-9}, 300.0, 2.0},
      {"n-hexane, very low pressure", {HEXANE}, {1.0}, 300.0, 1e-3},
      {"propane, near the critical point", {PROPANE}, {1.0}, 372.0, 44.0},
      {"propane, supercritical near the critical density", {PROPANE}, {1.0}, 375.0, 45.5},
      {"water, saturated vapour region", {WATER}, {1.0}, 373.15, 0.8},
      {"water, compressed liquid", {WATER}, {1.0}, 300.0, 500.0},
      {"water + methanol, low pressure", {WATER, METHANOL}, {0.6, 0.4}, 340.0, 0.5},
  };
  for (const auto& s : states)
    for (int reqph : {-1, 0, 1}) out.push_back({s.name, s.species, s.n, s.T, s.P, reqph});
  return out;
}

// Pressure (bar) of the full Helmholtz route at packing fraction eta.
double pressure_at(const SearchCase& c, double eta) {
  const int nc = static_cast<int>(c.n.size());
  const double V = R_GAS * volume_for_eta(c.T, c.n, eta);
  double F, FV, FT, FVV, FVT, FTT;
  std::vector<double> FN(c.n.size()), FVN(c.n.size()), FTN(c.n.size()), FNN(c.n.size() * c.n.size());
  if (pcsaft_helmholtz(1, nc, c.T, V, c.n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                       FNN.data()) != 0)
    return std::nan("");
  return R_GAS * c.T * (sum(c.n) / V - FV);
}

// G_res/(RT) + P V/(RT) - N ln V at packing fraction eta: the Gibbs energy
// up to a term equal for every root at the same T, P and amounts.
double gibbs_at(const SearchCase& c, double eta) {
  const int nc = static_cast<int>(c.n.size());
  const double V = R_GAS * volume_for_eta(c.T, c.n, eta);
  double F, FV, FT, FVV, FVT, FTT;
  std::vector<double> FN(c.n.size()), FVN(c.n.size()), FTN(c.n.size()), FNN(c.n.size() * c.n.size());
  pcsaft_helmholtz(1, nc, c.T, V, c.n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                   FNN.data());
  return F + c.P * V / (R_GAS * c.T) - sum(c.n) * std::log(V);
}

struct Roots {
  std::vector<double> eta;              // ascending
  bool first_on_vapour_branch = false;  // the pressure rises all the way from eta -> 0 to the first root
  double last_minimum = 0;              // eta of the last turning point (a minimum) of the pressure
};

// Every sign change of P_model - P on a fine grid in ln(eta), refined by
// bisection to neighbouring doubles.
Roots reference_roots(const SearchCase& c) {
  Roots r;
  const int steps = 6000;
  const double lo = std::log(1e-12), hi = std::log(0.95);
  double e0 = std::exp(lo), g0 = pressure_at(c, e0) - c.P;
  bool rising = true;
  for (int k = 1; k <= steps; ++k) {
    const double e1 = std::exp(lo + (hi - lo) * k / steps);
    const double g1 = pressure_at(c, e1) - c.P;
    if (g1 < g0) {
      if (r.eta.empty()) rising = false;
      r.last_minimum = e1;
    }
    if ((g0 < 0.0) != (g1 < 0.0)) {
      double a = e0, b = e1, ga = g0;
      while (b - a > 0.0) {
        const double m = 0.5 * (a + b);
        if (m <= a || m >= b) break;
        const double gm = pressure_at(c, m) - c.P;
        if ((gm < 0.0) == (ga < 0.0)) {
          a = m;
          ga = gm;
        } else {
          b = m;
        }
      }
      if (r.eta.empty()) r.first_on_vapour_branch = rising;
      r.eta.push_back(0.5 * (a + b));
    }
    e0 = e1;
    g0 = g1;
  }
  return r;
}

// The root the search must return and its indicator.
struct Expected {
  double eta;
  int retroot;
};

// The vapour-side search starts at the ideal-gas packing fraction (at most
// 0.5): it finds the first root when that lies on the vapour branch, and the
// last one when it starts on the liquid branch, above the last minimum.
Expected expected_root(const SearchCase& c, const Roots& r) {
  const double liquid = r.eta.back();
  saft_temperature_stage(static_cast<int>(c.n.size()), c.T);
  saft_composition_stage(static_cast<int>(c.n.size()), c.n.data());
  const double start = std::min(0.5, saft_zeta[3] * (c.P / c.T) / sum(c.n));
  const bool from_liquid_branch = start > r.last_minimum;
  const bool vapour_found = r.first_on_vapour_branch || from_liquid_branch;
  const double vapour = from_liquid_branch ? liquid : r.eta.front();
  if (c.reqph < 0) return vapour_found ? Expected{vapour, 1} : Expected{liquid, -1};
  if (c.reqph > 0) return {liquid, liquid < 0.15 ? -1 : 1};
  if (!vapour_found) return {liquid, 2};
  if (std::abs(liquid - vapour) <= 1e-5 * liquid) return {liquid, liquid > 0.2 ? 2 : -2};
  return gibbs_at(c, liquid) > gibbs_at(c, vapour) ? Expected{vapour, -2} : Expected{liquid, 2};
}

class DensitySearch : public ::valdrin::testing::LibraryTestWithParam<SearchCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(setup_package(400, GetParam().species)); }
  void TearDown() override { release_package(); }
};

TEST_P(DensitySearch, FindsTheReferenceRootOfTheRequestedKind) {
  const SearchCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  const Roots roots = reference_roots(c);
  ASSERT_FALSE(roots.eta.empty()) << "the reference finds no root";
  const Expected want = expected_root(c, roots);

  saft_temperature_stage(nc, c.T);
  saft_composition_stage(nc, c.n.data());
  double Vs = 0;
  int32_t retroot = 9, status = 9;
  pcsaft_density_solve(c.reqph, 0, nc, c.T, c.P, 0.0, c.n.data(), Vs, retroot, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(retroot, want.retroot);
  // The search stops on a Newton step below 1e-12 in eta; relative to the
  // root it is held to 1e-10 (the site fractions of associating fluids are
  // iterated to a tolerance of their own inside the search).
  const double eta = saft_zeta[3] / Vs;
  EXPECT_NEAR(eta, want.eta, 1e-12) << "roots found by the reference: " << roots.eta.size();
  EXPECT_NEAR(eta, want.eta, 1e-10 * want.eta);

  // The full evaluation keeps that root.
  const Fugacity f = fugacity(1, c.reqph, c.T, c.P, c.n);
  EXPECT_EQ(f.retroot, want.retroot);
  const double V = f.Z * sum(c.n) * R_GAS * c.T / c.P;
  EXPECT_NEAR(V, R_GAS * volume_for_eta(c.T, c.n, want.eta), 1e-10 * V);
}

INSTANTIATE_TEST_SUITE_P(HardStates, DensitySearch, ::testing::ValuesIn(cases()));


// Without a root on the vapour side the vapour-side search must give up
// within a few dozen steps, whatever path its clipped steps take (at some of
// these states they land back on the ends of the bracket, two by two), and
// the liquid-side search then finds the root.
class DensitySearchSteps : public ::valdrin::testing::LibraryTest {
 protected:
  void TearDown() override { release_package(); }
};

TEST_F(DensitySearchSteps, AVapourSideSearchWithoutARootEndsEarly) {
  ASSERT_TRUE(setup_package(400, {METHANE, ETHANE, PROPANE, BUTANE, HEXANE}));
  const std::vector<double> n{0.5, 0.125, 0.125, 0.125, 0.125};
  for (double T : {280.0, 300.0, 320.0})
    for (double P : {40.0, 50.0, 80.0}) {
      saft_temperature_stage(5, T);
      saft_composition_stage(5, n.data());
      const int32_t before = frame::density_step_count;
      double Vs = 0;
      int32_t retroot = 9, status = 9;
      pcsaft_density_solve(-1, 0, 5, T, P, 0.0, n.data(), Vs, retroot, status);
      const int32_t steps = frame::density_step_count - before;
      ASSERT_EQ(status, 0) << T << " K " << P << " bar";
      EXPECT_LE(steps, 40) << T << " K " << P << " bar";
    }
}

}  // namespace
}  // namespace valdrin::saft::test
