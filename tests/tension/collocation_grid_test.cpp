// Collocation on [0, 1]: Gauss-Legendre and Gauss-Lobatto nodes and weights
// against their closed forms, quadrature exactness to the degree each rule
// reaches, derivative rows and interpolation weights exact on polynomials
// of the grid's degree, strided outputs; and the hook step of the
// trust-region solver on positive definite and indefinite matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/array_view.hpp"
#include "numerics/symmetric_factor_ld.hpp"
#include "tension/collocation.hpp"
#include "tension/collocation_grid.hpp"
#include "tension/tension_state.hpp"

namespace valdrin::tension {
namespace {

struct Grid {
  std::vector<double> x, w;
};

// Nodes and weights of a grid (kind as given).
Grid make(int N, int end_x0, int end_x1, double alpha, double beta, int32_t kind) {
  const int nd = N + std::abs(end_x0) + end_x1;
  Grid g;
  g.x.assign(nd, NAN);
  g.w.assign(nd, NAN);
  EXPECT_EQ(collocation_roots(N, end_x0, end_x1, alpha, beta, numerics::Vec(g.x.data())), 0);
  collocation_quadrature_weights(numerics::Vec(g.w.data()), &kind);
  return g;
}

// The pair (node, weight) lists compared as sets of nodes.
void expect_rule(const Grid& g, std::vector<std::pair<double, double>> expected, const char* what) {
  ASSERT_EQ(g.x.size(), expected.size()) << what;
  for (const auto& [x, w] : expected) {
    bool found = false;
    for (size_t j = 0; j < g.x.size(); ++j)
      if (std::fabs(g.x[j] - x) < 1e-12) {
        found = true;
        EXPECT_NEAR(g.w[j], w, 1e-13) << what << " weight at " << x;
      }
    EXPECT_TRUE(found) << what << " node " << x;
  }
}

TEST(CollocationGrid, GaussAndLobattoRulesOfOneToThreeInteriorNodes) {
  const double r3 = 0.5 / std::sqrt(3.0), r15 = std::sqrt(15.0) / 10.0, r21 = std::sqrt(21.0) / 14.0;
  expect_rule(make(1, 0, 0, 0, 0, 0), {{0.5, 1.0}}, "Gauss 1");
  expect_rule(make(2, 0, 0, 0, 0, 0), {{0.5 - r3, 0.5}, {0.5 + r3, 0.5}}, "Gauss 2");
  expect_rule(make(3, 0, 0, 0, 0, 0), {{0.5 - r15, 5.0 / 18}, {0.5, 8.0 / 18}, {0.5 + r15, 5.0 / 18}}, "Gauss 3");
  expect_rule(make(1, 1, 1, 1, 1, 3), {{0.5, 2.0 / 3}, {1.0, 1.0 / 6}, {0.0, 1.0 / 6}}, "Lobatto 1");
  expect_rule(make(2, 1, 1, 1, 1, 3),
              {{0.5 - std::sqrt(0.05), 5.0 / 12}, {0.5 + std::sqrt(0.05), 5.0 / 12}, {1.0, 1.0 / 12}, {0.0, 1.0 / 12}},
              "Lobatto 2");
  expect_rule(make(3, 1, 1, 1, 1, 3),
              {{0.5 - r21, 49.0 / 180}, {0.5, 16.0 / 45}, {0.5 + r21, 49.0 / 180}, {1.0, 1.0 / 20}, {0.0, 1.0 / 20}},
              "Lobatto 3");
  // The two-component scheme's grid: the interior nodes carry the Gauss
  // weights, the ends none; end_x0 = -1 builds the same grid as 1.
  expect_rule(make(2, -1, 1, 0, 0, 0), {{0.5 - r3, 0.5}, {0.5 + r3, 0.5}, {1.0, 0.0}, {0.0, 0.0}}, "Gauss with ends");
  // Node order: interior nodes increasing, then x = 1, then x = 0.
  const Grid g = make(5, 1, 1, 1, 1, 3);
  EXPECT_TRUE(std::is_sorted(g.x.begin(), g.x.begin() + 5));
  EXPECT_EQ(g.x[5], 1.0);
  EXPECT_EQ(g.x[6], 0.0);
}

// int_0^1 x^k dx = 1/(k+1): Lobatto with N interior nodes is exact to degree
// 2N + 1, Gauss to 2N - 1, on the grid sizes the tension solver uses.
TEST(CollocationGrid, QuadratureExactToTheDegreeOfTheRule) {
  for (int N : {4, 12, 53, 120}) {
    const Grid lob = make(N, 1, 1, 1, 1, 3), gauss = make(N, 0, 0, 0, 0, 0);
    for (int k = 0; k <= 2 * N + 1; ++k) {
      double sl = 0.0, sg = 0.0;
      for (size_t j = 0; j < lob.x.size(); ++j) sl += lob.w[j] * std::pow(lob.x[j], k);
      for (size_t j = 0; j < gauss.x.size(); ++j) sg += gauss.w[j] * std::pow(gauss.x[j], k);
      EXPECT_NEAR(sl, 1.0 / (k + 1), 1e-12) << "Lobatto N " << N << " degree " << k;
      if (k <= 2 * N - 1) {
        EXPECT_NEAR(sg, 1.0 / (k + 1), 1e-12) << "Gauss N " << N << " degree " << k;
      }
    }
  }
}

// f'(x_i) and f''(x_i) from the rows, and f(x) from the interpolation
// weights, for f a polynomial of degree ND - 1 (shifted Chebyshev-like
// coefficients so that no term dominates); rows written with a stride.
TEST(CollocationGrid, DerivativeRowsAndInterpolationExactOnPolynomials) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int N : {1, 3, 10, 25}) {
    const Grid g = make(N, 1, 1, 1, 1, 3);
    const int nd = static_cast<int>(g.x.size());
    std::vector<double> coef(nd);
    for (double& c : coef) c = u(rng);
    auto f = [&](double x, int order) {
      double s = 0.0;
      const double y = 2.0 * x - 1.0;  // powers of (2x - 1) keep the terms of one size
      for (int k = order; k < nd; ++k) {
        double fall = 1.0;
        for (int m = 0; m < order; ++m) fall *= 2.0 * (k - m);
        s += coef[k] * fall * std::pow(y, k - order);
      }
      return s;
    };
    double scale = 0.0;
    for (int i = 0; i < nd; ++i) scale = std::max(scale, std::fabs(f(g.x[i], 2)));
    std::vector<double> arow(3 * nd, 99.0), brow(nd);
    for (int i = 1; i <= nd; ++i) {
      collocation_derivative_weights(i, numerics::Vec(arow.data(), 3), numerics::Vec(brow.data()));
      double d1 = 0.0, d2 = 0.0;
      for (int j = 0; j < nd; ++j) {
        d1 += arow[3 * j] * f(g.x[j], 0);
        d2 += brow[j] * f(g.x[j], 0);
        EXPECT_EQ(arow[3 * j + 1], 99.0);  // the stride is honoured
      }
      EXPECT_NEAR(d1, f(g.x[i - 1], 1), 1e-9 * (1.0 + scale)) << N << " row " << i;
      EXPECT_NEAR(d2, f(g.x[i - 1], 2), 1e-8 * (1.0 + scale)) << N << " row " << i;
    }
    std::vector<double> w(nd);
    for (double x : {0.013, 0.37, 0.5, 0.91, g.x[0], g.x[0] + 1e-31}) {
      collocation_interpolation_weights(x, numerics::Vec(w.data()));
      double fx = 0.0, sum = 0.0;
      for (int j = 0; j < nd; ++j) {
        fx += w[j] * f(g.x[j], 0);
        sum += w[j];
      }
      EXPECT_NEAR(fx, f(x, 0), 1e-10) << N << " at " << x;
      EXPECT_NEAR(sum, 1.0, 1e-12) << N << " at " << x;
    }
    collocation_interpolation_weights(g.x[0], numerics::Vec(w.data()));
    EXPECT_EQ(w[0], 1.0);
    for (int j = 1; j < nd; ++j) EXPECT_EQ(w[j], 0.0);
  }
}

