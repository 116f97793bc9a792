// Tangent-plane stability analysis: trial phases, the tm objective in
// pressure and volume form, its minimisers (successive substitution,
// trust-region and line-search second order), the eigen-direction check, the
// stability test of the multiphase flash, the open-structure test and the
// entry of TANGENTCHECK.
//
// Every routine works on the StabilityContext its caller passes
// (stability_context.hpp) and reads T and the calculation's P from it:
// vectors have nc entries (the reduced count of the loaded feed or the full
// count), phase arrays are nc x 5 with leading dimension nc. The modified
// tangent-plane distance of a trial of mole numbers W against a tested phase
// with reference potentials d_i = ln x_i + ln phi_i is
//   tm = 1 + sum_i W_i (ln W_i + ln phi_i(W) - d_i - 1)      (pressure form)
// and tm < 0 proves the tested phase unstable. The second-order minimisers
// work in alpha_i = 2 sqrt(W_i). A trial whose evaluation has no root
// (retroot 0) or a non-finite result never counts as a result.
#pragma once

#include <cstdint>

#include "stability_context.hpp"

namespace valdrin::stability {

// Result of a stability test. Anything but STABILITY_UNSTABLE means that no
// instability was proven; STABILITY_FAILED means the test could not be made
// (bad input, a given phase that cannot be evaluated, or no trial that gave
// a result) and proves nothing.
inline constexpr int STABILITY_FAILED = -1;
inline constexpr int STABILITY_STABLE = 1;
inline constexpr int STABILITY_UNSTABLE = 2;
inline constexpr int STABILITY_KNOWN_PHASE = 3;

// Exit codes of successive substitution.
inline constexpr int TM_MIN_LIMIT = 0;
inline constexpr int TM_MIN_CONVERGED = 1;
inline constexpr int TM_MIN_KNOWN_PHASE = 3;
inline constexpr int TM_MIN_JOINED = 4;  // reached a stationary point an earlier trial of the test converged to
inline constexpr int TM_MIN_FAILED = 10;

// Exit codes of the second-order minimisers (both tests).
inline constexpr int TR_LIMIT = 0;
inline constexpr int TR_CONVERGED = 1;
inline constexpr int TR_STALLED = 2;
inline constexpr int TR_RADIUS_COLLAPSED = 3;
inline constexpr int TR_UNSTABLE_STOP = 5;    // line search: an accepted tm below stab_tm_switch
inline constexpr int TR_TRIVIAL = 6;          // open-test minimisers: converging onto the tested phase
inline constexpr int TR_FAILED = 10;          // non-finite tm with no retry left
inline constexpr int TR_STEP_FAILED = 11;     // no usable step: factorisation failure or non-finite step
inline constexpr int TR_LIMIT_STEEP = 100;    // iteration limit with a steep gradient (flash test)
inline constexpr int TR_ITERATION_LIMIT = -1; // open-test minimisers: limit reached (or maxit < 1)

// Codes of the eigen-direction check.
inline constexpr int EIG_LIMIT = 0;
inline constexpr int EIG_TM_SWITCH = 1;
inline constexpr int EIG_FLAT_SLOPE = 2;
inline constexpr int EIG_NO_CORRECTION = 3;
inline constexpr int EIG_OTHER_PHASE = 4;

// A trial of compressibility factor Z that lies near a given phase of
// compressibility factor Zk in composition is that phase only on the same
// root. A nearly pure phase at the saturation of its main component has a
// second root of the same composition and nearly the same Gibbs energy, and
// the phase that splits off (the first drop of liquid of a vapour, the first
// bubble of a liquid) lies within 1e-2 or less of it in composition, on that
// other root: a test by composition alone takes a trial bound for it for the
// tested phase itself. The two roots' Z part by far more than a composition
// change of 1e-2 moves Z on one root (ln Z by 0.011 for a distance of 0.002
// near the critical point of n-butane, where its two roots lie at 0.21 and
// 0.43), so a trial counts as on another root where ln Z parts by more than
// OTHER_ROOT. True when either Z is unknown (not positive and finite): the
// test by composition alone.
inline constexpr double OTHER_ROOT = 0.1;
bool same_root(double Z, double Zk);

// ---- trial evaluation and reference potentials ----

// d(i,k) = ln x(i,k) + ln phi(i,k) for the np phases (nc x np arrays).
void reference_potentials(int nc, int np, const double* x, const double* lnphi, double* d);

// Evaluates a trial of mole numbers W at the context's T and trial_pressure
// [bar] (the context's P; in the volume form the pressure of the tested
// phase or the pressure scale of a trial volume) on the liquid root when
// ispecialcomps >= 1 and it holds an ion above 1e-16, through the full set
// when nc is the reduced count. ln phi and, with deriv > 0, d ln phi/dn (n_T
// scaled) are written; retroot 0 means no root: the outputs are NaN and must
// not be used. keep: the evaluation may be one made before in this
// calculation and is kept for reuse (evaluation_memo.hpp); the substitution
// passes false, its iterates are never met again.
void trial_phase_properties(StabilityContext& ctx, int deriv, int option, int reqph, int32_t& retroot,
                            double trial_pressure, double& Z, int nc, const double* W, double* lnphi,
                            double* dlnphidn, bool keep = true);

// The first evaluation of a trial that starts at W on root reqph (no
// derivatives), through the starts kept in this calculation
// (evaluate_start): kind_only, for a trial that runs only on the root it
// asks for, gives retroot 1 with ln phi and Z where that root exists and 0
// otherwise (no fall-back to the other kind); otherwise the evaluation of
// trial_phase_properties. twin: the start on the other root follows, and
// its root is found in the same evaluation.
void trial_start_properties(StabilityContext& ctx, int reqph, int32_t& retroot, double trial_pressure, double& Z,
                            int nc, const double* W, double* lnphi, bool kind_only, bool twin);

// ---- the tm objective (alpha from the work storage's trial_alpha) ----

// Pressure form at the context's T and P: tm, q (trial_q), with order >= 1
// the gradient in alpha (trial_gradient), with order >= 2 the Hessian
// (trial_hessian). A trial with no root gives tm = NaN.
// evaluate_hessian_terms: the model's composition derivatives are evaluated
// (and kept) at order 1 as well, without forming the Hessian, for a caller
// that asks the Hessian at this point next.
void trial_tm_pressure(StabilityContext& ctx, int order, int reqph, int option, int nc, const double* d,
                       const double* W, double& Z, double& tm, bool evaluate_hessian_terms = false);
// Volume form in the volume trial_volume: tm = sum W_i (ln f_i - d_i) - V (p - Pref),
// Pref = P/(RT) of the tested phase in mol/cm3. A failed evaluation gives tm = NaN.
void trial_tm_volume(StabilityContext& ctx, int order, int nc, double Pref, const double* d, const double* W,
                     double& Z, double& tm);
// p = P/(RT) and ln f (and d ln f/dn with order >= 1) at the context's T, the
// volume V [cm3] and n; returns the dispatch status (0 = evaluated).
int volume_phase_properties(StabilityContext& ctx, int order, int nc, double V, const double* n, double& p,
                            double* lnf, double* dlnfdn);

// ---- trial phases ----

// One start composition for trial number t (1..nc pure, nc+1 mean of the
// phases, nc+2 from the reference potentials d, nc+3 column np+1 of x,
// nc+4 / nc+5 vapour- / liquid-like Wilson trials from the composition in W:
// the Wilson K-values at the context's T and the pressure scale s [bar]; with
// s < 0 at the Wilson bubble (vapour-like) or dew (liquid-like) pressure of
// W, which s returns). trial_sum -1 when no trial exists for t.
void trial_phases(StabilityContext& ctx, int t, int nc, double& s, int np, const double* x, const double* d, double* W,
                  double& trial_sum, int& reqph);
// The same, also preparing trial_volume in the volume formulation; s is not returned.
void trial_phases_with_volume(StabilityContext& ctx, int t, int nc, double s, int np, const double* x,
                              const double* d, double* W, double& trial_sum, int& reqph);
// Wilson ln K at the context's T and wilson_pressure [bar] of the nc
// components into the work storage's wilson_lnk (reduced order when nc is the
// reduced count).
void wilson_lnk_reduced(StabilityContext& ctx, int nc, double wilson_pressure);

// ---- minimisers ----

// Successive substitution with the trials evaluated at trial_pressure [bar]:
// the context's P, or in the volume form of the open-structure test the
// pressure of the tested phase.
void stability_ss(StabilityContext& ctx, double trial_pressure, int nc, int np, const double* X, const double* d,
                  double* W, int reqph, double& Z, int maxit, double tol, double& tm, int& status, int& code);
// The trust-region minimiser of the flash's stability test (pressure form, at the context's T and P).
void stability_second_order(StabilityContext& ctx, int nc, int np, const double* X, const double* d, double* W,
                            int reqph, double& Z, int maxit, double tol, double& tm, int& status, int& code);
// Minimisers of the open-structure test, in the form the context's
// tm_volume_flag selects: the pressure form at the context's T and P, the
// volume form at the context's T against Ps, the pressure scale P/(RT) in
// mol/cm3 of the tested phase (the pressure form does not read Ps).
// On return W and tm are those of the
// lowest point evaluated (the start point included), zy its compressibility
// factor; tm is 1e10 when nothing was evaluated. With the composition of the
// tested phase given, a run whose plain Newton steps (positive definite
// Hessian) contract onto it with tm >= 0 stops there (TR_TRIVIAL): it can
// only end at the trivial solution tm = 0.
void stability_second_order_open(StabilityContext& ctx, int nc, double Ps, const double* d, double* W, int reqph,
                                 double& zy, double& tm, int& info, int maxit, double tol,
                                 const double* tested = nullptr);
void stability_line_search(StabilityContext& ctx, int nc, double Ps, const double* d, double* W, int reqph, double& zy,
                           double& tm, int& info, int maxit, double tol, const double* tested = nullptr);
// The trivial-solution exit shared by the minimisers: the distance of the
// trial W (normalised) from the tested composition is below 0.01 and below a
// quarter of the previous one, with tm >= 0, and the trial (compressibility
// factor Z) is on the tested phase's root (the context's tested_phase, when
// known). prev is updated.
bool converging_onto(const StabilityContext& ctx, int nc, const double* W, const double* tested, double tm, double Z,
                     double& prev);

// ---- eigen-direction check (pressure form, at the context's T and P) ----

void trial_tm_at_alpha(StabilityContext& ctx, int nc, double* base, const double* d, double* alpha, double* W,
                       double* gradient, double& tm, double& Z);
void eigen_direction_check(StabilityContext& ctx, int nc, int np, const double* x, double* W, double& Z, int maxit,
                           double spare, double& tm, int& result, int& code);

// ---- stability tests ----

// The stability test of the flash (pressure form, at the context's T and P);
// result STABILITY_FAILED where no trial gave a result (with a line on the
// diagnosis file).
void stability_test(StabilityContext& ctx, int flag, int nc, int& np, double* beta, double* x, double* Z,
                    int maxit_inv, double spare, double amount_new, double tol, int& result);
// The stability test of the phases of a split given by its distribution
// theta (nc x 5) of the feed z: beta (5 amounts) and the compositions in the
// work storage's phase_x are formed from theta, tested, and a new phase found
// unstable is added to all three.
void stability_step(StabilityContext& ctx, int flag, int nc, int& np, const double* z, double* theta, double* beta,
                    double* Z, int maxit_inv, double spare, double amount_new, double tol, int& result);
// The open-structure test of given phases: iopt < 1 the pressure form at the
// context's T and P (the phases' Z written to zphase), iopt >= 1 the volume
// form at the context's T with the phase volumes in zphase. The volume form
// computes the pressure of the tested phase from its volume and returns it in
// tested_pressure [bar], which is otherwise left as it is (the pressure form,
// a given phase that cannot be evaluated). Phases of one component only, in
// the pressure form: status STABILITY_STABLE and tm 1e10 (no trial to run:
// each is on its root of lower Gibbs energy). A trial has a distance only
// where a minimiser evaluated it; where none has one (no root, no finite
// distance, or codes -13 and -14 at 0): STABILITY_FAILED with tm 1e10 and a
// line on the diagnosis file.
void stability_test_open(StabilityContext& ctx, int iopt, int nc, double& tested_pressure, int np, const double* beta,
                         const double* x, double* zphase, double* W, double& zy, double& tm, int& status, int& info,
                         int maxit2, double tol);

// The pressure [bar] of the context a test of given phases (TANGENTCHECK)
// runs on: the given pressure in the pressure form. The volume form has no
// pressure of its own: its context holds 1 bar, where the feed is loaded for
// its component set, and the test computes the pressure of the tested phase.
inline double given_phases_context_pressure(int iopt_PorV, double P) { return iopt_PorV >= 1 ? 1.0 : P; }

// The body of TANGENTCHECK, on a context made at the given T and at
// given_phases_context_pressure. Checks its input (finite positive T, the
// context's P in the pressure form, 1..5 phases with finite non-negative
// amounts and compositions, phase volumes in the volume form, nc within the
// storage) and reports STABILITY_FAILED with NaN outputs when it cannot test,
// and when no trial gave a result (with a diagnosis message).
// The volume form returns the pressure of the tested phase in
// tested_pressure [bar] (NaN when it cannot test); the pressure form leaves it
// as it is.
void stability_test_entry(StabilityContext& ctx, int iopt_PorV, int nc, double& tested_pressure, int nPhase,
                          const double* PhaseFrac, const double* PhaseComp, double* zphase, double* TrialComp,
                          double& ZFactor, double& tm, int& status, int& info);
// The trial of the last test of given phases (stability_test_entry in the
// pressure form, on this context) carried on by successive substitution
// against that test's plane, up to maxit iterations, from TrialComp (mole
// fractions, full order, as the test returned it), on root reqph: the test
// ends at the first trial that proves the phases unstable, often well
// before its stationary point, and a phase added from it needs that point.
// TrialComp receives the iterate of lowest distance, the start included
// (mole fractions, full order), and tm that distance; false (TrialComp
// unchanged) where the trial has no distance.
bool continue_last_trial(StabilityContext& ctx, int nc, int np, double* TrialComp, int reqph, int maxit, double tol,
                         double& tm);
void argmax_without_pure_phase(int np, int n, const double* v, const double* X, int& k);
// Reference values for testing phase kt (1-based); returns the evaluation
// status (0 = evaluated). The pressure form evaluates the phases at the
// context's T and P; the volume form at the context's T and their volumes
// (zphase), and writes the pressure of phase kt to tested_pressure [bar].
int given_phase_potentials(StabilityContext& ctx, int nc, double& tested_pressure, int np, const double* beta,
                           const double* x, double* zphase, int kt, double* d, int& type);

}  // namespace valdrin::stability
