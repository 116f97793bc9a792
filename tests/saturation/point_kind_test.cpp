// Bubble and dew points of their kind. A bubble point is where the first
// vapour forms from a liquid, a dew point where the first liquid forms from
// a vapour; the equations of either also hold between two liquids, each on
// its root of the kind asked for, and a feed can split into two liquids
// before it reaches its point. The exports must return neither: every
// success has an incipient phase of its kind (the liquid the denser phase,
// by mass as well as by Z) and a feed that the library's own stability test
// finds stable at the point (point_checks.hpp judges each success through
// the exports). And failing calls of nearly pure feeds that have no point
// must stay as cheap as the solvers' own runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "library_state.hpp"
#include "near_pure_states.hpp"
#include "point_checks.hpp"
#include "saturation_fixture.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {
namespace {

struct Row {
  std::string name;
  NearPurePackage package;
  Kind kind;
  double fixed;           // P [bar] of the temperature kinds, T [K] of the pressure kinds
  std::vector<double> z;  // in the package's order
  double guess = 0.0;     // the start value given (0: from scratch)
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

NearPurePackage package_of(const Row& r) { return r.package; }

// A table whose rows each run on a package of the near-pure fixtures,
// loaded before the row and released after it.
template <class Param>
class PackageRows : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_TRUE(load_near_pure_package(package_of(this->GetParam())));
  }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

std::string describe(const Point& p) {
  return "status " + std::to_string(p.ierr) + ", T " + std::to_string(p.T) + " K, P " + std::to_string(p.P) +
         " bar";
}

// ---- states with no point of the kind asked for ----

// Each row once returned a success that is no bubble or dew point of its
// feed: a point between two liquids (the incipient "vapour" of a bubble point
// denser by mass than the feed liquid, the incipient "liquid" of a dew point
// lighter than the feed "vapour"), or a bubble point whose liquid feed
// splits there into two liquids (TANGENTCHECK finds a methane-rich liquid
// below its tangent plane). None has a point of that kind.
std::vector<Row> no_point_rows() {
  using enum NearPurePackage;
  return {
      // Methane with traces of n-butane and n-decane above methane's
      // critical pressure, where no vapour forms from the liquid: a liquid of
      // 98 % n-decane (Z 1.31 on its only root, 2.1 times as dense by mass as
      // the feed) was returned as the bubble point's vapour at 103.8 K.
      {"PCSAFT_bubble_T_of_methane_at_76_bar", PcSaft, Kind::BubbleT, 76.36420900231747,
       {0.9995707689344293, 0.0001551758358157663, 0.0002740552297548927}},
      {"PCSAFT_bubble_T_of_methane_at_71_bar", PcSaft, Kind::BubbleT, 71.437218770892528,
       {0.99942995361192632, 3.6867798361123081e-07, 0.00056967771009009533}},
      {"PCSAFT_bubble_T_of_methane_at_63_bar", PcSaft, Kind::BubbleT, 63.458082585293667,
       {0.99968838847597019, 2.5073187455898757e-06, 0.00030910420528425584}},
      // Liquid-like feeds of methane, n-butane and n-decane at low
      // temperatures: a liquid of 80 % methane, 0.68 times as dense by mass
      // as the feed, was returned as the dew point's liquid at 109.2 K.
      {"PCSAFT_dew_T_of_a_dense_feed_at_89_bar", PcSaft, Kind::DewT, 88.564023889945133,
       {0.1891120254, 0.550581248, 0.2603067265}},
      {"PCSAFT_dew_T_of_a_dense_feed_at_111_bar", PcSaft, Kind::DewT, 110.96852564373197,
       {0.15153147897572061, 0.5128285560484922, 0.3356399649757873}},
      {"PCSAFT_dew_T_of_a_dense_feed_at_189_bar", PcSaft, Kind::DewT, 189.2609658449077,
       {0.16391998393878876, 0.64944154862513248, 0.18663846743607884}},
      // A liquid of methane, n-butane and n-decane at a few bar: at the
      // temperature once returned as its bubble point (133.15 K in the first
      // row) a liquid of 81 % methane lies 8e-5 below its tangent plane. The
      // substitution from pure methane towards it converges slowly (2.7e-6
      // above the plane after ten passes); the rows nearby are of that kind.
      {"PCSAFT_bubble_T_of_a_liquid_that_splits_at_3_91_bar", PcSaft, Kind::BubbleT, 3.9117528271198587,
       {0.32025002599402252, 0.36462366685560366, 0.31512630715037382}},
      {"PCSAFT_bubble_T_of_a_liquid_that_splits_at_3_9_bar", PcSaft, Kind::BubbleT, 3.9, {0.317, 0.363, 0.32}},
      {"PCSAFT_bubble_T_of_a_liquid_that_splits_at_4_15_bar", PcSaft, Kind::BubbleT, 4.15, {0.343, 0.367, 0.29}},
      {"PCSAFT_bubble_T_of_a_liquid_that_splits_at_4_2_bar", PcSaft, Kind::BubbleT, 4.2, {0.338, 0.362, 0.3}},
  };
}

using NoPointOfItsKind = PackageRows<Row>;

TEST_P(NoPointOfItsKind, TheExportFails) {
  const Row& r = GetParam();
  const Point p = solve(r.kind, r.fixed, r.z, r.guess);
  EXPECT_TRUE(is_failure(r.kind, p)) << describe(p) << ": " << check_point(r.kind, p, r.z).why;
  EXPECT_EQ(p.ierr, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoPointOfItsKind, ::testing::ValuesIn(no_point_rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// ---- right points that stay ----

// Points of their kind, each checked through the exports, at the value
// every build has returned: near the mixtures' critical points, where the
// liquid is only 1 % to 13 % denser by mass than the vapour, and nearly pure
// methane below its critical pressure, from scratch and from a start.
struct Guard {
  Row row;
  double expected;
};
void PrintTo(const Guard& g, std::ostream* os) { *os << g.row.name; }

std::vector<Guard> guards() {
  using enum NearPurePackage;
  const std::vector<double> methane = {0.9995707689344293, 0.0001551758358157663, 0.0002740552297548927};
  return {
      {{"PR_bubble_P_near_critical_412K", Pr, Kind::BubbleP, 412.5, {0.7, 0.2, 0.1}}, 209.4334755},
      {{"PR_bubble_P_near_critical_475K", Pr, Kind::BubbleP, 475.0, {0.4, 0.45, 0.15}}, 110.4611194},
      {{"PCSAFT_bubble_P_near_critical_387K", PcSaft, Kind::BubbleP, 387.5, {0.7, 0.2, 0.1}}, 227.695616},
      {{"PCSAFT_dew_T_near_critical_120bar", PcSaft, Kind::DewT, 120.0, {0.43, 0.46, 0.11}}, 455.2765247},
      {{"PCSAFT_bubble_T_of_methane_at_40_bar", PcSaft, Kind::BubbleT, 40.0, methane}, 186.1692461},
      {{"PCSAFT_bubble_T_of_methane_at_40_bar_from_a_start", PcSaft, Kind::BubbleT, 40.0, methane, 180.0},
       186.1692461},
      {{"PCSAFT_dew_T_of_methane_at_40_bar", PcSaft, Kind::DewT, 40.0, methane}, 304.8289921},
      {{"PCSAFT_bubble_P_of_methane_at_180K", PcSaft, Kind::BubbleP, 180.0, methane}, 32.93134608},
      {{"PCSAFT_bubble_P_of_methane_at_180K_from_a_start", PcSaft, Kind::BubbleP, 180.0, methane, 30.0},
       32.93134608},
      {{"PCSAFT_bubble_T_of_methane_at_44_9_bar", PcSaft, Kind::BubbleT, 44.9, {0.99999, 5e-6, 5e-6}}, 190.0018163},
  };
}

NearPurePackage package_of(const Guard& g) { return g.row.package; }
using PointsThatStay = PackageRows<Guard>;

TEST_P(PointsThatStay, ThePointIsReturnedAndChecks) {
  const Row& r = GetParam().row;
  const Point p = solve(r.kind, r.fixed, r.z, r.guess);
  ASSERT_EQ(p.ierr, 0) << describe(p);
  const bool pressure = r.kind == Kind::BubbleP || r.kind == Kind::DewP;
  EXPECT_NEAR(pressure ? p.P : p.T, GetParam().expected, 1e-6 * GetParam().expected);
  EXPECT_EQ(check_point(r.kind, p, r.z).why, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, PointsThatStay, ::testing::ValuesIn(guards()),
                         [](const ::testing::TestParamInfo<Guard>& i) { return i.param.row.name; });

// ---- failures of nearly pure feeds without a point ----

int64_t evaluations() {
  int32_t two = 2, codes[2] = {-201, -202}, index[2] = {0, 0};
  double counts[2] = {0.0, 0.0};
  GETPARAMETER(&two, codes, index, counts);
  return static_cast<int64_t>(counts[0] + counts[1]);
}

void reset_evaluations() {
  int32_t two = 2, codes[2] = {-201, -202}, index[2] = {0, 0};
  const double zero[2] = {0.0, 0.0};
  SETPARAMETER(&two, codes, index, zero);
}

// CPA water / methane / n-butane: dew pressures of nearly pure n-butane
// above its critical temperature and of nearly pure methane above its own,
// and a bubble temperature of n-butane whose water trace separates, from
// scratch. None has a point; the search for a nearly pure feed's point
// first met once scanned inwards to 8e8 bar and bisected there with a
// stability test at every step (41,964 evaluations of ln phi for the third
// row, 85 ms), or outwards to 106 K, where one stability test of the feed
// took 58 ms. Each failure may cost at most twice the evaluations of the
// solvers' own runs without that search (given for each row), and one
// stability test of the feed more (100 evaluations).
struct Costly {
  std::string name;
  Kind kind;
  double fixed;           // T [K] of the pressure kinds, P [bar] of the temperature kinds
  std::vector<double> z;  // water, methane, n-butane
  int64_t before;         // evaluations without the search
};
void PrintTo(const Costly& c, std::ostream* os) { *os << c.name; }

NearPurePackage package_of(const Costly&) { return NearPurePackage::Cpa; }
using NearPureFailure = PackageRows<Costly>;

TEST_P(NearPureFailure, FailsAtTheCostOfTheSolversOwnRuns) {
  const Costly& c = GetParam();
  reset_evaluations();
  const Point p = solve(c.kind, c.fixed, c.z);
  const int64_t used = evaluations();
  EXPECT_TRUE(is_failure(c.kind, p)) << describe(p);
  EXPECT_LE(used, 2 * c.before + 100);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NearPureFailure,
    ::testing::Values(
        Costly{"butane_545K",
               Kind::DewP,
               544.7807949200578,
               {9.59867881427105e-06, 2.2525390807857094e-06, 0.999988148782105},
               496},
        Costly{"butane_555K",
               Kind::DewP,
               554.7337716640629,
               {2.0934214480699212e-05, 0.00032029263399503775, 0.9996587731515243},
               326},
        Costly{"butane_563K",
               Kind::DewP,
               563.54302328822155,
               {0.00018911106848673459, 1.8195280824933441e-05, 0.99979269365068835},
               1356},
        Costly{"butane_588K",
               Kind::DewP,
               588.1433891029884,
               {1.1616442724303746e-06, 0.0004223158291679463, 0.9995765225265596},
               210},
        Costly{"methane_287K",
               Kind::DewP,
               287.1984515033436,
               {2.6731970521702896e-06, 0.9999675878044217, 2.9738998526071786e-05},
               2426},
        Costly{"methane_294K",
               Kind::DewP,
               293.8017786857886,
               {1.2441684916355992e-05, 0.9996522219613727, 0.0003353363537109221},
               2318},
        Costly{"butane_with_water_bubble_T_at_0_016_bar",
               Kind::BubbleT,
               0.016257288973268204,
               {0.00020713120810266167, 1.0451263858536696e-14, 0.56648346153010753},
               12}),
    [](const ::testing::TestParamInfo<Costly>& i) { return i.param.name; });

// The bubble pressure of water with traces of methane and n-butane at 255.7
// K under CPA: its point stands, and the check for a two-phase region just
// outside it (the feed is nearly pure) once took 8,240 evaluations (48 ms)
// in one stability test, whose line-search minimiser went back and forth
// between two roots of a trial. The point costs at most twice the
// evaluations of the solver's own run (50) and one stability test of the
// point's two phases with its general trials more (200).
TEST(NearPureSuccessCost, AStandingPointIsNotSlowedByItsCheckOutside) {
  ScopedTempDir dir;
  ASSERT_TRUE(load_package(Package::CpaWaterMethaneButane));
  const std::vector<double> z = {0.24896261429524183, 2.0209499989651691e-07, 8.2885560055926287e-08};
  reset_evaluations();
  const Point p = solve(Kind::BubbleP, 255.72747396545228, z);
  const int64_t used = evaluations();
  ASSERT_EQ(p.ierr, 0) << describe(p);
  EXPECT_NEAR(p.P, 0.051356016670269435, 1e-6 * 0.051356016670269435);
  EXPECT_EQ(check_point(Kind::BubbleP, p, z).why, "");
  EXPECT_LE(used, 2 * 50 + 200);
  reset_library_state();
}

// ---- molar masses ----

// The check by mass needs every molar mass of the components present; a
// package without them (molar mass 0, as SETPARAMETER leaves it, or one set
// to a value that is no mass) is judged by Z alone, and its right points
// stay: the first guard row with n-decane's molar mass taken away.
TEST(PointKindMolarMass, APackageWithoutMolarMassesKeepsItsPoints) {
  ScopedTempDir dir;
  for (double mass : {0.0, -142.285, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE("molar mass of n-decane " + std::to_string(mass));
    reset_library_state();
    ASSERT_TRUE(load_near_pure_package(NearPurePackage::Pr));
    int32_t one = 1, code = 20, decane = 3;
    SETPARAMETER(&one, &code, &decane, &mass);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
    const Point p = solve(Kind::BubbleP, 412.5, {0.7, 0.2, 0.1});
    ASSERT_EQ(p.ierr, 0) << describe(p);
    EXPECT_NEAR(p.P, 209.4334755, 1e-6 * 209.4334755);
  }
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
