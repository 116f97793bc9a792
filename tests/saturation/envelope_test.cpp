// Phase envelopes through BOUNDARYTRACE and the tracer: converged points
// against the bubble and dew solvers, the critical point from both traces
// and the critical conditions of the model checked on their own, extrema,
// grid crossings, scale invariance, statuses and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "saturation/envelope.hpp"
#include "saturation/saturation_codes.hpp"
#include "critical_point.hpp"
#include "saturation_fixture.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;

constexpr int kRoom = 500;
constexpr int kCanaries = 8;
constexpr double kCanary = -4.25e77;

struct Trace {
  int32_t n = -1, status = -1;
  std::vector<double> T, P;
  std::vector<int32_t> type;
};

// BOUNDARYTRACE with the room it promises to respect, followed by canaries.
Trace boundary_trace(std::vector<double> z, double beta, double p_init, int32_t nc_override = -1) {
  Trace t;
  t.T.assign(kRoom + kCanaries, kCanary);
  t.P.assign(kRoom + kCanaries, kCanary);
  t.type.assign(kRoom + kCanaries, -77);
  int32_t nc = nc_override >= 0 ? nc_override : static_cast<int32_t>(z.size());
  const double beta_in = beta;
  BOUNDARYTRACE(&nc, &beta, z.data(), &p_init, &t.n, t.T.data(), t.P.data(), t.type.data(), &t.status);
  EXPECT_EQ(beta, beta_in);
  for (int k = kRoom; k < kRoom + kCanaries; ++k) {
    EXPECT_EQ(t.T[k], kCanary);
    EXPECT_EQ(t.P[k], kCanary);
    EXPECT_EQ(t.type[k], -77);
  }
  return t;
}

bool on_grid(double v, double first, double spacing, int count) {
  const double k = std::round((v - first) / spacing);
  return k >= 0 && k < count && std::fabs(v - (first + spacing * k)) <= 1e-9 * v;
}
bool on_t_grid(double T) { return on_grid(T, 150.0, 2.0, 300); }
bool on_p_grid(double P) { return on_grid(P, 10.0, 3.0, 300); }

int index_of(const Trace& t, int32_t type) {
  int found = -1, count = 0;
  for (int k = 0; k < t.n; ++k)
    if (t.type[k] == type) found = k, ++count;
  EXPECT_EQ(count, 1) << "entries of type " << type;
  return found;
}

// The saturation pressure of z at T (or temperature at P) by the export,
// from the start value given; NaN when the solver fails.
double saturation_pressure(bool bubble, double T, double P0, const std::vector<double>& z) {
  const Point p = solve(bubble ? Kind::BubbleP : Kind::DewP, T, z, P0);
  return p.ierr == 0 ? p.P : std::numeric_limits<double>::quiet_NaN();
}
double saturation_temperature(bool bubble, double P, double T0, const std::vector<double>& z) {
  const Point p = solve(bubble ? Kind::BubbleT : Kind::DewT, P, z, T0);
  return p.ierr == 0 ? p.T : std::numeric_limits<double>::quiet_NaN();
}

// ---- traces ----

struct EnvelopeCase {
  const char* label;
  Model model;
  std::vector<std::string> names;
  std::vector<double> z;
  double p_init;
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.label; }

class Envelope : public PackageTest<EnvelopeCase> {
 protected:
  void SetUp() override {
    const EnvelopeCase& c = GetParam();
    ASSERT_TRUE(load_mixture(c.model, c.names));
    dew_side = boundary_trace(c.z, 1.0, c.p_init);
    bubble_side = boundary_trace(c.z, 0.0, c.p_init);
  }
  Trace dew_side, bubble_side;
};

