// Set-up of SRK, PR and CPA: constants of the two forms, the rules that
// derive or take the pure-component parameters, the pair lists built from
// the interaction tables (with entries outside the package refused), and the
// cases where the set-up is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cubic/association.hpp"
#include "cubic/cubic_family.hpp"
#include "cubic/cubic_terms.hpp"
#include "cubic_cases.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

using CubicConstants = LibraryTest;

// Loads a methane package once per model number, because the constants are read after a set-up,
// and compares them with a table. Models 1 and 2 share one row of values; model 3 has its own. The
// table also fixes how the derived values hang together: ratio is omega_a / omega_b, lambda is
// ln((1 + d1) / (1 + d2)) / (d1 - d2), and hv is the inverse of that logarithm. For d1 = 1 and d2
// = 0 this gives lambda = ln 2 = 0.6931 and hv = 1 / ln 2 = 1.4427.
TEST_F(CubicConstants, TheTwoFormsHaveTheirClassicalConstants) {
  struct Row {
    int model;
    double d1, d2, oa, ob, m0, m1, m2, ratio, lambda, hv;
  };
  const Row rows[] = {
      {2, 1.0, 0.0, 0.42748, 0.08664, 0.48, 1.574, -0.176, 4.933979686057249, 0.6931471805599453, 1.4426950408889634},
      {1, 1.0, 0.0, 0.42748, 0.08664, 0.48, 1.574, -0.176, 4.933979686057249, 0.6931471805599453, 1.4426950408889634},
      {3, 2.414213562373095, -0.41421356237309515, 0.45724, 0.0778, 0.37464, 1.54226, -0.26992, 5.877120822622108,
       0.6232252401402306, 0.5672963285532554},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(load_cubic_package({r.model, {methane()}}));
    const cubic::CubicConstants& k = cubic::cubic_constants;
    // The tabulated constants must match to the last bit; only the quantities computed from them
    // below get a rounding tolerance.
    EXPECT_EQ(k.delta1, r.d1);
    EXPECT_EQ(k.delta2, r.d2);
    EXPECT_EQ(k.omega_a, r.oa);
    EXPECT_EQ(k.omega_b, r.ob);
    EXPECT_EQ(k.m0, r.m0);
    EXPECT_EQ(k.m1, r.m1);
    EXPECT_EQ(k.m2, r.m2);
    EXPECT_NEAR(k.omega_ratio, r.ratio, 1e-14);
    EXPECT_NEAR(k.lambda, r.lambda, 1e-15);
    EXPECT_NEAR(k.hv_scale, r.hv, 1e-15);
    // omega_b R of the form
    EXPECT_NEAR(k.omega_b * R_GAS, r.model == 3 ? 0.6468651559916292 : 0.720365001479624, 1e-15);
    unload_cubic_package();
  }
}

using PureParameters = LibraryTest;

