// The PC-SAFT evaluators over a table of states: thermodynamic identities,
// agreement between the fugacity and Helmholtz routes, and every derivative and
// residual property against finite differences.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "library_fixture.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

using valdrin::testing::central_difference;

// One row of the state table: a model number, a mixture and the point at which it is evaluated.
// Amounts are total amounts and need not sum to 1. A reqph of 1 asks for the liquid-side root, -1
// for the vapour-side root and 0 for the root of lower Gibbs energy. Pairs in kij count species
// from 1, while the result arrays below count from 0.
struct State {
  std::string name;
  int model;
  std::vector<Species> species;
  std::vector<double> n;
  double T, P;
  int reqph;
  std::vector<Kij> kij = {};
  std::vector<CrossAssoc> cross = {};
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// State; failures then show the name of the state instead of a dump of its bytes.
void PrintTo(const State& s, std::ostream* os) { *os << s.name; }

// Each amount is positive and much larger than the 1e-4 N step of the amount differences (the
// smallest is 0.05 of a total of 1), so both sides of a central difference remain physical. The
// propane liquid row has N = 2, which exposes a lost factor of N that the rows summing to 1 cannot
// show.
std::vector<State> states() {
  const std::vector<Species> five_assoc{METHANE, PROPANE, HEXANE, WATER, METHANOL};
  const std::vector<Species> five_plain{METHANE, ETHANE, PROPANE, BUTANE, HEXANE};
  return {
      {"propane gas", 400, {PROPANE}, {1.0}, 300.0, 2.0, 0},
      {"propane liquid", 401, {PROPANE}, {2.0}, 300.0, 30.0, 0},
      {"propane near critical", 402, {PROPANE}, {1.0}, 372.0, 44.0, 1},
      {"methane + n-hexane gas", 410, {METHANE, HEXANE}, {0.8, 0.2}, 350.0, 5.0, -1, {{1, 2, 0.02, 1e-4}}},
      {"methane + n-hexane liquid", 411, {METHANE, HEXANE}, {0.3, 0.7}, 350.0, 60.0, 1, {{1, 2, 0.02, 0, 3.0}}},
      {"water + methanol liquid", 412, {WATER, METHANOL}, {0.6, 0.4}, 330.0, 1.0, 0, {{1, 2, -0.04}}},
      {"water + methanol vapour", 400, {WATER, METHANOL}, {0.5, 0.5}, 390.0, 0.6, 0},
      {"water vapour", 402, {WATER}, {1.0}, 373.15, 0.5, 0},
      {"five species with association, gas", 410, five_assoc, {0.4, 0.2, 0.1, 0.2, 0.1}, 450.0, 10.0, -1,
       {{1, 3, 0.01}, {3, 4, 0.1, 0, 0, 0.002}}, {{4, 5, 5, 0.04, 2600.0, 0.3, -100.0}}},
      {"five species with association, liquid", 411, five_assoc, {0.05, 0.05, 0.2, 0.5, 0.2}, 320.0, 50.0, 1,
       {{1, 3, 0.01}, {3, 4, 0.1, 0, 0, 0.002}}, {{4, 5, 5, 0.04, 2600.0, 0.3, -100.0}}},
      {"five species without association", 412, five_plain, {0.3, 0.2, 0.2, 0.15, 0.15}, 260.0, 25.0, 0,
       {{1, 5, 0.03, 1e-4}}},
  };
}

class EvaluatorStates : public ::valdrin::testing::LibraryTestWithParam<State> {
 protected:
  void SetUp() override {
    const State& s = GetParam();
    // A fatal failure here keeps the test body from running, so no evaluator is called on a
    // package that was refused.
    ASSERT_TRUE(setup_package(s.model, s.species, s.kij, s.cross));
  }
  void TearDown() override { release_package(); }
  // The side of the root the first call kept, so that perturbed calls stay on it.
  static int side(const Fugacity& f, int reqph) {
    // An explicit request already fixes the side, so it is passed through; only the lower-Gibbs
    // search needs its outcome translated.
    if (reqph != 0) return reqph;
    // After a request of 0, retroot 2 means that the liquid-side root was kept and -2 the
    // vapour-side one. For example, reqph 0 with retroot -2 gives -1, and the perturbed calls then
    // ask for the vapour directly.
    return f.retroot == 2 ? 1 : -1;
  }
};

// The relative part governs large values and the absolute part takes over near zero, where a
// purely relative bound would shrink to nothing. With value 200, rel 1e-9 and abs 1e-10 the bound
// is 2e-7 + 1e-10.
double tol(double value, double rel, double abs) { return rel * std::abs(value) + abs; }

TEST_P(EvaluatorStates, IdentitiesAndHelmholtzRoute) {
  const State& s = GetParam();
  const int nc = static_cast<int>(s.n.size());
  const double N = sum(s.n);
  const Fugacity f = fugacity(6, s.reqph, s.T, s.P, s.n);
  // A retroot of -1 means that the requested side gave no root of its own kind. The checks below
  // take the logarithm of Z and build a volume from it, so the test stops here unless there is a
  // usable root.
  ASSERT_NE(f.retroot, -1);
  ASSERT_GT(f.Z, 0.0);

  // Homogeneity, Gibbs-Duhem and symmetry of N d ln phi_i/dn_j.
  for (int i = 0; i < nc; ++i) {
    double row = 0, col = 0;
    for (int j = 0; j < nc; ++j) {
      // The matrix is stored by columns: entry i + j*nc is the derivative of ln phi_i with respect
      // to n_j. The row sum vanishes because ln phi does not change when all amounts are scaled
      // together; the column sum vanishes by Gibbs-Duhem at constant T and P.
      row += s.n[j] * f.dlnphidn[i + j * nc];
      col += s.n[j] * f.dlnphidn[j + i * nc];
      EXPECT_NEAR(f.dlnphidn[i + j * nc], f.dlnphidn[j + i * nc], 1e-14 * (1 + std::abs(f.dlnphidn[i + j * nc])));
    }
    EXPECT_NEAR(row, 0.0, 1e-10 * N) << "homogeneity, row " << i + 1;
    EXPECT_NEAR(col, 0.0, 1e-10 * N) << "Gibbs-Duhem, column " << i + 1;
  }

  // sum n_i ln phi_i = G_res/(RT); S = H - G; the other slot relations.
  double g = 0;
  for (int i = 0; i < nc; ++i) g += s.n[i] * f.lnphi[i];
  // These slots are extensive and reduced: the energies are divided by RT and the entropy by R.
  // That is why G_res compares directly with the sum of n_i ln phi_i, without a further factor.
  const double UR = f.aux[0], HR = f.aux[1], AR = f.aux[2], GR = f.aux[3], SR = f.aux[4];
  // (The two sides differ by the pressure residual of the density root, whose
  // tolerance is 1e-12 in the packing fraction.)
  EXPECT_NEAR(g, GR, tol(GR, 1e-11, 1e-10 * N));
  EXPECT_NEAR(SR, HR - GR, tol(SR, 1e-12, 1e-12 * N));
  // H - U is PV less its ideal-gas value NRT; divided by RT this is N(Z - 1).
  EXPECT_NEAR(HR - UR, N * (f.Z - 1.0), tol(HR, 1e-12, 1e-12 * N));
  for (int k = 9; k < 14; ++k) EXPECT_EQ(f.aux[k], 7.0) << "slot " << k + 1 << " is not this evaluator's";

  // The Helmholtz route at the volume of the root: the pressure, ln phi and A_res.
  const double V = f.Z * N * R_GAS * s.T / s.P;
  const Helmholtz h = helmholtz(3, s.T, V, s.n);
  // F is A_res/(RT) at given T and V, so the ideal term N/V has to be added by hand before the
  // pressure can be compared.
  const double P = R_GAS * s.T * (N / V - h.FV);
  EXPECT_NEAR(P, s.P, 1e-9 * s.P) << "pressure from the volume derivative";
  // The fugacity route refers to an ideal gas at the same T and P, the Helmholtz route to one at
  // the same T and V. The change of reference costs ln Z per unit amount: ln Z in each ln phi and
  // N ln Z in A_res. U_res is the same in both, so it needs no such correction.
  for (int i = 0; i < nc; ++i) EXPECT_NEAR(f.lnphi[i], h.FN[i] - std::log(f.Z), 1e-9) << "ln phi " << i + 1;
  EXPECT_NEAR(AR, h.F - N * std::log(f.Z), tol(AR, 1e-9, 1e-10 * N));
  EXPECT_NEAR(UR, -s.T * h.FT, tol(UR, 1e-9, 1e-10 * N));
  // Differentiating P = RT(N/V - F_V) gives -RT(N/V^2 + F_VV) in V and R(N/V - F_V) - RT F_VT in
  // T. These are the slots for dP/dV and dP/dT.
  EXPECT_NEAR(f.aux[7], -R_GAS * s.T * (N / (V * V) + h.FVV), tol(f.aux[7], 1e-8, 0));
  EXPECT_NEAR(f.aux[8], R_GAS * (N / V - h.FV) - R_GAS * s.T * h.FVT, tol(f.aux[8], 1e-8, 0));

  // Per-term slots of the family row add up to the totals; slot 5 (no term of
  // this family) is 0.
  double F[5], FV[5], FT[5], FVV[5], FVT[5], FTT[5];
  // The buffers start at 3.0, so the zeros expected of the last slot must have been written by the
  // evaluator and cannot be left over from initialisation.
  std::vector<double> FN(5 * nc, 3.0), FVN(5 * nc, 3.0), FTN(5 * nc, 3.0), FNN(5 * nc * nc, 3.0);
  for (double* a : {F, FV, FT, FVV, FVT, FTT}) a[4] = 3.0;
  pcsaft_family_helmholtz_terms(nc, s.T, V, s.n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                         FNN.data());
  auto sum4 = [](const double* a) { return a[0] + a[1] + a[2] + a[3]; };
  EXPECT_NEAR(sum4(F), h.F, tol(h.F, 1e-9, 1e-12));
  EXPECT_NEAR(sum4(FV), h.FV, tol(h.FV, 1e-9, 1e-15));
  EXPECT_NEAR(sum4(FT), h.FT, tol(h.FT, 1e-9, 1e-15));
  EXPECT_NEAR(sum4(FVV), h.FVV, tol(h.FVV, 1e-9, 1e-18));
  EXPECT_NEAR(sum4(FVT), h.FVT, tol(h.FVT, 1e-9, 1e-18));
  EXPECT_NEAR(sum4(FTT), h.FTT, tol(h.FTT, 1e-9, 1e-15));
  for (double* a : {F, FV, FT, FVV, FVT, FTT}) {
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(a[4], 0.0);
  }
  for (int i = 0; i < nc; ++i) {
    // Slots follow one another in blocks of nc, so species i of slot s sits at i + s*nc. With nc =
    // 2, the second species (i = 1) of the third slot (s = 2) is entry 5.
    auto sum_slots = [&](const std::vector<double>& a, int k) {
      return a[k] + a[k + nc] + a[k + 2 * nc] + a[k + 3 * nc];
    };
    EXPECT_NEAR(sum_slots(FN, i), h.FN[i], tol(h.FN[i], 1e-9, 1e-12));
    EXPECT_NEAR(sum_slots(FVN, i), h.FVN[i], tol(h.FVN[i], 1e-9, 1e-15));
    EXPECT_NEAR(sum_slots(FTN, i), h.FTN[i], tol(h.FTN[i], 1e-9, 1e-15));
    EXPECT_EQ(FN[i + 4 * nc], 0.0);
    for (int j = 0; j < nc; ++j) {
      // Second composition derivatives use blocks of nc*nc instead, one full matrix for each slot.
      const int ij = i + j * nc, nn = nc * nc;
      EXPECT_NEAR(FNN[ij] + FNN[ij + nn] + FNN[ij + 2 * nn] + FNN[ij + 3 * nn], h.FNN[ij], tol(h.FNN[ij], 1e-9, 1e-12));
      // Symmetry is required bit for bit in each slot, which is stricter than the rounding
      // allowance given to the matrix of ln phi derivatives above.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(FNN[ij + k * nn], FNN[j + i * nc + k * nn]);
      EXPECT_EQ(FNN[ij + 4 * nn], 0.0);
    }
  }
}

TEST_P(EvaluatorStates, FugacityDerivativesAndResidualProperties) {
  const State& s = GetParam();
  const int nc = static_cast<int>(s.n.size());
  const double N = sum(s.n);
  const Fugacity f = fugacity(6, s.reqph, s.T, s.P, s.n);
  // The side is fixed once from the unperturbed call. If the differences repeated a request of 0,
  // the two perturbed calls could keep different roots, and the quotient would measure the jump
  // between phases.
  const int ph = side(f, s.reqph);
  auto at_TP = [&](double T, double P) { return fugacity(6, ph, T, P, s.n); };
  // Steps scale with the variable: at 300 K the temperature moves by 0.03 K to each side.
  const double hT = 1e-4 * s.T, hP = 1e-4 * s.P;
  for (int i = 0; i < nc; ++i) {
    const double dT = central_difference([&](double T) { return at_TP(T, s.P).lnphi[i]; }, s.T, hT);
    const double dP = central_difference([&](double P) { return at_TP(s.T, P).lnphi[i]; }, s.P, hP);
    EXPECT_NEAR(f.dlnphidT[i], dT, tol(dT, 1e-6, 1e-10)) << "dlnphidT " << i + 1;
    EXPECT_NEAR(f.dlnphidP[i], dP, tol(dP, 1e-6, 1e-10)) << "dlnphidP " << i + 1;
    for (int j = 0; j < nc; ++j) {
      const double dn = central_difference(
          [&](double x) {
            std::vector<double> m = s.n;
            // Only n_j moves and the others stay put, so the total amount changes too; the
            // analytic derivative is defined in the same way.
            m[j] = x;
            return fugacity(6, ph, s.T, s.P, m).lnphi[i];
          },
          s.n[j], 1e-4 * N);
      // The evaluator returns N times the derivative, so the difference quotient is multiplied by
      // N before the comparison.
      EXPECT_NEAR(f.dlnphidn[i + j * nc], N * dn, tol(N * dn, 1e-6, 1e-9)) << "dlnphidn " << i + 1 << "," << j + 1;
    }
  }
  // H_res = -T dG_res/dT at P; Cp_res = d(T H_res/RT)/dT at P.
  const double dG = central_difference([&](double T) { return at_TP(T, s.P).aux[3]; }, s.T, hT);
  // Slot 4 holds G_res/(RT), not G_res itself, so its temperature derivative gives the reduced
  // enthalpy directly.
  EXPECT_NEAR(f.aux[1], -s.T * dG, tol(f.aux[1], 1e-6, 1e-9 * N)) << "HR";
  const double dH = central_difference([&](double T) { return T * at_TP(T, s.P).aux[1]; }, s.T, hT);
  EXPECT_NEAR(f.aux[5], dH, tol(dH, 1e-6, 1e-9 * N)) << "CPR";
  // Cv_res = d(T U_res/RT)/dT at V, P from the Helmholtz route; dP/dV and dP/dT.
  const double V = f.Z * N * R_GAS * s.T / s.P;
  // Order 1 is enough here because the pressure needs only the first volume derivative.
  auto pressure = [&](double T, double v) { return R_GAS * T * (N / v - helmholtz(1, T, v, s.n).FV); };
  // T times U_res/(RT) equals -T^2 F_T. V is captured from the unperturbed state and held
  // constant, which makes the result a Cv and not a Cp.
  const double dU = central_difference([&](double T) { return -T * T * helmholtz(3, T, V, s.n).FT; }, s.T, hT);
  EXPECT_NEAR(f.aux[6], dU, tol(dU, 1e-6, 1e-9 * N)) << "CVR";
  const double dPdV = central_difference([&](double v) { return pressure(s.T, v); }, V, 1e-4 * V);
  const double dPdT = central_difference([&](double T) { return pressure(T, V); }, s.T, hT);
  EXPECT_NEAR(f.aux[7], dPdV, tol(dPdV, 1e-6, 0)) << "dP/dV";
  EXPECT_NEAR(f.aux[8], dPdT, tol(dPdT, 1e-6, 0)) << "dP/dT";
}

TEST_P(EvaluatorStates, HelmholtzDerivativesInTemperatureVolumeAndAmounts) {
  const State& s = GetParam();
  const int nc = static_cast<int>(s.n.size());
  const double N = sum(s.n);
  // Job type 0 is sufficient, since only Z is needed to place the volume on the requested root.
  const Fugacity f = fugacity(0, s.reqph, s.T, s.P, s.n);
  const double V = f.Z * N * R_GAS * s.T / s.P;
  const Helmholtz h = helmholtz(3, s.T, V, s.n);
  const double hV = 1e-4 * V, hT = 1e-4 * s.T;
  auto atV = [&](double v) { return helmholtz(3, s.T, v, s.n); };
  auto atT = [&](double T) { return helmholtz(3, T, V, s.n); };
  // The 1e-3 N term keeps the scale away from zero when F itself is small, as in a dilute gas.
  // Each check divides the scale by the variables of its derivative, for example by V*V for FVV,
  // so the absolute allowance has matching units.
  const double scale = std::abs(h.F) + 1e-3 * N;
  auto check = [&](double a, double fd, double sc, const std::string& what) {
    EXPECT_NEAR(a, fd, 1e-6 * std::abs(fd) + 1e-9 * sc) << what;
  };
  check(h.FV, central_difference([&](double v) { return atV(v).F; }, V, hV), scale / V, "FV");
  check(h.FVV, central_difference([&](double v) { return atV(v).FV; }, V, hV), scale / (V * V), "FVV");
  check(h.FT, central_difference([&](double T) { return atT(T).F; }, s.T, hT), scale / s.T, "FT");
  check(h.FTT, central_difference([&](double T) { return atT(T).FT; }, s.T, hT), scale / (s.T * s.T), "FTT");
  check(h.FVT, central_difference([&](double T) { return atT(T).FV; }, s.T, hT), scale / (s.T * V), "FVT");
  for (int i = 0; i < nc; ++i) {
    check(h.FVN[i], central_difference([&](double v) { return atV(v).FN[i]; }, V, hV), scale / (N * V), "FVN");
    check(h.FTN[i], central_difference([&](double T) { return atT(T).FN[i]; }, s.T, hT), scale / (N * s.T), "FTN");
    auto atN = [&](double x) {
      std::vector<double> m = s.n;
      m[i] = x;
      return helmholtz(3, s.T, V, m);
    };
    check(h.FN[i], central_difference([&](double x) { return atN(x).F; }, s.n[i], 1e-4 * N), scale / N, "FN");
    for (int j = 0; j < nc; ++j)
      check(h.FNN[j + i * nc], central_difference([&](double x) { return atN(x).FN[j]; }, s.n[i], 1e-4 * N),
            scale / (N * N), "FNN");
  }
  // Order 2 gives the same composition block as order 3.
  const Helmholtz h2 = helmholtz(2, s.T, V, s.n);
  // The bound leaves room for rounding only, so asking for a lower order must not change the
  // values that both orders return.
  for (int k = 0; k < nc * nc; ++k) EXPECT_NEAR(h2.FNN[k], h.FNN[k], 1e-12 * (1 + std::abs(h.FNN[k])));
}

// Doubling every amount at the same T and P doubles the extensive results.
TEST_P(EvaluatorStates, ExtensiveResultsScaleWithTheAmounts) {
  const State& s = GetParam();
  const int nc = static_cast<int>(s.n.size());
  std::vector<double> twice = s.n;
  for (double& x : twice) x *= 2.0;
  const Fugacity a = fugacity(6, s.reqph, s.T, s.P, s.n);
  const Fugacity b = fugacity(6, s.reqph, s.T, s.P, twice);
  EXPECT_NEAR(b.Z, a.Z, 1e-12 * a.Z);
  for (int i = 0; i < nc; ++i) {
    EXPECT_NEAR(b.lnphi[i], a.lnphi[i], 1e-10 * (1 + std::abs(a.lnphi[i])));
    EXPECT_NEAR(b.dlnphidT[i], a.dlnphidT[i], 1e-9 * std::abs(a.dlnphidT[i]) + 1e-14);
  }
  // The first seven slots are extensive and double with the amounts.
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(b.aux[k], 2.0 * a.aux[k], 1e-9 * std::abs(a.aux[k]) + 1e-12) << k + 1;
  // At the same pressure the volume doubles, so the same relative compression takes twice the
  // volume change and dP/dV halves. dP/dT at constant volume is intensive and stays the same.
  EXPECT_NEAR(b.aux[7], 0.5 * a.aux[7], 1e-9 * std::abs(a.aux[7]));
  EXPECT_NEAR(b.aux[8], a.aux[8], 1e-9 * std::abs(a.aux[8]));
}

// GoogleTest accepts only letters, digits and underscores in these names, so the generator
// replaces everything else: "methane + n-hexane gas" becomes "methane___n_hexane_gas". Rows must
// still have distinct names after the replacement.
INSTANTIATE_TEST_SUITE_P(Table, EvaluatorStates, ::testing::ValuesIn(states()),
                         [](const ::testing::TestParamInfo<State>& p) {
                           std::string name = p.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Fixture for single cases: each test sets up its own package, and only the release is shared.
class Evaluator : public ::valdrin::testing::LibraryTest {
 protected:
  void TearDown() override { release_package(); }
};

// When the lower-Gibbs search keeps the vapour-side root, every derivative at
// that root must be the same as an evaluation at its volume alone.
TEST_F(Evaluator, KeptVapourRootHasItsOwnDerivatives) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}));
  const std::vector<double> n{0.7, 0.3};
  const double T = 360.0, P = 0.4;
  const Fugacity f = fugacity(6, 0, T, P, n);
  ASSERT_EQ(f.retroot, -2) << "the vapour root is the stable one";
  // Two distinct roots are needed for the test to mean anything: only then has a liquid-side state
  // been found whose derivatives could be left in the results of the vapour.
  ASSERT_EQ(density_roots_coincide, 0) << "a liquid-side root was found as well";
  // Mode 2 evaluates at the compressibility passed in, without a density search, and so serves as
  // the reference for the kept root.
  const Fugacity g = fugacity(6, 0, T, P, n, 2, f.Z);
  EXPECT_EQ(g.retroot, 0) << "mode 2 does not write the root indicator";
  EXPECT_NEAR(g.Z, f.Z, 1e-14 * f.Z);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(f.lnphi[i], g.lnphi[i], 1e-12);
    EXPECT_NEAR(f.dlnphidP[i], g.dlnphidP[i], 1e-9 * std::abs(g.dlnphidP[i]));
    EXPECT_NEAR(f.dlnphidT[i], g.dlnphidT[i], 1e-9 * std::abs(g.dlnphidT[i]));
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(f.dlnphidn[i + 2 * j], g.dlnphidn[i + 2 * j], 1e-9);
  }
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(f.aux[k], g.aux[k], 1e-9 * std::abs(g.aux[k]) + 1e-12) << k + 1;
}

