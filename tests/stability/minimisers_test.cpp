// The minimisers of tm reach the same stationary point; the eigen-direction
// check; and the faults mended in the stability test: a second-order run
// never loses what substitution proved, a refined proof is reported, a phase
// without a root is not tested on stale numbers, every loop is bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "stability/phase_evaluation.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::stability;

struct Start {
  int model;
  std::vector<Species> species;
  std::vector<Kij> kij;
  double T, P;
  std::vector<double> z;
};

class Minimisers : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }

  // Loads the package, the one-phase feed z into a stability context on the
  // process-wide options, and its reference potentials.
  void prepare(const Start& s) {
    ASSERT_EQ(load_package(s.model, s.species, s.kij), 1);
    nc_ = static_cast<int>(s.z.size());
    T_ = s.T;
    P_ = s.P;
    z_ = s.z;
    double total = 0, Z = 0, G = 0;
    ctx_.emplace(flash::stability_context(flash::flash_options, T_, P_));
    ASSERT_EQ(load_feed(ctx(), nc_, z_.data(), total, Z, G), EVAL_OK);
    for (int i = 0; i < nc_; ++i) d_.push_back(ctx().work.feed_chem_potential[static_cast<size_t>(i)]);
  }

  StabilityContext& ctx() { return *ctx_; }

  struct Outcome {
    double tm;
    std::vector<double> y;  // normalised trial
    int code;
  };

  Outcome run(const std::string& which, std::vector<double> W, int reqph) {
    double tm = 1e10, Z = 0.0;
    int status = 0, code = 0;
    if (which == "ss") {
      stability_ss(ctx(), P_, nc_, 1, z_.data(), d_.data(), W.data(), reqph, Z, 2000, 1e-10, tm, status, code);
    } else if (which == "flash_tr") {
      stability_second_order(ctx(), nc_, 1, z_.data(), d_.data(), W.data(), reqph, Z, 150, 1e-10, tm, status, code);
    } else if (which == "trust_region") {
      stability_second_order_open(ctx(), nc_, P_, d_.data(), W.data(), reqph, Z, tm, code, 150, 1e-10);
    } else {
      stability_line_search(ctx(), nc_, P_, d_.data(), W.data(), reqph, Z, tm, code, 150, 1e-10);
    }
    double s = 0.0;
    for (double v : W) s += v;
    for (double& v : W) v /= s;
    return {tm, W, code};
  }

  int nc_ = 0;
  double T_ = 0, P_ = 0;
  std::vector<double> z_, d_;
  std::optional<StabilityContext> ctx_;
};

