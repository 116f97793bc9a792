// Binary packages for the diagram tests, set up through the frame as a host
// would, the two diagram exports called as a host calls them, and checks of a
// diagram point made independently of the diagram routines: equal fugacities
// through the dispatch and the tangent-plane test of the coexisting phases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "library_fixture.hpp"

namespace valdrin::testing {

// The binaries of the tests.
enum class Pair {
  PR_PROPANE_BUTANE,      // zeotropic, both subcritical near room temperature
  PR_METHANE_BUTANE,      // methane supercritical above 191 K
  PR_CO2_ETHANE,          // azeotropic with kij 0.13
  PR_METHANE_NITROGEN,    // both supercritical above 191 K
  CPA_WATER_HEXANE,       // partially miscible liquids
  CPA_ETHANOL_WATER,      // associating, azeotropic
  PCSAFT_METHANE_BUTANE,  // the methane + n-butane pair under PC-SAFT
  SRK_WATER_HEXANE,       // nearly immiscible liquids (kij 0.5): a water-rich liquid with a trace of hexane
  PR_WATER_HEXANE,        // the same pair under PR
};
const char* pair_name(Pair p);
inline void PrintTo(Pair p, std::ostream* os) { *os << pair_name(p); }

// Loads and sets up the pair; true when the package is set up.
bool load_pair(Pair p);

// One diagram as the exports return it.
struct Line {
  std::vector<double> x, w, y;
  int n() const { return static_cast<int>(x.size()); }
};
struct Diagram {
  Line vle1, lle, vle2;
  double x3 = 0, y3 = 0, w3 = 0;
  int32_t nscrit = -9, ires = -9;
  // Raw arrays as written (npmax entries each), to check what lies beyond the counts.
  std::vector<double> raw[9];
};
// ISOTDIAGRAM (isothermal true, fixed = T) or ISOPDIAGRAM (fixed = P).
Diagram run_diagram(bool isothermal, double fixed, double smax = 0.5, int32_t npmax = 100);

// How far a diagram point is from equilibrium and stability. Phase 1 is
// evaluated on its liquid root, phase 2 on the root request reqph2 (-1 on a
// vapour-liquid line, 1 on the liquid-liquid line); components absent from
// a phase are left out of the fugacity comparison.
struct PointCheck {
  bool evaluated = false;
  double dlnf = 0;  // largest |ln f_i(phase 1) - ln f_i(phase 2)|
  double tm = 0;    // tangent-plane distance of the most unstable trial (TANGENTCHECK)
  int32_t tangent_status = 0;
};
PointCheck check_point(double T, double P, double x1, double w1, int reqph2);
// The same with both mole fractions of each phase given (x: phase 1, w:
// phase 2), so that a trace of a component is checked through its own
// amount rather than through 1 minus the other's.
PointCheck check_point(double T, double P, const double* x, const double* w, int reqph2);

// Largest |ln f_i| difference among three phases (mole fractions of
// component 1) at T, P, each on the root of lower Gibbs energy.
double three_phase_mismatch(double T, double P, double xa, double xb, double xc);
// The same for three phases given as both of their mole fractions.
double three_phase_mismatch(double T, double P, const double (&phases)[3][2]);

class DiagramTest : public LibraryTest {};
template <class P>
class DiagramTestWithParam : public LibraryTestWithParam<P> {};

}  // namespace valdrin::testing
