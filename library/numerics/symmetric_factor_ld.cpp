#include "symmetric_factor_ld.hpp"

#include <cmath>
#include <cstddef>

namespace valdrin::numerics {

namespace {

// Column k (0-based) is finished when it is reached: its diagonal is the
// pivot and its strict lower part holds l_jk d_k. The multipliers go to row
// k of the upper triangle, and column k + 1 receives the updates of every
// finished column (left-looking, one column at a time).
int factor(std::ptrdiff_t ld, int n, double* a, int& negative) {
  negative = 0;
  for (int k = 0; k < n; ++k) {
    double* ck = a + k * ld;
    const double d = ck[k];
    if (d == 0.0 || !std::isfinite(d)) return -2;
    if (d < 0.0) ++negative;
    for (int j = k + 1; j < n; ++j) a[k + j * ld] = ck[j] / d;
    if (k + 1 == n) break;
    double* next = a + (k + 1) * ld;
    for (int m = 0; m <= k; ++m) {
      const double l = next[m];  // l_{k+1,m}
      if (l == 0.0) continue;
      const double* cm = a + m * ld;
      for (int i = k + 1; i < n; ++i) next[i] -= l * cm[i];
    }
  }
  return 0;
}

// Forward with the unit lower factor (multipliers read down the columns of
// the upper triangle), then the back solve with D L^T read from the lower
// triangle: x_i = (y_i - sum_{j>i} l_ji d_i x_j) / d_i.
void solve(std::ptrdiff_t ld, int n, const double* a, double* b) {
  for (int i = 1; i < n; ++i) {
    const double* ci = a + i * ld;
    double s = b[i];
    for (int m = 0; m < i; ++m) s -= ci[m] * b[m];
    b[i] = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    const double* ci = a + i * ld;
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= ci[j] * b[j];
    b[i] = s / ci[i];
  }
}

}  // namespace

int symmetric_factor_solve_ld(int ld, int n, double* A, double* b, int mode, int* negative_pivots) {
  if (n < 1) {
    if (negative_pivots && mode != 2) *negative_pivots = 0;
    return 0;
  }
  if (mode != 2) {
    int negative = 0;
    const int status = factor(ld, n, A, negative);
    if (negative_pivots) *negative_pivots = negative;
    if (status != 0 || mode == 1) return status;
  }
  solve(ld, n, A, b);
  return 0;
}

}  // namespace valdrin::numerics
