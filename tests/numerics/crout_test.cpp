// Crout LU factorisation and its solves, and the agreement of lu_solve_ld
// with crout_solve on the same factor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/crout.hpp"
#include "numerics/lu_factor.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;
using testing::kAllLayouts;
using testing::Layout;
using testing::MatStore;
using testing::VecStore;

constexpr double kEps = std::numeric_limits<double>::epsilon();

TEST(Crout, PivotRowAndAugmentedSolveAgree) {
  const int n = 5;
  std::mt19937 rng(2);
  std::vector<double> a = testing::random_vector(n * n, rng);
  at(a, n, 3, 1) = 4.0;  // largest magnitude of column 1 in row 3
  const std::vector<double> b = testing::random_vector(n, rng);
  std::vector<double> f = a;
  int ipvt[n];
  crout_factor(n, IVec(ipvt), col_major(f.data(), n));
  EXPECT_EQ(ipvt[0], 3);
  // The last elimination step has only row n left to choose from, so its pivot index is always n.
  EXPECT_EQ(ipvt[n - 1], n);
  // crout_solve overwrites the right-hand side with the solution, so it works on a copy and b
  // remains for the residual.
  std::vector<double> x = b;
  crout_solve(n, CIVec(ipvt), col_major(f.data(), n), Vec(x.data()));
  EXPECT_LT(testing::backward_error(a, n, x, b), 10 * n * kEps);

  std::vector<double> aug(a);
  // In column-major order, appending b to the matrix makes it column n + 1, where the augmented
  // solve leaves the solution.
  aug.insert(aug.end(), b.begin(), b.end());
  crout_solve_augmented(n, col_major(aug.data(), n));
  // The equality is exact: the separate factor and solve must carry out the same operations as the
  // augmented call.
  for (int i = 0; i < n; ++i) EXPECT_EQ(aug[n * n + i], x[i]);

  // The same factor read by lu_solve_ld, with a leading dimension of its own.
  const int lda = n + 3;
  // The three padding rows hold 1e300, so a solve that took n for the leading dimension would give
  // a plainly wrong result.
  std::vector<double> g(static_cast<std::size_t>(lda) * n, 1e300);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) g[(i - 1) + (j - 1) * lda] = at(f, n, i, j);
  std::vector<double> y = b;
  lu_solve_ld(lda, n, ipvt, g.data(), y.data());
  EXPECT_EQ(y, x);
}

TEST(Crout, TiesPickTheUpperRow) {
  for (int n : {3, 8, 10}) {
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.5);
    for (int i = 1; i <= n; ++i) at(a, n, i, i) = 3.0 + i;
    // Column 1 holds 4 in row 1, -7 in row 2 and 7 in row n. Both sevens have the largest
    // magnitude, so the lower row index must win, and the minus sign shows that magnitudes and not
    // signed values are compared.
    at(a, n, 2, 1) = -7.0;
    at(a, n, n, 1) = 7.0;
    std::vector<int> ipvt(n);
    crout_factor(n, IVec(ipvt.data()), col_major(a.data(), n));
    EXPECT_EQ(ipvt[0], 2) << n;
  }
}

TEST(Crout, OneByOneAndSingular) {
  double a = 4, b = 6;
  int p = 0;
  EXPECT_EQ(crout_factor(1, IVec(&p), Mat(&a, 1, 1)), 0);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(a, 4);
  // The factor kept the pivot 4 itself, not its reciprocal, so the solve divides: 6 / 4 = 1.5.
  crout_solve(1, CIVec(&p), CMat(&a, 1, 1), Vec(&b));
  EXPECT_EQ(b, 1.5);

  // A singular matrix (a zero pivot after elimination) and non-finite
  // entries are reported, not factorised into infinities.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> a;
  };
  // The entries are in column-major order. In the rank one case row 2 becomes the pivot row with
  // multiplier 0.5, leaving 2 - 0.5 * 4 = 0 exactly, so rounding cannot hide the zero pivot.
  for (const Case& c : {Case{"rank one", {1, 2, 2, 4}}, Case{"zero column", {0, 0, 1, 3}},
                        Case{"entry not a number", {1, nan, 2, 4}}, Case{"infinite pivot", {inf, 1, 2, 4}}}) {
    std::vector<double> m = c.a;
    int ps[2];
    EXPECT_EQ(crout_factor(2, IVec(ps), col_major(m.data(), 2)), -2) << c.what;
    std::vector<double> aug = c.a;
    aug.insert(aug.end(), {1.0, 1.0});
    // The augmented call must pass on the same status as the factorisation alone.
    EXPECT_EQ(crout_solve_augmented(2, col_major(aug.data(), 2)), -2) << c.what;
  }
}

