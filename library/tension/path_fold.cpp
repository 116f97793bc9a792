#include "path_fold.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "path_point.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

constexpr double kPresent = 1e-30;
// Pseudo-arclength steps of dgt_follow_path: at most this many, each
// accepted when its corrector converges within kFollowPasses passes and the
// tangent turns by less than kFollowTurn (rad) in y, otherwise halved (at
// most kFollowHalvings times in a row).
constexpr int kFollowSteps = 200;
constexpr int kFollowPasses = 8;
constexpr int kFollowHalvings = 40;
const double kFollowTurn = std::cos(0.25);
// The same limits on a Newton pass as the inner solve: a density moves by at
// most half its value, a trace component's ln rho by at most 3; converged at
// a largest relative step below 1e-8.
constexpr double kTraceStep = 3.0;
constexpr double kFollowTolerance = 1e-8;

bool finite(double v) { return std::fabs(v) <= DBL_MAX; }

}  // namespace

int dgt_lu_det_sign(int lda, int n, const int* ipvt, const double* lu) {
  int sign = 1;
  for (int k = 0; k < n; ++k) {
    const double d = lu[k + static_cast<long>(k) * lda];
    if (!(d != 0.0) || !finite(d)) return 0;
    if (d < 0.0) sign = -sign;
    if (ipvt[k] != k + 1) sign = -sign;
  }
  return sign;
}

void dgt_path_slope(int nc, const double* cs, const double* lu, const int* ipvt, double* dyds) {
  double* t = tension_scratch.fold_t.data();
  const int n = nc + 1;
  // B dX/ds = -e_s: the path equations hold along the path, and s - sum cs_i
  // dX_i changes with s at rate 1.
  std::fill(t, t + n, 0.0);
  t[nc] = -1.0;
  dgt_lu_solve(n, n, ipvt, lu, t);
  for (int i = 0; i < nc; ++i) dyds[i] = cs[i] * t[i];
}

int dgt_point_slope(int nc, double T, const double* c, const double* rho, double* dmu, double* dyds) {
  TensionScratch& w = tension_scratch;
  const bool traced = w.any_trace;
  if (traced) trace_jacobian(nc, T, rho, dmu);
  double* cs = w.fold_cs.data();
  for (int i = 0; i < nc; ++i) cs[i] = traced && w.trace[i] ? c[i] * rho[i] : c[i];
  const int n = nc + 1;
  double* jac = w.jac.data();
  for (int k = 0; k < nc; ++k) {
    std::copy(dmu + static_cast<long>(k) * nc, dmu + static_cast<long>(k + 1) * nc, jac + static_cast<long>(k) * n);
    jac[nc + static_cast<long>(k) * n] = -cs[k];
    jac[k + static_cast<long>(nc) * n] = -c[k];
  }
  jac[nc + static_cast<long>(nc) * n] = 0.0;
  if (dgt_lu_factor(n, n, w.ipvt.data(), jac) != 0) {
    std::fill(dyds, dyds + nc, 0.0);
    return 0;
  }
  dgt_path_slope(nc, cs, jac, w.ipvt.data(), dyds);
  return dgt_lu_det_sign(n, n, w.ipvt.data(), jac);
}

void dgt_path_y(int nc, const double* c, const double* rho, double* y) {
  for (int i = 0; i < nc; ++i) y[i] = c[i] * rho[i];
}

