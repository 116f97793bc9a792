#include "flash_options.hpp"

#include "frame/frame_state.hpp"

namespace valdrin::flash {

namespace {

template <class T>
void size_to(std::vector<T>& v, size_t count) {
  v.assign(count, T{});
}

template <class T>
void release(std::vector<T>& v) {
  v.clear();
  v.shrink_to_fit();
}

// Applies op to every array of the storage with its element count for n components.
template <class Op>
void for_each_array(FlashWorkStorage& w, size_t n, Op op) {
  const size_t n2 = n * n, n5 = n * MAX_PHASES;
  for (auto* v : {&w.feed_z, &w.feed_chem_potential, &w.feed_reciprocal, &w.eval_composition, &w.eval_lnphi,
                  &w.full_w, &w.full_lnphi, &w.trial_d, &w.trial_w, &w.trial_w_best, &w.trial_alpha,
                  &w.trial_alpha_prev, &w.trial_alpha_accepted, &w.trial_step, &w.trial_q, &w.trial_sqrt_w,
                  &w.trial_gradient, &w.trial_gradient_prev, &w.trial_shift, &w.trial_lnphi, &w.trial_lnf,
                  &w.base_composition, &w.wilson_lnk, &w.ss_lnw, &w.ss_y, &w.ss_g, &w.ss_g_prev, &w.ss_w_best,
                  &w.ss_step_factor,
                  &w.eig_vector, &w.eig_w_best, &w.eig_alpha0, &w.timing_trial, &w.mb_w, &w.merge_x,
                  &w.merge_lnphi, &w.vs_r, &w.vs_work, &w.vs_solve})
    op(*v, n);
  for (auto* v : {&w.eval_dlnphidn, &w.full_dlnphidn, &w.trial_hessian, &w.trial_cholesky, &w.trial_dlnphidn,
                  &w.trial_dlnfdn, &w.vs_s})
    op(*v, n2);
  for (auto* v : {&w.phase_x, &w.phase_distribution, &w.phase_lnphi, &w.phase_potentials, &w.phase_concentration,
                  &w.phase_lnf, &w.ss_lnk, &w.ss_lnk_saved, &w.ss_lnx, &w.ss_step1, &w.ss_step2, &w.ss_step3,
                  &w.mb_e, &w.mb_wk, &w.so_values, &w.so_trial, &w.so_gradient, &w.so_gradient_saved,
                  &w.so_direction, &w.so_added, &w.vs_step, &w.timing_x, &w.trial_run_starts})
    op(*v, n5);
  for (auto* v : {&w.phase_dlnphidn, &w.phase_dlnfdn}) op(*v, n2 * MAX_PHASES);
  for (auto* v : {&w.so_hessian, &w.so_cholesky}) op(*v, n5 * n5);
  op(w.vs_system, (n + MAX_PHASES) * (n + MAX_PHASES));
  op(w.vs_rhs, n + MAX_PHASES);
  for (auto* v : {&w.component_kind, &w.full_to_reduced, &w.reduced_to_full, &w.component_present, &w.pivots,
                  &w.split_reference})
    op(*v, n);
  for (auto* v : {&w.ss_mask, &w.so_var_component, &w.so_var_phase, &w.so_pair}) op(*v, n5);
  op(w.vs_pivots, n + MAX_PHASES);
}

}  // namespace

void flash_storage_setup() {
  flash_storage_allocate(frame::n_apparent);
  flash_options.ispecialcomps = 0;
}

void flash_storage_allocate(int n) {
  if (n <= flash_capacity) return;
  flash_storage_release(0);
  const size_t count = static_cast<size_t>(n);
  for_each_array(flash_work, count, [](auto& v, size_t k) { size_to(v, k); });
  special_component_kind.assign(count, 0);
  flash_capacity = n;
}

void flash_storage_release(int mode) {
  for_each_array(flash_work, 0, [](auto& v, size_t) { release(v); });
  release(special_component_kind);
  flash_capacity = 0;
  if (mode == 1) {
    const int32_t keep = flash_options.ispecialcomps;
    flash_options = FlashOptions{};
    flash_options.ispecialcomps = keep;
  }
}

void reset_flash_options() {
  flash_storage_release(0);
  flash_options = FlashOptions{};
  flash_state = FlashState{};
  flash_print_unit = -1;
}

}  // namespace valdrin::flash
