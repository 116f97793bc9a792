// Cholesky factorisation with its definiteness shift, the modified Cholesky
// factorisation and the smallest-singular-value estimators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/cholesky.hpp"
#include "numerics/singular_estimate.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;
using testing::kAllLayouts;
using testing::Layout;
using testing::MatStore;
using testing::VecStore;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// max |(L L^T - A - diag(E))_ij| / |A|_F over the lower triangle.
double factor_error(const std::vector<double>& a, const std::vector<double>& l, int n,
                    const std::vector<double>* e = nullptr) {
  // Entries above the diagonal of l are never read here, so a sentinel left there by a caller
  // cannot affect the result.
  double worst = 0;
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) {
      double s = 0;
      // The sum can stop at k = j because L(j,k) is zero for k > j in a lower triangular factor,
      // and i >= j holds throughout.
      for (int k = 1; k <= j; ++k) s += at(l, n, i, k) * at(l, n, j, k);
      // The addition enters on the diagonal only. With e null the target is A itself; with e given
      // the same check covers the modified factorisation, whose product is A + diag(E).
      double target = at(a, n, i, j) + (i == j && e ? (*e)[i - 1] : 0.0);
      worst = std::max(worst, std::fabs(s - target));
    }
  // The floor of 1 turns the measure into an absolute error when the norm is below 1, and it
  // avoids a division by zero for a zero matrix.
  return worst / std::max(1.0, testing::frobenius(a));
}

TEST(CholeskyFactor, WorkedCases) {
  // Both outputs start at values no case expects, so an output that is not written shows up as a
  // failure.
  int info = 5;
  double shift = 9;
  {
    double a[4] = {4, 2, 2, 1};
    double l[4] = {0, 0, 77, 0};
    // The first pivot 4 gives L(1,1) = 2 and L(2,1) = 2 / 2 = 1, which leaves 1 - 1 * 1 = 0 for
    // the second pivot. The arithmetic is exact, so the checks compare for equality. The 77 sits
    // at (1,2), above the diagonal, where nothing may be written.
    cholesky_factor(2, col_major(a, 2), col_major(l, 2), 1, shift, info);
    EXPECT_EQ(info, -1);  // second pivot exactly 0 counts as not positive
    EXPECT_EQ(l[0], 2.0);
    EXPECT_EQ(l[1], 1.0);
    EXPECT_EQ(l[3], 0.0);  // column 2 unchanged
    EXPECT_EQ(l[2], 77.0);
    EXPECT_EQ(shift, 0.0);  // -0 / |u|^2
  }
  {
    double a[4] = {1, 2, 2, 1};
    double l[4] = {0, 0, 0, 0};
    // Here L(2,1) = 2 and the second pivot is 1 - 2 * 2 = -3, so the failure comes with a strictly
    // positive shift.
    cholesky_factor(2, col_major(a, 2), col_major(l, 2), 1, shift, info);
    EXPECT_EQ(info, -1);
    EXPECT_DOUBLE_EQ(shift, 0.6);  // u = (-2, 1), -(-3) / 5
    // u^T (A + shift I) u = 0.
    const double u[2] = {-2, 1};
    // With shift 0.6 the terms are 1.6 * 4 - 8 + 1.6 = 0, so u is a direction in which the shifted
    // matrix has no curvature.
    const double q = (a[0] + shift) * u[0] * u[0] + 2 * a[1] * u[0] * u[1] + (a[3] + shift) * u[1] * u[1];
    EXPECT_NEAR(q, 0.0, 1e-14);
    // The fourth argument is now 0: the failure is still reported through info, but shift must
    // come back as 0 and not keep the 0.6 of the previous call.
    cholesky_factor(2, col_major(a, 2), col_major(l, 2), 0, shift, info);
    EXPECT_EQ(info, -1);
    EXPECT_EQ(shift, 0.0);
  }
  {
    double a = 7;
    shift = 3;
    info = 3;
    // Order 0 counts as success. Both outputs are reset from 3, while the single element passed as
    // A and as L stays as it was.
    cholesky_factor(0, CMat(&a, 1, 1), Mat(&a, 1, 1), 1, shift, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(shift, 0.0);
    EXPECT_EQ(a, 7);
  }
}

TEST(CholeskyFactor, RandomSpdLayoutsAndInPlace) {
  std::mt19937 rng(3);
  for (int n : {1, 4, 12, 40}) {
    for (double cond : {5.0, 1e12}) {
      const std::vector<double> a = testing::matrix_with_singular_values(testing::spread(n, cond), rng, true);
      std::vector<std::vector<double>> ls;
      for (Layout lay : kAllLayouts) {
        MatStore A(n, n, lay), L(n, n, lay);
        A.set(a);
        // The whole of L is filled with 123 before the call, so a write above the diagonal is
        // visible afterwards in any layout.
        std::vector<double> upper(static_cast<std::size_t>(n) * n, 123.0);
        L.set(upper);
        int info = 1;
        double shift = 1;
        cholesky_factor(n, A.view(), L.view(), 1, shift, info);
        ASSERT_EQ(info, 0);
        EXPECT_EQ(shift, 0.0);
        std::vector<double> l = L.get();
        for (int j = 1; j <= n; ++j)
          for (int i = 1; i < j; ++i) EXPECT_EQ(at(l, n, i, j), 123.0) << "upper triangle touched";
        ls.push_back(l);
        EXPECT_EQ(A.get(), a);
        EXPECT_TRUE(A.untouched() && L.untouched());
      }
      // The comparison is exact, not within a tolerance: the stride of a view may change where
      // elements lie but not the order of the floating-point operations.
      for (std::size_t k = 1; k < ls.size(); ++k) EXPECT_EQ(ls[k], ls[0]);
      // The bound does not depend on cond, because the residual of a Cholesky factor stays at
      // rounding level even when the matrix is nearly singular. For n = 40 it is about 9e-14.
      EXPECT_LT(factor_error(a, ls[0], n), 10 * n * kEps) << n << " " << cond;
      // In place (A and L the same storage) gives the same factor.
      MatStore S(n, n, Layout::Section);
      S.set(a);
      int info = 1;
      double shift = 0;
      // Each element of A has to be consumed before L overwrites it. Only the lower triangles are
      // compared below, since here the upper one holds entries of A and not the 123 fill.
      cholesky_factor(n, S.view(), S.view(), 0, shift, info);
      std::vector<double> s = S.get();
      for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) EXPECT_EQ(at(s, n, i, j), at(ls[0], n, i, j));
    }
  }
}

