// The steps of the envelope tracer on their own: the phase compositions of
// a set of variables (material balance and K-factors), the cubic
// prediction, the clamp, the Newton step on linear systems (one step solves
// them; the sensitivity solves J dX/dS = e) and the Wilson start against an
// independent bisection of the Wilson bubble and dew conditions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "saturation/envelope.hpp"
#include "saturation/saturation_options.hpp"
#include "saturation/wilson_start.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;

TEST(EnvelopeSteps, PhaseCompositionsKeepTheMaterialBalance) {
  const std::array<double, 3> z = {0.6, 0.3, 0.1};
  const std::array<double, 3> lnK = {1.7, -0.4, -3.2};
  for (double beta : {0.0, 0.35, 1.0}) {
    const std::array<double, 6> X = {lnK[0], lnK[1], lnK[2], std::log(250.0), std::log(12.5), beta};
    std::array<double, 3> x{}, y{}, K{};
    double T = 0, P = 0, b = -1;
    envelope_phase_compositions(3, T, P, x.data(), y.data(), z.data(), b, X.data(), K.data());
    EXPECT_DOUBLE_EQ(T, 250.0);
    EXPECT_DOUBLE_EQ(P, 12.5);
    EXPECT_EQ(b, beta);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR((1.0 - beta) * x[i] + beta * y[i], z[i], 1e-15) << beta << " " << i;
      EXPECT_NEAR(y[i] / x[i], std::exp(lnK[i]), 1e-14 * std::exp(lnK[i]));
      EXPECT_DOUBLE_EQ(K[i], std::exp(lnK[i]));
    }
    // The feed is the liquid of a bubble point and the vapour of a dew point.
    for (size_t i = 0; i < 3; ++i) {
      if (beta == 0.0) {
        EXPECT_EQ(x[i], z[i]);
      }
      if (beta == 1.0) {
        EXPECT_NEAR(y[i], z[i], 1e-14 * z[i]);  // K (z / (K + 1 - 1))
      }
    }
  }
}

TEST(EnvelopeSteps, PredictionIsTheCubicOfEachVariable) {
  const int nc = 2;
  // C1..C4 of the four variables (two ln K, ln T, ln P).
  const std::array<double, 16> cubic = {0.5, -1.0, 0.25, 0.125, -2.0, 0.5, 0.0, -0.75,
                                        5.5, 0.1,  -0.02, 0.003, 3.0, 0.3, 0.04, 0.0};
  for (double s : {0.0, 0.3, -1.7}) {
    std::array<double, 5> X = {9, 9, 9, 9, 0.42};
    envelope_predict(nc, cubic.data(), X.data(), s);
    for (int j = 0; j < nc + 2; ++j) {
      const double* c = &cubic[static_cast<size_t>(4 * j)];
      const double expected = c[0] + c[1] * s + c[2] * s * s + c[3] * s * s * s;
      EXPECT_NEAR(X[static_cast<size_t>(j)], expected, 1e-14 * (1.0 + std::fabs(expected))) << s << " " << j;
    }
    EXPECT_EQ(X[4], 0.42);  // beta is not a predicted variable
  }
}

