#include "tension_state.hpp"

#include <cstddef>

namespace valdrin::tension {

void reserve_tension_scratch(int nc) {
  TensionScratch& w = tension_scratch;
  if (nc <= w.capacity) return;
  const size_t n = static_cast<size_t>(nc), m = n + 2;
  for (std::vector<double>* v : {&w.x, &w.fn, &w.fvn, &w.rho, &w.mu, &w.dpdrho, &w.saddle, &w.dir, &w.point, &w.x1,
                                 &w.x2, &w.rho1, &w.rho2, &w.mu_bulk, &w.c, &w.feed, &w.lnk, &w.lnphi})
    v->assign(n, 0.0);
  for (std::vector<double>* v : {&w.fnn, &w.dmu, &w.cmat}) v->assign(n * n, 0.0);
  for (std::vector<double>* v : {&w.rhs, &w.X, &w.X_base, &w.X_eval, &w.D, &w.tangent}) v->assign(m, 0.0);
  for (std::vector<double>* v : {&w.jac, &w.cjac}) v->assign(m * m, 0.0);
  w.ipvt.assign(m, 0);
  w.cipvt.assign(m, 0);
  w.flash_x.assign(5 * n, 0.0);
  w.mid.assign(3 * n, 0.0);
  w.capacity = nc;
}

void dgt_release() {
  for (std::vector<double>* v : {&dgt_density_table, &dgt_s, &dgt_lambda, &dgt_integrand, &dgt_z, &dgt_segment_t,
                                 &dgt_segment_f, &dgt_segment_coef}) {
    v->clear();
    v->shrink_to_fit();
  }
  dgt_rows = 0;
}

void reset_tension_state() {
  dgt_release();
  dgt_npmax = 0;
  dgt_npcal = 0;
  tension_scratch = TensionScratch{};
  collocation_grid = CollocationGrid{};
}

}  // namespace valdrin::tension
