// Diagrams over a range of temperatures and pressures for each kind of
// binary: every point that a diagram returns is checked independently for
// equal fugacities and for stability of its two phases together (the
// tangent-plane test finds no trial below -1e-8). Diagrams that fail are
// counted and printed; a wrong point in a diagram reported as a success is
// an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "diagram_fixture.hpp"
#include "diagrams/diagrams_state.hpp"

namespace valdrin::testing {
namespace {

struct Sweep {
  Pair pair;
  bool isothermal;
  double from, to, step;
};

void PrintTo(const Sweep& s, std::ostream* os) {
  *os << pair_name(s.pair) << (s.isothermal ? " T " : " P ") << s.from << ".." << s.to;
}

using DiagramSweep = DiagramTestWithParam<Sweep>;

TEST_P(DiagramSweep, EveryPointIsAStableEquilibrium) {
  const Sweep& s = GetParam();
  ASSERT_TRUE(load_pair(s.pair));
  int diagrams = 0, failed = 0, partial = 0, points = 0, wrong = 0;
  for (double v = s.from; v <= s.to + 1e-9; v += s.step) {
    ++diagrams;
    const Diagram d = run_diagram(s.isothermal, v);
    if (d.ires < 0) {
      ++failed;
      std::printf("  %s %g: IRES %d NSCRIT %d\n", s.isothermal ? "T" : "P", v, d.ires, d.nscrit);
      continue;
    }
    if (d.ires > 0) {
      ++partial;
      std::printf("  %s %g: IRES %d\n", s.isothermal ? "T" : "P", v, d.ires);
    }
    const Line* lines[3] = {&d.vle1, &d.lle, &d.vle2};
    for (int l = 0; l < 3; ++l) {
      const Line& L = *lines[l];
      for (int k = 0; k < L.n(); ++k) {
        // The extrapolated critical end of a line is an estimate, not a solved point.
        if (diagrams::binary_line_types[static_cast<size_t>(l)][static_cast<size_t>(k)] == diagrams::LINE_END_CRITICAL)
          continue;
        ++points;
        const double T = s.isothermal ? v : L.y[k], P = s.isothermal ? L.y[k] : v;
        const PointCheck c = check_point(T, P, L.x[k], L.w[k], l == 1 ? 1 : -1);
        // What a mole fraction of component 1 alone can say about a trace of
        // component 2: its rounding, relative to the trace.
        const double trace = std::min({L.x[k], 1.0 - L.x[k], L.w[k], 1.0 - L.w[k]});
        const double allowance = trace > 0.0 ? std::max(1e-8, 4.0 * 2.3e-16 / trace) : 1e-8;
        // A point counts as converged when its last Newton step was below
        // 1e-6; close to a critical point, where the Newton system is nearly
        // singular, the fugacities then agree only to some 1e-7.
        if (!c.evaluated || c.dlnf > std::max(1e-6, allowance) || c.tm < -allowance) {
          ++wrong;
          std::printf("  WRONG %s %g line %d point %d: x %.9g w %.9g y %.9g dlnf %.2e tm %.2e\n",
                      s.isothermal ? "T" : "P", v, l, k, L.x[k], L.w[k], L.y[k], c.dlnf, c.tm);
        }
      }
    }
  }
  std::printf("%s %s: %d diagrams, %d without a diagram, %d with a failed azeotrope or cut lines, %d points "
              "checked, %d wrong\n",
              pair_name(s.pair), s.isothermal ? "isotherms" : "isobars", diagrams, failed, partial, points, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(points, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Binaries, DiagramSweep,
    ::testing::Values(Sweep{Pair::PR_PROPANE_BUTANE, true, 220.0, 420.0, 20.0},
                      Sweep{Pair::PR_PROPANE_BUTANE, false, 0.5, 40.5, 4.0},
                      Sweep{Pair::PR_METHANE_BUTANE, true, 150.0, 420.0, 15.0},
                      Sweep{Pair::PR_METHANE_BUTANE, false, 2.0, 130.0, 8.0},
                      Sweep{Pair::PR_CO2_ETHANE, true, 220.0, 310.0, 10.0},
                      Sweep{Pair::PR_CO2_ETHANE, false, 5.0, 75.0, 5.0},
                      Sweep{Pair::CPA_WATER_HEXANE, true, 300.0, 560.0, 20.0},
                      Sweep{Pair::CPA_WATER_HEXANE, false, 0.2, 60.2, 5.0},
                      Sweep{Pair::CPA_ETHANOL_WATER, true, 300.0, 500.0, 20.0},
                      Sweep{Pair::CPA_ETHANOL_WATER, false, 0.1, 20.1, 2.0},
                      Sweep{Pair::PCSAFT_METHANE_BUTANE, true, 200.0, 410.0, 15.0},
                      Sweep{Pair::PCSAFT_METHANE_BUTANE, false, 2.0, 130.0, 8.0}));

}  // namespace
}  // namespace valdrin::testing