TEST(CholeskyFactor, ShiftBoundsTheIndefiniteMultiplier) {
  // For indefinite matrices the shift is a lower bound of -lambda_min: A +
  // lambda I with lambda <= shift is never positive definite, and just above
  // -lambda_min it is.
  std::mt19937 rng(8);
  for (int n : {2, 5, 9, 150}) {  // 150: work storage beyond the stack buffer
    for (int trial = 0; trial < 5; ++trial) {
      std::vector<double> sv = testing::spread(n, 50.0);
      // One eigenvalue is made negative, from -0.3 in trial 0 down to -4.3 in trial 4, and its
      // position cycles with the trial.
      sv[trial % n] = -0.3 - trial;
      const std::vector<double> a = testing::matrix_with_singular_values(sv, rng, true);
      std::vector<double> l(a.size());
      int info = 0;
      double shift = -1;
      cholesky_factor(n, col_major(a.data(), n), col_major(l.data(), n), 1, shift, info);
      ASSERT_EQ(info, -1);
      double lam_min = 1e300;
      for (double v : sv) lam_min = std::min(lam_min, v);
      EXPECT_GT(shift, 0.0);
      // A shift with u^T (A + shift I) u = 0 equals minus the Rayleigh quotient of u, and that
      // quotient is never below lambda_min. The factor 1 + 1e-12 only leaves room for rounding.
      EXPECT_LE(shift, -lam_min * (1 + 1e-12));
      std::vector<double> b = a;
      for (int i = 1; i <= n; ++i) at(b, n, i, i) += shift;
      // Later calls write their shift to s2, so that shift keeps the value of the first call,
      // which the second diagonal update still has to take away.
      double s2 = 0;
      cholesky_factor(n, col_major(b.data(), n), col_major(l.data(), n), 1, s2, info);
      EXPECT_EQ(info, -1) << "A + shift I must not be positive definite";
      // The diagonal of b already carries shift, so subtracting it makes the total addition -1.001
      // * lam_min + 1e-9. For lam_min = -0.3 that is about 0.3003, which lifts the lowest
      // eigenvalue to about 0.0003.
      for (int i = 1; i <= n; ++i) at(b, n, i, i) += -lam_min * 1.001 - shift + 1e-9;
      cholesky_factor(n, col_major(b.data(), n), col_major(l.data(), n), 1, s2, info);
      EXPECT_EQ(info, 0);
    }
  }
}

