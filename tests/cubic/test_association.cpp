// Association sites of the CPA family: decoding of the scheme codes, the
// bonding rule and combining rules, cross-association entries (with entries
// outside the package refused), and the site fractions against their closed
// forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cubic/association.hpp"
#include "cubic/cubic_family.hpp"
#include "cubic_cases.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

double bond_volume(int A, int B) {
  return cubic::site_bond_volume[static_cast<size_t>((A - 1) + (B - 1) * cubic::cpa_site_count)];
}
double bond_energy(int A, int B) {
  return cubic::site_energy[static_cast<size_t>((A - 1) + (B - 1) * cubic::cpa_site_count)];
}

CubicSpecies with_scheme(int scheme, double energy = 2000.0, double volume = 20.0) {
  CubicSpecies s = cpa_species("s", 500.0, 50.0, 0.3, 5.0, 0.04, 0.6);
  s.scheme = scheme;
  s.assoc_energy = energy;
  s.assoc_volume = volume;
  return s;
}

using AssociationSites = LibraryTest;

TEST_F(AssociationSites, SchemeCodesGiveGlueNegativeAndPositiveSitesInThatOrder) {
  // codes: 1A, 2B, 3B, 4C, one negative site, positive sites only, none, 2 glue + 1 positive
  const int codes[] = {100, 11, 12, 22, 1, 20, 0, 210};
  CubicPackage pkg{1, {}};
  for (int c : codes) pkg.species.push_back(with_scheme(c));
  ASSERT_TRUE(load_cubic_package(pkg));
  struct Site {
    int species, sign;
    double mult;
  };
  const std::vector<Site> expected = {{1, 0, 1}, {2, -1, 1}, {2, 1, 1}, {3, -1, 2}, {3, 1, 1}, {4, -1, 2},
                                      {4, 1, 2}, {5, -1, 1}, {6, 1, 2}, {8, 0, 2},  {8, 1, 1}};
  ASSERT_EQ(cubic::cpa_site_count, static_cast<int>(expected.size()));
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("site " + std::to_string(k + 1));
    EXPECT_EQ(cubic::site_component[k], expected[k].species);
    EXPECT_EQ(cubic::site_sign[k], expected[k].sign);
    EXPECT_EQ(cubic::site_multiplicity[k], expected[k].mult);
  }
  // Bonding rule: glue with everything, opposite signs, never equal signs.
  const int ns = cubic::cpa_site_count;
  for (int A = 1; A <= ns; ++A)
    for (int B = 1; B <= ns; ++B) {
      const int sa = cubic::site_sign[static_cast<size_t>(A - 1)], sb = cubic::site_sign[static_cast<size_t>(B - 1)];
      const bool bonds = sa * sb < 1;
      EXPECT_EQ(bond_volume(A, B) > 0.0, bonds) << A << "," << B;
      EXPECT_EQ(bond_volume(A, B), bond_volume(B, A));
      EXPECT_EQ(bond_energy(A, B), bond_energy(B, A));
    }
  unload_cubic_package();
}

