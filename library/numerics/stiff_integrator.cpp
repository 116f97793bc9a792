#include "stiff_integrator.hpp"

#include <algorithm>
#include <cmath>

#include "crout.hpp"
#include "scratch.hpp"

namespace valdrin::numerics {

namespace {

struct StiffWorkTag {};
struct StiffPivotTag {};

constexpr int kStackN = 16;

// Method constants.
constexpr double A_DIAG = 0.4358665215084589;
constexpr double B2 = 0.75;
constexpr double B31 = -0.6302020887244523;
constexpr double B32 = -0.2423378912600452;
constexpr double R1 = 1.037609496131859;
constexpr double R2 = 0.8349304838526377;
constexpr double E1 = 0.7903283090535;
constexpr double E2 = 0.491822861692;
constexpr double E4 = 0.3233676131956;
constexpr int kStageHalvings = 18;

bool has_negative(int n, CVec v) {
  for (int i = 1; i <= n; ++i)
    if (v(i) < 0.0) return true;
  return false;
}

}  // namespace

void stiff_ode_integrate(int n, int jflag, OdeRhs rhs, OdeJacobian jac, void* ctx, Vec y, CVec par, int& status) {
  double t = par(n + 1);
  const double t_end = par(n + 2);
  double h = par(n + 3);
  const double tol = par(n + 4);
  const double sel = par(n + 5);
  // A step or tolerance that is not positive, or an interval that runs
  // backwards, would make the step loop below run for ever.
  if (!(h > 0.0) || !(tol > 0.0) || !(t_end >= t) || std::isnan(sel)) {
    status = STIFF_BAD_INPUT;
    return;
  }
  status = STIFF_DONE;
  const int m = static_cast<int>(std::clamp(std::trunc(sel), -(n + 1.0), static_cast<double>(n)));
  auto differential = [m](int i) { return m >= 0 ? i > m : i < -m; };

  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  ScratchArray<double, 2 * kStackN * kStackN + 8 * kStackN, StiffWorkTag> work(2 * nn + 8 * static_cast<std::ptrdiff_t>(n));
  ScratchArray<int, kStackN, StiffPivotTag> pivots(n);
  double* p = work.data();
  const Mat J = col_major(p, n);
  const Mat M = col_major(p + nn, n);
  p += 2 * nn;
  const Vec f0(p), k1(p + n), k2(p + 2 * n), k3(p + 3 * n), k4(p + 4 * n), z(p + 5 * n), fz(p + 6 * n),
      dy(p + 7 * n);
  const IVec ipvt(pivots.data());

  bool last = false;
  if (!(t_end > t + h)) {
    h = t_end - t;
    last = true;
  } else if (t + 2.0 * h > t_end) {
    h = 0.5 * (t_end - t);
  }

  for (;;) {
    rhs(ctx, n, y, f0);
    if (jflag >= 1) {
      jac(ctx, n, y, J);
    } else {
      for (int i = 1; i <= n; ++i) {
        const double yi = y(i);
        const double delta = (std::fabs(yi) + 1.0) * 1e-4;
        y(i) = yi + delta;
        rhs(ctx, n, y, fz);
        for (int r = 1; r <= n; ++r) J(r, i) = (fz(r) - f0(r)) / delta;
        y(i) = yi;
      }
    }

    double r = 0.0;
    for (int rejected = 0;; ++rejected) {
      if (rejected >= STIFF_MAX_REJECTIONS) {
        status = STIFF_TOO_MANY_REJECTIONS;
        return;
      }
      // Iteration matrix M = D - a h J, tiny entries cleared.
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
          const double v = -A_DIAG * h * J(i, j);
          M(i, j) = std::fabs(v) < 1e-12 ? 0.0 : v;
        }
      for (int i = 1; i <= n; ++i)
        if (differential(i)) M(i, i) += 1.0;
      if (crout_factor(n, ipvt, M) != 0) {
        status = STIFF_SINGULAR_MATRIX;
        return;
      }

      for (int i = 1; i <= n; ++i) k1(i) = h * f0(i);
      crout_solve(n, ipvt, M, k1);

      double c = B2;
      for (int i = 1; i <= n; ++i) z(i) = y(i) + c * k1(i);
      for (int halving = 0; has_negative(n, z); ++halving) {
        if (halving == kStageHalvings) {
          status = STIFF_NEGATIVE_STAGE;
          return;
        }
        c *= 0.5;
        for (int i = 1; i <= n; ++i) z(i) = y(i) + c * k1(i);
      }

      rhs(ctx, n, z, fz);
      for (int i = 1; i <= n; ++i) k2(i) = h * fz(i);
      crout_solve(n, ipvt, M, k2);
      // The third stage and the embedded one carry no right-hand side in an
      // algebraic row (their right-hand sides are D times a combination of
      // stages, D the diagonal of M's identity part): an algebraic equation
      // then stays satisfied instead of receiving an O(1/h) increment.
      for (int i = 1; i <= n; ++i) k3(i) = differential(i) ? B31 * k1(i) + B32 * k2(i) : 0.0;
      crout_solve(n, ipvt, M, k3);
      for (int i = 1; i <= n; ++i) dy(i) = R1 * k1(i) + R2 * k2(i) + k3(i);
      for (int i = 1; i <= n; ++i) k4(i) = differential(i) ? k3(i) : 0.0;
      crout_solve(n, ipvt, M, k4);

      r = 0.0;
      for (int i = 1; i <= n; ++i) {
        const double e = E1 * k1(i) + E2 * k2(i) + E4 * k4(i) - dy(i);
        const double q = par(i) * std::fabs(e) / (std::fabs(y(i)) + 1.0);
        if (q > r) r = q;  // a NaN quotient does not raise r
      }
      r /= tol;
      if (r <= 1.0 || std::isnan(r)) break;
      h *= 0.5;
      last = false;
    }

    for (int i = 1; i <= n; ++i) y(i) += dy(i);
    t += h;
    h *= std::min(3.0, std::pow(3.0 * r, -0.33));
    if (last) return;
    if (t + h >= t_end) {
      h = t_end - t;
      last = true;
    } else if (t + 2.0 * h > t_end) {
      h = 0.5 * (t_end - t);
    }
  }
}

}  // namespace valdrin::numerics
