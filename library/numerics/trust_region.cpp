#include "trust_region.hpp"

#include <algorithm>
#include <cmath>

#include "cholesky.hpp"
#include "scratch.hpp"
#include "singular_estimate.hpp"
#include "triangular_solve.hpp"
#include "vector_ops.hpp"

namespace valdrin::numerics {

namespace {

struct TrustRegionTag {};

// Cholesky factor of H + lambda I into L, H's diagonal restored afterwards.
void factor_shifted(int n, Mat H, Mat L, double lambda, double& shift, int& status) {
  for (int i = 1; i <= n; ++i) H(i, i) += lambda;
  cholesky_factor(n, H, L, 1, shift, status);
  for (int i = 1; i <= n; ++i) H(i, i) -= lambda;
}

}  // namespace

double safeguard_multiplier(double lo, double hi, double theta) {
  const double geometric = std::sqrt(lo * hi);  // NaN when lo hi < 0
  const double linear = lo + theta * (hi - lo);
  return geometric > linear ? geometric : linear;
}

void multiplier_bounds(int n, CMat H, CVec g, double delta, double& lo, double& hi) {
  double a = -1e30, b = 0.0, c = 0.0, frob2 = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double hii = H(i, i);
    double s = 0.0;
    for (int j = 1; j <= n; ++j) {
      const double h = H(i, j);
      frob2 += h * h;
      if (j != i) s += std::fabs(h);
    }
    a = std::max(a, -hii + s);
    b = std::max(b, hii + s);
    c = std::min(c, hii);
  }
  const double f = std::sqrt(frob2);
  const double e = euclidean_norm(n, g) / delta;
  lo = std::max({0.0, -c, e - std::min(b, f)});
  hi = std::max(0.0, e + std::min(a, f));
}

void trust_region_step(int n, Mat H, Mat L, CVec g, double delta, int itmax, double rtol, double atol, int& refactor,
                       double& lo, double& hi, double& lambda, Vec d, double& m, double& dnorm, int& info, int& iter) {
  ScratchArray<double, 2 * kStackOrder, TrustRegionTag> work(2 * static_cast<std::ptrdiff_t>(n));
  const Vec z(work.data());
  const Vec w(work.data() + n);

  const double gnorm = euclidean_norm(n, g);
  const double delta2 = delta * delta;
  hi = std::max(hi, (1.0 + rtol) * lo);
  iter = 1;
  int status = 0;  // stands for the factor passed in L when refactor is false
  double shift = 0.0;

  // What the exit needs of the last positive definite iteration.
  bool have_step = false, boundary = false;
  double lambda_f = 0.0, r = 0.0, rz = 0.0, tau = 0.0;
  bool used_up = itmax < 1;

  double lam = lambda;
  while (!used_up) {
    if (refactor & 1) factor_shifted(n, H, L, lam, shift, status);
    refactor = -1;
    double next;
    bool stop = false;
    if (status != 0) {
      // H + lam I not positive definite: the multiplier exceeds lam + shift.
      lo = std::max(lo, lam + shift);
      hi = std::max(hi, (1.0 + rtol) * lo);
      next = safeguard_multiplier(lo, hi, 0.01);
    } else {
      have_step = true;
      lambda_f = lam;
      boundary = false;
      for (int i = 1; i <= n; ++i) d(i) = -g(i);
      forward_substitute(n, L, d);
      r = euclidean_norm(n, d);
      back_substitute_transposed(n, L, d);
      dnorm = euclidean_norm(n, d);

      if (std::fabs(dnorm - delta) <= rtol * delta) {
        info = TRUST_BOUNDARY;
        break;
      }
      if (dnorm >= delta) lo = std::max(lo, lam);
      if (dnorm < delta) {
        hi = std::min(hi, lam);
        double svmin;
        min_singular_estimate(n, L, svmin, z);
        lo = std::max(lo, lam - svmin * svmin);
        // Root of smaller magnitude of |d + tau z| = delta.
        double dz;
        dot_product(n, d, z, dz);
        const double p = dz / delta;
        const double t = (delta - dnorm) * (delta + dnorm) / delta;
        tau = t / (std::fabs(p) + std::sqrt(t / delta + p * p));
        if (p < 0.0) tau = -tau;
        rz = std::fabs(tau) * svmin;
        const double rzd = rz / delta, dd = dnorm / delta, rd = r / delta;
        boundary = rzd * rzd <= (1.0 - dd * dd) * lam;
        const double q = 0.5 * (lam + rd * rd);
        if (0.5 * rzd * rzd <= 2.0 * rtol * q) {
          info = TRUST_HARD_CASE;
          break;
        }
        if (q <= atol / delta2) {
          info = TRUST_SMALL_MODEL;
          break;
        }
      }
      // Newton step on the secular equation 1/|d(lambda)| = 1/delta.
      for (int i = 1; i <= n; ++i) w(i) = d(i);
      forward_substitute(n, L, w);
      const double ratio = dnorm / euclidean_norm(n, w);
      double lam_n = lam + ratio * ratio * (dnorm - delta) / delta;
      lam_n = std::min(std::max(lam_n, lo), hi);

      if (dnorm > delta && gnorm > 0.0) {
        next = lam_n;
      } else if (dnorm < delta) {
        factor_shifted(n, H, L, lam_n, shift, status);
        if (status == 0) {
          next = lam_n;
          refactor = 0;
        } else {
          lo = std::max(lo, lam_n);
          next = safeguard_multiplier(lo, hi, 0.01);
        }
      } else {
        next = safeguard_multiplier(lo, hi, 0.01);
      }
      if (hi - lo < 0.5 * rtol * lo) {
        info = TRUST_NARROW_BRACKET;
        stop = true;
      }
    }
    if (stop) break;
    ++iter;
    if (iter > itmax) {
      used_up = true;
      break;
    }
    lam = next;
    lambda = next;
  }

  lambda = lambda_f;
  if (!have_step) {
    m = 0.0;
  } else if (boundary) {
    m = -0.5 * (r * r + lambda_f * delta2 - rz * rz);
    for (int i = 1; i <= n; ++i) d(i) += tau * z(i);
    dnorm = euclidean_norm(n, d);
  } else {
    m = -0.5 * (r * r + lambda_f * dnorm * dnorm);
  }
  if (used_up) info = TRUST_ITERATIONS_USED;
}

}  // namespace valdrin::numerics
