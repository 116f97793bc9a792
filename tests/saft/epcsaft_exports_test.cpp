// ePC-SAFT through the exports, with water and NaCl given through the
// parameter codes as a host would: user-level derivatives against differences
// of FUGACITY itself, the derived properties of the brine (Cp and the
// Joule-Thomson coefficient against the enthalpy, the speed of sound from the
// salt's own species), the Helmholtz exports, the site fractions, and the
// electrolyte exports that belong to eCPA.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "../frame/frame_test_util.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

constexpr int NU = 2;  // user components: water, NaCl
// 1000 g of water at 18.015 g/mol is 55.5093 mol, so 1 mol of salt makes the solution one molal.
const std::vector<double> kOneMolal = {55.5093005604272, 1.0};

class EpcsaftExports : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_library_state();
    // Entries are code, index, value. The model and the number of species come first, as the later
    // batches write to species 1 to 3.
    set_batch({{0, 0, 600}, {10, 0, 3}});
    // Water 2B with dipole and polarizability; Na+ and Cl- with ion diameters.
    set_batch({{13, 1, 1921}, {20, 1, 18.015}, {50, 1, 1.0656}, {51, 1, 3.0007e-8}, {52, 1, 366.51}, {61, 1, 11},
               {62, 1, 2500.7}, {63, 1, 0.034868}, {24, 1, 1.855}, {23, 1, 1.636}});
    // Water's critical data; the ions carry none.
    set_batch({{16, 1, 647.29}, {17, 1, 220.64}, {18, 1, 0.3443}});
    // Codes 51 and 81 give the diameter of an ion in different units, 2.8232e-8 cm and 2.8232
    // angstrom for Na+. A change to one needs the same change to the other to keep them equal.
    set_batch({{20, 2, 22.99}, {50, 2, 1}, {51, 2, 2.8232e-8}, {52, 2, 230}, {80, 2, 1}, {81, 2, 2.8232},
               {23, 2, 0.2}, {20, 3, 35.45}, {50, 3, 1}, {51, 3, 2.756e-8}, {52, 3, 170}, {80, 3, -1},
               {81, 3, 2.756}, {23, 3, 0.2}});
    set_batch({{100, 0, 2}, {101, 1, 1}, {102, 1, 2}, {103, 1, 0.0045}, {101, 2, 1}, {102, 2, 3}, {103, 2, -0.25}});
    // Two user components over three species: codes 161 and 162 name the species, 171 and 172 how
    // many of each. Component 1 is one of species 1; component 2 is one each of species 2 and 3,
    // the salt.
    set_batch({{9, 0, NU}, {161, 1, 1}, {171, 1, 1}, {161, 2, 2}, {162, 2, 3}, {171, 2, 1}, {172, 2, 1}});
    // The values are per kmol: 33363 here is the 33.363 J/(mol K) used in the derived-property
    // test. The zero higher coefficients make Cp independent of temperature.
    const double cp_water[] = {33363, 0, 0, 0, 0}, cp_na[] = {20000, 0, 0, 0, 0}, cp_cl[] = {15000, 0, 0, 0, 0};
    set_cp_correlation(1, 100, 5, cp_water);
    set_cp_correlation(2, 100, 5, cp_na);
    set_cp_correlation(3, 100, 5, cp_cl);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
  }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

using Out = FugacityOut;

Out fugacity(int jobtype, double T, double P, const std::vector<double>& n) {
  return call_fugacity(NU, jobtype, T, P, n);
}

TEST_F(EpcsaftExports, TheUserTableGivesTheCompositionLength) {
  EXPECT_EQ(get1(0), 600);
  EXPECT_EQ(get1(9), NU);
  EXPECT_EQ(composition_length(), NU);
  EXPECT_EQ(get1(60), 2);  // the two site groups of 2B water
  EXPECT_EQ(ion_count, 2);
}

