// One answer under every algorithm option (-2 to 5) and both starts (-1,
// 0): the option chooses the route, not the answer. At each state of the
// table every option and start returns the same phases as the default
// (their count, amounts and compositions), none returns two phases that are
// one, the splits of options -1 to 4 have equal ln f, and every phase is
// stable by the independent judge (tangent_judge.hpp), never by the
// library's own test. The rows are the kinds of state where some routes once
// answered otherwise: the feed alone where a trial lies between -1e-6 and
// -1e-8 below its plane, a phase of 1e-3 of the feed missed, two phases that
// are one, ln f of a trace component left apart, and a vapour of 1e-13 of
// the feed; the guards are ordinary splits and stable feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "flash_fixture.hpp"
#include "near_pure_states.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithmCode = -1, kStartCode = -2;
constexpr int kAlgorithms[] = {-2, -1, 0, 1, 2, 3, 4, 5};
// A phase is unstable where a trial lies below its plane by more than twice
// the library's threshold at load (code -15, -1e-8).
constexpr double kUnstable = -2e-8;

struct AgreementRow {
  std::string name;
  NearPurePackage package;
  double T, P;
  std::vector<double> z;
  int nfas;                    // phases of the equilibrium
  std::vector<int> may_fail = {};  // options whose route finds no split here (the docs name them)
};
void PrintTo(const AgreementRow& r, std::ostream* os) { *os << r.name; }

std::vector<AgreementRow> agreement_rows() {
  using enum NearPurePackage;
  return {
      // Nearly pure feeds inside their band whose incipient phase lies
      // between -1e-6 and -1e-8 below the plane.
      {"PR_methane_butane_trace_183K", Pr, 183.5624385229477, 37.111902743251726,
       {0.9999993151816664, 6.8481833364948422e-07, 0.0}, 2},
      {"PR_methane_butane_just_below_bubble_150K", Pr, 150.0, 10.4766654698 - 1e-6, {0.9999, 1e-4, 0.0}, 2},
      // A liquid of 1e-3 of the feed beside a vapour and a water-rich liquid.
      {"CPA_three_phases_small_butane_liquid", Cpa, 339.40734200333674, 53.340129733798108,
       {0.50286328318296569, 0.3790414244176033, 0.1180952923994311}, 3},
      // A vapour of nearly pure water once split into two vapours that are
      // one; the feed lies inside its band (a vapour and a liquid of 1.2e-10
      // lower Gibbs energy than the feed).
      {"CPA_water_inside_its_band", Cpa, 457.85418971881234, 11.181887822799181,
       {0.99999999961913089, 0.0, 3.808690589864983e-10}, 2},
      // A split with 2.2e-5 n-butane, whose ln f a volume-form split left apart.
      {"CPA_methane_water_butane_trace", Cpa, 285.61417302195906, 116.03388793969101,
       {0.22880851290119028, 0.77116915218531146, 2.2334913498217855e-05}, 2},
      // Nearly pure water just below its bubble pressure: its vapour holds
      // about 2e-13 of the feed.
      {"CPA_water_butane_tiny_vapour", Cpa, 313.0213022759757, 0.078714989364345872,
       {0.99999994280796733, 0.0, 5.719203262929128e-08}, 2},
      // More of each kind. Feeds alone where the incipient phase lies
      // between -1e-6 and -1e-8 below the plane (options -2, -1, 0, 5):
      {"PR_decane_methane_trace_588K", Pr, 588.01520544351115, 14.169771618159322,
       {4.7323664964634907e-07, 0.0, 0.99999952676335035}, 2},
      {"CPA_butane_methane_trace_389K", Cpa, 389.37328609944007, 21.042989939416536,
       {0.0, 8.5114118894040605e-07, 0.99999914885881103}, 2},
      {"PCSAFT_decane_butane_trace_468K", PcSaft, 468.07719043370031, 1.6792590447661269,
       {0.0, 1.7194453842258041e-08, 0.99999998280554614}, 2},
      // A hydrocarbon liquid of 3 % of the feed missed (options -2 and 5).
      {"CPA_three_phases_butane_liquid_295K", Cpa, 295.48802212419577, 43.080657230745082,
       {0.33564654217936279, 0.58350122016860073, 0.080852237652036474}, 3},
      // The feed alone where the volume-form test, at a pressure a little
      // off P, finds the vapour 1e-8 above the threshold (options 1 and 3).
      {"PR_butane_methane_trace_volume_form_254K", Pr, 254.20876861613095, 0.4771618551907561,
       {2.6714717887558827e-10, 0.99999999973285281, 0.0}, 2},
      // Two phases that are one (options -2 and 5); each feed lies inside
      // its band (a vapour and a liquid of 2.0e-10 and 4.4e-11 lower Gibbs
      // energy than the feed).
      {"CPA_water_vapour_545K", Cpa, 545.41957199601723, 57.554847871776062,
       {0.99999999977724796, 2.2275208649591578e-10, 0.0}, 2},
      {"PR_decane_vapour_423K", Pr, 422.95232441582755, 0.52714380857049536,
       {0.0, 1.0644339508826454e-10, 0.99999999989355659}, 2},
      // ln f of the trace component apart (option -1, start -1).
      {"CPA_methane_water_butane_324K", Cpa, 324.30481494345952, 170.25265485720783,
       {0.30991562404095452, 0.6868499527243539, 0.0032344232346914687}, 2},
      // Near methane's critical point, where option 0 falls back to the
      // fixed-structure flash, whose split left ln f 5e-5 apart; option 3
      // finds no split there.
      {"PR_methane_near_critical_168K", Pr, 168.01657741036962, 21.848943898300057,
       {0.99999998985695515, 9.9674761002621604e-09, 1.7556870191101611e-10}, 2, {3}},
      // A vapour of 5e-12 of the feed (options 1 to 4 failed, the others
      // returned the feed alone).
      {"CPA_water_butane_tiny_vapour_311K", Cpa, 311.69516150182722, 0.079702798411288744,
       {0.99999988250905592, 0.0, 1.174909440804131e-07}, 2},
      // Guards: ordinary splits and stable feeds.
      {"PR_two_phases", Pr, 300.0, 50.0, {0.5, 0.3, 0.2}, 2},
      {"PCSAFT_two_phases", PcSaft, 300.0, 20.0, {0.6, 0.2, 0.2}, 2},
      {"CPA_three_phases", Cpa, 350.0, 50.0, {0.4, 0.3, 0.3}, 3},
      {"CPA_methane_vapour", Cpa, 400.0, 10.0, {0.01, 0.98, 0.01}, 1},
      {"PR_decane_liquid", Pr, 300.0, 10.0, {0.0, 0.05, 0.95}, 1},
  };
}

