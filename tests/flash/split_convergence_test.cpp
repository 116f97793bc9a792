// States where the default flash once failed or reported a split whose
// fugacities were still apart: a phase-amount solve beside a nearly pure
// phase, successive substitution whose residuals agreed without vanishing,
// and trace components left behind by a convergence test weighted by the
// feed. Every result is checked on its own (fugacities of every component
// present, mass balance, a stability test of the phases) and against the
// fixed-structure flash where that one solves the state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "flash/phase_split.hpp"
#include "flash_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

size_t at(int i) { return static_cast<size_t>(i); }

struct State {
  double T, P;
  std::vector<double> z;
};

void PrintTo(const State& s, std::ostream* os) { *os << "T " << s.T << " K, P " << s.P << " bar"; }

// Methane + n-butane + n-decane under PR with the critical constants of the
// usual tables (methane's Tc to three decimals).
int load_pr_methane_butane_decane() {
  Species c1 = methane();
  c1.tc = 190.564;
  return load_package(MODEL_NO_PR, {c1, n_butane(), n_decane()});
}

int load_cpa_water_methane_butane() {
  return load_package(MODEL_NO_CPA, {water(), methane(), n_butane()}, {{1, 2, 0.05}, {1, 3, 0.05}});
}

// A successful result that is a stable equilibrium of the feed, with the ln f
// of every component present in two phases (at any fraction) within
// max_dlnf.
void expect_sound(const State& s, const FlashOutcome& r, double max_dlnf) {
  ASSERT_EQ(r.iretc, 0);
  ASSERT_GE(r.nfas, 2);
  const EquilibriumCheck c = check_equilibrium(s.T, s.P, s.z, r, 1e-300);
  EXPECT_TRUE(c.finite) << c.describe();
  EXPECT_LE(c.max_dlnf, max_dlnf) << c.describe();
  EXPECT_LT(c.mass_balance, 1e-12) << c.describe();
  EXPECT_LT(c.gibbs, c.gibbs_feed) << c.describe();
  EXPECT_FALSE(c.tm < -1e-8 && c.tangent_status != 3) << c.describe();
}

// The fixed-structure flash finds the same phases.
void expect_fixed_structure_agrees(const State& s, const FlashOutcome& r) {
  set_option(-1, 7);
  const FlashOutcome f = isosplit(s.T, s.P, s.z);
  set_option(-1, 4);
  ASSERT_EQ(f.iretc, 0);
  ASSERT_EQ(f.nfas, r.nfas);
  for (int k = 0; k < r.nfas; ++k) {
    EXPECT_NEAR(r.beta[at(k)], f.beta[at(k)], 1e-6) << "phase " << k;
    for (size_t i = 0; i < s.z.size(); ++i)
      EXPECT_NEAR(r.x_of(static_cast<int>(i), k), f.x_of(static_cast<int>(i), k), 1e-6) << "phase " << k;
  }
}

// ---- the phase amounts beside a nearly pure phase ----

class MassBalanceBesidePole : public FlashTest {
 protected:
  void TearDown() override { FlashTest::TearDown(); }
};

