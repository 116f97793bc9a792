// The two solvers under the tie-line tracer. The trial-phase minimisation
// is checked against the library's stability test on a grid of feeds, its
// minima for stationarity and for tm recomputed independently, and on a
// symmetric model whose coexisting phase is known. The three-phase solver is
// checked against an exact symmetric triangle and the flash's three phases,
// and its statuses on the starts that must fail.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "diagram_fixture.hpp"
#include "diagrams/ternary.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "ternary_fixture.hpp"

namespace valdrin::testing {
namespace {

using diagrams::THREE_PHASE_DIVERGED;
using diagrams::THREE_PHASE_NOT_POSITIVE;
using diagrams::THREE_PHASE_SOLVED;
using diagrams::THREE_PHASE_TOO_MANY;
using diagrams::TRIAL_CONVERGED;
using diagrams::TRIAL_NEGATIVE_FOUND;
using diagrams::TRIAL_NOT_CONVERGED;

bool lnphi_of(double T, double P, const double* n, double* lnphi) {
  int32_t root = 0;
  double Z = 0, dn[9], dT[3], dP[3], aux[16];
  frame::eos_fugacity(1, 0, 3, T, P, n, root, Z, lnphi, dn, dT, dP, aux);
  return root != 0;
}

// d_i = ln x_i + ln phi_i(x).
Comp3 reference_of(double T, double P, const Comp3& x) {
  double lnphi[3];
  EXPECT_TRUE(lnphi_of(T, P, x.data(), lnphi));
  return {std::log(x[0]) + lnphi[0], std::log(x[1]) + lnphi[1], std::log(x[2]) + lnphi[2]};
}

// tm(W) and the largest stationarity residual sqrt(W_i) |ln W_i + ln phi_i(W) - d_i|.
struct TmCheck {
  double tm = NAN, gradient = NAN;
};
TmCheck tm_at(double T, double P, const double* W, const Comp3& d) {
  TmCheck c;
  double lnphi[3];
  if (!lnphi_of(T, P, W, lnphi)) return c;
  c.tm = 1.0;
  c.gradient = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double r = std::log(W[i]) + lnphi[i] - d[static_cast<unsigned>(i)];
    c.tm += W[i] * (r - 1.0);
    c.gradient = std::max(c.gradient, std::sqrt(W[i]) * std::fabs(r));
  }
  return c;
}

struct TrialRun {
  int outcome = -9, unstable = -9;
  double tm = -9;
  Comp3 W{};
};
TrialRun run_trial(int mode, double T, double P, Comp3 W, const Comp3& d) {
  TrialRun r;
  diagrams::trial_tm_minimise(3, mode, r.outcome, r.unstable, T, P, W.data(), d.data(), r.tm);
  r.W = W;
  return r;
}

// What every run must satisfy: the returned tm belongs to the returned W;
// a converged run is stationary; unstable only with a negative tm.
void expect_consistent(double T, double P, const TrialRun& r, const Comp3& d, const std::string& what) {
  SCOPED_TRACE(what);
  if (r.outcome == TRIAL_NOT_CONVERGED && !std::isfinite(r.tm)) {
    EXPECT_EQ(r.unstable, 0);
    return;
  }
  const TmCheck c = tm_at(T, P, r.W.data(), d);
  EXPECT_NEAR(r.tm, c.tm, 1e-9 * (1.0 + std::fabs(c.tm)));
  if (r.outcome == TRIAL_CONVERGED) {
    EXPECT_LT(c.gradient, 2e-6);
    EXPECT_EQ(r.unstable, r.tm < -1e-6 ? 1 : 0);
  }
  if (r.unstable == 1) {
    EXPECT_LT(r.tm, -1e-6);
  }
}

// Trial starts from the pure components: W_j = exp(d_j - ln phi_j(pure i)).
std::vector<Comp3> pure_trials(double T, double P, const Comp3& d) {
  std::vector<Comp3> trials;
  for (int i = 0; i < 3; ++i) {
    Comp3 e{};
    e[static_cast<unsigned>(i)] = 1.0;
    double lnphi[3];
    if (!lnphi_of(T, P, e.data(), lnphi)) continue;
    trials.push_back({std::exp(d[0] - lnphi[0]), std::exp(d[1] - lnphi[1]), std::exp(d[2] - lnphi[2])});
  }
  return trials;
}

// ---- trial-phase minimisation ----

TEST_F(TernaryTest, TrialEqualToTheReferenceConvergesAtZero) {
  ASSERT_TRUE(load_ternary(Ternary::CPA_WATER_ETHANOL_HEXANE));
  const Comp3 feeds[] = {{0.2, 0.3, 0.5}, {0.9, 0.05, 0.05}, {0.01, 0.01, 0.98}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
  for (const Comp3& x : feeds) {
    const Comp3 d = reference_of(298.15, 1.0, x);
    const TrialRun r = run_trial(1, 298.15, 1.0, x, d);
    EXPECT_EQ(r.outcome, TRIAL_CONVERGED);
    EXPECT_EQ(r.unstable, 0);
    EXPECT_NEAR(r.tm, 0.0, 1e-10);
    for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(r.W[i], x[i], 1e-7 * x[i]);
  }
}

// The verdict of the trial minimisation from the pure-component trials
// agrees with the library's stability test over a grid of feeds.
struct GridCase {
  const char* name;
  Ternary system;
  double T, P;
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
class TrialAgainstStabilityTest : public TernaryTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(TrialAgainstStabilityTest, SameVerdictOnEveryFeedOfTheGrid) {
  const GridCase& c = GetParam();
  ASSERT_TRUE(load_ternary(c.system));
  int unstable_feeds = 0, disagreements = 0, tested = 0;
  for (int a = 1; a < 20; ++a)
    for (int b = 1; a + b < 20; ++b) {
      const Comp3 x{a / 20.0, b / 20.0, 1.0 - (a + b) / 20.0};
      const Comp3 d = reference_of(c.T, c.P, x);
      bool unstable = false;
      for (const Comp3& W : pure_trials(c.T, c.P, d)) {
        const TrialRun r = run_trial(1, c.T, c.P, W, d);
        expect_consistent(c.T, c.P, r, d, std::string(c.name) + " feed " + std::to_string(a) + "," + std::to_string(b));
        unstable = unstable || r.unstable == 1;
      }
      const Tangent tc = tangent_check(c.T, c.P, {1.0}, {x});
      if (tc.status == -1) continue;
      ++tested;
      // Feeds on the edge of instability (|tm| tiny) may go either way.
      if (std::fabs(tc.tm) < 1e-6) continue;
      unstable_feeds += tc.status == 2 ? 1 : 0;
      if (unstable != (tc.status == 2)) {
        ++disagreements;
        ADD_FAILURE() << c.name << ": feed " << x[0] << " " << x[1] << " " << x[2] << " trial "
                      << (unstable ? "unstable" : "stable") << ", stability test status " << tc.status << " tm "
                      << tc.tm;
      }
    }
  EXPECT_GT(tested, 150);
  EXPECT_GT(unstable_feeds, 5);
  EXPECT_EQ(disagreements, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mixtures, TrialAgainstStabilityTest,
    ::testing::Values(GridCase{"CPA_water_ethanol_hexane", Ternary::CPA_WATER_ETHANOL_HEXANE, 298.15, 1.0},
                      GridCase{"CPA_water_hexane_methane", Ternary::CPA_WATER_HEXANE_METHANE, 298.15, 30.0},
                      GridCase{"PR_CO2_propane_hexane", Ternary::PR_CO2_PROPANE_HEXANE, 230.0, 30.0}));

TEST_F(TernaryTest, TrialFindsTheMirrorPhaseOfASymmetricTieLine) {
  // G^E/RT = 3 x1 x2 with a neutral third component: the phase coexisting
  // with (a, b, c) is (b, a, c), with tm = 0 and sum W = 1 there.
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 0.0, 0.0);
  const double x = symmetric_split(3.0);
  std::array<diagrams::TieLine, 100> buffer;
  int end = 0, count = 0;
  double third[3];
  diagrams::tieline_region_tracer(300.0, 1.0, {{x, 1 - x, 0.0}, {1 - x, x, 0.0}}, 0, buffer.data(), end, count,
                                  third);
  ASSERT_EQ(end, diagrams::REGION_END_PLAIT);
  ASSERT_GE(count, 5);
  for (int k = 1; k < count - 1; k += 2) {
    const diagrams::TieLine& tl = buffer[static_cast<size_t>(k)];
    const Comp3 left{tl.left_point[0], tl.left_point[1], tl.left_point[2]};
    const Comp3 d = reference_of(300.0, 1.0, left);
    // Start from the mirror phase moved off by 20 % in its first components.
    const Comp3 start{0.8 * tl.right_point[0], 1.2 * tl.right_point[1], tl.right_point[2]};
    const TrialRun r = run_trial(1, 300.0, 1.0, start, d);
    expect_consistent(300.0, 1.0, r, d, "tie line " + std::to_string(k));
    ASSERT_EQ(r.outcome, TRIAL_CONVERGED);
    EXPECT_EQ(r.unstable, 0);
    EXPECT_NEAR(r.tm, 0.0, 1e-9);
    // The minimum flattens towards the plait point, so the stopping test on
    // the residual places W less exactly there.
    for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(r.W[i], tl.right_point[i], 1e-4);
    EXPECT_GT(distance2(r.W.data(), left.data()), 1e-4);
  }
}

TEST_F(TernaryTest, SecondStageConvergesWhereSubstitutionIsSlow) {
  // Near the plait point substitution converges slowly and the trust-region
  // stage takes over; it must converge to a stationary point with at most
  // one derivative evaluation per iteration.
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 0.0, 0.0);
  int second_stage_runs = 0;
  for (double delta : {0.002, 0.01, 0.03, 0.06}) {
    const Comp3 ref{1.0 / 3 + delta, 1.0 / 3 - delta, 1.0 / 3};
    const Comp3 d = reference_of(300.0, 1.0, ref);
    const Comp3 start{ref[1], ref[0], ref[2]};
    fake_model_derivative_calls = 0;
    const TrialRun r = run_trial(1, 300.0, 1.0, start, d);
    expect_consistent(300.0, 1.0, r, d, "offset " + std::to_string(delta));
    EXPECT_EQ(r.outcome, TRIAL_CONVERGED);
    EXPECT_LE(fake_model_derivative_calls, 20);
    second_stage_runs += fake_model_derivative_calls > 0 ? 1 : 0;
  }
  EXPECT_GT(second_stage_runs, 0);
}

TEST_F(TernaryTest, ModeZeroStopsAtTheFirstNegativeDistance) {
  ASSERT_TRUE(load_ternary(Ternary::CPA_WATER_ETHANOL_HEXANE));
  const Comp3 x{0.5, 0.05, 0.45};  // inside the water-hexane gap
  ASSERT_EQ(tangent_check(298.15, 1.0, {1.0}, {x}).status, 2);
  const Comp3 d = reference_of(298.15, 1.0, x);
  bool stopped = false;
  for (const Comp3& W : pure_trials(298.15, 1.0, d)) {
    const TrialRun quick = run_trial(0, 298.15, 1.0, W, d);
    const TrialRun full = run_trial(1, 298.15, 1.0, W, d);
    expect_consistent(298.15, 1.0, quick, d, "mode 0");
    expect_consistent(298.15, 1.0, full, d, "mode 1");
    if (quick.outcome != TRIAL_NEGATIVE_FOUND) continue;
    stopped = true;
    EXPECT_EQ(quick.unstable, 1);
    EXPECT_LT(quick.tm, -1e-6);
    // Minimising on from there goes lower still.
    EXPECT_EQ(full.outcome, TRIAL_CONVERGED);
    EXPECT_EQ(full.unstable, 1);
    EXPECT_LE(full.tm, quick.tm + 1e-12);
  }
  EXPECT_TRUE(stopped);
}

TEST_F(TernaryTest, TrialBadInputGivesNoVerdict) {
  ASSERT_TRUE(load_ternary(Ternary::CPA_WATER_ETHANOL_HEXANE));
  const Comp3 x{0.2, 0.3, 0.5};
  const Comp3 d = reference_of(298.15, 1.0, x);
  struct Bad {
    const char* what;
    int n;
    double T, P;
    Comp3 W, d;
  };
  const Bad cases[] = {
      {"n not the package's", 2, 298.15, 1.0, x, d},   {"n above the layout", 16, 298.15, 1.0, x, d},
      {"W negative", 3, 298.15, 1.0, {0.2, -0.3, 0.5}, d}, {"W all zero", 3, 298.15, 1.0, {0.0, 0.0, 0.0}, d},
      {"W not a number", 3, 298.15, 1.0, {0.2, NAN, 0.5}, d}, {"d not a number", 3, 298.15, 1.0, x, {NAN, 0.0, 0.0}},
      {"T not a number", 3, NAN, 1.0, x, d},           {"P negative", 3, 298.15, -1.0, x, d},
  };
  for (const Bad& b : cases) {
    Comp3 W = b.W;
    int outcome = -9, unstable = -9;
    double tm = 0.0;
    diagrams::trial_tm_minimise(b.n, 1, outcome, unstable, b.T, b.P, W.data(), b.d.data(), tm);
    EXPECT_EQ(outcome, TRIAL_NOT_CONVERGED) << b.what;
    EXPECT_EQ(unstable, 0) << b.what;
    EXPECT_TRUE(std::isnan(tm)) << b.what;
  }
  // Still usable.
  const TrialRun r = run_trial(1, 298.15, 1.0, x, d);
  EXPECT_EQ(r.outcome, TRIAL_CONVERGED);
}

TEST_F(TernaryTest, TrialWithFailingOrWrongModelEndsWithAnHonestOutcome) {
  // Evaluations failing from the k-th on, and composition derivatives that
  // are wrong (zero, of the wrong sign, too large): every call returns, and
  // what it returns satisfies the checks of the exact model.
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 0.0, 0.0);
  const Comp3 ref{0.36, 0.30, 0.34};
  const Comp3 d = reference_of(300.0, 1.0, ref);
  const Comp3 start{0.30, 0.36, 0.34};
  long longest = 0;
  for (long k = 0; k < 40; ++k) {
    install_regular_solution(3.0, 0.0, 0.0);
    fail_fake_model_after(k);
    fake_model_calls = 0;
    const TrialRun r = run_trial(1, 300.0, 1.0, start, d);
    // Failed trial points count as rejected steps, and those are bounded:
    // 13 evaluations in the first stage, at most 1 + 41 per iteration after.
    EXPECT_LE(fake_model_calls, 13 + 20 * 42);
    longest = std::max(longest, fake_model_calls);
    install_regular_solution(3.0, 0.0, 0.0);
    expect_consistent(300.0, 1.0, r, d, "failing after " + std::to_string(k));
  }
  // Some run met failing trial points in the second stage and stopped
  // retrying them.
  EXPECT_GT(longest, 40);
  for (double scale : {0.0, -1.0, 5.0}) {
    install_regular_solution(3.0, 0.0, 0.0, scale);
    fake_model_calls = 0;
    const TrialRun r = run_trial(1, 300.0, 1.0, start, d);
    EXPECT_LT(fake_model_calls, 20 * 200);
    install_regular_solution(3.0, 0.0, 0.0);
    // With wrong derivatives only the tm at the returned W is certain.
    const TmCheck c = tm_at(300.0, 1.0, r.W.data(), d);
    if (std::isfinite(r.tm)) {
      EXPECT_NEAR(r.tm, c.tm, 1e-9) << "scale " << scale;
    }
    if (r.unstable == 1) {
      EXPECT_LT(r.tm, -1e-6) << "scale " << scale;
    }
  }
}

// ---- three-phase solver ----

struct Phases3 {
  Comp3 a{}, b{}, c{};
};

int solve3(double T, double P, Phases3& p) {
  int status = -9;
  diagrams::ternary_three_phase_solve(T, P, p.a.data(), p.b.data(), p.c.data(), status);
  return status;
}

double mismatch3(double T, double P, const Phases3& p) {
  return std::max({fugacity_mismatch(T, P, p.a.data(), p.b.data()), fugacity_mismatch(T, P, p.a.data(), p.c.data()),
                   fugacity_mismatch(T, P, p.b.data(), p.c.data())});
}

// The exact triangle of three equal interactions A: (r, s, s) and its
// permutations, r + 2 s = 1, with ln r + ln gamma_1(r, s, s) =
// ln s + ln gamma_1(s, r, s); by bisection on the rich branch.
Phases3 symmetric_triangle(double A) {
  auto gap = [A](double r) {
    const double s = 0.5 * (1.0 - r);
    // ln gamma_i = A (1 - x_i) - G, G = A (x1 x2 + x1 x3 + x2 x3)
    const double G = A * (r * s + r * s + s * s);
    return (std::log(r) + A * (1.0 - r) - G) - (std::log(s) + A * (1.0 - s) - G);
  };
  double lo = 1.0 / 3 + 1e-6, hi = 1.0 - 1e-12;
  for (int k = 0; k < 200; ++k) {
    const double m = 0.5 * (lo + hi);
    (gap(m) < 0.0 ? lo : hi) = m;
  }
  const double r = 0.5 * (lo + hi), s = 0.5 * (1.0 - r);
  return {{r, s, s}, {s, r, s}, {s, s, r}};
}

TEST_F(TernaryTest, ThreePhaseSolveReachesTheExactSymmetricTriangle) {
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 3.0, 3.0);
  const Phases3 exact = symmetric_triangle(3.0);
  Phases3 p = exact;
  for (unsigned i = 0; i < 3; ++i) {
    p.a[i] *= 1.0 + 0.03 * (i + 1.0);
    p.b[i] *= 1.0 - 0.02 * (i + 1.0);
    p.c[i] *= 1.1;  // the third phase as amounts: need not sum to one
  }
  ASSERT_EQ(solve3(300.0, 1.0, p), THREE_PHASE_SOLVED);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_NEAR(p.a[i], exact.a[i], 1e-10);
    EXPECT_NEAR(p.b[i], exact.b[i], 1e-10);
    EXPECT_NEAR(p.c[i], exact.c[i], 1e-10);
  }
  EXPECT_LT(mismatch3(300.0, 1.0, p), 1e-10);
}