// Converged points lie on the saturation curve to the solvers' precision:
// before the critical point the beta = 1 trace holds dew points and the
// beta = 0 trace bubble points, after it the other kind. Grid crossings and
// extrema come from the cubic between two points, so they agree less
// closely. Where the curve is steep in the T-P plane (towards the
// cricondentherm) the pressure at T is ill-conditioned and the temperature at
// P is the well-posed question; elsewhere the other way round. The solvers,
// which start from Wilson K-factors, may fail close to the critical point and
// to the cricondentherm: such points are counted, and must lie there.
TEST_P(Envelope, PointsAreThoseOfTheSaturationSolvers) {
  const EnvelopeCase& c = GetParam();
  for (const Trace* t : {&dew_side, &bubble_side}) {
    const bool beta_one = t == &dew_side;
    ASSERT_EQ(t->status, ENVELOPE_DONE);
    ASSERT_GT(t->n, 20);
    const int kc = index_of(*t, ENVELOPE_CRITICAL), kt = index_of(*t, ENVELOPE_T_MAX);
    ASSERT_GE(kc, 0);
    ASSERT_GE(kt, 0);
    int converged = 0, unsolved = 0;
    double worst_interpolated = 0.0;
    for (int k = 0; k < t->n; ++k) {
      ASSERT_TRUE(std::isfinite(t->T[k]) && std::isfinite(t->P[k])) << k;
      if (t->type[k] == ENVELOPE_CRITICAL) continue;
      const bool bubble = beta_one == (k > kc);
      const int a = std::max(k - 1, 0), b = std::min(k + 1, t->n - 1);
      const double slope = std::log(t->P[b] / t->P[a]) / std::log(t->T[b] / t->T[a]);
      const bool steep = !(std::fabs(slope) <= 8.0);
      const double deviation = steep ? saturation_temperature(bubble, t->P[k], t->T[k], c.z) / t->T[k] - 1.0
                                     : saturation_pressure(bubble, t->T[k], t->P[k], c.z) / t->P[k] - 1.0;
      const bool grid = on_t_grid(t->T[k]) || on_p_grid(t->P[k]);
      const bool point = t->type[k] == ENVELOPE_ORDINARY && !grid;
      converged += point;
      if (std::isnan(deviation)) {
        ++unsolved;
        const bool near = std::fabs(t->T[k] / t->T[kc] - 1.0) < 0.03 || std::fabs(t->T[k] / t->T[kt] - 1.0) < 0.01;
        EXPECT_TRUE(near) << "no solution at entry " << k << " T " << t->T[k] << " P " << t->P[k];
      } else if (point) {
        EXPECT_NEAR(deviation, 0.0, 1e-8) << "beta " << beta_one << " entry " << k << (steep ? " in T" : " in P");
      } else {
        worst_interpolated = std::max(worst_interpolated, std::fabs(deviation));
      }
    }
    EXPECT_GT(converged, 10);
    std::cout << c.label << " beta " << beta_one << ": " << converged << " converged points, " << unsolved
              << " entries the solvers did not solve, largest deviation of an interpolated entry "
              << worst_interpolated << "\n";
    // The cubic over the longest steps (on the retrograde dew branch) is off
    // by up to about 1 %.
    EXPECT_LT(worst_interpolated, 2e-2);
  }
}

TEST_P(Envelope, BothTracesGiveTheCriticalPointOfTheModel) {
  const EnvelopeCase& c = GetParam();
  const int a = index_of(dew_side, ENVELOPE_CRITICAL), b = index_of(bubble_side, ENVELOPE_CRITICAL);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NEAR(dew_side.T[a] / bubble_side.T[b], 1.0, 5e-5);
  EXPECT_NEAR(dew_side.P[a] / bubble_side.P[b], 1.0, 2e-4);
  double Tc = 0, Pc = 0;
  solve_critical_point(c.z, dew_side.T[a], dew_side.P[a], Tc, Pc);
  // The solved point is critical: the scaled Hessian is singular along a
  // direction in which the cubic form vanishes as well.
  int32_t root = 0;
  double Z = 0;
  std::vector<double> lnphi(c.z.size()), d1(c.z.size() * c.z.size()), d2(c.z.size()), d3(c.z.size()), aux(16);
  frame::eos_fugacity(1, 0, static_cast<int>(c.z.size()), Tc, Pc, c.z.data(), root, Z, lnphi.data(), d1.data(),
                      d2.data(), d3.data(), aux.data());
  const Criticality at = criticality(Tc, Z * frame::R_CM3_BAR * Tc / Pc, c.z);
  EXPECT_LT(std::fabs(at.lambda_min), 1e-8 * at.lambda_max);
  EXPECT_LT(std::fabs(at.cubic), 1e-7);
  // ... and it is the tracer's, to the precision of the cubic through the
  // two points on either side.
  EXPECT_NEAR(dew_side.T[a] / Tc, 1.0, 5e-5) << Tc;
  EXPECT_NEAR(dew_side.P[a] / Pc, 1.0, 2e-4) << Pc;
  for (const Trace* t : {&dew_side, &bubble_side}) {
    const int k = index_of(*t, ENVELOPE_CRITICAL);
    int32_t root = 0;
    double Z = 0;
    std::vector<double> lnphi(c.z.size()), d1(c.z.size() * c.z.size()), d2(c.z.size()), d3(c.z.size()), aux(16);
    frame::eos_fugacity(1, 0, static_cast<int>(c.z.size()), t->T[k], t->P[k], c.z.data(), root, Z, lnphi.data(),
                        d1.data(), d2.data(), d3.data(), aux.data());
    const Criticality traced = criticality(t->T[k], Z * frame::R_CM3_BAR * t->T[k] / t->P[k], c.z);
    EXPECT_LT(std::fabs(traced.lambda_min), 1e-4 * traced.lambda_max);
    EXPECT_LT(std::fabs(traced.cubic), 3e-4);
  }
  // Away from it the conditions do not hold.
  const Criticality off = criticality(1.03 * Tc, Z * frame::R_CM3_BAR * Tc / Pc, c.z);
  EXPECT_GT(std::fabs(off.lambda_min), 1e-3 * off.lambda_max);
}

