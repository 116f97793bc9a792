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

// The tolerance of the material balance relative to the feed (that of the
// ln K equations is LNK_TOLERANCE): with them a point holds to 1e-6 in ln f
// and 1e-8 in the sum of its incipient phase.
constexpr double BALANCE_TOLERANCE = 1e-8;
// A last Newton step below this in every variable (ln K, ln T, ln P) after
// an evaluation that met the tolerances moves T, P and every K by a relative
// 1e-6 at most: the point it reaches is not evaluated again. Its residual is
// of the order of the square of the step; a root that exists where the
// evaluation was made and not 1e-6 away lies that close to its spinodal.
// The last step of a bubble or dew point of a natural gas is 1e-11 to 1e-7,
// and the evaluation there cost a fortieth of the point. The liquid's ln phi
// kept with the point for the check of its feed is carried to it to first
// order (carry_liquid_lnphi). The step is weighed by the larger Z of the two
// phases where that exceeds one: ln phi moves with ln P by about Z (a water
// dew point of a gas at 9.6e5 bar has a vapour of Z 930, where the kept ln
// phi was 1e-5 off the point returned before it was carried, and the check
// found the point's own vapour 1.3e-6 below the plane and refused it).
constexpr double SAME_POINT = 1e-6;
// A residual this small (2-norm over every equation) is the rounding of the
// evaluation itself. Close to a mixture's critical point the Jacobian is
// nearly singular, and the Newton step from such a residual is rounding
// noise magnified along its null direction: ln K moved by 1e-5 at every step
// while the residual stayed near 3e-12 (methane / n-butane / n-decane under
// PR, 0.015 K below the critical point), so the step never became small. The
// refinement takes the point evaluated there, without the step.
constexpr double RESIDUAL_AT_ROUNDING = 1e-11;

double sum_of_squares(int n, const double* v) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += v[k] * v[k];
  return s;
}

// The 2-norm of the residual F (nc + 2) with the material balance taken
// relative to the feed's amount sz, as the tolerances take it.
double scaled_residual(int nc, const double* F, double sz) {
  const double balance = F[nc] / sz;
  return std::sqrt(sum_of_squares(nc, F) + balance * balance + F[nc + 1] * F[nc + 1]);
}

// The trivial solution whatever the number of components: both phases of the
// same composition (every ln K of a component present within the tolerance
// of the ln K equations, below which two compositions are not told apart)
// on the same root (a point on no phase boundary).
bool identical_phases(int nc, const double* z, const double* X) {
  const SaturationWork& w = saturation_work;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && std::fabs(X[i]) > LNK_TOLERANCE) return false;
  return std::fabs(w.z_liquid - w.z_vapour) <= 1e-7 * std::fabs(w.z_vapour);
}

// 1 + beta (K - 1) formed as (1 - beta) + beta K: exact for a bubble point
// (1) and a dew point (K), where 1 + (K - 1) would keep of a K of 1e-11 only
// five digits.
double phase_divisor(double beta, double K) { return (1.0 - beta) + beta * K; }

// The phase amounts at X: x_i = z_i / (1 + beta (K_i - 1)), y_i = K_i x_i
// (a nonvolatile component's incipient vapour 1e-100), and the sums of x, y
// and z.
void phase_amounts(int nc, const double* z, double beta, const double* X, double* x, double* y, double& sx,
                   double& sy, double& sz) {
  for (int i = 0; i < nc; ++i) {
    const double K = std::exp(X[i]);
    x[i] = z[i] / phase_divisor(beta, K);
    // A dew point's vapour is the feed itself (K z / K to rounding).
    y[i] = beta == 1.0 ? z[i] : K * x[i];
    if (nonvolatile_present && X[i] < -200.0) y[i] = 1e-100;
  }
  sx = sy = sz = 0.0;
  for (int i = 0; i < nc; ++i) {
    sx += x[i];
    sy += y[i];
    sz += z[i];
  }
}

// A component whose ln K the refinement does not move: one with no amount in
// either phase (absent from the feed, or an amount below the smallest
// double), or an evaluated ln K below -200 (a nonvolatile component). A
// trace, however small, is solved for like any other component: its ln K is
// part of the answer.
bool negligible(double x_fraction, double y_fraction, double lnk) {
  return !(y_fraction > 0.0) || !(x_fraction > 0.0) || lnk < -200.0;
}

