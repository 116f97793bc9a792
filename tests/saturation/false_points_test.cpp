// A saturation export reports success only for a point that is one: both
// phases on roots of their own kind, an incipient phase that sums to the
// feed, equal fugacities of every component present, two distinct phases,
// and a feed that the flash does not split there into a vapour and a
// liquid. Checked at states where the solvers once reported other points
// (a few kelvin, 1e28 bar, inside the two-phase region, an incipient phase
// off by 6e-6, a liquid that has no root where it was reported, a trace
// left at its start K-factor), and over a grid of hard states: near the
// critical region, trace feeds, very low temperatures and pressures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "point_checks.hpp"
#include "saturation_fixture.hpp"

namespace valdrin::testing {
namespace {

class FalsePoints : public ::testing::Test {
 protected:
  void TearDown() override { unload_mixture(); }
};

struct FaultCase {
  const char* what;
  Package package;
  Kind kind;
  double fixed;
  std::vector<double> z;
  bool point_exists;  // a point of this kind is to be found there, else a failure is right as well
};

// The states at which the exports reported a point that is none. Each run
// must give a point that passes every check or fail with NaN outputs; where
// the point exists it must be found.
TEST_F(FalsePoints, NoneAtTheStatesOfTheFaults) {
  const std::vector<FaultCase> cases = {
      // A few kelvin under PC-SAFT: the n-butane and n-decane of the liquid
      // were left out of the equations as nonvolatile (ln phi below -200)
      // and their K-factors never set; d ln f of n-decane was 1750.
      {"bubble T at 7 K", Package::PcSaftAlkanes, Kind::BubbleT, 9.0096464551283806e-05,
       {0.29085863822860064, 0.030505535838352995, 0.67863582593304639}, false},
      {"bubble T at 1.3 K, ln K -inf", Package::PcSaftAlkanes, Kind::BubbleT, 2.1717843797109718e-05,
       {0.43180427543398131, 0.029459399316095813, 0.53873632524992288}, false},
      {"dew T at 9 K", Package::PcSaftAlkanes, Kind::DewT, 88.670416688216747,
       {0.99873321699238182, 0.0012630708063682502, 3.7122012499596286e-06}, false},
      // 2.9e28 bar under PR: Z 9e15 for both phases, the vapour root gone
      // at the pressure returned.
      {"dew P at 2.9e28 bar", Package::PrAlkanes, Kind::DewP, 363.47065641361451,
       {0.99999984972837364, 1.3917045864772942e-07, 1.1101167670607479e-08}, false},
      // K-factors within 5.4e-5 of one inside the two-phase region: ISOSPLIT
      // split the feed 19 % / 81 % at the 117.6175 bar returned. The bubble
      // point lies at 117.729 bar.
      {"bubble P inside the two-phase region (PR)", Package::PrAlkanes, Kind::BubbleP, 449.85862701043408,
       {0.43007088875847344, 0.46177549924947409, 0.10815361199205249}, true},
      {"bubble P inside the two-phase region (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleP, 449.85862701043408,
       {0.43007088875847344, 0.46177549924947409, 0.10815361199205249}, false},
      // 6.2e-6 bar, where the one-dimensional iteration ended the run with
      // the incipient vapour summing to 1.0000065.
      {"bubble P at 6e-6 bar", Package::PrAlkanes, Kind::BubbleP, 199.41972331907016,
       {1.1342840522043149e-07, 2.6326834267245125e-05, 0.99997355973732749}, true},
      // CPA liquids of Z near 1e-6 whose root the search finds a step
      // before the point returned and misses at it (FUGACITY: no liquid).
      // At 61.3 K, where the equations of the first have their solution,
      // ISOSPLIT splits that liquid feed into a water liquid (7 %) and a
      // hydrocarbon liquid: no bubble point of the feed there either.
      {"bubble T at 61 K without a liquid", Package::CpaWaterMethaneButane, Kind::BubbleT, 3.0914340179462703e-04,
       {0.070757107532179717, 0.68210008751016904, 0.24714280495765117}, false},
      {"bubble T at 57 K without a liquid", Package::CpaWaterMethaneButane, Kind::BubbleT, 3.9880807180661731e-05,
       {0.087927590755877652, 0.32204208392985656, 0.5900303253142658}, false},
      {"bubble T at 60 K", Package::CpaWaterMethaneButane, Kind::BubbleT, 4.1489303641998374e-05,
       {0.054497883082145204, 0.13059908249355265, 0.81490303442430212}, false},
      // Feeds that the flash splits at the point found into two phases of
      // real amount: a water-rich liquid at 80.5 K that splits into two
      // liquids; methane-rich liquids that split off a liquid richer in
      // n-decane, under PR at 184 K (no pure-component trial falls below
      // the tangent plane there) and under PC-SAFT at 157 K (the liquid
      // near its spinodal); a vapour from which a water-rich liquid
      // condenses before the n-butane-rich one of the dew point found.
      {"bubble T of a water-rich liquid that splits in two", Package::CpaWaterMethaneButane, Kind::BubbleT,
       0.8062524567675502, {0.79083415260732448, 0.17770649949121853, 0.031459347901457005}, false},
      {"bubble P of a liquid that splits off n-decane (PR)", Package::PrAlkanes, Kind::BubbleP, 183.87054926507315,
       {0.86204479796370148, 0.044399081836007, 0.093556120200291595}, false},
      {"bubble T of a liquid near its spinodal (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleT, 13.17311447782752,
       {0.87347924474593663, 0.094722075727389526, 0.031798679526673812}, false},
      {"dew P of a vapour that drops water first", Package::CpaWaterMethaneButane, Kind::DewP, 336.99900307540179,
       {0.022225935686036612, 0.50636722963659653, 0.47140683467736688}, false},
      // Liquids that split under PC-SAFT where no check of the feed looked:
      // n-decane (0.9 % of the feed) that separates nearly pure at 93 K,
      // where the extrapolation of the liquid put its pure trial at 2.6
      // (it lies at -62); a liquid of 85 % methane beside one of 38 % at
      // 144 K, reached only after more than two substitution passes; a
      // liquid of 97 % methane at 188 K and 41 bar, where pure methane has
      // no liquid root for its trial.
      {"bubble T of a liquid that drops n-decane at 93 K (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleT,
       0.038989240186928856, {0.04748351777974804, 0.94361889901286267, 0.0088975832073894239}, false},
      {"bubble T of a liquid that splits off a methane-rich liquid (PC-SAFT)", Package::PcSaftAlkanes,
       Kind::BubbleT, 7.1496129671845496, {0.38261850809532783, 0.27440486224430088, 0.34297662966037118}, false},
      {"bubble P near methane's critical point (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleP,
       188.24214178648131, {0.6660692375853321, 0.12967230860506787, 0.20425845380960006}, false},
      // Dew temperatures near the critical point of the feed with every ln K
      // near 1e-3, where ISOSPLIT splits the feed 22 % / 78 %: its trials
      // lie only 7.5e-9 below the tangent plane there.
      {"dew T inside the two-phase region at 134 bar (PC-SAFT)", Package::PcSaftAlkanes, Kind::DewT,
       134.31408100398153, {0.55261809993345623, 0.14891643401975657, 0.2984654660467872}, false},
      {"dew T inside the two-phase region at 130 bar (PC-SAFT)", Package::PcSaftAlkanes, Kind::DewT,
       130.42633847690647, {0.4788235472088565, 0.29739313795956246, 0.22378331483158106}, false},
      // A water dew point a fraction of a kelvin below the dew point of the feed's
      // hydrocarbons, whose liquid (73 % n-butane) lies close to the vapour
      // near its critical point: ISOSPLIT finds 2.1 % of it at the water
      // dew point found.
      {"dew T of water beside the hydrocarbons' dew point", Package::CpaWaterMethaneButane, Kind::DewT,
       69.521355623795273, {0.031307740661818927, 0.34045235266047796, 0.62823990667770313}, false},
      // A trace of water (5e-6 of the feed) that separates as a liquid of
      // its own at the bubble point of the rest (76.5 K): the feed is
      // unstable there (a pure-water trial lies far below its tangent
      // plane), however small the phase that separates.
      {"bubble T with a trace of water that separates", Package::CpaWaterMethaneButane, Kind::BubbleT,
       0.012916565117494757, {2.3478925584257596e-07, 0.045438611191395716, 6.4796326040240847e-05}, false},
      // Feeds that a trial proves unstable at the point found, where the
      // flash fails and was taken as no split: methane-rich liquids with
      // n-decane at 70 K (a pure n-decane trial 173 below the tangent plane,
      // TANGENTCHECK -0.33) and at 75 K with 3e-4 of n-decane (where the
      // flash took 1.6 s to fail); and a liquid of methane and n-butane at
      // 97.8 K from which a liquid of 80 % methane separates (0.46 % of the
      // feed, at a distance of -1.9e-4 that no pure trial reaches).
      {"bubble T at 70 K of a feed a pure trial proves unstable (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleT,
       0.0049605199561308534, {0.12896537425264848, 0.83649046215906619, 0.034544163588285381}, false},
      {"bubble T at 75 K with 3e-4 of n-decane (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleT,
       0.010335000386091021, {0.99606703675454122, 0.0036292045101220067, 0.00030375873533664211}, false},
      {"bubble T at 97.8 K of a liquid that splits off a mixed liquid (PC-SAFT)", Package::PcSaftAlkanes,
       Kind::BubbleT, 0.24900227312503906, {0.47270533043879143, 0.52109432480924878, 0.0062003447519598399}, false},
      // A liquid of 62 % methane at 190.2 K, just below methane's critical
      // point, that splits off 2.5 % of a liquid of 98.6 % methane: pure
      // methane has only its vapour root there, 8.7e-4 above the plane.
      {"bubble P of a liquid that splits off a methane-rich liquid at 190 K (PC-SAFT)", Package::PcSaftAlkanes,
       Kind::BubbleP, 190.20198545082633, {0.61997897042402295, 0.10857918999236237, 0.27144183958361462}, false},
      // CPA points near the critical region of methane and n-butane: a
      // bubble point at 406.5 K (ln K near 1e-4) inside the two-phase
      // region, split 78 % / 22 % into phases 2e-8 below the plane, which
      // the trials along its ln K from 0.03 up passed by; and a water dew
      // point at 50 bar of a vapour from which a liquid of n-butane and
      // methane (1.3e-3 below the plane) forms first, which the substitution
      // from pure n-butane did not reach.
      {"bubble P inside the two-phase region at 406.5 K (CPA)", Package::CpaWaterMethaneButane, Kind::BubbleP,
       406.5039914363345, {2.0544777447571172e-08, 0.030653183809631782, 0.084373471478919021}, false},
      {"dew T of water beside a liquid of n-butane at 50 bar (CPA)", Package::CpaWaterMethaneButane, Kind::DewT,
       50.187326383996805, {0.040583298027341598, 0.11249061937140689, 0.84692608260125146}, false},
      // Methane with traces of 1e-7 at 38.7 bar: a dew temperature was
      // returned at 183.8 K, where pure methane is a liquid 0.011 below the
      // vapour's tangent plane (methane's vapour pressure there is below
      // 38.7 bar, and the feed as one phase is that liquid).
      {"dew T of methane with traces below methane's saturation (PR)", Package::PrAlkanes, Kind::DewT,
       38.732359579209628, {0.58328082611768539, 8.5061894316511566e-08, 1.1536139951839575e-07}, false},
      // Water-rich liquids at 27 K with traces of methane and n-butane: the
      // point found had ln f of water off by 0.31 when evaluated again (site
      // fractions of 3e-16 solved to rounding noise), and the hydrocarbons
      // separate there.
      {"bubble T of water at 27 K (CPA)", Package::CpaWaterMethaneButane, Kind::BubbleT, 1.3668599809810324e-06,
       {0.99943220288581514, 0.00054297535129010509, 2.4821762894619871e-05}, false},
      {"bubble T of water at 27.6 K with ln f off by 0.31 (CPA)", Package::CpaWaterMethaneButane, Kind::BubbleT,
       1.5837837641650181e-06, {1.0, 0.00062317327123992405, 2.2080639471236318e-05}, false},
      // Nearly pure feeds at the saturation of their main component, whose
      // liquid and vapour roots tie in Gibbs energy to 1e-10 and less: the
      // point is found and the feed's root of lower Gibbs energy is its own
      // (TANGENTCHECK found it unstable on the other root, by the traces'
      // fugacities there: -2e18 for methane with traces of 1e-14 at 76 K).
      {"bubble T of methane with traces of 1e-14 at 76 K (PR)", Package::PrAlkanes, Kind::BubbleT,
       0.013065830408760868, {0.2265865699021388, 1.3301593520380349e-14, 1.3239690790375317e-14}, true},
      {"dew P of n-decane with traces of 1e-13 at 192 K (PR)", Package::PrAlkanes, Kind::DewP, 191.74829972426664,
       {1.6445547147647494e-13, 4.2800271284291491e-14, 0.54122307075172538}, true},
      {"dew T of n-decane with traces of 1e-10 at 0.02 bar (PC-SAFT)", Package::PcSaftAlkanes, Kind::DewT,
       0.020066058195530388, {1.5431439535169651e-10, 1.1624926867016036e-10, 0.86142052604386243}, true},
      {"dew T of water with traces of 5e-14 at 249 K (CPA)", Package::CpaWaterMethaneButane, Kind::DewT,
       0.00093643703529269675, {0.80038228434635705, 4.9284937955300566e-14, 3.3879901719216764e-14}, true},
      // A PC-SAFT bubble pressure 0.13 K below the critical point of its
      // feed (163.78 bar), where the curve followed from a point further away
      // stepped over the target in a corrector and went on to the critical
      // point.
      {"bubble P 0.13 K below the critical point (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleP,
       473.05122198917309, {0.57895460167647805, 0.23351152648382423, 0.18753387183969772}, true},
      // Points with every |ln K| below 2e-3, beside the critical point of
      // their feed, reached along the curve from a point further away: the
      // refinement of a step along it ended with its residual at rounding
      // (1e-14) and steps of 1e-5, rounding noise along the Jacobian's null
      // direction, which never became small enough to count as converged,
      // so that the curve stopped 0.04 K short of the target.
      {"bubble T beside the critical point at 103 bar (CPA)", Package::CpaWaterMethaneButane, Kind::BubbleT,
       103.01317684688503, {2.6157916029361489e-08, 0.45302992576752721, 0.047630537282066232}, true},
      {"bubble P beside the critical point at 520 K (PC-SAFT)", Package::PcSaftAlkanes, Kind::BubbleP,
       520.07269777036754, {0.63063219436889439, 0.076207022100030872, 0.29316078353107466}, true},
      // Methane and n-butane with 9e-5 of water under CPA: the dew pressure of
      // the water at 281 K lies at 668 bar; the curve from the first point
      // further away is that of the hydrocarbons, which turns back to their
      // critical point at 209 K.
      {"dew P of a trace of water at 668 bar (CPA)", Package::CpaWaterMethaneButane, Kind::DewP, 280.9162391807389,
       {2.9352870208939273e-05, 0.31542443787165481, 0.011212567784299217}, true},
      // The same gas at 501.8 K, whose water condenses at 9.6e5 bar, where Z
      // of the vapour is 930: the check of the feed there read ln phi of the
      // point evaluated a step of 1e-8 in ln P before the point returned
      // (1e-5 off), found the point's own vapour below that plane and
      // refused the point.
      {"dew P of a trace of water at 9.6e5 bar (CPA)", Package::CpaWaterMethaneButane, Kind::DewP,
       501.79794540038108, {0.01103303788119888, 0.76327797427180388, 0.22568898784699726}, true},
      // Methane with traces of 3e-9 and 1.5e-10 under PC-SAFT: the dew
      // pressure at 181.6 K (34.7 bar) is reached along the curve from a
      // point further away, and the first such point lay on the curve where
      // the n-decane trace condenses, which turns back below 180 K.
      {"dew P of methane with traces at 181.6 K (PC-SAFT)", Package::PcSaftAlkanes, Kind::DewP,
       181.61652128437575, {0.0043916052590767304, 1.242616549378289e-11, 6.4601997478490254e-13}, true},
      // A trace below 1e-12 of the feed kept its Wilson K-factor: d ln f 0.016.
      {"bubble P with a 1e-13 trace", Package::PrAlkanes, Kind::BubbleP, 300.0, {0.5, 0.5, 1e-13}, true},
      {"dew T with a 1e-14 trace", Package::PrAlkanes, Kind::DewT, 10.0, {0.5, 0.5, 1e-14}, true},
      // A dew point whose n-decane, 2e-13 of the vapour, makes 2.6 % of the
      // liquid (K 1.4e-11): the liquid's amount z / (1 + (K - 1)) kept five
      // digits, and ln f of n-decane differed by 1e-6.
      {"dew P with traces of 1e-11 and 2e-13", Package::PrAlkanes, Kind::DewP, 153.57655856024448,
       {0.50351227693797707, 9.9317206637285482e-12, 1.8973489820000224e-13}, true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_package(c.package));
    const Point p = solve(c.kind, c.fixed, c.z);
    if (p.ierr != 0) {
      EXPECT_FALSE(c.point_exists) << "status " << p.ierr;
      EXPECT_TRUE(is_failure(c.kind, p)) << "a failure without NaN outputs";
      continue;
    }
    const PointVerdict v = check_point(c.kind, p, c.z);
    EXPECT_EQ(v.why, "") << "T " << p.T << " P " << p.P;
    EXPECT_FALSE(v.splits_with_another_liquid) << "T " << p.T << " P " << p.P;
  }
}

// Bubble pressures of methane / n-butane / n-decane under PR just below the
// critical point of the feed (taken from the envelope's trace), where every
// ln K is between 1e-4 and 0.07 and the Jacobian of the point's equations
// is nearly singular: each is found and holds, right up to 0.005 K below
// the critical point. Near the critical
// point the refinement's residual fell to rounding (3e-12) while its steps,
// rounding noise magnified along the Jacobian's null direction, moved ln K
// by 1e-5 each and never became small: the point at 564.26757 K (0.015 K
// below, 63.6665 bar) failed.
TEST_F(FalsePoints, BubblePressuresUpToTheCriticalPointAreKept) {
  ASSERT_TRUE(load_package(Package::PrAlkanes));
  const std::vector<double> z = {0.24634341750546235, 0.30588957345300044, 0.44776700904153716};
  const Point lost = solve(Kind::BubbleP, 564.26757486012082, z);
  ASSERT_EQ(lost.ierr, 0);
  EXPECT_NEAR(lost.P, 63.666505, 1e-5);
  EXPECT_EQ(check_point(Kind::BubbleP, lost, z).why, "");
  std::vector<double> T(500), P(500);
  std::vector<int32_t> type(500);
  int32_t nc = 3, n = 0, status = -1;
  double beta = 1.0, p_init = 1.0;
  BOUNDARYTRACE(&nc, &beta, z.data(), &p_init, &n, T.data(), P.data(), type.data(), &status);
  double Tc = 0.0;
  for (int k = 0; k < n; ++k)
    if (type[static_cast<size_t>(k)] == 1) Tc = T[static_cast<size_t>(k)];
  ASSERT_GT(Tc, 560.0);
  for (double below : {2.0, 1.0, 0.3, 0.1, 0.05, 0.03, 0.015, 0.005}) {
    SCOPED_TRACE(::testing::Message() << below << " K below the critical point");
    const Point p = solve(Kind::BubbleP, Tc - below, z);
    ASSERT_EQ(p.ierr, 0);
    EXPECT_EQ(check_point(Kind::BubbleP, p, z).why, "");
  }
}

// A feed that a trial proves unstable fails at once: a methane-rich liquid
// with 3e-4 of n-decane at 75 K under PC-SAFT, where the check ran a flash
// that took 1.6 s to fail (and its failure was taken for no split). The
// bound leaves room for a sanitizer build.
TEST_F(FalsePoints, AFeedProvenUnstableFailsAtOnce) {
  ASSERT_TRUE(load_package(Package::PcSaftAlkanes));
  const std::vector<double> z = {0.99606703675454122, 0.0036292045101220067, 0.00030375873533664211};
  const auto started = std::chrono::steady_clock::now();
  const Point p = solve(Kind::BubbleT, 0.010335000386091021, z);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_TRUE(is_failure(Kind::BubbleT, p)) << "status " << p.ierr << ", T " << p.T;
  EXPECT_LT(seconds, 0.25);
}

// The feed's amounts may have any positive scale: the same feed given in
// other amounts has the same point. Water with 3.5e-8 of methanol given as
// 1.3e-5 mol failed its bubble pressure at 362 K (0.664 bar as mole
// fractions): its material balance, 1e-5 below the ln K equations, left
// every refinement crawling to its step limit.
TEST_F(FalsePoints, TheScaleOfTheFeedChangesNoPoint) {
  struct ScaleCase {
    Package package;
    Kind kind;
    double fixed;
    std::vector<double> z;
  };
  const std::vector<ScaleCase> cases = {
      {Package::CpaWaterMethanol, Kind::BubbleP, 362.03712446583268, {1.3385179211355191e-05, 4.7290181213213341e-13}},
      {Package::PrAlkanes, Kind::DewT, 20.0, {0.5, 0.3, 0.2}},
      {Package::PcSaftAlkanes, Kind::BubbleP, 300.0, {0.6, 0.3, 0.1}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(kind_name(c.kind));
    ASSERT_TRUE(load_package(c.package));
    double sum = 0.0;
    for (double v : c.z) sum += v;
    Point reference;
    for (double scale : {1.0 / sum, 1e-5 / sum, 1e4 / sum}) {
      std::vector<double> z = c.z;
      for (double& v : z) v *= scale;
      const Point p = solve(c.kind, c.fixed, z);
      ASSERT_EQ(p.ierr, 0) << "feed amounts summing to " << sum * scale;
      EXPECT_EQ(check_point(c.kind, p, z).why, "");
      if (reference.ierr != 0) {
        reference = p;
        continue;
      }
      EXPECT_NEAR(p.T, reference.T, 1e-9 * reference.T);
      EXPECT_NEAR(p.P, reference.P, 1e-9 * reference.P);
    }
  }
}

// The K-factor of a trace is that of the equations, not of where the
// iteration started: at infinite dilution it no longer depends on the
// trace's amount, so traces of 1e-10 and 1e-13 have the same ln K (and,
// at 300 K, nearly the same pressure: the n-decane of 1e-10 of the vapour
// makes 1e-4 of the dew point's liquid).
TEST_F(FalsePoints, TraceComponentsHaveTheirOwnKFactors) {
  ASSERT_TRUE(load_package(Package::PrAlkanes));
  for (Kind kind : {Kind::BubbleP, Kind::DewP}) {
    const Point a = solve(kind, 300.0, {0.5, 0.5, 1e-10});
    const Point b = solve(kind, 300.0, {0.5, 0.5, 1e-13});
    ASSERT_EQ(a.ierr, 0);
    ASSERT_EQ(b.ierr, 0);
    EXPECT_NEAR(a.lnK[2], b.lnK[2], 1e-6) << kind_name(kind);
    EXPECT_NEAR(a.P / b.P, 1.0, 1e-6) << kind_name(kind);
  }
}

// A liquid of methane with 14 % n-decane at 82 K under PC-SAFT: the
// equations of its bubble point have a solution at 82.319 K, but there the
// liquid's Gibbs energy is concave (its Hessian in the amounts, from
// FUGACITY's composition derivatives, has a negative eigenvalue): the feed
// splits by itself and has no bubble point. ISOSPLIT fails at that state.
TEST_F(FalsePoints, ALiquidInsideItsSpinodalHasNoBubblePoint) {
  ASSERT_TRUE(load_package(Package::PcSaftAlkanes));
  const std::vector<double> z = {0.82497301923567889, 0.038092345112723358, 0.13693463565159766};
  const double P = 0.046638764521087409;
  const Point p = solve(Kind::BubbleT, P, z);
  EXPECT_TRUE(is_failure(Kind::BubbleT, p)) << "status " << p.ierr << ", T " << p.T;
  // The liquid at the temperature of the solution: the Hessian of G/RT in
  // the amounts, diag(1/x) - 1 + n d ln phi/dn, on the amounts of methane
  // and n-decane at a fixed amount of n-butane.
  int32_t nc = 3, job = 3, liquid = 1, retroot = 0;
  double T = 82.31902137278702, Pc = P, Z = 0.0, lnphi[3], dT[3], dP[3], dn[9], aux[16];
  FUGACITY(&nc, &job, &liquid, &retroot, &T, &Pc, z.data(), &Z, lnphi, dT, dP, dn, aux);
  ASSERT_EQ(retroot, 1);
  const double h00 = 1.0 / z[0] - 1.0 + dn[0], h22 = 1.0 / z[2] - 1.0 + dn[8], h02 = -1.0 + dn[6];
  EXPECT_LT(h00 * h22 - h02 * h02, 0.0);
}

// A feed with one component present in a package of three is a pure
// component, whose K-factors are all one at every point of its curve: the
// check of the feed at a point with K-factors near one (a spurious solution
// near the feed's spinodal) says nothing of it. Pure methane under PR at 55
// to 62 K (5e-5 to 4e-4 bar), at temperatures where that check rejected the
// vapour pressure. Its bubble and dew pressures are the same state.
TEST_F(FalsePoints, APureFeedInAPackageOfThreeHasItsVapourPressure) {
  ASSERT_TRUE(load_package(Package::PrAlkanes));
  const std::vector<double> z = {1.0, 0.0, 0.0};
  for (double T : {55.38999999999956, 57.339999999999449, 59.08999999999935, 60.13999999999929, 61.289999999999225}) {
    SCOPED_TRACE("T " + std::to_string(T));
    const Point bubble = solve(Kind::BubbleP, T, z);
    const Point dew = solve(Kind::DewP, T, z);
    ASSERT_EQ(bubble.ierr, 0);
    ASSERT_EQ(dew.ierr, 0);
    EXPECT_NEAR(bubble.P / dew.P, 1.0, 1e-9);
    EXPECT_EQ(check_point(Kind::BubbleP, bubble, z).why, "");
    EXPECT_EQ(check_point(Kind::DewP, dew, z).why, "");
  }
}

// ---- a grid of hard states ----

struct GridStats {
  int tried = 0, failed = 0, other_liquid = 0;
};

// Runs one export and checks its result; a success that is no point, or
// whose feed splits at its point for a second liquid, is a test failure.
void run_one(Kind kind, double fixed, const std::vector<double>& z, GridStats& s) {
  ++s.tried;
  const Point p = solve(kind, fixed, z);
  if (p.ierr != 0) {
    ++s.failed;
    EXPECT_TRUE(is_failure(kind, p)) << kind_name(kind) << " at " << fixed;
    return;
  }
  const PointVerdict v = check_point(kind, p, z);
  if (v.splits_with_another_liquid) ++s.other_liquid;
  EXPECT_FALSE(v.splits_with_another_liquid) << kind_name(kind) << " at " << fixed << ": a feed that splits";
  EXPECT_EQ(v.why, "") << kind_name(kind) << " at " << fixed << ", z (" << z[0] << ", " << z[1] << ", " << z[2]
                       << "): T " << p.T << " P " << p.P;
}

using HardStates = ::testing::TestWithParam<Package>;

// Methane / n-butane / n-decane: bubble and dew pressures at 300 to 600 K
// and temperatures at 20 to 200 bar (the mixtures' critical region lies
// there), feeds with traces from 1e-4 down to 1e-14, and temperatures from
// 1e-6 bar up and pressures from 120 K up (where the vapour of a heavy feed
// lies far below a millibar). Every success is checked, also for a feed
// that splits at its point for a second liquid; the failures are counted,
// printed and bounded.
TEST_P(HardStates, EverySuccessIsAPoint) {
  ASSERT_TRUE(load_package(GetParam()));
  GridStats near_critical, traces, low;
  const std::vector<std::vector<double>> feeds = {
      {0.5, 0.3, 0.2}, {0.7, 0.2, 0.1}, {0.4, 0.45, 0.15}, {0.43, 0.46, 0.11}, {0.8, 0.05, 0.15}, {0.2, 0.5, 0.3}};
  for (const std::vector<double>& z : feeds) {
    for (double T = 300.0; T <= 600.0; T += 12.5) {
      run_one(Kind::BubbleP, T, z, near_critical);
      run_one(Kind::DewP, T, z, near_critical);
    }
    for (double P : {20.0, 40.0, 60.0, 80.0, 100.0, 120.0, 140.0, 170.0, 200.0}) {
      run_one(Kind::BubbleT, P, z, near_critical);
      run_one(Kind::DewT, P, z, near_critical);
    }
  }
  for (double t : {1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-13, 1e-14}) {
    for (const std::vector<double>& z : {std::vector<double>{0.5, 0.5 - t, t}, std::vector<double>{t, 0.5, 0.5 - t},
                                         std::vector<double>{0.5 - t, t, 0.5}}) {
      for (double T : {250.0, 350.0, 450.0}) {
        run_one(Kind::BubbleP, T, z, traces);
        run_one(Kind::DewP, T, z, traces);
      }
      for (double P : {0.1, 5.0, 50.0}) {
        run_one(Kind::BubbleT, P, z, traces);
        run_one(Kind::DewT, P, z, traces);
      }
    }
  }
  const std::vector<std::vector<double>> low_feeds = {
      {0.3, 0.3, 0.4}, {0.05, 0.25, 0.7}, {0.8, 0.15, 0.05}, {1e-7, 3e-5, 1.0 - 3.01e-5}, {0.02, 0.9, 0.08}};
  for (const std::vector<double>& z : low_feeds) {
    for (double P : {1e-6, 1e-5, 1e-4, 1e-3, 1e-2}) {
      run_one(Kind::BubbleT, P, z, low);
      run_one(Kind::DewT, P, z, low);
    }
    for (double T : {120.0, 150.0, 180.0, 200.0, 230.0}) {
      run_one(Kind::BubbleP, T, z, low);
      run_one(Kind::DewP, T, z, low);
    }
  }
  std::ostringstream report;
  for (const auto& [label, s] : {std::pair{"near the critical region", near_critical}, std::pair{"trace feeds", traces},
                                  std::pair{"low T and P", low}})
    report << package_name(GetParam()) << ", " << label << ": " << s.failed << " of " << s.tried
           << " failed; at " << s.other_liquid << " points the feed splits for a second liquid\n";
  std::cout << report.str();
  // The failures are bounded at their counts when these bounds were set, so
  // that a solver that lost points would not pass. Most are right: the grid
  // near the critical region runs past the critical points of its feeds,
  // where no point of the kind exists; among the trace feeds, methane with
  // n-butane at 450 K and n-butane with n-decane at 50 bar lie beyond the
  // critical points of those pairs, and under PC-SAFT the bubble points of
  // methane with n-butane or n-decane at 0.1 and 5 bar lie where the liquid
  // splits into two liquids; the cold PC-SAFT states include such liquids
  // and liquids whose Gibbs energy is concave, which have no bubble point.
  // Under PC-SAFT the dew temperature of methane / n-butane / n-decane
  // (0.2, 0.5, 0.3) at 170 bar was once returned at 115.3 K, a point between
  // two liquids (its "liquid" 0.69 times as dense by mass as the feed): it
  // fails now.
  const bool pr = GetParam() == Package::PrAlkanes;
  EXPECT_LE(near_critical.failed, pr ? 157 : 162);
  EXPECT_LE(traces.failed, pr ? 28 : 49);
  EXPECT_LE(low.failed, pr ? 0 : 24);
}

INSTANTIATE_TEST_SUITE_P(Models, HardStates, ::testing::Values(Package::PrAlkanes, Package::PcSaftAlkanes),
                         [](const ::testing::TestParamInfo<Package>& i) { return package_name(i.param); });

}  // namespace
}  // namespace valdrin::testing
