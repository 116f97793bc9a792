// Bubble and dew points of feeds from which another phase than the incipient
// one forms first: a second liquid of water and ethanol beside a liquid or
// vapour rich in n-hexane under CPA, a liquid of carbon dioxide from a cold
// natural gas under PR, a liquid rich in methane from a heavier one under
// PC-SAFT, a liquid of nearly pure water from methane, CO2, H2S and
// n-hexadecane under PR. The exports returned points there; an own test of
// the feed at them (tangent_judge.hpp: pure-component trials carried by
// substitution through FUGACITY, and the general starts against the plane
// of the point's two phases) finds a phase below its tangent plane. They
// now fail, or, for a dew point, return the point of the liquid that forms
// first; over random points of those packages no success leaves the feed
// unstable by that test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

enum class Kind { BubbleP, DewP, BubbleT, DewT };

bool load(const std::string& example) {
  const std::string file = source_path(example);
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0;
}

// The export of kind at the fixed T (pressure kinds) or P (temperature
// kinds), from scratch: its status, T and P, and the incipient phase's mole
// fractions where it has a point.
int32_t solve(Kind kind, double fixed, std::vector<double> z, double& T, double& P,
              std::vector<double>* incipient = nullptr) {
  int32_t nc = static_cast<int32_t>(z.size()), ierr = -1;
  std::vector<double> lnK(z.size());
  T = kind == Kind::BubbleP || kind == Kind::DewP ? fixed : 0.0;
  P = kind == Kind::BubbleP || kind == Kind::DewP ? 0.0 : fixed;
  switch (kind) {
    case Kind::BubbleP: BUBBLEPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK.data()); break;
    case Kind::DewP: DEWPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK.data()); break;
    case Kind::BubbleT: BUBBLEPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnK.data()); break;
    case Kind::DewT: DEWPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnK.data()); break;
  }
  if (incipient && ierr == 0) {
    const bool dew = kind == Kind::DewP || kind == Kind::DewT;
    incipient->assign(z.size(), 0.0);
    double sum = 0.0;
    for (size_t i = 0; i < z.size(); ++i) {
      if (z[i] > 0.0) (*incipient)[i] = z[i] * std::exp(dew ? -lnK[i] : lnK[i]);
      sum += (*incipient)[i];
    }
    for (double& v : *incipient) v /= sum;
  }
  return ierr;
}

