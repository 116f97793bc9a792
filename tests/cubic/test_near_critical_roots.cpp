// Volume roots of nearly pure feeds beside the critical point of their
// composition, where dP/dV nearly vanishes at the root: P(V) - P is flat
// there, the Newton search's steps turn about the root in the rounding of
// P, and every request returned no root although the search had the root
// bracketed by a change of sign. Each row is judged by a solve of its own:
// a scan of the pressure of RESIDFREE for the volumes where it crosses P,
// refined by bisection; the root returned must be the one found so, and its
// Z must be P V/(n R T) with the pressure from a finite difference of the
// residual Helmholtz energy F of RESIDFREE in V.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "near_pure_states.hpp"

namespace valdrin::testing {
namespace {

constexpr double R_BAR = 83.14462159275439;  // bar cm3/(mol K)

struct Row {
  std::string name;
  NearPurePackage package;
  double T, P;            // K, bar
  std::vector<double> n;  // mol, in the package's order
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class NearCriticalRoots : public NearPurePackageTest<Row> {
 protected:
  // F and P (bar) of RESIDFREE at V (cm3).
  void evaluate(double V, double& F, double& P) const {
    const Row& r = GetParam();
    int32_t nc = 3;
    double T = r.T, FV, FT, FN[3], FVV, FVT, FTT, FVN[3], FTN[3], FNN[9], aux[16];
    RESIDFREE(&nc, &T, &V, r.n.data(), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    P = R_BAR * T * (total() / V - FV);
  }
  double total() const {
    const Row& r = GetParam();
    return r.n[0] + r.n[1] + r.n[2];
  }
  // The volumes where P(V) crosses P: a scan from 5 to 2e5 cm3 per mole,
  // each crossing bisected to the last bit.
  std::vector<double> own_roots() const {
    const double P = GetParam().P;
    std::vector<double> roots;
    double V_prev = 0.0, f_prev = NAN;
    for (int k = 0; k <= 200000; ++k) {
      const double V = 5.0 * total() * std::exp(std::log(4e4) * k / 200000.0);
      double F, PV;
      evaluate(V, F, PV);
      const double f = PV - P;
      if (std::isfinite(f_prev) && std::isfinite(f) && (f_prev > 0.0) != (f > 0.0)) {
        double a = V_prev, b = V, fa = f_prev;
        while (true) {
          const double m = 0.5 * (a + b);
          if (!(m > a && m < b)) break;
          double Fm, Pm;
          evaluate(m, Fm, Pm);
          if ((Pm - P > 0.0) == (fa > 0.0)) {
            a = m;
            fa = Pm - P;
          } else {
            b = m;
          }
        }
        roots.push_back(0.5 * (a + b));
      }
      f_prev = f;
      V_prev = V;
    }
    return roots;
  }
};

TEST_P(NearCriticalRoots, EveryRequestFindsTheRootOfThePressure) {
  const Row& r = GetParam();
  const std::vector<double> roots = own_roots();
  // One root at these states: the feed is beyond its pseudo-critical point
  // or on its critical isotherm's flat stretch.
  ASSERT_EQ(roots.size(), 1u);
  const double V = roots[0];
  const double nRT = total() * R_BAR * r.T;
  // P from the Helmholtz energy: a fourth-order central difference of F.
  const double h = 1e-4 * V;
  double F1, F2, F3, F4, unused;
  evaluate(V + h, F1, unused);
  evaluate(V - h, F2, unused);
  evaluate(V + 2 * h, F3, unused);
  evaluate(V - 2 * h, F4, unused);
  const double FV = (8.0 * (F1 - F2) - (F3 - F4)) / (12.0 * h);
  const double Z_helmholtz = (nRT / V - R_BAR * r.T * FV) * V / nRT;
  const double Z_own = r.P * V / nRT;
  EXPECT_NEAR(Z_helmholtz, Z_own, 1e-8 * Z_own);
  for (int32_t reqph : {1, 0, -1}) {
    SCOPED_TRACE(::testing::Message() << "reqph " << reqph);
    int32_t nc = 3, job = 1, retroot = 0;
    double T = r.T, P = r.P, Z = NAN, lnphi[3], dT[3], dP[3], dn[9], aux[16];
    FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, r.n.data(), &Z, lnphi, dT, dP, dn, aux);
    ASSERT_NE(retroot, 0);
    EXPECT_NEAR(Z, Z_own, 1e-9 * Z_own);
    for (double l : lnphi) EXPECT_TRUE(std::isfinite(l));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NearCriticalRoots,
    ::testing::Values(
        // n-butane with traces of water and methane 0.003 K below the
        // critical point of a trace of its phase envelope.
        Row{"CPA_butane_425K", NearPurePackage::Cpa, 425.117900292, 37.9600873941,
            {1.7116088207278782e-05, 6.1037575828011526e-08, 0.99998282287421691}},
        // Nearly pure methane and n-butane under PR at their pseudo-critical
        // points.
        Row{"PR_methane_190K", NearPurePackage::Pr, 190.55698433008027, 45.986097765252737,
            {0.99999673590417038, 2.8075582627662644e-07, 2.983340003333068e-06}},
        Row{"PR_butane_425K", NearPurePackage::Pr, 425.11033472131805, 37.956882685925088,
            {8.6337598723165044e-06, 0.99998246741048835, 8.8988296393516439e-06}},
        // Nearly pure methane with traces of water and n-butane under CPA.
        Row{"CPA_methane_193K", NearPurePackage::Cpa, 193.18340213589892, 47.825769721374094,
            {6.7209833996561025e-06, 0.99999251749344575, 7.6152315456616112e-07}}),
    [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
