// TANGENTCHECK on nearly pure feeds inside their narrow two-phase band: the
// phase that forms (a liquid of nearly the feed's composition from a vapour,
// or a vapour from a liquid) lies on the feed's other root, within 1e-2 or
// less of it in composition, and the test must find it in both its pressure
// and its volume form. The feed's instability and its incipient phase are
// found independently by the judge of tangent_judge.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/valdrin.h"
#include "library_state.hpp"
#include "near_pure_states.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr double kR = 83.14462618;  // cm3 bar / (mol K)

class NearPureTrials : public NearPurePackageTest<BandState> {
 protected:
  void SetUp() override {
    NearPurePackageTest::SetUp();
    if (HasFatalFailure()) return;
    const BandState& s = GetParam();
    judged_ = lowest_trial(s.T, s.P, s.z);
    ASSERT_LT(judged_.tm, kJudgeUnstable) << "the state is not inside the band";
  }

  // The trial of the test is the judge's incipient phase: the same
  // distance, the same composition, on the judge's root (not the feed's).
  void expect_the_incipient_phase(const TangentResult& r, double tm_tolerance, double x_tolerance) const {
    const BandState& s = GetParam();
    EXPECT_EQ(r.status, stability::STABILITY_UNSTABLE);
    EXPECT_NEAR(r.tm, judged_.tm, tm_tolerance * std::fabs(judged_.tm));
    ASSERT_EQ(r.trial.size(), s.z.size());
    double apart = 0.0;
    for (size_t i = 0; i < s.z.size(); ++i) apart = std::max(apart, std::fabs(r.trial[i] - judged_.x[i]));
    EXPECT_LT(apart, x_tolerance);
    const double Z_trial = zfactor(s.T, s.P, r.trial, judged_.root);
    EXPECT_GT(std::fabs(std::log(Z_trial / zfactor(s.T, s.P, s.z))), 0.1) << "the trial is on the feed's root";
  }

  JudgedTrial judged_;
  ScopedTempDir dir_;
};

TEST_P(NearPureTrials, ThePressureFormFindsTheIncipientPhase) {
  const BandState& s = GetParam();
  expect_the_incipient_phase(tangent_check(s.T, s.P, s.z), 1e-6, 1e-6 + 1e-3 * std::fabs(judged_.tm));
}

// The volume form tests the feed at the volume of its root of lower Gibbs
// energy at P; its tangent plane is that of the feed at P.
TEST_P(NearPureTrials, TheVolumeFormFindsTheIncipientPhase) {
  const BandState& s = GetParam();
  const double V = zfactor(s.T, s.P, s.z) * kR * s.T / s.P;
  const TangentResult r = tangent_check(1, s.T, 0.0, {1.0}, {s.z}, {V});
  // The pressure of that volume is P to the precision of the density root
  // (1e-7 of it), far inside the band (1e-5 of P and more wide).
  EXPECT_NEAR(r.P, s.P, 1e-6 * s.P);
  // The volume form's distance is a distance of its own (of the trial at a
  // fixed volume against the tested phase's Helmholtz energy): it agrees in
  // sign and to first order with the judge's, within 10 % at these states,
  // and its trial lies within 1e-2 of the judge's (1.1e-3 in methane at
  // 188.4 K, near methane's critical point, where the minimiser stops at its
  // iteration limit).
  expect_the_incipient_phase(r, 0.1, 1e-2);
}

// The root test: the two roots of n-butane at 419.6 K (Z 0.21 and 0.43) are
// two phases; a composition change on one root (0.206 to 0.209) is not; a Z
// that is not a positive finite number leaves the decision to composition.
TEST(SameRoot, TellsRootsApartAndLeavesUnknownZToComposition) {
  struct Row {
    double Z, Zk;
    bool same;
  };
  const double nan = std::nan("");
  const Row rows[] = {{0.206, 0.428, false}, {0.428, 0.206, false}, {0.206, 0.2086, true},
                      {0.5, 0.5 * std::exp(0.099), true}, {0.5, 0.5 * std::exp(0.101), false},
                      {nan, 0.4, true}, {0.4, nan, true}, {-0.2, 0.4, true}, {0.0, 0.4, true},
                      {0.4, 0.0, true}, {INFINITY, 0.4, true}, {0.4, -INFINITY, true}};
  for (const Row& r : rows) EXPECT_EQ(stability::same_root(r.Z, r.Zk), r.same) << r.Z << " " << r.Zk;
}

INSTANTIATE_TEST_SUITE_P(States, NearPureTrials, ::testing::ValuesIn(band_states()),
                         [](const ::testing::TestParamInfo<BandState>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
