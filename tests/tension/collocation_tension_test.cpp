// The collocation tension (ST_COLLOC, CAPILLARY_BETA) and its bulk phases:
// coexistence of the bulk phases (equal chemical potentials and pressures);
// for a pure fluid agreement with the geometric-mean path of CAPILLARY and
// between the functional and geometric-mean estimates, the sqrt(c0) scaling
// through two routes (the influence parameter and the diagonal of beta), the
// quadrature identity of the returned gradients, the continuation records;
// for a binary agreement of the two schemes and with the path methods; a
// robustness grid; water + n-hexane fitted to measured tensions; bad input
// and non-converged solves reported as such, with nothing written past the
// caller's arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/parameter_codes.hpp"
#include "api/valdrin.h"
#include "tension/collocation.hpp"
#include "tension/collocation_grid.hpp"
#include "tension/path_point.hpp"
#include "tension/tension_state.hpp"
#include "tension_fixture.hpp"

namespace valdrin::testing {
namespace {

using tension::COLLOC_BAD_AMOUNTS;
using tension::COLLOC_BAD_INPUT;
using tension::COLLOC_NO_BULK_PHASES;
using tension::COLLOC_OK;

constexpr double kGuard = -12345.0;  // sentinel after each caller array
constexpr int kGuardLength = 64;

// One ST_COLLOC call with arrays of exactly the documented sizes for the
// npts given, each followed by a guard zone.
struct Colloc {
  int32_t nc = 0, npts = 0, nrec = -1, ierr = -999, scheme = 1;
  double length = 0.5, st = 0, st_gm = 0;
  std::vector<double> history, zcoord, profile, integrand, gradients;

