// The working data of the classic flash: fixed arrays for at most 30
// components and 5 phases, held in the flash work storage (flash_options.hpp)
// and reached through the flash context, never as a variable of its own.
// Each flash overwrites what it uses in its start-up; nothing here carries
// meaning from one call to the next. Temperature and pressure are not kept
// here: the routines of the fixed-structure flash read them from the flash
// context, the others take them as arguments.
//
// Conventions: column-major, 30 rows per phase table, 0-based indices.
#pragma once

#include <cstdint>

namespace valdrin::flash::classic {

inline constexpr int CMAX = 30;   // components
inline constexpr int PMAX = 5;    // phases
inline constexpr int VMAX = 150;  // minimiser variables

// Work of the self-contained two-phase flash.
struct TwoPhaseFlashWork {
  double z_norm[CMAX], ln_k[CMAX], ln_k_start[CMAX], feed_ln_fugacity[CMAX], ln_k_next[CMAX], ln_k_change[CMAX];
  double lnphi_x[CMAX], lnphi_y[CMAX];
  double dx[CMAX * CMAX], dy[CMAX * CMAX];
  double H[CMAX * CMAX], A[CMAX * CMAX];
};

struct ClassicFlashState {
  int print_level = 0;
  double classic_tolerance = 1e-4;
  int nc = 0;
  double feed[CMAX] = {};
  double lnphi_work[CMAX] = {};
  double phase_amount[PMAX] = {};
  double distribution[CMAX * PMAX] = {};
  double feed_potential[CMAX] = {};
  double feed_gibbs = 0.0;
  int n_phases = 1;
  int active_list[VMAX] = {};
  int active_flags[VMAX] = {};
  int n_active = 0;
  double phase_z[PMAX] = {};
  int32_t phase_root[PMAX] = {};
  double composition[CMAX * PMAX] = {};
  double trial[CMAX] = {};
  int trial_mask[CMAX] = {};
  double minimiser_gradient[VMAX] = {};
  double minimiser_work[5 * VMAX] = {};
  double gibbs_variables[VMAX] = {};
  double composition_work[CMAX] = {};
  double dlnphidn_work[CMAX * CMAX] = {};
  // Gibbs objective and substitution.
  double best_gibbs = 0.0;
  double best_distribution[CMAX * PMAX] = {};
  int reference_phase[CMAX] = {};
  int entry_flags[CMAX * PMAX] = {};
  int variable_position[VMAX] = {};
  int gibbs_active_list[VMAX] = {};
  double lnphi_table[CMAX * PMAX] = {};
  double small_phase_composition[CMAX] = {};
  int small_phase = 0;
  double obj_phase_gibbs[PMAX] = {};
  double obj_phase_tangent[PMAX] = {};
  int objective_mode_flag = 1;
  // Trial phases.
  int trial_status[CMAX + 2] = {};
  double trial_log[(CMAX + 2) * (CMAX + 2)] = {};
  double trial_value[CMAX + 2] = {};
  int active_position[CMAX] = {};
  // Set by every evaluation that found no root; cleared by the driver.
  bool evaluation_failed = false;
  // Settings of the running flash, taken from its context at entry: the
  // electrolyte level, the split tolerance of the closing check and the
  // kind of each component (kinds_count entries; 1 kept out of the
  // pure-component trials, 2 or more an ion).
  int32_t ispecialcomps = 0;
  double split_tolerance = 1e-7;
  int32_t component_kinds[CMAX] = {};
  int kinds_count = 0;

  // ---- scratch of the routines ----
  double raw_feed[CMAX] = {};                         // the caller's feed, before normalisation
  double minimiser_matrix[(PMAX * CMAX) * (PMAX * CMAX)] = {};  // Hessian and factor of the minimiser
  double tm_lnphi[CMAX] = {};                         // ln phi of the tangent-plane objective
  double eval_dn[CMAX * CMAX] = {};                   // composition derivatives as the dispatch returns them
  // Substitution: reference phases, ln phi of the phases, the values
  // before the last step, the scaled inverse fugacity coefficients, their
  // ratios to the sums over phases, and the last three changes of ln phi.
  int dsub_reference[CMAX] = {};
  double dsub_lnphi[CMAX * PMAX] = {}, dsub_saved[CMAX * PMAX] = {}, dsub_E[CMAX * PMAX] = {};
  double dsub_ratio[CMAX * PMAX] = {};
  double dvec[3][CMAX * PMAX] = {};
  TwoPhaseFlashWork two_phase = {};
};

}  // namespace valdrin::flash::classic
