// Robustness grids over hard regions: the methane + n-butane critical region
// and the water + n-hexane liquid-liquid region. Every answer is checked
// against a flash-free, independent judge: a dense scan of the tangent-plane
// distance over trial compositions. Counted: failures (no test made), wrong
// proofs (an unstable verdict whose trial has no negative distance) and
// misses (a feed the scan proves unstable reported stable).
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "library_state.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

struct Grid {
  std::string name;
  int model;
  std::vector<Species> species;
  std::vector<Kij> kij;
  std::vector<double> T, P, z1;
  int scan_points;
};

void PrintTo(const Grid& g, std::ostream* os) { *os << g.name; }

std::vector<double> range(double lo, double hi, int n) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(lo + (hi - lo) * k / (n - 1));
  return v;
}

class RobustnessGrid : public ::testing::TestWithParam<Grid> {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
};

TEST_P(RobustnessGrid, NoFailureNoWrongVerdict) {
  const Grid& g = GetParam();
  ASSERT_EQ(load_package(g.model, g.species, g.kij), 1);
  int points = 0, failures = 0, wrong = 0, missed = 0, unstable = 0;
  for (double T : g.T)
    for (double P : g.P)
      for (double z1 : g.z1) {
        const std::vector<double> z = {z1, 1.0 - z1};
        ++points;
        const TangentResult r = tangent_check(T, P, z);
        if (r.status == stability::STABILITY_FAILED || !std::isfinite(r.tm)) {
          ++failures;
          continue;
        }
        const double scan = scanned_min_tpd(T, P, z, g.scan_points);
        if (r.status == stability::STABILITY_UNSTABLE) {
          ++unstable;
          const double proof = tangent_plane_distance(T, P, z, r.trial);
          if (!(proof < 0.0)) {
            ++wrong;
            ADD_FAILURE() << "no proof at T " << T << " P " << P << " z1 " << z1 << ": " << proof;
          }
        } else if (scan < -1e-5) {
          ++missed;
          ADD_FAILURE() << "missed at T " << T << " P " << P << " z1 " << z1 << ": scan " << scan << " tm " << r.tm;
        }
      }
  std::cout << g.name << ": " << points << " points, " << unstable << " unstable, " << failures << " failures, "
            << wrong << " wrong proofs, " << missed << " missed\n";
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(missed, 0);
}

std::vector<Grid> grids() {
  return {
      {"PR_methane_butane_critical_region", MODEL_NO_PR, {methane(), n_butane()}, {},
       range(300.0, 405.0, 8), range(10.0, 150.0, 15), range(0.05, 0.95, 10), 300},
      {"PCSAFT_methane_butane_critical_region", MODEL_NO_PCSAFT, {methane(), n_butane()}, {},
       range(300.0, 400.0, 6), range(20.0, 140.0, 7), range(0.1, 0.9, 9), 250},
      {"CPA_water_hexane_liquid_liquid", MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}},
       range(290.0, 450.0, 5), {1.0, 5.0, 20.0, 60.0}, {0.001, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999}, 300},
  };
}

INSTANTIATE_TEST_SUITE_P(Regions, RobustnessGrid, ::testing::ValuesIn(grids()),
                         [](const ::testing::TestParamInfo<Grid>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
