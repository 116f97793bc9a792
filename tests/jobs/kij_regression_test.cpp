// The regression bubble solvers against the saturation exports, and the kij
// regression job: round trips of data made by the library, its golden
// report, and the job files and packages it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "flash/flash.hpp"
#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "jobs/jobs_state.hpp"
#include "jobs/kij_regression.hpp"
#include "jobs/regression_bubble.hpp"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

struct BubblePoint {
  double T, P, x1, y1;
};

// Bubble pressures of the loaded two-component package from the export.
std::vector<BubblePoint> export_bubble_points(const std::vector<double>& temperatures, const std::vector<double>& x1s) {
  std::vector<BubblePoint> points;
  for (double T : temperatures)
    for (double x1 : x1s) {
      int32_t nc = 2, ierr = -1;
      double t = T, P = 0.0, lnK[2];
      const double z[2] = {x1, 1.0 - x1};
      BUBBLEPOINTPRESSURE(&nc, &t, &P, z, &ierr, lnK);
      EXPECT_EQ(ierr, 0) << T << " " << x1;
      points.push_back({T, P, x1, x1 * std::exp(lnK[0])});
    }
  return points;
}

std::string kij_job(const std::string& report, const std::vector<BubblePoint>& points, int mode = 1, int fit = 1,
                    int diagram = 0) {
  std::ostringstream s;
  s.precision(17);
  s << "kij regression of bubble pressures\n" << report << "\nfit\n" << fit << "\nmode\n" << mode
    << "\nobjective (1: bubble points)\n1\nbubble kind (0: pressure)\n0\ndiagram\n" << diagram
    << "\npressure unit (1: bar)\n1\nlayout (1: x1 y1)\n1\npoints\n" << points.size() << "\nT P x1 y1 type\n";
  for (const BubblePoint& p : points) s << p.T << " " << p.P << " " << p.x1 << " " << p.y1 << " 1\n";
  return s.str();
}

