// Evaluations kept for reuse within one calculation: a call answered from
// them returns, to the bit, what the model returns for the same call, and a
// call that differs in anything the model reads reaches the model.
#include "stability/evaluation_memo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "library_state.hpp"
#include "stability/phase_evaluation.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

struct Evaluation {
  int32_t root = 0;
  double Z = 0.0;
  std::vector<double> lnphi, dn;
};

Evaluation fresh(int deriv, int reqph, double T, double P, const std::vector<double>& n) {
  const size_t nc = n.size();
  Evaluation e{0, 0.0, std::vector<double>(nc), std::vector<double>(nc * nc)};
  frame::eos_fugacity_lite(deriv, reqph, 0, static_cast<int>(nc), T, P, n.data(), e.root, e.Z, e.lnphi.data(),
                           e.dn.data());
  return e;
}

// Through the kept evaluations, at the context's T; model_calls: the calls that reached the model.
Evaluation kept(stability::StabilityContext& ctx, int deriv, int reqph, double P, const std::vector<double>& n,
                int& model_calls) {
  const size_t nc = n.size();
  Evaluation e{0, 0.0, std::vector<double>(nc), std::vector<double>(nc * nc)};
  const int before = frame::eos_fugacity_lite_calls;
  stability::evaluate_fugacity(ctx, deriv, reqph, 1, static_cast<int>(nc), P, n.data(), e.root, e.Z, e.lnphi.data(),
                               e.dn.data());
  model_calls = frame::eos_fugacity_lite_calls - before;
  return e;
}

void expect_same_bits(const Evaluation& a, const Evaluation& b, bool derivatives) {
  EXPECT_EQ(a.root, b.root);
  EXPECT_EQ(std::bit_cast<uint64_t>(a.Z), std::bit_cast<uint64_t>(b.Z));
  for (size_t i = 0; i < a.lnphi.size(); ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(a.lnphi[i]), std::bit_cast<uint64_t>(b.lnphi[i])) << i;
  if (!derivatives) return;
  for (size_t i = 0; i < a.dn.size(); ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(a.dn[i]), std::bit_cast<uint64_t>(b.dn[i])) << i;
  }
}

class KeptEvaluations : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(load_package(GetParam(), {methane(), n_butane(), n_hexane()}), 1);
  }
  void TearDown() override { reset_library_state(); }
};

// Two-phase region of methane + n-butane + n-hexane at 300 K and 50 bar:
// liquid, vapour and the lower-Gibbs root of the feed.
TEST_P(KeptEvaluations, RepeatedCallsGiveTheModelsResultsWithoutCallingIt) {
  const double T = 300.0, P = 50.0;
  const std::vector<std::vector<double>> states = {{0.2, 0.5, 0.3}, {0.9, 0.07, 0.03}, {0.5, 0.3, 0.2}};
  for (int reqph : {-1, 0, 1}) {
    SCOPED_TRACE(reqph);
    stability::StabilityContext ctx = flash::stability_context(flash::flash_options, T, P);
    int calls = 0;
    for (const auto& n : states) {
      // Kept with derivatives: both levels are answered from it.
      const Evaluation first = kept(ctx, 1, reqph, P, n, calls);
      EXPECT_EQ(calls, 1);
      expect_same_bits(first, fresh(1, reqph, T, P, n), true);
    }
    for (const auto& n : states) {
      const Evaluation again = kept(ctx, 1, reqph, P, n, calls);
      EXPECT_EQ(calls, 0);
      expect_same_bits(again, fresh(1, reqph, T, P, n), true);
      const Evaluation lnphi_only = kept(ctx, 0, reqph, P, n, calls);
      EXPECT_EQ(calls, 0);
      expect_same_bits(lnphi_only, fresh(0, reqph, T, P, n), false);
    }
  }
}

