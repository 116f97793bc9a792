// Binary diagrams beside a nearly pure phase: water + n-hexane under SRK and
// PR with kij 0.5, whose water-rich liquid holds some 1e-17 hexane at low
// pressure, so that its mole fraction of water rounds to exactly 1. Every
// diagram has its three-phase point and all three lines; every point is an
// equilibrium with both components checked through their own amounts, and a
// stable one; the lines start together at the three-phase point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "diagram_fixture.hpp"
#include "diagrams/binary.hpp"
#include "diagrams/diagrams_state.hpp"
#include "numerics/array_view.hpp"

namespace valdrin::testing {
namespace {

using namespace diagrams;

struct NearlyPureCase {
  Pair pair;
  bool isothermal;
  double fixed;  // T in K (isothermal) or P in bar
};

void PrintTo(const NearlyPureCase& c, std::ostream* os) {
  *os << pair_name(c.pair) << (c.isothermal ? " T " : " P ") << c.fixed;
}

using NearlyPureDiagram = DiagramTestWithParam<NearlyPureCase>;

TEST_P(NearlyPureDiagram, ThreeLinesMeetAtTheThreePhasePoint) {
  const NearlyPureCase& c = GetParam();
  ASSERT_TRUE(load_pair(c.pair));
  const Diagram d = run_diagram(c.isothermal, c.fixed, 0.5, 300);
  // The azeotrope check may fail (the pure-end values change sign for any
  // pair of nearly immiscible liquids); nothing else may.
  EXPECT_GE(d.ires, 0);
  EXPECT_LE(d.ires, 3);
  EXPECT_EQ(d.nscrit, 3);
  ASSERT_NE(d.x3, 0.0);
  const Line* lines[3] = {&d.vle1, &d.lle, &d.vle2};
  for (int l = 0; l < 3; ++l) ASSERT_GE(lines[l]->n(), 5) << "line " << l;

  // The three-phase point: hexane-rich liquid, vapour, water-rich liquid,
  // with equal fugacities of both components among them.
  const auto& tp = binary_three_phase_compositions;
  EXPECT_EQ(tp[0][0], d.x3);
  EXPECT_EQ(tp[2][0], d.w3);
  const double y3 = d.y3;
  const double T3 = c.isothermal ? c.fixed : y3, P3 = c.isothermal ? y3 : c.fixed;
  const double phases[3][2] = {{tp[0][0], tp[0][1]}, {tp[1][0], tp[1][1]}, {tp[2][0], tp[2][1]}};
  EXPECT_LT(three_phase_mismatch(T3, P3, phases), 1e-8);
  // The water-rich liquid holds a trace of hexane that 1 - x rounds away.
  EXPECT_GT(tp[2][1], 0.0);
  EXPECT_LT(tp[2][1], 1e-10);

  // Each line starts at the three-phase point with two of its phases: the
  // first vapour-liquid line with the hexane-rich liquid and the vapour, the
  // liquid-liquid line with the two liquids, the second vapour-liquid line
  // with the water-rich liquid and the vapour.
  const int start_phases[3][2] = {{0, 1}, {0, 2}, {2, 1}};
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    const Line& L = *lines[l];
    const size_t line = static_cast<size_t>(l);
    EXPECT_NEAR(L.y[0], y3, 1e-9 * y3);
    const auto& p = tp[static_cast<size_t>(start_phases[l][0])];
    const auto& q = tp[static_cast<size_t>(start_phases[l][1])];
    EXPECT_NEAR(L.x[0], p[0], 1e-9);
    EXPECT_NEAR(L.w[0], q[0], 1e-9);
    EXPECT_NEAR(binary_line_x2[line][0], p[1], 1e-6 * p[1]);
    EXPECT_NEAR(binary_line_w2[line][0], q[1], 1e-6 * q[1]);
  }

