// Vapour-liquid, liquid-liquid, three-phase and electrolyte flashes with the
// real models: the phases returned are an equilibrium (equal fugacities to
// the split tolerance, the feed balanced, a Gibbs energy below the feed's)
// that the stability test confirms; every algorithm choice reaches it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using Case = EquilibriumCase;

class EquilibriumCases : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(GetParam().load(), 1);
    set_option(-6, 1e-10);
  }
  void TearDown() override { reset_library_state(); }
};

TEST_P(EquilibriumCases, PhasesAreAStableEquilibrium) {
  const Case& c = GetParam();
  const FlashOutcome r = isosplit(c.T, c.P, c.z);
  ASSERT_EQ(r.iretc, 0);
  ASSERT_EQ(r.nfas, c.nfas);
  const EquilibriumCheck e = check_equilibrium(c.T, c.P, c.z, r);
  SCOPED_TRACE(e.describe());
  EXPECT_TRUE(e.finite);
  EXPECT_LT(e.max_dlnf, 1e-9);
  EXPECT_LT(e.mass_balance, 1e-12);
  EXPECT_LT(e.gibbs, e.gibbs_feed - 1e-6);
  EXPECT_NE(e.tangent_status, 2);
  EXPECT_GE(e.tm, -1e-8);
  // Vapour first; the slots beyond the phases are cleared.
  for (int k = 1; k < r.nfas; ++k) EXPECT_EQ(r.type[static_cast<size_t>(k)], flash::PHASE_TYPE_LIQUID);
  for (int k = r.nfas; k < 5; ++k) {
    EXPECT_EQ(r.type[static_cast<size_t>(k)], 0);
    EXPECT_EQ(r.beta[static_cast<size_t>(k)], 0.0);
  }
}

TEST_P(EquilibriumCases, EveryAlgorithmReachesTheSameEquilibrium) {
  const Case& c = GetParam();
  const FlashOutcome ref = isosplit(c.T, c.P, c.z);
  ASSERT_EQ(ref.iretc, 0);
  for (int alg : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE("iopt_alg " + std::to_string(alg));
    set_option(-1, alg);
    const FlashOutcome r = isosplit(c.T, c.P, c.z);
    ASSERT_EQ(r.iretc, 0);
    ASSERT_EQ(r.nfas, ref.nfas);
    for (int k = 0; k < r.nfas; ++k) {
      EXPECT_EQ(r.type[static_cast<size_t>(k)], ref.type[static_cast<size_t>(k)]);
      EXPECT_NEAR(r.beta[static_cast<size_t>(k)], ref.beta[static_cast<size_t>(k)], 1e-7);
      for (size_t i = 0; i < c.z.size(); ++i)
        EXPECT_NEAR(r.x_of(static_cast<int>(i), k), ref.x_of(static_cast<int>(i), k),
                    1e-7 + 1e-6 * ref.x_of(static_cast<int>(i), k));
    }
  }
}

// The fixed-structure flash on its own (iopt_alg 7 without its fallback)
// reaches the equilibrium of the default flash; doubling the feed doubles
// its phase amounts.
TEST_P(EquilibriumCases, FixedStructureFlashReachesTheSameEquilibrium) {
  const Case& c = GetParam();
  const FlashOutcome ref = isosplit(c.T, c.P, c.z);
  ASSERT_EQ(ref.iretc, 0);
  const int nc = static_cast<int>(c.z.size());
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::vector<double> z = c.z;
    for (double& v : z) v *= scale;
    std::vector<double> beta(5, 0.0), x(z.size() * 5, 0.0), zf(5, 0.0);
    std::vector<int32_t> type(5, 0);
    int32_t nfas = 0, iretc = -7;
    fixed_structure_flash(nc, c.T, c.P, z.data(), nfas, beta.data(), type.data(), zf.data(), x.data(), iretc);
    ASSERT_EQ(iretc, 0);
    ASSERT_EQ(nfas, ref.nfas);
    order_result_phases(nc, nfas, beta.data(), x.data(), type.data(), zf.data());
    for (int k = 0; k < nfas; ++k) {
      const size_t kk = static_cast<size_t>(k);
      EXPECT_EQ(type[kk], ref.type[kk]);
      EXPECT_NEAR(beta[kk], scale * ref.beta[kk], 1e-6 * scale);
      for (size_t i = 0; i < z.size(); ++i)
        EXPECT_NEAR(x[i + kk * z.size()], ref.x_of(static_cast<int>(i), k), 1e-6 + 1e-5 * ref.x_of(static_cast<int>(i), k));
    }
  }
  // Through the flash entry.
  set_option(-1, 7);
  const FlashOutcome r = isosplit(c.T, c.P, c.z);
  ASSERT_EQ(r.iretc, 0);
  ASSERT_EQ(r.nfas, ref.nfas);
  for (int k = 0; k < r.nfas; ++k) EXPECT_NEAR(r.beta[static_cast<size_t>(k)], ref.beta[static_cast<size_t>(k)], 1e-6);
}

