// Set-up and clean-up of SRK, PR and CPA (one code path for the three).
//
// The eCPA set-up shares the first steps (species count, cubic_pure_setup,
// assoc_site_setup, cubic_work_alloc) and adds the permittivity model, the
// ion set-up and the user-component mapping; its clean-up adds their release
// to cubic_cleanup's.
#include <cmath>
#include <cstdio>
#include <string>

#include "association.hpp"
#include "cubic_family.hpp"
#include "cubic_terms.hpp"
#include "frame/frame_state.hpp"
#include "frame/memory_budget.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::cubic {

void cubic_work_alloc() {
  CubicWork& w = cubic_work;
  const size_t nc = static_cast<size_t>(cpa_n_components > 0 ? cpa_n_components : 0);
  const size_t ns = static_cast<size_t>(cpa_site_count);
  w.nc = static_cast<int32_t>(nc);
  w.ns = static_cast<int32_t>(ns);
  for (auto* v : {&w.n,     &w.inv_n, &w.Q_n,   &w.mix_w, &w.mix_v, &w.mix_a, &w.mix_b, &w.mix_c, &w.fc_n, &w.fc_nv,
                  &w.fc_tn, &w.fa_n,  &w.fa_nv, &w.fa_tn, &w.q_n,   &w.q_vn,  &w.sp_a,  &w.dpdn,  &w.vbar, &w.lnphi})
    v->assign(nc, 0.0);
  for (auto* v : {&w.G, &w.tau, &w.dtau, &w.d2tau, &w.alpha, &w.Q_nn, &w.fc_nn, &w.fa_nn, &w.q_nn})
    v->assign(nc * nc, 0.0);
  for (auto* v : {&w.n_site, &w.X, &w.Xinv, &w.X_kept, &w.dXdV, &w.h, &w.Q_XT, &w.dXdT, &w.site_r, &w.site_s})
    v->assign(ns, 0.0);
  for (auto* v : {&w.D, &w.dDdT, &w.H}) v->assign(ns * ns, 0.0);
  for (auto* v : {&w.Q_Xn, &w.dXdn}) v->assign(ns * nc, 0.0);
  cubic_temperature_stage_forget();
}

void cubic_work_free() {
  CubicWork& w = cubic_work;
  for (auto* v : {&w.n,     &w.inv_n,  &w.Q_n,    &w.mix_w, &w.mix_v, &w.mix_a,  &w.mix_b, &w.mix_c, &w.fc_n,
                  &w.fc_nv, &w.fc_tn,  &w.fa_n,   &w.fa_nv, &w.fa_tn, &w.q_n,    &w.q_vn,  &w.sp_a,  &w.dpdn,
                  &w.vbar,  &w.lnphi,  &w.G,      &w.tau,   &w.dtau,  &w.d2tau,  &w.alpha, &w.Q_nn,  &w.fc_nn,
                  &w.fa_nn, &w.q_nn,   &w.n_site, &w.X,     &w.Xinv,  &w.X_kept, &w.dXdV,  &w.h,     &w.Q_XT,
                  &w.dXdT,  &w.site_r, &w.site_s, &w.D,     &w.dDdT,  &w.H,      &w.Q_Xn,  &w.dXdn}) {
    v->clear();
    v->shrink_to_fit();
  }
  w.nc = 0;
  w.ns = 0;
  cubic_temperature_stage_forget();
}

double cubic_setup_bytes(int nc, int ns) {
  const double n = nc > 0 ? nc : 0, s = ns > 0 ? ns : 0;
  // Pair tables and work matrices of the species and the sites, and the
  // per-species arrays, with room to spare.
  return 8.0 * (12.0 * n * n + 8.0 * s * s + 4.0 * s * n + 64.0 * n + 64.0 * s);
}

bool cubic_species_usable(int i) {
  std::string why;
  const int code = cubic_species_fault(i, why);
  if (code == 0) return true;
  // A charge too small to make an ion leaves a species that needs the data
  // of a neutral one: say so, or the reason reads as if the charge were lost.
  if (const double z = frame::component(i).charge; z != 0.0 && std::abs(z) < 1e-30) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", z);
    why += std::string(" (its charge ") + text + " (code 80) is below 1e-30, so it is taken for a neutral species)";
  }
  frame::diagnose("Species " + std::to_string(i) + " has no usable cubic parameters: " + why +
                  "; the set-up is refused.");
  frame::refuse_setup(i, code, why);
  return false;
}

bool cubic_setup() {
  cpa_n_components = frame::n_components;
  if (!frame::allocation_fits(cubic_setup_bytes(cpa_n_components, assoc_count_sites()),
                              "The set-up of " + std::to_string(cpa_n_components) + " species"))
    return false;
  cubic_pure_setup();
  // A species whose co-volume, energy or alpha function cannot be formed
  // (critical temperature not positive; critical pressure not positive where
  // the co-volume is derived from it) makes every evaluation meaningless. It
  // is found before the site tables and the work storage are made.
  bool ok = true;
  for (int i = 1; i <= cpa_n_components; ++i) ok = cubic_species_usable(i) && ok;
  if (!ok) return false;
  assoc_site_setup();
  cubic_work_alloc();
  return true;
}

void cubic_cleanup() {
  cubic_dealloc();
  assoc_dealloc();
  cubic_work_free();
}

}  // namespace valdrin::cubic
