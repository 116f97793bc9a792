// Binary diagrams of pairs kept from the fixture packages (their records and
// interaction entries), judged through FUGACITY alone: every point has equal
// ln f of both phases, each phase on its root (its other root not lower in
// Gibbs energy), no phase of the pair's whole composition range below the
// plane of the two (a scan on both roots), no point past 1000 bar and no
// tie line of a line past its critical point (the phases exchanged, one off
// its kind of root); at levels across the range every two-phase split of an
// own scan (the lower convex hull of the Gibbs energy of mixing) lies on a
// line, and no two lines hold one split.
//
// The rows are diagrams that returned points where a third phase is the
// stable one (lines run past the three-phase point, back through their
// critical point, the vapour-liquid region again as the liquid-liquid line),
// lost a region, returned one twice, left the range or returned points off
// equilibrium. A table of complete diagrams with a three-phase point holds
// their status to 0; a grid of methane/water and CO2/water T-x-y diagrams is
// judged under two pairs of smax and npmax, which must give the same
// diagram.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "library_fixture.hpp"
#include "package_subset.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

struct DiagramRow {
  std::string name;
  const char* package;  // path in the source tree
  int first, second;    // the components kept
  bool isothermal;      // ISOTDIAGRAM at T, else ISOPDIAGRAM at P
  double fixed;         // K or bar
  bool three_phase;     // the diagram has a three-phase point
  double smax = 0.5;    // the largest step and the room of each line
  int32_t npmax = 300;
};
void PrintTo(const DiagramRow& r, std::ostream* os) { *os << r.name; }

struct Lines {
  std::array<std::vector<double>, 9> a;  // X1 W1 Y1 XL WL YL X2 W2 Y2
  std::array<int32_t, 3> n{};
  double x3 = 0, y3 = 0, w3 = 0;
  int32_t nscrit = 0, ires = -9;
};

Lines diagram(const DiagramRow& r) {
  Lines d;
  for (auto& v : d.a) v.assign(static_cast<size_t>(r.npmax), NAN);
  double fixed = r.fixed, smax = r.smax;
  const int32_t npmax = r.npmax;
  (r.isothermal ? ISOTDIAGRAM : ISOPDIAGRAM)(&fixed, &d.n[0], d.a[0].data(), d.a[1].data(), d.a[2].data(), &d.n[1],
                                             d.a[3].data(), d.a[4].data(), d.a[5].data(), &d.n[2], d.a[6].data(),
                                             d.a[7].data(), d.a[8].data(), &d.x3, &d.y3, &d.w3, &d.nscrit, &d.ires,
                                             &smax, &npmax);
  return d;
}

struct Phase {
  bool ok = false;
  int32_t root = 0;
  double Z = NAN;
  std::array<double, 2> lnphi{};
};

Phase phase(int reqph, double T, double P, const double* z) {
  Phase p;
  const int32_t nc = 2, job = 1, rq = reqph;
  FUGACITY(&nc, &job, &rq, &p.root, &T, &P, z, &p.Z, p.lnphi.data(), nullptr, nullptr, nullptr, nullptr);
  p.ok = p.root != 0 && std::isfinite(p.Z);
  return p;
}

// The lower of the two components' critical temperatures [K] (code 16).
double lower_critical_temperature() {
  const int32_t two = 2, codes[2] = {16, 16}, indices[2] = {1, 2};
  double tc[2] = {NAN, NAN};
  GETPARAMETER(&two, codes, indices, tc);
  return std::min(tc[0], tc[1]);
}

