// LU factorisation with a leading dimension: the factors reproduce P A, the
// pivot choice and failure report, the untouched rows beyond n, and the
// solve with lu_solve_ld.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/array_view.hpp"
#include "numerics/crout.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/lu_factor_ld.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// a (n x n, contiguous) copied into a block of leading dimension ld whose
// spare rows hold a sentinel.
std::vector<double> embed(const std::vector<double>& a, int n, int ld) {
  std::vector<double> g(static_cast<size_t>(ld) * n, testing::kSentinel);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) g[(i - 1) + (j - 1) * static_cast<size_t>(ld)] = at(a, n, i, j);
  return g;
}

// Largest |(L U - P A)(i,j)| relative to the largest |A(i,j)|.
double factor_error(const std::vector<double>& a, int n, const std::vector<double>& f, int ld, const int* ipvt) {
  std::vector<double> pa = a;
  for (int k = 1; k <= n; ++k)
    if (ipvt[k - 1] != k)
      for (int j = 1; j <= n; ++j) std::swap(at(pa, n, k, j), at(pa, n, ipvt[k - 1], j));
  const CMat F = col_major(f.data(), ld);
  double worst = 0.0, big = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= std::min(i, j); ++k) s += (k == i ? 1.0 : F(i, k)) * F(k, j);
      worst = std::max(worst, std::fabs(s - at(pa, n, i, j)));
      big = std::max(big, std::fabs(at(a, n, i, j)));
    }
  return worst / big;
}

TEST(LuFactorLd, FactorsReproduceThePermutedMatrixAndSolve) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 5, 12, 32}) {
    const int ld = n + 3;
    const std::vector<double> a = testing::random_vector(n * n, rng);
    std::vector<double> f = embed(a, n, ld);
    std::vector<int> ipvt(static_cast<size_t>(n), -1);
    int info = 5;
    lu_factor_ld(ld, n, ipvt.data(), f.data(), info);
    ASSERT_EQ(info, 0) << n;
    EXPECT_EQ(ipvt[static_cast<size_t>(n - 1)], n);
    EXPECT_LT(factor_error(a, n, f, ld, ipvt.data()), 20 * n * kEps) << n;
    for (int j = 1; j <= n; ++j)
      for (int i = n + 1; i <= ld; ++i) EXPECT_EQ(f[(i - 1) + (j - 1) * static_cast<size_t>(ld)], testing::kSentinel);
    // Partial pivoting keeps every multiplier at most 1 in magnitude.
    for (int j = 1; j <= n; ++j)
      for (int i = j + 1; i <= n; ++i) EXPECT_LE(std::fabs(f[(i - 1) + (j - 1) * static_cast<size_t>(ld)]), 1.0);
    const std::vector<double> b = testing::random_vector(n, rng);
    std::vector<double> x = b;
    lu_solve_ld(ld, n, ipvt.data(), f.data(), x.data());
    EXPECT_LT(testing::backward_error(a, n, x, b), 20 * n * kEps) << n;
  }
}

TEST(LuFactorLd, SameFactorsAsTheCroutFactorisation) {
  std::mt19937 rng(11);
  const int n = 6;
  const std::vector<double> a = testing::random_vector(n * n, rng);
  std::vector<double> f = a, g = a;
  std::vector<int> p1(n), p2(n);
  int info = 1;
  lu_factor_ld(n, n, p1.data(), f.data(), info);
  ASSERT_EQ(info, 0);
  ASSERT_EQ(crout_factor(n, IVec(p2.data()), col_major(g.data(), n)), 0);
  EXPECT_EQ(p1, p2);
  for (size_t k = 0; k < f.size(); ++k) EXPECT_NEAR(f[k], g[k], 1e-13 * (1.0 + std::fabs(g[k])));
}

TEST(LuFactorLd, PivotChoiceAndSmallCases) {
  // A 1 x 1 matrix.
  double one[1] = {2.0};
  int p[3] = {0, 0, 0};
  int info = 7;
  lu_factor_ld(1, 1, p, one, info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(one[0], 2.0);
  // Equal largest entries in a column: the upper row is kept.
  double ties[9] = {1.0, -3.0, 3.0, 2.0, 1.0, 0.5, 4.0, 0.25, 1.0};
  lu_factor_ld(3, 3, p, ties, info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(p[0], 2);
  // n < 1 does nothing and succeeds.
  info = 7;
  lu_factor_ld(3, 0, p, ties, info);
  EXPECT_EQ(info, 0);
}

TEST(LuFactorLd, SingularOrNonFinitePivotsStopWithMinusOne) {
  int p[3];
  int info = 0;
  double zero_column[9] = {0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0};
  lu_factor_ld(3, 3, p, zero_column, info);
  EXPECT_EQ(info, -1);
  // A pivot just below the floor after elimination (rows 1 and 2 nearly equal).
  double nearly[4] = {1.0, 1.0, 1.0, 1.0 + 1e-21};
  lu_factor_ld(2, 2, p, nearly, info);
  EXPECT_EQ(info, -1);
  double nan_entry[4] = {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0, 2.0};
  lu_factor_ld(2, 2, p, nan_entry, info);
  EXPECT_EQ(info, -1);
  double inf_entry[4] = {std::numeric_limits<double>::infinity(), 1.0, 1.0, 2.0};
  lu_factor_ld(2, 2, p, inf_entry, info);
  EXPECT_EQ(info, -1);
}

TEST(LuFactorLd, ThreeByThreeFormMatchesTheGeneralOne) {
  std::mt19937 rng(3);
  const int ld = 5;
  const std::vector<double> a = testing::random_vector(9, rng);
  std::vector<double> f = embed(a, 3, ld), g = f;
  int p1[3], p2[3], i1 = 1, i2 = 1;
  lu_factor_ld(ld, 3, p1, f.data(), i1);
  gdem_lu3(ld, 99, p2, g.data(), i2);
  EXPECT_EQ(i1, i2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p1[k], p2[k]);
  EXPECT_EQ(f, g);
}

}  // namespace
}  // namespace valdrin::numerics
