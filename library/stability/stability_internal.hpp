// Helpers shared by the stability routines (not part of the subsystem's interface).
#pragma once

#include <cmath>
#include <cstddef>

#include "stability.hpp"
#include "stability_context.hpp"

namespace valdrin::stability {

inline size_t at(int i) { return static_cast<size_t>(i); }

// Volume of the volume-form trial W at the pressure scale s [bar] (s < 0:
// the Wilson bubble or dew pressure of W, by reqph): the trial is evaluated
// at the context's T and s, and trial_volume := min(1000, Z R T / s).
// Returns false when the trial has no root there (then nothing is written).
bool prepare_trial_volume(StabilityContext& ctx, int nc, double s, const double* W, int reqph);

// True when a trial of compressibility factor Z near given phase k in
// composition is on that phase's root (same_root; true where the test knows
// no Z of the given phases).
inline bool on_phase_root(const StabilityContext& ctx, int k, double Z) {
  if (k < 0 || k >= ctx.given_phase_count) return true;
  return same_root(Z, ctx.given_phase_z[k]);
}

// Clears what the context records of the given phases and the trials of the
// test before, as a test starts.
inline void start_test_record(StabilityContext& ctx) {
  ctx.given_phases_evaluated = false;
  ctx.given_phase_count = 0;
  ctx.tested_phase = -1;
  ctx.converged_count = 0;
  clear_composition_store(ctx.work.start_store);
  clear_composition_store(ctx.work.path_store);
  ctx.general_runs = false;
  ctx.lowest_tm = 1e10;
  for (auto& kinds : ctx.given_phase_root_apart) kinds[0] = kinds[1] = 0;
}

// Records the trial W (amounts) of compressibility factor Z, converged to a
// stationary point of the distance, for the later trials of the running test
// (while there is room): a substitution that reaches it ends there.
void record_converged_trial(StabilityContext& ctx, int nc, const double* W, double Z);

// Records tm and the trial W (amounts) as the lowest distance of the running
// test (lowest_tm and the work storage's trial_lowest, as mole fractions);
// nothing when tm is no result (1e9 or more) or W has no positive finite sum.
inline void record_lowest_trial(StabilityContext& ctx, int nc, const double* W, double tm) {
  if (!(tm < 1e9)) return;
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) sum += W[i];
  if (!(sum > 0.0) || !std::isfinite(sum)) return;
  ctx.lowest_tm = tm;
  for (int i = 0; i < nc; ++i) ctx.work.trial_lowest[at(i)] = W[i] / sum;
}

// The general trials of a test, run beyond its list where the list proved
// nothing: a set made from the given phases and the components alone, the
// same for every test (both forms, inside the flash's routes, in its closing
// stage and in TANGENTCHECK) and for any number of given phases, the feed
// alone included. In their order:
//   GT_OTHER_ROOT   each given phase on the root it is not on (a dense
//                   vapour near the critical point of its main component
//                   has a liquid of nearly its composition beside it);
//   GT_WILSON       Wilson's vapour-like and liquid-like estimates from
//                   each given phase, each on the liquid and the vapour
//                   root (with code -8 at 0: Wilson's correlation knows no
//                   ions);
//   GT_PAIR_BLEND   blends of each pair of given phases at 1/2, 1/4 and
//                   3/4, each on both roots (a liquid between a vapour and
//                   a heavier liquid);
//   GT_PURE         each ordinary component (kind 0) pure on the vapour
//                   root (the lists run it on the liquid root);
//   GT_PURE_BLEND   each given phase half and half with each ordinary
//                   component, on the liquid root (a liquid rich in a
//                   light component beside a heavier liquid; the vapours
//                   rich in a component are the pure trials' on the vapour
//                   root);
//   GT_LEAVE_ONE_OUT each given liquid (a phase not known to be a vapour)
//                   of three components or more without each of its
//                   components in turn, on the liquid root (a
//                   second liquid of two of them beside a liquid of all:
//                   water and ethanol beside a liquid rich in n-hexane);
//                   not where the ions it holds would outweigh the
//                   ordinary components left (a brine without its water);
//   GT_SALT_RATIO   each given phase holding two salts or more (components
//                   of kind 2) with all but SALT_RATIO_SHARE of its other
//                   salts moved into each salt it holds, on the liquid root
//                   (a brine of two salts splits into liquids each rich in
//                   one salt, and no other trial leaves the brine's salt
//                   ratio), whatever code -8 says: under code -8 at 0 a
//                   vapour beside one such brine was returned as a stable
//                   split, 0.0057 above the plane of the vapour and two
//                   brines.
// A trial whose start and root repeat one run before in the test (to
// GENERAL_SAME_START in sum |y_i - y'_i|) is not run again: the minimisers
// are deterministic, so it would end where the first one did.
enum GeneralTrialKind {
  GT_OTHER_ROOT,
  GT_WILSON,
  GT_PAIR_BLEND,
  GT_PURE,
  GT_PURE_BLEND,
  GT_LEAVE_ONE_OUT,
  GT_SALT_RATIO,
  GT_KINDS
};
inline constexpr double SALT_RATIO_SHARE = 0.1;
// The number of general trials of np given phases of nc components.
int general_trial_count(const StabilityContext& ctx, int nc, int np);
// Start of general trial t (0-based) of the np phases x (nc x np, mole
// fractions) with their kinds (+1 liquid, -1 vapour, 0 unknown) in W
// (normalised) and its root request in reqph; kind receives its kind. The
// Wilson estimates take their K-values at pressure [bar] (the pressure the
// trials are evaluated at). False where there is no trial t (a component
// of another kind, a phase without two salts, ...).
bool general_trial(StabilityContext& ctx, int nc, double pressure, int np, const double* x, const int* phase_kind,
                   int t, double* W, int& reqph, int& kind);
