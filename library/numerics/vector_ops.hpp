// Dot product, vector copy and Euclidean norm on vector views.
#pragma once

#include <cmath>

#include "array_view.hpp"

namespace valdrin::numerics {

// s := sum over i = 1..n of x_i y_i; 0 when n <= 0.
inline void dot_product(int n, CVec x, CVec y, double& s) {
  double t = 0.0;
  for (int i = 1; i <= n; ++i) t += x(i) * y(i);
  s = t;
}

// y_i := x_i for i = 1..n (contiguous arrays); nothing when n <= 0.
inline void copy_vector(int n, const double* x, double* y) {
  for (int i = 0; i < n; ++i) y[i] = x[i];
}

// Euclidean length of the first n elements (plain sum of squares, no scaling).
inline double euclidean_norm(int n, CVec x) {
  double t = 0.0;
  for (int i = 1; i <= n; ++i) t += x(i) * x(i);
  return std::sqrt(t);
}

}  // namespace valdrin::numerics
