// The contiguous kernels of the symmetric factorisation and its solves
// (dense_factor.cpp), shared by the unit with the orders fixed at compile
// time (dense_factor_fixed.cpp) and the one with the order taken at run time,
// and inlined by the association site solvers of the CPA and PC-SAFT
// families, which fix the site count around their whole Newton iteration.
#pragma once

#include <cmath>
#include <cstddef>

namespace valdrin::numerics::detail {

// Internal linkage: each unit compiles and inlines its own instances, with its
// own flags (one unit is built without vectorisation).
namespace {

// Column by column: the pivot tested and inverted, the multipliers of the
// column stored above the diagonal, and the trailing lower triangle updated
// (element (i, m) -= (d_j u_ji) u_jm for i >= m > j). The updates reach every
// element in the order j = 1, 2, ... as a dot-product form would, so the
// factor is the same to the last bit; a zero multiplier skips its column.
// These are the contiguous forms (columns with unit row stride, the common
// case); dense_factor.cpp has the strided one, with the same arithmetic in
// the same order.
//
// N > 0 fixes the order at compile time (the argument n is then ignored):
// the association site matrices have a few rows, and there the loop control
// costs as much as the arithmetic. N = 0 takes the order from n. Both run the
// same loops, so the operations and their order (every bit) are the same.
template <int N>
int factor_contiguous(int n_runtime, double* a, std::ptrdiff_t cs) {
  const int n = N > 0 ? N : n_runtime;
  for (int j = 0; j < n; ++j) {
    double* cj = a + j * cs;
    const double pivot = cj[j];
    if (pivot == 0.0 || !std::isfinite(pivot)) return -2;
    const double inv = 1.0 / pivot;
    cj[j] = inv;
    for (int m = j + 1; m < n; ++m) {
      double* cm = a + m * cs;
      const double u = cj[m] * inv;
      cm[j] = u;
      if (u == 0.0) continue;
      for (int i = m; i < n; ++i) cm[i] -= cj[i] * u;
    }
  }
  return 0;
}

// Forward then backward substitution with the factor, contiguous columns and
// vector; N as for factor_contiguous.
template <int N>
void solve_contiguous(int n_runtime, const double* a, std::ptrdiff_t cs, double* x) {
  const int n = N > 0 ? N : n_runtime;
  for (int i = 1; i < n; ++i) {
    const double* ci = a + i * cs;
    double s = x[i];
    for (int l = 0; l < i; ++l) s -= ci[l] * x[l];
    x[i] = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    const double* ci = a + i * cs;
    double s = x[i];
    for (int m = i + 1; m < n; ++m) s -= ci[m] * x[m];
    x[i] = ci[i] * s;
  }
}

// solve_contiguous on count columns, interleaved row by row.
template <int N>
void solve_contiguous_columns(int n_runtime, const double* a, std::ptrdiff_t cs, double* const* x, int count) {
  const int n = N > 0 ? N : n_runtime;
  for (int i = 1; i < n; ++i) {
    const double* ci = a + i * cs;
    for (int r = 0; r < count; ++r) {
      double* xr = x[r];
      double s = xr[i];
      for (int l = 0; l < i; ++l) s -= ci[l] * xr[l];
      xr[i] = s;
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    const double* ci = a + i * cs;
    for (int r = 0; r < count; ++r) {
      double* xr = x[r];
      double s = xr[i];
      for (int m = i + 1; m < n; ++m) s -= ci[m] * xr[m];
      xr[i] = ci[i] * s;
    }
  }
}

}  // namespace

// The fixed orders 1..MAX_FIXED_ORDER (dense_factor_fixed.cpp); false, with
// nothing done, for any other order.
constexpr int MAX_FIXED_ORDER = 8;
bool factor_fixed_order(int n, double* a, std::ptrdiff_t cs, int& status);
bool solve_fixed_order(int n, const double* a, std::ptrdiff_t cs, double* x);
bool solve_columns_fixed_order(int n, const double* a, std::ptrdiff_t cs, double* const* x, int count);

}  // namespace valdrin::numerics::detail
