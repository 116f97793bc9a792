// Symmetric L D L^T factorisation without pivoting, with a leading dimension:
// solves at rounding level on positive definite and diagonally dominant
// indefinite matrices, the inertia from the pivot signs, the modes (factor
// once, solve many), the rows beyond n and the upper triangle never read,
// and the failure report on a zero or non-finite pivot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/symmetric_factor_ld.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kJunk = 9.75e33;  // upper-triangle filler the kernel must not read

// a (n x n, contiguous) in a block of leading dimension ld: the spare rows
// hold the sentinel, the strict upper triangle junk.
std::vector<double> embed(const std::vector<double>& a, int n, int ld) {
  std::vector<double> g(static_cast<size_t>(ld) * n, testing::kSentinel);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) g[(i - 1) + (j - 1) * static_cast<size_t>(ld)] = i < j ? kJunk : at(a, n, i, j);
  return g;
}

bool spare_rows_untouched(const std::vector<double>& g, int n, int ld) {
  for (int j = 1; j <= n; ++j)
    for (int i = n + 1; i <= ld; ++i)
      if (g[(i - 1) + (j - 1) * static_cast<size_t>(ld)] != testing::kSentinel) return false;
  return true;
}

// A symmetric matrix whose diagonal dominates its rows by a factor 2, with
// the diagonal signs given: its inertia is that of the diagonal (Gershgorin).
std::vector<double> dominant(const std::vector<int>& signs, std::mt19937& rng) {
  const int n = static_cast<int>(signs.size());
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int j = 1; j <= n; ++j)
    for (int i = j + 1; i <= n; ++i) at(a, n, i, j) = at(a, n, j, i) = u(rng);
  for (int i = 1; i <= n; ++i) {
    double row = 0.0;
    for (int j = 1; j <= n; ++j)
      if (j != i) row += std::fabs(at(a, n, i, j));
    at(a, n, i, i) = signs[i - 1] * (2.0 * row + 0.5);
  }
  return a;
}

TEST(SymmetricFactorLd, PositiveDefiniteSolvesAtRoundingLevel) {
  std::mt19937 rng(3);
  for (int n : {1, 2, 7, 24, 60}) {
    for (double cond : {1e1, 1e8}) {
      const std::vector<double> a = testing::matrix_with_singular_values(testing::spread(n, cond), rng, true);
      const int ld = n + 4;
      std::vector<double> f = embed(a, n, ld);
      const std::vector<double> b = testing::random_vector(n, rng);
      std::vector<double> x = b;
      int negative = -1;
      ASSERT_EQ(symmetric_factor_solve_ld(ld, n, f.data(), x.data(), 0, &negative), 0) << n;
      EXPECT_EQ(negative, 0) << n;
      EXPECT_LT(testing::backward_error(a, n, x, b), 10 * n * kEps) << n << " " << cond;
      EXPECT_TRUE(spare_rows_untouched(f, n, ld)) << n;
    }
  }
}

TEST(SymmetricFactorLd, IndefiniteSolvesAndCountsNegativePivots) {
  std::mt19937 rng(5);
  const std::vector<std::vector<int>> sign_sets = {
      {-1}, {1, -1}, {-1, -1, 1}, {1, -1, 1, -1, 1, -1, 1}, {-1, -1, -1, -1, -1, 1, 1, 1, 1, 1, -1, 1, -1, 1, 1}};
  for (const std::vector<int>& signs : sign_sets) {
    const int n = static_cast<int>(signs.size());
    int expected = 0;
    for (int s : signs) expected += s < 0;
    const std::vector<double> a = dominant(signs, rng);
    std::vector<double> f = embed(a, n, n + 1);
    const std::vector<double> b = testing::random_vector(n, rng);
    std::vector<double> x = b;
    int negative = -1;
    ASSERT_EQ(symmetric_factor_solve_ld(n + 1, n, f.data(), x.data(), 3, &negative), 0) << n;
    EXPECT_EQ(negative, expected) << n;
    EXPECT_LT(testing::backward_error(a, n, x, b), 10 * n * kEps) << n;
  }
}

