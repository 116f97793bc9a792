// Modified Newton minimisation of tm in alpha = 2 sqrt(W) with a line
// search, in the pressure or the volume form, for the open-structure test.
#include <algorithm>
#include <cmath>

#include "numerics/cholesky.hpp"
#include "numerics/line_search.hpp"
#include "numerics/triangular_solve.hpp"
#include "stability_state.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"
#include "stability_trace.hpp"

namespace valdrin::stability {

namespace {

using numerics::col_major;

// What the line search's objective reads besides the point: the context and
// the pressure scale of the volume form.
struct SearchConditions {
  StabilityContext* ctx;
  double Ps;
};

// The line search's objective: tm and its gradient at the point x
// (= trial_alpha). c1: the SearchConditions, c2: the requested root, c3: the
// option of the evaluation. A trial that cannot be evaluated gives a huge tm
// and a NaN slope, which the search never accepts.
void tm_linesearch_callback(void* c1, void* c2, void* c3, int nc, numerics::Vec /*x*/, double& f, numerics::Vec g) {
  const SearchConditions& at_state = *static_cast<SearchConditions*>(c1);
  StabilityContext& ctx = *at_state.ctx;
  const int reqph = *static_cast<int*>(c2);
  const int option = *static_cast<int*>(c3);
  double Z = ctx.trial_z, tm = 0.0;
  open_objective(ctx, 1, reqph, option, nc, at_state.Ps, ctx.work.trial_d.data(), Z, tm);
  const double* grad = ctx.work.trial_gradient.data();
  if (!std::isfinite(tm)) {
    f = 1e30;
    for (int i = 1; i <= nc; ++i) g(i) = std::nan("");
    return;
  }
  f = tm;
  for (int i = 1; i <= nc; ++i) g(i) = grad[at(i - 1)];
  ctx.trial_z = Z;
}

}  // namespace

void stability_line_search(StabilityContext& ctx, int nc, double Ps, const double* d, double* W, int reqph, double& zy,
                           double& tm, int& info, int maxit, double tol, const double* tested) {
  ++trial_runs;
  StabilityWork& w = ctx.work;
  double* alpha = w.trial_alpha.data();
  double* alpha_prev = w.trial_alpha_prev.data();
  double* acc = w.trial_alpha_accepted.data();
  double* g = w.trial_gradient.data();
  double* g_prev = w.trial_gradient_prev.data();
  double* H = w.trial_hessian.data();
  double* L = w.trial_cholesky.data();
  double* E = w.trial_shift.data();
  double* dir = w.trial_step.data();
  double* q = w.trial_q.data();
  const double margin = ctx.options.stab_tm_margin;
  const double tm_switch = deep_enough(ctx.options);
  const numerics::Mat Hm = col_major(H, nc), Lm = col_major(L, nc);
  // The callback reads the reference potentials from trial_d.
  if (d != w.trial_d.data())
    for (int i = 0; i < nc; ++i) w.trial_d[at(i)] = d[i];
  const double* dref = w.trial_d.data();

  if (tracing(ctx)) {
    trace_line(ctx, "");
    trace_line(ctx, "Entering newer Second Order Stability Test (Line search) ...");
    trace_line(ctx, stars(42));
  }
  double cap = 0.0;
  for (int i = 0; i < nc; ++i) {
    alpha[i] = 2.0 * std::sqrt(W[i]);
    acc[i] = alpha[i];
    cap = std::max(cap, alpha[i]);
  }
  cap *= 0.25;
  ctx.trial_z = zy;
  tm = 1e10;
  double zy_acc = 0.0;
  bool accepted_any = false;
  int option = 0;
  int code = TR_LIMIT;
  int k = 1;
  double trivial_distance = 1e10;
  if (tested) converging_onto(ctx, nc, W, tested, -1.0, zy, trivial_distance);
  if (maxit < 1) {
    info = TR_ITERATION_LIMIT;
    zy = 0.0;
    return;
  }
  auto accept = [&](double value) {
    tm = value;
    for (int i = 0; i < nc; ++i) acc[i] = alpha[i];
    zy_acc = ctx.trial_z;
    accepted_any = true;
  };

  for (;;) {
    for (int i = 0; i < nc; ++i) alpha_prev[i] = alpha[i];
    double Z = ctx.trial_z, tm0 = 0.0;
    open_objective(ctx, 2, reqph, option, nc, Ps, dref, Z, tm0);
    if (!std::isfinite(tm0) || !all_finite(nc, g) || !all_finite(nc * nc, H)) {
      code = TR_FAILED;
      break;
    }
    ctx.trial_z = Z;
    if (!accepted_any) accept(tm0);  // the start point counts
    for (int i = 0; i < nc; ++i) g_prev[i] = g[i];

    double emax = 0.0;
    numerics::modified_cholesky(nc, Hm, Lm, numerics::Vec(E), tol, emax);
    if (emax > 1e-30) {
      for (int i = 0; i < nc; ++i) H[at(i) + at(i) * at(nc)] -= 0.5 * q[i];
      numerics::modified_cholesky(nc, Hm, Lm, numerics::Vec(E), tol, emax);
    }
    numerics::cholesky_solve(nc, Lm, numerics::CVec(g), numerics::Vec(dir));
    if (!all_finite(nc, dir) || !std::isfinite(emax)) {
      code = TR_STEP_FAILED;
      break;
    }
    const double dmax = max_abs(nc, dir);
    const double scale = dmax > cap ? cap / dmax : 1.0;
    for (int i = 0; i < nc; ++i) dir[i] = -scale * dir[i];
    option = 1;

    bool search = emax >= 3.975449735908647e-31;
    bool usable = true;
    double tm_new = 0.0;
    if (!search) {
      for (int i = 0; i < nc; ++i) alpha[i] = alpha_prev[i] + dir[i];
      for (int i = 0; i < nc; ++i)
        if (alpha[i] < 0.0) search = true;
      if (!search) {
        // An accepted full step is where the next iteration asks the
        // Hessian: the model's derivatives are evaluated here at once and
        // kept, so that evaluation is copied rather than made again.
        double Zn = ctx.trial_z;
        open_objective(ctx, 1, reqph, option, nc, Ps, dref, Zn, tm_new, true);
        if (std::isfinite(tm_new)) ctx.trial_z = Zn;
        if (!(tm_new <= tm0 + margin)) search = true;
      }
    }
    if (search) {
      double step = 0.5;
      int nfev = 0, status = 0;
      int rq = reqph, opt = option;
      SearchConditions conditions{&ctx, Ps};
      numerics::line_search(nc, numerics::CVec(alpha_prev), tm0, numerics::CVec(g_prev), numerics::CVec(dir),
                            numerics::Vec(alpha), tm_new, numerics::Vec(g), step, 0.0, maxit, tol, nfev, status,
                            &conditions, &rq, &opt, tm_linesearch_callback);
      usable = status == 0;  // anything else is not an accepted point
    }
    if (usable && std::isfinite(tm_new) && tm_new < tm + margin) {
      accept(tm_new);
      if (tm_new < tm_switch) {
        code = TR_UNSTABLE_STOP;
        break;
      }
      if (tested && !search) {
        double* wt = w.eig_vector.data();
        for (int i = 0; i < nc; ++i) wt[i] = 0.25 * alpha[i] * alpha[i];
        if (converging_onto(ctx, nc, wt, tested, tm_new, ctx.trial_z, trivial_distance)) {
          code = TR_TRIVIAL;
          break;
        }
      }
    }
    if (tracing(ctx))
      trace_line(ctx, frame::format_int(k, 10) + frame::format_fixed(tm0, 30, 20) +
                          frame::format_fixed(tm_new, 30, 20) + frame::format_fixed(norm2(nc, g), 30, 20));
    if (norm2(nc, g) < tol) {
      code = TR_CONVERGED;
      break;
    }
    if (std::fabs(tm_new - tm0) < 1e-16) {
      code = TR_STALLED;
      break;
    }
    double change = 0.0;
    for (int i = 0; i < nc; ++i)
      change = std::max(change, std::fabs(alpha[i] - alpha_prev[i]) / std::max(1.0, std::fabs(alpha_prev[i])));
    if (change < 100.0 * tol * tol) {
      code = TR_RADIUS_COLLAPSED;
      break;
    }
    ++k;
    if (k > maxit) {
      code = TR_ITERATION_LIMIT;
      break;
    }
  }

  const bool failure = code == TR_FAILED || code == TR_STEP_FAILED;
  info = (failure || k < maxit) ? code : TR_ITERATION_LIMIT;
  if (accepted_any)
    for (int i = 0; i < nc; ++i) W[i] = 0.25 * acc[i] * acc[i];
  zy = zy_acc;
  trace_exit(ctx, k, tm, "Leaving newer Second Order Stability Test (Line search) ...");
}

}  // namespace valdrin::stability
