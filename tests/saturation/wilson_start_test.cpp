// The Wilson start estimates of the saturation solvers on the critical data
// of a package: the K-factors' derivatives against finite differences, the
// start pressure and temperature against the conditions they solve
// (sum z K = sum z for a bubble point, sum z / K = sum z for a dew point),
// the closed-form Wilson vapour pressure of a pure component, the refused
// estimate and the floor of the incipient phase.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "saturation/saturation_codes.hpp"
#include "saturation/wilson_start.hpp"
#include "saturation_fixture.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;

class WilsonStart : public PackageTest<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(load_mixture(Model::PR, {"methane", "propane", "n-hexane"})); }
  static constexpr int nc = 3;

  // sum z f - sum z with f = K (bubble) or 1/K (dew), relative to sum z.
  static double condition(double T, double P, const std::vector<double>& z, bool dew) {
    std::vector<double> K(nc);
    int status = -1;
    wilson_k_factors(nc, T, P, K.data(), status, nullptr, nullptr, dew);
    EXPECT_EQ(status, SATURATION_OK);
    double s = 0.0, f = 0.0;
    for (int i = 0; i < nc; ++i) {
      s += z[static_cast<size_t>(i)];
      f += z[static_cast<size_t>(i)] * K[static_cast<size_t>(i)];
    }
    return f / s - 1.0;
  }
};

TEST_F(WilsonStart, KFactorDerivativesMatchFiniteDifferences) {
  for (bool dew : {false, true}) {
    for (double T : {150.0, 320.0}) {
      const double P = 7.0, h = 1e-5 * T;
      std::vector<double> K(nc), dKdT(nc), dKdu(nc), Kp(nc), Km(nc), inverse(nc);
      int status = -1;
      wilson_k_factors(nc, T, P, K.data(), status, dKdT.data(), dKdu.data(), dew);
      wilson_k_factors(nc, T + h, P, Kp.data(), status);
      wilson_k_factors(nc, T - h, P, Km.data(), status);
      if (dew)
        for (int i = 0; i < nc; ++i) Kp[i] = 1.0 / Kp[i], Km[i] = 1.0 / Km[i];
      wilson_k_factors(nc, T, P, inverse.data(), status, nullptr, nullptr, !dew);
      for (int i = 0; i < nc; ++i) {
        const double fd = (Kp[i] - Km[i]) / (2.0 * h);
        EXPECT_NEAR(dKdT[i], fd, 1e-6 * std::fabs(fd)) << dew << " " << T << " " << i;
        EXPECT_NEAR(dKdu[i], -T * T * dKdT[i], 1e-12 * std::fabs(dKdu[i]));  // du = -dT / T^2
        EXPECT_NEAR(K[i] * inverse[i], 1.0, 1e-15);  // the dew form is the reciprocal
      }
    }
  }
}

TEST_F(WilsonStart, StartPressureAndTemperatureSolveTheirConditions) {
  const std::vector<double> z = {0.5, 0.3, 0.2}, scaled = {5.0, 3.0, 2.0};
  for (bool dew : {false, true}) {
    for (double T : {250.0, 330.0}) {
      const double P = wilson_start_pressure(nc, T, z.data(), dew);
      EXPECT_NEAR(condition(T, P, z, dew), 0.0, 1e-13) << dew << " " << T;
      EXPECT_NEAR(wilson_start_pressure(nc, T, scaled.data(), dew) / P, 1.0, 1e-14);
    }
    for (double P : {1.0, 20.0}) {
      double T = -1.0;
      int status = -1;
      wilson_start_temperature(nc, T, P, z.data(), status, dew);
      ASSERT_EQ(status, SATURATION_OK) << dew << " " << P;
      EXPECT_NEAR(condition(T, P, z, dew), 0.0, 1e-5) << dew << " " << P;
      // The pressure at that temperature is P again.
      EXPECT_NEAR(wilson_start_pressure(nc, T, z.data(), dew) / P, 1.0, 1e-5);
    }
  }
}

// For a pure component both forms are the Wilson vapour pressure
// P = pc exp(a (1 - tc/T)), a = 5.373 (1 + omega), whose inverse
// T = tc / (1 - ln(P/pc)/a) is the start temperature.
TEST_F(WilsonStart, PureComponentGivesTheWilsonVapourPressure) {
  for (int c = 1; c <= nc; ++c) {
    std::vector<double> z(nc, 0.0);
    z[static_cast<size_t>(c - 1)] = 2.0;
    double tc, pc, omega;
    wilson_critical_data(c, tc, pc, omega);
    const double a = WILSON_CONSTANT * (1.0 + omega), T = 0.8 * tc;
    const double p_sat = pc * std::exp(a * (1.0 - tc / T));
    EXPECT_NEAR(wilson_start_pressure(nc, T, z.data()) / p_sat, 1.0, 1e-14) << c;
    EXPECT_NEAR(wilson_start_pressure(nc, T, z.data(), true) / p_sat, 1.0, 1e-14) << c;
    for (bool dew : {false, true}) {
      double Ts = -1.0;
      int status = -1;
      wilson_start_temperature(nc, Ts, p_sat, z.data(), status, dew);
      EXPECT_EQ(status, SATURATION_OK);
      EXPECT_NEAR(Ts / T, 1.0, 1e-9) << c << " " << dew;
      EXPECT_NEAR(wilson_mixture_temperature(nc, p_sat, z.data()) / T, 1.0, 1e-12) << c;
    }
    // At or above pc exp(a) no temperature gives that vapour pressure: the
    // estimate is refused and handed back as it came out.
    double Ts = 0.0;
    int status = -1;
    wilson_start_temperature(nc, Ts, 2.0 * pc * std::exp(a), z.data(), status);
    EXPECT_EQ(status, SATURATION_NOT_FOUND) << c;
    EXPECT_FALSE(Ts >= 0.001 && Ts <= 1e6) << Ts;
  }
}

TEST(WilsonIncipient, PhaseFromLnKWithTheNonvolatileFloor) {
  const double z[4] = {0.5, 0.25, 0.2, 0.05};
  const double lnK[4] = {1.0, -2.0, -200.0, -200.0001};
  double w[4], d[4];
  incipient_composition(4, z, lnK, w);
  incipient_composition(4, z, lnK, d, true);
  EXPECT_DOUBLE_EQ(w[0], 0.5 * std::exp(1.0));
  EXPECT_DOUBLE_EQ(w[1], 0.25 * std::exp(-2.0));
  EXPECT_DOUBLE_EQ(d[0], 0.5 * std::exp(-1.0));
  EXPECT_DOUBLE_EQ(d[1], 0.25 * std::exp(2.0));
  EXPECT_DOUBLE_EQ(w[2], 0.2 * std::exp(-200.0));  // -200 itself is not floored
  EXPECT_EQ(w[3], 1e-100);
  EXPECT_EQ(d[3], 1e-100);
}

}  // namespace
}  // namespace valdrin::testing
