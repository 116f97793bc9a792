// Nearly pure feeds (one component at 0.999 or more) at states inside their
// narrow two-phase band between dew and bubble point, where a phase of nearly
// the feed's composition forms on the feed's other root. The packages are
// the fixture files near_pure_pr.dat (PR methane / n-butane / n-decane),
// near_pure_pcsaft.dat (PC-SAFT, the same components) and near_pure_cpa.dat
// (CPA water / methane / n-butane).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "library_fixture.hpp"

namespace valdrin::testing {

enum class NearPurePackage { Pr, PcSaft, Cpa };

// The fixture file of a package.
const char* near_pure_file(NearPurePackage p);

// Reads the package's fixture file with SETUPPPKG_FROMFILE; true when it is
// set up.
bool load_near_pure_package(NearPurePackage p);

// A table test whose rows each name a package (a member `package`): the
// row's package is loaded before the test, from the library as it is at
// load, and released after it.
template <class Row>
class NearPurePackageTest : public LibraryTestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_TRUE(load_near_pure_package(this->GetParam().package)); }
};

struct BandState {
  std::string name;
  NearPurePackage package;
  double T, P;            // K, bar
  std::vector<double> z;  // mole fractions, in the package's order
};
inline void PrintTo(const BandState& s, std::ostream* os) { *os << s.name; }

// States inside the band, each of a feed that an independent test finds
// unstable there (a trial more than 1e-6 below its tangent plane): heavy
// traces in a light main component and light traces in a heavy one, under
// each package; one with a trace of 1.6e-9, whose two phases lie within
// 2e-6 of each other in composition; one near the main component's critical
// point, where the pure component has only one root.
std::vector<BandState> band_states();

// Nearly pure liquids just below their bubble pressure, at states where the
// vapour of equilibrium holds less than 1e-10 of the feed (a light trace
// whose K-value runs to 1e6 leaves the liquid as that vapour): water with
// n-butane, with methane and with both under CPA, n-decane with methane
// under PC-SAFT; and n-decane with methane under PR at 2.5 mbar, whose
// vapour holds 6e-9 of the feed. An independent test finds each feed
// unstable (a trial more than 1e-6 below its tangent plane).
std::vector<BandState> bubble_edge_states();

}  // namespace valdrin::testing