// Scales the incipient phase at X to the amount of the feed (bubble point,
// beta 0: sum K_i z_i = sum z_i; dew point, beta 1: sum z_i / K_i = sum
// z_i) by moving every ln K by the same amount; a nonvolatile component's
// 1e-100 does not count. Other vapour fractions are left alone.
void normalise_incipient(int nc, const double* z, double beta, double* X) {
  if (beta != 0.0 && beta != 1.0) return;
  double sz = 0.0, sw = 0.0;
  for (int i = 0; i < nc; ++i) {
    sz += z[i];
    if (!(nonvolatile_present && X[i] < -200.0)) sw += z[i] * std::exp(beta == 0.0 ? X[i] : -X[i]);
  }
  if (!(sw > 0.0) || !std::isfinite(sw)) return;
  const double shift = beta == 0.0 ? std::log(sz / sw) : std::log(sw / sz);
  for (int i = 0; i < nc; ++i) X[i] += shift;
}

// Whether the last evaluation of saturation_lnk, made at X with the amounts
// x and y (sums sx, sy; feed sum sz), shows a solution: both phases on roots
// of their own kind (status st), the incipient phase as large as the feed,
// and the ln K of every component present equal to the evaluated one. Only
// the nonvolatile components of a bubble point (liquid ln phi below -200, or
// holding ions) are left out; the bubble solvers set their K-factors
// afterwards.
bool evaluation_holds(int nc, const double* z, double beta, const double* X, int st, double sx, double sy,
                      double sz) {
  const SaturationWork& w = saturation_work;
  if (st != SATURATION_OK) return false;
  if (!(std::fabs(sy - sx) <= BALANCE_TOLERANCE * sz)) return false;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    if (beta == 0.0 && nonvolatile_in_liquid(i)) continue;
    if (!(std::fabs(X[i] - (w.lnphi_l[i] - w.lnphi_v[i])) <= LNK_TOLERANCE)) return false;
  }
  return true;
}

// The same judged by an evaluation at X itself (ln phi only).
bool evaluated_solution(int nc, const double* z, double beta, const double* X) {
  SaturationWork& w = saturation_work;
  double* x = w.res_x.data();
  double* y = w.res_y.data();
  double sx = 0.0, sy = 0.0, sz = 0.0;
  phase_amounts(nc, z, beta, X, x, y, sx, sy, sz);
  int st = SATURATION_OK;
  saturation_lnk(nc, std::exp(X[nc]), std::exp(X[nc + 1]), x, y, w.res_lnk.data(), st);
  return evaluation_holds(nc, z, beta, X, st, sx, sy, sz);
}

// The liquid's ln phi kept with the point (saturation_work.pt_lnphi), from
// the last evaluation at X, carried to first order to the point Xt reached
// by the last Newton step without an evaluation there: its temperature and
// pressure derivatives and its composition derivatives at X (a dew point's
// liquid moves with -ln K; a bubble point's is the feed). ln phi is
// homogeneous of degree zero in the amounts, so the normalisation of either
// point does not count. The check of the feed reads the tangent plane of the
// point from it.
void carry_liquid_lnphi(int nc, double beta, const double* X, const double* Xt, int ispec) {
  SaturationWork& w = saturation_work;
  const double T = std::exp(X[nc]), P = std::exp(X[nc + 1]);
  const double dlnT = Xt[nc] - X[nc], dlnP = Xt[nc + 1] - X[nc + 1];
  const double* x = w.res_x.data();
  double sx = 0.0;
  for (int j = 0; j < nc; ++j) sx += x[j];
  const numerics::CMat dn = numerics::col_major(w.res_phil.data(), nc);
  for (int i = 0; i < nc; ++i) {
    double change = P * w.dp_l[i] * dlnP;
    // Without the temperature column (the temperature specified) ln T did
    // not move.
    if (ispec != nc + 1) change += T * w.dt_l[i] * dlnT;
    if (beta == 1.0)
      for (int j = 0; j < nc; ++j) change -= dn(i + 1, j + 1) * (x[j] / sx) * (Xt[j] - X[j]);
    w.pt_lnphi[i] += change;
  }
}

