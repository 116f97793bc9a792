// TANGENTCHECK reads each given phase composition as amounts of any scale:
// a column that does not sum to one describes the phase of its mole
// fractions, and the verdict, tm, trial and compressibility factors are those
// of the normalised column, in both forms of the test and for several given
// phases of different scales.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

using stability::STABILITY_FAILED;
using stability::STABILITY_STABLE;
using stability::STABILITY_UNSTABLE;

std::vector<double> scaled(std::vector<double> v, double s) {
  for (double& x : v) x *= s;
  return v;
}

struct ScaleCase {
  const char* what;
  std::vector<double> frac;
  std::vector<std::vector<double>> comp;  // mole fractions of each given phase
  std::vector<double> scale;              // factor of each column as given to the test
  int expected;                           // status of the normalised columns
};

class UnnormalisedPhases : public LibraryTestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_EQ(load_package(GetParam(), {methane(), n_butane()}), 1); }
};

TEST_P(UnnormalisedPhases, ColumnsAreReadAsMoleFractions) {
  const double T = 300.0, P = 50.0;
  const TangentResult feed = tangent_check(T, P, {0.5, 0.5});
  ASSERT_EQ(feed.status, STABILITY_UNSTABLE);
  const std::vector<ScaleCase> cases = {
      {"(1, 2) for (1/3, 2/3)", {1.0}, {{1.0 / 3.0, 2.0 / 3.0}}, {3.0}, STABILITY_UNSTABLE},
      {"unstable feed in micromoles", {1.0}, {{0.5, 0.5}}, {1e-6}, STABILITY_UNSTABLE},
      {"stable vapour in large amounts", {1.0}, {{0.95, 0.05}}, {40.0}, STABILITY_STABLE},
      {"stable liquid at half scale", {2.0}, {{0.08, 0.92}}, {0.5}, STABILITY_STABLE},
      {"two phases of their own scales", {0.5, 0.5}, {{0.5, 0.5}, feed.trial}, {3.0, 0.1}, -99},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<double>> given;
    for (size_t k = 0; k < c.comp.size(); ++k) given.push_back(scaled(c.comp[k], c.scale[k]));
    const TangentResult ref = tangent_check(0, T, P, c.frac, c.comp);
    const TangentResult r = tangent_check(0, T, P, c.frac, given);
    if (c.expected != -99) {
      EXPECT_EQ(ref.status, c.expected) << "tm " << ref.tm;
    } else {
      EXPECT_NE(ref.status, STABILITY_FAILED);
    }
    EXPECT_EQ(r.status, ref.status) << "tm " << r.tm << " for " << ref.tm;
    EXPECT_NEAR(r.tm, ref.tm, 1e-9 * std::fabs(ref.tm) + 1e-12);
    ASSERT_EQ(r.zphase.size(), ref.zphase.size());
    for (size_t k = 0; k < r.zphase.size(); ++k) EXPECT_NEAR(r.zphase[k], ref.zphase[k], 1e-9);
    if (ref.status == STABILITY_UNSTABLE) {
      EXPECT_NEAR(r.zy, ref.zy, 1e-9);
      for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(r.trial[i], ref.trial[i], 1e-9);
      // The reported trial proves the verdict against the feed the phases make.
      std::vector<double> z(2, 0.0);
      double total = 0.0;
      for (size_t k = 0; k < c.frac.size(); ++k) total += c.frac[k];
      for (size_t k = 0; k < c.frac.size(); ++k)
        for (size_t i = 0; i < 2; ++i) z[i] += c.frac[k] * c.comp[k][i] / total;
      if (c.frac.size() == 1) {
        EXPECT_LT(tangent_plane_distance(T, P, z, r.trial), -1e-8);
      }
    }
  }
}

// The volume form: the amount and volume of the phase set its density, and
// the composition, written in any scale, only which phase it is.
TEST_P(UnnormalisedPhases, VolumeFormReadsTheColumnAsMoleFractions) {
  const double T = 300.0, P = 50.0;
  for (const std::vector<double>& z : {std::vector<double>{1.0 / 3.0, 2.0 / 3.0}, {0.95, 0.05}}) {
    const double V = 2.0 * zfactor(T, P, z) * frame::R_CM3_BAR * T / P;
    const TangentResult ref = tangent_check(1, T, 0.0, {2.0}, {z}, {V});
    const TangentResult r = tangent_check(1, T, 0.0, {2.0}, {scaled(z, 7.0)}, {V});
    ASSERT_NE(ref.status, STABILITY_FAILED);
    EXPECT_EQ(r.status, ref.status);
    EXPECT_NEAR(r.P, P, 1e-8 * P);
    EXPECT_NEAR(r.tm, ref.tm, 1e-9 * std::fabs(ref.tm) + 1e-12);
  }
}

// A column that cannot be normalised is refused, never called stable.
TEST_P(UnnormalisedPhases, AColumnWithoutAFiniteSumIsRefused) {
  for (const std::vector<double>& comp :
       {std::vector<double>{0.0, 0.0}, {1e308, 1e308}, {std::nan(""), 1.0}}) {
    const TangentResult r = tangent_check(0, 300.0, 50.0, {1.0}, {comp});
    EXPECT_EQ(r.status, STABILITY_FAILED) << comp[0] << ", " << comp[1];
    EXPECT_TRUE(std::isnan(r.tm));
  }
}

INSTANTIATE_TEST_SUITE_P(Models, UnnormalisedPhases,
                         ::testing::Values(MODEL_NO_SRK, MODEL_NO_PR, MODEL_NO_CPA, MODEL_NO_PCSAFT),
                         [](const ::testing::TestParamInfo<int>& i) { return model_label(i.param); });

}  // namespace
}  // namespace valdrin::testing
