// Whole binary diagrams through the exports: the lines against independent
// routes (bubble points of the saturation solver, the phase envelope's
// critical line), the azeotrope, the liquid-liquid lines and the three-phase
// point, diagrams without a split or without any line, and refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cubic_fixture.hpp"
#include "diagram_fixture.hpp"
#include "diagrams/binary.hpp"
#include "diagrams/diagrams_state.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"

namespace valdrin::testing {
namespace {

using namespace diagrams;

class BinaryDiagramLines : public DiagramTest {};

// A zeotropic isotherm with both components below their critical
// temperature: one line from pure to pure, each point the bubble point of its
// liquid with the incipient vapour of the saturation solver.
TEST_F(BinaryDiagramLines, ZeotropicIsothermIsTheBubbleCurveFromPureToPure) {
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  const Diagram d = run_diagram(true, 300.0);
  ASSERT_EQ(d.ires, 0);
  EXPECT_EQ(d.nscrit, 3);
  EXPECT_EQ(d.lle.n(), 0);
  EXPECT_EQ(d.vle2.n(), 0);
  EXPECT_EQ(d.x3, 0.0);
  ASSERT_GT(d.vle1.n(), 10);
  const Line& L = d.vle1;
  // Both ends are pure components at their own saturation pressures (the
  // first point is solved from the pure end and may keep a rounding trace).
  const double ends[2] = {L.x.front(), L.x.back()};
  EXPECT_TRUE((ends[0] < 1e-12 && ends[1] == 1.0) || (ends[0] > 1.0 - 1e-12 && ends[1] == 0.0));
  EXPECT_EQ(binary_line_ends[0], LINE_END_PURE);
  int32_t nc = 2;
  for (int k = 0; k < L.n(); ++k) {
    SCOPED_TRACE(k);
    const double z[2] = {L.x[k], 1.0 - L.x[k]};
    double T = 300.0, P = 0.0, lnK[2] = {0, 0};
    int32_t ierr = -1;
    if (z[0] < 1e-12 || z[1] < 1e-12) {
      // The pure ends: the saturation pressure of the pure component.
      const double zz[2] = {z[0] < 0.5 ? 1e-12 : 1.0 - 1e-12, z[0] < 0.5 ? 1.0 - 1e-12 : 1e-12};
      BUBBLEPOINTPRESSURE(&nc, &T, &P, zz, &ierr, lnK);
      ASSERT_EQ(ierr, 0);
      EXPECT_NEAR(L.y[k], P, 1e-6 * P);
      EXPECT_NEAR(L.w[k], L.x[k], 1e-12);
      continue;
    }
    BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(L.y[k], P, 1e-8 * P);
    EXPECT_NEAR(L.w[k], z[0] * std::exp(lnK[0]), 1e-8);
  }
  // The liquid is richer in butane than the vapour everywhere.
  for (int k = 0; k < L.n(); ++k) EXPECT_LE(L.x[k], L.w[k] + 1e-15);
}

// Methane is supercritical at 300 K: the line rises from pure butane to a
// critical end, which lies on the critical line of the phase envelopes. With
// PC-SAFT the first step from the pure end moves nothing at this temperature
// and the line goes on from the retried solve.
TEST_F(BinaryDiagramLines, SupercriticalLightComponentEndsOnTheCriticalLine) {
  for (Pair pair : {Pair::PR_METHANE_BUTANE, Pair::PCSAFT_METHANE_BUTANE}) {
    SCOPED_TRACE(pair_name(pair));
    ASSERT_TRUE(load_pair(pair));
    const Diagram d = run_diagram(true, 300.0);
    ASSERT_EQ(d.ires, 0);
    EXPECT_EQ(d.nscrit, 2);
    ASSERT_GT(d.vle1.n(), 20);
    EXPECT_EQ(binary_line_ends[0], LINE_END_CRITICAL);
    const double xc = d.vle1.x.back(), pc = d.vle1.y.back();
    EXPECT_EQ(d.vle1.w.back(), xc);
    EXPECT_LT(d.vle1.x.front(), 1e-12);
    // Pressure rises all along the line.
    EXPECT_TRUE(std::is_sorted(d.vle1.y.begin(), d.vle1.y.end()));
    // The envelope of the critical mixture has its critical point at 300 K and pc.
    int32_t nc = 2, npoints = 0, status = -1;
    double beta = 0.0, pinit = 1.0;
    const double z[2] = {xc, 1.0 - xc};
    std::vector<double> T(500), P(500);
    std::vector<int32_t> type(500);
    BOUNDARYTRACE(&nc, &beta, z, &pinit, &npoints, T.data(), P.data(), type.data(), &status);
    int crit = -1;
    for (int k = 0; k < npoints; ++k)
      if (type[static_cast<size_t>(k)] == 1) crit = k;
    ASSERT_GE(crit, 0);
    EXPECT_NEAR(T[static_cast<size_t>(crit)], 300.0, 1.0);
    EXPECT_NEAR(P[static_cast<size_t>(crit)], pc, 0.01 * pc);
  }
}


// ln phi of the liquid and the vapour root of one composition through the
// dispatch: at an azeotrope they are equal for both components.
double azeotrope_mismatch(double T, double P, double x1) {
  const double n[2] = {x1, 1.0 - x1};
  double lnL[2], lnV[2], Z = 0, dn[4], aux[16];
  int32_t rl = 0, rv = 0;
  frame::eos_fugacity(1, 1, 2, T, P, n, rl, Z, lnL, dn, nullptr, nullptr, aux);
  const double ZL = Z;
  frame::eos_fugacity(1, -1, 2, T, P, n, rv, Z, lnV, dn, nullptr, nullptr, aux);
  if (rl != 1 || rv != 1 || std::fabs(Z - ZL) < 1e-3) return INFINITY;
  return std::max(std::fabs(lnL[0] - lnV[0]), std::fabs(lnL[1] - lnV[1]));
}

struct AzeotropeCase {
  Pair pair;
  int mode;
  double fixed;
};

void PrintTo(const AzeotropeCase& c, std::ostream* os) {
  *os << pair_name(c.pair) << (c.mode == DIAGRAM_ISOTHERMAL ? " T " : " P ") << c.fixed;
}

using DiagramAzeotrope = DiagramTestWithParam<AzeotropeCase>;

// The azeotrope solved from the start the diagram makes of its pure ends:
// ln K1 = ln K2 = 0, and the diagram that looked for it reports success.
TEST_P(DiagramAzeotrope, SolvedAzeotropeHasEqualFugacityCoefficients) {
  const AzeotropeCase& c = GetParam();
  ASSERT_TRUE(load_pair(c.pair));
  const bool isothermal = c.mode == DIAGRAM_ISOTHERMAL;
  double ysat[2], v[2];
  for (int i = 1; i <= 2; ++i) {
    // Wilson's estimate as the start.
    const size_t k = static_cast<size_t>(i - 1);
    const double tc = frame::critical_temperatures[k], pc = frame::critical_pressures[k];
    const double dw = 5.373 * (1.0 + frame::acentric_factors[k]);
    double T = isothermal ? c.fixed : tc / (1.0 + std::log(pc / c.fixed) / dw);
    double P = isothermal ? pc * std::exp(dw * (1.0 - tc / c.fixed)) : c.fixed;
    int status = -1;
    pure_saturation_point(T, P, i, c.mode, status, v[i - 1]);
    ASSERT_EQ(status, PURE_SATURATION_OK);
    ysat[i - 1] = isothermal ? P : T;
  }
  ASSERT_LT(v[0] * v[1], 0.0) << "no sign change of ln(K1/K2) between the pure ends";
  double x = -v[1] / (v[0] - v[1]);
  double T = isothermal ? c.fixed : ysat[1] + x * (ysat[0] - ysat[1]);
  double P = isothermal ? ysat[1] + x * (ysat[0] - ysat[1]) : c.fixed;
  int status = -1;
  binary_azeotrope_point(T, P, c.mode, status, x);
  ASSERT_EQ(status, AZEOTROPE_OK);
  EXPECT_GT(x, 0.0);
  EXPECT_LT(x, 1.0);
  EXPECT_EQ(isothermal ? T : P, c.fixed);
  EXPECT_LT(azeotrope_mismatch(T, P, x), 1e-8) << "x " << x << " T " << T << " P " << P;
  // An azeotrope is an extremum of the line: it lies beyond both pure ends.
  const double y = isothermal ? P : T;
  EXPECT_TRUE((y > ysat[0] && y > ysat[1]) || (y < ysat[0] && y < ysat[1]));
  const Diagram d = run_diagram(isothermal, c.fixed);
  EXPECT_EQ(d.ires, 0);
  EXPECT_GT(d.vle1.n(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DiagramAzeotrope,
                         ::testing::Values(AzeotropeCase{Pair::PR_CO2_ETHANE, DIAGRAM_ISOTHERMAL, 250.0},
                                           AzeotropeCase{Pair::PR_CO2_ETHANE, DIAGRAM_ISOBARIC, 20.0},
                                           AzeotropeCase{Pair::CPA_ETHANOL_WATER, DIAGRAM_ISOTHERMAL, 350.0},
                                           AzeotropeCase{Pair::CPA_ETHANOL_WATER, DIAGRAM_ISOBARIC, 1.01325}));

class DiagramThreePhase : public DiagramTest {};

// Water and n-hexane: two liquids and a vapour. The three-phase point has
// equal fugacities in all three phases and no fourth phase below it; the
// point of the isotherm reappears in the isobar at its pressure.
TEST_F(DiagramThreePhase, ThreePhasePointIsOneStateInBothDiagrams) {
  ASSERT_TRUE(load_pair(Pair::CPA_WATER_HEXANE));
  for (double T : {330.0, 400.0, 450.0}) {
    SCOPED_TRACE(T);
    const Diagram d = run_diagram(true, T);
    ASSERT_EQ(d.ires, 0);
    ASSERT_NE(d.x3, 0.0);
    const double P3 = d.y3;
    EXPECT_LT(d.x3, d.w3);
    ASSERT_GT(d.vle1.n(), 0);
    ASSERT_GT(d.vle2.n(), 0);
    ASSERT_GT(d.lle.n(), 0);
    // All three lines start at the three-phase point; the vapour is the
    // second phase of the vapour-liquid lines there.
    EXPECT_NEAR(d.vle1.y.front(), P3, 1e-9 * P3);
    EXPECT_NEAR(d.vle2.y.front(), P3, 1e-9 * P3);
    EXPECT_NEAR(d.lle.y.front(), P3, 1e-9 * P3);
    const double vapour = d.vle1.w.front();
    EXPECT_NEAR(d.vle2.w.front(), vapour, 1e-9);
    EXPECT_LT(three_phase_mismatch(T, P3, d.x3, vapour, d.w3), 1e-8);
    // Each liquid with the vapour is a stable pair: no trial phase below the
    // tangent plane.
    for (double liquid : {d.x3, d.w3}) {
      const PointCheck c = check_point(T, P3, liquid, vapour, -1);
      ASSERT_TRUE(c.evaluated);
      EXPECT_GT(c.tm, -1e-8);
    }
    const Diagram b = run_diagram(false, P3);
    ASSERT_EQ(b.ires, 0);
    ASSERT_NE(b.x3, 0.0);
    EXPECT_NEAR(b.y3, T, 1e-6 * T);
    EXPECT_NEAR(b.x3, d.x3, 1e-6 + 1e-5 * d.x3);
    EXPECT_NEAR(b.w3, d.w3, 1e-6);
  }
}


class DiagramWithoutLines : public DiagramTest {};

// Propane and n-butane mix in every proportion: no liquid-liquid split, no
// three-phase point, nothing returned for them.
TEST_F(DiagramWithoutLines, FullyMisciblePairReportsNoSplit) {
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  for (double T : {200.0, 300.0}) {
    double a[2], c[2];
    int status = -1;
    binary_liquid_liquid_split(T, 50.0, c, a, status);
    EXPECT_NE(status, 0) << T;
  }
  for (bool isothermal : {true, false}) {
    const Diagram d = run_diagram(isothermal, isothermal ? 300.0 : 10.0);
    EXPECT_EQ(d.ires, 0);
    EXPECT_EQ(d.lle.n(), 0);
    EXPECT_EQ(d.x3, 0.0);
    EXPECT_TRUE(std::isnan(d.y3));
    EXPECT_TRUE(std::isnan(d.w3));
    for (const auto& phase : binary_three_phase_compositions)
      for (double v : phase) EXPECT_TRUE(std::isnan(v));
    for (int a = 3; a < 6; ++a)
      for (double v : d.raw[a]) EXPECT_TRUE(std::isnan(v));
  }
}

// Methane and nitrogen are both supercritical at 250 K and at 100 bar, and
// form no second liquid: no diagram, every output written.
TEST_F(DiagramWithoutLines, BothComponentsSupercriticalGiveNoDiagram) {
  ASSERT_TRUE(load_pair(Pair::PR_METHANE_NITROGEN));
  for (bool isothermal : {true, false}) {
    const Diagram d = run_diagram(isothermal, isothermal ? 250.0 : 100.0);
    EXPECT_EQ(d.ires, BINARY_DIAGRAM_NONE);
    EXPECT_EQ(d.nscrit, 0);
    EXPECT_EQ(d.vle1.n() + d.lle.n() + d.vle2.n(), 0);
    EXPECT_EQ(d.x3, 0.0);
    for (const auto& r : d.raw)
      for (double v : r) EXPECT_TRUE(std::isnan(v));
  }
}

// Water and n-hexane at 300 bar, above both critical pressures: the
// liquid-liquid line alone, from the lowest temperature of the range (where
// the two liquids persist) up to its critical point; it fits the caller's
// arrays whatever their room, and every point is a pair of liquids in
// equilibrium. The line needs some 80 points: with less room, IRES says a
// line stopped at its room.
TEST_F(DiagramWithoutLines, BothSupercriticalIsobarGivesTheJoinedLiquidLiquidLine) {
  ASSERT_TRUE(load_pair(Pair::CPA_WATER_HEXANE));
  for (int32_t npmax : {12, 40, 100, 300}) {
    SCOPED_TRACE(npmax);
    const Diagram d = run_diagram(false, 300.0, 0.5, npmax);
    ASSERT_EQ(d.ires, npmax < 100 ? BINARY_DIAGRAM_NO_ROOM : BINARY_DIAGRAM_OK);
    EXPECT_EQ(d.nscrit, 0);
    EXPECT_EQ(d.vle1.n(), 0);
    EXPECT_EQ(d.vle2.n(), 0);
    ASSERT_LE(d.lle.n(), npmax);
    // The line goes well past its start point.
    EXPECT_GE(d.lle.n(), std::min(npmax, 20) / 2);
    double widest = 0.0;
    for (int k = 0; k < d.lle.n(); ++k) {
      const PointCheck c = check_point(d.lle.y[k], 300.0, d.lle.x[k], d.lle.w[k], 1);
      ASSERT_TRUE(c.evaluated);
      EXPECT_LT(c.dlnf, 1e-6) << k;
      widest = std::max(widest, std::fabs(d.lle.x[k] - d.lle.w[k]));
    }
    EXPECT_GT(widest, npmax < 100 ? 0.1 : 0.9);
    // The joined line runs one way in T.
    std::vector<double> t = d.lle.y;
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()) || std::is_sorted(t.rbegin(), t.rend()));
    for (int a = 0; a < 9; ++a)
      for (int k = (a >= 3 && a < 6) ? d.lle.n() : 0; k < npmax; ++k)
        EXPECT_TRUE(std::isnan(d.raw[a][static_cast<size_t>(k)]));
  }
}

class DiagramRefusal : public DiagramTest {};

// Refused input gives IRES -2 and counts 0, leaves the arrays untouched when
// their room is not known, and does not disturb the next diagram.
TEST_F(DiagramRefusal, BadInputIsRefusedAndThePackageStaysUsable) {
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  const Diagram good = run_diagram(true, 300.0);
  ASSERT_EQ(good.ires, 0);
  struct Bad {
    const char* what;
    bool isothermal;
    double fixed, smax;
    int32_t npmax;
    bool room_known;
  };
  const double nan = std::nan(""), inf = INFINITY;
  const Bad cases[] = {{"npmax 0", true, 300.0, 0.5, 0, false},    {"npmax 1001", true, 300.0, 0.5, 1001, false},
                       {"npmax -3", false, 5.0, 0.5, -3, false},    {"T NaN", true, nan, 0.5, 50, true},
                       {"T negative", true, -300.0, 0.5, 50, true}, {"P infinite", false, inf, 0.5, 50, true},
                       {"P zero", false, 0.0, 0.5, 50, true},       {"smax NaN", true, 300.0, nan, 50, true},
                       {"smax zero", false, 5.0, 0.0, 50, true}};
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.what);
    const Diagram d = run_diagram(b.isothermal, b.fixed, b.smax, b.npmax);
    EXPECT_EQ(d.ires, BINARY_DIAGRAM_REFUSED);
    EXPECT_EQ(d.vle1.n() + d.lle.n() + d.vle2.n(), 0);
    EXPECT_EQ(d.x3, 0.0);
    for (const auto& r : d.raw)
      for (double v : r) {
        if (b.room_known)
          EXPECT_TRUE(std::isnan(v));
        else
          EXPECT_EQ(v, -7.0);
      }
  }
  const Diagram again = run_diagram(true, 300.0);
  EXPECT_EQ(again.ires, 0);
  EXPECT_EQ(again.vle1.x, good.vle1.x);
  EXPECT_EQ(again.vle1.y, good.vle1.y);
  // A package of three components, and no package at all.
  ASSERT_TRUE(load_cubic_package(CubicPackage(3, {propane(), n_butane(), methane()})));
  frame::prepare_package();
  ASSERT_EQ(frame::setup_ok, 1);
  EXPECT_EQ(run_diagram(true, 300.0).ires, BINARY_DIAGRAM_REFUSED);
  frame::finish_up();
  EXPECT_EQ(run_diagram(false, 5.0).ires, BINARY_DIAGRAM_REFUSED);
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  EXPECT_EQ(run_diagram(true, 300.0).vle1.y, good.vle1.y);
}