TEST_F(AssociationSites, DefaultRulesForSelfAndCrossPairs) {
  CubicSpecies water = water_4c();
  CubicSpecies acid = acetic_acid_1a();
  CubicSpecies acid_no_b0 = acid;
  acid_no_b0.b0 = 0.0;  // derived co-volume; the self pair uses the record's b0
  CubicSpecies acid_missing_b0 = acid;
  acid_missing_b0.b0 = frame::MISSING_VALUE;  // a negative b0 counts as not given
  ASSERT_TRUE(load_cubic_package({1, {water, acid, acid_no_b0, acid_missing_b0}}));
  ASSERT_EQ(cubic::cpa_site_count, 5);
  const double bw = cubic::cubic_b[0], ba = cubic::cubic_b[1], ba2 = cubic::cubic_b[2];
  // 4C water: one bonding pair (negative, positive).
  EXPECT_EQ(bond_volume(1, 1), 0.0);
  EXPECT_EQ(bond_volume(2, 2), 0.0);
  EXPECT_NEAR(bond_volume(1, 2), 0.001 * water.assoc_volume * bw, 1e-20);
  EXPECT_NEAR(bond_energy(1, 2), water.assoc_energy, 1e-12);
  // 1A acid: self pair from its record b0.
  EXPECT_NEAR(bond_volume(3, 3), 0.001 * acid.assoc_volume * acid.b0, 1e-20);
  EXPECT_NEAR(bond_energy(3, 3), acid.assoc_energy, 1e-12);
  // The second acid has no b0 in its record: no self-association, yet its glue
  // site bonds with the other sites through the co-volume in use.
  EXPECT_EQ(bond_volume(4, 4), 0.0);
  EXPECT_EQ(bond_volume(5, 5), 0.0);
  EXPECT_EQ(cubic::cubic_b[3], ba2);
  EXPECT_NEAR(bond_volume(3, 4), 0.001 * acid.assoc_volume * std::sqrt(ba * ba2), 1e-20);
  EXPECT_NEAR(bond_volume(1, 3), 0.001 * std::sqrt(water.assoc_volume * bw * acid.assoc_volume * ba), 1e-20);
  EXPECT_NEAR(bond_energy(1, 3), 0.5 * (water.assoc_energy + acid.assoc_energy), 1e-12);
  unload_cubic_package();
}

