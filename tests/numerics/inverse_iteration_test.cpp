// Inverse and power iteration: worked cases, the eigenpair found on random
// symmetric matrices, and statuses for a failed factorisation and for an
// iteration that does not settle.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/inverse_iteration.hpp"
#include "numerics/lu_factor.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;
using testing::kAllLayouts;
using testing::Layout;
using testing::MatStore;
using testing::VecStore;

struct Diag2 {
  double lambda = -999;
  double v[2] = {1, 1};
  double a[4] = {2, 0, 0, 5};
  int ipvt[2] = {-9, -9};
  int info = 99;
  void go(int mode, int maxit, double tol = 1e-5) {
    inverse_iteration(2, col_major(a, 2), lambda, Vec(v), IVec(ipvt), mode, maxit, tol, info);
  }
};

TEST(InverseIteration, DiagonalWorkedCases) {
  Diag2 inv;
  inv.go(0, 100);
  EXPECT_EQ(inv.info, INVITER_CONVERGED);
  EXPECT_NEAR(inv.lambda, 2.0, 1e-5);
  EXPECT_NEAR(std::fabs(inv.v[0]), 1.0, 1e-6);
  EXPECT_NEAR(inv.v[1], 0.0, 1e-3);
  EXPECT_EQ(inv.a[0], 2.0);  // the LU factor of a diagonal matrix is itself
  EXPECT_EQ(inv.a[1], 0.0);
  EXPECT_EQ(inv.a[3], 5.0);
  EXPECT_EQ(inv.ipvt[0], 1);
  EXPECT_EQ(inv.ipvt[1], 2);

  Diag2 pow;
  pow.go(1, 100);
  EXPECT_EQ(pow.info, INVITER_CONVERGED);
  EXPECT_NEAR(pow.lambda, 5.0, 1e-5);
  EXPECT_NEAR(pow.v[0], 0.0, 1e-3);
  EXPECT_NEAR(std::fabs(pow.v[1]), 1.0, 1e-6);
  EXPECT_EQ(pow.ipvt[0], -9);  // untouched

  Diag2 none;
  none.go(0, 0);
  EXPECT_EQ(none.info, INVITER_NOT_CONVERGED);
  EXPECT_EQ(none.lambda, -999);
  EXPECT_DOUBLE_EQ(none.v[0], std::sqrt(0.5));
  EXPECT_EQ(none.ipvt[1], 2);  // still factorised

  // One iteration: its estimate is returned, but it is not a converged one.
  Diag2 one;
  one.go(0, 1, 1e-5);
  EXPECT_EQ(one.info, INVITER_NOT_CONVERGED);
  EXPECT_NEAR(one.lambda, 1.0 / (0.5 / 2 + 0.5 / 5), 1e-12);  // v.v / v.A^-1 v

  // A start vector that is an eigenvector: exact in the first iteration,
  // confirmed in the second.
  Diag2 eig;
  eig.v[0] = 0;
  eig.go(0, 1);
  EXPECT_EQ(eig.lambda, 5.0);
  EXPECT_EQ(eig.info, INVITER_NOT_CONVERGED);
  Diag2 eig2;
  eig2.v[0] = 0;
  eig2.go(0, 2);
  EXPECT_EQ(eig2.lambda, 5.0);
  EXPECT_EQ(eig2.info, INVITER_CONVERGED);

  double a = -3, v = 2, lambda = 0;
  int p = 0, info = 1;
  inverse_iteration(1, Mat(&a, 1, 1), lambda, Vec(&v), IVec(&p), 0, 10, 1e-5, info);
  EXPECT_EQ(info, INVITER_CONVERGED);
  EXPECT_EQ(lambda, -3.0);
  EXPECT_EQ(std::fabs(v), 1.0);
}

TEST(InverseIteration, SingularMatrixIsReported) {
  Diag2 sing;
  sing.a[0] = 1;
  sing.a[1] = 2;
  sing.a[2] = 2;
  sing.a[3] = 4;
  sing.go(0, 50);
  EXPECT_EQ(sing.info, INVITER_SINGULAR);
  EXPECT_EQ(sing.lambda, -999) << "no estimate from a failed factorisation";
  EXPECT_DOUBLE_EQ(sing.v[0], std::sqrt(0.5));
}

TEST(InverseIteration, IterationLimitIsNotConvergence) {
  // Eigenvalues +1 and -1 of equal magnitude: the estimates never settle.
  double a[9] = {1, 0, 0, 0, -1, 0, 0, 0, 5};
  double v[3] = {1, 1, 1};
  double lambda = 0;
  int p[3];
  int info = 0;
  inverse_iteration(3, col_major(a, 3), lambda, Vec(v), IVec(p), 0, 40, 1e-5, info);
  EXPECT_EQ(info, INVITER_NOT_CONVERGED);
}

TEST(InverseIteration, RandomSymmetricEigenpairs) {
  std::mt19937 rng(41);
  const std::vector<double> spectrum = {0.05, 1.0, -2.0, 3.0, -4.5, 6.0};
  const int n = static_cast<int>(spectrum.size());
  const std::vector<double> a = testing::matrix_with_singular_values(spectrum, rng, true);
  const std::vector<double> v0 = testing::random_vector(n, rng);
  for (int mode : {0, 1}) {
    std::vector<double> lambdas;
    std::vector<std::vector<double>> vs;
    for (Layout lay : kAllLayouts) {
      MatStore A(n, n, lay);
      A.set(a);
      VecStore<> v(n, lay);
      v.set(v0);
      VecStore<int> p(n, lay);
      double lambda = 0;
      int info = 1;
      inverse_iteration(n, A.view(), lambda, v.view(), p.view(), mode, 500, 1e-12, info);
      EXPECT_EQ(info, INVITER_CONVERGED);
      lambdas.push_back(lambda);
      vs.push_back(v.get());
      EXPECT_TRUE(A.untouched() && v.untouched() && p.untouched());
      if (mode == 0) {
        // A and the pivots serve lu_solve afterwards.
        std::vector<double> b = testing::random_vector(n, rng);
        VecStore<> x(n, lay);
        x.set(b);
        lu_solve(n, A.view(), x.view(), p.view());
        EXPECT_LT(testing::backward_error(a, n, x.get(), b), 1e-14);
      } else {
        EXPECT_EQ(A.get(), a);
      }
    }
    for (std::size_t k = 1; k < lambdas.size(); ++k) {
      EXPECT_EQ(lambdas[k], lambdas[0]);
      EXPECT_EQ(vs[k], vs[0]);
    }
    const double expect = mode == 0 ? 0.05 : 6.0;
    EXPECT_NEAR(lambdas[0], expect, 1e-10);
    const std::vector<double> av = testing::matvec(a, n, vs[0]);
    double res = 0;
    for (int i = 0; i < n; ++i) res = std::max(res, std::fabs(av[i] - lambdas[0] * vs[0][i]));
    EXPECT_LT(res, mode == 0 ? 1e-7 : 1e-5);
    EXPECT_NEAR(testing::norm2(vs[0]), 1.0, 1e-14);
  }
}

}  // namespace
}  // namespace valdrin::numerics
