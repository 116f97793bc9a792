// Triangular solves, the unpivoted symmetric factorisation and LU with
// partial pivoting: worked cases, residuals on random and nearly singular
// matrices, and identical results for every storage layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/dense_factor.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/triangular_solve.hpp"
#include "numerics/vector_ops.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;
using testing::backward_error;
using testing::kAllLayouts;
using testing::Layout;
using testing::MatStore;
using testing::VecStore;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// Random lower triangular matrix with a comfortable diagonal; garbage above it.
std::vector<double> random_lower(int n, std::mt19937& rng) {
  std::vector<double> l = testing::random_vector(n * n, rng);
  for (int j = 1; j <= n; ++j) {
    at(l, n, j, j) = (at(l, n, j, j) > 0 ? 1.0 : -1.0) * (1.0 + std::fabs(at(l, n, j, j)));
    for (int i = 1; i < j; ++i) at(l, n, i, j) = 1e30;  // never read
  }
  return l;
}

std::vector<double> lower_part(std::vector<double> l, int n) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i < j; ++i) at(l, n, i, j) = 0.0;
  return l;
}

std::vector<double> transpose(const std::vector<double>& a, int n) {
  std::vector<double> t(a.size());
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) at(t, n, j, i) = at(a, n, i, j);
  return t;
}

TEST(VectorOps, DotProductAndCopy) {
  const double x[] = {1, 2, 3, 4, 5, 6};
  const double y[] = {6, 5, 4, 3, 2, 1};
  double s = -1;
  dot_product(0, CVec(x), CVec(y), s);
  EXPECT_EQ(s, 0.0);
  dot_product(-3, CVec(x), CVec(y), s);
  EXPECT_EQ(s, 0.0);
  dot_product(3, CVec(x, 2), CVec(y), s);  // (1,3,5).(6,5,4)
  EXPECT_EQ(s, 6 + 15 + 20);
  double out[3] = {9, 9, 9};
  copy_vector(0, x, out);
  EXPECT_EQ(out[0], 9);
  copy_vector(2, x, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 9);
}

