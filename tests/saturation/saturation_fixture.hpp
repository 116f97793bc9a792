// Packages for the saturation and envelope tests, set up through the frame as
// a host would (so that the exports accept them), and small helpers that
// evaluate the phases of a result independently of the solvers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace valdrin::testing {

enum class Model { SRK, PR, CPA, ECPA, PCSAFT };

const char* model_name(Model m);
inline void PrintTo(Model m, std::ostream* os) { *os << model_name(m); }

// Species by name: "methane", "ethane", "propane", "n-butane", "n-hexane"
// (every model), "nitrogen", "carbon dioxide", "n-decane" (SRK and PR). CPA takes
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

// A test on a package loaded in the test, released after it.
template <class Param>
class PackageTest : public ::testing::TestWithParam<Param> {
 protected:
  void TearDown() override { unload_mixture(); }
};

enum class Kind { BubbleP, DewP, BubbleT, DewT };

struct Point {
  int32_t ierr = -99;
  double T = 0, P = 0;
  std::vector<double> lnK;
};

// One call of the saturation export of that kind: fixed is T for the
// pressure kinds and P for the temperature kinds, guess the value on entry of
// the quantity solved for, nc_override the count passed instead of the feed's.
Point solve(Kind kind, double fixed, const std::vector<double>& z, double guess = 0.0, int32_t nc_override = -1);

}  // namespace valdrin::testing
