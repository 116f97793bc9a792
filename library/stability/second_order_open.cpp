// Trust-region Newton minimisation of tm in alpha = 2 sqrt(W), in the
// pressure or the volume form, for the open-structure stability test.
#include <algorithm>
#include <cmath>

#include "numerics/cholesky.hpp"
#include "numerics/triangular_solve.hpp"
#include "numerics/trust_region.hpp"
#include "stability_state.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

using numerics::col_major;

// Outer passes evaluate gradient and Hessian at trial_alpha; inner attempts ask open_objective for
// the gradient only and judge the step by actual against predicted change. Point, gradient and
// Hessian travel through the work storage, to which g, q and H point, so each evaluation
// overwrites the previous one. The accept lambda records the point to return, and W is written
// only at the end, from that record.
void stability_second_order_open(StabilityContext& ctx, int nc, double Ps, const double* d, double* W, int reqph,
                                 double& zy, double& tm, int& info, int maxit, double tol, const double* tested) {
  ++trial_runs;
  StabilityWork& w = ctx.work;
  double* alpha = w.trial_alpha.data();
  double* alpha_prev = w.trial_alpha_prev.data();
  double* acc = w.trial_alpha_accepted.data();
  double* g = w.trial_gradient.data();
  double* g_prev = w.trial_gradient_prev.data();
  double* H = w.trial_hessian.data();
  double* L = w.trial_cholesky.data();
  double* s = w.trial_step.data();
  double* s_newton = w.trial_shift.data();
  double* q = w.trial_q.data();
  const double margin = ctx.options.stab_tm_margin;
  const numerics::Mat Hm = col_major(H, nc), Lm = col_major(L, nc);

  tm = 1e10;
  double zy_acc = 0.0, radius_acc = 0.0;
  bool accepted_any = false;
  double A = 0.0, S = 0.0;
  for (int i = 0; i < nc; ++i) {
    alpha[i] = 2.0 * std::sqrt(W[i]);
    acc[i] = alpha[i];
    A += alpha[i];
  }
  ctx.trial_z = zy;
  // Leaves a dominant component out of the radius so that it suits the small ones. W {0.9025,
  // 0.0025} gives alpha {1.9, 0.1} with shares 0.95 and 0.05, so S is 0.01 and delta 0.025.
  for (int i = 0; i < nc; ++i)
    if (alpha[i] / A < 0.9) S += alpha[i] * alpha[i];
  double delta = std::min(0.25, 0.25 * std::sqrt(S));
  if (!(delta > 0.0)) delta = 1e-4;  // one component holds the whole trial

  int code = TR_LIMIT;
  int k = 1, c = 0;
  double trivial_distance = 1e10;
  // A tm of -1 cannot satisfy the exit's condition tm >= 0, so this call only sets the first
  // distance for later comparisons.
  if (tested) converging_onto(ctx, nc, W, tested, -1.0, zy, trivial_distance);
  double f = 1.0;
  bool first = true;
  if (maxit < 1) {
    info = TR_ITERATION_LIMIT;
    zy = 0.0;
    return;
  }
  const int max_attempts = std::min(maxit, 50);

  // Point, value, Z and radius are recorded together, because a failed evaluation later restarts
  // from this point with a fraction of this radius.
  auto accept = [&](double value, double z) {
    tm = value;
    for (int i = 0; i < nc; ++i) acc[i] = alpha[i];
    zy_acc = z;
    radius_acc = delta;
    accepted_any = true;
  };

  bool done = false;
  while (!done) {
    // Evaluation with the Hessian at the current point.
    double Z = ctx.trial_z, tm_cur = 0.0;
    open_objective(ctx, 2, reqph, first ? 0 : 1, nc, Ps, d, Z, tm_cur);
    if (!std::isfinite(tm_cur) || !all_finite(nc, g) || !all_finite(nc * nc, H)) {
      code = TR_FAILED;
      break;
    }
    ctx.trial_z = Z;
    // The start point counts: the minimiser never returns a point worse than it was given.
    if (first) accept(tm_cur, Z);
    first = false;
    // The inner evaluations overwrite g, and a rejected step needs the gradient of this point
    // again.
    for (int i = 0; i < nc; ++i) g_prev[i] = g[i];

    double shift = 0.0;
    int cinfo = 0;
    numerics::cholesky_factor(nc, Hm, Lm, 1, shift, cinfo);
    // In the first ten iterations an indefinite Hessian gets a second try without the q/2 part of
    // its diagonal: q = -1 raises the entry by 0.5. The changed H also serves the trust-region
    // steps of this pass.
    if (cinfo != 0 && k <= 10) {
      for (int i = 0; i < nc; ++i) H[at(i) + at(i) * at(nc)] -= 0.5 * q[i];
      numerics::cholesky_factor(nc, Hm, Lm, 1, shift, cinfo);
    }
    const bool have_factor = cinfo == 0;
    // Twice the radius stands for having no Newton step and selects the trust-region branch below.
    double m_newton = 0.0, newton_norm = 2.0 * delta;
    if (have_factor) {
      for (int i = 0; i < nc; ++i) s_newton[i] = -g[i];
      numerics::forward_substitute(nc, Lm, numerics::Vec(s_newton));
      const double r = norm2(nc, s_newton);
      m_newton = -0.5 * r * r;
      numerics::back_substitute_transposed(nc, Lm, numerics::Vec(s_newton));
      newton_norm = norm2(nc, s_newton);
      if (!std::isfinite(newton_norm)) {
        code = TR_STEP_FAILED;
        break;
      }
    } else if (!std::isfinite(shift)) {
      code = TR_STEP_FAILED;
      break;
    }

    for (int j = 1;; ++j) {
      double m = 0.0, snorm = 0.0;
      if (newton_norm - delta > 0.01 * delta) {
        int iter = 0;
        if (!trust_region_attempt(nc, H, L, g, delta, shift, maxit, s, m, snorm, iter)) {
          code = TR_STEP_FAILED;
          done = true;
          break;
        }
      } else {
        for (int i = 0; i < nc; ++i) s[i] = s_newton[i];
        m = m_newton;
        snorm = newton_norm;
      }
      for (int i = 0; i < nc; ++i) {
        alpha_prev[i] = alpha[i];
        alpha[i] += s[i];
      }
      // The length limit is 10 tol. alpha has already moved to a point not evaluated, which does
      // no harm because W is rebuilt from the accepted point.
      if (snorm * snorm < 100.0 * tol * tol) {
        code = TR_CONVERGED;
        done = true;
        break;
      }
      double Zn = ctx.trial_z, tm_new = 0.0;
      open_objective(ctx, 1, reqph, 1, nc, Ps, d, Zn, tm_new);
      if (!std::isfinite(tm_new) || !all_finite(nc, g)) {
        // At most three restarts, with f running through 1, 0.5 and 0.25: an accepted radius of
        // 0.2 gives 0.2, 0.1 and 0.05. Each uses up an iteration, and a failure during the first
        // iteration ends the run instead.
        if (c < 3 && k > 1 && accepted_any) {
          delta = f * radius_acc;
          for (int i = 0; i < nc; ++i) alpha[i] = acc[i];
          ++c;
          f *= 0.5;
          ++k;
          if (k > maxit) {
            code = TR_ITERATION_LIMIT;
            done = true;
          }
          break;  // a new evaluation with the Hessian from the accepted point
        }
        code = TR_FAILED;
        done = true;
        break;
      }
      ctx.trial_z = Zn;
      // With a positive margin a slightly higher tm still replaces the record, so the accepted
      // value need not fall at every step.
      if (tm_new < tm + margin) {
        accept(tm_new, Zn);
        // Repeats the branch condition above: the trivial exit is judged only after a full Newton
        // step, not after one cut by the radius.
        const bool newton = have_factor && !(newton_norm - delta > 0.01 * delta);
        if (tested && newton) {
          // Borrows eig_vector as scratch for the trial's mole numbers, since W must stay as it is
          // until the end.
          double* wt = w.eig_vector.data();
          for (int i = 0; i < nc; ++i) wt[i] = 0.25 * alpha[i] * alpha[i];
          if (converging_onto(ctx, nc, wt, tested, tm_new, Zn, trivial_distance)) {
            code = TR_TRIVIAL;
            done = true;
            break;
          }
        }
      }
      if (norm2(nc, g) < tol) {
        code = TR_CONVERGED;
        done = true;
        break;
      }
      // Compared with the value at the start of this pass, not with the accepted one.
      if (std::fabs(tm_new - tm_cur) < 1e-16) {
        code = TR_STALLED;
        done = true;
        break;
      }
      const double rho = std::fabs(m) > 1e-20 ? (tm_new - tm_cur) / m : 1.0;
      // The step stands: alpha stays where it is and the next outer pass builds the Hessian there.
      if (rho > 0.05) {
        if (rho >= 0.9) delta = std::max(delta, 2.5 * snorm);
        ++k;
        if (k > maxit) {
          code = TR_ITERATION_LIMIT;
          done = true;
        }
        break;
      }
      delta = 0.25 * snorm;
      const double an = norm2(nc, alpha);
      // Equivalent to (10 tol |alpha|) squared exceeding the radius: with tol 1e-4 and |alpha| 2
      // the limit is 4e-6.
      if (100.0 * tol * tol * an * an > delta) {
        code = TR_RADIUS_COLLAPSED;
        done = true;
        break;
      }
      // The gradient must go back together with alpha, or the next attempt would pair the old
      // Hessian with the gradient of the rejected point.
      for (int i = 0; i < nc; ++i) {
        alpha[i] = alpha_prev[i];
        g[i] = g_prev[i];
      }
      // Too many rejections count as one iteration; the next pass evaluates the same point again
      // but keeps the reduced radius.
      if (j >= max_attempts) {
        ++k;
        if (k > maxit) {
          code = TR_ITERATION_LIMIT;
          done = true;
        }
        break;
      }
    }
  }

  const bool failure = code == TR_FAILED || code == TR_STEP_FAILED;
  // Failure codes survive in any case, other codes only while k is below maxit.
  info = (failure || k < maxit) ? code : TR_ITERATION_LIMIT;
  // Without an accepted point W keeps the caller's start, and zy returns 0.
  if (accepted_any)
    for (int i = 0; i < nc; ++i) W[i] = 0.25 * acc[i] * acc[i];
  zy = zy_acc;
}

