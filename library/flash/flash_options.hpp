// Options of the flash (extending those of the stability test), the flash
// work storage that package set-up sizes and package release frees (beside
// the stability work storage it sizes and frees with it), and the
// process-wide values a FlashContext (flash_context.hpp) is built from.
//
// Array conventions: those of the stability work storage
// (stability/stability_context.hpp): every per-component array has room for
// `flash_capacity` components, and inside one flash a routine that receives
// a count nc lays its arrays out for that count, never for the capacity.
#pragma once

#include <cstdint>
#include <vector>

#include "classic/classic_state.hpp"
#include "stability/stability_context.hpp"

namespace valdrin::flash {

inline constexpr int MAX_PHASES = stability::MAX_PHASES;

// The options of the flash; the stability options (ispecialcomps and the
// stab_ members) are its base, so that a flash hands its options to the
// stability test as they are.
struct FlashOptions : stability::StabilityOptions {
  int32_t iopt_alg = 4;
  int32_t iapp_start = -1;
  int32_t maxit_ss = 4;
  int32_t maxit_2nd = 150;
  double gibbs_dec_crite = 1e-10;
  double tolerance = 1e-7;
  int32_t nsteptoacc = 100;
  int32_t mass_balance_maxit = 50; // no parameter code
};

// The process-wide options the parameter codes write; every flash copies
// them into its context at entry.
inline FlashOptions flash_options;

// Per user-level component kind (code -18); exists only while the storage is
// allocated: 0 ordinary, 1 kept out of the pure-component trials, 2 or more an ion.
inline std::vector<int32_t> special_component_kind;
// The kinds a flash or a stability test works with (component_kinds_in_use),
// sized with special_component_kind, and the number of user components that
// hold ions (counted at set-up).
inline std::vector<int32_t> component_kind_in_use;
inline int32_t ionic_components = 0;
// Component count the storage was last allocated for; 0 = nothing allocated.
inline int32_t flash_capacity = 0;
// Output channel of the flash and stability diagnostics; they write only when >= 1.
inline int32_t flash_print_unit = -1;

// The work area of the last convergence of a split (polish_split): up to
// 4 n + 5 unknowns (ln K of each component in the phases other than its
// reference, the logarithm of each phase's amount).
struct PolishWork {
  std::vector<int32_t> var_of;              // n x 5: the unknown of ln K_ik (-1 reference, -2 not taking part)
  std::vector<int32_t> ref;                 // n: each component's reference phase (-1 none)
  std::vector<double> lnk, lnk_saved;       // n x 5: ln K_ik against the reference, and at the kept point
  std::vector<double> lnx, x, share;        // n x 5: ln x, x (not scaled to sum 1), A_k x_ik / z_i
  std::vector<double> lnphi;                // n x 5
  std::vector<double> dlnphidn;             // n x n x 5
  std::vector<double> scaled;               // n: one phase's mole fractions scaled to sum 1
  std::vector<double> feed;                 // n: the feed as mole fractions (0 for a component absent)
  std::vector<double> jacobian;             // (4n+5) x (4n+5)
  std::vector<double> residual, step;       // 4n+5
  std::vector<int32_t> pivots;              // 4n+5
};

// The work arrays of the flash's own steps (the phase evaluation and the
// stability test work in the stability work storage). Their contents between
// calls carry no meaning.
struct FlashWorkStorage {
  std::vector<double> phase_distribution;   // n x 5: theta_ik = beta_k x_ik / z_i
  std::vector<double> phase_concentration;  // n x 5: mol/cm3 per phase (volume-form splits)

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
  // n x 5 each: ln phi, the share, x d ln phi / d x of every ion and the
  // phase amounts (first 5) at the start of a second-order iteration
  std::vector<double> so_ion_lnphi, so_ion_theta, so_ion_slope, so_ion_beta;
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
  // the entry's closing stage: the phases a split goes on from, the trial added
  std::vector<double> settle_x;             // n x 5
  std::vector<double> settle_trial;         // n
  std::vector<double> settle_lnf;           // n x 5: ln f of the phases a route tested, before their polish
  // the result of one route while another is compared with it
  std::vector<double> route_x;              // n x 5
  // the last convergence of a split
  PolishWork polish;
  // the fixed-structure flash and its two-phase flash (fixed size)
  classic::ClassicFlashState classic;
};

inline FlashWorkStorage flash_work;

// The component kinds a flash or a stability test works with: those of
// code -18, except that a user component that holds ions (a salt, or an ion
// of its own, as the set-up found) counts as an ion (kind 2) whatever kind
// below 2 code -18 gives it. A salt taken for an ordinary component has no
// trial of the vapour of the solvent to be tested against: the vapour-like
// trial from the tested phase's potentials holds the salt at 1e-20 only
// when it is known as an ion, and with code -8 at 1 or more its trials
// stand on the liquid root and its substitution steps are halved.
const int32_t* component_kinds_in_use();

void flash_storage_setup();
// Grows the flash and the stability storage to n components (never
// shrinks); zeroes the component kinds when it grows. Storage beyond the
// memory budget is refused with a diagnosis message and leaves nothing
// allocated (capacity 0).
void flash_storage_allocate(int n);
// Frees the storage; mode 1 (a release of the package) also restores the
// options to their load values, all but ispecialcomps.
void flash_storage_release(int mode);

// Every variable above back to its value at load (the storage freed, all
// options restored).
void reset_flash_options();

}  // namespace valdrin::flash
