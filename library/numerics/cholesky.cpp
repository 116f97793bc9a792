#include "cholesky.hpp"

#include <algorithm>
#include <cmath>

#include "scratch.hpp"

namespace valdrin::numerics {

namespace {
struct CholeskyShiftTag {};
}  // namespace

void cholesky_factor(int n, CMat A, Mat L, int mode, double& shift, int& info) {
  for (int j = 1; j <= n; ++j) {
    double m = A(j, j);
    for (int k = 1; k < j; ++k) m -= L(j, k) * L(j, k);
    if (m <= 0.0) {  // a NaN pivot is not caught here
      shift = 0.0;
      if (mode >= 1) {
        // u_i for i < j by back substitution with the leading factor's transpose.
        ScratchArray<double, kStackOrder, CholeskyShiftTag> work(j);
        const Vec u(work.data());
        double len2 = 1.0;
        for (int i = j - 1; i >= 1; --i) {
          double s = L(j, i);  // k = j term, u_j = 1
          for (int k = i + 1; k < j; ++k) s += L(k, i) * u(k);
          u(i) = -s / L(i, i);
          len2 += u(i) * u(i);
        }
        shift = -m / len2;
      }
      info = -1;
      return;
    }
    const double ljj = std::sqrt(m);
    L(j, j) = ljj;
    const double r = 1.0 / ljj;
    for (int i = j + 1; i <= n; ++i) {
      double s = A(i, j);
      for (int k = 1; k < j; ++k) s -= L(i, k) * L(j, k);
      L(i, j) = s * r;
    }
  }
  shift = 0.0;
  info = 0;
}

void modified_cholesky(int n, CMat H, Mat L, Vec E, double delta, double& emax) {
  emax = 0.0;
  if (n < 1) return;
  double gamma = H(1, 1);
  double xi = 0.0;
  for (int j = 1; j <= n; ++j) {
    gamma = std::max(gamma, H(j, j));
    for (int i = j + 1; i <= n; ++i) xi = std::max(xi, std::fabs(H(i, j)));
  }
  const double beta = std::sqrt(std::max(gamma, xi / n));
  for (int j = 1; j <= n; ++j) {
    double cjj = H(j, j);
    for (int k = 1; k < j; ++k) cjj -= L(j, k) * L(j, k);
    double theta = 0.0;
    for (int i = j + 1; i <= n; ++i) {
      double c = H(j, i);
      for (int k = 1; k < j; ++k) c -= L(i, k) * L(j, k);
      L(i, j) = c;
      theta = std::max(theta, std::fabs(c));
    }
    const double t = (j == n || beta == 0.0) ? delta : std::max(theta / beta, delta);
    if (cjj > t * t) {
      L(j, j) = std::sqrt(cjj);
      E(j) = 0.0;
    } else {
      L(j, j) = t;
      E(j) = t * t - cjj;
      emax = std::max(emax, E(j));
    }
    const double r = 1.0 / L(j, j);
    for (int i = j + 1; i <= n; ++i) L(i, j) *= r;
  }
}

}  // namespace valdrin::numerics