// The density warm start (code -150) of the SAFT family changes how roots
// are found, not the equilibrium.
TEST_P(EquilibriumCases, DensityWarmStartReachesTheSameEquilibrium) {
  const Case& c = GetParam();
  const FlashOutcome ref = isosplit(c.T, c.P, c.z);
  ASSERT_EQ(ref.iretc, 0);
  set_option(-150, 1);
  const FlashOutcome r = isosplit(c.T, c.P, c.z);
  set_option(-150, 0);
  ASSERT_EQ(r.iretc, 0);
  ASSERT_EQ(r.nfas, ref.nfas);
  for (int k = 0; k < r.nfas; ++k) {
    EXPECT_EQ(r.type[static_cast<size_t>(k)], ref.type[static_cast<size_t>(k)]);
    EXPECT_NEAR(r.beta[static_cast<size_t>(k)], ref.beta[static_cast<size_t>(k)], 1e-8);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EquilibriumCases, ::testing::ValuesIn(equilibrium_cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

class SpecificPhases : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
};

// Vapour, hydrocarbon liquid, then the water-rich liquid last.
TEST_F(SpecificPhases, ThreePhasesComeVapourHydrocarbonWater) {
  ASSERT_EQ(load_cpa_water_methane_decane(), 1);
  const FlashOutcome r = isosplit(350.0, 50.0, {0.4, 0.3, 0.3});
  ASSERT_EQ(r.iretc, 0);
  ASSERT_EQ(r.nfas, 3);
  EXPECT_EQ(r.type[0], flash::PHASE_TYPE_VAPOUR);
  EXPECT_GT(r.x_of(1, 0), 0.9);  // methane
  EXPECT_GT(r.x_of(2, 1), 0.5);  // n-decane
  EXPECT_GT(r.x_of(0, 2), 0.99);  // water
}

// The salt stays in the aqueous liquid, which is typed liquid although its
// root was forced by the ions.
TEST_F(SpecificPhases, SaltStaysInTheAqueousLiquid) {
  ASSERT_EQ(load_ecpa_water_methane_nacl(), 1);
  const std::vector<double> z = {0.85, 0.1, 0.05};
  const FlashOutcome r = isosplit(298.15, 50.0, z);
  ASSERT_EQ(r.iretc, 0);
  ASSERT_EQ(r.nfas, 2);
  EXPECT_EQ(r.type[0], flash::PHASE_TYPE_VAPOUR);
  EXPECT_EQ(r.type[1], flash::PHASE_TYPE_LIQUID);
  EXPECT_LT(r.x_of(2, 0), 1e-20);
  EXPECT_NEAR(r.beta[1] * r.x_of(2, 1), 0.05, 1e-14);
  // A brine without gas: one liquid phase, its root forced by the ions.
  const FlashOutcome brine = isosplit(298.15, 50.0, {0.95, 0.0, 0.05});
  ASSERT_EQ(brine.iretc, 0);
  ASSERT_EQ(brine.nfas, 1);
  EXPECT_EQ(brine.type[0], flash::PHASE_TYPE_LIQUID);
  EXPECT_EQ(brine.x_of(1, 0), 0.0);
}

}  // namespace
}  // namespace valdrin::testing