struct Row {
  std::string name, package;
  Kind kind;
  double fixed;
  std::vector<double> z;
  double returned;  // the T or P the export returned before
  // A dew point is then found from the phase that forms first (the feed's
  // own point, on the vapour's side of the one returned before); a bubble
  // point whose feed splits into two liquids has none, and the export
  // fails.
  bool point_of_the_first_phase = false;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::vector<Row> rows() {
  return {
      {"CPA_dew_pressure_an_aqueous_liquid_first", "examples/water_ethanol_hexane_cpa.dat", Kind::DewP,
       333.19713481024303, {0.12845713653652754, 0.26689598740911763, 0.60464687605435474}, 1.1374707454360782, true},
      {"CPA_bubble_pressure_an_aqueous_liquid_first", "examples/water_ethanol_hexane_cpa.dat", Kind::BubbleP,
       367.67802418194907, {0.11307837431045305, 0.60077029062476794, 0.28615133506477891}, 3.4370123059301116},
      // Liquids near their spinodal beside a second liquid of water and
      // ethanol that the pure trials reach only after more passes, or not
      // at all.
      {"CPA_bubble_temperature_near_a_liquid_spinodal", "examples/water_ethanol_hexane_cpa.dat", Kind::BubbleT,
       2.220555014163653, {0.035039014878993073, 0.35149516682394483, 0.61346581829706215}, 352.87940621662483},
      {"CPA_bubble_pressure_near_a_liquid_spinodal_at_425_K", "examples/water_ethanol_hexane_cpa.dat",
       Kind::BubbleP, 424.7013140160102, {0.21421827198173535, 0.54873870642993205, 0.23704302158833251},
       14.925013689515279},
      {"CPA_bubble_pressure_near_a_liquid_spinodal_at_368_K", "examples/water_ethanol_hexane_cpa.dat",
       Kind::BubbleP, 367.64168899663218, {0.063358529711502909, 0.45732672254282392, 0.47931474774567329},
       3.4799628528045821},
      {"CPA_bubble_pressure_beside_a_liquid_close_to_it", "examples/water_ethanol_hexane_cpa.dat", Kind::BubbleP,
       362.62816887485758, {0.12895371434759917, 0.64690046561209769, 0.22414582004030306}, 2.9356234224398987},
      {"CPA_bubble_temperature_at_a_liquid_spinodal", "examples/water_ethanol_hexane_cpa.dat", Kind::BubbleT,
       0.21211146415087476, {0.0085040866856428178, 0.47757638693964377, 0.51391952637471328}, 294.10819982826246},
      {"PR_bubble_temperature_carbon_dioxide_first", "examples/packages/natural_gas_pr.dat", Kind::BubbleT,
       0.30820633425763133,
       {0.08390878363563066, 0.087369424342593691, 0.00132872761080155, 0.17284507535870783, 0.26463945299221486,
        0.011253774143922562, 0.13644845518437834, 0.11428704761447778, 0.10756960534086289, 0.020349653776409949},
       72.10524054292577},
      {"PCSAFT_bubble_temperature_a_methane_liquid_first", "examples/packages/alkanes_gases_pcsaft.dat",
       Kind::BubbleT, 5.1883990980756316,
       {0.091406406057081016, 0.034169236625508449, 0.16664631601802746, 0.043737036487934242, 0.21053272668386902,
        0.023615015751478327, 0.11681966799784414, 0.073418840674799118, 0.0045075731237934433,
        0.064399923190955111, 0.14983668191784208, 0.020910575470867391},
       99.194882473500158},
      {"PCSAFT_bubble_temperature_methane_liquid_after_six_passes", "examples/packages/alkanes_gases_pcsaft.dat",
       Kind::BubbleT, 4.1243962249123376,
       {0.16468064097674193, 0.072301473857222187, 0.13248354284786942, 0.0033122772491592295,
        0.11743248354398746, 0.16337916810756625, 0.00048820809324095794, 0.043903177175280146,
        0.10156758787853194, 0.11995504622846291, 0.064950703291543441, 0.015545690750394161},
       107.98566397283749},
      {"CPA_bubble_pressure_of_alcohols_and_alkanes_a_liquid_first", "examples/packages/water_alcohols_alkanes_cpa.dat",
       Kind::BubbleP, 316.5996009473929,
       {0.0076344693495508896, 0.065421798127265077, 0.093675648122231184, 0.01701815773457482, 0.02008999138636024,
        0.014801776554982486, 0.11697941195230799, 0.45727025509647612, 0.20710849167625112},
       18.988093914555474},
      {"CPA_bubble_pressure_at_145_bar_a_liquid_first", "examples/packages/water_alcohols_alkanes_cpa.dat",
       Kind::BubbleP, 440.40315582061953,
       {0.095585434000534958, 0.22337198849793957, 0.039739734423141701, 0.25126893059226807, 0.21641923066275615,
        0.14441853122994278, 0.00022274300417519943, 0.027339560624812947, 0.0016338469644287335},
       144.97899548087995},
      // A pure-water liquid 1.37 and 1.34 below the feed's plane, whose trial
      // was skipped above 0.3 of water's critical temperature on an
      // extrapolated distance; and one below a dew point.
      {"PR_bubble_pressure_a_water_liquid_first_287_K", "tests/fixtures/multiphase_pr5.dat", Kind::BubbleP,
       287.05437938129802,
       {0.15325175580334813, 0.35120668409576816, 0.35836374645633834, 0.13453963589863341, 0.0026381777459119184},
       70.453115151168674},
      {"PR_bubble_pressure_a_water_liquid_first_351_K", "tests/fixtures/multiphase_pr5.dat", Kind::BubbleP,
       350.65097754813075,
       {0.21067547471078815, 0.05908012312804753, 0.617388821416197, 0.08925712992529464, 0.02359845081967269},
       130.79177072959652},
      {"PR_dew_temperature_a_water_liquid_first", "tests/fixtures/multiphase_pr5.dat", Kind::DewT, 71.5983564903798,
       {0.2313866038695141, 0.34793085899352028, 0.25487354471502771, 0.0017817065765478762, 0.16402728584539006},
       425.22822950937581, true},
      // A liquid of 0.975 methane 2.4e-3 below, past every gated trial.
      {"PCSAFT_bubble_pressure_a_methane_liquid_first", "tests/fixtures/near_pure_pcsaft.dat", Kind::BubbleP,
       190.92925380422079, {0.69220019121047371, 0.13651598330828826, 0.17128382548123799}, 44.529569660870457},
      // Water / ethanol liquids that a leave-one-out or blend trial reaches.
      {"CPA_dew_pressure_a_water_ethanol_liquid_at_331_K", "examples/water_ethanol_hexane_cpa.dat", Kind::DewP,
       330.66431916099685, {0.11654870064448213, 0.27084544661665533, 0.61260585273886259}, 1.0298737783032919, true},
      {"CPA_dew_pressure_a_water_ethanol_liquid_at_404_K", "examples/water_ethanol_hexane_cpa.dat", Kind::DewP,
       403.9350111930096, {0.21592163535792464, 0.3904876269920386, 0.3935907376500369}, 9.268888578418675, true},
      {"CPA_bubble_temperature_a_water_ethanol_liquid", "examples/water_ethanol_hexane_cpa.dat", Kind::BubbleT,
       3.7848723503276269, {0.060790460421797067, 0.43246849147778599, 0.50674104810041698}, 370.36461480946883},
      {"CPA_bubble_pressure_of_alcohols_and_alkanes_a_water_methanol_liquid",
       "examples/packages/water_alcohols_alkanes_cpa.dat", Kind::BubbleP, 387.41123243352251,
       {0.052215328208442463, 0.22275581572117875, 0.073741638514783339, 0.019486313134831779, 0.19048270689735344,
        0.15130481047017671, 0.20183055448817275, 0.054379154348160853, 0.033803678216899821},
       40.697685370211389},
  };
}

class PhaseFirst : public LibraryTestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_TRUE(load(GetParam().package)); }
};