TEST_F(TernaryTest, ThreePhaseSolveAgreesWithTheFlash) {
  ASSERT_TRUE(load_ternary(Ternary::CPA_WATER_HEXANE_METHANE));
  const double T = 298.15, P = 30.0;
  const Split s = flash_feed(T, P, {0.4, 0.3, 0.3});
  ASSERT_EQ(s.iretc, 0);
  ASSERT_EQ(s.nfas, 3);
  Phases3 p{s.x[0], s.x[1], s.x[2]};
  for (Comp3* z : {&p.a, &p.b, &p.c})
    for (unsigned i = 0; i < 3; ++i) (*z)[i] *= 1.0 + 0.01 * (i + 1.0);
  ASSERT_EQ(solve3(T, P, p), THREE_PHASE_SOLVED);
  EXPECT_LT(mismatch3(T, P, p), 1e-8);
  const Comp3* got[3] = {&p.a, &p.b, &p.c};
  for (int k = 0; k < 3; ++k)
    for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR((*got[k])[i], s.x[static_cast<size_t>(k)][i], 1e-7);
}

TEST_F(TernaryTest, ThreePhaseSolveStatusesOfHardStarts) {
  ASSERT_TRUE(load_ternary(Ternary::PR_PROPANE_BUTANE_HEXANE));
  install_regular_solution(3.0, 3.0, 3.0);
  const Phases3 exact = symmetric_triangle(3.0);
  {
    SCOPED_TRACE("already converged");
    Phases3 p = exact;
    EXPECT_EQ(solve3(300.0, 1.0, p), THREE_PHASE_SOLVED);
  }
  {
    SCOPED_TRACE("a zero mole fraction: no step applied");
    Phases3 p = exact;
    p.b[2] = 0.0;
    const Phases3 before = p;
    EXPECT_EQ(solve3(300.0, 1.0, p), THREE_PHASE_NOT_POSITIVE);
    EXPECT_EQ(p.a, before.a);
    EXPECT_EQ(p.b, before.b);
    EXPECT_EQ(p.c, before.c);
  }
  {
    SCOPED_TRACE("first squared step above 1: start values kept");
    Phases3 p = exact;
    p.c = {3.0, 3.0, 3.0};
    const Phases3 before = p;
    EXPECT_EQ(solve3(300.0, 1.0, p), THREE_PHASE_DIVERGED);
    EXPECT_EQ(p.c, before.c);
    EXPECT_EQ(p.a, before.a);
  }
  {
    SCOPED_TRACE("three equal phases");
    Phases3 p{exact.a, exact.a, exact.a};
    EXPECT_EQ(solve3(300.0, 1.0, p), THREE_PHASE_DIVERGED);
  }
  {
    SCOPED_TRACE("two phases converge onto one");
    // A single two-phase gap (components 1 and 2): a third phase started
    // near the first has nowhere to go but onto it or off.
    install_regular_solution(3.0, 0.0, 0.0);
    const double x = symmetric_split(3.0);
    Phases3 p{{x, 1 - x, 0.0}, {1 - x, x, 0.0}, {x - 1e-4, 1 - x + 1e-4, 0.0}};
    for (Comp3* z : {&p.a, &p.b, &p.c}) (*z)[2] = 1e-9;
    const int status = solve3(300.0, 1.0, p);
    EXPECT_NE(status, THREE_PHASE_SOLVED);
    install_regular_solution(3.0, 3.0, 3.0);
  }
  {
    SCOPED_TRACE("linear convergence: more than seven updates");
    install_regular_solution(3.0, 3.0, 3.0, 0.5);
    Phases3 p = exact;
    for (unsigned i = 0; i < 3; ++i) p.a[i] *= 1.0 + 0.02 * (i + 1.0);
    EXPECT_EQ(solve3(300.0, 1.0, p), THREE_PHASE_TOO_MANY);
    install_regular_solution(3.0, 3.0, 3.0);
  }
  {
    SCOPED_TRACE("bad input");
    Phases3 p = exact;
    EXPECT_EQ(solve3(NAN, 1.0, p), THREE_PHASE_DIVERGED);
    EXPECT_EQ(solve3(300.0, -1.0, p), THREE_PHASE_DIVERGED);
    Phases3 q = exact;
    q.b[1] = NAN;
    EXPECT_EQ(solve3(300.0, 1.0, q), THREE_PHASE_DIVERGED);
    Phases3 r = exact;
    EXPECT_EQ(solve3(300.0, 1.0, r), THREE_PHASE_SOLVED);  // still usable
  }
}

TEST_F(TernaryTest, SolversRefuseAPackageWithoutThreeComponents) {
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  Phases3 p{{0.3, 0.3, 0.4}, {0.5, 0.2, 0.3}, {0.2, 0.6, 0.2}};
  EXPECT_EQ(solve3(300.0, 10.0, p), THREE_PHASE_DIVERGED);
  Comp3 W{0.5, 0.5, 0.0};
  const Comp3 d{-0.5, -0.5, 0.0};
  int outcome = -9, unstable = -9;
  double tm = 0;
  diagrams::trial_tm_minimise(3, 1, outcome, unstable, 300.0, 10.0, W.data(), d.data(), tm);
  EXPECT_EQ(outcome, TRIAL_NOT_CONVERGED);
  EXPECT_EQ(unstable, 0);
}

}  // namespace
}  // namespace valdrin::testing
