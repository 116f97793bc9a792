// Saturation points of associating fluids far below a millibar, with the CPA
// parameters of water, the alcohols and the alkanes of examples/packages/.
// The liquid's Z is 1e-9 to 1e-14 there, so its ln phi holds only as far as
// Z keeps its precision. The references are independent of the solvers: a
// bisection in ln P on the difference of ln phi between the liquid and the
// vapour root of a pure component, and the liquid's fugacities from its
// residual Helmholtz energy at its volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "cubic_fixture.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

constexpr double R_CM3_BAR = 10.0 * R_GAS;  // cm3 bar/(mol K), the library's R

using AssociatingSaturation = LibraryTest;

// The package file itself: 9 species.
::testing::AssertionResult load_example_package() {
  const std::string path = source_path("examples/packages/water_alcohols_alkanes_cpa.dat");
  int32_t nc = 0, ierr = -99;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  if (ierr != 0 || nc != 9) return ::testing::AssertionFailure() << "read status " << ierr << ", " << nc << " species";
  PREPARE_PACKAGE();
  if (ISSETUPOK() != 1) return ::testing::AssertionFailure() << "not set up";
  return ::testing::AssertionSuccess();
}

// Water (4C) and methanol (2B) alone, with the rows and the kij of that file.
::testing::AssertionResult load_water_methanol() {
  CubicSpecies water, methanol;
  water.name = "water";
  water.tc = 647.29, water.pc = 220.64, water.omega = 0.344;
  water.b0 = 0.014515e-3, water.gamma = 1017.28, water.c1 = 0.67359;
  water.scheme = 22, water.assoc_energy = 2003.14, water.assoc_volume = 69.2;
  methanol.name = "methanol";
  methanol.tc = 512.64, methanol.pc = 80.97, methanol.omega = 0.565;
  methanol.b0 = 0.030978e-3, methanol.gamma = 1573.7, methanol.c1 = 0.43102;
  methanol.scheme = 11, methanol.assoc_energy = 2957.8, methanol.assoc_volume = 16.1;
  CubicPackage p(1, {water, methanol});
  p.kij = {{1, 2, -0.09}};
  if (!load_cubic_package(p)) return ::testing::AssertionFailure() << "model set-up refused";
  frame::prepare_package();
  if (frame::setup_ok != 1) return ::testing::AssertionFailure() << "not set up";
  return ::testing::AssertionSuccess();
}

struct Phase {
  int32_t retroot = 0;
  double Z = NAN;
  std::vector<double> lnphi;
};

// The root reqph (1 liquid, -1 vapour) of the amounts n at T [K], P [bar].
Phase root(int32_t reqph, double T, double P, const std::vector<double>& n) {
  const int32_t nc = static_cast<int32_t>(n.size()), jobtype = 1;
  Phase p;
  p.lnphi.assign(n.size(), NAN);
  std::vector<double> dT(n.size()), dP(n.size()), dn(n.size() * n.size()), aux(16);
  FUGACITY(&nc, &jobtype, &reqph, &p.retroot, &T, &P, n.data(), &p.Z, p.lnphi.data(), dT.data(), dP.data(),
           dn.data(), aux.data());
  return p;
}

// ln f_i [bar] of a liquid of mole fractions x at T [K] and P [bar] from its
// residual Helmholtz energy, F_n_i + ln(x_i R T/V), at the volume where
// R T (1/V - F_V) is P, found by Newton's method from the liquid's volume at
// 1 bar: ln f of a liquid is a well-conditioned function of its volume
// however small Z is, and this route does not pass through Z.
std::vector<double> liquid_ln_fugacity(double T, double P, const std::vector<double>& x) {
  const size_t m = x.size();
  const int32_t nc = static_cast<int32_t>(m);
  std::vector<double> lnf(m, NAN);
  const Phase start = root(1, T, 1.0, x);
  if (start.retroot != 1) return lnf;
  double V = start.Z * R_CM3_BAR * T;  // cm3 of one mole
  double F, FV, FT, FVV, FVT, FTT;
  std::vector<double> FN(m), FVN(m), FTN(m), FNN(m * m), aux(16);
  auto helmholtz = [&] {
    RESIDFREE(&nc, &T, &V, x.data(), &F, &FV, &FT, FN.data(), &FVV, &FVT, &FTT, FVN.data(), FTN.data(), FNN.data(),
              aux.data());
  };
  for (int it = 0; it < 30; ++it) {
    helmholtz();
    const double dV = -(R_CM3_BAR * T * (1.0 / V - FV) - P) / (R_CM3_BAR * T * (-1.0 / (V * V) - FVV));
    V += dV;
    if (!(std::abs(dV) > 1e-15 * V)) break;
  }
  helmholtz();
  for (size_t i = 0; i < m; ++i)
    if (x[i] > 0.0) lnf[i] = FN[i] + std::log(x[i] * R_CM3_BAR * T / V);
  return lnf;
}

