// The eigen-direction check: a phase whose tm Hessian has a small eigenvalue
// is followed along a curved path that leaves it in the softest direction;
// a negative tm on that path proves the phase unstable.
#include <algorithm>
#include <cmath>

#include "numerics/inverse_iteration.hpp"
#include "numerics/lu_factor.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

namespace {

int phase_root(const StabilityContext& ctx, int nc, const double* x) {
  if (ctx.options.ispecialcomps < 1) return 0;
  const int32_t* kinds = nc == ctx.nc ? ctx.component_kinds : ctx.work.component_kind.data();
  for (int i = 0; i < nc; ++i)
    if (x[i] > 1e-16 && kinds[i] >= 2) return 1;
  return 0;
}

double dot(int nc, const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += a[i] * b[i];
  return s;
}

// The check of phase k (0-based) of x. Returns true when the phase was
// examined past the eigenvalue test (then tm and code are written).
bool check_phase(StabilityContext& ctx, int nc, int np, const double* x, int k, double* W, double& Z, int maxit,
                 double& tm, int& result, int& code) {
  StabilityWork& w = ctx.work;
  const size_t n = at(nc);
  const double* xk = x + at(k) * n;
  double* base = w.base_composition.data();
  double* d = w.trial_d.data();
  // B holds the Hessian only up to inverse_iteration; afterwards lu_solve reads it, with w.pivots,
  // as factors in each path step, so nothing called in between may use either as scratch.
  double* B = w.trial_hessian.data();
  double* v = w.eig_vector.data();
  double* alpha0 = w.eig_alpha0.data();
  double* alpha = w.trial_alpha.data();
  double* g = w.trial_gradient.data();
  double* c = w.trial_q.data();
  double* r = w.trial_step.data();
  double* w_best = w.eig_w_best.data();
  double* lnphi = w.trial_lnphi.data();
  double* D = w.trial_dlnphidn.data();

  for (int i = 0; i < nc; ++i) base[i] = xk[i];
  int32_t retroot = 0;
  trial_phase_properties(ctx, 1, 0, phase_root(ctx, nc, xk), retroot, ctx.P, Z, nc, xk, lnphi, D);
  if (retroot == 0) return false;  // no root: nothing can be said about this phase
  int m = 0;
  double largest = -1.0;
  // B becomes I + sqrt(x_i x_j) D_ij, mirrored from one triangle to be exactly symmetric. The
  // column whose diagonal lies farthest from 1 starts the inverse iteration.
  for (size_t i = 0; i < n; ++i) {
    const double si = std::sqrt(xk[i]);
    for (size_t j = 0; j <= i; ++j) B[i + j * n] = B[j + i * n] = si * std::sqrt(xk[j]) * D[i + j * n];
    B[i + i * n] += 1.0;
    if (std::fabs(B[i + i * n] - 1.0) > largest) {
      largest = std::fabs(B[i + i * n] - 1.0);
      m = static_cast<int>(i);
    }
    d[i] = std::log(xk[i]) + lnphi[i];
  }
  if (!all_finite(nc * nc, B)) return false;
  for (size_t i = 0; i < n; ++i) v[i] = B[i + at(m) * n];
  double lambda = 1.0;
  int iinfo = 0;
  numerics::inverse_iteration(nc, numerics::col_major(B, nc), lambda, numerics::Vec(v),
                              numerics::IVec(w.pivots.data()), 0, maxit, 1e-5, iinfo);
  // A singular Hessian leaves no usable factor; such a phase is not examined.
  if (iinfo == numerics::INVITER_SINGULAR || !all_finite(nc, v) || !std::isfinite(lambda)) return false;
  if (lambda > 0.3) return false;

  code = EIG_LIMIT;
  double tm_best = 0.0;
  for (int i = 0; i < nc; ++i) {
    alpha0[i] = 2.0 * std::sqrt(xk[i]);
    c[i] = 0.0;
  }
  double tm1 = 0.0, tm2 = 0.0;
  for (int i = 0; i < nc; ++i) alpha[i] = alpha0[i] - 0.01 * v[i];
  trial_tm_at_alpha(ctx, nc, base, d, alpha, W, g, tm1, Z);
  const double g1 = dot(nc, g, v);
  for (int i = 0; i < nc; ++i) alpha[i] = alpha0[i] + 0.01 * v[i];
  trial_tm_at_alpha(ctx, nc, base, d, alpha, W, g, tm2, Z);
  const double g2 = dot(nc, g, v);
  // The reference slope is positive: the slope along the path direction
  // taken with the sign that makes it descend at the start.
  double s0 = 0.0;
  if (tm1 > tm2) {
    s0 = -g2;
  } else {
    for (int i = 0; i < nc; ++i) v[i] = -v[i];
    s0 = g1;
  }
  double t = 0.02, delta = 0.02, f = 1.1, rho_prev = -1.0;
  bool sign_seen = false, bracketed = false;
  double t_lo = 0.0, g_lo = 0.0, t_hi = 0.0, g_hi = 0.0;
  // Shrinking components use a form that matches the straight step to first order but stays
  // positive: alpha0 = 0.01 with v = -1 gives 0.0001 / 0.03 = 0.0033, where the straight step
  // would give -0.01.
  for (int i = 0; i < nc; ++i) {
    if (v[i] > 0.0)
      alpha[i] = alpha0[i] + 0.02 * v[i];
    else
      alpha[i] = alpha0[i] > 0.0 ? alpha0[i] * alpha0[i] / (alpha0[i] - 0.02 * v[i]) : 0.0;
  }
  const double switch_tm = deep_enough(ctx.options);
  for (int it = 1; it <= maxit; ++it) {
    double tmv = 0.0;
    trial_tm_at_alpha(ctx, nc, base, d, alpha, W, g, tmv, Z);
    if (!std::isfinite(tmv) || !all_finite(nc, g)) break;  // the path left the model's domain
    if (tmv < tm_best) {
      tm_best = tmv;
      for (int i = 0; i < nc; ++i) w_best[i] = W[i];
    }
    if (tm_best < switch_tm) {
      code = EIG_TM_SWITCH;
      break;
    }
    const double gv = dot(nc, g, v);
    if (std::fabs(gv) < 1e-12) {
      code = EIG_FLAT_SLOPE;
      break;
    }
    // With v of unit length this is minus the gradient without its part along v. Solving with the
    // start Hessian's factors turns it into a sideways correction, while t alone sets the progress
    // along v.
    for (int i = 0; i < nc; ++i) r[i] = gv * v[i] - g[i];
    numerics::lu_solve(nc, numerics::col_major(static_cast<const double*>(B), nc), numerics::Vec(r),
                       numerics::CIVec(w.pivots.data()));
    if (max_abs(nc, r) < 1e-12) {
      code = EIG_NO_CORRECTION;
      break;
    }
    double rho = 0.0;
    for (int i = 0; i < nc; ++i) rho += r[i] * (g[i] + gv * v[i]);
    rho /= t;
    f = rho_prev > rho ? 1.25 * f : 0.95 * f;
    f = std::min(2.0, f);
    rho_prev = rho;
    double t_next = 0.0;
    // s0 * gv is negative while tm falls along v and positive once it rises; a rise after a fall
    // brackets a minimum, which the secant through both slopes then locates. Slopes of -0.3 at t =
    // 0.02 and 0.1 at t = 0.06 give t_next = 0.02 + 0.3 * 0.04 / 0.4 = 0.05.
    if (bracketed || (sign_seen && s0 * gv > 0.0)) {
      bracketed = true;
      if (s0 * gv > 0.0) {
        t_hi = t;
        g_hi = gv;
      } else {
        t_lo = t;
        g_lo = gv;
      }
      const double den = g_hi - g_lo;
      t_next = std::fabs(den) > 1e-300 ? t_lo - g_lo * (t_hi - t_lo) / den : 0.5 * (t_lo + t_hi);
      delta = t_next - t;
    } else {
      if (s0 * gv < 0.0) sign_seen = true;
      delta = std::min(0.1, f * delta);
      t_next = t + delta;
      t_lo = t;
      g_lo = gv;
    }
    if (!std::isfinite(t_next) || !(t > 0.0)) break;
    for (int i = 0; i < nc; ++i) {
      // c is multiplied by t^2 when the point is built, so the correction is divided by it first:
      // at t = 0.02 an r of 0.0004 adds 1 to c.
      c[i] += r[i] / (t * t);
      alpha[i] = alpha0[i] + t_next * v[i] + t_next * t_next * c[i];
    }
    t = t_next;
    // Stop a path that runs towards another given phase.
    int nearest = 0;
    double d_near = 0.0, d_k = 0.0;
    for (int j = 0; j < np; ++j) {
      double dj = 0.0;
      for (int i = 0; i < nc; ++i) dj += (W[i] - x[at(i) + at(j) * n]) * (W[i] - x[at(i) + at(j) * n]);
      if (j == 0 || dj < d_near) {
        d_near = dj;
        nearest = j;
      }
      if (j == k) d_k = dj;
    }
    // The distances are squared: 0.01 to another phase against 0.03 to phase k gives 0.33 and
    // stops the path, 0.02 against 0.03 does not.
    if (nearest != k && d_near / d_k < 0.5) {
      code = EIG_OTHER_PHASE;
      break;
    }
  }
  tm = tm_best;
  // A path that ended near another given phase is not taken as proof of instability, however low
  // its tm. Otherwise W goes back to the best point, as the last one evaluated may lie higher.
  if (tm_best < ctx.options.stab_tm_unstable && code != EIG_OTHER_PHASE) {
    result = STABILITY_UNSTABLE;
    for (int i = 0; i < nc; ++i) W[i] = w_best[i];
  }
  return true;
}

}  // namespace

