// The package files of examples/packages/ against measured data: each reads,
// sets up the model it names, and reproduces vapour pressures, saturated-liquid
// densities and ideal-gas heat capacities of its components within the
// deviations the sources of its parameters report; its interaction table gives
// phase splits that agree with the bubble and dew points of their phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

constexpr double R_CM3_BAR = 83.14462618;  // cm3 bar/(mol K)
constexpr double ATM = 1.01325;            // bar

struct PackageFile {
  const char* file;   // under examples/packages/
  const char* label;  // in test names
  int nc;
  int family;  // GETPARAMETER code 0: 1 CPA, 3 PR, 100 PC-SAFT
};

const PackageFile NATURAL_GAS_PR{"natural_gas_pr.dat", "pr_gas", 10, 3};
const PackageFile CPA{"water_alcohols_alkanes_cpa.dat", "cpa", 9, 1};
const PackageFile PCSAFT_ALKANES{"alkanes_gases_pcsaft.dat", "pcsaft_alkanes", 12, 100};
const PackageFile PCSAFT_ALCOHOLS{"water_alcohols_pcsaft.dat", "pcsaft_alcohols", 5, 100};

// Reads and sets up a package file; false (with the reason) when it fails.
::testing::AssertionResult load(const PackageFile& p) {
  const std::string path = source_path(std::string("examples/packages/") + p.file);
  int32_t nc = 0, ierr = -99;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  if (ierr != 0) return ::testing::AssertionFailure() << p.file << ": read status " << ierr;
  PREPARE_PACKAGE();
  const int32_t n = 1, code = 0, index = 0;
  double family = 0;
  GETPARAMETER(&n, &code, &index, &family);
  if (nc != p.nc || ISSETUPOK() != 1 || static_cast<int>(family) != p.family)
    return ::testing::AssertionFailure() << p.file << ": " << nc << " species, set up " << ISSETUPOK()
                                         << ", model family " << family;
  return ::testing::AssertionSuccess();
}

double parameter(int32_t code, int32_t species) {
  const int32_t n = 1;
  double v = 0;
  GETPARAMETER(&n, &code, &species, &v);
  return v;
}

struct Root {
  int32_t retroot = 0;
  double Z = NAN, lnphi = NAN, cp = NAN;  // cp: J/(mol K), jobtype 6 only
};

// One mole of species k alone (the others at zero amount) at T [K], P [bar].
Root pure_root(int nc, int k, double T, double P, int32_t reqph, int32_t jobtype = 1) {
  std::vector<double> n(static_cast<size_t>(nc), 0.0), lnphi(n.size()), dT(n.size()), dP(n.size()),
      dn(n.size() * n.size()), aux(16);
  n[static_cast<size_t>(k - 1)] = 1.0;
  Root r;
  const int32_t count = nc;
  FUGACITY(&count, &jobtype, &reqph, &r.retroot, &T, &P, n.data(), &r.Z, lnphi.data(), dT.data(), dP.data(),
           dn.data(), aux.data());
  r.lnphi = lnphi[static_cast<size_t>(k - 1)];
  r.cp = aux[10];
  return r;
}

// Vapour pressure [bar] of species k: P = P phi_L/phi_V from Wilson's
// estimate until the two fugacities agree; NaN when it does not converge.
double vapour_pressure(int nc, int k, double T) {
  const double tc = parameter(16, k), pc = parameter(17, k), omega = parameter(18, k);
  double P = pc * std::pow(10.0, 7.0 / 3.0 * (1.0 + omega) * (1.0 - tc / T));
  for (int it = 0; it < 200; ++it) {
    const Root liquid = pure_root(nc, k, T, P, 1), vapour = pure_root(nc, k, T, P, -1);
    if (liquid.retroot != 1 || vapour.retroot != 1) return NAN;
    const double step = liquid.lnphi - vapour.lnphi;
    P *= std::exp(step);
    if (std::abs(step) < 1e-9) return liquid.Z < 0.5 * vapour.Z ? P : NAN;  // two distinct phases
  }
  return NAN;
}

// Density [kg/m3] of the saturated liquid of species k at T.
double saturated_liquid_density(int nc, int k, double T) {
  const double P = vapour_pressure(nc, k, T);
  const Root liquid = pure_root(nc, k, T, P, 1);
  if (liquid.retroot != 1) return NAN;
  return parameter(20, k) / (liquid.Z * R_CM3_BAR * T / P) * 1000.0;
}

