// Options of the flash and the stability test, the flash work storage that
// package set-up sizes and package release frees, and the state of the flash
// (or stability test) that is running.
//
// Array conventions: every per-component array of the storage has room for
// `flash_capacity` components. Inside one flash or stability test a routine
// that receives a count nc uses the first nc entries; matrices are
// column-major with leading dimension nc (nc x nc), per-phase arrays hold one
// column of nc entries per phase (nc x 5, leading dimension nc) and per-phase
// matrices one nc x nc slab per phase. So the layout follows the count the
// routine is called with (the reduced count inside a flash), never the
// capacity.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::flash {

inline constexpr int MAX_PHASES = 5;

struct FlashOptions {
  int32_t iopt_alg = 4;
  int32_t iapp_start = -1;
  int32_t maxit_ss = 4;
  int32_t maxit_2nd = 150;
  double gibbs_dec_crite = 1e-10;
  double tolerance = 1e-7;
  int32_t nsteptoacc = 100;
  int32_t ispecialcomps = 0;
  int32_t stab_linesearch = 1;
  int32_t stab_level = 3;
  int32_t stab_maxit_ss = 7;
  int32_t stab_maxit_2nd = 150;
  double stab_tm_unstable = -1e-8;
  double stab_tm_switch = -0.01;
  double stab_tolerance = 1e-7;
  int32_t stab_nsteptoacc = 100;
  double stab_tm_margin = 1e-10;   // no parameter code
  int32_t mass_balance_maxit = 50; // no parameter code
};

inline FlashOptions flash_options;

// Per user-level component kind (code -18); exists only while the storage is
// allocated: 0 ordinary, 1 kept out of the pure-component trials, 2 or more an ion.
inline std::vector<int32_t> special_component_kind;
// Component count the storage was last allocated for; 0 = nothing allocated.
inline int32_t flash_capacity = 0;
// Output channel of the flash and stability diagnostics; they write only when >= 1.
inline int32_t flash_print_unit = -1;

// The work arrays shared by the flash and the stability test. Their contents
// between calls carry no meaning.
struct FlashWorkStorage {
  // ---- state arrays of the running flash (see FlashState) ----
  std::vector<double> feed_z;               // n: normalised feed, reduced order
  std::vector<double> feed_chem_potential;  // n: ln z + ln phi of the feed
  std::vector<double> feed_reciprocal;      // n: 1/z
  std::vector<double> phase_x;              // n x 5: phase mole fractions
  std::vector<double> phase_distribution;   // n x 5: theta_ik = beta_k x_ik / z_i
  std::vector<int32_t> component_kind;      // n: kinds in reduced order, 1 past the reduced set
  std::vector<int32_t> full_to_reduced;     // n
  std::vector<int32_t> reduced_to_full;     // n (1-based full indices)
  std::vector<int32_t> component_present;   // n: -1 in the reduced set, 0 removed

  // ---- phase evaluation ----
  std::vector<double> phase_lnphi;          // n x 5
  std::vector<double> phase_dlnphidn;       // n x n x 5
  std::vector<double> phase_potentials;     // n x 5: ln x + ln phi (or ln f) per phase
  std::vector<double> phase_concentration;  // n x 5: mol/cm3 per phase (volume-form splits)
  std::vector<double> eval_composition;     // n: composition of the phase being evaluated
  std::vector<double> eval_lnphi;           // n: ln phi output of the evaluations (the feed's after initialise)
  std::vector<double> eval_dlnphidn;        // n x n
  std::vector<double> full_w;               // n: full-set composition scratch
  std::vector<double> full_lnphi;           // n
  std::vector<double> full_dlnphidn;        // n x n

