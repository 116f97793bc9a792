// The property dispatch and exports, exercised through a PC-SAFT package:
// routing and unit handling, counters, derived properties against
// independent routes, the Helmholtz routes, site fractions, the property
// trace and the guards of the exports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "finite_difference.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "cubic/cubic_family.hpp"
#include "saft/pcsaft_family.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

// Both species take part in each mixture test, so amounts and per-component arrays hold NC entries
// and composition matrices NC * NC. Index 0 is methane and index 1 is water; the library itself
// counts them 1 and 2.
constexpr int NC = 2;  // methane, water (2B)

// The same two-species package (methane, water) under each family: PC-SAFT
// with 2B water, CPA and eCPA (no ions) with 4C water, and SRK and PR from
// critical data.
class PropertyDispatch : public LibraryTestWithParam<int> {
 protected:
  void SetUp() override {
    // The library keeps its state in globals, counters included, and some tests compare counters
    // with absolute counts. Starting from a reset state keeps one test from leaking into the next.
    reset_library_state();
    const int model = GetParam();
    // Entries are {code, index, value}. The model number and component count go in first, then the
    // data that belong to the single components.
    set_batch({{0, 0, static_cast<double>(model)}, {10, 0, NC}});
    set_batch({{20, 1, 16.043}, {16, 1, 190.56}, {17, 1, 45.99},  {18, 1, 0.0115},
               {20, 2, 18.015}, {16, 2, 647.1},  {17, 2, 220.64}, {18, 2, 0.3443}});
    // Models 2 and 3 match no branch here: the critical data and acentric factors above are enough
    // for them.
    if (model == 400) {
      set_batch(pcsaft_entries(1, pcsaft::METHANE));
      set_batch(pcsaft_entries(2, pcsaft::WATER_2B));
    } else if (model == 1 || model == 11) {
      // b0 (cm3/mol), Gamma = a0/(R b0) (K), c1; water 4C.
      set_batch({{30, 1, 29.104}, {31, 1, 0.23204 / (R_SI * 2.9104e-5)}, {32, 1, 0.44718}});
      // Methane's Gamma above works out as 0.23204 / (8.314 * 2.9104e-5), about 959 K. Only water
      // gets association entries, which is why the site fraction test expects component 2 in both
      // of its results.
      set_batch(cpa_entries(2, cpa::WATER_4C));
    }
    // Polynomial ideal-gas heat capacities, J/(kmol K).
    const double cp1[] = {19250, 52.13, 0.012, -1.1e-5, 0}, cp2[] = {32240, 1.924, 0.01055, -3.6e-6, 0};
    // The fixture gives the coefficients per kmol, while the tests work per mol. At 400 K methane
    // comes to 19250 + 20852 + 1920 - 704 = 41318 J/(kmol K), or about 41.3 J/(mol K).
    set_cp_correlation(1, 100, 5, cp1);
    set_cp_correlation(2, 100, 5, cp2);
    // Set-up must follow the last parameter batch, because a later batch makes the package count
    // as not set up again.
    PREPARE_PACKAGE();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works on a
    // half-prepared package.
    ASSERT_EQ(ISSETUPOK(), 1);
  }
};

// The name generator puts the family into the test name in place of a bare parameter index, so a
// failure tells at once which model it belongs to.
INSTANTIATE_TEST_SUITE_P(Families, PropertyDispatch, ::testing::Values(400, 1, 2, 3, 11),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Model 3 falls to the default. Another number added to the list needs
                           // its own case, since a second "Pr" would be a duplicate name, which
                           // GoogleTest rejects.
                           switch (info.param) {
                             case 400: return std::string("PcSaft");
                             case 1: return std::string("Cpa");
                             case 11: return std::string("Ecpa");
                             case 2: return std::string("Srk");
                             default: return std::string("Pr");
                           }
                         });

