// Ternary packages and fake models for the ternary diagram tests, and checks
// of a tie line made independently of the diagram routines: fugacities
// through the dispatch, the flash, and the tangent-plane test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "diagrams/ternary.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {

using Comp3 = std::array<double, 3>;

// Real ternaries.
enum class Ternary {
  CPA_WATER_ETHANOL_HEXANE,  // one liquid-liquid gap from the water-hexane edge closing at a plait point
  CPA_WATER_ETHANOL_HEXANE_TWO_EDGES,  // kij 0.05 for ethanol-hexane: the gap runs to the ethanol-hexane edge
  CPA_WATER_HEXANE_METHANE,  // vapour and two liquids: a three-phase triangle inside
  PR_CO2_PROPANE_HEXANE,     // kij 0.25 for CO2-hexane: a gap closing at a plait point
  PR_PROPANE_BUTANE_HEXANE,  // no gap at all (fully miscible liquids)
};
bool load_ternary(Ternary t);

// A three-component regular solution in place of the package's model
// (liquid root only): G^E/RT = 1/2 sum_ij A_ij x_i x_j, so that
// ln phi_i = ln gamma_i. derivative_scale multiplies the composition
// derivatives it returns (1 is exact; other values make every Newton method
// converge only linearly). A three-component package must be set up first
// (the routines check the package's count).
void install_regular_solution(double a12, double a13, double a23, double derivative_scale = 1.0);
void remove_fake_model();
// From now on the fake model answers `calls` more evaluations, then fails
// every one (retroot 0, NaN).
void fail_fake_model_after(long calls);
// Evaluations the fake model was asked for, and those with composition
// derivatives (a test resets them).
extern long fake_model_calls;
extern long fake_model_derivative_calls;
// Binary liquid-liquid split of the symmetric regular solution with
// G^E/RT = A x1 x2: the mole fraction of the rich phase, x, solving
// ln(x / (1 - x)) = A (2x - 1).
double symmetric_split(double A);

// Largest |ln f_i(left) - ln f_i(right)| over the components present in
// both points, each point on its root of lower Gibbs energy; infinity when a
// point cannot be evaluated.
double fugacity_mismatch(double T, double P, const double* a, const double* b);

// Tangent-plane test (TANGENTCHECK, pressure form) of the given phases with
// their fractions; status 1 stable, 2 unstable, 3 the trial is one of the
// phases, -1 not tested.
struct Tangent {
  int32_t status = -1;
  double tm = 0;
  Comp3 trial{};
};
Tangent tangent_check(double T, double P, const std::vector<double>& fractions, const std::vector<Comp3>& phases);

// The flash of a feed through flash_entry: iretc and the phases.
struct Split {
  int32_t iretc = -9, nfas = 0;
  std::vector<Comp3> x;
};
Split flash_feed(double T, double P, const Comp3& z);

// A binary split on the edge where component `absent` (1..3) is 0, from the
// flash of the equimolar feed of the other two; false without two phases.
bool edge_tieline(double T, double P, int absent, diagrams::TieLine& tl);

// Mole fractions of the point p of a tie line: sums to one, none below lo.
bool proper_point(const double* p, double lo = -1e-12);

// Squared distance of two compositions.
double distance2(const double* a, const double* b);

class TernaryTest : public LibraryTest {
 protected:
  ~TernaryTest() override { remove_fake_model(); }
};

}  // namespace valdrin::testing