// A strided dot product walks a row of a column-major matrix with its
// leading dimension and gives the bits of the same products summed in the
// same order from contiguous copies; a negative increment walks from the far
// end (the BLAS convention), so it equals the forward walk of the reversed
// copy; an increment of 0 repeats the first element; no entries, nothing.
// The worked cases have integer entries, so their sums are exact.
TEST(VectorOps, StridedDotWalksRowsAndTheBlasConventions) {
  auto idx = [](int k) { return static_cast<std::size_t>(k); };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int rows = 4, cols = 6, ld = rows + 3;
  std::vector<double> A(ld * cols), v(cols);
  for (double& a : A) a = u(rng);
  for (double& e : v) e = u(rng);
  for (int r = 0; r < rows; ++r) {
    for (int n = 0; n <= cols; ++n) {
      std::vector<double> row(idx(n));
      for (int c = 0; c < n; ++c) row[idx(c)] = A[idx(r + c * ld)];
      // Row against v, and v against the row: the same products in the same order.
      const double along = strided_dot(n, &A[idx(r)], ld, v.data(), 1);
      EXPECT_EQ(along, strided_dot(n, row.data(), 1, v.data(), 1)) << r << " " << n;
      EXPECT_EQ(along, strided_dot(n, v.data(), 1, &A[idx(r)], ld)) << r << " " << n;
      // Both walked backwards: the same pairs from the far end.
      std::vector<double> rrow(row.rbegin(), row.rend()), rv(v.rbegin() + (cols - n), v.rend());
      EXPECT_EQ(strided_dot(n, &A[idx(r)], -ld, v.data(), -1), strided_dot(n, rrow.data(), 1, rv.data(), 1));
    }
  }
  const double x[] = {1, 2, 3, 4, 5, 6};
  const double y[] = {6, 5, 4, 3, 2, 1};
  struct Case {
    int n, incx, incy;
    double expected;
  };
  const Case cases[] = {
      {6, 1, 1, 6 + 10 + 12 + 12 + 10 + 6},
      {3, 2, 1, 1 * 6 + 3 * 5 + 5 * 4},
      {3, -2, 1, 5 * 6 + 3 * 5 + 1 * 4},   // x(5), x(3), x(1)
      {3, 1, -2, 1 * 2 + 2 * 4 + 3 * 6},   // y(5), y(3), y(1)
      {2, -1, -1, 2 * 5 + 1 * 6},
      {4, 0, 1, 1 * (6 + 5 + 4 + 3)},      // x(1) repeated
      {4, 1, 0, 6 * (1 + 2 + 3 + 4)},
      {0, 1, 1, 0},
      {-2, 1, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strided_dot(c.n, x, c.incx, y, c.incy), c.expected) << c.n << " " << c.incx << " " << c.incy;
  EXPECT_EQ(strided_dot(0, nullptr, 1, nullptr, 1), 0.0);
}

TEST(TriangularSolve, ResidualsAndLayouts) {
  std::mt19937 rng(11);
  for (int n : {1, 2, 5, 17, 40}) {
    const std::vector<double> l = random_lower(n, rng);
    const std::vector<double> lo = lower_part(l, n);
    const std::vector<double> b = testing::random_vector(n, rng);
    std::vector<std::vector<double>> fwd, bwd, chol;
    for (Layout lay : kAllLayouts) {
      MatStore L(n, n, lay);
      L.set(l);
      VecStore<> v(n, lay);
      v.set(b);
      forward_substitute(n, L.view(), v.view());
      fwd.push_back(v.get());
      v.set(b);
      back_substitute_transposed(n, L.view(), v.view());
      bwd.push_back(v.get());
      VecStore<> bb(n, lay), x(n, lay);
      bb.set(b);
      cholesky_solve(n, L.view(), bb.view(), x.view());
      chol.push_back(x.get());
      EXPECT_EQ(bb.get(), b) << "cholesky_solve changed b";
      // Same result as forward then transposed back substitution on a copy.
      v.set(b);
      forward_substitute(n, L.view(), v.view());
      back_substitute_transposed(n, L.view(), v.view());
      EXPECT_EQ(v.get(), x.get());
      EXPECT_TRUE(L.untouched() && v.untouched() && x.untouched() && bb.untouched());
      EXPECT_EQ(L.get(), l) << "L must be read only";
    }
    for (std::size_t k = 1; k < fwd.size(); ++k) {
      EXPECT_EQ(fwd[k], fwd[0]);
      EXPECT_EQ(bwd[k], bwd[0]);
      EXPECT_EQ(chol[k], chol[0]);
    }
    EXPECT_LT(backward_error(lo, n, fwd[0], b), 10 * n * kEps) << "n=" << n;
    EXPECT_LT(backward_error(transpose(lo, n), n, bwd[0], b), 10 * n * kEps) << "n=" << n;
    // L L^T x = b
    std::vector<double> llt(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= std::min(i, j); ++k) at(llt, n, i, j) += at(lo, n, i, k) * at(lo, n, j, k);
    EXPECT_LT(backward_error(llt, n, chol[0], b), 20 * n * kEps) << "n=" << n;
  }
}

TEST(TriangularSolve, NothingForEmptyOrder) {
  double l = 2, b = 3, x = 5;
  forward_substitute(0, CMat(&l, 1, 1), Vec(&b));
  back_substitute_transposed(-1, CMat(&l, 1, 1), Vec(&b));
  cholesky_solve(0, CMat(&l, 1, 1), CVec(&b), Vec(&x));
  EXPECT_EQ(b, 3);
  EXPECT_EQ(x, 5);
}

TEST(SymmetricFactorSolve, OneByOneModes) {
  struct Case { int mode; double a_out; double b_out; };
  const double a = 4.0, b = 3.0;
  for (const Case& c : {Case{1, 0.25, 3.0}, Case{0, 0.25, 0.75}, Case{3, 0.25, 0.75}}) {
    double A = a, B = b;
    symmetric_factor_solve(1, Mat(&A, 1, 1), Vec(&B), c.mode);
    EXPECT_EQ(A, c.a_out) << "mode " << c.mode;
    EXPECT_EQ(B, c.b_out) << "mode " << c.mode;
  }
  double A = 0.25, B = 3.0;  // mode 2 uses the stored reciprocal pivot
  symmetric_factor_solve(1, Mat(&A, 1, 1), Vec(&B), 2);
  EXPECT_EQ(A, 0.25);
  EXPECT_EQ(B, 0.75);
  A = 4.0;
  for (int n : {0, -2}) {
    symmetric_factor_solve(n, Mat(&A, 1, 1), Vec(&B), 0);
    EXPECT_EQ(A, 4.0);
    EXPECT_EQ(B, 0.75);
  }
}

TEST(SymmetricFactorSolve, SpdResidualsLayoutsAndUpperGarbage) {
  std::mt19937 rng(5);
  for (int n : {2, 6, 13, 30}) {
    for (double cond : {10.0, 1e10}) {
      const std::vector<double> a = testing::matrix_with_singular_values(testing::spread(n, cond), rng, true);
      const std::vector<double> b = testing::random_vector(n, rng);
      std::vector<double> garbage = a;
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i < j; ++i) at(garbage, n, i, j) = 1e300;
      std::vector<std::vector<double>> xs, factors;
      for (Layout lay : kAllLayouts) {
        for (const std::vector<double>* input : {&a, static_cast<const std::vector<double>*>(&garbage)}) {
          MatStore A(n, n, lay);
          A.set(*input);
          VecStore<> x(n, lay);
          x.set(b);
          symmetric_factor_solve(n, A.view(), x.view(), 0);
          xs.push_back(x.get());
          factors.push_back(A.get());
          EXPECT_TRUE(A.untouched() && x.untouched());
        }
      }
      for (std::size_t k = 1; k < xs.size(); ++k) {
        EXPECT_EQ(xs[k], xs[0]);
        EXPECT_EQ(factors[k], factors[0]);
      }
      // A positive definite matrix of condition 1e10 still solves to backward
      // rounding level without pivoting.
      EXPECT_LT(backward_error(a, n, xs[0], b), 50 * n * kEps) << "n=" << n << " cond=" << cond;
      // The factor serves further right-hand sides through mode 2, and mode 1
      // followed by mode 2 equals mode 0.
      MatStore A(n, n, Layout::Section);
      A.set(a);
      VecStore<> x(n, Layout::Section);
      symmetric_factor_solve(n, A.view(), x.view(), 1);
      EXPECT_EQ(A.get(), factors[0]);
      x.set(b);
      symmetric_factor_solve(n, A.view(), x.view(), 2);
      EXPECT_EQ(x.get(), xs[0]);
      const std::vector<double> b2 = testing::random_vector(n, rng);
      x.set(b2);
      symmetric_factor_solve(n, A.view(), x.view(), 2);
      EXPECT_LT(backward_error(a, n, x.get(), b2), 50 * n * kEps);
      EXPECT_EQ(A.get(), factors[0]) << "mode 2 must leave the factor";
    }
  }
}

