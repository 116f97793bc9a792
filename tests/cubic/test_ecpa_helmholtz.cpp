// The Helmholtz evaluators of eCPA on species and on user components: every
// derivative against a finite difference of the quantity it differentiates
// (through the permittivity and the site fractions), Euler homogeneity, the
// per-term split, the order levels, the co-volume guard, the agreement with
// CPA without ions and the saved site fractions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cubic/cubic_family.hpp"
#include "cubic_cases.hpp"
#include "ecpa_cases.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

// Checks two eCPA Helmholtz evaluators, one taking species amounts and one taking user-component
// amounts, against finite differences, homogeneity relations, the CPA results and their own
// per-term split. The parameterised fixture loads a package, finds a root volume with the fugacity
// evaluator and stores states that its tests evaluate again at full order. The remaining tests
// load their packages themselves and choose amounts and volume by hand. All of them work on global
// library state: it is reset first, a package must be loaded before an evaluation, and it is
// unloaded at the end. The saved site fractions are global too, so a test copies them before the
// next full evaluation overwrites them.
struct Level {
  bool user;
  const char* name;
};
// The flag doubles as the index into the fixture's states array: false selects states[0] with
// species amounts, true selects states[1] with user amounts.
constexpr Level kLevels[] = {{false, "species"}, {true, "user"}};

struct State {
  double T, V;
  // Its length depends on the level: water with one 1:1 salt has two user amounts but three
  // species amounts.
  std::vector<double> n;  // of the level
};

// Prepares two volumes per level for every case. The tests receive finished states and need no
// root search of their own.
class EcpaHelmholtzIdentities : public LibraryTestWithParam<EcpaCase> {
 protected:
  void SetUp() override {
    reset_library_state();
    const EcpaCase& c = GetParam();
    ASSERT_TRUE(load_ecpa_package(c.pkg));
    const EcpaFugacity r = run_ecpa_fugacity(true, 1, 1, c.T, c.P, c.n_user);
    // A failed root returns NaN for Z, which would spread into each stored volume, so the setup
    // stops here.
    ASSERT_NE(r.retroot, 0);
    const std::vector<double> ns = species_amounts(c.n_user);
    // Z at user level refers to the user total, so it has to be paired with the sum of the user
    // amounts. The resulting V is the total volume and therefore serves the species level
    // unchanged.
    const double V = r.Z * sum(c.n_user) * R_GAS * c.T / c.P;  // no volume shifts here
    for (const Level& l : kLevels) {
      const std::vector<double>& n = l.user ? c.n_user : ns;
      states[l.user].push_back({c.T, V, n});
      // The same amounts at a quarter of the density. This volume is no root at c.P, and need not
      // be: the identities tested hold at any volume the evaluators accept.
      states[l.user].push_back({c.T, 4.0 * V, n});
    }
  }
  void TearDown() override { unload_ecpa_package(); }
  // Indexed by Level::user; each entry holds the root volume first and the expanded one second.
  std::vector<State> states[2];
};

