/*
 * Loads a thermodynamic package for a chosen model and gives tests two ways to query it: the
 * fugacity coefficients of one phase with their derivatives, straight from the frame's dispatch,
 * and a saturation point through the exported solvers. The package lives in library-wide state, so
 * load_mixture has to succeed before phase or solve is called, and each load resets what the
 * previous one left.
 */
#include "saturation_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "cubic_fixture.hpp"
#include "ecpa_fixture.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::testing {

namespace {

// The critical data serve the cubic models and the start estimates. A null saft marks a species
// without a PC-SAFT record here; load_mixture dereferences the pointer, so a PC-SAFT mixture must
// name species that have one.
struct Catalogue {
  const char* name;
  CubicSpecies (*critical)();
  const saft::test::Species* saft;
};

const Catalogue kSpecies[] = {
    {"methane", methane, &saft::test::METHANE},   {"ethane", ethane, &saft::test::ETHANE},
    {"propane", propane, &saft::test::PROPANE},   {"n-butane", n_butane, &saft::test::BUTANE},
    {"n-hexane", n_hexane, &saft::test::HEXANE},  {"nitrogen", nitrogen, nullptr},
    {"carbon dioxide", carbon_dioxide, nullptr},
    {"n-decane", [] { return critical_species(critical::N_DECANE); }, nullptr},
};

const Catalogue& find(const std::string& name) {
  for (const Catalogue& c : kSpecies)
    if (name == c.name) return c;
  throw std::invalid_argument("unknown species " + name);
}

}  // namespace

const char* model_name(Model m) {
  switch (m) {
    case Model::SRK: return "SRK";
    case Model::PR: return "PR";
    case Model::CPA: return "CPA";
    case Model::ECPA: return "eCPA";
    case Model::PCSAFT: return "PCSAFT";
  }
  return "?";
}

bool load_mixture(Model model, const std::vector<std::string>& names) {
  reset_library_state();
  bool ok = false;
  switch (model) {
    case Model::SRK:
    case Model::PR: {
      CubicPackage p(model == Model::SRK ? 2 : 3, {});
      for (const std::string& n : names) p.species.push_back(find(n).critical());
      ok = load_cubic_package(p);
      break;
    }
    // The names are not read for CPA or eCPA: CPA is water then methanol, so its feeds need two
    // amounts in that order.
    case Model::CPA: {
      CubicPackage p(1, {water_4c(), methanol_2b()});
      p.kij = {{1, 2, -0.09}};
      ok = load_cubic_package(p);
      break;
    }
    case Model::ECPA:
      ok = load_ecpa_package(water_nacl());
      break;
    case Model::PCSAFT: {
      std::vector<saft::test::Species> species;
      for (const std::string& n : names) species.push_back(*find(n).saft);
      ok = saft::test::setup_package(400, species);
      // The start estimates read the critical data.
      for (size_t i = 0; i < names.size(); ++i) {
        const CubicSpecies c = find(names[i]).critical();
        // Component numbers start at 1, so names[0] is component 1.
        frame::set_basic_props(static_cast<int>(i + 1), 50.0, c.tc, c.pc, c.omega);
      }
      break;
    }
  }
  if (!ok) return false;
  // Setting the parameters is not enough: the load counts as a success when the preparation also
  // leaves setup_ok at 1.
  frame::prepare_package();
  return frame::setup_ok == 1;
}

void unload_mixture() { reset_library_state(); }

std::vector<std::string> natural_gas_species() { return {"methane", "ethane", "propane", "n-butane", "n-hexane"}; }
std::vector<double> natural_gas_feed() { return {0.82, 0.09, 0.05, 0.03, 0.01}; }

// Check retroot before using the coefficients. dlnphidn needs nc * nc entries, 25 for five
// components.
PhaseState phase(int reqph, double T, double P, const std::vector<double>& n) {
  const size_t nc = n.size();
  PhaseState s;
  s.lnphi.assign(nc, 0.0);
  s.dlnphidn.assign(nc * nc, 0.0);
  s.dlnphidT.assign(nc, 0.0);
  s.dlnphidP.assign(nc, 0.0);
  std::vector<double> aux(16, 0.0);
  frame::eos_fugacity(4, reqph, static_cast<int>(nc), T, P, n.data(), s.retroot, s.Z, s.lnphi.data(),
                      s.dlnphidn.data(), s.dlnphidT.data(), s.dlnphidP.data(), aux.data());
  return s;
}

// A negative nc_override means the feed's own size; another value is passed on as it stands, to
// try counts that disagree with z. lnK keeps at least one entry, even for a count of 0, and starts
// at 7.0 so that a test can tell whether the call wrote to it.
Point solve(Kind kind, double fixed, const std::vector<double>& z, double guess, int32_t nc_override) {
  Point p;
  int32_t nc = nc_override >= 0 ? nc_override : static_cast<int32_t>(z.size());
  p.lnK.assign(static_cast<size_t>(std::max<int32_t>(nc, 1)), 7.0);
  switch (kind) {
    case Kind::BubbleP:
      p.T = fixed, p.P = guess;
      BUBBLEPOINTPRESSURE(&nc, &p.T, &p.P, z.data(), &p.ierr, p.lnK.data());
      break;
    case Kind::DewP:
      p.T = fixed, p.P = guess;
      DEWPOINTPRESSURE(&nc, &p.T, &p.P, z.data(), &p.ierr, p.lnK.data());
      break;
    case Kind::BubbleT:
      p.P = fixed, p.T = guess;
      BUBBLEPOINTTEMPERATURE(&nc, &p.T, &p.P, z.data(), &p.ierr, p.lnK.data());
      break;
    case Kind::DewT:
      p.P = fixed, p.T = guess;
      DEWPOINTTEMPERATURE(&nc, &p.T, &p.P, z.data(), &p.ierr, p.lnK.data());
      break;
  }
  return p;
}

}  // namespace valdrin::testing
