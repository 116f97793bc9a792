// Set-up and clean-up of eCPA: the cubic and association set-ups of CPA, the
// co-volumes and energy parameters of the ions, the permittivity model, the
// ion data, the mapping from the user components to the species and the work
// storage of the evaluators.
#include <algorithm>
#include <cmath>
#include <string>

#include "association.hpp"
#include "cubic_family.hpp"
#include "cubic_terms.hpp"
#include "ecpa_permittivity_sites.hpp"
#include "frame/frame_state.hpp"
#include "frame/memory_budget.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/parameter_codes.hpp"
#include "frame/text_channels.hpp"
#include "frame/user_components.hpp"
#include "ion_terms.hpp"
#include "permittivity/cpa_dielectric_setup.hpp"

namespace valdrin::cubic {

namespace {

// (2/3) pi N_A: the co-volume of a hard sphere of diameter sigma is this times sigma^3.
constexpr double COVOLUME_PER_DIAMETER_CUBED = 1.2612743244639792e24;

bool charged(const frame::ComponentRecord& r) { return std::abs(r.charge) >= 1e-30; }

// Ions carry no critical data. An ion whose co-volume is not usable but whose
// diameter is given gets the co-volume of that hard sphere (also written into
// its record); an ion without a critical temperature gets a temperature-
// independent energy parameter (from its record's Gamma, 0 when not given).
void ion_cubic_parameters() {
  const CubicConstants& k = cubic_constants;
  for (int i = 1; i <= cpa_n_components; ++i) {
    frame::ComponentRecord& r = frame::component(i);
    if (!charged(r)) continue;
    const size_t e = static_cast<size_t>(i - 1);
    double b = cubic_b[e];
    if (!(b > 0.0 && std::isfinite(b)) && r.ion_sigma_cubic > 0.0) {
      const double sigma = 1e-10 * r.ion_sigma_cubic;
      b = COVOLUME_PER_DIAMETER_CUBED * sigma * sigma * sigma;
      r.b0 = b;
    }
    if (!(b > 0.0 && std::isfinite(b))) continue;  // refused by the ion set-up
    cubic_b[e] = b;
    cubic_inv_b[e] = 1.0 / b;
    cubic_b_mix[e] = r.ion_bmix > 0.0 ? r.ion_bmix : b;
    if (!(cubic_tc[e] > 0.0)) {
      const double gamma = r.cpa_gamma > 0.0 ? r.cpa_gamma : 0.0;
      cubic_sqrt_a[e] = std::sqrt(k.lambda * gamma * b);
      sqrt_alpha_soave[2 * e] = 1.0;
      sqrt_alpha_soave[2 * e + 1] = 0.0;
      sqrt_alpha_mc[4 * e] = 1.0;
      for (int c = 1; c < 4; ++c) sqrt_alpha_mc[4 * e + static_cast<size_t>(c)] = 0.0;
    }
  }
}

// Writes the coefficients of record rec into row u (0-based) of M; a later
// slot naming the same species overwrites an earlier one.
void write_row(int u, const frame::ApparentComponent& rec) {
  const size_t nu = static_cast<size_t>(ecpa_n_user);
  for (int k = 0; k < 6; ++k) {
    const int s = rec.index[static_cast<size_t>(k)];
    if (s > 0) ecpa_stoichiometry[static_cast<size_t>(u) + static_cast<size_t>(s - 1) * nu] = rec.coef[static_cast<size_t>(k)];
  }
}

bool no_user_component() {
  frame::diagnose("The package has no user-level component (codes 9 and 160); the eCPA set-up is refused.");
  return false;
}

// The user-component mapping. Returns false (with a diagnosis message) when
// the records are refused (frame::user_records_valid) or there is no user
// component. Records given by code 160 are salts whatever the switch: the
// neutral species come first, each a user component of its own.
bool build_mapping() {
  const int nc = cpa_n_components;
  if (salt_input_flag != 0 && frame::salt_records_given == 0) {
    if (!frame::user_records_valid(frame::n_apparent, nc, frame::UserTableForm::EVERY_COMPONENT, "eCPA"))
      return false;
    if (frame::n_apparent < 1) return no_user_component();
    ecpa_n_user = frame::n_apparent;
    ecpa_alloc_mapping();
    bool ok = true;
    for (int u = 0; u < ecpa_n_user; ++u) {
      write_row(u, frame::apparent_components[static_cast<size_t>(u)]);
      // A user component of no species (a count given without its records)
      // has no amounts to evaluate.
      double sum = 0.0;
      for (int s = 0; s < nc; ++s)
        sum += std::abs(ecpa_stoichiometry[static_cast<size_t>(u) + static_cast<size_t>(s) * static_cast<size_t>(ecpa_n_user)]);
      if (sum > 0.0) continue;
      frame::diagnose("User-level component " + std::to_string(u + 1) +
                      " names no species; the eCPA set-up is refused.");
      ok = false;
    }
    return ok;
  }
  const int salts = std::max(frame::n_salt_records, 0);
  if (!frame::user_records_valid(salts, nc, frame::UserTableForm::NEUTRALS_THEN_SALTS, "eCPA")) return false;
  int neutral = 0;
  for (int s = 1; s <= nc; ++s)
    if (!charged(frame::component(s))) ++neutral;
  ecpa_n_user = neutral + salts;
  ecpa_alloc_mapping();
  const size_t nu = static_cast<size_t>(ecpa_n_user);
  int d = 0;  // next row, 0-based
  for (int s = 1; s <= nc; ++s)
    if (!charged(frame::component(s))) ecpa_stoichiometry[static_cast<size_t>(d++) + static_cast<size_t>(s - 1) * nu] = 1.0;
  // Every salt record names a species (user_records_valid refuses one that
  // names none), so each takes a row.
  for (int r = 0; r < salts; ++r) write_row(d++, frame::apparent_components[static_cast<size_t>(r)]);
  if (ecpa_n_user < 1) return no_user_component();
  // The user composition vectors have one entry per user component.
  frame::n_apparent = ecpa_n_user;
  return true;
}

void ecpa_work_alloc() {
  EcpaWork& e = ecpa_work;
  const size_t nc = static_cast<size_t>(std::max(cpa_n_components, 0));
  const size_t ns = static_cast<size_t>(std::max(cpa_site_count, 0));
  const size_t nu = static_cast<size_t>(std::max(ecpa_n_user, 0));
  e.nc = static_cast<int32_t>(nc);
  e.ns = static_cast<int32_t>(ns);
  e.nu = static_cast<int32_t>(nu);
  for (auto* v : {&e.site_w, &e.d2XdV2, &e.d2XdT2, &e.d2XdTdV, &e.DXv, &e.DXt, &e.rhs}) v->assign(ns, 0.0);
  e.rhs.assign(3 * ns, 0.0);
  e.D_TT.assign(ns * ns, 0.0);
  for (auto* v : {&e.d2XdVdn, &e.d2XdTdn, &e.DXn}) v->assign(ns * nc, 0.0);
  e.d2Xdndn.assign(ns * nc * nc, 0.0);
  for (auto* v : {&e.ion_q, &e.ion_w, &e.ion_B, &e.ion_C, &e.fe_n, &e.fe_nv, &e.fe_neps, &e.fe_tn, &e.fe_dn, &e.fe_dvn,
                  &e.fe_dtn, &e.eps_n, &e.eps_vn, &e.eps_tn, &e.eps_n2, &e.einf_n, &e.einf_vn, &e.einf_n2, &e.sp_n,
                  &e.sp_lnphi, &e.sp_td, &e.sp_pd, &e.sp_fn, &e.sp_fvn, &e.sp_ftn, &e.el_n, &e.el_lnphi_ref,
                  &e.el_lnphi, &e.el_pd, &e.el_td})
    v->assign(nc, 0.0);
  for (auto* v : {&e.fe_nn, &e.fe_dnn, &e.eps_nn, &e.einf_nn, &e.sp_mat, &e.el_mat}) v->assign(nc * nc, 0.0);
  for (auto* v : {&e.u_n, &e.u_a}) v->assign(nu, 0.0);
  e.map_su.assign(nc * nu, 0.0);
  for (auto* v : {&e.el_terms_ref, &e.el_terms_mix}) v->assign(4 * nc, 0.0);
}

void ecpa_work_free() { ecpa_work = EcpaWork{}; }

}  // namespace

void ecpa_alloc_mapping() {
  const size_t nu = static_cast<size_t>(std::max(ecpa_n_user, 0));
  const size_t nc = static_cast<size_t>(std::max(cpa_n_components, 0));
  ecpa_stoichiometry.assign(nu * nc, 0.0);
}

bool ecpa_setup() {
  cpa_n_components = frame::n_components;
  ecpa_n_user = frame::n_salt_records;
  const double nc = cpa_n_components > 0 ? cpa_n_components : 0;
  const double ns = assoc_count_sites();
  // The cubic set-up, the permittivity work (nc^3), the second composition
  // derivatives of the site fractions (ns nc^2) and the eCPA work storage.
  const double bytes =
      cubic_setup_bytes(cpa_n_components, static_cast<int>(ns)) + 8.0 * (nc * nc * nc + ns * nc * nc + 40.0 * nc * nc);
  if (!frame::allocation_fits(bytes, "The eCPA set-up of " + std::to_string(cpa_n_components) + " species"))
    return false;
  cubic_pure_setup();
  ion_cubic_parameters();
  bool ok = ion_setup_cubic();
  ecpa_charged_species = 0;
  for (int i = 1; i <= cpa_n_components; ++i)
    if (charged(frame::component(i))) ++ecpa_charged_species;

  // Neutral species need the cubic parameters of CPA; ions need a finite
  // positive co-volume (from their record or their diameter) and a finite
  // energy parameter. Checked, with the user-component mapping, before the
  // site tables and the work storage are made.
  for (int i = 1; i <= cpa_n_components; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    if (!charged(r)) {
      ok = cubic_species_usable(i) && ok;
      continue;
    }
    const size_t e = static_cast<size_t>(i - 1);
    const double b = cubic_b[e];
    bool usable = b > 0.0 && std::isfinite(b) && std::isfinite(cubic_sqrt_a[e]) && std::isfinite(cubic_b_mix[e]);
    for (int c = 0; c < 2; ++c) usable = usable && std::isfinite(sqrt_alpha_soave[2 * e + static_cast<size_t>(c)]);
    for (int c = 0; c < 4; ++c) usable = usable && std::isfinite(sqrt_alpha_mc[4 * e + static_cast<size_t>(c)]);
    if (!usable) {
      frame::diagnose("Ion " + std::to_string(i) +
                      " has no usable co-volume or energy parameter; the eCPA set-up is refused.");
      frame::refuse_setup(i, frame::PARAM_ION_BMIX, "the ion has no usable co-volume or energy parameter");
      ok = false;
    }
  }
  if (!build_mapping()) {
    ok = false;
    ecpa_n_user = 0;
    ecpa_alloc_mapping();
  }
  if (!ok) return false;
  assoc_site_setup();
  cubic_work_alloc();
  permittivity::cpa_dielectric_setup(ecpa_permittivity_sites());
  ecpa_work_alloc();
  return true;
}

void ecpa_cleanup() {
  cubic_dealloc();
  assoc_dealloc();
  cubic_work_free();
  permittivity::cpa_dielectric_dealloc();
  ecpa_ion_dealloc();
  ecpa_stoichiometry.clear();
  ecpa_stoichiometry.shrink_to_fit();
  ecpa_work_free();
  ecpa_charged_species = 0;
}

void reset_cubic_state() {
  cubic_cleanup();
  ecpa_cleanup();
  salt_input_flag = 0;
  cpa_n_components = 0;
  cpa_site_count = 0;
  cubic_constants = CubicConstants{};
  n_kij_pairs = 0;
  n_hv_pairs = 0;
  ecpa_n_user = 0;
  ecpa_charged_species = 0;
  cubic_fugacity_failed = 0;
  cubic_root_search_only = false;
  ion_data = IonData{};
  born_scale = 1.0;
}

}  // namespace valdrin::cubic
