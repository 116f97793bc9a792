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
// lost a region or left the range.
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
};
void PrintTo(const DiagramRow& r, std::ostream* os) { *os << r.name; }

constexpr int32_t kRoom = 300;

struct Lines {
  std::array<std::vector<double>, 9> a;  // X1 W1 Y1 XL WL YL X2 W2 Y2
  std::array<int32_t, 3> n{};
  double x3 = 0, y3 = 0, w3 = 0;
  int32_t nscrit = 0, ires = -9;
};

Lines diagram(const DiagramRow& r) {
  Lines d;
  for (auto& v : d.a) v.assign(kRoom, NAN);
  double fixed = r.fixed, smax = 0.5;
  const int32_t npmax = kRoom;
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

using StableLines = LibraryTestWithParam<DiagramRow>;

TEST_P(StableLines, EveryPointStableAndNoRegionLostOrTwice) {
  const DiagramRow& r = GetParam();
  ASSERT_TRUE(load_package_subset(source_path(r.package), {r.first, r.second}));
  const Lines d = diagram(r);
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
        DiagramRow{"PR_CO2_water_175K", "tests/fixtures/multiphase_pr5.dat", 2, 5, true, 175.45510511820902, true}),
    [](const ::testing::TestParamInfo<DiagramRow>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