// The K-values of a methane-rich liquid feed against a vapour trial of
// almost pure methane: n-decane's K of 3.4e-11 puts a pole of the
// Rachford-Rice function 3.4e-11 beyond a vapour fraction of 1. Started
// from a vapour amount of 1e-10 (a phase just added), the first Newton step
// lands next to that pole, where every later step is tiny only because it
// stays short of it.
TEST_F(MassBalanceBesidePole, AmountsAreTheRachfordRiceRootFromEitherMethod) {
  ASSERT_EQ(load_pr_methane_butane_decane(), 1);
  const std::vector<double> z = {0.94862981905121113, 0.03561030615367123, 0.015759874795117559};
  const std::vector<double> K = {1.1915876, 1.7746417e-4, 3.4094386e-11};
  // The root by bisection, in the vapour fraction.
  auto rr = [&](double b) {
    double s = 0.0;
    for (size_t i = 0; i < 3; ++i) s += z[i] * (K[i] - 1.0) / (1.0 + b * (K[i] - 1.0));
    return s;
  };
  double lo = 0.0, hi = 1.0;
  for (int it = 0; it < 200; ++it) (rr(0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
  const double vapour = 0.5 * (lo + hi);
  ASSERT_GT(vapour, 0.6);
  ASSERT_LT(vapour, 0.7);
  std::vector<double> lnk(15, 0.0);
  for (size_t i = 0; i < 3; ++i) lnk[i + 3] = std::log(K[i]);
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mass balance mode " + std::to_string(mode));
    flash::FlashContext mass_balance(flash::flash_options);
    mass_balance.mass_balance_mode = mode;
    std::vector<double> beta = {1.0, 1e-10, 0, 0, 0}, x(15, -1.0), s(5, -1.0);
    ASSERT_EQ(flash::multiphase_mass_balance(mass_balance, 3, 2, z.data(), beta.data(), x.data(), lnk.data(), s.data(),
                                             1e-10, 1e-7),
              0);
    EXPECT_NEAR(beta[1], vapour, 1e-8);
    EXPECT_NEAR(beta[0] + beta[1], 1.0, 1e-12);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(beta[0] * x[i] + beta[1] * x[i + 3], z[i], 1e-12) << "component " << i;
      EXPECT_NEAR(x[i + 3] / x[i], K[i], 1e-6 * K[i]) << "component " << i;
    }
  }
}

// ---- the default flash on states it failed ----

class DefaultFlashStates : public FlashTest {};

// Methane-rich PR feeds near 157-180 K and 12-23 bar, beside methane's own
// saturation, split into an almost pure methane vapour and a liquid: the
// split started from the stability trial collapsed back to the feed in
// every cycle (failure -1).
TEST_F(DefaultFlashStates, MethaneRichFeedsBesideMethaneSaturation) {
  ASSERT_EQ(load_pr_methane_butane_decane(), 1);
  const std::vector<State> states = {
      {157.64850514589511, 11.847254869590085, {0.94862981905121113, 0.03561030615367123, 0.015759874795117559}},
      {157.579136, 12.113741, {0.974067, 0.012174, 0.013758}},
      {159.353216, 13.173674, {0.938452, 0.045960, 0.015588}},
      {160.438885, 15.227323, {0.970992, 0.009742, 0.019266}},
      {163.017934, 14.781855, {0.960168, 0.034598, 0.005234}},
      {165.936713, 14.157416, {0.917766, 0.036702, 0.045531}},
      {166.745882, 18.832064, {0.991886, 0.001013, 0.007101}},
      {166.969417, 18.108090, {0.963219, 0.034037, 0.002744}},
      {167.282173, 17.653947, {0.947353, 0.033922, 0.018725}},
      {167.821474, 13.845856, {0.890312, 0.050045, 0.059643}},
      {168.604608, 15.630874, {0.920281, 0.058297, 0.021422}},
      {170.098591, 15.615438, {0.899847, 0.067270, 0.032883}},
      {170.155558, 19.350212, {0.931589, 0.048287, 0.020124}},
      {170.312357, 17.201148, {0.926301, 0.022524, 0.051175}},
      {170.372927, 19.104861, {0.945298, 0.050318, 0.004385}},
      {170.870718, 15.946395, {0.900213, 0.075576, 0.024211}},
      {170.926699, 15.670081, {0.893104, 0.048641, 0.058255}},
      {172.342517, 21.115406, {0.982126, 0.008886, 0.008988}},
      {173.637860, 14.456513, {0.905393, 0.084867, 0.009740}},
      {174.226956, 16.449725, {0.923265, 0.037026, 0.039710}},
      {174.353437, 16.430836, {0.930722, 0.066217, 0.003061}},
      {174.816172, 21.383344, {0.944157, 0.030989, 0.024854}},
      {175.293836, 16.517565, {0.891509, 0.104383, 0.004108}},
      {177.087362, 19.238692, {0.953638, 0.038444, 0.007919}},
      {178.070961, 20.375263, {0.928940, 0.058468, 0.012592}},
  };
  for (const State& s : states) {
    SCOPED_TRACE(::testing::PrintToString(s));
    const FlashOutcome r = isosplit(s.T, s.P, s.z);
    expect_sound(s, r, 1e-6);
    EXPECT_EQ(r.nfas, 2);
    EXPECT_EQ(r.type[0], flash::PHASE_TYPE_VAPOUR);
    EXPECT_GT(r.x_of(0, 0), 0.999);  // the vapour is almost pure methane
    expect_fixed_structure_agrees(s, r);
  }
}