TEST_F(Evaluator, RootIndicators) {
  ASSERT_TRUE(setup_package(400, {PROPANE}));
  const std::vector<double> n{1.0};
  // Above the critical temperature at low pressure there is one dilute root:
  // the liquid-side search ends below the liquid packing-fraction limit.
  const Fugacity liquid = fugacity(0, 1, 400.0, 1.0, n);
  EXPECT_EQ(liquid.retroot, -1);
  EXPECT_GT(liquid.Z, 0.9);
  const Fugacity vapour = fugacity(0, -1, 400.0, 1.0, n);
  EXPECT_EQ(vapour.retroot, 1);
  EXPECT_NEAR(vapour.Z, liquid.Z, 1e-10);
  const Fugacity lower = fugacity(0, 0, 400.0, 1.0, n);
  EXPECT_EQ(density_roots_coincide, 1);
  EXPECT_EQ(lower.retroot, -2);
  // One dense supercritical root: both searches find it.
  const Fugacity dense = fugacity(0, 0, 400.0, 150.0, n);
  EXPECT_EQ(density_roots_coincide, 1);
  // When both searches meet at one root, the sign of the indicator comes from the packing
  // fraction, with 0.2 as the dividing value. The density terms are shared state, so they must be
  // read before the next evaluation replaces them.
  EXPECT_EQ(dense.retroot, saft_density_terms.eta > 0.2 ? 2 : -2);
  // Two roots at 300 K and 5 bar (saturation near 10 bar): the vapour is stable.
  const Fugacity two = fugacity(1, 0, 300.0, 5.0, n);
  EXPECT_EQ(two.retroot, -2);
  EXPECT_EQ(density_roots_coincide, 0);
  const Fugacity liq = fugacity(1, 1, 300.0, 5.0, n);
  EXPECT_EQ(liq.retroot, 1);
  EXPECT_LT(liq.Z, 0.1);
  // For a pure species at equal T and P, the larger ln phi belongs to the larger Gibbs energy, so
  // the liquid is metastable here.
  EXPECT_GT(liq.lnphi[0], two.lnphi[0]);
  // At 15 bar the liquid is stable.
  const Fugacity high = fugacity(1, 0, 300.0, 15.0, n);
  EXPECT_EQ(high.retroot, 2);
  EXPECT_EQ(density_roots_coincide, 0);
}

