// One shape of answer under every algorithm option (-2 to 5) and start (-1,
// 0): at each state of the table every route returns the default's phases
// in the default's order with the default's types, no more phases than the
// feed has components, no phase that holds a component the feed lacks, phases
// that TANGENTCHECK finds stable at the threshold of code -15 and in which
// the independent judge (tangent_judge.hpp) finds no trial below their
// plane, ln f equal between the phases (by FUGACITY), and the smallest phase
// within 10 % of the amount of the split converged to ln f within 1e-14.
// The rows are states where some route once answered otherwise: two copies
// of one phase, a phase of a component the feed lacks, traces of absent
// components, the phases typed or ordered otherwise, a small phase whose
// amount was not converged, and the default or every route failing where a
// split exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "flash_fixture.hpp"
#include "near_pure_states.hpp"
#include "tangent_judge.hpp"
#include "../stability/stability_fixture.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithmCode = -1, kStartCode = -2;
constexpr int kAlgorithms[] = {-2, -1, 0, 1, 2, 3, 4, 5};

struct ShapeRow {
  std::string name;
  NearPurePackage package;
  double T, P;
  std::vector<double> z;  // mole fractions, in the package's order
  int nfas;
  double smallest = 0.0;  // the converged split's smallest phase (fraction of the feed); 0: not checked
};
void PrintTo(const ShapeRow& r, std::ostream* os) { *os << r.name; }

