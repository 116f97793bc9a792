/*
 * Sizes and frees the shared work arrays of the jobs. The regression arrays are rebuilt on each
 * allocation, while the bubble-point arrays only grow.
 */
#include "jobs_state.hpp"

#include <cstddef>

namespace valdrin::jobs {

void kijreg_work_alloc(int n) {
  kijreg_work_free();
  const std::size_t m = static_cast<std::size_t>(n > 0 ? n : 0);
  RegressionPoints& r = regression_points;
  r.type.assign(m, 0);
  r.calc_kind.assign(m, 0);
  for (std::vector<double>* v : {&r.T, &r.P, &r.c1, &r.c2, &r.calc_T, &r.calc_P, &r.calc_c1, &r.calc_c2})
    v->assign(m, 0.0);
}

void kijreg_work_free() { regression_points = RegressionPoints{}; }

void reserve_general_bubble_work(int nc) {
  GeneralBubbleWork& w = general_bubble_work;
  // When the capacity suffices the old contents stay, so callers must not count on zeros.
  if (nc <= w.capacity) return;
  const std::size_t n = static_cast<std::size_t>(nc);
  for (std::vector<double>* v : {&w.x, &w.y, &w.lnphi_l, &w.lnphi_v, &w.dT_l, &w.dT_v, &w.dP_l, &w.dP_v})
    v->assign(n, 0.0);
  w.dlnphidn.assign(n * n, 0.0);
  // Set last, so an allocation that throws leaves the old capacity.
  w.capacity = nc;
}

}  // namespace valdrin::jobs
