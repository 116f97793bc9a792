#include "triangular_solve.hpp"

namespace valdrin::numerics {

void forward_substitute(int n, CMat L, Vec b) {
  for (int i = 1; i <= n; ++i) {
    double s = b(i);
    for (int j = 1; j < i; ++j) s -= L(i, j) * b(j);
    b(i) = s / L(i, i);
  }
}

void back_substitute_transposed(int n, CMat L, Vec b) {
  for (int i = n; i >= 1; --i) {
    double s = b(i);
    for (int j = i + 1; j <= n; ++j) s -= L(j, i) * b(j);
    b(i) = s / L(i, i);
  }
}

void cholesky_solve(int n, CMat L, CVec b, Vec x) {
  if (n <= 0) return;
  for (int i = 1; i <= n; ++i) {
    double s = b(i);
    for (int j = 1; j < i; ++j) s -= L(i, j) * x(j);
    x(i) = s / L(i, i);
  }
  back_substitute_transposed(n, L, x);
}

}  // namespace valdrin::numerics
