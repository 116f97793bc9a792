// Trust-region Newton minimisation of tm in alpha = 2 sqrt(W), continuing
// where successive substitution stopped (stability test of the multiphase flash).
#include <algorithm>
#include <cmath>

#include "frame/text_channels.hpp"
#include "numerics/cholesky.hpp"
#include "numerics/triangular_solve.hpp"
#include "numerics/trust_region.hpp"
#include "stability_state.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"
#include "stability_trace.hpp"

namespace valdrin::stability {

using numerics::col_major;

// Each outer pass evaluates gradient and Hessian at alpha and factorises; the inner loop then
// tries the plain Newton step, or a trust-region step when that is too long or the Hessian is not
// positive definite, and shrinks the radius until tm falls about as predicted. The current point
// may move on without improving tm, so the lowest point is kept apart in w_best and z_best. The
// incoming W, Z and tm are taken as one point, the first best one.
void stability_second_order(StabilityContext& ctx, int nc, int np, const double* X, const double* d, double* W,
                            int reqph, double& Z, int maxit, double tol, double& tm, int& status, int& code) {
  ++trial_runs;
  StabilityWork& w = ctx.work;
  const double P = ctx.P;
  double* alpha = w.trial_alpha.data();
  double* alpha_prev = w.trial_alpha_prev.data();
  double* w_best = w.trial_alpha_accepted.data();  // best W of this call
  double* q = w.trial_q.data();
  double* s = w.trial_sqrt_w.data();
  double* g = w.trial_gradient.data();
  double* B = w.trial_hessian.data();
  double* L = w.trial_cholesky.data();
  double* p = w.trial_step.data();
  double* p_newton = w.trial_shift.data();
  double* lnphi = w.trial_lnphi.data();
  double* J = w.trial_dlnphidn.data();
  const size_t n = at(nc);
  const numerics::Mat Bm = col_major(B, nc), Lm = col_major(L, nc);

  status = STABILITY_STABLE;
  code = TR_LIMIT;
  double delta = 0.25;
  for (int i = 0; i < nc; ++i) {
    alpha[i] = 2.0 * std::sqrt(W[i]);
    w_best[i] = W[i];
  }
  double z_best = Z, radius_best = 0.25;
  double g2 = 0.0, last_delta = 0.0;
  bool have_delta = false;
  int failures = 0;
  if (tracing(ctx)) {
    trace_line(ctx, "");
    trace_line(ctx, "Entering Second Order Stability Test ...  ");
    trace_line(ctx, stars(42));
  }
  int k = 1;
  // With maxit below 1 the loop is skipped, but the closing classification still runs on the
  // incoming tm.
  bool stop = maxit < 1;
  for (; !stop && k <= maxit; ++k) {
    // The point of this iteration is alpha (W follows it).
    for (int i = 0; i < nc; ++i) W[i] = 0.25 * alpha[i] * alpha[i];
    int32_t retroot = 0;
    trial_phase_properties(ctx, 1, k == 1 ? 0 : 1, reqph, retroot, P, Z, nc, W, lnphi, J);
    if (retroot == 0) {
      code = TR_FAILED;
      break;
    }
    double hw = 0.0, tm_k = 1.0;
    g2 = 0.0;
    for (int i = 0; i < nc; ++i) {
      // The floor keeps the logarithm finite when a component has vanished.
      q[i] = std::log(W[i] > 1e-300 ? W[i] : 1e-300) + lnphi[i] - d[i];
      s[i] = 0.5 * alpha[i];
      // Gradient in alpha: dW/dalpha = alpha/2 = s, so alpha 1 means W 0.25 and s 0.5.
      g[i] = s[i] * q[i];
      g2 += g[i] * g[i];
      tm_k += W[i] * (q[i] - 1.0);
      hw += W[i];
    }
    if (tracing(ctx)) {
      trace_line(ctx, "");
      trace_line(ctx, frame::list_directed("iter ") + frame::list_directed_int(k));
      trace_line(ctx, frame::list_directed("norm_g & tm: ") + free_real(g2) + free_real(tm_k));
    }
    if (!std::isfinite(tm_k) || !std::isfinite(g2)) {
      code = TR_FAILED;
      break;
    }
    if (g2 < tol * tol) {
      code = TR_CONVERGED;
      break;
    }
    for (size_t i = 0; i < n; ++i) {
      // J is scaled by the total amount, hence the division by hw. The diagonal term 1 + q/2 comes
      // from differentiating s times ln W and s itself.
      for (size_t j = 0; j < n; ++j) B[i + j * n] = s[i] * s[j] * J[i + j * n] / hw;
      B[i + i * n] += 1.0 + 0.5 * q[i];
    }
    for (size_t i = 0; i < n; ++i) {
      // Decouples vanished components. At W = 1e-100 the logarithm is about -230, which alone
      // would put about -114 on the diagonal and make the matrix indefinite; with a unit row the
      // unshifted step is just -g, practically zero.
      if (W[i] >= 1e-100) continue;
      for (size_t j = 0; j < n; ++j) B[i + j * n] = B[j + i * n] = 0.0;
      B[i + i * n] = 1.0;
    }
    // The preset length of twice the radius sends the inner loop to the trust-region branch
    // whenever no Newton step exists.
    double shift = 0.0, m_newton = 0.0, newton_norm = 2.0 * delta;
    int cinfo = 0;
    numerics::cholesky_factor(nc, Bm, Lm, 1, shift, cinfo);
    const bool definite = cinfo == 0;
    if (definite) {
      for (int i = 0; i < nc; ++i) p_newton[i] = -g[i];
      numerics::forward_substitute(nc, Lm, numerics::Vec(p_newton));
      // The norm is taken between the two solves: half the square of this intermediate vector is
      // the decrease the quadratic model predicts, and the second solve overwrites it with the
      // step.
      const double r = norm2(nc, p_newton);
      m_newton = -0.5 * r * r;
      numerics::back_substitute_transposed(nc, Lm, numerics::Vec(p_newton));
      newton_norm = norm2(nc, p_newton);
    } else {
      shift = std::max(shift, 0.0);
    }
    if (!std::isfinite(newton_norm) || !std::isfinite(shift)) {
      code = TR_STEP_FAILED;
      break;
    }

    double rho = 1.0, pnorm = 0.0;
    for (int j = 1; j <= 50; ++j) {
      double m = 0.0;
      // A Newton step up to 1% over the radius is still taken: with delta 0.25, up to 0.2525.
      if (newton_norm - delta > 0.01 * delta) {
        int iter = 0;
        const bool usable = trust_region_attempt(nc, B, L, g, delta, shift, maxit, p, m, pnorm, iter);
        if (tracing(ctx))
          trace_line(ctx, frame::fixed_width("innerloop, iter_sub, norm_dx & delta ", 40) + frame::format_int(j, 5) +
                              frame::format_int(iter, 5) + frame::format_fixed(pnorm, 16, 6) +
                              frame::format_fixed(delta, 10, 6));
        if (!usable) {
          code = TR_STEP_FAILED;
          stop = true;
          break;
        }
      } else {
        for (int i = 0; i < nc; ++i) p[i] = p_newton[i];
        m = m_newton;
        pnorm = newton_norm;
      }
      for (int i = 0; i < nc; ++i) {
        alpha_prev[i] = alpha[i];
        alpha[i] += p[i];
        W[i] = 0.25 * alpha[i] * alpha[i];
      }
      double Zn = Z;
      trial_phase_properties(ctx, 0, 1, reqph, retroot, P, Zn, nc, W, lnphi, nullptr);
      double tm_new = 1.0;
      for (int i = 0; i < nc; ++i)
        tm_new += W[i] * (std::log(W[i] > 1e-300 ? W[i] : 1e-300) + lnphi[i] - d[i] - 1.0);
      if (retroot == 0 || !std::isfinite(tm_new)) {
        // Failures are counted over the whole call, so three retries are allowed in total.
        if (++failures > 3) {
          code = TR_FAILED;
          stop = true;
          break;
        }
        // Back to the best point with a smaller radius.
        for (int i = 0; i < nc; ++i) {
          W[i] = w_best[i];
          alpha[i] = 2.0 * std::sqrt(W[i]);
        }
        Z = z_best;
        // With radius_best 0.25 the retries use 0.25, 0.125 and 0.0625. Setting rho to 0 keeps the
        // radius from growing after the inner loop.
        delta = radius_best * (failures == 1 ? 1.0 : failures == 2 ? 0.5 : 0.25);
        rho = 0.0;
        break;
      }
      Z = Zn;
      if (tm_new < tm) {
        tm = tm_new;
        for (int i = 0; i < nc; ++i) w_best[i] = W[i];
        z_best = Zn;
        radius_best = delta;
      }
      if (g2 < tol * tol || pnorm * pnorm < tol * tol) code = TR_CONVERGED;
      last_delta = tm_new - tm_k;
      have_delta = true;
      // Actual over predicted change: -0.08 against -0.1 gives 0.8 and the step stands. Changes
      // below 1e-15 are rounding noise, so their ratio is taken as 1.
      rho = (std::fabs(m) < 1e-15 || std::fabs(last_delta) < 1e-15) ? 1.0 : last_delta / m;
      if (rho > 0.05) break;
      delta = 0.25 * pnorm;
      double a2 = 0.0;
      for (int i = 0; i < nc; ++i) a2 += alpha[i] * alpha[i];
      // This break leaves only the inner loop; alpha is not touched before the same test after it,
      // which ends the outer one.
      if (tol * a2 > delta) {
        code = TR_RADIUS_COLLAPSED;
        break;
      }
      // Only alpha goes back, because W is recomputed from it in the next attempt and at the top
      // of each pass.
      for (int i = 0; i < nc; ++i) alpha[i] = alpha_prev[i];
    }
    if (stop) break;
    if (have_delta && std::fabs(last_delta) < 1e-15) {
      code = TR_STALLED;
      break;
    }
    // Grows only on close agreement: a step of 0.25 allows 0.625 next. The maximum keeps a short
    // step from shrinking the radius.
    if (rho >= 0.9) delta = std::max(2.5 * pnorm, delta);
    double a2 = 0.0;
    for (int i = 0; i < nc; ++i) a2 += alpha[i] * alpha[i];
    if (tol * a2 > delta) {
      code = TR_RADIUS_COLLAPSED;
      break;
    }
  }
  // k exceeds maxit only if the loop ran out, since a break skips the increment.
  if (!stop && k > maxit && maxit >= 1 && code == TR_LIMIT && g2 > 1.0) code = TR_LIMIT_STEEP;

  // The best point replaces the last one before the comparison, so composition and root are judged
  // for the same point that tm belongs to.
  if (tm < ctx.options.stab_tm_unstable) {
    for (int i = 0; i < nc; ++i) W[i] = w_best[i];
    Z = z_best;
    status = STABILITY_UNSTABLE;
    for (int m = 0; m < np; ++m)
      if (abs_distance(nc, W, X + at(m) * n) < 1e-6 && on_phase_root(ctx, m, Z)) {
        status = STABILITY_KNOWN_PHASE;
        break;
      }
  } else if (code == TR_FAILED || code == TR_STEP_FAILED) {
    // A failed run leaves the best point it met, never a point it could not evaluate.
    for (int i = 0; i < nc; ++i) W[i] = w_best[i];
    Z = z_best;
  }
  trace_exit(ctx, k, tm, "Leaving Second Order Stability Test ...  ");
}

}  // namespace valdrin::stability
