// The general bubble-point solvers and the pure-component saturation
// pressure: against the saturation exports and the diagrams' saturation of a
// pure component, equal fugacities at every success, a robustness grid over
// the near-critical region of the regression systems, refused input, the
// failure message, and no heap storage once the work has grown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "diagrams/binary.hpp"
#include "diagrams/diagrams_state.hpp"
#include "frame/aux_slots.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "jobs/general_bubble.hpp"
#include "jobs/regression_bubble.hpp"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

// The two-component systems of the regression tests (kij 0.05) and a
// three-component SRK mixture.
struct System {
  const char* name;
  bool (*load)();
};

const System kSystems[] = {
    {"SRK methane + n-butane", [] { return load_srk({"methane", "n-butane"}, {{1, 2, 0.05}}); }},
    {"PC-SAFT methane + n-butane",
     [] { return load_pcsaft({saft::test::METHANE, saft::test::BUTANE}, {{1, 2, 0.05}}); }},
    {"SRK methane + propane + n-butane",
     [] { return load_srk({"methane", "propane", "n-butane"}, {{1, 3, 0.05}}); }},
};

std::vector<double> liquid(int nc, double x1) {
  std::vector<double> x(static_cast<size_t>(nc), (1.0 - x1) / (nc - 1));
  x[0] = x1;
  return x;
}

struct Phase {
  int32_t retroot = 0;
  double Z = 0;
  std::vector<double> lnphi;
};

Phase phase(int reqph, double T, double P, const std::vector<double>& n) {
  Phase p;
  p.lnphi.assign(n.size(), 0.0);
  std::vector<double> dn(n.size() * n.size()), dT(n.size()), dP(n.size());
  std::array<double, frame::AUX_SIZE> aux{};
  frame::eos_fugacity(1, reqph, static_cast<int>(n.size()), T, P, n.data(), p.retroot, p.Z, p.lnphi.data(), dn.data(),
                      dT.data(), dP.data(), aux.data());
  return p;
}

// A success is a bubble point: the vapour sums to one, the two phases are
// distinct roots, and every component has the same fugacity in both: y_i =
// x_i phi^L_i / phi^V_i to 1e-5 in the mole fraction (the vapour is carried
// along by substitution while the iteration stops on the step of T or P).
void expect_bubble_point(double T, double P, const std::vector<double>& x, const std::vector<double>& y,
                         const std::string& where) {
  double sum = 0.0;
  for (double v : y) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-8) << where;
  std::vector<double> yn = y;
  for (double& v : yn) v /= sum;
  const Phase l = phase(1, T, P, x), v = phase(-1, T, P, yn);
  ASSERT_EQ(l.retroot, 1) << where;
  ASSERT_EQ(v.retroot, 1) << where;
  EXPECT_GT(v.Z - l.Z, 1e-3) << where;
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(x[i] * std::exp(l.lnphi[i] - v.lnphi[i]), yn[i], 1e-5) << where << " component " << i + 1;
}

struct ExportPoint {
  int32_t ierr = -1;
  double T = 0, P = 0;
  std::vector<double> y;
};

ExportPoint export_bubble(bool pressure, double T, double P, const std::vector<double>& x) {
  ExportPoint e;
  int32_t nc = static_cast<int32_t>(x.size());
  std::vector<double> lnK(x.size());
  e.T = T, e.P = P;
  if (pressure)
    BUBBLEPOINTPRESSURE(&nc, &e.T, &e.P, x.data(), &e.ierr, lnK.data());
  else
    BUBBLEPOINTTEMPERATURE(&nc, &e.T, &e.P, x.data(), &e.ierr, lnK.data());
  for (size_t i = 0; i < x.size(); ++i) e.y.push_back(x[i] * std::exp(lnK[i]));
  return e;
}

