// Dot products (on vector views, and on strided arrays), vector copy and
// Euclidean norm.
#pragma once

#include <cmath>
#include <cstddef>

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

// The sum over k = 0..n-1 of x[ix + k incx] y[iy + k incy] on contiguous
// arrays, in increasing k; 0 when n <= 0. The BLAS level-1 conventions: ix
// is 0 for incx >= 0 and -(n - 1) incx for incx < 0 (a negative increment
// walks from the far end back to x[0]), iy likewise, and an increment of 0
// repeats the first element. A row of a column-major matrix is x = &A(r, 1)
// with incx its leading dimension.
inline double strided_dot(int n, const double* x, int incx, const double* y, int incy) {
  if (n <= 0) return 0.0;
  const std::ptrdiff_t sx = incx, sy = incy, last = n - 1;
  const double* px = x + (sx < 0 ? -last * sx : 0);
  const double* py = y + (sy < 0 ? -last * sy : 0);
  double s = 0.0;
  for (std::ptrdiff_t k = 0; k <= last; ++k) s += px[k * sx] * py[k * sy];
  return s;
}

// Euclidean length of the first n elements (plain sum of squares, no scaling).
inline double euclidean_norm(int n, CVec x) {
  double t = 0.0;
  for (int i = 1; i <= n; ++i) t += x(i) * x(i);
  return std::sqrt(t);
}

}  // namespace valdrin::numerics
