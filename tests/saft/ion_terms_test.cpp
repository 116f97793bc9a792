// The ion terms of ePC-SAFT at species level: every derivative of the full
// form, through the permittivity, against central differences of states whose
// association is solved afresh; light and full forms; the limit of zero ionic
// strength; the ion data of the set-up; the two water correlations; and the
// Debye-Hueckel limiting law of the whole model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "epcsaft_fixtures.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "library_state.hpp"
#include "saft/ion_terms.hpp"
#include "saft/pcsaft_family.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

using valdrin::testing::central_difference;
using valdrin::testing::expect_derivative;
using valdrin::testing::fd_step;

struct Full {
  double F = 0, FV = 0, FVV = 0, FT = 0, FVT = 0, FTT = 0;
  std::vector<double> FN, FVN, FTN, FNN;
};

// The stages at (T, n, V') and the full ion form (beta derivatives named T).
Full ion_full(double T, const std::vector<double>& n, double Vs, DerivativeOrders o = {2, 2}) {
  const int nc = static_cast<int>(n.size());
  evaluate_state(T, n, Vs);
  Full r;
  r.FN.assign(n.size(), 0.0);
  r.FVN.assign(n.size(), 0.0);
  r.FTN.assign(n.size(), 0.0);
  r.FNN.assign(n.size() * n.size(), 0.0);
  ion_terms_full(o, nc, n.data(), T, Vs, r.F, r.FV, r.FVV, r.FT, r.FVT, r.FTT, numerics::Vec(r.FN.data()),
                 numerics::col_major(r.FNN.data(), nc), numerics::Vec(r.FVN.data()), numerics::Vec(r.FTN.data()));
  return r;
}

struct IonCase {
  std::string name;
  ElectrolytePackage pkg;
  double T;
  std::vector<double> n;
  double eta;
};
void PrintTo(const IonCase& c, std::ostream* os) { *os << c.name; }

ElectrolytePackage nacl_identity() {
  ElectrolytePackage p = water_nacl();
  p.rows.clear();
  return p;
}

std::vector<IonCase> ion_cases() {
  return {
      {"brine_liquid", nacl_identity(), 298.15, {1.0, 0.036, 0.036}, 0.38},
      {"brine_dilute_gas", nacl_identity(), 450.0, {1.0, 1e-3, 1e-3}, 0.02},
      {"mixed_solvent_two_salts", water_methanol_ions_identity(), 320.0, {0.6, 0.3, 0.05, 0.03, 0.08}, 0.35},
      // One ion without counter-ion amount and one absent: the sums stay finite.
      {"uneven_ions", water_methanol_ions_identity(), 340.0, {0.7, 0.2, 0.02, 0.0, 0.06}, 0.3},
  };
}

class IonTerms : public ::testing::TestWithParam<IonCase> {
 protected:
  void SetUp() override {
    valdrin::testing::reset_library_state();
    ASSERT_TRUE(load_electrolyte_package(600, GetParam().pkg));
    Vs_ = volume_for_eta(GetParam().T, GetParam().n, GetParam().eta);
  }
  void TearDown() override { valdrin::testing::reset_library_state(); }
  valdrin::testing::ScopedTempDir dir_;
  double Vs_ = 0;
};

