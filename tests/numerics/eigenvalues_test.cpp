// Real eigenvalue routine: worked cases, the similarity A V = V B with
// W V = I on random matrices, and identical results for every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/eigenvalues.hpp"

namespace valdrin::numerics {
namespace {

using testing::at;
using testing::kAllLayouts;
using testing::Layout;
using testing::MatStore;
using testing::VecStore;

// Runs eigen_real_general on a column-major n x n matrix; returns the stacked
// array (3n rows) and the marks.
struct Result {
  int n;
  std::vector<double> s;  // 3n x n column-major
  std::vector<int> marks;
  double& operator()(int i, int j) { return s[(i - 1) + (j - 1) * static_cast<std::size_t>(3 * n)]; }
  double B(int i, int j) { return (*this)(i, j); }
  double V(int i, int j) { return (*this)(n + i, j); }
  double W(int i, int j) { return (*this)(2 * n + i, j); }
};

Result run(const std::vector<double>& a, int n, int flag, Layout lay = Layout::Contiguous, const double* tol = nullptr) {
  const int rows = flag < 0 ? n : (flag == 0 ? 2 * n : 3 * n);
  MatStore S(rows, n, lay);
  std::vector<double> init(static_cast<std::size_t>(rows) * n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) init[(i - 1) + (j - 1) * static_cast<std::size_t>(rows)] = at(a, n, i, j);
  S.set(init);
  VecStore<int> marks(n, lay);
  eigen_real_general(n, S.view(), &flag, tol, marks.view());
  EXPECT_TRUE(S.untouched() && marks.untouched());
  Result r{n, std::vector<double>(static_cast<std::size_t>(3 * n) * n, 0.0), marks.get()};
  const std::vector<double> out = S.get();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= rows; ++i) r(i, j) = out[(i - 1) + (j - 1) * static_cast<std::size_t>(rows)];
  return r;
}

TEST(EigenRealGeneral, TwoByTwoReal) {
  const double s33 = std::sqrt(33.0);
  Result l = run({1, 3, 2, 4}, 2, -1);
  EXPECT_NEAR(l(1, 1), (5 + s33) / 2, 1e-14);
  EXPECT_NEAR(l(2, 1), (5 - s33) / 2, 1e-14);
  EXPECT_EQ(l.marks, (std::vector<int>{0, 0}));
  Result b = run({1, 3, 2, 4}, 2, 0);
  EXPECT_NEAR(b.B(1, 1), (5 - s33) / 2, 1e-14);
  EXPECT_NEAR(b.B(2, 2), (5 + s33) / 2, 1e-14);
  EXPECT_EQ(b.B(2, 1), 0.0);
  EXPECT_EQ(b.B(1, 2), 0.0);
  Result c = run({4, 3, 2, 1}, 2, 0);
  EXPECT_NEAR(c.B(1, 1), (5 + s33) / 2, 1e-14);
  EXPECT_NEAR(c.B(2, 2), (5 - s33) / 2, 1e-14);
}

TEST(EigenRealGeneral, TwoByTwoComplexPair) {
  Result b = run({1, 2, -5, 3}, 2, 0);
  EXPECT_EQ(b.marks, (std::vector<int>{1, 2}));
  EXPECT_NEAR(b.B(1, 1), 2.0, 1e-14);
  EXPECT_NEAR(b.B(2, 2), 2.0, 1e-14);
  EXPECT_NEAR(std::fabs(b.B(1, 2)), 3.0, 1e-14);
  EXPECT_NEAR(b.B(2, 1), -b.B(1, 2), 1e-14);
  // v1 + i v2 is an eigenvector of 2 + i B(1,2).
  const std::complex<double> lam(b.B(1, 1), b.B(1, 2));
  const std::complex<double> v1(b.V(1, 1), b.V(1, 2)), v2(b.V(2, 1), b.V(2, 2));
  EXPECT_LT(std::abs(1.0 * v1 - 5.0 * v2 - lam * v1), 1e-13);
  EXPECT_LT(std::abs(2.0 * v1 + 3.0 * v2 - lam * v2), 1e-13);
  Result l = run({1, 2, -5, 3}, 2, -1);
  EXPECT_NEAR(l(1, 1), 2.0, 1e-14);
  EXPECT_NEAR(l(2, 1), 3.0, 1e-14);
  EXPECT_EQ(l.marks, (std::vector<int>{1, 2}));
}

TEST(EigenRealGeneral, NegligibleSubdiagonalAndTriangularInput) {
  Result b = run({2, 1e-9, 0, 3}, 2, 1);
  EXPECT_EQ(b.B(1, 1), 2.0);
  EXPECT_EQ(b.B(2, 2), 3.0);
  EXPECT_EQ(b.B(2, 1), 0.0);
  EXPECT_EQ(b.V(1, 1), 1.0);
  EXPECT_EQ(b.V(2, 2), 1.0);
  EXPECT_EQ(b.V(1, 2), 0.0);
  EXPECT_EQ(b.V(2, 1), 0.0);

  // Upper triangular 4 x 4: eigenvalues in diagonal order, V unit upper
  // triangular.
  const int n = 4;
  std::vector<double> a = {1, 0, 0, 0, 2, -3, 0, 0, 0.5, 1, 4, 0, 1, 2, 3, 7};
  Result t = run(a, n, 1);
  const double diag[] = {1, -3, 4, 7};
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(t.B(i, i), diag[i - 1]);
    EXPECT_EQ(t.V(i, i), 1.0);
    for (int j = 1; j < i; ++j) EXPECT_EQ(t.V(i, j), 0.0);
  }
}