  // Every point: equal fugacities of both components, each through its own
  // mole fraction, and no trial phase below the tangent plane of the pair.
  int rounded_away = 0;
  for (int l = 0; l < 3; ++l) {
    const Line& L = *lines[l];
    const size_t line = static_cast<size_t>(l);
    for (int k = 0; k < L.n(); ++k) {
      SCOPED_TRACE(::testing::Message() << "line " << l << " point " << k);
      const size_t pk = static_cast<size_t>(k);
      const double x[2] = {L.x[pk], binary_line_x2[line][pk]}, w[2] = {L.w[pk], binary_line_w2[line][pk]};
      EXPECT_NEAR(x[0] + x[1], 1.0, 1e-12);
      EXPECT_NEAR(w[0] + w[1], 1.0, 1e-12);
      if ((x[0] == 1.0 && x[1] > 0.0) || (w[0] == 1.0 && w[1] > 0.0)) ++rounded_away;
      const double T = c.isothermal ? c.fixed : L.y[pk], P = c.isothermal ? L.y[pk] : c.fixed;
      const PointCheck pc = check_point(T, P, x, w, l == 1 ? 1 : -1);
      ASSERT_TRUE(pc.evaluated);
      EXPECT_LT(pc.dlnf, 1e-6);
      EXPECT_GT(pc.tm, -1e-8);
    }
  }
  // The case the diagram is about: phases whose water fraction is exactly 1
  // but which hold hexane.
  EXPECT_GT(rounded_away, 0);

  // The water-side line ends at the saturation point of pure water.
  EXPECT_EQ(binary_line_ends[2], LINE_END_PURE);
  EXPECT_EQ(d.vle2.x.back(), 1.0);
  EXPECT_NEAR(d.vle2.y.back(), pure_saturation_y[0], 1e-9 * pure_saturation_y[0]);
}

// The liquid-liquid line of the 1 bar isobar started from the three-phase
// point on its own: from the water-rich liquid with its trace of hexane it
// is traced; with that trace rounded away (the liquid given as pure water,
// as 1 - x gives it) it cannot be started at all, which a diagram reports
// through IRES 5.
class NearlyPureLine : public DiagramTest {};

TEST_F(NearlyPureLine, LiquidLiquidLineStartsOnlyFromTheTraceItself) {
  ASSERT_TRUE(load_pair(Pair::SRK_WATER_HEXANE));
  const double P = 1.0;
  const Diagram d = run_diagram(false, P);
  ASSERT_NE(d.x3, 0.0);
  const auto tp = binary_three_phase_compositions;
  ASSERT_EQ(tp[2][0], 1.0);  // water fraction rounds to 1
  ASSERT_GT(tp[2][1], 0.0);
  std::vector<double> store(LINE_COLUMNS * BINARY_MAX_POINTS, -7.0);
  std::vector<int32_t> types(BINARY_MAX_POINTS, 99);
  const double hexane_rich[2] = {tp[0][0], tp[0][1]}, water_rich[2] = {tp[2][0], tp[2][1]};
  const double rounded[2] = {1.0, 0.0};
  double T = d.y3, p = P;
  int n = -1, end = 0;
  binary_line_tracer(DIAGRAM_ISOBARIC, T, p, 100.0, n, numerics::col_major(store.data(), BINARY_MAX_POINTS),
                     types.data(), hexane_rich, water_rich, 1, 4, pure_saturation_y.data(), 100, end);
  ASSERT_GE(n, 5);
  const numerics::Mat line = numerics::col_major(store.data(), BINARY_MAX_POINTS);
  EXPECT_NEAR(line(1, 3), d.y3, 1e-9 * d.y3);
  EXPECT_NEAR(line(1, 5), water_rich[1], 1e-6 * water_rich[1]);
  EXPECT_LT(line(n, 3), d.y3);  // T falls along the line
  T = d.y3;
  binary_line_tracer(DIAGRAM_ISOBARIC, T, p, 100.0, n, numerics::col_major(store.data(), BINARY_MAX_POINTS),
                     types.data(), hexane_rich, rounded, 1, 4, pure_saturation_y.data(), 100, end);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(end, LINE_END_FAILED);
}

std::vector<NearlyPureCase> nearly_pure_cases() {
  std::vector<NearlyPureCase> v;
  for (Pair p : {Pair::SRK_WATER_HEXANE, Pair::PR_WATER_HEXANE}) {
    for (double P : {0.5, 1.0, 1.5, 2.0}) v.push_back({p, false, P});
    for (double T : {330.0, 340.0, 350.0, 360.0}) v.push_back({p, true, T});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(WaterHexane, NearlyPureDiagram, ::testing::ValuesIn(nearly_pure_cases()));

}  // namespace
}  // namespace valdrin::testing
