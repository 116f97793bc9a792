#include "crout.hpp"

#include <cmath>
#include <utility>

#include "scratch.hpp"

namespace valdrin::numerics {

namespace {
struct CroutPivotTag {};
}  // namespace

int crout_factor(int n, IVec ipvt, Mat a) { return crout_factor_with_floor(n, ipvt, a, 0.0); }

int crout_factor_with_floor(int n, IVec ipvt, Mat a, double floor) {
  for (int i = 1; i <= n; ++i) {
    for (int r = i; r <= n; ++r) {
      double s = a(r, i);
      for (int k = 1; k < i; ++k) s -= a(r, k) * a(k, i);
      a(r, i) = s;
    }
    int p = n;
    if (i < n) {
      p = i;
      double big = std::fabs(a(i, i));
      for (int r = i + 1; r <= n; ++r) {
        const double m = std::fabs(a(r, i));
        if (m > big) {
          big = m;
          p = r;
        }
      }
    }
    ipvt(i) = p;
    if (p != i) {
      for (int j = 1; j <= n; ++j) std::swap(a(i, j), a(p, j));
    }
    if (a(i, i) == 0.0 || !std::isfinite(a(i, i)) || std::fabs(a(i, i)) < floor) return -2;
    const double s = 1.0 / a(i, i);
    for (int r = i + 1; r <= n; ++r) a(r, i) *= s;
    if (i > 1 && i < n) {
      for (int j = i + 1; j <= n; ++j) {
        double t = a(i, j);
        for (int k = 1; k < i; ++k) t -= a(i, k) * a(k, j);
        a(i, j) = t;
      }
    }
  }
  return 0;
}

void crout_solve(int n, CIVec ipvt, CMat a, Vec b) {
  for (int k = 1; k < n; ++k) {
    const int p = ipvt(k);
    if (p != k) std::swap(b(k), b(p));
  }
  // Each row's inner product is summed first and then taken from b(i), as
  // lu_solve_ld does, so that both solves give the same bits on one factor.
  for (int i = 2; i <= n; ++i) {
    double s = 0.0;
    for (int j = 1; j < i; ++j) s += a(i, j) * b(j);
    b(i) -= s;
  }
  for (int i = n; i >= 1; --i) {
    double s = 0.0;
    for (int j = i + 1; j <= n; ++j) s += a(i, j) * b(j);
    b(i) = (b(i) - s) / a(i, i);
  }
}

int crout_solve_augmented(int n, Mat a, const int* nrhs) {
  if (n < 1) return 0;
  ScratchArray<int, kStackOrder, CroutPivotTag> pivots(n);
  const IVec ipvt(pivots.data());
  const int info = crout_factor(n, ipvt, a);
  if (info != 0) return info;
  const int count = nrhs ? *nrhs : 1;
  for (int c = 1; c <= count; ++c) crout_solve(n, ipvt, a, a.col(n + c));
  return 0;
}

}  // namespace valdrin::numerics