// Computes tm = 1 + sum W_i (ln W_i + ln phi_i - d_i - 1) with W = alpha^2 / 4; the chain rule
// makes the gradient alpha_i / 2 times (ln W_i + ln phi_i - d_i). alpha may be rewritten, and W is
// normalised only after tm is summed. Without a root tm is NaN and the gradient keeps its old
// values.
void trial_tm_at_alpha(StabilityContext& ctx, int nc, double* base, const double* d, double* alpha, double* W,
                       double* gradient, double& tm, double& Z) {
  double* lnphi = ctx.work.trial_lnphi.data();
  for (int i = 0; i < nc; ++i) {
    // This uses the ln phi of the previous evaluation, so trial_lnphi must already be filled for
    // this set; check_phase does so before its first call.
    if (alpha[i] < 0.0) {
      W[i] = std::exp(d[i] - lnphi[i]);
      alpha[i] = 2.0 * std::sqrt(W[i]);
    } else {
      W[i] = 0.25 * alpha[i] * alpha[i];
    }
  }
  int32_t retroot = 0;
  trial_phase_properties(ctx, 0, 0, phase_root(ctx, nc, W), retroot, ctx.P, Z, nc, W, lnphi, nullptr);
  if (retroot == 0) {
    tm = std::nan("");
    return;
  }
  double t = 1.0, S = 0.0;
  for (int i = 0; i < nc; ++i) {
    double q = 0.0;
    // q stays 0 here and in the next branch, so the gradient is 0 for both. The next branch sets a
    // trace amount (below e^-16, about 1.1e-7) straight to its stationary value exp(d - ln phi).
    if (base[i] < 1e-30) {
      W[i] = base[i];
      alpha[i] = 2.0 * std::sqrt(base[i]);
    } else if (d[i] - lnphi[i] < -16.0) {
      W[i] = std::exp(d[i] - lnphi[i]);
      alpha[i] = 2.0 * std::sqrt(W[i]);
    } else {
      q = std::log(W[i] > 1e-300 ? W[i] : 1e-300) + lnphi[i] - d[i];
    }
    gradient[i] = 0.5 * alpha[i] * q;
    t += W[i] * (q - 1.0);
    S += W[i];
  }
  tm = nc < 1 ? 1.0 : t;
  if (S > 0.0)
    for (int i = 0; i < nc; ++i) W[i] /= S;
}

void eigen_direction_check(StabilityContext& ctx, int nc, int np, const double* x, double* W, double& Z, int maxit,
                           double /*spare*/, double& tm, int& result, int& code) {
  // The first unstable phase ends the loop, leaving its W and tm. result is never reset here, so a
  // caller that enters with STABILITY_UNSTABLE gets only the first phase examined.
  for (int k = 0; k < np; ++k) {
    check_phase(ctx, nc, np, x, k, W, Z, maxit, tm, result, code);
    if (result == STABILITY_UNSTABLE) return;
  }
}

}  // namespace valdrin::stability