  double rec(int r, int field) const { return history[static_cast<size_t>(r - 1) * 12 + field - 1]; }
  double rho(int k, int col) const { return profile[static_cast<size_t>(col - 1) * nc + k - 1]; }
  bool guards_intact(int32_t npts_given) const {
    auto intact = [](const std::vector<double>& v, size_t used) {
      return std::all_of(v.begin() + static_cast<long>(used), v.end(), [](double x) { return x == kGuard; });
    };
    const size_t n = static_cast<size_t>(nc), p = static_cast<size_t>(npts_given);
    return intact(history, 12 * 501) && intact(zcoord, p + 201) && intact(profile, n * (p + 201)) &&
           intact(integrand, p) && intact(gradients, n * p);
  }
};

Colloc st_colloc(double T, double P, const std::vector<double>& n, const std::vector<double>& c,
                 std::vector<double> beta = {}, int32_t npts = 55, int32_t scheme = 1, double step_tol = 0.02,
                 double length_tol = 0.01, double length = 0.5) {
  Colloc r;
  r.nc = static_cast<int32_t>(n.size());
  if (beta.empty()) beta.assign(n.size() * n.size(), 0.0);
  const size_t nc = n.size(), p = static_cast<size_t>(std::max(npts, 0));
  r.history.assign(12 * 501 + kGuardLength, kGuard);
  r.zcoord.assign(p + 201 + kGuardLength, kGuard);
  r.profile.assign(nc * (p + 201) + kGuardLength, kGuard);
  r.integrand.assign(p + kGuardLength, kGuard);
  r.gradients.assign(nc * p + kGuardLength, kGuard);
  r.npts = npts;
  r.scheme = scheme;
  r.length = length;
  ST_COLLOC(&r.nc, &T, &P, n.data(), c.data(), beta.data(), &r.length, &scheme, &step_tol, &length_tol, &r.st,
            &r.st_gm, r.history.data(), &r.npts, r.zcoord.data(), r.profile.data(), r.integrand.data(),
            r.gradients.data(), &r.nrec, &r.ierr);
  return r;
}

struct Beta {
  double st = 0;
  int32_t ierr = -999;
};

Beta capillary_beta(double T, double P, const std::vector<double>& n, std::vector<double> beta = {}) {
  Beta b;
  if (beta.empty()) beta.assign(n.size() * n.size(), 0.0);
  int32_t nc = static_cast<int32_t>(n.size());
  CAPILLARY_BETA(&nc, &T, &P, n.data(), beta.data(), &b.st, &b.ierr);
  return b;
}

// ---- bulk phases ----

class CollocationBulkPhases : public PackageTest<Model> {};

// The two ends of the domain coexist: equal chemical potentials and equal
// pressures, evaluated independently from the returned densities; the first
// phase is the less dense one; P = 0 returns the bubble pressure, which the
// saturation export gives too.
TEST_P(CollocationBulkPhases, EndsCoexist) {
  ASSERT_TRUE(load_mixture(GetParam(), {"methane", "n-hexane"}));
  struct Case {
    double T, P;
    std::vector<double> z;
  };
  for (const Case& c : {Case{300.0, 50.0, {0.4, 0.6}}, Case{300.0, 0.0, {0.1, 0.9}}, Case{350.0, 80.0, {0.5, 0.5}}}) {
    SCOPED_TRACE(std::to_string(c.T) + " K, " + std::to_string(c.P) + " bar");
    double P = c.P;
    std::vector<double> rf(2), rs(2), mf(2), ms(2), dmu(4), dp(2);
    int32_t status = -999;
    tension::collocation_bulk_phases(2, c.T, P, c.z.data(), rf.data(), rs.data(), mf.data(), status);
    ASSERT_EQ(status, 0);
    if (c.P == 0.0) {
      const Point bubble = solve(Kind::BubbleP, c.T, c.z);
      ASSERT_EQ(bubble.ierr, 0);
      EXPECT_NEAR(P, bubble.P, 1e-6 * bubble.P);
      // The second phase is the feed liquid.
      EXPECT_NEAR(rs[0] / (rs[0] + rs[1]), c.z[0], 1e-12);
    } else {
      EXPECT_EQ(P, c.P);
    }
    double pf = 0, ps = 0;
    std::vector<double> mu_first(2);
    ASSERT_EQ(tension::density_chemical_potentials(2, c.T, rf.data(), mu_first.data(), dmu.data(), &pf, dp.data()), 0);
    ASSERT_EQ(tension::density_chemical_potentials(2, c.T, rs.data(), ms.data(), dmu.data(), &ps, dp.data()), 0);
    EXPECT_LT(rf[0] + rf[1], rs[0] + rs[1]);
    for (int i = 0; i < 2; ++i) {
      EXPECT_DOUBLE_EQ(mf[i], mu_first[i]);
      EXPECT_NEAR(ms[i], mf[i], 1e-4 * 8.314 * c.T) << i;
    }
    EXPECT_NEAR(pf, P, 1e-5 * P);
    EXPECT_NEAR(ps, P, 1e-5 * P);
  }
}

// A pressure at which the flash finds one phase has no interface: status 1,
// nothing written (not the tension at some other pressure).
TEST_P(CollocationBulkPhases, OnePhaseFlashIsReportedNotReplaced) {
  ASSERT_TRUE(load_mixture(GetParam(), {"methane", "n-hexane"}));
  double P = 400.0;
  const std::vector<double> z{0.4, 0.6};
  std::vector<double> rf(2, -1.0), rs(2, -1.0), mf(2, -1.0);
  int32_t status = -999;
  tension::collocation_bulk_phases(2, 300.0, P, z.data(), rf.data(), rs.data(), mf.data(), status);
  EXPECT_EQ(status, COLLOC_NO_BULK_PHASES);
  EXPECT_EQ(P, 400.0);
  EXPECT_EQ(rf, std::vector<double>(2, -1.0));
  EXPECT_EQ(mf, std::vector<double>(2, -1.0));
}

INSTANTIATE_TEST_SUITE_P(Models, CollocationBulkPhases, ::testing::Values(Model::PR, Model::PCSAFT));

// ---- a pure fluid ----

class PureFluidCollocation : public PackageTest<Model> {};

// The collocation tension of a pure fluid is the gradient-theory tension that
// the geometric-mean path integrates directly; at the stop of the
// continuation the functional value and the geometric-mean estimate agree;
// CAPILLARY_BETA returns the latter.
TEST_P(PureFluidCollocation, AgreesWithTheGeometricMeanPath) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"n-hexane"}, {4e-19}));
  for (double T : {250.0, 298.15, 350.0, 420.0}) {
    SCOPED_TRACE(T);
    const Tension path = capillary(T, 0.0, {1.0}, 11, 500);
    ASSERT_EQ(path.ierr, 0);
    const Colloc c = st_colloc(T, 0.0, {1.0}, {4e-19});
    ASSERT_EQ(c.ierr, COLLOC_OK);
    std::printf("T %.2f: path %.5f, collocation st %.5f st_gm %.5f, L %.3f nm, %d records\n", T, path.st, c.st,
                c.st_gm, c.length, c.nrec);
    EXPECT_NEAR(c.st_gm / path.st, 1.0, 0.01);
    EXPECT_NEAR(c.st / path.st, 1.0, 0.01);
    EXPECT_NEAR(c.st / c.st_gm, 1.0, 0.005);
    const Beta b = capillary_beta(T, 0.0, {1.0});
    ASSERT_EQ(b.ierr, COLLOC_OK);
    EXPECT_EQ(b.st, c.st_gm);
    EXPECT_TRUE(c.guards_intact(55));
  }
}