// First derivatives are compared with differences of F, second derivatives with differences of the
// analytic first ones. One central difference is then enough everywhere, but an error in a first
// derivative can also show up as a failure in the second.
TEST_P(EcpaHelmholtzIdentities, DerivativesMatchFiniteDifferences) {
  for (const Level& l : kLevels) {
    for (const State& s : states[l.user]) {
      SCOPED_TRACE(std::string(l.name) + " level, V = " + std::to_string(s.V));
      const size_t m = s.n.size();
      const double T = s.T, V = s.V;
      const EcpaHelmholtz h = run_ecpa_helmholtz(l.user, 3, T, V, s.n);
      auto at = [&](double Tx, double Vx, const std::vector<double>& n) { return run_ecpa_helmholtz(l.user, 3, Tx, Vx, n); };
      const double hV = 1e-4 * V, hT = 1e-4 * T;
      // Adding the total amount keeps the absolute tolerances above zero where the contributions
      // to F nearly cancel. Dividing by V or T below gives each tolerance the units of its
      // derivative.
      const double sF = std::abs(h.F) + sum(s.n);  // scale of F
      // Evaluates the complete result at a shifted volume and lets pick select the quantity to
      // difference; dT and dn do the same for temperature and one amount.
      auto dV = [&](auto pick) { return central_difference([&](double x) { return pick(at(T, x, s.n)); }, V, hV); };
      auto dT = [&](auto pick) { return central_difference([&](double x) { return pick(at(x, V, s.n)); }, T, hT); };
      expect_derivative(h.FV, dV([](const EcpaHelmholtz& r) { return r.F; }), 1e-7, 1e-10 * sF / V, "FV");
      expect_derivative(h.FVV, dV([](const EcpaHelmholtz& r) { return r.FV; }), 1e-6, 1e-9 * sF / (V * V), "FVV");
      expect_derivative(h.FT, dT([](const EcpaHelmholtz& r) { return r.F; }), 1e-7, 1e-10 * sF / T, "FT");
      expect_derivative(h.FTT, dT([](const EcpaHelmholtz& r) { return r.FT; }), 1e-6, 1e-9 * sF / (T * T), "FTT");
      expect_derivative(h.FVT, dT([](const EcpaHelmholtz& r) { return r.FV; }), 1e-6, 1e-9 * sF / (T * V), "FVT");
      for (size_t i = 0; i < m; ++i) {
        expect_derivative(h.FVN[i], dV([&](const EcpaHelmholtz& r) { return r.FN[i]; }), 1e-6, 1e-9 / V,
                          label("FVN", i + 1));
        expect_derivative(h.FTN[i], dT([&](const EcpaHelmholtz& r) { return r.FN[i]; }), 1e-6, 1e-9 / T,
                          label("FTN", i + 1));
        // The step is a fraction of the amount itself, so the lower point stays positive: 0.02 mol
        // is moved by 2e-6 mol. A zero amount would give a zero step, so the cases need every
        // component present.
        const double hn = 1e-4 * s.n[i];
        auto dn = [&](auto pick) {
          return central_difference(
              [&](double x) {
                std::vector<double> n = s.n;
                n[i] = x;
                return pick(at(T, V, n));
              },
              s.n[i], hn);
        };
        expect_derivative(h.FN[i], dn([](const EcpaHelmholtz& r) { return r.F; }), 1e-7, 1e-9, label("FN", i + 1));
        // FNN is stored by columns: entry j + i * m is the derivative of FN[j] with respect to
        // n[i]. With m = 3, j = 2 and i = 1 it is entry 5.
        for (size_t j = 0; j < m; ++j)
          expect_derivative(h.FNN[j + i * m], dn([&](const EcpaHelmholtz& r) { return r.FN[j]; }), 1e-6,
                            1e-9 / s.n[i], label("FNN", j + 1, i + 1));
      }
    }
  }
}

TEST_P(EcpaHelmholtzIdentities, EulerHomogeneityAndSymmetry) {
  for (const Level& l : kLevels) {
    for (const State& s : states[l.user]) {
      SCOPED_TRACE(std::string(l.name) + " level, V = " + std::to_string(s.V));
      const size_t m = s.n.size();
      const EcpaHelmholtz h = run_ecpa_helmholtz(l.user, 3, s.T, s.V, s.n);
      // F(lambda n, lambda V) = lambda F: sum n FN + V FV = F, and the same for
      // the derivatives, which are homogeneous of degree 0 (FN, FT) and -1 (FV).
      double e = s.V * h.FV, eT = s.V * h.FVT, eV = s.V * h.FVV;
      for (size_t i = 0; i < m; ++i) {
        e += s.n[i] * h.FN[i];
        eT += s.n[i] * h.FTN[i];
        eV += s.n[i] * h.FVN[i];
      }
      const double scale = std::abs(h.F) + sum(s.n);
      EXPECT_NEAR(e, h.F, 1e-11 * scale);
      // FT grows in proportion to the size of the system just as F does, so its Euler sum gives
      // back FT itself.
      EXPECT_NEAR(eT, h.FT, 1e-11 * scale / s.T);
      // FV does not change when n and V are scaled together, so its sum has to cancel to zero. The
      // tolerance is set by the size of the terms, since there is no nonzero result to compare
      // with.
      EXPECT_NEAR(eV, 0.0, 1e-10 * scale / s.V);
      for (size_t i = 0; i < m; ++i) {
        // FN[i] is also independent of system size: V FVN[i] plus the sum of n[j] FNN[j, i] must
        // vanish for each component.
        double r = s.V * h.FVN[i];
        for (size_t j = 0; j < m; ++j) {
          r += s.n[j] * h.FNN[j + i * m];
          EXPECT_NEAR(h.FNN[j + i * m], h.FNN[i + j * m], 1e-12 * (1.0 + std::abs(h.FNN[j + i * m])));
        }
        EXPECT_NEAR(r, 0.0, 1e-9 * (1.0 + std::abs(h.FN[i]))) << "row " << i + 1;
      }
    }
  }
}