TEST(CollocationGrid, RefusesANegativeDegree) {
  double x[2] = {5.0, 5.0};
  EXPECT_NE(collocation_roots(-1, 1, 1, 1, 1, numerics::Vec(x)), 0);
  EXPECT_EQ(x[0], 5.0);
}

// ---- the hook step ----

std::vector<double> symmetric(int n, const std::vector<double>& eig, std::mt19937& rng) {
  // Q diag(eig) Q^T with Q from Householder reflections of random vectors.
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) a[i + n * i] = eig[i];
  std::normal_distribution<double> g;
  for (int r = 0; r < 3; ++r) {
    std::vector<double> v(n);
    double vv = 0.0;
    for (double& x : v) {
      x = g(rng);
      vv += x * x;
    }
    // a := H a H with H = I - 2 v v^T / v^T v.
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 0; j < n; ++j) {
        double d = 0.0;
        for (int i = 0; i < n; ++i) d += v[i] * (pass == 0 ? a[i + n * j] : a[j + n * i]);
        for (int i = 0; i < n; ++i) (pass == 0 ? a[i + n * j] : a[j + n * i]) -= 2.0 * d / vv * v[i];
      }
  }
  return a;
}

struct Hook {
  int status;
  double lambda, pnorm;
  std::vector<double> p;
};

