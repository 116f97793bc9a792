// The tm objective: gradient and Hessian in alpha against central
// differences in the pressure and the volume form, and the value at a
// scaled tested composition.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "library_state.hpp"
#include "stability/phase_evaluation.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

struct ObjectiveCase {
  std::string name;
  int model;
  std::vector<Species> species;
  std::vector<Kij> kij;
  double T, P;
  std::vector<double> z, W;
  int reqph;
};

void PrintTo(const ObjectiveCase& c, std::ostream* os) { *os << c.name; }

std::vector<ObjectiveCase> objective_cases() {
  return {
      {"PR_methane_butane_vapour_trial", MODEL_NO_PR, {methane(), n_butane()}, {}, 300.0, 50.0, {0.5, 0.5},
       {0.9, 0.12}, -1},
      {"SRK_three_liquid_trial", MODEL_NO_SRK, {methane(), n_butane(), n_hexane()}, {{1, 3, 0.02}}, 320.0, 60.0,
       {0.4, 0.3, 0.3}, {0.2, 0.5, 0.6}, 1},
      {"CPA_water_hexane_aqueous_trial", MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}}, 323.15, 10.0,
       {0.5, 0.5}, {0.97, 0.004}, 1},
      {"PCSAFT_methane_butane_liquid_trial", MODEL_NO_PCSAFT, {methane(), n_butane()}, {}, 300.0, 50.0, {0.5, 0.5},
       {0.3, 0.8}, 1},
      {"PCSAFT_water_methane_associating", MODEL_NO_PCSAFT, {water(), methane()}, {}, 350.0, 30.0, {0.3, 0.7},
       {0.6, 0.2}, 1},
  };
}

class Objective : public ::testing::TestWithParam<ObjectiveCase> {
 protected:
  void SetUp() override {
    reset_library_state();
    const ObjectiveCase& c = GetParam();
    ASSERT_EQ(load_package(c.model, c.species, c.kij), 1);
    nc_ = static_cast<int>(c.z.size());
    double total = 0, Z = 0, G = 0;
    ctx_.emplace(flash::stability_context(flash::flash_options, c.T, c.P));
    ASSERT_EQ(stability::load_feed(*ctx_, nc_, c.z.data(), total, Z, G), stability::EVAL_OK);
    // Reference potentials of the tested phase, in both conventions.
    d_.assign(static_cast<size_t>(nc_), 0.0);
    std::vector<double> lnphi(d_.size()), D(d_.size() * d_.size());
    int32_t root = 0;
    double Zt = 0;
    stability::trial_phase_properties(*ctx_, 0, 0, 0, root, c.P, Zt, nc_, c.z.data(), lnphi.data(), D.data());
    ASSERT_NE(root, 0);
    for (int i = 0; i < nc_; ++i) d_[static_cast<size_t>(i)] = std::log(c.z[static_cast<size_t>(i)]) + lnphi[static_cast<size_t>(i)];
    // Volume form: the tested phase as one mole in its volume.
    const double V = Zt * frame::R_CM3_BAR * c.T / c.P;
    double p = 0.0;
    dv_.assign(d_.size(), 0.0);
    std::vector<double> M(D.size());
    ASSERT_EQ(stability::volume_phase_properties(*ctx_, 0, nc_, V, c.z.data(), p, dv_.data(), M.data()), 0);
    pref_ = p;
    EXPECT_NEAR(frame::R_CM3_BAR * c.T * p, c.P, 1e-7 * c.P);
  }
  void TearDown() override { reset_library_state(); }