TEST(EnvelopeSteps, ClampKeepsTheSignAndTheBound) {
  struct Case {
    double a, b, expected;
  };
  const Case cases[] = {{0.5, 1.0, 0.5}, {-0.5, 1.0, -0.5}, {1.0, 1.0, 1.0}, {-1.0, 1.0, -1.0},
                        {3.0, 1.0, 1.0}, {-3.0, 1.0, -1.0}, {-1e300, 0.2, -0.2}, {0.0, 0.0, 0.0}};
  for (const Case& c : cases) EXPECT_EQ(envelope_clamp(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// A linear residual F(X) = J (X - X*) is solved by one Newton step; the
// measure is |F| |dX| and the sensitivity solves J dX/dS = e_(nc+2).
TEST(EnvelopeSteps, NewtonStepSolvesALinearSystemAndItsSensitivity) {
  constexpr int nc = 3, m = nc + 2, ld = ENVELOPE_LD;
  const double A[m][m] = {{4.0, 1.0, 0.0, -2.0, 0.5}, {1.0, 3.0, 0.7, 0.0, 0.0}, {0.0, -1.0, 5.0, 1.0, 0.0},
                          {2.0, 0.0, 1.0, 0.0, 3.0},  {0.0, 0.0, 0.0, 1.0, 0.0}};  // row-wise; last row selects X4
  const std::array<double, m> x_star = {0.3, -1.2, 2.0, 5.7, 2.3};
  std::array<double, m> X = {0.1, -1.0, 2.4, 5.5, 2.6}, F{}, dXdS{};
  std::vector<double> J(static_cast<size_t>(ld * m), 0.0);
  double f2 = 0.0, dx2 = 0.0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      J[static_cast<size_t>(i + j * ld)] = A[i][j];
      F[static_cast<size_t>(i)] += A[i][j] * (X[static_cast<size_t>(j)] - x_star[static_cast<size_t>(j)]);
    }
    f2 += F[static_cast<size_t>(i)] * F[static_cast<size_t>(i)];
    dx2 += (X[static_cast<size_t>(i)] - x_star[static_cast<size_t>(i)]) *
           (X[static_cast<size_t>(i)] - x_star[static_cast<size_t>(i)]);
  }
  double measure = -1.0;
  ASSERT_TRUE(envelope_newton_step(nc, F.data(), dXdS.data(), X.data(), J.data(), measure, 1e300));
  for (int i = 0; i < m; ++i) EXPECT_NEAR(X[static_cast<size_t>(i)], x_star[static_cast<size_t>(i)], 1e-14) << i;
  EXPECT_NEAR(measure, std::sqrt(f2 * dx2), 1e-13 * std::sqrt(f2 * dx2));
  for (int i = 0; i < m; ++i) {
    double r = 0.0;
    for (int j = 0; j < m; ++j) r += A[i][j] * dXdS[static_cast<size_t>(j)];
    EXPECT_NEAR(r, i == m - 1 ? 1.0 : 0.0, 1e-14) << i;
  }
  // Above the tolerance the sensitivity is not computed.
  dXdS.fill(7.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) J[static_cast<size_t>(i + j * ld)] = A[i][j];
  F = {1.0, 0.0, 0.0, 0.0, 0.0};
  ASSERT_TRUE(envelope_newton_step(nc, F.data(), dXdS.data(), X.data(), J.data(), measure, 1e-12));
  EXPECT_GT(measure, 1e-12);
  for (double v : dXdS) EXPECT_EQ(v, 7.0);
}

TEST(EnvelopeSteps, NewtonStepOnASingularJacobianLeavesTheVariables) {
  constexpr int nc = 1, m = nc + 2, ld = ENVELOPE_LD;
  std::vector<double> J(static_cast<size_t>(ld * m), 0.0);
  J[0] = 1.0;
  J[static_cast<size_t>(ld)] = 2.0;  // row 1 = (1, 2, 0), row 2 = (0, 0, 0)
  J[static_cast<size_t>(2 + 2 * ld)] = 1.0;
  std::array<double, m> X = {0.5, 5.0, 1.0}, F = {1.0, 1.0, 0.0}, dXdS{};
  const std::array<double, m> X0 = X;
  double measure = -1.0;
  EXPECT_FALSE(envelope_newton_step(nc, F.data(), dXdS.data(), X.data(), J.data(), measure, 1e-12));
  EXPECT_EQ(X, X0);
}

// The Wilson K-factor of pseudo-component i at T and P.
double wilson_k(int i, double T, double P) {
  const EnvelopeWork& w = envelope_work;
  const size_t k = static_cast<size_t>(i);
  const double a = WILSON_CONSTANT * (1.0 + w.omega[k]);
  return w.pc[k] / P * std::exp(a * (1.0 - w.tc[k] / T));
}

// The first temperature is where the Wilson K-factors put the feed at its
// bubble point (beta 0: sum z K = 1) or dew point (beta 1: sum z / K = 1),
// found here by bisection.
TEST(EnvelopeSteps, WilsonStartIsTheWilsonBubbleOrDewTemperature) {
  constexpr int nc = 3;
  EnvelopeWork& w = envelope_work;
  const double tc[nc] = {190.6, 369.8, 507.6}, pc[nc] = {46.0, 42.5, 30.25}, omega[nc] = {0.011, 0.152, 0.301};
  for (int i = 0; i < nc; ++i) {
    w.tc[static_cast<size_t>(i)] = tc[i];
    w.pc[static_cast<size_t>(i)] = pc[i];
    w.omega[static_cast<size_t>(i)] = omega[i];
  }
  const std::array<double, nc> z = {0.7, 0.2, 0.1};
  for (double beta : {0.0, 1.0}) {
    for (double P_start : {1.0, 5.0}) {
      auto g = [&](double T) {
        double s = 0.0;
        for (int i = 0; i < nc; ++i) {
          const double K = wilson_k(i, T, P_start);
          s += beta == 0.0 ? z[static_cast<size_t>(i)] * K : z[static_cast<size_t>(i)] / K;
        }
        return std::log(s);  // increases with T for the bubble form, falls for the dew form
      };
      double lo = 50.0, hi = 1000.0;
      for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        ((g(mid) > 0.0) == (beta == 0.0) ? hi : lo) = mid;
      }
      std::array<double, nc + 3> X{};
      X[nc + 2] = beta;
      ASSERT_TRUE(envelope_wilson_start(nc, z.data(), X.data(), P_start)) << beta << " " << P_start;
      const double T = std::exp(X[nc]);
      EXPECT_NEAR(T, 0.5 * (lo + hi), 0.05) << beta << " " << P_start;
      EXPECT_DOUBLE_EQ(X[nc + 1], std::log(P_start));
      EXPECT_EQ(X[nc + 2], beta);
      // ln K of the last evaluation, made within 0.05 K of T.
      for (int i = 0; i < nc; ++i)
        EXPECT_NEAR(X[static_cast<size_t>(i)], std::log(wilson_k(i, T, P_start)), 5e-3) << i;
    }
  }
  // Above pc exp(5.373 (1 + omega)) of every component no temperature puts
  // a K-factor above one: the search gives up instead of climbing for ever.
  std::array<double, nc + 3> X{};
  X[nc + 2] = 1.0;
  EXPECT_FALSE(envelope_wilson_start(nc, z.data(), X.data(), 1e6));
}

}  // namespace
}  // namespace valdrin::testing
