// Packages for the interfacial-tension tests (through the saturation tests'
// loader) with influence parameters, and one call of CAPILLARY with its
// results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "saturation_fixture.hpp"

namespace valdrin::testing {

// Loads the package and gives component i the influence parameter c0[i]
// (J m5 mol-2), then sets the package up again. True when it is set up.
bool load_with_influence(Model model, const std::vector<std::string>& names, const std::vector<double>& c0);

// PC-SAFT water (2B) and n-hexane with their critical constants and molar
// masses, and the influence parameters given (J m5 mol-2); the package is
// released first. True when it is set up.
bool load_water_hexane(double c_water, double c_hexane);

struct Tension {
  int32_t ierr = -999;
  double st = 0, P = 0;
  int32_t npcal = -1;
  std::vector<double> denpath;  // (nc + 1) x npmax, column-major

  double z(int k) const { return denpath[static_cast<size_t>(k - 1) * stride]; }
  double rho(int i, int k) const { return denpath[static_cast<size_t>(k - 1) * stride + i]; }
  size_t stride = 1;
};

// One CAPILLARY call; the default npmax is the one each method needs.
Tension capillary(double T, double P, const std::vector<double>& n, int32_t iopt, int32_t npmax = 0);

inline constexpr int32_t kMethods[] = {0, 1, 10, 11, 20};
const char* method_name(int32_t iopt);

}  // namespace valdrin::testing
