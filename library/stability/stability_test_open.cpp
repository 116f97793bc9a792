// The open-structure stability test of a given phase set in the pressure or
// the volume formulation.
#include <cmath>

#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "phase_evaluation.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"
#include "stability_trace.hpp"

namespace valdrin::stability {

namespace {

// The second-order minimiser the options choose.
void second_order(StabilityContext& ctx, int nc, double Ps, const double* d, double* W, int reqph, double& zy,
                  double& tm, int& info, int maxit, double tol, const double* tested) {
  if (ctx.options.stab_linesearch != 0)
    stability_line_search(ctx, nc, Ps, d, W, reqph, zy, tm, info, maxit, tol, tested);
  else
    stability_second_order_open(ctx, nc, Ps, d, W, reqph, zy, tm, info, maxit, tol, tested);
}

// The start points (normalised compositions) and root requests of the
// second-order runs made in one test.
struct SecondOrderRuns {
  int count = 0;
  int reqph[MAX_PHASES] = {};
};

// True when a second-order run with the same root request already started
// within 0.01 (sum of absolute differences) of the composition of W: a run
// from here would repeat it. Otherwise W is recorded as a new start (while
// there is room).
bool repeats_a_run(StabilityContext& ctx, int nc, const double* W, int reqph, SecondOrderRuns& runs) {
  double* starts = ctx.work.trial_run_starts.data();
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += W[i];
  if (!(s > 0.0)) return false;
  for (int r = 0; r < runs.count; ++r) {
    if (runs.reqph[r] != reqph) continue;
    double dist = 0.0;
    for (int i = 0; i < nc; ++i) dist += std::fabs(W[i] / s - starts[at(i) + at(r) * at(nc)]);
    if (dist < 0.01) return true;
  }
  if (runs.count < MAX_PHASES) {
    for (int i = 0; i < nc; ++i) starts[at(i) + at(runs.count) * at(nc)] = W[i] / s;
    runs.reqph[runs.count++] = reqph;
  }
  return false;
}

// The kind of each given phase (+1 liquid, -1 vapour): in the pressure form
// the root it was evaluated on; in the volume form, where it is given by its
// volume, whether the liquid root at the trials' pressure is its own (one
// evaluation each). 0 where it cannot be told.
void given_phase_kinds(StabilityContext& ctx, int nc, double trial_pressure, int np, const double* x, int* kind) {
  for (int k = 0; k < np; ++k) {
    kind[k] = 0;
    if (ctx.tm_volume_flag < 1) {
      const int32_t r = ctx.given_phase_roots[k];
      kind[k] = r > 0 ? 1 : (r < 0 ? -1 : 0);
      continue;
    }
    int32_t retroot = 0;
    double Z = 0.0;
    trial_phase_properties(ctx, 0, 0, 1, retroot, trial_pressure, Z, nc, x + at(k) * at(nc),
                           ctx.work.trial_lnphi.data(), nullptr);
    if (retroot == 0 || !std::isfinite(Z)) continue;
    kind[k] = retroot == 1 && same_root(Z, ctx.given_phase_z[k]) ? 1 : -1;
  }
}

}  // namespace

void stability_test_open(StabilityContext& ctx, int iopt, int nc, double& tested_pressure, int np, const double* beta,
                         const double* x, double* zphase, double* W, double& zy, double& tm, int& status, int& info,
                         int maxit2, double tol) {
  StabilityWork& w = ctx.work;
  const StabilityOptions& opt = ctx.options;
  const bool volume = iopt >= 1;
  status = STABILITY_STABLE;
  ctx.tm_volume_flag = iopt;
  start_test_record(ctx);
  if (np < 1 || np > MAX_PHASES || nc < 1 || nc > ctx.capacity) {
    status = STABILITY_FAILED;
    tm = std::nan("");
    return;
  }
  int ref = reference_phase(nc, np, beta, x);
  if (ref < 0 && !volume) {
    // Each phase on its root of lower Gibbs energy: nothing to test, but its
    // Z is reported (and a phase without a root cannot be tested).
    int root = 0;
    if (given_phase_potentials(ctx, nc, tested_pressure, np, beta, x, zphase, 1, w.trial_d.data(), root) != 0) {
      status = STABILITY_FAILED;
      tm = std::nan("");
      info = 0;
      return;
    }
    tm = 1e10;
    info = 0;
    return;
  }
  // A phase of one component given by its volume may lie on a root that is
  // not its lower one at the pressure that volume gives (a liquid volume
  // below the vapour pressure): it is tested like any other.
  if (ref < 0) ref = largest_phase(np, beta);
  int ref_root = 0;
  double* d = w.trial_d.data();
  if (given_phase_potentials(ctx, nc, tested_pressure, np, beta, x, zphase, ref + 1, d, ref_root) != 0) {
    status = STABILITY_FAILED;  // a given phase without a root cannot be tested against
    tm = std::nan("");
    info = 0;
    return;
  }
  double* tw = w.trial_w.data();
  double* w_best = w.trial_w_best.data();
  double* w_copy = w.eig_w_best.data();
  // The trials are evaluated at the calculation's pressure, or in the volume
  // form at that of the tested phase, whose P/(RT) is the volume form's
  // pressure scale Ps.
  const double T = ctx.T;
  const double trial_pressure = volume ? tested_pressure : ctx.P;
  const double lnP = trial_pressure > 0.0 ? std::log(trial_pressure) : 0.0;
  const double Ps = volume ? trial_pressure / (frame::R_CM3_BAR * T) : trial_pressure;

  const bool wilson = opt.ispecialcomps == 0;
  const int n_special = wilson ? 3 : 2;
  const int specials[3] = {wilson ? (ref_root >= 0 ? nc + 4 : nc + 5) : nc + 2, wilson ? nc + 2 : nc + 1, nc + 1};
  double best = 1e10, best_volume = ctx.trial_volume, best_zy = zy;
  // A trial has a distance only where a minimiser evaluated it: one whose
  // minimisers were switched off (code -13 at 0, code -14 at 0) or that no
  // evaluation took has none, and a test in which no trial has one proves
  // nothing. While no trial has a distance, the first one run stands as the
  // trial that the second order of level 2 refines after the loop.
  bool first_kept = false;
  SecondOrderRuns runs;
  int rec_info = 0, rec_reqph = 0;
  info = 0;
  const auto refused = [&](const double* trial, double Z) {
    return ctx.trial_counts && !ctx.trial_counts(ctx, ctx.trial_counts_data, nc, trial, Z);
  };
  // Substitution from tw on root reqph and, at level 3 where it stops at
  // its limit above stab_tm_switch, second order; tm_t its distance.
  auto minimise = [&](int reqph, double& tm_t) {
    info = 0;
    tm_t = 1e10;
    if (opt.stab_maxit_ss >= 1 && trial_pressure > 0.0) {
      if (volume)
        for (int i = 0; i < nc; ++i) d[i] -= lnP;
      stability_ss(ctx, trial_pressure, nc, np, x, d, tw, reqph, zy, opt.stab_maxit_ss, tol, tm_t, status, info);
      if (volume) {
        for (int i = 0; i < nc; ++i) d[i] += lnP;
        if (std::isfinite(zy) && zy > 0.0) {
          const double v = zy * frame::R_CM3_BAR * T / trial_pressure;
          ctx.trial_volume = v < 1000.0 ? v : 1000.0;
          ctx.trial_volume_inv = 1.0 / ctx.trial_volume;
        }
      }
    }
    if (info == TM_MIN_LIMIT && tm_t > opt.stab_tm_switch && second_order_per_trial(opt) &&
        !repeats_a_run(ctx, nc, tw, reqph, runs)) {
      // Keep what substitution found: a second-order run that ends higher
      // (or fails) must not lose a trial that is already known unstable.
      const double tm_ss = tm_t, zy_ss = zy;
      for (int i = 0; i < nc; ++i) w_copy[i] = tw[i];
      second_order(ctx, nc, Ps, d, tw, reqph, zy, tm_t, info, maxit2, tol, x + at(ref) * at(nc));
      if (info == TR_CONVERGED) record_converged_trial(ctx, nc, tw, zy);
      if (!(tm_t <= tm_ss) && tm_ss < 1e9) {
        tm_t = tm_ss;
        zy = zy_ss;
        for (int i = 0; i < nc; ++i) tw[i] = w_copy[i];
      }
    }
    // A trial the caller does not count stands as no result.
    if (tm_t < 1e9 && refused(tw, zy)) {
      tm_t = 1e10;
      info = TM_MIN_KNOWN_PHASE;
    }
  };
  for (int e = 0; e < n_special + nc; ++e) {
    const int t = e < n_special ? specials[e] : e - n_special + 1;
    int reqph = ref_root;
    if (t == nc + 4 || t == nc + 5)
      for (int i = 0; i < nc; ++i) tw[i] = x[at(i) + at(ref) * at(nc)];
    double s = trial_pressure, sum = -1.0;
    trial_phases(ctx, t, nc, s, np, x, d, tw, sum, reqph);
    if (volume && sum > 0.0 && !prepare_trial_volume(ctx, nc, s, tw, reqph)) continue;
    if (sum < 1e-30) continue;
    repeats_a_start(ctx, nc, tw, reqph);
    double tm_t = 1e10;
    minimise(reqph, tm_t);
    const bool distance = tm_t < 1e9;
    if ((distance && tm_t < best) || !first_kept) {
      first_kept = true;
      best = distance ? tm_t : 1e10;
      rec_info = info;
      rec_reqph = reqph;
      best_volume = ctx.trial_volume;
      best_zy = zy;
      for (int i = 0; i < nc; ++i) w_best[i] = tw[i];
      if ((tm_t < opt.stab_tm_unstable && opt.stab_level < 2) || tm_t < deep_enough(opt)) break;
    }
  }
  bool best_known = rec_info == TM_MIN_KNOWN_PHASE;
  // The general trials, count of them started by start(t, tw, reqph): one
  // is taken only where it proves the set unstable; otherwise the test goes
  // on as if none had been run.
  const auto general_trials = [&](int count, const auto& start) {
    const double zy_list = zy, volume_list = ctx.trial_volume, volume_inv_list = ctx.trial_volume_inv;
    const double trial_z_list = ctx.trial_z;
    const int info_list = info, status_list = status;
    const int32_t converged_list = ctx.converged_count;
    for (int t = 0; t < count; ++t) {
      int reqph = 1;
      if (!start(t, tw, reqph)) continue;
      if (volume && !prepare_trial_volume(ctx, nc, trial_pressure, tw, reqph)) continue;
      double tm_t = 1e10;
      minimise(reqph, tm_t);
      if (!(tm_t < opt.stab_tm_unstable && (tm_t < best || best_known))) continue;
      best = tm_t;
      best_known = false;
      rec_info = info;
      rec_reqph = reqph;
      best_volume = ctx.trial_volume;
      best_zy = zy;
      for (int i = 0; i < nc; ++i) w_best[i] = tw[i];
      return;
    }
    zy = zy_list;
    info = info_list;
    status = status_list;
    ctx.trial_volume = volume_list;
    ctx.trial_volume_inv = volume_inv_list;
    ctx.trial_z = trial_z_list;
    ctx.converged_count = converged_list;
  };
  // The kinds cost an evaluation per phase in the volume form: only where
  // the general trials run.
  int phase_kind[MAX_PHASES] = {};
  if (general_trials_due(ctx, best, best_known)) given_phase_kinds(ctx, nc, trial_pressure, np, x, phase_kind);
  ctx.general_runs = true;
  run_general_trials(ctx, nc, trial_pressure, np, x, phase_kind, best, best_known, general_trials);
  ctx.general_runs = false;
  // The compressibility factor reported is that of the best trial, not of the last one run.
  zy = best_zy;
  if (first_kept)
    for (int i = 0; i < nc; ++i) tw[i] = w_best[i];
  if (first_kept && opt.stab_level == 2 && rec_info == TM_MIN_LIMIT && best > opt.stab_tm_switch) {
    ctx.trial_volume = best_volume;
    ctx.trial_volume_inv = 1.0 / best_volume;
    double tm_r = best;
    int info_r = 0;
    second_order(ctx, nc, Ps, d, tw, rec_reqph, zy, tm_r, info_r, maxit2, tol, x + at(ref) * at(nc));
    info = info_r;
    // A refined tm below the loop's best is a proof at the refined trial,
    // where the caller counts it.
    if (tm_r < best && !refused(tw, zy)) {
      best = tm_r;
    } else {
      for (int i = 0; i < nc; ++i) tw[i] = w_best[i];
      zy = best_zy;
    }
  }
  tm = best;
  if (!(best < 1e9)) {
    // No trial has a distance: nothing is proven, and the phases are not
    // called stable.
    status = STABILITY_FAILED;
    tm = 1e10;
    diagnose_no_trial(ctx, trial_pressure);
    return;
  }
  if (tracing(ctx)) {
    trace_line(ctx, "");
    trace_line(ctx, stars(42));
    trace_line(ctx, frame::list_directed("The converged composition is: "));
    for (int i = 0; i < nc; ++i) trace_line(ctx, frame::list_directed_int(i + 1) + free_real(tw[i]));
    trace_line(ctx, "");
    trace_line(ctx, stars(42));
    trace_line(ctx, "");
  }
  record_lowest_trial(ctx, nc, tw, best);
  if (best >= opt.stab_tm_unstable) {
    // Not proven unstable: substitution's own verdict (threshold -1e-6) must
    // not contradict a lower threshold set through the options.
    if (status == STABILITY_UNSTABLE) status = STABILITY_STABLE;
    if (W != tw)
      for (int i = 0; i < nc; ++i) W[i] = tw[i];
    return;
  }
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) sum += tw[i];
  for (int i = 0; i < nc; ++i) tw[i] /= sum;
  if (W != tw)
    for (int i = 0; i < nc; ++i) W[i] = tw[i];
  status = STABILITY_UNSTABLE;
  for (int k = 0; k < np; ++k)
    if (abs_distance(nc, tw, x + at(k) * at(nc)) < nc * 1e-6 && on_phase_root(ctx, k, zy)) {
      status = STABILITY_KNOWN_PHASE;
      break;
    }
}

}  // namespace valdrin::stability