Hook hook(int n, const std::vector<double>& H, const std::vector<double>& g, double delta, double lambda0) {
  const int ld = n + 3;
  std::vector<double> Hld(static_cast<size_t>(ld) * n, 0.0), factor(static_cast<size_t>(ld) * n), q(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) Hld[i + ld * j] = H[i + n * j];
  Hook h{0, lambda0, 0.0, std::vector<double>(n)};
  h.status = collocation_hook_step(n, ld, Hld.data(), g.data(), delta, 0.1, h.lambda, h.p.data(), h.pnorm,
                                   factor.data(), q.data());
  // The factor is that of H + lambda I: it solves for p again.
  std::vector<double> check = g;
  numerics::symmetric_factor_solve_ld(ld, n, factor.data(), check.data(), 2);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(check[i], h.p[i], 1e-9 * (1.0 + std::fabs(h.p[i])));
  return h;
}

// (H + lambda I) p = g with the p, lambda returned.
double residual(int n, const std::vector<double>& H, const std::vector<double>& g, const Hook& h) {
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    double s = h.lambda * h.p[i] - g[i];
    for (int j = 0; j < n; ++j) s += H[i + n * j] * h.p[j];
    worst = std::max(worst, std::fabs(s));
  }
  return worst;
}

TEST(CollocationHookStep, NewtonStepInsideTheRegionAndBoundaryStepOutside) {
  std::mt19937 rng(23);
  const int n = 8;
  const std::vector<double> H = symmetric(n, {1, 2, 3, 5, 8, 13, 21, 34}, rng);
  std::vector<double> g(n);
  std::normal_distribution<double> nd;
  for (double& v : g) v = nd(rng);
  const Hook newton = hook(n, H, g, 1e3, 0.0);
  ASSERT_EQ(newton.status, 0);
  EXPECT_EQ(newton.lambda, 0.0);
  EXPECT_LT(residual(n, H, g, newton), 1e-12);
  for (double delta : {0.5 * newton.pnorm, 0.1 * newton.pnorm}) {
    const Hook h = hook(n, H, g, delta, 0.0);
    ASSERT_EQ(h.status, 0);
    EXPECT_GT(h.lambda, 0.0);
    EXPECT_LE(std::fabs(h.pnorm * h.pnorm / (delta * delta) - 1.0) / 2.0, 0.1) << delta;
    EXPECT_LT(residual(n, H, g, h), 1e-10);
  }
}

TEST(CollocationHookStep, IndefiniteMatrixGetsAShiftThatMakesItPositiveDefinite) {
  std::mt19937 rng(29);
  const int n = 6;
  const std::vector<double> H = symmetric(n, {-4, -1, 0.5, 2, 3, 9}, rng);
  std::vector<double> g(n, 1.0);
  for (double delta : {0.05, 1.0, 10.0}) {
    const Hook h = hook(n, H, g, delta, 0.0);
    ASSERT_EQ(h.status, 0) << delta;
    EXPECT_GT(h.lambda, 4.0) << delta;  // above minus the least eigenvalue
    EXPECT_LE(h.pnorm, delta * std::sqrt(1.2) * (1 + 1e-12)) << delta;
    EXPECT_LT(residual(n, H, g, h), 1e-10);
  }
}

// Both iterations are bounded: a Jacobi exponent that is not a number
// gives no zeros and the failure status, a Hessian that is not a number
// gives no positive definite matrix within the pass limit, and both return.
TEST(CollocationHookStep, IterationsEndWithAFailureStatusOnUnusableInput) {
  std::vector<double> nodes(5, 0.0);
  EXPECT_EQ(collocation_roots(3, 1, 1, std::nan(""), 1.0, numerics::Vec(nodes.data())), -1);
  const int n = 3;
  const std::vector<double> H(9, std::nan("")), g(3, 1.0);
  std::vector<double> factor(9), p(3), q(3);
  double lambda = 0.0, pnorm = 0.0;
  EXPECT_EQ(collocation_hook_step(n, n, H.data(), g.data(), 1.0, 0.1, lambda, p.data(), pnorm, factor.data(), q.data()),
            -1);
}

}  // namespace
}  // namespace valdrin::tension
