// The steps of the open-structure flash: successive substitution with the
// multiphase mass balance, the phase check, the second-order splits in the
// pressure and the volume form, the final results and the bookkeeping they
// share.
//
// Every step works at the T and P of the flash context it receives.
//
// Conventions: nc is the flash's reduced component count unless stated;
// vectors hold nc entries, phase arrays nc x 5 with leading dimension nc
// (column k is phase k), phase and component indices are 0-based. Amounts
// are fractions of the normalised feed; theta(i,k) = beta_k x_ik / z_i is
// the share of component i's feed held by phase k (rows sum to 1). The
// reduced Gibbs energy of a split is sum_k beta_k sum_i x_ik (ln x_ik + ln
// phi_ik); the volume forms measure it with fugacities in bar (ln P higher).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "flash.hpp"
#include "flash_context.hpp"
#include "flash_options.hpp"

namespace valdrin::flash {

struct FlashContext;

// Codes of the splits.
inline constexpr int SPLIT_LIMIT = 0;
inline constexpr int SPLIT_CONVERGED = 1;
inline constexpr int SPLIT_STAGNATED = 2;          // substitution: the norm stopped changing; second order: G stalled
inline constexpr int SPLIT_SMALL_STEP = 3;         // second order: the variables stopped changing
// substitution: four rises of G in a row; second order: limit after a failed line search
inline constexpr int SPLIT_NOT_LOWERED = -1;
inline constexpr int SPLIT_EVALUATION_FAILED = -2; // a phase without a root, a singular system or a non-finite step
inline constexpr int VOLUME_SPLIT_FAILED = -100;   // volume-form split: step rejected or not computable

// R in cm3 bar/(mol K), as the flash uses it.
inline constexpr double FLASH_R = 83.14462159275439;
// exp(-70): the flash's practical zero.
inline constexpr double FLASH_TINY = 3.975449735908647e-31;

// ---- bookkeeping ----

inline bool all_finite(size_t n, const double* v) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// beta_k = sum_i theta_ik z_i, x_ik = theta_ik z_i / beta_k (k < np).
void compositions_from_k(int nc, int np, const double* z, const double* theta, double* beta, double* x);
// theta_ik = beta_k x_ik / z_i, each row then scaled to sum 1, so that the
// amount of a phase that was dropped goes to the phases that remain.
void phase_vectors(int nc, int np, const double* z, const double* beta, const double* x, double* theta);
// ref(i) = the phase with the largest x_ik (the lowest index among equals).
void dominant_phases(int nc, int np, const double* x, int32_t* ref);
// Reduced Gibbs energy of the split; an x at or below exp(-70) contributes
// exp(-70) (ln phi - 70). lnx, when given, holds ln x of every x above that
// (taken instead of forming the logarithms again).
double split_gibbs_energy(int nc, int np, const double* beta, const double* x, const double* lnphi,
                          const double* lnx = nullptr);
// Coefficients of the two-term extrapolation from three step vectors u1
// (oldest) to u3 (newest), n entries each, over the entries whose flag is
// <= 0: mu1, mu2 minimise |u3 + mu2 u2 + mu1 u1|. Zero coefficients (no
// extrapolation) when the 2 x 2 system is singular.
void acceleration_coefficients(int n, const double* u1, const double* u2, const double* u3, const int32_t* flags,
                               double& mu1, double& mu2);

// ---- multiphase mass balance ----

// Phase amounts for fixed ln K (nc x 5; mode 0 relative to a reference
// phase, mode 1 absolute), by Newton's method on the Rachford-Rice equations
// (the context's mass_balance_mode 0) or by minimising the Q-function (mode 1). beta holds
// the start amounts and returns the solution; x the compositions; s the sum
// of each phase's unnormalised composition. Returns 0 or -100/-101/-102.
int multiphase_mass_balance(FlashContext& ctx, int nc, int np, const double* z, double* beta, double* x,
                            const double* lnk, double* s, double floor, double tol);
// The same to a tolerance relative to the smallest amount (relative times
// it; no step takes more than 0.999 of an amount), by the Rachford-Rice
// Newton method for two phases and the Q-function for more (the context's
// mode is left as it was); where the Newton method stops unconverged (and
// the Q-function that takes over from it stops unconverged too), once more
// from where it stopped (the amounts of a phase started at 1e-10 of the
// feed may end at 0.4, beyond the tolerance set by the start).
int relative_mass_balance(FlashContext& ctx, int nc, int np, const double* z, double* beta, double* x,
                          const double* lnk, double* s, double relative);
// The diagnosis line of a flash that ends on a failed Q-function
// minimisation (-102): written by the flash entry where that is the
// flash's outcome, not where a split whose mass balance failed was taken
// over by another step or route.
void report_q_function_failure();
// Q = sum_k beta_k - sum_i z_i ln(sum_k beta_k E_ik).
double q_function_value(int nc, int np, const double* z, const double* beta, const double* e);

// ---- successive substitution ----

// Refines the split in theta (np phases) by successive substitution of the
// distribution coefficients; start 0 is the two-phase Wilson start. G is the
// Gibbs energy the first substitution is judged against and returns that of
// the last accepted iterate. Returns SPLIT_LIMIT, SPLIT_CONVERGED,
// SPLIT_STAGNATED, SPLIT_NOT_LOWERED, SPLIT_EVALUATION_FAILED or a mass
// balance code.
// The phase amounts are the context's phase_beta, the compositions its
// stability work's phase_x. evaluated: the number of leading phases whose
// ln phi (phase_lnphi) and Z are current for the phases of theta (a
// stability test evaluated them); the start evaluates only the others.
int ss_split(FlashContext& ctx, int start, int nc, int& np, const double* z, double* theta, double* Z, double& G,
             int maxit, double eps, double tol, int evaluated = 0);

// ---- phase check ----

// Removes a vanishing phase or merges two coinciding ones; mode 1 also tries
// to merge the smallest phase, mode 2 also the two closest phases. At most
// one change per call; np drops by one when a phase goes (its composition
// ends in slot np with amount 0). A phase removed for its amount (none, or
// at most eps without a fugacity lower than in another phase) is counted in
// the context's amount_removals. Z: the compressibility factors of the
// phases as evaluated (null: compositions alone decide): two phases of
// nearly the same composition on different roots (stability::same_root)
// are two phases, the vapour and liquid of a nearly pure feed inside its
// two-phase band, and are not merged for their composition.
void check_phases(FlashContext& ctx, int nc, int& np, double* beta, double* x, const double* lnf, double eps,
                  int mode, const double* Z = nullptr);

// ---- second-order splits ----

// Newton minimisation of the reduced Gibbs energy in the shares theta of the
// non-reference phases, with a modified Cholesky factor and a line search.
// gibbs_min is the running minimum of the driver. Returns SPLIT_CONVERGED,
// SPLIT_STAGNATED, SPLIT_SMALL_STEP, SPLIT_LIMIT, SPLIT_NOT_LOWERED or
// SPLIT_EVALUATION_FAILED.
int second_order_split(FlashContext& ctx, int nc, int& np, const double* z, double* theta, double* zfactor,
                       double& gibbs_min, int maxit, double step_max, double check_eps, double tol);

// Newton iteration in the mole numbers and volumes of the np phases with the
// Helmholtz energy at (T, V, n). c: concentrations (nc x 5, mol/cm3), V the
// phase volumes (cm3); on return phase_x holds the mole numbers of the
// returned point. G (fugacities in bar) returns the best accepted objective.
// Returns SPLIT_CONVERGED, SPLIT_LIMIT or VOLUME_SPLIT_FAILED.
int second_order_split_volume(FlashContext& ctx, int nc, int np, double* c, double* V, double& G, int maxit,
                              double tol);

// The same iteration from the distribution theta with eos_helmholtz_total,
// every step taken in full; returns the phases as theta, beta and x.
// Returns SPLIT_CONVERGED, SPLIT_LIMIT or SPLIT_EVALUATION_FAILED: an iterate
// that cannot be evaluated, a singular system or a step that is not finite
// or leaves a volume or a mole number negative ends the split on the last
// iterate that was evaluated.
int second_order_split_alt(FlashContext& ctx, int nc, int np, const double* z, double* theta, double* Z, double& G,
                           int maxit, double tol);

// ---- final results ----

// Maps the flash's phases back to the full component order and fills the
// caller's result (all but iretc): amounts in mol (feed_total scale),
// compositions, Z and phase types from a last evaluation; slots beyond nfas
// cleared. With evaluated_roots given, the phases were just evaluated on the
// roots a flash evaluation takes (ln phi in phase_lnphi in reduced order, Z
// in the context's phase_zfactor, these root indicators) and are not
// evaluated again.
// Returns false when a phase could not be evaluated or has no amount, or
// when the phases are not in equilibrium: some component would have to move
// by more than 1000 times the split tolerance (at least 1e-7, as a mole
// fraction) between two phases to equalise its fugacities, or the ln f of a
// component present in two phases differ by more than lnf_tolerance.
bool final_phase_results(FlashContext& ctx, int nc, const double* z, FlashResult& result, double feed_total,
                         const int32_t* evaluated_roots = nullptr);

// The largest difference of ln f that a split of the open-structure flashes
// may leave between its phases: ten times the split tolerance (1e-6 at the
// default 1e-7). Their splits converge to it whatever amount a component
// has, where the closing check on amounts would let a trace component's
// fugacities stay apart.
inline double lnf_tolerance(const FlashOptions& options) { return 10.0 * options.tolerance; }

// How far np phases (x and lnphi nc x np, full order) are from equilibrium,
// with d = ln f_ik - ln f_i1 against the first phase:
// transfer: the largest amount (as a mole fraction) by which a component
//   would have to move to equalise its fugacities, the smaller of
//   x_ik |1 - e^-d| and x_i1 |1 - e^d| (a component at a negligible fraction
//   in one phase counts with that fraction, whatever its fugacity there);
//   the first d that is no number where there is one;
// spread: the largest |d| over the components present in both above
//   TRACE_FRACTION, +inf where one is not finite. An ion (kinds, when given,
//   of 2 or more) is left out of it: ions are held in the liquid, their
//   equilibrium is that of their salts.
inline constexpr double TRACE_FRACTION = 1e-16;
struct EquilibriumMeasures {
  double transfer = 0.0, spread = 0.0;
};
EquilibriumMeasures equilibrium_measures(int nc, int np, const double* x, const double* lnphi,
                                         const int32_t* kinds);

// The component kinds of the flash's package when ions are special
// components (ispecialcomps 1 or more), else null.
inline const int32_t* ion_kinds(const FlashContext& ctx) {
  return ctx.options.ispecialcomps >= 1 ? ctx.stability.component_kinds : nullptr;
}

// The last convergence of a split (nfas >= 2 phases): Newton's method in
// ln K of every component present (the feed holds it) against the phase
// that holds most of it, and in the logarithms of the phase amounts, the
// mole fractions from the mass balance in the Rachford-Rice form, until ln f
// agree within 1e-12 whatever a component's fraction in a phase (an ion
// stays out of a phase that holds none), or no step lowers the residuals.
// Each phase is held on a root: roots (optional; 1 liquid, -1 vapour), the
// liquid root where it holds an ion, else its root of lower Gibbs energy at
// the composition it has. On true the result holds the converged amounts
// (mol), mole fractions (0 for a component that does not take part), Z and
// the types of the roots held; on false (a phase that cannot be evaluated on
// its root, a singular system, nothing gained) it is unchanged. fully
// (optional) tells whether ln f came within 1e-12, spread (optional) the
// largest difference of ln f left. Each component starts at its ln K in
// the given phases where its ln f there lie within 1 of each other, and
// otherwise one substitution step from them (a trace the drivers left at
// the bound of their mass balance, or at 0); from_fractions: at its ln K in
// the given phases wherever each holds it (phases placed by
// place_trial_phase, whose fractions are no bounded traces: a brine split
// off along its salt ratio leaves the salts' ln f several units apart, and
// the substitution step took a start of two brines to a dilute one).
bool polish_split(FlashContext& ctx, int nc, const double* z, FlashResult& result, bool* fully = nullptr,
                  const int32_t* roots = nullptr, double* spread = nullptr, bool from_fractions = false);

// A component is present in a flash where the feed holds any amount of it:
// the closing stage, the last resort and the finishing of every result
// carry each such component to equal ln f between the phases (however
// small its fraction in one of them), and keep every other at 0.
inline bool component_present(double z_i) { return z_i > 0.0; }

// A phase holds an ion where a component of ion kind (kinds, as ion_kinds
// gives them; null: none) is above TRACE_FRACTION in it: it is evaluated on
// the liquid root, and a salt takes part in its equilibrium only there.
bool phase_holds_ion(const int32_t* kinds, int nc, const double* x);

// The phase type of a phase by the root it was evaluated on (retroot of
// the evaluation with root request reqph): the liquid root (chosen for its
// lower Gibbs energy under reqph 0, or requested and found) +1, otherwise
// -1. A lone root is typed as the model types it under reqph 0.
inline int32_t root_type(int32_t retroot, int32_t reqph) {
  return retroot == 2 || (reqph >= 1 && retroot == 1) ? PHASE_TYPE_LIQUID : PHASE_TYPE_VAPOUR;
}

// Whether the splits have at least the iterations they have at load (codes
// -3 and -4): a route the caller cut short is not taken over by another.
inline bool full_split_budget(const FlashOptions& options) {
  const FlashOptions at_load;
  return options.maxit_ss >= at_load.maxit_ss && options.maxit_2nd >= at_load.maxit_2nd;
}

// Every result slot of a failed flash but iretc: nfas 0, types 0, NaN elsewhere.
void fail_result(int nc, FlashResult& result);

// The closing stage every route's result passes through in flash_entry:
// components the feed lacks taken out of every phase, phases that are one
// merged and no more phases than components present
// (normalise_phases); a split whose smallest phase holds less than 1e-3 of
// the feed, one the fixed-structure flash made, one changed here, and one
// whose ln f of a component present differ by more than lnf_tolerance are
// converged again (polish_split); a result whose phases a stability test
// finds unstable at the threshold of the options (stab_tm_unstable) is
// split on from its phases with the trial added (the multiphase flash, or
// where that loses the phase for its amount the fixed-structure flash, at
// most 30 components), and judged again, at most three times before it is a
// failure (FLASH_UNCONVERGED); a driver that ended unconverged because its
// split removed the phase its test found is split on the same way. A split
// whose ln f of a component present stay apart by more than lnf_tolerance is
// FLASH_CHECK_FAILED. The feed alone is never a success where a test of the
// flash found it unstable, and where its test met a trial below its plane
// by less than the threshold, the split with that trial is returned where
// it converges to a stable split (split_feed_with_trial).
void settle_result(FlashContext& ctx, int nc, const double* z, FlashResult& result);

// The stability test of the result's phases, the test TANGENTCHECK runs in
// the pressure form at the flash's T and P with the flash's options. Returns
// its status; the most unstable trial (mole fractions, full order) in
// trial, its Z, its distance and the first phase's Z where asked for.
int test_result_phases(FlashContext& ctx, int nc, const FlashResult& result, double* trial, double* trial_z = nullptr,
                       double* trial_tm = nullptr, double* phase_z = nullptr);

// The largest difference of ln f between the result's phases over the
// components present, however small their fractions (+inf where one has a
// fraction of 0 whose value of equilibrium, from the ln f of the phases
// that hold it, lies within the normal range of a double, or where a phase
// cannot be evaluated); an ion is compared only
// between phases that hold ions. lnphi: each phase's ln phi (nc x nfas), or
// null to evaluate them (the root of lower Gibbs energy, the liquid root for
// a phase that holds an ion).
double present_lnf_spread(FlashContext& ctx, int nc, const double* z, const FlashResult& result,
                          const double* lnphi);

// The reduced Gibbs energy of the result per mole of feed, sum_k beta_k
// sum_i x_ik (ln x_ik + ln phi_ik) over the sum of beta, each phase on its
// root of lower Gibbs energy (the liquid root where it holds an ion); +inf
// where a phase cannot be evaluated.
double result_gibbs_energy(FlashContext& ctx, int nc, const FlashResult& result);

// The feed split with the trial of its stability test (the test TANGENTCHECK
// runs), where that test finds the feed unstable or its trial below tm_limit
// (the feed's other root included): the trial at 1e-10 of the feed on its
// own root, the feed on the other, converged by successive substitution (ln
// K from the two phases, the amounts from the multiphase mass balance) and
// then by polish_split; a feed with an ion (ion_kinds) by polish_split
// alone, the trial at its amount of place_trial_phase. True where every component present ends at equal ln
// f (lnf_tolerance) and the test finds the two phases stable; the result
// then holds them (iretc 0). On false the result holds no usable phases.
bool split_feed_with_trial(FlashContext& ctx, int nc, const double* z, FlashResult& result, double tm_limit);

// A split of two phases that Newton's method (polish_split) left
// unconverged, converged from its phases by the substitution of
// split_feed_with_trial (each phase on the root its type names) and then by
// polish_split. A phase of a nearly pure feed whose amount lies orders of
// magnitude from its equilibrium amount is where Newton's steps stall: its
// ln f move with that amount by about the amount over the trace's
// fraction, and its column of the Jacobian shrinks with it (PR methane with
// 2.4e-9 H2S at 123.9 K and 2.5 bar: a liquid of 1.9e-12 of the feed, ln f
// 9e-7 apart, where the equilibrium liquid holds 4.0e-3). True where every
// ln f then agrees (the result holds the split); on false the result is as
// it was.
bool substitute_and_polish(FlashContext& ctx, int nc, const double* z, FlashResult& result);

// The last of the result's phases a trial (mole fractions) that phase
// `from` gives up material to: the trial's amount t at which the Gibbs
// energy of the two is lowest along that line, where sum_i y_i (ln f_i(trial)
// - ln f_i(rest)) changes sign, the rest phase `from` less t y. Each phase
// on its root (roots: 1 liquid, -1 vapour; the liquid root where it holds an
// ion); a trial that holds no ion loses its salts. True with the two
// phases' amounts (mol) and the rest's composition set; false where the
// trial lies on or above the plane of phase `from`, that phase runs out of
// a component before the minimum, or the trial cannot be evaluated.
bool place_trial_phase(FlashContext& ctx, int nc, int from, FlashResult& result, const int32_t* roots);

// ---- the finishing of every result ----

// Components present in the feed.
int present_components(int nc, const double* z);
// Phases of one composition and one Z are one phase: each such pair is
// merged into the phase of the larger amount, which takes both amounts.
// Compositions are one where every mole fraction agrees within 1e-7 or,
// relative to the larger, within relative (the ln f tolerance of the
// splits: a split converged that far resolves a composition no better; two
// copies of one CPA vapour of a water / methane / n-butane feed at 380.9 K
// came 1.2e-7 apart, 2.6e-7 relative), and Z within 1e-5. True when a phase
// was merged.
bool merge_coinciding_phases(int nc, double relative, FlashResult& result);
// The smallest phase removed; the others balance the feed again when they
// are converged (polish_split). With one phase left, that phase is the
// feed, on the root of lower Gibbs energy.
void drop_smallest_phase(FlashContext& ctx, int nc, const double* z, FlashResult& result);
// Takes the components the feed lacks out of every phase (each phase keeps
// its amount of the feed's components, and one that holds none of them is
// dropped), merges the phases that are one and drops the smallest phases
// beyond the count of components present; true when the phases changed
// (dropped: a phase that held the feed's components was dropped).
bool normalise_phases(FlashContext& ctx, int nc, const double* z, FlashResult& result, bool& dropped);
// Finishes a success: normalise_phases (a change converged again), the
// phase types (type_result_phases), the phase order (order_result_phases),
// a salt at 0 in a phase that holds no ion, the slots beyond nfas 0.
void finish_result(FlashContext& ctx, int nc, const double* z, FlashResult& result);

}  // namespace valdrin::flash
