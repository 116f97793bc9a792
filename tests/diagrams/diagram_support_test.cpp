// The services shared by the diagram routines (the fugacity adapter and the
// LU factorisation and solve of the Newton systems) and the small building
// blocks of the binary diagram: against independent evaluations, finite
// differences and closed forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "diagram_fixture.hpp"
#include "diagrams/binary_blocks.hpp"
#include "diagrams/diagram_support.hpp"
#include "diagrams/diagrams_state.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"

namespace valdrin::testing {
namespace {

using namespace diagrams;

// ---- LU factorisation and solve ----

struct LuCase {
  const char* name;
  int ld, n;
  std::vector<double> A;  // column-major, leading dimension ld
};

std::vector<double> random_matrix(int ld, int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> A(static_cast<size_t>(ld * n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) A[static_cast<size_t>(i + j * ld)] = u(gen) + (i == j ? 0.5 : 0.0);
  return A;
}

TEST(DiagramLu, FactorOnceSolvesEveryRightHandSide) {
  const LuCase cases[] = {{"one", 1, 1, {4.0}},
                          {"four in ld 7", 7, 4, random_matrix(7, 4, 1)},
                          {"seven", 7, 7, random_matrix(7, 7, 2)},
                          {"seven in ld 15", 15, 7, random_matrix(15, 7, 3)},
                          {"nine", 9, 9, random_matrix(9, 9, 4)}};
  constexpr double kCanary = -12345.0;
  for (const LuCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> F = c.A;
    // Rows beyond n are never read or written.
    for (int j = 0; j < c.n; ++j)
      for (int i = c.n; i < c.ld; ++i) F[static_cast<size_t>(i + j * c.ld)] = kCanary;
    std::vector<int32_t> ipvt(static_cast<size_t>(c.n), 0);
    ASSERT_EQ(diagram_lu_factor(c.ld, c.n, ipvt.data(), F.data()), 0);
    const std::vector<double> factors = F;
    EXPECT_EQ(ipvt.back(), c.n);
    for (int rhs = 0; rhs < 2; ++rhs) {
      std::vector<double> b(static_cast<size_t>(c.n)), x;
      for (int i = 0; i < c.n; ++i) b[static_cast<size_t>(i)] = std::cos(1.0 + i + 3.0 * rhs);
      x = b;
      diagram_lu_solve(c.ld, c.n, ipvt.data(), F.data(), x.data());
      for (int i = 0; i < c.n; ++i) {
        double r = -b[static_cast<size_t>(i)];
        for (int j = 0; j < c.n; ++j) r += c.A[static_cast<size_t>(i + j * c.ld)] * x[static_cast<size_t>(j)];
        EXPECT_NEAR(r, 0.0, 1e-12);
      }
    }
    EXPECT_EQ(F, factors);
    for (int j = 0; j < c.n; ++j)
      for (int i = c.n; i < c.ld; ++i) EXPECT_EQ(F[static_cast<size_t>(i + j * c.ld)], kCanary);
  }
}

TEST(DiagramLu, TiesKeepTheLowerRowAndMultipliersKeepTheirSign) {
  // Column 1: rows 2 and 3 tie at magnitude 2; row 2 is taken.
  std::vector<double> A = {1.0, 2.0, -2.0, 0.0, 1.0, 1.0, 1.0, 0.0, 3.0};
  std::array<int32_t, 3> ipvt{};
  ASSERT_EQ(diagram_lu_factor(3, 3, ipvt.data(), A.data()), 0);
  EXPECT_EQ(ipvt[0], 2);
  // Multipliers below the first pivot: 1/2 (row 1 moved down) and -2/2.
  // The second step exchanges rows 2 and 3 (column 2 holds -1/2 and 2 by
  // then), and whole rows move, multipliers included.
  EXPECT_EQ(ipvt[1], 3);
  EXPECT_DOUBLE_EQ(A[1], -1.0);
  EXPECT_DOUBLE_EQ(A[2], 0.5);
  // A diagonal element equal in magnitude to the largest below it stays.
  std::vector<double> B = {2.0, -2.0, 1.0, 3.0};
  std::array<int32_t, 2> p2{};
  ASSERT_EQ(diagram_lu_factor(2, 2, p2.data(), B.data()), 0);
  EXPECT_EQ(p2[0], 1);
}

TEST(DiagramLu, ASingularMatrixIsReportedNotSolved) {
  std::vector<double> A = {1.0, 2.0, 2.0, 4.0};  // rank one
  std::array<int32_t, 2> ipvt{};
  EXPECT_NE(diagram_lu_factor(2, 2, ipvt.data(), A.data()), 0);
  std::vector<double> Z(9, 0.0);
  std::array<int32_t, 3> p3{};
  EXPECT_NE(diagram_lu_factor(3, 3, p3.data(), Z.data()), 0);
  std::vector<double> N = {std::nan(""), 1.0, 1.0, 1.0};
  EXPECT_NE(diagram_lu_factor(2, 2, ipvt.data(), N.data()), 0);
}

// ---- the fugacity adapter ----

class DiagramAdapter : public DiagramTest {};

TEST_F(DiagramAdapter, ReturnsTheDispatchResultInItsOwnLayout) {
  ASSERT_TRUE(load_pair(Pair::PR_METHANE_BUTANE));
  // A longer composition array: the entries beyond the two components are not read.
  const double n[4] = {0.3, 0.7, std::nan(""), -5.0};
  for (int reqph : {1, -1}) {
    int32_t r0 = 0, r1 = 0;
    double Z0 = 0, Z1 = 0, lnphi0[2], lnphi1[2], dT0[2], dT1[2], dP0[2], dP1[2], dn0[4], aux0[16];
    std::vector<double> dn1(15 * 2, -3.0);
    std::array<double, 16> aux1{};
    frame::eos_fugacity(4, reqph, 2, 250.0, 20.0, n, r0, Z0, lnphi0, dn0, dT0, dP0, aux0);
    diagram_fugacity(3, reqph, r1, 250.0, 20.0, Z1, n, lnphi1, dT1, dP1, dn1.data(), aux1.data());
    ASSERT_NE(r0, 0);
    EXPECT_EQ(r1, r0);
    EXPECT_EQ(Z1, Z0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(lnphi1[i], lnphi0[i]);
      EXPECT_EQ(dT1[i], dT0[i]);
      EXPECT_EQ(dP1[i], dP0[i]);
      for (int j = 0; j < 2; ++j) EXPECT_EQ(dn1[static_cast<size_t>(i + 15 * j)], dn0[i + 2 * j]);
    }
    for (int k = 0; k < 16; ++k) EXPECT_EQ(aux1[static_cast<size_t>(k)], diagram_aux[static_cast<size_t>(k)]);
    // The light level gives the same Z and ln phi.
    double Z2 = 0, lnphi2[2];
    int32_t r2 = 0;
    diagram_fugacity(1, reqph, r2, 250.0, 20.0, Z2, n, lnphi2, dT1, dP1, dn1.data(), aux1.data());
    EXPECT_EQ(Z2, Z0);
    EXPECT_EQ(lnphi2[0], lnphi0[0]);
  }
}

TEST_F(DiagramAdapter, AStateThatCannotBeEvaluatedGivesRootZeroAndNoNumbers) {
  ASSERT_TRUE(load_pair(Pair::PR_METHANE_BUTANE));
  const double n[2] = {0.5, 0.5};
  int32_t r = 7;
  double Z = 0, lnphi[2], dT[2], dP[2], dn[30], aux[16];
  diagram_fugacity(3, 1, r, -1.0, 20.0, Z, n, lnphi, dT, dP, dn, aux);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(std::isnan(Z));
  EXPECT_TRUE(std::isnan(lnphi[0]));
  DiagramPhase ph;
  EXPECT_FALSE(evaluate_phase(4, 1, 2, 250.0, std::nan(""), n, ph));
  const double negative[2] = {-0.1, 1.1};
  EXPECT_FALSE(evaluate_phase(4, 1, 2, 250.0, 20.0, negative, ph));
}

TEST_F(DiagramAdapter, PhaseDerivativesAreTrueDerivativesAtAnyScale) {
  ASSERT_TRUE(load_pair(Pair::CPA_WATER_HEXANE));
  const double T = 350.0, P = 5.0, h = 1e-6;
  for (double scale : {1.0, 2.5}) {
    const double n[2] = {0.7 * scale, 0.3 * scale};
    DiagramPhase ph;
    ASSERT_TRUE(evaluate_phase(4, 1, 2, T, P, n, ph));
    for (int j = 0; j < 2; ++j) {
      double up[2] = {n[0], n[1]}, dn[2] = {n[0], n[1]};
      up[j] += h;
      dn[j] -= h;
      DiagramPhase a, b;
      ASSERT_TRUE(evaluate_phase(1, 1, 2, T, P, up, a));
      ASSERT_TRUE(evaluate_phase(1, 1, 2, T, P, dn, b));
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(ph.dlnphidn(i + 1, j + 1), (a.lnphi[static_cast<size_t>(i)] - b.lnphi[static_cast<size_t>(i)]) / (2 * h),
                    1e-6 * (1.0 + std::fabs(ph.dlnphidn(i + 1, j + 1))));
    }
  }
}

// ---- building blocks ----

TEST(BinaryBlocks, CompositionsFromKFactors) {
  const double lnK[2] = {std::log(2.0), std::log(0.5)};
  double x[2], y[2];
  binary_compositions_from_lnk(lnK, x, y);
  EXPECT_NEAR(x[0], 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(x[1], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(y[0], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(y[1], 1.0 / 3.0, 1e-15);
  // K1 = 2, K2 = 1 + e gives x1 close to -e: a rounding-size negative is a
  // zero, a larger one is kept.
  for (double e : {1e-13, 1e-11}) {
    const double l[2] = {std::log(2.0), std::log1p(e)};
    binary_compositions_from_lnk(l, x, y);
    if (e < 1e-12) {
      EXPECT_EQ(x[0], 0.0);
      EXPECT_EQ(x[1], 1.0);
    } else {
      EXPECT_NEAR(x[0], -e, 1e-15);
    }
  }
}

TEST(BinaryBlocks, CompositionDerivativesMatchFiniteDifferences) {
  const double pairs[][2] = {{0.7, -1.2}, {2.0, -0.1}, {-0.4, 1.5}, {0.05, -0.06}};
  const double h = 1e-6;
  for (const auto& p : pairs) {
    double x[2], y[2], d[4];
    binary_composition_derivatives(p, x, y, d[0], d[1], d[2], d[3]);
    for (int k = 0; k < 2; ++k) {
      double up[2] = {p[0], p[1]}, dn[2] = {p[0], p[1]};
      up[k] += h;
      dn[k] -= h;
      double xu[2], yu[2], xd[2], yd[2], t[4];
      binary_composition_derivatives(up, xu, yu, t[0], t[1], t[2], t[3]);
      binary_composition_derivatives(dn, xd, yd, t[0], t[1], t[2], t[3]);
      const double dx = (xu[0] - xd[0]) / (2 * h), dy = (yu[0] - yd[0]) / (2 * h);
      EXPECT_NEAR(d[2 * k], dx, 1e-7 * (1.0 + std::fabs(dx)));
      EXPECT_NEAR(d[2 * k + 1], dy, 1e-7 * (1.0 + std::fabs(dy)));
    }
  }
}

TEST(BinaryBlocks, CriticalEndIsExactForAParabolicLine) {
  // A line on which ln y = c - a X1^2 and ln K2 = -r X1 closes at X1 = 0 with
  // y = e^c: the half-step extrapolation is exact for it.
  const double a = 0.8, c = std::log(40.0), r = 0.6;
  for (double X1 : {0.3, -0.2, 0.05}) {
    const double X[3] = {X1, -r * X1, c - a * X1 * X1};
    const double dX[3] = {1.0, -r, -2.0 * a * X1};
    double xc = 0, yc = 0;
    critical_end_estimate(1, X, dX, xc, yc);
    EXPECT_NEAR(yc, 40.0, 1e-12);
    EXPECT_TRUE(std::isfinite(xc));
  }
  // Without a change of the K-factors the estimate is the mean of the two phases.
  const double X[3] = {0.2, -0.3, 1.0}, dX[3] = {0.0, 0.0, 1.0};
  double x[2], w[2], xc = 0, yc = 0;
  binary_compositions_from_lnk(X, x, w);
  critical_end_estimate(3, X, dX, xc, yc);
  EXPECT_NEAR(xc, 0.5 * (x[0] + w[0]), 1e-14);
}

TEST(BinaryBlocks, LineSelfCrossing) {
  using numerics::CVec;
  int i = -1, j = -1;
  double s = -1, t = -1;
  // Fewer than four points cannot cross.
  const double u3[3] = {0, 1, 0}, v3[3] = {0, 1, 1};
  line_self_crossing(3, i, j, s, t, CVec(u3), CVec(v3));
  EXPECT_EQ(i, 0);
  // A line that crosses itself twice: segment 1 first with segment 3, then
  // with segment 5; the lowest pair is returned.
  const double u[6] = {0.0, 4.0, 5.0, 1.0, 0.5, 6.0};
  const double v[6] = {0.0, 4.0, 1.0, 3.0, 5.0, 2.0};
  line_self_crossing(6, i, j, s, t, CVec(u), CVec(v));
  ASSERT_EQ(i, 1);
  EXPECT_EQ(j, 3);
  // The fractions give one point on both segments: (7/3, 7/3).
  EXPECT_NEAR(u[0] + s * (u[1] - u[0]), 7.0 / 3.0, 1e-14);
  EXPECT_NEAR(v[0] + s * (v[1] - v[0]), 7.0 / 3.0, 1e-14);
  EXPECT_NEAR(u[2] + t * (u[3] - u[2]), 7.0 / 3.0, 1e-14);
  EXPECT_NEAR(v[2] + t * (v[3] - v[2]), 7.0 / 3.0, 1e-14);
  // A vertical segment (both ends at the same u) and a parallel one yield no
  // crossing, even where the line does cross itself.
  const double uz[5] = {0.0, 2.0, 3.0, 1.0, 1.0};
  const double vz[5] = {1.0, 1.0, 5.0, 5.0, 0.0};
  i = -1;
  line_self_crossing(5, i, j, s, t, CVec(uz), CVec(vz));
  EXPECT_EQ(i, 0);
}

class BinaryBlocksPackage : public DiagramTest {};

TEST_F(BinaryBlocksPackage, ImmiscibleThreePhaseEstimate) {
  ASSERT_TRUE(load_pair(Pair::CPA_WATER_HEXANE));
  double tc[2], pc[2], om[2];
  int flag = -1;
  for (int i = 0; i < 2; ++i) {
    pure_critical_constants(i + 1, tc[i], pc[i], om[i], flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(tc[i], frame::critical_temperatures[static_cast<size_t>(i)]);
  }
  auto wilson = [&](int i, double T) {
    const double d = 5.373000144958496 * (1.0 + om[i]);
    return pc[i] * std::exp(d * (1.0 - tc[i] / T));
  };
  double T = 350.0, P = -1.0;
  immiscible_three_phase_estimate(DIAGRAM_ISOTHERMAL, tc[0], pc[0], om[0], tc[1], pc[1], om[1], T, P);
  EXPECT_EQ(T, 350.0);
  EXPECT_NEAR(P, wilson(0, 350.0) + wilson(1, 350.0), 1e-12 * P);
  P = 1.01325;
  T = 330.0;
  immiscible_three_phase_estimate(DIAGRAM_ISOBARIC, tc[0], pc[0], om[0], tc[1], pc[1], om[1], T, P);
  EXPECT_NEAR(wilson(0, T) + wilson(1, T), P, 1e-9);
  // A pressure that no temperature reaches: the estimate is left as it came.
  T = 330.0;
  P = -1.0;
  immiscible_three_phase_estimate(DIAGRAM_ISOBARIC, tc[0], pc[0], om[0], tc[1], pc[1], om[1], T, P);
  EXPECT_EQ(T, 330.0);
}

TEST_F(BinaryBlocksPackage, ScanSplitFindsTwoLiquidsOnlyWhereThereAreTwo) {
  ASSERT_TRUE(load_pair(Pair::CPA_WATER_HEXANE));
  double T = 400.0, xa = -1, xb = -1;
  int status = -1;
  liquid_liquid_scan_split(T, 300.0, xa, xb, status);
  ASSERT_EQ(status, 0);
  // Twenty substitution passes: close to equilibrium, two distinct liquids.
  EXPECT_GT(std::fabs(xa - xb), 0.5);
  const PointCheck c = check_point(T, 300.0, xa, xb, 1);
  EXPECT_LT(c.dlnf, 1e-3);
  ASSERT_TRUE(load_pair(Pair::PR_METHANE_NITROGEN));
  T = 150.0;
  xa = xb = -7.0;
  liquid_liquid_scan_split(T, 100.0, xa, xb, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(xa, -7.0);
}

}  // namespace
}  // namespace valdrin::testing