// A zero or non-finite pivot stops the factorisation with -2: an exactly
// singular matrix, a semidefinite one, and non-finite entries.
TEST(SymmetricFactorSolve, ZeroAndNonFinitePivotsAreReported) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> a;  // 3 x 3, lower triangle read
  };
  const Case cases[] = {
      {"first pivot zero", {0, 1, 0, 1, 2, 0, 0, 0, 3}},
      {"second pivot zero after elimination (rank two)", {1, 2, 3, 2, 4, 5, 3, 5, 7}},
      {"semidefinite", {1, 1, 0, 1, 1, 0, 0, 0, 1}},
      {"entry not a number", {1, nan, 0, nan, 2, 0, 0, 0, 3}},
      {"infinite entry", {inf, 0, 0, 0, 2, 0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    for (int mode : {0, 1}) {
      std::vector<double> a = c.a;
      std::vector<double> b = {1, 1, 1};
      EXPECT_EQ(symmetric_factor_solve(3, col_major(a.data(), 3), Vec(b.data()), mode), -2) << c.what;
    }
  }
  // A definite matrix with negative pivots is not singular.
  std::vector<double> a = {-2, 1, 0, 1, -3, 0, 0, 0, 4};
  std::vector<double> b = {1, 2, 3};
  const std::vector<double> a0 = a, b0 = b;
  EXPECT_EQ(symmetric_factor_solve(3, col_major(a.data(), 3), Vec(b.data()), 0), 0);
  EXPECT_LT(backward_error(a0, 3, b, b0), 50 * kEps);
}

TEST(SymmetricFactorSolve, FactorLayoutIsUtDU) {
  // A = U^T D U with U = [[1, 2], [0, 1]], D = diag(2, 3): A = [[2, 4], [4, 11]].
  double a[4] = {2, 4, 4, 11};
  double b = 0;
  symmetric_factor_solve(2, col_major(a, 2), Vec(&b), 1);
  EXPECT_DOUBLE_EQ(a[0], 0.5);        // 1/d_1
  EXPECT_DOUBLE_EQ(a[2], 2.0);        // u_12 above the diagonal
  EXPECT_DOUBLE_EQ(a[1], 4.0);        // d_1 u_12 below it
  EXPECT_DOUBLE_EQ(a[3], 1.0 / 3.0);  // 1/d_2
}

// Orders of a few rows take a fixed-order form of the contiguous factor and
// solve; strided views take the general form. Both must give the same bits:
// factor, solution and status, for definite and indefinite matrices, with
// zero couplings (skipped multipliers) and with zero or non-finite pivots.
TEST(SymmetricFactorSolve, SmallOrdersMatchTheGeneralFormBitForBit) {
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  enum Kind { kDefinite, kIndefinite, kSparse, kZeroPivot, kNanEntry, kInfEntry };
  for (int n = 1; n <= 10; ++n) {
    for (Kind kind : {kDefinite, kIndefinite, kSparse, kZeroPivot, kNanEntry, kInfEntry}) {
      for (int trial = 0; trial < 25; ++trial) {
        std::vector<double> a(n * n), b(n);
        for (int j = 1; j <= n; ++j)
          for (int i = j; i <= n; ++i) at(a, n, i, j) = at(a, n, j, i) = u(rng);
        for (double& v : b) v = u(rng);
        const int k = 1 + trial % n;  // position of the planted fault
        switch (kind) {
          case kDefinite:
            for (int j = 1; j <= n; ++j) at(a, n, j, j) = n + std::fabs(at(a, n, j, j));
            break;
          case kIndefinite:
            for (int j = 1; j <= n; ++j) at(a, n, j, j) = (j % 2 ? 1.0 : -1.0) * (n + std::fabs(at(a, n, j, j)));
            break;
          case kSparse:
            for (int j = 1; j <= n; ++j)
              for (int i = j + 1; i <= n; ++i)
                if ((i + j + trial) % 2) at(a, n, i, j) = at(a, n, j, i) = 0.0;
            for (int j = 1; j <= n; ++j) at(a, n, j, j) += (j % 2 ? 2.0 : -2.0);
            break;
          case kZeroPivot:
            // A(1,1) = 0, or row k repeats row 1 with A(1,1) = 1 so that the
            // elimination cancels row k exactly and pivot k is an exact zero.
            if (k == 1) {
              at(a, n, 1, 1) = 0.0;
            } else {
              at(a, n, 1, 1) = 1.0;
              for (int j = 1; j <= n; ++j) at(a, n, k, j) = at(a, n, j, k) = at(a, n, 1, j);
              at(a, n, k, k) = at(a, n, k, 1) = at(a, n, 1, k) = 1.0;
            }
            break;
          case kNanEntry: at(a, n, k, 1) = at(a, n, 1, k) = nan; break;
          case kInfEntry: at(a, n, k, k) = inf; break;
        }
        for (int mode : {0, 1}) {
          // Contiguous with a leading dimension above the order.
          const int ld = n + 1;
          std::vector<double> ac(ld * n, -7.0), bc = b;
          for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) ac[(i - 1) + (j - 1) * ld] = at(a, n, i, j);
          // Strided: every other element, the vector too.
          std::vector<double> as(4 * n * n, -7.0), bs(2 * n, -7.0);
          const Mat As(as.data(), 2, 2 * n);
          for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) As(i, j) = at(a, n, i, j);
          for (int i = 1; i <= n; ++i) bs[2 * (i - 1)] = b[i - 1];
          const Mat Ac = col_major(ac.data(), ld);
          const int sc = symmetric_factor_solve(n, Ac, Vec(bc.data()), mode);
          const int ss = symmetric_factor_solve(n, As, Vec(bs.data(), 2), mode);
          ASSERT_EQ(sc, ss) << "n " << n << " kind " << kind << " trial " << trial;
          if (kind == kDefinite || kind == kIndefinite) {
            EXPECT_EQ(sc, 0);
          }
          if (kind >= kZeroPivot) {
            EXPECT_EQ(sc, -2) << "n " << n << " kind " << kind << " k " << k;
          }
          if (sc != 0) continue;
          if (mode == 1) {
            symmetric_factored_solve(n, Ac, Vec(bc.data()));
            symmetric_factor_solve(n, As, Vec(bs.data(), 2), 2);
          }
          for (int j = 1; j <= n; ++j) {
            for (int i = 1; i <= n; ++i) {
              const double fc = ac[(i - 1) + (j - 1) * ld], fs = As(i, j);
              ASSERT_EQ(std::memcmp(&fc, &fs, sizeof fc), 0) << "n " << n << " (" << i << "," << j << ")";
            }
            const double xc = bc[j - 1], xs = bs[2 * (j - 1)];
            ASSERT_EQ(std::memcmp(&xc, &xs, sizeof xc), 0) << "n " << n << " x(" << j << ")";
          }
          EXPECT_EQ(ac[n], -7.0);  // the padding row is never touched
        }
      }
    }
  }
}

