// The explicit context of a stability test: what every routine of the test
// reads (conditions, component set, options, work storage, diagnostics
// channel) and the few scalars one test carries from routine to routine.
// A caller builds one per calculation and passes it by reference down the
// call chain; nothing of the test lives in process-wide variables.
//
// Array conventions: every per-component array of the work storage has room
// for `capacity` components. Inside one test a routine that receives a count
// nc uses the first nc entries; matrices are column-major with leading
// dimension nc (nc x nc), per-phase arrays hold one column of nc entries per
// phase (nc x 5, leading dimension nc) and per-phase matrices one nc x nc slab
// per phase. So the layout follows the count the routine is called with (the
// reduced count inside a flash), never the capacity.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "composition_store.hpp"

namespace valdrin::stability {

inline constexpr int MAX_PHASES = 5;
// Iterates of the substitution runs of the running test kept for the
// general trials to join (the work storage's path_store): the latest this
// many.
inline constexpr int PATH_POINTS = 512;
// Two starts of one test within this (sum of |y_i - y'_i|), on the same
// root, are one start: the minimisers are deterministic, so the second
// would end where the first one did.
inline constexpr double GENERAL_SAME_START = 1e-9;
// A general trial whose iterate comes this near (sum of |y_i - y'_i|) to an
// iterate of another run of the test that asked for the same root, on the
// same root, follows that run from there on: the substitution is one map of
// the composition and the root asked for, the same for every run of a test.
inline constexpr double PATH_JOIN_DISTANCE = 1e-4;

// Options of the stability test (the flash's options extend them).
struct StabilityOptions {
  int32_t ispecialcomps = 0;
  int32_t stab_linesearch = 1;
  int32_t stab_level = 3;
  int32_t stab_maxit_ss = 7;
  int32_t stab_maxit_2nd = 150;
  double stab_tm_unstable = -1e-8;
  double stab_tm_switch = -0.01;
  double stab_tolerance = 1e-7;
  int32_t stab_nsteptoacc = 100;
  double stab_tm_margin = 1e-10;  // no parameter code
};

// Evaluations kept for reuse within one calculation: slot 0 holds the feed,
// the others the latest evaluations in turn.
inline constexpr int EVALUATION_SLOTS = 6;

// What identifies a kept evaluation: the context that made it (its epoch;
// 0: empty), the count, the state, the root request and the job level, with
// what the evaluation returned besides its arrays.
struct KeptEvaluation {
  uint64_t first = 0;  // bits of the first amount: most misses differ there
  uint64_t epoch = 0;
  int32_t nc = 0;
  int32_t root_request = 0;
  int32_t deriv = 0;  // 0 ln phi only, 1 with the composition derivatives
  int32_t retroot = 0;
  double T = 0.0, P = 0.0, Z = 0.0;
};

// A trial start kept for reuse within one calculation (evaluate_start): the
// context that made it, its count, pressure, root request and amounts'
// hash, with what its evaluation gave: retroot, Z and whether it is the
// whole evaluation (full) or tells only whether the root of the kind asked
// for exists (retroot 1 or 0).
struct KeptStart {
  uint64_t hash = 0;
  uint64_t epoch = 0;  // 0: empty
  int32_t nc = 0;
  int32_t reqph = 0;
  int32_t retroot = 0;
  bool full = false;
  double P = 0.0, Z = 0.0;
};

// The work arrays of the stability test and of the phase evaluation it
// shares with the flash. Their contents between calls carry no meaning.
struct StabilityWork {
  // ---- the feed and its component set ----
  std::vector<double> feed_z;               // n: normalised feed, reduced order
  std::vector<double> feed_chem_potential;  // n: ln z + ln phi of the feed
  std::vector<double> feed_reciprocal;      // n: 1/z
  std::vector<int32_t> component_kind;      // n: kinds in reduced order, 1 past the reduced set
  std::vector<int32_t> full_to_reduced;     // n
  std::vector<int32_t> reduced_to_full;     // n (1-based full indices)
  std::vector<int32_t> component_present;   // n: -1 in the reduced set, 0 removed

  // ---- phase evaluation ----
  std::vector<double> phase_x;           // n x 5: phase mole fractions
  std::vector<double> phase_lnphi;       // n x 5
  std::vector<double> phase_dlnphidn;    // n x n x 5
  std::vector<double> phase_potentials;  // n x 5: ln x + ln phi (or ln f) per phase
  std::vector<double> eval_composition;  // n: composition of the phase being evaluated
  std::vector<double> eval_lnphi;        // n: ln phi output of the evaluations (the feed's after loading)
  std::vector<double> eval_dlnphidn;     // n x n
  std::vector<double> full_w;            // n: full-set composition scratch
  std::vector<double> full_lnphi;        // n
  std::vector<double> full_dlnphidn;     // n x n