TEST_F(Evaluator, JobtypeWritesOnlyItsResults) {
  ASSERT_TRUE(setup_package(410, {METHANE, HEXANE}));
  const std::vector<double> n{0.4, 0.6};
  const Fugacity z = fugacity(0, 0, 300.0, 10.0, n);
  // Outputs are preset to 7.0, so a 7.0 afterwards means that the evaluator left the entry alone.
  EXPECT_EQ(z.lnphi[0], 7.0);
  const Fugacity two = fugacity(2, 0, 300.0, 10.0, n);
  EXPECT_NE(two.dlnphidP[0], 7.0);
  EXPECT_EQ(two.dlnphidn[0], 7.0);
  EXPECT_EQ(two.dlnphidT[0], 7.0);
  const Fugacity three = fugacity(3, 0, 300.0, 10.0, n);
  EXPECT_NE(three.dlnphidn[1], 7.0);
  EXPECT_EQ(three.dlnphidT[0], 7.0);
  const Fugacity four = fugacity(4, 0, 300.0, 10.0, n);
  EXPECT_NE(four.dlnphidT[1], 7.0);
  EXPECT_EQ(four.aux[0], 7.0);
  const Fugacity five = fugacity(5, 0, 300.0, 10.0, n);
  EXPECT_NE(five.aux[6], 7.0);
  // Slots 15 and 16 are written as zero by this family, whereas slots 10 to 14 are not touched.
  // The ePC-SAFT evaluator returns the permittivity in slot 15.
  EXPECT_EQ(five.aux[14], 0.0);
  EXPECT_EQ(five.aux[15], 0.0);
  for (int k = 9; k < 14; ++k) EXPECT_EQ(five.aux[k], 7.0);
}

