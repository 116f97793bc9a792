// The stability test of the multiphase flash: reference phase, trial phases,
// successive substitution and second order per trial, the eigen-direction
// check, and the new phase appended when the set is unstable.
#include "stability.hpp"

#include <cmath>

#include "frame/text_channels.hpp"
#include "phase_evaluation.hpp"
#include "stability_internal.hpp"
#include "stability_trace.hpp"

namespace valdrin::stability {

namespace {

bool pure_phase(int nc, const double* xk) {
  for (int i = 0; i < nc; ++i)
    if (xk[i] > 1.0 - 1e-16) return true;
  return false;
}

// Trace of one trial: evaluated with derivatives and printed as one phase of
// amount 1. Uses its own compressibility factor so that nothing the test
// computes changes.
void trace_trial_table(StabilityContext& ctx, int nc, const double* W, double Z) {
  StabilityWork& w = ctx.work;
  int32_t retroot = 0;
  double zt = Z;
  trial_phase_properties(ctx, 1, 0, 0, retroot, ctx.P, zt, nc, W, w.eval_lnphi.data(), w.eval_dlnphidn.data());
  const double one = 1.0;
  print_phases(ctx, nc, 1, &one, &zt, W, w.eval_lnphi.data(), w.eval_dlnphidn.data());
}

}  // namespace

int largest_phase(int np, const double* beta) {
  int ref = 0;
  for (int k = 1; k < np; ++k)
    if (beta[k] > beta[ref]) ref = k;
  return ref;
}

// Reference phase of a phase set: the largest amount, or the first phase
// that is not pure when that one is; the largest when every phase is pure
// (or holds the others below 1e-16) and the set holds two components or
// more. Returns -1 when the phases hold one component only.
int reference_phase(int nc, int np, const double* beta, const double* x) {
  const int ref = largest_phase(np, beta);
  if (!pure_phase(nc, x + at(ref) * at(nc))) return ref;
  for (int k = 0; k < np; ++k)
    if (k != ref && !pure_phase(nc, x + at(k) * at(nc))) return k;
  int held = -1;
  for (int k = 0; k < np; ++k)
    for (int i = 0; i < nc; ++i) {
      if (!(x[at(i) + at(k) * at(nc)] > 0.0) || i == held) continue;
      if (held >= 0) return ref;
      held = i;
    }
  return -1;
}

// d_ref := potentials of phase ref; a component absent from it (x < 1e-16)
// takes the lowest potential among the phases that hold it (at 1e-16 or
// more; where none does, among those that hold it at all, the reference
// included: a component of the given phases of TANGENTCHECK may lie below
// 1e-16 in each of them, and 0 in the reference).
void reference_vector(int nc, int np, int ref, const double* x, const double* potentials, double* d) {
  const size_t n = at(nc);
  for (int i = 0; i < nc; ++i) {
    d[i] = potentials[at(i) + at(ref) * n];
    if (x[at(i) + at(ref) * n] >= 1e-16) continue;
    bool found = false;
    for (int k = 0; k < np; ++k) {
      if (k == ref || x[at(i) + at(k) * n] < 1e-16) continue;
      const double v = potentials[at(i) + at(k) * n];
      if (!found || v < d[i]) d[i] = v;
      found = true;
    }
    for (int k = 0; k < np && !found; ++k)
      if (x[at(i) + at(k) * n] > 0.0) {
        d[i] = potentials[at(i) + at(k) * n];
        for (int l = k + 1; l < np; ++l)
          if (x[at(i) + at(l) * n] > 0.0 && potentials[at(i) + at(l) * n] < d[i])
            d[i] = potentials[at(i) + at(l) * n];
        found = true;
      }
    if (!found) d[i] = potentials[at(i) + at(ref) * n];
  }
}

void stability_test(StabilityContext& ctx, int flag, int nc, int& np, double* beta, double* x, double* Z,
                    int maxit_inv, double spare, double amount_new, double tol, int& result) {
  StabilityWork& w = ctx.work;
  const StabilityOptions& opt = ctx.options;
  const double P = ctx.P;
  result = STABILITY_STABLE;
  start_test_record(ctx);
  if (np < 1 || np > MAX_PHASES || nc < 1 || nc > ctx.capacity) {
    result = STABILITY_FAILED;
    return;
  }
  const int ref = reference_phase(nc, np, beta, x);
  if (ref < 0) return;
  const bool trace = tracing(ctx);
  if (trace) {
    trace_line(ctx, "");
    trace_line(ctx, "Entering stability test ... ");
    trace_line(ctx, stars(36));
  }
  int32_t deriv[MAX_PHASES], option[MAX_PHASES], reqph[MAX_PHASES], roots[MAX_PHASES];
  for (int k = 0; k < MAX_PHASES; ++k) {
    deriv[k] = trace ? 1 : 0;
    option[k] = 1;
    reqph[k] = 0;
    roots[k] = 0;
  }
  if (phase_properties(ctx, deriv, option, reqph, roots, Z, nc, np, x, w.phase_lnphi.data(), w.phase_dlnphidn.data()) !=
      EVAL_OK) {
    result = STABILITY_FAILED;  // a phase without a root cannot be tested
    return;
  }
  for (int k = 0; k < np; ++k) {
    ctx.given_phase_roots[k] = roots[k];
    ctx.given_phase_z[k] = Z[k];
  }
  ctx.given_phases_evaluated = true;
  ctx.given_phase_count = np;
  reference_potentials(nc, np, x, w.phase_lnphi.data(), w.phase_potentials.data());
  if (trace) print_phases(ctx, nc, np, beta, Z, x, w.phase_lnphi.data(), w.phase_dlnphidn.data());
  double* d = w.trial_d.data();
  double* W = w.trial_w.data();
  double* w_best = w.trial_w_best.data();
  double* w_copy = w.eig_w_best.data();
  reference_vector(nc, np, ref, x, w.phase_potentials.data(), d);

  double best = 1e10, zt = Z[ref];
  int rec_result = STABILITY_STABLE, rec_code = TM_MIN_LIMIT, rec_reqph = 0;
  // Successive substitution from W on root rq and, at level 3 where it
  // stops at its limit above stab_tm_switch, second order.
  auto minimise = [&](int rq, double& tm, int& res, int& code) {
    stability_ss(ctx, P, nc, np, x, d, W, rq, zt, opt.stab_maxit_ss, tol, tm, res, code);
    if (code == TM_MIN_LIMIT && tm > opt.stab_tm_switch && second_order_per_trial(opt)) {
      for (int i = 0; i < nc; ++i) w_copy[i] = W[i];
      const double tm_ss = tm;
      stability_second_order(ctx, nc, np, x, d, W, rq, zt, opt.stab_maxit_2nd, tol, tm, res, code);
      if (code == TR_CONVERGED) record_converged_trial(ctx, nc, W, zt);
      if (tm > tm_ss && tm_ss < 0.0) {
        for (int i = 0; i < nc; ++i) W[i] = w_copy[i];
        stability_ss(ctx, P, nc, np, x, d, W, rq, zt, opt.stab_maxit_ss, tol, tm, res, code);
      }
    }
  };
  // Trial list: the dropped phase (flag >= 1), the reference fugacities, the
  // mean of the phases, the pure components.
  const int specials[3] = {flag >= 1 ? nc + 3 : nc + 2, flag >= 1 ? nc + 2 : nc + 1, nc + 1};
  const int n_special = flag >= 1 ? 3 : 2;
  for (int e = 0; e < n_special + nc; ++e) {
    const int t = e < n_special ? specials[e] : e - n_special + 1;
    if (trace) {
      trace_line(ctx, "");
      trace_line(ctx, stars(36));
      trace_line(ctx, frame::list_directed("trial no: ") + frame::list_directed_int(t));
    }
    int rq = roots[ref];
    double s = P, sum = -1.0;
    trial_phases(ctx, t, nc, s, np, x, d, W, sum, rq);
    if (sum < amount_new) continue;
    repeats_a_start(ctx, nc, W, rq);
    double tm = 1e10;
    int res = STABILITY_STABLE, code = TM_MIN_LIMIT;
    minimise(rq, tm, res, code);
    if (trace) {
      trace_line(ctx, frame::list_directed("tm_min: ") + free_real(tm));
      trace_trial_table(ctx, nc, W, zt);
    }
    if (tm < best) {
      best = tm;
      rec_result = res;
      rec_code = code;
      rec_reqph = rq;
      for (int i = 0; i < nc; ++i) w_best[i] = W[i];
      if (res == STABILITY_UNSTABLE && opt.stab_level < 2) break;
      if (tm < deep_enough(opt)) break;
    }
  }
  bool best_known = rec_code == TM_MIN_KNOWN_PHASE;
  // The general trials, count of them started by start(t, W, reqph): one is
  // taken only where it proves the set unstable; otherwise the test goes on
  // as if none had been run.
  const auto general_trials = [&](int count, const auto& start) {
    const double zt_list = zt;
    const int32_t converged_list = ctx.converged_count;
    for (int t = 0; t < count; ++t) {
      int rq = 1;
      if (!start(t, W, rq)) continue;
      double tm = 1e10;
      int res = STABILITY_STABLE, code = TM_MIN_LIMIT;
      minimise(rq, tm, res, code);
      if (!(tm < opt.stab_tm_unstable && (tm < best || best_known))) continue;
      best = tm;
      best_known = false;
      rec_result = res;
      rec_code = code;
      rec_reqph = rq;
      for (int i = 0; i < nc; ++i) w_best[i] = W[i];
      return;
    }
    zt = zt_list;
    ctx.converged_count = converged_list;
  };
  int phase_kind[MAX_PHASES] = {};
  for (int k = 0; k < np; ++k) phase_kind[k] = roots[k] > 0 ? 1 : (roots[k] < 0 ? -1 : 0);
  ctx.general_runs = true;
  run_general_trials(ctx, nc, P, np, x, phase_kind, best, best_known, general_trials);
  ctx.general_runs = false;
  if (best > 1e9) {
    // No trial gave a result: nothing is proven, and the phases are not
    // called stable.
    result = STABILITY_FAILED;
    diagnose_no_trial(ctx, P);
    return;
  }
  result = rec_result;
  for (int i = 0; i < nc; ++i) W[i] = w_best[i];
  double tm = best;
  if (rec_code == TM_MIN_LIMIT && best > opt.stab_tm_switch) {
    int res = result, code = TM_MIN_LIMIT;
    stability_ss(ctx, P, nc, np, x, d, W, rec_reqph, zt, 4, tol, tm, res, code);
    if (!(tm <= best)) {
      tm = best;
      res = rec_result;
      for (int i = 0; i < nc; ++i) W[i] = w_best[i];
    }
    result = res;
    if (code == TM_MIN_LIMIT) {
      int code2 = TR_LIMIT;
      stability_second_order(ctx, nc, np, x, d, W, rec_reqph, zt, opt.stab_maxit_2nd, tol, tm, res, code2);
      result = res;
    }
  }
  // The lowest distance met and its trial, whatever the verdict.
  record_lowest_trial(ctx, nc, W, tm);
  if (opt.stab_level >= 2 && result != STABILITY_UNSTABLE) {
    double tm_eig = 0.0;
    int code_eig = EIG_LIMIT;
    eigen_direction_check(ctx, nc, np, x, W, zt, maxit_inv, spare, tm_eig, result, code_eig);
    if (result == STABILITY_UNSTABLE) record_lowest_trial(ctx, nc, W, tm_eig);
  }
  if (result == STABILITY_UNSTABLE && np < MAX_PHASES) {
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) sum += W[i];
    beta[np] = amount_new;
    Z[np] = zt;
    for (int i = 0; i < nc; ++i) x[at(i) + at(np) * at(nc)] = W[i] / sum;
    ++np;
  }
  if (trace) trace_trial_table(ctx, nc, W, zt);
}

void stability_step(StabilityContext& ctx, int flag, int nc, int& np, const double* z, double* theta, double* beta,
                    double* Z, int maxit_inv, double spare, double amount_new, double tol, int& result) {
  if (np < 1 || np > MAX_PHASES || nc < 1 || nc > ctx.capacity) {
    result = STABILITY_FAILED;
    return;
  }
  double* x = ctx.work.phase_x.data();
  const size_t n = at(nc);
  for (int l = 0; l < np; ++l) {
    double b = 0.0;
    for (size_t i = 0; i < n; ++i) b += theta[i + at(l) * n] * z[i];
    beta[l] = b;
    for (size_t i = 0; i < n; ++i) x[i + at(l) * n] = theta[i + at(l) * n] * z[i] / b;
  }
  stability_test(ctx, flag, nc, np, beta, x, Z, maxit_inv, spare, amount_new, tol, result);
  if (result != STABILITY_UNSTABLE) return;
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int l = 0; l < np; ++l) {
      theta[i + at(l) * n] = x[i + at(l) * n] * beta[l] / z[i];
      s += theta[i + at(l) * n];
    }
    for (int l = 0; l < np; ++l) theta[i + at(l) * n] /= s;
  }
}

}  // namespace valdrin::stability
