// The point routines of density-gradient theory: chemical potentials and
// their density derivatives against central differences, the symmetry of
// d mu / d rho, the Gibbs-Duhem relation between them and the pressure
// derivatives, the grand-potential difference at both bulk phases, absent
// components, the inner Newton solve started on its solution, and the
// quadrature sums of the equal-step straight paths.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "tension/path_point.hpp"
#include "tension/tension_state.hpp"
#include "tension_fixture.hpp"

namespace valdrin::testing {
namespace {

using tension::density_chemical_potentials;

struct Properties {
  int status = -99;
  std::vector<double> mu, dmu, dpdrho;
  double p = 0;
};

Properties properties(double T, const std::vector<double>& rho) {
  const int nc = static_cast<int>(rho.size());
  tension::reserve_tension_scratch(nc);
  Properties r;
  r.mu.assign(nc, 0.0);
  r.dmu.assign(static_cast<size_t>(nc) * nc, 0.0);
  r.dpdrho.assign(nc, 0.0);
  r.status = density_chemical_potentials(nc, T, rho.data(), r.mu.data(), r.dmu.data(), &r.p, r.dpdrho.data());
  return r;
}

struct DerivativeCase {
  Model model;
  double T;
  std::vector<double> rho;  // mol/m3: methane, n-hexane
};

void PrintTo(const DerivativeCase& c, std::ostream* os) {
  *os << model_name(c.model) << " T " << c.T << " rho " << c.rho[0] << " " << c.rho[1];
}

class ChemicalPotentialDerivatives : public PackageTest<DerivativeCase> {};

TEST_P(ChemicalPotentialDerivatives, MatchCentralDifferencesAndGibbsDuhem) {
  const DerivativeCase& c = GetParam();
  ASSERT_TRUE(load_with_influence(c.model, {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const int nc = 2;
  const Properties base = properties(c.T, c.rho);
  ASSERT_EQ(base.status, 0);
  for (int k = 0; k < nc; ++k) {
    const double h = 1e-4 * c.rho[k];
    auto shifted = [&](double v) {
      std::vector<double> r = c.rho;
      r[k] = v;
      return properties(c.T, r);
    };
    for (int i = 0; i < nc; ++i) {
      const double fd = central_difference([&](double v) { return shifted(v).mu[i]; }, c.rho[k], h);
      expect_derivative(base.dmu[i + nc * k], fd, 1e-7, 1e-9, "dmu_" + std::to_string(i) + "/drho_" + std::to_string(k));
    }
    const double fdp = central_difference([&](double v) { return shifted(v).p; }, c.rho[k], h);
    expect_derivative(base.dpdrho[k], fdp, 1e-7, 1e-12, "dp/drho_" + std::to_string(k));
    // Gibbs-Duhem at constant T: dp = sum_i rho_i dmu_i (Pa).
    double gd = 0.0;
    for (int i = 0; i < nc; ++i) gd += c.rho[i] * base.dmu[i + nc * k];
    EXPECT_NEAR(gd, 1e5 * base.dpdrho[k], 1e-9 * std::fabs(gd)) << k;
  }
  EXPECT_NEAR(base.dmu[1], base.dmu[2], 1e-10 * std::fabs(base.dmu[1]));
}

INSTANTIATE_TEST_SUITE_P(States, ChemicalPotentialDerivatives,
                         ::testing::Values(DerivativeCase{Model::PR, 300.0, {800.0, 30.0}},
                                           DerivativeCase{Model::PR, 300.0, {900.0, 6500.0}},
                                           DerivativeCase{Model::PR, 420.0, {2500.0, 3000.0}},
                                           DerivativeCase{Model::PCSAFT, 300.0, {800.0, 30.0}},
                                           DerivativeCase{Model::PCSAFT, 300.0, {900.0, 6500.0}},
                                           DerivativeCase{Model::PCSAFT, 420.0, {2500.0, 3000.0}}));

class TensionPointRoutines : public PackageTest<int> {};

TEST_F(TensionPointRoutines, AbsentComponentHasIdentityRowAndColumn) {
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "propane", "n-hexane"}, {2e-20, 1e-19, 4e-19}));
  const Properties r = properties(320.0, {500.0, 0.0, 6000.0});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.mu[1], 0.0);
  EXPECT_EQ(r.dpdrho[1], 0.0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(r.dmu[1 + 3 * j], j == 1 ? 1.0 : 0.0) << j;
    EXPECT_EQ(r.dmu[j + 3 * 1], j == 1 ? 1.0 : 0.0) << j;
  }
  // The present components are those of the two-component state.
  const Properties two = properties(320.0, {500.0, 1e-40, 6000.0});
  EXPECT_NEAR(two.mu[0], r.mu[0], 1e-9 * std::fabs(r.mu[0]));
  EXPECT_NEAR(two.p, r.p, 1e-9 * std::fabs(r.p));
}

TEST_F(TensionPointRoutines, UnusableDensitiesGiveAStatusAndNaN) {
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {2e-20, 4e-19}));
  for (const std::vector<double>& rho : {std::vector<double>{0.0, 0.0}, std::vector<double>{NAN, 10.0},
                                         std::vector<double>{1e40, 1e40}}) {
    const Properties r = properties(300.0, rho);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(std::isnan(r.mu[0]) && std::isnan(r.p) && std::isnan(r.dmu[3]));
  }
  EXPECT_EQ(properties(300.0, {800.0, 30.0}).status, 0);
}