struct Phase {
  std::vector<double> x;
  double beta = 0.0, Z = 0.0;
  std::vector<double> lnf;  // ln x + ln phi on the phase's own root
};

// The phases of a result, each evaluated through FUGACITY on the root of its
// type.
std::vector<Phase> phases_of(double T, double P, const FlashOutcome& r) {
  std::vector<Phase> out;
  const int32_t nc = static_cast<int32_t>(r.nc), job = 1;
  for (int k = 0; k < r.nfas; ++k) {
    Phase p;
    p.beta = r.beta[static_cast<size_t>(k)];
    for (size_t i = 0; i < r.nc; ++i) p.x.push_back(r.x_of(static_cast<int>(i), k));
    const int32_t reqph = r.type[static_cast<size_t>(k)] < 0 ? -1 : 1;
    int32_t retroot = 0;
    std::vector<double> lnphi(r.nc);
    FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, p.x.data(), &p.Z, lnphi.data(), nullptr, nullptr, nullptr,
             nullptr);
    for (size_t i = 0; i < r.nc; ++i)
      p.lnf.push_back(retroot != 0 && p.x[i] > 0.0 ? std::log(p.x[i]) + lnphi[i] : NAN);
    out.push_back(p);
  }
  return out;
}

// What is wrong with one result against the row (empty when nothing): its
// status and phase count, two phases that are one, and unequal ln f (within
// 1e-6 under options -1 to 4; the fixed-structure flash of -2 and 5 checks
// the amount a component would move, at most 1e-4).
std::string fault(const AgreementRow& row, int algorithm, const FlashOutcome& r, const std::vector<Phase>& p) {
  std::ostringstream why;
  if (r.iretc != 0) return "iretc " + std::to_string(r.iretc);
  if (r.nfas != row.nfas) why << "nfas " << r.nfas << "; ";
  for (size_t a = 0; a < p.size(); ++a)
    for (size_t b = a + 1; b < p.size(); ++b) {
      double d = 0.0;
      for (size_t i = 0; i < p[a].x.size(); ++i) d = std::max(d, std::fabs(p[a].x[i] - p[b].x[i]));
      if (d < 1e-7 && std::fabs(p[a].Z - p[b].Z) < 1e-5) why << "phases " << a + 1 << " and " << b + 1 << " are one; ";
    }
  const bool open_structure = algorithm >= -1 && algorithm <= 4;
  for (size_t k = 1; k < p.size(); ++k)
    for (size_t i = 0; i < p[0].x.size(); ++i) {
      if (!(p[0].x[i] > 1e-12 && p[k].x[i] > 1e-12)) continue;
      const double d = p[k].lnf[i] - p[0].lnf[i];
      const double measure =
          open_structure ? std::fabs(d) : std::min(p[0].x[i], p[k].x[i]) * std::fabs(std::expm1(d));
      if (!(measure <= (open_structure ? 1e-6 : 1e-4)))
        why << "component " << i + 1 << " ln f apart by " << d << " between phases 1 and " << k + 1 << "; ";
    }
  return why.str();
}

using OptionAgreement = NearPurePackageTest<AgreementRow>;