  // ---- stability test ----
  std::vector<double> trial_d;  // reference potentials
  std::vector<double> trial_w;  // current trial; the most unstable trial after a test
  std::vector<double> trial_w_best;
  std::vector<double> trial_alpha;  // alpha = 2 sqrt(W)
  std::vector<double> trial_alpha_prev;
  std::vector<double> trial_alpha_accepted;
  std::vector<double> trial_step;
  std::vector<double> trial_q;
  std::vector<double> trial_sqrt_w;
  std::vector<double> trial_gradient;
  std::vector<double> trial_gradient_prev;
  std::vector<double> trial_shift;
  std::vector<double> trial_lnphi;
  std::vector<double> trial_lnf;
  std::vector<double> base_composition;
  std::vector<double> trial_hessian;   // n x n
  std::vector<double> trial_cholesky;  // n x n
  std::vector<double> trial_dlnphidn;  // n x n
  std::vector<double> trial_dlnfdn;    // n x n
  std::vector<double> wilson_lnk;      // n: Wilson ln K (full or reduced order)
  std::vector<double> ss_lnw, ss_lnw_prev, ss_y, ss_g, ss_g_prev, ss_w_best, ss_step_factor;  // n each: successive substitution
  std::vector<double> ss_root_lnphi;  // n: ln phi of a given phase on another root (successive substitution)
  std::vector<double> eig_vector, eig_w_best, eig_alpha0;                        // n each: eigen-direction check
  std::vector<double> timing_trial;      // n: trial composition of TANGENTCHECK_TIMING
  std::vector<double> trial_run_starts;  // n x 5: where the second-order runs of one test started
  std::vector<double> trial_converged;   // n x 5: where the trials of one test converged (mole fractions)
  std::vector<double> trial_lowest;      // n: the trial of the lowest distance of the last test (mole fractions)
  std::vector<double> key_weights;       // n: the weights of composition_key
  std::vector<int32_t> pivots;           // n
  // Starts of the trials of one test (mole fractions, with the root each
  // asks for): room for every start a test of five phases can make.
  CompositionStore start_store;
  // Iterates of the substitution runs of one test (mole fractions, with
  // their Z, the root their run asked for and the number of their run).
  CompositionStore path_store;

  // ---- Wilson K-values (wilson_lnk and its exponentials) ----
  // The context (its epoch), component count and pressure they were made
  // for; epoch 0: none.
  std::vector<double> wilson_k;      // n: exp(ln K)
  std::vector<double> wilson_k_inv;  // n: exp(-ln K)
  uint64_t wilson_epoch = 0;
  int32_t wilson_nc = 0;
  double wilson_pressure = 0.0;

  // ---- evaluations kept for reuse (see evaluation_memo.hpp) ----
  std::vector<double> kept_n;        // n x EVALUATION_SLOTS: amounts evaluated
  std::vector<double> kept_lnphi;    // n x EVALUATION_SLOTS
  std::vector<double> kept_dlnphidn; // n x n x EVALUATION_SLOTS
  std::array<KeptEvaluation, EVALUATION_SLOTS> kept{};
  int32_t kept_next = 1;  // the slot the next evaluation goes to (1..EVALUATION_SLOTS-1)
  // Trial starts kept (evaluate_start): a slot per hash (a power of two).
  std::vector<KeptStart> start_slots;
  std::vector<double> start_n;      // n x slots: the amounts of each start
  std::vector<double> start_lnphi;  // n x slots
};

// A number no context had before (never 0).
uint64_t new_evaluation_epoch();

// Grows the work arrays to n components (their contents zeroed) or, with
// n = 0, frees them.
void size_stability_work(StabilityWork& work, int n);
// Bytes the work arrays take for n components.
double stability_work_bytes(int n);

// The conditions of the calculation, T [K] and P [bar], are given where the
// context is made; every routine that receives the context reads them from
// it. A pressure other than the calculation's (the pressure of a tested
// phase in the volume form, a pressure scale, the pressure of the Wilson
// K-values) is an argument of its own, named for what it is.
struct StabilityContext {
  StabilityContext(const StabilityOptions& opts, StabilityWork& storage, const int32_t* kinds, int32_t room,
                   int32_t unit, double temperature, double pressure)
      : options(opts),
        work(storage),
        component_kinds(kinds),
        capacity(room),
        print_unit(unit),
        evaluation_epoch(new_evaluation_epoch()),
        T(temperature),
        P(pressure) {}

  // ---- inputs ----
  const StabilityOptions& options;
  StabilityWork& work;
  // Kind of each component of the package (full order): 0 ordinary, 1 kept
  // out of the pure-component trials, 2 or more an ion.
  const int32_t* component_kinds;
  int32_t capacity;    // components the work storage holds
  int32_t print_unit;  // diagnostics channel: written only when >= 1
  // The evaluations this context keeps for reuse are marked with this
  // number, which no other context has: a context never reads what another
  // one kept (the package may have changed in between).
  uint64_t evaluation_epoch;