// Several right-hand sides solved together give the bits of one solve per
// column, for the fixed orders and the general one, contiguous and strided;
// the residuals show the columns are not mixed up.
TEST(SymmetricFactorSolve, ColumnsSolvedTogetherMatchOneSolveEach) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 10; ++n) {
    std::vector<double> a(n * n);
    for (int j = 1; j <= n; ++j)
      for (int i = j; i <= n; ++i) at(a, n, i, j) = at(a, n, j, i) = u(rng);
    for (int j = 1; j <= n; ++j) at(a, n, j, j) = (j % 2 ? 1.0 : -1.0) * (n + std::fabs(at(a, n, j, j)));
    std::vector<double> f = a;
    ASSERT_EQ(symmetric_factor_solve(n, col_major(f.data(), n), Vec(nullptr), 1), 0);
    std::vector<double> fs(4 * n * n, -7.0);
    const Mat Fs(fs.data(), 2, 2 * n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) Fs(i, j) = at(f, n, i, j);
    for (const int count : {1, 3, 17}) {
      std::vector<std::vector<double>> b(count, std::vector<double>(n));
      for (auto& c : b)
        for (double& v : c) v = u(rng);
      auto one = b, together = b, strided = b;
      std::vector<double*> cols(count), scols(count);
      for (int r = 0; r < count; ++r) {
        symmetric_factored_solve(n, col_major(f.data(), n), Vec(one[r].data()));
        cols[r] = together[r].data();
        scols[r] = strided[r].data();
      }
      symmetric_factored_solve_columns(n, col_major(f.data(), n), cols.data(), count);
      symmetric_factored_solve_columns(n, Fs, scols.data(), count);
      for (int r = 0; r < count; ++r) {
        ASSERT_EQ(std::memcmp(one[r].data(), together[r].data(), n * sizeof(double)), 0) << "n " << n << " col " << r;
        ASSERT_EQ(std::memcmp(one[r].data(), strided[r].data(), n * sizeof(double)), 0) << "n " << n << " col " << r;
        for (int i = 1; i <= n; ++i) {
          double s = 0;
          for (int j = 1; j <= n; ++j) s += at(a, n, i, j) * one[r][j - 1];
          EXPECT_NEAR(s, b[r][i - 1], 1e-12 * n) << "n " << n << " col " << r << " row " << i;
        }
      }
    }
  }
}