// Brackets the multiplier that brings the step to length delta, then lets the numerics routine
// iterate on it. L is handed over as the factor's storage, so callers must not count on their own
// factorisation afterwards.
bool trust_region_attempt(int nc, double* H, double* L, const double* g, double delta, double shift, int maxit,
                          double* step, double& m, double& norm, int& iter) {
  const numerics::Mat Hm = col_major(H, nc), Lm = col_major(L, nc);
  double lo = 0.0, hi = 0.0;
  numerics::multiplier_bounds(nc, Hm, numerics::CVec(g), delta, lo, hi);
  // The shift from the caller's factorisation can only raise the lower bound. The upper one is
  // then kept 1% above it so that the bracket does not invert: lo 2 with hi 1 becomes 2 and 2.02.
  lo = std::max(lo, shift);
  hi = std::max(hi, 1.01 * lo);
  double lambda = numerics::safeguard_multiplier(lo, hi, 0.01);
  int refactor = -1, info = 0;
  // Preset to NaN so that a solver which never writes a step is recognised by the finite test at
  // the end.
  for (int i = 0; i < nc; ++i) step[i] = std::nan("");
  norm = std::nan("");
  m = 0.0;
  numerics::trust_region_step(nc, Hm, Lm, numerics::CVec(g), delta, maxit, 0.01, 1e-5, refactor, lo, hi, lambda,
                              numerics::Vec(step), m, norm, info, iter);
  // Without a positive definite iteration the step stays unset: no usable step.
  return std::isfinite(norm) && all_finite(nc, step);
}

}  // namespace valdrin::stability