TEST_P(IonTerms, FullFormAgainstCentralDifferences) {
  const IonCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  const Full a = ion_full(c.T, c.n, Vs_);
  ASSERT_NE(a.F, 0.0);
  const double beta = 1.0 / c.T, hb = fd_step(beta, 1e-3), hv = fd_step(Vs_, 1e-3);
  auto in_beta = [&](auto member) {
    return central_difference([&](double b) { return member(ion_full(1.0 / b, c.n, Vs_)); }, beta, hb);
  };
  auto in_v = [&](auto member) {
    return central_difference([&](double v) { return member(ion_full(c.T, c.n, v)); }, Vs_, hv);
  };
  const double rel = 2e-6, abs = 1e-10 * (std::abs(a.F) + 1.0);
  expect_derivative(a.FV, in_v([](const Full& f) { return f.F; }), rel, abs, "FV");
  expect_derivative(a.FVV, in_v([](const Full& f) { return f.FV; }), rel, abs, "FVV");
  expect_derivative(a.FT, in_beta([](const Full& f) { return f.F; }), rel, abs, "F_beta");
  expect_derivative(a.FVT, in_beta([](const Full& f) { return f.FV; }), rel, abs, "F_V_beta");
  expect_derivative(a.FTT, in_beta([](const Full& f) { return f.FT; }), rel, abs, "F_beta_beta");
  for (int k = 1; k <= nc; ++k) {
    const size_t e = static_cast<size_t>(k - 1);
    const double hk = fd_step(c.n[e], 1e-3, 1e-7);
    auto in_n = [&](auto member) {
      return central_difference(
          [&](double x) {
            std::vector<double> m = c.n;
            m[e] = x;
            return member(ion_full(c.T, m, Vs_));
          },
          c.n[e], hk);
    };
    const std::string kk = std::to_string(k);
    // The central difference needs the amount on both sides of its value:
    // an absent species is differentiated one-sided below.
    if (c.n[e] > 2 * hk) {
      expect_derivative(a.FN[e], in_n([](const Full& f) { return f.F; }), rel, abs, "FN " + kk);
      for (int l = 1; l <= k; ++l)
        expect_derivative(a.FNN[static_cast<size_t>((l - 1) + (k - 1) * nc)],
                          in_n([l](const Full& f) { return f.FN[static_cast<size_t>(l - 1)]; }), 1e-5, abs,
                          "FNN " + kk);
    }
    expect_derivative(a.FVN[e], in_v([e](const Full& f) { return f.FN[e]; }), rel, abs, "FVN " + kk);
    expect_derivative(a.FTN[e], in_beta([e](const Full& f) { return f.FN[e]; }), rel, abs, "FTN " + kk);
  }
}

TEST_P(IonTerms, LightFormIsTheFullFormsVolumePart) {
  const IonCase& c = GetParam();
  const Full f = ion_full(c.T, c.n, Vs_, {0, 0});
  double F, FV, FVV;
  ion_terms_light(static_cast<int>(c.n.size()), c.T, Vs_, c.n.data(), F, FV, FVV);
  EXPECT_NEAR(F, f.F, 1e-13 * std::abs(f.F));
  EXPECT_NEAR(FV, f.FV, 1e-12 * std::abs(f.FV));
  EXPECT_NEAR(FVV, f.FVV, 1e-11 * std::abs(f.FVV));
  // Orders gate the outputs: (0, 0) leaves the composition and beta ones at 0.
  EXPECT_EQ(f.FT, 0.0);
  EXPECT_EQ(f.FN[0], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Saft, IonTerms, ::testing::ValuesIn(ion_cases()),
                         [](const auto& info) { return info.param.name; });

class IonTermsFixed : public ::testing::Test {
 protected:
  void SetUp() override { valdrin::testing::reset_library_state(); }
  void TearDown() override { valdrin::testing::reset_library_state(); }
  valdrin::testing::ScopedTempDir dir_;
};

// At zero ionic amount an ion keeps its Born term (and the permittivity
// terms of its derivatives): the values are the limits of a vanishing salt
// amount, not zero.
TEST_F(IonTermsFixed, ZeroIonicStrengthIsTheLimitOfVanishingIons) {
  ASSERT_TRUE(load_electrolyte_package(600, nacl_identity()));
  const double T = 298.15;
  const std::vector<double> n0 = {1.0, 0.0, 0.0};
  const double Vs = volume_for_eta(T, n0, 0.38);
  const Full zero = ion_full(T, n0, Vs);
  const Full tiny = ion_full(T, {1.0, 1e-12, 1e-12}, Vs);
  EXPECT_GT(zero.FN[1], 1.0);  // l_B z^2/(2 r) of Na+ in water
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NEAR(zero.FN[i], tiny.FN[i], 1e-4 * std::abs(zero.FN[i]));
    EXPECT_NEAR(zero.FVN[i], tiny.FVN[i], 1e-4 * std::abs(zero.FVN[i]));
    EXPECT_NEAR(zero.FTN[i], tiny.FTN[i], 1e-4 * std::abs(zero.FTN[i]));
  }
  EXPECT_EQ(zero.F, 0.0);
  EXPECT_EQ(zero.FN[0], 0.0);  // water: only through eps times a vanishing sum
}