TEST(LuFactor, PermutedSystemAndPivotRules) {
  double a[4] = {0, 1, 1, 0};  // [[0, 1], [1, 0]]
  int ipvt[2] = {0, 0};
  int info = 7;
  lu_factor(2, col_major(a, 2), IVec(ipvt), info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ipvt[0], 2);
  EXPECT_EQ(ipvt[1], 2);
  double b[2] = {2, 3};
  lu_solve(2, col_major(a, 2), Vec(b), CIVec(ipvt));
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 2);

  // Equal magnitudes: the first row stays the pivot row.
  double e[4] = {-2, 2, 1, 3};
  lu_factor(2, col_major(e, 2), IVec(ipvt), info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(e[1], 1.0);  // stored negated multiplier -(2 / -2)
}

TEST(LuFactor, FailureStatuses) {
  int ipvt[3] = {-5, -5, -5};
  int info = 0;
  double a[9] = {1, 2, 3, 2, 4, 6, 0, 1, 5};  // column 2 becomes 0 after step 1
  lu_factor(3, col_major(a, 3), IVec(ipvt), info);
  EXPECT_EQ(info, -2);
  EXPECT_EQ(ipvt[0], 3);  // largest |a(j,1)| in row 3
  EXPECT_EQ(ipvt[2], 3);
  EXPECT_NE(ipvt[1], -5);  // step 2 recorded its pivot before failing

  double tiny[4] = {1e-31, -1e-31, 0, 1};  // first column of magnitude 1e-31
  int p2[2] = {0, 0};
  lu_factor(2, col_major(tiny, 2), IVec(p2), info);
  EXPECT_EQ(info, -2);
  EXPECT_EQ(p2[0], 1);

  double one = 5;
  lu_factor(0, Mat(&one, 1, 1), IVec(p2), info);
  EXPECT_EQ(info, -1);
  lu_factor(-1, Mat(&one, 1, 1), IVec(p2), info);
  EXPECT_EQ(info, -1);
  EXPECT_EQ(one, 5);

  lu_factor(1, Mat(&one, 1, 1), IVec(p2), info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(p2[0], 1);
  double b = 10;
  lu_solve(1, CMat(&one, 1, 1), Vec(&b), CIVec(p2));
  EXPECT_EQ(b, 2);
  // A 1 x 1 matrix with a vanishing pivot is reported like a larger one,
  // so that no caller goes on to divide by it.
  double z = 1e-40;
  lu_factor(1, Mat(&z, 1, 1), IVec(p2), info);
  EXPECT_EQ(info, -2);
}

TEST(LuFactor, RandomResidualsAndLayouts) {
  std::mt19937 rng(23);
  for (int n : {1, 3, 8, 25, 60}) {
    for (double cond : {10.0, 1e8, 1e13}) {
      const std::vector<double> a = testing::matrix_with_singular_values(testing::spread(n, cond), rng, false);
      const std::vector<double> b = testing::random_vector(n, rng);
      std::vector<std::vector<double>> xs;
      std::vector<std::vector<int>> pivs;
      for (Layout lay : kAllLayouts) {
        MatStore A(n, n, lay);
        A.set(a);
        VecStore<int> p(n, lay);
        VecStore<> x(n, lay);
        x.set(b);
        int info = 1;
        lu_factor(n, A.view(), p.view(), info);
        ASSERT_EQ(info, 0);
        lu_solve(n, A.view(), x.view(), p.view());
        xs.push_back(x.get());
        pivs.push_back(p.get());
        EXPECT_TRUE(A.untouched() && x.untouched() && p.untouched());
        EXPECT_EQ(pivs.back()[n - 1], n);
      }
      for (std::size_t k = 1; k < xs.size(); ++k) {
        EXPECT_EQ(xs[k], xs[0]);
        EXPECT_EQ(pivs[k], pivs[0]);
      }
      EXPECT_LT(backward_error(a, n, xs[0], b), 20 * n * kEps) << "n=" << n << " cond=" << cond;
    }
  }
}

TEST(LuSolveLd, OwnConventionWithLeadingDimension) {
  // P A = L U for A = [[0, 1], [1, 0]]: exchange rows 1 and 2, L = U = I.
  const int lda = 4;
  double a[lda * 2] = {1, 0, 99, 99, 0, 1, 99, 99};
  const int ipvt[2] = {2, 2};
  double b[2] = {2, 3};
  lu_solve_ld(lda, 2, ipvt, a, b);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 2);
  // A = [[2, 1], [4, 5]]: rows exchanged, multiplier 0.5 stored positive.
  double f[lda * 2] = {4, 0.5, 99, 99, 5, -1.5, 99, 99};
  const int p2[2] = {2, 2};
  double c[2] = {3, 9};  // x = (1, 1)
  lu_solve_ld(lda, 2, p2, f, c);
  EXPECT_DOUBLE_EQ(c[0], 1.0);
  EXPECT_DOUBLE_EQ(c[1], 1.0);
  lu_solve_ld(lda, 0, p2, f, c);
  EXPECT_DOUBLE_EQ(c[0], 1.0);
}

}  // namespace
}  // namespace valdrin::numerics
