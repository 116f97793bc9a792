// Stiff integrator: decay and kinetics cases, the algebraic-equation
// selector, the step rules, and the statuses that end a hopeless run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "matrix_fixtures.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/stiff_integrator.hpp"

namespace valdrin::numerics {
namespace {

using testing::Layout;
using testing::VecStore;

// A system given by std::function callbacks, with a log of the states at
// which they were called.
struct System {
  std::function<void(const std::vector<double>&, std::vector<double>&)> f;
  std::function<void(const std::vector<double>&, std::vector<double>&)> jac;  // column-major n x n
  std::vector<std::vector<double>> rhs_at, jac_at;
};

std::vector<double> to_vector(int n, CVec y) {
  std::vector<double> v(n);
  for (int i = 1; i <= n; ++i) v[i - 1] = y(i);
  return v;
}

void rhs_cb(void* ctx, int n, CVec y, Vec f) {
  auto* s = static_cast<System*>(ctx);
  const std::vector<double> yv = to_vector(n, y);
  std::vector<double> fv(n);
  s->f(yv, fv);
  s->rhs_at.push_back(yv);
  for (int i = 1; i <= n; ++i) f(i) = fv[i - 1];
}

void jac_cb(void* ctx, int n, CVec y, Mat J) {
  auto* s = static_cast<System*>(ctx);
  const std::vector<double> yv = to_vector(n, y);
  std::vector<double> jv(static_cast<std::size_t>(n) * n);
  s->jac(yv, jv);
  s->jac_at.push_back(yv);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) J(i, j) = jv[(i - 1) + (j - 1) * static_cast<std::size_t>(n)];
}

// par = (weights, t0, t_end, h0, tol, m)
std::vector<double> params(std::vector<double> w, double t0, double t_end, double h0, double tol, double m) {
  w.insert(w.end(), {t0, t_end, h0, tol, m});
  return w;
}

int integrate(System& s, std::vector<double>& y, const std::vector<double>& par, int jflag) {
  int status = 99;
  stiff_ode_integrate(static_cast<int>(y.size()), jflag, rhs_cb, jac_cb, &s, Vec(y.data()), CVec(par.data()),
                      status);
  return status;
}

System linear_decay(std::vector<double> rates) {
  System s;
  s.f = [rates](const std::vector<double>& y, std::vector<double>& f) {
    for (std::size_t i = 0; i < y.size(); ++i) f[i] = -rates[i] * y[i];
  };
  s.jac = [rates](const std::vector<double>& y, std::vector<double>& J) {
    const std::size_t n = y.size();
    for (std::size_t k = 0; k < n * n; ++k) J[k] = 0.0;
    for (std::size_t i = 0; i < n; ++i) J[i + i * n] = -rates[i];
  };
  return s;
}

System robertson() {
  System s;
  s.f = [](const std::vector<double>& y, std::vector<double>& f) {
    f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    f[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
    f[2] = 3e7 * y[1] * y[1];
  };
  s.jac = [](const std::vector<double>& y, std::vector<double>& J) {
    J = {-0.04, 0.04, 0.0, 1e4 * y[2], -1e4 * y[2] - 6e7 * y[1], 6e7 * y[1], 1e4 * y[1], -1e4 * y[1], 0.0};
  };
  return s;
}

TEST(StiffIntegrator, ExponentialDecayInTwoSteps) {
  System s = linear_decay({1.0});
  std::vector<double> y = {1.0};
  EXPECT_EQ(integrate(s, y, params({1.0}, 0.0, 0.2, 0.1, 1.0, 0), 1), STIFF_DONE);
  ASSERT_EQ(s.jac_at.size(), 2u) << "two accepted steps of 0.1";
  EXPECT_NEAR(s.jac_at[1][0], std::exp(-0.1), 1e-5);
  EXPECT_NEAR(y[0], std::exp(-0.2), 1e-5);
  // The difference Jacobian of a linear system is exact up to rounding.
  System d = linear_decay({1.0});
  std::vector<double> yd = {1.0};
  EXPECT_EQ(integrate(d, yd, params({1.0}, 0.0, 0.2, 0.1, 1.0, 0), 0), STIFF_DONE);
  EXPECT_NEAR(yd[0], y[0], 1e-12);
  EXPECT_TRUE(d.jac_at.empty());
}

TEST(StiffIntegrator, DecayToZeroEndsAtTheStagePointCheck) {
  System s = linear_decay({1.0, 100.0});
  std::vector<double> y = {1.0, 1.0};
  EXPECT_EQ(integrate(s, y, params({1.0, 1.0}, 0.0, 1.0, 0.01, 1e-4, 0), 1), STIFF_NEGATIVE_STAGE);
  // The first step is accepted after three rejected attempts: the start
  // value, then four stage points, before the second Jacobian.
  ASSERT_GE(s.jac_at.size(), 2u);
  std::size_t rhs_between = 0;
  for (std::size_t k = 1; k < s.rhs_at.size() && s.rhs_at[k] != s.jac_at[1]; ++k) ++rhs_between;
  EXPECT_EQ(rhs_between, 4u);
  EXPECT_NEAR(y[0], 0.38, 0.03);
  EXPECT_LT(std::fabs(y[1]), 1e-12);
}

// Independent reference for the kinetics: the trapezoidal rule with Newton
// iterations and a tiny fixed step.
std::vector<double> trapezoid_reference(System& s, std::vector<double> y, double t_end, int steps) {
  const int n = static_cast<int>(y.size());
  const double h = t_end / steps;
  std::vector<double> f(n), fn(n), J(n * n), r(n), A(n * n);
  std::vector<int> piv(n);
  for (int k = 0; k < steps; ++k) {
    s.f(y, f);
    std::vector<double> yn = y;
    for (int it = 0; it < 4; ++it) {
      s.f(yn, fn);
      s.jac(yn, J);
      for (int i = 0; i < n; ++i) r[i] = -(yn[i] - y[i] - 0.5 * h * (f[i] + fn[i]));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) A[i + j * n] = (i == j ? 1.0 : 0.0) - 0.5 * h * J[i + j * n];
      int info = 0;
      lu_factor(n, col_major(A.data(), n), IVec(piv.data()), info);
      lu_solve(n, col_major(A.data(), n), Vec(r.data()), CIVec(piv.data()));
      for (int i = 0; i < n; ++i) yn[i] += r[i];
    }
    y = yn;
  }
  return y;
}

TEST(StiffIntegrator, RobertsonKinetics) {
  System ref_sys = robertson();
  const std::vector<double> ref = trapezoid_reference(ref_sys, {1.0, 0.0, 0.0}, 1.0, 20000);
  std::vector<std::vector<double>> results;
  for (int jflag : {1, 0}) {
    System s = robertson();
    std::vector<double> y = {1.0, 0.0, 0.0};
    EXPECT_EQ(integrate(s, y, params({1, 1, 1}, 0.0, 1.0, 1e-3, 1e-3, 0), jflag), STIFF_DONE);
    EXPECT_NEAR(y[0], 0.97, 0.01);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], ref[i], i == 1 ? 1e-6 : 2e-3) << "component " << i;
    EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-6) << "mass is conserved";
    results.push_back(y);
  }
  // The analytic and the difference Jacobian give slightly different results.
  EXPECT_NE(results[0][0], results[1][0]);
  EXPECT_NEAR(results[0][0], results[1][0], 1e-3);
  // A tight tolerance meets the reference closely.
  System s = robertson();
  std::vector<double> y = {1.0, 0.0, 0.0};
  EXPECT_EQ(integrate(s, y, params({1, 1, 1}, 0.0, 1.0, 1e-5, 1e-8, 0), 1), STIFF_DONE);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], ref[i], 2e-6) << "component " << i;
}

