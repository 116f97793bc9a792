#include "dense_factor.hpp"

#include "dense_factor_kernels.hpp"

#include <cmath>
#include <cstddef>

namespace valdrin::numerics {

namespace {

// Orders up to MAX_FIXED_ORDER go to the fixed-order unit; above, the
// general kernels are compiled here (with vectorisation) and inlined into
// their callers.
int factor_contiguous_any(int n, double* a, std::ptrdiff_t cs) {
  int status = 0;
  if (n <= detail::MAX_FIXED_ORDER && detail::factor_fixed_order(n, a, cs, status)) return status;
  return detail::factor_contiguous<0>(n, a, cs);
}

void solve_contiguous_any(int n, const double* a, std::ptrdiff_t cs, double* x) {
  if (n <= detail::MAX_FIXED_ORDER && detail::solve_fixed_order(n, a, cs, x)) return;
  detail::solve_contiguous<0>(n, a, cs, x);
}

void solve_contiguous_columns_any(int n, const double* a, std::ptrdiff_t cs, double* const* x, int count) {
  if (n <= detail::MAX_FIXED_ORDER && detail::solve_columns_fixed_order(n, a, cs, x, count)) return;
  detail::solve_contiguous_columns<0>(n, a, cs, x, count);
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