TEST_P(EcpaHelmholtzIdentities, TermSlotsAddUpToTheTotal) {
  // Only the user-level states are used, because the per-term routine is called with user amounts.
  for (const State& s : states[1]) {
    const size_t m = s.n.size();
    const EcpaHelmholtz h = run_ecpa_helmholtz(true, 3, s.T, s.V, s.n);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Starting from NaN exposes an entry the routine fails to write: the sum over the slots
    // becomes NaN and the comparison fails.
    std::vector<double> F(5, nan), FV(5, nan), FT(5, nan), FVV(5, nan), FVT(5, nan), FTT(5, nan);
    std::vector<double> FN(m * 5, nan), FVN(m * 5, nan), FTN(m * 5, nan), FNN(m * m * 5, nan);
    cubic::ecpa_helmholtz_terms(s.T, s.V, s.n.data(), F.data(), FV.data(), FT.data(), FN.data(), FVV.data(),
                                FVT.data(), FTT.data(), FVN.data(), FTN.data(), FNN.data());
    // Slots are stored one after another, stride values apart. For FN with m = 2, component 1 is
    // read at 1, 3, 5 and 7, and entry 9 in the fifth slot must be exactly zero.
    auto total = [](const std::vector<double>& a, size_t k, size_t stride) {
      double t = 0.0;
      for (size_t slot = 0; slot < 4; ++slot) t += a[k + slot * stride];
      EXPECT_EQ(a[k + 4 * stride], 0.0) << "slot 5";
      return t;
    };
    const double scale = std::abs(h.F) + sum(s.n);
    EXPECT_NEAR(total(F, 0, 1), h.F, 1e-12 * scale);
    EXPECT_NEAR(total(FV, 0, 1), h.FV, 1e-12 * scale / s.V);
    EXPECT_NEAR(total(FT, 0, 1), h.FT, 1e-12 * scale / s.T);
    EXPECT_NEAR(total(FVV, 0, 1), h.FVV, 1e-11 * scale / (s.V * s.V));
    EXPECT_NEAR(total(FVT, 0, 1), h.FVT, 1e-11 * scale / (s.V * s.T));
    EXPECT_NEAR(total(FTT, 0, 1), h.FTT, 1e-11 * scale / (s.T * s.T));
    for (size_t i = 0; i < m; ++i) {
      EXPECT_NEAR(total(FN, i, m), h.FN[i], 1e-11 * (1.0 + std::abs(h.FN[i])));
      EXPECT_NEAR(total(FVN, i, m), h.FVN[i], 1e-11 * (1.0 + std::abs(h.FVN[i])));
      EXPECT_NEAR(total(FTN, i, m), h.FTN[i], 1e-11 * (1.0 + std::abs(h.FTN[i])));
      for (size_t j = 0; j < m; ++j)
        EXPECT_NEAR(total(FNN, j + i * m, m * m), h.FNN[j + i * m], 1e-10 * (1.0 + std::abs(h.FNN[j + i * m])));
    }
    // The electrostatic slot holds the only dependence on charged species.
    EXPECT_LT(F[2], 0.0);
    // A salt made of two ions moves the ideal-gas reference by one mole per
    // mole of salt: dF/dV dn of slot 4 is -(nu - 1)/V.
    EXPECT_DOUBLE_EQ(FVN[m - 1 + 3 * m], -1.0 / s.V);
    // Slot 4 begins at 3 * m, so with m = 2 this reads entry 7. The last user component must be a
    // salt of two ions in every case of the suite; another order or stoichiometry would change the
    // expected value.
    EXPECT_DOUBLE_EQ(FTN[m - 1 + 3 * m], 1.0 / s.T);
  }
}

// Runs each TEST_P above once per case. The case name becomes part of the test name, so it must be
// unique and use only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Ecpa, EcpaHelmholtzIdentities, ::testing::ValuesIn(ecpa_cases()),
                         [](const auto& info) { return info.param.name; });

// Without ions eCPA is CPA: the same package under model 1 and model 11.
using EcpaHelmholtzEvaluator = LibraryTest;

