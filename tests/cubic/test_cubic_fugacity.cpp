// The fugacity evaluator of SRK, PR and CPA: derivatives against finite
// differences, thermodynamic identities, the volume root, closed forms of the
// pure-component equations, a published vapour pressure, ideal-gas limits and
// the handling of failed roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "cubic/volume_root.hpp"
#include "cubic_cases.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

class FugacityIdentities : public LibraryTestWithParam<CubicCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(load_cubic_package(GetParam().pkg)); }
  void TearDown() override { unload_cubic_package(); }
};

TEST_P(FugacityIdentities, DerivativesMatchFiniteDifferences) {
  const CubicCase& c = GetParam();
  const size_t nc = c.n.size();
  const FugacityResult r = run_fugacity(5, c.reqph, c.T, c.P, c.n);
  ASSERT_NE(r.retroot, 0);
  ASSERT_EQ(cubic::cubic_fugacity_failed, 0);
  const double nt = total(c.n);
  for (size_t i = 0; i < nc; ++i) {
    auto lnphi_P = [&](double P) { return run_fugacity(1, c.reqph, c.T, P, c.n).lnphi[i]; };
    auto lnphi_T = [&](double T) { return run_fugacity(1, c.reqph, T, c.P, c.n).lnphi[i]; };
    const double dP = central_difference(lnphi_P, c.P, 1e-4 * c.P);
    const double dT = central_difference(lnphi_T, c.T, 1e-4 * c.T);
    expect_derivative(r.p_dlnphidp[i], c.P * dP, 1e-6, 1e-9, label("P dlnphi/dP", i + 1));
    expect_derivative(r.t_dlnphidt[i], c.T * dT, 1e-6, 1e-9, label("T dlnphi/dT", i + 1));
    for (size_t j = 0; j < nc; ++j) {
      auto lnphi_n = [&](double nj) {
        std::vector<double> m = c.n;
        m[j] = nj;
        return run_fugacity(1, c.reqph, c.T, c.P, m).lnphi[i];
      };
      const double d = central_difference(lnphi_n, c.n[j], 1e-4 * c.n[j]);
      expect_derivative(r.dlnphidn[i + j * nc], nt * d, 1e-6, 1e-9, label("n dlnphi/dn", i + 1, j + 1));
    }
  }
}

TEST_P(FugacityIdentities, CompositionMatrixIsSymmetricAndObeysGibbsDuhem) {
  const CubicCase& c = GetParam();
  const size_t nc = c.n.size();
  const FugacityResult r = run_fugacity(3, c.reqph, c.T, c.P, c.n);
  for (size_t j = 0; j < nc; ++j) {
    double gd = 0.0, scale = 0.0;
    for (size_t i = 0; i < nc; ++i) {
      EXPECT_NEAR(r.dlnphidn[i + j * nc], r.dlnphidn[j + i * nc], 1e-10 * (1.0 + std::abs(r.dlnphidn[i + j * nc])));
      gd += c.n[i] * r.dlnphidn[i + j * nc];
      scale += std::abs(c.n[i] * r.dlnphidn[i + j * nc]);
    }
    // The entries are 1 plus sums of large terms for a liquid; the identity
    // holds to rounding of those terms.
    EXPECT_NEAR(gd, 0.0, 1e-9 * (1.0 + scale)) << "column " << j + 1;
  }
}

