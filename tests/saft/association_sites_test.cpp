// Association site groups, pair tables, combining rules with the
// cross-association entries, and the temperature factor of the strength.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "library_fixture.hpp"
#include "saft/association_sites.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

// Each test builds a package from species records and optional pair entries with setup_package,
// then reads the global association tables it filled. The small helpers look up those tables by
// group numbers counted from 1, in the order of the species. The checks run from the site groups
// through the pair rules, volumes and energies to the strength derivatives in inverse temperature.
// The tables are shared state, so the fixture releases the package after each test, even when an
// ASSERT leaves the body early.
class AssociationSites : public ::valdrin::testing::LibraryTest {
 protected:
  void TearDown() override { release_package(); }
};

// Groups a and b count from 1 here, while arrays such as saft_site_sign count from 0, so group 3
// is saft_site_sign[2].
int rule(int a, int b) { return saft_site_pair_rule[site_pair_index(a, b)]; }
double volume(int a, int b) { return saft_site_pair_volume[site_pair_index(a, b)]; }
double energy(int a, int b) { return saft_site_pair_energy[site_pair_index(a, b)]; }
double cube(double x) { return x * x * x; }

TEST_F(AssociationSites, GroupsAndBondingPairsFromTheSchemes) {
  Species four_c = WATER, none = HEXANE, glue = GLUE;
  four_c.scheme = 22;
  ASSERT_TRUE(setup_package(410, {four_c, none, glue}));
  ASSERT_EQ(saft_site_count, 3);
  // Species i, counted from 0, owns the groups from entry i up to but excluding entry i + 1.
  // Hexane has no sites, so its range 2 to 2 is empty, and the fourth entry closes the list at 3.
  EXPECT_EQ(saft_component_first_site[0], 0);
  EXPECT_EQ(saft_component_first_site[1], 2);
  EXPECT_EQ(saft_component_first_site[2], 2);
  EXPECT_EQ(saft_component_first_site[3], 3);
  EXPECT_EQ(saft_site_sign[0], SITE_POSITIVE);
  EXPECT_EQ(saft_site_sign[1], SITE_NEGATIVE);
  EXPECT_EQ(saft_site_sign[2], SITE_GLUE);
  EXPECT_EQ(saft_site_multiplicity[0], 2);
  EXPECT_EQ(saft_site_component[2], 3);
  // Groups of equal sign do not bond, which shows as rule 0 and volume 0. The glue group bonds
  // with either sign and also with itself.
  EXPECT_EQ(rule(1, 1), 0);
  EXPECT_EQ(rule(2, 2), 0);
  EXPECT_EQ(volume(1, 1), 0.0);
  for (auto [a, b] : {std::pair{1, 2}, {1, 3}, {2, 3}, {3, 3}}) {
    EXPECT_EQ(rule(a, b), 1) << a << "," << b;
    EXPECT_EQ(rule(b, a), 1) << a << "," << b;
  }
  const double s1 = WATER.sigma_angstrom * 1e-8, s3 = GLUE.sigma_angstrom * 1e-8;
  // The expected volume is kappa times sigma cubed, with sigma converted from angstrom to cm.
  // Between species the default is the geometric mean of these products and the arithmetic mean of
  // the energies.
  EXPECT_DOUBLE_EQ(volume(1, 2), WATER.kappa_ab * cube(s1));
  EXPECT_DOUBLE_EQ(energy(1, 2), WATER.eps_ab);
  EXPECT_DOUBLE_EQ(volume(1, 3), std::sqrt(WATER.kappa_ab * GLUE.kappa_ab * cube(s1) * cube(s3)));
  EXPECT_DOUBLE_EQ(energy(2, 3), 0.5 * (WATER.eps_ab + GLUE.eps_ab));
  double p = 0;
  EXPECT_EQ(monomer_fraction(p), p);
}

TEST_F(AssociationSites, NoSchemeGivesNoGroups) {
  Species a = WATER, b = METHANOL;
  // Zero and a negative scheme must both count as no association, although the other parameters of
  // the species stay as they were.
  a.scheme = 0;
  b.scheme = -2;
  ASSERT_TRUE(setup_package(410, {a, b, HEXANE}));
  EXPECT_EQ(saft_site_count, 0);
  double F = -1, P = -1;
  EXPECT_EQ(saft_assoc_helmholtz(F), 0.0);
  EXPECT_EQ(monomer_fraction(P), 1.0);
}

