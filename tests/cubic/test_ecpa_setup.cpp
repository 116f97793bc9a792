// The eCPA set-up: the mapping from user components to species under both
// input conventions, the refusals, ions without critical data, and repeated
// set-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "ecpa_fixture.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "temp_dir.hpp"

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

// Without a salt record that names them the ions would belong to no user
// component: the package set up as water alone, the ions at the amount
// floor. A salt record that names no species left the ions out the same
// way. Both are refused with a message that says what is wrong.
TEST_F(EcpaSetup, IonsOutsideEverySaltAndEmptySaltRecordsAreRefused) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::string message;
  };
  for (const Case& c : {Case{"no salt record", {}, "Species 2 carries a charge of 1 and is in no salt record"},
                        Case{"an empty salt record", {{}}, "Salt record 1 names no species"},
                        Case{"an empty record before NaCl", {{}, {{2, 1.0}, {3, 1.0}}},
                             "Salt record 1 names no species"}}) {
    SCOPED_TRACE(c.name);
    EcpaPackage p = water_nacl();
    p.rows = c.rows;
    bool loaded = true;
    const std::string said = diagnosis_of([&] { loaded = load_ecpa_package(p); });
    EXPECT_FALSE(loaded);
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(n_user(), 0);
    unload_ecpa_package();
  }
}

// The charge threshold: 1e-31 is neutral (a user component of its own), 1e-29
// an ion, which enters only as part of a salt. A later slot naming the same
// species overwrites an earlier one.
TEST_F(EcpaSetup, ChargeThresholdAndRepeatedSlots) {
  EcpaPackage p = water_nacl();
  EcpaSpecies almost = ecpa_methanol();
  almost.charge = 1e-31;  // neutral
  EcpaSpecies barely = potassium();
  barely.charge = 1e-29;  // an ion
  p.species = {ecpa_water(), sodium(), chloride(), almost, barely};
  // A record that names species 2 twice is refused: it was read with the
  // coefficient of the last slot alone.
  p.rows = {{{2, 3.0}, {3, 1.0}, {2, 1.0}}};
  bool loaded = true;
  std::string said = diagnosis_of([&] { loaded = load_ecpa_package(p); });
  EXPECT_FALSE(loaded);
  EXPECT_NE(said.find("names species 2 twice (codes 161 and 163)"), std::string::npos) << said;
  unload_ecpa_package();
  p.rows = {{{2, 1.0}, {3, 1.0}}};
  said = diagnosis_of([&] { loaded = load_ecpa_package(p); });
  EXPECT_FALSE(loaded);
  EXPECT_NE(said.find("Species 5 carries a charge of 1e-29 and is in no salt record"), std::string::npos) << said;
  unload_ecpa_package();
  // The ion in a neutral salt of its own.
  p.rows.push_back({{5, 1.0}, {3, 1e-29}});
  ASSERT_TRUE(load_ecpa_package(p));
  EXPECT_EQ(n_user(), 4);
  EXPECT_EQ(row(1), (std::vector<double>{1, 0, 0, 0, 0}));
  EXPECT_EQ(row(2), (std::vector<double>{0, 0, 0, 1, 0}));
  EXPECT_EQ(row(3), (std::vector<double>{0, 1, 1, 0, 0}));
  EXPECT_EQ(row(4), (std::vector<double>{0, 0, 1e-29, 0, 1}));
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
