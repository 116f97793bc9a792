// Trust-region steps: the worked cases, the optimality conditions of the
// returned step on random (also indefinite and hard-case) problems, and the
// model routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/cholesky.hpp"
#include "numerics/trust_region.hpp"
#include "numerics/trust_region_bracketed.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;
using testing::kAllLayouts;
using testing::Layout;
using testing::MatStore;
using testing::VecStore;

// Collects what trust_region_step returns. The fields lo, hi, lambda, refactor, d and dnorm are
// also inputs: they must be set before the call, and the tests compare them with what went in.
struct Outcome {
  std::vector<double> d;
  double m = 0, dnorm = 0, lambda = 0, lo = 0, hi = 0;
  int info = 0, iter = 0, refactor = 0;
};

// One call of trust_region_step on column-major 2 x 2 data.
Outcome step2(std::vector<double> h, std::vector<double> g, double delta, int itmax, double lo, double hi,
              double lambda, std::vector<double> d = {0, 0}, double dnorm = 0) {
  Outcome o;
  std::vector<double> l(4, 0.0);
  o.refactor = -1;
  o.lo = lo;
  o.hi = hi;
  o.lambda = lambda;
  // A test may pass a d and a dnorm that do not fit together, such as {7, 8} and 9, to see whether
  // the call wrote them or left them alone.
  o.dnorm = dnorm;
  o.d = d;
  trust_region_step(2, col_major(h.data(), 2), col_major(l.data(), 2), CVec(g.data()), delta, itmax, 0.01, 1e-5,
                    o.refactor, o.lo, o.hi, o.lambda, Vec(o.d.data()), o.m, o.dnorm, o.info, o.iter);
  return o;
}

// With H = diag(1, 2) and g = (2, 0) the Newton step (-2, 0) is longer than delta = 1. The
// boundary condition 2 / (1 + lambda) = 1 gives lambda = 1, d = (-1, 0) and the model value -2 +
// 0.5 = -1.5.
TEST(TrustRegionStep, BoundaryCase) {
  const std::vector<double> h = {1, 0, 0, 2}, g = {2, 0};
  double lo = -1, hi = -1;
  multiplier_bounds(2, col_major(h.data(), 2), CVec(g.data()), 1.0, lo, hi);
  EXPECT_EQ(lo, 0.0);
  // The upper bound agrees with |g| / delta minus the lowest eigenvalue: 2 / 1 - 1 = 1. Here it is
  // already the exact multiplier.
  EXPECT_EQ(hi, 1.0);
  // With lo = 0 the geometric mean sqrt(lo hi) is 0, so the start comes from the linear rule lo +
  // 0.01 (hi - lo) = 0.01.
  const double lam0 = safeguard_multiplier(lo, hi, 0.01);
  EXPECT_EQ(lam0, 0.01);
  // A single Newton update suffices: g lies along one eigenvector, so 1 / |d| is linear in lambda.
  // From 0.01 the update is 0.01 + 1.01 (2 / 1.01 - 1) = 1. The second iteration accepts it, hence
  // iter = 2 for both limits.
  for (int itmax : {10, 2}) {
    const Outcome o = step2(h, g, 1.0, itmax, lo, hi, lam0);
    EXPECT_EQ(o.info, TRUST_BOUNDARY);
    EXPECT_EQ(o.iter, 2);
    EXPECT_NEAR(o.lambda, 1.0, 1e-12);
    EXPECT_NEAR(o.d[0], -1.0, 1e-12);
    EXPECT_EQ(o.d[1], 0.0);
    EXPECT_NEAR(o.m, -1.5, 1e-12);
    EXPECT_EQ(o.refactor, -1);
  }
  // With a limit of 1 the result is the step of the starting multiplier, d[0] = -2 / 1.01, and
  // lambda stays at 0.01. iter is itmax + 1 = 2, the same number as in the converged runs, so info
  // has to tell the two apart.
  const Outcome one = step2(h, g, 1.0, 1, lo, hi, lam0);
  EXPECT_EQ(one.info, TRUST_ITERATIONS_USED);
  EXPECT_EQ(one.iter, 2);
  EXPECT_EQ(one.lambda, 0.01);
  EXPECT_NEAR(one.d[0], -2 / 1.01, 1e-14);
}