TEST_P(KeptEvaluations, ACallThatDiffersInWhatTheModelReadsReachesIt) {
  const double T = 300.0, P = 50.0;
  const std::vector<double> n = {0.2, 0.5, 0.3};
  stability::StabilityContext ctx = flash::stability_context(flash::flash_options, T, P);
  int calls = 0;
  kept(ctx, 0, 0, P, n, calls);
  ASSERT_EQ(calls, 1);
  std::vector<double> next = n;
  next[1] = std::nextafter(n[1], 1.0);
  std::vector<double> first = n;
  first[0] = std::nextafter(n[0], 0.0);
  std::vector<double> last = n;
  last[2] = std::nextafter(n[2], 1.0);
  struct Case {
    const char* what;
    int deriv, reqph;
    double T, P;
    std::vector<double> n;
  };
  const Case cases[] = {{"derivatives asked of a ln phi evaluation", 1, 0, T, P, n},
                        {"another root request", 0, 1, T, P, n},
                        {"an amount one ulp away", 0, 0, T, P, next},
                        {"the first amount one ulp away", 0, 0, T, P, first},
                        {"the last amount one ulp away", 0, 0, T, P, last},
                        {"another temperature", 0, 0, std::nextafter(T, 400.0), P, n},
                        {"another pressure", 0, 0, T, std::nextafter(P, 60.0), n}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh context each time, after the one kept evaluation above.
    stability::StabilityContext own = flash::stability_context(flash::flash_options, T, P);
    kept(own, 0, 0, P, n, calls);
    own.T = c.T;
    const Evaluation e = kept(own, c.deriv, c.reqph, c.P, c.n, calls);
    EXPECT_EQ(calls, 1);
    expect_same_bits(e, fresh(c.deriv, c.reqph, c.T, c.P, c.n), c.deriv != 0);
  }
}

// A direct call always reaches the model, even for a kept state, and keeps
// nothing: a later kept call of the state it evaluated reaches the model.
TEST_P(KeptEvaluations, DirectCallsReachTheModelAndKeepNothing) {
  const double T = 300.0, P = 50.0;
  const std::vector<double> n = {0.2, 0.5, 0.3}, other = {0.9, 0.07, 0.03};
  stability::StabilityContext ctx = flash::stability_context(flash::flash_options, T, P);
  int calls = 0;
  kept(ctx, 1, 0, P, n, calls);
  ASSERT_EQ(calls, 1);
  for (int deriv : {0, 1}) {
    for (const auto* state : {&n, &other}) {
      Evaluation e{0, 0.0, std::vector<double>(3), std::vector<double>(9)};
      const int before = frame::eos_fugacity_lite_calls;
      stability::evaluate_fugacity(ctx, deriv, 0, 1, 3, P, state->data(), e.root, e.Z, e.lnphi.data(), e.dn.data(),
                                   stability::DIRECT);
      EXPECT_EQ(frame::eos_fugacity_lite_calls - before, 1);
      expect_same_bits(e, fresh(deriv, 0, T, P, *state), deriv != 0);
    }
  }
  kept(ctx, 0, 0, P, other, calls);
  EXPECT_EQ(calls, 1);
  kept(ctx, 1, 0, P, n, calls);
  EXPECT_EQ(calls, 0);
}

// What one context kept is never read by another: the package may have
// changed between the two calculations.
TEST_P(KeptEvaluations, AnotherCalculationAfterAPackageChangeSeesTheNewPackage) {
  const double T = 300.0, P = 50.0;
  const std::vector<double> n = {0.2, 0.5, 0.3};
  int calls = 0;
  stability::StabilityContext before = flash::stability_context(flash::flash_options, T, P);
  const Evaluation old_package = kept(before, 0, 0, P, n, calls);
  ASSERT_EQ(load_package(GetParam(), {methane(), n_butane(), n_hexane()}, {{1, 2, 0.05}}), 1);
  stability::StabilityContext after = flash::stability_context(flash::flash_options, T, P);
  const Evaluation new_package = kept(after, 0, 0, P, n, calls);
  EXPECT_EQ(calls, 1);
  expect_same_bits(new_package, fresh(0, 0, T, P, n), false);
  EXPECT_NE(new_package.lnphi[0], old_package.lnphi[0]);
}

// sum_i x_i (ln x_i + ln phi_i) of x evaluated by the model (full set).
double gibbs_by_model(double T, double P, const std::vector<double>& x) {
  const Evaluation e = fresh(0, 0, T, P, x);
  double g = 0.0;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] > 0.0) g += x[i] * (std::log(x[i]) + e.lnphi[i]);
  return g;
}

