// The classic fixed-structure flash: at most 30 components and 5 phases held
// in fixed process-wide arrays, its stability search, its modified Newton
// minimiser and objectives, its successive substitution with GDEM
// acceleration and its results; beside it a self-contained two-phase flash
// and a standalone multiphase phase-amount solver.
//
// Conventions: arrays are column-major; per-phase tables have 30 rows (one
// column per phase); component and phase indices in the code are 0-based.
// Amounts inside the flash are fractions of the normalised feed.
//
// Where T and P come from: the routines of the fixed-structure flash (the
// driver, the trial phases and stability search, the minimiser and its
// objectives, the substitution and the results) receive the flash context
// and read T, P, the options and the work (the ClassicFlashState of the
// work storage) from it. The routines whose interface names T and P (the
// one-phase evaluation, the two-phase flash and its steps, the amount of a
// new phase) take them as arguments with the classic state, which holds
// neither.
//
// Every property evaluation goes through the dispatch. An evaluation that
// finds no root (retroot 0) is never used: the routine that made it stops and
// reports CLASSIC_EVALUATION_FAILED (the minimiser and the objectives pass
// it on through the state's evaluation_failed flag).
#pragma once

#include <cstdint>

#include "classic_state.hpp"

namespace valdrin::flash {
struct FlashContext;
}

