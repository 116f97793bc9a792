// Ternary packages for the ternary diagram tests, and checks of a ternary
// result made through the dispatch and the flash independently of the
// diagram routines.
#pragma once

#include <array>
#include <ostream>

#include "library_fixture.hpp"

namespace valdrin::testing {

enum class TernarySystem {
  CPA_WATER_ETHANOL_HEXANE,  // one liquid-liquid gap from the water-hexane edge, closing at a plait point
  PR_THREE_GAPS,             // three mutually immiscible liquids (large kij): a three-phase triangle
  PR_MISCIBLE,               // propane, n-butane, n-hexane: fully miscible liquids
};
const char* ternary_name(TernarySystem t);
inline void PrintTo(TernarySystem t, std::ostream* os) { *os << ternary_name(t); }

// Loads and sets up the package; true when it is set up.
bool load_ternary_system(TernarySystem t);
// The same without resetting the library first: the process-wide state of
// earlier calls stays as they left it.
bool reload_without_reset(TernarySystem t);
// Propane and n-butane with Peng-Robinson, set up: a package that is not ternary.
bool load_binary();
// The temperature [K] and pressure [bar] at which the tests take its diagram.
double ternary_temperature(TernarySystem t);
double ternary_pressure(TernarySystem t);

using Composition = std::array<double, 3>;

// ln(x_i phi_i) of a composition at T, P on the root of lower Gibbs
// energy; false when it could not be evaluated.
bool ln_fugacities(double T, double P, const Composition& x, Composition& lnf);
// Largest |ln f_i(a) - ln f_i(b)| over the components present in either
// phase (a mole fraction above 1e-12; one of 0 in one phase only is an
// infinite mismatch); roundoff traces in both phases carry no ln f.
double largest_lnf_difference(double T, double P, const Composition& a, const Composition& b);

// The flash of a feed (the package's three components) as ISOSPLIT returns it.
struct FlashResult {
  int32_t iretc = -99, nfas = 0;
  std::array<double, 5> beta{};
  std::array<Composition, 5> x{};
};
FlashResult flash(double T, double P, const Composition& z);

class TernaryDriverTest : public LibraryTest {};
template <class P>
class TernaryDriverTestWithParam : public LibraryTestWithParam<P> {};

}  // namespace valdrin::testing
