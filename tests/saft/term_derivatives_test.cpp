// Every output of the full term routines against central finite differences
// of the routine's own lower-order outputs in V', beta and the amounts, for
// all three hard-chain variants and both constant sets; light and full forms
// agree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "library_fixture.hpp"
#include "saft/association_term.hpp"
#include "saft/dispersion_term.hpp"
#include "saft/hard_chain.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

using valdrin::testing::central_difference;

// Checks derivatives as a ladder: first derivatives are compared with differences of F, and second
// ones with differences of a first derivative that the same pass also compares. full_term turns a
// term, temperature, amounts and volume into one Full record, and check_term calls it at the base
// state and at shifted ones. The term routines work on the state that evaluate_state leaves behind
// and on the loaded package, so the order is package, state, term. Two further tests use the same
// record to compare the hard-chain variants with each other and with closed hard-sphere equations.
enum Term { HARD_CHAIN, DISPERSION, ASSOCIATION };
const char* term_name(Term t) { return t == HARD_CHAIN ? "hard chain" : t == DISPERSION ? "dispersion" : "association"; }

struct Full {
  // FT, FVT, FTT and FTN are derivatives in beta = 1/T, not in T; check_term differences them that
  // way.
  double F = 0, FV = 0, FVV = 0, FT = 0, FVT = 0, FTT = 0;
  std::vector<double> FN, FVN, FTN, FNN;
};

// Evaluates the state first on each call, so the shared state afterwards belongs to the latest T,
// n and Vs. The record owns its numbers and stays valid through later calls.
Full full_term(Term term, double T, const std::vector<double>& n, double Vs) {
  const int nc = static_cast<int>(n.size());
  evaluate_state(T, n, Vs);
  Full r;
  // The vectors need their final size before fn, fvn, ftn and fnn take pointers into them; a later
  // resize would leave those pointers dangling.
  r.FN.assign(nc, 0.0);
  r.FVN.assign(nc, 0.0);
  r.FTN.assign(nc, 0.0);
  r.FNN.assign(static_cast<size_t>(nc * nc), 0.0);
  numerics::Vec fn(r.FN.data()), fvn(r.FVN.data()), ftn(r.FTN.data());
  numerics::Mat fnn = numerics::col_major(r.FNN.data(), nc);
  const DerivativeOrders o{2, 2};
  switch (term) {
    case HARD_CHAIN:
      // The order of the last four arguments differs between routines: fnn comes second here and
      // in the association call, but third in the dispersion call.
      hard_chain_full(o, nc, n.data(), T, Vs, r.F, r.FV, r.FVV, r.FT, r.FVT, r.FTT, fn, fnn, fvn, ftn);
      break;
    case DISPERSION:
      dispersion_full(o, nc, n.data(), T, Vs, r.F, r.FV, r.FVV, r.FT, r.FVT, r.FTT, fn, fvn, fnn, ftn);
      break;
    case ASSOCIATION:
      saft_assoc_full(o, nc, n.data(), T, Vs, r.F, r.FV, r.FVV, r.FT, r.FVT, r.FTT, fn, fnn, fvn, ftn);
      break;
  }
  return r;
}

// eta is the packing fraction that check_term turns into a volume. Species indices in kij and
// cross count from 1. The kij coefficients stand for a + b T + c/T + d ln T, so {1, 2, 0.02, 1e-4,
// -3.0, 0.001} at 320 K gives 0.02 + 0.032 - 0.009375 + 0.005768 = 0.0484.
struct TermCase {
  std::string name;
  std::vector<Species> species;
  std::vector<double> n;
  double T;
  double eta;
  std::vector<Kij> kij;
  std::vector<CrossAssoc> cross;
};