TEST(StiffIntegrator, AlgebraicEquationSelector) {
  // Equations 1 and 2 algebraic: 0 = y1 - 2 y3, 0 = y2 - y3^2; y3' = -y3.
  // The algebraic components follow their constraints (they would drift
  // off with an O(1/h) third-stage increment if the algebraic rows took the
  // stage combination as right-hand side), under error control or not.
  System dae;
  dae.f = [](const std::vector<double>& y, std::vector<double>& f) {
    f[0] = y[0] - 2 * y[2];
    f[1] = y[1] - y[2] * y[2];
    f[2] = -y[2];
  };
  dae.jac = [](const std::vector<double>& y, std::vector<double>& J) {
    J = {1, 0, 0, 0, 1, 0, -2, -2 * y[2], -1};
  };
  for (double m : {2.0, 2.9}) {
    for (double w : {0.0, 1.0}) {
      std::vector<double> y = {2.0, 1.0, 1.0};
      EXPECT_EQ(integrate(dae, y, params({w, w, 1}, 0.0, 1.0, 0.01, 1e-7, m), 1), STIFF_DONE);
      EXPECT_NEAR(y[2], std::exp(-1.0), 1e-5);
      EXPECT_NEAR(y[0], 2 * std::exp(-1.0), 1e-5);
      EXPECT_NEAR(y[1], std::exp(-2.0), 1e-5);
    }
  }
  // An inconsistent start is pulled onto the constraints.
  std::vector<double> off = {2.5, 0.7, 1.0};
  EXPECT_EQ(integrate(dae, off, params({1, 1, 1}, 0.0, 1.0, 0.01, 1e-7, 2), 1), STIFF_DONE);
  EXPECT_NEAR(off[0], 2 * off[2], 1e-6);
  EXPECT_NEAR(off[1], off[2] * off[2], 1e-6);
  EXPECT_NEAR(off[2], std::exp(-1.0), 1e-4);
  // m = -3: equations 1 and 2 differential, 3 algebraic (0 = y1^2 - y3).
  System neg;
  neg.f = [](const std::vector<double>& y, std::vector<double>& f) {
    f[0] = -y[0];
    f[1] = -2 * y[1];
    f[2] = y[0] * y[0] - y[2];
  };
  neg.jac = [](const std::vector<double>& y, std::vector<double>& J) { J = {-1, 0, 2 * y[0], 0, -2, 0, 0, 0, -1}; };
  std::vector<double> y = {1.0, 1.0, 1.0};
  EXPECT_EQ(integrate(neg, y, params({1, 1, 1}, 0.0, 1.0, 0.01, 1e-7, -3.0), 1), STIFF_DONE);
  EXPECT_NEAR(y[0], std::exp(-1.0), 1e-5);
  EXPECT_NEAR(y[1], std::exp(-2.0), 1e-5);
  EXPECT_NEAR(y[2], std::exp(-2.0), 1e-5);
  // m = -1 and every m >= n make all equations algebraic: identical runs.
  std::vector<std::vector<double>> all;
  for (double m : {-1.0, 3.0, 7.5}) {
    std::vector<double> z = {1.0, 2.0, 0.5};
    System lin = linear_decay({1.0, 2.0, 3.0});
    lin.f = [](const std::vector<double>& y, std::vector<double>& f) {
      f[0] = y[0] - 0.5;
      f[1] = y[1] - 1.5 + 0.1 * y[0];
      f[2] = y[2] - 0.25;
    };
    lin.jac = [](const std::vector<double>&, std::vector<double>& J) { J = {1, 0.1, 0, 0, 1, 0, 0, 0, 1}; };
    EXPECT_EQ(integrate(lin, z, params({1, 1, 1}, 0.0, 1.0, 0.1, 1e-3, m), 1), STIFF_DONE);
    EXPECT_NEAR(z[0], 0.5, 1e-12);  // the root of the algebraic system
    EXPECT_NEAR(z[1], 1.45, 1e-12);
    EXPECT_NEAR(z[2], 0.25, 1e-12);
    all.push_back(z);
  }
  EXPECT_EQ(all[1], all[0]);
  EXPECT_EQ(all[2], all[0]);
}

