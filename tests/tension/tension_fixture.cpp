/*
 * Loads a fluid package into the global frame state and computes interfacial tensions on it. Both
 * loaders set influence parameters once the components exist, then prepare the package and report
 * setup_ok. The tension call takes no package argument, so it uses whichever was loaded last.
 */
#include "tension_fixture.hpp"

#include "frame/model_lifecycle.hpp"
#include "frame/frame_state.hpp"
#include "frame/parameter_codes.hpp"
#include "api/valdrin.h"
#include "saft_fixtures.hpp"

namespace valdrin::testing {

bool load_with_influence(Model model, const std::vector<std::string>& names, const std::vector<double>& c0) {
  if (!load_mixture(model, names)) return false;
  for (size_t i = 0; i < c0.size(); ++i) {
    // Indices count from 1, so c0[0] goes to component 1.
    const int32_t code = frame::PARAM_DGT_C0, index = static_cast<int32_t>(i + 1);
    frame::set_parameters(1, &code, &index, &c0[i]);
  }
  frame::prepare_package();
  return frame::setup_ok == 1;
}

bool load_water_hexane(double c_water, double c_hexane) {
  unload_mixture();
  if (!saft::test::setup_package(400, {saft::test::WATER, saft::test::HEXANE})) return false;
  frame::set_basic_props(1, 18.015, 647.1, 220.64, 0.344);
  frame::set_basic_props(2, 86.18, 507.6, 30.25, 0.301);
  const std::vector<double> c0{c_water, c_hexane};
  for (size_t i = 0; i < c0.size(); ++i) {
    const int32_t code = frame::PARAM_DGT_C0, index = static_cast<int32_t>(i + 1);
    frame::set_parameters(1, &code, &index, &c0[i]);
  }
  frame::prepare_package();
  return frame::setup_ok == 1;
}

Tension capillary(double T, double P, const std::vector<double>& n, int32_t iopt, int32_t npmax) {
  Tension t;
  if (npmax == 0) npmax = iopt == 10 ? 500 : 200;
  int32_t nc = static_cast<int32_t>(n.size());
  t.stride = n.size() + 1;
  // Each point takes nc + 1 entries, z first and then the densities: two components and 200 points
  // need 600. Entries left unwritten stay at -1.
  t.denpath.assign(t.stride * static_cast<size_t>(npmax), -1.0);
  t.P = P;
  // Passing t.P rather than P lets the caller give 0 and read the bubble pressure from the result.
  CAPILLARY(&nc, &T, &t.P, n.data(), &t.st, &iopt, &npmax, &t.npcal, t.denpath.data(), &t.ierr);
  return t;
}

const char* method_name(int32_t iopt) {
  switch (iopt) {
    case 0: return "adaptive tpd";
    case 1: return "equal-step tpd";
    case 10: return "adaptive gm";
    case 11: return "equal-step gm";
    case 20: return "equal-step linear";
  }
  return "?";
}

}  // namespace valdrin::testing
