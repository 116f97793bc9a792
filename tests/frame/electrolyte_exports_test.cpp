// The exports under eCPA, the default model, for water and NaCl given
// through the parameter codes as a host would: user-level fugacities and
// their derivatives, derived properties of a salt solution, activities,
// contributions, site fractions and the refusals under other models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "finite_difference.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

constexpr int NU = 2;  // user components: water, NaCl

// Species i is CPA 4C water with its dipole and polarizability.
void set_water(int i) {
  set_batch({{13, i, 1921}, {20, i, 18.015}});
  set_batch(critical_entries(i, cpa::WATER_4C.critical));
  set_batch(cpa_entries(i, cpa::WATER_4C));
  set_batch(polar_entries(i, ecpa::WATER));
}

// Species i is the ion with its molar mass and polarizability.
void set_ion(int i, const IonSpecies& ion) {
  set_batch(ion_entries(i, ion));
  set_batch({{20, i, ion.molar_mass}, {23, i, ion.polarizability}});
}

class ElectrolyteExports : public LibraryTest {
 protected:
  void SetUp() override {
    reset_library_state();
    set_batch({{0, 0, 11}, {10, 0, 3}});
    // Water: CPA 4C with its dipole and polarizability.
    set_water(1);
    // Na+ (co-volume from its diameter) and Cl-.
    set_ion(2, ecpa::SODIUM);
    set_ion(3, ecpa::CHLORIDE);
    // Water-ion energies of the mixing rule.
    set_batch({{110, 0, 2}, {111, 1, 1}, {112, 1, 2}, {113, 1, -900}, {114, 1, 400}, {119, 1, 0.1},
               {120, 1, 0.1}, {111, 2, 1}, {112, 2, 3}, {113, 2, -300}, {114, 2, 200}, {119, 2, 0.1},
               {120, 2, 0.1}});
    // User-level components: water, and NaCl = Na+ + Cl-.
    set_batch({{9, 0, NU}, {161, 1, 1}, {171, 1, 1}, {161, 2, 2}, {162, 2, 3}, {171, 2, 1}, {172, 2, 1}});
    const double cp_water[] = {33363, 0, 0, 0, 0};
    set_cp_correlation(1, 100, 5, cp_water);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
  }
};

using Out = FugacityOut;

Out fugacity(int jobtype, double T, double P, const std::vector<double>& n) {
  return call_fugacity(NU, jobtype, T, P, n);
}

const std::vector<double> kOneMolal = {55.5093005604272, 1.0};

TEST_F(ElectrolyteExports, TheUserTableGivesTheCompositionLength) {
  EXPECT_EQ(get1(9), NU);
  EXPECT_EQ(composition_length(), NU);
  EXPECT_EQ(get1(60), 2);  // the two sites of 4C water
  EXPECT_EQ(water_index, 1);
}

// Wilson's estimate on the user components: water from its own record, the
// salt (made of ions, not volatile) kept in the liquid; never the record of
// species 2 (Na+, no critical data) read at the salt's position.
// A user component's molar mass is the sum over its species (NaCl: Na+ and
// Cl-); an index outside the composition has none.
TEST_F(ElectrolyteExports, MolarMassesOfUserComponents) {
  EXPECT_DOUBLE_EQ(component_molar_mass(1), 18.015);
  EXPECT_DOUBLE_EQ(component_molar_mass(2), ecpa::SODIUM.molar_mass + ecpa::CHLORIDE.molar_mass);
  for (int outside : {0, -1, NU + 1, 1 << 30}) EXPECT_EQ(component_molar_mass(outside), 0.0) << outside;
}

TEST_F(ElectrolyteExports, WilsonKValuesOfUserComponents) {
  std::vector<double> lnK(NU, 99.0);
  const double T = 350.0, P = 2.0;
  wilson_lnk(T, P, NU, lnK.data());
  EXPECT_NEAR(lnK[0], std::log(220.64 / P) + 5.373 * 1.344 * (1.0 - 647.29 / T), 1e-12);
  EXPECT_EQ(lnK[1], SALT_WILSON_LNK);
}