  // The root each given phase of a test in the pressure form is evaluated
  // on (1 liquid, -1 vapour; one entry per phase), where the caller knows
  // it: the phases of a saturation point, each on the root of its role.
  // Null: each on its root of lower Gibbs energy (TANGENTCHECK).
  const int32_t* given_phase_requests = nullptr;
  // ln phi of each given phase on the root given_phase_requests names (one
  // array of the package's nc values per phase) and its Z, where the caller
  // has just evaluated them at this T and P: the test of the pressure form
  // takes them instead of evaluating the phases again (only with
  // given_phase_requests, and where no component is left out of the set).
  const double* const* given_phase_lnphi = nullptr;
  const double* given_phase_zs = nullptr;

  // Which trials may prove the given phases unstable, where the caller asks
  // a narrower question than stability (the envelope tracer: does a phase
  // split the feed into a vapour and a liquid, a second liquid beside a
  // liquid feed aside). Null: every trial. Otherwise a trial of the
  // open-structure test (stability_test_entry) whose result trial_counts
  // refuses (given the context, its data, the test's component count, the
  // trial's amounts W in the test's component order, which is the reduced
  // order where the test reduced the set, and its Z) is run like any
  // other, but proves nothing and stands as no result of the test.
  bool (*trial_counts)(const struct StabilityContext& ctx, const void* data, int nc, const double* W,
                       double Z) = nullptr;
  const void* trial_counts_data = nullptr;
  // Whether the general trials run beyond the test's list (a caller that
  // screens between full tests may run the list alone).
  bool general_trials = true;

  // ---- conditions (set where the context is made) ----
  double T;  // K
  double P;  // bar

  // ---- component set (set when the feed is loaded) ----
  int32_t nc = 0;          // components of the package's composition vector
  int32_t reduced_nc = 0;  // components present in the feed

  // ---- carried from routine to routine within one test ----
  // Formulation of the running open-structure test: >= 1 volume form, else pressure form.
  int32_t tm_volume_flag = 0;
  // Fixed volume [cm3] of the volume-form trial and its reciprocal.
  double trial_volume = 0.0;
  double trial_volume_inv = 0.0;
  // Compressibility factor carried from one tm evaluation of a trial to the next.
  double trial_z = 0.0;
  // Root indicators of the given phases at the last evaluation of a test in
  // the pressure form (their ln phi in phase_lnphi, their Z in the caller's
  // array), so that a flash that ends on them need not evaluate them again;
  // given_phases_evaluated tells whether the last test made that evaluation.
  int32_t given_phase_roots[MAX_PHASES] = {};
  bool given_phases_evaluated = false;
  // Compressibility factors of the given phases of the running test (each at
  // its own pressure), for telling a trial that collapses onto a given phase
  // from one of nearly the same composition on another root; given_phase_count
  // is 0 where a routine runs outside a test (the test by composition alone).
  double given_phase_z[MAX_PHASES] = {};
  int32_t given_phase_count = 0;
  // The given phase an open-structure test tests (its reference phase),
  // which its second-order minimisers watch for a trial collapsing onto it
  // (-1: unknown).
  int32_t tested_phase = -1;
  // Trials of the running test whose substitution converged: their mole
  // fractions in the work storage's trial_converged, their Z here. A later
  // trial that comes within reach of one of them is bound for the same
  // stationary point and ends there (TM_MIN_JOINED).
  int32_t converged_count = 0;
  double converged_z[MAX_PHASES] = {};
  // The starts of the trials of the running test are kept with their root
  // requests (the work storage's start_store): a trial that starts where one
  // did before on the same root is not run. The iterates of its
  // substitution runs are kept too (path_store), each with its
  // compressibility factor, the root its run asked for and the number of
  // its run. While general_runs is set (the general trials of a test run), a
  // run whose iterate comes within reach of an iterate of another run that
  // asked for the same root, on the same root, ends there (TM_MIN_JOINED),
  // since from that point on it would follow it (a run that asks for a root
  // the point lacks goes on to it where it appears, and a run that asks for
  // the other does not); and a run whose start has no root of the kind it
  // asks for ends at its start without a result (TM_MIN_FAILED): that start
  // is one on the other root, which the general trials run as well.
  int32_t run_serial = 0;
  bool general_runs = false;
  // The trial about to run is followed by the same start on the other root
  // (a general trial on both roots): its first evaluation finds both.
  bool start_twin = false;
  // Whether the composition of each given phase has a root of the liquid
  // (index 0) and of the vapour kind (index 1) apart from its own (0 not
  // known yet, 1 yes, -1 no): a substitution trial evaluated on the given
  // phase's own root only because its requested kind has no root where it
  // started is bound for that other root once it reaches the phase's
  // composition. Found by one evaluation where a trial first needs it.
  int8_t given_phase_root_apart[MAX_PHASES][2] = {};
  // The lowest distance the last test met among its trials (1e10: none)
  // and that trial's mole fractions (the work storage's trial_lowest): the
  // trial a test that finds the phases unstable adds. The test of the
  // multiphase flash takes a trial's verdict from successive substitution,
  // whose threshold is fixed at -1e-6, so that a distance between it and
  // stab_tm_unstable is recorded here with a verdict of stable.
  double lowest_tm = 1e10;
};

}  // namespace valdrin::stability