TEST_F(EpcsaftExports, UserLevelDerivativesAgainstTheExportItself) {
  const double T = 298.15, P = 1.0;
  const Out o = fugacity(4, T, P, kOneMolal);
  ASSERT_EQ(o.retroot, 1);
  const double N = kOneMolal[0] + kOneMolal[1];
  for (int u = 0; u < NU; ++u) {
    const size_t e = static_cast<size_t>(u);
    auto at_T = [&](double t) { return fugacity(1, t, P, kOneMolal).lnphi[e]; };
    auto at_P = [&](double p) { return fugacity(1, T, p, kOneMolal).lnphi[e]; };
    expect_derivative(o.dT[e], central_difference(at_T, T, 0.05), 1e-6, 1e-9, "dlnphidT " + std::to_string(u));
    expect_derivative(o.dP[e], central_difference(at_P, P, 0.002), 1e-6, 1e-12, "dlnphidP " + std::to_string(u));
    for (int v = 0; v < NU; ++v) {
      auto at_n = [&](double x) {
        std::vector<double> m = kOneMolal;
        m[static_cast<size_t>(v)] = x;
        return fugacity(1, T, P, m).lnphi[e];
      };
      const double h = 1e-3 * kOneMolal[static_cast<size_t>(v)];
      // dn is stored by columns and already multiplied by N, here 56.509 mol, so the difference is
      // scaled to match; u = 0, v = 1 is slot 2.
      expect_derivative(o.dn[e + static_cast<size_t>(v * NU)],
                        N * central_difference(at_n, kOneMolal[static_cast<size_t>(v)], h), 1e-6, 1e-8,
                        "dlnphidn " + std::to_string(u) + "," + std::to_string(v));
    }
  }
  EXPECT_NEAR(o.dn[1], o.dn[2], 1e-12 * std::abs(o.dn[1]));
}

// Cp and the Joule-Thomson coefficient of the brine against its enthalpy; the
// salt's ideal-gas Cp and molar mass are those of its ions.
TEST_F(EpcsaftExports, DerivedPropertiesOfTheSolution) {
  const double T = 320.0, P = 10.0;
  const Out o = fugacity(6, T, P, kOneMolal);
  ASSERT_EQ(o.retroot, 1);
  // The aux slot is the residual enthalpy divided by RT, so it is multiplied by the shifted t and
  // not by T. The ideal-gas part is linear in t with 55.5093 * 33.363 + 35, about 1887 J/K; its
  // integration constant is left out because h_total is used in differences.
  auto h_total = [&](double t, double p) {
    const double h_res = fugacity(5, t, p, kOneMolal).aux[AUX_HR - 1] * R_SI * t;
    return h_res + (kOneMolal[0] * 33.363 + kOneMolal[1] * (20.0 + 15.0)) * t;
  };
  const double cp = central_difference([&](double t) { return h_total(t, P); }, T, 0.05);
  expect_derivative(o.aux[AUX_CP - 1], cp, 1e-6, 1e-9, "Cp");
  const double dHdP = central_difference([&](double p) { return h_total(T, p); }, P, 0.05);
  // At constant enthalpy dT/dP equals -(dH/dP)/Cp. Both factors are totals for the whole solution,
  // so the amount cancels.
  expect_derivative(o.aux[AUX_JT - 1], -dHdP / o.aux[AUX_CP - 1], 1e-5, 1e-12, "Joule-Thomson");
  const double V = o.Z * (kOneMolal[0] + kOneMolal[1]) * R_CM3_BAR * T / P;
  const double mass = kOneMolal[0] * 18.015 + kOneMolal[1] * (22.99 + 35.45);
  // The square of the speed of sound is -V^2 (Cp/Cv) dP/dV over the mass. 1 cm3 bar per gram is
  // 0.1 J / 0.001 kg = 100 m2/s2, which gives the factor 100. dP/dV is negative in a stable state,
  // so the sign is moved onto the mass, about 1058.44 g.
  const double w2 =
      100.0 * V * V * (o.aux[AUX_CP - 1] / o.aux[AUX_CV - 1]) * o.aux[AUX_DPDV - 1] / (-mass);
  EXPECT_NEAR(o.aux[AUX_SOS - 1], std::sqrt(w2), 1e-12 * std::sqrt(w2));
  EXPECT_GT(o.aux[AUX_SOS - 1], 1000.0);
  EXPECT_GT(o.aux[AUX_STPM - 1], 40.0);
}