// Two phases merged back into one give the feed to rounding: its Gibbs
// energy comes from the feed's kept evaluation, and only then. A feed of
// another temperature or pressure, or a composition farther away than
// rounding, is never taken for it.
TEST_P(KeptEvaluations, MergedPhasesThatAreTheFeedUseTheFeedsEvaluationOnly) {
  const double T = 300.0, P = 50.0;
  struct Feed {
    const char* what;
    std::vector<double> z;  // full set
  };
  const Feed feeds[] = {{"all components present", {0.5, 0.3, 0.2}},
                        {"n-butane absent (reduced set)", {0.6, 0.0, 0.4}}};
  for (const Feed& f : feeds) {
    SCOPED_TRACE(f.what);
    stability::StabilityContext ctx = flash::stability_context(flash::flash_options, T, P);
    double total = 0.0, zf = 0.0, gf = 0.0;
    ASSERT_EQ(stability::load_feed(ctx, 3, f.z.data(), total, zf, gf), stability::EVAL_OK);
    const int nr = ctx.reduced_nc;
    std::vector<double> reduced;
    for (double zi : f.z)
      if (zi > 0.0) reduced.push_back(zi);
    ASSERT_EQ(static_cast<int>(reduced.size()), nr);

    // A few ulps away from the feed: taken, and equal to the model's value.
    std::vector<double> x = reduced;
    x[0] = std::nextafter(std::nextafter(x[0], 1.0), 1.0);
    double g = 0.0;
    ASSERT_TRUE(stability::feed_gibbs_energy(ctx, nr, x.data(), g));
    EXPECT_NEAR(g, gibbs_by_model(T, P, f.z), 1e-14 * std::fabs(g));

    struct Case {
      const char* what;
      double T, P;
      double shift;  // relative change of the first component
    };
    const Case refused[] = {{"composition 1e-11 away", T, P, 1e-11},
                            {"another temperature", std::nextafter(T, 400.0), P, 0.0},
                            {"another pressure", T, std::nextafter(P, 60.0), 0.0}};
    for (const Case& c : refused) {
      SCOPED_TRACE(c.what);
      std::vector<double> y = reduced;
      y[0] *= 1.0 + c.shift;
      double untouched = -7.0;
      ctx.T = c.T;
      ctx.P = c.P;
      EXPECT_FALSE(stability::feed_gibbs_energy(ctx, nr, y.data(), untouched));
      ctx.T = T;
      ctx.P = P;
      EXPECT_EQ(untouched, -7.0);
    }
    // A count other than the feed's reduced set.
    double untouched = -7.0;
    EXPECT_FALSE(stability::feed_gibbs_energy(ctx, nr - 1, reduced.data(), untouched));

    // After a new feed at another pressure the old one is gone.
    ctx.P = 40.0;
    ASSERT_EQ(stability::load_feed(ctx, 3, f.z.data(), total, zf, gf), stability::EVAL_OK);
    ctx.P = P;
    EXPECT_FALSE(stability::feed_gibbs_energy(ctx, nr, reduced.data(), untouched));
    ctx.P = 40.0;
    ASSERT_TRUE(stability::feed_gibbs_energy(ctx, nr, reduced.data(), g));
    EXPECT_NEAR(g, gibbs_by_model(T, 40.0, f.z), 1e-14 * std::fabs(g));
  }
}

// A context with no feed loaded takes nothing for one.
TEST_P(KeptEvaluations, NoFeedGibbsEnergyBeforeAFeedIsLoaded) {
  const double T = 300.0, P = 50.0;
  const std::vector<double> z = {0.5, 0.3, 0.2};
  stability::StabilityContext ctx = flash::stability_context(flash::flash_options, T, P);
  double g = -7.0;
  EXPECT_FALSE(stability::feed_gibbs_energy(ctx, 3, z.data(), g));
  EXPECT_EQ(g, -7.0);
}

INSTANTIATE_TEST_SUITE_P(Models, KeptEvaluations, ::testing::Values(MODEL_NO_PR, MODEL_NO_PCSAFT),
                         [](const auto& info) { return model_label(info.param); });