TEST_F(EcpaHelmholtzEvaluator, WithoutIonsEqualsCpa) {
  reset_library_state();
  const std::vector<double> n = {0.6, 0.4};
  const double T = 330.0, V = 5.5e-5;
  ASSERT_TRUE(load_cubic_package(CubicPackage(1, {water_4c(), methanol_2b()})));
  // The same package with kij as in the eCPA fixture.
  unload_cubic_package();
  CubicPackage cpa(1, {water_4c(), methanol_2b()});
  cpa.kij = {{1, 2, -0.09}};
  ASSERT_TRUE(load_cubic_package(cpa));
  // The CPA reference is taken into local variables while its package is loaded, since the package
  // is unloaded before the eCPA one is loaded.
  const HelmholtzResult c = run_helmholtz(3, T, V, n);
  // Five slots each: one value per slot for the scalars, two for the vectors and four for the 2 by
  // 2 matrix.
  std::vector<double> F5(5), FV5(5), FT5(5), FVV5(5), FVT5(5), FTT5(5), FN5(10), FVN5(10), FTN5(10), FNN5(20);
  cubic::cubic_helmholtz_terms(T, V, n.data(), F5.data(), FV5.data(), FT5.data(), FN5.data(), FVV5.data(), FVT5.data(),
                               FTT5.data(), FVN5.data(), FTN5.data(), FNN5.data());
  unload_cubic_package();

  ASSERT_TRUE(load_ecpa_package(water_methanol()));
  ASSERT_EQ(n_user(), 2);
  // Without salts the two levels have the same components, so the same amounts and the same
  // reference serve both.
  for (bool user : {false, true}) {
    const EcpaHelmholtz e = run_ecpa_helmholtz(user, 3, T, V, n);
    const double tol = 1e-12;
    EXPECT_NEAR(e.F, c.F, tol * std::abs(c.F));
    EXPECT_NEAR(e.FV, c.FV, tol * std::abs(c.FV));
    EXPECT_NEAR(e.FT, c.FT, tol * std::abs(c.FT));
    EXPECT_NEAR(e.FVV, c.FVV, tol * std::abs(c.FVV));
    EXPECT_NEAR(e.FVT, c.FVT, tol * std::abs(c.FVT));
    EXPECT_NEAR(e.FTT, c.FTT, tol * std::abs(c.FTT));
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(e.FN[i], c.FN[i], tol * std::abs(c.FN[i]));
      EXPECT_NEAR(e.FVN[i], c.FVN[i], tol * std::abs(c.FVN[i]));
      EXPECT_NEAR(e.FTN[i], c.FTN[i], tol * std::abs(c.FTN[i]));
    }
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(e.FNN[k], c.FNN[k], tol * std::abs(c.FNN[k]));
    // The permittivity of the mixture is still reported.
    EXPECT_GT(e.aux[14], 2.0);
    EXPECT_GT(e.aux[15], 1.0);
  }
  // Per term: cubic and association as CPA, no electrostatic part, and no
  // ideal-gas difference for one user component per species.
  std::vector<double> F(5), FV(5), FT(5), FVV(5), FVT(5), FTT(5), FN(10), FVN(10), FTN(10), FNN(20);
  cubic::ecpa_helmholtz_terms(T, V, n.data(), F.data(), FV.data(), FT.data(), FN.data(), FVV.data(), FVT.data(),
                              FTT.data(), FVN.data(), FTN.data(), FNN.data());
  for (int t = 0; t < 2; ++t) EXPECT_NEAR(F[t], F5[t], 1e-12 * std::abs(F5[t]));
  // The energy of the ideal-gas slot is allowed rounding error, while its derivatives are required
  // below to be exactly zero.
  EXPECT_NEAR(F[3], 0.0, 1e-15);
  for (const std::vector<double>* a : {&F, &FV, &FT, &FVV, &FVT, &FTT}) EXPECT_EQ((*a)[2], 0.0);
  for (const std::vector<double>* a : {&FV, &FT, &FVV, &FVT, &FTT}) EXPECT_EQ((*a)[3], 0.0);
  // With two components, entries 4 to 7 are the electrostatic and ideal-gas slots of FN; the same
  // slots of FNN occupy entries 8 to 15.
  for (size_t k = 4; k < 8; ++k) EXPECT_EQ(FN[k], 0.0);
  for (size_t k = 8; k < 16; ++k) EXPECT_EQ(FNN[k], 0.0);
  unload_ecpa_package();
}

