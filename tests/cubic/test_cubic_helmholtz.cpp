// The Helmholtz evaluators of SRK, PR and CPA: every derivative against a
// finite difference of the quantity it differentiates, Euler homogeneity, the
// per-term split and the order levels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cubic/cubic_family.hpp"
#include "cubic_cases.hpp"
#include "finite_difference.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

// A point at which the Helmholtz evaluator is called directly. V is the total volume for the
// amounts in n, not a molar one, so scaling n at fixed V changes the density.
struct HelmholtzState {
  double T, V;
  std::vector<double> n;
};

// Loads the package of the case and turns its T and P into volumes, because the Helmholtz
// functions take (T, V, n) while the shared cases are given in (T, P, n). The evaluator reads the
// loaded package from library state, so it must stay loaded until TearDown.
class HelmholtzIdentities : public LibraryTestWithParam<CubicCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_cubic_package(GetParam().pkg));
    const CubicCase& c = GetParam();
    const FugacityResult r = run_fugacity(1, c.reqph, c.T, c.P, c.n);
    // A failed root has no usable Z to build a volume from. A fatal failure in SetUp also makes
    // GoogleTest skip the test body, so no test runs with an empty list of states.
    ASSERT_NE(r.retroot, 0);
    const double V = root_volume(r, c.T, c.P, c.n);
    // The root volume, and a state three times as dilute.
    states = {{c.T, V, c.n}, {c.T, 3.0 * V, c.n}};
  }
  void TearDown() override { unload_cubic_package(); }
  std::vector<HelmholtzState> states;
};

// Works up one order at a time: FV, FT and FN are checked against differences of F, then the
// second derivatives against differences of those analytic first derivatives. Differencing F twice
// would lose far more digits to rounding.
TEST_P(HelmholtzIdentities, DerivativesMatchFiniteDifferences) {
  for (const HelmholtzState& s : states) {
    SCOPED_TRACE("V = " + std::to_string(s.V));
    const size_t nc = s.n.size();
    const double nt = total(s.n);
    const double T = s.T, V = s.V;
    const HelmholtzResult h = run_helmholtz(3, T, V, s.n);
    // Both helpers run at order 3, the level that fills all outputs, so any analytic quantity can
    // be picked from the result and differenced.
    auto at_V = [&](double x) { return run_helmholtz(3, T, x, s.n); };
    auto at_T = [&](double x) { return run_helmholtz(3, x, V, s.n); };
    const double hV = 1e-4 * V, hT = 1e-4 * T;
    // F grows with the amount of substance, so the absolute tolerance does too: nt = 2 gives a =
    // 2e-8. Each check divides it by the variables of its derivative, a / V for FV and a / (V * V)
    // for FVV, which keeps the tolerance in the units of the value tested.
    const double rel = 1e-6, a = 1e-8 * nt;
    expect_derivative(h.FV, central_difference([&](double x) { return at_V(x).F; }, V, hV), rel, a / V, "FV");
    expect_derivative(h.FVV, central_difference([&](double x) { return at_V(x).FV; }, V, hV), rel, a / (V * V), "FVV");
    expect_derivative(h.FT, central_difference([&](double x) { return at_T(x).F; }, T, hT), rel, a / T, "FT");
    expect_derivative(h.FTT, central_difference([&](double x) { return at_T(x).FT; }, T, hT), rel, a / (T * T), "FTT");
    expect_derivative(h.FVT, central_difference([&](double x) { return at_T(x).FV; }, T, hT), rel, a / (V * T), "FVT");
    for (size_t i = 0; i < nc; ++i) {
      // Changes one amount with T, V and the other amounts held fixed, so the total changes as
      // well. These are derivatives by amount, not by mole fraction.
      auto at_n = [&](double x) {
        std::vector<double> m = s.n;
        m[i] = x;
        return run_helmholtz(3, T, V, m);
      };
      // The step is relative, 3e-5 for an amount of 0.3. A zero amount would give a zero step, so
      // the cases need every amount to be positive.
      const double hn = 1e-4 * s.n[i];
      expect_derivative(h.FN[i], central_difference([&](double x) { return at_n(x).F; }, s.n[i], hn), rel, 1e-8,
                        label("FN", i + 1));
      expect_derivative(h.FVN[i], central_difference([&](double x) { return at_n(x).FV; }, s.n[i], hn), rel, 1e-8 / V,
                        label("FVN", i + 1));
      expect_derivative(h.FTN[i], central_difference([&](double x) { return at_n(x).FT; }, s.n[i], hn), rel, 1e-8 / T,
                        label("FTN", i + 1));
      for (size_t j = 0; j < nc; ++j)
        expect_derivative(h.FNN[j + i * nc], central_difference([&](double x) { return at_n(x).FN[j]; }, s.n[i], hn),
                          rel, 1e-8 / nt, label("FNN", i + 1, j + 1));
    }
  }
}

