// Line search: the worked cases of its two phases, its budget and positivity
// rules, the interpolation routines, and the acceptance conditions on random
// smooth objectives in positive variables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/line_search.hpp"
#include "numerics/step_interpolation.hpp"

namespace valdrin::numerics {
namespace {

using testing::Layout;
using testing::VecStore;

// Objective given as a function of x returning f and filling g; records
// every trial point.
struct Problem {
  std::function<double(const std::vector<double>&, std::vector<double>&)> fg;
  std::vector<std::vector<double>> trials;
};

int tag2 = 2, tag3 = 3;

void objective(void* c1, void* c2, void* c3, int n, Vec x, double& f, Vec g) {
  auto* p = static_cast<Problem*>(c1);
  EXPECT_EQ(c2, &tag2);
  EXPECT_EQ(c3, &tag3);
  std::vector<double> xv(n), gv(n);
  for (int i = 1; i <= n; ++i) xv[i - 1] = x(i);
  f = p->fg(xv, gv);
  for (int i = 1; i <= n; ++i) g(i) = gv[i - 1];
  p->trials.push_back(xv);
}

// A one-variable search along d = 1 from x0 on f(x).
struct Search1 {
  double x0, f0, g0;
  double x = -1, f = -1, g = -1, alpha;
  int nfev = -1, status = -9;
  Problem prob;
  Search1(std::function<double(double)> fn, std::function<double(double)> dfn, double start, double step) {
    x0 = start;
    f0 = fn(start);
    g0 = dfn(start);
    alpha = step;
    prob.fg = [fn, dfn](const std::vector<double>& xv, std::vector<double>& gv) {
      gv[0] = dfn(xv[0]);
      return fn(xv[0]);
    };
  }
  void run(int nfac, double tol = 1e-8) {
    const double d = 1.0;
    line_search(1, CVec(&x0), f0, CVec(&g0), CVec(&d), Vec(&x), f, Vec(&g), alpha, 0.0, nfac, tol, nfev, status,
                &prob, &tag2, &tag3, objective);
  }
};

TEST(LineSearch, ExactQuadraticInterpolation) {
  Search1 s([](double x) { return (x - 0.3) * (x - 0.3); }, [](double x) { return 2 * (x - 0.3); }, 0.0, 0.5);
  s.run(5);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.nfev, 2);
  EXPECT_NEAR(s.alpha, 0.3, 1e-12);
  EXPECT_NEAR(s.x, 0.3, 1e-12);
  EXPECT_EQ(s.prob.trials.size(), 2u);
  EXPECT_EQ(s.prob.trials[0][0], 0.5);
}

TEST(LineSearch, SteepFallAtTheLargestStepEndsByTheRoundingTest) {
  Search1 s([](double x) { return -10 * x; }, [](double) { return -10.0; }, 1.0, 0.1);
  s.run(3);
  EXPECT_EQ(s.status, -1);
  EXPECT_NEAR(s.alpha, 0.999999, 1e-15);
  EXPECT_EQ(s.nfev, 4);  // 0.1, 0.999999, 0.999999 again (bracket), one sectioning trial
  EXPECT_EQ(s.prob.trials.size(), 4u);
  EXPECT_NEAR(s.f, -10 * (1 + 0.999999), 1e-12);
}

TEST(LineSearch, FirstTrialWithSmallSlopeIsAcceptedWhateverItsValue) {
  // phi(a) = -a + 3 a^2 - 1.5 a^3 has a local maximum above phi(0) at a*.
  const double astar = (6 + std::sqrt(18.0)) / 9;
  Search1 s([](double x) { return -x + 3 * x * x - 1.5 * x * x * x; },
            [](double x) { return -1 + 6 * x - 4.5 * x * x; }, 0.0, astar);
  s.run(2);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.nfev, 1);
  EXPECT_GT(s.f, s.f0);
  EXPECT_EQ(s.alpha, astar);
}

TEST(LineSearch, AscentDirection) {
  // phi(a) = a - 2 a^2: slope +1 at 0.
  auto fn = [](double x) { return (x - 1) - 2 * (x - 1) * (x - 1); };
  auto dfn = [](double x) { return 1 - 4 * (x - 1); };
  Search1 down(fn, dfn, 1.0, 1.0);
  down.run(2);
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.nfev, 1) << "f < f0 with an ascent direction ends the search";
  EXPECT_EQ(down.f, -1.0);

  Search1 up(fn, dfn, 1.0, 0.25);
  up.run(2);
  ASSERT_GE(up.prob.trials.size(), 2u);
  // The first trial (f > f0) brackets [0, 0.25]; the next lies in its
  // sectioning interval [0.0125, 0.125].
  const double a2 = up.prob.trials[1][0] - 1.0;
  EXPECT_GE(a2, 0.0125 - 1e-15);
  EXPECT_LE(a2, 0.125 + 1e-15);
}