// Keeps X (m entries) as the point returned last, with the compressibility
// factors of its phases from the evaluation that judged it.
void keep_point(int m, const double* X) {
  SaturationWork& w = saturation_work;
  std::copy(X, X + m, w.pt_x.begin());
  w.pt_z_liquid = w.z_liquid;
  w.pt_z_vapour = w.z_vapour;
}

}  // namespace

void saturation_residuals(int nc, const double* z, double beta, const double* X, int ispec, double* F, double* J,
                          int& status, bool full_jacobian) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  status = SATURATION_OK;
  const int m = nc + 2;
  const double T = std::exp(X[nc]), P = std::exp(X[nc + 1]);
  double* x = w.res_x.data();
  double* y = w.res_y.data();
  double sx = 0.0, sy = 0.0, sz = 0.0;
  phase_amounts(nc, z, beta, X, x, y, sx, sy, sz);
  double* lnke = w.res_lnk.data();
  int st = SATURATION_OK;
  // Without the column of a specified ln T the evaluation needs no
  // temperature derivatives.
  const bool t_column = full_jacobian || ispec != nc + 1;
  saturation_lnk(nc, T, P, x, y, lnke, st, t_column ? w.res_dlnt.data() : nullptr, w.res_dlnp.data(),
                 w.res_phil.data(), w.res_phiv.data());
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
    const double t = 1.0 / phase_divisor(beta, K);
    j(nc + 1, c) = z[c - 1] * K * t * t;
  }
  const double wv = (1.0 - beta) / sy, wl = beta / sx;
  for (int c = 1; c <= nc; ++c)
    for (int i = 1; i <= nc; ++i) j(i, c) = (wv * phiv(i, c) + wl * phil(i, c)) * j(nc + 1, c);
  for (int i = 1; i <= nc; ++i) {
    j(i, i) += 1.0;
    j(i, nc + 1) = t_column ? -w.res_dlnt[i - 1] : 0.0;
    j(i, nc + 2) = -w.res_dlnp[i - 1];
  }
  j(nc + 2, ispec) = 1.0;
  for (int i = 1; i <= nc; ++i) {
    if (negligible(x[i - 1] / sx, y[i - 1] / sy, lnke[i - 1])) {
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
                       double lo, double hi, int& iterations, int& status, bool judged_at_point) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  const int m = nc + 2;
  double* F = w.ref_f.data();
  double* J = w.ref_j.data();
  double* A = w.ref_lu.data();
  double* D = w.ref_d.data();
  double* Xt = w.ref_xt.data();
  int* piv = w.ref_pivots.data();

  const bool full_jacobian = sensitivity != nullptr;
  // d X / d X[ispec] at the point returned, from the last factor of the
  // Jacobian, when the caller asks for it.
  auto solve_sensitivity = [&] {
    if (!sensitivity) return;
    std::fill(sensitivity, sensitivity + m, 0.0);
    sensitivity[m - 1] = 1.0;
    numerics::lu_solve_ld(m, m, piv, A, sensitivity);
  };
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  // The point X itself as the solution, judged by its own evaluation (the
  // last one made, that of F and J, whose factor is that of X): normalised,
  // with the values the check of the feed reads kept beside it.
  auto accept_here = [&] {
    double* Xh = w.ref_e.data();
    std::copy(X, X + m, Xh);
    normalise_incipient(nc, z, beta, Xh);
    if (!evaluation_holds(nc, z, beta, Xh, SATURATION_OK, sz, sz, sz)) return false;
    std::copy(Xh, Xh + m, X);
    std::copy(w.lnphi_l.begin(), w.lnphi_l.begin() + nc, w.pt_lnphi.begin());
    std::copy(w.res_phil.begin(), w.res_phil.begin() + static_cast<long>(nc) * nc, w.pt_dn.begin());
    std::copy(w.res_phiv.begin(), w.res_phiv.begin() + static_cast<long>(nc) * nc, w.pt_dnv.begin());
    solve_sensitivity();
    keep_point(m, X);
    status = identical_phases(nc, z, X) ? SATURATION_TRIVIAL : SATURATION_OK;
    return true;
  };
  saturation_residuals(nc, z, beta, X, ispec, F, J, status, full_jacobian);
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
    const double r0 = scaled_residual(nc, F, sz);
    // A residual at the rounding of its evaluation is a point, judged or
    // not: a step along a curve near the critical point met it too, and its
    // Newton steps, noise of 1e-5, never became small enough to count as
    // converged, so that the curve stopped 0.04 K short of its target (CPA
    // bubble temperatures of water, methane and n-butane, PC-SAFT bubble
    // pressures of the alkanes, every ln K below 2e-3).
    const bool at_rounding = r0 <= RESIDUAL_AT_ROUNDING;
    const bool converged = (std::fabs(lambda_prev) * std::sqrt(f0 * dd) < 1e-12 && dd < 1e-12) || at_rounding;
    if (converged && !judged_at_point) {
      // At rounding the step is noise: the point is X itself.
      if (!at_rounding)
        for (int k = 0; k < m; ++k) X[k] -= alpha * D[k];
      solve_sensitivity();
      status = identical_phases(nc, z, X) ? SATURATION_TRIVIAL : SATURATION_OK;
      return;
    }
    // A residual at rounding level: the point is X, without the step.
    if (at_rounding && accept_here()) return;
    if (converged) {
      // The last step is judged by an evaluation at the point it reaches:
      // the small step says only that the iteration stopped moving, not
      // that the point it stopped at has both roots and equal fugacities.
      // Either point is first normalised: the incipient phase scaled to the
      // feed's amount (every ln K moved by the same small amount, which
      // leaves both compositions as they are). When the new point fails the
      // test where the point evaluated last passes it (a root search that
      // misses a root it found a step before), the point evaluated last is
      // the solution.
      double* Xh = w.ref_e.data();
      std::copy(X, X + m, Xh);
      normalise_incipient(nc, z, beta, Xh);
      const bool here = evaluation_holds(nc, z, beta, Xh, SATURATION_OK, sz, sz, sz);
      const double z_liquid = w.z_liquid, z_vapour = w.z_vapour;
      double step = 0.0;
      for (int k = 0; k < m; ++k) {
        Xt[k] = X[k] - alpha * D[k];
        step = std::max(step, std::fabs(alpha * D[k]));
      }
      normalise_incipient(nc, z, beta, Xt);
      // The liquid's ln phi of the point evaluated last and the composition
      // derivatives of both phases, kept with the point returned for the
      // check of the feed there (feed_unstable_at_point).
      std::copy(w.lnphi_l.begin(), w.lnphi_l.begin() + nc, w.pt_lnphi.begin());
      std::copy(w.res_phil.begin(), w.res_phil.begin() + static_cast<long>(nc) * nc, w.pt_dn.begin());
      std::copy(w.res_phiv.begin(), w.res_phiv.begin() + static_cast<long>(nc) * nc, w.pt_dnv.begin());
      const double weight = std::max({1.0, std::fabs(z_liquid), std::fabs(z_vapour)});
      const bool evaluate_there = !(here && step * weight <= SAME_POINT);
      const bool there = !evaluate_there || evaluated_solution(nc, z, beta, Xt);
      if (!evaluate_there) carry_liquid_lnphi(nc, beta, X, Xt, ispec);
      if (there || here) {
        if (there) {
          std::copy(Xt, Xt + m, X);
          if (evaluate_there) std::copy(w.lnphi_l.begin(), w.lnphi_l.begin() + nc, w.pt_lnphi.begin());
        } else {
          std::copy(Xh, Xh + m, X);
          w.z_liquid = z_liquid;
          w.z_vapour = z_vapour;
        }
        solve_sensitivity();
        keep_point(m, X);
        status = identical_phases(nc, z, X) ? SATURATION_TRIVIAL : SATURATION_OK;
        return;
      }
      // Not a solution at either: the iteration goes on from the new point.
      std::copy(Xt, Xt + m, X);
      saturation_residuals(nc, z, beta, X, ispec, F, J, status, full_jacobian);
      if (status != SATURATION_OK) return;
      lambda_prev = 1.0;
      if (++iterations > 15) {
        status = SATURATION_NOT_FOUND;
        return;
      }
      continue;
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
        saturation_residuals(nc, z, beta, Xt, ispec, F, J, st, full_jacobian);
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