bool dgt_s_monotone(int nc, double sigma, const double* ya, const double* ta, const double* yb, const double* tb) {
  double chord = 0.0, rise = 0.0, na = 0.0, nb = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double d = yb[i] - ya[i];
    chord += d * d;
    rise += d;
    na += ta[i] * ta[i];
    nb += tb[i] * tb[i];
  }
  chord = std::sqrt(chord);
  if (!(chord > 0.0)) return true;  // the same point
  rise *= sigma;
  if (!(rise > 0.0) || !(na > 0.0) || !(nb > 0.0)) return false;
  // s along the chord, scaled to rise from 0 to 1 over [0, 1]: the cubic of
  // end slopes a and b (ds/dl = 1/|dy/ds| at each end, over the mean slope
  // rise/chord) has the derivative a + (6 - 4a - 2b) t + 3(a + b - 2) t^2.
  const double mean = rise / chord;
  const double a = 1.0 / (std::sqrt(na) * mean), b = 1.0 / (std::sqrt(nb) * mean);
  const double q1 = 6.0 - 4.0 * a - 2.0 * b, q2 = 3.0 * (a + b - 2.0);
  if (q2 > 0.0) {
    const double t = -q1 / (2.0 * q2);
    if (t > 0.0 && t < 1.0 && a + q1 * t + q2 * t * t < 0.0) return false;
  }
  return true;
}

void dgt_path_turns_back(double s, double s1, double s2) {
  tension_scratch.path_turned_back = true;
  if (frame::diagnosis_flag < 1) return;
  char part[32];
  std::snprintf(part, sizeof part, "%.1f", 100.0 * (s - s1) / (s2 - s1));
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
  frame::write_line(frame::UNIT_DIAGNOSIS,
                    "The geometric-mean density path turns back in s = sum_i sqrt(c_i) rho_i at " + std::string(part) +
                        " % of the way from the first bulk phase to the second: no density profile of gradient "
                        "theory joins the phases along it (a point there is no minimum of the grand potential at "
                        "its s).");
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
}