TEST_P(PhaseFirst, NoPointWhereTheFeedSplits) {
  const Row& r = GetParam();
  const bool pressure = r.kind == Kind::BubbleP || r.kind == Kind::DewP;
  // The point returned before: the feed splits there.
  const double T_before = pressure ? r.fixed : r.returned, P_before = pressure ? r.returned : r.fixed;
  const JudgedTrial before = lowest_trial_of_set(T_before, P_before, {r.z});
  ASSERT_TRUE(before.tested);
  EXPECT_LT(before.tm, kJudgeUnstable);
  double T = 0.0, P = 0.0;
  std::vector<double> w;
  const int32_t ierr = solve(r.kind, r.fixed, r.z, T, P, &w);
  if (!r.point_of_the_first_phase) {
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(std::isnan(pressure ? P : T));
    return;
  }
  // The dew point of the liquid that forms first: on the vapour's side of
  // the point returned before (a higher temperature, a lower pressure),
  // the incipient liquid at the feed's fugacities and nothing below their
  // plane.
  ASSERT_EQ(ierr, 0);
  if (pressure) {
    EXPECT_LT(P, r.returned);
  } else {
    EXPECT_GT(T, r.returned);
  }
  const std::vector<double> f_feed = ln_fugacities(T, P, r.z), f_liquid = ln_fugacities(T, P, w);
  for (size_t i = 0; i < r.z.size(); ++i) {
    if (r.z[i] > 0.0) {
      EXPECT_NEAR(f_feed[i], f_liquid[i], 1e-7) << "component " << i + 1;
    }
  }
  const JudgedTrial at = lowest_trial_of_set(T, P, {r.z, w});
  ASSERT_TRUE(at.tested);
  EXPECT_GE(at.tm, kJudgeUnstable);
}

