// Faults of the flash algorithm as first designed that the code mends: the volume form
// keeps its phase volumes and the pressure right, singular systems and
// non-finite steps end a split with a failure code, a test that could not
// be made proves nothing, divisions by zero are guarded, a dropped phase
// does not break the mass balance, phases that are no equilibrium are
// never handed out, a start from the feed twice ends as the feed's stability
// test leads, and a trace component too small to be a split variable ends at
// equal fugacities.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "flash/flash_start.hpp"
#include "flash/phase_split.hpp"
#include "flash_fixture.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

size_t at(int i) { return static_cast<size_t>(i); }

class MendedFaults : public FlashTest {
 protected:
  // Loads the feed z into a new flash context as two equal phases (shares 0.5).
  void two_equal_phases(double T, double P, const std::vector<double>& z) {
    int32_t nfas = 2;
    std::vector<double> beta(5), x(z.size() * 5);
    double total = 0, Z = 0, G = 0;
    ctx_.emplace(flash::flash_options, T, P);
    ASSERT_EQ(flash::flash_initialise(*ctx_, 0, static_cast<int>(z.size()), z.data(), nfas, beta.data(), x.data(),
                                      total, Z, G),
              flash::EVAL_OK);
  }

  std::optional<flash::FlashContext> ctx_;
};

bool all_finite(const double* v, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The volume forms leave the flash at the real pressure, and the volumes
// they keep are those of the phases found (also of the phase added last).
TEST_F(MendedFaults, VolumeFormKeepsPressureAndPhaseVolumes) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const double T = 300.0, P = 50.0;
  for (int alg : {1, 2, 3}) {
    SCOPED_TRACE("iopt_alg " + std::to_string(alg));
    set_option(-1, alg);
    flash::FlashContext st(flash::flash_options, T, P);
    const std::vector<double> z = {0.5, 0.5};
    int32_t type[5];
    double beta[5], x[10], zf[5];
    flash::FlashResult r{0, type, zf, beta, x, 0};
    flash::open_structure_flash(st, 2, z.data(), r);
    ASSERT_EQ(r.iretc, 0);
    ASSERT_EQ(r.nfas, 2);
    EXPECT_EQ(st.stability.P, P);
    EXPECT_EQ(st.stability.T, T);
    for (int k = 0; k < st.phase_count; ++k) {
      const double* xk = st.stability.work.phase_x.data() + at(k) * 2;
      std::vector<double> lnphi(2), d(4);
      int32_t root = 0;
      double Z = 0.0;
      frame::eos_fugacity_lite(0, 0, 0, 2, T, P, xk, root, Z, lnphi.data(), d.data());
      const double V = Z * flash::FLASH_R * T * st.phase_beta[k] / P;
      EXPECT_NEAR(st.phase_volume[k], V, 1e-6 * V) << "phase " << k;
    }
  }
}

// Two equal phases make the Newton systems of the volume forms singular:
// each split ends with its failure code on the mole numbers it started from.
TEST_F(MendedFaults, SingularVolumeFormSystemsEndTheSplitWithAFailureCode) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const double T = 300.0, P = 150.0;
  const std::vector<double> z = {0.5, 0.5};
  two_equal_phases(T, P, z);
  std::vector<double> lnphi(2), d(4);
  int32_t root = 0;
  double Z = 0.0;
  frame::eos_fugacity_lite(0, 0, 0, 2, T, P, z.data(), root, Z, lnphi.data(), d.data());
  double V[5] = {};
  std::vector<double> conc(10);
  for (int k = 0; k < 2; ++k) {
    V[k] = Z * flash::FLASH_R * T * 0.5 / P;
    for (int i = 0; i < 2; ++i) conc[at(i + 2 * k)] = 0.5 * z[at(i)] / V[k];
  }
  double G = 0.0;
  EXPECT_EQ(flash::second_order_split_volume(*ctx_, 2, 2, conc.data(), V, G, 150, 1e-10),
            flash::VOLUME_SPLIT_FAILED);
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(ctx_->stability.work.phase_x[at(e)], 0.25, 1e-15);

  two_equal_phases(T, P, z);
  flash::FlashWorkStorage& w = ctx_->work;
  double Zp[6] = {};
  EXPECT_EQ(flash::second_order_split_alt(*ctx_, 2, 2, ctx_->stability.work.feed_z.data(), w.phase_distribution.data(),
                                          Zp, G, 150, 1e-10),
            flash::SPLIT_EVALUATION_FAILED);
  EXPECT_TRUE(all_finite(w.phase_distribution.data(), 4));
  EXPECT_TRUE(all_finite(ctx_->phase_beta, 2));
}

