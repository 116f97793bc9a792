// The site-fraction solver and the nine site-fraction derivative arrays:
// closed-form solutions, derivatives against re-solved finite differences,
// warm starts, groups of zero amount and failed solves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "library_fixture.hpp"
#include "saft/association_term.hpp"
#include "saft/site_fraction_derivatives.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

using valdrin::testing::central_difference;

// Tests the association solver through its shared state. A test sets up a package, picks a scaled
// volume from a packing fraction with volume_for_eta, and runs the temperature, composition,
// packing and solve stages in that order through evaluate_state. Results are then read from the
// global saft_ arrays, which the next evaluation overwrites, so values needed later are copied out
// first.
class SiteFractions : public ::valdrin::testing::LibraryTest {
 protected:
  // Runs also when an ASSERT leaves a test early, so a package does not leak into the next test.
  void TearDown() override { release_package(); }
};

// One self-associating species: X = (sqrt(1 + 4a) - 1)/(2a), a = n K g/V'.
TEST_F(SiteFractions, ClosedFormOfOneSiteAndTwoSiteFluids) {
  for (const Species& s : {GLUE, WATER}) {
    ASSERT_TRUE(setup_package(410, {s}));
    for (double eta : {0.01, 0.2, 0.45}) {
      const std::vector<double> n{1.4};
      const double T = 330.0;
      const double Vs = volume_for_eta(T, n, eta);
      evaluate_state(T, n, Vs);
      ASSERT_EQ(saft_assoc_status, 0);
      // A single site bonds to its own kind, pair (1, 1); with two sites the first bonds to the
      // second, pair (1, 2).
      const int bond = saft_site_count == 1 ? 1 : 2;
      // Solves a X^2 + X - 1 = 0, where a = 2 gives X = (3 - 1)/4 = 0.5. Only the packing terms
      // are recomputed for v; the pair strength stays that of the last temperature stage, which is
      // right because T is fixed.
      auto closed = [&](double v) {
        packing_fraction_terms(DerivativeOrders{0, 0}, 1, v);
        const double g = (1.0 - saft_density_terms.eta / 2.0) / std::pow(1.0 - saft_density_terms.eta, 3);
        const double a = n[0] * saft_site_pair_strength[site_pair_index(1, bond)] * g / v;
        return (std::sqrt(1.0 + 4.0 * a) - 1.0) / (2.0 * a);
      };
      const double X = closed(Vs);
      for (int A = 0; A < saft_site_count; ++A)
        EXPECT_NEAR(saft_site_fractions[A], X, 1e-13) << s.name << " eta " << eta;
      const double dXdV = central_difference(closed, Vs, 1e-4 * Vs);
      // The differences moved the shared density terms away from Vs, so all stages are run again
      // before the analytic derivative is read.
      evaluate_state(T, n, Vs);
      EXPECT_NEAR(saft_site_fractions_dv[0], dXdV, 1e-7 * std::abs(dXdV)) << s.name << " eta " << eta;
    }
    // The next fluid needs a fresh package; after the last one TearDown releases once more with
    // nothing set up.
    release_package();
  }
}

// Copies of the solver arrays for one state, packed without gaps. With G groups, per-species
// entries sit at a + i*G and the dndn entries at a + j*G + i*G*nc, all counted from zero.
struct SiteArrays {
  std::vector<double> X, dv, db, dn, dvdv, dbdb, dvdb, dndb, dndv, dndn;
};