namespace valdrin::flash::classic {

// Status codes of the classic flash.
inline constexpr int CLASSIC_OK = 0;
inline constexpr int CLASSIC_NOT_CONVERGED = -1;
inline constexpr int CLASSIC_EVALUATION_FAILED = -2;
inline constexpr int CLASSIC_BAD_INPUT = -4;
inline constexpr int CLASSIC_NEGATIVE_AMOUNT = -10;
inline constexpr int CLASSIC_BAD_PHASE_TYPE = -20;
inline constexpr int CLASSIC_NEGATIVE_FRACTION = -30;
inline constexpr int DSUB_AMOUNTS_FAILED = -100;
inline constexpr int TRIAL_NO_VAPOUR_PHASE = -1000;

// Modes in which newton_minimiser calls its objective.
enum ObjectiveMode : int { OBJ_VALUE = 0, OBJ_GRADIENT = 1, OBJ_HESSIAN = 2 };
enum DsubMode : int { DSUB_GDEM = 0, DSUB_PLAIN = 1 };

// Takes the settings of a flash into its state: the electrolyte level
// (ispecialcomps), the split tolerance of the closing check and the kinds of
// the first count components (at most 30 are kept).
void classic_take_settings(ClassicFlashState& s, int32_t ispecialcomps, double tolerance, const int32_t* kinds,
                           int count);
// The same from the options and component kinds of the flash on ctx, into
// the classic state of its work storage, which it returns.
ClassicFlashState& classic_take_settings(FlashContext& ctx);

// True for a component that is an ion (kind 2 or more) of a flash with the
// electrolyte level on.
inline bool classic_is_ion(const ClassicFlashState& s, int i) {
  return s.ispecialcomps >= 1 && i < s.kinds_count && s.component_kinds[i] >= 2;
}

// Element (i, k) of a 30-row phase table.
inline constexpr int ix(int i, int k) { return i + CMAX * k; }

// ---- property evaluation ----

// One phase of amounts n (nc entries, any scale): ln phi and, for level >= 2,
// the composition derivatives n_T d ln phi_i/d n_j into dlnphidn (leading
// dimension 30). A phase holding an ion (electrolyte level of the state on)
// is evaluated on its liquid root. Returns retroot; 0 means nothing usable
// was returned and sets the state's evaluation_failed flag.
int32_t classic_phase_lnphi(ClassicFlashState& s, int nc, int level, int reqph, double T, double P, double& Z,
                            const double* n, double* lnphi, double* dlnphidn);

// ---- modified Newton minimiser ----

using Objective = void (*)(FlashContext& ctx, int& n, int mode, double& f, double* g, double* H, double* x);

// Minimises objective over the active variables of the state (n_active,
// active_list): modified Cholesky factor of the Hessian, backtracking search,
// up to four chord steps per factorisation. step: in, the largest change of
// a variable in a line search's first trial; out, the final squared gradient
// norm over tol. ierr 0 converged, -1 maxit iterations without convergence,
// CLASSIC_EVALUATION_FAILED when the objective could not be evaluated (or
// gave a non-finite value at a base point).
// H: n x n (leading dimension n); work: 5 x n.
// print_flag (at a positive print_level): 0 only the closing lines, 1 a line
// per iteration, 2 or more also the variables after it.
void newton_minimiser(FlashContext& ctx, int n, int maxit, double& step, double tol, double& f, double* x, double* g,
                      double* H, double* work, Objective objective, int& ierr, int print_flag = 1);

// Modified Cholesky factor (Gill-Murray) of the leading n x n block of A
// (leading dimension lda) in its lower triangle, column by column:
// L L^T = A + diag(E). A column's pivot is at least delta; when one of its
// entries below the diagonal would exceed beta in magnitude, the column is
// scaled down to that bound and its pivot up. E_j, the amount added to the
// diagonal, is written only for the nmod columns so modified; the others
// keep what E held. A is read from its diagonal and lower triangle, which L
// overwrites; the strict upper triangle is left as it was. A beta that is
// not positive bounds nothing.
void classic_modified_cholesky(int lda, int n, int& nmod, double beta, double delta, double* A, double* E);

// ---- objectives ----

// Modified tangent-plane distance in alpha = 2 sqrt(W) against the state's
// feed_potential: f = 1 + sum W (ln W + ln phi - d - 1).
void classic_tm_objective(FlashContext& ctx, int& n, int mode, double& f, double* g, double* H, double* x);
// Gibbs energy of the state's phase set relative to the feed, in the shares
// of each component's feed held by the non-reference phases.
void classic_gibbs_objective(FlashContext& ctx, int& n, int mode, double& f, double* g, double* H, double* x);
// Evaluates the phases of comp (30 x np): G relative to the feed, ln phi
// relative to each component's reference phase, and the squared,
// feed-weighted fugacity residual. Returns false when a phase had no root.
bool classic_phase_fugacities(FlashContext& ctx, int nc, const int* reference, const double* comp, double& G,
                              double* lnphi, double& residual);

// ---- stability ----

void classic_trial_phases(FlashContext& ctx, bool& screen_pure, int nc, const int* trial_mask,
                          const double* composition, double* trial, double& tm, int& ierr);
void classic_stability_search(FlashContext& ctx, int nc, const double* composition, double& tm, double* trial,
                              int& ierr);

// ---- substitution and phase amounts ----

// The dominant-eigenvalue correction from the last three changes d1, d2, d3
// (n entries each), with its step control (largest entry at most 0.5,
// reversed when it points against d3). False when no extrapolation can be
// made (d3 vanishing, a singular system, a vanishing denominator).
// coeffs (optional) receives c1, c2 and c3 of the extrapolation.
bool gdem_extrapolation(int n, const double* d1, const double* d2, const double* d3, double* delta,
                        double* coeffs = nullptr);

void dsub_gdem(FlashContext& ctx, int nc, double* composition, double& error, double tol, int& n_phases, int mode,
               int& ierr);

// Amounts of np phases for fixed ln phi (30 x np) by the constrained Newton
// minimisation of Q(beta) = sum beta - sum z ln(sum beta E); x (30 x np)
// the compositions. ierr 0, 1 (stopped at the maxit-th iteration, even when
// its step was small enough to stop), -1 (line search failed).
void phase_amount_solver(int nc, int np, const double* z, double* beta, const double* lnphi, double* x, int maxit,
                         int& ierr);
// One Newton direction of that minimisation at beta: the phases with a
// positive amount, and the one empty phase (if any) with the most negative
// gradient unless its step would lower it, take part. step (np) receives the
// change of each phase's amount (0 for the others), step_norm2 its squared
// length, and ratio (30 x np) E_ik / S_i. Returns -1 when the Newton system
// could not be solved, else 0.
int phase_amount_newton_step(int nc, int np, const double* beta, const double* z, const double* E, double* step,
                             double& step_norm2, double* ratio);

// ---- auxiliary routines ----
// Indices are 0-based as everywhere in the code; "none" is -1.

// B(0..m-1, j) = A(0..m-1, j) for j < n, both with leading dimension ld;
// nothing when m or n is not positive.
void classic_copy_columns(int m, int n, int ld, const double* A, double* B);
// idx(i) = the first column j < m of the largest A(i, j) (30-row table).
void classic_row_argmax(int n, int m, const double* A, int* idx);
// The largest c <= 1 with x + c d >= 0 taken in index order: c = 1 and
// idx = -1 unless some d_i < 0 makes x_i + c d_i < 0, which sets
// c = -x_i / d_i and idx = i.
void classic_step_to_bound(int n, const double* x, const double* d, double& c, int& idx);
// q = sum_j y_j - sum_i w_i ln(sum_j A(i, j) y_j) (A a 30-row table); +inf
// where a sum with w_i > 0 is not positive (no such point is feasible);
// rows with w_i <= 0 and a sum that is not positive add nothing.
void classic_phase_amount_objective(int n, int m, const double* w, const double* y, const double* A, double& q);
// For each row i < n exchanges A(i, piv(i)) with A(i, k) (leading dimension n).
void classic_swap_reference_entries(int n, int k, const int* piv, double* A);
// The Newton direction of the minimiser from the factor L (lower triangle,
// leading dimension lda) in its 5 x n work layout: row 4 = g, row 1 the
// forward solution of L y = -g, row 2 the direction from L^T d = y.
void classic_newton_direction(int lda, int n, const double* g, const double* L, double* W);
// Pure-component trials at the state's temperature and pressure against its
// feed_potential d: for each component i with mask bit 0 set (and not of
// special kind 1), E(i, k) = d_k - ln phi_k of pure i on its liquid root, or
// at 1.25 P less ln 1.25 where that root is missing. best (in/out) becomes
// the component with the largest E(i, i) above the largest found so far
// (from 0) among those whose liquid root was found. E has leading dimension
// 32; a component that cannot be evaluated gets a row of NaN.
void classic_pure_trials(FlashContext& ctx, int nc, const int* mask, int& best, double* E);
// Amount of a new phase: three substitution steps on the trial y against
// the feed z (y_i = z_i phi_z,i / phi_y,i), then eight bisection steps on
// its amount beta, at most 0.99 of the largest amount the feed allows, with
// the trial's composition w = y / sum y; x = z - beta w. False, with NaN in
// beta, x and y, when a phase cannot be evaluated or the input is unusable.
bool classic_new_phase_amount(ClassicFlashState& s, int nc, double T, double P, double* y, double* x, const double* z,
                              double& beta);

// ---- results ----

void classic_flash_results(FlashContext& ctx, double* work, int nc, int32_t* phasetype, double* composition,
                           double* zfactor, double* beta, int& vapour_index, double& vapour_amount);

// Phases the fixed-structure flash starts from in place of the feed, with
// a trial phase it adds (at 1e-16 of the feed) in its first cycle in place
// of the one its own test would choose: np phases (1..4) of amounts (the
// fractions of the feed, adding up to 1) and mole fractions x (nc x np,
// leading dimension nc), and the trial's mole fractions (nc).
struct ClassicStart {
  int np = 0;
  const double* amount = nullptr;
  const double* x = nullptr;
  const double* trial = nullptr;
};

// ---- variant entry points of the fixed-structure flash ----
// The cycles of fixed_structure_flash with the same constants, with print
// output at a positive print_level (the text channel of that number; the
// vapour line of every results evaluation to the standard output). x has 30
// rows and 5 columns: rows 1..nc of the np columns hold the compositions.
// Bad input (nc outside 1..30, T or P not finite and positive, a feed
// amount negative or not finite, a feed sum below the entry's limit) and
// every failure of the flash give a negative status, np 0, NaN in beta,
// zfactor and x(1..nc, 1..5), and phase types 0.

// beta: the phase fractions (the amounts over the feed total). A feed that
// sums to less than 1e-10 is not flashed (CLASSIC_BAD_INPUT).
void fixed_structure_flash_rows30(int nc, double T, double P, const double* z, int32_t& np, double* beta,
                                  int32_t* phasetype, double* zfactor, double* x, int print_level, int32_t& status);

// With the caller's per-component trial mask (bit 0 set: the component may
// form a pure-component trial) and minimiser work matrix (at least
// (4 nc)^2 doubles). The feed is normalised once by its sum (which must be
// positive); beta: the phase amounts in the units of z. vapour_index: the
// 1-based phase of the last vapour-type phase of the last results (0 when
// none) and vapour_amount its fraction of the feed (NaN after a failure).
// route: 0 on entry; 1 after a cycle whose split needed the plain
// substitution after the minimisation (or instead of it), 0 after a cycle
// whose Gibbs-energy minimisation was accepted, unchanged by a cycle that
// the accelerated substitution converged alone; 2 when a sixth phase was
// refused.
void fixed_structure_flash_masked(int nc, const int32_t* trial_mask, double T, double P, const double* z,
                                  int32_t& np, double* beta, int32_t& vapour_index, double& vapour_amount, double* x,
                                  double* zfactor, int32_t* phasetype, int print_level, int32_t& route,
                                  double* matrix, int32_t& status);

// ---- two-phase flash ----

// Self-contained two-phase flash (x liquid-like, y vapour-like). start_mode
// in: 0 Wilson, negative feed at 1000 bar, 1 the caller's x and y, 2 as 1
// and skip the stability stage after a first step that lowers G; out: 1 two
// phases (or final stage), 0 stable feed. ierr 0, -1 failure,
// CLASSIC_EVALUATION_FAILED when a phase could not be evaluated.
void two_phase_flash(int nc, double T, double P, const double* z, double* x, double* y, double& beta,
                     double& z_liquid, double& z_vapour, int& start_mode, int& ierr);

// The two-phase flash of the normalised feed zn from the start of the
// given kind (start, as start_mode on entry above); start_mode receives the
// outcome (1 two phases or final stage, 0 stable feed).
void two_phase_flash_driver(ClassicFlashState& s, int nc, double T, double P, const double* zn, double* x, double* y,
                            double& beta, double& z_liquid, double& z_vapour, int start, int& start_mode, int& ierr);

// K-values from ln K, the Rachford-Rice root beta (in/out: start) and x, y.
// ierr -1 after 100 Newton updates.
void rachford_rice_two_phase(int nc, double* x, double* y, const double* z, const double* lnk, double& beta,
                             int& ierr);

// One substitution step of the two-phase flash: the Rachford-Rice solve
// with ln_k (beta in/out), ln phi of x and y (their Z into z_liquid and
// z_vapour), ln_k_next = ln phi(x) - ln phi(y), its change from ln_k, the
// largest change and the feed-weighted squared change, and the tangent-plane
// distances of x and y against d = ln z + ln phi(z) with dG = (1 - beta)
// tm_x + beta tm_y. ierr as the Rachford-Rice solve, or
// CLASSIC_EVALUATION_FAILED when a phase could not be evaluated.
void two_phase_ss_step(ClassicFlashState& s, int nc, double T, double P, double* x, double* y, const double* z,
                       const double* ln_k, double* ln_k_next, double& beta, double* ln_k_change, double& sq_change,
                       double& max_change, const double* d, double& tm_x, double& tm_y, double& dG,
                       double& z_liquid, double& z_vapour, int& ierr);

// sum = sum of v; v is divided by it when it is not 0.
void normalise_by_sum(int n, double* v, double& sum);

// Critical temperature (K), pressure (bar) and acentric factor of
// component i.
void critical_constants(int i, double& tc, double& pc, double& omega);

// The symmetric factorisation of the n x n block of A (leading dimension
// ld): mode 2 solves A b = b in place with the factor already in A, any
// other mode factorises A and returns the factorisation's status.
int symmetric_factor_or_solve_ld(int ld, int n, double* A, double* b, int mode);

// One substitution step of the two-phase stability test from ln W of the
// trial: W = exp(ln W) (0 where z is 0), its ln phi, the next ln W =
// d - ln phi (0 where z is 0), the changes, S = sum W c^2, the largest change
// and the tangent-plane distance tm = 1 - sum W (c + 1). False when the trial
// could not be evaluated or tm is not finite.
bool stability_ss_step(ClassicFlashState& s, int nc, double T, double P, const double* z, const double* d,
                       const double* lnW, double* W, double* lnW_next, double* change, double& S, double& max_change,
                       double& tm);

// Tangent-plane test of trial W against feed z with d = ln z + ln phi(z).
void two_phase_stability_test(ClassicFlashState& s, int nc, int full_search, int& status, int& unstable, double T,
                              double P, double* W, const double* z, const double* d, double& tm, int& ierr);

// Trust-region minimisation of the Gibbs energy of a two-phase split in the
// vapour amounts v (l + v = z).
void two_phase_second_order(ClassicFlashState& s, int nc, double T, double P, double* l, double* v, const double* z,
                            double& z_liquid, double& z_vapour, int& ierr);

// Trust-region subproblem min b'p... : (H + lambda I) p = b with |p| on the
// radius (relative accuracy tol) or inside it with lambda = 0. H and A have
// leading dimension ld. ierr -1 after 100 factorisations.
void trust_region_step_ld(int n, int ld, const double* H, double* A, const double* b, double radius, double tol,
                          double& lambda, double* p, double* w1, double& step_length, int& ierr);

}  // namespace valdrin::flash::classic

namespace valdrin::flash {

struct FlashResult;

// fixed_structure_flash started from given phases with a given trial added
// (null: from the feed, as fixed_structure_flash): it holds the trial's
// phase however small it converges (down to its 1e-16 start), tests and
// checks its result as from the feed.
void fixed_structure_flash_from(FlashContext& ctx, int nc, const double* z, const classic::ClassicStart* start,
                                FlashResult& result);

}  // namespace valdrin::flash
