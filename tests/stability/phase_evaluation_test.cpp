// Loading a test into the flash state and evaluating its phases: the
// reduced component set, its maps, and evaluation through the full set.
#include "stability/phase_evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flash/flash_options.hpp"
#include "flash/flash_start.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

// Every test starts from a Peng-Robinson package numbered 1 methane, 2 n-hexane, 3 n-butane. With
// n-hexane in the middle, a feed without it has a reduced numbering that differs from the full
// one.
class PhaseEvaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_hexane(), n_butane()}), 1);
  }
  void TearDown() override { reset_library_state(); }
};

TEST_F(PhaseEvaluation, ReducedSetOfAFeedWithAnAbsentComponent) {
  // The amounts are not normalised: they sum to 3, which must come back as total, while feed_z
  // holds 1/3 and 2/3.
  const std::vector<double> z = {1.0, 0.0, 2.0};
  int32_t nfas = 0;
  double beta[5] = {}, total = 0, Z = 0, G = 0;
  // Five columns of three components, prefilled with 9.0 so that an entry left unwritten cannot
  // pass for a cleared one.
  std::vector<double> x(15, 9.0);
  flash::FlashContext ctx(flash::flash_options, 300.0, 50.0);
  ASSERT_EQ(flash::flash_initialise(ctx, -1, 3, z.data(), nfas, beta, x.data(), total, Z, G),
            flash::EVAL_OK);
  const auto& w = ctx.stability.work;
  EXPECT_EQ(total, 3.0);
  EXPECT_EQ(ctx.stability.reduced_nc, 2);
  EXPECT_NEAR(w.feed_z[0], 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(w.feed_z[1], 2.0 / 3.0, 1e-15);
  EXPECT_EQ(w.feed_z[2], 0.0);
  // The map is indexed from 0 but holds component numbers from 1: reduced position 1 gives
  // component 3.
  EXPECT_EQ(w.reduced_to_full[0], 1);
  EXPECT_EQ(w.reduced_to_full[1], 3);
  // Indexed by full component: -1 marks a present one and 0 an absent one.
  EXPECT_EQ(w.component_present[0], -1);
  EXPECT_EQ(w.component_present[1], 0);
  EXPECT_EQ(w.component_present[2], -1);
  EXPECT_EQ(w.component_kind[2], 1);
  EXPECT_EQ(nfas, 1);
  EXPECT_EQ(beta[0], 1.0);
  EXPECT_EQ(x[1], 0.0);  // column 1 holds the feed as passed
  EXPECT_EQ(x[2], 2.0);
  EXPECT_EQ(x[3], 0.0);  // other columns cleared
  EXPECT_NEAR(Z, zfactor(300.0, 50.0, {1.0 / 3.0, 0.0, 2.0 / 3.0}), 1e-12);

  // A reduced-order phase is evaluated as the full set with a zero amount.
  const std::vector<double> xr = {0.3, 0.7};
  int32_t deriv[1] = {1}, option[1] = {0}, reqph[1] = {1}, root[1] = {0};
  double zf[1] = {0.0};
  std::vector<double> lnphi(10), dn(20);
  ASSERT_EQ(stability::phase_properties(ctx.stability, deriv, option, reqph, root, zf, 2, 1, xr.data(), lnphi.data(),
                                        dn.data()),
            stability::EVAL_OK);
  std::vector<double> full_l(3), full_d(9);
  int32_t fr = 0;
  double fz = 0.0;
  // The same phase as xr, spread over the full set: 0.7 moves from reduced position 1 to full
  // position 2.
  const std::vector<double> xf = {0.3, 0.0, 0.7};
  frame::eos_fugacity_lite(1, 1, 0, 3, 300.0, 50.0, xf.data(), fr, fz, full_l.data(), full_d.data());
  EXPECT_EQ(root[0], fr);
  EXPECT_EQ(zf[0], fz);
  EXPECT_EQ(lnphi[0], full_l[0]);
  EXPECT_EQ(lnphi[1], full_l[2]);
  // Both matrices are stored by columns, with leading dimension 2 against 3. Reduced (0,1) at
  // index 2 must equal full (0,2) at index 6, and reduced (1,1) at index 3 must equal full (2,2)
  // at index 8.
  EXPECT_EQ(dn[0 + 2 * 1], full_d[0 + 3 * 2]);
  EXPECT_EQ(dn[1 + 2 * 1], full_d[2 + 3 * 2]);
}

TEST_F(PhaseEvaluation, CountsBeyondTheStorageAreRefused) {
  // Eight components against a package of three; x has room for all eight in five columns, so the
  // caller's arrays are not what limits the call.
  const std::vector<double> z(8, 1.0);
  int32_t nfas = 0;
  double beta[5] = {}, total = 0, Z = 0, G = 0;
  std::vector<double> x(40);
  flash::FlashContext ctx(flash::flash_options, 300.0, 50.0);
  EXPECT_EQ(flash::flash_initialise(ctx, -1, 8, z.data(), nfas, beta, x.data(), total, Z, G),
            flash::EVAL_CAPACITY);
}

// After a volume-form test whose minimisers ran at the pressure scale
// P/(RT), the context still holds the caller's pressure in bar.
TEST_F(PhaseEvaluation, VolumeFormTestLeavesThePressureInBar) {
  const std::vector<double> z = {0.5, 0.0, 0.5};
  int32_t nfas = 0;
  double beta[5] = {}, total = 0, Z = 0, G = 0;
  std::vector<double> x(15);
  flash::flash_options.stab_tm_switch = -1e9;  // second order on every trial
  flash::FlashContext ctx(flash::flash_options, 300.0, 50.0);
  ASSERT_EQ(flash::flash_initialise(ctx, -1, 3, z.data(), nfas, beta, x.data(), total, Z, G),
            flash::EVAL_OK);
  const std::vector<double> xr = {0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0};
  const double b[1] = {1.0};
  // The molar volume Z R T / P in cm3 at 50 bar. P starts at 0, so the 50 bar checked below has to
  // come from the volume.
  double vol[1] = {Z * frame::R_CM3_BAR * 300.0 / 50.0}, P = 0.0, zy = 0.0, tm = 0.0;
  std::vector<double> W(2);
  int status = 0, info = 0;
  stability::stability_test_open(ctx.stability, 1, 2, P, 1, b, xr.data(), vol, W.data(), zy, tm, status, info, 150,
                                 1e-7);
  EXPECT_EQ(status, stability::STABILITY_UNSTABLE);
  EXPECT_NEAR(P, 50.0, 1e-7);
  // Compared exactly, unlike P: the context must hold the very pressure it was built with, not one
  // recovered from the volume.
  EXPECT_EQ(ctx.stability.P, 50.0);
  EXPECT_EQ(ctx.stability.T, 300.0);
  EXPECT_EQ(ctx.stability.tm_volume_flag, 1);
}

}  // namespace
}  // namespace valdrin::testing