// PC-SAFT methane + n-hexane near 400 K and 10 bar: successive substitution
// stopped where the residuals of both components agreed (each taken against
// its own reference phase) but were 1e-4 from zero. The closing check then
// failed the flash (-6) or, with a residual just inside it, the unequal
// fugacities were reported as success (the last two states).
TEST_F(DefaultFlashStates, MethaneHexaneSubstitutionStoppedWithAgreeingResiduals) {
  ASSERT_EQ(load_package(MODEL_NO_PCSAFT, {methane(), n_hexane()}), 1);
  const std::vector<State> states = {
      {400.763557, 10.530051, {0.191336, 0.808664}}, {400.815796, 10.527051, {0.212695, 0.787305}},
      {401.258747, 10.433229, {0.464002, 0.535998}}, {401.032657, 10.503590, {0.335703, 0.664297}},
      {399.540788, 10.170303, {0.265386, 0.734614}}, {398.426962, 9.853317, {0.356370, 0.643630}},
      {401.915634, 10.537657, {0.049887, 0.950113}}, {399.670741, 10.123845, {0.417806, 0.582194}},
      {400.093240, 10.182152, {0.089936, 0.910064}},
  };
  for (const State& s : states) {
    SCOPED_TRACE(::testing::PrintToString(s));
    const FlashOutcome r = isosplit(s.T, s.P, s.z);
    expect_sound(s, r, 1e-6);
    EXPECT_EQ(r.nfas, 2);
    expect_fixed_structure_agrees(s, r);
  }
}

// ---- trace components ----

// CPA water + methane + n-butane with methane at 1e-6 to 1e-4 in the water
// phase, and water + methane + n-decane with n-decane at 1e-14 to 1e-11 in
// the water phase (two and three phases): the splits converged by a
// gradient weighted with the feed fractions (or, in the volume form, by the
// volume steps alone), which left the trace component's fugacities up to
// 0.6 apart in ln f.
TEST_F(DefaultFlashStates, TraceComponentsConvergeLikeTheOthers) {
  struct Case {
    std::string name;
    int (*load)();
    std::vector<State> states;
  };
  const std::vector<Case> cases = {
      {"water + methane + n-butane",
       load_cpa_water_methane_butane,
       {{314.348057, 114.277277, {0.299367, 0.000365, 0.700267}},
        {399.309421, 131.583798, {0.376470, 0.001345, 0.622185}},
        {293.657704, 118.163035, {0.156669, 0.005334, 0.837997}},
        {384.315329, 157.625767, {0.316340, 0.011239, 0.672421}}}},
      {"water + methane + n-decane",
       load_cpa_water_methane_decane,
       {{348.433914, 62.023187, {0.4, 0.3, 0.3}},
        {294.836635, 69.835400, {0.4, 0.3, 0.3}},
        {341.202531, 17.507533, {0.4, 0.3, 0.3}},
        {283.985476, 74.228556, {0.4, 0.3, 0.3}},
        {281.866145, 160.712671, {0.4, 0.3, 0.3}}}},
  };
  // The default flash, and the open-structure flash with the volume-form
  // split (whose Newton steps settle the volumes before a trace component).
  for (int alg : {4, 1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", iopt_alg " + std::to_string(alg));
      reset_library_state();
      ASSERT_EQ(c.load(), 1);
      set_option(-1, alg);
      for (const State& s : c.states) {
        SCOPED_TRACE(::testing::PrintToString(s));
        expect_sound(s, isosplit(s.T, s.P, s.z), 1e-6);
      }
      // A tighter tolerance tightens every component alike.
      set_option(-6, 1e-10);
      for (const State& s : c.states) {
        SCOPED_TRACE("tolerance 1e-10, " + ::testing::PrintToString(s));
        expect_sound(s, isosplit(s.T, s.P, s.z), 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace valdrin::testing