// g has no component along the eigenvector of the eigenvalue -1. Even at lambda = 1 the step (0,
// -0.5) is shorter than delta = 2, so the boundary is reached by adding a multiple of that
// eigenvector, of length sqrt(4 - 0.25) = sqrt(3.75).
TEST(TrustRegionStep, HardCase) {
  const std::vector<double> h = {-1, 0, 0, 1}, g = {0, 1};
  double lo = 0, hi = 0;
  multiplier_bounds(2, col_major(h.data(), 2), CVec(g.data()), 2.0, lo, hi);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 1.5);
  const double lam0 = safeguard_multiplier(lo, hi, 0.01);
  EXPECT_DOUBLE_EQ(lam0, std::sqrt(1.5));
  const Outcome o = step2(h, g, 2.0, 50, lo, hi, lam0);
  EXPECT_EQ(o.info, TRUST_HARD_CASE);
  EXPECT_NEAR(o.dnorm, 2.0, 1e-12);
  EXPECT_NEAR(std::hypot(o.d[0], o.d[1]), 2.0, 1e-12);
  // Optimum: lambda = 1, d = (+-sqrt(3.75), -0.5), model -2.25.
  EXPECT_NEAR(o.lambda, 1.0, 0.02);
  // Both signs of d[0] give the same model value, so the test accepts either.
  EXPECT_NEAR(std::fabs(o.d[0]), std::sqrt(3.75), 0.02);
  EXPECT_NEAR(o.d[1], -0.5, 0.01);
  const double model = g[1] * o.d[1] + 0.5 * (-o.d[0] * o.d[0] + o.d[1] * o.d[1]);
  EXPECT_NEAR(o.m, model, 1e-10);
  // The model is negative at the optimum, so this asks for at least 98 per cent of the possible
  // decrease: m below -2.205.
  EXPECT_LT(o.m, -2.25 * 0.98);
}

// The Newton step (-0.5, -1) has length sqrt(1.25) < 2 and is already the optimum, yet
// trust_region_step goes on to the limit and reports TRUST_ITERATIONS_USED with iter = itmax + 1 =
// 6. A caller therefore has to test for an interior Newton step beforehand; the returned d, dnorm
// and m are still those of that step.
TEST(TrustRegionStep, InteriorStepRunsToTheLimit) {
  const Outcome o = step2({2, 0, 0, 1}, {1, 1}, 2.0, 5, 0, 0, 0);
  EXPECT_EQ(o.info, TRUST_ITERATIONS_USED);
  EXPECT_EQ(o.iter, 6);
  EXPECT_EQ(o.lambda, 0.0);
  EXPECT_DOUBLE_EQ(o.d[0], -0.5);
  EXPECT_DOUBLE_EQ(o.d[1], -1.0);
  EXPECT_DOUBLE_EQ(o.dnorm, std::sqrt(1.25));
  EXPECT_DOUBLE_EQ(o.m, -0.75);
}