TEST_F(ElectrolyteExports, UserLevelDerivativesAgainstTheExportItself) {
  const double T = 298.15, P = 1.0;
  const Out o = fugacity(4, T, P, kOneMolal);
  ASSERT_EQ(o.retroot, 1);
  const double N = kOneMolal[0] + kOneMolal[1];
  for (int u = 0; u < NU; ++u) {
    auto at_T = [&](double t) { return fugacity(1, t, P, kOneMolal).lnphi[static_cast<size_t>(u)]; };
    auto at_P = [&](double p) { return fugacity(2, T, p, kOneMolal).lnphi[static_cast<size_t>(u)]; };
    expect_derivative(o.dT[u], central_difference(at_T, T, 0.05), 1e-6, 1e-9, "dlnphidT " + std::to_string(u));
    expect_derivative(o.dP[u], central_difference(at_P, P, 0.002), 1e-6, 1e-12, "dlnphidP " + std::to_string(u));
    for (int v = 0; v < NU; ++v) {
      auto at_n = [&](double x) {
        std::vector<double> m = kOneMolal;
        m[static_cast<size_t>(v)] = x;
        return fugacity(1, T, P, m).lnphi[static_cast<size_t>(u)];
      };
      // A liquid's ln phi carries the tolerance of its volume root: a
      // coarser step and tolerance keep that noise out of the comparison.
      const double h = 1e-3 * kOneMolal[static_cast<size_t>(v)];
      expect_derivative(o.dn[u + v * NU], N * central_difference(at_n, kOneMolal[static_cast<size_t>(v)], h), 1e-5,
                        1e-7, "dlnphidn " + std::to_string(u) + "," + std::to_string(v));
    }
  }
  EXPECT_NEAR(o.dn[1], o.dn[2], 1e-9 * std::abs(o.dn[1]));
}

// Cp and the Joule-Thomson coefficient of the brine, with the ideal-gas
// heat capacity of a salt taken from its species.
TEST_F(ElectrolyteExports, DerivedPropertiesOfTheSolution) {
  const double T = 320.0, P = 10.0;
  const Out o = fugacity(6, T, P, kOneMolal);
  auto h_total = [&](double t, double p) {
    const double h_res = fugacity(5, t, p, kOneMolal).aux[AUX_HR - 1] * R_SI * t;
    return h_res + kOneMolal[0] * 33.363 * t;  // only water has an ideal-gas Cp
  };
  const double cp = central_difference([&](double t) { return h_total(t, P); }, T, 0.05);
  expect_derivative(o.aux[AUX_CP - 1], cp, 1e-6, 1e-9, "Cp");
  const double dHdP = central_difference([&](double p) { return h_total(T, p); }, P, 0.05);
  expect_derivative(o.aux[AUX_JT - 1], -dHdP / o.aux[AUX_CP - 1], 1e-5, 1e-12, "Joule-Thomson");
  EXPECT_GT(o.aux[AUX_SOS - 1], 1000.0);  // a liquid
}

TEST_F(ElectrolyteExports, ActivitiesAreThoseOfTheEvaluator) {
  const int32_t npts = 3, nsolutes = 1;
  const double T = 298.15, P = 1e5;
  const double m[3] = {0.0, 0.1, 2.0};
  double aw[3], phi[3], gamma[3], vapp[3];
  ACTIVITY(&npts, &nsolutes, &T, &P, m, aw, phi, gamma, vapp);
  EXPECT_EQ(aw[0], 1.0);
  EXPECT_EQ(phi[0], 1.0);
  EXPECT_EQ(gamma[0], 1.0);
  double aw2[3], phi2[3], gamma2[3], vapp2[3];
  cubic::ecpa_activity(npts, nsolutes, T, P, m, aw2, phi2, gamma2, vapp2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(aw[k], aw2[k]);
    EXPECT_EQ(gamma[k], gamma2[k]);
    EXPECT_EQ(vapp[k], vapp2[k]);
  }
  EXPECT_LT(aw[2], aw[1]);
  EXPECT_LT(gamma[1], 1.0);
}

// VAPP is the salt's partial molar volume: dV/dm of the solution of 1 kg of
// water and m mol NaCl, V from FUGACITY's Z at the same T and P. The
// apparent molar volume (V(m) - V(0))/m differs from it away from infinite
// dilution (by 0.7 cm3/mol at 6 mol/kg), and comes to it as m goes to 0.
TEST_F(ElectrolyteExports, VappIsThePartialMolarVolumeOfTheSalt) {
  const double T = 298.15, P = 1.0, P_pa = 1e5, water = kOneMolal[0];
  auto volume = [&](double m) {
    const Out o = fugacity(0, T, P, {water, m});
    return o.Z * (water + m) * R_CM3_BAR * T / P;
  };
  const int32_t npts = 1, nsolutes = 1;
  for (const double m : {1e-3, 1.0, 6.0}) {
    double aw, phi, gamma, vapp;
    ACTIVITY(&npts, &nsolutes, &T, &P_pa, &m, &aw, &phi, &gamma, &vapp);
    const double dVdm = central_difference(volume, m, 1e-2 * m);
    EXPECT_NEAR(vapp, dVdm, 1e-6 * vapp) << m;
    const double apparent = (volume(m) - volume(0.0)) / m;
    if (m >= 6.0) {
      EXPECT_GT(std::abs(apparent - vapp), 0.5) << m;
    } else if (m <= 1e-3) {
      EXPECT_NEAR(apparent, vapp, 0.05) << m;
    }
  }
}

