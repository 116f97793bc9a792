// Set-up and clean-up of ePC-SAFT: the SAFT family with its permittivity model
// and ion data, the mapping from the user components to the species, and the
// work storage of the user-level evaluators.
#include <cmath>

#include "epcsaft_amounts.hpp"
#include "frame/frame_state.hpp"
#include "ion_terms.hpp"
#include "pcsaft_family.hpp"

namespace valdrin::saft {

namespace {

void size_work(int nu, int ns) {
  EpcsaftWork& w = epcsaft_work;
  const std::size_t u = static_cast<std::size_t>(nu), s = static_cast<std::size_t>(ns);
  for (auto* v : {&w.n_user, &w.ln_x_user}) v->assign(u, 0.0);
  for (auto* v : {&w.n_species, &w.lnphi, &w.dlnphidT, &w.dlnphidP, &w.ln_x_species}) v->assign(s, 0.0);
  w.dlnphidn.assign(s * s, 0.0);
  for (auto* v : {&w.fn, &w.fvn, &w.ftn}) v->assign(4 * s, 0.0);
  w.fnn.assign(4 * s * s, 0.0);
  w.aux.assign(16, 0.0);
  w.term_scalars.assign(30, 0.0);
}

}  // namespace

bool epcsaft_amounts(int nc, const double* n, frame::LevelAmounts& a) {
  const frame::UserMapping& m = epcsaft_stoichiometry;
  if (m.n_user < 1 || nc != m.n_user || n == nullptr) return false;
  double magnitude = 0.0;
  for (int u = 0; u < nc; ++u) {
    if (!std::isfinite(n[u])) return false;
    magnitude += std::abs(n[u]);
  }
  double* nu = epcsaft_work.n_user.data();
  double N = 0.0;
  for (int u = 0; u < nc; ++u) {
    if (n[u] < -1e-12 * magnitude) return false;
    nu[u] = n[u] > 0 ? n[u] : 0.0;
    N += nu[u];
  }
  double* ns = epcsaft_work.n_species.data();
  const double Ns = frame::map_user_amounts(m, nu, ns);
  if (!positive_finite(N) || !positive_finite(Ns)) return false;
  a = frame::LevelAmounts{nu, N, ns, Ns};
  return true;
}

bool epcsaft_setup() {
  // Salt records given by code 160 (also none, with a count of 0) follow
  // the neutral species, each of which is a user component of its own; a
  // table given by code 9 (or the identity table of a package without one)
  // names every user component.
  const frame::UserTableForm form = frame::salt_records_given != 0 ? frame::UserTableForm::NEUTRALS_THEN_SALTS
                                                                   : frame::UserTableForm::EVERY_COMPONENT;
  if (!saft_family_setup() || !ion_values_usable_saft(frame::n_components) ||
      !frame::build_user_mapping(epcsaft_stoichiometry, frame::n_components, form, "ePC-SAFT")) {
    frame::release_user_mapping(epcsaft_stoichiometry);
    return false;
  }
  size_work(epcsaft_stoichiometry.n_user, epcsaft_stoichiometry.n_species);
  return true;
}

void epcsaft_alloc_stoich() {
  frame::allocate_user_mapping(epcsaft_stoichiometry, frame::n_apparent, frame::n_components);
  size_work(epcsaft_stoichiometry.n_user, epcsaft_stoichiometry.n_species);
}

void epcsaft_cleanup() {
  saft_family_cleanup();
  frame::release_user_mapping(epcsaft_stoichiometry);
  epcsaft_work = EpcsaftWork{};
}

}  // namespace valdrin::saft