TEST(TrustRegionStep, NoPositiveDefiniteIteration) {
  const Outcome none = step2({2, 0, 0, 1}, {1, 1}, 2.0, 0, 0, 0, 0.5, {7, 8}, 9);
  EXPECT_EQ(none.info, TRUST_ITERATIONS_USED);
  EXPECT_EQ(none.iter, 1);
  EXPECT_EQ(none.lambda, 0.0);
  EXPECT_EQ(none.m, 0.0);
  EXPECT_EQ(none.d, (std::vector<double>{7, 8}));
  EXPECT_EQ(none.dnorm, 9.0);

  // H = diag(-5, 1) with multipliers kept below 5: never positive definite.
  const Outcome indef = step2({-5, 0, 0, 1}, {1, 1}, 1.0, 1, 0, 0.2, 0.1, {7, 8}, 9);
  EXPECT_EQ(indef.info, TRUST_ITERATIONS_USED);
  EXPECT_EQ(indef.lambda, 0.0);
  EXPECT_EQ(indef.m, 0.0);
  EXPECT_EQ(indef.d, (std::vector<double>{7, 8}));
  EXPECT_EQ(indef.dnorm, 9.0);
  EXPECT_NEAR(indef.lo, 5.0, 1e-12);  // raised by the shift: 0.1 + 4.9
  // The incoming hi = 0.2 lies below the raised lo = 5, so hi must be lifted as well, to 5.05 or
  // more; otherwise the bracket would be inverted.
  EXPECT_GE(indef.hi, 1.01 * indef.lo);
}

TEST(TrustRegionStep, MultiplierBoundsAndSafeguard) {
  double lo = -1, hi = -1;
  const double mi[4] = {-1, 0, 0, -1}, g1[2] = {0.5, 0};
  // For H = -I the lower bound comes from the diagonal, -(-1) = 1, and the upper one is |g| /
  // delta + 1 = 0.5 + 1 = 1.5.
  multiplier_bounds(2, col_major(mi, 2), CVec(g1), 1.0, lo, hi);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 1.5);
  const double h2[4] = {2, 0.5, 0.5, 1}, g0[2] = {0, 0};
  // With g = 0 and a positive definite H no multiplier is needed. The upper bound would come out
  // negative and is cut off at 0.
  multiplier_bounds(2, col_major(h2, 2), CVec(g0), 1.0, lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  multiplier_bounds(0, col_major(h2, 2), CVec(g0), 1.0, lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(safeguard_multiplier(0, 3, 0.01), 0.03);
  EXPECT_EQ(safeguard_multiplier(2.5, 2.5, 0.3), 2.5);
  // For 0 < lo < hi the geometric mean counts: sqrt(1 * 4) = 2, well above the linear value 1 +
  // 0.01 * 3 = 1.03.
  EXPECT_DOUBLE_EQ(safeguard_multiplier(1, 4, 0.01), 2.0);
  EXPECT_DOUBLE_EQ(safeguard_multiplier(-1, 1, 0.25), -0.5);  // lo hi < 0: the linear rule
}

// Reference solution of the subproblem in the eigenbasis of H = Q diag(ev) Q^T.
struct Reference {
  double lambda, m;
};
// Solves the subproblem independently of the code under test. ev holds the eigenvalues and gt the
// gradient in the eigenbasis, so each component of the step is -gt[i] / (ev[i] + lam). The
// interior step is tried first, then the hard case, and last a bisection on the step length. delta
// must be positive.
Reference reference_solution(const std::vector<double>& ev, const std::vector<double>& gt, double delta) {
  const int n = static_cast<int>(ev.size());
  double emin = ev[0];
  for (double e : ev) emin = std::min(emin, e);
  auto norm_at = [&](double lam) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += gt[i] * gt[i] / ((ev[i] + lam) * (ev[i] + lam));
    return std::sqrt(s);
  };
  // Model value of the step at lam, plus a move of squared length extra2 along the lowest
  // eigenvector. That move is orthogonal to the rest and g has no part along it, so it adds just
  // 0.5 emin extra2.
  auto model_at = [&](double lam, double extra2) {
    double m = 0;
    for (int i = 0; i < n; ++i) {
      // At lam = -emin the lowest eigenvalue gives a zero denominator. In the hard case its
      // gradient component is zero too, and skipping the term avoids 0 / 0.
      if (ev[i] + lam == 0) continue;
      const double di = -gt[i] / (ev[i] + lam);
      m += gt[i] * di + 0.5 * ev[i] * di * di;
    }
    return m + 0.5 * emin * extra2;
  };
  const double lam_lo = std::max(0.0, -emin);
  if (emin > 0 && norm_at(0) <= delta) return {0.0, model_at(0, 0)};
  // Hard case: the gradient has no component along the lowest eigenvector
  // and the step at lambda = -emin is shorter than delta.
  double along = 0;
  // Exact comparisons work here: emin is a copy of an element of ev, and the hard-case trials set
  // gt[0] to exactly 0.
  for (int i = 0; i < n; ++i)
    if (ev[i] == emin) along += gt[i] * gt[i];
  if (along == 0) {
    double s = 0;
    for (int i = 0; i < n; ++i)
      if (ev[i] != emin) s += gt[i] * gt[i] / ((ev[i] - emin) * (ev[i] - emin));
    // If H is positive definite and its Newton step is too long, this test fails as well, since
    // the step at -emin is longer still; the bisection then takes over.
    if (std::sqrt(s) <= delta) return {lam_lo, model_at(lam_lo, delta * delta - s)};
  }
  // Above -emin the step length falls as lambda grows, so doubling the distance from lam_lo must
  // find a b that is short enough. The bisection keeps norm_at(b) <= delta, and returning b gives
  // a feasible step.
  double a = lam_lo, b = lam_lo + 1;
  while (norm_at(b) > delta) b = lam_lo + 2 * (b - lam_lo);
  for (int it = 0; it < 300; ++it) {
    const double c = 0.5 * (a + b);
    (norm_at(c) > delta ? a : b) = c;
  }
  return {b, model_at(b, 0)};
}

