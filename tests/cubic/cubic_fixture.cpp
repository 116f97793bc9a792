/*
 * Turns plain species and interaction data into a package set up in the library's global state.
 * The species builders return independent values that a test may adjust before loading.
 * load_cubic_package replaces whatever components and interaction tables were there, then runs the
 * cubic setup; unload_cubic_package undoes both. Only one package can be loaded at a time.
 */
#include "cubic_fixture.hpp"

#include "cubic/cubic_family.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"

namespace valdrin::testing {

CubicSpecies cpa_species(const std::string& name, double tc, double pc, double omega, double a0, double b, double c1,
                         int scheme, double eps, double beta) {
  CubicSpecies s;
  s.name = name;
  s.tc = tc;
  s.pc = pc;
  s.omega = omega;
  s.b0 = b * 1e-3;                      // L/mol -> m3/mol
  // gamma comes out in kelvin: a0 = 1.2 and b = 0.0145 give b0 = 1.45e-5 and gamma = 0.12 / (8.314
  // * 1.45e-5), about 995 K.
  s.gamma = a0 * 0.1 / (R_GAS * s.b0);  // bar L2/mol2 -> Pa m6/mol2, over R b0
  s.c1 = c1;
  s.scheme = scheme;
  // Also in kelvin: eps = 100 bar L/mol is 10000 J/mol, about 1203 K.
  s.assoc_energy = eps * 100.0 / R_GAS;  // bar L/mol -> J/mol, over R
  s.assoc_volume = 1000.0 * beta;
  return s;
}

// The cubic and association fields keep their CubicSpecies defaults, which load_cubic_package
// still passes on to the library.
CubicSpecies critical_species(const std::string& name, double tc, double pc, double omega) {
  CubicSpecies s;
  s.name = name;
  s.tc = tc;
  s.pc = pc;
  s.omega = omega;
  return s;
}

CubicSpecies critical_species(const CriticalSpecies& c) { return critical_species(c.name, c.tc, c.pc, c.omega); }

CubicSpecies cpa_species(const CpaSpecies& c) {
  return cpa_species(c.critical.name, c.critical.tc, c.critical.pc, c.critical.omega, c.a0, c.b, c.c1, c.scheme, c.eps,
                     c.beta);
}

CubicSpecies methane() { return critical_species(critical::METHANE); }
CubicSpecies ethane() { return critical_species(critical::ETHANE); }
CubicSpecies propane() { return critical_species(critical::PROPANE); }
CubicSpecies n_butane() { return critical_species(critical::N_BUTANE); }
CubicSpecies n_hexane() { return critical_species(critical::N_HEXANE); }
CubicSpecies nitrogen() { return critical_species(critical::NITROGEN); }
CubicSpecies carbon_dioxide() { return critical_species(critical::CARBON_DIOXIDE); }

CubicSpecies water_4c() { return cpa_species(cpa::WATER_4C); }
CubicSpecies methanol_2b() { return cpa_species(cpa::METHANOL_2B); }
CubicSpecies acetic_acid_1a() { return cpa_species(cpa::ACETIC_ACID_1A); }
CubicSpecies methane_cpa() { return cpa_species(cpa::METHANE); }

bool load_cubic_package(const CubicPackage& pkg) {
  frame::select_model(pkg.model);
  const int nc = static_cast<int>(pkg.species.size());
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    // Start from a blank record, so that no value of an earlier package survives in a field not
    // set below. Records count from 1, the species vector from 0.
    frame::component(i) = frame::ComponentRecord{};
    const CubicSpecies& s = pkg.species[static_cast<size_t>(i - 1)];
    frame::set_component_identity(i, i, s.name, "");
    frame::set_basic_props(i, 0.0, s.tc, s.pc, s.omega);
    frame::set_cubic_params(i, s.b0, s.gamma, s.c1, &s.peneloux, &s.c2, &s.c3);
    frame::set_assoc_params(i, s.scheme, s.assoc_energy, s.assoc_volume);
  }
  // Tables are allocated below only for lists that have rows, so old entries must go first or a
  // package without them would inherit them.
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
  if (!pkg.cross.empty()) {
    frame::alloc_cross_assoc_entries(static_cast<int>(pkg.cross.size()));
    int k = 0;
    for (const CrossRow& r : pkg.cross)
      frame::set_cross_assoc_entry(++k, r.i, r.j, r.stored_type, r.beta, &r.epsR, &r.b, &r.c);
  }
  // Setup takes no arguments and works from the records and tables stored above, so it comes last;
  // its result is the caller's only sign of whether the package is usable.
  return cubic::cubic_setup();
}

void unload_cubic_package() {
  cubic::cubic_cleanup();
  frame::release_package();
}

}  // namespace valdrin::testing