TEST_F(EpcsaftExports, HelmholtzExportsAndSiteFractions) {
  const int32_t nc = NU;
  const double T = 298.15, P = 1.0;
  const Out o = fugacity(1, T, P, kOneMolal);
  const double V = o.Z * (kOneMolal[0] + kOneMolal[1]) * R_CM3_BAR * T / P;
  double F, FV, FT, FVV, FVT, FTT;
  std::vector<double> FN(NU), FVN(NU), FTN(NU), FNN(NU * NU), aux(16, 7.0);
  RESIDFREE(&nc, &T, &V, kOneMolal.data(), &F, &FV, &FT, FN.data(), &FVV, &FVT, &FTT, FVN.data(), FTN.data(),
            FNN.data(), aux.data());
  for (int u = 0; u < NU; ++u) EXPECT_NEAR(FN[static_cast<size_t>(u)] - std::log(o.Z), o.lnphi[static_cast<size_t>(u)], 1e-9);
  EXPECT_GT(aux[AUX_STPM - 1], 40.0);
  std::vector<double> t(30), tFN(NU * 5), tFVN(NU * 5), tFTN(NU * 5), tFNN(NU * NU * 5);
  HELMHOLTZTERMS(&nc, &T, &V, kOneMolal.data(), t.data(), t.data() + 5, t.data() + 10, tFN.data(), t.data() + 15,
                 t.data() + 20, t.data() + 25, tFVN.data(), tFTN.data(), tFNN.data());
  double sum = 0;
  for (int s = 0; s < 5; ++s) sum += t[static_cast<size_t>(s)];
  EXPECT_NEAR(sum, F, 1e-10 * std::abs(F));
  const int32_t liquid = 1, by_volume = 2;
  int32_t idx[2], sign[2];
  double frac_p[2], frac_v[2];
  // The same argument is a pressure with phase flag 1 and a volume with flag 2. V came from the
  // root at P, so both calls describe one state and must give the same fractions.
  UNBONDED(&liquid, &nc, &T, &P, kOneMolal.data(), idx, sign, frac_p);
  UNBONDED(&by_volume, &nc, &T, &V, kOneMolal.data(), idx, sign, frac_v);
  for (int k = 0; k < 2; ++k) {
    // Both site groups belong to water, the one species given association parameters. A fraction
    // below one half means that most of its sites are bonded.
    EXPECT_EQ(idx[k], 1);
    EXPECT_LT(frac_p[k], 0.5);
    EXPECT_NEAR(frac_p[k], frac_v[k], 1e-9);
  }
}

// ACTIVITY and CONTRIBUTIONS belong to eCPA: under ePC-SAFT they answer NaN.
TEST_F(EpcsaftExports, ElectrolyteExportsOfEcpaAreRefused) {
  const int32_t npts = 1, nsolutes = 1, one = 1;
  const double T = 298.15, P = 1e5, m = 1.0;
  double aw = 7, phi = 7, gamma = 7, vapp = 7;
  // The outputs start at 7, so a NaN shows that the export wrote them and did not just return.
  ACTIVITY(&npts, &nsolutes, &T, &P, &m, &aw, &phi, &gamma, &vapp);
  EXPECT_TRUE(std::isnan(aw) && std::isnan(gamma));
  double c[2 * 4] = {7, 7, 7, 7, 7, 7, 7, 7}, z = 7;
  CONTRIBUTIONS(&one, &one, &T, &P, &m, c, c + 2, c + 4, c + 6, &z);
  EXPECT_TRUE(std::isnan(c[0]) && std::isnan(z));
}

}  // namespace
}  // namespace valdrin::testing