TEST(TrustRegionStep, OptimalityOnRandomProblems) {
  std::mt19937 rng(101);
  int boundary_or_hard = 0;
  for (int trial = 0; trial < 244; ++trial) {
    // The first 240 trials run through orders 2 to 10. The last four, 240 to 243, take each kind
    // once at order 140.
    const int n = trial < 240 ? 2 + trial % 9 : 140;  // 140: work storage beyond the stack buffer
    const int kind = trial % 4;  // 0 positive definite, 1 indefinite, 2 hard case, 3 nearly singular
    std::vector<double> ev = testing::random_vector(n, rng, 0.1, 3.0);
    // The other eigenvalues lie between 0.1 and 3, so ev[0] becomes the lowest one and the only
    // negative one.
    if (kind == 1 || kind == 2) ev[0] = -std::uniform_real_distribution<double>(0.5, 2.0)(rng);
    if (kind == 3) ev[0] = 1e-9;
    const std::vector<double> q = testing::random_orthogonal(n, rng);
    std::vector<double> h(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        double s = 0;
        for (int k = 1; k <= n; ++k) s += at(q, n, i, k) * ev[k - 1] * at(q, n, j, k);
        at(h, n, i, j) = at(h, n, j, i) = s;
      }
    // The gradient is drawn in the eigenbasis and rotated afterwards: reference_solution works
    // with gt, the solver with g = Q gt. Zeroing gt[0] thus makes the hard case exact for the
    // reference and exact up to rounding for the solver.
    std::vector<double> gt = testing::random_vector(n, rng);
    if (kind == 2) gt[0] = 0.0;
    std::vector<double> g(n, 0.0);
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= n; ++k) g[i - 1] += at(q, n, i, k) * gt[k - 1];
    // Hard case: a radius beyond the step at lambda = -emin.
    double delta = std::uniform_real_distribution<double>(0.2, 3.0)(rng);
    if (kind == 2) delta = 10.0;
    const Reference ref = reference_solution(ev, gt, delta);
    // The callers solve the subproblem only when H is not positive definite
    // or its Newton step leaves the region by more than rtol.
    if (ref.lambda == 0.0 && kind != 2) {
      double newton2 = 0;
      for (int i = 0; i < n; ++i) newton2 += gt[i] * gt[i] / (ev[i] * ev[i]);
      if (std::sqrt(newton2) <= 1.01 * delta) continue;
    }

    // As the stability minimiser calls it: bounds raised by the shift of a
    // failed factorisation, starting multiplier by the safeguard rule.
    std::vector<std::vector<double>> ds;
    Outcome first;
    for (Layout lay : kAllLayouts) {
      MatStore H(n, n, lay), L(n, n, lay);
      H.set(h);
      VecStore<> gv(n, lay), d(n, lay);
      gv.set(g);
      d.set(std::vector<double>(n, 0.0));
      double shift = 0;
      int status = 0;
      cholesky_factor(n, H.view(), L.view(), 1, shift, status);
      Outcome o;
      multiplier_bounds(n, H.view(), gv.view(), delta, o.lo, o.hi);
      o.lo = std::max(o.lo, shift);
      o.hi = std::max(o.hi, 1.01 * o.lo);
      o.lambda = safeguard_multiplier(o.lo, o.hi, 0.01);
      o.refactor = -1;
      trust_region_step(n, H.view(), L.view(), gv.view(), delta, 100, 0.01, 1e-12, o.refactor, o.lo, o.hi, o.lambda,
                        d.view(), o.m, o.dnorm, o.info, o.iter);
      o.d = d.get();
      ds.push_back(o.d);
      if (lay == Layout::Contiguous) first = o;
      // H's diagonal is restored up to rounding, the rest exactly.
      const std::vector<double> hb = H.get();
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
          if (i == j) EXPECT_NEAR(at(hb, n, i, j), at(h, n, i, j), 1e-13);
          else EXPECT_EQ(at(hb, n, i, j), at(h, n, i, j));
        }
      EXPECT_TRUE(H.untouched() && L.untouched() && d.untouched());
    }
    // The storage layout changes the addresses but not the arithmetic, so the steps must agree bit
    // for bit. That is why the checks below need just the contiguous result.
    for (std::size_t k = 1; k < ds.size(); ++k) EXPECT_EQ(ds[k], ds[0]) << "layouts differ, trial " << trial;

    const Outcome& o = first;
    SCOPED_TRACE("trial " + std::to_string(trial) + " kind " + std::to_string(kind) + " info " +
                 std::to_string(o.info));
    EXPECT_GE(o.info, 1) << "converged";
    // Feasible, and on the boundary whenever the multiplier is positive.
    EXPECT_LE(o.dnorm, delta * 1.01 + 1e-12);
    EXPECT_NEAR(testing::norm2(o.d), o.dnorm, 1e-12 * delta);
    if (o.info == TRUST_BOUNDARY || o.info == TRUST_HARD_CASE) {
      ++boundary_or_hard;
      EXPECT_NEAR(o.dnorm, delta, 0.01 * delta);
    }
    // Multiplier: non-negative, H + lambda I positive semi-definite.
    double emin = ev[0];
    for (double e : ev) emin = std::min(emin, e);
    EXPECT_GE(o.lambda, 0.0);
    EXPECT_GE(o.lambda + emin, -1e-10);
    // The returned model value is that of d, and it is close to the optimum.
    double m = 0;
    // Recomputed from the original h, not from the matrix the solver worked on, so that a wrong
    // restoration of its diagonal cannot hide here.
    for (int i = 1; i <= n; ++i) {
      double hd = 0;
      for (int j = 1; j <= n; ++j) hd += at(h, n, i, j) * o.d[j - 1];
      m += o.d[i - 1] * (g[i - 1] + 0.5 * hd);
    }
    EXPECT_NEAR(o.m, m, 1e-9 * std::max(1.0, std::fabs(m)));
    // d minimises the model over the ball of its own radius, and comes within
    // a few per cent of the optimum over the ball of radius delta.
    EXPECT_GE(m, reference_solution(ev, gt, o.dnorm).m - 1e-9 * std::fabs(ref.m));
    // ref.m is negative, so this demands at least 96 per cent of the optimal decrease.
    EXPECT_LE(m, ref.m * (1 - 0.04)) << "optimum " << ref.m;
    // Stationarity (H + lambda I) d = -g, except for the hard-case boundary move.
    if (o.info != TRUST_HARD_CASE) {
      double res = 0;
      for (int i = 1; i <= n; ++i) {
        double r = g[i - 1] + o.lambda * o.d[i - 1];
        for (int j = 1; j <= n; ++j) r += at(h, n, i, j) * o.d[j - 1];
        res = std::max(res, std::fabs(r));
      }
      EXPECT_LT(res, 1e-9 * (1 + testing::norm2(g)));
    }
    if (std::fabs(ref.lambda - o.lambda) > 0.05 * (1 + ref.lambda) && o.info != TRUST_HARD_CASE)
      ADD_FAILURE() << "multiplier " << o.lambda << " vs " << ref.lambda;
  }
  // Guards against a test that passes because trials were skipped. The indefinite and hard-case
  // kinds alone make up 122 of the 244 trials, and none of those is skipped.
  EXPECT_GT(boundary_or_hard, 100);
}