// The ion term's small-argument form kept only the leading term of the
// ion-size function: where kappa sigma of Cl- and of Na+ crossed its switch
// (2.616e-8 and 6.369e-8 mol/kg at 298.15 K and 1 bar) the salt's ln phi
// stepped by 4.2e-8 and 6.6e-8 between neighbouring doubles of the
// molality, in FUGACITY and in CONTRIBUTIONS' electrostatic part alike (half
// of it in ACTIVITY's ln gamma). No step now above the rounding of the
// volume root.
TEST_F(ElectrolyteExports, SaltLnPhiIsContinuousInTheMolality) {
  const double T = 298.15, P_pa = 1e5, water = kOneMolal[0];
  auto electrostatic = [&](double m) {
    const int32_t unused = 0, nsolute = 1;
    std::vector<double> c(4 * NU + 1);
    CONTRIBUTIONS(&unused, &nsolute, &T, &P_pa, &m, c.data(), c.data() + NU, c.data() + 2 * NU, c.data() + 3 * NU,
                  c.data() + 4 * NU);
    return c[2 * NU + 1];
  };
  auto ln_gamma = [&](double m) {
    const int32_t npts = 1, nsolutes = 1;
    double aw, phi, gamma, vapp;
    ACTIVITY(&npts, &nsolutes, &T, &P_pa, &m, &aw, &phi, &gamma, &vapp);
    return std::log(gamma);
  };
  auto ln_phi = [&](double m) { return fugacity(1, T, 1.0, {water, m}).lnphi[1]; };
  for (const double crossing : {2.6160129101164416e-08, 6.3691437904615446e-08}) {
    double m = crossing;
    for (int k = 0; k < 16; ++k) m = std::nextafter(m, 0.0);
    double largest[3] = {0, 0, 0};
    for (int k = 0; k < 32; ++k) {
      const double next = std::nextafter(m, 1.0);
      largest[0] = std::max(largest[0], std::abs(electrostatic(next) - electrostatic(m)));
      largest[1] = std::max(largest[1], std::abs(ln_phi(next) - ln_phi(m)));
      largest[2] = std::max(largest[2], std::abs(ln_gamma(next) - ln_gamma(m)));
      m = next;
    }
    SCOPED_TRACE("near " + std::to_string(crossing) + " mol/kg");
    EXPECT_LE(largest[0], 1e-12);
    EXPECT_LE(largest[1], 1e-12);
    EXPECT_LE(largest[2], 1e-12);
  }
}

TEST_F(ElectrolyteExports, ContributionsIgnoreTheirFirstArgument) {
  const int32_t nsolute = 1;
  const double T = 298.15, P = 1e5, M = 1.5;
  std::vector<std::vector<double>> runs;
  for (int32_t first : {-5, 0, 123456}) {
    std::vector<double> c(4 * NU + 1, -9.0);
    CONTRIBUTIONS(&first, &nsolute, &T, &P, &M, c.data(), c.data() + NU, c.data() + 2 * NU, c.data() + 3 * NU,
                  c.data() + 4 * NU);
    runs.push_back(c);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
  EXPECT_NE(runs[0][NU + 1], 0.0);
  // Pure water against pure water: nothing changes.
  const double zero = 0.0;
  std::vector<double> c(4 * NU + 1, -9.0);
  CONTRIBUTIONS(&nsolute, &nsolute, &T, &P, &zero, c.data(), c.data() + NU, c.data() + 2 * NU, c.data() + 3 * NU,
                c.data() + 4 * NU);
  for (double v : c) EXPECT_NEAR(v, 0.0, 1e-10);
}

TEST_F(ElectrolyteExports, SiteFractionsAreThoseOfTheStateAsked) {
  const int32_t nc = NU, liquid = 1, by_volume = 2;
  const double T = 298.15, P = 1.0;
  int32_t idx[2], sign[2];
  double frac_p[2], frac_v[2], frac_other[2];
  UNBONDED(&liquid, &nc, &T, &P, kOneMolal.data(), idx, sign, frac_p);
  const Out o = fugacity(1, T, P, kOneMolal);
  const double V = o.Z * (kOneMolal[0] + kOneMolal[1]) * R_CM3_BAR * T / P;
  // Another state in between must not leak into the next answer.
  const double T2 = 350.0;
  UNBONDED(&liquid, &nc, &T2, &P, kOneMolal.data(), idx, sign, frac_other);
  UNBONDED(&by_volume, &nc, &T, &V, kOneMolal.data(), idx, sign, frac_v);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(idx[k], 1);
    EXPECT_NEAR(frac_p[k], frac_v[k], 1e-7);
    EXPECT_GT(std::abs(frac_other[k] - frac_p[k]), 1e-4);
  }
}