// A species of zero amount gets the fugacity coefficient of infinite dilution.
TEST_F(Evaluator, ZeroAmountSpeciesGetsItsInfiniteDilutionFugacity) {
  ASSERT_TRUE(setup_package(410, {METHANE, WATER, METHANOL}));
  const Fugacity zero = fugacity(4, 1, 300.0, 100.0, {0.05, 0.95, 0.0});
  const Fugacity tiny = fugacity(4, 1, 300.0, 100.0, {0.05, 0.95, 1e-10});
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(zero.lnphi[i], tiny.lnphi[i], 1e-8) << i + 1;
    EXPECT_NEAR(zero.dlnphidT[i], tiny.dlnphidT[i], 1e-8 * std::abs(tiny.dlnphidT[i]) + 1e-12) << i + 1;
    EXPECT_NEAR(zero.dlnphidP[i], tiny.dlnphidP[i], 1e-8 * std::abs(tiny.dlnphidP[i]) + 1e-14) << i + 1;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(zero.dlnphidn[i + 3 * j], tiny.dlnphidn[i + 3 * j], 1e-6) << i + 1 << j + 1;
  }
  // Methanol is strongly bonded in water: its association share is large.
  const Fugacity again = fugacity(1, 1, 300.0, 100.0, {0.05, 0.95, 0.0});
  // The evaluation with the tiny amount came in between, and a lower job type is used here;
  // neither may change a single bit of the result.
  EXPECT_EQ(again.lnphi[2], zero.lnphi[2]) << "the result does not depend on an earlier evaluation";
}

