// Envelope traces on the stable phase boundary of their feed, judged entry
// by entry by an own test through FUGACITY (envelope_judge.hpp), which does
// not use the tracer: every converged entry has an incipient phase of its
// own on the feed's tangent plane (within 1e-6) and no trial that splits
// the feed into a vapour and a liquid below that plane by more than 1e-6;
// every other ordinary entry is a crossing of a grid value; every critical
// mark lies within 0.01 K and 0.02 bar of an own solve of the model's
// critical conditions. A trace that leaves the stable envelope ends there
// with status 5; one stopped by the 2000-bar limit ends on it with status 6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "envelope_trace.hpp"
#include "critical_point.hpp"
#include "envelope_judge.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "near_pure_states.hpp"
#include "saturation/saturation_codes.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;


// A value of the temperature grid (150, 152, .., 748 K) or the pressure grid
// (10, 13, .., 907 bar), to rounding.
bool on_a_grid(double T, double P) {
  const double t = (T - 150.0) / 2.0, p = (P - 10.0) / 3.0;
  return (std::fabs(t - std::round(t)) < 1e-9 && t > -0.5 && t < 299.5) ||
         (std::fabs(p - std::round(p)) < 1e-9 && p > -0.5 && p < 299.5);
}

struct Verdict {
  int converged = 0;      // ordinary entries off the grids (converged points)
  int splitting = 0;      // of those, where a trial splits the feed into a vapour and a liquid
  int off_boundary = 0;   // of those, with no incipient phase of its own on the plane
  int critical_off = 0;   // critical marks away from the model's critical point
  int not_evaluated = 0;  // converged entries where the feed has no root at all
  std::string first;      // the first fault found
};

// The verdict on every entry of the trace of the feed z, with the package set
// up. Near a critical mark (1.5 % in T, 10 % in P) the incipient phase lies
// so close to the feed that the judge's own search for it is not reliable:
// there only the trials are judged (the marks themselves are judged against
// an own solve).
Verdict judge_trace(const Trace& t, const std::vector<double>& z) {
  Verdict v;
  std::vector<size_t> marks;
  for (int k = 0; k < t.n; ++k)
    if (t.type[static_cast<size_t>(k)] == ENVELOPE_CRITICAL) marks.push_back(static_cast<size_t>(k));
  const auto fault = [&](size_t k, const std::string& what) {
    if (!v.first.empty()) return;
    std::ostringstream os;
    os.precision(9);
    os << "entry " << k + 1 << " at " << t.T[k] << " K, " << t.P[k] << " bar: " << what;
    v.first = os.str();
  };
  // The model's critical conditions are taken with every component present
  // (a component the feed does not hold at 1e-9, which moves the critical
  // point by far less than the tolerance).
  std::vector<double> present = z;
  for (double& v : present) v = std::max(v, 1e-9);
  for (size_t k : marks) {
    double Tc = 0.0, Pc = 0.0;
    if (!solve_critical_point(present, t.T[k], t.P[k], Tc, Pc) || !(std::fabs(t.T[k] - Tc) <= 0.01) ||
        !(std::fabs(t.P[k] - Pc) <= 0.02)) {
      ++v.critical_off;
      fault(k, "critical mark; the model's critical point from there: " + std::to_string(Tc) + " K, " +
                   std::to_string(Pc) + " bar");
    }
  }
  EnvelopeJudge judge(z);
  for (int e = 0; e < t.n; ++e) {
    const size_t k = static_cast<size_t>(e);
    if (t.type[k] != ENVELOPE_ORDINARY || on_a_grid(t.T[k], t.P[k])) continue;
    const EntryVerdict j = judge.judge(t.T[k], t.P[k]);
    ++v.converged;
    if (!j.tested) {
      ++v.not_evaluated;
      continue;
    }
    if (j.split_tm < -1e-6) {
      ++v.splitting;
      fault(k, "a trial splits the feed, " + std::to_string(j.split_tm) + " below its plane");
    }
    bool near_mark = false;
    for (size_t m : marks)
      near_mark = near_mark || (std::fabs(std::log(t.T[k] / t.T[m])) < 0.015 && std::fabs(std::log(t.P[k] / t.P[m])) < 0.1);
    if (near_mark) continue;
    if (!j.incipient_found || !(std::fabs(j.incipient_tm) <= 1e-6) || !j.incipient_convex) {
      ++v.off_boundary;
      fault(k, j.incipient_found ? "the incipient phase found lies " + std::to_string(j.incipient_tm) +
                                       " from the plane" + (j.incipient_convex ? "" : ", inside its own limit of stability")
                                 : "no incipient phase on the plane");
    }
  }
  return v;
}