// Uses Euler's theorem: V times the volume derivative plus the sum of n_i times the amount
// derivatives gives the degree times the function. That is F for F itself and zero for FV and FN.
// No difference step is involved, so the tolerances can be much tighter than in the derivative
// test.
TEST_P(HelmholtzIdentities, EulerHomogeneityInAmountsAndVolume) {
  // F, FT are homogeneous of degree 1 in (n, V); FV, FN of degree 0.
  for (const HelmholtzState& s : states) {
    const size_t nc = s.n.size();
    const HelmholtzResult h = run_helmholtz(3, s.T, s.V, s.n);
    double f = s.V * h.FV, ft = s.V * h.FVT, fv = s.V * h.FVV;
    // The sums for FV and FN should cancel to zero, which leaves no result to measure an error
    // against. The scales add up the magnitudes of the terms, so the tolerance follows the
    // rounding of what cancels.
    double scale_f = std::abs(f), scale_fv = std::abs(fv);
    for (size_t i = 0; i < nc; ++i) {
      f += s.n[i] * h.FN[i];
      ft += s.n[i] * h.FTN[i];
      fv += s.n[i] * h.FVN[i];
      scale_f += std::abs(s.n[i] * h.FN[i]);
      scale_fv += std::abs(s.n[i] * h.FVN[i]);
      double fn = s.V * h.FVN[i], scale_fn = std::abs(fn);
      for (size_t j = 0; j < nc; ++j) {
        fn += s.n[j] * h.FNN[i + j * nc];
        scale_fn += std::abs(s.n[j] * h.FNN[i + j * nc]);
      }
      EXPECT_NEAR(fn, 0.0, 1e-11 * scale_fn) << "FN " << i + 1;
    }
    EXPECT_NEAR(f, h.F, 1e-11 * (scale_f + std::abs(h.F))) << "F";
    EXPECT_NEAR(ft, h.FT, 1e-11 * (std::abs(ft) + std::abs(h.FT)) + 1e-14) << "FT";
    EXPECT_NEAR(fv, 0.0, 1e-11 * scale_fv) << "FV";
    // Scaling the system scales F.
    std::vector<double> m = s.n;
    // Amounts and volume grow by the same factor at constant T, so density and composition stay as
    // they were. Amounts 0.3 and 0.7 become 0.75 and 1.75, and F must become 2.5 times as large.
    for (double& v : m) v *= 2.5;
    EXPECT_NEAR(run_helmholtz(1, s.T, 2.5 * s.V, m).F, 2.5 * h.F, 1e-10 * std::abs(h.F) + 1e-14);
  }
}