std::vector<ShapeRow> shape_rows() {
  using enum NearPurePackage;
  return {
      // Option 0 returned four phases, two of them one vapour (1.2e-7 apart).
      {"CPA_three_phases_380K", Cpa, 380.941074922825, 84.53899473414086,
       {0.3742237321978191, 0.23822143664678824, 0.3875548311553925}, 3},
      // Options -2 and 5 returned a third phase, 99.997 % n-decane, of a feed
      // without n-decane; options -1 to 4 failed.
      {"PCSAFT_methane_butane_88K", PcSaft, 88.282333645139161, 0.086301543537782022,
       {0.99999998426910586, 1.57308941293909e-08, 0.0}, 2, 1.2586e-4},
      // Every route left 9.6e-10 n-decane in the liquid of a feed without it.
      {"PR_methane_butane_no_decane_151K", Pr, 151.14298633755877, 9.9771142547471374,
       {0.99999316503177771, 6.8349682222534059e-06, 0.0}, 2},
      // Options -2 and 5 typed both phases vapour and put the liquid first.
      {"PR_liquid_typed_vapour_393K", Pr, 392.9676315684677, 65.21760146658156,
       {0.28825880445188456, 0.6900056407310163, 0.021735554817099222}, 2},
      // Options -2 and 5 returned a liquid with ln f 1.8e-3 apart, unstable
      // by TANGENTCHECK.
      {"PR_methane_decane_166K", Pr, 166.84333783469577, 20.891425138557427,
       {0.9999999969051254, 0.0, 3.0948746189361816e-09}, 2, 3.4777e-6},
      // Small liquids returned at a fraction of their amount.
      {"PR_methane_butane_small_liquid_141K", Pr, 140.6985687268984, 6.4480940352388716,
       {0.99999925633328268, 7.4366671735285152e-07, 0.0}, 2, 4.2310e-11},
      {"PCSAFT_methane_butane_small_liquid_144K", PcSaft, 143.98872343043899, 6.8377674351089581,
       {0.99999637018018228, 3.6298198177448648e-06, 0.0}, 2, 8.8810e-12},
      {"PR_methane_butane_small_liquid_144K", Pr, 143.81260775463062, 7.725349074183816,
       {0.99999955706040022, 4.4293959982139394e-07, 0.0}, 2, 4.0722e-11},
      // Option -1 returned the fixed-structure flash's start, a vapour of 5.4e-17.
      {"CPA_water_butane_small_vapour_308K", Cpa, 307.95622457578702, 0.059215722051148209,
       {0.99999996247739931, 0.0, 3.7522600705348035e-08}, 2, 2.7021e-13},
      // Options 3 and 4 failed where the others split.
      {"PR_methane_decane_default_failed_169K", Pr, 168.57879878961592, 22.161512023261267,
       {0.9999999931099336, 0.0, 6.8900664285177486e-09}, 2, 1.341e-6},
      // Every option failed.
      {"CPA_methane_butane_every_option_failed_148K", Cpa, 148.155991453902, 8.8702470627571657,
       {0.0, 0.99999717933031596, 2.8206696840898178e-06}, 2, 1.849e-11},
      // Every option failed: the feed's trial holds 31 % (20 %) n-decane,
      // the liquid of equilibrium 0.63 % (0.25 %), and liquids between them
      // are unstable on their own (2 % to 6.5 % at 169 K).
      {"PR_methane_decane_every_option_failed_169K", Pr, 169.3392694412489, 22.759273809832322,
       {0.9999999996707872, 0.0, 3.292127821235772e-10}, 2, 3.1541e-8},
      {"PR_methane_decane_every_option_failed_171K", Pr, 170.79310327663123, 24.07469831119351,
       {0.9999999996105459, 0.0, 3.8945413601061567e-10}, 2, 9.9762e-8},
      // Options -2, 0, 3, 4 and 5 failed from start -1: the trial holds
      // 99.95 % n-decane, the liquid of equilibrium 0.095 %, and the vapour
      // keeps 2e-5 of the n-decane, which a mass balance over the liquid
      // leaves to rounding.
      {"PR_methane_decane_liquid_holds_the_trace_167K", Pr, 167.08413233177944, 21.077446974976336,
       {0.9999994112727435, 0.0, 5.8872725655053251e-07}, 2, 6.2035e-4},
      // Near methane's critical point options -1 to 4 (and -2 and 5, further
      // off) left the vapour's n-decane, below 1e-16, out of the equilibrium:
      // ln f of n-decane 5e-4 to 8e-4 apart, the liquid 5 to 12 times too
      // small. The amounts here are of the split converged to ln f within
      // 1e-13 by Newton's method in ln K (amounts by the Rachford-Rice
      // equation), started from the routes' liquids and from the feed's
      // trial: both ends agree to 1e-4.
      {"PR_methane_decane_trace_left_out_168K", Pr, 168.15831259859016, 21.963210635513093,
       {0.99999999999242439, 0.0, 7.5755531863367209e-12}, 2, 4.0127e-2},
      {"PR_methane_decane_trace_left_out_167K", Pr, 166.51808492641604, 20.667540036896877,
       {0.99999999999655931, 0.0, 3.4406790559796423e-12}, 2, 2.7669e-2},
      {"PR_methane_decane_trace_left_out_166K", Pr, 165.70351806362865, 20.044798529253466,
       {0.99999999999692624, 0.0, 3.0737780885414607e-12}, 2, 5.2574e-3},
      {"PCSAFT_methane_decane_trace_left_out_168K", PcSaft, 167.79152561021152, 21.569111998926523,
       {0.99999999999477041, 0.0, 5.2296267649839215e-12}, 2, 4.7604e-2},
      // Options -2 and 5 returned a liquid of 2.4 % of the feed, the others
      // the vapour alone, whose trial lies 9.3e-9 below its plane (above the
      // threshold of code -15): the split has the lower Gibbs energy (by
      // 1.1e-10 per mole of feed). Its amount as above.
      {"CPA_water_butane_split_below_the_threshold_405K", Cpa, 404.7463115047027, 2.8115741702528707,
       {0.99999962225569461, 0.0, 3.7774430540582115e-07}, 2, 2.3962e-2},
      // A component at 1e-20 of the feed, below the 1e-16 the drivers take
      // part in their splits: options -1 to 4 returned it at the phase's
      // amount times its feed (ln f 11.2 apart).
      {"PR_decane_far_below_the_reduced_set_250K", Pr, 250.0, 30.0, {0.6, 0.4, 1e-20}, 2},
  };
}

// ln x + ln phi of each phase on the root of its type.
std::vector<std::vector<double>> phase_lnf(double T, double P, const FlashOutcome& r) {
  std::vector<std::vector<double>> out;
  const int32_t nc = static_cast<int32_t>(r.nc), job = 1;
  for (int k = 0; k < r.nfas; ++k) {
    std::vector<double> x(r.nc), lnphi(r.nc), lnf(r.nc, NAN);
    for (size_t i = 0; i < r.nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
    const int32_t reqph = r.type[static_cast<size_t>(k)] < 0 ? -1 : 1;
    int32_t retroot = 0;
    double Z = 0.0;
    FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, x.data(), &Z, lnphi.data(), nullptr, nullptr, nullptr, nullptr);
    for (size_t i = 0; i < r.nc; ++i)
      if (retroot != 0 && x[i] > 0.0) lnf[i] = std::log(x[i]) + lnphi[i];
    out.push_back(lnf);
  }
  return out;
}

