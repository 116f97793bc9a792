// Packages for the saturation and envelope tests, set up through the frame as
// a host would (so that the exports accept them), and small helpers that
// evaluate the phases of a result independently of the solvers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace valdrin::testing {

enum class Model { SRK, PR, CPA, ECPA, PCSAFT };

const char* model_name(Model m);

// Species by name: "methane", "ethane", "propane", "n-butane", "n-hexane"
// (every model), "nitrogen", "carbon dioxide" (SRK and PR). CPA takes
// water and methanol whatever the names; eCPA takes water and NaCl.
// Returns true when the package is set up.
bool load_mixture(Model model, const std::vector<std::string>& names);
// Releases the package and restores the library's defaults.
void unload_mixture();

// The natural gas of the envelope tests (5 components) and its feed.
std::vector<std::string> natural_gas_species();
std::vector<double> natural_gas_feed();

struct PhaseState {
  int32_t retroot = 0;
  double Z = 0;
  std::vector<double> lnphi, dlnphidn, dlnphidT, dlnphidP;
};

// One phase through the dispatch at jobtype 4.
PhaseState phase(int reqph, double T, double P, const std::vector<double>& n);

// Largest |ln(x_i phi_i^L) - ln(y_i phi_i^V)| over components with positive
// amounts in both phases (x and y of any scale; they are normalised here),
// and the two root indicators.
double fugacity_mismatch(double T, double P, const std::vector<double>& x, const std::vector<double>& y,
                         int32_t* root_l = nullptr, int32_t* root_v = nullptr);

}  // namespace valdrin::testing
