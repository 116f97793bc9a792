/*
 * Builds small electrolyte packages, loads them into the global component store and calls the eCPA
 * evaluators with buffers sized for the caller. A package is plain data until load_ecpa_package
 * writes it to the store, the interaction tables and the user-level records and then runs
 * ecpa_setup. The runners and species_amounts read that global state, so they need a loaded
 * package, and only one can be loaded at a time. unload_ecpa_package ends the cycle and resets the
 * switches that would otherwise carry over into the next test.
 */
#include "ecpa_fixture.hpp"

#include "cubic/cubic_family.hpp"
#include "frame/component_store.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"

namespace valdrin::testing {

EcpaSpecies ecpa_water() {
  EcpaSpecies s;
  s.base = water_4c();
  s.id = 1921;
  s.dipole = ecpa::WATER.dipole;
  s.polarizability = ecpa::WATER.polarizability;
  return s;
}

EcpaSpecies ecpa_methanol() {
  EcpaSpecies s;
  s.base = methanol_2b();
  s.id = 1181;
  s.dipole = ecpa::METHANOL.dipole;
  s.polarizability = ecpa::METHANOL.polarizability;
  return s;
}

namespace {
// Born radius and hydration target keep MISSING_VALUE, and the association scheme stays 0, so an
// ion brings no sites of its own.
EcpaSpecies ion(const IonSpecies& i) {
  EcpaSpecies s;
  s.base.name = i.name;
  s.base.b0 = i.b0;
  s.charge = i.charge;
  s.sigma = i.sigma;
  s.polarizability = i.polarizability;
  return s;
}
}  // namespace

EcpaSpecies sodium() { return ion(ecpa::SODIUM); }
EcpaSpecies potassium() { return ion(ecpa::POTASSIUM); }
EcpaSpecies chloride() { return ion(ecpa::CHLORIDE); }

EcpaPackage water_nacl() {
  EcpaPackage p;
  p.species = {ecpa_water(), sodium(), chloride()};
  // One salt record: one mole gives one of species 2 and one of species 3, counted from 1. Water
  // needs no record while salt_input_flag is 0.
  p.rows = {{{2, 1.0}, {3, 1.0}}};
  // Short-range water-ion interactions of the energy mixing rule.
  p.hv = {{1, 2, -900.0, 400.0, 0.1, 0.1}, {1, 3, -300.0, 200.0, 0.1, 0.1}};
  return p;
}

EcpaPackage water_methanol_two_salts() {
  EcpaPackage p;
  p.species = {ecpa_water(), ecpa_methanol(), sodium(), potassium(), chloride()};
  // Both salts feed species 5, so user amounts {0.7, 0.25, 0.03, 0.02} give 0.03 Na+, 0.02 K+ and
  // 0.05 Cl-.
  p.rows = {{{3, 1.0}, {5, 1.0}}, {{4, 1.0}, {5, 1.0}}};
  p.hv = {{1, 3, -900.0, 400.0, 0.1, 0.1}, {1, 5, -300.0, 200.0, 0.1, 0.1}, {2, 4, -200.0, 100.0, 0.2, 0.2}};
  p.kij = {{1, 2, -0.09}};
  return p;
}

EcpaPackage water_methanol() {
  EcpaPackage p;
  p.species = {ecpa_water(), ecpa_methanol()};
  p.kij = {{1, 2, -0.09}};
  return p;
}

bool load_ecpa_package(const EcpaPackage& pkg) {
  frame::select_model(11);
  const int nc = static_cast<int>(pkg.species.size());
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    // Starts from a default record, so that a field not set below cannot keep a value from an
    // earlier package.
    frame::component(i) = frame::ComponentRecord{};
    const EcpaSpecies& e = pkg.species[static_cast<size_t>(i - 1)];
    const CubicSpecies& s = e.base;
    frame::set_component_identity(i, e.id, s.name, "");
    frame::set_basic_props(i, 0.0, s.tc, s.pc, s.omega);
    frame::set_cubic_params(i, s.b0, s.gamma, s.c1, &s.peneloux, &s.c2, &s.c3);
    frame::set_assoc_params(i, s.scheme, s.assoc_energy, s.assoc_volume);
    frame::set_polar_props(i, e.dipole, e.polarizability);
    frame::set_ion_params_cubic(i, e.sigma, e.born, frame::MISSING_VALUE, &e.hydration_target);
    frame::component(i).charge = e.charge;
  }
  // Runs even when the package has no kij or hv rows, so entries of an earlier package do not
  // linger.
  frame::free_param_tables();
  if (!pkg.kij.empty()) {
    frame::alloc_kij_entries(static_cast<int>(pkg.kij.size()));
    int k = 0;
    for (const KijRow& r : pkg.kij) frame::set_kij_entry(++k, r.i, r.j, 0, r.a, &r.b, &r.c, &r.d);
  }
  if (!pkg.hv.empty()) {
    frame::alloc_hvnrtl_entries(static_cast<int>(pkg.hv.size()));
    int k = 0;
    for (const HvRow& r : pkg.hv)
      frame::set_hvnrtl_entry(++k, r.i, r.j, r.u0ij, r.u0ji, &r.alphaij, &r.alphaji, &r.utij, &r.utji, &r.uttij,
                              &r.uttji);
  }
  const int nrec = static_cast<int>(pkg.rows.size());
  frame::alloc_apparent_components(nrec, pkg.salt_input_flag);
  // Records and their slots count from 0 here, while the species numbers stored in them stay
  // 1-based.
  for (int r = 0; r < nrec; ++r) {
    int k = 0;
    for (const auto& [s, c] : pkg.rows[static_cast<size_t>(r)]) {
      frame::apparent_components[static_cast<size_t>(r)].index[static_cast<size_t>(k)] = s;
      frame::apparent_components[static_cast<size_t>(r)].coef[static_cast<size_t>(k)] = c;
      ++k;
    }
  }
  cubic::ecpa_set_salt_input(pkg.salt_input_flag);
  // Needs the identities set in the loop above, since the water id marks the species to find.
  frame::water_index = frame::find_water_index();
  return cubic::ecpa_setup();
}