using PcSaftDispatch = PropertyDispatch;
// The alias is the same fixture under a second suite name. GoogleTest instantiates by suite name,
// so tests written against the alias run only for the models listed here.
INSTANTIATE_TEST_SUITE_P(Saft, PcSaftDispatch, ::testing::Values(400));
using AssociatingDispatch = PropertyDispatch;
// These are the models whose water carries association sites; SRK and PR have none to report.
INSTANTIATE_TEST_SUITE_P(Associating, AssociatingDispatch, ::testing::Values(400, 1, 11));
using CubicDispatch = PropertyDispatch;
// CPA belongs in this list because its calls are compared with the cubic evaluators as well.
INSTANTIATE_TEST_SUITE_P(Cubic, CubicDispatch, ::testing::Values(1, 2, 3));

// Holds the outputs of one call, with buffers already sized for NC components. The aux slots start
// at -7 so that a slot the library never wrote can be told from one it set to zero.
struct FugacityOut {
  int32_t retroot = 0;
  double Z = 0;
  std::vector<double> lnphi = std::vector<double>(NC), dT = std::vector<double>(NC), dP = std::vector<double>(NC),
                      dn = std::vector<double>(NC * NC), aux = std::vector<double>(16, -7.0);
};

// Wraps the exported FUGACITY, which takes its scalars by address, and returns a fresh result for
// each call. That lets the finite-difference lambdas call it repeatedly without sharing buffers.
// The vector n must hold NC amounts.
FugacityOut fugacity(int jobtype, int reqph, double T, double P, const std::vector<double>& n) {
  FugacityOut o;
  const int32_t nc = NC;
  FUGACITY(&nc, &jobtype, &reqph, &o.retroot, &T, &P, n.data(), &o.Z, o.lnphi.data(), o.dT.data(), o.dP.data(),
           o.dn.data(), o.aux.data());
  return o;
}

TEST_P(PcSaftDispatch, ThePcSaftEvaluatorIsReachedUnchanged) {
  const std::vector<double> n = {0.3, 0.7};
  const FugacityOut o = fugacity(5, 1, 350.0, 50.0, n);
  FugacityOut d;
  // The evaluator takes dn before dT and dP, whereas the export takes dT, dP, dn. Swapping them
  // would still compile, since all three are plain double pointers.
  saft::pcsaft_fugacity(5, 1, 0, NC, 350.0, 50.0, n.data(), d.retroot, d.Z, d.lnphi.data(), d.dn.data(), d.dT.data(),
                        d.dP.data(), d.aux.data());
  // Exact equality is intended: both routes run the same evaluator on the same input, and this
  // family needs no unit conversion that could round differently.
  EXPECT_EQ(o.retroot, d.retroot);
  EXPECT_EQ(o.Z, d.Z);
  for (int i = 0; i < NC; ++i) {
    EXPECT_EQ(o.lnphi[i], d.lnphi[i]);
    EXPECT_EQ(o.dT[i], d.dT[i]);  // true derivatives: passed through
    EXPECT_EQ(o.dP[i], d.dP[i]);
  }
  // jobtype 5 leaves slots 11 to 14 as the caller passed them.
  for (int s = AUX_CP; s <= AUX_JT; ++s) EXPECT_EQ(o.aux[s - 1], -7.0);
}

// Four calls spread over two kinds of counter: by what was evaluated and by which routine was
// entered. Job type 1 and lite flag 0 count as plain evaluations, job type 3 and lite flag 1 as
// derivative evaluations, so each of the four counters rises by 2.
TEST_P(PcSaftDispatch, CountersOfTheTwoRoutines) {
  const std::vector<double> n = {0.5, 0.5};
  FugacityOut o;
  // The evaluation counters are compared as differences from here, while the two call counters
  // below are compared with absolute values and rely on the reset in SetUp.
  const int before_l = lnphi_eval_count, before_d = deriv_eval_count;
  eos_fugacity(1, 0, NC, 300, 10, n.data(), o.retroot, o.Z, o.lnphi.data(), o.dn.data(), o.dT.data(), o.dP.data(),
               o.aux.data());
  eos_fugacity(3, 0, NC, 300, 10, n.data(), o.retroot, o.Z, o.lnphi.data(), o.dn.data(), o.dT.data(), o.dP.data(),
               o.aux.data());
  eos_fugacity_lite(0, 0, 0, NC, 300, 10, n.data(), o.retroot, o.Z, o.lnphi.data(), o.dn.data());
  eos_fugacity_lite(1, 0, 0, NC, 300, 10, n.data(), o.retroot, o.Z, o.lnphi.data(), o.dn.data());
  EXPECT_EQ(lnphi_eval_count - before_l, 2);
  EXPECT_EQ(deriv_eval_count - before_d, 2);
  EXPECT_EQ(eos_fugacity_calls, 2);
  EXPECT_EQ(eos_fugacity_lite_calls, 2);
  // The same counters can be read through the parameter interface under negative codes, and both
  // views must agree.
  EXPECT_EQ(get1(-201), lnphi_eval_count);
  EXPECT_EQ(get1(-202), deriv_eval_count);
}