TEST(LineSearch, BudgetRunsOutOnThePlaceholderBracket) {
  Search1 s([](double x) { return -10 * x + 0.001 * x * x; }, [](double x) { return -10 + 0.002 * x; }, 1.0, 0.001);
  s.run(1);
  EXPECT_EQ(s.status, 1) << "the budget ran out without an accepted step";
  EXPECT_EQ(s.nfev, 11);
  // Five bracketing trials; the sectioning numbers start at 7, so four more.
  ASSERT_EQ(s.prob.trials.size(), 9u);
  for (int k = 1; k < 5; ++k) EXPECT_GT(s.prob.trials[k][0], s.prob.trials[k - 1][0]) << "bracketing climbs";
  EXPECT_NEAR(s.prob.trials[4][0], 1.999999, 1e-12);
  for (int k = 5; k < 9; ++k) {
    EXPECT_GT(s.prob.trials[k][0], 1.0);
    EXPECT_LT(s.prob.trials[k][0], 1.001);
  }
  EXPECT_LT(s.alpha, 0.001);
  EXPECT_EQ(s.x, 1.0 + s.alpha);  // the last trial, not the best one
}

TEST(LineSearch, HalvesTheStepToStayPositive) {
  // x0 = (0.5, 1), d = (-1, 1): alpha = 1 gives x1 = -0.5; after halving,
  // alpha = 0.25 lands on the minimum (0.25, 1.25).
  Problem p;
  p.fg = [](const std::vector<double>& x, std::vector<double>& g) {
    g[0] = 2 * (x[0] - 0.25);
    g[1] = 2 * (x[1] - 1.25);
    return (x[0] - 0.25) * (x[0] - 0.25) + (x[1] - 1.25) * (x[1] - 1.25);
  };
  for (Layout lay : testing::kAllLayouts) {
    VecStore<> x0(2, lay), g0(2, lay), d(2, lay), x(2, lay), g(2, lay);
    x0.set({0.5, 1.0});
    d.set({-1.0, 1.0});
    g0.set({0.5, -0.5});
    double f = 0, alpha = 1.0;
    int nfev = 0, status = 5;
    p.trials.clear();
    line_search(2, x0.view(), 0.125, g0.view(), d.view(), x.view(), f, g.view(), alpha, 0.0, 3, 1e-8, nfev, status,
                &p, &tag2, &tag3, objective);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nfev, 1);
    EXPECT_EQ(alpha, 0.25);
    EXPECT_EQ(x.get(), (std::vector<double>{0.25, 1.25}));
    EXPECT_TRUE(x.untouched() && g.untouched());
  }
}

TEST(LineSearch, NoBudgetMakesNoEvaluation) {
  Search1 s([](double x) { return x * x; }, [](double x) { return 2 * x; }, 1.0, -0.5);
  s.x = 42;
  s.f = 43;
  s.g = 44;
  for (int nfac : {0, -3}) {
    s.run(nfac);
    EXPECT_EQ(s.prob.trials.size(), 0u);
    EXPECT_EQ(s.nfev, 2);
    EXPECT_EQ(s.status, 1) << "no step was accepted";
    EXPECT_EQ(s.x, 42);
    EXPECT_EQ(s.f, 43);
    EXPECT_EQ(s.g, 44);
    EXPECT_EQ(s.alpha, -0.5);
  }
}