// Evaluates the state and both sets of derivatives, then copies everything, so that results at
// displaced states can be compared. The derivative calls come after evaluate_state because they
// build on its solution.
SiteArrays site_arrays(double T, const std::vector<double>& n, double Vs) {
  const int nc = static_cast<int>(n.size());
  evaluate_state(T, n, Vs);
  saft_site_fraction_derivatives(3, nc);
  saft_site_fraction_extra_derivatives(3, nc);
  const size_t G = static_cast<size_t>(saft_site_count);
  // The shared arrays are strided by the site capacity, not by the groups in use. With G = 5 and a
  // capacity of 8, species 2 would start at v[8] and be copied to r[5].
  const size_t ld = static_cast<size_t>(saft_assoc_site_capacity);
  auto first = [&](const std::vector<double>& v) { return std::vector<double>(v.begin(), v.begin() + G); };
  auto per_species = [&](const std::vector<double>& v) {
    std::vector<double> r;
    for (int i = 1; i <= nc; ++i)
      for (size_t a = 0; a < G; ++a) r.push_back(v[a + (i - 1) * ld]);
    return r;
  };
  // The initialisers follow the member order of SiteArrays; dndn starts empty and is filled below.
  SiteArrays s{first(saft_site_fractions), first(saft_site_fractions_dv), first(saft_site_fractions_db),
               per_species(saft_site_fractions_dn), first(saft_site_fractions_dvdv), first(saft_site_fractions_dbdb),
               first(saft_site_fractions_dvdb), per_species(saft_site_fractions_dndb),
               per_species(saft_site_fractions_dndv), {}};
  // Species i is the outer loop and j the inner one, which gives the packing a + j*G + i*G*nc that
  // the test indexes by.
  for (int i = 1; i <= nc; ++i)
    for (int j = 1; j <= nc; ++j)
      for (size_t a = 1; a <= G; ++a) s.dndn.push_back(saft_site_fractions_dndn[site_species_species_index(static_cast<int>(a), j, i)]);
  return s;
}

void expect_fd(double analytic, double numeric, double scale, const std::string& what) {
  EXPECT_NEAR(analytic, numeric, 2e-7 * std::abs(numeric) + 1e-10 * scale) << what;
}