TEST(TrustRegionBracketed, WorkedCases) {
  const double h1[4] = {2, 0, 0, 1}, g1[2] = {1, 1};
  double a[4], d[2] = {0, 0};
  double lambda = 0, m = 9, dnorm = 9;
  int info = 5, iter = 0;
  trust_region_step_bracketed(2, col_major(h1, 2), col_major(a, 2), CVec(g1), 2.0, 10, 0.01, 0.0, lambda, Vec(d), m,
                              dnorm, info, iter);
  // Unlike trust_region_step, this routine recognises the interior solution: lambda = 0 is
  // accepted in the first iteration. The odd starting values of info, m and dnorm show that all
  // three are written.
  EXPECT_EQ(info, 0);
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(lambda, 0.0);
  EXPECT_EQ(d[0], -0.5);
  EXPECT_EQ(d[1], -1.0);
  EXPECT_DOUBLE_EQ(dnorm, std::sqrt(1.25));
  EXPECT_DOUBLE_EQ(m, -0.75);

  const double h2[4] = {-1, 0, 0, 1}, g2[2] = {0, 1};
  lambda = 0;
  trust_region_step_bracketed(2, col_major(h2, 2), col_major(a, 2), CVec(g2), 2.0, 1, 0.01, 0.0, lambda, Vec(d), m,
                              dnorm, info, iter);
  // After the limit, lambda and d do not belong together: d = (0, -1) solves (H + 0 I) d = -g, the
  // system of the first multiplier, while lambda already holds the next one. With 1.2 the second
  // component would be -1 / 2.2.
  EXPECT_DOUBLE_EQ(lambda, 1.2);
  EXPECT_EQ(iter, 2);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(d[1], -1.0);

  // With no iterations allowed, lambda keeps its value and the model is evaluated at the incoming
  // d = (-1, 0): g d = -1 and 0.5 * 2 * 1 = 1, together 0.
  double dp[2] = {-1, 0};
  lambda = 0.7;
  iter = 0;
  trust_region_step_bracketed(2, col_major(h1, 2), col_major(a, 2), CVec(g1), 2.0, 0, 0.01, 0.0, lambda, Vec(dp), m,
                              dnorm, info, iter);
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(lambda, 0.7);
  EXPECT_DOUBLE_EQ(m, -1 + 0.5 * 2);
}