TEST_P(PropertyDispatch, LiteRoutineAgreesWithTheFullOne) {
  const std::vector<double> n = {0.2, 0.8};
  const FugacityOut full = fugacity(3, 1, 320.0, 100.0, n);
  FugacityOut lite;
  // The lite routine returns no temperature or pressure derivatives and no aux slots, so only the
  // root, Z and the composition derivatives can be compared.
  eos_fugacity_lite(1, 1, 0, NC, 320.0, 100.0, n.data(), lite.retroot, lite.Z, lite.lnphi.data(), lite.dn.data());
  EXPECT_EQ(lite.retroot, full.retroot);
  EXPECT_NEAR(lite.Z, full.Z, 1e-12);
  for (int k = 0; k < NC * NC; ++k) EXPECT_NEAR(lite.dn[k], full.dn[k], 1e-10);
}

// Heat capacities, speed of sound and Joule-Thomson coefficient for any
// total amount: the ideal-gas limits at low pressure, and the Joule-Thomson
// coefficient against the pressure derivative of the residual enthalpy.
TEST_P(PropertyDispatch, DerivedPropertiesForAnyTotalAmount) {
  const double T = 400.0;
  // Heat capacities scale with the total amount, while the speed of sound and the Joule-Thomson
  // coefficient do not. Totals other than 1 expose a missing or doubled normalisation that a total
  // of 1 would hide.
  for (double total : {1.0, 2.5, 0.01}) {
    SCOPED_TRACE("total amount " + std::to_string(total));
    const std::vector<double> n = {0.6 * total, 0.4 * total};
    // Ideal-gas limit.
    const FugacityOut low = fugacity(6, -1, T, 1e-4, n);
    // Sums the ideal heat capacity in J/K and the mass in g for the whole amount. For a total of 1
    // this gives 0.6 * 41.32 + 0.4 * 34.47 = 38.58 J/K and 16.83 g.
    double cp_ideal = 0, mass = 0;
    for (int i = 1; i <= NC; ++i) {
      double c = 0;
      ideal_gas_cp(i, T, c);
      cp_ideal += n[static_cast<size_t>(i - 1)] * c;
      mass += n[static_cast<size_t>(i - 1)] * component(i).molar_mass;
    }
    EXPECT_NEAR(low.aux[AUX_CP - 1], cp_ideal, 1e-4 * cp_ideal);
    // The ideal-gas relation Cp - Cv = n R. At 1e-4 bar the residual parts are small enough for
    // the relative tolerance of 1e-4.
    EXPECT_NEAR(low.aux[AUX_CP - 1] - low.aux[AUX_CV - 1], total * R_SI, 1e-4 * total * R_SI);
    const double gamma = cp_ideal / (cp_ideal - total * R_SI);
    // The mass is divided by the total and turned from g/mol into kg/mol, so the result is in m/s.
    // With gamma = 38.58 / 30.26 = 1.275 it is about 502 m/s, whatever the total amount.
    const double w_ideal = std::sqrt(gamma * R_SI * T / (mass / total * 1e-3));
    EXPECT_NEAR(low.aux[AUX_SOS - 1], w_ideal, 1e-4 * w_ideal);

    // Joule-Thomson: mu = -(dH/dP)_T / Cp with H_res = HR R T.
    const double P = 30.0;
    const FugacityOut o = fugacity(6, -1, T, P, n);
    // The HR slot is the residual enthalpy over R T, so the factor restores joules. The residual
    // part is enough for a pressure derivative because the ideal-gas enthalpy does not depend on
    // pressure.
    auto h_res = [&](double p) { return fugacity(5, -1, T, p, n).aux[AUX_HR - 1] * R_SI * T; };  // J
    const double dHdP = central_difference(h_res, P, 1e-3 * P);  // J/bar
    // J/bar divided by J/K leaves K/bar, the unit expected in the JT slot.
    const double mu = -dHdP / o.aux[AUX_CP - 1];
    expect_derivative(o.aux[AUX_JT - 1], mu, 1e-6, 1e-12, "Joule-Thomson coefficient");
    // Cp against the temperature derivative of the total enthalpy.
    auto h_total = [&](double t) {
      double h = fugacity(5, -1, t, P, n).aux[AUX_HR - 1] * R_SI * t;
      for (int i = 1; i <= NC; ++i) {
        // Ideal-gas enthalpy of the polynomial, integrated from 0.
        const auto& c = component(i).cp.coef;
        // The 1e-3 turns the per-kmol coefficients into per-mol values. The integral stops at the
        // fourth coefficient, which is exact here because the fixture sets the fifth to 0.
        h += n[static_cast<size_t>(i - 1)] * 1e-3 *
             (c[0] * t + c[1] * t * t / 2 + c[2] * t * t * t / 3 + c[3] * std::pow(t, 4) / 4);
      }
      return h;
    };
    expect_derivative(o.aux[AUX_CP - 1], central_difference(h_total, T, 1e-3 * T), 1e-6, 1e-10, "Cp");
  }
}