TEST(StiffIntegrator, FirstStepBeyondTheEnd) {
  // h0 past t_end: one step of length t_end - t0, halved when rejected, then
  // ordinary steps up to t_end.
  System s = linear_decay({1.0});
  std::vector<double> y = {1.0};
  EXPECT_EQ(integrate(s, y, params({1.0}, 0.0, 1.0, 10.0, 1e-6, 0), 1), STIFF_DONE);
  EXPECT_NEAR(y[0], std::exp(-1.0), 1e-5);
  EXPECT_GT(s.jac_at.size(), 2u);
  System one = linear_decay({1.0});
  std::vector<double> y1 = {1.0};
  EXPECT_EQ(integrate(one, y1, params({1.0}, 0.0, 1.0, 10.0, 1.0, 0), 1), STIFF_DONE);
  EXPECT_EQ(one.jac_at.size(), 1u) << "a single accepted step";
}

TEST(StiffIntegrator, StridedStateGivesTheSameResult) {
  std::vector<double> par = params({1, 1, 1}, 0.0, 0.5, 1e-3, 1e-4, 0);
  std::vector<std::vector<double>> out;
  for (Layout lay : testing::kAllLayouts) {
    System s = robertson();
    VecStore<> y(3, lay), p(static_cast<int>(par.size()), lay);
    y.set({1.0, 0.0, 0.0});
    p.set(par);
    int status = 99;
    stiff_ode_integrate(3, 0, rhs_cb, jac_cb, &s, y.view(), p.view(), status);
    EXPECT_EQ(status, STIFF_DONE);
    EXPECT_TRUE(y.untouched() && p.untouched());
    EXPECT_EQ(p.get(), par);
    out.push_back(y.get());
  }
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], out[0]);
}

