#include "lu_factor_ld.hpp"

#include <cmath>
#include <utility>

#include "array_view.hpp"

namespace valdrin::numerics {

void lu_factor_ld(int ld, int n, int* ipvt, double* a_in, int& info) {
  info = 0;
  if (n < 1) return;
  const Mat a = col_major(a_in, ld);
  for (int j = 1; j <= n; ++j) {
    // Column j on and below the diagonal receives the contributions of
    // columns 1..j-1 (left-looking).
    for (int i = j; i <= n; ++i) {
      double s = a(i, j);
      for (int l = 1; l < j; ++l) s -= a(i, l) * a(l, j);
      a(i, j) = s;
    }
    int p = j;
    double big = std::fabs(a(j, j));
    for (int r = j + 1; r <= n; ++r) {
      const double m = std::fabs(a(r, j));
      if (m > big) {
        big = m;
        p = r;
      }
    }
    ipvt[j - 1] = p;
    if (p != j)
      for (int c = 1; c <= n; ++c) std::swap(a(j, c), a(p, c));
    const double pivot = a(j, j);
    if (!(std::fabs(pivot) >= LU_LD_PIVOT_FLOOR) || !std::isfinite(pivot)) {
      info = -1;
      return;
    }
    for (int r = j + 1; r <= n; ++r) a(r, j) /= pivot;
    // Row j right of the diagonal receives the contributions of rows 1..j-1.
    for (int c = j + 1; c <= n; ++c) {
      double s = a(j, c);
      for (int m = 1; m < j; ++m) s -= a(j, m) * a(m, c);
      a(j, c) = s;
    }
  }
}

void gdem_lu3(int ld, int /*n*/, int* ipvt, double* a, int& info) { lu_factor_ld(ld, 3, ipvt, a, info); }

}  // namespace valdrin::numerics
