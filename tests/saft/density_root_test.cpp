// Roots next to the spinodals: the highest pressure of the vapour branch and
// the lowest pressure of the liquid branch are found from the Helmholtz
// energy alone (RESIDFREE along the volume). Just inside either limit the
// density search must still return the root of that branch, at the input
// pressure, while just outside it there is none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "api/valdrin.h"
#include "library_fixture.hpp"
#include "parameter_sets.hpp"

namespace valdrin::testing {
namespace {

constexpr double R_BAR_CM3 = 83.14462618;  // bar cm3/(mol K)

struct SpinodalCase {
  const char* name;
  PcSaftSpecies a, b;
  double T;         // K
  double x1;        // mole fraction of the first species
  double T_liquid;  // K, close enough to the critical point of the mixture
                    // that the lowest pressure of the liquid branch is positive
};

void set(int code, int index, double value) {
  const int32_t n = 1, typ = code, idx = index;
  SETPARAMETER(&n, &typ, &idx, &value);
}

void load(const SpinodalCase& c) {
  set(0, 0, 400);
  set(10, 0, 2);
  const PcSaftSpecies* s[2] = {&c.a, &c.b};
  for (int i = 1; i <= 2; ++i) {
    set(16, i, 400.0);
    set(17, i, 40.0);
    set(18, i, 0.1);
    set(20, i, 16.0);
    set(50, i, s[i - 1]->m);
    set(51, i, s[i - 1]->sigma_angstrom * 1e-8);
    set(52, i, s[i - 1]->eps_k);
  }
  PREPARE_PACKAGE();
}

// Pressure (bar) of the model at T and total volume V (cm3) for amounts n.
double pressure(double T, double V, const double* n) {
  const int32_t nc = 2;
  double F, FV, FT, FN[2], FVV, FVT, FTT, FVN[2], FTN[2], FNN[4], aux[16];
  RESIDFREE(&nc, &T, &V, n, &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
  return R_BAR_CM3 * T * ((n[0] + n[1]) / V - FV);
}

// The first maximum of P along the volume coming from the dilute side, by a
// scan in ln V and a golden-section refinement: (P_max, V at the maximum).
std::pair<double, double> vapour_spinodal(double T, const double* n) {
  const double step = 1.002;
  double V = 1e8, P = pressure(T, V, n);
  for (;;) {
    const double V2 = V / step, P2 = pressure(T, V2, n);
    if (!(P2 > P)) break;
    V = V2;
    P = P2;
  }
  // The maximum lies in [V / step^2, V * step] (ln V).
  double a = std::log(V) - 2.0 * std::log(step), b = std::log(V) + std::log(step);
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int k = 0; k < 80; ++k) {
    const double x1 = b - g * (b - a), x2 = a + g * (b - a);
    if (pressure(T, std::exp(x1), n) > pressure(T, std::exp(x2), n))
      b = x2;
    else
      a = x1;
  }
  const double Vm = std::exp(0.5 * (a + b));
  return {pressure(T, Vm, n), Vm};
}

// The liquid spinodal: the first minimum of P along the volume going dense
// from the vapour spinodal at V_max (between the two spinodals P falls as
// the volume shrinks), found the same way.
std::pair<double, double> liquid_spinodal(double T, const double* n, double V_max) {
  const double step = 1.002;
  double V = V_max, P = pressure(T, V, n);
  for (;;) {
    const double V2 = V / step, P2 = pressure(T, V2, n);
    if (!(P2 < P)) break;
    V = V2;
    P = P2;
  }
  // The minimum lies in [V / step, V * step^2] (ln V).
  double a = std::log(V) - std::log(step), b = std::log(V) + 2.0 * std::log(step);
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int k = 0; k < 80; ++k) {
    const double x1 = b - g * (b - a), x2 = a + g * (b - a);
    if (pressure(T, std::exp(x1), n) < pressure(T, std::exp(x2), n))
      b = x2;
    else
      a = x1;
  }
  const double Vm = std::exp(0.5 * (a + b));
  return {pressure(T, Vm, n), Vm};
}

class SpinodalRoots : public LibraryTestWithParam<SpinodalCase> {};

TEST_P(SpinodalRoots, VapourRootJustBelowTheHighestVapourPressureIsFound) {
  const SpinodalCase& c = GetParam();
  load(c);
  ASSERT_EQ(ISSETUPOK(), 1);
  const double n[2] = {c.x1, 1.0 - c.x1};
  const auto [P_max, V_max] = vapour_spinodal(c.T, n);
  ASSERT_TRUE(std::isfinite(P_max) && P_max > 0.0);

  const int32_t nc = 2, job = 1;
  double T = c.T, Z, lnphi[2], dT[2], dP[2], dn[4], aux[16];
  for (double below : {1e-2, 1e-4, 1e-6}) {
    SCOPED_TRACE(below);
    double P = P_max * (1.0 - below);
    int32_t reqph = -1, root = 0;
    FUGACITY(&nc, &job, &reqph, &root, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
    ASSERT_EQ(root, 1) << "the vapour root below the spinodal pressure " << P_max << " bar was not found";
    const double V = Z * R_BAR_CM3 * T / P;
    EXPECT_GT(V, V_max) << "a vapour root lies on the dilute side of the spinodal";
    // The root is at the input pressure (to the precision of the gas constant taken here).
    EXPECT_NEAR(pressure(T, V, n), P, 1e-6 * P);
    // The lower-Gibbs-energy request sees the same vapour root or a liquid one,
    // never nothing.
    reqph = 0;
    FUGACITY(&nc, &job, &reqph, &root, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
    EXPECT_TRUE(root == 2 || root == -2);
  }
  double P = P_max * (1.0 + 1e-4);
  int32_t reqph = -1, root = 0;
  FUGACITY(&nc, &job, &reqph, &root, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
  EXPECT_EQ(root, -1) << "above the highest vapour pressure only a dense root exists";
}

// Just above the lowest pressure of the liquid branch the liquid root is
// found; just below it there is none. Each case is taken at a temperature
// where that lowest pressure is positive.
TEST_P(SpinodalRoots, LiquidRootJustAboveTheLowestLiquidPressureIsFound) {
  const SpinodalCase& c = GetParam();
  load(c);
  ASSERT_EQ(ISSETUPOK(), 1);
  const double n[2] = {c.x1, 1.0 - c.x1};
  const double T = c.T_liquid;
  const auto [P_max, V_max] = vapour_spinodal(T, n);
  const auto [P_min, V_min] = liquid_spinodal(T, n, V_max);
  ASSERT_GT(P_min, 0.0) << "the liquid branch reaches negative pressures at " << T << " K";
  ASSERT_LT(V_min, V_max);
  ASSERT_LT(P_min, P_max);

  const int32_t nc = 2, job = 1;
  double Tin = T, P, Z, lnphi[2], dT[2], dP[2], dn[4], aux[16];
  int32_t reqph = 1, root = 0;
  for (double above : {1e-2, 1e-4, 1e-6}) {
    SCOPED_TRACE(above);
    P = P_min * (1.0 + above);
    reqph = 1;
    FUGACITY(&nc, &job, &reqph, &root, &Tin, &P, n, &Z, lnphi, dT, dP, dn, aux);
    ASSERT_EQ(root, 1) << "the liquid root above the spinodal pressure " << P_min << " bar was not found";
    const double V = Z * R_BAR_CM3 * T / P;
    EXPECT_LT(V, V_min) << "a liquid root lies on the dilute side of the spinodal";
    EXPECT_NEAR(pressure(T, V, n), P, 1e-6 * P);
  }
  P = P_min * (1.0 - 1e-4);
  reqph = 1;
  FUGACITY(&nc, &job, &reqph, &root, &Tin, &P, n, &Z, lnphi, dT, dP, dn, aux);
  EXPECT_EQ(root, -1) << "below the lowest liquid pressure only a dilute root exists";
}

INSTANTIATE_TEST_SUITE_P(
    Mixtures, SpinodalRoots,
    ::testing::Values(SpinodalCase{"MethaneButaneEquimolar", pcsaft::METHANE, pcsaft::N_BUTANE, 300.0, 0.5, 300.0},
                      SpinodalCase{"MethaneRichButane", pcsaft::METHANE, pcsaft::N_BUTANE, 200.0, 0.9, 210.0},
                      SpinodalCase{"EthaneHexane", pcsaft::ETHANE, pcsaft::N_HEXANE, 350.0, 0.3, 450.0},
                      SpinodalCase{"NearlyPureMethane", pcsaft::METHANE, pcsaft::PROPANE, 150.0, 0.999, 180.0}),
    [](const ::testing::TestParamInfo<SpinodalCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace valdrin::testing