// ---------------------------------------------------------------------------
// Vapour pressures and saturated-liquid densities.
// ---------------------------------------------------------------------------

enum class Quantity { VAPOUR_PRESSURE, LIQUID_DENSITY };

struct SaturationCase {
  const PackageFile* package;
  int species;  // 1-based, in the file
  const char* name;
  Quantity quantity;
  double T;          // K
  double reference;  // bar or kg/m3: measured (normal boiling points, NIST reference data)
  double tolerance;  // relative
  const char* why;   // the deviation the source of the parameters reports for this quantity
};

void PrintTo(const SaturationCase& c, std::ostream* os) {
  *os << c.package->file << ": " << c.name << (c.quantity == Quantity::VAPOUR_PRESSURE ? " Psat" : " rho_L")
      << " at " << c.T << " K";
}

// PR: vapour pressures of light hydrocarbons and gases within about 2%
// (Peng and Robinson 1976). CPA: its fits reproduce vapour pressure and
// liquid density within about 1-2% (Kontogeorgis et al. 2006). PC-SAFT:
// below 2% for the non-associating components (Gross and Sadowski 2001), up
// to 3% for the vapour pressures of water and methanol (Gross and Sadowski
// 2002); its 2B water is far off in liquid density and is not held to it.
const SaturationCase kSaturationCases[] = {
    {&NATURAL_GAS_PR, 1, "methane", Quantity::VAPOUR_PRESSURE, 111.67, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 2, "ethane", Quantity::VAPOUR_PRESSURE, 184.57, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 3, "propane", Quantity::VAPOUR_PRESSURE, 231.04, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 4, "isobutane", Quantity::VAPOUR_PRESSURE, 261.40, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 5, "n-butane", Quantity::VAPOUR_PRESSURE, 272.66, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 6, "isopentane", Quantity::VAPOUR_PRESSURE, 300.98, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 7, "n-pentane", Quantity::VAPOUR_PRESSURE, 309.21, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 8, "n-hexane", Quantity::VAPOUR_PRESSURE, 341.86, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 9, "nitrogen", Quantity::VAPOUR_PRESSURE, 77.355, ATM, 0.02, "PR: about 2%"},
    {&NATURAL_GAS_PR, 10, "carbon dioxide", Quantity::VAPOUR_PRESSURE, 273.15, 34.851, 0.02, "PR: about 2%"},
    {&CPA, 1, "water", Quantity::VAPOUR_PRESSURE, 373.15, 1.01418, 0.02, "CPA: 1-2%"},
    {&CPA, 1, "water", Quantity::LIQUID_DENSITY, 298.15, 997.0, 0.02, "CPA: 1-2%"},
    {&CPA, 2, "methanol", Quantity::VAPOUR_PRESSURE, 337.85, ATM, 0.02, "CPA: 1-2%"},
    {&CPA, 2, "methanol", Quantity::LIQUID_DENSITY, 298.15, 786.6, 0.02, "CPA: 1-2%"},
    {&CPA, 3, "ethanol", Quantity::VAPOUR_PRESSURE, 351.44, ATM, 0.02, "CPA: 1-2%"},
    {&CPA, 3, "ethanol", Quantity::LIQUID_DENSITY, 298.15, 785.1, 0.02, "CPA: 1-2%"},
    {&CPA, 4, "methane", Quantity::VAPOUR_PRESSURE, 111.67, ATM, 0.02, "CPA: 1-2%"},
    {&CPA, 5, "ethane", Quantity::VAPOUR_PRESSURE, 184.57, ATM, 0.02, "CPA: 1-2%"},
    {&CPA, 6, "n-hexane", Quantity::LIQUID_DENSITY, 298.15, 655.0, 0.02, "CPA: 1-2%"},
    {&CPA, 7, "n-heptane", Quantity::VAPOUR_PRESSURE, 371.53, ATM, 0.02, "CPA: 1-2%"},
    {&CPA, 8, "n-octane", Quantity::LIQUID_DENSITY, 298.15, 698.6, 0.02, "CPA: 1-2%"},
    {&CPA, 9, "carbon dioxide", Quantity::VAPOUR_PRESSURE, 273.15, 34.851, 0.02, "CPA: 1-2%"},
    {&PCSAFT_ALKANES, 1, "methane", Quantity::VAPOUR_PRESSURE, 111.67, ATM, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 3, "propane", Quantity::LIQUID_DENSITY, 300.0, 489.4, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 4, "isobutane", Quantity::VAPOUR_PRESSURE, 261.40, ATM, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 5, "n-butane", Quantity::VAPOUR_PRESSURE, 272.66, ATM, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 7, "n-hexane", Quantity::LIQUID_DENSITY, 298.15, 655.0, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 10, "n-decane", Quantity::VAPOUR_PRESSURE, 447.27, ATM, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 10, "n-decane", Quantity::LIQUID_DENSITY, 298.15, 726.3, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 11, "nitrogen", Quantity::VAPOUR_PRESSURE, 77.355, ATM, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALKANES, 12, "carbon dioxide", Quantity::VAPOUR_PRESSURE, 273.15, 34.851, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALCOHOLS, 1, "water", Quantity::VAPOUR_PRESSURE, 373.15, 1.01418, 0.03, "PC-SAFT: up to 3%"},
    {&PCSAFT_ALCOHOLS, 2, "methanol", Quantity::VAPOUR_PRESSURE, 337.85, ATM, 0.03, "PC-SAFT: up to 3%"},
    {&PCSAFT_ALCOHOLS, 2, "methanol", Quantity::LIQUID_DENSITY, 298.15, 786.6, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALCOHOLS, 3, "ethanol", Quantity::VAPOUR_PRESSURE, 351.44, ATM, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALCOHOLS, 4, "1-propanol", Quantity::VAPOUR_PRESSURE, 370.35, ATM, 0.02, "PC-SAFT: below 2%"},
    {&PCSAFT_ALCOHOLS, 5, "1-butanol", Quantity::VAPOUR_PRESSURE, 390.88, ATM, 0.02, "PC-SAFT: below 2%"},
};