TEST_F(ElectrolyteExports, TermSlotsAddUpToTheTotal) {
  const int32_t nc = NU;
  const double T = 298.15, V = 1050.0;
  double F, FV, FT, FVV, FVT, FTT;
  std::vector<double> FN(NU), FVN(NU), FTN(NU), FNN(NU * NU), aux(16);
  RESIDFREE(&nc, &T, &V, kOneMolal.data(), &F, &FV, &FT, FN.data(), &FVV, &FVT, &FTT, FVN.data(), FTN.data(),
            FNN.data(), aux.data());
  std::vector<double> t(6 * 5), tFN(NU * 5), tFVN(NU * 5), tFTN(NU * 5), tFNN(NU * NU * 5);
  HELMHOLTZTERMS(&nc, &T, &V, kOneMolal.data(), t.data(), t.data() + 5, t.data() + 10, tFN.data(), t.data() + 15,
                 t.data() + 20, t.data() + 25, tFVN.data(), tFTN.data(), tFNN.data());
  const double totals[] = {F, FV, FT, FVV, FVT, FTT};
  for (int q = 0; q < 6; ++q) {
    double sum = 0;
    for (int s = 0; s < 5; ++s) sum += t[static_cast<size_t>(5 * q + s)];
    EXPECT_NEAR(sum, totals[q], 1e-9 * std::abs(totals[q])) << q;
  }
  for (int u = 0; u < NU; ++u) {
    double sum = 0;
    for (int s = 0; s < 5; ++s) sum += tFN[static_cast<size_t>(u + s * NU)];
    EXPECT_NEAR(sum, FN[static_cast<size_t>(u)], 1e-9 * std::abs(FN[static_cast<size_t>(u)]));
  }
  EXPECT_GT(aux[14], 50.0);  // the static permittivity of the brine
}

using ElectrolyteExportsRefused = LibraryTest;

// The solute columns are NaN when the package holds that many solutes (user
// components after the first); before any set-up there is no package, and
// they keep what the caller left in them.
TEST_F(ElectrolyteExportsRefused, OtherModelsAndNoSetUpGiveNaN) {
  const int32_t npts = 2, nsolutes = 1, one = 1;
  const double T = 298.15, P = 1e5, m[2] = {0.5, 1.0};
  double aw[2] = {7, 7}, phi[2] = {7, 7}, gamma[2] = {7, 7}, vapp[2] = {7, 7};
  ACTIVITY(&npts, &nsolutes, &T, &P, m, aw, phi, gamma, vapp);  // nothing set up
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(std::isnan(aw[k]) && std::isnan(phi[k]) && gamma[k] == 7);
  // A PC-SAFT package of two components (with the critical data every
  // neutral species needs).
  set_batch({{0, 0, 400}, {10, 0, 2}, {50, 1, 1}, {51, 1, 3.7e-8}, {52, 1, 150}, {50, 2, 2}, {51, 2, 3.7e-8},
             {52, 2, 200}});
  set_batch(critical_entries(1, critical::METHANE));
  set_batch(critical_entries(2, critical::PROPANE));
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  aw[0] = vapp[1] = 7;
  ACTIVITY(&npts, &nsolutes, &T, &P, m, aw, phi, gamma, vapp);
  EXPECT_TRUE(std::isnan(aw[0]));
  EXPECT_TRUE(std::isnan(vapp[1]));
  double c[8] = {7, 7, 7, 7, 7, 7, 7, 7}, z = 7;  // two values per term
  CONTRIBUTIONS(&one, &one, &T, &P, m, c, c + 2, c + 4, c + 6, &z);
  for (double v : c) EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(std::isnan(z));
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing

namespace valdrin::testing {
namespace {

// The default model without any model code: neutral species are user
// components by themselves and the salt records (code 160) follow them.
using ElectrolyteDefaultModel = LibraryTest;

TEST_F(ElectrolyteDefaultModel, SaltRecordsFollowTheNeutralSpecies) {
  ASSERT_EQ(get1(0), 10);
  set_batch({{10, 0, 3}});
  set_water(1);
  set_batch(ion_entries(2, ecpa::SODIUM));
  set_batch(ion_entries(3, ecpa::CHLORIDE));
  set_batch({{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 1}});
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  EXPECT_EQ(get1(9), 2);  // water, then NaCl
  EXPECT_EQ(composition_length(), 2);
  const Out o = fugacity(3, 298.15, 1.0, {55.5, 0.5});
  EXPECT_EQ(o.retroot, 1);
  EXPECT_TRUE(std::isfinite(o.lnphi[1]));
  EXPECT_NEAR(o.dn[1], o.dn[2], 1e-9 * std::abs(o.dn[1]));
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