// ---- the feeds of the report ----

enum class Pkg { Pr, Cpa, PcSaft, WaterEthanolHexane, NaturalGasSrk, NaturalGasPr, Pr5, WaterAlcoholsAlkanes };

bool load(Pkg p) {
  std::string file;
  switch (p) {
    case Pkg::Pr: return load_near_pure_package(NearPurePackage::Pr);
    case Pkg::Cpa: return load_near_pure_package(NearPurePackage::Cpa);
    case Pkg::PcSaft: return load_near_pure_package(NearPurePackage::PcSaft);
    case Pkg::WaterEthanolHexane: file = source_path("examples/water_ethanol_hexane_cpa.dat"); break;
    case Pkg::NaturalGasSrk: file = source_path("examples/natural_gas_srk.dat"); break;
    case Pkg::NaturalGasPr: file = source_path("examples/packages/natural_gas_pr.dat"); break;
    case Pkg::Pr5: file = fixture_path("multiphase_pr5.dat"); break;
    case Pkg::WaterAlcoholsAlkanes: file = source_path("examples/packages/water_alcohols_alkanes_cpa.dat"); break;
  }
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0;
}

struct Row {
  std::string name;
  Pkg package;
  double beta, p_init;
  std::vector<double> z;
  int32_t status;
  // The last entry: its type, T and P (to 0.01 K and 0.01 bar).
  int32_t last_type;
  double last_T, last_P;
  int marks = -1;  // the critical points it marks (-1: not counted)
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Before the mend:
// - the first two traces came down the bubble side past the point where the
//   feed splits off a vapour of nearly pure methane first (at 178.0 and
//   184.8 K), through the two-phase region to below 1 bar (status 0);
// - the water dew trace of the third ran inside the hydrocarbon-liquid
//   region from 293.7 K and 3.7 bar to 360.1 K and 78.1 bar, and came back
//   to the pressure limit;
// - the next three rose to a cusp, where the incipient phase meets its own
//   limit of stability, and went on along a line that is no phase boundary
//   (the incipient phase a saddle of the feed's tangent-plane distance) to
//   below the start pressure (status 0);
// - the seventh to ninth marked a critical point where the model has none
//   beside their own (505.21 K beside 508.84 K, 402.83 K beside 417.18 K,
//   377.70 K beside 410.36 K), on a line run on past the critical point,
//   beyond which the feed, now the lighter phase of its points, splits off
//   its water;
// - the tenth had an entry at 283.78 K between 271.74 and 271.62 K, a grid
//   crossing whose corrections left its segment (status 0); it now leaves
//   the stable envelope at 176.1 K, where the feed splits off a vapour of
//   methane;
// - the eleventh had an entry at 305.999725 K, a grid crossing off the grid;
// - the last stopped at 1271 bar when its next point was predicted above
//   2000 bar (status 0), where the curve goes on to 1484 bar at 533.8 K.
// Before the stability test of each point's phases (with the general
// trials at the first, every fifth, beside each critical point and at the
// end):
// - the first water dew curve ran on from 321.4 K into the region where a
//   liquid of 93 % n-butane forms first (0.104 below the feed's plane at
//   329.6 K and 20.2 bar), up to the pressure limit (status 6); the next
//   two crossed such a region between two checks (a liquid of 82 %
//   n-butane 0.026 below at 374.3 K and 52.0 bar; of 94 % n-hexane 0.107
//   below at 445.5 K and 22.2 bar);
// - the bubble curve of water / ethanol / n-hexane went round to 0.72 bar,
//   its feed the vapour of its points at the end, beside a water / ethanol
//   liquid 0.079 below (status 0);
// - the third ran on past its critical point at 237.06 K, beyond which its
//   feed, now the lighter phase, splits off water (0.72 below at 252.4 K),
//   and went round (status 0);
// - the PR feed with water ran on below 249.5 K, where its feed is the
//   lighter phase of its points and a liquid of water lies far below;
// - the last two marked their critical points 0.63 K and 0.79 K away from
//   the model's (at 509.438699 K and 73.893503 bar, 256.891480 K and
//   262.637995 bar);
// - the natural-gas feed in PR wrote the 438 K crossing after its critical
//   mark (437.93 K, 104.29 bar) and before 436.78 K: taken from the cubic
//   through the two converged points, which lies 0.08 bar off the curve
//   through the mark there.
// Before a second liquid was excused only beside a feed that is clearly the
// liquid of its points (at least half again as dense as its incipient
// phase, in moles and by mass), the seventh to ninth and the two CPA
// water / ethanol / n-hexane rows with "critical_point" in their names ran
// up to their critical point beside a water liquid far below the feed's
// plane (0.2 to 3 below), excused where the feed was denser than its
// incipient phase by 1 to 2 %, and the PR feed with water ran as a gas
// (Z 0.97 to 0.99, the denser by mass) beside liquid water 1.2 to 320
// below its plane from 359 K down to 249.5 K. They now end where the feed
// stops being clearly a liquid (the PR gas where the water first crosses
// its plane), and so does the cusp trace at 210 K, 1.2 K short of it.
std::vector<Row> rows() {
  using enum Pkg;
  return {
      {"PR_bubble_side_through_the_two_phase_region", Pr, 1.0, 1.0,
       {0.87893496861622988, 0.043250996969537596, 0.077814034414232555}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       177.935893, 30.095487},
      {"PR_bubble_side_through_the_two_phase_region_2", Pr, 1.0, 1.0,
       {0.8746473838190141, 0.07729838349753346, 0.048054232683452464}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       184.836700, 36.888358},
      {"CPA_water_dew_inside_the_hydrocarbon_liquid", Cpa, 1.0, 1.0,
       {0.006543208175304548, 0.4057074917621293, 0.5877493000625661}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       293.722074, 3.715090},
      {"CPA_past_the_cusp_at_311K", Cpa, 0.0, 0.5, {0.10695274800142411, 0.46885106788625469, 0.42419618411232118},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 311.697240, 114.759240},
      {"CPA_past_the_cusp_at_210K", Cpa, 0.0, 0.5, {0.0036137747927046026, 0.90388853433481842, 0.092497690872476918},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 209.452184, 65.704953},
      {"CPA_past_the_cusp_at_281K", Cpa, 0.0, 0.5, {0.15000174003494041, 0.41667189831417406, 0.43332636165088556},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 281.679615, 100.515889},
      {"CPA_water_ethanol_hexane_one_critical_point", WaterEthanolHexane, 0.0, 1.0,
       {0.49689678328638937, 0.2058812703077464, 0.29722194640586436}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       506.047725, 74.948174},
      {"CPA_one_critical_point_417K", Cpa, 0.0, 1.0, {0.23539687844984053, 0.05974279161451319, 0.7048603299356463},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 414.458396, 54.123030},
      {"CPA_one_critical_point_410K", Cpa, 0.0, 1.0, {0.15930213215277766, 0.14280114580819556, 0.6978967220390268},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 405.364768, 60.906295},
      {"PR_grid_crossing_out_of_order", Pr, 1.0, 1.0,
       {0.9954395406366878, 2.4211953316413323e-08, 0.0045604351513588775}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       176.123866, 28.908993},
      {"SRK_grid_crossing_off_the_grid", NaturalGasSrk, 0.0, 1.0,
       {0.7914783105895686, 0.07529779279368633, 0.03636275146913242, 0.09686114514761274}, ENVELOPE_DONE,
       ENVELOPE_ORDINARY, 222.865561, 0.897333},
      {"CPA_dew_side_to_the_pressure_limit", Cpa, 1.0, 1.0,
       {0.11070965081094213, 0.6561804527261021, 0.23310989646295574}, ENVELOPE_PRESSURE_LIMIT, ENVELOPE_ORDINARY,
       546.391757, 2000.0},
      {"CPA_water_dew_into_the_butane_liquid", Cpa, 1.0, 1.0,
       {0.008483963676593573, 0.5904503099437086, 0.4010657263796978}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       321.381064, 13.468108},
      {"CPA_water_dew_across_the_butane_liquid", Cpa, 1.0, 1.0,
       {0.020473826346655396, 0.48922670203161012, 0.49029947162173459}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       359.412913, 29.803953},
      {"CPA_water_ethanol_hexane_dew_across_the_hexane_liquid", WaterEthanolHexane, 1.0, 1.0,
       {0.35222328650777934, 0.00030681681679062197, 0.64746989667542998}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       408.491560, 8.763352},
      {"CPA_water_ethanol_hexane_bubble_side_round_to_a_water_liquid", WaterEthanolHexane, 0.0, 1.0,
       {0.11344851186167057, 0.26092365888890023, 0.6256278292494292}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       327.406690, 0.911037},
      {"CPA_water_splits_past_the_critical_point", Cpa, 0.0, 1.0,
       {3.823442296944546e-05, 0.9057695779642218, 0.09419218761280866}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       212.502814, 69.343483},
      {"PR_water_liquid_beside_the_lighter_feed", Pr5, 1.0, 1.0,
       {0.51018942272028422, 0.37636522353329177, 0.034962292264454201, 0.064082230260688169,
        0.014400831221281597},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 390.857341, 371.838003},
      {"CPA_water_ethanol_hexane_critical_point_of_the_model", WaterEthanolHexane, 0.0, 1.0,
       {0.3937420265238502, 0.3076268348030479, 0.29863113867310187}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       506.727018, 71.400199},
      {"PCSAFT_critical_point_of_the_model", PcSaft, 1.0, 1.0,
       {0.8889968347544911, 0.05415994119520549, 0.056843224050303454}, ENVELOPE_POINT_LIMIT, ENVELOPE_ORDINARY,
       167.129088, 412.0},
      // Before the mends of the traces' ends (below): status 5 at 681.18 K,
      // 0.01 K short of water's critical point (points beside it were
      // refused as unsettled: their fugacities part by some 1e-6 there, the
      // noise of the phases' evaluation in the nearly singular Jacobian);
      // status 5 at 425.119 K, short of n-butane's critical point (the
      // same, and the jump across it asked the liquid side for its liquid
      // root, which near a nearly pure feed's critical point exists on the
      // far side too and leads nowhere); status 5 0.005 K short of the
      // critical point (the incipient phase's pivot, from an evaluation one
      // Newton step before the point, fell to -1e-5 beside it; the trace now
      // ends at 493.45 K, where its feed is no longer half again as dense as
      // its incipient phase, beside a water liquid 0.2 below its plane that
      // it carried from the start); a PR gas and
      // two nearly pure bubble curves that ran on beside a liquid of another
      // composition far below the feed's plane, excused as a second liquid
      // beside a feed no clearer a liquid than its incipient phase (Z 0.990
      // against 0.973, 0.335 against 0.331, 0.290 against 0.310); the
      // methanol dew curve had no entry (status 2): its
      // first point from the dew temperature at Pinit started the ln K of
      // the components it does not hold at zero, and the first Newton step's
      // measure refused it.
      {"CPA_water_ethanol_hexane_dew_passes_water_s_critical_point", WaterEthanolHexane, 1.0, 0.18938899015279395,
       {0.9999902577118217, 7.589946560960268e-07, 8.983293522236414e-06}, ENVELOPE_POINT_LIMIT, ENVELOPE_ORDINARY,
       460.948788, 13.0, 1},
      {"CPA_butane_bubble_passes_its_critical_point", Cpa, 0.0, 0.1781377400965715,
       {2.410646025362514e-05, 8.257546447862225e-08, 0.9999758109642819}, ENVELOPE_DONE, ENVELOPE_ORDINARY,
       234.466809, 0.175934, 1},
      {"CPA_water_ethanol_hexane_bubble_with_water_liquid", WaterEthanolHexane, 0.0, 0.5619713951982647,
       {0.4104955851333845, 0.0721734343731113, 0.5173309804935041}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       493.449708, 62.601686, 0},
      {"PR_gas_ends_where_water_forms_first", Pr5, 1.0, 1.0,
       {0.5108740363939892, 0.3768702610093024, 0.03500920751256086, 0.06416822101064151, 0.013078274073505907},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 387.277038, 371.131930, 0},
      {"CPA_methane_bubble_ends_beside_water", Cpa, 0.0, 2.329146533901329,
       {1.5619128281306362e-06, 0.999998411137492, 2.6949679783235805e-08}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       192.118971, 46.409165, 0},
      {"PR_methane_bubble_ends_where_decane_forms", Pr, 0.0, 4.701682717878008,
       {0.9997789600860745, 9.25552751541689e-05, 0.0001284846387712582}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       189.913705, 45.052709, 0},
      {"CPA_methanol_dew_starts_at_its_dew_point", WaterAlcoholsAlkanes, 1.0, 0.10660642151782583,
       {0, 0.8697614415241767, 0, 0.0029122045743263016, 0, 0, 0, 0.12732635390149707, 0}, ENVELOPE_DONE,
       ENVELOPE_ORDINARY, 139.545842, 0.068897, 1},
      {"PR_natural_gas_grid_crossing_beside_the_critical_point", NaturalGasPr, 1.0, 1.0,
       {0.045148325861929087, 0.039104195964076528, 0.067410140736266388, 0.070511066092052127,
        0.038376870578462896, 0.027955073555819929, 0.073509483194906702, 0.26648523881586722,
        0.22344720240518612, 0.14805240279543308},
       ENVELOPE_DONE, ENVELOPE_ORDINARY, 71.477808, 0.409914},
  };
}

// A test of one parameter (a row or a set) with its package set up.
template <class Param>
class PackageTest : public LibraryTestWithParam<Param> {
 protected:
  void SetUp() override { ASSERT_TRUE(load(this->GetParam().package)); }
};

using EnvelopeStable = PackageTest<Row>;

TEST_P(EnvelopeStable, EveryEntryIsOnTheStableBoundary) {
  const Row& r = GetParam();
  const Trace t = boundary_trace(r.z, r.beta, r.p_init);
  ASSERT_GT(t.n, 0);
  EXPECT_EQ(t.status, r.status);
  const size_t last = static_cast<size_t>(t.n - 1);
  EXPECT_EQ(t.type[last], r.last_type);
  EXPECT_NEAR(t.T[last], r.last_T, 0.01);
  EXPECT_NEAR(t.P[last], r.last_P, 0.01);
  if (r.status == ENVELOPE_PRESSURE_LIMIT) {
    EXPECT_DOUBLE_EQ(t.P[last], 2000.0);
  }
  const Verdict v = judge_trace(t, r.z);
  EXPECT_GT(v.converged, 2);
  EXPECT_EQ(v.not_evaluated, 0);
  EXPECT_EQ(v.splitting, 0) << v.first;
  EXPECT_EQ(v.off_boundary, 0) << v.first;
  EXPECT_EQ(v.critical_off, 0) << v.first;
  if (r.marks >= 0) {
    EXPECT_EQ(std::count(t.type.begin(), t.type.begin() + t.n, ENVELOPE_CRITICAL), r.marks);
  }
  // Every other ordinary entry is a grid crossing, in trace order: between
  // its neighbours in the value of its grid.
  for (int e = 1; e + 1 < t.n; ++e) {
    const size_t k = static_cast<size_t>(e);
    if (t.type[k] != ENVELOPE_ORDINARY || !on_a_grid(t.T[k], t.P[k])) continue;
    const bool t_grid = std::fabs((t.T[k] - 150.0) / 2.0 - std::round((t.T[k] - 150.0) / 2.0)) < 1e-9;
    const std::vector<double>& v_of = t_grid ? t.T : t.P;
    const double lo = std::min(v_of[k - 1], v_of[k + 1]), hi = std::max(v_of[k - 1], v_of[k + 1]);
    EXPECT_TRUE(v_of[k] >= lo - 1e-9 && v_of[k] <= hi + 1e-9) << "entry " << e + 1 << " at " << t.T[k] << " K, "
                                                                << t.P[k] << " bar";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EnvelopeStable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// ---- the first point ----

struct StartRow {
  std::string name;
  Pkg package;
  double beta;
  std::vector<double> z;
};
void PrintTo(const StartRow& r, std::ostream* os) { *os << r.name; }

using EnvelopeStart = PackageTest<StartRow>;

// Where the saturation point of the trace's kind at Pinit (a dew point at
// beta 1, a bubble point at beta 0) exists, and its feed is stable there,
// the trace starts from it, and every entry lies on the stable boundary.
// Before the mend the first returned status 5 with no entry (its first point
// from Wilson's start lay on another branch, where a liquid rich in
// n-hexane forms first) and the second status 2 (its first point did not
// converge), beside the dew points 330.073 K and 331.095 K at 1 bar.
TEST_P(EnvelopeStart, StartsFromTheStableSaturationPoint) {
  const StartRow& r = GetParam();
  constexpr double kPinit = 1.0;
  int32_t nc = static_cast<int32_t>(r.z.size()), ierr = -1;
  double T = 0.0, P = kPinit;
  std::vector<double> z = r.z, lnk(r.z.size());
  if (r.beta == 1.0)
    DEWPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnk.data());
  else
    BUBBLEPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnk.data());
  ASSERT_EQ(ierr, 0);
  const Trace t = boundary_trace(r.z, r.beta, kPinit);
  ASSERT_GT(t.n, 2) << "status " << t.status;
  EXPECT_NE(t.status, ENVELOPE_FIRST_POINT_FAILED);
  EXPECT_EQ(t.type[0], ENVELOPE_ORDINARY);
  EXPECT_NEAR(t.T[0], T, 1e-6);
  EXPECT_DOUBLE_EQ(t.P[0], kPinit);
  const Verdict v = judge_trace(t, r.z);
  EXPECT_EQ(v.splitting, 0) << v.first;
  EXPECT_EQ(v.off_boundary, 0) << v.first;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnvelopeStart,
    ::testing::Values(StartRow{"CPA_water_ethanol_hexane_dew_point_beside_another_branch", Pkg::WaterEthanolHexane,
                               1.0, {0.11849455095849179, 0.25065730100965505, 0.6308481480318532}},
                      StartRow{"CPA_water_ethanol_hexane_dew_point_where_Wilson_fails", Pkg::WaterEthanolHexane, 1.0,
                               {0.14, 0.18, 0.68}}),
    [](const ::testing::TestParamInfo<StartRow>& i) { return i.param.name; });

// ---- random feeds ----

struct GridSet {
  std::string name;
  Pkg package;
  double beta;
  unsigned seed;
  int feeds;
};
void PrintTo(const GridSet& s, std::ostream* os) { *os << s.name; }

using EnvelopeStableGrid = PackageTest<GridSet>;

// Feeds uniform on the composition triangle, each traced from 1 bar, every
// converged entry judged. Before the mend one trace of the PR dew side ran
// down the bubble side through the two-phase region (status 1), and 12 of
// the CPA bubble side ran on where the feed splits into a vapour and a
// liquid (past a cusp, past the critical point with its water splitting
// off, or where a vapour forms first); 11 of them ended with status 1, one
// went round with status 0.
TEST_P(EnvelopeStableGrid, NoEntryLeavesTheStableBoundary) {
  const GridSet& s = GetParam();
  const int kFeeds = s.feeds;
  std::mt19937_64 rng(s.seed);
  const auto exponential = [&rng] { return -std::log(1.0 - static_cast<double>(rng() >> 11) * 0x1.0p-53); };
  int statuses[7] = {0, 0, 0, 0, 0, 0, 0}, converged = 0, not_evaluated = 0;
  for (int f = 0; f < kFeeds; ++f) {
    std::vector<double> z{exponential(), exponential(), exponential()};
    const double sum = z[0] + z[1] + z[2];
    for (double& v : z) v /= sum;
    const Trace t = boundary_trace(z, s.beta, 1.0);
    ASSERT_TRUE(t.status >= 0 && t.status <= 6 && t.status != ENVELOPE_REFUSED) << t.status;
    ++statuses[t.status];
    const Verdict v = judge_trace(t, z);
    converged += v.converged;
    not_evaluated += v.not_evaluated;
    if (v.splitting || v.off_boundary || v.critical_off)
      ADD_FAILURE() << "feed " << z[0] << " " << z[1] << " " << z[2] << ": status " << t.status << ", " << v.first;
  }
  EXPECT_LT(not_evaluated, converged / 50 + 1);
  std::cout << s.name << ": " << kFeeds << " traces, status 0/1/2/3/5/6: " << statuses[0] << "/" << statuses[1]
            << "/" << statuses[2] << "/" << statuses[3] << "/" << statuses[5] << "/" << statuses[6] << "; "
            << converged << " converged entries judged\n";
}

INSTANTIATE_TEST_SUITE_P(
    Sets, EnvelopeStableGrid,
    ::testing::Values(GridSet{"PR_dew_side", Pkg::Pr, 1.0, 11u, 16}, GridSet{"PR_bubble_side", Pkg::Pr, 0.0, 12u, 16},
                      GridSet{"CPA_dew_side", Pkg::Cpa, 1.0, 13u, 30},
                      GridSet{"CPA_bubble_side", Pkg::Cpa, 0.0, 14u, 16},
                      GridSet{"CPA_water_ethanol_hexane_dew_side", Pkg::WaterEthanolHexane, 1.0, 17u, 24},
                      GridSet{"PCSAFT_dew_side", Pkg::PcSaft, 1.0, 15u, 30},
                      GridSet{"PCSAFT_bubble_side", Pkg::PcSaft, 0.0, 16u, 10}),
    [](const ::testing::TestParamInfo<GridSet>& i) { return i.param.name; });

// ---- nearly pure feeds up to their main component's critical point ----

struct NearPureSet {
  std::string name;
  Pkg package;
  size_t main;  // the main component (0-based)
  double beta;
  unsigned seed;
  int feeds;
};
void PrintTo(const NearPureSet& s, std::ostream* os) { *os << s.name; }

using EnvelopeNearPure = PackageTest<NearPureSet>;

// Feeds of one component with traces of the others (each 1e-7 to 1e-3,
// log-uniform), traced from 0.1 to 2 bar: every entry judged as the rows'
// are, and no trace that ends with status 1 or 5 ends within 0.05 K of the
// feed's critical point (an own solve of the model's critical conditions
// from its last converged point) without marking it: near the critical
// point the incipient phase and the feed become one phase, which is no
// split. Before the mend 7 of 12 such CPA n-butane bubble traces stopped
// there with status 5 (or 1).
TEST_P(EnvelopeNearPure, MarksTheCriticalPointItReaches) {
  const NearPureSet& s = GetParam();
  std::mt19937_64 rng(s.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  int statuses[7] = {0, 0, 0, 0, 0, 0, 0}, marked = 0, converged = 0;
  for (int f = 0; f < s.feeds; ++f) {
    std::vector<double> z(s.package == Pkg::WaterEthanolHexane || s.package == Pkg::Pr ||
                                  s.package == Pkg::Cpa || s.package == Pkg::PcSaft
                              ? 3
                              : 0,
                          0.0);
    double traces = 0.0;
    for (size_t i = 0; i < z.size(); ++i) {
      if (i == s.main) continue;
      z[i] = std::pow(10.0, -7.0 + 4.0 * uniform(rng));
      traces += z[i];
    }
    z[s.main] = 1.0 - traces;
    const double p_init = std::pow(10.0, -1.0 + std::log10(20.0) * uniform(rng));
    const Trace t = boundary_trace(z, s.beta, p_init);
    ASSERT_TRUE(t.status >= 0 && t.status <= 6 && t.status != ENVELOPE_REFUSED) << t.status;
    ++statuses[t.status];
    const int marks = static_cast<int>(std::count(t.type.begin(), t.type.begin() + t.n, ENVELOPE_CRITICAL));
    marked += marks > 0;
    const Verdict v = judge_trace(t, z);
    converged += v.converged;
    std::ostringstream feed;
    feed.precision(17);
    feed << "feed " << z[0] << " " << z[1] << " " << z[2] << " from " << p_init << " bar: status " << t.status;
    if (v.splitting || v.off_boundary || v.critical_off) ADD_FAILURE() << feed.str() << ", " << v.first;
    if (t.status != ENVELOPE_SHORT_STEP && t.status != ENVELOPE_LEFT_STABLE) continue;
    int last = t.n - 1;
    while (last >= 0 && (t.type[static_cast<size_t>(last)] != ENVELOPE_ORDINARY ||
                         on_a_grid(t.T[static_cast<size_t>(last)], t.P[static_cast<size_t>(last)])))
      --last;
    if (last < 0) continue;
    double Tc = 0.0, Pc = 0.0;
    if (!solve_critical_point(z, t.T[static_cast<size_t>(last)], t.P[static_cast<size_t>(last)], Tc, Pc)) continue;
    bool mark_there = false;
    for (int k = 0; k < t.n; ++k)
      mark_there = mark_there ||
                   (t.type[static_cast<size_t>(k)] == ENVELOPE_CRITICAL && std::fabs(t.T[static_cast<size_t>(k)] - Tc) < 0.05);
    EXPECT_FALSE(std::fabs(t.T[static_cast<size_t>(last)] - Tc) < 0.05 && !mark_there)
        << feed.str() << ": ends at " << t.T[static_cast<size_t>(last)] << " K, the critical point lies at " << Tc
        << " K, " << Pc << " bar";
  }
  std::cout << s.name << ": " << s.feeds << " traces, status 0/1/2/3/5/6: " << statuses[0] << "/" << statuses[1]
            << "/" << statuses[2] << "/" << statuses[3] << "/" << statuses[5] << "/" << statuses[6] << "; " << marked
            << " marked a critical point; " << converged << " converged entries judged\n";
}

INSTANTIATE_TEST_SUITE_P(
    Sets, EnvelopeNearPure,
    ::testing::Values(NearPureSet{"CPA_butane_bubble_side", Pkg::Cpa, 2, 0.0, 21u, 12},
                      NearPureSet{"CPA_butane_dew_side", Pkg::Cpa, 2, 1.0, 22u, 6},
                      NearPureSet{"CPA_water_ethanol_hexane_water_dew_side", Pkg::WaterEthanolHexane, 0, 1.0, 23u, 6},
                      NearPureSet{"PR_butane_bubble_side", Pkg::Pr, 1, 0.0, 24u, 6},
                      NearPureSet{"PR_butane_dew_side", Pkg::Pr, 1, 1.0, 25u, 6},
                      NearPureSet{"PCSAFT_butane_dew_side", Pkg::PcSaft, 1, 1.0, 26u, 6}),
    [](const ::testing::TestParamInfo<NearPureSet>& i) { return i.param.name; });

// ---- around the rows (figures; run by hand) ----

// Feeds around each row's feed and each first-point row's (each mole
// fraction times exp(0.3 N(0,1)), renormalised), at the row's vapour
// fraction, from a start pressure log-uniform between half and twice the
// row's: every entry judged as the rows' are, and every trace without
// entries checked against the saturation point of its kind at the start
// pressure (where the export finds one and the judge finds the feed stable
// there, the trace should have started from it). Prints the figures; run
// with --gtest_also_run_disabled_tests --gtest_filter='*AroundTheRows*'.
TEST(EnvelopeAroundTheRows, DISABLED_Figures) {
  constexpr int kPerRow = 12;
  struct Centre {
    std::string name;
    Pkg package;
    double beta, p_init;
    std::vector<double> z;
  };
  std::vector<Centre> centres;
  for (const Row& r : rows()) centres.push_back({r.name, r.package, r.beta, r.p_init, r.z});
  centres.push_back({"dew_beside_another_branch", Pkg::WaterEthanolHexane, 1.0, 1.0,
                     {0.11849455095849179, 0.25065730100965505, 0.6308481480318532}});
  std::mt19937_64 rng(87u);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  int traces = 0, faulty = 0, converged = 0, splitting = 0, off = 0, marks_off = 0, empty = 0, empty_missed = 0;
  int statuses[7] = {0, 0, 0, 0, 0, 0, 0};
  for (const Centre& c : centres) {
    ASSERT_TRUE(load(c.package));
    int row_faulty = 0;
    for (int k = 0; k < kPerRow; ++k) {
      std::vector<double> z = c.z;
      double sum = 0.0;
      for (double& v : z) {
        v *= std::exp(0.3 * normal(rng));
        sum += v;
      }
      for (double& v : z) v /= sum;
      const double p_init = c.p_init * std::exp(std::log(2.0) * uniform(rng));
      const Trace t = boundary_trace(z, c.beta, p_init);
      ++traces;
      if (t.status >= 0 && t.status <= 6) ++statuses[t.status];
      const Verdict v = judge_trace(t, z);
      converged += v.converged;
      splitting += v.splitting;
      off += v.off_boundary;
      marks_off += v.critical_off;
      bool fault = v.splitting || v.off_boundary || v.critical_off;
      if (t.n == 0) {
        ++empty;
        int32_t nc = static_cast<int32_t>(z.size()), ierr = -1;
        double T = 0.0, P = p_init;
        std::vector<double> zz = z, lnk(z.size());
        if (c.beta == 1.0)
          DEWPOINTTEMPERATURE(&nc, &T, &P, zz.data(), &ierr, lnk.data());
        else
          BUBBLEPOINTTEMPERATURE(&nc, &T, &P, zz.data(), &ierr, lnk.data());
        if (ierr == 0) {
          EnvelopeJudge judge(z);
          const EntryVerdict j = judge.judge(T, p_init);
          if (j.tested && !(j.split_tm < -1e-6) && j.incipient_found && std::fabs(j.incipient_tm) <= 1e-6) {
            ++empty_missed;
            fault = true;
          }
        }
      }
      if (fault) {
        ++row_faulty;
        std::cout.precision(17);
        std::cout << "  " << c.name << " feed";
        for (double x : z) std::cout << " " << x;
        std::cout << " from " << p_init << " bar: status " << t.status << ", " << t.n << " entries, " << v.first
                  << "\n";
      }
    }
    faulty += row_faulty;
  }
  std::cout << traces << " traces, status 0/1/2/3/5/6: " << statuses[0] << "/" << statuses[1] << "/" << statuses[2]
            << "/" << statuses[3] << "/" << statuses[5] << "/" << statuses[6] << "; " << converged
            << " converged entries judged, " << splitting << " split, " << off << " off the boundary, " << marks_off
            << " critical marks off; " << empty << " without entries, " << empty_missed
            << " of them beside a stable saturation point at the start; " << faulty << " traces with a fault\n";
  EXPECT_EQ(faulty, 0);
}

}  // namespace
}  // namespace valdrin::testing
