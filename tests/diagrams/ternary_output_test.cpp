// The mole fractions TRIANGLEMAP hands out: a rounding-size negative (the
// trace of a zero, such as -2.4e-31 for a component absent on an edge) is
// written as 0, a clearly negative one is left as the sign of a fault, and
// the real diagrams give no negative fraction at all.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "diagrams/ternary_driver.hpp"
#include "api/valdrin.h"
#include "ternary_packages.hpp"

namespace valdrin::testing {
namespace {

using namespace diagrams;

// What the export returns, in its own room.
struct MapOutput {
  int32_t ntri = -9, nreg = -9;
  std::array<double, 30> p1{}, p2{}, p3{};
  std::array<int32_t, 10> index{};
  std::array<double, 600> tl1{}, tl2{};
  // Every fraction the caller may read: the triangles' vertices and the tie lines.
  std::vector<double> fractions() const {
    std::vector<double> v;
    for (int k = 0; k < 3 * ntri; ++k)
      for (const auto* a : {&p1, &p2, &p3}) v.push_back((*a)[static_cast<size_t>(k)]);
    const int nlines = nreg >= 0 && nreg < 10 ? index[static_cast<size_t>(nreg)] - 1 : 0;
    for (int k = 0; k < 3 * nlines; ++k) {
      v.push_back(tl1[static_cast<size_t>(k)]);
      v.push_back(tl2[static_cast<size_t>(k)]);
    }
    return v;
  }
};

MapOutput triangle_map(double T, double P) {
  MapOutput o;
  TRIANGLEMAP(&T, &P, &o.ntri, o.p1.data(), o.p2.data(), o.p3.data(), &o.nreg, o.index.data(), o.tl1.data(),
              o.tl2.data());
  return o;
}

// A tracer whose tie lines and third phases carry the rounding of zeros (of
// either sign, and negative zero) next to one clearly negative fraction.
constexpr double kRealNegative = -1e-9;
void rounding_tracer(double, double, const TieLine&, int, TieLine* buffer, int& end, int& count, double* third) {
  buffer[0] = TieLine{{0.5, 0.5, -2.4e-31}, {-1e-15, 0.3, 0.7}};
  buffer[1] = TieLine{{0.6, 0.4 - kRealNegative, kRealNegative}, {-0.0, 0.2, 0.8}};
  buffer[2] = TieLine{{0.4, 0.6, -TERNARY_ROUNDING_NEGATIVE}, {0.3, 0.7, 2e-31}};
  third[0] = 0.1;
  third[1] = 0.9;
  third[2] = -3e-17;
  count = 3;
  end = REGION_END_THREE_PHASE;
}

class TernaryOutput : public TernaryDriverTest {
 protected:
  ~TernaryOutput() override { ternary_region_tracer = &tieline_region_tracer; }
};

TEST_F(TernaryOutput, RoundingSizeNegativesAreWrittenAsZero) {
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
  ternary_region_tracer = rounding_tracer;
  const MapOutput o = triangle_map(300.0, 1.0);
  ASSERT_GE(o.ntri, 1);
  ASSERT_GE(o.nreg, 1);
  const std::vector<double> v = o.fractions();
  ASSERT_FALSE(v.empty());
  int real_negatives = 0, tiny_positives = 0;
  for (double x : v) {
    EXPECT_FALSE(x < 0.0 && x >= -TERNARY_ROUNDING_NEGATIVE) << x;
    EXPECT_FALSE(x == 0.0 && std::signbit(x)) << "negative zero";
    real_negatives += x == kRealNegative;
    tiny_positives += x == 2e-31;
  }
  // A clearly negative fraction is not hidden, and positive ones stay as they are.
  EXPECT_GT(real_negatives, 0);
  EXPECT_GT(tiny_positives, 0);
  // The triangle's third vertex came with -3e-17 in component 3.
  EXPECT_EQ(o.p3[2], 0.0);
  EXPECT_FALSE(std::signbit(o.p3[2]));
}

// The real diagrams: not one negative fraction, and every point's fractions
// sum to 1.
class TernaryOutputSystems : public TernaryDriverTestWithParam<TernarySystem> {};

TEST_P(TernaryOutputSystems, NoNegativeFraction) {
  const TernarySystem t = GetParam();
  ASSERT_TRUE(load_ternary_system(t));
  const MapOutput o = triangle_map(ternary_temperature(t), ternary_pressure(t));
  ASSERT_GE(o.ntri, 0);
  ASSERT_GE(o.nreg, 0);
  for (double x : o.fractions()) {
    EXPECT_GE(x, 0.0);
    EXPECT_FALSE(std::signbit(x)) << x;
  }
  const int nlines = o.nreg < 10 ? o.index[static_cast<size_t>(o.nreg)] - 1 : 0;
  for (int k = 0; k < nlines; ++k)
    for (const auto* a : {&o.tl1, &o.tl2}) {
      const double* x = a->data() + 3 * k;
      EXPECT_NEAR(x[0] + x[1] + x[2], 1.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, TernaryOutputSystems,
                         ::testing::Values(TernarySystem::CPA_WATER_ETHANOL_HEXANE, TernarySystem::PR_THREE_GAPS,
                                           TernarySystem::PR_MISCIBLE));

}  // namespace
}  // namespace valdrin::testing