// Loads the same propane twice, once bare and once with its own b0, gamma and c1. Both must end up
// with identical parameters, which shows that models 2 and 3 ignore those three record values.
TEST_F(PureParameters, SrkAndPrDeriveEverythingFromTheCriticalData) {
  for (int model : {2, 3}) {
    CubicSpecies bare = propane();
    CubicSpecies given = bare;
    given.b0 = 5e-5;
    given.gamma = 2000.0;
    given.c1 = 0.9;
    ASSERT_TRUE(load_cubic_package({model, {bare, given}}));
    const cubic::CubicConstants& k = cubic::cubic_constants;
    // The record holds the critical pressure in bar, while the formulas for b and a need Pa.
    const double Pc = bare.pc * 1e5;
    const double b = k.omega_b * R_GAS * bare.tc / Pc;
    const double m = k.m0 + k.m1 * bare.omega + k.m2 * bare.omega * bare.omega;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(cubic::cubic_b[i], b, 1e-15 * b);
      // a = R Gamma b = Omega_a R^2 Tc^2 / Pc, with the lambda factor of the energy root.
      const double a = k.omega_a * R_GAS * R_GAS * bare.tc * bare.tc / Pc;
      // The stored root is that of lambda a / R, not of a itself, so its square has to be compared
      // with the scaled value.
      EXPECT_NEAR(cubic::cubic_sqrt_a[i] * cubic::cubic_sqrt_a[i], k.lambda * a / R_GAS, 1e-13 * a);
      // Each species owns two neighbouring coefficients, so that sqrt(alpha) = c[0] + c[1]
      // sqrt(T). With 1 + m and -m / sqrt(Tc) this is 1 + m (1 - sqrt(T / Tc)), which is 1 at the
      // critical temperature.
      EXPECT_NEAR(cubic::sqrt_alpha_soave[2 * i], 1.0 + m, 1e-15);
      EXPECT_NEAR(cubic::sqrt_alpha_soave[2 * i + 1], -m / std::sqrt(bare.tc), 1e-15);
    }
    unload_cubic_package();

    // c2 and c3 are taken from the record also here.
    CubicSpecies mc = bare;
    mc.c2 = 0.4;
    mc.c3 = -0.3;
    ASSERT_TRUE(load_cubic_package({model, {mc}}));
    const double rtc = std::sqrt(mc.tc);
    // The four coefficients come from expanding 1 + m x + c2 x^2 + c3 x^3 with x = 1 - sqrt(T /
    // Tc) in powers of sqrt(T). The constant is 1 + m + c2 + c3, the linear factor -(m + 2 c2 + 3
    // c3), the quadratic c2 + 3 c3 and the cubic -c3. With c2 = 0.4 and c3 = -0.3 the quadratic
    // one is 0.4 - 0.9 = -0.5, divided by Tc.
    EXPECT_NEAR(cubic::sqrt_alpha_mc[0], 1.0 + m + 0.4 - 0.3, 1e-14);
    EXPECT_NEAR(cubic::sqrt_alpha_mc[1], -(m + 0.8 - 0.9) / rtc, 1e-14);
    EXPECT_NEAR(cubic::sqrt_alpha_mc[2], (0.4 - 0.9) / mc.tc, 1e-15);
    EXPECT_NEAR(cubic::sqrt_alpha_mc[3], 0.3 / (mc.tc * rtc), 1e-15);
    unload_cubic_package();
  }
}

// Each row overwrites b0, gamma and c1 of propane, loads it alone under model 1 and recomputes the
// expected parameters from either the record or the critical data. b0 and Gamma are replaced
// independently of each other. A c1 of 0 is ambiguous: it is kept when b0 is given, but derived
// from omega when b0 and Gamma are both missing.
TEST_F(PureParameters, CpaTakesTheRecordValuesWhereGiven) {
  const CubicSpecies base = propane();
  struct Row {
    const char* what;
    double b0, gamma, c1;
    bool b_given, gamma_given;
    double c1_expected;  // < -100: m(omega)
  };
  // A marker far below the expected c1 values in the table; the test below for less than -100
  // turns it into m(omega) of the loaded model.
  const double m_omega = -1000.0;
  const Row rows[] = {
      {"all given", 6e-5, 1800.0, 0.7, true, true, 0.7},
      {"b0 given, Gamma missing", 6e-5, 0.0, 0.7, true, false, 0.7},
      {"Gamma given, b0 missing", 0.0, 1800.0, 0.7, false, true, 0.7},
      {"c1 = 0 with b0 given stays 0", 6e-5, 0.0, 0.0, true, false, 0.0},
      {"c1 = 0 with b0 and Gamma missing is derived", 0.0, 0.0, 0.0, false, false, m_omega},
      {"negative b0 and Gamma count as missing", -1.0, -5.0, 0.0, false, false, m_omega},
      {"c1 missing value is derived", 6e-5, 1800.0, -435659.1, true, true, m_omega},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CubicSpecies s = base;
    s.b0 = r.b0;
    s.gamma = r.gamma;
    s.c1 = r.c1;
    ASSERT_TRUE(load_cubic_package({1, {s}}));
    const cubic::CubicConstants& k = cubic::cubic_constants;
    const double b = r.b_given ? r.b0 : k.omega_b * R_GAS * s.tc / (s.pc * 1e5);
    // Gamma stands for a / (R b), in which Pc cancels: (omega_a / omega_b) Tc. A missing Gamma
    // therefore needs the critical temperature but not the critical pressure.
    const double gamma = r.gamma_given ? r.gamma : k.omega_ratio * s.tc;
    const double c1 = r.c1_expected < -100.0 ? k.m0 + k.m1 * s.omega + k.m2 * s.omega * s.omega : r.c1_expected;
    EXPECT_NEAR(cubic::cubic_b[0], b, 1e-15 * b);
    EXPECT_NEAR(cubic::cubic_inv_b[0], 1.0 / b, 1e-12 / b);
    EXPECT_NEAR(cubic::cubic_sqrt_a[0], std::sqrt(k.lambda * gamma * b), 1e-14);
    EXPECT_NEAR(cubic::sqrt_alpha_soave[0], 1.0 + c1, 1e-15);
    EXPECT_NEAR(cubic::cubic_b_mix[0], b, 1e-15 * b);
    unload_cubic_package();
  }
}