// sigma ~ sqrt(c0): four times the influence parameter doubles the tension
// (up to the balance tolerance of the continuation, whose lengths do not
// scale). A diagonal beta of -3 is the same fourfold influence parameter by
// another route, and must give the same result to rounding.
TEST_P(PureFluidCollocation, ScalesWithRootOfInfluenceParameter) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"n-hexane"}, {4e-19}));
  const Colloc base = st_colloc(298.15, 0.0, {1.0}, {4e-19});
  const Colloc fourfold = st_colloc(298.15, 0.0, {1.0}, {16e-19});
  const Colloc diagonal = st_colloc(298.15, 0.0, {1.0}, {4e-19}, {-3.0});
  ASSERT_EQ(base.ierr, 0);
  ASSERT_EQ(fourfold.ierr, 0);
  ASSERT_EQ(diagonal.ierr, 0);
  EXPECT_NEAR(fourfold.st_gm / base.st_gm, 2.0, 0.02);
  EXPECT_NEAR(fourfold.st / base.st, 2.0, 0.02);
  EXPECT_NEAR(fourfold.length / base.length, 2.0, 0.25);
  EXPECT_NEAR(diagonal.st, fourfold.st, 1e-9 * fourfold.st);
  EXPECT_NEAR(diagonal.st_gm, fourfold.st_gm, 1e-9 * fourfold.st_gm);
}

// The returned profile and its records: the nodes and the 201 equally
// spaced points span 0..L; the ends are the bulk phases, the density grows
// monotonically from the vapour at z = 0 to the liquid at z = L; the
// Lobatto quadrature of the returned gradients gives the density difference
// of the ends (exact for the collocation polynomial); the records grow in
// L by equal steps, the last one is the stop (balanced to length_tol) and
// the closing record counts every iteration.
TEST_P(PureFluidCollocation, ProfileGradientsAndRecordsAreConsistent) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"n-hexane"}, {4e-19}));
  const Colloc c = st_colloc(298.15, 0.0, {1.0}, {4e-19}, {}, 31);
  ASSERT_EQ(c.ierr, 0);
  ASSERT_EQ(c.npts, 31);
  const int npts = 31, N = 29;
  const double L = c.length;
  EXPECT_EQ(c.zcoord[N], L);
  EXPECT_EQ(c.zcoord[N + 1], 0.0);
  EXPECT_EQ(c.zcoord[npts], 0.0);
  EXPECT_NEAR(c.zcoord[npts + 200], L, 1e-12 * L);
  const double vapour = c.rho(1, npts), liquid = c.rho(1, npts - 1);
  EXPECT_LT(vapour, 0.01 * liquid);
  EXPECT_DOUBLE_EQ(c.rho(1, npts + 1), vapour);
  EXPECT_NEAR(c.rho(1, npts + 201), liquid, 1e-9 * liquid);
  for (int q = 2; q <= 201; ++q) EXPECT_GT(c.rho(1, npts + q), c.rho(1, npts + q - 1)) << q;

  std::vector<double> w(npts);
  const int32_t kind = 3;
  tension::collocation_quadrature_weights(numerics::Vec(w.data()), &kind);
  double integral = 0.0;
  for (int j = 0; j < npts; ++j) integral += w[j] * c.gradients[j] * L;
  EXPECT_NEAR(integral, liquid - vapour, 1e-8 * liquid);

  ASSERT_GE(c.nrec, 2);
  int iterations = 0;
  for (int r = 1; r < c.nrec; ++r) {
    // A pure feed keeps the first length step of 0.15 nm.
    if (r > 1) {
      EXPECT_NEAR(c.rec(r, 1) - c.rec(r - 1, 1), 0.15, 1e-12);
    }
    EXPECT_NEAR(c.rec(r, 4), 1000.0 * (c.rec(r, 2) + c.rec(r, 3)), 1e-12 * c.rec(r, 4));
    iterations += static_cast<int>(c.rec(r, 12));
  }
  const int last = c.nrec - 1;
  EXPECT_EQ(c.rec(last, 1), L);
  EXPECT_EQ(c.rec(last, 4), c.st);
  EXPECT_EQ(c.rec(last, 5), c.st_gm);
  const double D = c.rec(last, 3) - c.rec(last, 2);
  EXPECT_TRUE(0.01 * c.rec(last, 2) > D || (last > 1 && D > c.rec(last - 1, 3) - c.rec(last - 1, 2)));
  EXPECT_EQ(c.rec(c.nrec, 12), iterations);
  EXPECT_TRUE(c.guards_intact(31));
}