// Judges the diagram d of row r (its package loaded) as the file's header
// says.
void judge(const DiagramRow& r, const Lines& d) {
  ASSERT_GE(d.ires, 0);
  EXPECT_LE(d.ires, 3) << "a line cut, lost, left out or stopped short";
  EXPECT_EQ(d.x3 != 0.0, r.three_phase);
  double y_high = 0.0;
  for (int l = 0; l < 3; ++l) {
    const int reqph2 = l == 1 ? 1 : -1;
    // The signs of x1 - w1 and of Zx - Zw at the line's last point apart.
    int last_order = 0, last_density = 0;
    for (int k = 0; k < d.n[static_cast<size_t>(l)]; ++k) {
      SCOPED_TRACE(::testing::Message() << "line " << l + 1 << " point " << k + 1);
      const size_t s = static_cast<size_t>(k);
      const double x1 = d.a[static_cast<size_t>(3 * l)][s], w1 = d.a[static_cast<size_t>(3 * l + 1)][s];
      const double y = d.a[static_cast<size_t>(3 * l + 2)][s];
      y_high = std::max(y_high, y);
      if (r.isothermal) {
        EXPECT_LE(y, 1000.0 * (1.0 + 1e-12));
      }
      if (x1 == w1) continue;  // a pure-component or a critical end
      const double T = r.isothermal ? r.fixed : y, P = r.isothermal ? y : r.fixed;
      const double x[2] = {x1, 1.0 - x1}, w[2] = {w1, 1.0 - w1};
      const Phase px = phase(1, T, P, x), pw = phase(reqph2, T, P, w);
      ASSERT_TRUE(px.ok && pw.ok);
      // Component 2 is known here only as 1 - x1: as exact as its rounding.
      const double trace2 = std::min(x[1], w[1]);
      if (trace2 > 1e-13) {
        EXPECT_NEAR(std::log(x[1]) + px.lnphi[1], std::log(w[1]) + pw.lnphi[1], std::max(1e-6, 1e-15 / trace2));
      }
      EXPECT_NEAR(std::log(x[0]) + px.lnphi[0], std::log(w[0]) + pw.lnphi[0], 1e-6);
      // Each phase on its root: the other root of its composition is not lower.
      const Phase ox = phase(-1, T, P, x), ow = phase(-reqph2, T, P, w);
      auto lower = [](const Phase& on, const Phase& other, const double* z) {
        return other.ok ? z[0] * (other.lnphi[0] - on.lnphi[0]) + z[1] * (other.lnphi[1] - on.lnphi[1]) : 0.0;
      };
      EXPECT_GT(lower(px, ox, x), -1e-8) << "phase 1 off its root";
      EXPECT_GT(lower(pw, ow, w), -1e-8) << "phase 2 off its root";
      // No phase below the plane, the plane taken from the phase whose
      // second mole fraction keeps more digits. Where both phases are rich
      // in one component, the trace of the other is fixed only through ln K
      // of the first, and the plane as exactly as 1e-15/|ln K| of the trace.
      const double d_plane[2] = {std::log(x[0]) + px.lnphi[0],
                                 w[1] > x[1] ? std::log(w[1]) + pw.lnphi[1] : std::log(x[1]) + px.lnphi[1]};
      double allowance = std::max(1e-7, 1e-15 / std::max(x[1], w[1]));
      for (int c = 0; c < 2; ++c)
        if (x[c] > 0.5 && w[c] > 0.5)
          allowance = std::max(allowance, 1e-15 / (std::fabs(std::log(w[c] / x[c])) * std::max(x[1 - c], w[1 - c])));
      double z1 = 0.0;
      EXPECT_GT(binary_lowest_distance(T, P, d_plane, &z1), -allowance) << "a phase of x1 = " << z1 << " below";
      // A tie line past the critical point: from one point to the next the
      // phases exchanged both their order in x1 and in density (through an
      // azeotrope the order in x1 changes, the denser phase stays the
      // denser).
      const int order = x1 < w1 ? -1 : 1, density = px.Z < pw.Z ? -1 : 1;
      EXPECT_FALSE(last_order != 0 && order != last_order && density != last_density) << "phases exchanged";
      last_order = order;
      last_density = density;
      // The liquid-liquid line holds two liquids: each has a liquid root.
      if (l == 1) {
        EXPECT_EQ(px.root, 1) << "phase 1 of the liquid-liquid line not a liquid";
        EXPECT_EQ(pw.root, 1) << "phase 2 of the liquid-liquid line not a liquid";
      }
    }
  }
  // Levels across the range (in T from 0.4 times the lower critical
  // temperature up to the lines' highest): every split of the own scan on a
  // line, none on two.
  constexpr int kLevels = 12;
  const double t_low = 0.4 * lower_critical_temperature();
  ASSERT_TRUE(std::isfinite(t_low));
  y_high = std::max(y_high, t_low);
  for (int q = 0; q < kLevels; ++q) {
    const double f = (q + 0.5) / kLevels;
    const double y = r.isothermal ? std::exp(std::log(0.05) + f * (std::log(1000.0) - std::log(0.05)))
                                  : t_low + f * (y_high - t_low);
    SCOPED_TRACE(::testing::Message() << "level " << y);
    std::vector<std::pair<double, double>> held;
    std::vector<int> by;
    for (int l = 0; l < 3; ++l)
      for (int k = 0; k + 1 < d.n[static_cast<size_t>(l)]; ++k) {
        const auto& Y = d.a[static_cast<size_t>(3 * l + 2)];
        const double ya = Y[static_cast<size_t>(k)], yb = Y[static_cast<size_t>(k + 1)];
        if ((y - ya) * (y - yb) > 0.0 || ya == yb) continue;
        const double t = (y - ya) / (yb - ya);
        auto at = [&](int col) {
          const auto& v = d.a[static_cast<size_t>(3 * l + col)];
          return v[static_cast<size_t>(k)] + t * (v[static_cast<size_t>(k + 1)] - v[static_cast<size_t>(k)]);
        };
        held.emplace_back(std::min(at(0), at(1)), std::max(at(0), at(1)));
        by.push_back(l);
      }
    for (size_t a = 0; a < held.size(); ++a)
      for (size_t b = a + 1; b < held.size(); ++b)
        EXPECT_FALSE(by[a] != by[b] && std::fabs(held[a].first - held[b].first) < 1e-4 &&
                     std::fabs(held[a].second - held[b].second) < 1e-4)
            << "one split on two lines";
    const double T = r.isothermal ? r.fixed : y, P = r.isothermal ? y : r.fixed;
    for (const auto& s : binary_splits(T, P)) {
      if (s.second - s.first < 0.01) continue;  // beside a critical point, between the lines' points
      const double mid = 1.0 / (1.0 + std::sqrt((1.0 - s.first) * (1.0 - s.second) / (s.first * s.second)));
      bool on_line = false;
      for (const auto& h : held) on_line = on_line || (mid >= h.first - 1e-9 && mid <= h.second + 1e-9);
      EXPECT_TRUE(on_line) << "two phases " << s.first << " and " << s.second << " on no line";
    }
  }
}

