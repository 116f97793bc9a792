#include <cstddef>

#include "stability_context.hpp"

namespace valdrin::stability {

namespace {

template <class T>
void size_to(std::vector<T>& v, size_t count) {
  if (count == 0) {
    v.clear();
    v.shrink_to_fit();
  } else {
    v.assign(count, T{});
  }
}

uint64_t last_evaluation_epoch = 0;

}  // namespace

uint64_t new_evaluation_epoch() { return ++last_evaluation_epoch; }

namespace {

// Applies op to every array of the storage with its element count for k
// components (Count: size_t to size them, double to count their bytes).
// Slots of the kept trial starts for k components: room for the starts of
// several tests of a flash (each component pure on both roots and the
// starts made from the phases), a power of two.
template <class Count>
Count start_slots(Count k) {
  if (!(k > 0)) return 0;
  Count s = 16;
  while (s < 8 * k + 32) s *= 2;
  return s;
}

template <class Work, class Count, class Op>
void for_each_array(Work& w, Count k, Op op) {
  const Count k2 = k * k, k5 = k * MAX_PHASES;
  for (auto* v : {&w.feed_z,
                  &w.feed_chem_potential,
                  &w.feed_reciprocal,
                  &w.eval_composition,
                  &w.eval_lnphi,
                  &w.full_w,
                  &w.full_lnphi,
                  &w.trial_d,
                  &w.trial_w,
                  &w.trial_w_best,
                  &w.trial_alpha,
                  &w.trial_alpha_prev,
                  &w.trial_alpha_accepted,
                  &w.trial_step,
                  &w.trial_q,
                  &w.trial_sqrt_w,
                  &w.trial_gradient,
                  &w.trial_gradient_prev,
                  &w.trial_shift,
                  &w.trial_lnphi,
                  &w.trial_lnf,
                  &w.base_composition,
                  &w.wilson_lnk,
                  &w.ss_lnw,
                  &w.ss_lnw_prev,
                  &w.ss_y,
                  &w.ss_g,
                  &w.ss_g_prev,
                  &w.ss_w_best,
                  &w.ss_step_factor,
                  &w.ss_root_lnphi,
                  &w.eig_vector,
                  &w.eig_w_best,
                  &w.eig_alpha0,
                  &w.timing_trial,
                  &w.trial_lowest,
                  &w.key_weights,
                  &w.wilson_k,
                  &w.wilson_k_inv})
    op(*v, k);
  for (auto* v :
       {&w.eval_dlnphidn, &w.full_dlnphidn, &w.trial_hessian, &w.trial_cholesky, &w.trial_dlnphidn, &w.trial_dlnfdn})
    op(*v, k2);
  for (auto* v : {&w.phase_x, &w.phase_lnphi, &w.phase_potentials, &w.trial_run_starts, &w.trial_converged}) op(*v, k5);
  op(w.phase_dlnphidn, k2 * MAX_PHASES);
  for (auto* v : {&w.component_kind, &w.full_to_reduced, &w.reduced_to_full, &w.component_present, &w.pivots})
    op(*v, k);
  op(w.kept_n, k * EVALUATION_SLOTS);
  op(w.kept_lnphi, k * EVALUATION_SLOTS);
  op(w.kept_dlnphidn, k2 * EVALUATION_SLOTS);
  op(w.start_n, k * start_slots(k));
  op(w.start_lnphi, k * start_slots(k));
}

// Starts a test of n components can make: its list (at most three special
// trials and each component pure) and the general trials of five phases
// with the salt-ratio trials.
int start_room(int n) { return n > 0 ? 96 + 17 * n : 0; }

// Bytes of a composition store of `entries` entries of n components.
double store_bytes(int n, int entries) {
  const double e = entries, chains = 2.0 * e;
  return e * (n * 8.0 + 8.0 + 8.0 + 4.0 + 1.0 + 4.0) + chains * (4.0 + 4.0);
}

}  // namespace

void size_stability_work(StabilityWork& w, int n) {
  const size_t k = n > 0 ? static_cast<size_t>(n) : 0;
  for_each_array(w, k, [](auto& v, size_t count) { size_to(v, count); });
  for (size_t i = 0; i < k; ++i) w.key_weights[i] = 1.0 / (1.0 + 0.618 * static_cast<double>(i));
  size_composition_store(w.start_store, n, start_room(n), GENERAL_SAME_START);
  size_composition_store(w.path_store, n, n > 0 ? PATH_POINTS : 0, PATH_JOIN_DISTANCE);
  w.kept.fill(KeptEvaluation{});
  w.kept_next = 1;
  w.wilson_epoch = 0;
  w.start_slots.assign(start_slots(k), KeptStart{});
}

double stability_work_bytes(int n) {
  double bytes = 0.0;
  const StabilityWork shapes;
  for_each_array(shapes, n > 0 ? static_cast<double>(n) : 0.0,
                 [&bytes](const auto& v, double count) { bytes += count * static_cast<double>(sizeof(v[0])); });
  if (n > 0)
    bytes += store_bytes(n, start_room(n)) + store_bytes(n, PATH_POINTS) +
             static_cast<double>(start_slots(n)) * static_cast<double>(sizeof(KeptStart));
  return bytes;
}

}  // namespace valdrin::stability