TEST_F(EcpaHelmholtzEvaluator, OrdersWriteTheirOutputsOnly) {
  reset_library_state();
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  const std::vector<double> n = {1.0, 0.02};
  const double T = 300.0, V = 2.0e-5;
  const EcpaHelmholtz full = run_ecpa_helmholtz(true, 3, T, V, n);
  // Orders 0, -1 and 5 are expected to act like the full order 3; only 1 and 2 reduce the output.
  for (int order : {1, 2, 0, -1, 5}) {
    SCOPED_TRACE("order " + std::to_string(order));
    const double mark = -7.0;
    double F = mark, FV = mark, FT = mark, FVV = mark, FVT = mark, FTT = mark;
    std::vector<double> FN(2, mark), FVN(2, mark), FTN(2, mark), FNN(4, mark), aux(16, mark);
    cubic::ecpa_helmholtz(order, T, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                          FNN.data(), aux.data());
    // Equality is exact: a lower order may skip outputs but must not compute the remaining ones
    // differently.
    EXPECT_EQ(F, full.F);
    EXPECT_EQ(FV, full.FV);
    EXPECT_EQ(FVV, full.FVV);
    EXPECT_EQ(FN, full.FN);
    EXPECT_EQ(aux[14], full.aux[14]);
    EXPECT_EQ(aux[15], full.aux[15]);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(aux[k], mark);
    // Order 1 stops at F, FV, FVV and FN; order 2 adds the composition derivatives FVN and FNN.
    if (order == 1) {
      EXPECT_EQ(FVN, std::vector<double>(2, mark));
      EXPECT_EQ(FNN, std::vector<double>(4, mark));
    } else {
      EXPECT_EQ(FVN, full.FVN);
      EXPECT_EQ(FNN, full.FNN);
    }
    // Neither reduced order writes temperature derivatives, so the marks must survive in FT and
    // FTN.
    if (order == 1 || order == 2) {
      EXPECT_EQ(FT, mark);
      EXPECT_EQ(FTN, std::vector<double>(2, mark));
    } else {
      EXPECT_EQ(FT, full.FT);
      EXPECT_EQ(FTT, full.FTT);
      EXPECT_EQ(FVT, full.FVT);
      EXPECT_EQ(FTN, full.FTN);
    }
  }
  unload_ecpa_package();
}

TEST_F(EcpaHelmholtzEvaluator, VolumeBelowCoVolumeGivesNaNAndAStatus) {
  reset_library_state();
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  const std::vector<double> n = {1.0, 0.1};
  const std::vector<double> ns = species_amounts(n);
  double B = 0.0;
  // The co-volume is summed over species, not user components: amounts {1.0, 0.1} become {1.0,
  // 0.1, 0.1}, and both ions contribute.
  for (int s = 0; s < 3; ++s) B += cubic::cubic_b[static_cast<size_t>(s)] * ns[static_cast<size_t>(s)];
  for (bool user : {false, true}) {
    const std::vector<double>& m = user ? n : ns;
    EcpaHelmholtz h;
    h.aux.assign(16, -1.0);
    // The arrays start at finite values, so a NaN found afterwards was written by the call.
    h.FN.assign(m.size(), 0.0);
    h.FVN = h.FTN = h.FN;
    h.FNN.assign(m.size() * m.size(), 0.0);
    // Both evaluators share one signature, so a single call expression covers both levels. The
    // direct call is needed to see the returned status.
    auto call = user ? cubic::ecpa_helmholtz : cubic::ecpa_helmholtz_core;
    EXPECT_EQ(call(3, 300.0, 0.999 * B, m.data(), h.F, h.FV, h.FT, h.FN.data(), h.FVV, h.FVT, h.FTT, h.FVN.data(),
                   h.FTN.data(), h.FNN.data(), h.aux.data()),
              1);
    for (double v : {h.F, h.FV, h.FT, h.FVV, h.FVT, h.FTT}) EXPECT_TRUE(std::isnan(v));
    for (const auto* a : {&h.FN, &h.FVN, &h.FTN, &h.FNN})
      for (double v : *a) EXPECT_TRUE(std::isnan(v));
    // The permittivity slots are NaN too; the others are not this routine's.
    for (int k = 0; k < 16; ++k)
      if (k == 14 || k == 15)
        EXPECT_TRUE(std::isnan(h.aux[static_cast<size_t>(k)]));
      else
        EXPECT_EQ(h.aux[static_cast<size_t>(k)], -1.0);
  }
  unload_ecpa_package();
}