TEST_P(HelmholtzIdentities, TermSlotsSumToTheTotal) {
  for (const HelmholtzState& s : states) {
    const size_t nc = s.n.size();
    // Filling the arrays with a nonzero mark makes an unwritten slot fail the zero checks below,
    // which arrays starting at zero would hide.
    const double mark = 777.0;
    std::vector<double> F(5, mark), FV(5, mark), FT(5, mark), FVV(5, mark), FVT(5, mark), FTT(5, mark);
    std::vector<double> FN(nc * 5, mark), FVN(nc * 5, mark), FTN(nc * 5, mark), FNN(nc * nc * 5, mark);
    cubic::cubic_helmholtz_terms(s.T, s.V, s.n.data(), F.data(), FV.data(), FT.data(), FN.data(), FVV.data(),
                                 FVT.data(), FTT.data(), FVN.data(), FTN.data(), FNN.data());
    const HelmholtzResult h = run_helmholtz(3, s.T, s.V, s.n);
    // The two terms may have opposite signs and nearly cancel, so the tolerance is relative to
    // their magnitudes and not to the total.
    auto sum_close = [](double a, double b, double total) {
      EXPECT_NEAR(a + b, total, 1e-12 * (std::abs(a) + std::abs(b)) + 1e-300);
    };
    sum_close(F[0], F[1], h.F);
    sum_close(FV[0], FV[1], h.FV);
    sum_close(FT[0], FT[1], h.FT);
    sum_close(FVV[0], FVV[1], h.FVV);
    sum_close(FVT[0], FVT[1], h.FVT);
    sum_close(FTT[0], FTT[1], h.FTT);
    for (size_t i = 0; i < nc; ++i) {
      // Slots follow one another in blocks of nc for vectors and nc * nc for matrices. With two
      // species the second slot of FN starts at index 2 and that of FNN at index 4.
      sum_close(FN[i], FN[i + nc], h.FN[i]);
      sum_close(FVN[i], FVN[i + nc], h.FVN[i]);
      sum_close(FTN[i], FTN[i + nc], h.FTN[i]);
    }
    for (size_t k = 0; k < nc * nc; ++k) sum_close(FNN[k], FNN[k + nc * nc], h.FNN[k]);
    // This family has no terms for slots 3 to 5: they are zero.
    for (size_t t = 2; t < 5; ++t) {
      EXPECT_EQ(F[t], 0.0);
      EXPECT_EQ(FV[t], 0.0);
      EXPECT_EQ(FTT[t], 0.0);
      for (size_t i = 0; i < nc; ++i) EXPECT_EQ(FN[i + t * nc], 0.0);
      for (size_t k = 0; k < nc * nc; ++k) EXPECT_EQ(FNN[k + t * nc * nc], 0.0);
    }
    // Without association sites the second slot must be exactly zero. The sum check alone would
    // still pass if a part of the first term were booked in the second slot.
    if (cubic::cpa_site_count == 0) {
      EXPECT_EQ(F[1], 0.0);
      EXPECT_EQ(FV[1], 0.0);
      EXPECT_EQ(FT[1], 0.0);
      for (size_t i = 0; i < nc; ++i) EXPECT_EQ(FN[i + nc], 0.0);
    }
  }
}