TEST_P(OptionAgreement, EveryOptionAndStartReturnsTheSameStableEquilibrium) {
  const AgreementRow& row = GetParam();
  // The default's answer, judged on its own: each phase stable, and a feed
  // left whole only where nothing lies below its plane.
  const FlashOutcome reference = isosplit(row.T, row.P, row.z);
  ASSERT_EQ(reference.iretc, 0);
  ASSERT_EQ(reference.nfas, row.nfas);
  const std::vector<Phase> ref = phases_of(row.T, row.P, reference);
  for (size_t k = 0; k < ref.size(); ++k)
    EXPECT_GE(lowest_trial(row.T, row.P, ref[k].x).tm, kUnstable) << "phase " << k + 1 << " of the default";
  double total = 0.0;
  for (double v : row.z) total += v;
  for (int algorithm : kAlgorithms)
    for (double start : {-1.0, 0.0}) {
      SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)));
      set_option(kAlgorithmCode, algorithm);
      set_option(kStartCode, start);
      const FlashOutcome r = isosplit(row.T, row.P, row.z);
      if (r.iretc == -1 &&
          std::find(row.may_fail.begin(), row.may_fail.end(), algorithm) != row.may_fail.end())
        continue;
      const std::vector<Phase> p = phases_of(row.T, row.P, r);
      const std::string why = fault(row, algorithm, r, p);
      EXPECT_EQ(why, "");
      if (!why.empty() || r.nfas != reference.nfas) continue;
      // The same phases as the default's, in the same order: amounts within
      // 1e-6 of the feed and 1 % of their own, compositions within 1e-6 (the
      // fixed-structure flash's split is converged on amounts: 1e-4).
      const double x_tol = algorithm >= -1 && algorithm <= 4 ? 1e-6 : 1e-4;
      for (size_t k = 0; k < p.size(); ++k) {
        EXPECT_NEAR(p[k].beta / total, ref[k].beta / total, x_tol) << "phase " << k + 1;
        EXPECT_NEAR(p[k].beta / ref[k].beta, 1.0, 0.01) << "phase " << k + 1;
        for (size_t i = 0; i < p[k].x.size(); ++i)
          EXPECT_NEAR(p[k].x[i], ref[k].x[i], x_tol) << "phase " << k + 1 << ", component " << i + 1;
      }
    }
}

// Nearly pure water with 5.7e-8 n-butane (CPA) just below its bubble
// pressure: the distance of its vapour below the plane is about the relative
// pressure difference, its amount some 1e-5 of that. Within the threshold of
// code -15 TANGENTCHECK finds the feed stable, and every option returns the
// split its trial converges to all the same (the feed alone has the higher
// Gibbs energy, and the fixed-structure flash found that split where the
// others returned the feed); with the threshold lowered the split goes on
// below 1e-16 of the feed, the amount the fixed-structure flash starts a
// phase at.
TEST(SmallestPhase, EveryOptionFollowsTheThresholdOfTheStabilityTest) {
  reset_library_state();
  ScopedTempDir dir;
  ASSERT_TRUE(load_near_pure_package(NearPurePackage::Cpa));
  std::vector<double> z = {0.99999994280796733, 0.0, 5.719203262929128e-08};
  int32_t nc = 3, ierr = -1;
  double T = 313.0213022759757, P_bubble = 0.0, lnK[3];
  BUBBLEPOINTPRESSURE(&nc, &T, &P_bubble, z.data(), &ierr, lnK);
  ASSERT_EQ(ierr, 0);
  struct Case {
    double threshold, below;  // code -15; relative distance below the bubble pressure
    int status;               // TANGENTCHECK's of the feed
    double smallest_lo, smallest_hi;
  };
  for (const Case& c : {Case{-1e-8, 1e-8, 1, 5e-14, 5e-13}, Case{-1e-8, 1e-7, 2, 5e-13, 5e-12},
                        Case{-1e-13, 1e-12, 2, 1e-17, 1e-16}}) {
    SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", below " + std::to_string(c.below));
    set_option(-15, c.threshold);
    const double P = P_bubble * (1.0 - c.below);
    EXPECT_EQ(tangent_check(T, P, z).status, c.status);
    for (int algorithm : kAlgorithms)
      for (double start : {-1.0, 0.0}) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)));
        set_option(kAlgorithmCode, algorithm);
        set_option(kStartCode, start);
        const FlashOutcome r = isosplit(T, P, z);
        ASSERT_EQ(r.iretc, 0);
        ASSERT_EQ(r.nfas, 2);
        const double smallest = *std::min_element(r.beta.begin(), r.beta.begin() + r.nfas);
        EXPECT_GE(smallest, c.smallest_lo);
        EXPECT_LE(smallest, c.smallest_hi);
      }
  }
  reset_library_state();
}

INSTANTIATE_TEST_SUITE_P(States, OptionAgreement, ::testing::ValuesIn(agreement_rows()),
                         [](const ::testing::TestParamInfo<AgreementRow>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