// Non-finite composition derivatives: the second-order split ends with its
// failure code, and the flash reports failure with NaN phases, never success.
TEST_F(MendedFaults, NonFiniteNewtonStepEndsTheSplitAndFailsTheFlash) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  install_margules_model_without_derivatives(2.5);
  const std::vector<double> z = {0.4, 0.6};
  two_equal_phases(300.0, 10.0, z);
  flash::FlashWorkStorage& w = ctx_->work;
  // Shares of a split in progress.
  const double theta[4] = {0.9, 0.2, 0.1, 0.8};
  for (int e = 0; e < 4; ++e) w.phase_distribution[at(e)] = theta[e];
  int np = 2;
  double Z[6] = {0.01, 0.01}, G = 0.0;
  EXPECT_EQ(flash::second_order_split(*ctx_, 2, np, ctx_->stability.work.feed_z.data(),
                                      w.phase_distribution.data(), Z, G, 150, 0.25, 1e-10, 1e-10),
            flash::SPLIT_EVALUATION_FAILED);
  const FlashOutcome r = isosplit(300.0, 10.0, z);
  EXPECT_LT(r.iretc, 0);
  EXPECT_EQ(r.nfas, 0);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(std::isnan(r.beta[at(k)]));
}

// A phase set whose stability test cannot be made is not stable: the flash
// fails. A flash whose evaluations stop working at any point either fails
// with NaN phases or, when what it had already found suffices, returns the
// right split; never anything else.
TEST_F(MendedFaults, EvaluationFailuresAreNeverTakenForResults) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  const std::vector<double> z = {0.2, 0.3, 0.5}, K = {3.0, 1.2, 0.4};
  install_constant_k_model(K);
  const FlashOutcome right = isosplit(300.0, 10.0, z);
  ASSERT_EQ(right.iretc, 0);
  // The feed evaluates once (the flash's own evaluation), then nothing does.
  install_failing_model(K, 1);
  EXPECT_EQ(isosplit(300.0, 10.0, z).iretc, flash::FLASH_STABILITY_FAILED);
  install_failing_model(K, 0);
  EXPECT_EQ(isosplit(300.0, 10.0, z).iretc, flash::FLASH_EVALUATION_FAILED);
  int failed = 0;
  for (int good = 2; good < 40; ++good) {
    SCOPED_TRACE("good calls " + std::to_string(good));
    install_failing_model(K, good);
    const FlashOutcome r = isosplit(300.0, 10.0, z);
    if (r.iretc < 0) {
      ++failed;
      EXPECT_EQ(r.nfas, 0);
      for (double v : r.x) EXPECT_TRUE(std::isnan(v));
    } else {
      ASSERT_EQ(r.iretc, 0);
      EXPECT_EQ(r.nfas, 2);
      for (size_t e = 0; e < r.x.size(); ++e) EXPECT_NEAR(r.x[e], right.x[e], 1e-9);
    }
  }
  EXPECT_GT(failed, 0);
}