// A vapour start two decimals away from the answer.
std::vector<double> rounded(const std::vector<double>& y) {
  std::vector<double> r;
  for (double v : y) r.push_back(std::max(0.01, std::round(100.0 * v) / 100.0));
  return r;
}

using GeneralBubble = JobTest;

TEST_F(GeneralBubble, PressureAgreesWithTheSaturationExport) {
  for (const System& s : kSystems) {
    ASSERT_TRUE(s.load()) << s.name;
    const int nc = frame::composition_length();
    for (double T : {250.0, 300.0, 340.0})
      for (double x1 : {0.05, 0.2, 0.4}) {
        const std::vector<double> x = liquid(nc, x1);
        const ExportPoint e = export_bubble(true, T, 0.0, x);
        ASSERT_EQ(e.ierr, 0) << s.name << " " << T << " " << x1;
        std::vector<double> y = rounded(e.y);
        double P = 0.7 * e.P;
        int32_t status = 7;
        jobs::general_bubble_pressure(nc, T, P, x.data(), y.data(), status);
        const std::string where = std::string(s.name) + " T " + std::to_string(T) + " x1 " + std::to_string(x1);
        ASSERT_EQ(status, jobs::BUBBLE_OK) << where;
        EXPECT_NEAR(P, e.P, 1e-7 * e.P) << where;
        for (int i = 0; i < nc; ++i) EXPECT_NEAR(y[i], e.y[i], 1e-5) << where;
        expect_bubble_point(T, P, x, y, where);
      }
  }
}

// x and y sit in tables with other columns between their entries: the solver
// reads and writes its own entries only.
TEST_F(GeneralBubble, TemperatureAgreesWithTheSaturationExportThroughStrides) {
  for (const System& s : kSystems) {
    ASSERT_TRUE(s.load()) << s.name;
    const int nc = frame::composition_length();
    for (double P : {5.0, 20.0, 35.0})
      for (double x1 : {0.05, 0.2}) {
        const std::vector<double> x = liquid(nc, x1);
        const ExportPoint e = export_bubble(false, 0.0, P, x);
        ASSERT_EQ(e.ierr, 0) << s.name << " " << P << " " << x1;
        const std::vector<double> y0 = rounded(e.y);
        std::vector<double> xt(3 * static_cast<size_t>(nc), -5.0), yt(2 * static_cast<size_t>(nc), -5.0);
        for (int i = 0; i < nc; ++i) xt[3 * static_cast<size_t>(i)] = x[static_cast<size_t>(i)];
        for (int i = 0; i < nc; ++i) yt[2 * static_cast<size_t>(i)] = y0[static_cast<size_t>(i)];
        double T = e.T + 3.0;
        int32_t status = 7;
        jobs::general_bubble_temperature(nc, T, P, xt.data(), 3, yt.data(), 2, status);
        const std::string where = std::string(s.name) + " P " + std::to_string(P) + " x1 " + std::to_string(x1);
        ASSERT_EQ(status, jobs::BUBBLE_OK) << where;
        EXPECT_NEAR(T, e.T, 1e-6) << where;
        std::vector<double> y;
        for (int i = 0; i < nc; ++i) {
          y.push_back(yt[2 * static_cast<size_t>(i)]);
          EXPECT_EQ(yt[2 * static_cast<size_t>(i) + 1], -5.0) << where;
          EXPECT_EQ(xt[3 * static_cast<size_t>(i)], x[static_cast<size_t>(i)]) << where;
          EXPECT_NEAR(y.back(), e.y[static_cast<size_t>(i)], 1e-5) << where;
        }
        expect_bubble_point(T, P, x, y, where);
      }
  }
}


// ---------------------------------------------------------------------------
// Robustness: the regression systems over a grid that reaches past the
// mixture critical points, from Wilson's estimates. Every success must be a
// bubble point that agrees with the export; the points the solvers give up
// are counted.
// ---------------------------------------------------------------------------

struct WilsonStart {
  double P;               // bubble pressure of the Wilson K-values at T
  std::vector<double> y;  // their vapour
};