// Each combining rule of a cross-association entry between water (1) and
// methanol (2), on their cross pair (positive of 1, negative of 2).
TEST_F(AssociationSites, CrossAssociationRules) {
  const double s1 = WATER.sigma_angstrom * 1e-8, s2 = METHANOL.sigma_angstrom * 1e-8;
  const double m1 = WATER.m, m2 = METHANOL.m;
  const double k1 = WATER.kappa_ab, k2 = METHANOL.kappa_ab;
  const double beta = 0.07;
  const double dflt = std::sqrt(k1 * k2 * cube(s1) * cube(s2));
  // Three means of the segment volume. For diameters 2 and 4, seg is (8 + 64) / 2 = 36 and trad is
  // 3 cubed = 27; with m of 1 and 2, mol is (8 + 128) / 2 = 68.
  const double seg = 0.5 * (cube(s1) + cube(s2)), trad = cube(0.5 * (s1 + s2));
  const double mol = 0.5 * (m1 * cube(s1) + m2 * cube(s2));
  struct Row {
    int crstyp;
    double volume;
    bool new_energy;
  };
  // In the rows with units digit 1, 2 or 4 the tens digit picks the mean: none for seg, 1 for
  // trad, 2 for mol. Units digit 1 multiplies it by the mean kappa, 2 by beta, and 4 by beta with
  // a new energy as well. Type 3 scales the default volume, while 0 and 13 leave it as it is.
  const Row rows[] = {
      {1, seg * std::sqrt(k1 * k2), false}, {11, trad * std::sqrt(k1 * k2), false},
      {21, mol * std::sqrt(k1 * k2), false}, {2, seg * beta, false},
      {12, trad * beta, false},             {22, mol * beta, false},
      {3, beta * dflt, false},              {4, seg * beta, true},
      {14, trad * beta, true},              {24, mol * beta, true},
      {0, dflt, false},                     {13, dflt, false},
  };
  for (const Row& r : rows) {
    // The entry carries crstyp + 1, so type 0 has the same code 1 as the default rule. Every entry
    // supplies 2700 as energy, but only types 4, 14 and 24 may take it over.
    ASSERT_TRUE(setup_package(410, {WATER, METHANOL}, {}, {{1, 2, r.crstyp + 1, beta, 2700.0, 0.0, 0.0}}));
    // Groups: 1 (+, water), 2 (-, water), 3 (+, methanol), 4 (-, methanol).
    EXPECT_NEAR(volume(1, 4), r.volume, 1e-15 * r.volume) << "crstyp " << r.crstyp;
    EXPECT_EQ(volume(4, 1), volume(1, 4));
    EXPECT_NEAR(volume(2, 3), r.volume, 1e-15 * r.volume) << "crstyp " << r.crstyp;
    EXPECT_EQ(rule(1, 4), r.crstyp + 1);
    EXPECT_EQ(energy(1, 4), r.new_energy ? 2700.0 : 0.5 * (WATER.eps_ab + METHANOL.eps_ab));
    EXPECT_EQ(rule(1, 2), 1) << "the pairs within water keep the default rule";
    // Both groups are positive, so the entry must not make them bond even though they belong to
    // different species.
    EXPECT_EQ(rule(1, 3), 0);
    EXPECT_EQ(saft_assoc_tdep, 0);
    release_package();
  }
}

// The rule that scales the held pair volume acts once on each pair of groups
// when the entry names one species twice.
TEST_F(AssociationSites, ScaledDefaultRuleWithinOneSpeciesActsOnce) {
  // Rule 4 is crstyp 3. With both species equal, the pairs (1,2) and (2,1) are reached from either
  // side; scaling twice would give 6.25 instead of 2.5, and 9 instead of 3 for the glue group.
  ASSERT_TRUE(setup_package(410, {WATER, GLUE}, {}, {{1, 1, 4, 2.5}, {2, 2, 4, 3.0}}));
  const double s1 = WATER.sigma_angstrom * 1e-8, s2 = GLUE.sigma_angstrom * 1e-8;
  EXPECT_NEAR(volume(1, 2), 2.5 * WATER.kappa_ab * cube(s1), 1e-15 * volume(1, 2));
  EXPECT_EQ(volume(2, 1), volume(1, 2));
  EXPECT_NEAR(volume(3, 3), 3.0 * GLUE.kappa_ab * cube(s2), 1e-15 * volume(3, 3));
  EXPECT_EQ(volume(1, 1), 0.0);
  // A later entry of the same rule on the same pair multiplies again.
  release_package();
  ASSERT_TRUE(setup_package(410, {WATER}, {}, {{1, 1, 3, 2.0}, {1, 1, 4, 2.5}}));
  // crstyp 2 sets S beta = sigma^3 x 2.0; crstyp 3 scales that by 2.5.
  EXPECT_NEAR(volume(1, 2), 5.0 * cube(s1), 1e-15 * volume(1, 2));
}

