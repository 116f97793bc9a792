/*
 * Looks for an acceptable step along a direction in two phases that share one evaluation count.
 * The first lengthens the step until two trials bracket a minimum; the second shrinks the bracket
 * by interpolation. Values and slopes at both ends are carried along, and a is the end with the
 * better value, so b may lie below a.
 */
#include "line_search.hpp"

#include <algorithm>
#include <cmath>

#include "step_interpolation.hpp"
#include "vector_ops.hpp"

namespace valdrin::numerics {

namespace {

constexpr double kDecrease = 0.01;   // sufficient-decrease factor
constexpr double kCurvature = 0.1;   // curvature factor
constexpr double kExtrapolate = 9.0;
constexpr double kLargestStep = 0.999999;
constexpr int kMaxHalvings = 50;

void trial_point(int n, CVec x0, double alpha, CVec d, Vec x) {
  for (int i = 1; i <= n; ++i) x(i) = x0(i) + alpha * d(i);
}

double smallest(int n, CVec x) {
  double m = x(1);
  for (int i = 2; i <= n; ++i) m = std::min(m, x(i));
  return m;
}

}  // namespace

void line_search(int n, CVec x0, double f0, CVec g0, CVec d, Vec x, double& f, Vec g, double& alpha,
                 double /*unused*/, int nfac, double tol, int& nfev, int& status, void* c1, void* c2, void* c3,
                 LineSearchObjective objective) {
  status = 0;
  double s0;
  dot_product(n, g0, d, s0);
  // Positive only for a descent direction: s0 = -2 gives 0.2. With s0 > 0 no slope can pass, and f
  // < f0 decides instead.
  const double curvature_bound = -kCurvature * s0;

  double a_prev = 0.0, f_prev = f0, s_prev = s0;
  double a = 0.0, f_a = f0, s_a = s0;
  double b = alpha, f_b = 0.0, s_b = 0.0;  // placeholders until a bracket is found

  int k = 1;
  const int bracket_budget = 5 * nfac;
  for (; k <= bracket_budget; ++k) {
    trial_point(n, x0, alpha, d, x);
    // A smallest component of exactly 0 does not start the halving, but once started it goes on
    // until all are positive or the limit is reached.
    if (n >= 1 && smallest(n, x) < 0.0) {
      for (int h = 0; h < kMaxHalvings; ++h) {
        alpha *= 0.5;
        trial_point(n, x0, alpha, d, x);
        if (smallest(n, x) > 0.0) break;
      }
    }
    objective(c1, c2, c3, n, x, f, g);
    double s;
    dot_product(n, g, d, s);
    if (std::fabs(s) <= curvature_bound || (f < f0 && s0 > 0.0)) {
      nfev = k;
      return;
    }
    if (f > f0 + kDecrease * alpha * s0 || f >= f_prev) {
      a = a_prev;
      f_a = f_prev;
      s_a = s_prev;
      b = alpha;
      f_b = f;
      s_b = s;
      break;
    }
    if (s >= 0.0) {
      a = alpha;
      f_a = f;
      s_a = s;
      b = a_prev;
      f_b = f_prev;
      s_b = s_prev;
      break;
    }
    // The increment at least doubles: from 0 and 0.05 the next step is sought in 0.1 to 0.5.
    const double lo = 2.0 * alpha - a_prev;
    double next;
    if (lo > kLargestStep) {
      next = kLargestStep;
    } else {
      const double hi = std::min(alpha + kExtrapolate * (alpha - a_prev), kLargestStep);
      next = step_interpolate(a_prev, f_prev, s_prev, alpha, f, s, lo, hi);
    }
    a_prev = alpha;
    f_prev = f;
    s_prev = s;
    alpha = next;
  }

  const double tol2 = tol * tol;
  int m = k + 1;
  for (; m <= 10 * nfac; ++m) {
    alpha = step_interpolate(a, f_a, s_a, b, f_b, s_b, a + 0.05 * (b - a), b - 0.5 * (b - a));
    trial_point(n, x0, alpha, d, x);
    objective(c1, c2, c3, n, x, f, g);
    double s;
    dot_product(n, g, d, s);
    if (std::fabs(s) <= curvature_bound) {
      nfev = m;
      return;
    }
    if ((a - alpha) * s_a <= tol2) {
      status = -1;
      nfev = m;
      return;
    }
    if (f > f0 + kDecrease * alpha * s0 || f >= f_a) {
      b = alpha;
      f_b = f;
      s_b = s;
    } else {
      // The slope at the trial rises towards b, so the minimum lies back towards a. With a = 0, b
      // = 1, alpha = 0.4 and s = 0.3, the bracket becomes a = 0.4, b = 0. The old a must be saved
      // into b before it is overwritten.
      if ((b - a) * s >= 0.0) {
        b = a;
        f_b = f_a;
        s_b = s_a;
      }
      a = alpha;
      f_a = f;
      s_a = s;
    }
  }
  // The budget ran out without an accepted step.
  status = 1;
  nfev = m;
}

}  // namespace valdrin::numerics
