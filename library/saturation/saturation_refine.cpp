#include "saturation_refine.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/array_view.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/lu_factor_ld.hpp"
#include "saturation_codes.hpp"
#include "saturation_options.hpp"
#include "saturation_phase.hpp"

namespace valdrin::saturation {

namespace {

double sum_of_squares(int n, const double* v) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += v[k] * v[k];
  return s;
}

// The trivial solution whatever the number of components: both phases of the
// same composition on the same root (a point on no phase boundary).
bool identical_phases(int nc, const double* z, const double* X) {
  const SaturationWork& w = saturation_work;
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  for (int i = 0; i < nc; ++i)
    if (z[i] / sz >= 1e-12 && std::fabs(X[i]) > 1e-7) return false;
  return std::fabs(w.z_liquid - w.z_vapour) <= 1e-7 * std::fabs(w.z_vapour);
}

}  // namespace

void saturation_residuals(int nc, const double* z, double beta, const double* X, int ispec, double* F, double* J,
                          int& status) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  status = SATURATION_OK;
  const int m = nc + 2;
  const double T = std::exp(X[nc]), P = std::exp(X[nc + 1]);
  double* x = w.res_x.data();
  double* y = w.res_y.data();
  for (int i = 0; i < nc; ++i) {
    const double K = std::exp(X[i]);
    x[i] = z[i] / (1.0 + beta * (K - 1.0));
    y[i] = K * x[i];
    if (nonvolatile_present && X[i] < -200.0) y[i] = 1e-100;
  }
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (int i = 0; i < nc; ++i) {
    sx += x[i];
    sy += y[i];
    sz += z[i];
  }
  double* lnke = w.res_lnk.data();
  int st = SATURATION_OK;
  saturation_lnk(nc, T, P, x, y, lnke, st, w.res_dlnt.data(), w.res_dlnp.data(), w.res_phil.data(),
                 w.res_phiv.data());
  if (st != SATURATION_OK) {
    status = st;
    return;
  }
  const numerics::Mat j = numerics::col_major(J, m);
  const numerics::CMat phil = numerics::col_major(w.res_phil.data(), nc);
  const numerics::CMat phiv = numerics::col_major(w.res_phiv.data(), nc);
  for (int i = 1; i <= nc; ++i) F[i - 1] = X[i - 1] - lnke[i - 1];
  F[nc] = sy - sx;
  F[nc + 1] = 0.0;
  std::fill(J, J + m * m, 0.0);
  for (int c = 1; c <= nc; ++c) {
    const double K = std::exp(X[c - 1]);
    const double t = 1.0 / (1.0 + beta * (K - 1.0));
    j(nc + 1, c) = z[c - 1] * K * t * t;
  }
  const double wv = (1.0 - beta) / sy, wl = beta / sx;
  for (int c = 1; c <= nc; ++c)
    for (int i = 1; i <= nc; ++i) j(i, c) = (wv * phiv(i, c) + wl * phil(i, c)) * j(nc + 1, c);
  for (int i = 1; i <= nc; ++i) {
    j(i, i) += 1.0;
    j(i, nc + 1) = -w.res_dlnt[i - 1];
    j(i, nc + 2) = -w.res_dlnp[i - 1];
  }
  j(nc + 2, ispec) = 1.0;
  for (int i = 1; i <= nc; ++i) {
    if (z[i - 1] / sz < 1e-12 || y[i - 1] / sy < 1e-100 || x[i - 1] / sx < 1e-100 || lnke[i - 1] < -200.0) {
      F[i - 1] = 0.0;
      for (int k = 1; k <= nc; ++k) j(k, i) = j(i, k) = 0.0;
      j(i, nc + 1) = j(i, nc + 2) = 0.0;
      j(i, i) = 1.0;
    }
  }
  if (nc >= 4) {
    double kmax = -1e300, kmin = 1e300;
    for (int i = 0; i < nc; ++i) {
      const double K = std::exp(X[i]);
      kmax = std::max(kmax, K);
      kmin = std::min(kmin, K);
    }
    if (kmax < 1.01 && kmin > 0.99) status = SATURATION_TRIVIAL;
  }
}

void saturation_refine(int nc, int ispec, const double* z, double beta, double* X, double* sensitivity, int ib,
                       double lo, double hi, int& iterations, int& status) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  const int m = nc + 2;
  double* F = w.ref_f.data();
  double* J = w.ref_j.data();
  double* A = w.ref_lu.data();
  double* D = w.ref_d.data();
  double* Xt = w.ref_xt.data();
  int* piv = w.ref_pivots.data();

  saturation_residuals(nc, z, beta, X, ispec, F, J, status);
  if (status != SATURATION_OK) return;
  iterations = 1;
  double lambda_prev = 1.0;
  for (;;) {
    std::copy(J, J + m * m, A);
    int info = 0;
    numerics::lu_factor_ld(m, m, piv, A, info);
    std::copy(F, F + m, D);
    if (info == 0) numerics::lu_solve_ld(m, m, piv, A, D);
    // A singular Jacobian or a step that is not finite ends the refinement
    // without a result.
    bool finite = info == 0;
    for (int k = 0; k < m && finite; ++k) finite = std::isfinite(D[k]);
    if (!finite) {
      status = SATURATION_NOT_FOUND;
      return;
    }
    double alpha = 1.0;
    if (ib > 0) {
      const double d = D[ib - 1];
      if (d > 0.0) alpha = std::min(1.0, (X[ib - 1] - lo) / d);
      if (d < 0.0) alpha = std::min(1.0, (X[ib - 1] - hi) / d);
    }
    // Convergence is judged on the whole Newton step: a step cut to nothing
    // by the bound does not make a point with a nonzero residual a solution.
    const double f0 = sum_of_squares(m, F);
    const double dd = sum_of_squares(m, D);
    if (std::fabs(lambda_prev) * std::sqrt(f0 * dd) < 1e-12 && dd < 1e-12) {
      for (int k = 0; k < m; ++k) X[k] -= alpha * D[k];
      std::fill(sensitivity, sensitivity + m, 0.0);
      sensitivity[m - 1] = 1.0;
      numerics::lu_solve_ld(m, m, piv, A, sensitivity);
      status = identical_phases(nc, z, X) ? SATURATION_TRIVIAL : SATURATION_OK;
      return;
    }
    if (alpha * alpha * dd < 1e-30) {
      // The bound stops every move towards the solution.
      status = SATURATION_NOT_FOUND;
      return;
    }
    double lambda = 1.0, f = f0;
    int st = SATURATION_OK;
    bool reduced = false;
    for (int pass = 0; pass < 2 && !reduced; ++pass) {
      if (pass == 1) {
        if (f <= f0) break;
        lambda = -0.1;
      }
      for (int trial = 1; trial <= 5; ++trial) {
        for (int k = 0; k < m; ++k) Xt[k] = X[k] - lambda * alpha * D[k];
        saturation_residuals(nc, z, beta, Xt, ispec, F, J, st);
        f = sum_of_squares(m, F);
        if (f < f0) {
          reduced = true;
          break;
        }
        lambda /= 3.0;
      }
    }
    if (!reduced && !(f <= f0)) {
      std::copy(Xt, Xt + m, X);
      status = SATURATION_NOT_FOUND;
      return;
    }
    std::copy(Xt, Xt + m, X);
    lambda_prev = lambda;
    if (st != SATURATION_OK) {
      status = st;
      return;
    }
    if (++iterations > 15) {
      status = SATURATION_NOT_FOUND;
      return;
    }
  }
}

}  // namespace valdrin::saturation