// Several cases have amounts that do not sum to one, such as 0.6 + 0.5, so that mixing up amounts
// and mole fractions would show.
std::vector<TermCase> term_cases() {
  return {
      {"pure propane, liquid", {PROPANE}, {1.3}, 250.0, 0.42, {}, {}},
      {"methane + n-hexane, gas", {METHANE, HEXANE}, {0.7, 0.3}, 320.0, 0.04, {{1, 2, 0.02, 1e-4, -3.0, 0.001}}, {}},
      {"water + methanol, liquid", {WATER, METHANOL}, {0.6, 0.5}, 330.0, 0.38, {{1, 2, -0.05}}, {}},
      {"five species with association",
       {METHANE, PROPANE, HEXANE, WATER, METHANOL},
       {0.2, 0.15, 0.25, 0.3, 0.1},
       360.0,
       0.3,
       {{1, 3, 0.01, 2e-5}, {4, 3, 0.05, 0, 4.0}, {5, 4, -0.02, 0, 0, 0.003}},
       {{4, 5, 5, 1.1, 2600.0, 0.4, -50.0}}},
      {"five species without association",
       {METHANE, ETHANE, PROPANE, BUTANE, HEXANE},
       {0.3, 0.1, 0.2, 0.15, 0.25},
       280.0,
       0.25,
       {{1, 5, 0.03, 1e-4, 2.0, 0.0}},
       {}},
      {"one-site fluid + n-butane", {GLUE, BUTANE}, {0.8, 0.4}, 300.0, 0.33, {}, {}},
  };
}

struct ModelCase {
  int model;
};

class TermDerivatives : public ::valdrin::testing::LibraryTestWithParam<int> {
 protected:
  // googletest runs this after a failed ASSERT_TRUE as well, so the package of one model is not
  // left loaded for the next.
  void TearDown() override { release_package(); }
};

// The relative part allows for the error of the difference quotient; the part in scale keeps the
// bound above zero when a derivative is close to zero. With numeric 5 and scale 1 the tolerance is
// 1e-6 + 1e-9.
void expect_close(double analytic, double numeric, double scale, const std::string& what) {
  const double tol = 2e-7 * std::abs(numeric) + 1e-9 * scale;
  EXPECT_NEAR(analytic, numeric, tol) << what;
}

// Gives the size from which check_term builds each scale, dividing by Vs, beta or N once per
// differentiation. The floor of 1e-3 keeps tolerances from collapsing where a term nearly
// vanishes.
double magnitude(const Full& r) {
  double m = std::abs(r.F);
  for (double x : r.FN) m = std::max(m, std::abs(x));
  return std::max(m, 1e-3);
}