// Runs one search on fg from x0 along d and checks what holds for every
// outcome: x, f, g are the last trial and agree with a fresh evaluation,
// x = x0 + alpha d, bracketing trials are positive, and an accepted step
// meets |g.d| <= 0.1 |g0.d| after exactly nfev evaluations. Returns true
// when the step was accepted.
using Fg = std::function<double(const std::vector<double>&, std::vector<double>&)>;
bool search_and_check(const Fg& fg, const std::vector<double>& x0, const std::vector<double>& d, double alpha,
                      int nfac) {
  const int n = static_cast<int>(x0.size());
  std::vector<double> g0(n), x(n), g(n);
  const double f0 = fg(x0, g0);
  Problem p;
  p.fg = fg;
  double f = 0;
  int nfev = 0, status = 0;
  line_search(n, CVec(x0.data()), f0, CVec(g0.data()), CVec(d.data()), Vec(x.data()), f, Vec(g.data()), alpha, 0.0,
              nfac, 1e-10, nfev, status, &p, &tag2, &tag3, objective);
  double s0 = 0, s = 0;
  for (int i = 0; i < n; ++i) s0 += g0[i] * d[i];
  std::vector<double> gx(n);
  EXPECT_FALSE(p.trials.empty());
  if (p.trials.empty()) return false;
  EXPECT_EQ(p.trials.back(), x);
  EXPECT_EQ(fg(x, gx), f);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(gx[i], g[i]);
    EXPECT_EQ(x[i], x0[i] + alpha * d[i]);
    s += gx[i] * d[i];
  }
  for (std::size_t k = 0; k < p.trials.size() && k < 5u * nfac; ++k)
    for (double v : p.trials[k]) EXPECT_GT(v, 0.0);
  EXPECT_TRUE(status == 0 || status == 1 || status == -1);
  // Status 1 is the exhausted budget, and only that.
  EXPECT_EQ(status == 1, nfev == 10 * nfac + 1);
  if (status != 0) return false;
  EXPECT_LE(std::fabs(s), -0.1 * s0);
  EXPECT_EQ(static_cast<int>(p.trials.size()), nfev);
  return true;
}

TEST(LineSearch, AcceptedStepsMeetTheCurvatureCondition) {
  std::mt19937 rng(77);
  // Smooth convex objectives sum w_i cosh(x_i - c_i) + 0.5 |B x|^2 far from
  // the positivity limit, along a descent direction scaled so that the
  // minimum along it lies inside the largest step (0.999999): the search
  // must accept.
  int accepted = 0;
  const int runs = 300;
  for (int trial = 0; trial < runs; ++trial) {
    const int n = 1 + trial % 6;
    const std::vector<double> w = testing::random_vector(n, rng, 0.5, 2.0);
    const std::vector<double> c = testing::random_vector(n, rng, 9.0, 11.0);
    const std::vector<double> b = testing::random_vector(n * n, rng, -0.3, 0.3);
    Fg fg = [=](const std::vector<double>& x, std::vector<double>& g) {
      double f = 0;
      for (int i = 0; i < n; ++i) {
        f += w[i] * std::cosh(x[i] - c[i]);
        g[i] = w[i] * std::sinh(x[i] - c[i]);
      }
      std::vector<double> bx(n, 0.0);
      for (int r = 0; r < n; ++r)
        for (int j = 0; j < n; ++j) bx[r] += b[r + j * n] * x[j];
      for (int r = 0; r < n; ++r) {
        f += 0.5 * bx[r] * bx[r];
        for (int j = 0; j < n; ++j) g[j] += b[r + j * n] * bx[r];
      }
      return f;
    };
    const std::vector<double> x0 = testing::random_vector(n, rng, 8.0, 12.0);
    std::vector<double> g0(n), d(n);
    fg(x0, g0);
    const double scale = std::uniform_real_distribution<double>(1.2, 4.0)(rng);
    for (int i = 0; i < n; ++i) d[i] = -scale * g0[i] / (w[i] + 1.0);
    accepted += search_and_check(fg, x0, d, trial % 2 ? 1.0 : 0.5, 4);
  }
  EXPECT_GE(accepted, runs * 95 / 100);

  // Gibbs-like objectives in positive variables, sum w_i x_i (ln(x_i/c_i) - 1),
  // whose steps often meet the positivity limit: the invariants hold
  // whatever the outcome.
  for (int trial = 0; trial < runs; ++trial) {
    const int n = 1 + trial % 6;
    const std::vector<double> w = testing::random_vector(n, rng, 0.5, 2.0);
    const std::vector<double> c = testing::random_vector(n, rng, 0.1, 1.0);
    Fg fg = [=](const std::vector<double>& x, std::vector<double>& g) {
      double f = 0;
      for (int i = 0; i < n; ++i) {
        f += w[i] * x[i] * (std::log(x[i] / c[i]) - 1);
        g[i] = w[i] * std::log(x[i] / c[i]);
      }
      return f;
    };
    const std::vector<double> x0 = testing::random_vector(n, rng, 0.05, 1.5);
    std::vector<double> g0(n), d(n);
    fg(x0, g0);
    const double scale = std::uniform_real_distribution<double>(0.2, 2.5)(rng);
    for (int i = 0; i < n; ++i) d[i] = -scale * g0[i] * x0[i] / w[i];
    search_and_check(fg, x0, d, trial % 2 ? 1.0 : 0.5, 4);
  }
}