int dgt_follow_path(int nc, double T, double s_target, const double* c, const double* mu_bulk, double* rho,
                    double& lambda, double* mu, double* dmu, double& p, double* dpdrho) {
  TensionScratch& w = tension_scratch;
  const bool traced = w.any_trace;
  const int* trace = w.trace.data();
  const int n = nc + 1;  // unknowns: X_i (rho_i, or ln rho_i of a trace component), lambda
  double* X = w.X.data();
  double* Y = w.X_eval.data();
  double* t = w.D.data();
  double* tn = w.tangent.data();
  double* g = w.point.data();  // the weights of y: dy_i = g_i dX_i
  double* r = w.rhs.data();
  double* a = w.cjac.data();
  int* ipvt = w.cipvt.data();
  double* rho_y = w.rho_eval.data();
  double* u = w.lnrho.data();
  for (int i = 0; i < nc; ++i) {
    if (traced && trace[i] && !(rho[i] > 0.0)) return TENSION_NOT_CONVERGED;  // no ln rho to start from
    X[i] = traced && trace[i] ? std::log(rho[i]) : rho[i];
  }
  X[nc] = lambda;

  // The path equations at Z (densities rho_y), their matrix [dmu, -c] in
  // rows 0..nc-1 of a (order n), and the weights g at Z.
  auto evaluate = [&](const double* Z) {
    for (int i = 0; i < nc; ++i) rho_y[i] = traced && trace[i] ? std::exp(Z[i]) : Z[i];
    if (density_chemical_potentials(nc, T, rho_y, mu, dmu, &p, dpdrho) != 0) return POINT_EVALUATION_FAILED;
    if (traced) {
      for (int i = 0; i < nc; ++i)
        if (trace[i]) u[i] = Z[i];
      trace_potentials(nc, T, u, mu);
      trace_jacobian(nc, T, rho_y, dmu);
    }
    for (int i = 0; i < nc; ++i) {
      r[i] = mu[i] - mu_bulk[i] - c[i] * Z[nc];
      g[i] = traced && trace[i] ? c[i] * rho_y[i] : c[i];
    }
    for (int k = 0; k < nc; ++k) {
      std::copy(dmu + static_cast<long>(k) * nc, dmu + static_cast<long>(k + 1) * nc, a + static_cast<long>(k) * n);
      a[nc + static_cast<long>(k) * n] = 0.0;
      a[k + static_cast<long>(nc) * n] = -c[k];
    }
    a[nc + static_cast<long>(nc) * n] = 0.0;
    return 0;
  };
  auto s_of = [&](const double* Z) {
    double s = 0.0;
    for (int i = 0; i < nc; ++i) s += c[i] * (traced && trace[i] ? std::exp(Z[i]) : Z[i]);
    return s;
  };
  // The unit tangent at Z in y (|g t| = 1) from the matrix of evaluate with
  // the row `last` (the direction it is oriented along) in row nc; false
  // when singular. Gives ds/dl = sum g_i t_i.
  auto tangent = [&](const double* last, double* out, double& slope) {
    for (int k = 0; k < n; ++k) a[nc + static_cast<long>(k) * n] = last[k];
    if (dgt_lu_factor(n, n, ipvt, a) != 0) return false;
    std::fill(out, out + n, 0.0);
    out[nc] = 1.0;
    dgt_lu_solve(n, n, ipvt, a, out);
    double norm = 0.0;
    slope = 0.0;
    for (int i = 0; i < nc; ++i) {
      norm += g[i] * out[i] * g[i] * out[i];
      slope += g[i] * out[i];
    }
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !finite(norm)) return false;
    for (int k = 0; k < n; ++k) out[k] /= norm;
    slope /= norm;
    return true;
  };

  // y and dy/ds at the start of a step (c) and at its end (d), for the fold
  // test of the step.
  double* yc = w.fold_yc.data();
  double* tc = w.fold_tc.data();
  double* yd = w.fold_yd.data();
  double* td = w.fold_td.data();
  auto slope_y = [&](const double* tz, double slope, double* ty) {
    for (int i = 0; i < nc; ++i) ty[i] = g[i] * tz[i] / slope;
  };

  // The start: its tangent oriented towards s_target (the bordering row
  // -dF/ds direction: the row of s, sum g_i dX_i).
  if (evaluate(X) != 0) return POINT_EVALUATION_FAILED;
  const double s0 = s_of(X);
  const double sigma = s_target >= s0 ? 1.0 : -1.0;
  for (int i = 0; i < nc; ++i) tn[i] = sigma * g[i];
  tn[nc] = 0.0;
  double slope = 0.0;
  if (!tangent(tn, t, slope) || !(sigma * slope > 0.0)) return TENSION_NOT_CONVERGED;
  dgt_path_y(nc, c, rho_y, yc);
  slope_y(t, slope, tc);
  // One step along the tangent would reach s_target on a straight path.
  double step = std::fabs(s_target - s0) / std::fabs(slope);
  double s_X = s0;
  for (int accepted = 0; accepted < kFollowSteps; ++accepted) {
    // One step: halved until its corrector converges and the tangent turns
    // little.
    double slope_n = 0.0;
    int halvings = 0;
    for (;; step *= 0.5, ++halvings) {
      if (halvings > kFollowHalvings) return TENSION_NOT_CONVERGED;
      // Corrector on the path equations and (g^2 t).(Y - X) = step, with the
      // weights g of the step's start.
      for (int k = 0; k < n; ++k) Y[k] = X[k] + step * t[k];
      bool converged = false;
      for (int pass = 0; pass < kFollowPasses && !converged; ++pass) {
        if (evaluate(Y) != 0) break;
        double arc = -step;
        for (int i = 0; i < nc; ++i) {
          const double gx = traced && trace[i] ? c[i] * std::exp(X[i]) : c[i];
          a[nc + static_cast<long>(i) * n] = gx * gx * t[i];
          arc += gx * gx * t[i] * (Y[i] - X[i]);
        }
        a[nc + static_cast<long>(nc) * n] = 0.0;
        r[nc] = arc;
        if (dgt_lu_factor(n, n, ipvt, a) != 0) break;
        dgt_lu_solve(n, n, ipvt, a, r);
        double err = std::fabs(Y[nc]) > 0.001 ? std::fabs(r[nc] / Y[nc]) : std::fabs(r[nc]);
        for (int i = 0; i < nc; ++i) {
          if (traced && trace[i]) {
            err = std::max(err, std::fabs(r[i]));
            Y[i] -= std::min(std::max(r[i], -kTraceStep), kTraceStep);
          } else if (Y[i] > kPresent) {
            err = std::max(err, std::fabs(r[i] / Y[i]));
            Y[i] -= std::min(std::max(r[i], -0.5 * Y[i]), 0.5 * Y[i]);
          } else {
            Y[i] -= r[i];
          }
        }
        Y[nc] -= r[nc];
        if (!finite(err)) break;
        converged = err < kFollowTolerance;
      }
      if (!converged || evaluate(Y) != 0) continue;
      // The tangent at Y, oriented along t.
      for (int i = 0; i < nc; ++i) {
        const double gx = traced && trace[i] ? c[i] * std::exp(X[i]) : c[i];
        r[i] = gx * gx * t[i];
      }
      r[nc] = 0.0;
      if (!tangent(r, tn, slope_n)) continue;
      double turn = 0.0;
      for (int i = 0; i < nc; ++i) turn += g[i] * g[i] * t[i] * tn[i];
      if (turn < kFollowTurn) continue;
      // A step onto a point where the path runs back in s has followed it
      // round a fold (the tangent turned little on the way): the verdict. A
      // step that ends higher in s is taken when s rises monotonically along
      // it; otherwise it crossed to another piece of the path.
      if (sigma * slope_n <= 0.0) return PATH_TURNS_BACK;
      dgt_path_y(nc, c, rho_y, yd);
      slope_y(tn, slope_n, td);
      if (dgt_s_monotone(nc, sigma, yc, tc, yd, td)) break;
    }
    const double s_Y = s_of(Y);
    if (sigma * (s_Y - s_target) >= 0.0) {
      // Past s_target: the point there, from the chord's point at it.
      const double f = (s_target - s_X) / (s_Y - s_X);
      for (int i = 0; i < nc; ++i) {
        const double v = X[i] + f * (Y[i] - X[i]);
        rho[i] = traced && trace[i] ? std::exp(v) : v;
      }
      lambda = X[nc] + f * (Y[nc] - X[nc]);
      return dgt_inner_solve(nc, T, s_target, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho);
    }
    std::copy(Y, Y + n, X);
    std::copy(tn, tn + n, t);
    std::swap(yc, yd);
    std::swap(tc, td);
    s_X = s_Y;
    if (halvings == 0) step *= 1.5;
  }
  return TENSION_NOT_CONVERGED;
}