class DiagramBuildingSteps : public DiagramTest {};

// A line whose start cannot be solved returns no point at all (not an
// unwritten first row), and a line with room for fewer than six points
// returns its first point, marked as stopped.
TEST_F(DiagramBuildingSteps, LineTracerReturnsOnlyWrittenRows) {
  ASSERT_TRUE(load_pair(Pair::PR_METHANE_NITROGEN));
  binary_step_limit = 0.5;
  std::vector<double> store(LINE_COLUMNS * 50, -7.0);
  std::vector<int32_t> types(50, 99);
  const double y_pure[2] = {std::nan(""), std::nan("")};
  double T = 250.0, P = 50.0;
  int n = -1, end = 0;
  const double pure2[2] = {0.0, 1.0}, pure1[2] = {1.0, 0.0};
  binary_line_tracer(DIAGRAM_ISOTHERMAL, T, P, 1000.0, n, numerics::col_major(store.data(), 50), types.data(), pure2,
                     pure2, -1, 1, y_pure, 50, end);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(end, LINE_END_FAILED);
  EXPECT_EQ(store[0], -7.0);
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  for (int npmax : {1, 5}) {
    T = 300.0;
    P = 9.98;
    const double ends[2] = {10.0, 2.5};
    binary_line_tracer(DIAGRAM_ISOTHERMAL, T, P, 1000.0, n, numerics::col_major(store.data(), 50), types.data(),
                       pure1, pure1, -1, 2, ends, npmax, end);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(types[0], LINE_END_FAILED);
    EXPECT_EQ(end, LINE_END_FAILED);
  }
}

// The start of an isothermal line at a pressure below 0.001 bar: a mixture
// inside the composition range, also when both estimates lie below it or are
// equal.
TEST_F(DiagramBuildingSteps, LowPressureStartStaysInsideTheCompositionRange) {
  ASSERT_TRUE(load_pair(Pair::PR_PROPANE_BUTANE));
  const double estimates[][2] = {{2e-3, 4e-4}, {5e-4, 1e-4}, {3e-4, 3e-4}, {1e-5, 2e-3}};
  for (const auto& e : estimates) {
    SCOPED_TRACE(e[0]);
    for (int select : {1, 2, 3}) {
      double P = -1, x = -1, w = -1;
      int status = -1;
      binary_vle_start_pressure(150.0, P, e[0], e[1], select, x, w, status);
      ASSERT_EQ(status, 0);
      EXPECT_GE(x, 0.0);
      EXPECT_LE(x, 1.0);
      EXPECT_GE(w, 0.0);
      EXPECT_LE(w, 1.0);
      EXPECT_TRUE(P > 0.0 && std::isfinite(P));
    }
  }
}

}  // namespace
}  // namespace valdrin::testing