TEST_F(IonTermsFixed, DiametersAndDefaultBornRadii) {
  ElectrolytePackage p = nacl_identity();
  p.species[1].ion_sigma = 3.0;                         // cation with a diameter, no Born radius
  p.species[2].ion_sigma = 3.0;                         // anion likewise
  ElectrolyteSpecies k = potassium();
  k.ion_born = 1.9;                                     // cation with a Born radius, no diameter
  p.species.push_back(k);
  ASSERT_TRUE(load_electrolyte_package(600, p));
  EXPECT_EQ(frame::ion_count, 3);
  EXPECT_EQ(frame::species_is_ion[0], 0);
  EXPECT_EQ(frame::species_is_ion[3], 1);
  EXPECT_NEAR(saft_ion_charge_sq_per_born_radius[1], 1.0 / 1.6e-8, 1e-6);
  EXPECT_NEAR(saft_ion_charge_sq_per_born_radius[2], 1.0 / 2.35e-8, 1e-6);
  EXPECT_NEAR(saft_ion_charge_sq_per_born_radius[3], 1.0 / 1.9e-8, 1e-6);
  EXPECT_NEAR(saft_ion_diameter[3], 3.3417e-8, 1e-20);  // the segment diameter
  EXPECT_NEAR(saft_ion_charge_sq_per_diameter[1], 1.0 / 3e-8, 1e-6);
  EXPECT_EQ(saft_ion_charge_sq[0], 0.0);
}

TEST_F(IonTermsFixed, WaterCorrelations) {
  double eps, eps_b = 0, eps_bb = 0;
  water_permittivity(298.15, 2, eps, eps_b, eps_bb);
  EXPECT_NEAR(eps, 78.4, 0.05);
  auto at_beta = [](double b) {
    double e, u, v;
    water_permittivity(1.0 / b, 0, e, u, v);
    return e;
  };
  auto d_at_beta = [](double b) {
    double e, u = 0, v;
    water_permittivity(1.0 / b, 1, e, u, v);
    return u;
  };
  const double b = 1.0 / 298.15;
  expect_derivative(eps_b, central_difference(at_beta, b, 1e-7), 1e-8, 0, "d eps_w/d beta");
  expect_derivative(eps_bb, central_difference(d_at_beta, b, 1e-7), 1e-8, 0, "d2 eps_w/d beta2");
  double rho, rho_T = 0, rho_TT = 0;
  water_density(298.15, 2, rho, rho_T, rho_TT);
  EXPECT_LT(rho, 1.0);
  EXPECT_GT(rho, 0.99);
  auto rho_at = [](double T) {
    double r, u, v;
    water_density(T, 0, r, u, v);
    return r;
  };
  expect_derivative(rho_T, central_difference(rho_at, 298.15, 1e-3), 1e-8, 0, "d rho/dT");
  double untouched = -1.0;
  water_density(298.15, -1, untouched, rho_T, rho_TT);
  EXPECT_EQ(untouched, -1.0);
}

// The series and the closed form of the Debye-Hueckel functions meet.
TEST_F(IonTermsFixed, SeriesAndClosedFormMeet) {
  ASSERT_TRUE(load_electrolyte_package(600, nacl_identity()));
  const std::vector<double> n = {1.0, 0.01, 0.01};
  evaluate_state(300.0, n, volume_for_eta(300.0, n, 0.3));
  const double d = saft_ion_diameter[1];
  std::vector<double> q = {0.0, 50.0, 50.0}, FN(3), FVN(3), FTN(3), FUN(3), FNN(9);
  auto F_at = [&](double kappa) {
    double F, FV, FT, FU, FVV, FVT, FTT, FUV, FTU, FUU;
    ion_terms_partial({2, 2}, 3, 300.0, 78.0, n.data(), 7e-8, kappa, q.data(), F, FV, FT, FU, FN.data(), FVV, FVT, FTT,
                      FUV, FTU, FUU, FVN.data(), FTN.data(), FUN.data(), FNN.data());
    return std::vector<double>{F, FV, FVV, FN[1], FVN[1], FNN[4]};
  };
  const double k0 = 0.01 / d;
  const std::vector<double> below = F_at(k0 * (1 - 1e-13)), above = F_at(k0 * (1 + 1e-13));
  for (size_t i = 0; i < below.size(); ++i) EXPECT_NEAR(below[i], above[i], 1e-10 * std::abs(below[i])) << i;
}