// What is wrong with one route's result against the row and the default's
// (empty when nothing).
std::string fault(const ShapeRow& row, const FlashOutcome& r, const FlashOutcome& def) {
  std::ostringstream why;
  if (r.iretc != 0) return "iretc " + std::to_string(r.iretc);
  if (r.nfas != row.nfas) return "nfas " + std::to_string(r.nfas);
  double total = 0.0;
  for (double v : row.z) total += v;
  for (int k = 0; k < r.nfas; ++k) {
    const size_t kk = static_cast<size_t>(k);
    if (r.type[kk] != def.type[kk]) why << "phase " << k + 1 << " typed " << r.type[kk] << "; ";
    for (size_t i = 0; i < r.nc; ++i) {
      const double x = r.x_of(static_cast<int>(i), k);
      if (row.z[i] == 0.0 && x != 0.0) why << "phase " << k + 1 << " holds " << x << " of absent component " << i + 1 << "; ";
      if (std::fabs(x - def.x_of(static_cast<int>(i), k)) > 1e-6) why << "phase " << k + 1 << " x" << i + 1 << " not the default's; ";
    }
  }
  // TANGENTCHECK on the returned phases at the threshold of code -15.
  std::vector<double> frac;
  std::vector<std::vector<double>> comp;
  for (int k = 0; k < r.nfas; ++k) {
    frac.push_back(r.beta[static_cast<size_t>(k)] / total);
    std::vector<double> x(r.nc);
    for (size_t i = 0; i < r.nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
    comp.push_back(x);
  }
  const TangentResult t = tangent_check(0, row.T, row.P, frac, comp);
  if (t.status != 1 && t.status != 3) why << "TANGENTCHECK status " << t.status << " tm " << t.tm << "; ";
  // The independent judge on the first phase (the phases share its tangent
  // plane where their ln f agree, checked below).
  const JudgedTrial judged = lowest_trial(row.T, row.P, comp[0]);
  if (!judged.tested || judged.tm < kJudgeUnstable) why << "a trial " << judged.tm << " below the phases' plane; ";
  // ln f of the components present, between every phase and the first:
  // within 1e-9 where a small phase's amount is checked (converged to
  // rounding), else within ten times the tolerance of code -6 (1e-6).
  const auto lnf = phase_lnf(row.T, row.P, r);
  const double lnf_tolerance = row.smallest > 0.0 ? 1e-9 : 1e-6;
  for (size_t k = 1; k < lnf.size(); ++k)
    for (size_t i = 0; i < r.nc; ++i)
      if (row.z[i] > 0.0 && !(std::fabs(lnf[k][i] - lnf[0][i]) < lnf_tolerance))
        why << "ln f of component " << i + 1 << " apart by " << lnf[k][i] - lnf[0][i] << "; ";
  if (row.smallest > 0.0) {
    const double smallest = *std::min_element(r.beta.begin(), r.beta.begin() + r.nfas) / total;
    if (!(std::fabs(smallest / row.smallest - 1.0) <= 0.1))
      why << "smallest phase " << smallest << " for " << row.smallest << "; ";
  }
  return why.str();
}

using ResultShape = NearPurePackageTest<ShapeRow>;

TEST_P(ResultShape, EveryOptionAndStartReturnsTheDefaultsPhasesConverged) {
  const ShapeRow& row = GetParam();
  const FlashOutcome def = isosplit(row.T, row.P, row.z);
  ASSERT_EQ(fault(row, def, def), "") << "the default";
  for (int algorithm : kAlgorithms)
    for (double start : {-1.0, 0.0}) {
      SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)));
      set_option(kAlgorithmCode, algorithm);
      set_option(kStartCode, start);
      EXPECT_EQ(fault(row, isosplit(row.T, row.P, row.z), def), "");
    }
}

INSTANTIATE_TEST_SUITE_P(States, ResultShape, ::testing::ValuesIn(shape_rows()),
                         [](const ::testing::TestParamInfo<ShapeRow>& i) { return i.param.name; });

