#include "lu_factor.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "vector_ops.hpp"

namespace valdrin::numerics {

void lu_factor(int n, Mat A, IVec ipvt, int& info) {
  if (n < 1) {
    info = -1;
    return;
  }
  ipvt(n) = n;
  for (int k = 1; k < n; ++k) {
    int l = k;
    double big = std::fabs(A(k, k));
    for (int j = k + 1; j <= n; ++j) {
      const double a = std::fabs(A(j, k));
      if (a > big) {
        big = a;
        l = j;
      }
    }
    ipvt(k) = l;
    if (l != k) {
      for (int j = k; j <= n; ++j) std::swap(A(k, j), A(l, j));
    }
    if (std::fabs(A(k, k)) < LU_PIVOT_FLOOR) {
      info = -2;
      return;
    }
    const double t = -1.0 / A(k, k);
    for (int i = k + 1; i <= n; ++i) A(i, k) *= t;
    // Column by column (each element receives the same single update as in
    // a row-wise sweep, so the factor is the same; the walk follows columns).
    for (int j = k + 1; j <= n; ++j) {
      const double akj = A(k, j);
      for (int i = k + 1; i <= n; ++i) A(i, j) += A(i, k) * akj;
    }
  }
  // The last pivot is tested like the others, for n = 1 as well: a 1 x 1
  // system with a vanishing pivot is as singular as a larger one.
  if (std::fabs(A(n, n)) < LU_PIVOT_FLOOR) {
    info = -2;
    return;
  }
  info = 0;
}

void lu_solve(int n, CMat A, Vec b, CIVec ipvt) {
  if (n <= 0) return;
  for (int k = 1; k < n; ++k) {
    const int l = ipvt(k);
    std::swap(b(l), b(k));
    const double bk = b(k);
    for (int i = k + 1; i <= n; ++i) b(i) += A(i, k) * bk;
  }
  for (int i = n; i >= 1; --i) {
    double s = b(i);
    for (int j = i + 1; j <= n; ++j) s -= A(i, j) * b(j);
    b(i) = s / A(i, i);
  }
}

void lu_solve_ld(int lda, int n, const int* ipvt, const double* A, double* b) {
  if (n <= 0) return;
  const std::ptrdiff_t ld = lda;
  auto a = [&](int r, int c) { return A + (r - 1) + (c - 1) * ld; };  // &A(r, c)
  for (int k = 1; k < n; ++k) {
    const int p = ipvt[k - 1];
    if (p != k) std::swap(b[k - 1], b[p - 1]);
  }
  // Each sum runs along a row of the factor (increment lda) and down b.
  for (int r = 2; r <= n; ++r) b[r - 1] -= strided_dot(r - 1, a(r, 1), lda, b, 1);
  b[n - 1] /= *a(n, n);
  for (int r = n - 1; r >= 1; --r) b[r - 1] = (b[r - 1] - strided_dot(n - r, a(r, r + 1), lda, b + r, 1)) / *a(r, r);
}

}  // namespace valdrin::numerics
