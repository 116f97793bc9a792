// TANGENTCHECK on known cases over the models, the two formulations, reduced
// component sets, the options, the trace file and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/valdrin.h"
#include "library_state.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

using stability::STABILITY_FAILED;
using stability::STABILITY_STABLE;
using stability::STABILITY_UNSTABLE;

class TangentCheck : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

struct KnownCase {
  std::string name;
  int model;
  std::vector<Species> species;
  std::vector<Kij> kij;
  double T, P;
  std::vector<double> z;
  int expected;
};

void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class KnownCases : public TangentCheck, public ::testing::WithParamInterface<KnownCase> {};

std::vector<KnownCase> known_cases() {
  std::vector<KnownCase> cases;
  for (int model : {MODEL_NO_SRK, MODEL_NO_PR, MODEL_NO_CPA, MODEL_NO_PCSAFT}) {
    const std::string m = model_label(model);
    cases.push_back({m + "_pure_methane_gas", model, {methane()}, {}, 300.0, 50.0, {1.0}, STABILITY_STABLE});
    cases.push_back({m + "_pure_butane_liquid", model, {n_butane()}, {}, 300.0, 50.0, {1.0}, STABILITY_STABLE});
    cases.push_back({m + "_methane_butane_two_phase", model, {methane(), n_butane()}, {}, 300.0, 50.0,
                     {0.5, 0.5}, STABILITY_UNSTABLE});
    cases.push_back({m + "_methane_butane_vapour_outside", model, {methane(), n_butane()}, {}, 300.0, 50.0,
                     {0.95, 0.05}, STABILITY_STABLE});
    cases.push_back({m + "_methane_butane_liquid_outside", model, {methane(), n_butane()}, {}, 300.0, 50.0,
                     {0.08, 0.92}, STABILITY_STABLE});
  }
  cases.push_back({"CPA_water_hexane_gap", MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}}, 323.15, 10.0,
                   {0.5, 0.5}, STABILITY_UNSTABLE});
  cases.push_back({"CPA_pure_water", MODEL_NO_CPA, {water()}, {}, 323.15, 10.0, {1.0}, STABILITY_STABLE});
  return cases;
}

TEST_P(KnownCases, StatusAndProofOfTheReportedTrial) {
  const KnownCase& c = GetParam();
  ASSERT_EQ(load_package(c.model, c.species, c.kij), 1);
  const TangentResult r = tangent_check(c.T, c.P, c.z);
  EXPECT_EQ(r.status, c.expected) << "tm " << r.tm << " info " << r.info;
  if (c.expected == STABILITY_UNSTABLE) {
    EXPECT_LT(r.tm, -1e-8);
    EXPECT_NEAR(sum(r.trial), 1.0, 1e-12);
    // The trial is a proof: its tangent-plane distance, evaluated without the
    // stability code, is negative.
    EXPECT_LT(tangent_plane_distance(c.T, c.P, c.z, r.trial), -1e-8);
  } else {
    EXPECT_GE(r.tm, -1e-8);
  }
  // One given phase: its compressibility factor comes back in zphase.
  EXPECT_NEAR(r.zphase[0], zfactor(c.T, c.P, c.z), 1e-10);
  if (c.z.size() == 2) {
    EXPECT_EQ(c.expected == STABILITY_UNSTABLE, scanned_min_tpd(c.T, c.P, c.z, 400) < -1e-8);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, KnownCases, ::testing::ValuesIn(known_cases()),
                         [](const ::testing::TestParamInfo<KnownCase>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
