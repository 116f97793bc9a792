// Vapour pressures from an equal-fugacity loop with the published dispersion
// constants and the published pure-component parameters, against experiment.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

struct Saturation {
  Species species;
  double T;
  double P_experiment;  // bar
  double tolerance;     // relative
};

void PrintTo(const Saturation& s, std::ostream* os) { *os << s.species.name << " at " << s.T << " K"; }

// Successive substitution on P = P exp(ln phi_L - ln phi_V).
double vapour_pressure(double T, double P) {
  const std::vector<double> n{1.0};
  for (int it = 0; it < 200; ++it) {
    const Fugacity liquid = fugacity(1, 1, T, P, n);
    const Fugacity vapour = fugacity(1, -1, T, P, n);
    EXPECT_EQ(liquid.retroot, 1);
    EXPECT_EQ(vapour.retroot, 1);
    const double d = liquid.lnphi[0] - vapour.lnphi[0];
    P *= std::exp(d);
    if (std::abs(d) < 1e-11) return P;
  }
  ADD_FAILURE() << "no convergence at T = " << T;
  return P;
}

class VapourPressure : public ::valdrin::testing::LibraryTestWithParam<Saturation> {
 protected:
  void TearDown() override { release_package(); }
};

TEST_P(VapourPressure, AgreesWithExperiment) {
  const Saturation& s = GetParam();
  ASSERT_TRUE(setup_package(400, {s.species}));
  const double P = vapour_pressure(s.T, 0.8 * s.P_experiment);
  EXPECT_NEAR(P, s.P_experiment, s.tolerance * s.P_experiment) << s.species.name << " at " << s.T << " K";
  // At saturation both phases have the same fugacity and differ in density.
  const Fugacity liquid = fugacity(1, 1, s.T, P, {1.0});
  const Fugacity vapour = fugacity(1, -1, s.T, P, {1.0});
  EXPECT_NEAR(liquid.lnphi[0], vapour.lnphi[0], 1e-10);
  EXPECT_LT(liquid.Z, 0.2 * vapour.Z);
}

INSTANTIATE_TEST_SUITE_P(
    PublishedParameters, VapourPressure,
    ::testing::Values(Saturation{METHANE, 150.0, 10.4, 0.01}, Saturation{PROPANE, 300.0, 9.99, 0.01},
                      Saturation{HEXANE, 298.15, 0.202, 0.01}, Saturation{WATER, 373.15, 1.01325, 0.03},
                      Saturation{METHANOL, 337.85, 1.01325, 0.03}),
    [](const ::testing::TestParamInfo<Saturation>& p) {
      std::string name = p.param.species.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
}  // namespace valdrin::saft::test