// Records the start W (normalised) with its root request among the starts
// of the running test; true where an earlier start of the test was the same
// (then nothing is recorded).
bool repeats_a_start(StabilityContext& ctx, int nc, const double* W, int reqph);

// Whether the general trials of a test run: where the caller asks for them
// and no trial has proven the set unstable (see run_general_trials).
inline bool general_trials_due(const StabilityContext& ctx, double best, bool best_known) {
  return ctx.general_trials && !(best < ctx.options.stab_tm_unstable && !best_known);
}

// The general trials of a test, each only while no trial has proven the
// set unstable (best, the lowest distance so far, which run may lower;
// best_known: that trial ended at a given phase, which proves nothing
// however far below the plane rounding or a loose convergence of the given
// phases puts it). run(count, start) runs count trials started by
// start(t, W, reqph) and takes one only where it proves the set unstable.
template <class Run>
void run_general_trials(StabilityContext& ctx, int nc, double pressure, int np, const double* x, const int* phase_kind,
                        const double& best, const bool& best_known, const Run& run) {
  if (!general_trials_due(ctx, best, best_known)) return;
  run(general_trial_count(ctx, nc, np), [&](int t, double* trial, int& reqph) {
    int kind = 0;
    return general_trial(ctx, nc, pressure, np, x, phase_kind, t, trial, reqph, kind) &&
           !repeats_a_start(ctx, nc, trial, reqph);
  });
  ctx.start_twin = false;
}

// The distance below which a trial ends the search of a test or of a
// minimiser: below the switch to second order (code -16) and a proof of
// instability (code -15). With code -16 set above code -15, a trial between
// them proves nothing and the search goes on.
inline double deep_enough(const StabilityOptions& opt) {
  return opt.stab_tm_switch < opt.stab_tm_unstable ? opt.stab_tm_switch : opt.stab_tm_unstable;
}

// Whether each trial that substitution leaves at its limit is carried on by
// the second-order minimiser: at level 3, and at level 2 where substitution
// is switched off (code -13 at 0). Level 2 otherwise refines only the best
// trial of the loop; without substitution every trial would stand at its
// start, and a verdict of stable would rest on one trial refined.
inline bool second_order_per_trial(const StabilityOptions& opt) {
  return opt.stab_level == 3 || (opt.stab_level == 2 && opt.stab_maxit_ss < 1);
}

// A number of a composition y (mole fractions) that two compositions
// within d of each other (sum of |y_i - y'_i|) have within d of each other:
// sum_i c_i y_i with the weights c_i = 1 / (1 + 0.618 i) in (0, 1] of the
// work storage. The composition stores file compositions by it.
inline double composition_key(const StabilityContext& ctx, int nc, const double* y) {
  const double* c = ctx.work.key_weights.data();
  double key = 0.0;
  for (int i = 0; i < nc; ++i) key += y[i] * c[i];
  return key;
}

// Sum of |a_i - b_i| (inline: the substitution loops call it every iteration).
inline double abs_distance(int nc, const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += std::fabs(a[i] - b[i]);
  return s;
}

// Whether sum |a_i - b_i| < d; the sum stops once it reaches d (the scans
// of the compositions a test keeps call it for each one near in its key).
inline bool abs_distance_below(int nc, const double* a, const double* b, double d) {
  double s = 0.0;
  for (int i = 0; i < nc && s < d; ++i) s += std::fabs(a[i] - b[i]);
  return s < d;
}

}  // namespace valdrin::stability

namespace valdrin::stability {

// The tm objective of the open-structure minimisers at W = alpha^2/4 with
// alpha = trial_alpha of the work storage (written to base_composition), in
// the form the context's tm_volume_flag selects: the pressure form at the
// context's T and P, the volume form at the context's T against the pressure
// scale Ps, P/(RT) in mol/cm3 of the tested phase.
// evaluate_hessian_terms: as for trial_tm_pressure (the volume form ignores it).
void open_objective(StabilityContext& ctx, int order, int reqph, int option, int nc, double Ps, const double* d,
                    double& Z, double& tm, bool evaluate_hessian_terms = false);

// Largest |v_i| and Euclidean norm.
double max_abs(int nc, const double* v);
double norm2(int nc, const double* v);
bool all_finite(int nc, const double* v);

}  // namespace valdrin::stability

namespace valdrin::stability {

// The phase of the largest amount (the first of equal largest; 0-based).
int largest_phase(int np, const double* beta);
// Reference phase of a phase set (0-based): the largest amount, or the first
// phase that is not pure (no mole fraction above 1 - 1e-16) when that one
// is; the largest where every phase is pure so but the set holds two
// components or more; -1 when the phases hold one component only. Each phase
// of one component is evaluated on its root of lower Gibbs energy in the
// pressure form, where no phase of that component lies below it: such a set
// is stable without a trial.
int reference_phase(int nc, int np, const double* beta, const double* x);
// d := potentials of phase ref; a component absent from it (x < 1e-16) takes
// the lowest potential among the other phases that hold it.
void reference_vector(int nc, int np, int ref, const double* x, const double* potentials, double* d);

}  // namespace valdrin::stability

namespace valdrin::stability {

// The trust-region step of radius delta for the Hessian H (nc x nc, both
// triangles) with the gradient g, the multiplier bracketed from below by
// shift; L is work storage for its factors. Returns false when no positive
// definite iteration gave a finite step.
bool trust_region_attempt(int nc, double* H, double* L, const double* g, double delta, double shift, int maxit,
                          double* step, double& m, double& norm, int& iter);

}  // namespace valdrin::stability
