/*
 * Refines a start vector by repeated multiplication with a matrix or its inverse, normalising
 * after each pass and estimating the eigenvalue from dot products. For the inverse, the matrix is
 * factorised once before the loop and each pass only solves with the factors.
 */
#include "inverse_iteration.hpp"

#include <cmath>

#include "lu_factor.hpp"
#include "scratch.hpp"
#include "vector_ops.hpp"

namespace valdrin::numerics {

namespace {
struct InverseIterationTag {};

// The norm is taken before the first write, so w and v may be the same vector.
void normalise_into(int n, CVec w, Vec v) {
  const double r = 1.0 / euclidean_norm(n, w);
  for (int i = 1; i <= n; ++i) v(i) = w(i) * r;
}
}  // namespace

void inverse_iteration(int n, Mat A, double& lambda, Vec v, IVec ipvt, int mode, int maxit, double tol,
                       int& info) {
  normalise_into(n, v, v);
  if (mode == 0) {
    int status = 0;
    lu_factor(n, A, ipvt, status);
    if (status != 0) {
      info = INVITER_SINGULAR;
      return;
    }
  }
  info = INVITER_NOT_CONVERGED;
  ScratchArray<double, kStackOrder, InverseIterationTag> work(n);
  const Vec w(work.data());
  double prev = 0.0;
  for (int k = 1; k <= maxit; ++k) {
    double est;
    if (mode == 0) {
      for (int i = 1; i <= n; ++i) w(i) = v(i);
      lu_solve(n, A, w, ipvt);
      double vv, vw;
      dot_product(n, v, v, vv);
      dot_product(n, v, w, vw);
      // w is about v / lambda here, so the quotient is inverted: v = (1, 0) and w = (0.5, 0) give
      // 2.
      est = vv / vw;
    } else {
      double s, vw;
      dot_product(n, v, v, s);
      for (int i = 1; i <= n; ++i) {
        double t = 0.0;
        for (int j = 1; j <= n; ++j) t += A(i, j) * v(j);
        w(i) = t;
      }
      dot_product(n, v, w, vw);
      est = vw / s;
    }
    normalise_into(n, w, v);
    lambda = est;
    if (std::fabs(est - prev) < tol) {
      info = INVITER_CONVERGED;
      return;
    }
    prev = est;
  }
}

}  // namespace valdrin::numerics
