#include "trust_region_bracketed.hpp"

#include <algorithm>
#include <cmath>

#include "dense_factor.hpp"
#include "scratch.hpp"
#include "vector_ops.hpp"

namespace valdrin::numerics {

namespace {
struct BracketedStepTag {};
struct BoundaryPointTag {};
}  // namespace

void quadratic_model_value(int n, CMat H, CVec g, CVec d, double& m) {
  double total = 0.0;
  for (int i = 1; i <= n; ++i) {
    double hd = 0.0;
    for (int j = 1; j <= n; ++j) hd += H(i, j) * d(j);
    total += d(i) * (g(i) + 0.5 * hd);
  }
  m = total;
}

void trust_region_step_bracketed(int n, CMat H, Mat A, CVec g, double delta, int itmax, double rtol,
                                 double /*unused*/, double& lambda, Vec d, double& m, double& dnorm, int& info,
                                 int& iter) {
  info = 0;
  iter = 1;
  double low = 0.0, high = -1.0;
  ScratchArray<double, kStackOrder, BracketedStepTag> work(n);
  const Vec q(work.data());
  // Non-finite data can only give a failed factorisation.
  bool finite = std::isfinite(delta) && std::isfinite(lambda);
  double hmax = 0.0;
  for (int j = 1; j <= n && finite; ++j) {
    finite = std::isfinite(g(j));
    for (int i = 1; i <= n && finite; ++i) {
      finite = std::isfinite(H(i, j));
      hmax = std::max(hmax, std::fabs(H(i, j)));
    }
  }
  if (!finite) {
    info = -2;
    quadratic_model_value(n, H, g, d, m);
    return;
  }
  bool factored = false;
  for (int k = 1; k <= itmax; ++k) {
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) A(i, j) = H(i, j);
    for (int i = 1; i <= n; ++i) A(i, i) += lambda;
    if (symmetric_factor_solve(n, A, d, 1) != 0) {
      // A zero pivot of finite data: H + lambda I is singular (H semidefinite
      // at lambda = 0, or lambda at minus an eigenvalue), so the multiplier
      // lies above lambda. A non-finite pivot is a failure.
      bool pivot_finite = true;
      for (int i = 1; i <= n && pivot_finite; ++i) pivot_finite = std::isfinite(A(i, i));
      if (!pivot_finite) {
        info = -2;
        break;
      }
      low = lambda;
      if (lambda == 0.0) {
        // For H + lambda I positive definite |p| <= |g|/lambda, so the
        // boundary multiplier lies below |g|/delta.
        lambda = std::max(euclidean_norm(n, g) / delta, 1e-10 * (1.0 + hmax));
      } else if (high <= -1.0) {
        lambda = 3.0 * lambda;
      } else {
        lambda = 0.5 * (high + lambda);
      }
      iter = k + 1;
      continue;
    }
    factored = true;
    for (int i = 1; i <= n; ++i) d(i) = -g(i);
    symmetric_factor_solve(n, A, d, 2);
    double piv = 0.0;
    for (int i = 1; i <= n; ++i) piv = std::min(piv, A(i, i));
    double P;
    dot_product(n, d, d, P);
    dnorm = std::sqrt(P);
    if (lambda < 1e-30 && dnorm < delta && piv > -1e-30) break;
    for (int i = 1; i <= n; ++i) q(i) = d(i);
    symmetric_factor_solve(n, A, q, 2);
    double s;
    dot_product(n, d, q, s);
    if (piv < 0.0) {
      // H + lambda I is indefinite: the multiplier lies above lambda.
      low = lambda;
      if (lambda == 0.0) {
        lambda = std::fabs(1.2 * P / s);
      } else if (high <= -1.0) {
        lambda = 3.0 * lambda;
      } else {
        lambda = 0.5 * (high + lambda);
      }
    } else {
      const double rho = dnorm / delta;
      // A step longer than delta means lambda is too small.
      if (rho > 1.0) {
        low = lambda;
      } else {
        high = lambda;
      }
      if (std::fabs(0.5 * (rho * rho - 1.0)) < rtol) break;
      double lam_n = lambda + P * (rho - 1.0) / s;
      if (high <= -1.0) {
        // No upper end yet: only the lower end bounds the Newton step.
        lam_n = std::max(lam_n, low);
      } else if (lam_n < low || lam_n > high) {
        lam_n = 0.5 * (low + high);
      }
      lambda = lam_n < 0.0 ? 0.0 : lam_n;
    }
    iter = k + 1;
  }
  // Iterations that never factorised leave no step to use.
  if (itmax >= 1 && !factored) info = -2;
  quadratic_model_value(n, H, g, d, m);
}

void trust_region_boundary_point(int n, CVec p, CVec z, double delta, CMat H, CVec g, double& tau, Vec x) {
  ScratchArray<double, kStackOrder, BoundaryPointTag> work(n);
  const Vec y(work.data());
  double a, b, pp;
  dot_product(n, z, z, a);
  dot_product(n, p, z, b);
  dot_product(n, p, p, pp);
  const double c = pp - delta * delta;
  const double root = std::sqrt(b * b - a * c) / a;
  const double tau_plus = -b / a + root;
  const double tau_minus = -b / a - root;
  for (int i = 1; i <= n; ++i) x(i) = p(i) + tau_plus * z(i);
  for (int i = 1; i <= n; ++i) y(i) = p(i) + tau_minus * z(i);
  double m_plus, m_minus;
  quadratic_model_value(n, H, g, x, m_plus);
  quadratic_model_value(n, H, g, y, m_minus);
  if (m_plus > m_minus) {
    for (int i = 1; i <= n; ++i) x(i) = y(i);
    tau = tau_minus;
  } else {
    tau = tau_plus;
  }
}

}  // namespace valdrin::numerics