INSTANTIATE_TEST_SUITE_P(Models, PureFluidCollocation, ::testing::Values(Model::PR, Model::PCSAFT));

// ---- a binary ----

class BinaryCollocation : public PackageTest<Model> {};

// With geometric-mean cross parameters the general and the two-component
// schemes solve the same problem, and the path of minimum tension (the
// adaptive geometric-mean path of CAPILLARY) gives the same tension. With a
// cross-influence beta_12 the path methods no longer apply, but the two
// schemes (trust-region minimisation and Newton on the Euler-Lagrange
// equations) still solve one problem and must agree.
TEST_P(BinaryCollocation, SchemesAgreeWithEachOtherAndWithThePath) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const std::vector<double> c{2e-20, 4e-19};
  for (auto [T, P, z1] : {std::tuple{300.0, 50.0, 0.4}, std::tuple{300.0, 0.0, 0.1}, std::tuple{350.0, 80.0, 0.5}}) {
    SCOPED_TRACE(std::to_string(T) + " K, " + std::to_string(P) + " bar");
    const std::vector<double> n{z1, 1.0 - z1};
    const Tension path = capillary(T, P, n, 10, 500);
    ASSERT_EQ(path.ierr, 0);
    const Colloc general = st_colloc(T, P, n, c);
    const Colloc newton = st_colloc(T, P, n, c, {}, 55, 2);
    ASSERT_EQ(general.ierr, 0);
    ASSERT_EQ(newton.ierr, 0);
    EXPECT_NEAR(general.st_gm / path.st, 1.0, 0.005);
    EXPECT_NEAR(newton.st_gm / path.st, 1.0, 0.005);
    EXPECT_NEAR(general.st / general.st_gm, 1.0, 0.005);
    EXPECT_NEAR(newton.st / newton.st_gm, 1.0, 0.005);
    for (double b12 : {0.3, 0.6}) {
      const Colloc g = st_colloc(T, P, n, c, {0.0, b12, b12, 0.0});
      const Colloc nw = st_colloc(T, P, n, c, {0.0, b12, b12, 0.0}, 55, 2);
      ASSERT_EQ(g.ierr, 0) << b12;
      ASSERT_EQ(nw.ierr, 0) << b12;
      EXPECT_NEAR(nw.st_gm / g.st_gm, 1.0, 0.005) << b12;
      EXPECT_GT(std::fabs(g.st_gm / general.st_gm - 1.0), 1e-3) << b12;
    }
  }
}