// All nine derivative arrays against finite differences of re-solved site
// fractions and of the first-derivative arrays; in the second set three
// species without sites stand around one with sites (the derivatives in the
// amounts of such species are scaled from one of them).
TEST_F(SiteFractions, NineDerivativeArraysAgainstFiniteDifferences) {
  Species four_c = METHANOL;
  four_c.scheme = 22;
  for (const bool without_sites : {false, true}) {
    const std::vector<Species> sp = without_sites ? std::vector<Species>{METHANE, WATER, HEXANE, PROPANE}
                                                  : std::vector<Species>{WATER, four_c, HEXANE, GLUE};
    if (without_sites)
      ASSERT_TRUE(setup_package(410, sp));
    else
      ASSERT_TRUE(setup_package(410, sp, {}, {{1, 2, 5, 0.03, 2400.0, 0.5, -2000.0}}));
    const int nc = 4;
    const int G = saft_site_count;
    // The first set has two groups each from WATER and four_c and one from GLUE; in the second
    // only WATER brings groups.
    ASSERT_EQ(G, without_sites ? 2 : 5);
    for (double eta : {0.05, 0.4}) {
      const std::vector<double> n = without_sites ? std::vector<double>{0.2, 0.5, 0.4, 0.3}
                                                  : std::vector<double>{0.5, 0.3, 0.4, 0.2};
      const double T = 350.0, beta = 1.0 / T;
      const double Vs = volume_for_eta(T, n, eta);
      const SiteArrays s = site_arrays(T, n, Vs);
      const std::string tag = std::string(without_sites ? "set 2" : "set 1") + ", eta " + std::to_string(eta) + ": ";
      // Steps in V' and beta are relative, the step in the amounts is absolute, which suits
      // amounts between 0.2 and 0.5.
      const double hV = 1e-4 * Vs, hb = 1e-4 * beta, hn = 1e-4;
      auto at_V = [&](double v) { return site_arrays(T, n, v); };
      // Temperature derivatives are taken in beta = 1/T, at fixed V' and not at fixed packing
      // fraction, so Vs is not recomputed for the displaced temperature.
      auto at_b = [&](double b) { return site_arrays(1.0 / b, n, Vs); };
      for (int a = 0; a < G; ++a) {
        const std::string A = tag + "group " + std::to_string(a + 1);
        expect_fd(s.dv[a], central_difference([&](double v) { return at_V(v).X[a]; }, Vs, hV), 1.0 / Vs, A + " dv");
        expect_fd(s.db[a], central_difference([&](double b) { return at_b(b).X[a]; }, beta, hb), 1.0 / beta, A + " db");
        // Second derivatives are differences of analytic first derivatives, already checked
        // against X. Differencing X twice would divide rounding of about 1e-16 by a squared
        // relative step of 1e-8, leaving 1e-8 instead of 1e-12.
        expect_fd(s.dvdv[a], central_difference([&](double v) { return at_V(v).dv[a]; }, Vs, hV), 1.0 / (Vs * Vs),
                  A + " dvdv");
        expect_fd(s.dbdb[a], central_difference([&](double b) { return at_b(b).db[a]; }, beta, hb),
                  1.0 / (beta * beta), A + " dbdb");
        expect_fd(s.dvdb[a], central_difference([&](double b) { return at_b(b).dv[a]; }, beta, hb), 1.0 / (beta * Vs),
                  A + " dvdb");
        for (int i = 0; i < nc; ++i) {
          const size_t ai = static_cast<size_t>(a + i * G);
          const std::string Ai = A + " species " + std::to_string(i + 1);
          // Displaces the amount of species i alone; V' and the other amounts keep their values.
          auto at_n = [&](double x) {
            std::vector<double> m = n;
            m[i] = x;
            return site_arrays(T, m, Vs);
          };
          expect_fd(s.dn[ai], central_difference([&](double x) { return at_n(x).X[a]; }, n[i], hn), 1.0, Ai + " dn");
          expect_fd(s.dndb[ai], central_difference([&](double b) { return at_b(b).dn[ai]; }, beta, hb), 1.0 / beta,
                    Ai + " dndb");
          expect_fd(s.dndv[ai], central_difference([&](double v) { return at_V(v).dn[ai]; }, Vs, hV), 1.0 / Vs,
                    Ai + " dndv");
          for (int j = 0; j < nc; ++j) {
            // The entry for dn of species j differentiated in the amount of species i. With G = 5
            // and nc = 4, a = 0, j = 1, i = 2 gives 5 + 40 = 45. Both orders of a pair are
            // visited, so symmetry is tested too.
            const size_t aji = static_cast<size_t>(a + j * G + i * G * nc);
            const size_t aj = static_cast<size_t>(a + j * G);
            expect_fd(s.dndn[aji], central_difference([&](double x) { return at_n(x).dn[aj]; }, n[i], hn), 1.0,
                      Ai + " dndn with species " + std::to_string(j + 1));
          }
        }
      }
    }
  }
}

// A species of zero amount takes no part in the balance of the others; its
// own groups get the fractions and derivatives of the limit of vanishing amount.
TEST_F(SiteFractions, ZeroAmountSpeciesTakesTheLimitingValues) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL, HEXANE}));
  const double T = 320.0;
  // An amount of 1e-11 shifts the results far less than the 1e-8 tolerance, so it stands in for
  // the limit.
  const std::vector<double> zero{0.6, 0.0, 0.4}, tiny{0.6, 1e-11, 0.4};
  // Both evaluations use this one volume, so the amount of methanol is the sole difference between
  // them.
  const double Vs = volume_for_eta(T, zero, 0.4);
  const SiteArrays z = site_arrays(T, zero, Vs);
  const SiteArrays t = site_arrays(T, tiny, Vs);
  // The bound is absolute for small entries and relative for large ones. The size check comes
  // first because a mismatch would make the loop read past the end of b.
  auto same = [](const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-8 * (1.0 + std::abs(b[k]))) << what << " " << k;
  };
  same(z.X, t.X, "X");
  same(z.dv, t.dv, "dv");
  same(z.db, t.db, "db");
  same(z.dn, t.dn, "dn");
  same(z.dvdv, t.dvdv, "dvdv");
  same(z.dbdb, t.dbdb, "dbdb");
  same(z.dvdb, t.dvdb, "dvdb");
  same(z.dndb, t.dndb, "dndb");
  same(z.dndv, t.dndv, "dndv");
  same(z.dndn, t.dndn, "dndn");
  // Water holds groups 0 and 1, so index 2 is the first group of methanol.
  EXPECT_LT(z.X[2], 0.5) << "methanol at infinite dilution in water is mostly bonded";
}

