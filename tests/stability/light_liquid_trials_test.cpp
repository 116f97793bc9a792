// TANGENTCHECK on phase sets that miss the methane-rich liquid near
// methane's critical point (PR methane, CO2, H2S, n-hexadecane and water):
// the sets the flash once returned, three liquids, a vapour of 0.986
// methane with three liquids, or a vapour of 0.978 methane with two
// liquids, against whose plane a liquid of about 0.9 methane lies 5.7e-4 to
// 7.8e-3 below. The test's vapour-like trials end at a vapour above the
// plane, or at the vapour of the set; in both its forms the test must still
// find the liquid. The verdict is judged on its own: the distance of the returned
// trial against the largest phase, evaluated here through FUGACITY, lies
// below the plane, and the trial is a liquid of about 0.9 methane.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

// cm3 bar / (mol K), the gas constant with which the volume form reads the
// phase volumes: a liquid's pressure moves with its volume by 1/(kappa P),
// and another constant would test the phases off P.
constexpr double kR = frame::R_CM3_BAR;

struct PhaseSet {
  std::string name;
  double T, P;
  std::vector<double> beta;
  std::vector<std::vector<double>> x;
};
void PrintTo(const PhaseSet& s, std::ostream* os) { *os << s.name; }

std::vector<PhaseSet> sets() {
  return {
      // Options 1 to 4 at 189.5 K: an n-hexadecane-bearing liquid, an
      // H2S-rich liquid and water; the liquid 3.1e-3 below.
      {"three_liquids_189_5K", 189.54719020423738, 39.877091738139548,
       {0.211930176, 0.725451993, 0.062617831},
       {{0.657773287, 0.00728771942, 0.252211033, 0.0827278117, 1.48139562e-07},
        {0.126328826, 0.006198478, 0.867266557, 4.18651059e-07, 0.000205719681},
        {1.36286312e-12, 4.00219158e-09, 2.86627674e-05, 1.34014306e-137, 0.999971333}}},
      // The same at 191.7 K with water the largest phase; the liquid 3.6e-3
      // below.
      {"three_liquids_water_largest_191_7K", 191.68613913616699, 41.231812110396703,
       {0.339040242, 0.130959378, 0.53000038},
       {{0.705759225, 0.0331916491, 0.231115931, 0.0299329197, 2.75346513e-07},
        {0.141474365, 0.0298522039, 0.828484067, 1.25861076e-06, 0.000188105002},
        {1.98172914e-12, 2.14578521e-08, 3.267723e-05, 1.8364967e-135, 0.999967301}}},
      // Every option at 184.3 K: the vapour of 0.986 methane in the liquid's
      // place; the liquid 5.7e-4 below.
      {"vapour_and_three_liquids_184_3K", 184.30805476550745, 33.622456634675238,
       {0.0296155947, 0.158899598, 0.294056935, 0.517427872},
       {{0.985793998, 0, 0.0142059947, 1.58120553e-12, 7.03593991e-09},
        {0.657118402, 0, 0.233841946, 0.109039594, 5.787513e-08},
        {0.111480879, 0, 0.888343491, 1.04201035e-07, 0.000175525832},
        {4.9952932e-13, 0, 1.9431577e-05, 3.38474475e-143, 0.999980568}}},
      // Options -1 to 4 at 188.5 K: a vapour of 0.978 methane, a liquid of
      // 0.707 methane and water, the vapour a phase of the set; the liquid
      // 7.8e-3 below.
      {"vapour_and_two_liquids_188_5K", 188.49264055427869, 37.957382250746953,
       {0.314497057, 0.386015093, 0.299487851},
       {{0.97763175, 0.00425522841, 0.0181130073, 1.49209667e-11, 1.40696222e-08},
        {0.706839025, 0.017686221, 0.229315159, 0.0461594438, 1.50930564e-07},
        {1.11655358e-12, 8.7052364e-09, 2.61279602e-05, 9.72952889e-139, 0.999973863}}},
  };
}

class LightLiquidTrials : public LibraryTestWithParam<PhaseSet> {
 protected:
  void SetUp() override {
    LibraryTestWithParam<PhaseSet>::SetUp();
    const std::string file = fixture_path("multiphase_pr5.dat");
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ASSERT_EQ(ierr, 0);
  }

  // The returned trial is the methane-rich liquid, below the plane of the
  // largest phase by the distance evaluated here.
  void expect_the_light_liquid(const TangentResult& r) const {
    const PhaseSet& s = GetParam();
    EXPECT_EQ(r.status, stability::STABILITY_UNSTABLE);
    ASSERT_EQ(r.trial.size(), 5u);
    std::vector<double> y = r.trial;
    double sum = 0.0;
    for (double v : y) sum += v;
    ASSERT_GT(sum, 0.0);
    for (double& v : y) v /= sum;
    const size_t largest = static_cast<size_t>(std::max_element(s.beta.begin(), s.beta.end()) - s.beta.begin());
    EXPECT_LT(tangent_plane_distance(s.T, s.P, s.x[largest], y), -1e-4);
    EXPECT_GT(y[0], 0.85);
    EXPECT_LT(y[0], 0.95);
    EXPECT_LT(zfactor(s.T, s.P, y, 1), 0.25);
  }
};

TEST_P(LightLiquidTrials, ThePressureFormFindsTheLiquid) {
  const PhaseSet& s = GetParam();
  expect_the_light_liquid(tangent_check(0, s.T, s.P, s.beta, s.x));
}

TEST_P(LightLiquidTrials, TheVolumeFormFindsTheLiquid) {
  const PhaseSet& s = GetParam();
  std::vector<double> volume;
  for (size_t k = 0; k < s.x.size(); ++k) volume.push_back(zfactor(s.T, s.P, s.x[k]) * kR * s.T * s.beta[k] / s.P);
  const TangentResult r = tangent_check(1, s.T, s.P, s.beta, s.x, volume);
  expect_the_light_liquid(r);
}

INSTANTIATE_TEST_SUITE_P(Sets, LightLiquidTrials, ::testing::ValuesIn(sets()),
                         [](const ::testing::TestParamInfo<PhaseSet>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
