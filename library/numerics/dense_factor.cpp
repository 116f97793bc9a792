#include "dense_factor.hpp"

namespace valdrin::numerics {

void symmetric_factor_solve(int n, Mat A, Vec b, int mode) {
  if (n <= 0) return;
  if (mode != 2) {
    for (int i = 1; i <= n; ++i) {
      for (int m = i; m <= n; ++m) {
        double s = A(m, i);
        for (int l = 1; l < i; ++l) s -= A(l, i) * A(m, l);
        A(m, i) = s;
      }
      A(i, i) = 1.0 / A(i, i);
      for (int m = i + 1; m <= n; ++m) A(i, m) = A(m, i) * A(i, i);
    }
    if (mode == 1) return;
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

}  // namespace valdrin::numerics
