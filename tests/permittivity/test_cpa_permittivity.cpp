// Values of the eCPA permittivity: liquid water worked by hand from the model's
// equations, the limits without association or without dipoles, the bond
// statistics against the site-fraction equations, cancelling pairs, absent
// species and the concentration correlation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cubic/cubic_state.hpp"
#include "cubic/ecpa_permittivity_sites.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "permittivity/cpa_dielectric_setup.hpp"
#include "permittivity/cpa_hbond_statistics.hpp"
#include "permittivity/cpa_permittivity.hpp"
#include "permittivity/hbond_rules.hpp"
#include "permittivity/permittivity_state.hpp"
#include "stage_runner.hpp"

namespace valdrin::testing {
namespace {

constexpr double KF = 0.05481224440845402;  // N_A D^2/(eps0 k_B), m3 K/mol
constexpr double CM = 2.2671536618395647e-6;

// Positive root of the Kirkwood-Froehlich equation for a given Kirkwood sum M.
double kirkwood_froehlich(double T, double V, double eps_inf, double M) {
  const double w = (eps_inf + 2.0) / 3.0;
  const double I = eps_inf + KF / (T * V) * w * w * M;
  return (I + std::sqrt(I * I + 8.0 * eps_inf * eps_inf)) / 4.0;
}

class CpaPermittivity : public LibraryTest {
 protected:
  void SetUp() override { reset_correlation(); }
  void TearDown() override { reset_correlation(); }
  static void reset_correlation() {
    frame::permittivity_correlation_switch = 0;
    frame::permittivity_corr_c0 = 78.45;
    frame::permittivity_corr_c1 = frame::permittivity_corr_c15 = frame::permittivity_corr_c25 = 0.0;
  }
  static void setup(const std::vector<TestSpecies>& species) {
    install_species(species);
    permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  }
};

// Liquid water at 298.15 K and 18.07 cm3/mol ("4C": two sites of multiplicity 2
// that bond to each other), worked from the equations of the model: the
// symmetric site fraction X solves 2 h Delta X^2 + X - 1 = 0, the bonded
// fraction is p = 1 - X, the network is tetrahedral with Z = 4 and
// cos theta = -1/3, and g = 1 + Z cos gamma p/(1 + cos theta p).
TEST_F(CpaPermittivity, LiquidWaterWorkedByHand) {
  setup({water()});
  const double T = 298.15, V = 18.07e-6;
  const std::vector<double> n = {1.0};
  const TestSpecies w = water();

  const double g_rdf = 1.0 / (1.0 - 0.475 * w.b / V);
  const double h = g_rdf / V;
  const double delta = w.beta * w.b * (std::exp(w.energy / T) - 1.0);
  const double q = 2.0 * h * delta;  // q X^2 + X - 1 = 0
  const double X = (-1.0 + std::sqrt(1.0 + 4.0 * q)) / (2.0 * q);
  const double p = 1.0 - X;

  // Dipole cosine of two bonded water molecules: each dipole split into
  // 1.51465832 D along its bond and a rest at cos phi = -1/3; the neighbour's
  // bond turned by the tetrahedral angle and 120 degrees about the bond.
  const double mu = w.dipole, muOH = 1.51465832, cphi = -1.0 / 3.0, sphi = std::sqrt(1.0 - cphi * cphi);
  const double r = std::sqrt(mu * mu - muOH * muOH * sphi * sphi) - muOH * cphi;
  const double Dx = r * sphi, Dz = muOH + r * cphi;
  ASSERT_NEAR(std::hypot(Dx, Dz), mu, 1e-14);
  const double ct = -1.0 / 3.0, st = std::sqrt(1.0 - ct * ct);
  const double bx = -0.5 * st, bz = ct;  // b = (bx, sqrt(3)/2 st, bz); D has no y part
  const double cos_gamma = Dz * -(bx * Dx + bz * Dz) / (mu * mu);

  const double g_kirkwood = 1.0 + 4.0 * cos_gamma * p / (1.0 + ct * p);
  const double S = w.polarizability * CM;
  const double eps_inf = (V + 2.0 * S) / (V - S);
  const double eps = kirkwood_froehlich(T, V, eps_inf, mu * mu * g_kirkwood);

  const StageResults s = run_stages(T, V, n);
  const AssocInputs a = association_state(T, V, n);
  EXPECT_NEAR(a.X[0], X, 1e-14);
  EXPECT_NEAR(a.X[1], X, 1e-14);
  EXPECT_NEAR(permittivity::cpa_dielectric_cos_gamma[0], cos_gamma, 1e-15);
  EXPECT_NEAR(s.einf, eps_inf, 1e-14 * eps_inf);
  EXPECT_NEAR(s.eps, eps, 1e-12 * eps);
  // The squared refractive index of liquid water is 1.78; with the default
  // angles the model gives a strongly correlated network (g about 2.6) and a
  // permittivity near the measured 78.4.
  EXPECT_NEAR(eps_inf, 1.775, 0.005);
  EXPECT_GT(g_kirkwood, 2.0);
  EXPECT_GT(eps, 60.0);
  EXPECT_LT(eps, 90.0);
}

// For a pure fluid with two sites that bond only to each other, the bonded-pair
// fraction is the mean bonded share of the two sites, and the shell sum equals it.
TEST_F(CpaPermittivity, BondStatisticsMatchSiteFractionEquations) {
  for (const TestSpecies& sp : {water(), methanol()}) {
    setup({sp});
    const AssocInputs a = association_state(330.0, 1.3 * 40e-6, {1.3});
    std::vector<double> p(1), pv(1), pvv(1);
    double P, Pv, Pvv, Nc, Ncv, Ncvv;
    permittivity::cpa_hbond_statistics_dv(cubic::ecpa_permittivity_sites(), 1, a.n_site.data(), a.D.data(), a.h, a.h1,
                                          a.h2, a.X.data(), a.Xv.data(), a.Xvv.data(), p.data(), pv.data(), pvv.data(),
                                          P, Pv, Pvv, Nc, Ncv, Ncvv);
    EXPECT_NEAR(p[0], ((1.0 - a.X[0]) + (1.0 - a.X[1])) / 2.0, 1e-14) << sp.name;
    EXPECT_NEAR(P, p[0], 1e-15) << sp.name;
    EXPECT_EQ(Nc, 1.0) << sp.name;
    EXPECT_NEAR(pv[0], -(a.Xv[0] + a.Xv[1]) / 2.0, 1e-12 * std::abs(pv[0])) << sp.name;
  }
}

// Without association sites g = 1: the permittivity comes from the dipoles and
// eps_inf alone, and M_n(k) = mu_k^2 drives the composition derivatives.
TEST_F(CpaPermittivity, WithoutSitesTheKirkwoodFactorIsOne) {
  TestSpecies polar = methane();
  polar.name = "ketone";
  polar.dipole = 2.88;
  polar.polarizability = 7.1;
  setup({polar, methane()});
  const double T = 310.0, V = 95e-6;
  const std::vector<double> n = {0.7, 0.4};
  const StageResults s = run_stages(T, V, n);
  const double a1 = 7.1 * CM, a2 = 2.89 * CM;
  const double S = n[0] * a1 + n[1] * a2;
  const double eps_inf = (V + 2 * S) / (V - S);
  const double M = n[0] * 2.88 * 2.88;
  EXPECT_NEAR(s.eps, kirkwood_froehlich(T, V, eps_inf, M), 1e-13 * s.eps);
  // d eps/dn by the chain rule through eps_inf and M only.
  const double w = (eps_inf + 2) / 3, G0 = KF / (T * V), H = G0 * w * w;
  const double I = eps_inf + H * M, J = std::sqrt(I * I + 8 * eps_inf * eps_inf);
  for (int j = 0; j < 2; ++j) {
    const double e_j = 3 * V * (j == 0 ? a1 : a2) / ((V - S) * (V - S));
    const double M_j = j == 0 ? 2.88 * 2.88 : 0.0;
    const double I_j = e_j + (2.0 / 3.0) * G0 * w * e_j * M + H * M_j;
    EXPECT_NEAR(s.eps_n[j], (I_j + (I * I_j + 8 * eps_inf * e_j) / J) / 4, 1e-12 * std::abs(s.eps_n[j]));
  }
  // M does not depend on T: I_T = -H M/T.
  const double I_T = -H * M / T;
  EXPECT_NEAR(s.eps_t, (I_T + I * I_T / J) / 4, 1e-12 * std::abs(s.eps_t));
}

TEST_F(CpaPermittivity, WithoutDipolesEpsEqualsEpsInf) {
  setup({methane(), methane()});
  const StageResults s = run_stages(250.0, 70e-6, {0.6, 0.9});
  EXPECT_NEAR(s.eps, s.einf, 1e-15 * s.eps);
  EXPECT_NEAR(s.eps_v, s.einf_v, 1e-12 * std::abs(s.einf_v));
  EXPECT_NEAR(s.eps_vv, s.einf_vv, 1e-12 * std::abs(s.einf_vv));
  for (int j = 0; j < 2; ++j) EXPECT_NEAR(s.eps_n[j], s.einf_n[j], 1e-12 * s.einf_n[j]);
  EXPECT_EQ(s.eps_t, 0.0);
  EXPECT_EQ(s.eps_tt, 0.0);
}

// A species whose type with itself is CANCEL: its bonded fraction cancels that
// share of the dipole and adds no outer shells, so
// M = n mu^2 (1 - p) (1 + Z cos gamma p) with the defaults of the type
// (cos theta 0, cos gamma 1).
TEST_F(CpaPermittivity, CancellingPairScalesTheWholeKirkwoodFactor) {
  install_species({water()});
  frame::component(1).hb_type = frame::CANCEL;
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  const double T = 300.0, V = 18.2e-6;
  const AssocInputs a = association_state(T, V, {1.0});
  const StageResults s = run_stages(a);
  const double p = 1.0 - a.X[0];
  const double eps_inf = s.einf;
  const double M = water().dipole * water().dipole * (1.0 - p) * (1.0 + 4.0 * p);
  EXPECT_NEAR(s.eps, kirkwood_froehlich(T, V, eps_inf, M), 1e-12 * s.eps);
}

// A species with amount 0 takes no part: its sites are empty and it adds nothing
// to S, to the co-volume or to M, so the mixture is the pure fluid.
TEST_F(CpaPermittivity, AbsentSpeciesChangesNothing) {
  setup({water()});
  const StageResults pure = run_stages(320.0, 18.5e-6, {1.0});
  setup({water(), methanol(), methane()});
  const StageResults mix = run_stages(320.0, 18.5e-6, {1.0, 0.0, 0.0});
  EXPECT_NEAR(mix.eps, pure.eps, 1e-13 * pure.eps);
  EXPECT_NEAR(mix.eps_v, pure.eps_v, 1e-12 * std::abs(pure.eps_v));
  EXPECT_NEAR(mix.eps_t, pure.eps_t, 1e-12 * std::abs(pure.eps_t));
  EXPECT_NEAR(mix.eps_n[0], pure.eps_n[0], 1e-12 * std::abs(pure.eps_n[0]));
  for (int j = 1; j < 3; ++j) EXPECT_TRUE(std::isfinite(mix.eps_n[j]));
  EXPECT_GT(mix.eps_n[2], 0.0);  // a polarizable species still raises eps_inf
}

// After a set-up with fewer species the tables stay larger; only the current
// species count.
TEST_F(CpaPermittivity, SmallerPackageAfterLargerOne) {
  permittivity::cpa_dielectric_dealloc();
  setup({water()});
  const StageResults fresh = run_stages(300.0, 18.2e-6, {1.0});
  setup({water(), methanol(), ether()});
  setup({water()});
  EXPECT_EQ(permittivity::cpa_dielectric_size, 3);
  const StageResults again = run_stages(300.0, 18.2e-6, {1.0});
  EXPECT_EQ(again.eps, fresh.eps);
  EXPECT_EQ(again.eps_nn[0], fresh.eps_nn[0]);
  EXPECT_EQ(again.eps_tt, fresh.eps_tt);
}

// The concentration correlation follows the last species; eps_inf stays the
// Clausius-Mossotti value. Its composition derivatives are those of the
// correlation: only the last species has nonzero ones.
TEST_F(CpaPermittivity, CorrelationValuesAndDerivatives) {
  setup({water(), methanol(), ether()});
  frame::permittivity_correlation_switch = 1;
  frame::permittivity_corr_c0 = 78.45;
  frame::permittivity_corr_c1 = -13.2;
  frame::permittivity_corr_c15 = 4.1;
  frame::permittivity_corr_c25 = -0.6;
  const double T = 298.15, V = 40e-6;
  const std::vector<double> n = {0.8, 0.1, 0.1};
  const StageResults s = run_stages(T, V, n);
  const double y = 0.1 / (1000 * V);
  EXPECT_NEAR(s.eps, 78.45 - 13.2 * y + 4.1 * std::pow(y, 1.5) - 0.6 * std::pow(y, 2.5), 1e-13 * s.eps);
  frame::permittivity_correlation_switch = 0;
  const StageResults kf = run_stages(T, V, n);
  EXPECT_EQ(s.einf, kf.einf);
  EXPECT_EQ(s.einf_n[0], kf.einf_n[0]);
  EXPECT_EQ(s.einf_nn[4], kf.einf_nn[4]);

  const double f1 = -13.2 + 1.5 * 4.1 * std::sqrt(y) + 2.5 * -0.6 * std::pow(y, 1.5);
  const double f2 = 0.75 * 4.1 / std::sqrt(y) + 3.75 * -0.6 * std::sqrt(y);
  EXPECT_EQ(s.eps_n[0], 0.0);
  EXPECT_EQ(s.eps_n[1], 0.0);
  EXPECT_NEAR(s.eps_n[2], f1 / (1000 * V), 1e-13 * std::abs(s.eps_n[2]));
  EXPECT_NEAR(s.eps_nn[8], f2 / (1000 * V * 1000 * V), 1e-13 * std::abs(s.eps_nn[8]));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.eps_nn[k], 0.0);
  EXPECT_EQ(s.eps_t, 0.0);
  EXPECT_EQ(s.eps_tv, 0.0);
  EXPECT_EQ(s.eps_tt, 0.0);
  for (double x : s.eps_tn) EXPECT_EQ(x, 0.0);
}

TEST_F(CpaPermittivity, CorrelationWithConstantTermOnly) {
  setup({water(), methanol()});
  frame::permittivity_correlation_switch = 1;
  for (const std::vector<double>& n : {std::vector<double>{0.5, 0.5}, std::vector<double>{1.0, 0.0}}) {
    const StageResults s = run_stages(330.0, 30e-6, n);
    EXPECT_EQ(s.eps, 78.45);
    EXPECT_EQ(s.eps_v, 0.0);
    EXPECT_EQ(s.eps_vv, 0.0);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(s.eps_n[j], 0.0);
      EXPECT_EQ(s.eps_vn[j], 0.0);
    }
    for (double x : s.eps_nn) EXPECT_EQ(x, 0.0);
  }
}

