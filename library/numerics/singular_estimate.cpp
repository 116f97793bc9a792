/*
 * Estimates the smallest singular value of a triangular matrix and a matching unit vector with two
 * triangular solves. The first makes y large, the second solves R z = y, and the ratio of the
 * norms of y and z is the estimate. z holds both solutions in turn, and n must be at least 1.
 */
#include "singular_estimate.hpp"

#include <algorithm>
#include <cmath>

#include "vector_ops.hpp"

namespace valdrin::numerics {

namespace {

void scale(int n, double s, Vec z) {
  for (int i = 1; i <= n; ++i) z(i) *= s;
}

}  // namespace

void min_singular_estimate(int n, Mat L, double& svmin, Vec z) {
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) L(i, j) = L(j, i);
  min_singular_estimate_upper(n, L, svmin, z);
}

void min_singular_estimate_upper(int n, CMat R, double& svmin, Vec z) {
  for (int i = 1; i <= n; ++i) z(i) = 0.0;
  double e = std::fabs(R(1, 1));
  if (e == 0.0) {
    svmin = 0.0;
    z(1) = 1.0;
    return;
  }
  // Solve R^T y = f with f_i = +-e, the signs chosen to make y large; y in z.
  for (int i = 1; i <= n; ++i) {
    e = (z(i) <= 0.0) ? std::fabs(e) : -std::fabs(e);
    const double rii = R(i, i);
    // Shrinking z and e together keeps the quotient w at or below 1 in magnitude: a difference of
    // 5 over a pivot of 1 is scaled by 0.01 to 0.05.
    if (std::fabs(e - z(i)) > std::fabs(rii)) {
      const double s = std::min(0.01, std::fabs(rii) / std::fabs(e - z(i)));
      scale(n, s, z);
      e *= s;
    }
    double w, wm;
    if (rii == 0.0) {
      w = 1.0;
      wm = 1.0;
    } else {
      w = (e - z(i)) / rii;
      wm = -(e + z(i)) / rii;
    }
    double sp = std::fabs(e - z(i));
    double sm = std::fabs(e + z(i));
    for (int j = i + 1; j <= n; ++j) {
      sm += std::fabs(z(j) + wm * R(i, j));
      sp += std::fabs(z(j) + w * R(i, j));
    }
    if (sp < sm) w = wm;
    for (int j = i + 1; j <= n; ++j) z(j) += w * R(i, j);
    z(i) = w;
  }
  double ynorm = euclidean_norm(n, z);
  // Solve R z = y.
  for (int j = n; j >= 1; --j) {
    const double rjj = R(j, j);
    if (std::fabs(z(j)) > std::fabs(rjj)) {
      const double s = std::min(0.01, std::fabs(rjj) / std::fabs(z(j)));
      scale(n, s, z);
      // ynorm must shrink with z, or the final ratio would be wrong.
      ynorm *= s;
    }
    z(j) = (rjj == 0.0) ? 1.0 : z(j) / rjj;
    const double zj = z(j);
    for (int i = 1; i < j; ++i) z(i) -= zj * R(i, j);
  }
  const double q = 1.0 / euclidean_norm(n, z);
  svmin = ynorm * q;
  scale(n, q, z);
}

}  // namespace valdrin::numerics