TEST_F(AssociationSites, CrossAssociationEntriesApplyTheirCombiningRules) {
  // methanol (2B: sites 1 -, 2 +) with water (4C: sites 3 -, 4 +); the cross
  // pairs are (1,4) and (2,3).
  const CubicSpecies m = methanol_2b(), w = water_4c();
  ASSERT_TRUE(load_cubic_package({1, {m, w}}));
  const double bm = cubic::cubic_b[0], bw = cubic::cubic_b[1];
  const double elliott = 0.001 * std::sqrt(m.assoc_volume * bm * w.assoc_volume * bw);
  const double cr1 = 0.001 * std::sqrt(m.assoc_volume * w.assoc_volume) * 0.5 * (bm + bw);
  const double mean_eps = 0.5 * (m.assoc_energy + w.assoc_energy);
  unload_cubic_package();
  struct Row {
    const char* what;
    std::vector<CrossRow> entries;
    double bv, eps;
    int tdep;
  };
  const std::vector<Row> rows = {
      {"never set", {{1, 2, 0, 50.0}}, elliott, mean_eps, 0},
      {"default", {{1, 2, 1, 50.0}}, elliott, mean_eps, 0},
      {"CR-1", {{1, 2, 2, 50.0}}, cr1, mean_eps, 0},
      {"modified CR-1", {{1, 2, 3, 50.0}}, 0.001 * 50.0 * 0.5 * (bm + bw), mean_eps, 0},
      {"modified Elliott", {{1, 2, 4, 1.5}}, 1.5 * elliott, mean_eps, 0},
      {"modified Elliott twice", {{1, 2, 4, 1.5}, {2, 1, 4, 2.0}}, 3.0 * elliott, mean_eps, 0},
      {"custom CR-1 without temperature terms", {{1, 2, 5, 30.0, 1800.0}}, 0.001 * 30.0 * 0.5 * (bm + bw), 1800.0, 0},
      {"custom CR-1 with a tiny c", {{1, 2, 5, 30.0, 1800.0, 0.0, 1e-29}}, 0.001 * 30.0 * 0.5 * (bm + bw), 1800.0, 1},
      {"no rule", {{1, 2, 6, 30.0, 1800.0}}, elliott, mean_eps, 0},
      {"modified CR-1 then modified Elliott",
       {{1, 2, 3, 50.0}, {2, 1, 4, 0.5}},
       0.5 * 0.001 * 50.0 * 0.5 * (bm + bw),
       mean_eps,
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CubicPackage pkg{1, {m, w}};
    pkg.cross = r.entries;
    ASSERT_TRUE(load_cubic_package(pkg));
    for (auto [A, B] : {std::pair{1, 4}, std::pair{2, 3}}) {
      EXPECT_NEAR(bond_volume(A, B), r.bv, 1e-14 * r.bv);
      EXPECT_EQ(bond_volume(B, A), bond_volume(A, B));
      EXPECT_NEAR(bond_energy(A, B), r.eps, 1e-12);
    }
    // Pairs inside each species keep their own values.
    EXPECT_NEAR(bond_volume(1, 2), 0.001 * m.assoc_volume * bm, 1e-20);
    EXPECT_NEAR(bond_volume(3, 4), 0.001 * w.assoc_volume * bw, 1e-20);
    EXPECT_EQ(cubic::assoc_energy_tdep, r.tdep);
    unload_cubic_package();
  }
}

TEST_F(AssociationSites, AnEntryWithinOneSpeciesChangesEachPairOnce) {
  const CubicSpecies m = methanol_2b();
  ASSERT_TRUE(load_cubic_package({1, {m}}));
  const double self = bond_volume(1, 2);
  unload_cubic_package();
  CubicPackage pkg{1, {m}};
  pkg.cross = {{1, 1, 4, 1.7}};
  ASSERT_TRUE(load_cubic_package(pkg));
  EXPECT_NEAR(bond_volume(1, 2), 1.7 * self, 1e-14 * self);
  EXPECT_EQ(bond_volume(2, 1), bond_volume(1, 2));
  unload_cubic_package();
}

TEST_F(AssociationSites, EntriesOutsideThePackageAreRefusedWithAMessage) {
  CubicPackage pkg{1, {methanol_2b(), water_4c()}};
  pkg.cross = {{1, 3, 2, 0.0}, {0, 2, 4, 5.0}, {-2, 1, 4, 5.0}, {2, 1, 4, 2.0}};
  bool ok = false;
  const std::string msg = diagnosis_of([&] { ok = load_cubic_package(pkg); });
  ASSERT_TRUE(ok);
  EXPECT_NE(msg.find("Cross-association entry 1 names species 1 and 3"), std::string::npos) << msg;
  EXPECT_NE(msg.find("Cross-association entry 2 names species 0 and 2"), std::string::npos) << msg;
  EXPECT_NE(msg.find("Cross-association entry 3 names species -2 and 1"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("entry 4"), std::string::npos) << msg;
  // Only the valid entry acted.
  const double bm = cubic::cubic_b[0], bw = cubic::cubic_b[1];
  const double elliott = 0.001 * std::sqrt(methanol_2b().assoc_volume * bm * water_4c().assoc_volume * bw);
  EXPECT_NEAR(bond_volume(1, 4), 2.0 * elliott, 1e-14 * elliott);
  unload_cubic_package();
}

// ---------------------------------------------------------------------------
// Site fractions against their closed forms for pure fluids:
//   1A and 2B: X = 2 / (1 + sqrt(1 + 4 q n Delta)),
//   4C:        X = 2 / (1 + sqrt(1 + 8 q n Delta)),
// with q = 1/(V - 0.475 B) and Delta = bond volume (exp(eps/T) - 1).
// ---------------------------------------------------------------------------

struct ClosedForm {
  const char* name;
  CubicSpecies s;
  double factor;  // 4 or 8
  int bond_a, bond_b;
};

double closed_form_X(const ClosedForm& c, double T, double V, double n) {
  const double B = n * cubic::cubic_b[0];
  const double q = 1.0 / (V - 0.475 * B);
  const double delta = bond_volume(c.bond_a, c.bond_b) * (std::exp(bond_energy(c.bond_a, c.bond_b) / T) - 1.0);
  return 2.0 / (1.0 + std::sqrt(1.0 + c.factor * q * n * delta));
}

using SiteFractions = LibraryTest;

TEST_F(SiteFractions, PureFluidsFollowTheClosedForms) {
  const ClosedForm cases[] = {
      {"1A acetic acid", acetic_acid_1a(), 4.0, 1, 1},
      {"2B methanol", methanol_2b(), 4.0, 1, 2},
      {"4C water", water_4c(), 8.0, 1, 2},
  };
  for (const ClosedForm& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load_cubic_package({1, {c.s}}));
    const int ns = cubic::cpa_site_count;
    const double n = 2.0;
    for (double T : {300.0, 450.0}) {
      for (double ratio : {1.3, 20.0, 1000.0}) {  // V/B
        const double V = ratio * n * cubic::cubic_b[0];
        run_helmholtz(3, T, V, {n});
        const double X = closed_form_X(c, T, V, n);
        for (int A = 0; A < ns; ++A) EXPECT_NEAR(cubic::site_fractions_last[static_cast<size_t>(A)], X, 1e-12);
        // Saved derivatives against differences of the closed form.
        const double dXdV = central_difference([&](double v) { return closed_form_X(c, T, v, n); }, V, 1e-4 * V);
        const double dXdT = central_difference([&](double t) { return closed_form_X(c, t, V, n); }, T, 1e-4 * T);
        const double dXdn = central_difference([&](double m) { return closed_form_X(c, T, V, m); }, n, 1e-4 * n);
        expect_derivative(cubic::site_fractions_last_dv[0], dXdV, 1e-7, 1e-12 / V, "dX/dV");
        expect_derivative(cubic::site_fractions_last_dt[0], dXdT, 1e-7, 1e-12 / T, "dX/dT");
        expect_derivative(cubic::site_fractions_last_dn[0], dXdn, 1e-7, 1e-12 / n, "dX/dn");
      }
      // The fugacity evaluator leaves those of its root.
      const FugacityResult r = run_fugacity(5, 1, T, 1e5, {n});
      ASSERT_NE(r.retroot, 0);
      const double V = r.Z * n * R_GAS * T / 1e5;
      const double X = closed_form_X(c, T, V, n);
      for (int A = 0; A < ns; ++A) EXPECT_NEAR(cubic::site_fractions_last[static_cast<size_t>(A)], X, 1e-10);
    }
    unload_cubic_package();
  }
}

TEST_F(SiteFractions, SitesWithoutAPartnerPresentAreFree) {
  // One negative site (a solvating species) among species without sites is
  // never bonded; next to an alcohol it bonds with the positive site only.
  CubicSpecies solv = with_scheme(1, 2500.0, 30.0);
  ASSERT_TRUE(load_cubic_package({1, {solv, methane_cpa()}}));
  run_helmholtz(3, 300.0, 1e-3, {0.5, 0.5});
  EXPECT_EQ(cubic::site_fractions_last[0], 1.0);
  unload_cubic_package();

  ASSERT_TRUE(load_cubic_package({1, {solv, methanol_2b()}}));
  EXPECT_EQ(bond_volume(1, 2), 0.0);  // negative with the alcohol's negative site
  EXPECT_GT(bond_volume(1, 3), 0.0);  // negative with its positive site
  run_helmholtz(3, 300.0, 1e-4, {0.5, 0.5});
  EXPECT_LT(cubic::site_fractions_last[0], 1.0);
  // More positive sites bonded than negative ones of the alcohol itself.
  EXPECT_LT(cubic::site_fractions_last[2], cubic::site_fractions_last[1]);
  unload_cubic_package();
}

TEST_F(SiteFractions, OnlyAFullEvaluationReplacesTheSavedFractions) {
  ASSERT_TRUE(load_cubic_package({1, {water_4c()}}));
  run_helmholtz(3, 350.0, 2e-5, {1.0});
  const double saved = cubic::site_fractions_last[0];
  for (int order : {0, 1, 2}) run_helmholtz(order, 500.0, 1e-2, {1.0});
  run_fugacity(4, 1, 500.0, 1e5, {1.0});
  EXPECT_EQ(cubic::site_fractions_last[0], saved);
  run_fugacity(5, -1, 500.0, 1e5, {1.0});
  EXPECT_GT(cubic::site_fractions_last[0], saved);
  unload_cubic_package();
}

// ---------------------------------------------------------------------------
// The factors of the site Hessian that the stages solve with: H = U^T P U in
// place (1/P_j on the diagonal, U above it, U_jk P_j below it), and the solve
// against them.
// ---------------------------------------------------------------------------

TEST(SiteHessianFactors, FactorsRebuildTheMatrixAndSolveIt) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> H;  // column-major, symmetric
  };
  const Case cases[] = {
      {"one site", 1, {2.5}},
      {"two sites", 2, {4.0, 2.0, 2.0, 3.0}},
      {"three sites", 3, {4.0, 1.0, 2.0, 1.0, 5.0, 1.0, 2.0, 1.0, 6.0}},
      // A site of an absent species: unit diagonal, no coupling.
      {"site without amount", 3, {1.0, 0.0, 0.0, 0.0, 3.0, 1.0, 0.0, 1.0, 2.0}},
      // Strong coupling, as between the sites of a dense associating liquid.
      {"strongly coupled", 3, {1e3, 9.9e2, 5e2, 9.9e2, 1e3, 5e2, 5e2, 5e2, 4e2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = c.n;
    const auto at = [n](int i, int j) { return static_cast<size_t>((i - 1) + (j - 1) * n); };
    std::vector<double> f = c.H;
    ASSERT_EQ(cubic::symmetric_factorise(n, numerics::col_major(f.data(), n)), 0);
    // U^T P U gives H back, and each element below the diagonal is the one
    // above it times its column's pivot.
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double h = 0.0;
        for (int k = 1; k <= std::min(i, j); ++k) {
          const double uki = k == i ? 1.0 : f[at(k, i)];
          const double ukj = k == j ? 1.0 : f[at(k, j)];
          h += uki * ukj / f[at(k, k)];
        }
        EXPECT_NEAR(h, c.H[at(i, j)], 1e-13 * std::abs(c.H[at(1, 1)])) << i << "," << j;
        if (i > j) {
          EXPECT_NEAR(f[at(i, j)], f[at(j, i)] / f[at(j, j)], 1e-15 * std::abs(f[at(i, j)]) + 1e-300);
        }
      }
    // The solve leaves x with H x = b.
    std::vector<double> b(static_cast<size_t>(n)), x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] = 1.0 - 0.75 * i;
    cubic::triangular_solve(n, numerics::col_major(f.data(), n), numerics::Vec(x.data()));
    for (int i = 1; i <= n; ++i) {
      double r = -b[static_cast<size_t>(i - 1)];
      for (int j = 1; j <= n; ++j) r += c.H[at(i, j)] * x[static_cast<size_t>(j - 1)];
      EXPECT_NEAR(r, 0.0, 1e-12) << i;
    }
  }
}

TEST(SiteHessianFactors, AZeroOrNonFinitePivotIsReported) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> H;  // 2 x 2, column-major
  };
  const Case cases[] = {
      {"zero first pivot", {0.0, 1.0, 1.0, 1.0}},
      {"singular", {1.0, 2.0, 2.0, 4.0}},
      {"not a number", {nan, 0.0, 0.0, 1.0}},
      {"infinite", {1.0, 0.0, 0.0, inf}},
  };
  for (const Case& c : cases) {
    std::vector<double> f = c.H;
    EXPECT_EQ(cubic::symmetric_factorise(2, numerics::col_major(f.data(), 2)), -2) << c.what;
  }
  // No sites: nothing to factorise or solve.
  EXPECT_EQ(cubic::symmetric_factorise(0, numerics::Mat()), 0);
}

}  // namespace
}  // namespace valdrin::testing