TEST_F(AssociationSites, EntriesInEitherOrderGiveTheSameTables) {
  // Rule 5 replaces volume and energy, and the last two numbers fill the temperature tables, so
  // the entry affects all four tables compared below.
  const CrossAssoc e12{1, 2, 5, 0.05, 2600.0, 0.8, -120.0};
  const CrossAssoc e21{2, 1, 5, 0.05, 2600.0, 0.8, -120.0};
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}, {}, {e12}));
  // These are copies, because the second set-up overwrites the global tables.
  const std::vector<double> v1 = saft_site_pair_volume, en1 = saft_site_pair_energy;
  const std::vector<double> b1 = saft_site_pair_tdep[0], c1 = saft_site_pair_tdep[1];
  EXPECT_EQ(saft_assoc_tdep, 1);
  release_package();
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}, {}, {e21}));
  EXPECT_EQ(saft_site_pair_volume, v1);
  EXPECT_EQ(saft_site_pair_energy, en1);
  EXPECT_EQ(saft_site_pair_tdep[0], b1);
  EXPECT_EQ(saft_site_pair_tdep[1], c1);
}

// Entries that name a species outside the package are refused with a message
// instead of writing outside the tables; the rest of the package is unchanged.
TEST_F(AssociationSites, OutOfRangeEntriesAreRefused) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}));
  const std::vector<double> plain = saft_site_pair_volume;
  release_package();

  frame::set_diagnosis_output(1);
  // The species numbers lie just outside the range 1 to 2 (0 and 3) and further out (-1 and 5).
  const bool ok = setup_package(410, {WATER, METHANOL}, {{1, 3, 0.2}, {0, 2, 0.1}},
                                {{1, 5, 3, 0.5}, {-1, 2, 2, 0.5}});
  // The unit is closed before the file is read, so that the text is complete. The result is
  // asserted only after the output is switched off again, so a failure does not leave it on.
  frame::close_unit(frame::UNIT_DIAGNOSIS);
  frame::set_diagnosis_output(0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(saft_site_pair_volume, plain);
  for (double k : dispersion_kij[0]) EXPECT_EQ(k, 0.0);
  std::ifstream in(std::string(frame::DIAGNOSIS_FILE_NAME));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Binary interaction entry 1 names species 1 and 3"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Binary interaction entry 2"), std::string::npos);
  EXPECT_NE(text.str().find("Cross-association entry 1 names species 1 and 5"), std::string::npos);
  EXPECT_NE(text.str().find("Cross-association entry 2"), std::string::npos);
}

// K_AB and its beta derivatives, plain and with a temperature-dependent energy.
TEST_F(AssociationSites, StrengthDerivativesInInverseTemperature) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}, {}, {{1, 2, 5, 0.04, 2600.0, 1.5, -40000.0}}));
  ASSERT_EQ(saft_assoc_tdep, 1);
  const int nc = 2;
  // The table is taken by reference and read after both temperature steps, so the value belongs to
  // the beta just passed. Each call leaves the global tables at that beta.
  auto strength = [&](double beta, int a, int b, const std::vector<double>& table) {
    segment_temperature_terms(nc, 1.0 / beta);
    saft_assoc_temperature_terms(nc, 1.0 / beta);
    return table[site_pair_index(a, b)];
  };
  const double beta = 1.0 / 340.0;
  for (auto [a, b] : {std::pair{1, 2}, {1, 4}, {3, 4}}) {
    const double K = strength(beta, a, b, saft_site_pair_strength);
    // Both derivatives are copied before the differences below move the tables to other
    // temperatures.
    const double Kb = saft_site_pair_strength_db[site_pair_index(a, b)];
    const double Kbb = saft_site_pair_strength_dbb[site_pair_index(a, b)];
    const double h = 1e-4 * beta;
    const double fd_b =
        valdrin::testing::central_difference([&](double x) { return strength(x, a, b, saft_site_pair_strength); }, beta, h);
    // The second derivative is checked by differencing the analytic first one, which loses fewer
    // digits than a second difference of K.
    const double fd_bb = valdrin::testing::central_difference(
        [&](double x) { return strength(x, a, b, saft_site_pair_strength_db); }, beta, h);
    EXPECT_NEAR(Kb, fd_b, 1e-8 * std::abs(Kb)) << a << "," << b;
    EXPECT_NEAR(Kbb, fd_bb, 1e-7 * std::abs(Kbb)) << a << "," << b;
    EXPECT_GT(K, 0.0);
  }
}

// A larger package reallocates; a smaller one afterwards keeps the storage.
TEST_F(AssociationSites, StorageOnlyGrows) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL, GLUE}));
  // Two groups each for water and methanol and one for glue make 5.
  EXPECT_EQ(saft_assoc_site_capacity, 5);
  EXPECT_EQ(saft_assoc_species_capacity, 3);
  ASSERT_TRUE(setup_package(410, {GLUE}));
  EXPECT_EQ(saft_site_count, 1);
  EXPECT_EQ(saft_assoc_site_capacity, 5);
  // Pair (1,1) was two positive water groups before, with rule 0. The value 1 shows that the kept
  // storage was filled anew for glue.
  EXPECT_EQ(rule(1, 1), 1);
  EXPECT_DOUBLE_EQ(volume(1, 1), GLUE.kappa_ab * cube(GLUE.sigma_angstrom * 1e-8));
}

}  // namespace
}  // namespace valdrin::saft::test