int32_t run_kij(const std::string& job) {
  int32_t ierr = 99;
  KIJREGRESS(job.data(), &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

// The number after a label in a report (NaN when the label is missing).
double value_after(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  return at == std::string::npos ? std::nan("") : std::stod(report.substr(at + label.size(), 26));
}

double fitted_kij(const std::string& report) {
  const std::string label = " The fitted kij is ";
  const size_t at = report.find(label);
  return at == std::string::npos ? std::nan("") : std::stod(report.substr(at + label.size(), 26));
}

// The methane + n-butane example package under model (2 SRK, 3 PR) with
// kij entry 1 at kij, read and set up as a host does.
bool load_methane_butane(int model, double kij, int32_t& nc) {
  std::string text = read_file(source_path("examples/methane_butane_srk.dat"));
  const std::string model_line = "\n0 2\n", kij_line = "1 2 0 0.0 0.0";
  const size_t m = text.find(model_line), k = text.find(kij_line);
  if (m == std::string::npos || k == std::string::npos) return false;
  char entry[64];
  std::snprintf(entry, sizeof entry, "1 2 0 %.17g 0.0", kij);
  text.replace(k, kij_line.size(), entry);
  text.replace(m, model_line.size(), "\n0 " + std::to_string(model) + "\n");
  write_text("methane_butane.dat", text);
  reset_library_state();
  int32_t ierr = -1;
  SETUPPPKG_FROMFILE("methane_butane.dat", &nc, &ierr, 18);
  if (ierr != 0) return false;
  PREPARE_PACKAGE();
  return ISSETUPOK() == 1;
}

// The rows of a regression report's table (the lines that begin with a
// point number): each as its fields.
std::vector<std::vector<std::string>> table_rows(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  bool table = false;
  for (const std::string& line : lines_of(report)) {
    const std::vector<std::string> f = fields_of(line);
    if (!f.empty() && f[0] == "Point") table = true;
    if (table && f.size() >= 10 && f[0].find_first_not_of("0123456789") == std::string::npos) rows.push_back(f);
    if (table && line.find("Deviations") != std::string::npos) break;
  }
  return rows;
}

// The points the failing-points line of a report names, by the reason given
// for them ("3, 4 and 8: no bubble point; 2: T or P not positive").
std::map<std::string, std::vector<int>> failing_points(const std::string& report) {
  std::map<std::string, std::vector<int>> named;
  const size_t at = report.find(" Points failing ");
  if (at == std::string::npos) return named;
  const std::string line = lines_of(report.substr(at))[0];
  const size_t open = line.find(" ("), close = line.rfind("); the deviations");
  if (open == std::string::npos || close == std::string::npos) return named;
  std::istringstream parts(line.substr(open + 2, close - open - 2));
  for (std::string part; std::getline(parts, part, ';');) {
    const size_t colon = part.find(": ");
    std::vector<int> numbers;
    std::istringstream words(part.substr(0, colon));
    for (std::string w; words >> w;)
      if (w != "and") numbers.push_back(std::stoi(w));
    named[part.substr(colon + 2)] = numbers;
  }
  return named;
}

// The export's bubble point of the loaded binary at x1: BUBBLEPOINTPRESSURE
// at T from the start P, or BUBBLEPOINTTEMPERATURE at P from the start T
// (0: its own); false when it finds none.
bool export_bubble_point(bool temperature, double& T, double& P, double x1, double& y1) {
  int32_t nc = 2, ierr = -1;
  double lnK[2];
  const double z[2] = {x1, 1.0 - x1};
  if (temperature)
    BUBBLEPOINTTEMPERATURE(&nc, &T, &P, z, &ierr, lnK);
  else
    BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
  y1 = x1 * std::exp(lnK[0]);
  return ierr == 0;
}
bool export_bubble(double T, double x1, double& P, double& y1) { return export_bubble_point(false, T, P, x1, y1); }

// Every row of a bubble-pressure report of the measured points (in the job
// file's order, all of type VLE; the package loaded at the parameters of the
// report) judged by the export: a row calculated VLE has the export's
// bubble point at its T and x1, Pu and Y1(cal) to their printed digits; a
// row named failing for its bubble point has none; aad_p and aad_y are the
// means over the VLE rows of the export's deviations from the measured
// values. Returns the number of rows calculated VLE.
int expect_rows_are_bubble_points(const std::string& report, const std::vector<BubblePoint>& measured) {
  const std::vector<std::vector<std::string>> rows = table_rows(report);
  const std::map<std::string, std::vector<int>> failing = failing_points(report);
  const std::vector<int> no_bubble = failing.count("no bubble point") ? failing.at("no bubble point") : std::vector<int>{};
  double sum_p = 0.0, sum_y = 0.0;
  int vle = 0;
  EXPECT_EQ(rows.size(), measured.size());
  for (const std::vector<std::string>& f : rows) {
    const int number = std::stoi(f[0]);
    if (number < 1 || number > static_cast<int>(measured.size())) continue;
    const BubblePoint& m = measured[static_cast<size_t>(number - 1)];
    const double T = m.T, Pe = m.P, y1e = m.y1, x1 = m.x1;
    double P = 0.0, y1 = 0.0;
    const bool found = export_bubble(T, x1, P, y1);
    SCOPED_TRACE("row " + f[0]);
    if (f[9] == "VLE") {
      ++vle;
      EXPECT_TRUE(found) << "a row calculated VLE without a bubble point";
      if (!found) continue;
      EXPECT_TRUE(reads_back(f[3], P));
      EXPECT_TRUE(reads_back(f[10], y1));
      sum_p += 100.0 * std::abs(P - Pe) / Pe;
      sum_y += std::abs(y1 - y1e);
    } else if (std::count(no_bubble.begin(), no_bubble.end(), number)) {
      EXPECT_FALSE(found) << "a row named failing has the bubble point " << P << " bar";
      EXPECT_EQ(f[9], "SNG");
      EXPECT_EQ(f[3], f[2]) << "Pu = Pe";
    }
  }
  // To their printed decimals, or to 1e-7 of their size where those are more
  // than the bubble points' accuracy (a row far off its measured pressure;
  // a mean too wide for its field is printed with 8 digits).
  const auto mean = [&report](const char* label) {
    return std::stod(fields_of(report.substr(report.find(label)))[2]);
  };
  if (vle > 0) {
    EXPECT_NEAR(mean(" Pres(%):  aad_p="), sum_p / vle, 5.01e-7 + 1e-7 * sum_p / vle);
    EXPECT_NEAR(mean(" VLE(Y):   aad_y="), sum_y / vle, 5.01e-7);
  }
  return vle;
}

// A text with every run of blanks and line ends one blank.
std::string flowing(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string with_kij(double kij) {
  char entry[64];
  std::snprintf(entry, sizeof entry, "1 2 0 %.17g 0.0", kij);
  return entry;
}

using RegressionBubble = JobTest;

TEST_F(RegressionBubble, AgreesWithTheSaturationExports) {
  const auto check = [](const std::vector<BubblePoint>& points) {
    for (const BubblePoint& p : points) {
      const double x[2] = {p.x1, 1.0 - p.x1};
      // Started as the regression starts them: near the measured point.
      const double y_start = std::round(100.0 * p.y1) / 100.0;
      double y[2] = {y_start, 1.0 - y_start}, P = 0.95 * p.P;
      int32_t status = 7;
      jobs::regression_bubble_pressure(p.T, P, x, y, 2, status);
      EXPECT_EQ(status, jobs::BUBBLE_OK);
      EXPECT_NEAR(P, p.P, 1e-8 * p.P) << p.T << " " << p.x1;
      EXPECT_NEAR(y[0], p.y1, 1e-5);  // the substitution stops on the pressure step
    }
  };
  ASSERT_TRUE(load_srk({"methane", "n-butane"}, {{1, 2, 0.05}}));
  check(export_bubble_points({280.0, 320.0}, {0.05, 0.15, 0.3}));
  ASSERT_TRUE(load_pcsaft({saft::test::METHANE, saft::test::BUTANE}, {{1, 2, 0.05}}));
  check(export_bubble_points({280.0, 320.0}, {0.05, 0.15, 0.3}));
}

using KijRegression = JobTest;

TEST_F(KijRegression, SrkAndPcSaftDataAtKij005FitBack) {
  struct Case {
    const char* name;
    bool (*load)(double kij);
  };
  const Case cases[] = {
      {"SRK", [](double kij) { return load_srk({"methane", "n-butane"}, {{1, 2, kij}}); }},
      {"PC-SAFT",
       [](double kij) { return load_pcsaft({saft::test::METHANE, saft::test::BUTANE}, {{1, 2, kij}}); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.load(0.05)) << c.name;
    const std::vector<BubblePoint> data = export_bubble_points({280.0, 300.0, 320.0}, {0.05, 0.1, 0.2});
    ASSERT_TRUE(c.load(0.0)) << c.name;
    write_text("kij.job", kij_job("kij.out", data));
    EXPECT_EQ(run_kij("kij.job"), 0) << c.name;
    EXPECT_EQ(ISSETUPOK(), 0);
    const std::string report = read_file("kij.out");
    EXPECT_NEAR(fitted_kij(report), 0.05, 1e-6) << c.name << "\n" << report;
    EXPECT_NE(report.find(" Pres(%):  aad_p="), std::string::npos) << c.name;
  }
}

// Liquid-liquid data made by the multiphase flash at kij = 0.05 (methanol
// and n-hexane, SRK) fit back through the flash scan, and the report's flash
// route reproduces the measured split with both liquids.
TEST_F(KijRegression, LiquidLiquidDataFromTheFlashFitBack) {
  const std::vector<std::string> species = {"methanol", "n-hexane"};
  ASSERT_TRUE(load_srk(species, {{1, 2, 0.05}}));
  std::ostringstream s;
  s.precision(17);
  s << "kij regression of liquid-liquid splits\nkij.out\nfit\n1\nmode\n1\nobjective (1: flash)\n1\n"
       "bubble kind\n0\ndiagram\n0\npressure unit (1: bar)\n1\nlayout (1: x1 y1)\n1\npoints\n3\nT P x1 y1 type\n";
  for (double T : {270.0, 290.0, 310.0}) {
    int32_t nfas = 0, iretc = 99, type[5];
    double z[2] = {0.5, 0.5}, zf[5], beta[5], x[10];
    flash::flash_entry(2, T, 5.0, z, nfas, type, zf, beta, x, iretc);
    ASSERT_EQ(iretc, 0) << T;
    ASSERT_EQ(jobs::split_kind_of(nfas, type), jobs::SPLIT_LLE) << T;
    s << T << " 5.0 " << x[2] << " " << x[0] << " 2\n";  // methanol in the second and in the first phase
  }
  ASSERT_TRUE(load_srk(species, {{1, 2, 0.04}}));
  write_text("kij.job", s.str());
  EXPECT_EQ(run_kij("kij.job"), 0);
  const std::string report = read_file("kij.out");
  EXPECT_NEAR(fitted_kij(report), 0.05, 1e-6) << report;
  EXPECT_EQ(report.find("No flash is available"), std::string::npos);
  size_t rows = 0;
  for (const std::string& line : lines_of(report))
    if (line.find("LLE") != std::string::npos && line.find("LLE", line.find("LLE") + 3) != std::string::npos) ++rows;
  EXPECT_EQ(rows, 3u) << report;
}

TEST_F(KijRegression, NoisyDataGiveTheLeastSquaresAnswerOfAnIndependentFit) {
  ASSERT_TRUE(load_srk({"methane", "n-butane"}, {{1, 2, 0.05}}));
  std::vector<BubblePoint> data = export_bubble_points({280.0, 300.0, 320.0}, {0.05, 0.1, 0.2});
  const double noise[] = {0.012, -0.008, 0.005, -0.015, 0.009, 0.002, -0.004, 0.011, -0.007};
  for (size_t k = 0; k < data.size(); ++k) data[k].P *= 1.0 + noise[k];

  // The sum of squared relative pressure errors against kij, minimised by golden sections over the exports.
  const auto objective = [&](double kij) {
    frame::kij_entries[0].kija = kij;
    EXPECT_TRUE(frame::model_setup());
    double s = 0.0;
    for (const BubblePoint& p : data) {
      int32_t nc = 2, ierr = -1;
      double T = p.T, P = p.P, lnK[2];
      const double z[2] = {p.x1, 1.0 - p.x1};
      BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
      s += (p.P - P) * (p.P - P) / (p.P * p.P);
    }
    return s;
  };
  const double independent = golden_section_minimum(objective, 0.0, 0.1);

  ASSERT_TRUE(load_srk({"methane", "n-butane"}));
  write_text("kij.job", kij_job("kij.out", data));
  EXPECT_EQ(run_kij("kij.job"), 0);
  EXPECT_GT(std::abs(independent - 0.05), 1e-4);  // the noise moves the answer
  EXPECT_NEAR(fitted_kij(read_file("kij.out")), independent, 1e-6);
}

TEST_F(KijRegression, GoldenReportWithBubbleCurves) {
  ASSERT_TRUE(load_srk({"methane", "n-butane"}, {{1, 2, 0.05}}));
  const std::vector<BubblePoint> data = export_bubble_points({300.0}, {0.05, 0.1, 0.2});
  ASSERT_TRUE(load_srk({"methane", "n-butane"}));
  write_text("kij.job", kij_job("kij.out", data, 1, 1, 1));
  EXPECT_EQ(run_kij("kij.job"), 0);
  const std::string report = read_file("kij.out");
  expect_golden(report, "kij_regression.out");

  // The bubble curve at the fitted kij against the export: each point drawn
  // is its bubble point (x1 = k / 99, the ends 1e-6 and 0.99999), each NaN
  // a liquid without one (above the mixture's critical pressure, or methane
  // above its critical temperature).
  ASSERT_TRUE(load_srk({"methane", "n-butane"}, {{1, 2, fitted_kij(report)}}));
  const std::vector<std::string> lines = lines_of(report);
  const size_t heading = std::find(lines.begin(), lines.end(), "     T             Z         P            Y") - lines.begin();
  ASSERT_LE(heading + 101, lines.size());
  int drawn = 0;
  for (int k = 0; k < 100; ++k) {
    const std::vector<std::string> f = fields_of(lines[heading + 1 + static_cast<size_t>(k)]);
    ASSERT_EQ(f.size(), 4u);
    const double x1 = std::max(1e-6, std::min(0.99999, k / 99.0));
    double P = 0.0, y1 = 0.0;
    const bool found = export_bubble(300.0, x1, P, y1);
    SCOPED_TRACE("x1 " + f[1]);
    if (f[2] == "NaN") {
      EXPECT_FALSE(found) << "the export's bubble point " << P << " bar";
      continue;
    }
    ++drawn;
    ASSERT_TRUE(found);
    EXPECT_TRUE(reads_back(f[2], P));
    EXPECT_TRUE(reads_back(f[3], y1));
  }
  EXPECT_GT(drawn, 70);
}

TEST_F(KijRegression, FailedBubblePointsArePenalisedNotRewarded) {
  ASSERT_TRUE(load_srk({"methane", "n-butane"}));
  jobs::regression_mode = jobs::REGRESS_KIJ;
  jobs::residual_case = jobs::RESIDUALS_SPLIT;
  jobs::bubble_kind = jobs::BUBBLE_PRESSURE;
  jobs::composition_layout = jobs::LAYOUT_X1_Y1;
  jobs::kijreg_work_alloc(2);
  jobs::RegressionPoints& r = jobs::regression_points;
  // A point far above the critical region has no bubble point; the other has one.
  const double T[2] = {300.0, 600.0}, P[2] = {20.0, 20.0}, c1[2] = {0.1, 0.5}, c2[2] = {0.7, 0.6};
  for (size_t i = 0; i < 2; ++i) r.T[i] = T[i], r.P[i] = P[i], r.c1[i] = c1[i], r.c2[i] = c2[i], r.type[i] = 1;
  double F[4];
  int fail = 9;
  const double x = 0.02;
  jobs::kij_residuals(4, 1, &x, F, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_EQ(F[1], 1.0);  // the failed point's penalty
  EXPECT_LT(std::abs(F[0]), 0.5);
  jobs::kijreg_work_free();
}

// A fit that has nothing to fit to: two points of pure n-butane, on which
// kij has no influence, and a job without points. Each is refused with a
// line that says why; no start value is called fitted.
TEST_F(KijRegression, AFitWithNothingToFitToIsRefusedAndSaysWhy) {
  struct Case {
    const char* job;
    const char* why;
    bool table;  // the points are shown, calculated with the start value
  };
  const Case cases[] = {
      {"kij_no_information.job", "No parameter was fitted: no point depends on kij", true},
      {"kij_no_point.job", "No parameter was fitted: the job file gives no point.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    int32_t nc = 0;
    ASSERT_TRUE(load_example("examples/methane_butane_srk.dat", nc));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_kij(copy_job(c.job)), jobs::JOB_REFUSED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing on the host's standard output";
    const std::string name(c.job);
    const std::string report = read_file(name.substr(0, name.size() - 4) + ".out");
    EXPECT_NE(report.find(c.why), std::string::npos) << report;
    EXPECT_EQ(report.find("fitted kij"), std::string::npos) << report;
    EXPECT_EQ(report.find("Point     T(K)") != std::string::npos, c.table) << report;
    if (c.table) {
      EXPECT_NEAR(value_after(report, " The start kij is "), 0.02, 1e-15);  // the package's 0 is replaced by 0.02
    }
  }
}

// The rows of kij_poor_start.job (copied into the current directory).
std::vector<BubblePoint> poor_start_rows() {
  std::vector<BubblePoint> rows;
  std::istringstream in(read_file("kij_poor_start.job"));
  std::string line;
  for (int k = 0; k < 19 && std::getline(in, line); ++k) {
  }
  for (BubblePoint p{}; in >> p.T >> p.P >> p.x1 >> p.y1 >> line;) rows.push_back(p);
  return rows;
}

// 12 exact bubble points made at kij = 0.05 between 240 and 320 K, fitted
// from kij = 0.6: the fit ends where 9 liquids have no bubble point, at the
// edge where the sum of squares jumps (just below it one of the nine has a
// bubble point again, far from its measured pressure): no minimum, status
// -6. The report says so beside the fitted value, says how the
// minimiser ended and names the failed points; the named points are
// exactly those without a bubble point at the fitted kij
// (BUBBLEPOINTPRESSURE), every other row is the export's bubble point, and
// aad_p is the mean over those alone. The page's account of this fit is the
// report's.
TEST_F(KijRegression, APoorStartSaysWhichPointsFailAtTheFittedKij) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/methane_butane_srk.dat", nc, "1 2 0 0.0 0.0", "1 2 0 0.6 0.0"));
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_kij(copy_job("kij_poor_start.job")), jobs::JOB_FIT_STOPPED_SHORT);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing on the host's standard output";
  // The bubble points that did not converge on the way are on the diagnosis file.
  EXPECT_NE(read_file("DebugInfo_glb.dat").find("DIVERGENCE ! regression bubble pressure: no convergence"),
            std::string::npos);
  const std::string report = read_file("kij_poor_start.out");
  const double kij = fitted_kij(report);
  ASSERT_TRUE(std::isfinite(kij)) << report;

  // The independent count: bubble points of every row at the fitted kij.
  const std::vector<BubblePoint> rows = poor_start_rows();
  ASSERT_EQ(rows.size(), 12u);
  ASSERT_TRUE(load_example("examples/methane_butane_srk.dat", nc, "1 2 0 0.0 0.0", with_kij(kij)));
  std::vector<int> failing;
  for (size_t k = 0; k < rows.size(); ++k) {
    double P = 0.0, y1 = 0.0;
    if (!export_bubble(rows[k].T, rows[k].x1, P, y1)) failing.push_back(static_cast<int>(k) + 1);
  }
  ASSERT_FALSE(failing.empty()) << "the fit no longer ends where points fail: the test shows nothing";
  const std::string count = std::to_string(failing.size()) + " of the 12";
  EXPECT_NE(report.find("E-01  (the minimiser did not converge; " + count + " points fail there)"), std::string::npos)
      << report;
  EXPECT_NE(report.find(" The minimiser stopped without converging: the sum of squares is not smooth where it ended"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(" Points failing at the fitted parameters: " + count + " ("), std::string::npos) << report;
  std::vector<int> named;
  for (const auto& [why, numbers] : failing_points(report)) named.insert(named.end(), numbers.begin(), numbers.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, failing) << report;
  EXPECT_EQ(expect_rows_are_bubble_points(report, rows), 12 - static_cast<int>(failing.size()));

  // docs/jobs.md quotes this fit's lines: the fitted value (to 1e-9) and
  // the points failing.
  const std::string page = flowing(read_file(source_path("docs/jobs.md")));
  EXPECT_NEAR(value_after(page, "beside it: \"The fitted kij is "), kij, 1e-9 * kij);
  EXPECT_NE(page.find(" (the minimiser did not converge; " + count + " points fail there)\""), std::string::npos);
  const std::string label = " Points failing at the fitted parameters: ";
  EXPECT_NE(page.find(flowing(lines_of(report.substr(report.find(label) + label.size()))[0])), std::string::npos);
}

// The same 12 points from a start where every point fails (kij 1 and 5:
// the export finds no bubble point of any row there) and from a start
// where some do (0.4). Where all fail, no residual depends on kij: the job
// says so, with its status, and names every point failing; from 0.4 the fit
// comes back to 0.05.
TEST_F(KijRegression, AStartWhereEveryPointFailsSaysSo) {
  struct Case {
    double start;
    int32_t status;
  };
  for (const Case& c : {Case{1.0, jobs::JOB_REFUSED}, Case{5.0, jobs::JOB_REFUSED}, Case{0.4, 0}}) {
    SCOPED_TRACE("start " + std::to_string(c.start));
    int32_t nc = 0;
    ASSERT_TRUE(load_example("examples/methane_butane_srk.dat", nc, "1 2 0 0.0 0.0", with_kij(c.start)));
    EXPECT_EQ(run_kij(copy_job("kij_poor_start.job")), c.status);
    const std::string report = read_file("kij_poor_start.out");
    if (c.status == 0) {
      EXPECT_NEAR(fitted_kij(report), 0.05, 1e-7) << report;
      EXPECT_NE(report.find("Points failing at the fitted parameters: none of the 12."), std::string::npos);
      continue;
    }
    EXPECT_NE(report.find(" No parameter was fitted: every point fails at the start values, so no residual changes "
                          "with kij there and the fit cannot start"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("no point depends on kij"), std::string::npos) << report;
    EXPECT_EQ(report.find("fitted kij"), std::string::npos);
    EXPECT_NEAR(value_after(report, " The start kij is "), c.start, 1e-15);
    std::vector<int> named;
    for (const auto& [why, numbers] : failing_points(report)) named.insert(named.end(), numbers.begin(), numbers.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named.size(), 12u) << report;
    EXPECT_NE(report.find(" Points failing with the start values: 12 of the 12 ("), std::string::npos) << report;
    ASSERT_TRUE(load_example("examples/methane_butane_srk.dat", nc, "1 2 0 0.0 0.0", with_kij(c.start)));
    EXPECT_EQ(expect_rows_are_bubble_points(report, poor_start_rows()), 0);
  }
}

// Rows that are not bubble points at the package's parameters (PR methane +
// n-butane, kij 0.05, fit 0): a liquid at 380 K with no bubble point (the
// iteration meets the trivial solution, a "vapour" equal to the liquid, and
// a liquid request that finds only a vapour root); a row whose measured
// pressure, 1e-10 bar, is far below its bubble point (the iteration starts
// there and must climb to it); a row at its exact bubble point; rows whose
// measured pressure is 0 or negative, whose bubble point exists but cannot
// be compared. Each row is named for what it is, judged by the export.
TEST_F(KijRegression, RowsWithoutABubblePointAreNamedAndLeftOut) {
  int32_t nc = 0;
  ASSERT_TRUE(load_methane_butane(3, 0.05, nc));
  struct Row {
    double T, P, x1, y1;
    const char* why;  // the failing reason, or "" for a row that counts
  };
  const Row rows[] = {
      {380.0, 30.0, 0.6, 0.5, "no bubble point"},
      {300.0, 1e-10, 0.1, 0.9, ""},
      {300.0, 22.80564, 0.1, 0.8486856, ""},
      {300.0, 0.0, 0.1, 0.85, "T or P not positive"},
      {300.0, -1.0, 0.1, 0.85, "T or P not positive"},
  };
  std::ostringstream job;
  job.precision(17);
  job << "rows\nrows.out\nfit\n0\nwhat\n1\nobj\n1\nbub\n0\ncurves\n0\nunit\n1\nlayout\n1\nn\n" << std::size(rows)
      << "\n  T(K) P(bar) x1 y1 type\n";
  for (const Row& r : rows) job << r.T << " " << r.P << " " << r.x1 << " " << r.y1 << " 1\n";
  write_text("rows.job", job.str());
  EXPECT_EQ(run_kij("rows.job"), 0);
  const std::string report = read_file("rows.out");
  ASSERT_TRUE(load_methane_butane(3, 0.05, nc));
  std::vector<BubblePoint> measured;
  for (const Row& r : rows) measured.push_back({r.T, r.P, r.x1, r.y1});
  EXPECT_EQ(expect_rows_are_bubble_points(report, measured), 2);
  const std::map<std::string, std::vector<int>> failing = failing_points(report);
  const std::vector<std::vector<std::string>> table = table_rows(report);
  ASSERT_EQ(table.size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE("row " + std::to_string(k + 1));
    const Row& r = rows[k];
    double P = r.P > 0.0 ? r.P : 0.0, y1 = 0.0;
    const bool found = export_bubble(r.T, r.x1, P, y1);
    if (*r.why == '\0') {
      ASSERT_TRUE(found);
      EXPECT_EQ(table[k][9], "VLE");
      EXPECT_TRUE(reads_back(table[k][3], P)) << "the bubble point from the row's own start";
      continue;
    }
    ASSERT_TRUE(failing.count(r.why)) << report;
    const std::vector<int>& named = failing.at(r.why);
    EXPECT_EQ(std::count(named.begin(), named.end(), static_cast<int>(k) + 1), 1) << report;
    EXPECT_EQ(found, std::string(r.why) == "T or P not positive") << "a row not positive has a bubble point";
    EXPECT_EQ(table[k][9], "SNG");
  }
  EXPECT_NE(report.find(" Points failing with the package's parameters: 3 of the 5 (4 and 5: T or P not positive; 1: "
                        "no bubble point)"),
            std::string::npos)
      << report;

  // The solver itself, from the same starts: the trivial solution is no
  // success, and the climb from 1e-10 bar ends at the export's bubble point.
  ASSERT_TRUE(load_methane_butane(3, 0.05, nc));
  for (const Row& r : {rows[0], rows[1]}) {
    double x[2] = {r.x1, 1.0 - r.x1}, y[2] = {r.y1, 1.0 - r.y1}, P = r.P, P_export = 0.0, y1 = 0.0;
    int32_t status = 9;
    jobs::regression_bubble_pressure(r.T, P, x, y, 2, status);
    if (!export_bubble(r.T, r.x1, P_export, y1)) {
      EXPECT_NE(status, jobs::BUBBLE_OK) << r.T << " K: a bubble point where the export finds none";
      continue;
    }
    EXPECT_EQ(status, jobs::BUBBLE_OK);
    EXPECT_NEAR(P, P_export, 1e-8 * P_export);
    EXPECT_NEAR(y[0], y1, 1e-8);
  }
}

// A grid of 36 rows (380 to 480 K, x1 0.02 to 0.6) at realistic pressures,
// 26 of them without a bubble point (PR methane + n-butane at kij 0.05, fit
// 0): no row is calculated VLE without being a bubble point, each of the
// others is named failing, and the deviations are those of the 10 bubble
// points the export finds. The rows with a bubble point carry it rounded.
// Fitted, the grid gives back the kij of its bubble points.
TEST_F(KijRegression, AGridAboveTheCriticalRegionReportsNoFalseBubblePoint) {
  int32_t nc = 0;
  ASSERT_TRUE(load_methane_butane(3, 0.05, nc));
  std::ostringstream job;
  job << "grid\ngrid.out\nfit\n0\nwhat\n1\nobj\n1\nbub\n0\ncurves\n0\nunit\n1\nlayout\n1\nn\n36\nT P x1 y1 type\n";
  int with_bubble = 0;
  std::vector<BubblePoint> measured;
  for (double T : {380.0, 400.0, 420.0, 440.0, 460.0, 480.0})
    for (double x1 : {0.02, 0.1, 0.2, 0.3, 0.45, 0.6}) {
      double P = 0.0, y1 = 0.0;
      const bool found = export_bubble(T, x1, P, y1);
      with_bubble += found;
      char row[120];
      std::snprintf(row, sizeof row, "%.1f %.4f %.2f %.4f 1\n", T, found ? P : 25.0 + 50.0 * x1,
                    x1, found ? y1 : std::min(0.99, 2.0 * x1));
      job << row;
      BubblePoint p{};
      std::sscanf(row, "%lf %lf %lf %lf", &p.T, &p.P, &p.x1, &p.y1);
      measured.push_back(p);
    }
  ASSERT_EQ(with_bubble, 10);
  write_text("grid.job", job.str());
  EXPECT_EQ(run_kij("grid.job"), 0);
  const std::string report = read_file("grid.out");
  ASSERT_TRUE(load_methane_butane(3, 0.05, nc));
  EXPECT_EQ(expect_rows_are_bubble_points(report, measured), 10) << report;
  EXPECT_NE(report.find(" Points failing with the package's parameters: 26 of the 36 ("), std::string::npos);

  // Fitted from kij 0 (the start 0.02), the rows without a bubble point
  // weigh the same at any kij near the answer: the fit ends where that of
  // the 10 rows with a bubble point alone ends, near 0.05 (their pressures
  // and vapours are rounded).
  const auto fit = [&nc](const std::string& text) {
    EXPECT_TRUE(load_methane_butane(3, 0.0, nc));
    std::string fit_job = text;
    fit_job.replace(fit_job.find("\nfit\n0\n"), 7, "\nfit\n1\n");
    write_text("grid.job", fit_job);
    EXPECT_EQ(run_kij("grid.job"), 0);
    return read_file("grid.out");
  };
  const std::string all = fit(job.str());
  EXPECT_NE(all.find(" Points failing at the fitted parameters: 26 of the 36 ("), std::string::npos) << all;
  std::ostringstream counted;
  counted << "grid\ngrid.out\nfit\n0\nwhat\n1\nobj\n1\nbub\n0\ncurves\n0\nunit\n1\nlayout\n1\nn\n10\nT P x1 "
             "y1 type\n";
  counted.precision(17);
  for (const std::vector<std::string>& f : table_rows(report))
    if (f[9] == "VLE") {
      const BubblePoint& m = measured[static_cast<size_t>(std::stoi(f[0]) - 1)];
      counted << m.T << " " << m.P << " " << m.x1 << " " << m.y1 << " 1\n";
    }
  const std::string alone = fit(counted.str());
  EXPECT_NE(alone.find(" Points failing at the fitted parameters: none of the 10."), std::string::npos) << alone;
  EXPECT_NEAR(fitted_kij(all), fitted_kij(alone), 1e-8 * 0.05) << all << alone;
  EXPECT_NEAR(fitted_kij(all), 0.05, 1e-5);
}

// Tie lines of CPA water + n-hexane at 10 bar, 300 to 400 K, made by
// ISOSPLIT at kij = 0.03 (point type 2), with either liquid in the Y
// columns. With the package at 0.03 (fit 0) every point counts, each
// calculated liquid is the flash's liquid of the measured one's composition
// (paired by composition, not by the flash's order) and the deviations are
// zero; from kij 0 both objectives fit back to 0.03.
TEST_F(KijRegression, LiquidLiquidPointsPairTheLiquidsByComposition) {
  const auto load = [](double kij) { return load_cubic(1, {water_4c(), cpa_species(cpa::N_HEXANE)}, {{1, 2, kij}}); };
  ASSERT_TRUE(load(0.03));
  struct TieLine {
    double T, water_in_hexane, water_in_water;
  };
  std::vector<TieLine> lines;
  for (double T : {300.0, 325.0, 350.0, 375.0, 400.0}) {
    const int32_t nc = 2;
    const double P = 10.0, z[2] = {0.5, 0.5};
    int32_t nfas = 0, type[5], iretc = -9;
    double beta[5], x[10];
    ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
    ASSERT_EQ(iretc, 0) << T;
    ASSERT_EQ(nfas, 2) << T;
    ASSERT_EQ(type[0] + type[1], 2) << "two liquids at " << T;
    const double w0 = x[0], w1 = x[2];  // water in the flash's first and second liquid
    lines.push_back({T, std::min(w0, w1), std::max(w0, w1)});
  }
  for (const bool water_rich_in_y : {false, true}) {
    std::ostringstream rows;
    rows.precision(17);
    for (const TieLine& t : lines) {
      const double y = water_rich_in_y ? t.water_in_water : t.water_in_hexane;
      const double x = water_rich_in_y ? t.water_in_hexane : t.water_in_water;
      rows << t.T << " 10 " << x << " " << y << " 2\n";
    }
    const auto job = [&rows, &lines](int fit, int objective) {
      std::ostringstream s;
      s << "tie lines\nlle.out\nfit\n" << fit << "\nwhat\n1\nobjective\n" << objective
        << "\nbubble\n0\ncurves\n0\nunit\n1\nlayout\n1\nn\n" << lines.size() << "\nT P x1 y1 type\n" << rows.str();
      return s.str();
    };
    SCOPED_TRACE(water_rich_in_y ? "water-rich liquid in the Y columns" : "hexane-rich liquid in the Y columns");
    for (int objective : {0, 1}) {
      ASSERT_TRUE(load(0.03));
      write_text("lle.job", job(0, objective));
      EXPECT_EQ(run_kij("lle.job"), 0);
      const std::string report = read_file("lle.out");
      EXPECT_EQ(report.find(" Points failing"), std::string::npos) << report;
      const std::vector<std::vector<std::string>> table = table_rows(report);
      ASSERT_EQ(table.size(), lines.size()) << report;
      for (size_t k = 0; k < table.size(); ++k) {
        const std::vector<std::string>& f = table[k];
        ASSERT_EQ(f.size(), 14u) << report;
        EXPECT_EQ(f[9], "LLE");
        // Y(cal) and X(cal) next to Y(exp) and X(exp): the liquid of that composition.
        EXPECT_TRUE(reads_back(f[10], std::stod(f[4]))) << f[10] << " against " << f[4];
        EXPECT_TRUE(reads_back(f[12], std::stod(f[6]))) << f[12] << " against " << f[6];
      }
      EXPECT_NEAR(value_after(report, " LLE(%,X): aad_x="), 0.0, 1e-6) << report;
      EXPECT_NEAR(value_after(report, " LLE(%,Y): aad_y="), 0.0, 1e-6) << report;

      ASSERT_TRUE(load(0.0));
      write_text("lle.job", job(1, objective));
      EXPECT_EQ(run_kij("lle.job"), 0);
      EXPECT_NEAR(fitted_kij(read_file("lle.out")), 0.03, 1e-6) << "objective " << objective << "\n"
                                                                  << read_file("lle.out");
    }
  }
}

// What to fit, the objective and the layout outside the values the job
// defines are refused with a line that names the value, and nothing is
// calculated (a layout of 5 was read as layout 4 and fitted the data to a
// wrong kij; what 5 and objective 2 ran as 4 and 1).
TEST_F(KijRegression, UndefinedCodesAreRefused) {
  struct Case {
    int what, objective, layout;
    const char* says;
  };
  const Case cases[] = {
      {5, 1, 1, "KIJREGRESS: what to fit is 5; it is 1 (kij)"},
      {0, 1, 1, "KIJREGRESS: what to fit is 0; it is 1 (kij)"},
      {1, 2, 1, "KIJREGRESS: the objective is 2; it is 0 (fugacity differences) or 1"},
      {1, -1, 1, "KIJREGRESS: the objective is -1; it is 0"},
      {1, 1, 5, "KIJREGRESS: the composition layout is 5; it is 1 (x1 y1)"},
      {1, 1, 0, "KIJREGRESS: the composition layout is 0; it is 1 (x1 y1)"},
  };
  ASSERT_TRUE(load_srk({"methane", "n-butane"}, {{1, 2, 0.03}}));
  const std::vector<BubblePoint> data = export_bubble_points({300.0}, {0.05, 0.1, 0.2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ASSERT_TRUE(load_srk({"methane", "n-butane"}));
    std::string job = kij_job("codes.out", data);
    const auto set = [&job](const std::string& comment, int value) {
      const size_t at = job.find(comment + "\n");
      ASSERT_NE(at, std::string::npos) << comment;
      const size_t line = at + comment.size() + 1, end = job.find('\n', line);
      job.replace(line, end - line, std::to_string(value));
    };
    set("mode", c.what);
    set("objective (1: bubble points)", c.objective);
    set("layout (1: x1 y1)", c.layout);
    write_text("codes.job", job);
    EXPECT_EQ(run_kij("codes.job"), jobs::JOB_REFUSED);
    const std::string report = read_file("codes.out");
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    EXPECT_EQ(report.find("Point     T(K)"), std::string::npos) << report;
    EXPECT_EQ(report.find("fitted"), std::string::npos) << report;
    EXPECT_EQ(ISSETUPOK(), 0);
  }
}

TEST_F(KijRegression, MoreThan450PointsAreRefused) {
  ASSERT_TRUE(load_srk({"methane", "n-butane"}));
  std::vector<BubblePoint> many(451, BubblePoint{300.0, 20.0, 0.1, 0.7});
  write_text("big.job", kij_job("big.out", many));
  EXPECT_EQ(run_kij("big.job"), -4);
  EXPECT_NE(read_file("big.out").find("at most 450 can be regressed"), std::string::npos);
  EXPECT_EQ(ISSETUPOK(), 0);
}

// What 2 to 4 fit the cross-association entry: a package without one is
// refused (status -4; before, status 0 with nothing fitted), with its line,
// and the entry is never written.
TEST_F(KijRegression, AMissingCrossAssociationEntryIsRefusedAndNeverWritten) {
  for (int what : {2, 3, 4})
    for (int32_t flag : {0, 1}) {
      SCOPED_TRACE("what " + std::to_string(what) + ", diagnosis flag " + std::to_string(flag));
      // CPA water and methanol without a cross-association entry.
      ASSERT_TRUE(load_cubic(1, {water_4c(), methanol_2b()}));
      ISPRINT_DIAGNOSISINFO(&flag);
      ASSERT_EQ(frame::n_cross_assoc_entries, 0);
      write_text("x.job", kij_job("x.out", {{330.0, 0.5, 0.5, 0.3}}, what));
      EXPECT_EQ(run_kij("x.job"), jobs::JOB_REFUSED);
      const std::string report = read_file("x.out");
      EXPECT_NE(report.find("User has to specify the cross association in the property package file."),
                std::string::npos);
      EXPECT_EQ(report.find("fitted"), std::string::npos);
      EXPECT_EQ(report.find("Point     T(K)"), std::string::npos);
      EXPECT_EQ(frame::n_cross_assoc_entries, 0);
      EXPECT_EQ(ISSETUPOK(), 0);
    }
}

TEST_F(KijRegression, APackageOfAnotherSizeIsRefused) {
  ASSERT_TRUE(load_srk({"methane", "ethane", "n-butane"}));
  write_text("k.job", kij_job("k.out", {{300.0, 20.0, 0.1, 0.7}}));
  EXPECT_EQ(run_kij("k.job"), -2);
  EXPECT_NE(read_file("k.out").find("the nc passed is 2, the package has 3 components"), std::string::npos);
}

// The flash scan of one point with a flash of known splits in place of the
// multiphase flash: the first feed that splits into the point's kind decides,
// each residual is the relative deviation of the measured phase's minority
// component from the flash's phase, and a scan that finds no such split
// gives residuals 1 and the kind of the last flash that succeeded.
struct KnownSplits {
  static inline double lo = 0, hi = 0;    // feeds of component 1 that split
  static inline int kind = 0;             // SPLIT_LLE or SPLIT_VLE
  static inline bool fail = false;        // every flash fails
  static inline double last_feed = -1.0;  // the last feed flashed
  static int flash(double, double, const double* z, int& nfas, int32_t* type, double* x) {
    last_feed = z[0];
    if (fail) return 3;
    nfas = 1;
    type[0] = 1;
    if (z[0] < lo || z[0] > hi) return 0;
    nfas = 2;
    type[0] = kind == jobs::SPLIT_VLE ? -1 : 1;
    type[1] = 1;
    const double X[4] = {0.1, 0.9, 0.8, 0.2};  // X(component, phase)
    for (int k = 0; k < 4; ++k) x[k] = X[k];
    return 0;
  }
};

TEST_F(KijRegression, FlashScanComparesTheFirstMatchingSplit) {
  const jobs::TwoComponentFlash saved = jobs::two_component_flash;
  jobs::two_component_flash = KnownSplits::flash;
  struct Case {
    const char* what;
    double lo, hi;
    int flash_kind, point_kind;
    bool fail;
    double a1, b1;  // measured component-1 fractions of the second and the first phase
    int returned;
    double F0, F1, feed;  // feed: the feed of the last flash
  };
  const double step = 0.05 * (0.75 - 0.12);
  const Case cases[] = {
      {"split between the measured phases", 0.3, 0.6, jobs::SPLIT_LLE, jobs::SPLIT_LLE, false, 0.75, 0.12,
       jobs::SPLIT_LLE, 1.0 - 0.1 / 0.12, 1.0 - 0.2 / 0.25, 0.12 + 6 * step},
      {"split found by the wide scan", 0.895, 0.95, jobs::SPLIT_LLE, jobs::SPLIT_LLE, false, 0.3, 0.1,
       jobs::SPLIT_LLE, 1.0 - 0.1 / 0.1, 1.0 - 0.8 / 0.3, 0.9},
      {"first phase measured pure", 0.0, 1.0, jobs::SPLIT_VLE, jobs::SPLIT_VLE, false, 0.75, 1e-30,
       jobs::SPLIT_VLE, 0.0, 1.0 - 0.2 / 0.25, 0.05 * 0.75},
      {"splits of another kind only", 0.0, 1.0, jobs::SPLIT_LLE, jobs::SPLIT_VLE, false, 0.75, 0.12,
       jobs::SPLIT_LLE, 1.0, 1.0, 0.99},
      {"no flash succeeds", 0.0, 1.0, jobs::SPLIT_LLE, jobs::SPLIT_LLE, true, 0.75, 0.12, jobs::SPLIT_SNG, 1.0,
       1.0, 0.99},
  };
  for (const Case& c : cases) {
    KnownSplits::lo = c.lo, KnownSplits::hi = c.hi, KnownSplits::kind = c.flash_kind, KnownSplits::fail = c.fail;
    const double a[2] = {c.a1, 1.0 - c.a1}, b[2] = {c.b1, 1.0 - c.b1};
    double F[2] = {-7.0, -7.0};
    EXPECT_EQ(jobs::kij_lle_residuals(300.0, 5.0, a, b, F, c.point_kind), c.returned) << c.what;
    EXPECT_NEAR(F[0], c.F0, 1e-14) << c.what;
    EXPECT_NEAR(F[1], c.F1, 1e-14) << c.what;
    EXPECT_NEAR(KnownSplits::last_feed, c.feed, 1e-14) << c.what;
  }
  jobs::two_component_flash = saved;
}

// ---- the rows of a report judged by an own bubble-point check ----

// The own check of a bubble point at T, P of the liquid x1 and the vapour
// y1 (to the digits a report prints them with): the liquid on its liquid
// root and the vapour on its own vapour root (FUGACITY finds each root of
// its kind), the vapour less dense, ln f of each component equal within
// tol, and the fractions summing to 1.
::testing::AssertionResult own_bubble_check(double T, double P, double x1, double y1, double tol = 1e-6) {
  int32_t nc = 2, job = 1, liquid = 1, vapour = -1, rl = 0, rv = 0;
  const double x[2] = {x1, 1.0 - x1}, y[2] = {y1, 1.0 - y1};
  double Zl = 0, Zv = 0, ll[2], lv[2];
  FUGACITY(&nc, &job, &liquid, &rl, &T, &P, x, &Zl, ll, nullptr, nullptr, nullptr, nullptr);
  FUGACITY(&nc, &job, &vapour, &rv, &T, &P, y, &Zv, lv, nullptr, nullptr, nullptr, nullptr);
  if (rl != 1) return ::testing::AssertionFailure() << "the liquid has no liquid root at " << T << " K, " << P << " bar";
  if (rv != 1) return ::testing::AssertionFailure() << "the vapour has no vapour root at " << T << " K, " << P << " bar";
  if (!(Zv > Zl * (1.0 + 1e-4))) return ::testing::AssertionFailure() << "Z of the vapour " << Zv << ", of the liquid " << Zl;
  for (int i = 0; i < 2; ++i) {
    if (x[i] <= 0.0 || y[i] <= 0.0) continue;
    const double d = std::log(x[i]) + ll[i] - std::log(y[i]) - lv[i];
    if (!(std::abs(d) <= tol)) return ::testing::AssertionFailure() << "ln f of component " << i + 1 << " differ by " << d;
  }
  return ::testing::AssertionSuccess();
}

bool export_bubble_temperature(double P, double x1, double& T, double& y1) {
  return export_bubble_point(true, T, P, x1, y1);
}

// Whether the export finds a bubble point of x1 at T (pressure) or P
// (temperature) from its own start or from any of a spread of starts.
bool any_bubble_point(bool temperature, double T, double P, double x1) {
  const std::vector<double> starts = temperature ? std::vector<double>{0.0, 120.0, 170.0, 230.0, 290.0, 360.0, 450.0}
                                                 : std::vector<double>{0.0, 0.05, 0.5, 5.0, 50.0, 150.0, 500.0};
  for (double start : starts) {
    double v = start, y1 = 0.0;
    if (temperature ? export_bubble_temperature(P, x1, v, y1) : export_bubble(T, x1, v, y1)) return true;
  }
  return false;
}

// Models of the methane + n-butane rows: PR and SRK from the example's
// package file, PC-SAFT with the species' molar masses (the kind of a
// vapour-liquid pair is judged by mass as well).
bool load_binary(int model, double kij) {
  int32_t nc = 0;
  if (model != 100) return load_methane_butane(model, kij, nc);
  if (!load_pcsaft({saft::test::METHANE, saft::test::BUTANE}, {{1, 2, kij}})) return false;
  int32_t nval = 2, typ[2] = {20, 20}, index[2] = {1, 2};
  double molar_mass[2] = {16.043, 58.123};
  SETPARAMETER(&nval, typ, index, molar_mass);
  PREPARE_PACKAGE();
  return ISSETUPOK() == 1;
}

const char* model_name(int model) { return model == 2 ? "SRK" : model == 3 ? "PR" : "PC-SAFT"; }

struct JudgedRow {
  int model;
  double kij;
  int bub;  // 0 bubble pressures, 1 bubble temperatures
  double T, P, x1, y1;
  bool bubble_point;  // the export's judgement, checked below: the row has a bubble point
};

// One row in a report of fit 0 (layout 1, objective 1): its table row.
std::vector<std::string> reported_row(const JudgedRow& r, std::string& report) {
  std::ostringstream job;
  job.precision(17);
  job << "row\nrow.out\nfit\n0\nwhat\n1\nobj\n1\nbub\n" << r.bub << "\ncurves\n0\nunit\n1\nlayout\n1\nn\n1\n"
      << "T P x1 y1 type\n" << r.T << " " << r.P << " " << r.x1 << " " << r.y1 << " 1\n";
  write_text("row.job", job.str());
  EXPECT_EQ(run_kij("row.job"), 0);
  report = read_file("row.out");
  const std::vector<std::vector<std::string>> rows = table_rows(report);
  return rows.size() == 1 ? rows[0] : std::vector<std::string>{};
}

// Rows of the regression's report: a row is labelled VLE exactly where it
// has a bubble point, and then it is that bubble point (the own check, and
// the export started there returns it to the printed digits; temperatures
// converged as pressures are); a row without one is named "no bubble
// point", also a liquid that splits into two liquids where its bubble-point
// equations hold. Before, near-trivial solutions (ln K 1e-5, the "vapour" on the
// liquid's root) were labelled VLE below the bubble pressure, real points
// were named failing where the iteration from the row's pressure did not
// reach them (pure n-butane's vapour pressure from 14 bar), and bubble
// temperatures were a walk that stopped within 0.001 of the sum (0.6 to
// 0.8 K off at 80 bar, and VLE where no bubble temperature exists).
TEST_F(KijRegression, ReportedRowsAreBubblePointsExactlyWhereTheyExist) {
  const JudgedRow rows[] = {
      {3, -0.1, 0, 300.0, 100.0, 0.7, 0.5, true},  // was VLE at 102.7037 bar, y1 0.70000742
      {3, 0.2, 0, 400.0, 100.0, 0.3, 0.5, true},   // was VLE at 63.0949 bar
      {2, -0.1, 0, 300.0, 100.0, 0.7, 0.5, true},
      {3, 0.05, 0, 300.0, 150.0, 0.5, 0.5, true},  // was "no bubble point"; 110.50447 bar
      {3, 0.05, 0, 250.0, 14.0, 0.0, 0.0, true},   // pure n-butane: 0.39474 bar
      {100, 0.05, 0, 300.0, 400.0, 0.2, 0.5, true},
      {3, 0.05, 1, 250.0, 150.0, 0.8, 0.9, false},  // was VLE at 250.03 K
      {3, 0.05, 1, 250.0, 80.0, 0.5, 0.9, true},    // were 0.6 to 0.8 K off
      {2, 0.05, 1, 250.0, 80.0, 0.5, 0.9, true},
      {100, 0.05, 1, 250.0, 80.0, 0.5, 0.9, true},
      {3, 0.05, 0, 420.0, 60.0, 0.6, 0.5, false},
      // Liquids that split into two liquids at the temperature where their
      // bubble-point equations hold (112.07 K; 150.37 and 189.65 K): no
      // bubble point.
      {3, 0.05, 1, 150.0, 1.0, 0.8, 0.5, false},
      {100, 0.05, 1, 250.0, 10.0, 0.4, 0.5, false},
      {100, 0.05, 1, 250.0, 40.0, 0.8, 0.5, false},
  };
  for (const JudgedRow& r : rows) {
    const bool temperature = r.bub == 1;
    SCOPED_TRACE(std::string(model_name(r.model)) + " kij " + std::to_string(r.kij) + (temperature ? " bub 1" : " bub 0") +
                 " row " + std::to_string(r.T) + " " + std::to_string(r.P) + " " + std::to_string(r.x1));
    ASSERT_TRUE(load_binary(r.model, r.kij));
    std::string report;
    const std::vector<std::string> f = reported_row(r, report);
    ASSERT_TRUE(load_binary(r.model, r.kij));
    EXPECT_EQ(any_bubble_point(temperature, r.T, r.P, r.x1), r.bubble_point) << "the row's premise";
    if (f.size() != (r.bubble_point ? 14u : 12u) || f[9] != (r.bubble_point ? "VLE" : "SNG")) {
      ADD_FAILURE() << "labelled " << (f.size() > 9 ? f[9] : "nothing") << "\n" << report;
      continue;
    }
    if (!r.bubble_point) {
      EXPECT_EQ(failing_points(report)["no bubble point"], std::vector<int>{1}) << report;
      continue;
    }
    const double T = std::stod(f[1]), P = std::stod(f[3]), x1 = std::stod(f[12]), y1 = std::stod(f[10]);
    // ln f to the digits printed: T to 0.005 K moves them by up to 1e-4,
    // P to 5e-7 bar by 5e-7 / P.
    EXPECT_TRUE(own_bubble_check(T, P, std::max(x1, 1e-15), y1, temperature ? 2e-4 : 1e-7 + 1e-6 / P)) << report;
    EXPECT_NEAR(y1 + std::stod(f[11]), 1.0, 1e-8);
    double again = temperature ? T : P, y_again = 0.0;
    // The liquid as the report takes it (a fraction of 0 is 1e-15).
    const double x_row = std::max(r.x1, 1e-15);
    ASSERT_TRUE(temperature ? export_bubble_temperature(P, x_row, again, y_again) : export_bubble(T, x_row, again, y_again));
    EXPECT_TRUE(reads_back(temperature ? f[1] : f[3], again)) << report;
    EXPECT_TRUE(reads_back(f[10], y_again)) << report;
  }
}

// The bubble curves of the example's data (methane + n-butane, SRK, kij
// 0.03, fit 0): each point drawn is the export's bubble point at its T and
// x1, a real one by the own check, and each NaN a liquid without one; the
// data table beside them gives its pressures in bar, as the table of the
// points does. Before, the 250 K curve held the trivial point x1 = y1 =
// 0.8586 at 124.68 bar, and the data table gave the pressures in kPa.
TEST_F(KijRegression, BubbleCurvesHoldBubblePointsOnlyAndPressuresInBar) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/methane_butane_srk.dat", nc, "1 2 0 0.0 0.0", with_kij(0.03)));
  std::string job = read_file(source_path("examples/kij_fit.job"));
  for (const char* record : {"1 fit, 0 only compare the package as loaded with the data\n",
                             "bubble curves in the report: 1 yes, 0 no\n"}) {
    const size_t at = job.find(record);
    ASSERT_NE(at, std::string::npos) << record;
    job[at + std::string(record).size()] = record[0] == '1' ? '0' : '1';
  }
  write_text("kij_fit.job", job);
  EXPECT_EQ(run_kij("kij_fit.job"), 0);
  const std::string report = read_file("kij_fit.out");
  ASSERT_TRUE(load_example("examples/methane_butane_srk.dat", nc, "1 2 0 0.0 0.0", with_kij(0.03)));

  // The data table: T, x1, PEXP, YExp, PCAL, YCal against the table of the
  // points (Pe and Pu in bar).
  const std::vector<std::vector<std::string>> points = table_rows(report);
  const std::vector<std::string> lines = lines_of(report);
  const size_t head = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                        return l.find("PEXP") != std::string::npos;
                      }) - lines.begin();
  ASSERT_LT(head + points.size(), lines.size()) << report;
  for (size_t k = 0; k < points.size(); ++k) {
    const std::vector<std::string> f = fields_of(lines[head + 1 + k]);
    ASSERT_EQ(f.size(), 6u) << lines[head + 1 + k];
    EXPECT_TRUE(reads_back(f[2], std::stod(points[k][2]))) << "PEXP " << f[2] << " against Pe " << points[k][2];
    EXPECT_TRUE(reads_back(f[4], std::stod(points[k][3]))) << "PCAL " << f[4] << " against Pu " << points[k][3];
  }

  // The curves.
  int drawn = 0, curves = 0;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (lines[at] != "     T             Z         P            Y") continue;
    ++curves;
    ASSERT_LE(at + 101, lines.size());
    for (int k = 0; k < 100; ++k) {
      const std::vector<std::string> f = fields_of(lines[at + 1 + static_cast<size_t>(k)]);
      ASSERT_EQ(f.size(), 4u);
      const double T = std::stod(f[0]), x1 = std::max(1e-6, std::min(0.99999, k / 99.0));
      SCOPED_TRACE(f[0] + " K, x1 " + f[1]);
      if (f[2] == "NaN") {
        EXPECT_FALSE(any_bubble_point(false, T, 0.0, x1)) << "a liquid with a bubble point drawn as NaN";
        continue;
      }
      ++drawn;
      double P = std::stod(f[2]), y1 = 0.0;
      ASSERT_TRUE(export_bubble(T, x1, P, y1)) << "no bubble point at " << f[2] << " bar";
      EXPECT_TRUE(reads_back(f[2], P));
      EXPECT_TRUE(reads_back(f[3], y1));
      EXPECT_TRUE(own_bubble_check(T, P, x1, y1));
    }
  }
  EXPECT_EQ(curves, 2) << report;
  EXPECT_GT(drawn, 150);
}

// Bubble temperatures converge as bubble pressures do: from 20 K off, the
// solver ends at the export's temperature and vapour, and the residuals of
// a fit of bubble temperatures made by the export come back to their kij.
TEST_F(RegressionBubble, BubbleTemperaturesConvergeAsBubblePressuresDo) {
  for (int model : {2, 3, 100}) {
    SCOPED_TRACE(model_name(model));
    ASSERT_TRUE(load_binary(model, 0.05));
    std::vector<BubblePoint> data;
    for (double P : {10.0, 20.0, 40.0})
      for (double x1 : {0.1, 0.3}) {
        double T = 0.0, y1 = 0.0;
        ASSERT_TRUE(export_bubble_temperature(P, x1, T, y1)) << P << " " << x1;
        data.push_back({T, P, x1, y1});
        const double x[2] = {x1, 1.0 - x1};
        // The iteration from near the point (as from a measured one); the
        // row's solver from 20 K off with any vapour.
        for (double offset : {-5.0, 5.0, -20.0, 20.0}) {
          const bool near = std::abs(offset) < 10.0;
          const double y_start = near ? std::round(100.0 * y1) / 100.0 : 0.5;
          double y[2] = {y_start, 1.0 - y_start}, t = T + offset, p = P;
          int32_t status = 9;
          if (near)
            jobs::regression_bubble_temperature(t, P, x, y, 4, status);
          else
            jobs::regression_bubble_point(true, t, p, x, y, 4, status, true);
          EXPECT_EQ(status, jobs::BUBBLE_OK) << P << " " << x1 << " " << offset;
          EXPECT_NEAR(t, T, 1e-8 * T) << P << " " << x1 << " " << offset;
          EXPECT_NEAR(y[0], y1, 1e-8) << P << " " << x1 << " " << offset;
        }
      }
    ASSERT_TRUE(load_binary(model, 0.0));
    std::string job = kij_job("kij.out", data);
    const std::string kind = "bubble kind (0: pressure)\n";
    job[job.find(kind) + kind.size()] = '1';
    write_text("kij.job", job);
    EXPECT_EQ(run_kij("kij.job"), 0);
    const std::string report = read_file("kij.out");
    EXPECT_NEAR(fitted_kij(report), 0.05, 1e-7) << report;
    EXPECT_NE(report.find(" Temp(K):  aad_t=           0.00"), std::string::npos) << report;
  }
}

// The rows of the report that fail by the export: no bubble point from any
// start (every row of the job is a VLE row).
int failing_by_the_export(const std::vector<BubblePoint>& rows) {
  int failing = 0;
  for (const BubblePoint& r : rows) failing += !(r.P > 0.0) || !any_bubble_point(false, r.T, 0.0, r.x1);
  return failing;
}

// Data sets that a fit runs away from. A failing row enters the sum of
// squares with a bounded penalty, less than a row far from its measured
// pressure, so the minimiser lowers the sum by making rows fail: 12 bubble
// points made at kij 0.05 with 18 liquids without a bubble point (380 to
// 480 K), rows measured at 1e-10, 1e6 and 1e-100 bar and 3 rows far above
// the critical region (before, PR, SRK and PC-SAFT ended at kij -14.07,
// -14.75 and -6.00 with 29 of the 36 rows failing, status 0, "converged");
// the 12 bubble points with two near-critical rows measured at 1e-10 bar.
// A result where more rows fail than at the start, or every row, is not
// kept: status -1, the reason, and the rows calculated at the start value,
// each judged by the export; the reason's kij is judged by the export too:
// more rows fail there than at the start. A result kept (status 0) is one
// where no more rows fail than at the start, by the export. With a row at
// 1e-300 bar the sum of squares is not finite at the start: nothing is
// fitted (status -4), and the row is named.
TEST_F(KijRegression, AFitThatRunsAwayFromItsDataIsNotKept) {
  enum Set { FAILING_AND_FAR_ROWS, NEAR_CRITICAL, OVERFLOW };
  struct Case {
    int model;
    Set set;
    int32_t status;
  };
  const Case cases[] = {
      {3, FAILING_AND_FAR_ROWS, jobs::JOB_FIT_NOT_KEPT},   {2, FAILING_AND_FAR_ROWS, jobs::JOB_FIT_NOT_KEPT},
      {100, FAILING_AND_FAR_ROWS, jobs::JOB_FIT_NOT_KEPT}, {3, NEAR_CRITICAL, jobs::JOB_FIT_NOT_KEPT},
      {2, NEAR_CRITICAL, jobs::JOB_FIT_NOT_KEPT}, {100, NEAR_CRITICAL, 0},
      {2, OVERFLOW, jobs::JOB_REFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(model_name(c.model)) + " data set " + std::to_string(c.set));
    ASSERT_TRUE(load_binary(c.model, 0.05));
    std::vector<BubblePoint> rows = export_bubble_points({250.0, 275.0, 300.0}, {0.05, 0.1, 0.2, 0.3});
    if (c.set == NEAR_CRITICAL) {
      for (double T : {380.0, 400.0}) rows.push_back({T, 1e-10, 0.3, 0.5});
    } else {
      for (double T : {380.0, 400.0, 420.0, 440.0, 460.0, 480.0})
        for (double x1 : {0.6, 0.75, 0.9}) rows.push_back({T, 40.0 + 60.0 * x1, x1, 0.5});
      for (double P : {1e-10, 1e6, c.set == OVERFLOW ? 1e-300 : 1e-100}) rows.push_back({300.0, P, 0.1, 0.85});
      for (double T : {600.0, 700.0, 800.0}) rows.push_back({T, 50.0, 0.5, 0.6});
    }
    const int n = static_cast<int>(rows.size());
    ASSERT_TRUE(load_binary(c.model, 0.0));
    write_text("away.job", kij_job("away.out", rows));
    EXPECT_EQ(run_kij("away.job"), c.status);
    const std::string report = read_file("away.out");
    ASSERT_TRUE(load_binary(c.model, 0.02));
    const int at_start = failing_by_the_export(rows);
    if (c.status == 0) {
      // Kept: no more rows fail at the fitted kij than at the start.
      const double kij = fitted_kij(report);
      ASSERT_TRUE(std::isfinite(kij)) << report;
      ASSERT_TRUE(load_binary(c.model, kij));
      EXPECT_LE(failing_by_the_export(rows), at_start) << "at kij " << kij;
      EXPECT_LT(failing_by_the_export(rows), n);
      continue;
    }
    EXPECT_EQ(report.find("fitted kij"), std::string::npos) << report;
    EXPECT_NEAR(value_after(report, " The start kij is "), 0.02, 1e-15) << report;
    EXPECT_NE(report.find(" The points below are calculated with the start values."), std::string::npos);
    EXPECT_EQ(expect_rows_are_bubble_points(report, rows), n - at_start) << report;
    if (c.set == OVERFLOW) {
      EXPECT_NE(report.find(" No parameter was fitted: the sum of squares is not finite at the start values (the "
                            "residual of point 33 lies beyond 1e150 in size"),
                std::string::npos)
          << report;
      continue;
    }
    // The reason: "it ended at kij k, where every point fails" or "..., where
    // 4 of the 14 points fail, against 0 at the start values".
    const std::string reason = " The fit was not kept: it ended at kij ";
    const double end = value_after(report, reason);
    ASSERT_TRUE(std::isfinite(end)) << report;
    const std::string where = lines_of(report.substr(report.find(reason)))[0];
    const bool every = where.find(", where every point fails.") != std::string::npos;
    const double named = every ? n : value_after(where, ", where ");
    if (!every) {
      EXPECT_NE(where.find(" of the " + std::to_string(n) + " point"), std::string::npos) << where;
      EXPECT_NE(where.find(", against " + std::to_string(at_start) + " at the start values"), std::string::npos)
          << where;
    }
    ASSERT_TRUE(load_binary(c.model, end));
    const int at_end = failing_by_the_export(rows);
    EXPECT_GT(at_end, at_start) << "at kij " << end;
    EXPECT_GE(named, at_end) << where;
    // docs/jobs.md quotes the reason of the SRK fit of the near-critical set.
    if (c.model == 2 && c.set == NEAR_CRITICAL) {
      EXPECT_NE(flowing(read_file(source_path("docs/jobs.md"))).find(flowing(where)), std::string::npos) << where;
    }
  }
}

// Where the measured pressure has two bubble temperatures for the liquid
// (SRK methane + n-butane at kij 0.0431, x1 0.63163, 135.90988 bar, close
// to the mixture's critical region), a row's bubble temperature is the one
// nearest its measured temperature, in the report and in the fit's
// residual alike. The two are the export's from a spread of starts; the
// row's T(K) column holds the nearer. Before, the slow vapour of the
// regression's iteration led it to the farther one from each of these
// measured temperatures.
TEST_F(KijRegression, ARowsBubbleTemperatureIsTheOneNearestItsMeasuredTemperature) {
  ASSERT_TRUE(load_binary(2, 0.0431));
  const double P = 135.90988, x1 = 0.63163;
  std::vector<double> found;
  for (double start : {0.0, 280.0, 300.0, 310.0, 320.0, 330.0, 340.0}) {
    double T = start, y1 = 0.0;
    if (!export_bubble_temperature(P, x1, T, y1)) continue;
    if (std::none_of(found.begin(), found.end(), [&](double t) { return std::abs(t - T) < 1e-6 * T; }))
      found.push_back(T);
  }
  ASSERT_EQ(found.size(), 2u) << "the premise: two bubble temperatures";
  for (double measured : {300.0, 315.0, 317.0, 323.0}) {
    SCOPED_TRACE("measured at " + std::to_string(measured) + " K");
    const double nearest = std::abs(found[0] - measured) < std::abs(found[1] - measured) ? found[0] : found[1];
    std::string report;
    ASSERT_TRUE(load_binary(2, 0.0431));
    const std::vector<std::string> f = reported_row({2, 0.0431, 1, measured, P, x1, 0.75, true}, report);
    ASSERT_GE(f.size(), 2u) << report;
    EXPECT_NEAR(std::stod(f[1]), nearest, 0.005) << report;
    // The fit's residual of the row at the same kij: (T - Tc)/T.
    ASSERT_TRUE(load_binary(2, 0.0431));
    const double x[2] = {x1, 1.0 - x1};
    double y[2] = {0.75, 0.25}, t = measured, p = P;
    int32_t status = 9;
    jobs::regression_bubble_point(true, t, p, x, y, 3, status, false);
    EXPECT_EQ(status, jobs::BUBBLE_OK);
    EXPECT_NEAR(t, nearest, 1e-6 * nearest);
  }
}

// A fit of bubble temperatures ends at the minimum that the fit of bubble
// pressures of the same data reaches from the same start, or says that it
// stopped short of one (status -6, "the minimiser did not converge" beside
// the value and the minimiser's line saying why), never "converged" with
// status 0 elsewhere. Data: methane + n-butane bubble points made by
// BUBBLEPOINTPRESSURE at a kij (SRK, PR, PC-SAFT), with rows close to the
// mixture's critical region, where a pressure has two bubble temperatures;
// and nine SRK rows made at kij 0.0431 and printed to 8 digits. Before, the
// regression's bubble temperature was reached by substitution of the vapour
// with Newton steps in T: near the critical region the slow vapour, pushed
// by its extrapolation, led the temperature from one bubble temperature to
// the other as the last digits of kij changed, so the finite-difference
// Jacobian was that of a jump, the minimiser's steps vanished and it ended
// "converged" where the sum of squares still fell (0.041115 and 0.08259 for
// the nine rows, whose minimum is at 0.0431).
TEST_F(KijRegression, BubbleTemperatureFitsEndAtTheMinimumOrSayTheyStoppedShort) {
  struct DataSet {
    int model;
    double kij;  // the data's; 0 for the printed rows below
    std::vector<std::array<double, 2>> T_x1;
  };
  const std::vector<BubblePoint> printed = {
      {195.69, 6.2249177, 0.08841, 0.9974445},   {195.69, 27.063731, 0.38393, 0.99873248},
      {195.69, 26.920593, 0.38183, 0.99873382},  {235.49, 29.147932, 0.22196, 0.98787761},
      {328.04, 135.90988, 0.63163, 0.74848739},  {272.91, 71.328728, 0.3773, 0.95375637},
      {195.69, 13.545748, 0.19144, 0.99850508},  {277.44, 134.5546, 0.69368, 0.88187673},
      {235.49, 9.4313127, 0.07342, 0.97602816}};
  const DataSet sets[] = {
      {2, 0.0, {}},
      {2, 0.1196, {{330.22, 0.13969}, {339.86, 0.21526}, {252.50, 0.32154}, {292.11, 0.70488}, {317.72, 0.26929},
                   {271.06, 0.36042}, {228.29, 0.42409}, {327.52, 0.37004}, {257.45, 0.70739}}},
      {3, -0.0152, {{285.48, 0.51245}, {238.28, 0.36229}, {227.21, 0.10135}, {263.04, 0.11732}, {325.99, 0.13364},
                    {271.10, 0.10854}, {327.94, 0.68731}, {238.34, 0.45907}, {277.06, 0.47976}}},
      {100, 0.0316, {{226.29, 0.61505}, {310.74, 0.43818}, {200.80, 0.56298}, {324.97, 0.63648}, {272.79, 0.27492},
                     {252.60, 0.24421}, {330.76, 0.37462}, {318.58, 0.19894}, {195.02, 0.11503}}},
  };
  struct Row {
    int set;
    double start;
  };
  const Row rows[] = {{0, 0.0631}, {0, 0.0831}, {1, 0.0796}, {1, 0.0996}, {2, -0.0552},
                      {2, 0.0048}, {2, 0.0848}, {3, 0.0516}, {3, 0.1316}};
  const std::string kind = "bubble kind (0: pressure)\n";
  std::map<int, std::vector<BubblePoint>> data;
  for (const Row& row : rows) {
    const DataSet& set = sets[row.set];
    SCOPED_TRACE(std::string(model_name(set.model)) + " data set " + std::to_string(row.set) + " from kij " +
                 std::to_string(row.start));
    if (!data.count(row.set)) {
      std::vector<BubblePoint> points = printed;
      if (set.kij != 0.0) {
        ASSERT_TRUE(load_binary(set.model, set.kij));
        points.clear();
        for (const auto& [T, x1] : set.T_x1) {
          double P = 0.0, y1 = 0.0;
          ASSERT_TRUE(export_bubble(T, x1, P, y1)) << T << " " << x1;
          points.push_back({T, P, x1, y1});
        }
      }
      data[row.set] = points;
    }
    // The minimum: the fit of bubble pressures from the same start.
    ASSERT_TRUE(load_binary(set.model, row.start));
    write_text("p.job", kij_job("p.out", data[row.set]));
    ASSERT_EQ(run_kij("p.job"), 0) << read_file("p.out");
    const double minimum = fitted_kij(read_file("p.out"));
    if (set.kij != 0.0) {
      ASSERT_NEAR(minimum, set.kij, 1e-6) << "the data's kij";
    }
    ASSERT_TRUE(load_binary(set.model, row.start));
    std::string job = kij_job("t.out", data[row.set]);
    job[job.find(kind) + kind.size()] = '1';
    write_text("t.job", job);
    const int32_t status = run_kij("t.job");
    const std::string report = read_file("t.out");
    if (status == 0) {
      EXPECT_NEAR(fitted_kij(report), minimum, 1e-6) << report;
      EXPECT_NE(report.find(" The minimiser converged: "), std::string::npos) << report;
      continue;
    }
    EXPECT_EQ(status, jobs::JOB_FIT_STOPPED_SHORT) << report;
    EXPECT_NE(report.find("  (the minimiser did not converge"), std::string::npos) << report;
    EXPECT_NE(report.find(" The minimiser stopped without converging: "), std::string::npos) << report;
  }
}

// Cross-association fits of CPA water + methanol (custom rule) to 8 bubble
// points made at volume 50 and energy 2300 K: from poor starts the volume
// and energy ran to 3.07e32, or 2e-151 and 1.8e53, with every point
// failing, status 0. A result where every point fails, or more than at the
// start, is not kept (status -1, the start values shown); a result kept is
// one where no more points fail than at the start, by the export, and from
// a start near the answer the fit recovers it.
TEST_F(KijRegression, CrossAssociationFitsFromPoorStartsDoNotRunAway) {
  const auto load = [](double beta, double eps) {
    return load_cubic(1, {water_4c(), methanol_2b()}, {}, {{1, 2, 5, beta, eps}});
  };
  ASSERT_TRUE(load(50.0, 2300.0));
  const std::vector<BubblePoint> data = export_bubble_points({330.0, 350.0}, {0.2, 0.4, 0.6, 0.8});
  struct Case {
    int what;
    double beta, eps;  // the package's start values (0: the job's 0.1 and 2000 K)
  };
  const Case cases[] = {{2, 0.0, 2300.0}, {3, 0.0, 2500.0}, {3, 0.0, 0.0}, {3, 300.0, 1000.0}, {3, 45.0, 2200.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("what " + std::to_string(c.what) + " from " + std::to_string(c.beta) + ", " + std::to_string(c.eps));
    ASSERT_TRUE(load(c.beta, c.eps));
    write_text("x.job", kij_job("x.out", data, c.what));
    const int32_t status = run_kij("x.job");
    const std::string report = read_file("x.out");
    const double beta0 = c.beta > 0.0 ? c.beta : 0.1, eps0 = c.eps > 0.0 ? c.eps : (c.what == 3 ? 2000.0 : c.eps);
    ASSERT_TRUE(load(beta0, eps0));
    const int at_start = failing_by_the_export(data);
    if (status == 0) {
      const double beta = value_after(report, " The fitted cross-assoc volume is ");
      const double eps = c.what == 3 ? value_after(report, " The fitted cross-assoc energy is ") : eps0;
      ASSERT_TRUE(load(beta, eps));
      const int at_end = failing_by_the_export(data);
      EXPECT_LE(at_end, at_start) << report;
      EXPECT_LT(at_end, 8) << report;
      if (c.beta == 45.0) {
        EXPECT_NEAR(beta, 50.0, 1e-4) << report;
        EXPECT_NEAR(eps, 2300.0, 1e-2) << report;
      }
      continue;
    }
    EXPECT_EQ(status, jobs::JOB_FIT_NOT_KEPT) << report;
    EXPECT_EQ(report.find("The fitted"), std::string::npos) << report;
    EXPECT_NEAR(value_after(report, " The start cross-assoc volume is "), beta0, 1e-12 * beta0) << report;
    const std::string reason = " The fit was not kept: it ended at the cross-assoc volume ";
    const double beta = value_after(report, reason);
    ASSERT_TRUE(std::isfinite(beta)) << report;
    double eps = eps0;
    if (c.what == 3) {
      const std::string where = lines_of(report.substr(report.find(reason)))[0];
      eps = value_after(where, " and the cross-assoc energy ");
    }
    ASSERT_TRUE(load(beta, eps));
    const int at_end = failing_by_the_export(data);
    EXPECT_TRUE(at_end == 8 || at_end > at_start) << at_end << " failing there, " << at_start << " at the start\n"
                                                  << report;
    EXPECT_NE(report.find(at_end == 8 ? ", where every point fails." : " at the start values"), std::string::npos)
        << report;
  }
}

}  // namespace
}  // namespace valdrin::testing