using StableLines = LibraryTestWithParam<DiagramRow>;

TEST_P(StableLines, EveryPointStableAndNoRegionLostOrTwice) {
  const DiagramRow& r = GetParam();
  ASSERT_TRUE(load_package_subset(source_path(r.package), {r.first, r.second}));
  judge(r, diagram(r));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, StableLines,
    ::testing::Values(
        // Lines past the point where a third phase forms: the vapour-liquid
        // line of the water end ran on below methane's boiling point.
        DiagramRow{"CPA_water_methane_0p703bar", "tests/fixtures/near_pure_cpa.dat", 1, 2, false, 0.7029492942303807,
                   true},
        DiagramRow{"PR_methane_water_0p929bar", "tests/fixtures/multiphase_pr5.dat", 1, 5, false, 0.9292783173153002,
                   true},
        // Beside a critical end, the second liquid forming between the
        // line's two phases.
        DiagramRow{"PR_methane_H2S_195K", "tests/fixtures/multiphase_pr5.dat", 1, 3, true, 195.2847606966568, true},
        // Nearer the critical end, the second liquid below the line's plane
        // over three points only.
        DiagramRow{"PR_methane_H2S_203K", "tests/fixtures/multiphase_pr5.dat", 1, 3, true, 203.1017249968811, true},
        // Through the critical point and back down with the phases exchanged.
        DiagramRow{"PR_methane_butane_226K", "tests/fixtures/near_pure_pr.dat", 1, 2, true, 226.12444824965868, false},
        DiagramRow{"PR_methane_H2S_317K", "tests/fixtures/multiphase_pr5.dat", 1, 3, true, 317.43987367975217, false},
        // The vapour-liquid region again as the liquid-liquid line; islands
        // above both critical pressures.
        DiagramRow{"PR_CO2_water_101bar", "tests/fixtures/multiphase_pr5.dat", 2, 5, false, 101.51047678322998, false},
        DiagramRow{"CPA_water_methane_123bar", "tests/fixtures/near_pure_cpa.dat", 1, 2, false, 122.77722223452793,
                   false},
        DiagramRow{"PR_methane_decane_62bar", "tests/fixtures/near_pure_pr.dat", 1, 3, false, 62.67, false},
        DiagramRow{"PR_butane_decane_42bar", "tests/fixtures/near_pure_pr.dat", 2, 3, false, 42.146793921194295, false},
        // The same region beside them: returned as the liquid-liquid line
        // (found from the lowest temperature, where both phases are
        // liquid-like); an island narrower than the search's composition
        // steps.
        DiagramRow{"PR_methane_decane_70bar", "tests/fixtures/near_pure_pr.dat", 1, 3, false, 70.03099824654433, false},
        DiagramRow{"PR_butane_decane_47bar", "tests/fixtures/near_pure_pr.dat", 2, 3, false, 47.18294113573933, false},
        // Regions lost.
        DiagramRow{"PR_methane_water_113K", "tests/fixtures/multiphase_pr5.dat", 1, 5, true, 112.79407365042522, true},
        DiagramRow{"CPA_water_butane_10p6bar", "tests/fixtures/near_pure_cpa.dat", 1, 3, false, 10.554451847981005,
                   true},
        DiagramRow{"CPA_ethanol_hexane_1p28bar", "examples/water_ethanol_hexane_cpa.dat", 2, 3, false,
                   1.2790302738272308, false},
        DiagramRow{"CPA_water_methane_213K", "tests/fixtures/near_pure_cpa.dat", 1, 2, true, 213.3896771664979, false},
        // Past 1000 bar.
        DiagramRow{"PR_methane_water_187K", "tests/fixtures/multiphase_pr5.dat", 1, 5, true, 186.94566956706421, true},
        // Just above methane's critical temperature: the line turned where
        // the water in the methane-rich phase has its minimum and ran back
        // over itself to its start; the region above was lost.
        DiagramRow{"PR_methane_water_191K", "tests/fixtures/multiphase_pr5.dat", 1, 5, true, 191.15017698231333, false},
        // Just below it: solving the three-phase point along the last step
        // of the water end's line, with the water of the vapour fixed, jumped
        // to a second point of the line with that water; it was solved where
        // the methane-rich vapour is metastable (0.18 bar above methane's
        // boiling point) and met again from methane's end.
        DiagramRow{"PR_methane_water_189K", "tests/fixtures/multiphase_pr5.dat", 1, 5, true, 189.22031567255277, true},
        DiagramRow{"PR_CO2_water_175K", "tests/fixtures/multiphase_pr5.dat", 2, 5, true, 175.45510511820902, true},
        // The water line of a low pressure failed at its first point (an
        // iterate beside pure water with a mole fraction negative by
        // rounding): the region and the three-phase point were lost (IRES 4
        // with methane's boiling point alone; IRES -1 with NSCRIT 3 where the
        // three-phase point lies below the range).
        DiagramRow{"PR_methane_water_0p065bar", "tests/fixtures/multiphase_pr5.dat", 1, 5, false, 0.06522127068798249,
                   true},
        DiagramRow{"PR_methane_water_0p01bar", "tests/fixtures/multiphase_pr5.dat", 1, 5, false, 0.010000000000000004,
                   false},
        // Above CO2's critical pressure the line turned at 306 K, where its
        // CO2-rich phase turns liquid-like, and ran back to water's end (with
        // 200 points of room; 300 reached the lowest temperature).
        DiagramRow{"PR_CO2_water_79p4bar_room200", "tests/fixtures/multiphase_pr5.dat", 2, 5, false, 79.419451994378562,
                   false, 0.5, 200},
        // Beside the critical end of the second liquid and the vapour: the
        // line passed the three-phase point and the critical end within one
        // step; it was cut there and the liquid-liquid region came down over
        // its tie lines.
        DiagramRow{"PR_methane_H2S_203p31K", "tests/fixtures/multiphase_pr5.dat", 1, 3, true, 203.3120240642084, true},
        DiagramRow{"PR_methane_H2S_203p33K", "tests/fixtures/multiphase_pr5.dat", 1, 3, true, 203.3288590604027, true},
        // A critical point estimated past 1000 bar (1003.45 bar).
        DiagramRow{"PR_methane_H2S_207p55K", "tests/fixtures/multiphase_pr5.dat", 1, 3, true, 207.5503355704698, false},
        // Points beside a critical end near a pure end, converged by their
        // step alone, with ln f apart by up to 2.8e-3.
        DiagramRow{"PR_methane_H2S_46bar", "tests/fixtures/multiphase_pr5.dat", 1, 3, false, 46.0, true},
        DiagramRow{"PR_butane_decane_38bar", "tests/fixtures/near_pure_pr.dat", 2, 3, false, 38.01657100766686, false}),
    [](const ::testing::TestParamInfo<DiagramRow>& i) { return i.param.name; });

