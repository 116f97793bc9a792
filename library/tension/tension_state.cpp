/*
 * Sizes and releases the process-wide vectors the tension routines share. The two reserve
 * functions grow storage behind a capacity check, so repeated calls of one size allocate nothing.
 * Growing may move the buffers and zeroes them, so a caller must reserve before it takes data()
 * pointers or stores values.
 */
#include "tension_state.hpp"

#include <cstddef>

#include "collocation.hpp"

namespace valdrin::tension {

void reserve_tension_scratch(int nc) {
  TensionScratch& w = tension_scratch;
  if (nc <= w.capacity) return;
  // m is the order of the largest bordered system, the corrector with nc + 2 unknowns: three
  // components give m = 5 and 25 matrix entries.
  const size_t n = static_cast<size_t>(nc), m = n + 2;
  for (std::vector<double>* v : {&w.x, &w.fn, &w.fvn, &w.rho, &w.mu, &w.dpdrho, &w.saddle, &w.dir, &w.point, &w.x1,
                                 &w.x2, &w.rho1, &w.rho2, &w.mu_bulk, &w.c, &w.feed, &w.lnk, &w.lnphi, &w.lnrho,
                                 &w.rho_eval, &w.fold_ya, &w.fold_ta, &w.fold_yb, &w.fold_tb, &w.fold_yc, &w.fold_tc, &w.fold_yd,
                                 &w.fold_td, &w.fold_cs})
    v->assign(n, 0.0);
  for (std::vector<double>* v : {&w.fnn, &w.dmu, &w.cmat}) v->assign(n * n, 0.0);
  for (std::vector<double>* v : {&w.rhs, &w.X, &w.X_base, &w.X_eval, &w.D, &w.tangent, &w.fold_t}) v->assign(m, 0.0);
  for (std::vector<double>* v : {&w.jac, &w.cjac}) v->assign(m * m, 0.0);
  w.ipvt.assign(m, 0);
  w.trace.assign(n, 0);
  w.cipvt.assign(m, 0);
  w.flash_x.assign(5 * n, 0.0);
  w.mid.assign(3 * n, 0.0);
  // Set last, so that an allocation that throws above leaves the old capacity and the next call
  // sizes everything again.
  w.capacity = nc;
}

void reserve_colloc_storage(int nc) {
  CollocationStorage& c = colloc_storage;
  // The node and value arrays have fixed sizes independent of nc, hence a flag of their own.
  if (!c.sized) {
    const size_t nd = kCollocMaxNodes, nv = kCollocMaxValues;
    for (std::vector<double>* v : {&c.nodes, &c.weights, &c.row_a, &c.row_b, &c.interp, &c.domega, &c.gsq})
      v->assign(nd, 0.0);
    for (std::vector<double>* v : {&c.A, &c.WB, &c.Q}) v->assign(nd * nd, 0.0);
    for (std::vector<double>* v : {&c.values, &c.saved, &c.g, &c.r, &c.s, &c.p, &c.q, &c.step, &c.drho,
                                   &c.weighted})
      v->assign(nv, 0.0);
    for (std::vector<double>* v : {&c.H, &c.factor}) v->assign(nv * nv, 0.0);
    c.ipvt.assign(nv, 0);
    c.sized = true;
  }
  if (nc <= c.capacity) return;
  const size_t n = static_cast<size_t>(nc);
  for (std::vector<double>* v : {&c.z, &c.rho_first, &c.rho_second, &c.mu_first, &c.rho, &c.mu, &c.dpdrho, &c.lnphi,
                                 &c.lnk, &c.y, &c.c_pure})
    v->assign(n, 0.0);
  for (std::vector<double>* v : {&c.K1, &c.K2, &c.dmu}) v->assign(n * n, 0.0);
  c.flash_x.assign(5 * n, 0.0);
  c.active.assign(n, 0);
  c.trace.assign(n, 0);
  c.capacity = nc;
}

void dgt_release() {
  for (std::vector<double>* v : {&dgt_density_table, &dgt_s, &dgt_lambda, &dgt_integrand, &dgt_z, &dgt_segment_t,
                                 &dgt_segment_f, &dgt_segment_coef}) {
    v->clear();
    // clear() alone would keep the memory.
    v->shrink_to_fit();
  }
  // dgt_npmax is not reset here; dgt_clear writes that many entries per vector, so callers zero it
  // themselves.
  dgt_rows = 0;
}

void reset_tension_state() {
  dgt_release();
  dgt_npmax = 0;
  dgt_npcal = 0;
  // A fresh object also returns capacity to 0, which makes the next reserve allocate again.
  tension_scratch = TensionScratch{};
  collocation_grid = CollocationGrid{};
  colloc_storage = CollocationStorage{};
}

}  // namespace valdrin::tension