// A zero pivot of finite data is a semidefinite (or singular) H + lambda I:
// the multiplier is raised and the step found; non-finite data is a failed
// factorisation (info -2).
TEST(TrustRegionBracketed, SingularAndNonFiniteFactorisations) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  double a[4], d[2] = {0, 0};
  double lambda = 0, m = 0, dnorm = 0;
  int info = 5, iter = 0;
  // H = diag(0, 1) is singular at lambda = 0; g has a part along its null
  // direction, so the step lies on the boundary with lambda > 0.
  const double h[4] = {0, 0, 0, 1}, g[2] = {1, 1};
  const double delta = 2.0;
  trust_region_step_bracketed(2, col_major(h, 2), col_major(a, 2), CVec(g), delta, 50, 1e-10, 0.0, lambda, Vec(d), m,
                              dnorm, info, iter);
  // The multiplier solves 1 / lambda^2 + 1 / (1 + lambda)^2 = 4, which gives about 0.53. The two
  // residual checks further down confirm that d belongs to the returned lambda.
  EXPECT_EQ(info, 0);
  EXPECT_GT(lambda, 0.0);
  EXPECT_NEAR(dnorm, delta, 1e-9 * delta);
  EXPECT_NEAR((h[0] + lambda) * d[0] + h[2] * d[1], -g[0], 1e-9);
  EXPECT_NEAR(h[1] * d[0] + (h[3] + lambda) * d[1], -g[1], 1e-9);

  // One non-finite value at a time: a NaN on the diagonal, an infinite gradient entry, infinite
  // off-diagonal entries. The gradient case matters because H itself is finite there and the
  // failure must still be reported.
  for (int bad = 0; bad < 3; ++bad) {
    double hb[4] = {2, 0, 0, 1}, gb[2] = {1, 1};
    if (bad == 0) hb[3] = nan;
    if (bad == 1) gb[0] = inf;
    if (bad == 2) hb[1] = hb[2] = inf;
    lambda = 0;
    info = 5;
    trust_region_step_bracketed(2, col_major(hb, 2), col_major(a, 2), CVec(gb), delta, 50, 1e-10, 0.0, lambda, Vec(d),
                                m, dnorm, info, iter);
    EXPECT_EQ(info, -2) << "case " << bad;
  }
}