// The factor's layout: D on the diagonal, l_jk in the strict upper triangle
// and l_jk d_k below it, so that L D L^T rebuilds A.
TEST(SymmetricFactorLd, FactorRebuildsTheMatrixAndServesManySolves) {
  std::mt19937 rng(9);
  const int n = 9, ld = 12;
  const std::vector<double> a = testing::matrix_with_singular_values(testing::spread(n, 1e3), rng, true);
  std::vector<double> f = embed(a, n, ld);
  std::vector<double> untouched_b(n, 4.5);
  ASSERT_EQ(symmetric_factor_solve_ld(ld, n, f.data(), untouched_b.data(), 1), 0);
  for (double v : untouched_b) EXPECT_EQ(v, 4.5);  // mode 1 factors only
  auto F = [&](int i, int j) { return f[(i - 1) + (j - 1) * static_cast<size_t>(ld)]; };
  double worst = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= std::min(i, j); ++k) {
        const double lik = k == i ? 1.0 : F(k, i), ljk = k == j ? 1.0 : F(k, j);
        s += lik * F(k, k) * ljk;
      }
      worst = std::max(worst, std::fabs(s - at(a, n, i, j)));
      if (i > j) {
        EXPECT_NEAR(F(i, j), F(j, i) * F(j, j), 1e-13 * (1.0 + std::fabs(F(i, j))));
      }
    }
  EXPECT_LT(worst, 50 * n * kEps);
  for (int rhs = 0; rhs < 3; ++rhs) {
    const std::vector<double> b = testing::random_vector(n, rng);
    std::vector<double> x = b;
    ASSERT_EQ(symmetric_factor_solve_ld(ld, n, f.data(), x.data(), 2), 0);
    EXPECT_LT(testing::backward_error(a, n, x, b), 10 * n * kEps);
  }
}

TEST(SymmetricFactorLd, ZeroOrNonFinitePivotIsReported) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> a;  // 2 x 2 or 3 x 3, column-major, lower triangle used
    int n;
  };
  const std::vector<Case> cases = {
      {"zero first pivot", {0, 1, 1, 2}, 2},
      {"zero pivot after elimination", {1, 1, 1, 1}, 2},
      {"zero third pivot", {1, 2, 3, 2, 5, 8, 3, 8, 13}, 3},
      {"NaN entry", {1, nan, nan, 2}, 2},
      {"infinite diagonal", {inf, 0, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    std::vector<double> f = c.a;
    std::vector<double> b(c.n, 1.0);
    EXPECT_EQ(symmetric_factor_solve_ld(c.n, c.n, f.data(), b.data(), 0), -2) << c.what;
    std::vector<double> g = c.a;
    EXPECT_EQ(symmetric_factor_solve_ld(c.n, c.n, g.data(), nullptr, 1), -2) << c.what;
  }
  // After a failure the kernel still factors a sound matrix.
  std::vector<double> ok = {4, 1, 1, 3};
  std::vector<double> b = {1, 2};
  ASSERT_EQ(symmetric_factor_solve_ld(2, 2, ok.data(), b.data(), 0), 0);
  EXPECT_NEAR(b[0], 1.0 / 11.0, 1e-15);
  EXPECT_NEAR(b[1], 7.0 / 11.0, 1e-15);
}

TEST(SymmetricFactorLd, EmptyOrderDoesNothing) {
  double a = 3.0, b = 2.0;
  int negative = -1;
  EXPECT_EQ(symmetric_factor_solve_ld(1, 0, &a, &b, 0, &negative), 0);
  EXPECT_EQ(negative, 0);
  EXPECT_EQ(a, 3.0);
  EXPECT_EQ(b, 2.0);
}

}  // namespace
}  // namespace valdrin::numerics