// Over a grid of states up to the mixture's critical region, every reported
// success is a finite positive tension whose two estimates agree, a state
// without two phases says so, and failures are rare.
TEST_P(BinaryCollocation, RobustnessGridReportsNoWrongAnswer) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  int states = 0, single = 0, failures = 0;
  for (double T : {250.0, 300.0, 350.0, 400.0, 450.0})
    for (double P : {5.0, 30.0, 60.0, 100.0, 140.0, 180.0})
      for (double z1 : {0.2, 0.5, 0.8}) {
        const std::vector<double> n{z1, 1.0 - z1};
        const Beta b = capillary_beta(T, P, n);
        ++states;
        if (b.ierr != 0) {
          (b.ierr == COLLOC_NO_BULK_PHASES ? single : failures) += 1;
          EXPECT_TRUE(std::isnan(b.st));
          continue;
        }
        EXPECT_TRUE(std::isfinite(b.st) && b.st > 0.0) << T << " " << P << " " << z1;
        const Tension path = capillary(T, P, n, 10, 500);
        if (path.ierr == 0 && path.st > 0.05) {
          EXPECT_NEAR(b.st / path.st, 1.0, 0.03) << T << " " << P << " " << z1;
        }
      }
  std::printf("%s: %d of %d collocation tensions failed, %d without two phases\n", model_name(GetParam()), failures,
              states, single);
  EXPECT_LE(failures, states / 20);
}

// A component with no feed stays absent: the binary with a zero amount of
// n-hexane is pure methane, by either scheme.
TEST_P(BinaryCollocation, ZeroAmountComponentDropsOut) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"propane", "n-hexane"}, {1e-19, 4e-19}));
  const Colloc general = st_colloc(300.0, 0.0, {1.0, 0.0}, {1e-19, 4e-19});
  const Colloc newton = st_colloc(300.0, 0.0, {1.0, 0.0}, {1e-19, 4e-19}, {}, 55, 2);
  ASSERT_EQ(general.ierr, 0);
  ASSERT_EQ(newton.ierr, 0);
  for (int col = 1; col <= 55 + 201; ++col) ASSERT_EQ(general.rho(2, col), 0.0) << col;
  ASSERT_TRUE(load_with_influence(GetParam(), {"propane"}, {1e-19}));
  const Colloc pure = st_colloc(300.0, 0.0, {1.0}, {1e-19});
  ASSERT_EQ(pure.ierr, 0);
  EXPECT_NEAR(general.st, pure.st, 1e-9 * pure.st);
  EXPECT_NEAR(newton.st_gm / pure.st_gm, 1.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Models, BinaryCollocation, ::testing::Values(Model::PR, Model::PCSAFT));

// ---- bad input, limits and solves that do not converge ----

class CollocationFailures : public PackageTest<int> {};

