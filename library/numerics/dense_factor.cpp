#include "dense_factor.hpp"

#include <cmath>

namespace valdrin::numerics {

int symmetric_factor_solve(int n, Mat A, Vec b, int mode) {
  if (n <= 0) return 0;
  if (mode != 2) {
    for (int i = 1; i <= n; ++i) {
      for (int m = i; m <= n; ++m) {
        double s = A(m, i);
        for (int l = 1; l < i; ++l) s -= A(l, i) * A(m, l);
        A(m, i) = s;
      }
      if (A(i, i) == 0.0 || !std::isfinite(A(i, i))) return -2;
      A(i, i) = 1.0 / A(i, i);
      for (int m = i + 1; m <= n; ++m) A(i, m) = A(m, i) * A(i, i);
    }
    if (mode == 1) return 0;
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
  return 0;
}

}  // namespace valdrin::numerics
