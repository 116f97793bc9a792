#include "flash_options.hpp"

#include <algorithm>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/memory_budget.hpp"
#include "stability/stability_state.hpp"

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

// Applies op to every array of the storage with its element count for n
// components (Count: size_t to size them, double to count their bytes).
template <class Work, class Count, class Op>
void for_each_array(Work& w, Count n, Op op) {
  const Count n2 = n * n, n5 = n * MAX_PHASES;
  for (auto* v : {&w.mb_w, &w.merge_x, &w.merge_lnphi, &w.vs_r, &w.vs_work, &w.vs_solve, &w.settle_trial}) op(*v, n);
  op(w.vs_s, n2);
  for (auto* v : {&w.phase_distribution, &w.phase_concentration, &w.phase_lnf, &w.ss_lnk, &w.ss_lnk_saved, &w.ss_lnx,
                  &w.ss_step1, &w.ss_step2, &w.ss_step3, &w.mb_e, &w.mb_wk, &w.so_values, &w.so_trial, &w.so_gradient,
                  &w.so_gradient_saved, &w.so_direction, &w.so_added, &w.so_ion_lnphi, &w.so_ion_theta,
                  &w.so_ion_slope, &w.so_ion_beta, &w.vs_step, &w.timing_x, &w.settle_x, &w.settle_lnf, &w.route_x})
    op(*v, n5);
  op(w.phase_dlnfdn, n2 * MAX_PHASES);
  for (auto* v : {&w.so_hessian, &w.so_cholesky}) op(*v, n5 * n5);
  op(w.vs_system, (n + MAX_PHASES) * (n + MAX_PHASES));
  op(w.vs_rhs, n + MAX_PHASES);
  op(w.split_reference, n);
  for (auto* v : {&w.ss_mask, &w.so_var_component, &w.so_var_phase, &w.so_pair}) op(*v, n5);
  op(w.vs_pivots, n + MAX_PHASES);
  const Count order = 4 * n + MAX_PHASES;
  auto& pw = w.polish;
  op(pw.var_of, n5);
  op(pw.ref, n);
  for (auto* v : {&pw.lnk, &pw.lnk_saved, &pw.lnx, &pw.x, &pw.share, &pw.lnphi}) op(*v, n5);
  op(pw.dlnphidn, n2 * MAX_PHASES);
  op(pw.scaled, n);
  op(pw.feed, n);
  op(pw.jacobian, order * order);
  for (auto* v : {&pw.residual, &pw.step}) op(*v, order);
  op(pw.pivots, order);
}

// Bytes of the flash and the stability storage for n components, the
// arrays of component kinds included.
double storage_bytes(int n) {
  const double count = n > 0 ? static_cast<double>(n) : 0.0;
  double bytes = stability::stability_work_bytes(n) + 2.0 * count * static_cast<double>(sizeof(int32_t));
  // Only the element types of the arrays are read.
  const FlashWorkStorage& shapes = flash_work;
  for_each_array(shapes, count,
                 [&bytes](const auto& v, double k) { bytes += k * static_cast<double>(sizeof(v[0])); });
  return bytes;
}

}  // namespace

// The flash works on the model's composition vectors: user-level components
// of the families that have them, species otherwise (a user-level table
// those families do not read sizes nothing).
void flash_storage_setup() {
  flash_storage_allocate(frame::composition_length());
  flash_options.ispecialcomps = 0;
  // Which user components hold ions is fixed by the set-up.
  ionic_components = 0;
  for (int u = 1; u <= frame::composition_length(); ++u) ionic_components += frame::component_holds_ions(u) ? 1 : 0;
}

const int32_t* component_kinds_in_use() {
  if (ionic_components == 0) return special_component_kind.data();
  const std::size_t n = std::min(special_component_kind.size(), component_kind_in_use.size());
  for (std::size_t u = 0; u < n; ++u) {
    const int32_t kind = special_component_kind[u];
    component_kind_in_use[u] = kind < 2 && frame::component_holds_ions(static_cast<int>(u) + 1) ? int32_t{2} : kind;
  }
  return component_kind_in_use.data();
}

void flash_storage_allocate(int n) {
  if (n <= flash_capacity) return;
  flash_storage_release(0);
  // Storage the memory cannot hold is refused before anything grows; the
  // flash and the stability test then refuse every count.
  if (!frame::allocation_fits(storage_bytes(n), "The flash storage of " + std::to_string(n) + " components")) return;
  const size_t count = static_cast<size_t>(n);
  for_each_array(flash_work, count, [](auto& v, size_t k) { size_to(v, k); });
  stability::size_stability_work(stability::stability_work, n);
  special_component_kind.assign(count, 0);
  component_kind_in_use.assign(count, 0);
  flash_capacity = n;
}

void flash_storage_release(int mode) {
  for_each_array(flash_work, size_t{0}, [](auto& v, size_t) { release(v); });
  stability::size_stability_work(stability::stability_work, 0);
  release(special_component_kind);
  release(component_kind_in_use);
  ionic_components = 0;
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
  flash_print_unit = -1;
}

}  // namespace valdrin::flash