TEST(ModifiedCholesky, WorkedCases) {
  double emax = -1;
  {
    double h[4] = {1, 0.9, 0.9, 1};
    double l[4] = {0, 0, 5, 0};
    double e[2] = {-1, -1};
    // The second pivot is 1 - 0.81 = 0.19, far above delta squared, so nothing is added and the
    // result is the plain Cholesky factor.
    modified_cholesky(2, col_major(h, 2), col_major(l, 2), Vec(e), 1e-8, emax);
    EXPECT_EQ(emax, 0.0);
    EXPECT_EQ(e[0], 0.0);
    EXPECT_EQ(e[1], 0.0);
    EXPECT_EQ(l[0], 1.0);
    EXPECT_DOUBLE_EQ(l[1], 0.9);
    EXPECT_DOUBLE_EQ(l[3], std::sqrt(0.19));
    EXPECT_EQ(l[2], 5.0);
  }
  {
    const double delta = 0.25;
    double h[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double l[9];
    double e[3];
    // All pivots of the zero matrix are 0 and have to be raised to delta squared = 0.0625, which
    // puts delta = 0.25 on the diagonal of L and 0.0625 in each entry of E.
    modified_cholesky(3, col_major(h, 3), col_major(l, 3), Vec(e), delta, emax);
    for (int j = 0; j < 3; ++j) {
      // Stepping by 4 visits indices 0, 4 and 8, the diagonal of a 3 x 3 column-major array.
      EXPECT_EQ(l[j * 4], delta);
      EXPECT_EQ(e[j], delta * delta);
    }
    EXPECT_EQ(l[1], 0.0);
    EXPECT_EQ(emax, delta * delta);
  }
  {
    const double delta = 0.5;
    double h[4] = {-1, 0, 0, 1};
    double l[4];
    double e[2];
    // The first pivot goes from -1 up to delta squared = 0.25, an addition of 1.25. The zero
    // coupling leaves the second pivot at 1, so it needs none.
    modified_cholesky(2, col_major(h, 2), col_major(l, 2), Vec(e), delta, emax);
    EXPECT_EQ(l[0], delta);
    EXPECT_EQ(l[3], 1.0);
    EXPECT_EQ(e[0], 1 + delta * delta);
    EXPECT_EQ(e[1], 0.0);
    EXPECT_EQ(emax, 1 + delta * delta);
  }
  {
    double h = 3, l = 4, e = 5;
    emax = 9;
    // Only emax is written for order 0; it is reset to 0 so that a caller does not read the
    // largest addition of an earlier call.
    modified_cholesky(0, CMat(&h, 1, 1), Mat(&l, 1, 1), Vec(&e), 0.1, emax);
    EXPECT_EQ(emax, 0.0);
    EXPECT_EQ(l, 4);
    EXPECT_EQ(e, 5);
  }
}

TEST(ModifiedCholesky, FactorsHPlusEOnRandomMatrices) {
  std::mt19937 rng(19);
  for (int n : {1, 3, 10, 30}) {
    for (int kind = 0; kind < 3; ++kind) {
      // kind 0: well-conditioned SPD; 1: indefinite; 2: nearly singular SPD.
      std::vector<double> sv = testing::spread(n, kind == 2 ? 1e14 : 20.0);
      // Every second eigenvalue changes sign, starting with the first, so the matrix has a
      // negative eigenvalue for each n.
      if (kind == 1)
        for (int k = 0; k < n; k += 2) sv[k] = -sv[k];
      const std::vector<double> h = testing::matrix_with_singular_values(sv, rng, true);
      const double delta = 1e-6;
      std::vector<std::vector<double>> ls, es;
      for (Layout lay : kAllLayouts) {
        MatStore H(n, n, lay), L(n, n, lay);
        H.set(h);
        VecStore<> E(n, lay);
        double emax = -1;
        modified_cholesky(n, H.view(), L.view(), E.view(), delta, emax);
        ls.push_back(L.get());
        es.push_back(E.get());
        EXPECT_EQ(H.get(), h);
        EXPECT_TRUE(H.untouched() && L.untouched() && E.untouched());
        double m = 0;
        for (double v : es.back()) {
          EXPECT_GE(v, 0.0);
          m = std::max(m, v);
        }
        // emax must be the very entry of E that is largest, not a bound on it, hence the exact
        // comparison.
        EXPECT_EQ(emax, m);
        // A diagonal of at least delta keeps L invertible, which is what lets the factor be used
        // in solves even when H is indefinite.
        for (int j = 1; j <= n; ++j) EXPECT_GE(L(j, j), delta);
      }
      for (std::size_t k = 1; k < ls.size(); ++k) {
        EXPECT_EQ(ls[k], ls[0]);
        EXPECT_EQ(es[k], es[0]);
      }
      // The residual is taken against H + diag(E). For the indefinite kind no real factor could
      // reproduce H alone.
      EXPECT_LT(factor_error(h, ls[0], n, &es[0]), 50 * n * kEps) << "n=" << n << " kind=" << kind;
      if (kind == 0) {
        for (double v : es[0]) EXPECT_EQ(v, 0.0) << "a well-conditioned SPD matrix needs no addition";
      }
      if (kind == 1 && n > 1) {
        double m = 0;
        for (double v : es[0]) m = std::max(m, v);
        // Some addition is unavoidable: H has a negative eigenvalue, while L L^T with a positive
        // diagonal is positive definite.
        EXPECT_GT(m, 0.0);
      }
    }
  }
}

TEST(SingularEstimate, WorkedCases) {
  double svmin = -1;
  {
    double r[4] = {3, 0, 0, 1};
    double z[2];
    // The result is an estimate: the true smallest singular value of diag(3, 1) is 1. The expected
    // numbers agree with solving R^T y = (1, 1) and R z = y, which gives y = (1/3, 1), z
    // proportional to (1/9, 1) and |y| / |z| = 1.0476.
    min_singular_estimate_upper(2, col_major(r, 2), svmin, Vec(z));
    EXPECT_NEAR(svmin, 1.0476, 1e-4);
    EXPECT_NEAR(z[0], 0.1104, 1e-4);
    EXPECT_NEAR(z[1], 0.9939, 1e-4);
  }
  {
    double r = -4;
    double z = 0;
    min_singular_estimate_upper(1, CMat(&r, 1, 1), svmin, Vec(&z));
    EXPECT_EQ(svmin, 4.0);
    // Either sign of z gives the same |R z|, so only its magnitude is fixed.
    EXPECT_EQ(std::fabs(z), 1.0);
  }
  {
    double r[9] = {0, 5, 5, 1, 2, 5, 1, 1, 3};
    double z[3] = {7, 7, 7};
    // R(1,1) = 0 makes the first column of the upper triangle zero, so R e1 = 0 and the exact
    // answer is svmin = 0 with z = e1. The fives lie below the diagonal and must not count; the
    // sevens in z show that all three entries are written.
    min_singular_estimate_upper(3, col_major(r, 3), svmin, Vec(z));
    EXPECT_EQ(svmin, 0.0);
    EXPECT_EQ(z[0], 1.0);
    EXPECT_EQ(z[1], 0.0);
    EXPECT_EQ(z[2], 0.0);
  }
}

TEST(SingularEstimate, UnitVectorAttainsAnUpperBound) {
  std::mt19937 rng(31);
  for (int n : {1, 2, 6, 20}) {
    for (double cond : {3.0, 1e6, 1e12}) {
      const std::vector<double> sv = testing::spread(n, cond);
      const std::vector<double> a = testing::matrix_with_singular_values(sv, rng, true);
      std::vector<double> l(a.size());
      int info = 0;
      double shift = 0;
      cholesky_factor(n, col_major(a.data(), n), col_major(l.data(), n), 0, shift, info);
      ASSERT_EQ(info, 0);
      // True smallest singular value of L^T: sqrt(lambda_min(A)).
      const double true_min = std::sqrt(sv.back());
      std::vector<double> results;
      std::vector<std::vector<double>> zs;
      for (Layout lay : kAllLayouts) {
        MatStore L(n, n, lay);
        // L is loaded afresh for each layout because the estimator writes to its upper triangle.
        L.set(l);
        VecStore<> z(n, lay);
        double sv = -1;
        min_singular_estimate(n, L.view(), sv, z.view());
        results.push_back(sv);
        zs.push_back(z.get());
        // Upper triangle now mirrors the lower one.
        for (int j = 1; j <= n; ++j)
          for (int i = 1; i < j; ++i) EXPECT_EQ(L(i, j), L(j, i));
        EXPECT_TRUE(L.untouched() && z.untouched());
      }
      for (std::size_t k = 1; k < results.size(); ++k) {
        EXPECT_EQ(results[k], results[0]);
        EXPECT_EQ(zs[k], zs[0]);
      }
      const std::vector<double>& z = zs[0];
      EXPECT_NEAR(testing::norm2(z), 1.0, 1e-14);
      // |L^T z| = svmin, and svmin >= the true smallest singular value.
      std::vector<double> ltz(n, 0.0);
      for (int i = 1; i <= n; ++i)
        for (int k = i; k <= n; ++k) ltz[i - 1] += at(l, n, k, i) * z[k - 1];
      EXPECT_NEAR(testing::norm2(ltz), results[0], 1e-12 * std::max(1.0, results[0]));
      // |L^T z| for a unit vector z cannot fall below the smallest singular value, so the estimate
      // may err only upwards, apart from rounding.
      EXPECT_GE(results[0], true_min * (1 - 1e-10));
      // For a Cholesky factor the estimate lies within a modest factor.
      EXPECT_LE(results[0], true_min * 10 * n);
    }
  }
}

}  // namespace
}  // namespace valdrin::numerics