// The evaluation of a trial start on both roots at once (what a family
// shares between them: the mixing, the polynomial's roots, the composition
// stage) gives, to the bit, what two evaluations with the requests 1 and -1
// give where they find their own kind (retroot 1), and says so exactly
// where they do not; and a start kept in one calculation answers a later
// start of the same amounts and request, to the bit, without the model.
// Random states over a box of T, P and
// composition, on both sides of the two-phase region and beyond the
// mixture's critical points; water + n-hexane (CPA) has single roots and
// association.
struct SharedRootsCase {
  std::string name;
  int model;
  std::vector<Species> (*species)();
  double T_lo, T_hi, P_lo, P_hi;
};
void PrintTo(const SharedRootsCase& c, std::ostream* os) { *os << c.name; }

std::vector<Species> alkanes() { return {methane(), n_butane(), n_hexane()}; }
std::vector<Species> water_hexane() { return {water(), n_hexane()}; }

class SharedRoots : public ::testing::TestWithParam<SharedRootsCase> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(load_package(GetParam().model, GetParam().species()), 1);
  }
  void TearDown() override { reset_library_state(); }
};

TEST_P(SharedRoots, BothRootsAtOnceAreTheTwoEvaluations) {
  const SharedRootsCase& c = GetParam();
  std::mt19937_64 rng(20261218);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const size_t nc = c.species().size();
  int found_both = 0, found_one = 0;
  for (int s = 0; s < 300; ++s) {
    const double T = c.T_lo + (c.T_hi - c.T_lo) * U(rng);
    const double P = std::exp(std::log(c.P_lo) + (std::log(c.P_hi) - std::log(c.P_lo)) * U(rng));
    std::vector<double> n(nc);
    for (double& v : n) v = std::exp(-8.0 * U(rng));
    SCOPED_TRACE("T " + std::to_string(T) + " K, P " + std::to_string(P) + " bar, state " + std::to_string(s));
    const bool want[2] = {true, true};
    int32_t found[2] = {-5, -5};
    double Z[2] = {0.0, 0.0};
    std::vector<double> liquid(nc), vapour(nc);
    frame::eos_trial_roots(static_cast<int>(nc), T, P, n.data(), want, found, Z, liquid.data(), vapour.data());
    for (int kind = 0; kind < 2; ++kind) {
      const Evaluation alone = fresh(0, kind == 0 ? 1 : -1, T, P, n);
      ASSERT_EQ(found[kind], alone.root == 1 ? 1 : 0) << "kind " << kind;
      if (found[kind] != 1) continue;
      const Evaluation shared{1, Z[kind], kind == 0 ? liquid : vapour, {}};
      expect_same_bits(shared, alone, false);
    }
    found_both += found[0] == 1 && found[1] == 1;
    found_one += (found[0] == 1) != (found[1] == 1);
  }
  // The box holds compositions with both roots and with one.
  EXPECT_GT(found_both, 10);
  EXPECT_GT(found_one, 10);
}

TEST_P(SharedRoots, AKeptStartIsAnsweredAgainToTheBitForItsRequest) {
  const std::vector<double> n = {0.3, 0.7, 0.0};
  const size_t nc = GetParam().species().size();
  const std::vector<double> amounts(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(nc));
  const double T = GetParam().T_lo, P = GetParam().P_lo;
  stability::StabilityContext ctx = flash::stability_context(flash::flash_options, T, P);
  for (int reqph : {1, -1}) {
    SCOPED_TRACE(reqph);
    for (int pass = 0; pass < 2; ++pass) {
      Evaluation e{0, 0.0, std::vector<double>(nc), {}};
      const int before = frame::eos_fugacity_lite_calls;
      stability::evaluate_start(ctx, reqph, static_cast<int>(nc), P, amounts.data(), false, pass == 0, e.root, e.Z,
                                e.lnphi.data());
      // The first pass keeps both roots; the second is answered from them.
      if (pass == 1) {
        EXPECT_EQ(frame::eos_fugacity_lite_calls - before, 0);
      }
      expect_same_bits(e, fresh(0, reqph, T, P, amounts), false);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, SharedRoots,
    ::testing::Values(SharedRootsCase{"PR_alkanes", MODEL_NO_PR, alkanes, 150.0, 500.0, 0.5, 300.0},
                      SharedRootsCase{"PCSAFT_alkanes", MODEL_NO_PCSAFT, alkanes, 150.0, 500.0, 0.5, 300.0},
                      SharedRootsCase{"CPA_water_hexane", MODEL_NO_CPA, water_hexane, 280.0, 650.0, 0.05, 300.0}),
    [](const ::testing::TestParamInfo<SharedRootsCase>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