TEST_P(PropertyDispatch, NoHeatCapacityDataGivesZeroDerivedSlots) {
  // Writes straight into the component records, which leaves the package set up; going through the
  // parameter interface would call for a new set-up.
  for (int i = 1; i <= NC; ++i) component(i).cp = PropertyCorrelation{};
  component(1).cp.form = 2;  // a polynomial of zeros
  component(2).cp.form = 2;
  const FugacityOut o = fugacity(6, 1, 300, 10, {0.5, 0.5});
  // Zero rather than -7 shows that the slots were written, and that no division by a vanishing
  // heat capacity reached the caller as NaN or infinity.
  for (int s = AUX_CP; s <= AUX_JT; ++s) EXPECT_EQ(o.aux[s - 1], 0.0);
}

TEST_P(PropertyDispatch, HelmholtzRoutesAgreeWithTheFugacityRoute) {
  const double T = 330.0, P = 80.0;
  const std::vector<double> n = {0.25, 0.75};
  const FugacityOut o = fugacity(3, 1, T, P, n);
  // V = Z n R T / P in cm3, the volume at which the volume route must find the same state. Without
  // Z it would be 83.14 * 330 / 80, about 343 cm3.
  const double V = o.Z * (n[0] + n[1]) * R_CM3_BAR * T / P;
  double p_rt = 0;
  std::vector<double> lnf(NC), dlnfdn(NC * NC);
  eos_tv_fugacity(1, NC, T, V, n.data(), p_rt, lnf.data(), dlnfdn.data());
  // The volume route returns pressure over R T, here 80 / (83.14 * 330), about 0.00292 mol/cm3.
  EXPECT_NEAR(p_rt, P / (R_CM3_BAR * T), 1e-9 * p_rt);
  for (int i = 0; i < NC; ++i) {
    const double x = n[static_cast<size_t>(i)] / (n[0] + n[1]);
    // ln f = ln(x P) + ln phi with P in bar, which links the fugacities of the volume route to the
    // coefficients of the pressure route.
    EXPECT_NEAR(lnf[static_cast<size_t>(i)], std::log(x * P) + o.lnphi[static_cast<size_t>(i)], 1e-8);
  }
  // Total = ideal + residual.
  double F, FV, FT, FVV, FVT, FTT, iF, iFV, iFT, iFVV, iFVT = 99, iFTT, rF, rFV, rFT, rFVV, rFVT, rFTT;
  std::vector<double> FN(NC), FVN(NC), FTN(NC), FNN(NC * NC), iFN(NC), iFVN(NC), iFTN(NC), iFNN(NC * NC), rFN(NC),
      rFVN(NC), rFTN(NC), rFNN(NC * NC);
  eos_helmholtz_total(3, NC, T, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(), FNN.data());
  ideal_gas_helmholtz(NC, T, V, n.data(), iF, iFV, iFT, iFN.data(), iFVV, iFVT, iFTT, iFVN.data(), iFTN.data(),
                      iFNN.data());
  eos_helmholtz(3, NC, T, V, n.data(), rF, rFV, rFT, rFN.data(), rFVV, rFVT, rFTT, rFVN.data(), rFTN.data(),
                rFNN.data());
  EXPECT_EQ(iFVT, 99);  // not written by the ideal part
  EXPECT_NEAR(F, iF + rF, 1e-12);
  EXPECT_NEAR(FV, iFV + rFV, 1e-15);
  EXPECT_NEAR(FTT, iFTT + rFTT, 1e-15);
  // In the ideal part T and V stand in separate logarithms, so its mixed derivative is zero. The
  // total must therefore equal the residual value exactly, not just closely.
  EXPECT_EQ(FVT, rFVT);
  for (int k = 0; k < NC * NC; ++k) EXPECT_NEAR(FNN[k], iFNN[k] + rFNN[k], 1e-10);
}