TEST(EigenRealGeneral, CyclicPermutation) {
  const int n = 4;
  std::vector<double> a(16, 0.0);
  at(a, n, 2, 1) = at(a, n, 3, 2) = at(a, n, 4, 3) = at(a, n, 1, 4) = 1.0;
  Result l = run(a, n, -1);
  EXPECT_EQ(l.marks, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_NEAR(l(1, 1), -1.0, 1e-12);
  EXPECT_NEAR(l(2, 1), 0.0, 1e-12);
  EXPECT_NEAR(l(3, 1), 1.0, 1e-12);
  EXPECT_NEAR(l(4, 1), 1.0, 1e-12);
}

TEST(EigenRealGeneral, CyclicPermutationsGiveTheRootsOfUnity) {
  for (int n = 3; n <= 9; ++n) {
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 2; i <= n; ++i) at(a, n, i, i - 1) = 1.0;
    at(a, n, 1, n) = 1.0;
    std::vector<double> h = a;
    hessenberg_reduce(n, col_major(h.data(), n), -1);
    int count = -1;
    hessenberg_qr(n, 1e-8, col_major(h.data(), n), count);
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 10 * n);
    Result l = run(a, n, -1);
    std::vector<std::complex<double>> ev;
    for (int i = 1; i <= n; ++i) {
      if (l.marks[i - 1] == 0) ev.push_back({l(i, 1), 0.0});
      if (l.marks[i - 1] == 1) {
        ev.push_back({l(i, 1), l(i + 1, 1)});
        ev.push_back({l(i, 1), -l(i + 1, 1)});
      }
    }
    ASSERT_EQ(static_cast<int>(ev.size()), n);
    for (std::size_t k = 0; k < ev.size(); ++k) {
      EXPECT_NEAR(std::abs(std::pow(ev[k], n) - 1.0), 0.0, 1e-9) << "n=" << n;
      for (std::size_t m = 0; m < k; ++m) EXPECT_GT(std::abs(ev[k] - ev[m]), 0.1) << "distinct roots";
    }
  }
}

