// The trust-region step of the collocation solver: the multiplier lambda of
// (H + lambda I) p = g adjusted until p has the length of the trust radius.
#include <algorithm>
#include <cmath>

#include "collocation.hpp"
#include "numerics/symmetric_factor_ld.hpp"

namespace valdrin::tension {

namespace {

// Passes of the multiplier iteration (each one factorisation).
constexpr int kHookPasses = 200;

}  // namespace

int collocation_hook_step(int n, int ld, const double* H, const double* g, double delta, double tol, double& lambda,
                          double* p, double& pnorm, double* factor, double* q) {
  double lo = 0.0, hi = 0.0;
  bool lo_set = false, hi_set = false, positive = false;
  double used = lambda;  // the multiplier of the factor in place
  const double delta2 = delta * delta;
  for (int pass = 0; pass < kHookPasses; ++pass) {
    used = lambda;
    for (int j = 0; j < n; ++j) {
      std::copy_n(H + static_cast<long>(j) * ld, n, factor + static_cast<long>(j) * ld);
      factor[j + static_cast<long>(j) * ld] += lambda;
    }
    int negative = 0;
    const int status = numerics::symmetric_factor_solve_ld(ld, n, factor, nullptr, 1, &negative);
    double p2 = 0.0, pq = 0.0;
    if (status == 0) {
      std::copy_n(g, n, p);
      numerics::symmetric_factor_solve_ld(ld, n, factor, p, 2);
      std::copy_n(p, n, q);
      numerics::symmetric_factor_solve_ld(ld, n, factor, q, 2);
      for (int i = 0; i < n; ++i) {
        p2 += p[i] * p[i];
        pq += p[i] * q[i];
      }
    }
    positive = status == 0 && negative == 0 && std::isfinite(p2) && std::isfinite(pq);
    if (!positive) {
      lo = lambda;
      lo_set = true;
      if (lambda != 0.0) {
        lambda = hi_set ? (hi + lambda) / 2.0 : 10.0 * lambda;
      } else {
        const double estimate = status == 0 ? std::fabs(1.2 * p2 / pq) : 0.0;
        lambda = std::isfinite(estimate) ? estimate : 0.0;
        if (lambda < 1e-12 && (hi == 0.0 || lambda <= 0.0)) lambda = 1e-12;
      }
      continue;
    }
    pnorm = std::sqrt(p2);
    if (p2 < delta2) {
      hi = lambda;
      hi_set = true;
    } else {
      lo = lambda;
      lo_set = true;
    }
    if (lambda == 0.0 && p2 < delta2) return 0;
    if (std::fabs(p2 / delta2 - 1.0) / 2.0 <= tol) return 0;
    double next = lambda + (p2 / pq) * (pnorm / delta - 1.0);
    if (hi == 0.0) next = std::max(next, 1e-14);
    if (lo_set && hi_set && (next < lo || next > hi)) next = (lo + hi) / 2.0;
    lambda = std::max(next, 0.0);
  }
  // Out of passes: the last step stands when its matrix was positive definite
  // (its factor is in place); otherwise there is no step.
  lambda = used;
  return positive ? 0 : -1;
}

}  // namespace valdrin::tension