TEST(StepInterpolation, QuadraticRoots) {
  struct Case { double c2, c1, c0; int count; double r1, r2; };
  const Case cases[] = {
      {1, -3, 2, 2, 1, 2}, {0, 2, -4, 1, 2, 99}, {1, 2, 1, 2, -1, -1}, {1, 0, 1, 0, 99, 99},
      {2, 0, -8, 2, -2, 2}, {0, 0, 5, 0, 99, 99}, {-1, 1e8, 1, 2, -1e-8, 1e8},
  };
  for (const Case& c : cases) {
    double r1 = 99, r2 = 99;
    int count = -1;
    quadratic_roots(c.c2, c.c1, c.c0, r1, r2, count);
    EXPECT_EQ(count, c.count);
    EXPECT_NEAR(r1, c.r1, 1e-15 * std::fabs(c.r1) + 1e-300);
    EXPECT_NEAR(r2, c.r2, 1e-15 * std::fabs(c.r2) + 1e-300);
  }
}

TEST(StepInterpolation, ModelMinimisers) {
  EXPECT_EQ(step_interpolate(2.0, 1, -1, 2.0 + 1e-21, 0, 1, 0, 5), 2.0);
  // Quadratic with slope at 0: (z - 0.4)^2 sampled as f0 = 0.16, s0 = -0.8, f1 = 0.36.
  EXPECT_NEAR(quadratic_interval_min(0.16, -0.8, 0.36, 0.0, 1.0), 0.4, 1e-15);
  EXPECT_EQ(quadratic_interval_min(0.16, -0.8, 0.36, 0.5, 1.0), 0.5);
  // Concave quadratic: the lower end.
  EXPECT_EQ(quadratic_interval_min(0.0, 1.0, -1.0, 0.0, 1.0), 1.0);
  // Cubic z^3 - 0.75 z: f0 0, s0 -0.75, f1 0.25, s1 2.25; minimum at 0.5.
  EXPECT_NEAR(cubic_interval_min(0, -0.75, 0.25, 2.25, 0.0, 1.0), 0.5, 1e-15);
  EXPECT_EQ(cubic_interval_min(0, -0.75, 0.25, 2.25, 0.6, 1.0), 0.6);
  EXPECT_EQ(cubic_value(1, 2, 3, 4, 2), 1 + 2 * 2 + 3 * 4 + 4 * 8);
  double t = 7, v = 5;
  cubic_keep_lower(5, 0, 0, 0, 1, t, v);  // equal, not below: kept
  EXPECT_EQ(t, 7);
  cubic_keep_lower(4, 0, 0, 0, 1, t, v);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(v, 4);

  // step_interpolate on a true cubic phi(t) = (t - 1)^3 - 3 (t - 1) on [a, b]
  // = [-0.5, 3] recovers its local minimum t = 2, from either end's ordering.
  auto phi = [](double t) { return (t - 1) * (t - 1) * (t - 1) - 3 * (t - 1); };
  auto dphi = [](double t) { return 3 * (t - 1) * (t - 1) - 3; };
  EXPECT_NEAR(step_interpolate(-0.5, phi(-0.5), dphi(-0.5), 3, phi(3), dphi(3), 0.3, 2.9), 2.0, 1e-12);
  EXPECT_NEAR(step_interpolate(3, phi(3), dphi(3), -0.5, phi(-0.5), dphi(-0.5), 2.9, 0.3), 2.0, 1e-12);
  // Results always lie between lo and hi.
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int k = 0; k < 2000; ++k) {
    const double a = u(rng), b = u(rng), lo = u(rng), hi = u(rng);
    double sa = u(rng), sb = u(rng);
    if (k % 5 == 0) sa = 0;
    if (k % 7 == 0) sb = 0;
    const double r = step_interpolate(a, u(rng), sa, b, u(rng), sb, lo, hi);
    EXPECT_GE(r, std::min(lo, hi) - 1e-12 * (1 + std::fabs(r)));
    EXPECT_LE(r, std::max(lo, hi) + 1e-12 * (1 + std::fabs(r)));
  }
}

}  // namespace
}  // namespace valdrin::numerics