// The site-fraction derivatives come from the Hessian factorised at the
// converged fractions of the root, so that the composition matrix obeys
// Gibbs-Duhem to rounding: a second-order minimiser relies on it.
TEST(SiteFractionsAtTheRoot, GibbsDuhemHoldsToRounding) {
  struct Row {
    const char* what;
    CubicPackage pkg;
    std::vector<double> n;
    double T, P;
    int reqph;
  };
  const Row rows[] = {
      {"pure water, 300 K, 1 bar", {1, {water_4c()}}, {1.0}, 300.0, 1e5, 1},
      {"pure water vapour, 400 K, 1 bar", {1, {water_4c()}}, {2.0}, 400.0, 1e5, -1},
      {"methanol + water liquid", {1, {methanol_2b(), water_4c()}}, {0.3, 0.7}, 320.0, 1e5, 1},
      {"five species liquid",
       {1, {methane_cpa(), water_4c(), methanol_2b(), acetic_acid_1a(), propane()}},
       {0.05, 0.6, 0.2, 0.1, 0.05},
       330.0,
       50e5,
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(load_cubic_package(r.pkg));
    const size_t nc = r.n.size();
    const FugacityResult f = run_fugacity(3, r.reqph, r.T, r.P, r.n);
    ASSERT_NE(f.retroot, 0);
    const double N = total(r.n);
    for (size_t j = 0; j < nc; ++j) {
      double gd = 0.0, scale = 0.0;
      for (size_t i = 0; i < nc; ++i) {
        gd += r.n[i] / N * f.dlnphidn[i + j * nc];
        scale = std::max(scale, std::abs(f.dlnphidn[i + j * nc]));
      }
      EXPECT_LT(std::abs(gd), 1e-12 * std::max(1.0, scale)) << "column " << j + 1;
    }
    unload_cubic_package();
  }
}

TEST_P(FugacityIdentities, ResidualPropertiesAgreeWithLnPhiAndItsDerivatives) {
  const CubicCase& c = GetParam();
  const size_t nc = c.n.size();
  const FugacityResult r = run_fugacity(5, c.reqph, c.T, c.P, c.n);
  const double nt = total(c.n);
  double g = 0.0, h = 0.0, v = 0.0;
  for (size_t i = 0; i < nc; ++i) {
    g += c.n[i] * r.lnphi[i];
    h -= c.n[i] * r.t_dlnphidt[i];
    v += c.n[i] * r.p_dlnphidp[i];
  }
  const double tol = 1e-9 * nt;
  EXPECT_NEAR(r.aux[3], g, tol) << "G_res/RT = sum n ln phi";
  EXPECT_NEAR(r.aux[1], h, tol) << "H_res/RT = -sum n T dlnphi/dT";
  EXPECT_NEAR(v, nt * (r.Z - 1.0), tol) << "sum n P dlnphi/dP = n (Z - 1)";
  EXPECT_NEAR(r.aux[4], r.aux[1] - r.aux[3], tol) << "S_res/R = (H - G)_res/RT";
  EXPECT_NEAR(r.aux[2] - r.aux[0], r.aux[3] - r.aux[1], tol) << "A - U = G - H";
}

TEST_P(FugacityIdentities, PressureFromHelmholtzAtTheRootIsTheInputPressure) {
  const CubicCase& c = GetParam();
  const FugacityResult r = run_fugacity(5, c.reqph, c.T, c.P, c.n);
  const double V = root_volume(r, c.T, c.P, c.n);
  const HelmholtzResult h = run_helmholtz(0, c.T, V, c.n);
  const double RT = R_GAS * c.T;
  const double P = total(c.n) * RT / V - RT * h.FV;
  // The root is exact to its volume tolerance: the pressure error, taken
  // back to the volume through dP/dV, is a relative volume error.
  const double dPdV = 1e11 * r.aux[7];
  EXPECT_LT(std::abs(P - c.P) / (std::abs(dPdV) * V), 1e-11);
}

TEST_P(FugacityIdentities, AuxiliaryDerivativesMatchFiniteDifferences) {
  const CubicCase& c = GetParam();
  const FugacityResult r = run_fugacity(5, c.reqph, c.T, c.P, c.n);
  const double V = root_volume(r, c.T, c.P, c.n);
  const double nt = total(c.n);
  auto pressure = [&](double T, double Vol) {
    const HelmholtzResult h = run_helmholtz(0, T, Vol, c.n);
    return nt * R_GAS * T / Vol - R_GAS * T * h.FV;
  };
  const double dPdV = central_difference([&](double x) { return pressure(c.T, x); }, V, 1e-4 * V);
  const double dPdT = central_difference([&](double x) { return pressure(x, V); }, c.T, 1e-4 * c.T);
  expect_derivative(r.aux[7], 1e-11 * dPdV, 1e-6, 0.0, "dP/dV");
  expect_derivative(r.aux[8], 1e-5 * dPdT, 1e-6, 0.0, "dP/dT");
  // Cp_res/R = d(H_res/R)/dT at constant P; Cv_res/R = d(U_res/R)/dT at constant V.
  auto h_res = [&](double T) { return T * run_fugacity(5, c.reqph, T, c.P, c.n).aux[1]; };
  auto u_res = [&](double T) { return -T * T * run_helmholtz(3, T, V, c.n).FT; };
  expect_derivative(r.aux[5], central_difference(h_res, c.T, 1e-4 * c.T), 1e-6, 1e-8 * nt, "Cp_res/R");
  expect_derivative(r.aux[6], central_difference(u_res, c.T, 1e-4 * c.T), 1e-6, 1e-8 * nt, "Cv_res/R");
}

TEST_P(FugacityIdentities, EachJobTypeWritesItsOutputsOnly) {
  const CubicCase& c = GetParam();
  const size_t nc = c.n.size();
  const FugacityResult full = run_fugacity(5, c.reqph, c.T, c.P, c.n);
  const double mark = -12345.0;
  for (int job : {0, 1, 2, 3, 4, 6, -1}) {
    std::vector<double> lnphi(nc, mark), td(nc, mark), pd(nc, mark), dn(nc * nc, mark), aux(16, mark);
    int32_t rr = 0;
    double Z = mark;
    cubic::cubic_fugacity(job, c.reqph, c.T, c.P, c.n.data(), rr, Z, lnphi.data(), dn.data(), td.data(), pd.data(),
                          aux.data());
    const int level = (job >= 0 && job <= 4) ? job : 5;
    SCOPED_TRACE("jobtype " + std::to_string(job));
    EXPECT_NEAR(Z, full.Z, 1e-12 * full.Z);
    for (size_t i = 0; i < nc; ++i) {
      if (level >= 1)
        EXPECT_NEAR(lnphi[i], full.lnphi[i], 1e-10);
      else
        EXPECT_EQ(lnphi[i], mark);
      if (level >= 2)
        EXPECT_NEAR(pd[i], full.p_dlnphidp[i], 1e-10);
      else
        EXPECT_EQ(pd[i], mark);
      if (level >= 4)
        EXPECT_NEAR(td[i], full.t_dlnphidt[i], 1e-9);
      else
        EXPECT_EQ(td[i], mark);
    }
    for (size_t k = 0; k < nc * nc; ++k)
      if (level >= 3)
        EXPECT_NEAR(dn[k], full.dlnphidn[k], 1e-9);
      else
        EXPECT_EQ(dn[k], mark);
    for (size_t k = 0; k < 16; ++k)
      if (level >= 5 && k < 9)
        EXPECT_NEAR(aux[k], full.aux[k], 1e-9 * (1.0 + std::abs(full.aux[k])));
      else
        EXPECT_EQ(aux[k], mark);
  }
}

INSTANTIATE_TEST_SUITE_P(States, FugacityIdentities, ::testing::ValuesIn(cubic_identity_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Pure components: the textbook closed forms of SRK and PR.
// ---------------------------------------------------------------------------

struct PureCase {
  int model;  // 2 SRK, 3 PR
  CubicSpecies species;
  double T, P;
  int reqph;
};

// Real roots of z^3 + a z^2 + b z + c, ascending.
std::vector<double> cubic_real_roots(double a, double b, double c) {
  const double q = (a * a - 3.0 * b) / 9.0;
  const double r = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 54.0;
  std::vector<double> z;
  if (r * r < q * q * q) {
    const double th = std::acos(r / std::sqrt(q * q * q));
    const double sq = -2.0 * std::sqrt(q);
    for (double k : {0.0, 1.0, -1.0}) z.push_back(sq * std::cos((th + 2.0 * M_PI * k) / 3.0) - a / 3.0);
  } else {
    const double A = -std::copysign(std::cbrt(std::abs(r) + std::sqrt(r * r - q * q * q)), r);
    const double B = A != 0.0 ? q / A : 0.0;
    z.push_back(A + B - a / 3.0);
  }
  std::sort(z.begin(), z.end());
  return z;
}

using PureComponentClosedForm = LibraryTest;

TEST_F(PureComponentClosedForm, LnPhiAndZAreThoseOfTheTextbookEquations) {
  const std::vector<PureCase> cases = {
      {2, methane(), 150.0, 10e5, -1}, {2, methane(), 150.0, 30e5, 1},         {2, n_hexane(), 400.0, 2e5, -1},
      {2, n_hexane(), 300.0, 1e5, 1},  {2, carbon_dioxide(), 320.0, 100e5, 1}, {3, methane(), 150.0, 10e5, -1},
      {3, methane(), 150.0, 30e5, 1},  {3, n_hexane(), 300.0, 1e5, 1},         {3, carbon_dioxide(), 320.0, 100e5, -1},
  };
  for (const PureCase& pc : cases) {
    SCOPED_TRACE(pc.species.name + (pc.model == 2 ? " SRK" : " PR") + " T=" + std::to_string(pc.T) +
                 " P=" + std::to_string(pc.P));
    ASSERT_TRUE(load_cubic_package({pc.model, {pc.species}}));
    const bool srk = pc.model == 2;
    const double oa = srk ? 0.42748 : 0.45724, ob = srk ? 0.08664 : 0.0778;
    const double w = pc.species.omega;
    const double m = srk ? 0.48 + 1.574 * w - 0.176 * w * w : 0.37464 + 1.54226 * w - 0.26992 * w * w;
    const double Tc = pc.species.tc, Pc = pc.species.pc * 1e5;
    const double sa = 1.0 + m * (1.0 - std::sqrt(pc.T / Tc));
    const double a = oa * R_GAS * R_GAS * Tc * Tc / Pc * sa * sa;
    const double b = ob * R_GAS * Tc / Pc;
    const double A = a * pc.P / (R_GAS * R_GAS * pc.T * pc.T), B = b * pc.P / (R_GAS * pc.T);
    const std::vector<double> z =
        srk ? cubic_real_roots(-1.0, A - B - B * B, -A * B)
            : cubic_real_roots(-(1.0 - B), A - 3.0 * B * B - 2.0 * B, -(A * B - B * B - B * B * B));
    const double Zt = pc.reqph > 0 ? z.front() : z.back();
    double lnphi_t;
    if (srk) {
      lnphi_t = Zt - 1.0 - std::log(Zt - B) - A / B * std::log(1.0 + B / Zt);
    } else {
      const double s2 = std::sqrt(2.0);
      lnphi_t =
          Zt - 1.0 - std::log(Zt - B) - A / (2.0 * s2 * B) * std::log((Zt + (1.0 + s2) * B) / (Zt + (1.0 - s2) * B));
    }
    const FugacityResult r = run_fugacity(1, pc.reqph, pc.T, pc.P, {1.0});
    EXPECT_EQ(r.retroot, 1);
    EXPECT_NEAR(r.Z, Zt, 1e-10);
    EXPECT_NEAR(r.lnphi[0], lnphi_t, 1e-10);
    unload_cubic_package();
  }
}

TEST_F(PureComponentClosedForm, CompressibilityAtTheCriticalPoint) {
  // With the rounded Omega constants of the two forms the triple root at
  // (Tc, Pc) splits; the real root moves by about the cube root of the
  // rounding, so Z is near 1/3 (SRK) and 0.3074 (PR) and equal to the real
  // root of the textbook cubic with those constants.
  for (int model : {2, 3}) {
    ASSERT_TRUE(load_cubic_package({model, {methane()}}));
    const CubicSpecies s = methane();
    const bool srk = model == 2;
    const double A = srk ? 0.42748 : 0.45724, B = srk ? 0.08664 : 0.0778;
    const std::vector<double> z =
        srk ? cubic_real_roots(-1.0, A - B - B * B, -A * B)
            : cubic_real_roots(-(1.0 - B), A - 3.0 * B * B - 2.0 * B, -(A * B - B * B - B * B * B));
    ASSERT_EQ(z.size(), 1u);
    for (int reqph : {-1, 0, 1}) {
      const FugacityResult r = run_fugacity(1, reqph, s.tc, s.pc * 1e5, {1.0});
      ASSERT_NE(r.retroot, 0);
      EXPECT_NEAR(r.Z, z[0], 1e-7);
      if (srk)
        EXPECT_NEAR(r.Z, 1.0 / 3.0, 0.02 / 3.0);
      else
        EXPECT_NEAR(r.Z, 0.3074, 0.05 * 0.3074);
    }
    unload_cubic_package();
  }
}

// ---------------------------------------------------------------------------
// A published CPA parameter set: the vapour pressure of water.
// ---------------------------------------------------------------------------

using CpaWater = LibraryTest;

TEST_F(CpaWater, VapourPressureAtTheNormalBoilingPoint) {
  ASSERT_TRUE(load_cubic_package({1, {water_4c()}}));
  const double T = 373.15;
  double P = 0.8e5;
  for (int it = 0; it < 100; ++it) {
    const FugacityResult l = run_fugacity(1, 1, T, P, {1.0});
    const FugacityResult v = run_fugacity(1, -1, T, P, {1.0});
    ASSERT_EQ(l.retroot, 1);
    ASSERT_EQ(v.retroot, 1);
    const double step = l.lnphi[0] - v.lnphi[0];
    P *= std::exp(step);
    if (std::abs(step) < 1e-12) break;
  }
  EXPECT_NEAR(P, 1.01325e5, 0.02 * 1.01325e5);
  // The two roots are distinct phases of equal fugacity there.
  const FugacityResult l = run_fugacity(1, 1, T, P, {1.0});
  const FugacityResult v = run_fugacity(1, -1, T, P, {1.0});
  EXPECT_LT(l.Z, 0.01);
  EXPECT_GT(v.Z, 0.9);
  unload_cubic_package();
}

// Liquids far below their vapour pressure in a package with association
// sites (the example package of water, the alcohols and the alkanes): ln f_i
// follows d ln f_i/dP = vbar_i/(R T), so from 1e-2 bar down to 1e-8 bar it
// changes by vbar_i dP/(R T) alone, with vbar_i nearly constant. Z falls to
// 1e-11 there, far below the rounding of the terms of Z at the root
// volume; a Z taken from those terms would put that rounding, over Z, into
// every ln phi. n-Hexane has no sites of its own, but its root is searched
// as that of any mixture of the package.
TEST_F(CpaWater, AssociatingLiquidsFarBelowAMillibarFollowTheirPartialVolumes) {
  const std::string path = source_path("examples/packages/water_alcohols_alkanes_cpa.dat");
  int32_t nc = 0, ierr = -99;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  ASSERT_EQ(ierr, 0);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  ASSERT_EQ(nc, 9);
  struct Liquid {
    const char* name;
    double T;
    std::vector<double> n;  // mol, in the order of the file
  };
  const Liquid liquids[] = {
      {"water", 250.0, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"methanol", 200.0, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"ethanol", 200.0, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"n-hexane", 250.0, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"water + methanol", 200.0, {0.5, 0.5, 0, 0, 0, 0, 0, 0, 0}},
  };
  struct Root {
    int32_t retroot = 0;
    double Z = 0;
    std::vector<double> lnphi, dP;
  };
  auto liquid_root = [&](int32_t jobtype, double T, double P, const std::vector<double>& n) {
    Root r;
    const int32_t reqph = 1;
    r.lnphi.assign(9, 0.0);
    r.dP.assign(9, 0.0);
    std::vector<double> dT(9), dn(81), aux(16);
    FUGACITY(&nc, &jobtype, &reqph, &r.retroot, &T, &P, n.data(), &r.Z, r.lnphi.data(), dT.data(), r.dP.data(),
             dn.data(), aux.data());
    return r;
  };
  const double P_ref = 1e-2;  // bar
  for (const Liquid& liquid : liquids) {
    SCOPED_TRACE(liquid.name);
    const Root ref = liquid_root(2, liquid.T, P_ref, liquid.n);
    ASSERT_EQ(ref.retroot, 1);
    ASSERT_LT(ref.Z, 1e-4);
    for (double P : {1e-4, 1e-5, 1e-6, 1e-7, 1e-8}) {
      const Root r = liquid_root(1, liquid.T, P, liquid.n);
      ASSERT_EQ(r.retroot, 1) << P;
      for (size_t i = 0; i < 9; ++i) {
        if (liquid.n[i] == 0.0) continue;
        // d ln phi/dP = vbar/(R T) - 1/P, in 1/bar.
        const double vbar_RT = ref.dP[i] + 1.0 / P_ref;
        const double change = r.lnphi[i] + std::log(P) - ref.lnphi[i] - std::log(P_ref);
        EXPECT_NEAR(change, vbar_RT * (P - P_ref), 1e-9) << "P " << P << " bar, component " << i + 1;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Ideal-gas limits.
// ---------------------------------------------------------------------------

using IdealGasLimit = LibraryTest;

TEST_F(IdealGasLimit, ResidualPropertiesVanishAtLowPressure) {
  for (const CubicCase& c : cubic_identity_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load_cubic_package(c.pkg));
    const double P = 1e-2;  // Pa
    const double T = std::max(c.T, 300.0);
    const FugacityResult r = run_fugacity(5, -1, T, P, c.n);
    ASSERT_EQ(r.retroot, 1);
    const double nt = total(c.n);
    EXPECT_NEAR(r.Z, 1.0, 1e-6);
    for (double l : r.lnphi) EXPECT_NEAR(l, 0.0, 1e-6);
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(r.aux[static_cast<size_t>(k)], 0.0, 1e-4 * nt) << "slot " << k + 1;
    const double V = nt * R_GAS * T / P;
    EXPECT_NEAR(r.aux[7], -1e-11 * nt * R_GAS * T / (V * V), 1e-6 * std::abs(r.aux[7]));
    EXPECT_NEAR(r.aux[8], 1e-5 * nt * R_GAS / V, 1e-6 * r.aux[8]);
    // The approach is that of the second virial coefficient: G_res and
    // Z - 1 proportional to P.
    const FugacityResult r10 = run_fugacity(5, -1, T, 10.0 * P, c.n);
    EXPECT_NEAR(r10.aux[3] / r.aux[3], 10.0, 1e-4);
    EXPECT_NEAR((r10.Z - 1.0) / (r.Z - 1.0), 10.0, 1e-4);
    unload_cubic_package();
  }
}

// ---------------------------------------------------------------------------
// Roots: choice by Gibbs energy, amount floors, failures.
// ---------------------------------------------------------------------------

using VolumeRoot = LibraryTest;

TEST_F(VolumeRoot, LowerGibbsEnergyRequestReturnsTheStablerRoot) {
  ASSERT_TRUE(load_cubic_package({2, {n_hexane()}}));
  // Below the vapour pressure of n-hexane at 300 K (about 0.2 bar) the vapour
  // root is stable, above it the liquid root.
  const double T = 300.0;
  for (double P : {0.05e5, 1e5}) {
    const FugacityResult l = run_fugacity(1, 1, T, P, {1.0});
    const FugacityResult v = run_fugacity(1, -1, T, P, {1.0});
    const FugacityResult g = run_fugacity(1, 0, T, P, {1.0});
    ASSERT_EQ(l.retroot, 1);
    ASSERT_EQ(v.retroot, 1);
    const bool liquid_stabler = l.lnphi[0] < v.lnphi[0];
    EXPECT_EQ(g.retroot, liquid_stabler ? 2 : -2);
    EXPECT_DOUBLE_EQ(g.Z, liquid_stabler ? l.Z : v.Z);
    EXPECT_DOUBLE_EQ(g.lnphi[0], liquid_stabler ? l.lnphi[0] : v.lnphi[0]);
  }
  // A liquid request at a state with the vapour root only returns it as vapour.
  const FugacityResult r = run_fugacity(1, 1, 600.0, 1e5, {1.0});
  EXPECT_EQ(r.retroot, -1);
  EXPECT_GT(r.Z, 0.9);
  unload_cubic_package();
}

// A zero amount of one species is infinite dilution and gives finite
// results; an all-zero amount vector is no state at all.
TEST_F(VolumeRoot, ZeroAmountsAreFlooredAndGiveFiniteResults) {
  const CubicCase c = cubic_case("cpa_five_liquid");
  ASSERT_TRUE(load_cubic_package(c.pkg));
  std::vector<double> n = c.n;
  n[2] = 0.0;
  const FugacityResult r = run_fugacity(5, 1, c.T, c.P, n);
  ASSERT_NE(r.retroot, 0);
  for (double v : r.lnphi) EXPECT_TRUE(std::isfinite(v));
  for (double v : r.dlnphidn) EXPECT_TRUE(std::isfinite(v));
  const FugacityResult all_zero = run_fugacity(3, 1, c.T, c.P, std::vector<double>(n.size(), 0.0));
  EXPECT_EQ(all_zero.retroot, 0);
  for (double v : all_zero.lnphi) EXPECT_TRUE(std::isnan(v));
  unload_cubic_package();
}

TEST_F(VolumeRoot, FailedRootIsReportedAndLeavesNoStaleResults) {
  ASSERT_TRUE(load_cubic_package({1, {methanol_2b(), water_4c()}}));
  const std::vector<double> n = {0.5, 0.5};
  const FugacityResult good = run_fugacity(5, 1, 320.0, 1e5, n);
  ASSERT_NE(good.retroot, 0);
  ASSERT_EQ(cubic::cubic_fugacity_failed, 0);

  struct Bad {
    const char* what;
    double T, P;
    std::vector<double> n;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Bad> bad = {
      {"pressure beyond any root", 320.0, 1e35, n},
      {"pressure not a number", 320.0, nan, n},
      {"negative pressure", 320.0, -1e5, n},
      {"zero temperature", 0.0, 1e5, n},
      {"negative total amount", 320.0, 1e5, {-1.0, 0.2}},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    for (int job : {0, 1, 5})
      for (int reqph : {-1, 0, 1}) {
        // Output arrays holding the results of a good call must not come back as results.
        std::vector<double> lnphi = good.lnphi, td = good.t_dlnphidt, pd = good.p_dlnphidp, dn = good.dlnphidn,
                            aux = good.aux;
        double Z = good.Z;
        int32_t rr = 7;
        cubic::cubic_fugacity(job, reqph, b.T, b.P, b.n.data(), rr, Z, lnphi.data(), dn.data(), td.data(), pd.data(),
                              aux.data());
        // Also at job type 0 with a definite request, a search that did not
        // converge is no root: no compressibility factor of a non-root.
        EXPECT_EQ(rr, 0) << "job " << job << " reqph " << reqph;
        EXPECT_EQ(cubic::cubic_fugacity_failed, 1);
        EXPECT_TRUE(std::isnan(Z));
        if (job < 1) continue;
        for (double v : lnphi) EXPECT_TRUE(std::isnan(v));
        if (job < 5) continue;
        for (double v : td) EXPECT_TRUE(std::isnan(v));
        for (double v : pd) EXPECT_TRUE(std::isnan(v));
        for (double v : dn) EXPECT_TRUE(std::isnan(v));
        for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isnan(aux[static_cast<size_t>(k)]));
      }
  }
  // The next good call clears the flag.
  const FugacityResult again = run_fugacity(1, 1, 320.0, 1e5, n);
  EXPECT_NE(again.retroot, 0);
  EXPECT_EQ(cubic::cubic_fugacity_failed, 0);
  EXPECT_DOUBLE_EQ(again.lnphi[0], good.lnphi[0]);
  unload_cubic_package();
}

TEST_F(VolumeRoot, CompressibilityOnlyJobsReturnARootOrNone) {
  // Job type 0 with a definite request skips the ln phi stage; whatever it
  // returns with a nonzero root indicator must still be a root, and for a
  // vapour request the same root as job type 1 (whose first search may fail
  // and be followed by a search from the liquid side).
  for (const char* name : {"srk_methane_gas", "srk_binary_liquid_kij_of_T", "pr_five_gas", "cpa_methanol_water_cr1"}) {
    SCOPED_TRACE(name);
    const CubicCase c = cubic_case(name);
    ASSERT_TRUE(load_cubic_package(c.pkg));
    const double nt = total(c.n);
    for (double T : {100.0, 150.0, 200.0, 300.0, 450.0, 700.0})
      for (double P : {1e4, 1e5, 1e6, 1e7, 1e8})
        for (int reqph : {-1, 1}) {
          const FugacityResult z = run_fugacity(0, reqph, T, P, c.n);
          if (z.retroot == 0) continue;
          const double V = root_volume(z, T, P, c.n);
          const HelmholtzResult h = run_helmholtz(0, T, V, c.n);
          const double RT = R_GAS * T;
          const double P_V = nt * RT / V - RT * h.FV;
          const double dPdV = -nt * RT / (V * V) - RT * h.FVV;
          // The search stops at a density step of 1e-12; in a cold liquid that
          // leaves a volume error of order 1e-9.
          EXPECT_LT(std::abs(P_V - P) / (std::abs(dPdV) * V), 1e-8) << "T=" << T << " P=" << P << " reqph=" << reqph;
          if (reqph < 0) {
            const FugacityResult one = run_fugacity(1, reqph, T, P, c.n);
            EXPECT_EQ(z.retroot, one.retroot) << "T=" << T << " P=" << P;
            EXPECT_NEAR(z.Z, one.Z, 1e-8 * one.Z) << "T=" << T << " P=" << P;
          }
        }
    unload_cubic_package();
  }
}

TEST_F(VolumeRoot, SearchesAreBoundedOverAWideRangeOfStates) {
  // Every call ends after a bounded number of volume evaluations: 50 steps per
  // search, a bounded number of unstable-branch restarts and at most three
  // further searches (fallback, second root).
  const int bound = 51 * (cubic::MAX_UNSTABLE_RESTARTS + 4);
  for (const CubicCase& c : cubic_identity_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load_cubic_package(c.pkg));
    for (double T : {0.5 * c.T, c.T, 2.0 * c.T})
      for (double P : {1e2, 1e5, 1e7, 1e9, 1e12})
        for (int reqph : {-1, 0, 1, 2}) {
          const int before = frame::density_step_count;
          run_fugacity(1, reqph, T, P, c.n);
          EXPECT_LE(frame::density_step_count - before, bound) << "T=" << T << " P=" << P << " reqph=" << reqph;
        }
    unload_cubic_package();
  }
}

}  // namespace
}  // namespace valdrin::testing