// The extrapolation of successive substitution recovers the coefficients of
// a two-term recurrence and gives zero coefficients (no extrapolation) where
// its 2 x 2 system is singular, also in the uncoupled form (C12 = 0).
TEST_F(MendedFaults, AccelerationCoefficientsAndTheirSingularCases) {
  const std::vector<double> u1 = {1.0, -2.0, 0.5, 3.0, 100.0}, u2 = {0.3, 1.0, -1.5, 0.2, -100.0};
  const std::vector<int32_t> flags = {0, 0, 0, 0, 1};  // the last entry does not count
  const double m1 = 0.3, m2 = -1.1;
  std::vector<double> u3(5);
  for (size_t i = 0; i < 5; ++i) u3[i] = -m2 * u2[i] - m1 * u1[i];
  u3[4] = 1e6;
  double mu1 = 0, mu2 = 0;
  flash::acceleration_coefficients(5, u1.data(), u2.data(), u3.data(), flags.data(), mu1, mu2);
  EXPECT_NEAR(mu1, m1, 1e-12);
  EXPECT_NEAR(mu2, m2, 1e-12);
  // Orthogonal steps (C12 = 0).
  const std::vector<double> v1 = {1.0, 0.0, 0.0}, v2 = {0.0, 2.0, 0.0}, v3 = {-0.5, 0.5, 0.0};
  const std::vector<int32_t> none = {0, 0, 0};
  flash::acceleration_coefficients(3, v1.data(), v2.data(), v3.data(), none.data(), mu1, mu2);
  EXPECT_NEAR(mu1, 0.5, 1e-15);
  EXPECT_NEAR(mu2, -0.25, 1e-15);
  // C12 = 0 and C11 C22 = 0: a vanishing step vector.
  const std::vector<double> zero = {0.0, 0.0, 0.0};
  flash::acceleration_coefficients(3, zero.data(), v2.data(), v3.data(), none.data(), mu1, mu2);
  EXPECT_EQ(mu1, 0.0);
  EXPECT_EQ(mu2, 0.0);
  // Parallel steps: singular in the scaled form.
  flash::acceleration_coefficients(3, v1.data(), v1.data(), v3.data(), none.data(), mu1, mu2);
  EXPECT_EQ(mu1, 0.0);
  EXPECT_EQ(mu2, 0.0);
}

// A phase without amount in the second-order split: no division by zero; the
// phase check drops it and the split ends with the remaining phase.
TEST_F(MendedFaults, PhaseWithoutAmountInTheSecondOrderSplit) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  two_equal_phases(300.0, 50.0, {0.5, 0.5});
  flash::FlashWorkStorage& w = ctx_->work;
  const double theta[4] = {1.0, 1.0, 0.0, 0.0};
  for (int e = 0; e < 4; ++e) w.phase_distribution[at(e)] = theta[e];
  int np = 2;
  double Z[6] = {}, G = 0.0;
  EXPECT_EQ(flash::second_order_split(*ctx_, 2, np, ctx_->stability.work.feed_z.data(),
                                      w.phase_distribution.data(), Z, G, 150, 0.25, 1e-10, 1e-7),
            flash::SPLIT_CONVERGED);
  EXPECT_EQ(np, 1);
  EXPECT_EQ(w.phase_distribution[0], 1.0);
  EXPECT_EQ(w.phase_distribution[1], 1.0);
  EXPECT_TRUE(all_finite(ctx_->phase_beta, 1));
}

// Dropping a vanishing phase hands its amount to the phases that remain.
TEST_F(MendedFaults, DroppedPhaseKeepsTheMassBalance) {
  const double z[2] = {0.4, 0.6};
  // Two phases that balance the feed together with a third of 1e-10 mol that was dropped.
  const double beta[2] = {0.5, 0.5 - 1e-10};
  const double x[4] = {0.6, 0.4, 0.2 - 1e-10, 0.8 + 1e-10};
  double theta[4];
  flash::phase_vectors(2, 2, z, beta, x, theta);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(theta[i] + theta[i + 2], 1.0, 1e-15);
}

// Phases that are not in equilibrium are never handed out as a result.
TEST_F(MendedFaults, ClosingCheckRejectsPhasesOutOfEquilibrium) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const std::vector<double> z = {0.5, 0.5};
  two_equal_phases(300.0, 50.0, z);
  flash::FlashWorkStorage& w = ctx_->work;
  // A split of the feed into 0.8 and 0.2 methane: no equilibrium at 300 K, 50 bar.
  const double theta[4] = {0.8, 0.2, 0.2, 0.8};
  for (int e = 0; e < 4; ++e) w.phase_distribution[at(e)] = theta[e];
  int32_t type[5];
  double beta[5], x[10], Z[5];
  flash::FlashResult result{0, type, Z, beta, x, 0};
  EXPECT_FALSE(flash::final_phase_results(*ctx_, 2, z.data(), result, 1.0));
  // The converged split passes it.
  const FlashOutcome r = isosplit(300.0, 50.0, z);
  ASSERT_EQ(r.iretc, 0);
  EXPECT_EQ(r.nfas, 2);
}

