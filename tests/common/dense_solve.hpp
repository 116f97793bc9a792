// A dense linear solve for the tests' own Newton solvers, independent of the
// library's factorisations.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace valdrin::testing {

// b := A^-1 b for the n x n column-major A (n = b.size()) by Gaussian
// elimination with partial pivoting. False when A is singular (b is then
// undefined).
inline bool dense_solve(std::vector<double> A, std::vector<double>& b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(A[i + k * n]) > std::fabs(A[p + k * n])) p = i;
    if (!(std::fabs(A[p + k * n]) > 0.0)) return false;
    for (std::size_t j = 0; j < n; ++j) std::swap(A[k + j * n], A[p + j * n]);
    std::swap(b[k], b[p]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = A[i + k * n] / A[k + k * n];
      for (std::size_t j = k; j < n; ++j) A[i + j * n] -= f * A[k + j * n];
      b[i] -= f * b[k];
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    for (std::size_t j = k + 1; j < n; ++j) b[k] -= A[k + j * n] * b[j];
    b[k] /= A[k + k * n];
  }
  return true;
}

}  // namespace valdrin::testing