TEST_P(Envelope, CricondenbarAndCricondenthermAreTheMaxima) {
  const EnvelopeCase& c = GetParam();
  for (const Trace* t : {&dew_side, &bubble_side}) {
    const int kp = index_of(*t, ENVELOPE_P_MAX), kt = index_of(*t, ENVELOPE_T_MAX);
    ASSERT_GE(kp, 0);
    ASSERT_GE(kt, 0);
    for (int k = 0; k < t->n; ++k) {
      EXPECT_LE(t->P[k], t->P[kp] * (1 + 1e-9)) << k;
      EXPECT_LE(t->T[k], t->T[kt] * (1 + 1e-9)) << k;
    }
    EXPECT_EQ(std::count(t->type.begin(), t->type.begin() + t->n, ENVELOPE_P_MIN), 0);
    EXPECT_EQ(std::count(t->type.begin(), t->type.begin() + t->n, ENVELOPE_T_MIN), 0);
    // The cricondentherm is a dew point; the solver puts it at the same
    // pressure, and a little away from it there is none of that kind.
    const int kc = index_of(*t, ENVELOPE_CRITICAL);
    const bool dew_branch = (t == &dew_side) == (kt < kc);
    EXPECT_TRUE(dew_branch);
    const double T = saturation_temperature(false, t->P[kt], t->T[kt], c.z);
    EXPECT_NEAR(T / t->T[kt], 1.0, 2e-4);
    for (double f : {1.0005, 1.002}) EXPECT_TRUE(std::isnan(saturation_pressure(false, f * t->T[kt], t->P[kt], c.z)));
  }
}

// Between two consecutive entries the curve is monotone in T and in P (the
// extrema are entries), so no grid value may lie strictly between them:
// every crossing is recorded, and each lands on its grid value.
TEST_P(Envelope, GridCrossingsLandOnTheGrid) {
  for (const Trace* t : {&dew_side, &bubble_side}) {
    int t_crossings = 0, p_crossings = 0;
    for (int k = 0; k < t->n; ++k) {
      if (t->type[k] != ENVELOPE_ORDINARY) continue;
      t_crossings += on_t_grid(t->T[k]);
      p_crossings += on_p_grid(t->P[k]);
    }
    EXPECT_GT(t_crossings, 50);
    EXPECT_GT(p_crossings, 10);
    for (int k = 0; k + 1 < t->n; ++k) {
      const double t0 = std::min(t->T[k], t->T[k + 1]), t1 = std::max(t->T[k], t->T[k + 1]);
      const double p0 = std::min(t->P[k], t->P[k + 1]), p1 = std::max(t->P[k], t->P[k + 1]);
      for (int g = 0; g < 300; ++g) {
        const double tg = 150.0 + 2.0 * g, pg = 10.0 + 3.0 * g;
        EXPECT_FALSE(tg > t0 * (1 + 1e-9) && tg < t1 * (1 - 1e-9)) << "T grid " << tg << " missed at " << k;
        EXPECT_FALSE(pg > p0 * (1 + 1e-9) && pg < p1 * (1 - 1e-9)) << "P grid " << pg << " missed at " << k;
      }
    }
  }
}