// Every refusal gives its status and NaN tensions, writes nothing into the
// caller's arrays (nor past them), and leaves the package usable: the same
// good call gives the same tension before and after.
TEST_F(CollocationFailures, BadInputIsRefusedAndChangesNothing) {
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const std::vector<double> n{0.4, 0.6}, c{2e-20, 4e-19};
  const Colloc good = st_colloc(300.0, 50.0, n, c);
  ASSERT_EQ(good.ierr, 0);
  struct Case {
    const char* what;
    double T, P;
    std::vector<double> n, c, beta;
    int32_t npts, scheme, expected;
    double step_tol = 0.02, length = 0.5;
  };
  const double inf = INFINITY, nan = NAN;
  const std::vector<Case> cases{
      {"one phase at 400 bar", 300.0, 400.0, n, c, {}, 55, 1, COLLOC_NO_BULK_PHASES},
      {"one phase, two-component scheme", 300.0, 400.0, n, c, {}, 55, 2, COLLOC_NO_BULK_PHASES},
      {"supercritical methane alone", 300.0, 0.0, {1.0, 0.0}, c, {}, 55, 1, COLLOC_NO_BULK_PHASES},
      {"npts 2", 300.0, 50.0, n, c, {}, 2, 1, COLLOC_BAD_INPUT},
      {"npts -5", 300.0, 50.0, n, c, {}, -5, 1, COLLOC_BAD_INPUT},
      {"T NaN", nan, 50.0, n, c, {}, 55, 1, COLLOC_BAD_INPUT},
      {"T infinite", inf, 50.0, n, c, {}, 55, 1, COLLOC_BAD_INPUT},
      {"T zero", 0.0, 50.0, n, c, {}, 55, 1, COLLOC_BAD_INPUT},
      {"P NaN", 300.0, nan, n, c, {}, 55, 1, COLLOC_BAD_INPUT},
      {"P infinite", 300.0, inf, n, c, {}, 55, 1, COLLOC_BAD_INPUT},
      {"influence parameter missing", 300.0, 50.0, n, {2e-20, 0.0}, {}, 55, 1, COLLOC_BAD_INPUT},
      {"influence parameter NaN", 300.0, 50.0, n, {nan, 4e-19}, {}, 55, 1, COLLOC_BAD_INPUT},
      {"beta NaN", 300.0, 50.0, n, c, {0.0, nan, 0.0, 0.0}, 55, 1, COLLOC_BAD_INPUT},
      {"length zero", 300.0, 50.0, n, c, {}, 55, 1, COLLOC_BAD_INPUT, 0.02, 0.0},
      {"step_tol negative", 300.0, 50.0, n, c, {}, 55, 1, COLLOC_BAD_INPUT, -1.0},
      {"amount -1e-12", 300.0, 50.0, {1.0, -1e-12}, c, {}, 55, 1, COLLOC_BAD_AMOUNTS},
      {"amounts zero", 300.0, 50.0, {0.0, 0.0}, c, {}, 55, 1, COLLOC_BAD_AMOUNTS},
      {"amount NaN", 300.0, 50.0, {nan, 0.5}, c, {}, 55, 1, COLLOC_BAD_AMOUNTS},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Colloc r = st_colloc(k.T, k.P, k.n, k.c, k.beta, k.npts, k.scheme, k.step_tol, 0.01, k.length);
    EXPECT_EQ(r.ierr, k.expected);
    EXPECT_TRUE(std::isnan(r.st) && std::isnan(r.st_gm));
    EXPECT_EQ(r.npts, k.npts);
    EXPECT_EQ(r.length, k.length);
    const size_t p = static_cast<size_t>(std::max(k.npts, 0));
    EXPECT_TRUE(std::all_of(r.zcoord.begin(), r.zcoord.end(), [](double x) { return x == kGuard; }));
    EXPECT_TRUE(std::all_of(r.profile.begin(), r.profile.end(), [](double x) { return x == kGuard; }));
    EXPECT_TRUE(std::all_of(r.history.begin(), r.history.end(), [](double x) { return x == kGuard; }));
    EXPECT_TRUE(r.guards_intact(static_cast<int32_t>(p)));
  }
  // A wrong component count, and the two-component scheme with three.
  {
    const std::vector<double> n3{0.3, 0.3, 0.4}, c3{2e-20, 4e-19, 4e-19};
    const Colloc r = st_colloc(300.0, 50.0, n3, c3);
    EXPECT_EQ(r.ierr, COLLOC_BAD_INPUT);
    EXPECT_TRUE(std::isnan(r.st));
  }
  const Colloc again = st_colloc(300.0, 50.0, n, c);
  ASSERT_EQ(again.ierr, 0);
  EXPECT_EQ(again.st, good.st);
  EXPECT_EQ(again.st_gm, good.st_gm);
}

// npts above the node storage is clamped to 205 and written back; nc x npts
// above the value storage is refused (three components need npts <= 140);
// the two-component scheme needs exactly two components.
TEST_F(CollocationFailures, StorageLimits) {
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "propane", "n-hexane"}, {2e-20, 1e-19, 4e-19}));
  const std::vector<double> n{0.3, 0.3, 0.4}, c{2e-20, 1e-19, 4e-19};
  const Colloc fits = st_colloc(300.0, 30.0, n, c, {}, 140);
  ASSERT_EQ(fits.ierr, 0);
  EXPECT_TRUE(fits.guards_intact(140));
  const Colloc over = st_colloc(300.0, 30.0, n, c, {}, 141);
  EXPECT_EQ(over.ierr, COLLOC_BAD_INPUT);
  EXPECT_EQ(over.npts, 141);
  EXPECT_TRUE(over.guards_intact(141));
  const Colloc three = st_colloc(300.0, 30.0, n, c, {}, 55, 2);
  EXPECT_EQ(three.ierr, COLLOC_BAD_INPUT);
  // CAPILLARY_BETA with its 55 nodes takes three components.
  const Beta b = capillary_beta(300.0, 30.0, n);
  EXPECT_EQ(b.ierr, 0);
  EXPECT_NEAR(b.st, fits.st_gm, 0.02 * fits.st_gm);

  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const Colloc clamped = st_colloc(300.0, 50.0, {0.4, 0.6}, {2e-20, 4e-19}, {}, 300);
  ASSERT_EQ(clamped.ierr, 0);
  EXPECT_EQ(clamped.npts, 205);
  EXPECT_TRUE(clamped.guards_intact(300));
  // Only the first 205 + 201 columns were written.
  EXPECT_EQ(clamped.zcoord[205 + 201], kGuard);
}