TEST_F(SiteFractions, WarmAndPredictedStartsReachTheColdSolution) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}));
  const std::vector<double> n{0.7, 0.3};
  const double T = 300.0;
  const double V1 = volume_for_eta(T, n, 0.42), V2 = V1 * 1.01;
  evaluate_state(T, n, V2);
  // Two species with two groups each give four fractions. They are copied because the loop below
  // solves into the same array.
  const std::vector<double> cold(saft_site_fractions.begin(), saft_site_fractions.begin() + 4);
  for (int start : {1, 2, 3, 4, 7, PREDICTED_START}) {
    // Puts the solver back to the V1 solution, so that each start value begins from the same state
    // and not from the V2 answer of the previous pass.
    evaluate_state(T, n, V1);
    // The predicted start needs the volume step from the stored solution to the new state; the
    // other starts are given zero.
    const double dV = start == PREDICTED_START ? V2 - V1 : 0.0;
    packing_fraction_terms(DerivativeOrders{0, 0}, 2, V2);
    saft_solve_site_fractions(DerivativeOrders{0, 0}, 2, V2, start, dV);
    EXPECT_EQ(saft_assoc_status, 0) << start;
    for (int a = 0; a < 4; ++a) EXPECT_NEAR(saft_site_fractions[a], cold[a], 1e-12) << "start " << start;
  }
  // Start -1 recomputes only the contact value.
  evaluate_state(T, n, V1);
  const std::vector<double> at_v1(saft_site_fractions.begin(), saft_site_fractions.begin() + 4);
  packing_fraction_terms(DerivativeOrders{0, 0}, 2, V2);
  saft_solve_site_fractions(DerivativeOrders{0, 0}, 2, V2, -1, 0.0);
  // Exact equality is intended: with start -1 the fractions must stay untouched although the
  // volume has changed.
  for (int a = 0; a < 4; ++a) EXPECT_EQ(saft_site_fractions[a], at_v1[a]);
  EXPECT_NEAR(saft_assoc_rdf.q, 1.0 / saft_assoc_rdf.h, 1e-15 * saft_assoc_rdf.q);
}

TEST_F(SiteFractions, VeryStrongAssociationFromAColdStart) {
  Species strong = GLUE;
  strong.eps_ab = 7000.0;
  ASSERT_TRUE(setup_package(410, {strong}));
  const std::vector<double> n{1.0};
  const double Vs = volume_for_eta(250.0, n, 0.45);
  evaluate_state(250.0, n, Vs);
  ASSERT_EQ(saft_assoc_status, 0);
  // Here saft_assoc_rdf.h takes the place of g/V' in the closed form used above.
  const double a = n[0] * saft_site_pair_strength[0] * saft_assoc_rdf.h;
  // Makes sure the case is really extreme: for a = 1e8, X is about 1/sqrt(a) = 1e-4.
  EXPECT_GT(a, 1e8);
  // The step tolerance of the solve is absolute, so a fraction this small is
  // found to a relative accuracy of the order of the last step over X.
  const double X = (std::sqrt(1.0 + 4.0 * a) - 1.0) / (2.0 * a);
  EXPECT_NEAR(saft_site_fractions[0], X, 1e-5 * X);
}