TEST(EigenRealGeneral, RepeatedEigenvalues) {
  // 2 I is already block diagonal: B = 2 I and V = I (there is no coupling
  // to remove).
  Result b = run({2, 0, 0, 2}, 2, 1);
  EXPECT_EQ(b.B(1, 1), 2.0);
  EXPECT_EQ(b.B(2, 2), 2.0);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      EXPECT_EQ(b.V(i, j), i == j ? 1.0 : 0.0);
      EXPECT_EQ(b.W(i, j), i == j ? 1.0 : 0.0);
    }
  // A Jordan block has no block diagonal form: its second column of V is
  // not finite, while the eigenvalues are right.
  Result j = run({2, 0, 1, 2}, 2, 0);
  EXPECT_EQ(j.B(1, 1), 2.0);
  EXPECT_EQ(j.B(2, 2), 2.0);
  EXPECT_FALSE(std::isfinite(j.V(1, 2)) && std::isfinite(j.V(2, 2)));
}

TEST(EigenRealGeneral, PairWithOppositeOffDiagonals) {
  // The QR iteration leaves these with a 2 x 2 block whose off-diagonal
  // entries are exact opposites ([1 1; -1 0] for the first): the rotation
  // that equalises the diagonal is then a 45 degree turn, and everything
  // stays finite.
  struct Case { std::vector<double> rows; double re, im, real_ev; };
  const Case cases[] = {
      {{0, 0, 0, 1, 0, -1, 0, 1, 1}, 0.5, std::sqrt(0.75), 0.0},
      {{-1, 1, 1, 0, 0, 0, -1, 1, -1}, -1.0, 1.0, 0.0},
  };
  const int n = 3;
  for (const Case& c : cases) {
    std::vector<double> a(9);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) at(a, n, i, j) = c.rows[(i - 1) * n + j - 1];
    Result r = run(a, n, 1);
    EXPECT_EQ(r.marks, (std::vector<int>{1, 2, 0}));
    EXPECT_NEAR(r.B(1, 1), c.re, 1e-14);
    EXPECT_NEAR(r.B(2, 2), c.re, 1e-14);
    EXPECT_NEAR(std::fabs(r.B(1, 2)), c.im, 1e-14);
    EXPECT_NEAR(r.B(3, 3), c.real_ev, 1e-14);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double av = 0, vb = 0, wv = 0;
        for (int k = 1; k <= n; ++k) {
          av += at(a, n, i, k) * r.V(k, j);
          vb += r.V(i, k) * r.B(k, j);
          wv += r.W(i, k) * r.V(k, j);
        }
        EXPECT_NEAR(av, vb, 1e-14);
        EXPECT_NEAR(wv, i == j ? 1.0 : 0.0, 1e-14);
      }
  }
}

TEST(EigenRealGeneral, SmallOrders) {
  double a = 5, untouched = 9;
  eigen_real_general(0, Mat(&untouched, 1, 1));
  EXPECT_EQ(untouched, 9);
  Result one = run({-4}, 1, 1);
  EXPECT_EQ(one.B(1, 1), -4);
  EXPECT_EQ(one.V(1, 1), 1);
  EXPECT_EQ(one.W(1, 1), 1);
  EXPECT_EQ(one.marks, (std::vector<int>{0}));
  // Absent flag means 1 (V and W); absent marks are kept internally.
  double s[3] = {a, 7, 7};
  eigen_real_general(1, col_major(s, 3));
  EXPECT_EQ(s[0], 5);
  EXPECT_EQ(s[1], 1);
  EXPECT_EQ(s[2], 1);
}

