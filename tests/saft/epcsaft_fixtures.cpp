/*
 * Builds small electrolyte packages in memory and runs the ePC-SAFT evaluators on them. A package
 * value lists species, interaction entries and user-component rows, with species numbers counted
 * from 1; load_electrolyte_package copies it into the library's global tables and runs the set-up.
 * The run functions work on that global state, so a successful load has to come first, and a new
 * load replaces the package for later calls. root_volume links the two routes by turning the Z of
 * a fugacity run into the volume for a Helmholtz run.
 */
#include "epcsaft_fixtures.hpp"

#include "frame/component_store.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "saft/pcsaft_family.hpp"

namespace valdrin::saft::test {

ElectrolyteSpecies water() {
  ElectrolyteSpecies s{"water", 1921, 1.0656, 3.0007, 366.51, 11, 2500.7, 0.034868};
  s.dipole = 1.855;
  s.polarizability = 1.636;
  s.molar_mass = 18.015;
  return s;
}

ElectrolyteSpecies methanol() {
  ElectrolyteSpecies s{"methanol", 1181, 1.5255, 3.2300, 188.90, 11, 2899.5, 0.035176};
  s.dipole = 1.70;
  s.polarizability = 3.66;
  s.molar_mass = 32.042;
  return s;
}

namespace {
ElectrolyteSpecies ion(const std::string& name, double sigma, double eps_k, double charge, double mass) {
  ElectrolyteSpecies s{name, 0, 1.0, sigma, eps_k};
  s.charge = charge;
  s.polarizability = 0.2;
  s.molar_mass = mass;
  return s;
}
}  // namespace

ElectrolyteSpecies sodium() { return ion("Na+", 2.8232, 230.0, 1.0, 22.99); }
ElectrolyteSpecies potassium() { return ion("K+", 3.3417, 200.0, 1.0, 39.098); }
ElectrolyteSpecies chloride() { return ion("Cl-", 2.7560, 170.0, -1.0, 35.45); }

ElectrolytePackage water_nacl() {
  ElectrolytePackage p;
  p.species = {water(), sodium(), chloride()};
  p.rows = {{{1, 1.0}}, {{2, 1.0}, {3, 1.0}}};
  p.kij = {{1, 2, 0.0045}, {1, 3, -0.25}};
  return p;
}

ElectrolytePackage water_methanol_two_salts() {
  ElectrolytePackage p;
  p.species = {water(), methanol(), sodium(), potassium(), chloride()};
  p.rows = {{{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}, {5, 1.0}}, {{4, 1.0}, {5, 1.0}}};
  p.kij = {{1, 2, -0.05}, {1, 3, 0.0045}, {1, 5, -0.25}};
  return p;
}

ElectrolytePackage water_methanol_ions_identity() {
  ElectrolytePackage p = water_methanol_two_salts();
  p.rows.clear();
  return p;
}

bool load_electrolyte_package(int model, const ElectrolytePackage& pkg) {
  frame::select_model(model);
  const int nc = static_cast<int>(pkg.species.size());
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    const ElectrolyteSpecies& s = pkg.species[static_cast<size_t>(i - 1)];
    // Starting from an empty record keeps values of an earlier package out of fields that are not
    // set below.
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, s.id, s.name, "");
    frame::set_basic_props(i, s.molar_mass, 400.0, 40.0, 0.1);
    // The fixtures keep diameters in angstrom and the library takes cm: 3.0007 becomes 3.0007e-8.
    frame::set_saft_params(i, s.m, s.sigma_angstrom * 1e-8, s.eps_k);
    frame::set_assoc_params(i, s.scheme, s.eps_ab, s.kappa_ab);
    frame::set_polar_props(i, s.dipole, s.polarizability);
    frame::set_ion_params_saft(i, s.ion_sigma, s.ion_born);
    frame::component(i).charge = s.charge;
  }
  // Done even when kij is empty, so that the entries of an earlier package do not carry over to
  // this one.
  frame::free_param_tables();
  if (!pkg.kij.empty()) {
    frame::alloc_kij_entries(static_cast<int>(pkg.kij.size()));
    int k = 0;
    for (const auto& e : pkg.kij) {
      const double zero = 0.0;
      frame::set_kij_entry(++k, e.i, e.j, 0, e.a, &zero, &zero, &zero);
    }
  }
  if (!pkg.hbond.empty()) {
    frame::alloc_cross_hbond_entries(static_cast<int>(pkg.hbond.size()));
    for (size_t k = 0; k < pkg.hbond.size(); ++k) frame::cross_hbond_entries[k] = pkg.hbond[k];
  }
  // Without rows no table is allocated here, and the species themselves serve as user components.
  if (!pkg.rows.empty()) {
    const int nrec = static_cast<int>(pkg.rows.size());
    frame::alloc_apparent_components(nrec, 1);
    for (int r = 0; r < nrec; ++r) {
      int k = 0;
      for (const auto& [s, c] : pkg.rows[static_cast<size_t>(r)]) {
        // The species number is passed on unchecked, so a bad one reaches prepare_package; the
        // set-up tests rely on it being refused there.
        frame::apparent_components[static_cast<size_t>(r)].index[static_cast<size_t>(k)] = s;
        frame::apparent_components[static_cast<size_t>(r)].coef[static_cast<size_t>(k)] = c;
        ++k;
      }
    }
  }
  frame::prepare_package();
  return frame::setup_ok == 1;
}

UserFugacity run_epcsaft_fugacity(int jobtype, int reqph, double T, double P, const std::vector<double>& n, int mode,
                                  double Z) {
  return fugacity(jobtype, reqph, T, P, n, mode, Z, epcsaft_fugacity);
}

UserHelmholtz run_epcsaft_helmholtz(int order, double T, double V, const std::vector<double>& n) {
  const size_t nc = n.size();
  UserHelmholtz h;
  h.FN.assign(nc, 0.0);
  h.FVN.assign(nc, 0.0);
  h.FTN.assign(nc, 0.0);
  h.FNN.assign(nc * nc, 0.0);
  // The fill value 7.0 marks aux slots that the evaluator leaves alone; the tests look for it.
  h.aux.assign(16, 7.0);
  h.status = epcsaft_helmholtz(order, static_cast<int>(nc), T, V, n.data(), h.F, h.FV, h.FT, h.FN.data(), h.FVV,
                               h.FVT, h.FTT, h.FVN.data(), h.FTN.data(), h.FNN.data(), h.aux.data());
  return h;
}

double root_volume(const UserFugacity& f, double T, double P, const std::vector<double>& n) {
  double N = 0;
  for (double x : n) N += x;
  // Z and N must count moles at the same level, here the user level. One mole with Z = 1 at 300 K
  // and 1 bar gives about 24900 cm3.
  return f.Z * N * frame::R_CM3_BAR * T / P;
}

}  // namespace valdrin::saft::test