  // tm at alpha; the gradient and Hessian land in the work storage.
  double tm_at(const std::vector<double>& alpha, bool volume, int order = 2) {
    const ObjectiveCase& c = GetParam();
    auto& w = ctx_->work;
    std::vector<double> W(alpha.size());
    for (size_t i = 0; i < alpha.size(); ++i) {
      w.trial_alpha[i] = alpha[i];
      W[i] = 0.25 * alpha[i] * alpha[i];
    }
    double Z = 0.0, tm = 0.0;
    if (volume)
      stability::trial_tm_volume(*ctx_, order, nc_, pref_, dv_.data(), W.data(), Z, tm);
    else
      stability::trial_tm_pressure(*ctx_, order, c.reqph, 0, nc_, d_.data(), W.data(), Z, tm);
    return tm;
  }

  void check_derivatives(bool volume) {
    const ObjectiveCase& c = GetParam();
    if (volume) {
      // A trial volume that holds the trial at a liquid-like or vapour-like density.
      double s = 0.0;
      for (double v : c.W) s += v;
      ctx_->trial_volume = s * zfactor(c.T, c.P, c.W, c.reqph) * frame::R_CM3_BAR * c.T / c.P;
    }
    std::vector<double> alpha(c.W.size());
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = 2.0 * std::sqrt(c.W[i]);
    const size_t n = alpha.size();
    tm_at(alpha, volume);
    const std::vector<double> g(ctx_->work.trial_gradient.begin(),
                                ctx_->work.trial_gradient.begin() + static_cast<long>(n));
    const std::vector<double> H(ctx_->work.trial_hessian.begin(),
                                ctx_->work.trial_hessian.begin() + static_cast<long>(n * n));
    const std::string form = volume ? "volume " : "pressure ";
    for (size_t j = 0; j < n; ++j) {
      const double h = 1e-4 * alpha[j];
      auto at = [&](double a) {
        std::vector<double> x = alpha;
        x[j] = a;
        return x;
      };
      const double num = central_difference([&](double a) { return tm_at(at(a), volume, 0); }, alpha[j], h);
      expect_derivative(g[j], num, 1e-7, 1e-11, form + "dtm/dalpha " + std::to_string(j + 1));
      for (size_t i = 0; i < n; ++i) {
        const double hij = central_difference(
            [&](double a) {
              tm_at(at(a), volume, 1);
              return ctx_->work.trial_gradient[i];
            },
            alpha[j], h);
        expect_derivative(H[i + j * n], hij, 1e-6, 1e-9,
                          form + "d2tm/dalpha " + std::to_string(i + 1) + "," + std::to_string(j + 1));
      }
    }
  }

  int nc_ = 0;
  std::optional<stability::StabilityContext> ctx_;
  std::vector<double> d_, dv_;
  double pref_ = 0.0;
};

TEST_P(Objective, PressureFormGradientAndHessian) { check_derivatives(false); }

TEST_P(Objective, VolumeFormGradientAndHessian) { check_derivatives(true); }

// At W = S x of the tested phase itself: tm = 1 - S + S ln S, whatever the model.
TEST_P(Objective, ScaledTestedComposition) {
  const ObjectiveCase& c = GetParam();
  for (double S : {0.25, 1.0, 3.0}) {
    std::vector<double> alpha(c.z.size());
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = 2.0 * std::sqrt(S * c.z[i]);
    double Z = 0.0, tm = 0.0;
    std::vector<double> W(alpha.size());
    for (size_t i = 0; i < W.size(); ++i) W[i] = S * c.z[i];
    ctx_->work.trial_alpha.assign(ctx_->work.trial_alpha.size(), 0.0);
    for (size_t i = 0; i < alpha.size(); ++i) ctx_->work.trial_alpha[i] = alpha[i];
    stability::trial_tm_pressure(*ctx_, 1, 0, 0, nc_, d_.data(), W.data(), Z, tm);
    EXPECT_NEAR(tm, 1.0 - S + S * std::log(S), 1e-11) << "S " << S;
    for (int i = 0; i < nc_; ++i) EXPECT_NEAR(ctx_->work.trial_q[static_cast<size_t>(i)], std::log(S), 1e-11);
  }
}