// Each output is filled with a mark before the call. Outputs that belong to the order must equal
// those of the full evaluation, and the others checked here must still hold the mark.
TEST_P(HelmholtzIdentities, OrderLevelsWriteTheirOutputsOnly) {
  const HelmholtzState& s = states[0];
  const size_t nc = s.n.size();
  const HelmholtzResult full = run_helmholtz(3, s.T, s.V, s.n);
  const double mark = -999.0;
  for (int order : {0, 1, 2, 3, 7, -1}) {
    SCOPED_TRACE("order " + std::to_string(order));
    HelmholtzResult h;
    h.F = h.FV = h.FT = h.FVV = h.FVT = h.FTT = mark;
    h.FN.assign(nc, mark);
    h.FVN.assign(nc, mark);
    h.FTN.assign(nc, mark);
    h.FNN.assign(nc * nc, mark);
    cubic::cubic_helmholtz(order, s.T, s.V, s.n.data(), h.F, h.FV, h.FT, h.FN.data(), h.FVV, h.FVT, h.FTT, h.FVN.data(),
                           h.FTN.data(), h.FNN.data());
    // Order 0 gives FV and FVV, order 1 adds F and FN, order 2 adds FVN, and order 3 adds the
    // temperature derivatives. Values outside 0 to 2 count as 3, so 7 and -1 both expect the full
    // set.
    const int level = (order >= 0 && order <= 2) ? order : 3;
    EXPECT_DOUBLE_EQ(h.FV, full.FV);
    EXPECT_DOUBLE_EQ(h.FVV, full.FVV);
    if (level >= 1)
      EXPECT_DOUBLE_EQ(h.F, full.F);
    else
      EXPECT_EQ(h.F, mark);
    if (level >= 3)
      EXPECT_DOUBLE_EQ(h.FT, full.FT);
    else
      EXPECT_EQ(h.FT, mark);
    if (level >= 3)
      EXPECT_DOUBLE_EQ(h.FTT, full.FTT);
    else
      EXPECT_EQ(h.FTT, mark);
    for (size_t i = 0; i < nc; ++i) {
      if (level >= 1)
        EXPECT_DOUBLE_EQ(h.FN[i], full.FN[i]);
      else
        EXPECT_EQ(h.FN[i], mark);
      if (level >= 2)
        EXPECT_DOUBLE_EQ(h.FVN[i], full.FVN[i]);
      else
        EXPECT_EQ(h.FVN[i], mark);
      if (level >= 3)
        EXPECT_DOUBLE_EQ(h.FTN[i], full.FTN[i]);
      else
        EXPECT_EQ(h.FTN[i], mark);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(States, HelmholtzIdentities, ::testing::ValuesIn(cubic_identity_cases()),
                         [](const auto& info) { return info.param.name; });

using HelmholtzGuard = LibraryTest;

// A volume not above the co-volume cannot be evaluated: status 1 and NaN in
// every output of the order (no sentinel value); the outputs beyond the
// order are left alone.
TEST_F(HelmholtzGuard, VolumeBelowTheCoVolumeGivesNaNAndAStatus) {
  const CubicCase c = cubic_case("cpa_methanol_water_cr1");
  ASSERT_TRUE(load_cubic_package(c.pkg));
  double B = 0.0;
  // The co-volume of the mixture is linear in the amounts, so B is a total volume and compares
  // directly with V. The b values belong to the loaded package and can be read only after loading
  // it.
  for (size_t i = 0; i < c.n.size(); ++i) B += cubic::cubic_b[i] * c.n[i];
  const size_t nc = c.n.size();
  for (int order : {0, 3}) {
    // The limit itself is included: V equal to B must be refused just like a smaller or a negative
    // volume.
    for (double V : {0.999 * B, B, -1e-3}) {
      const double mark = 5.0;
      double F = mark, FV = mark, FT = mark, FVV = mark, FVT = mark, FTT = mark;
      std::vector<double> FN(nc, mark), FVN(nc, mark), FTN(nc, mark), FNN(nc * nc, mark);
      EXPECT_EQ(cubic::cubic_helmholtz(order, c.T, V, c.n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(),
                                       FTN.data(), FNN.data()),
                1);
      EXPECT_TRUE(std::isnan(FV) && std::isnan(FVV));
      // At order 0 only the volume derivatives belong to the call, so F, FTT and FNN must keep
      // their mark instead of turning into NaN.
      if (order == 0) {
        EXPECT_EQ(F, mark);
        EXPECT_EQ(FTT, mark);
        for (double v : FNN) EXPECT_EQ(v, mark);
        continue;
      }
      for (double v : {F, FT, FVT, FTT}) EXPECT_TRUE(std::isnan(v));
      for (const auto* a : {&FN, &FVN, &FTN, &FNN})
        for (double v : *a) EXPECT_TRUE(std::isnan(v));
    }
  }
  // Just above the co-volume everything is finite.
  const HelmholtzResult h = run_helmholtz(3, c.T, 1.01 * B, c.n);
  EXPECT_TRUE(std::isfinite(h.F));
  unload_cubic_package();
}

using HelmholtzAmounts = LibraryTest;

// Covers the composition that the difference tests cannot, since their step is proportional to the
// amount. The volume is given directly, so no root search takes part, and only finiteness is
// checked, not values.
TEST_F(HelmholtzAmounts, ASpeciesWithZeroAmountKeepsEveryOutputFinite) {
  const CubicCase c = cubic_case("cpa_five_liquid");
  ASSERT_TRUE(load_cubic_package(c.pkg));
  std::vector<double> n = c.n;
  n[3] = 0.0;
  const HelmholtzResult h = run_helmholtz(3, c.T, 1e-4, n);
  for (double v : {h.F, h.FV, h.FT, h.FVV, h.FVT, h.FTT}) EXPECT_TRUE(std::isfinite(v));
  for (const auto* vec : {&h.FN, &h.FVN, &h.FTN, &h.FNN})
    for (double v : *vec) EXPECT_TRUE(std::isfinite(v));
  unload_cubic_package();
}

}  // namespace
}  // namespace valdrin::testing
