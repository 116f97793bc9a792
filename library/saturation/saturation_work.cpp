/*
 * Grows the work arrays that the saturation solvers share through saturation_work. Growth replaces
 * their contents with zeros and may move them, so a caller reserves first and takes its data()
 * pointers afterwards, as wilson_start_temperature does.
 */
#include <cstddef>

#include "saturation_options.hpp"

namespace valdrin::saturation {

void reserve_saturation_work(int nc) {
  SaturationWork& w = saturation_work;
  // Capacity never shrinks: after a call with 10, a call with 4 returns here and leaves the old
  // values in place, so zeros cannot be relied on.
  if (nc <= w.capacity) return;
  const size_t n = static_cast<size_t>(nc), m = n + 2;
  for (std::vector<double>* v : {&w.lnphi_l, &w.lnphi_v, &w.dt_l, &w.dt_v, &w.dp_l, &w.dp_v, &w.nv_z, &w.nv_y,
                                 &w.nv_gl, &w.nv_t, &w.nv_te, &w.nv_f, &w.nv_l, &w.res_x, &w.res_y, &w.res_lnk, &w.res_dlnt,
                                 &w.res_dlnp, &w.sol_z, &w.sol_k, &w.sol_w, &w.sol_prev, &w.sol_lnk, &w.sol_slope,
                                 &w.fs_d, &w.fs_w, &w.fs_lnphi, &w.fs_k, &w.app_trial, &w.app_lnk, &w.rs_trial, &w.rs_lnk, &w.pc_x, &w.pc_w, &w.pc_s, &w.pt_lnphi})
    v->assign(n, 0.0);
  for (std::vector<double>* v : {&w.dn_l, &w.dn_v, &w.res_phil, &w.res_phiv, &w.pc_dn, &w.pc_h, &w.pt_dn,
                                 &w.pt_dnv})
    v->assign(n * n, 0.0);
  w.pc_flash.assign(5 * n, 0.0);
  for (std::vector<double>* v : {&w.ref_f, &w.ref_d, &w.ref_xt, &w.ref_e, &w.sol_x, &w.fol_t, &w.fol_tn, &w.fol_pred,
                                 &w.fol_xp, &w.fol_sens, &w.fol_best, &w.fol_prev, &w.pt_x, &w.app_x})
    v->assign(m, 0.0);
  for (std::vector<double>* v : {&w.ref_j, &w.ref_lu}) v->assign(m * m, 0.0);
  for (std::vector<double>* v : {&w.memo_n, &w.memo_lnphi, &w.memo_dt, &w.memo_dp}) v->assign(n, 0.0);
  w.memo_dn.assign(n * n, 0.0);
  // The memo arrays have just been zeroed, so they no longer hold a result to reuse.
  w.memo_valid = false;
  w.wil_k.assign(n, 0.0);
  w.wil_dkdu.assign(n, 0.0);
  w.nv_set.assign(n, 0);
  w.nv_piv.assign(n, 0);
  w.nv_j.assign(n * n, 0.0);
  w.nv_sp.assign(6 * n, 0);
  w.nv_cf.assign(6 * n, 0.0);
  w.nv_base.assign(6 * n, 0.0);
  w.ionic.assign(n, 0);
  w.ref_pivots.assign(m, 0);
  // Set last: if an assign throws, the old capacity stands and the next call sizes everything
  // again.
  w.capacity = nc;
}

}  // namespace valdrin::saturation