// The density step counter saturates instead of overflowing.
TEST_F(Evaluator, DensityStepCounterSaturates) {
  ASSERT_TRUE(setup_package(400, {PROPANE}));
  frame::density_step_count = 0;
  fugacity(0, 0, 300.0, 5.0, {1.0});
  EXPECT_GT(frame::density_step_count, 4);
  // The counter accumulates over calls. The same evaluation has just taken at least 5 steps, so
  // starting 2 below the maximum is certain to reach the limit: without saturation it would pass
  // it by at least 3.
  frame::density_step_count = std::numeric_limits<int32_t>::max() - 2;
  fugacity(0, 0, 300.0, 5.0, {1.0});
  EXPECT_EQ(frame::density_step_count, std::numeric_limits<int32_t>::max());
  frame::density_step_count = 0;
}

TEST_F(Evaluator, WarmStartFromTheGivenCompressibility) {
  ASSERT_TRUE(setup_package(400, {PROPANE}));
  const std::vector<double> n{1.0};
  const Fugacity cold = fugacity(1, 1, 280.0, 20.0, n);
  frame::density_warm_start = 1;
  frame::density_step_count = 0;
  // Mode 1 takes the given Z as the starting point once the warm-start flag is set. The liquid Z
  // leads back to the liquid root although reqph is 0.
  const Fugacity warm = fugacity(1, 0, 280.0, 20.0, n, 1, cold.Z);
  // The count is copied, and the global flag is cleared next, so that later evaluations start cold
  // again.
  const int steps = frame::density_step_count;
  frame::density_warm_start = 0;
  // The indicator is 1 and not 2 or -2: the warm start settled on one root without a Gibbs
  // comparison.
  EXPECT_EQ(warm.retroot, 1);
  EXPECT_NEAR(warm.Z, cold.Z, 1e-10 * cold.Z);
  EXPECT_LT(steps, 4);
}

}  // namespace
}  // namespace valdrin::saft::test