WilsonStart wilson(double T, double P, const std::vector<double>& x) {
  const double tc[2] = {190.56, 425.12}, pc[2] = {45.99, 37.96}, omega[2] = {0.011, 0.200};
  WilsonStart w{0.0, {0.0, 0.0}};
  for (size_t i = 0; i < 2; ++i) {
    w.y[i] = x[i] * pc[i] / P * std::exp(5.373 * (1.0 + omega[i]) * (1.0 - tc[i] / T));
    w.P += w.y[i] * P;
  }
  for (double& v : w.y) v *= P / w.P;
  return w;
}

struct GridCount {
  int points = 0, solved = 0, export_only = 0;
};

TEST_F(GeneralBubble, RobustnessGridOverTheRegressionSystems) {
  const double x1s[] = {0.02, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  GridCount pressure, temperature;
  for (int k = 0; k < 2; ++k) {
    const System& s = kSystems[k];
    ASSERT_TRUE(s.load()) << s.name;
    for (double T : {200.0, 250.0, 300.0, 340.0, 370.0, 390.0, 410.0})
      for (double x1 : x1s) {
        const std::vector<double> x = {x1, 1.0 - x1};
        const ExportPoint e = export_bubble(true, T, 0.0, x);
        WilsonStart w = wilson(T, 1.0, x);
        int32_t status = 7;
        jobs::general_bubble_pressure(2, T, w.P, x.data(), w.y.data(), status);
        const std::string where = std::string(s.name) + " T " + std::to_string(T) + " x1 " + std::to_string(x1);
        ++pressure.points;
        if (status != jobs::BUBBLE_OK) {
          EXPECT_TRUE(std::isnan(w.P) && std::isnan(w.y[0]) && std::isnan(w.y[1])) << where;
          pressure.export_only += e.ierr == 0;
          continue;
        }
        ++pressure.solved;
        expect_bubble_point(T, w.P, x, w.y, where);
        if (e.ierr == 0) {
          EXPECT_NEAR(w.P, e.P, 1e-7 * e.P) << where;
        }
      }
    for (double P : {2.0, 5.0, 20.0, 35.0, 50.0, 70.0, 90.0})
      for (double x1 : x1s) {
        const std::vector<double> x = {x1, 1.0 - x1};
        const ExportPoint e = export_bubble(false, 0.0, P, x);
        double T = e.ierr == 0 ? e.T + 10.0 : 300.0;
        std::vector<double> y = wilson(T, P, x).y;
        int32_t status = 7;
        jobs::general_bubble_temperature(2, T, P, x.data(), 1, y.data(), 1, status);
        const std::string where = std::string(s.name) + " P " + std::to_string(P) + " x1 " + std::to_string(x1);
        ++temperature.points;
        if (status != jobs::BUBBLE_OK) {
          EXPECT_TRUE(std::isnan(T) && std::isnan(y[0]) && std::isnan(y[1])) << where;
          temperature.export_only += e.ierr == 0;
          continue;
        }
        ++temperature.solved;
        expect_bubble_point(T, P, x, y, where);
        if (e.ierr == 0) {
          EXPECT_NEAR(T, e.T, 1e-5) << where;
        }
      }
  }
  std::printf("bubble pressures: %d of %d solved, %d given up where the export finds one\n", pressure.solved,
              pressure.points, pressure.export_only);
  std::printf("bubble temperatures: %d of %d solved, %d given up where the export finds one\n", temperature.solved,
              temperature.points, temperature.export_only);
  // Near the mixture critical points a start from Wilson's estimates (or 10 K
  // off) is not always enough; elsewhere every point is solved.
  EXPECT_LE(pressure.export_only, 15);
  EXPECT_LE(temperature.export_only, 11);
}


// ---------------------------------------------------------------------------
// The saturation pressure of component 1 alone.
// ---------------------------------------------------------------------------

// Against the diagrams' saturation point of a pure component (Newton on the
// equality of the two ln phi from a start near the answer), from starts far
// below and above; with a second component in the package at zero amount.
TEST_F(GeneralBubble, PureVapourPressureAgreesWithThePureSaturationOfTheDiagrams) {
  struct Case {
    const char* name;
    bool (*load)();
    double T, P_near;
    bool near_critical;  // then a start above the answer can meet a single root
  };
  const Case cases[] = {
      {"SRK methane", [] { return load_srk({"methane", "n-butane"}); }, 120.0, 2.0, false},
      {"SRK methane", [] { return load_srk({"methane", "n-butane"}); }, 180.0, 33.0, false},
      {"SRK n-butane", [] { return load_srk({"n-butane", "methane"}); }, 300.0, 2.5, false},
      {"PC-SAFT methane", [] { return load_pcsaft({saft::test::METHANE, saft::test::BUTANE}); }, 150.0, 10.0, false},
      {"PC-SAFT methane", [] { return load_pcsaft({saft::test::METHANE, saft::test::BUTANE}); }, 189.0, 43.0, true},
      {"PC-SAFT n-butane", [] { return load_pcsaft({saft::test::BUTANE, saft::test::METHANE}); }, 400.0, 25.0,
       false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.load()) << c.name;
    double T = c.T, P_ref = c.P_near, ln_alpha = 0;
    int diagram_status = -1;
    diagrams::pure_saturation_point(T, P_ref, 1, diagrams::DIAGRAM_ISOTHERMAL, diagram_status, ln_alpha);
    ASSERT_EQ(diagram_status, diagrams::PURE_SATURATION_OK) << c.name << " " << c.T;
    for (double start : {0.2 * P_ref, 0.9 * P_ref, c.near_critical ? P_ref : 2.0 * P_ref}) {
      double P = start;
      int32_t status = 7;
      jobs::pure_vapour_pressure(c.T, P, status);
      ASSERT_EQ(status, jobs::BUBBLE_OK) << c.name << " " << c.T << " from " << start;
      EXPECT_NEAR(P, P_ref, 1e-8 * P_ref) << c.name << " " << c.T << " from " << start;
      const Phase l = phase(1, c.T, P, {1.0, 0.0}), v = phase(-1, c.T, P, {1.0, 0.0});
      EXPECT_NEAR(l.lnphi[0], v.lnphi[0], 1e-9) << c.name << " " << c.T;
      EXPECT_GT(v.Z - l.Z, 0.1) << c.name << " " << c.T;
    }
  }
}

// ---------------------------------------------------------------------------
// Failures: never reported as success, NaN in the results, the message on the
// diagnosis file, and the package answers as before afterwards.
// ---------------------------------------------------------------------------

// Two states where the iteration stops without a bubble point. Near the
// critical point of methane (SRK, 185 K) a start at 44 bar has a single root
// that both requests return: S = 1 with a zero slope, which is no saturation
// pressure (that is 38.92 bar). At 5 bar, a liquid of 20 % methane walked
// down from 300 K comes to rest near 66 K with a "vapour" for which only a
// liquid root exists: a second liquid, not a bubble point (that is at 155 K).
TEST_F(GeneralBubble, StatesWithoutABubblePointAreFailures) {
  ASSERT_TRUE(load_srk({"methane", "n-butane"}, {{1, 2, 0.05}}));
  double P = 44.0;
  int32_t status = 7;
  jobs::pure_vapour_pressure(185.0, P, status);
  EXPECT_EQ(status, jobs::BUBBLE_TRIVIAL);
  EXPECT_TRUE(std::isnan(P));
  P = 30.0;
  jobs::pure_vapour_pressure(185.0, P, status);
  EXPECT_EQ(status, jobs::BUBBLE_OK);
  EXPECT_NEAR(P, 38.9209809775, 1e-8);

  const std::vector<double> x = {0.2, 0.8};
  double T = 300.0;
  std::vector<double> y = wilson(T, 5.0, x).y;
  jobs::general_bubble_temperature(2, T, 5.0, x.data(), 1, y.data(), 1, status);
  EXPECT_EQ(status, jobs::BUBBLE_TRIVIAL);
  EXPECT_TRUE(std::isnan(T) && std::isnan(y[0]) && std::isnan(y[1]));
  T = 160.0;
  y = wilson(T, 5.0, x).y;
  jobs::general_bubble_temperature(2, T, 5.0, x.data(), 1, y.data(), 1, status);
  EXPECT_EQ(status, jobs::BUBBLE_OK);
  EXPECT_NEAR(T, export_bubble(false, 0.0, 5.0, x).T, 1e-6);
}

TEST_F(GeneralBubble, InputThatCannotBeEvaluatedIsRefused) {
  ASSERT_TRUE(kSystems[0].load());
  const double T0 = 300.0, P0 = 20.0;
  const std::vector<double> x0 = {0.2, 0.8}, y0 = {0.7, 0.3};
  std::vector<double> y_ref = y0;
  double P_ref = P0, T_ref = 0.0;
  int32_t status = 7;
  jobs::general_bubble_pressure(2, T0, P_ref, x0.data(), y_ref.data(), status);
  ASSERT_EQ(status, jobs::BUBBLE_OK);
  const double P_bubble = P_ref;
  std::vector<double> yt = y0;
  T_ref = 295.0;
  jobs::general_bubble_temperature(2, T_ref, P_bubble, x0.data(), 1, yt.data(), 1, status);
  ASSERT_EQ(status, jobs::BUBBLE_OK);
  EXPECT_NEAR(T_ref, T0, 1e-6);  // the two solvers are each other's inverse

  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Bad {
    const char* what;
    int nc;
    double T, P;
    std::vector<double> x;
  };
  const Bad bad[] = {
      {"one component short", 1, T0, P0, x0},        {"one component more", 3, T0, P0, {0.2, 0.4, 0.4}},
      {"no components", 0, T0, P0, x0},              {"T not a number", 2, NaN, P0, x0},
      {"T negative", 2, -300.0, P0, x0},             {"P zero", 2, T0, 0.0, x0},
      {"P not a number", 2, T0, NaN, x0},            {"liquid all zero", 2, T0, P0, {0.0, 0.0}},
      {"liquid not a number", 2, T0, P0, {NaN, 0.8}}, {"liquid negative", 2, T0, P0, {-0.2, 1.2}},
  };
  for (const Bad& b : bad) {
    std::vector<double> y(3, 0.5);
    double P = b.P, T = b.T;
    status = 7;
    jobs::general_bubble_pressure(b.nc, b.T, P, b.x.data(), y.data(), status);
    EXPECT_EQ(status, jobs::BUBBLE_NOT_CONVERGED) << b.what;
    EXPECT_TRUE(std::isnan(P)) << b.what;
    for (int i = 0; i < b.nc; ++i) EXPECT_TRUE(std::isnan(y[static_cast<size_t>(i)])) << b.what;
    if (b.nc < 3) {
      EXPECT_EQ(y[2], 0.5) << b.what;  // nothing written past the count
    }
    y.assign(3, 0.5);
    status = 7;
    jobs::general_bubble_temperature(b.nc, T, b.P, b.x.data(), 1, y.data(), 1, status);
    EXPECT_EQ(status, jobs::BUBBLE_NOT_CONVERGED) << b.what;
    EXPECT_TRUE(std::isnan(T)) << b.what;
  }
  for (const auto& [incx, incy] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 1}}) {
    double T = 295.0;
    std::vector<double> y = y0;
    jobs::general_bubble_temperature(2, T, P_bubble, x0.data(), incx, y.data(), incy, status);
    EXPECT_EQ(status, jobs::BUBBLE_NOT_CONVERGED) << incx << " " << incy;
    EXPECT_TRUE(std::isnan(T));
  }
  for (const auto& [T, P] : {std::pair{NaN, 1.0}, std::pair{-100.0, 1.0}, std::pair{150.0, 0.0},
                             std::pair{150.0, NaN}}) {
    double p = P;
    status = 7;
    jobs::pure_vapour_pressure(T, p, status);
    EXPECT_EQ(status, jobs::BUBBLE_NOT_CONVERGED) << T << " " << P;
    EXPECT_TRUE(std::isnan(p));
  }

  // The package answers as before.
  std::vector<double> y = y0;
  double P = P0;
  jobs::general_bubble_pressure(2, T0, P, x0.data(), y.data(), status);
  EXPECT_EQ(status, jobs::BUBBLE_OK);
  EXPECT_EQ(P, P_ref);
  EXPECT_EQ(y, y_ref);

  // And without a package nothing is evaluated.
  reset_library_state();
  y = y0, P = P0;
  jobs::general_bubble_pressure(2, T0, P, x0.data(), y.data(), status);
  EXPECT_EQ(status, jobs::BUBBLE_NOT_CONVERGED);
  EXPECT_TRUE(std::isnan(P));
  P = 1.0;
  jobs::pure_vapour_pressure(150.0, P, status);
  EXPECT_EQ(status, jobs::BUBBLE_NOT_CONVERGED);
}

