#include "dense_factor.hpp"

#include <cmath>

namespace valdrin::numerics {

namespace {

// Column j done: its pivot tested and inverted, its multipliers stored above
// the diagonal, and the trailing lower triangle updated column by column
// (element (i, m) -= (d_j u_ji) u_jm for i >= m > j). The updates reach every
// element in the order j = 1, 2, ... as a dot-product form would, so the
// factor is the same to the last bit; a zero multiplier skips its column.
bool eliminate_column(int n, int j, Mat A) {
  const double pivot = A(j, j);
  if (pivot == 0.0 || !std::isfinite(pivot)) return false;
  const double inv = 1.0 / pivot;
  A(j, j) = inv;
  for (int m = j + 1; m <= n; ++m) A(j, m) = A(m, j) * inv;
  if (A.rs == 1) {
    const double* cj = &A(1, j);
    for (int m = j + 1; m <= n; ++m) {
      const double u = A(j, m);
      if (u == 0.0) continue;
      double* cm = &A(1, m);
      for (int i = m; i <= n; ++i) cm[i - 1] -= cj[i - 1] * u;
    }
  } else {
    for (int m = j + 1; m <= n; ++m) {
      const double u = A(j, m);
      if (u == 0.0) continue;
      for (int i = m; i <= n; ++i) A(i, m) -= A(i, j) * u;
    }
  }
  return true;
}

}  // namespace

int symmetric_factor_solve(int n, Mat A, Vec b, int mode) {
  if (n <= 0) return 0;
  if (mode != 2) {
    for (int j = 1; j <= n; ++j)
      if (!eliminate_column(n, j, A)) return -2;
    if (mode == 1) return 0;
  }
  symmetric_factored_solve(n, A, b);
  return 0;
}

void symmetric_factored_solve(int n, CMat A, Vec b) {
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

}  // namespace valdrin::numerics
