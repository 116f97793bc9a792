#include "dense_factor.hpp"

#include <cmath>
#include <cstddef>

namespace valdrin::numerics {

namespace {

// Column by column: the pivot tested and inverted, the multipliers of the
// column stored above the diagonal, and the trailing lower triangle updated
// (element (i, m) -= (d_j u_ji) u_jm for i >= m > j). The updates reach every
// element in the order j = 1, 2, ... as a dot-product form would, so the
// factor is the same to the last bit; a zero multiplier skips its column.
// The contiguous form (columns with unit row stride, the common case) does
// the same arithmetic in the same order on plain pointers.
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

int factor_contiguous_any(int n, double* a, std::ptrdiff_t cs) {
  switch (n) {
    case 1: return factor_contiguous<1>(n, a, cs);
    case 2: return factor_contiguous<2>(n, a, cs);
    case 3: return factor_contiguous<3>(n, a, cs);
    case 4: return factor_contiguous<4>(n, a, cs);
    case 5: return factor_contiguous<5>(n, a, cs);
    case 6: return factor_contiguous<6>(n, a, cs);
    case 7: return factor_contiguous<7>(n, a, cs);
    case 8: return factor_contiguous<8>(n, a, cs);
    default: return factor_contiguous<0>(n, a, cs);
  }
}

void solve_contiguous_any(int n, const double* a, std::ptrdiff_t cs, double* x) {
  switch (n) {
    case 1: solve_contiguous<1>(n, a, cs, x); return;
    case 2: solve_contiguous<2>(n, a, cs, x); return;
    case 3: solve_contiguous<3>(n, a, cs, x); return;
    case 4: solve_contiguous<4>(n, a, cs, x); return;
    case 5: solve_contiguous<5>(n, a, cs, x); return;
    case 6: solve_contiguous<6>(n, a, cs, x); return;
    case 7: solve_contiguous<7>(n, a, cs, x); return;
    case 8: solve_contiguous<8>(n, a, cs, x); return;
    default: solve_contiguous<0>(n, a, cs, x); return;
  }
}

void solve_contiguous_columns_any(int n, const double* a, std::ptrdiff_t cs, double* const* x, int count) {
  switch (n) {
    case 1: solve_contiguous_columns<1>(n, a, cs, x, count); return;
    case 2: solve_contiguous_columns<2>(n, a, cs, x, count); return;
    case 3: solve_contiguous_columns<3>(n, a, cs, x, count); return;
    case 4: solve_contiguous_columns<4>(n, a, cs, x, count); return;
    case 5: solve_contiguous_columns<5>(n, a, cs, x, count); return;
    case 6: solve_contiguous_columns<6>(n, a, cs, x, count); return;
    case 7: solve_contiguous_columns<7>(n, a, cs, x, count); return;
    case 8: solve_contiguous_columns<8>(n, a, cs, x, count); return;
    default: solve_contiguous_columns<0>(n, a, cs, x, count); return;
  }
}

int factor_strided(int n, Mat A) {
  for (int j = 1; j <= n; ++j) {
    const double pivot = A(j, j);
    if (pivot == 0.0 || !std::isfinite(pivot)) return -2;
    const double inv = 1.0 / pivot;
    A(j, j) = inv;
    for (int m = j + 1; m <= n; ++m) {
      const double u = A(m, j) * inv;
      A(j, m) = u;
      if (u == 0.0) continue;
      for (int i = m; i <= n; ++i) A(i, m) -= A(i, j) * u;
    }
  }
  return 0;
}

}  // namespace

int symmetric_factor_solve(int n, Mat A, Vec b, int mode) {
  if (n <= 0) return 0;
  if (mode != 2) {
    const int status = A.rs == 1 ? factor_contiguous_any(n, A.base, A.cs) : factor_strided(n, A);
    if (status != 0 || mode == 1) return status;
  }
  symmetric_factored_solve(n, A, b);
  return 0;
}

void symmetric_factored_solve(int n, CMat A, Vec b) {
  if (A.rs == 1 && b.inc == 1) {
    solve_contiguous_any(n, A.base, A.cs, b.base);
    return;
  }
  for (int i = 2; i <= n; ++i) {
    double s = b(i);
    for (int l = 1; l < i; ++l) s -= A(l, i) * b(l);
    b(i) = s;
  }
  for (int i = n; i >= 1; --i) {
    double s = b(i);
    for (int m = i + 1; m <= n; ++m) s -= A(m, i) * b(m);
    b(i) = A(i, i) * s;
  }
}

void symmetric_factored_solve_columns(int n, CMat A, double* const* columns, int count) {
  if (n <= 0 || count <= 0) return;
  if (A.rs == 1) {
    solve_contiguous_columns_any(n, A.base, A.cs, columns, count);
    return;
  }
  for (int r = 0; r < count; ++r) symmetric_factored_solve(n, A, Vec(columns[r]));
}

}  // namespace valdrin::numerics