// CAPILLARY_BETA serves at most 7 components (7 x 55 nodal values): eight
// are refused with a status before anything is computed.
TEST_F(CollocationFailures, CapillaryBetaRefusesMoreComponentsThanItsStorage) {
  const std::vector<std::string> eight{"methane", "ethane",   "propane",  "n-butane",
                                       "n-hexane", "nitrogen", "carbon dioxide", "methane"};
  ASSERT_TRUE(load_with_influence(Model::PR, eight, std::vector<double>(8, 1e-19)));
  std::vector<double> n(8, 0.125), beta(64 + kGuardLength, 0.0);
  double st = 0.0, T = 250.0, P = 30.0;
  int32_t nc = 8, ierr = -999;
  CAPILLARY_BETA(&nc, &T, &P, n.data(), beta.data(), &st, &ierr);
  EXPECT_EQ(ierr, COLLOC_BAD_INPUT);
  EXPECT_TRUE(std::isnan(st));
  // A package not set up.
  unload_mixture();
  nc = 2;
  CAPILLARY_BETA(&nc, &T, &P, n.data(), beta.data(), &st, &ierr);
  EXPECT_EQ(ierr, COLLOC_BAD_INPUT);
  EXPECT_TRUE(std::isnan(st));
}

// Solves that cannot converge end with a failure status and NaN, never with
// a success: an unreachable step tolerance bounds the inner solves of both
// schemes (the trust-region iteration and the Newton iteration). A balance
// that can never be met ends the general scheme at its 50 nm bound; the
// two-component scheme may only succeed where its continuation stopped (the
// imbalance grew), never by running out of lengths.
TEST_F(CollocationFailures, UnconvergedSolvesAreFailures) {
  ASSERT_TRUE(load_with_influence(Model::PR, {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const std::vector<double> n{0.4, 0.6}, c{2e-20, 4e-19};
  for (int32_t scheme : {1, 2}) {
    SCOPED_TRACE(scheme);
    const Colloc inner = st_colloc(300.0, 50.0, n, c, {}, 25, scheme, 1e-300);
    EXPECT_EQ(inner.ierr, tension::COLLOC_INNER_LIMIT);
    EXPECT_TRUE(std::isnan(inner.st) && std::isnan(inner.st_gm));
    EXPECT_TRUE(std::all_of(inner.zcoord.begin(), inner.zcoord.end(), [](double x) { return x == kGuard; }));
    EXPECT_TRUE(inner.guards_intact(25));
    const Colloc never = st_colloc(300.0, 50.0, n, c, {}, 25, scheme, 0.02, -1e30, 49.9);
    EXPECT_LE(never.nrec, 501);
    EXPECT_TRUE(never.guards_intact(25));
    std::printf("scheme %d: unreachable balance ends with status %d after %d records at L = %g nm\n", scheme,
                never.ierr, never.nrec, never.length);
    if (scheme == 1) {
      EXPECT_EQ(never.ierr, tension::COLLOC_LENGTH_LIMIT);
      EXPECT_GT(never.length, 50.0);
      EXPECT_EQ(never.nrec, 1);
    }
    if (never.ierr == COLLOC_OK) {
      ASSERT_GE(never.nrec, 3);
      const int last = never.nrec - 1;
      EXPECT_GT(never.rec(last, 3) - never.rec(last, 2), never.rec(last - 1, 3) - never.rec(last - 1, 2));
    } else {
      EXPECT_TRUE(std::isnan(never.st) && std::isnan(never.st_gm));
    }
  }
}

// ---- water + n-hexane ----

class WaterHexaneCollocation : public PackageTest<int> {};

// PC-SAFT water (2B) and n-hexane with c0 fitted by collocation to 72.0 and
// 18.0 mN/m at 298.15 K: each tension falls with temperature. Across the
// liquid-liquid interface water rises where n-hexane falls, so the cross
// term of the gradient energy is negative and a smaller cross influence
// parameter (larger beta_12) raises the tension: the geometric mean gives
// far too little, and beta_12 = 0.5 gives a value between 30 and 70 mN/m
// (measured: about 50 mN/m).
TEST_F(WaterHexaneCollocation, FittedPureTensionsAndTheLiquidLiquidTension) {
  ASSERT_TRUE(load_water_hexane(1e-20, 1e-19));
  const Beta w0 = capillary_beta(298.15, 0.0, {1.0, 0.0}), h0 = capillary_beta(298.15, 0.0, {0.0, 1.0});
  ASSERT_EQ(w0.ierr, 0);
  ASSERT_EQ(h0.ierr, 0);
  const double c_water = 1e-20 * std::pow(72.0 / w0.st, 2), c_hexane = 1e-19 * std::pow(18.0 / h0.st, 2);
  ASSERT_TRUE(load_water_hexane(c_water, c_hexane));
  std::printf("fitted c0: water %.4e, n-hexane %.4e J m5/mol2\n", c_water, c_hexane);
  for (const std::vector<double>& pure : {std::vector<double>{1.0, 0.0}, std::vector<double>{0.0, 1.0}}) {
    double previous = 1e9;
    for (double T : {298.15, 323.15, 348.15}) {
      const Beta t = capillary_beta(T, 0.0, pure);
      ASSERT_EQ(t.ierr, 0) << T;
      std::printf("%s %.2f K: %.3f mN/m\n", pure[0] > 0 ? "water" : "n-hexane", T, t.st);
      if (T == 298.15) {
        EXPECT_NEAR(t.st, pure[0] > 0 ? 72.0 : 18.0, 0.72);
      }
      EXPECT_LT(t.st, previous) << T;
      previous = t.st;
    }
  }
  double previous = 0.0;
  for (double b12 : {0.3, 0.5, 0.7, 0.9}) {
    const Beta ll = capillary_beta(298.15, 1.01325, {0.5, 0.5}, {0.0, b12, b12, 0.0});
    std::printf("water + n-hexane, beta_12 %.2f: %.3f mN/m (status %d)\n", b12, ll.st, ll.ierr);
    ASSERT_EQ(ll.ierr, 0) << b12;
    EXPECT_GT(ll.st, previous) << b12;
    previous = ll.st;
    if (b12 == 0.5) {
      EXPECT_GT(ll.st, 30.0);
      EXPECT_LT(ll.st, 70.0);
      // The two-component scheme solves the same interface by Newton's method.
      const Colloc newton =
          st_colloc(298.15, 1.01325, {0.5, 0.5}, {c_water, c_hexane}, {0.0, b12, b12, 0.0}, 55, 2);
      ASSERT_EQ(newton.ierr, 0);
      EXPECT_NEAR(newton.st_gm / ll.st, 1.0, 0.005);
    }
  }
  // With the geometric mean (beta = 0) the cross-influence matrix is
  // singular: composition changes that keep sum sqrt(c_i) rho_i fixed cost
  // no gradient energy and can pass between two nodes unseen by the
  // quadrature, so the collocation tension of this liquid-liquid interface
  // lies well below the geometric-mean path's; the two-component Newton
  // iteration may even stop on a spurious profile. Whatever is reported as
  // a success must at least be a balanced profile, whose two estimates agree.
  for (int32_t npts : {55, 105, 205})
    for (int32_t scheme : {1, 2}) {
      const Colloc gm = st_colloc(298.15, 1.01325, {0.5, 0.5}, {c_water, c_hexane}, {}, npts, scheme);
      std::printf("geometric mean, %d nodes, scheme %d: status %d, st %.3f, st_gm %.3f mN/m\n", npts, scheme, gm.ierr,
                  gm.st, gm.st_gm);
      if (gm.ierr == COLLOC_OK) {
        EXPECT_GT(gm.st_gm, 0.95 * gm.st) << npts << " " << scheme;
      } else {
        EXPECT_TRUE(std::isnan(gm.st)) << npts << " " << scheme;
      }
    }
}

}  // namespace
}  // namespace valdrin::testing
