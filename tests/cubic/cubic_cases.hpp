// A table of states for the identity tests of the cubic family: gas, liquid
// and near-critical states of 1, 2 and 5 species, with and without
// association, kij(T), HV/NRTL entries, Mathias-Copeman terms and volume
// shifts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cubic_fixture.hpp"

namespace valdrin::testing {

struct CubicCase {
  std::string name;
  CubicPackage pkg;
  std::vector<double> n;
  double T = 0;  // K
  double P = 0;  // Pa
  int reqph = 0;
};

inline void PrintTo(const CubicCase& c, std::ostream* os) { *os << c.name; }

std::vector<CubicCase> cubic_identity_cases();

// Sum of the amounts.
double total(const std::vector<double>& n);
// "name i" or "name i,j" for failure messages.
std::string label(const std::string& name, size_t i, size_t j = 0);
// The case of that name from the table.
CubicCase cubic_case(const std::string& name);

// Results of one cubic_fugacity call.
struct FugacityResult {
  int retroot = 0;
  double Z = 0;
  std::vector<double> lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux;
};
FugacityResult run_fugacity(int jobtype, int reqph, double T, double P, const std::vector<double>& n);

// Results of one cubic_helmholtz call.
struct HelmholtzResult {
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  std::vector<double> FN, FVN, FTN, FNN;
};
HelmholtzResult run_helmholtz(int order, double T, double V, const std::vector<double>& n);

// Total volume (m3) of the root of a fugacity result, before the volume shift.
double root_volume(const FugacityResult& r, double T, double P, const std::vector<double>& n);

}  // namespace valdrin::testing