TEST(StiffIntegrator, SingularIterationMatrixIsReported) {
  // All equations algebraic with a singular Jacobian: M = -a h J is singular.
  System s;
  s.f = [](const std::vector<double>& y, std::vector<double>& f) {
    f[0] = y[0] + y[1] - 2;
    f[1] = 2 * y[0] + 2 * y[1] - 4;
  };
  s.jac = [](const std::vector<double>&, std::vector<double>& J) { J = {1, 2, 1, 2}; };
  std::vector<double> y = {0.5, 0.25};
  EXPECT_EQ(integrate(s, y, params({1, 1}, 0.0, 1.0, 0.1, 1e-4, -1), 1), STIFF_SINGULAR_MATRIX);
  EXPECT_EQ(y, (std::vector<double>{0.5, 0.25}));
}

TEST(StiffIntegrator, EndlessRejectionsAreBounded) {
  // A tolerance no step can meet: each rejection halves h; the run ends
  // after STIFF_MAX_REJECTIONS attempts instead of halving for ever.
  System s = linear_decay({1.0});
  std::vector<double> y = {1.0};
  EXPECT_EQ(integrate(s, y, params({1.0}, 0.0, 1.0, 0.1, 1e-300, 0), 1), STIFF_TOO_MANY_REJECTIONS);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(s.rhs_at.size(), 1u + STIFF_MAX_REJECTIONS);  // start value + one stage point per attempt
}

TEST(StiffIntegrator, InvalidSettingsAreRefused) {
  struct Case { double t0, t_end, h0, tol, m; };
  const double nan = std::nan("");
  const Case cases[] = {
      {0, 1, 0.0, 1e-4, 0},  {0, 1, -0.1, 1e-4, 0}, {0, 1, 0.1, 0.0, 0}, {0, 1, 0.1, -1.0, 0},
      {1, 0, 0.1, 1e-4, 0},  {0, 1, nan, 1e-4, 0},  {0, 1, 0.1, nan, 0}, {0, 1, 0.1, 1e-4, nan},
  };
  for (const Case& c : cases) {
    System s = linear_decay({1.0});
    std::vector<double> y = {1.0};
    EXPECT_EQ(integrate(s, y, params({1.0}, c.t0, c.t_end, c.h0, c.tol, c.m), 1), STIFF_BAD_INPUT);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_TRUE(s.rhs_at.empty());
  }
  // t_end = t0: one step of length 0.
  System s = linear_decay({1.0});
  std::vector<double> y = {1.0};
  EXPECT_EQ(integrate(s, y, params({1.0}, 0.5, 0.5, 0.1, 1e-4, 0), 1), STIFF_DONE);
  EXPECT_EQ(y[0], 1.0);
}

}  // namespace
}  // namespace valdrin::numerics