// Needs the package of case c to be loaded already, because volume_for_eta and full_term take no
// species data.
void check_term(Term term, const TermCase& c) {
  const int nc = static_cast<int>(c.n.size());
  const double Vs = volume_for_eta(c.T, c.n, c.eta);
  const double beta = 1.0 / c.T;
  const Full r = full_term(term, c.T, c.n, Vs);
  const double N = sum(c.n);
  const double mag = magnitude(r);
  const std::string tag = std::string(term_name(term)) + ", " + c.name + ": ";

  // Volume direction.
  const double hV = 1e-4 * Vs;
  // Each shifted volume goes through the complete state evaluation, so the differences include
  // what evaluate_state computes.
  auto at_V = [&](double v) { return full_term(term, c.T, c.n, v); };
  expect_close(r.FV, central_difference([&](double v) { return at_V(v).F; }, Vs, hV), mag / Vs, tag + "FV");
  expect_close(r.FVV, central_difference([&](double v) { return at_V(v).FV; }, Vs, hV), mag / (Vs * Vs),
               tag + "FVV");
  for (int i = 0; i < nc; ++i)
    expect_close(r.FVN[i], central_difference([&](double v) { return at_V(v).FN[i]; }, Vs, hV), mag / (N * Vs),
                 tag + "FVN " + std::to_string(i + 1));

  // Inverse-temperature direction.
  const double hb = 1e-4 * beta;
  // The step is taken in beta and converted back to a temperature. At 250 K beta is 0.004 and hb
  // is 4e-7, which is about 0.025 K.
  auto at_b = [&](double b) { return full_term(term, 1.0 / b, c.n, Vs); };
  expect_close(r.FT, central_difference([&](double b) { return at_b(b).F; }, beta, hb), mag / beta, tag + "FT");
  expect_close(r.FVT, central_difference([&](double b) { return at_b(b).FV; }, beta, hb), mag / (beta * Vs),
               tag + "FVT");
  expect_close(r.FTT, central_difference([&](double b) { return at_b(b).FT; }, beta, hb), mag / (beta * beta),
               tag + "FTT");
  for (int i = 0; i < nc; ++i)
    expect_close(r.FTN[i], central_difference([&](double b) { return at_b(b).FN[i]; }, beta, hb), mag / (N * beta),
                 tag + "FTN " + std::to_string(i + 1));

  // Amount directions.
  for (int j = 0; j < nc; ++j) {
    // The step scales with the total amount, not with n[j]. It stays far below the smallest amount
    // in the cases: 1e-4 against 0.1 in the five-species mixture.
    const double hn = 1e-4 * N;
    // Replaces one amount at fixed volume, so the packing fraction moves with it; that is the
    // partial derivative FN stands for.
    auto at_n = [&](double x) {
      std::vector<double> m = c.n;
      m[j] = x;
      return full_term(term, c.T, m, Vs);
    };
    expect_close(r.FN[j], central_difference([&](double x) { return at_n(x).F; }, c.n[j], hn), mag / N,
                 tag + "FN " + std::to_string(j + 1));
    // Compares only j <= i, at the column-major place j + i * nc: for five species, j = 1 and i =
    // 3 is element 16. The other triangle is not read.
    for (int i = j; i < nc; ++i)
      expect_close(r.FNN[j + i * nc], central_difference([&](double x) { return at_n(x).FN[i]; }, c.n[j], hn),
                   mag / (N * N), tag + "FNN " + std::to_string(j + 1) + "," + std::to_string(i + 1));
  }

  // Light and full forms agree.
  evaluate_state(c.T, c.n, Vs, DerivativeOrders{0, 0});
  double F = 0, FV = 0, FVV = 0;
  // dispersion_pressure and the two association calls receive no temperature or amounts, so they
  // depend on the state having just been evaluated again at the base point; the differences above
  // left it at a shifted one.
  switch (term) {
    case HARD_CHAIN: hard_chain_light(nc, c.n.data(), c.T, Vs, F, FV, FVV); break;
    case DISPERSION: dispersion_pressure(Vs, F, FV, FVV); break;
    case ASSOCIATION:
      saft_assoc_helmholtz(F);
      saft_assoc_pressure(Vs, FV, FVV);
      break;
  }
  // Both forms evaluate the same function at the same point, so only rounding is allowed here, far
  // less than for the differences.
  EXPECT_NEAR(F, r.F, 1e-12 * mag) << tag << "light F";
  EXPECT_NEAR(FV, r.FV, 1e-12 * mag / Vs) << tag << "light FV";
  EXPECT_NEAR(FVV, r.FVV, 1e-12 * mag / (Vs * Vs)) << tag << "light FVV";
}

TEST_P(TermDerivatives, EveryOutputMatchesFiniteDifferences) {
  for (const TermCase& c : term_cases()) {
    ASSERT_TRUE(setup_package(GetParam(), c.species, c.kij, c.cross)) << c.name;
    check_term(HARD_CHAIN, c);
    check_term(DISPERSION, c);
    // A package without association sites has no association term to check.
    if (saft_site_count > 0) check_term(ASSOCIATION, c);
  }
}

INSTANTIATE_TEST_SUITE_P(AllModels, TermDerivatives, ::testing::Values(400, 401, 402, 410, 411, 412),
                         [](const ::testing::TestParamInfo<int>& p) { return "model_" + std::to_string(p.param); });

// With one species the three hard-chain variants are the same function.
using HardChain = ::valdrin::testing::LibraryTest;