using PackageSaturation = LibraryTestWithParam<SaturationCase>;

TEST_P(PackageSaturation, AgreesWithMeasuredData) {
  const SaturationCase& c = GetParam();
  ASSERT_TRUE(load(*c.package));
  const double value = c.quantity == Quantity::VAPOUR_PRESSURE ? vapour_pressure(c.package->nc, c.species, c.T)
                                                               : saturated_liquid_density(c.package->nc, c.species, c.T);
  ASSERT_TRUE(std::isfinite(value)) << "no saturation point";
  EXPECT_NEAR(value / c.reference, 1.0, c.tolerance) << c.why << ": computed " << value << ", measured " << c.reference;
}

INSTANTIATE_TEST_SUITE_P(ExamplePackages, PackageSaturation, ::testing::ValuesIn(kSaturationCases),
                         [](const ::testing::TestParamInfo<SaturationCase>& p) {
                           std::string name = std::string(p.param.package->label) + "_" + p.param.name +
                                              (p.param.quantity == Quantity::VAPOUR_PRESSURE ? "_Psat" : "_rhoL");
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

// ---------------------------------------------------------------------------
// Ideal-gas heat capacities: every species of every file at 298.15 K.
// ---------------------------------------------------------------------------

struct HeatCapacities {
  const PackageFile* package;
  std::vector<double> cp;  // J/(mol K) at 298.15 K, ideal gas, in the order of the file (TRC tables)
};

void PrintTo(const HeatCapacities& h, std::ostream* os) { *os << h.package->file; }

const HeatCapacities kHeatCapacities[] = {
    {&NATURAL_GAS_PR, {35.69, 52.49, 73.60, 96.65, 98.49, 118.8, 120.07, 143.09, 29.12, 37.13}},
    {&CPA, {33.58, 44.06, 65.4, 35.69, 52.49, 143.09, 165.98, 188.87, 37.13}},
    {&PCSAFT_ALKANES, {35.69, 52.49, 73.60, 96.65, 98.49, 120.07, 143.09, 165.98, 188.87, 233.1, 29.12, 37.13}},
    {&PCSAFT_ALCOHOLS, {33.58, 44.06, 65.4, 85.6, 108.4}},
};

using PackageHeatCapacity = LibraryTestWithParam<HeatCapacities>;

// At 1e-4 bar the residual part is negligible: Cp is the correlation's.
// The correlations reproduce the tables to about 1%.
TEST_P(PackageHeatCapacity, IdealGasMatchesTables) {
  const HeatCapacities& h = GetParam();
  ASSERT_TRUE(load(*h.package));
  ASSERT_EQ(h.cp.size(), static_cast<size_t>(h.package->nc));
  for (int k = 1; k <= h.package->nc; ++k) {
    const Root gas = pure_root(h.package->nc, k, 298.15, 1e-4, -1, 6);
    ASSERT_EQ(gas.retroot, 1) << "species " << k;
    EXPECT_NEAR(gas.cp / h.cp[static_cast<size_t>(k - 1)], 1.0, 0.015) << "species " << k << ": " << gas.cp;
  }
}

INSTANTIATE_TEST_SUITE_P(ExamplePackages, PackageHeatCapacity, ::testing::ValuesIn(kHeatCapacities),
                         [](const ::testing::TestParamInfo<HeatCapacities>& p) {
                           return std::string(p.param.package->label);
                         });

// ---------------------------------------------------------------------------
// Mixtures: the interaction tables in use.
// ---------------------------------------------------------------------------

using PackageMixtures = LibraryTest;

// A two-phase flash of a natural gas with its kij: each phase sits at its
// own saturation point, the liquid at its bubble pressure and the vapour at
// its dew pressure, both equal to the flash pressure.
TEST_F(PackageMixtures, NaturalGasFlashPhasesAreAtTheirSaturationPoints) {
  ASSERT_TRUE(load(NATURAL_GAS_PR));
  const int32_t nc = 10;
  // methane ethane propane isobutane n-butane isopentane n-pentane n-hexane N2 CO2
  const double z[nc] = {0.70, 0.08, 0.05, 0.015, 0.025, 0.01, 0.01, 0.01, 0.02, 0.08};
  for (const double T : {230.0, 260.0}) {
    SCOPED_TRACE("T = " + std::to_string(T));
    const double P = 40.0;
    int32_t nfas = 0, type[5] = {}, iretc = -99;
    double beta[5] = {}, x[nc * 5] = {};
    ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
    ASSERT_EQ(iretc, 0);
    ASSERT_EQ(nfas, 2);
    double lnK[nc];
    for (int p = 0; p < 2; ++p) {
      const double* composition = x + p * nc;
      double Psat = P * 0.9;  // start near the answer
      int32_t ierr = -99;
      if (type[p] == 1)
        BUBBLEPOINTPRESSURE(&nc, &T, &Psat, composition, &ierr, lnK);
      else
        DEWPOINTPRESSURE(&nc, &T, &Psat, composition, &ierr, lnK);
      EXPECT_EQ(ierr, 0) << "phase " << p + 1 << " of type " << type[p];
      EXPECT_NEAR(Psat, P, 1e-4 * P) << "phase " << p + 1 << " of type " << type[p];
    }
    // The split closes the mass balance.
    for (int i = 0; i < nc; ++i) EXPECT_NEAR(beta[0] * x[i] + beta[1] * x[nc + i], z[i], 1e-9);
  }
}

// Water and methanol mix in all proportions: with the package's kij no
// liquid split appears at room temperature, and the mixture boils between
// its pure components.
TEST_F(PackageMixtures, WaterMethanolIsOneLiquidBoilingBetweenItsComponents) {
  ASSERT_TRUE(load(CPA));
  const int32_t nc = 9;
  double previous = 373.2;  // K, above the boiling point of water
  for (const double methanol : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    SCOPED_TRACE("methanol " + std::to_string(methanol));
    double z[nc] = {};
    z[0] = 1.0 - methanol;
    z[1] = methanol;
    const double T = 298.15, P = ATM;
    int32_t nfas = 0, type[5] = {}, iretc = -99;
    double beta[5] = {}, x[nc * 5] = {};
    ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
    ASSERT_EQ(iretc, 0);
    EXPECT_EQ(nfas, 1);
    EXPECT_EQ(type[0], 1);

    double Tb = 0.0, lnK[nc];
    int32_t ierr = -99;
    BUBBLEPOINTTEMPERATURE(&nc, &Tb, &P, z, &ierr, lnK);
    ASSERT_EQ(ierr, 0);
    EXPECT_LT(Tb, previous);
    EXPECT_GT(Tb, 337.0);  // methanol boils at 337.85 K
    previous = Tb;
  }
}

}  // namespace
}  // namespace valdrin::testing
