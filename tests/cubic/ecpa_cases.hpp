// States of eCPA packages for the identity tests: aqueous NaCl, and water +
// methanol with NaCl and KCl, at the liquid root and at a dilute volume, as
// user amounts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cubic_cases.hpp"
#include "ecpa_fixture.hpp"

namespace valdrin::testing {

struct EcpaCase {
  std::string name;
  EcpaPackage pkg;
  std::vector<double> n_user;
  double T = 0;  // K
  double P = 0;  // Pa
};

inline void PrintTo(const EcpaCase& c, std::ostream* os) { *os << c.name; }

std::vector<EcpaCase> ecpa_cases();

// Total volume (m3) of the species-level root of a fugacity result (Z and
// the species amounts), before the volume shift.
double ecpa_root_volume(double Z_species, double T, double P, const std::vector<double>& n_species);

inline double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}


}  // namespace valdrin::testing