TEST_F(HardChain, VariantsAgreeForOneSpecies) {
  std::vector<Full> r;
  for (int model : {400, 401, 402}) {
    ASSERT_TRUE(setup_package(model, {HEXANE}));
    const std::vector<double> n{1.7};
    const double Vs = volume_for_eta(310.0, n, 0.37);
    r.push_back(full_term(HARD_CHAIN, 310.0, n, Vs));
    // The package is released before the next variant is loaded; the results kept in r do not
    // depend on it.
    release_package();
  }
  // Model 400 is the reference at r[0]. The tolerances widen from 1e-12 up to 1e-10 for the second
  // derivatives FTT and FNN.
  for (int k = 1; k < 3; ++k) {
    EXPECT_NEAR(r[k].F, r[0].F, 1e-12 * std::abs(r[0].F));
    EXPECT_NEAR(r[k].FV, r[0].FV, 1e-12 * std::abs(r[0].FV));
    EXPECT_NEAR(r[k].FVV, r[0].FVV, 1e-11 * std::abs(r[0].FVV));
    EXPECT_NEAR(r[k].FT, r[0].FT, 1e-11 * std::abs(r[0].FT));
    EXPECT_NEAR(r[k].FTT, r[0].FTT, 1e-10 * std::abs(r[0].FTT));
    EXPECT_NEAR(r[k].FN[0], r[0].FN[0], 1e-12 * std::abs(r[0].FN[0]));
    EXPECT_NEAR(r[k].FNN[0], r[0].FNN[0], 1e-10 * std::abs(r[0].FNN[0]));
  }
}

// Segment number 1: the hard-sphere compressibility factor is Carnahan-Starling
// for a pure fluid in every variant, and BMCSL for a mixture in the BMCSL variants.
TEST_F(HardChain, HardSphereCompressibilityOfSpheres) {
  const double T = 200.0;
  for (int model : {400, 401, 402}) {
    ASSERT_TRUE(setup_package(model, {METHANE}));
    for (double eta : {0.05, 0.3, 0.5}) {
      const std::vector<double> n{2.0};
      const double Vs = volume_for_eta(T, n, eta);
      const Full r = full_term(HARD_CHAIN, T, n, Vs);
      // From P = RT (N/V - F_V) follows Z = 1 - V F_V / N, here with N = 2. At eta 0.5 the
      // expected value is 1.625 / 0.125 = 13.
      const double Z = 1.0 - Vs * r.FV / 2.0;
      const double cs = (1.0 + eta + eta * eta - eta * eta * eta) / std::pow(1.0 - eta, 3);
      EXPECT_NEAR(Z, cs, 1e-12 * cs) << "model " << model << " eta " << eta;
    }
    release_package();
  }
  Species small = METHANE, large = METHANE;
  small.sigma_angstrom = 2.8;
  large.sigma_angstrom = 4.6;
  for (int model : {401, 402}) {
    ASSERT_TRUE(setup_package(model, {small, large}));
    const std::vector<double> n{0.3, 0.9};
    const double Vs = volume_for_eta(T, n, 0.35);
    const Full r = full_term(HARD_CHAIN, T, n, Vs);
    const double N = sum(n);
    const double Z = 1.0 - Vs * r.FV / N;
    // No pi/6 appears because the scaled volume Vs already absorbs it, which makes z[3] the
    // packing fraction. segment_d holds the diameters at T from the full_term call above.
    double z[4] = {0, 0, 0, 0};
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k) z[k] += n[i] * std::pow(segment_d[i], k) / Vs;
    const double f = 1.0 / (1.0 - z[3]);
    // With equal diameters z1 z2 / z0 is z3 and z2^3 / z0 is z3^2, and the sum reduces to the
    // Carnahan-Starling quotient used above.
    const double bmcsl = f + 3.0 * z[1] * z[2] * f * f / z[0] + (3.0 - z[3]) * z[2] * z[2] * z[2] * f * f * f / z[0];
    EXPECT_NEAR(Z, bmcsl, 1e-12 * bmcsl) << "model " << model;
    release_package();
  }
}

}  // namespace
}  // namespace valdrin::saft::test