// Nearly pure PR methane with n-decane traces near its critical point, the
// band where the splits of options 1 to 4 lost the liquid and where the
// feed's trial can lie across a band of unstable liquids from the liquid
// of equilibrium: the default returns a split wherever the independent
// judge finds the feed unstable, and every split it returns passes the
// judge and TANGENTCHECK.
TEST(NearCriticalMethaneGrid, TheDefaultSplitsWhereTheFeedIsUnstable) {
  reset_library_state();
  ScopedTempDir dir;
  ASSERT_TRUE(load_near_pure_package(NearPurePackage::Pr));
  int unstable = 0, failed = 0, wrong = 0;
  for (double T = 166.0; T <= 173.0 + 1e-9; T += 0.25)
    for (double P = 20.0; P <= 26.0 + 1e-9; P += 0.25)
      for (double trace : {1e-12, 1e-11, 1e-10, 1e-9, 1e-8}) {
        const std::vector<double> z = {1.0 - trace, 0.0, trace};
        const bool feed_unstable = lowest_trial(T, P, z).tm < kJudgeUnstable;
        const FlashOutcome r = isosplit(T, P, z);
        if (feed_unstable) ++unstable;
        if (r.iretc != 0) {
          if (feed_unstable) ++failed;
          continue;
        }
        std::vector<double> frac;
        std::vector<std::vector<double>> comp;
        for (int k = 0; k < r.nfas; ++k) {
          frac.push_back(r.beta[static_cast<size_t>(k)]);
          comp.push_back({r.x_of(0, k), r.x_of(1, k), r.x_of(2, k)});
        }
        const TangentResult t = tangent_check(0, T, P, frac, comp);
        if (t.status == 2 || lowest_trial(T, P, comp[0]).tm < kJudgeUnstable) ++wrong;
      }
  std::cout << unstable << " unstable feeds, " << failed << " failed\n";
  EXPECT_GT(unstable, 700);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failed, 0);
  reset_library_state();
}

// Nearly pure methane with 1e-12 to 1e-10 n-decane at 165 to 175 K, at
// pressures spread over its band (between the dew and the bubble pressure
// the saturation exports give), under PR and PC-SAFT: every option's split
// holds every component at equal ln f (within ten times the tolerance of
// code -6; the vapour's n-decane, at 1e-17 to 1e-16, was left out), and no
// success is unstable by the independent judge. Failures are counted: none
// is expected.
TEST(NearCriticalDecaneBands, EverySplitHoldsEveryComponentAtEqualFugacity) {
  for (NearPurePackage package : {NearPurePackage::Pr, NearPurePackage::PcSaft}) {
    SCOPED_TRACE(near_pure_file(package));
    reset_library_state();
    ScopedTempDir dir;
    ASSERT_TRUE(load_near_pure_package(package));
    int splits = 0, failed = 0, apart = 0, unstable = 0;
    for (double T = 165.0; T <= 175.0 + 1e-9; T += 1.0)
      for (double trace : {1e-12, 1e-11, 1e-10}) {
        std::vector<double> z = {1.0 - trace, 0.0, trace};
        int32_t nc = 3, e_dew = -1, e_bubble = -1;
        double P_dew = 0.0, P_bubble = 0.0, lnK[3], Tc = T;
        DEWPOINTPRESSURE(&nc, &Tc, &P_dew, z.data(), &e_dew, lnK);
        BUBBLEPOINTPRESSURE(&nc, &Tc, &P_bubble, z.data(), &e_bubble, lnK);
        if (e_dew != 0 || e_bubble != 0 || !(P_bubble > P_dew)) continue;
        for (double share : {0.05, 0.3, 0.6, 0.9, 0.99, 0.999}) {
          const double P = P_dew + share * (P_bubble - P_dew);
          for (int algorithm : kAlgorithms) {
            set_option(kAlgorithmCode, algorithm);
            const FlashOutcome r = isosplit(T, P, z);
            if (r.iretc != 0) {
              ++failed;
              ADD_FAILURE() << "T " << T << " P " << P << " trace " << trace << " algorithm " << algorithm
                            << ": iretc " << r.iretc;
              continue;
            }
            if (r.nfas < 2) continue;
            ++splits;
            const auto lnf = phase_lnf(T, P, r);
            for (size_t k = 1; k < lnf.size(); ++k)
              for (size_t i = 0; i < r.nc; ++i)
                if (z[i] > 0.0 && !(std::fabs(lnf[k][i] - lnf[0][i]) <= 1e-6) && ++apart <= 5)
                  ADD_FAILURE() << "T " << T << " P " << P << " trace " << trace << " algorithm " << algorithm
                                << ": ln f of component " << i + 1 << " apart by " << lnf[k][i] - lnf[0][i];
            std::vector<double> x0 = {r.x_of(0, 0), r.x_of(1, 0), r.x_of(2, 0)};
            if (lowest_trial(T, P, x0).tm < kJudgeUnstable && ++unstable <= 5)
              ADD_FAILURE() << "T " << T << " P " << P << " trace " << trace << " algorithm " << algorithm
                            << ": a trial below the phases' plane";
          }
        }
      }
    std::cout << near_pure_file(package) << ": " << splits << " splits, " << failed << " failures\n";
    EXPECT_GT(splits, 1000);
    EXPECT_EQ(apart, 0);
    EXPECT_EQ(unstable, 0);
    set_option(kAlgorithmCode, 4);
  }
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