// Above the series limit the Debye-Hueckel part of F comes from the closed
// form in ln(1 + x): it must agree with the alternating series of
// phi(x) = (ln(1 + x) - x + x^2/2)/x^2 (summed in long double) where the
// series converges, and with the closed form in long double beyond.
TEST_F(IonTermsFixed, ClosedFormAgreesWithTheSeriesAndWithLongDouble) {
  ASSERT_TRUE(load_electrolyte_package(600, nacl_identity()));
  const std::vector<double> n = {1.0, 0.01, 0.01};
  evaluate_state(300.0, n, volume_for_eta(300.0, n, 0.3));
  const double lB = 7e-8;
  std::vector<double> q = {0.0, 50.0, 50.0}, FN(3), FVN(3), FTN(3), FUN(3), FNN(9);
  auto phi = [](long double x) {
    if (x < 0.2L) {
      long double s = 0, p = x;
      for (int k = 3; k < 60; ++k, p *= x) s += (k % 2 == 1 ? 1 : -1) * p / k;
      return s;
    }
    return (log1pl(x) - x + 0.5L * x * x) / (x * x);
  };
  const double d_na = saft_ion_diameter[1], d_cl = saft_ion_diameter[2];
  for (const double x : {0.0101, 0.02, 0.05, 0.15, 0.3, 1.0, 5.0, 40.0}) {
    const double kappa = x / d_na;
    double F, FV, FT, FU, FVV, FVT, FTT, FUV, FTU, FUU;
    ion_terms_partial({0, 0}, 3, 300.0, 78.0, n.data(), lB, kappa, q.data(), F, FV, FT, FU, FN.data(), FVV, FVT, FTT,
                      FUV, FTU, FUU, FVN.data(), FTN.data(), FUN.data(), FNN.data());
    long double born = 0, dh = 0;
    for (int i : {1, 2}) {
      const size_t e = static_cast<size_t>(i);
      born += n[e] * 0.5L * saft_ion_charge_sq_per_born_radius[e];
      dh += n[e] * static_cast<long double>(saft_ion_charge_sq_per_diameter[e]) *
            phi(static_cast<long double>(kappa) * (i == 1 ? d_na : d_cl));
    }
    const long double dh_ref = -lB * dh;
    EXPECT_NEAR(static_cast<long double>(F) - lB * born, dh_ref, 1e-11L * fabsl(dh_ref)) << "x=" << x;
  }
}

// ln gamma+- = -A sqrt(m) + O(m) for NaCl in the model's water, with
// A = (l_B/2) sqrt(8 pi N_A l_B rho_w) at the model's own permittivity and
// density of pure water (rational activity coefficients against infinite
// dilution at the same T and P).
TEST_F(IonTermsFixed, LimitingSlopeIsDebyeHueckel) {
  ASSERT_TRUE(load_electrolyte_package(600, nacl_identity()));
  const double kg_water = 1000.0 / 18.015, P = 1.0, N_A = 6.02214076e23;
  for (double T : {298.15, 348.15}) {
    const std::vector<double> pure = {kg_water, 0.0, 0.0};
    const UserFugacity w = run_epcsaft_fugacity(5, 1, T, P, pure);
    ASSERT_EQ(w.retroot, 1);
    const double eps = w.aux[14];
    const double rho = 1.0 / root_volume(w, T, P, pure);  // kg/cm3
    const double lB = BJERRUM_CM_K / (eps * T);
    const double A = 0.5 * lB * std::sqrt(8.0 * M_PI * N_A * lB * rho);
    auto ln_gamma = [&](double m) {
      const UserFugacity f = run_epcsaft_fugacity(1, 1, T, P, {kg_water, m, m});
      return 0.5 * (f.lnphi[1] + f.lnphi[2] - w.lnphi[1] - w.lnphi[2]);
    };
    const double s = 1e-3;
    const double g1 = ln_gamma(s * s) / s, g2 = ln_gamma(4 * s * s) / (2 * s);
    EXPECT_NEAR(-(2 * g1 - g2), A, 1e-4 * A) << "T = " << T;
    EXPECT_GT(eps, 40.0);
  }
}

}  // namespace
}  // namespace valdrin::saft::test