TEST_P(Envelope, ScalingTheFeedGivesTheSameTrace) {
  const EnvelopeCase& c = GetParam();
  std::vector<double> z = c.z;
  for (double& a : z) a *= 3.7;
  const Trace t = boundary_trace(z, 1.0, c.p_init);
  ASSERT_EQ(t.n, dew_side.n);
  ASSERT_EQ(t.status, dew_side.status);
  for (int k = 0; k < t.n; ++k) {
    EXPECT_EQ(t.type[k], dew_side.type[k]);
    EXPECT_NEAR(t.T[k] / dew_side.T[k], 1.0, 1e-10);
    EXPECT_NEAR(t.P[k] / dew_side.P[k], 1.0, 1e-10);
  }
  for (int k = t.n; k < kRoom; ++k) {
    EXPECT_TRUE(std::isnan(t.T[k]) && std::isnan(t.P[k]));
    EXPECT_EQ(t.type[k], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mixtures, Envelope,
    ::testing::Values(EnvelopeCase{"PR_methane_butane", Model::PR, {"methane", "n-butane"}, {0.5, 0.5}, 1.0},
                      EnvelopeCase{"PCSAFT_methane_butane", Model::PCSAFT, {"methane", "n-butane"}, {0.5, 0.5}, 1.0},
                      EnvelopeCase{"PR_natural_gas", Model::PR, natural_gas_species(), natural_gas_feed(), 5.0},
                      EnvelopeCase{"PCSAFT_natural_gas", Model::PCSAFT, natural_gas_species(), natural_gas_feed(),
                                   5.0}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& i) { return std::string(i.param.label); });

// At low start pressures the Wilson ln K of the heavy trace components of
// the natural gas's bubble point are several units off at a temperature that
// is already about right. Both traces start there all the same, at the start
// pressure, on the point the solvers give, and run to the critical point.
struct LowStartCase {
  Model model;
  double beta;
  double p_init;
};

void PrintTo(const LowStartCase& c, std::ostream* os) {
  *os << model_name(c.model) << " beta " << c.beta << " from " << c.p_init << " bar";
}

using LowStart = PackageTest<LowStartCase>;

TEST_P(LowStart, NaturalGasTracesStartAtLowPressure) {
  const LowStartCase& c = GetParam();
  ASSERT_TRUE(load_mixture(c.model, natural_gas_species()));
  const std::vector<double> z = natural_gas_feed();
  const Trace t = boundary_trace(z, c.beta, c.p_init);
  EXPECT_EQ(t.status, ENVELOPE_DONE);
  ASSERT_GT(t.n, 50);
  EXPECT_NEAR(t.P[0] / c.p_init, 1.0, 1e-12);
  const bool bubble = c.beta == 0.0;
  EXPECT_NEAR(saturation_temperature(bubble, c.p_init, t.T[0], z) / t.T[0], 1.0, 1e-8);
  index_of(t, ENVELOPE_CRITICAL);
}

INSTANTIATE_TEST_SUITE_P(Models, LowStart,
                         ::testing::Values(LowStartCase{Model::PR, 0.0, 1.0}, LowStartCase{Model::PR, 0.0, 0.5},
                                           LowStartCase{Model::PR, 1.0, 1.0}, LowStartCase{Model::PCSAFT, 0.0, 1.0},
                                           LowStartCase{Model::PCSAFT, 0.0, 0.5},
                                           LowStartCase{Model::PCSAFT, 1.0, 1.0}),
                         [](const ::testing::TestParamInfo<LowStartCase>& i) {
                           return std::string(model_name(i.param.model)) + (i.param.beta == 0.0 ? "_bubble_" : "_dew_") +
                                  std::to_string(static_cast<int>(i.param.p_init * 10)) + "_tenths_bar";
                         });

// ---- statuses and bad input ----

using EnvelopeStatusTest = PackageTest<int>;

TEST_F(EnvelopeStatusTest, FullArraysEndTheTraceWithoutWritingPastThem) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane"}));
  const std::vector<double> z{0.5, 0.5};
  for (int room : {0, 1, 7, 40}) {
    std::vector<double> T(static_cast<size_t>(room + kCanaries), kCanary), P(T);
    std::vector<int32_t> type(T.size(), -77);
    double beta = 1.0;
    int n = -1, status = -1;
    envelope_tracer(2, beta, z.data(), 1.0, room, n, T.data(), P.data(), type.data(), status);
    EXPECT_EQ(status, ENVELOPE_POINT_LIMIT) << room;
    EXPECT_EQ(n, room);
    for (size_t k = static_cast<size_t>(room); k < T.size(); ++k) {
      EXPECT_EQ(T[k], kCanary);
      EXPECT_EQ(P[k], kCanary);
      EXPECT_EQ(type[k], -77);
    }
  }
}

TEST_F(EnvelopeStatusTest, MoreThanThirtyComponentsAreRefused) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane"}));
  const std::vector<double> z(31, 1.0);
  std::vector<double> T(4, kCanary), P(4, kCanary);
  std::vector<int32_t> type(4, -77);
  double beta = 1.0;
  int n = -1, status = -1;
  envelope_tracer(31, beta, z.data(), 1.0, 4, n, T.data(), P.data(), type.data(), status);
  EXPECT_EQ(status, ENVELOPE_REFUSED);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(T[0], kCanary);
}