bool dgt_path_folds(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                    const double* mu_bulk) {
  TensionScratch& w = tension_scratch;
  double s1 = 0.0, s2 = 0.0;
  int present = 0;
  for (int i = 0; i < nc; ++i) {
    s1 += c[i] * rho1[i];
    s2 += c[i] * rho2[i];
    present += c[i] > 0.0 ? 1 : 0;
  }
  // The path of one component is the line between its densities.
  if (present < 2 || std::fabs(s2 - s1) < 1e-20) return false;
  // A component present in one bulk phase only is moved in ln rho, for this
  // call (as the driver of the path methods does).
  struct TraceScope {
    ~TraceScope() { tension_scratch.any_trace = false; }
  } trace_scope;
  w.any_trace = false;
  for (int i = 0; i < nc; ++i) {
    const bool trace = c[i] > 0.0 && ((rho1[i] > kPresent) != (rho2[i] > kPresent));
    w.trace[i] = trace ? 1 : 0;
    w.any_trace = w.any_trace || trace;
  }
  dgt_npmax = kFoldCheckPoints;
  if (!dgt_allocate(nc)) return false;
  dgt_clear();
  dgt_npcal = 0;
  double st = 0.0;
  int32_t status = 0;
  dgt_equal_step_gm(nc, T, P, c, rho1, rho2, mu_bulk, s1, s2, st, status);
  return status != 0 && w.path_turned_back;
}

}  // namespace valdrin::tension
