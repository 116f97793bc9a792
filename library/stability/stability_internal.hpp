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

// The light liquid beside a vapour-like trial. Near the critical point of a
// light component the light-rich fluid can have two stationary points of the
// distance: a vapour above the plane and, with a little more of the heavier
// components and on the liquid root, a liquid below it. The vapour-like trials
// of a test's list run on the vapour root and end at the vapour; the liquid
// lies in the basin of the vapour-like Wilson trial of some phase of the set
// taken on the liquid root (PR methane, H2S, n-hexadecane and water at 191.6 K
// and 42.4 bar: against an H2S-rich liquid, a liquid of 0.66 methane and
// water, the vapour of 0.976 methane lies 4.5e-3 above the plane and a liquid
// of 0.905 methane 5.9e-3 below it). Where a vapour-like trial of the list
// converged (or joined a trial that did) above the plane by more than
// VAPOUR_TRIAL_ABOVE and less than VAPOUR_TRIAL_NEAR (a vapour far above the
// plane, well away from coexistence, has no such liquid beside it: the liquids
// found this way lay below planes that their vapours stood 1.4e-4 to 1.2e-2
// above), the set holds two phases or more and the Wilson trial is in the list
// (code -8 at 0), the test runs the vapour-like Wilson trial of each phase on
// the liquid root (light_liquid_trial) and takes one only where it proves the
// set unstable; otherwise the test ends as it would without them.
//
// Where the vapour is itself a phase of the set, the vapour-like trials stop
// at it (TM_MIN_KNOWN_PHASE, the trivial-solution test seeing the next step
// land next to it), and so does every Wilson trial on the liquid root: their
// starts, of 0.997 methane and more, have no liquid root and fall onto the
// vapour's. The liquid lies between the vapour and the heavier liquid, in the
// basin of their midpoint on the liquid root (the same system at 188.5 K and
// 38.0 bar: a vapour of 0.978 methane, Z 0.54, a liquid of 0.707 methane and
// water, and a liquid of 0.888 methane 7.8e-3 below their plane); the
// midpoints of the pairs of phases follow the Wilson trials. A stop at the
// set's vapour opens these trials only where the trial stopped dense (Z below
// DENSE_VAPOUR_Z, a vapour near the light component's critical point) in a
// set of three phases or more: a vapour-like trial stops at the vapour of
// nearly every vapour-liquid set, and trials there would only cost.
inline constexpr double VAPOUR_TRIAL_ABOVE = 1e-6;
inline constexpr double VAPOUR_TRIAL_NEAR = 0.1;
inline constexpr double DENSE_VAPOUR_Z = 0.6;
inline bool vapour_trial_above(int reqph, int code, double tm, double Z, int np) {
  if (reqph != -1 || !(tm > VAPOUR_TRIAL_ABOVE && tm < VAPOUR_TRIAL_NEAR)) return false;
  if (code == TM_MIN_CONVERGED || code == TR_CONVERGED || code == TM_MIN_JOINED) return true;
  return code == TM_MIN_KNOWN_PHASE && np >= 3 && Z < DENSE_VAPOUR_Z;
}
// Trial k of the light-liquid trials of the np phases x (nc x np) in W, to
// be run on the liquid root: for k < np the vapour-like Wilson trial of
// phase k, then the midpoints of the pairs of phases; false when there is
// none for it.
bool light_liquid_trial(StabilityContext& ctx, int nc, int np, const double* x, const double* d, int k, double* W);
inline int light_liquid_trial_count(int np) { return np + np * (np - 1) / 2; }

// A brine of two salts or more may split into liquids each rich in one salt
// (eCPA, NaCl and CaCl2 of 0.25 mol/kg each with methane at 473.15 K and
// 2.475 bar: a liquid of 0.23 NaCl and 6.8e-3 CaCl2 beside one of 0.064 and
// 0.092), and no trial of the list leaves the brine's salt ratio: the pure
// component trials are the solvents', the mean of the phases and the
// reference fugacities start from the given phases or their vapour. With
// code -8 at 1 or more, where the list proved nothing, the test runs for each
// phase that holds two salts or more (kind >= 2, above 1e-16) and each salt j
// it holds that phase with all but SALT_RATIO_SHARE of its other salts moved
// into salt j (the same solvents and total salt), on the liquid root, and
// takes one only where it proves the set unstable; otherwise the test ends as
// it would without them. Moving the salt, not only taking the others away,
// matters: the salt-rich liquid holds more salt than the brine (0.29 against
// 0.20 in the brine of 0.25 mol/kg each at 298.15 K and 3.1 mbar), and a
// start with less salt than the brine fell back onto the brine in the
// multiphase flash's test.
inline constexpr double SALT_RATIO_SHARE = 0.1;
// The salt-ratio trial of salt j from phase xk (nc) in W; false when there is
// none for it.
bool salt_ratio_trial(const StabilityContext& ctx, int nc, const double* xk, int j, double* W);

// The trials beyond a test's list, in their order: the light liquids beside
// the vapour the list found (vapour_above), then the salt-ratio trials of a
// brine, salt j of phase k, each only while no trial has proven the set
// unstable (best, the lowest distance so far, which run may lower).
// run(count, start) runs count trials started by start(t, W) on the liquid
// root and takes one only where it proves the set unstable.
template <class Run>
void run_trials_beyond_list(StabilityContext& ctx, int nc, int np, const double* x, const double* d,
                            bool vapour_above, const double& best, const Run& run) {
  const StabilityOptions& opt = ctx.options;
  if (vapour_above && np >= 2 && opt.ispecialcomps == 0 && best >= opt.stab_tm_unstable)
    run(light_liquid_trial_count(np),
        [&](int k, double* trial) { return light_liquid_trial(ctx, nc, np, x, d, k, trial); });
  if (opt.ispecialcomps >= 1 && best >= opt.stab_tm_unstable)
    run(np * nc, [&](int t, double* trial) {
      return salt_ratio_trial(ctx, nc, x + at(t / nc) * at(nc), t % nc, trial);
    });
}

// Sum of |a_i - b_i| (inline: the substitution loops call it every iteration).
inline double abs_distance(int nc, const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += std::fabs(a[i] - b[i]);
  return s;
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