TEST_P(PcSaftDispatch, IdealGasHelmholtzOfOneBar) {
  // This volume gives n R T / V = 1 bar, so the logarithm in F = n (ln(n R T / V) - 1) vanishes.
  // That leaves F = -1, dF/dn = 0, dF/dV = -n / V and dF/dT = n / T.
  const double n = 1.0, T = 300.0, V = 300.0 * R_CM3_BAR;
  double F, FV, FT, FN, FVV, FVT = 0, FTT, FVN, FTN, FNN;
  ideal_gas_helmholtz(1, T, V, &n, F, FV, FT, &FN, FVV, FVT, FTT, &FVN, &FTN, &FNN);
  EXPECT_NEAR(F, -1.0, 1e-15);
  EXPECT_NEAR(FN, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(FV, -1.0 / V);
  EXPECT_DOUBLE_EQ(FT, 1.0 / 300.0);
  EXPECT_DOUBLE_EQ(FNN, 1.0);
}

TEST_P(PcSaftDispatch, CountersOfTheVolumeRoutes) {
  const std::vector<double> n = {0.5, 0.5};
  double F, FV, FT, FVV, FVT, FTT, p;
  std::vector<double> a(NC), b(NC), c(NC), m(NC * NC);
  // Order 0 raises the first counter; orders 1, 2 and 3 raise the second. The counts are absolute,
  // so they depend on the reset in SetUp.
  for (int order : {1, 0, 2, 3})
    eos_helmholtz_total(order, NC, 300, 1e4, n.data(), F, FV, FT, a.data(), FVV, FVT, FTT, b.data(), c.data(), m.data());
  EXPECT_EQ(tv_eval_count_0, 1);
  EXPECT_EQ(tv_eval_count_1, 3);
  // Flags 0 and -1 both count as evaluations without derivatives, taking the first counter from 1
  // to 3. Flag 1 takes the second from 3 to 4.
  for (int flag : {0, -1, 1}) eos_tv_fugacity(flag, NC, 300, 1e4, n.data(), p, a.data(), m.data());
  EXPECT_EQ(tv_eval_count_0, 3);
  EXPECT_EQ(tv_eval_count_1, 4);
}

TEST_P(PropertyDispatch, TermSlotsAddUpToTheTotal) {
  const int32_t nc = NC;
  const double T = 310, V = 40.0;
  const std::vector<double> n = {0.3, 0.7};
  double F, FV, FT, FVV, FVT, FTT;
  std::vector<double> FN(NC), FVN(NC), FTN(NC), FNN(NC * NC), aux(16);
  RESIDFREE(&nc, &T, &V, n.data(), &F, &FV, &FT, FN.data(), &FVV, &FVT, &FTT, FVN.data(), FTN.data(), FNN.data(),
            aux.data());
  // Each quantity has five term slots. Vector and matrix quantities are stored term after term, so
  // entry i of term t in tFN sits at i + t * NC.
  std::vector<double> tF(5), tFV(5), tFT(5), tFVV(5), tFVT(5), tFTT(5), tFN(NC * 5), tFVN(NC * 5), tFTN(NC * 5),
      tFNN(NC * NC * 5);
  HELMHOLTZTERMS(&nc, &T, &V, n.data(), tF.data(), tFV.data(), tFT.data(), tFN.data(), tFVV.data(), tFVT.data(),
                 tFTT.data(), tFVN.data(), tFTN.data(), tFNN.data());
  double sF = 0, sFV = 0, sFTT = 0, sFN1 = 0;
  for (int t = 0; t < 5; ++t) {
    sF += tF[t];
    sFV += tFV[t];
    sFTT += tFTT[t];
    // Sums the water entry, index 1 of each block of NC, to check the stride between terms as well
    // as the values.
    sFN1 += tFN[1 + t * NC];
  }
  EXPECT_NEAR(sF, F, 1e-12 * std::abs(F));
  EXPECT_NEAR(sFV, FV, 1e-12 * std::abs(FV));
  EXPECT_NEAR(sFTT, FTT, 1e-12 * std::abs(FTT));
  EXPECT_NEAR(sFN1, FN[1], 1e-12 * std::abs(FN[1]));
}

TEST_P(AssociatingDispatch, SiteFractionsByPressureAndByVolumeAgree) {
  ASSERT_EQ(get1(60), 2);  // water: two site groups (2B in PC-SAFT, 4C in CPA)
  const int32_t nc = NC, liquid = 1, by_volume = 2;
  const double T = 360, P = 20;
  const std::vector<double> n = {0.1, 0.9};
  int32_t idx[2], sign[2], idx2[2], sign2[2];
  double frac[2], frac2[2];
  // The fourth argument is read according to the first: a pressure in bar for mode 1, a volume in
  // cm3 for mode 2.
  UNBONDED(&liquid, &nc, &T, &P, n.data(), idx, sign, frac);
  const FugacityOut o = fugacity(1, 1, T, P, n);
  // The amounts add up to 1, so no factor for the total is needed here.
  const double V = o.Z * R_CM3_BAR * T / P;
  UNBONDED(&by_volume, &nc, &T, &V, n.data(), idx2, sign2, frac2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(idx[k], 2);
    EXPECT_EQ(idx2[k], 2);
    // Both modes must list the site groups in the same order, or the fractions compared below
    // would belong to different groups.
    EXPECT_EQ(sign[k], sign2[k]);
    EXPECT_GT(frac[k], 0.0);
    EXPECT_LT(frac[k], 1.0);
    EXPECT_NEAR(frac[k], frac2[k], 1e-8);
  }
  EXPECT_NE(sign[0], sign[1]);
}

TEST_P(PcSaftDispatch, WilsonKValues) {
  std::vector<double> lnK(NC);
  // With T and P at methane's critical point both ln(Pc / P) and 1 - Tc / T are zero. The count of
  // 1 restricts the call to the first component.
  wilson_lnk(190.56, 45.99, 1, lnK.data());  // at the critical point lnK = 0
  EXPECT_NEAR(lnK[0], 0.0, 1e-15);
  wilson_lnk(300, 10, NC, lnK.data());
  // The factor 1.3443 is 1 plus water's acentric factor. The terms are 3.09 - 8.36, so ln K is
  // about -5.26 and water stays mostly in the liquid; methane below gets 1.53 + 1.98 = 3.51.
  EXPECT_NEAR(lnK[1], std::log(220.64 / 10) + 5.373 * 1.3443 * (1 - 647.1 / 300), 1e-12);
  EXPECT_NEAR(lnK[0], std::log(45.99 / 10) + 5.373 * 1.0115 * (1 - 190.56 / 300), 1e-12);
}

TEST_P(PcSaftDispatch, PropertyTraceRecords) {
  const std::vector<double> n = {0.4, 0.6};
  property_trace_on = 1;
  FugacityOut o = fugacity(4, 1, 300, 10, n);
  // The lite call is traced too. With its derivative flag set it appears in the trace as job type
  // 3.
  eos_fugacity_lite(1, 1, 0, NC, 300, 10, n.data(), o.retroot, o.Z, o.lnphi.data(), o.dn.data());
  property_trace_on = 0;
  fugacity(4, 1, 300, 10, n);  // not traced
  const std::string text = read_file("ppkg.dat");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // Each traced call writes a header, its values, a column header and one row per component: 3 + 2
  // = 5 lines. Two traced calls make 10, so the untraced third call added nothing.
  ASSERT_EQ(lines.size(), 2u * (3 + NC));
  EXPECT_EQ(lines[0], "   jobtype     reqph      T(K)          P(bar)           ZFact   retroot");
  EXPECT_EQ(lines[1].substr(0, 30), "         4         1   300.000");
  EXPECT_EQ(lines[2], "            Feed           lnphi        dlnphidP        dlnphidT        dlnphidn");
  // Columns are 16 characters wide: feed, ln phi, dP, dT and NC composition derivatives make 96.
  // The lite rows lack dP and dT and come to 64.
  EXPECT_EQ(lines[3].size(), 16u * (4 + NC));
  EXPECT_EQ(lines[3].substr(0, 16), "      0.40000000");
  EXPECT_EQ(lines[6].substr(0, 20), "         3         1");
  EXPECT_EQ(lines[7], "            Feed           lnphi        dlnphidn");
  EXPECT_EQ(lines[8].size(), 16u * (2 + NC));
  EXPECT_NE(lines[8].find("E"), std::string::npos);
}

// The cubic evaluators work in Pa and m3 and return T and P multiples of the
// derivatives; the family's row converts both ways, for what the job type
// wrote only.
TEST_P(CubicDispatch, UnitsOfTheCubicFamily) {
  const std::vector<double> n = {0.3, 0.7};
  const double T = 350.0, P = 50.0;
  const FugacityOut o = fugacity(4, 1, T, P, n);
  FugacityOut d;
  // 50 bar is passed as 5e6 Pa.
  cubic::cubic_fugacity(4, 1, T, 1e5 * P, n.data(), d.retroot, d.Z, d.lnphi.data(), d.dn.data(), d.dT.data(),
                        d.dP.data(), d.aux.data());
  EXPECT_EQ(o.Z, d.Z);
  for (int i = 0; i < NC; ++i) {
    // The evaluator returns T times the temperature derivative and P times the pressure
    // derivative. The latter has no pressure unit, so dividing it by P in bar gives the derivative
    // per bar directly.
    EXPECT_DOUBLE_EQ(o.dT[i], d.dT[i] / T);
    EXPECT_DOUBLE_EQ(o.dP[i], d.dP[i] / P);
  }
  // Arrays a job type does not compute are left as the caller passed them.
  FugacityOut c;
  // Marker values for arrays that job type 1 does not compute. An unconditional conversion would
  // turn them into 1/350 and 1/50.
  c.dT.assign(NC, 1.0);
  c.dP.assign(NC, 1.0);
  const int32_t nc = NC, jobtype = 1, reqph = 1;
  FUGACITY(&nc, &jobtype, &reqph, &c.retroot, &T, &P, n.data(), &c.Z, c.lnphi.data(), c.dT.data(), c.dP.data(),
           c.dn.data(), c.aux.data());
  EXPECT_EQ(c.dT[0], 1.0);
  EXPECT_EQ(c.dP[1], 1.0);
  // Volumes: cm3 at the dispatch, m3 at the evaluator.
  const double V = 1000.0;
  double F, FV, FT, FVV, FVT, FTT, eF, eFV, eFT, eFVV, eFVT, eFTT;
  std::vector<double> FN(NC), FVN(NC), FTN(NC), FNN(NC * NC), eFN(NC), eFVN(NC), eFTN(NC), eFNN(NC * NC);
  eos_helmholtz(3, NC, T, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(), FNN.data());
  // 1000 cm3 is passed as 1e-3 m3. Each derivative with respect to volume brings a factor 1e-6, so
  // FVV needs 1e-12, while F and FTT need none and must match exactly.
  cubic::cubic_helmholtz(3, T, 1e-3, n.data(), eF, eFV, eFT, eFN.data(), eFVV, eFVT, eFTT, eFVN.data(), eFTN.data(),
                         eFNN.data());
  EXPECT_EQ(F, eF);
  EXPECT_DOUBLE_EQ(FV, eFV * 1e-6);
  EXPECT_DOUBLE_EQ(FVV, eFVV * 1e-12);
  EXPECT_DOUBLE_EQ(FVT, eFVT * 1e-6);
  EXPECT_DOUBLE_EQ(FVN[1], eFVN[1] * 1e-6);
  EXPECT_EQ(FTT, eFTT);
}

// Derivatives that the exports return, against finite differences of the
// exports themselves (bar and K at the boundary).
TEST_P(PropertyDispatch, TemperatureAndPressureDerivativesAtTheBoundary) {
  const std::vector<double> n = {0.4, 0.6};
  for (auto [T, P, reqph] : {std::tuple{300.0, 60.0, 1}, std::tuple{420.0, 5.0, -1}}) {
    const FugacityOut o = fugacity(4, reqph, T, P, n);
    // A state without a clean root would make the differences below meaningless, so the test stops
    // here.
    ASSERT_EQ(std::abs(o.retroot), 1);
    for (int i = 0; i < NC; ++i) {
      auto lnphi_T = [&](double t) { return fugacity(1, reqph, t, P, n).lnphi[static_cast<size_t>(i)]; };
      auto lnphi_P = [&](double p) { return fugacity(1, reqph, T, p, n).lnphi[static_cast<size_t>(i)]; };
      // The steps are relative: 0.3 K at 300 K, and 0.06 bar at 60 bar. Each shifted call asks for
      // the same phase, so that both sides of the difference stay on one branch.
      expect_derivative(o.dT[i], central_difference(lnphi_T, T, 1e-3 * T), 1e-6, 1e-10, "dlnphidT");
      expect_derivative(o.dP[i], central_difference(lnphi_P, P, 1e-3 * P), 1e-6, 1e-10, "dlnphidP");
    }
  }
}

// ---- guards of the exports ----

TEST_P(PropertyDispatch, ExportsRefuseAPackageThatIsNotSetUp) {
  set1(16, 1, 191.0);  // a parameter batch: the package must be set up again
  ASSERT_EQ(ISSETUPOK(), 0);
  const FugacityOut o = fugacity(3, 1, 300, 10, {0.5, 0.5});
  EXPECT_EQ(o.retroot, 0);
  EXPECT_TRUE(std::isnan(o.Z));
  EXPECT_TRUE(std::isnan(o.lnphi[0]));
  // The last entry of the 2 by 2 matrix, to see that the NaN fill reaches its end.
  EXPECT_TRUE(std::isnan(o.dn[3]));
}

TEST_P(PropertyDispatch, ExportsRefuseAWrongComponentCount) {
  const int32_t three = 3, jobtype = 1, reqph = 1;
  int32_t retroot = 5;
  const double T = 300, P = 10, n[3] = {0.2, 0.3, 0.5};
  // The buffers are large enough for three components, so an unwanted write would land inside them
  // and show up as a changed value instead of corrupting memory.
  double Z = 1, lnphi[3] = {1, 1, 1}, dT[3], dP[3], dn[9], aux[16];
  FUGACITY(&three, &jobtype, &reqph, &retroot, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
  EXPECT_EQ(retroot, 0);
  EXPECT_TRUE(std::isnan(Z));
  // A count that is not the package's sizes no write.
  for (double v : lnphi) EXPECT_EQ(v, 1.0);
  // The package is still usable afterwards.
  const FugacityOut o = fugacity(1, 1, 300, 10, {0.5, 0.5});
  EXPECT_EQ(o.retroot, 1);
  EXPECT_TRUE(std::isfinite(o.lnphi[0]));
}

using PropertyDispatchModels = LibraryTest;

TEST_F(PropertyDispatchModels, EveryModelNumberOfTheSaftFamilySetsUp) {
  reset_library_state();
  // One component is enough here: component count, three SAFT parameters and the critical data of
  // methane.
  set_batch({{0, 0, 600}, {10, 0, 1}, {50, 1, 1}, {51, 1, 3e-8}, {52, 1, 150}});
  set_batch(critical_entries(1, critical::METHANE));
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1);
  // The checks above are not fatal, so this reset runs even when set-up failed and leaves no
  // package behind.
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