// From the same start every minimiser reaches the same stationary tm and trial.
TEST_P(Minimisers, SameStationaryPoint) {
  struct Case {
    std::vector<double> z, start;
    int reqph;
  };
  // A liquid feed with a vapour-like trial, and a vapour feed with a liquid-like trial.
  for (const Case& c : {Case{{0.5, 0.5}, {0.99, 0.01}, -1}, Case{{0.88, 0.12}, {0.25, 0.75}, 1}}) {
    reset_library_state();
    d_.clear();
    prepare({GetParam(), {methane(), n_butane()}, {}, 300.0, 50.0, c.z});
    flash::flash_options.stab_tm_switch = -1e9;  // no early stop of the line search
    const Outcome ss = run("ss", c.start, c.reqph);
    ASSERT_LT(ss.tm, -1e-4) << c.z[0];
    for (const std::string which : {"flash_tr", "trust_region", "line_search"}) {
      const Outcome o = run(which, c.start, c.reqph);
      EXPECT_NEAR(o.tm, ss.tm, 1e-9) << which << " z1 " << c.z[0];
      for (int i = 0; i < nc_; ++i)
        EXPECT_NEAR(o.y[static_cast<size_t>(i)], ss.y[static_cast<size_t>(i)], 1e-5) << which << " z1 " << c.z[0];
      // A stationary point of tm is an independent proof: its distance is negative.
      EXPECT_LT(tangent_plane_distance(T_, P_, z_, o.y), -1e-5) << which;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Minimisers, ::testing::Values(MODEL_NO_PR, MODEL_NO_PCSAFT),
                         [](const ::testing::TestParamInfo<int>& i) { return model_label(i.param); });

class StabilityFaults : public Minimisers {};

// Smallest eigenvalue of the alpha-Hessian of tm at a binary phase x:
// B = I + s s^T D (s = sqrt x), from the model's composition derivatives.
double smallest_eigenvalue(double T, double P, const std::vector<double>& x) {
  std::vector<double> lnphi(2), D(4);
  int32_t root = 0;
  double Z = 0;
  const int32_t nc = 2;
  frame::eos_fugacity_lite(1, 0, 0, nc, T, P, x.data(), root, Z, lnphi.data(), D.data());
  const double s1 = std::sqrt(x[0]), s2 = std::sqrt(x[1]);
  const double a = 1 + s1 * s1 * D[0], b = s1 * s2 * D[2], c = 1 + s2 * s2 * D[3];
  return 0.5 * (a + c) - std::sqrt(0.25 * (a - c) * (a - c) + b * b);
}

// For a binary the alpha-Hessian at the phase has the eigenvalue 1 (along
// sqrt x) and one other; the check follows the softest direction when that
// one is the smaller in magnitude and at most 0.3.
TEST_F(StabilityFaults, EigenDirectionFlagsAPhaseInsideTheSpinodal) {
  prepare({MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}}, 323.15, 10.0, {0.5, 0.5}});
  // A water-rich phase just inside the spinodal: its second eigenvalue is in (-0.9, -0.05).
  std::vector<double> inside;
  for (double xh = 1e-6; xh < 0.5 && inside.empty(); xh *= 1.05) {
    const double e = smallest_eigenvalue(T_, P_, {1.0 - xh, xh});
    if (e < -0.05 && e > -0.9) inside = {1.0 - xh, xh};
  }
  ASSERT_FALSE(inside.empty());
  std::vector<double> W(2, 0.0);
  double Z = 0.0, tm = 0.0;
  int result = STABILITY_STABLE, code = -1;
  eigen_direction_check(ctx(), 2, 1, inside.data(), W.data(), Z, 50, 0.0, tm, result, code);
  EXPECT_EQ(result, STABILITY_UNSTABLE) << "code " << code << " tm " << tm;
  EXPECT_LT(tm, -1e-8);
  EXPECT_LT(tangent_plane_distance(T_, P_, inside, W), -1e-8);

  // Water with a trace of hexane is outside the spinodal (and stable): passed.
  const std::vector<double> outside = {0.9999999, 0.0000001};
  ASSERT_GT(smallest_eigenvalue(T_, P_, outside), 0.0);
  result = STABILITY_STABLE;
  eigen_direction_check(ctx(), 2, 1, outside.data(), W.data(), Z, 50, 0.0, tm, result, code);
  EXPECT_EQ(result, STABILITY_STABLE);
}

// A trial that substitution converged to an unstable point is not lost by a
// second-order run that starts at its solution.
TEST_F(StabilityFaults, SecondOrderKeepsWhatSubstitutionProved) {
  prepare({MODEL_NO_PR, {methane(), n_butane()}, {}, 300.0, 50.0, {0.5, 0.5}});
  std::vector<double> W = {0.9, 0.1};
  double tm_ss = 0.0, Z = 0.0;
  int status = 0, code = 0;
  stability_ss(ctx(), P_, 2, 1, z_.data(), d_.data(), W.data(), -1, Z, 2000, 1e-12, tm_ss, status, code);
  ASSERT_LT(tm_ss, -1e-3);
  for (int linesearch : {0, 1}) {
    std::vector<double> w = W;
    double tm = 0.0, zy = Z;
    int info = 0;
    if (linesearch)
      stability_line_search(ctx(), 2, P_, d_.data(), w.data(), -1, zy, tm, info, 150, 1e-7);
    else
      stability_second_order_open(ctx(), 2, P_, d_.data(), w.data(), -1, zy, tm, info, 150, 1e-7);
    EXPECT_LT(tm, 0.0) << linesearch;
    EXPECT_NEAR(tm, tm_ss, 1e-10) << linesearch;
    EXPECT_NEAR(w[0], W[0], 1e-6) << linesearch;
    EXPECT_GT(zy, 0.0) << linesearch;
  }
}