// Eigenvalues as (real, |imag|) pairs, sorted, from the marks and a getter
// of the real part at position i and of the imaginary part of a pair.
template <class Re, class Im>
std::vector<std::pair<double, double>> spectrum(int n, const std::vector<int>& marks, Re re, Im im) {
  std::vector<std::pair<double, double>> out;
  for (int i = 1; i <= n; ++i) {
    if (marks[i - 1] == 0) out.push_back({re(i), 0.0});
    if (marks[i - 1] == 1) {
      out.push_back({re(i), im(i)});
      out.push_back({re(i), im(i)});
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EigenRealGeneral, SimilarityOnRandomMatrices) {
  std::mt19937 rng(12);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 3 + trial % 8;  // 3..10
    std::vector<double> a = testing::random_vector(n * n, rng);
    if (trial % 3 == 0)  // symmetric: real spectrum
      for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i) at(a, n, j, i) = at(a, n, i, j);
    SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n));
    // A tolerance near rounding makes the similarity hold to rounding; the
    // default 1e-8 deflates subdiagonals of that relative size.
    for (double tol : {1e-14, 1e-8}) {
      std::vector<Result> rs;
      for (Layout lay : kAllLayouts) rs.push_back(run(a, n, 1, lay, &tol));
      for (std::size_t k = 1; k < rs.size(); ++k) {
        EXPECT_EQ(rs[k].s, rs[0].s);
        EXPECT_EQ(rs[k].marks, rs[0].marks);
      }
      Result& r = rs[0];
      const double anorm = testing::frobenius(a);
      double res = 0, inv = 0, vnorm = 0;
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
          double av = 0, vb = 0, wv = 0;
          for (int k = 1; k <= n; ++k) {
            av += at(a, n, i, k) * r.V(k, j);
            vb += r.V(i, k) * r.B(k, j);
            wv += r.W(i, k) * r.V(k, j);
          }
          res = std::max(res, std::fabs(av - vb));
          inv = std::max(inv, std::fabs(wv - (i == j ? 1.0 : 0.0)));
          vnorm = std::max(vnorm, std::fabs(r.V(i, j)));
        }
      EXPECT_LT(res, (tol < 1e-10 ? 1e-12 : 1e-7) * anorm * vnorm);
      EXPECT_LT(inv, tol < 1e-10 ? 1e-10 : 1e-6);
      // B: zero outside its blocks; pairs standardised.
      double trace = 0;
      for (int i = 1; i <= n; ++i) {
        trace += r.B(i, i);
        for (int j = 1; j <= n; ++j) {
          const bool in_block = i == j || (r.marks[std::min(i, j) - 1] == 1 && std::abs(i - j) == 1);
          if (!in_block) {
            EXPECT_EQ(r.B(i, j), 0.0) << i << "," << j;
          }
        }
        if (r.marks[i - 1] == 1) {
          EXPECT_NEAR(r.B(i, i), r.B(i + 1, i + 1), 1e-12 * anorm);
          EXPECT_NEAR(r.B(i, i + 1), -r.B(i + 1, i), 1e-12 * anorm);
        }
        if (trial % 3 == 0) {
          EXPECT_EQ(r.marks[i - 1], 0) << "a symmetric matrix has real eigenvalues";
        }
      }
      double atrace = 0;
      for (int i = 1; i <= n; ++i) atrace += at(a, n, i, i);
      EXPECT_NEAR(trace, atrace, 1e-12 * n * anorm);
      // The eigenvalue list (flag -1) holds the eigenvalues of B.
      Result l = run(a, n, -1, Layout::Contiguous, &tol);
      EXPECT_EQ(l.marks, r.marks);
      const auto from_list = spectrum(n, l.marks, [&](int i) { return l(i, 1); }, [&](int i) { return l(i + 1, 1); });
      const auto from_b =
          spectrum(n, r.marks, [&](int i) { return r.B(i, i); }, [&](int i) { return std::fabs(r.B(i, i + 1)); });
      ASSERT_EQ(from_list.size(), from_b.size());
      for (std::size_t k = 0; k < from_b.size(); ++k) {
        EXPECT_NEAR(from_list[k].first, from_b[k].first, 1e-7 * anorm);
        EXPECT_NEAR(from_list[k].second, from_b[k].second, 1e-7 * anorm);
      }
    }
  }
}

}  // namespace
}  // namespace valdrin::numerics