// Above every Wilson vapour pressure the first-temperature search would
// climb for ever; it gives up, and so does a first point whose two sides are
// one phase (a singular Jacobian), without storing anything.
TEST_F(EnvelopeStatusTest, AFirstPointThatCannotConvergeStoresNothing) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane"}));
  Trace t = boundary_trace({0.5, 0.5}, 1.0, 1e5);
  EXPECT_EQ(t.status, ENVELOPE_FIRST_POINT_FAILED);
  EXPECT_EQ(t.n, 0);
  unload_mixture();
  ASSERT_TRUE(load_mixture(Model::PR, {"methane"}));
  for (double p_init : {60.0, 200.0}) {
    t = boundary_trace({1.0}, 1.0, p_init);
    EXPECT_EQ(t.status, ENVELOPE_FIRST_POINT_FAILED) << p_init;
    EXPECT_EQ(t.n, 0);
  }
}

// A pure component's trace follows its vapour pressure up to the critical
// point, where the Jacobian becomes singular: whatever the status, no entry
// is anything but a finite point of the vapour-pressure curve.
TEST_F(EnvelopeStatusTest, APureComponentTraceStoresOnlyVapourPressures) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane"}));
  const Trace t = boundary_trace({1.0}, 1.0, 1.0);
  EXPECT_NE(t.status, ENVELOPE_FIRST_POINT_FAILED);
  ASSERT_GT(t.n, 5);
  const double tc = frame::critical_temperatures[0];
  int checked = 0;
  for (int k = 0; k < t.n; ++k) {
    ASSERT_TRUE(std::isfinite(t.T[k]) && std::isfinite(t.P[k])) << k;
    EXPECT_LT(t.T[k], tc * (1 + 1e-6));
    if (t.type[k] != ENVELOPE_ORDINARY || on_t_grid(t.T[k]) || on_p_grid(t.P[k]) || t.T[k] > 0.97 * tc) continue;
    EXPECT_NEAR(saturation_pressure(true, t.T[k], t.P[k], {1.0}) / t.P[k], 1.0, 1e-8) << k;
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST_F(EnvelopeStatusTest, BadInputIsRefusedAndThePackageStaysUsable) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane"}));
  const std::vector<double> z{0.5, 0.5};
  const Trace ref = boundary_trace(z, 1.0, 1.0);
  ASSERT_EQ(ref.status, ENVELOPE_DONE);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Bad {
    const char* what;
    std::vector<double> z;
    double beta, p_init;
    int32_t nc;
  };
  const std::vector<Bad> cases = {
      {"NaN amount", {nan, 0.5}, 1.0, 1.0, 2},     {"negative amount", {-0.5, 0.5}, 1.0, 1.0, 2},
      {"zero feed", {0.0, 0.0}, 1.0, 1.0, 2},      {"beta above one", z, 1.5, 1.0, 2},
      {"NaN beta", z, nan, 1.0, 2},                {"zero pressure", z, 1.0, 0.0, 2},
      {"NaN pressure", z, 1.0, nan, 2},            {"wrong component count", {0.5, 0.5, 0.5}, 1.0, 1.0, 3},
  };
  for (const Bad& c : cases) {
    Trace t;
    t.T.assign(kRoom + kCanaries, kCanary);
    t.P.assign(kRoom + kCanaries, kCanary);
    t.type.assign(kRoom + kCanaries, -77);
    double beta = c.beta, p = c.p_init;
    int32_t nc = c.nc;
    BOUNDARYTRACE(&nc, &beta, c.z.data(), &p, &t.n, t.T.data(), t.P.data(), t.type.data(), &t.status);
    EXPECT_EQ(t.status, ENVELOPE_REFUSED) << c.what;
    EXPECT_EQ(t.n, 0) << c.what;
    EXPECT_TRUE(std::isnan(t.T[0]) && std::isnan(t.P[kRoom - 1])) << c.what;
    EXPECT_EQ(t.T[kRoom], kCanary) << c.what;
    const Trace again = boundary_trace(z, 1.0, 1.0);
    EXPECT_EQ(again.n, ref.n) << c.what;
    for (int k = 0; k < ref.n; ++k) EXPECT_EQ(again.P[k], ref.P[k]) << c.what;
  }
  unload_mixture();
  const Trace none = boundary_trace(z, 1.0, 1.0);
  EXPECT_EQ(none.status, ENVELOPE_REFUSED);
  EXPECT_EQ(none.n, 0);
}

}  // namespace
}  // namespace valdrin::testing