// The full evaluation leaves its site fractions with their derivatives, so
// that the site-fraction output reads the current state.
TEST_F(EcpaHelmholtzEvaluator, FullOrderSavesTheSiteFractionsOfTheState) {
  reset_library_state();
  ASSERT_TRUE(load_ecpa_package(water_methanol_two_salts()));
  const std::vector<double> n = {0.7, 0.25, 0.03, 0.02};
  const double T = 300.0;
  run_ecpa_helmholtz(true, 3, T, 3e-5, n);
  // A copy is required here, because the next full evaluation replaces the global vector.
  const std::vector<double> dense = cubic::site_fractions_last;
  run_ecpa_helmholtz(true, 3, T, 3e-4, n);
  const std::vector<double> dilute = cubic::site_fractions_last;
  const std::vector<double> dilute_dv = cubic::site_fractions_last_dv;
  // Lower orders leave them alone.
  run_ecpa_helmholtz(true, 1, T, 3e-5, n);
  run_ecpa_helmholtz(true, 2, T, 3e-5, n);
  EXPECT_EQ(cubic::site_fractions_last, dilute);
  for (size_t A = 0; A < dense.size(); ++A) {
    // Sites bond less in the tenfold larger volume, so the fraction left unbonded rises for every
    // site.
    EXPECT_LT(dense[A], dilute[A]);
    // The saved volume derivative is that of the saved state.
    const double d = central_difference(
        [&](double V) {
          // Each difference point overwrites the saved fractions and their derivatives, which is
          // why the comparison uses the copy dilute_dv taken earlier.
          run_ecpa_helmholtz(true, 3, T, V, n);
          return cubic::site_fractions_last[A];
        },
        3e-4, 3e-8);
    expect_derivative(dilute_dv[A], d, 1e-6, 1e-14, label("dX/dV", A + 1));
  }
  unload_ecpa_package();
}

}  // namespace
}  // namespace valdrin::testing

namespace valdrin::testing {
namespace {

// With the permittivity taken from the concentration correlation of the
// last species (here Cl-), the electrostatic derivatives still follow the
// permittivity by the chain rule.
TEST_F(EcpaHelmholtzEvaluator, CorrelationPermittivityDerivatives) {
  reset_library_state();
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  // These settings are global and are read by later evaluations, so they are put back at the end
  // of the test. A fatal assertion added in between would return early and skip that.
  frame::permittivity_correlation_switch = 1;
  frame::permittivity_corr_c1 = -14.0;
  frame::permittivity_corr_c15 = 3.0;
  frame::permittivity_corr_c25 = -0.5;
  // Species amounts, with the two ions deliberately unequal: their derivatives can be checked
  // independently only at this level, as user amounts tie the ions together through the salt.
  const std::vector<double> n = {1.0, 0.04, 0.05};
  const double T = 310.0, V = 2.2e-5;
  const EcpaHelmholtz h = run_ecpa_helmholtz(false, 3, T, V, n);
  auto at = [&](double Tx, double Vx, const std::vector<double>& m) { return run_ecpa_helmholtz(false, 3, Tx, Vx, m); };
  expect_derivative(h.FVV, central_difference([&](double x) { return at(T, x, n).FV; }, V, 1e-4 * V), 1e-6, 0.0,
                    "FVV");
  expect_derivative(h.FVT, central_difference([&](double x) { return at(x, V, n).FV; }, T, 1e-4 * T), 1e-6, 0.0,
                    "FVT");
  for (size_t i = 0; i < 3; ++i) {
    expect_derivative(h.FVN[i], central_difference([&](double x) { return at(T, x, n).FN[i]; }, V, 1e-4 * V), 1e-6,
                      1e-9 / V, label("FVN", i + 1));
    for (size_t j = 0; j < 3; ++j)
      expect_derivative(h.FNN[j + 3 * i], central_difference(
                                             [&](double x) {
                                               std::vector<double> m = n;
                                               m[i] = x;
                                               return at(T, V, m).FN[j];
                                             },
                                             n[i], 1e-4 * n[i]),
                        1e-6, 1e-8, label("FNN", j + 1, i + 1));
  }
  // The reported permittivity is the correlation's.
  const double y = n[2] / (1000.0 * V);
  // y is the concentration of the last species in mol/L: 0.05 / (1000 * 2.2e-5) is about 2.27,
  // which gives a permittivity of about 53.0. Temperature does not enter the expected value.
  EXPECT_NEAR(h.aux[14], 78.45 - 14.0 * y + 3.0 * std::pow(y, 1.5) - 0.5 * std::pow(y, 2.5), 1e-12);
  frame::permittivity_correlation_switch = 0;
  frame::permittivity_corr_c1 = frame::permittivity_corr_c15 = frame::permittivity_corr_c25 = 0.0;
  unload_ecpa_package();
}

}  // namespace
}  // namespace valdrin::testing
