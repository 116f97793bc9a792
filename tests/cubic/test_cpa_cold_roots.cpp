// The volume roots of CPA with association sites where nearly every site is
// bonded: water beside methane and n-butane from 40 to 120 K, whose site
// fractions fall to 1e-5 and, below 55 K, to 1e-10 and less, water with
// methanol from 40 K, and n-octane with traces of water from 30 K, whose
// liquid lies above the dense start of the search. Every root returned is
// checked against the pressure of RESIDFREE at its volume (an evaluation of
// its own, with its own site fractions), a liquid request must find the
// liquid that a scan of that pressure finds, and a root found 1e-10 K away
// must be found here too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

constexpr double R_GAS = 8.31446215927544;  // J/(mol K)

// Water (4C) and methane with the parameters of the example CPA package,
// n-butane from its critical data alone (b0, Gamma and c1 derived).
const char* const kWaterMethaneButane =
    "CPA water methane n-butane\n3\nmodel\n0 1\nidentities\n-\n"
    "1921 water 7732-18-5\n1 methane 74-82-8\n4 n-butane 106-97-8\n"
    "pure-component data\n-\n-\n-\n"
    "18.015 647.29 220.64 0.344 0.014515 1017.28 0.67359 2003.14 69.2 4C 0 0 0 0 0\n"
    "16.043 190.56 45.99 0.011 0.029098 959.03 0.44718 0 0 none 0 0 0 0 0\n"
    "58.123 425.12 37.96 0.200 0 0 0 0 0 none 0 0 0 0 0\n"
    "extra data\n-\n-\n-\n"
    "0 0 0 33363 26790 2610.5 8896 1169 107\n"
    "0 0 0 33298 79933 2086.9 41602 991.96 107\n"
    "0 0 0 71340 243000 1630 150330 730.42 107\n"
    "kij\n0\nHuron-Vidal/NRTL\n0\ncross-association\n0\n";

// Water (4C) and methanol (2B) with the water-methanol kij of the example
// CPA package.
const char* const kWaterMethanol =
    "CPA water methanol\n2\nmodel\n0 1\nidentities\n-\n"
    "1921 water 7732-18-5\n1101 methanol 67-56-1\n"
    "pure-component data\n-\n-\n-\n"
    "18.015 647.29 220.64 0.344 0.014515 1017.28 0.67359 2003.14 69.2 4C 0 0 0 0 0\n"
    "32.042 512.64 80.97 0.565 0.030978 1573.7 0.43102 2957.8 16.1 2B 0 0 0 0 0\n"
    "extra data\n-\n-\n-\n"
    "0 0 0 33363 26790 2610.5 8896 1169 107\n"
    "0 0 0 39252 87900 1916.5 53654 896.7 107\n"
    "kij\n1\n1 2 0 -0.09 0\nHuron-Vidal/NRTL\n0\ncross-association\n0\n";

// Water (4C) and n-octane with the parameters of the example CPA package.
const char* const kWaterOctane =
    "CPA water n-octane\n2\nmodel\n0 1\nidentities\n-\n"
    "1921 water 7732-18-5\n10 n-octane 111-65-9\n"
    "pure-component data\n-\n-\n-\n"
    "18.015 647.29 220.64 0.344 0.014515 1017.28 0.67359 2003.14 69.2 4C 0 0 0 0 0\n"
    "114.231 568.70 24.90 0.399 0.1424 2945.57 0.99415 0 0 none 0 0 0 0 0\n"
    "extra data\n-\n-\n-\n"
    "0 0 0 33363 26790 2610.5 8896 1169 107\n"
    "0 0 0 135540 443100 1635.6 305400 746.4 107\n"
    "kij\n0\nHuron-Vidal/NRTL\n0\ncross-association\n0\n";

// A package of up to three species loaded from its text; the queries below
// take one mole of x unless they say otherwise.
class CpaColdRootsBase : public LibraryTest {
 protected:
  void load(const char* text, int32_t species) {
    // The fixture's working directory is a temporary one of this test.
    const std::string file = "package.dat";
    {
      std::ofstream out(file);
      out << text;
    }
    int32_t ierr = -1;
    SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ASSERT_EQ(ierr, 0);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
    ASSERT_EQ(nc, species);
  }