// The model's derivatives evaluated ahead at a gradient-only point: the
// Hessian in the work storage (which a minimiser still uses for its next
// step from the last point) is left as it was, tm and the gradient are
// those of the plain call, and a Hessian asked next at the same point is the
// one a fresh calculation gives, without calling the model again; at
// another temperature, pressure or root request the model is called.
TEST_P(Objective, HessianTermsEvaluatedAheadLeaveTheHessianAndServeTheNextCall) {
  const ObjectiveCase& c = GetParam();
  const size_t n = static_cast<size_t>(nc_);
  std::vector<double> alpha(n), W(n);
  for (size_t i = 0; i < n; ++i) {
    alpha[i] = 2.0 * std::sqrt(c.W[i]);
    W[i] = 0.25 * alpha[i] * alpha[i];
  }
  auto run = [&](stability::StabilityContext& ctx, int order, bool ahead, double T, double P, int reqph,
                 double& tm, int& calls) {
    for (size_t i = 0; i < n; ++i) ctx.work.trial_alpha[i] = alpha[i];
    double Z = 0.0;
    const int before = frame::eos_fugacity_lite_calls;
    ctx.T = T;
    ctx.P = P;
    stability::trial_tm_pressure(ctx, order, reqph, 0, nc_, d_.data(), W.data(), Z, tm, ahead);
    calls = frame::eos_fugacity_lite_calls - before;
  };
  auto slice = [&](const std::vector<double>& v, size_t count) {
    return std::vector<double>(v.begin(), v.begin() + static_cast<long>(count));
  };
  // The plain gradient call and the full Hessian call in a calculation of their own.
  stability::StabilityContext plain = flash::stability_context(flash::flash_options, c.T, c.P);
  double total = 0, Zf = 0, Gf = 0, tm_plain = 0.0, tm_full = 0.0;
  int calls = 0;
  ASSERT_EQ(stability::load_feed(plain, nc_, c.z.data(), total, Zf, Gf), stability::EVAL_OK);
  run(plain, 1, false, c.T, c.P, c.reqph, tm_plain, calls);
  const std::vector<double> g_plain = slice(plain.work.trial_gradient, n);
  stability::StabilityContext full = flash::stability_context(flash::flash_options, c.T, c.P);
  ASSERT_EQ(stability::load_feed(full, nc_, c.z.data(), total, Zf, Gf), stability::EVAL_OK);
  run(full, 2, false, c.T, c.P, c.reqph, tm_full, calls);
  const std::vector<double> H_full = slice(full.work.trial_hessian, n * n);

  auto& w = ctx_->work;
  for (size_t e = 0; e < n * n; ++e) w.trial_hessian[e] = -3.0 - static_cast<double>(e);
  double tm = 0.0;
  run(*ctx_, 1, true, c.T, c.P, c.reqph, tm, calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tm, tm_plain);
  EXPECT_EQ(slice(w.trial_gradient, n), g_plain);
  for (size_t e = 0; e < n * n; ++e) EXPECT_EQ(w.trial_hessian[e], -3.0 - static_cast<double>(e)) << e;

  run(*ctx_, 2, false, c.T, c.P, c.reqph, tm, calls);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(tm, tm_full);
  EXPECT_EQ(slice(w.trial_hessian, n * n), H_full);

  struct Other {
    const char* what;
    double T, P;
    int reqph;
  };
  const Other others[] = {{"another temperature", std::nextafter(c.T, 1e3), c.P, c.reqph},
                          {"another pressure", c.T, std::nextafter(c.P, 1e3), c.reqph},
                          {"another root request", c.T, c.P, c.reqph == 1 ? -1 : 1}};
  for (const Other& o : others) {
    SCOPED_TRACE(o.what);
    run(*ctx_, 2, false, o.T, o.P, o.reqph, tm, calls);
    EXPECT_EQ(calls, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(States, Objective, ::testing::ValuesIn(objective_cases()),
                         [](const ::testing::TestParamInfo<ObjectiveCase>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