// The two-phase start (option -2 = 0) begins from two phases that both are
// the feed. It ends where the stability test of the feed leads: one phase
// where the feed is stable (never the feed twice), the split of the default
// start where it is not; with either driver and either split form.
TEST_F(MendedFaults, TwoPhaseStartEndsAsTheStabilityTestSays) {
  struct Case {
    int model;
    double T, P;
    int nfas;
  };
  const std::vector<double> z = {0.5, 0.3, 0.2};
  for (const Case& c : {Case{MODEL_NO_PR, 400.0, 1.0, 1}, Case{MODEL_NO_PR, 250.0, 20.0, 2},
                        Case{MODEL_NO_PCSAFT, 400.0, 1.0, 1}, Case{MODEL_NO_PCSAFT, 250.0, 20.0, 2}})
    for (int alg : {4, 1, 0}) {
      SCOPED_TRACE(model_label(c.model) + " at " + std::to_string(c.T) + " K, iopt_alg " + std::to_string(alg));
      reset_library_state();
      ASSERT_EQ(load_package(c.model, {methane(), n_butane(), n_decane()}), 1);
      set_option(-1, alg);
      const FlashOutcome from_feed = isosplit(c.T, c.P, z);
      set_option(-2, 0);
      const FlashOutcome r = isosplit(c.T, c.P, z);
      ASSERT_EQ(r.iretc, 0);
      ASSERT_EQ(r.nfas, c.nfas);
      const EquilibriumCheck e = check_equilibrium(c.T, c.P, z, r, 1e-300);
      EXPECT_LE(e.max_dlnf, 1e-6) << e.describe();
      EXPECT_FALSE(e.tm < -1e-8 && e.tangent_status != 3) << e.describe();
      if (c.nfas == 2) {
        double d = 0.0;
        for (int i = 0; i < 3; ++i) d += std::fabs(r.x_of(i, 0) - r.x_of(i, 1));
        EXPECT_GT(d, 0.1);
      }
      ASSERT_EQ(from_feed.nfas, c.nfas);
      for (int k = 0; k < c.nfas; ++k) {
        EXPECT_NEAR(r.beta[at(k)], from_feed.beta[at(k)], 1e-8);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.x_of(i, k), from_feed.x_of(i, k), 1e-8);
      }
    }
}

// A component whose share in a phase is too small to be a variable of the
// second-order split still ends at equal fugacities: here n-decane at
// 1.35e-13 in a vapour of 1.7e-5 of the feed, next to a PC-SAFT liquid. Its
// amount agrees with the volume-form split, which moves every amount.
TEST_F(MendedFaults, TraceComponentOfASplitEndsAtEqualFugacities) {
  ASSERT_EQ(load_package(MODEL_NO_PCSAFT, {methane(), n_butane(), n_decane()}), 1);
  const double T = 154.96401037511924, P = 7.4855557219168603;
  const std::vector<double> z = {0.24771246079869652, 0.36255411224382933, 0.38973342695747426};
  set_option(-1, 1);
  const FlashOutcome volume_form = isosplit(T, P, z);
  set_option(-1, 4);
  const FlashOutcome r = isosplit(T, P, z);
  for (const FlashOutcome* o : {&r, &volume_form}) {
    ASSERT_EQ(o->iretc, 0);
    ASSERT_EQ(o->nfas, 2);
    ASSERT_EQ(o->type[0], flash::PHASE_TYPE_VAPOUR);
    EXPECT_LT(o->beta[0], 1e-4);
    const EquilibriumCheck c = check_equilibrium(T, P, z, *o, 1e-300);
    EXPECT_LE(c.max_dlnf, 1e-6) << c.describe();
  }
  EXPECT_LT(r.x_of(2, 0), 1e-12);
  EXPECT_NEAR(r.x_of(2, 0) / volume_form.x_of(2, 0), 1.0, 1e-6);
}

}  // namespace
}  // namespace valdrin::testing