// ---- statuses ----

// Largest difference of ln f of either component among three phases at T,
// P, each on the root request given.
double three_phase_apart(double T, double P, const std::array<std::array<double, 2>, 3>& p,
                         const std::array<int, 3>& roots) {
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (size_t k = 0; k < 3; ++k) {
    const Phase ph = phase(roots[k], T, P, p[k].data());
    if (!ph.ok) return INFINITY;
    for (int i = 0; i < 2; ++i) {
      const double f = std::log(p[k][static_cast<size_t>(i)]) + ph.lnphi[static_cast<size_t>(i)];
      lo[i] = std::min(lo[i], f);
      hi[i] = std::max(hi[i], f);
    }
  }
  return std::max(hi[0] - lo[0], hi[1] - lo[1]);
}

struct StatusRow {
  std::string name;
  const char* package;
  int first, second;
  bool isothermal;
  double fixed;
};
void PrintTo(const StatusRow& r, std::ostream* os) { *os << r.name; }

using DiagramStatuses = LibraryTestWithParam<StatusRow>;

// Complete diagrams with a three-phase point: IRES 0, and the point an
// equilibrium of its three phases (as the lines that start at it hold them,
// each on its root), found through FUGACITY.
TEST_P(DiagramStatuses, ACompleteDiagramWithItsThreePhasePointIsASuccess) {
  const StatusRow& s = GetParam();
  ASSERT_TRUE(load_package_subset(source_path(s.package), {s.first, s.second}));
  const DiagramRow r{s.name, s.package, s.first, s.second, s.isothermal, s.fixed, true};
  const Lines d = diagram(r);
  EXPECT_EQ(d.ires, 0);
  ASSERT_NE(d.x3, 0.0);
  for (int l = 0; l < 3; ++l) EXPECT_GE(d.n[static_cast<size_t>(l)], 2) << "line " << l + 1;
  // The three phases as the lines start at the point: the first
  // vapour-liquid line with a liquid and the vapour, the liquid-liquid line
  // with both liquids.
  const double T = s.isothermal ? s.fixed : d.y3, P = s.isothermal ? d.y3 : s.fixed;
  const double liquid_a = d.a[3][0], liquid_b = d.a[4][0], vapour = d.a[1][0];
  const std::array<std::array<double, 2>, 3> p = {
      {{liquid_a, 1.0 - liquid_a}, {liquid_b, 1.0 - liquid_b}, {vapour, 1.0 - vapour}}};
  // Component 2 only as 1 - x1: as exact as its rounding.
  double tolerance = 1e-6;
  for (const auto& z : p) tolerance = std::max(tolerance, 1e-15 / z[1]);
  EXPECT_LT(three_phase_apart(T, P, p, {1, 1, -1}), tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DiagramStatuses,
    ::testing::Values(
        // A line cut where it passed the three-phase point that another line
        // then solved: IRES 4 stayed.
        StatusRow{"PR_CO2_water_173p8K", "tests/fixtures/multiphase_pr5.dat", 2, 5, true, 173.78256798232854},
        StatusRow{"PR_CO2_water_0p22bar", "tests/fixtures/multiphase_pr5.dat", 2, 5, false, 0.21956287301024974},
        StatusRow{"PR_CO2_water_0p56bar", "tests/fixtures/multiphase_pr5.dat", 2, 5, false, 0.5617057821295222},
        StatusRow{"CPA_ethanol_hexane_260p9K", "examples/water_ethanol_hexane_cpa.dat", 2, 3, true, 260.8987708379495},
        StatusRow{"CPA_ethanol_hexane_0p044bar", "examples/water_ethanol_hexane_cpa.dat", 2, 3, false,
                  0.044409792660585416},
        // ln(K1/K2) changes sign between the pure ends through the
        // three-phase point; the azeotrope solve left the range (IRES 2).
        StatusRow{"CPA_water_butane_214p6K", "tests/fixtures/near_pure_cpa.dat", 1, 3, true, 214.62155854912385}),
    [](const ::testing::TestParamInfo<StatusRow>& i) { return i.param.name; });

// ---- the answer does not depend on the room ----

// Two diagrams of one state under two pairs of smax and npmax: the same
// three-phase point and lines over the same range of y (the ends of the
// regions, solved where a line meets a pure end, a bound or a three-phase
// point, or estimated at a critical point).
void expect_same_regions(const DiagramRow& a, const Lines& da, const Lines& db) {
  EXPECT_EQ(da.x3 != 0.0, db.x3 != 0.0);
  if (da.x3 != 0.0 && db.x3 != 0.0) {
    EXPECT_NEAR(da.y3, db.y3, 1e-6 * da.y3);
  }
  auto range = [](const Lines& d, int l) {
    std::pair<double, double> r{INFINITY, -INFINITY};
    const auto& Y = d.a[static_cast<size_t>(3 * l + 2)];
    for (int k = 0; k < d.n[static_cast<size_t>(l)]; ++k) {
      r.first = std::min(r.first, Y[static_cast<size_t>(k)]);
      r.second = std::max(r.second, Y[static_cast<size_t>(k)]);
    }
    return r;
  };
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(::testing::Message() << a.name << " line " << l + 1);
    EXPECT_EQ(da.n[static_cast<size_t>(l)] > 0, db.n[static_cast<size_t>(l)] > 0);
    if (da.n[static_cast<size_t>(l)] == 0 || db.n[static_cast<size_t>(l)] == 0) continue;
    const auto ra = range(da, l), rb = range(db, l);
    // A critical end lies between the last two solved points: as near as
    // the steps.
    EXPECT_NEAR(ra.first, rb.first, 2e-3 * ra.first);
    EXPECT_NEAR(ra.second, rb.second, 2e-3 * ra.second);
  }
}