  // ---- stability test ----
  std::vector<double> trial_d;              // reference potentials
  std::vector<double> trial_w;              // current trial; the most unstable trial after a test
  std::vector<double> trial_w_best;
  std::vector<double> trial_alpha;          // alpha = 2 sqrt(W)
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
  std::vector<double> trial_hessian;        // n x n
  std::vector<double> trial_cholesky;       // n x n
  std::vector<double> trial_dlnphidn;       // n x n
  std::vector<double> trial_dlnfdn;         // n x n
  std::vector<double> wilson_lnk;           // n: Wilson ln K (full or reduced order)
  std::vector<double> ss_lnw, ss_y, ss_g, ss_g_prev, ss_w_best, ss_step_factor;  // n each: successive substitution
  std::vector<double> eig_vector, eig_w_best, eig_alpha0;        // n each: eigen-direction check
  std::vector<double> timing_trial;         // n: trial composition of TANGENTCHECK_TIMING
  std::vector<double> trial_run_starts;     // n x 5: where the second-order runs of one test started
  std::vector<int32_t> pivots;              // n

  // ---- phase splits ----
  std::vector<double> phase_lnf;            // n x 5: ln x + ln phi (ln f in the volume-form splits)
  std::vector<double> phase_dlnfdn;         // n x n x 5: d ln f/dn per phase (factorised M_k in the volume forms)
  std::vector<int32_t> split_reference;     // n: reference phase of each component (0-based)
  // successive substitution
  std::vector<double> ss_lnk, ss_lnk_saved, ss_lnx;         // n x 5 each
  std::vector<double> ss_step1, ss_step2, ss_step3;         // n x 5 each: the last three changes of ln K
  std::vector<int32_t> ss_mask;                             // n x 5
  // multiphase mass balance
  std::vector<double> mb_e;                 // n x 5: exponentiated ln K
  std::vector<double> mb_w;                 // n: reciprocal denominators
  std::vector<double> mb_wk;                // n x 5: E / t of the Q-function minimiser
  // phase check: trial merge
  std::vector<double> merge_x, merge_lnphi; // n each
  // second-order split (up to 5n variables)
  std::vector<double> so_hessian, so_cholesky;                   // 5n x 5n
  std::vector<double> so_values, so_trial, so_gradient, so_gradient_saved, so_direction, so_added;  // 5n
  std::vector<int32_t> so_var_component, so_var_phase, so_pair;  // 5n
  // volume-form splits
  std::vector<double> vs_s;                 // n x n: sum of M_k^-1
  std::vector<double> vs_system;            // (n+5) x (n+5): Newton system
  std::vector<double> vs_rhs;               // n+5
  std::vector<int32_t> vs_pivots;           // n+5
  std::vector<double> vs_step;              // n x 5: last mole-number step of every phase
  std::vector<double> vs_r;                 // n: sum of M_k^-1 ln f_k
  std::vector<double> vs_work, vs_solve;    // n each
  // compositions of ISOSPLIT_TIMING
  std::vector<double> timing_x;             // n x 5
};

inline FlashWorkStorage flash_work;

// Scalars of the running flash; its arrays are members of flash_work.
struct FlashState {
  double flash_T = 0.0;    // K
  double flash_P = 0.0;    // bar (P/(RT) in mol/cm3 inside a volume-form minimisation)
  int32_t flash_nc = 0;    // components of the package's composition vector
  int32_t reduced_nc = 0;  // components present in the feed
  int32_t phase_count = 0;
  double phase_beta[MAX_PHASES] = {};
  double phase_zfactor[MAX_PHASES + 1] = {};  // element 6: the feed's
  double phase_volume[MAX_PHASES] = {};
  double split_zfactor[MAX_PHASES] = {};
  int32_t mass_balance_mode = 0;
};

inline FlashState flash_state;

void flash_storage_setup();
// Grows the storage to n components (never shrinks); zeroes the component kinds when it grows.
void flash_storage_allocate(int n);
// Frees the storage; mode 1 (a release of the package) also restores the
// options to their load values, all but ispecialcomps.
void flash_storage_release(int mode);

// Every variable above back to its value at load (the storage freed, all
// options restored).
void reset_flash_options();

}  // namespace valdrin::flash