void unload_ecpa_package() {
  cubic::ecpa_cleanup();
  frame::release_package();
  // These globals are not part of the store, so they are put back by hand.
  cubic::born_scale = 1.0;
  cubic::salt_input_flag = 0;
}

int n_species() { return cubic::cpa_n_components; }
int n_user() { return cubic::ecpa_n_user; }

// The evaluators take bare pointers, so n.size() alone fixes the buffer sizes: n must hold
// n_user() amounts when user is true and n_species() otherwise.
EcpaFugacity run_ecpa_fugacity(bool user, int jobtype, int reqph, double T, double P, const std::vector<double>& n) {
  const size_t m = n.size();
  EcpaFugacity r;
  r.lnphi.assign(m, 0.0);
  r.t_dlnphidt.assign(m, 0.0);
  r.p_dlnphidp.assign(m, 0.0);
  r.dlnphidn.assign(m * m, 0.0);
  r.aux.assign(16, 0.0);
  int32_t rr = 0;
  if (user)
    cubic::ecpa_fugacity(jobtype, reqph, rr, T, P, n.data(), r.Z, r.lnphi.data(), r.t_dlnphidt.data(),
                         r.p_dlnphidp.data(), r.dlnphidn.data(), r.aux.data());
  else
    cubic::ecpa_fugacity_core(jobtype, reqph, rr, T, P, n.data(), r.Z, r.lnphi.data(), r.t_dlnphidt.data(),
                              r.p_dlnphidp.data(), r.dlnphidn.data(), r.aux.data());
  r.retroot = rr;
  return r;
}

EcpaHelmholtz run_ecpa_helmholtz(bool user, int order, double T, double V, const std::vector<double>& n) {
  const size_t m = n.size();
  EcpaHelmholtz r;
  r.FN.assign(m, 0.0);
  r.FVN.assign(m, 0.0);
  r.FTN.assign(m, 0.0);
  r.FNN.assign(m * m, 0.0);
  r.aux.assign(16, 0.0);
  if (user)
    cubic::ecpa_helmholtz(order, T, V, n.data(), r.F, r.FV, r.FT, r.FN.data(), r.FVV, r.FVT, r.FTT, r.FVN.data(),
                          r.FTN.data(), r.FNN.data(), r.aux.data());
  else
    cubic::ecpa_helmholtz_core(order, T, V, n.data(), r.F, r.FV, r.FT, r.FN.data(), r.FVV, r.FVT, r.FTT,
                               r.FVN.data(), r.FTN.data(), r.FNN.data(), r.aux.data());
  return r;
}

std::vector<double> species_amounts(const std::vector<double>& n_user) {
  const int nu = cubic::ecpa_n_user, nc = cubic::cpa_n_components;
  std::vector<double> n(static_cast<size_t>(nc), 0.0);
  // The stoichiometry is stored with the user index running fastest. For water_nacl (nu = 2), NaCl
  // to Cl- is u = 1, s = 2, element 5, and user amounts {55.5093, 2.0} become {55.5093, 2.0, 2.0}.
  for (int s = 0; s < nc; ++s)
    for (int u = 0; u < nu; ++u)
      n[static_cast<size_t>(s)] += cubic::ecpa_stoichiometry[static_cast<size_t>(u + s * nu)] * n_user[static_cast<size_t>(u)];
  return n;
}

}  // namespace valdrin::testing