// The bulk phases of a tension calculation have equal chemical potentials
// and pressures, so the grand-potential difference vanishes at both of them;
// the inner solve started on bulk phase 1 stops in its first pass.
TEST_F(TensionPointRoutines, GrandPotentialVanishesAtBothBulkPhases) {
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const double T = 300.0;
  const Tension t = capillary(T, 0.0, {0.1, 0.9}, 11, 50);
  ASSERT_EQ(t.ierr, 0);
  const std::vector<double> rho1 = {t.rho(1, 1), t.rho(2, 1)};
  const std::vector<double> rho2 = {t.rho(1, t.npcal), t.rho(2, t.npcal)};
  const Properties b1 = properties(T, rho1), b2 = properties(T, rho2);
  ASSERT_EQ(b1.status, 0);
  ASSERT_EQ(b2.status, 0);
  const double scale = frame::R_SI * T * (rho2[0] + rho2[1]);  // Pa
  for (const std::vector<double>* rho : {&rho1, &rho2}) {
    double dOmega = 1.0, f = 1.0;
    ASSERT_EQ(tension::dgt_segment_integrand(2, T, t.P, rho->data(), b1.mu.data(), 1.0, dOmega, f), 0);
    EXPECT_NEAR(dOmega, 0.0, 1e-6 * scale);
  }
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(b2.mu[i], b1.mu[i], 1e-6 * frame::R_SI * T) << i;

  const std::vector<double> c = {1e10 * std::sqrt(2e-20), 1e10 * std::sqrt(4e-19)};
  std::vector<double> rho = rho1, mu(2), dmu(4), dpdrho(2);
  double lambda = 0.0, p = 0.0;
  int passes = 0;
  const double s = c[0] * rho1[0] + c[1] * rho1[1];
  EXPECT_EQ(tension::dgt_inner_solve(2, T, s, c.data(), b1.mu.data(), rho.data(), lambda, mu.data(), dmu.data(), p,
                                     dpdrho.data(), &passes),
            0);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(rho, rho1);
  EXPECT_EQ(lambda, 0.0);
}

// The quadrature sums of the equal-step paths at unit spacing. Simpson's
// rule, with the 3/8 rule closing an odd count, is exact for cubics, so the
// estimate is the exact trapezoid error for them: 0 for a line, n/6 for t^2
// and n^2/4 for t^3 over [0, n]. A single interval has no estimate.
TEST(EqualStepSums, EstimateIsTheTrapezoidErrorOfCubics) {
  struct Integrand {
    const char* what;
    double (*f)(double);
    double (*integral)(double);
    double (*error)(double);
  };
  const Integrand integrands[] = {
      {"line", [](double t) { return 2.0 + 3.0 * t; }, [](double n) { return 2.0 * n + 1.5 * n * n; },
       [](double) { return 0.0; }},
      {"t^2", [](double t) { return t * t; }, [](double n) { return n * n * n / 3.0; },
       [](double n) { return n / 6.0; }},
      {"t^3", [](double t) { return t * t * t; }, [](double n) { return n * n * n * n / 4.0; },
       [](double n) { return n * n / 4.0; }},
  };
  for (const Integrand& g : integrands)
    for (int n : {2, 3, 4, 5, 8, 9}) {
      std::vector<double> f(n + 1);
      for (int k = 0; k <= n; ++k) f[k] = g.f(k);
      const tension::EqualStepSums sums = tension::dgt_equal_step_sums(n, f.data());
      EXPECT_NEAR(sums.trapezoid, g.integral(n) + g.error(n), 1e-12 * sums.trapezoid) << g.what << " n " << n;
      EXPECT_NEAR(sums.error, g.error(n), 1e-11 * sums.trapezoid) << g.what << " n " << n;
    }
  const double two[2] = {0.0, 1.0};
  EXPECT_EQ(tension::dgt_equal_step_sums(1, two).trapezoid, 0.5);
  EXPECT_TRUE(std::isinf(tension::dgt_equal_step_sums(1, two).error));
}

}  // namespace
}  // namespace valdrin::testing