TEST_F(PureParameters, CoVolumeWeightOfTheMixingRule) {
  // A first load without any ion_bmix supplies the reference co-volume for the loop.
  ASSERT_TRUE(load_cubic_package({1, {propane(), n_butane()}}));
  const double b1 = cubic::cubic_b[0];
  unload_cubic_package();
  // ion_bmix > 0 replaces b in the HV/NRTL weights only; 0 or missing keeps b.
  for (double bmix : {2e-5, 0.0, frame::MISSING_VALUE}) {
    CubicPackage pkg{1, {propane(), n_butane()}};
    ASSERT_TRUE(load_cubic_package(pkg));
    // The value is written into the component record after loading, so the set-up must run a
    // second time to pick it up. Components count from 1 here, while the cubic arrays count from
    // 0.
    frame::component(1).ion_bmix = bmix;
    ASSERT_TRUE(cubic::cubic_setup());
    EXPECT_EQ(cubic::cubic_b_mix[0], bmix > 0.0 ? bmix : b1);
    EXPECT_EQ(cubic::cubic_b[0], b1);
    unload_cubic_package();
  }
}

using PairLists = LibraryTest;

TEST_F(PairLists, EntriesAreKeptDroppedOrRefusedByTheirIndices) {
  CubicPackage pkg{2, {methane(), ethane(), propane()}};
  // Species are numbered from 1 and the package has three, so 4 and -1 lie outside it while 0
  // marks an index that was not set. Of the seven entries two are dropped and two refused, which
  // leaves three in their original order.
  pkg.kij = {{1, 2, 0.01}, {2, 2, 0.5}, {0, 3, 0.5}, {3, 4, 0.5}, {-1, 2, 0.5}, {2, 3, 0.02, 1e-4}, {1, 2, 0.03}};
  pkg.hv = {{1, 3, 100.0, 50.0, 0.3, 0.3},
            {2, 2, 10.0, 10.0, 0.2, 0.2},
            {9, 1, 1.0, 1.0, 0.3, 0.3},
            {1, 0, 1.0, 1.0, 0.3, 0.3}};
  bool ok = false;
  const std::string msg = diagnosis_of([&] { ok = load_cubic_package(pkg); });
  ASSERT_TRUE(ok);
  // kij: (2,2) and the never-set (0,3) are dropped silently; (3,4) and (-1,2)
  // point outside the package and are refused with a message; duplicates stay.
  ASSERT_EQ(cubic::n_kij_pairs, 3);
  EXPECT_EQ(cubic::kij_pairs[0].i, 1);
  EXPECT_EQ(cubic::kij_pairs[0].kija, 0.01);
  EXPECT_EQ(cubic::kij_pairs[1].i, 2);
  EXPECT_EQ(cubic::kij_pairs[1].kijb, 1e-4);
  EXPECT_EQ(cubic::kij_pairs[2].kija, 0.03);
  // HV/NRTL: (2,2) is kept, (9,1) refused, (1,0) dropped.
  ASSERT_EQ(cubic::n_hv_pairs, 2);
  EXPECT_EQ(cubic::hv_pairs[0].j, 3);
  EXPECT_EQ(cubic::hv_pairs[1].i, 2);
  EXPECT_EQ(cubic::hv_pairs[1].j, 2);
  // Messages count entries from 1 in the order of the input table, including those that were
  // dropped: {3, 4} is the fourth entry although only one before it was kept.
  EXPECT_NE(msg.find("Binary interaction entry 4 names species 3 and 4"), std::string::npos) << msg;
  EXPECT_NE(msg.find("Binary interaction entry 5 names species -1 and 2"), std::string::npos) << msg;
  EXPECT_NE(msg.find("Huron-Vidal/NRTL entry 3 names species 9 and 1"), std::string::npos) << msg;
  // In both tables the second entry is the pair (2,2), dropped in one and kept in the other;
  // neither may cause a message.
  EXPECT_EQ(msg.find("entry 2 "), std::string::npos) << msg;
  // The package evaluates normally.
  const FugacityResult r = run_fugacity(3, 1, 200.0, 50e5, {0.3, 0.3, 0.4});
  EXPECT_NE(r.retroot, 0);
  unload_cubic_package();
}