// Vapour pressure [bar] of the pure amounts n (one species present) at T by
// bisection in ln P on ln phi_L - ln phi_V, which falls through zero as P
// rises; NaN when a root is missing or the bracket holds no crossing.
double bisected_vapour_pressure(const std::vector<double>& n, size_t k, double T) {
  auto difference = [&](double lnP) -> double {
    const Phase l = root(1, T, std::exp(lnP), n), v = root(-1, T, std::exp(lnP), n);
    if (l.retroot != 1 || v.retroot != 1 || !(l.Z < 0.01 * v.Z)) return NAN;
    return l.lnphi[k] - v.lnphi[k];
  };
  double lo = std::log(1e-9), hi = std::log(1e-2);
  if (!(difference(lo) > 0.0 && difference(hi) < 0.0)) return NAN;
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    const double d = difference(mid);
    if (std::isnan(d)) return NAN;
    (d > 0.0 ? lo : hi) = mid;
  }
  return std::exp(0.5 * (lo + hi));
}

struct PureCase {
  const char* name;
  int species;  // in the file
  double T;     // K
};

// States at which the exports failed from every start, or reported a point
// off the crossing, while the liquid's Z carried the rounding of the volume
// search: ethanol converged at 226 K (2.2e-4 bar) and not below.
const PureCase kPureCases[] = {
    {"ethanol", 3, 225.0},  {"ethanol", 3, 210.0},  {"ethanol", 3, 205.0},
    {"methanol", 2, 190.0}, {"methanol", 2, 185.0}, {"methanol", 2, 180.0},
    {"water", 1, 217.0},    {"water", 1, 210.0},    {"water", 1, 205.0},    {"water", 1, 200.0},
};

// A pure component's bubble and dew points are its vapour pressure. The
// tolerance is that of equal fugacities, 1e-6: ln(f_L/f_V) falls with ln P
// at a slope of one at such pressures.
TEST_F(AssociatingSaturation, PureVapourPressuresFarBelowAMillibarAreTheCrossingOfLnPhi) {
  ASSERT_TRUE(load_example_package());
  for (const PureCase& c : kPureCases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.T) + " K");
    std::vector<double> z(9, 0.0);
    const size_t k = static_cast<size_t>(c.species - 1);
    z[k] = 1.0;
    const double P_ref = bisected_vapour_pressure(z, k, c.T);
    ASSERT_TRUE(std::isfinite(P_ref));
    EXPECT_LT(P_ref, 1e-3);
    for (bool dew : {false, true}) {
      SCOPED_TRACE(dew ? "DEWPOINTPRESSURE" : "BUBBLEPOINTPRESSURE");
      const int32_t nc = 9;
      int32_t ierr = -99;
      double T = c.T, P = 0.0;  // from the built-in estimate
      std::vector<double> lnK(9, 7.0);
      if (dew)
        DEWPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK.data());
      else
        BUBBLEPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK.data());
      ASSERT_EQ(ierr, 0);
      EXPECT_NEAR(std::log(P / P_ref), 0.0, 1e-6) << "P " << P << " bar, bisection " << P_ref;
    }
  }
}

// Water + methanol far below a millibar: a point that the exports report is
// one (its incipient phase summing to the feed's amount within 1e-8, each
// phase on its own root, the liquid much denser, equal
// fugacities of both components to 1e-6, the liquid's from its Helmholtz
// energy at its volume); otherwise the failure says so with NaN.
TEST_F(AssociatingSaturation, WaterMethanolPointsFarBelowAMillibarHoldOrFail) {
  ASSERT_TRUE(load_water_methanol());
  struct Case {
    bool dew;
    double fixed;  // T [K] for the bubble pressure, P [bar] for the dew temperature
    std::vector<double> z;
  };
  const Case cases[] = {{false, 150.0, {0.99, 0.01}},
                        {true, 1.6183070541836641e-11, {0.060258143633184373, 0.93974185636681562}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dew ? "DEWPOINTTEMPERATURE" : "BUBBLEPOINTPRESSURE");
    std::vector<double> lnK(2, 7.0);
    const int32_t nc = 2;
    int32_t ierr = -99;
    double T = c.dew ? 0.0 : c.fixed, P = c.dew ? c.fixed : 0.0;
    if (c.dew)
      DEWPOINTTEMPERATURE(&nc, &T, &P, c.z.data(), &ierr, lnK.data());
    else
      BUBBLEPOINTPRESSURE(&nc, &T, &P, c.z.data(), &ierr, lnK.data());
    if (ierr != 0) {
      EXPECT_TRUE(std::isnan(c.dew ? T : P)) << "ierr " << ierr;
      continue;
    }
    // The incipient phase from ln K = ln(y/x), both phases normalised.
    std::vector<double> x(2), y(2);
    double sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < 2; ++i) {
      x[i] = c.dew ? c.z[i] * std::exp(-lnK[i]) : c.z[i];
      y[i] = c.dew ? c.z[i] : c.z[i] * std::exp(lnK[i]);
      sx += x[i];
      sy += y[i];
    }
    // The incipient phase holds the feed's amount (the feed sums to one).
    EXPECT_NEAR(c.dew ? sx : sy, 1.0, 1e-8) << "the incipient phase";
    for (size_t i = 0; i < 2; ++i) {
      x[i] /= sx;
      y[i] /= sy;
    }
    const Phase l = root(1, T, P, x), v = root(-1, T, P, y);
    ASSERT_EQ(l.retroot, 1);
    ASSERT_EQ(v.retroot, 1);
    EXPECT_LT(l.Z, 0.01 * v.Z);
    const std::vector<double> lnf_l = liquid_ln_fugacity(T, P, x);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(lnf_l[i], std::log(y[i] * P) + v.lnphi[i], 1e-6)
          << "component " << i + 1 << " at T " << T << " K, P " << P << " bar";
  }
}

}  // namespace
}  // namespace valdrin::testing