class RoomGrid : public LibraryTest {};

// Methane/water T-x-y at 0.01 to 0.5 bar and CO2/water at 70 to 90 bar,
// each under smax 0.5 with 200 points of room and smax 0.2 with 600 (the
// water line of methane/water spans some 60 in ln K of methane: some 150
// points at smax 0.5, 350 at 0.2): every diagram judged as the rows above,
// and both the same.
TEST_F(RoomGrid, NoRegionLostAndTheSameDiagramsWhateverTheRoom) {
  struct Series {
    int first;
    double low, high;
    int levels;
  };
  for (const Series& g : {Series{1, 0.01, 0.5, 7}, Series{2, 70.0, 90.0, 6}}) {
    ASSERT_TRUE(load_package_subset(source_path("tests/fixtures/multiphase_pr5.dat"), {g.first, 5}));
    for (int q = 0; q < g.levels; ++q) {
      const double P = g.low * std::pow(g.high / g.low, q / (g.levels - 1.0));
      DiagramRow a{"P " + std::to_string(P), "", g.first, 5, false, P, false, 0.5, 200};
      DiagramRow b = a;
      b.smax = 0.2;
      b.npmax = 600;
      const Lines da = diagram(a), db = diagram(b);
      SCOPED_TRACE(::testing::Message() << (g.first == 1 ? "methane" : "CO2") << "/water at " << P << " bar");
      // Whether a three-phase point lies in the range is the diagram's own
      // answer here; the judge holds it to the other room's.
      a.three_phase = da.x3 != 0.0;
      b.three_phase = db.x3 != 0.0;
      judge(a, da);
      judge(b, db);
      expect_same_regions(a, da, db);
    }
  }
}

}  // namespace
}  // namespace valdrin::testing