TEST_F(PairLists, AListedPairMultipliesByEachOfItsFactors) {
  // Two entries for one pair, in either order, act as the product of their
  // (1 - kij) factors: compare with one entry of the combined kij.
  const double k1 = 0.03, k2 = -0.05;
  // With 0.03 and -0.05 the product of the factors is 0.97 * 1.05 = 1.0185, so the single
  // equivalent kij is -0.0185.
  const double kc = 1.0 - (1.0 - k1) * (1.0 - k2);
  CubicPackage two{3, {methane(), propane()}};
  two.kij = {{1, 2, k1}, {2, 1, k2}};
  CubicPackage one{3, {methane(), propane()}};
  one.kij = {{1, 2, kc}};
  const std::vector<double> n = {0.4, 0.6};
  ASSERT_TRUE(load_cubic_package(two));
  const HelmholtzResult a = run_helmholtz(2, 300.0, 1e-3, n);
  unload_cubic_package();
  ASSERT_TRUE(load_cubic_package(one));
  const HelmholtzResult b = run_helmholtz(2, 300.0, 1e-3, n);
  unload_cubic_package();
  EXPECT_NEAR(a.F, b.F, 1e-13 * std::abs(b.F));
  // Comparing the second derivatives as well shows that the repeated pair enters the composition
  // derivatives, not just the energy. Two species give a 2 by 2 matrix, hence four entries.
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(a.FNN[k], b.FNN[k], 1e-12 * std::abs(b.FNN[k]));
}

using SetupRefusal = LibraryTest;