TEST(Crout, RandomResidualsLayoutsAndSeveralRightHandSides) {
  std::mt19937 rng(17);
  for (int n : {2, 7, 20, 45}) {
    for (double cond : {10.0, 1e12}) {
      const std::vector<double> a = testing::matrix_with_singular_values(testing::spread(n, cond), rng, false);
      const int nrhs = 3;
      std::vector<double> rhs = testing::random_vector(n * nrhs, rng);
      std::vector<double> aug = a;
      aug.insert(aug.end(), rhs.begin(), rhs.end());
      std::vector<std::vector<double>> results;
      for (Layout lay : kAllLayouts) {
        MatStore A(n, n + nrhs, lay);
        A.set(aug);
        // The count of right-hand sides is passed by pointer; the calls that leave it out solve
        // for a single column.
        crout_solve_augmented(n, A.view(), &nrhs);
        results.push_back(A.get());
        EXPECT_TRUE(A.untouched());
      }
      for (std::size_t k = 1; k < results.size(); ++k) EXPECT_EQ(results[k], results[0]);
      for (int c = 0; c < nrhs; ++c) {
        // Solution c replaces its right-hand side in column n + c + 1, which starts at offset (n +
        // c) * n. For n = 2 and c = 1 that is elements 6 and 7.
        std::vector<double> x(results[0].begin() + (n + c) * n, results[0].begin() + (n + c + 1) * n);
        std::vector<double> b(rhs.begin() + c * n, rhs.begin() + (c + 1) * n);
        // The bound is the same for both condition numbers: partial pivoting keeps the backward
        // error small here even where the solution itself is inaccurate.
        EXPECT_LT(testing::backward_error(a, n, x, b), 20 * n * kEps) << n << " " << cond;
      }
      // nrhs = 0 only factorises: the right-hand side columns stay.
      std::vector<double> only = aug;
      const int zero = 0;
      crout_solve_augmented(n, col_major(only.data(), n), &zero);
      // The scan starts at n * n, the first element after the matrix, as the factorisation is free
      // to change everything before it.
      for (std::size_t k = static_cast<std::size_t>(n) * n; k < only.size(); ++k) EXPECT_EQ(only[k], aug[k]);
      // crout_factor + crout_solve on strided views equal the augmented solve.
      MatStore F(n, n, Layout::RowMajorSection);
      F.set(a);
      VecStore<int> p(n, Layout::Section);
      VecStore<> x(n, Layout::Section);
      x.set(std::vector<double>(rhs.begin(), rhs.begin() + n));
      crout_factor(n, p.view(), F.view());
      crout_solve(n, p.view(), F.view(), x.view());
      // Only the first right-hand side was solved through the strided views, so it is compared
      // with column n + 1 of the augmented result.
      for (int i = 1; i <= n; ++i) EXPECT_EQ(x(i), results[0][n * n + i - 1]);
      // lu_solve_ld reads the same factor with a leading dimension of its own.
      const int lda = n + 2;
      std::vector<double> g(static_cast<std::size_t>(lda) * n, 1e300);
      // Reading through F(i, j) turns the row-major strided factor into the contiguous
      // column-major array that lu_solve_ld takes; the two padding rows per column keep 1e300.
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) g[(i - 1) + (j - 1) * static_cast<std::size_t>(lda)] = F(i, j);
      const std::vector<int> piv = p.get();
      std::vector<double> y(rhs.begin(), rhs.begin() + n);
      lu_solve_ld(lda, n, piv.data(), g.data(), y.data());
      EXPECT_EQ(y, x.get());
    }
  }
}

}  // namespace
}  // namespace valdrin::numerics