INSTANTIATE_TEST_SUITE_P(Rows, PhaseFirst, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// ---- from a caller's start ----

// Dew temperatures of vapours with a few per cent of water, from a start
// above them: the solve met the dew point of the hydrocarbon (or ethanol /
// n-hexane) liquid, below which a water liquid has formed already, and
// returned 1. The point of the liquid that forms first is returned now: the
// incipient liquid at the feed's fugacities, nothing below their plane, and
// the same point as from scratch where that one stands.
struct StartRow {
  std::string name, package;
  double P;
  std::vector<double> z;
  double start;
};
void PrintTo(const StartRow& r, std::ostream* os) { *os << r.name; }

class DewFromAStart : public LibraryTestWithParam<StartRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(load(GetParam().package)); }
};

TEST_P(DewFromAStart, ReturnsThePointOfTheLiquidThatFormsFirst) {
  const StartRow& r = GetParam();
  int32_t nc = static_cast<int32_t>(r.z.size()), ierr = -1;
  std::vector<double> z = r.z, lnK(r.z.size());
  double T = r.start, P = r.P;
  DEWPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnK.data());
  ASSERT_EQ(ierr, 0);
  std::vector<double> w(r.z.size());
  double sum = 0.0;
  for (size_t i = 0; i < w.size(); ++i) sum += w[i] = r.z[i] * std::exp(-lnK[i]);
  for (double& v : w) v /= sum;
  const std::vector<double> f_feed = ln_fugacities(T, P, r.z), f_liquid = ln_fugacities(T, P, w);
  for (size_t i = 0; i < r.z.size(); ++i) {
    EXPECT_NEAR(f_feed[i], f_liquid[i], 1e-7) << "component " << i + 1;
  }
  const JudgedTrial at = lowest_trial_of_set(T, P, {r.z, w});
  ASSERT_TRUE(at.tested);
  EXPECT_GE(at.tm, kJudgeUnstable);
  double T0 = 0.0, P0 = 0.0;
  if (solve(Kind::DewT, r.P, r.z, T0, P0) == 0) {
    EXPECT_NEAR(T, T0, 1e-6 * T0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DewFromAStart,
    ::testing::Values(
        StartRow{"CPA_water_in_n_butane_from_348_K", "tests/fixtures/near_pure_cpa.dat", 2.0569280058764057,
                 {0.029591366854669638, 0.0075868440543840222, 0.9628217890909464}, 348.1157644},
        StartRow{"CPA_water_in_n_butane_from_400_K", "tests/fixtures/near_pure_cpa.dat", 3.9974202534170606,
                 {0.017843228723225694, 0.12333168897037634, 0.85882508230639798}, 399.66330186862166},
        StartRow{"CPA_water_in_methane_from_443_K", "tests/fixtures/near_pure_cpa.dat", 14.572500920587899,
                 {0.0075283604081937232, 0.88641892168252456, 0.10605271790928174}, 443.3907760227687},
        StartRow{"CPA_water_methane_n_butane_at_62_bar", "tests/fixtures/near_pure_cpa.dat", 61.869193031361462,
                 {0.027725637927120808, 0.53852672662347423, 0.43374763544940503}, 400.58105740775147},
        StartRow{"CPA_water_ethanol_n_hexane_from_360_K", "examples/water_ethanol_hexane_cpa.dat",
                 1.4881261435705528, {0.32396889672412499, 0.0083705674988805087, 0.66766053577699458},
                 359.89410399239875},
        StartRow{"CPA_water_ethanol_n_hexane_from_411_K", "examples/water_ethanol_hexane_cpa.dat",
                 0.33189490136716826, {0.41007177559159552, 0.0021522076901322623, 0.58777601671827218},
                 411.45155199928416}),
    [](const ::testing::TestParamInfo<StartRow>& i) { return i.param.name; });

// ---- random points ----

struct GridSet {
  std::string name, package;
  double T_low, T_high, P_low, P_high;
  unsigned seed;
  int points;
};
void PrintTo(const GridSet& s, std::ostream* os) { *os << s.name; }

class PhaseFirstGrid : public LibraryTestWithParam<GridSet> {
 protected:
  void SetUp() override { ASSERT_TRUE(load(GetParam().package)); }
};

// Feeds spread over the simplex, the four kinds in turn, the pressure kinds
// at temperatures and the temperature kinds at pressures spread over the
// set's ranges; each success is judged by the general starts against the
// plane of its two phases. Before the mend 1 of 176 successes here (water / ethanol /
// n-hexane) and 2 of 135 (natural gas) left the feed unstable by the pure trials;
// over larger random runs (280 to 500 K and 0.01 to 100 bar, 50 to 400 K
// and 0.01 to 200 bar) 26 of 11,572 and 45 of 16,163 successes did so by
// the test of TANGENTCHECK, 2 and 2 do now.
TEST_P(PhaseFirstGrid, NoSuccessLeavesTheFeedUnstable) {
  const GridSet& s = GetParam();
  int32_t nc = 0;
  {
    int32_t one = 1, code = 10, index = 0;
    double count = 0.0;
    GETPARAMETER(&one, &code, &index, &count);
    nc = static_cast<int32_t>(count);
  }
  ASSERT_GT(nc, 1);
  std::mt19937_64 rng(s.seed);
  std::exponential_distribution<double> ex(1.0);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  int successes = 0, unstable = 0;
  for (int k = 0; k < s.points; ++k) {
    std::vector<double> z(static_cast<size_t>(nc));
    for (double& v : z) v = ex(rng);
    const Kind kind = static_cast<Kind>(k % 4);
    const double T = s.T_low + (s.T_high - s.T_low) * U(rng);
    const double P = std::exp(std::log(s.P_low) + (std::log(s.P_high) - std::log(s.P_low)) * U(rng));
    double Tp = 0.0, Pp = 0.0;
    std::vector<double> incipient;
    if (solve(kind, kind == Kind::BubbleP || kind == Kind::DewP ? T : P, z, Tp, Pp, &incipient) != 0) continue;
    ++successes;
    // The general starts against the plane of the point's two phases; a
    // trial at the incipient phase is the point's own.
    const JudgedTrial j = lowest_trial_of_set(Tp, Pp, {z, incipient});
    if (j.tested && j.tm < kJudgeUnstable) {
      ++unstable;
      ADD_FAILURE() << "point " << k << " of kind " << static_cast<int>(kind) << " at " << Tp << " K, " << Pp
                    << " bar: a trial lies " << j.tm << " below the feed's plane";
    }
  }
  EXPECT_GT(successes, s.points / 4);
  std::cout << s.name << ": " << successes << " successes of " << s.points << ", " << unstable << " unstable\n";
}

INSTANTIATE_TEST_SUITE_P(
    Sets, PhaseFirstGrid,
    ::testing::Values(GridSet{"CPA_water_ethanol_hexane", "examples/water_ethanol_hexane_cpa.dat", 330.0, 440.0, 0.5,
                              30.0, 7u, 300},
                      GridSet{"PR_natural_gas_cold", "examples/packages/natural_gas_pr.dat", 60.0, 100.0, 0.01, 1.0,
                              8u, 200},
                      GridSet{"PR_methane_to_water", "tests/fixtures/multiphase_pr5.dat", 195.0, 300.0, 1.0, 100.0,
                              9u, 200}),
    [](const ::testing::TestParamInfo<GridSet>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