TEST_F(SetupRefusal, OnlyParametersThatMakeEvaluationImpossibleRefuseTheSetUp) {
  struct Row {
    const char* what;
    int model;
    CubicSpecies s;
    bool ok;
  };
  CubicSpecies no_tc = propane();
  no_tc.tc = 0.0;
  CubicSpecies no_pc = propane();
  no_pc.pc = 0.0;
  CubicSpecies cpa_no_pc = cpa_species("x", 400.0, 0.0, 0.1, 9.0, 0.06, 0.6);
  CubicSpecies cpa_no_pc_no_b = cpa_no_pc;
  // Differs from the species before only in b0, so the pair of rows isolates the need for Pc: b =
  // omega_b R Tc / Pc must now be formed.
  cpa_no_pc_no_b.b0 = 0.0;
  CubicSpecies nan_tc = propane();
  nan_tc.tc = std::nan("");
  const Row rows[] = {
      {"SRK without critical temperature", 2, no_tc, false},
      {"PR without critical pressure", 3, no_pc, false},
      {"CPA with b0 and Gamma needs no critical pressure", 1, cpa_no_pc, true},
      {"CPA deriving b0 needs the critical pressure", 1, cpa_no_pc_no_b, false},
      {"critical temperature not a number", 1, nan_tc, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Starts as the opposite of the expected result, so the check cannot pass unless the load
    // really assigns it.
    bool ok = !r.ok;
    // The species under test stands second behind a valid ethane, so the message must name species
    // 2 and leave species 1 out.
    const std::string msg = diagnosis_of([&] { ok = load_cubic_package({r.model, {ethane(), r.s}}); });
    EXPECT_EQ(ok, r.ok);
    if (!r.ok) {
      EXPECT_NE(msg.find("Species 2 has no usable cubic parameters"), std::string::npos) << msg;
      EXPECT_EQ(msg.find("Species 1"), std::string::npos) << msg;
    }
    unload_cubic_package();
  }
}

// Cubic parameters derived from Tc, Pc and omega are not those a species
// with association sites was fitted with; the set-up says so for each such
// species, naming what it derived.
TEST_F(SetupRefusal, DerivedCubicParametersOfAnAssociatingSpeciesAreDiagnosed) {
  // Clearing all three values makes the model 1 set-up derive each of them; the other variant
  // clears only gamma, and the message must then name Gamma alone.
  CubicSpecies water_bare = water_4c();
  water_bare.b0 = water_bare.gamma = water_bare.c1 = 0.0;
  CubicSpecies water_no_gamma = water_4c();
  water_no_gamma.gamma = 0.0;
  const CubicSpecies methanol = methanol_2b();
  struct Row {
    const char* what;
    int model;
    std::vector<CubicSpecies> species;
    const char* line;  // expected in the diagnosis; null: no such line
  };
  const Row rows[] = {
      {"CPA, every parameter given", 1, {water_4c(), methanol}, nullptr},
      {"CPA, water's b0, Gamma and c1 left 0", 1, {methanol, water_bare},
       "Species 2 (water) has association sites, but its b0, Gamma and c1 are derived from Tc, Pc and omega"},
      {"CPA, water's Gamma left 0", 1, {water_no_gamma, methanol},
       "Species 1 (water) has association sites, but its Gamma is derived from Tc, Pc and omega"},
      {"SRK derives them for every species", 2, {methane(), water_4c()},
       "Species 2 (water) has association sites, but its b0, Gamma and c1 are derived from Tc, Pc and omega"},
      {"SRK, no association sites", 2, {methane(), propane()}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    bool ok = false;
    const std::string msg = diagnosis_of([&] { ok = load_cubic_package({r.model, r.species}); });
    EXPECT_TRUE(ok);
    if (r.line) {
      EXPECT_NE(msg.find(r.line), std::string::npos) << msg;
      // The first and the last occurrence coincide only if the phrase appears once, so the species
      // with given parameters, or without sites, gets no line.
      EXPECT_EQ(msg.find("has association sites"), msg.rfind("has association sites")) << "one line: " << msg;
    } else {
      EXPECT_EQ(msg.find("has association sites"), std::string::npos) << msg;
    }
    unload_cubic_package();
  }
}

using Lifecycle = LibraryTest;

// Runs small, big and small again without a clean-up, then big after one. Results are compared
// exactly, since any leftover from a larger or earlier package would show up as a difference.
TEST_F(Lifecycle, SetUpAgainWithMoreAndFewerSpeciesAndSites) {
  // Storage is reused or grown; every set-up gives the results of a fresh one.
  const CubicCase big = cubic_case("cpa_five_liquid");
  const CubicCase small = cubic_case("cpa_methanol_water_cr1");
  ASSERT_TRUE(load_cubic_package(small.pkg));
  const FugacityResult s1 = run_fugacity(5, 1, small.T, small.P, small.n);
  ASSERT_TRUE(load_cubic_package(big.pkg));  // no clean-up in between
  const FugacityResult b1 = run_fugacity(5, 1, big.T, big.P, big.n);
  EXPECT_EQ(cubic::cpa_site_count, 2 + 2 + 1);
  ASSERT_TRUE(load_cubic_package(small.pkg));
  const FugacityResult s2 = run_fugacity(5, 1, small.T, small.P, small.n);
  // The count must fall back from 5 to 4 even though the storage was sized for the larger package
  // before.
  EXPECT_EQ(cubic::cpa_site_count, 4);
  EXPECT_EQ(s1.Z, s2.Z);
  for (size_t k = 0; k < s1.dlnphidn.size(); ++k) EXPECT_EQ(s1.dlnphidn[k], s2.dlnphidn[k]);
  unload_cubic_package();
  ASSERT_TRUE(load_cubic_package(big.pkg));
  const FugacityResult b2 = run_fugacity(5, 1, big.T, big.P, big.n);
  // The first big result came from storage grown out of the small package, this one from a set-up
  // after clean-up.
  EXPECT_EQ(b1.Z, b2.Z);
  for (size_t k = 0; k < b1.aux.size(); ++k) EXPECT_EQ(b1.aux[k], b2.aux[k]);
  unload_cubic_package();
  // After clean-up nothing is held.
  EXPECT_EQ(cubic::cubic_capacity, 0);
  EXPECT_TRUE(cubic::cubic_work.X.empty());
  EXPECT_TRUE(cubic::site_bond_volume.empty());
}

}  // namespace
}  // namespace valdrin::testing