TEST_F(GeneralBubble, FailuresAreWrittenToTheDiagnosisFileWhileItIsOn) {
  ASSERT_TRUE(load_srk({"methane", "n-butane"}, {{1, 2, 0.05}}));
  const std::vector<double> x = {0.2, 0.8};
  auto fail_both = [&] {
    double T = 300.0, P = 44.0;
    std::vector<double> y = wilson(T, 5.0, x).y;
    int32_t status = 0;
    jobs::general_bubble_temperature(2, T, 5.0, x.data(), 1, y.data(), 1, status);
    EXPECT_NE(status, jobs::BUBBLE_OK);
    jobs::pure_vapour_pressure(185.0, P, status);
    EXPECT_NE(status, jobs::BUBBLE_OK);
  };
  fail_both();
  EXPECT_FALSE(std::filesystem::exists("DebugInfo_glb.dat"));

  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  fail_both();
  const std::string log = read_file("DebugInfo_glb.dat");
  EXPECT_NE(log.find("\n\n   Bubble temperature calculation does not converge for  2 component with the composition "
                     "        0.200000        0.800000at pressure         5.000000\n\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\n\n      Bubble pressure calculation does not converge for  1 component with the composition "
                     "        1.000000 at temperature     185.00\n\n"),
            std::string::npos)
      << log;
}

// Once the work storage has grown to the package, the solvers take no heap
// storage.
TEST_F(GeneralBubble, RepeatedSolvesAllocateNothing) {
  ASSERT_TRUE(kSystems[2].load());
  const std::vector<double> x = {0.2, 0.3, 0.5};
  std::vector<double> y(3);
  auto run = [&] {
    int32_t status = 7;
    double T = 300.0, P = 20.0;
    y = {0.8, 0.15, 0.05};
    jobs::general_bubble_pressure(3, T, P, x.data(), y.data(), status);
    EXPECT_EQ(status, jobs::BUBBLE_OK);
    T += 2.0;
    jobs::general_bubble_temperature(3, T, P, x.data(), 1, y.data(), 1, status);
    EXPECT_EQ(status, jobs::BUBBLE_OK);
    P = 10.0;
    jobs::pure_vapour_pressure(150.0, P, status);
    EXPECT_EQ(status, jobs::BUBBLE_OK);
  };
  run();
  const long before = heap_allocations();
  run();
  EXPECT_EQ(heap_allocations(), before);
}

}  // namespace
}  // namespace valdrin::testing
