#include "ecpa_cases.hpp"

#include "cubic/cubic_state.hpp"

namespace valdrin::testing {

std::vector<EcpaCase> ecpa_cases() {
  std::vector<EcpaCase> cases;
  // Two mol/kg NaCl at room conditions; a dilute solution above the boiling
  // point of water at 1 bar.
  cases.push_back({"nacl_2molal", water_nacl(), {55.5093, 2.0}, 298.15, 1e5});
  cases.push_back({"nacl_dilute_hot", water_nacl(), {55.5093, 0.05}, 393.15, 5e5});
  // Water-methanol with two salts (one species shared).
  cases.push_back({"methanol_two_salts", water_methanol_two_salts(), {0.7, 0.25, 0.03, 0.02}, 323.15, 2e5});
  return cases;
}

double ecpa_root_volume(double Z_species, double T, double P, const std::vector<double>& n_species) {
  double n_tot = 0.0, C = 0.0;
  for (size_t i = 0; i < n_species.size(); ++i) {
    n_tot += n_species[i];
    C += cubic::cubic_peneloux[i] * n_species[i];
  }
  const double Z_raw = Z_species - P * C / (n_tot * R_GAS * T);
  return Z_raw * n_tot * R_GAS * T / P;
}

}  // namespace valdrin::testing