// At stab_level 2 the best trial of the loop is refined once; a refined tm
// below the threshold proves instability even when the loop's tm did not.
TEST_F(StabilityFaults, RefinedProofIsReportedUnstable) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  auto set = [](int code, double value) {
    const int32_t n = 1, typ = code, idx = 0;
    SETPARAMETER(&n, &typ, &idx, &value);
  };
  const std::vector<double> z = {0.3, 0.7};
  set(-13, 1);     // one substitution step per trial
  set(-16, -1e6);  // the loop never stops early and the best trial goes on to second order
  set(-15, -1e6);
  set(-12, 1);
  set(-13, 1);
  const TangentResult loop = tangent_check(300.0, 50.0, z);
  ASSERT_LT(loop.tm, 0.0);
  set(-12, 3);
  set(-15, -1e-8);
  set(-16, -1e9);
  const TangentResult converged = tangent_check(300.0, 50.0, z);
  ASSERT_LT(converged.tm, loop.tm - 1e-3);  // the refined minimum is below the loop's
  const double threshold = 0.5 * (loop.tm + converged.tm);
  set(-12, 2);
  set(-16, -1e6);
  set(-15, threshold);  // the loop's best alone is above the threshold
  const TangentResult refined = tangent_check(300.0, 50.0, z);
  EXPECT_EQ(refined.status, STABILITY_UNSTABLE);
  EXPECT_LT(refined.tm, threshold);
  EXPECT_LT(tangent_plane_distance(300.0, 50.0, z, refined.trial), 0.0);
}

// A phase the dispatch cannot evaluate (no root) gives no test, never a
// verdict from stale numbers; a trial without a root gives no result.
TEST_F(StabilityFaults, NoRootIsNotAPhase) {
  prepare({MODEL_NO_PR, {methane(), n_butane()}, {}, 300.0, 50.0, {0.5, 0.5}});
  const double nan = std::nan("");
  ctx().T = nan;
  std::vector<double> W = {0.9, 0.1};
  double tm = 0.0, Z = 0.0;
  int status = 0, code = 0;
  stability_ss(ctx(), P_, 2, 1, z_.data(), d_.data(), W.data(), -1, Z, 10, 1e-10, tm, status, code);
  EXPECT_EQ(code, TM_MIN_FAILED);
  EXPECT_EQ(tm, 1e10);
  double P = P_, zphase[1] = {0.0}, zy = 0.0;
  int info = 0;
  const double beta[1] = {1.0};
  stability_test_open(ctx(), 0, 2, P, 1, beta, z_.data(), zphase, W.data(), zy, tm, status, info, 150, 1e-7);
  EXPECT_EQ(status, STABILITY_FAILED);
  EXPECT_TRUE(std::isnan(tm));
  int np = 1;
  double Zs[6] = {};
  std::vector<double> x(10, 0.0);
  x[0] = x[1] = 0.5;
  double b5[5] = {1.0};
  int result = 0;
  stability_test(ctx(), 0, 2, np, b5, x.data(), Zs, 4, 0.25, 1e-10, 1e-7, result);
  EXPECT_EQ(result, STABILITY_FAILED);
  EXPECT_EQ(np, 1);
}

// The minimisers and the check stop within their iteration limits, whatever the start.
TEST_F(StabilityFaults, EveryLoopIsBounded) {
  prepare({MODEL_NO_PR, {methane(), n_butane()}, {}, 300.0, 50.0, {0.5, 0.5}});
  for (int maxit : {1, 3}) {
    for (int which = 0; which < 3; ++which) {
      std::vector<double> W = {1e-12, 1.0};
      double tm = 0.0, Z = 0.0;
      int info = 0, status = 0;
      const int before = frame::eos_fugacity_lite_calls;
      if (which == 0) stability_second_order_open(ctx(), 2, P_, d_.data(), W.data(), 1, Z, tm, info, maxit, 1e-14);
      if (which == 1) stability_line_search(ctx(), 2, P_, d_.data(), W.data(), 1, Z, tm, info, maxit, 1e-14);
      if (which == 2)
        stability_second_order(ctx(), 2, 1, z_.data(), d_.data(), W.data(), 1, Z, maxit, 1e-14, tm, status, info);
      const int calls = frame::eos_fugacity_lite_calls - before;
      // One evaluation with the Hessian and at most 50 attempts (or one line search of 10 maxit) per iteration.
      EXPECT_LE(calls, maxit * 52 + 2) << which;
      EXPECT_TRUE(std::isfinite(tm)) << which;
    }
  }
}

}  // namespace
}  // namespace valdrin::testing