TEST(TrustRegionBracketed, ConvergesOnRandomProblems) {
  std::mt19937 rng(55);
  for (int trial = 0; trial < 120; ++trial) {
    const int n = 2 + trial % 7;
    std::vector<double> ev = testing::random_vector(n, rng, 0.1, 3.0);
    // Every other problem is indefinite, with ev[0] as its lowest eigenvalue; the rest are
    // positive definite and may have an interior solution.
    if (trial % 2) ev[0] = -std::uniform_real_distribution<double>(0.2, 2.0)(rng);
    const std::vector<double> h = testing::matrix_with_singular_values(ev, rng, true);
    const std::vector<double> g = testing::random_vector(n, rng);
    const double delta = std::uniform_real_distribution<double>(0.2, 2.0)(rng);
    std::vector<std::vector<double>> ds;
    std::vector<double> lambdas;
    int iter = 0;
    double m = 0, dnorm = 0;
    for (Layout lay : kAllLayouts) {
      MatStore H(n, n, lay), A(n, n, lay);
      H.set(h);
      VecStore<> gv(n, lay), d(n, lay);
      gv.set(g);
      double lambda = 0;
      int info = 7;
      trust_region_step_bracketed(n, H.view(), A.view(), gv.view(), delta, 200, 1e-8, 0.0, lambda, d.view(), m,
                                  dnorm, info, iter);
      EXPECT_EQ(info, 0);
      ds.push_back(d.get());
      lambdas.push_back(lambda);
      // H must come back bit for bit, diagonal included, which is stricter than the rounding
      // allowed to trust_region_step.
      EXPECT_EQ(H.get(), h);
      EXPECT_TRUE(H.untouched() && A.untouched() && d.untouched());
    }
    for (std::size_t k = 1; k < ds.size(); ++k) {
      EXPECT_EQ(ds[k], ds[0]);
      EXPECT_EQ(lambdas[k], lambdas[0]);
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    // info is 0 even when the limit ends the iteration, as the worked case with itmax = 0 shows,
    // so iter has to prove convergence: a run cut off by the limit reports itmax + 1 = 201.
    ASSERT_LE(iter, 200) << "stopped by a test, not by the limit";
    const std::vector<double>& d = ds[0];
    const double lambda = lambdas[0];
    double emin = ev[0];
    for (double e : ev) emin = std::min(emin, e);
    EXPECT_GE(lambda + emin, 0.0);
    // Complementarity: a positive multiplier requires a step on the boundary, and a zero
    // multiplier goes with a step strictly inside.
    if (lambda > 0) EXPECT_NEAR(dnorm, delta, 1e-7 * delta);
    else EXPECT_LT(dnorm, delta);
    double res = 0;
    for (int i = 1; i <= n; ++i) {
      double r = g[i - 1] + lambda * d[i - 1];
      for (int j = 1; j <= n; ++j) r += at(h, n, i, j) * d[j - 1];
      res = std::max(res, std::fabs(r));
    }
    // No exception for the hard case is needed: a random g practically always has a component
    // along the lowest eigenvector.
    EXPECT_LT(res, 1e-10);
    double mv = 0;
    quadratic_model_value(n, col_major(h.data(), n), CVec(g.data()), CVec(d.data()), mv);
    EXPECT_DOUBLE_EQ(m, mv);
  }
}

TEST(TrustRegionModel, ValueAndBoundaryPoint) {
  const double h[4] = {1, 0, 0, 2}, g[2] = {2, 0}, d[2] = {-1, 0};
  double m = 1;
  quadratic_model_value(2, col_major(h, 2), CVec(g), CVec(d), m);
  EXPECT_EQ(m, -1.5);
  // An empty problem has the model value 0, and it must be written: m still holds -1.5 from the
  // call before.
  quadratic_model_value(0, col_major(h, 2), CVec(g), CVec(d), m);
  EXPECT_EQ(m, 0.0);

  const double hb[4] = {-1, 0, 0, 1}, gb[2] = {1, 0}, p[2] = {0, 0}, z[2] = {1, 0};
  double tau = 0, x[2] = {9, 9};
  trust_region_boundary_point(2, CVec(p), CVec(z), 1.0, col_major(hb, 2), CVec(gb), tau, Vec(x));
  // The line from the origin along z meets the unit circle at tau = 1 and tau = -1, with model
  // values 1 - 0.5 = 0.5 and -1 - 0.5 = -1.5. The lower one wins.
  EXPECT_EQ(tau, -1.0);
  EXPECT_EQ(x[0], -1.0);
  EXPECT_EQ(x[1], 0.0);

  // Random interior p and direction z: x lies on the sphere and has the
  // lower model value of the two crossings.
  std::mt19937 rng(9);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 1 + trial % 5;
    const std::vector<double> hh = testing::matrix_with_singular_values(testing::random_vector(n, rng), rng, true);
    const std::vector<double> gg = testing::random_vector(n, rng);
    // Entries of at most 0.3 in at most 5 dimensions keep |p| below 0.68, inside the unit sphere,
    // so the line crosses it once on either side of p.
    std::vector<double> pp = testing::random_vector(n, rng, -0.3, 0.3);
    const std::vector<double> zz = testing::random_vector(n, rng);
    const double delta = 1.0;
    std::vector<double> xx(n);
    trust_region_boundary_point(n, CVec(pp.data()), CVec(zz.data()), delta, col_major(hh.data(), n), CVec(gg.data()),
                                tau, Vec(xx.data()));
    EXPECT_NEAR(testing::norm2(xx), delta, 1e-12);
    std::vector<double> other(n);
    double a = 0, b = 0;
    for (int i = 0; i < n; ++i) {
      a += zz[i] * zz[i];
      b += pp[i] * zz[i];
    }
    // The crossings solve a tau^2 + 2 b tau + |p|^2 - delta^2 = 0. Taking the second root from the
    // sum avoids repeating the routine's choice of sign.
    const double other_tau = -2 * b / a - tau;  // the two roots sum to -2b/a
    for (int i = 0; i < n; ++i) other[i] = pp[i] + other_tau * zz[i];
    double mx = 0, mo = 0;
    quadratic_model_value(n, col_major(hh.data(), n), CVec(gg.data()), CVec(xx.data()), mx);
    quadratic_model_value(n, col_major(hh.data(), n), CVec(gg.data()), CVec(other.data()), mo);
    EXPECT_LE(mx, mo + 1e-12);
  }
}

}  // namespace
}  // namespace valdrin::numerics
