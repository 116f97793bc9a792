// Every flash runs on a context of its own: options changed for part of a
// flash are changed in that context's copy only, so that an exception from
// the property model leaves the process-wide options as they were; and
// nothing a stability test or another flash leaves behind changes the
// result of the next flash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "flash_fixture.hpp"
#include "frame/frame_state.hpp"
#include "frame/test_model_hook.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using FlashContextTest = FlashTest;

// A property model whose first evaluation finds no root and whose later
// evaluations throw.
int model_calls = 0;
void no_root_then_throw(int /*jobtype*/, int /*reqph*/, int nc, double /*T*/, double /*P*/, const double* /*n*/,
                        int32_t& retroot, double& Z, double* lnphi, double* /*dlnphidn*/) {
  if (model_calls++ > 0) throw std::runtime_error("model failure");
  retroot = 0;
  Z = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < nc; ++i) lnphi[i] = Z;
}

// Every member of the options, as a comparable list.
std::vector<double> option_values(const flash::FlashOptions& o) {
  return {double(o.iopt_alg),        double(o.iapp_start),    double(o.maxit_ss),
          double(o.maxit_2nd),       o.gibbs_dec_crite,       o.tolerance,
          double(o.nsteptoacc),      double(o.ispecialcomps), double(o.stab_linesearch),
          double(o.stab_level),      double(o.stab_maxit_ss), double(o.stab_maxit_2nd),
          o.stab_tm_unstable,        o.stab_tm_switch,        o.stab_tolerance,
          double(o.stab_nsteptoacc), o.stab_tm_margin,        double(o.mass_balance_maxit)};
}

// With iopt_alg 5 a failed fixed-structure flash is followed by the
// multiphase flash with a deeper stability test (level 3, 11 substitution
// steps). Those settings live in the fallback's own context: a model that
// throws inside the fallback leaves the process-wide options untouched, and
// the next flash runs with them.
TEST_F(FlashContextTest, ExceptionInsideTheFallbackLeavesTheOptionsAsTheyWere) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  set_option(-1, 5);
  set_option(-12, 1);  // stab_level
  set_option(-13, 5);  // stab_maxit_ss
  const std::vector<double> before = option_values(flash::flash_options);
  const std::vector<double> z = {0.5, 0.5};
  int32_t nfas = 0, type[5] = {}, iretc = 0;
  double beta[5] = {}, zf[5] = {}, x[10] = {};

  model_calls = 0;
  frame::test_fugacity_model = no_root_then_throw;
  EXPECT_THROW(flash::flash_entry(2, 300.0, 50.0, z.data(), nfas, type, zf, beta, x, iretc), std::runtime_error);
  remove_fake_model();
  EXPECT_GE(model_calls, 2);  // the fixed-structure flash failed and the fallback ran
  EXPECT_EQ(option_values(flash::flash_options), before);
  EXPECT_EQ(get_option(-12), 1.0);
  EXPECT_EQ(get_option(-13), 5.0);

  // The library goes on: the same flash on the real model splits the feed.
  const FlashOutcome r = isosplit(300.0, 50.0, z);
  EXPECT_EQ(r.iretc, 0);
  EXPECT_EQ(r.nfas, 2);
  EXPECT_EQ(option_values(flash::flash_options), before);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A flash's result is the same to the bit whether it runs alone on a fresh
// package or after another flash and stability tests in both forms, for
// every driver.
TEST_F(FlashContextTest, StabilityTestsBetweenFlashesLeaveTheResultBitIdentical) {
  const std::vector<double> z = {0.94862981905121113, 0.03561030615367123, 0.015759874795117559};
  for (int alg : {4, 1, 3, 0, -1, 5}) {
    SCOPED_TRACE("iopt_alg " + std::to_string(alg));
    reset_library_state();
    ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_decane()}), 1);
    set_option(-1, alg);
    const FlashOutcome alone = isosplit(190.0, 37.0, z);
    ASSERT_EQ(alone.iretc, 0);

    reset_library_state();
    ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_decane()}), 1);
    set_option(-1, alg);
    const FlashOutcome other = isosplit(250.0, 60.0, {0.2, 0.3, 0.5});
    ASSERT_EQ(other.iretc, 0);
    // Tests of other phases in the volume and the pressure form.
    const std::vector<double> y = {0.5, 0.3, 0.2}, w = {0.1, 0.2, 0.7};
    const double V = zfactor(220.0, 20.0, y) * frame::R_CM3_BAR * 220.0 / 20.0;
    const TangentResult volume = tangent_check(1, 220.0, 0.0, {1.0}, {y}, {V});
    EXPECT_NE(volume.status, 0);
    const TangentResult pressure = tangent_check(0, 300.0, 80.0, {0.4, 0.6}, {y, w});
    EXPECT_NE(pressure.status, 0);
    const FlashOutcome again = isosplit(190.0, 37.0, z);

    EXPECT_EQ(again.iretc, alone.iretc);
    EXPECT_EQ(again.nfas, alone.nfas);
    EXPECT_EQ(again.type, alone.type);
    EXPECT_TRUE(same_bits(again.beta, alone.beta));
    EXPECT_TRUE(same_bits(again.x, alone.x));
  }
}

}  // namespace
}  // namespace valdrin::testing
