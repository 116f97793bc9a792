/*
 * Returns package state to its load values in two stages. The release frees the stores and drops
 * the readiness flags; the full reset runs it first, then restores settings. Defaults are written
 * out again here, so a changed initializer in the header must be matched.
 */
#include "frame_state.hpp"

#include "component_store.hpp"
#include "interaction_tables.hpp"

namespace valdrin::frame {

// Leaves dispatch_buffer in place, so a later set-up for no more components reuses it.
void release_package_state() {
  free_components();
  free_param_tables();
  free_apparent_components();
  apparent_table_ready = 0;
  ion_count = 0;
  model_id = MODEL_AT_LOAD.id;
  model_name = std::string(MODEL_AT_LOAD.name);
  cubic_kind = 0;
  derive_cubic_params = 0;
  setup_ok = 0;
  model_ready = 0;
  calculation_setup = 0;
  n_sites = 0;
  ionic_component_flags.clear();
  component_species_table.clear();
  setup_refusal = {};
  setup_diagnosis.clear();
  failed_read_reason.clear();
}

// dispatch_buffer and dispatch_capacity must be cleared together: with the capacity left at 10,
// dispatch_scratch_reserve(8) would return early over an empty buffer.
void reset_frame_state() {
  release_package_state();
  water_index = 1;
  permittivity_correlation_switch = 0;
  permittivity_corr_c0 = 78.45;
  permittivity_corr_c1 = permittivity_corr_c15 = permittivity_corr_c25 = 0;
  density_warm_start = 0;
  density_step_count = lnphi_eval_count = deriv_eval_count = 0;
  tv_eval_count_0 = tv_eval_count_1 = 0;
  eos_fugacity_calls = eos_fugacity_lite_calls = 0;
  property_trace_on = 0;
  dispatch_buffer.clear();
  dispatch_buffer.shrink_to_fit();
  dispatch_capacity = 0;
  package_directory.clear();
  working_directory.clear();
  diagnosis_flag = 0;
  plot_flag = 0;
  job_input_from_workdir = {};
  job_path.clear();
  diagnosis_path.clear();
  package_file_id = {};
  trace_level = 0;
  flash_calls = 0;
}

}  // namespace valdrin::frame