  struct Root {
    int32_t retroot = 0;
    double Z = 0;
    double g = 0;  // G_res/(R T) per mole, sum x ln phi
  };
  // FUGACITY at T (K), P (bar) and the amounts x (mol); g per mole.
  Root fugacity(int32_t reqph, double T, double P, const std::vector<double>& x) const {
    Root r;
    int32_t n = nc, job = 1;
    double lnphi[3], dT[3], dP[3], dn[9], aux[16];
    FUGACITY(&n, &job, &reqph, &r.retroot, &T, &P, x.data(), &r.Z, lnphi, dT, dP, dn, aux);
    double total = 0.0;
    for (int i = 0; i < nc; ++i) total += x[static_cast<size_t>(i)];
    for (int i = 0; i < nc; ++i) r.g += x[static_cast<size_t>(i)] / total * lnphi[i];
    return r;
  }

  // P (bar) and V dP/dV (bar) of RESIDFREE at T and V (cm3, one mole).
  void pressure(double T, double V, const std::vector<double>& x, double& P, double& VdPdV) const {
    int32_t n = nc;
    double F, FV, FT, FN[3], FVV, FVT, FTT, FVN[3], FTN[3], FNN[9], aux[16];
    RESIDFREE(&n, &T, &V, x.data(), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    const double RT = R_GAS * T * 10.0;  // bar cm3/mol
    P = RT * (1.0 / V - FV);
    VdPdV = -RT * (1.0 / V + V * FVV);
  }

  // How far the volume of a root is from one at which RESIDFREE gives P, in
  // parts of the volume: (P(V) - P) / (V dP/dV).
  double volume_miss(double T, double P, const std::vector<double>& x, double Z) const {
    const double V = Z * R_GAS * T * 10.0 / P;
    double PV = 0, VdPdV = 0;
    pressure(T, V, x, PV, VdPdV);
    return (PV - P) / VdPdV;
  }

  // Whether P(V) = P has a root on the dense side: a scan of RESIDFREE's
  // pressure from the co-volume (where it has no value) up to 200 cm3/mol
  // for a fall through P.
  bool liquid_in_pressure_scan(double T, double P, const std::vector<double>& x) const {
    double last = NAN;
    for (int k = 0; k <= 20000; ++k) {
      const double V = 10.0 * std::pow(20.0, k / 20000.0);
      double PV = 0, VdPdV = 0;
      pressure(T, V, x, PV, VdPdV);
      if (std::isfinite(last) && std::isfinite(PV) && last > P && PV <= P) return true;
      last = PV;
    }
    return false;
  }

  int32_t nc = 0;
};

class CpaColdRoots : public CpaColdRootsBase {
 protected:
  void SetUp() override { load(kWaterMethaneButane, 3); }
};

class CpaColdRootsWaterMethanol : public CpaColdRootsBase {
 protected:
  void SetUp() override { load(kWaterMethanol, 2); }
};

class CpaColdRootsWaterOctane : public CpaColdRootsBase {
 protected:
  void SetUp() override { load(kWaterOctane, 2); }
};

// Liquids and vapours whose search failed, or ended at a volume whose
// pressure is not P. The site fractions of a volume evaluation were solved to
// an absolute step of 1e-4, whatever their size; at fractions of 1e-5 that
// left Z off by up to 1e-6 and dZ/dV by a factor of up to 70.
TEST_F(CpaColdRoots, RootsWhereTheSearchLostThemAreFoundAndHoldTheirPressure) {
  struct Case {
    const char* what;
    double T, P;  // K, bar
    std::vector<double> x;
    int32_t liquid_request, vapour_request;  // retroot expected
  };
  const Case cases[] = {
      // No root for any request: the bracket closed on the wrong side of
      // the liquid after one evaluation of a wrong sign (no vapour root:
      // the gas branch stays below 0.06 bar).
      {"bracket beside the liquid (74 K)", 74.194000085201424, 0.076, {0.34, 0.015, 0.645}, 1, -1},
      {"bracket 1e-8 beside the liquid (74 K)", 74.194000085201424, 0.076, {0.465, 0.385, 0.15}, 1, -1},
      // Steps too short by a factor of 3 to 70 to the iteration limit.
      {"slow approach to the liquid (61.5 K)", 61.5, 1e-5, {0.5, 0.25, 0.25}, 1, -1},
      // No root for any request; the vapour lies close to the maximum of
      // P(V) on the gas side.
      {"liquid, and a vapour near its spinodal (55.3 K)", 55.300624999999997, 0.010819943675375343,
       {5.0 / 12.0, 1.0 / 12.0, 0.5}, 1, 1},
      // A vapour whose volume missed P(V) = P by 4e-6 of itself.
      {"vapour off its pressure (60 K)", 60.0, 0.0046415888336127763, {0.34, 0.015, 0.645}, 1, 1},
      // A liquid request that returned the vapour.
      {"liquid missed beside a vapour (60 K)", 60.0, 1e-6, {0.1, 0.6, 0.3}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Root l = fugacity(1, c.T, c.P, c.x);
    const Root v = fugacity(-1, c.T, c.P, c.x);
    const Root g = fugacity(0, c.T, c.P, c.x);
    EXPECT_EQ(l.retroot, c.liquid_request);
    EXPECT_EQ(v.retroot, c.vapour_request);
    EXPECT_NE(g.retroot, 0);
    for (const Root& r : {l, v, g}) {
      if (r.retroot == 0) continue;
      EXPECT_LT(std::abs(volume_miss(c.T, c.P, c.x, r.Z)), 1e-10) << "Z " << r.Z;
    }
    if (l.retroot == 1 && v.retroot == 1) {
      // Two roots: the request for the lower Gibbs energy takes the one of
      // lower sum x ln phi.
      EXPECT_LT(l.Z, 0.01 * v.Z);
      EXPECT_EQ(g.retroot, l.g < v.g ? 2 : -2);
      EXPECT_DOUBLE_EQ(g.Z, l.g < v.g ? l.Z : v.Z);
    }
  }
}

// A grid of cold states: at each, every root returned holds its pressure, a
// liquid request fails only where a scan of P(V) finds no liquid, and each
// request finds the same kind of root 1e-10 K above and below.
TEST_F(CpaColdRoots, ColdGridHasEveryRootItsNeighboursHave) {
  const int nT = 20, nP = 14, N = 6;
  int states = 0, misses = 0, lost_liquids = 0, disagreements = 0;
  for (int i = 0; i < nT; ++i) {
    const double T = 55.0 + 65.0 * (i + 0.37) / nT;
    for (int j = 0; j < nP; ++j) {
      const double P = 1e-5 * std::pow(1e6, (j + 0.21) / (nP - 1));
      for (int a = 0; a <= N; ++a)
        for (int b = 0; a + b <= N; ++b) {
          const std::vector<double> x = {a / double(N), b / double(N), (N - a - b) / double(N)};
          ++states;
          for (int32_t reqph : {1, -1, 0}) {
            const Root r = fugacity(reqph, T, P, x);
            const Root up = fugacity(reqph, T + 1e-10, P, x);
            const Root down = fugacity(reqph, T - 1e-10, P, x);
            if (r.retroot != up.retroot || r.retroot != down.retroot) {
              if (++disagreements <= 5)
                ADD_FAILURE() << "T " << T << " P " << P << " x " << x[0] << " " << x[1] << " reqph " << reqph
                              << ": retroot " << down.retroot << " " << r.retroot << " " << up.retroot;
            }
            if (r.retroot != 0) {
              const double miss = volume_miss(T, P, x, r.Z);
              if (!(std::abs(miss) < 1e-10) && ++misses <= 5)
                ADD_FAILURE() << "T " << T << " P " << P << " x " << x[0] << " " << x[1] << " reqph " << reqph
                              << ": the volume misses P(V) = P by " << miss << " of itself";
            }
            if (reqph == 1 && r.retroot != 1 && liquid_in_pressure_scan(T, P, x) && ++lost_liquids <= 5)
              ADD_FAILURE() << "T " << T << " P " << P << " x " << x[0] << " " << x[1]
                            << ": a liquid in the scan of P(V), retroot " << r.retroot;
          }
        }
    }
  }
  EXPECT_EQ(disagreements, 0) << "of " << states << " states";
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(lost_liquids, 0);
}

// Water-rich liquids at 44 and 45 K, where the site fractions of water are
// near 3e-10, found at one temperature and not 1e-10 K away: the start values
// of a fresh volume evaluation left the fractions at 1e-3, where the site
// Hessian is singular to rounding, so that the first, dense volume of the
// liquid search had no site fractions. Each root holds its pressure, for the
// amounts as given and normalised.
TEST_F(CpaColdRoots, WaterRichLiquidsNear45KAreFoundAtEveryNearbyTemperature) {
  struct Case {
    double T, P;  // K, bar
    std::vector<double> n;
  };
  const Case cases[] = {
      {44.35903614, 5.0772194756583283e-06, {0.59557245439213868, 4.270084756459894e-07, 2.0454821782134905e-09}},
      {45.06997184, 0.0082865621014144835, {0.33934301028684227, 0.00034666659394796251, 2.3727571732132451e-09}},
  };
  for (const Case& c : cases) {
    const double total = c.n[0] + c.n[1] + c.n[2];
    const std::vector<double> x = {c.n[0] / total, c.n[1] / total, c.n[2] / total};
    for (double dT : {0.0, 1e-10, -1e-10, 1e-6, -1e-6, 1e-3, -1e-3}) {
      const double T = c.T + dT;
      SCOPED_TRACE(::testing::Message() << "T " << T << " P " << c.P);
      ASSERT_TRUE(liquid_in_pressure_scan(T, c.P, x));
      const Root per_mole = fugacity(1, T, c.P, x);
      const Root amounts = fugacity(1, T, c.P, c.n);
      EXPECT_EQ(per_mole.retroot, 1);
      EXPECT_EQ(amounts.retroot, 1);
      for (const Root& r : {per_mole, amounts}) {
        if (r.retroot == 0) continue;
        EXPECT_LT(std::abs(volume_miss(T, c.P, x, r.Z)), 1e-10) << "Z " << r.Z;
        EXPECT_LT(r.Z, 1e-4);  // a liquid
      }
    }
  }
}

// ln phi of water in water-rich liquids at 27 to 40 K, whose site fractions
// fall to 1e-16 and less: the same at temperatures 1e-13 of each other and
// for the same composition in other amounts (ln phi does not depend on the
// scale), and equal to F_n - ln Z of RESIDFREE at the root's volume, an
// evaluation with site fractions of its own. Newton's method alone left the
// product of the fractions of the positive and the negative sites off by up
// to a factor of 2 in rounding noise: ln phi of water jumped by up to 0.6.
TEST_F(CpaColdRoots, WaterLnPhiAtTinySiteFractionsIsReproducible) {
  struct Case {
    double T, P;  // K, bar
    std::vector<double> n;
  };
  const Case cases[] = {
      {27.579832646593502, 1.5837837641650181e-06, {1.0, 0.00062317327123992405, 2.2080639471236318e-05}},
      {29.0, 2e-6, {0.999, 0.0009, 0.0001}},
      {32.0, 3e-6, {0.99, 0.009, 0.001}},
      {40.0, 1e-5, {0.9, 0.05, 0.05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "T " << c.T << " P " << c.P);
    const auto lnphi_water = [&](double T, double scale, double& Z) {
      std::vector<double> n = c.n;
      for (double& v : n) v *= scale;
      int32_t m = nc, job = 1, liquid = 1, retroot = 0;
      double P = c.P, lnphi[3], dT[3], dP[3], dn[9], aux[16];
      FUGACITY(&m, &job, &liquid, &retroot, &T, &P, n.data(), &Z, lnphi, dT, dP, dn, aux);
      EXPECT_EQ(retroot, 1);
      return lnphi[0];
    };
    double Z = 0.0;
    const double reference = lnphi_water(c.T, 1.0, Z);
    ASSERT_LT(Z, 1e-6);  // a liquid
    for (int k = -6; k <= 6; ++k)
      for (double scale : {1.0, 0.3, 7.0}) {
        double Zk = 0.0;
        EXPECT_NEAR(lnphi_water(c.T * (1.0 + k * 1e-13), scale, Zk), reference, 1e-9) << "k " << k << " scale "
                                                                                         << scale;
      }
    // F_n of RESIDFREE at the volume of one mole of the liquid.
    const double total = c.n[0] + c.n[1] + c.n[2];
    const std::vector<double> x = {c.n[0] / total, c.n[1] / total, c.n[2] / total};
    double T = c.T, V = Z * R_GAS * c.T * 10.0 / c.P;
    int32_t m = nc;
    double F, FV, FT, FN[3], FVV, FVT, FTT, FVN[3], FTN[3], FNN[9], aux[16];
    RESIDFREE(&m, &T, &V, x.data(), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    EXPECT_NEAR(FN[0] - std::log(Z), reference, 1e-8);
  }
}

// The package at 40 to 55 K every 0.05 K, water-rich liquids with traces of
// methane and n-butane from 1e-6 to 1 bar: the liquid that a scan of P(V)
// finds (there is one at each of these states) is found, by each request the
// same kind of root is found 1e-10 K above and below, and every root holds
// its pressure. Besides the fresh start values, the Newton solve of the site
// fractions left the site Hessian factorised at the fractions before its
// last step; below 1e-10 the small eigenvalue of that matrix, along which the
// fractions of the negative sites move against those of the positive ones,
// took dZ/dV off by a factor of up to 100 from a step that passed the
// tolerances, and the search crawled to its iteration limit.
TEST_F(CpaColdRoots, WaterRichLiquidsFrom40To55KAreFoundAndHoldTheirPressure) {
  std::vector<std::vector<double>> compositions = {
      {1.0, 0.0, 0.0},
      {1.0 - 1e-6, 1e-6, 0.0},
      {1.0 - 1e-3 - 1e-9, 1e-3, 1e-9},
      {0.99, 0.01 - 1e-8, 1e-8},
      {0.999, 0.0, 0.001},
      {0.95, 0.03, 0.02},
      {0.59557245439213868, 4.270084756459894e-07, 2.0454821782134905e-09},
      {0.33934301028684227, 0.00034666659394796251, 2.3727571732132451e-09},
  };
  for (std::vector<double>& x : compositions) {
    const double total = x[0] + x[1] + x[2];
    for (double& v : x) v /= total;
  }
  const int nT = 300, nP = 7;
  int states = 0, misses = 0, lost_liquids = 0, disagreements = 0;
  for (int i = 0; i < nT; ++i) {
    const double T = 40.0 + 15.0 * (i + 0.3183) / nT;
    for (int j = 0; j < nP; ++j) {
      const double P = 1e-6 * std::pow(1e6, (j + 0.17) / (nP - 1));
      for (const std::vector<double>& x : compositions) {
        ++states;
        for (int32_t reqph : {1, -1, 0}) {
          const double Ts[3] = {T - 1e-10, T, T + 1e-10};
          Root r[3];
          for (int k = 0; k < 3; ++k) {
            r[k] = fugacity(reqph, Ts[k], P, x);
            if (r[k].retroot == 0) continue;
            const double miss = volume_miss(Ts[k], P, x, r[k].Z);
            if (!(std::abs(miss) < 1e-10) && ++misses <= 5)
              ADD_FAILURE() << "T " << Ts[k] << " P " << P << " x " << x[0] << " " << x[1] << " reqph " << reqph
                            << ": the volume misses P(V) = P by " << miss << " of itself";
          }
          if ((r[0].retroot != r[1].retroot || r[2].retroot != r[1].retroot) && ++disagreements <= 5)
            ADD_FAILURE() << "T " << T << " P " << P << " x " << x[0] << " " << x[1] << " reqph " << reqph
                          << ": retroot " << r[0].retroot << " " << r[1].retroot << " " << r[2].retroot;
          if (reqph == 1 && r[1].retroot != 1 && liquid_in_pressure_scan(T, P, x) && ++lost_liquids <= 5)
            ADD_FAILURE() << "T " << T << " P " << P << " x " << x[0] << " " << x[1]
                          << ": a liquid in the scan of P(V), retroot " << r[1].retroot;
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0) << "of " << states << " states";
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(lost_liquids, 0);
}

// Water, methanol and their mixtures from 40 to 66 K: methanol's fractions
// fall below 1e-7 under 63 K and to 1e-13 at 40 K, and its fresh start
// values met a zero pivot of the site Hessian there. The liquid is found
// wherever a scan of P(V) shows one, and every root holds its pressure.
TEST_F(CpaColdRootsWaterMethanol, LiquidsFrom40To66KAreFoundAndHoldTheirPressure) {
  const double methanol[] = {1.0, 0.9999, 0.5, 0.1, 1e-4, 0.0};
  const int nT = 104, nP = 5;
  int misses = 0, lost_liquids = 0;
  for (int i = 0; i < nT; ++i) {
    const double T = 40.0 + 26.0 * (i + 0.3183) / nT;
    for (int j = 0; j < nP; ++j) {
      const double P = 1e-6 * std::pow(1e6, (j + 0.17) / (nP - 1));
      for (double m : methanol) {
        const std::vector<double> x = {1.0 - m, m};
        for (int32_t reqph : {1, -1, 0}) {
          const Root r = fugacity(reqph, T, P, x);
          if (r.retroot != 0) {
            const double miss = volume_miss(T, P, x, r.Z);
            if (!(std::abs(miss) < 1e-10) && ++misses <= 5)
              ADD_FAILURE() << "T " << T << " P " << P << " methanol " << m << " reqph " << reqph
                            << ": the volume misses P(V) = P by " << miss << " of itself";
          }
          if (reqph == 1 && r.retroot != 1 && liquid_in_pressure_scan(T, P, x) && ++lost_liquids <= 5)
            ADD_FAILURE() << "T " << T << " P " << P << " methanol " << m << ": a liquid in the scan of P(V), retroot "
                          << r.retroot;
        }
      }
    }
  }
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(lost_liquids, 0);
}

// n-octane with traces of water from 30 to 45 K, where its liquid lies
// above the dense start of the search (s = 0.99, at which the pressure is
// negative): a request for the root of lower Gibbs energy must take the
// liquid or the vapour by their sum x ln phi wherever both are found. The
// liquid search that follows the vapour root kept the vapour search's upper
// bound; where that had closed on the vapour root, the first step of the
// liquid search left the bracket, the search failed, and the request
// returned the vapour although the liquid's sum x ln phi was lower by a
// hundred, at one temperature and not 1e-10 K away.
TEST_F(CpaColdRootsWaterOctane, TheLowerGibbsRequestTakesTheLiquidAboveTheDenseStart) {
  const double water[] = {1e-6, 1e-4, 0.01};
  const int nT = 120, nP = 5;
  int pairs = 0, wrong_choices = 0, misses = 0;
  for (int i = 0; i < nT; ++i) {
    const double T = 30.0 + 15.0 * (i + 0.3183) / nT;
    for (int j = 0; j < nP; ++j) {
      const double P = 1e-6 * std::pow(1e4, (j + 0.17) / (nP - 1));
      for (double w : water) {
        const std::vector<double> x = {w, 1.0 - w};
        const Root l = fugacity(1, T, P, x);
        const Root v = fugacity(-1, T, P, x);
        const Root g = fugacity(0, T, P, x);
        for (const Root& r : {l, v, g}) {
          if (r.retroot == 0) continue;
          const double miss = volume_miss(T, P, x, r.Z);
          if (!(std::abs(miss) < 1e-10) && ++misses <= 5)
            ADD_FAILURE() << "T " << T << " P " << P << " water " << w << ": the volume of Z " << r.Z
                          << " misses P(V) = P by " << miss << " of itself";
        }
        if (!(l.retroot == 1 && v.retroot == 1 && l.Z < 0.01 * v.Z)) continue;
        ++pairs;
        const bool liquid = l.g < v.g;
        if ((g.retroot != (liquid ? 2 : -2) || g.Z != (liquid ? l.Z : v.Z)) && ++wrong_choices <= 5)
          ADD_FAILURE() << "T " << T << " P " << P << " water " << w << ": retroot " << g.retroot << ", Z " << g.Z
                        << "; liquid Z " << l.Z << " g " << l.g << ", vapour Z " << v.Z << " g " << v.g;
      }
    }
  }
  EXPECT_GT(pairs, nT * nP);  // both roots at most of these states
  EXPECT_EQ(wrong_choices, 0) << "of " << pairs;
  EXPECT_EQ(misses, 0);
}

}  // namespace
}  // namespace valdrin::testing
