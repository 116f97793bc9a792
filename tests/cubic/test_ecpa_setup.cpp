// The eCPA set-up: the mapping from user components to species under both
// input conventions, the refusals, ions without critical data, and repeated
// set-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "ecpa_fixture.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using cubic::ecpa_stoichiometry;

// Row u (1-based) of the stoichiometry matrix.
std::vector<double> row(int u) {
  const int nu = cubic::ecpa_n_user, nc = cubic::cpa_n_components;
  std::vector<double> r(static_cast<size_t>(nc));
  for (int s = 0; s < nc; ++s) r[static_cast<size_t>(s)] = ecpa_stoichiometry[static_cast<size_t>(u - 1 + s * nu)];
  return r;
}

class EcpaSetup : public LibraryTest {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { unload_ecpa_package(); }
};

TEST_F(EcpaSetup, NeutralSpeciesThenSaltRecords) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  EXPECT_EQ(n_user(), 2);
  EXPECT_EQ(frame::n_apparent, 2);
  EXPECT_EQ(row(1), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(row(2), (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(frame::ion_count, 2);
  EXPECT_EQ(frame::species_is_ion[0], 0);
  EXPECT_EQ(frame::species_is_ion[1], 1);

  // Two salts sharing an ion, and methanol between water and the ions.
  unload_ecpa_package();
  ASSERT_TRUE(load_ecpa_package(water_methanol_two_salts()));
  EXPECT_EQ(n_user(), 4);
  EXPECT_EQ(frame::n_apparent, 4);
  EXPECT_EQ(row(2), (std::vector<double>{0, 1, 0, 0, 0}));
  EXPECT_EQ(row(3), (std::vector<double>{0, 0, 1, 0, 1}));
  EXPECT_EQ(row(4), (std::vector<double>{0, 0, 0, 1, 1}));
}

TEST_F(EcpaSetup, WithoutSaltRecordsTheIonsAreNotReachable) {
  EcpaPackage p = water_nacl();
  p.rows.clear();
  ASSERT_TRUE(load_ecpa_package(p));
  EXPECT_EQ(n_user(), 1);
  EXPECT_EQ(frame::n_apparent, 1);
  // Pure water through the user level; the ions enter at the amount floor.
  const EcpaFugacity r = run_ecpa_fugacity(true, 5, 1, 298.15, 1e5, {1.0});
  ASSERT_EQ(r.retroot, 1);
  EXPECT_TRUE(std::isfinite(r.lnphi[0]));
  EXPECT_TRUE(std::isfinite(r.aux[3]));
}

// A salt record without species (every slot empty) takes no row; the user
// composition length follows the rows that were kept, so that user vectors
// and the composition matrix have the extent the evaluators use. (A record
// that names species with coefficients 0 is no salt and is refused.)
TEST_F(EcpaSetup, EmptySaltRecordTakesNoRow) {
  EcpaPackage p = water_nacl();
  p.rows = {{}, {{2, 1.0}, {3, 1.0}}};
  ASSERT_TRUE(load_ecpa_package(p));
  EXPECT_EQ(n_user(), 2);
  EXPECT_EQ(frame::n_apparent, 2);
  EXPECT_EQ(ecpa_stoichiometry.size(), 6u);
  EXPECT_EQ(row(2), (std::vector<double>{0, 1, 1}));
  const EcpaFugacity r = run_ecpa_fugacity(true, 3, 1, 298.15, 1e5, {55.5, 0.5});
  EXPECT_EQ(r.retroot, 1);
  for (double v : r.dlnphidn) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(EcpaSetup, ChargeThresholdAndRepeatedSlots) {
  EcpaPackage p = water_nacl();
  EcpaSpecies almost = ecpa_methanol();
  almost.charge = 1e-31;  // neutral
  EcpaSpecies barely = potassium();
  barely.charge = 1e-29;  // an ion
  p.species = {ecpa_water(), sodium(), chloride(), almost, barely};
  // The second slot naming species 2 wins.
  p.rows = {{{2, 3.0}, {3, 1.0}, {2, 1.0}}};
  ASSERT_TRUE(load_ecpa_package(p));
  EXPECT_EQ(n_user(), 3);
  EXPECT_EQ(row(1), (std::vector<double>{1, 0, 0, 0, 0}));
  EXPECT_EQ(row(2), (std::vector<double>{0, 0, 0, 1, 0}));
  EXPECT_EQ(row(3), (std::vector<double>{0, 1, 1, 0, 0}));
}

TEST_F(EcpaSetup, FullTableDescribesEveryUserComponent) {
  EcpaPackage p = water_nacl();
  p.salt_input_flag = 1;
  p.rows = {{{2, 1.0}, {3, 1.0}}, {{1, 1.0}}, {{1, 6.0}, {2, 1.0}, {3, 1.0}}};
  ASSERT_TRUE(load_ecpa_package(p));
  EXPECT_EQ(n_user(), 3);
  EXPECT_EQ(frame::n_apparent, 3);
  EXPECT_EQ(row(1), (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(row(2), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(row(3), (std::vector<double>{6, 1, 1}));
  // Set-up again without a clean-up: the same mapping.
  const std::vector<double> M = ecpa_stoichiometry;
  ASSERT_TRUE(cubic::ecpa_setup());
  EXPECT_EQ(ecpa_stoichiometry, M);
  EXPECT_EQ(n_user(), 3);
}

TEST_F(EcpaSetup, SpeciesOutsideThePackageAreRefused) {
  for (int flag : {0, 1}) {
    // An index above the species count or below 0 (0 marks an empty slot).
    for (int bad : {4, 99, -4}) {
      SCOPED_TRACE("salt_input_flag " + std::to_string(flag) + ", species " + std::to_string(bad));
      EcpaPackage p = water_nacl();
      p.salt_input_flag = flag;
      p.rows = {{{2, 1.0}, {bad, 1.0}}};
      EXPECT_FALSE(load_ecpa_package(p));
      EXPECT_EQ(n_user(), 0);
      unload_ecpa_package();
    }
  }
}

// With the table describing every user component, a record without species
// (a count given without its records) is refused at set-up.
TEST_F(EcpaSetup, AUserComponentOfNoSpeciesIsRefused) {
  EcpaPackage p = water_nacl();
  p.salt_input_flag = 1;
  p.rows = {{{1, 1.0}}, {}};
  EXPECT_FALSE(load_ecpa_package(p));
  unload_ecpa_package();
  p.rows = {{{1, 1.0}}, {{2, 1.0}, {3, 1.0}}};
  EXPECT_TRUE(load_ecpa_package(p));
  unload_ecpa_package();
}

// Ions have no critical data; their co-volume comes from the record or from
// their diameter, and a hard sphere's co-volume is written back.
TEST_F(EcpaSetup, IonsNeedACoVolumeOrADiameterOnly) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  const double sigma = 2.32e-10;
  const double b_na = 2.0 / 3.0 * M_PI * 6.0221413e23 * sigma * sigma * sigma;
  EXPECT_NEAR(cubic::cubic_b[1], b_na, 1e-9 * b_na);
  EXPECT_EQ(frame::component(2).b0, cubic::cubic_b[1]);
  EXPECT_EQ(cubic::cubic_b[2], 3.3e-5);
  EXPECT_NEAR(cubic::ion_data.diameter[1], sigma, 1e-22);
  for (int s = 1; s < 3; ++s) {
    EXPECT_EQ(cubic::cubic_sqrt_a[static_cast<size_t>(s)], 0.0);
    EXPECT_TRUE(std::isfinite(cubic::sqrt_alpha_soave[2 * static_cast<size_t>(s) + 1]));
  }
  unload_ecpa_package();

  EcpaPackage p = water_nacl();
  p.species[2].sigma = frame::MISSING_VALUE;
  p.species[2].base.b0 = 0.0;
  EXPECT_FALSE(load_ecpa_package(p)) << "an ion with neither diameter nor co-volume";
  unload_ecpa_package();

  p = water_nacl();
  p.species[0].base.tc = 0.0;
  EXPECT_FALSE(load_ecpa_package(p)) << "a neutral species without critical temperature";
}

TEST_F(EcpaSetup, CleanUpReleasesTheMapping) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  cubic::ecpa_cleanup();
  EXPECT_TRUE(ecpa_stoichiometry.empty());
  EXPECT_TRUE(cubic::ion_data.charge_sq.empty());
  cubic::ecpa_n_user = -3;
  cubic::ecpa_alloc_mapping();
  EXPECT_TRUE(ecpa_stoichiometry.empty());
}

}  // namespace
}  // namespace valdrin::testing