// With the last species absent (y = 0) the correlation is c0 with slope c1 in
// y; the y^1.5 term, whose second derivative is infinite there, is left out of
// d2 eps/dn2 so that every output stays finite.
TEST_F(CpaPermittivity, CorrelationAtZeroAmountOfTheLastSpecies) {
  setup({water(), methanol()});
  frame::permittivity_correlation_switch = 1;
  frame::permittivity_corr_c1 = -13.2;
  frame::permittivity_corr_c15 = 4.1;
  frame::permittivity_corr_c25 = -0.6;
  const double V = 18.3e-6;
  const StageResults s = run_stages(300.0, V, {1.0, 0.0});
  EXPECT_EQ(s.eps, 78.45);
  EXPECT_EQ(s.eps_v, 0.0);
  EXPECT_EQ(s.eps_vv, 0.0);
  EXPECT_NEAR(s.eps_n[1], -13.2 / (1000 * V), 1e-13 * 13.2 / (1000 * V));
  EXPECT_NEAR(s.eps_vn[1], 13.2 / (1000 * V * V), 1e-13 * 13.2 / (1000 * V * V));
  for (double x : s.eps_nn) {
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(x, 0.0);
  }
}

// A polar associating species with a small dipole (too small to hold the
// default 1.51 D along its bond) gets a finite dipole cosine, and its
// permittivity and derivatives stay finite.
TEST_F(CpaPermittivity, SmallDipoleGivesFiniteTablesAndPermittivity) {
  TestSpecies weak = water();
  weak.name = "weakly polar 4C";
  weak.dipole = 0.5;
  install_species({weak, methanol()});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  for (double c : permittivity::cpa_dielectric_cos_gamma) {
    EXPECT_TRUE(std::isfinite(c));
    EXPECT_LE(std::abs(c), 1.0);
  }
  const StageResults s = run_stages(300.0, 40e-6, {0.6, 0.4});
  EXPECT_TRUE(std::isfinite(s.eps));
  EXPECT_TRUE(std::isfinite(s.eps_tt));
  for (double x : s.eps_nn) EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace valdrin::testing