// A failed solve (here a NaN amount) leaves status -1, every derivative array
// zero and an association term that contributes nothing.
TEST_F(SiteFractions, FailedSolveDropsTheAssociationTerm) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}));
  const std::vector<double> good{0.5, 0.5};
  const double Vs = volume_for_eta(300.0, good, 0.4);
  // A good solve first fills the arrays with real derivatives, so the zeros expected below must
  // come from the failed solve clearing them.
  site_arrays(300.0, good, Vs);
  std::vector<double> bad{std::numeric_limits<double>::quiet_NaN(), 0.5};
  // The NaN enters through the composition stage. The volume is kept from the good amounts, since
  // one computed from the bad amounts would be NaN as well.
  saft_composition_stage(2, bad.data());
  packing_fraction_terms(DerivativeOrders{2, 3}, 2, Vs);
  saft_solve_site_fractions(DerivativeOrders{2, 3}, 2, Vs, 0, 0.0);
  EXPECT_EQ(saft_assoc_status, -1);
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(saft_site_fractions_dv[a], 0.0);
    EXPECT_EQ(saft_site_fractions_dvdv[a], 0.0);
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(saft_site_fractions_dn[site_species_index(a + 1, i)], 0.0);
  }
  // The outputs start at one, so a zero afterwards shows that the call wrote them.
  double F = 1, FV = 1, FVV = 1, FT = 1, FVT = 1, FTT = 1;
  std::vector<double> fn(2, 1.0), fvn(2, 1.0), ftn(2, 1.0), fnn(4, 1.0);
  saft_assoc_full(DerivativeOrders{0, 0}, 2, bad.data(), 300.0, Vs, F, FV, FVV, FT, FVT, FTT, numerics::Vec(fn.data()),
                  numerics::col_major(fnn.data(), 2), numerics::Vec(fvn.data()), numerics::Vec(ftn.data()));
  for (double v : {F, FV, FVV, FT, FVT, FTT}) EXPECT_EQ(v, 0.0);
  for (double v : fn) EXPECT_EQ(v, 0.0);
  for (double v : fnn) EXPECT_EQ(v, 0.0);
  saft_assoc_pressure(Vs, FV, FVV);
  EXPECT_EQ(FV, 0.0);
  EXPECT_EQ(FVV, 0.0);
}

TEST_F(SiteFractions, SaveAndRestoreBringBackTheSolverStateWithItsStatus) {
  ASSERT_TRUE(setup_package(410, {WATER}));
  const std::vector<double> n{1.0};
  const double V1 = volume_for_eta(300.0, n, 0.4);
  evaluate_state(300.0, n, V1);
  const double x1 = saft_site_fractions[0];
  // The save has to come before the failing solve, which overwrites the shared state.
  save_site_fractions();
  std::vector<double> bad{std::numeric_limits<double>::quiet_NaN()};
  saft_composition_stage(1, bad.data());
  saft_solve_site_fractions(DerivativeOrders{0, 0}, 1, V1 * 50, 0, 0.0);
  // Confirms that the state was really spoiled; otherwise the checks after the restore would prove
  // nothing.
  ASSERT_EQ(saft_assoc_status, -1);
  restore_site_fractions();
  EXPECT_EQ(saft_assoc_status, 0);
  // Compared exactly, because the restore must bring back the stored value. The composition stage
  // still holds the NaN amount, so solving again could not produce it.
  EXPECT_EQ(saft_site_fractions[0], x1);
}

TEST_F(SiteFractions, MonomerFractionOfAFourSiteFluid) {
  Species four_c = WATER;
  four_c.scheme = 22;
  ASSERT_TRUE(setup_package(410, {four_c}));
  const std::vector<double> n{1.0};
  evaluate_state(300.0, n, volume_for_eta(300.0, n, 0.4));
  double p = 0;
  // Takes no state arguments and works from the last solution, so evaluate_state has to run first.
  monomer_fraction(p);
  const double xp = saft_site_fractions[0], xm = saft_site_fractions[1];
  // Scheme 22 has two groups of two equal sites, and a molecule is a monomer when all four are
  // free, hence the squares. Fractions of 0.3 in both groups would give 0.0081.
  EXPECT_NEAR(p, xp * xp * xm * xm, 1e-15);
}

}  // namespace
}  // namespace valdrin::saft::test
