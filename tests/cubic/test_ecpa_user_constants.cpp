// Critical constants of eCPA user components: the stoichiometric means of
// their species' constants, worked out by hand from the records for a
// neutral component and salts, a user component whose coefficients add up to
// zero (refused at set-up), and a package that is not set up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "ecpa_fixture.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

class EcpaUserConstants : public LibraryTest {
 protected:
  void TearDown() override { unload_ecpa_package(); }
};

struct Constants {
  std::vector<double> tc, pc, omega;
  bool complete = false;
};

Constants user_constants(int nu) {
  Constants c{std::vector<double>(static_cast<size_t>(nu), -1.0), std::vector<double>(static_cast<size_t>(nu), -1.0),
              std::vector<double>(static_cast<size_t>(nu), -1.0)};
  c.complete = cubic::ecpa_user_critical_constants(c.tc.data(), c.pc.data(), c.omega.data());
  return c;
}

// Water, Na+, Cl- and a made-up divalent anion X2- (the ions given critical
// data of their own, so that the means differ from those of either ion):
// water; NaCl; the same salt counted per two formula units; and Na2X, whose
// weights are unequal.
TEST_F(EcpaUserConstants, StoichiometricMeansOfTheSpeciesConstants) {
  EcpaPackage p = water_nacl();
  p.species[1].base.tc = 2000.0, p.species[1].base.pc = 300.0, p.species[1].base.omega = 0.10;
  p.species[2].base.tc = 1200.0, p.species[2].base.pc = 150.0, p.species[2].base.omega = 0.40;
  EcpaSpecies divalent = chloride();
  divalent.charge = -2.0;
  divalent.base.tc = 900.0, divalent.base.pc = 120.0, divalent.base.omega = 0.25;
  p.species.push_back(divalent);
  p.salt_input_flag = 1;
  p.rows = {{{1, 1.0}}, {{2, 1.0}, {3, 1.0}}, {{2, 2.0}, {3, 2.0}}, {{2, 2.0}, {4, 1.0}}};
  ASSERT_TRUE(load_ecpa_package(p));
  ASSERT_EQ(n_user(), 4);
  const Constants c = user_constants(4);
  EXPECT_TRUE(c.complete);

  const EcpaSpecies& w = p.species[0];
  struct Expected {
    double tc, pc_bar, omega;
  };
  const Expected expected[] = {
      {w.base.tc, w.base.pc, w.base.omega},
      {(2000.0 + 1200.0) / 2, (300.0 + 150.0) / 2, (0.10 + 0.40) / 2},
      {(2000.0 + 1200.0) / 2, (300.0 + 150.0) / 2, (0.10 + 0.40) / 2},
      {(2 * 2000.0 + 900.0) / 3, (2 * 300.0 + 120.0) / 3, (2 * 0.10 + 0.25) / 3},
  };
  for (size_t u = 0; u < 4; ++u) {
    EXPECT_NEAR(c.tc[u], expected[u].tc, 1e-12 * expected[u].tc) << u + 1;
    EXPECT_NEAR(c.pc[u], expected[u].pc_bar * 1e5, 1e-12 * expected[u].pc_bar * 1e5) << u + 1;  // Pa
    EXPECT_NEAR(c.omega[u], expected[u].omega, 1e-15) << u + 1;
  }
}

// Coefficients that add up to zero (one of them negative) make no user
// component: the set-up refuses them, so no such component has constants.
TEST_F(EcpaUserConstants, CoefficientsThatAddUpToZeroAreRefusedAtSetUp) {
  EcpaPackage p = water_nacl();
  p.species[1].base.tc = 2000.0, p.species[1].base.pc = 300.0;
  p.salt_input_flag = 1;
  p.rows = {{{1, 1.0}}, {{2, 1.0}, {3, -1.0}}};
  EXPECT_FALSE(load_ecpa_package(p));
  const Constants c = user_constants(2);
  EXPECT_FALSE(c.complete);
}

// Without a completed set-up there is no mapping: nothing is written.
TEST_F(EcpaUserConstants, NothingWithoutASetUp) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  cubic::ecpa_cleanup();
  Constants c = user_constants(2);
  EXPECT_FALSE(c.complete);
  EXPECT_EQ(c.tc, (std::vector<double>{-1.0, -1.0}));
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  c = user_constants(2);
  EXPECT_TRUE(c.complete);
  EXPECT_DOUBLE_EQ(c.tc[0], ecpa_water().base.tc);
}

}  // namespace
}  // namespace valdrin::testing
