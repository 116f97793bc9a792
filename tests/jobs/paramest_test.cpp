// Parameter estimation: generating parameters recovered from data the
// library made (CPA and PC-SAFT with association), a job with its golden
// report, refused layouts and the parameters of the SAFT family.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"
#include "jobs/jobs_state.hpp"
#include "jobs/paramest.hpp"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

struct SatRow {
  double T, P, V, HOV = 0;
};

// Vapour pressures (the export's bubble point of the pure component) and
// saturated liquid volumes of the loaded one-component package.
std::vector<SatRow> saturated_data(const std::vector<double>& temperatures) {
  std::vector<SatRow> rows;
  for (double T : temperatures) {
    int32_t nc = 1, ierr = -1, job = 1, reqph = 1, retroot = 0;
    double t = T, P = 0.0, lnK[1], z[1] = {1.0}, Z = 0, lnphi[1], dT[1], dP[1], dn[1], aux[16];
    BUBBLEPOINTPRESSURE(&nc, &t, &P, z, &ierr, lnK);
    EXPECT_EQ(ierr, 0) << T;
    job = 5;
    FUGACITY(&nc, &job, &reqph, &retroot, &t, &P, z, &Z, lnphi, dT, dP, dn, aux);
    const double V = Z * 83.14462159275439 * T / P, h_liquid = aux[1];
    reqph = -1;
    FUGACITY(&nc, &job, &reqph, &retroot, &t, &P, z, &Z, lnphi, dT, dP, dn, aux);
    rows.push_back({T, P, V, aux[1] - h_liquid});
  }
  return rows;
}

// The rows as saturated data: vapour pressure, liquid volume and, with hov,
// the heat of vaporization.
void use_data(const std::vector<SatRow>& rows, bool hov = false) {
  jobs::paramest_settings = jobs::ParamestSettings{};
  jobs::paramest_settings.sat_vp_flag = jobs::paramest_settings.sat_volume_flag = 1;
  jobs::paramest_settings.sat_hov_flag = hov ? 1 : 0;
  jobs::paramest_counts = jobs::ParamestCounts{};
  jobs::paramest_counts.n_sat = static_cast<int32_t>(rows.size());
  jobs::paramest_alloc_saturated(static_cast<int>(rows.size()));
  jobs::paramest_alloc_isothermal(0);
  for (size_t k = 0; k < rows.size(); ++k) {
    jobs::saturated_points[k].T_exp = rows[k].T;
    jobs::saturated_points[k].P_exp = rows[k].P;
    jobs::saturated_points[k].V_exp = rows[k].V;
    if (hov) jobs::saturated_points[k].HOV_exp = rows[k].HOV;
  }
  jobs::paramest_counts.count_p = jobs::paramest_counts.count_v = static_cast<int32_t>(rows.size());
  jobs::paramest_counts.count_hov = hov ? static_cast<int32_t>(rows.size()) : 0;
}

// The number after a label in a report (NaN when the label is missing).
double value_after(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  return at == std::string::npos ? std::nan("") : std::stod(report.substr(at + label.size(), 30));
}

using ParamEstimation = JobTest;

const std::vector<double> kLowPressureMethanol = {250, 262, 274, 286, 298, 310, 322, 334, 346, 358, 370, 382};

TEST_F(ParamEstimation, GeneratingParametersAreRecoveredFromTenPercentAway) {
  struct Case {
    const char* name;
    bool (*load)();
    std::vector<double> temperatures;
  };
  const Case cases[] = {
      // Vapour pressures below 10 bar: the first stage takes the vapour as an ideal gas.
      {"CPA methanol", [] { return load_cubic(1, {methanol_2b()}); }, kLowPressureMethanol},
      {"PC-SAFT methanol", [] { return load_pcsaft({saft::test::METHANOL}); }, kLowPressureMethanol},
      {"CPA methane", [] { return load_cubic(1, {methane_cpa()}); }, {100, 110, 120, 130, 140, 150}},
      {"PC-SAFT n-hexane", [] { return load_pcsaft({saft::test::HEXANE}); }, {280, 300, 320, 340, 360, 380}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.load()) << c.name;
    const std::vector<SatRow> data = saturated_data(c.temperatures);
    const int n = jobs::paramest_parameter_count();
    EXPECT_EQ(n, frame::n_sites > 0 ? 5 : 3) << c.name;
    std::vector<double> truth(static_cast<size_t>(n)), x(static_cast<size_t>(n));
    jobs::paramest_start_vector(n, truth.data());
    use_data(data, true);
    for (int k = 0; k < n; ++k) x[static_cast<size_t>(k)] = truth[static_cast<size_t>(k)] + std::log(k % 2 ? 0.9 : 1.1);
    ASSERT_TRUE(jobs::paramest_fit(n, x.data())) << c.name;
    for (int k = 0; k < n; ++k)
      EXPECT_NEAR(std::exp(x[static_cast<size_t>(k)]) / std::exp(truth[static_cast<size_t>(k)]), 1.0, 1e-5)
          << c.name << " parameter " << k + 1;
    jobs::paramest_free_data();
  }
}

std::string paramest_job_text(const std::string& report, const std::vector<SatRow>& rows, int fit = 1,
                              const std::string& flags = "1 1 0 0", int mask = 0) {
  std::ostringstream s;
  s.precision(12);
  s << "parameter estimation\n" << report << "\nfit switch\n" << fit << "\nfix mask: five digits\nfor\n"
    << "parameters 1 to 5\n" << mask << "\npressure unit (0 kPa)\n0\nsaturated points\n" << rows.size()
    << "\nflags: vapour pressure, volume, heat of vaporization, sound or compressibility\n" << flags
    << "\n  T   P(kPa)   V(cm3/mol)\n";
  for (const SatRow& r : rows) s << r.T << " " << 100.0 * r.P << " " << r.V << "\n";
  s << "isobaric-isothermal points\n0\n";
  return s.str();
}

int32_t run_paramest(const std::string& job) {
  int32_t ierr = 99;
  PARAMEST(job.data(), &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

TEST_F(ParamEstimation, GoldenReportOfAPcSaftJob) {
  ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
  const std::vector<SatRow> data = saturated_data({280, 300, 320, 340, 360, 380});
  // Start from parameters 5 % off.
  frame::ComponentRecord& r = frame::component(1);
  r.seg_m *= 1.05, r.seg_sigma *= 0.95, r.seg_eps *= 1.05;
  ASSERT_TRUE(frame::model_setup());
  write_text("pe.job", paramest_job_text("pe.out", data));
  EXPECT_EQ(run_paramest("pe.job"), 0);
  EXPECT_EQ(ISSETUPOK(), 0);
  const std::string report = read_file("pe.out");
  expect_golden(report, "paramest_pcsaft.out");
  // Every parameter to the digits that read back as the one the package holds.
  EXPECT_NEAR(value_after(report.substr(report.find("Optimized")), "  Segment no (chain len.)  = "), 3.0576, 1e-9);
  EXPECT_NE(report.find("   %AAD_P   =   0.0000"), std::string::npos) << report;
}

// The fields of the first line of the report that begins with the field
// first, and of the table heading above it.
struct TableRow {
  std::vector<std::string> title, row;
};
TableRow row_of(const std::string& report, const std::string& first) {
  TableRow t;
  for (const std::string& line : lines_of(report)) {
    const std::vector<std::string> f = fields_of(line);
    if (f.empty()) continue;
    if (f[0] == "T_exp") t.title = f;
    if (f[0] == first) {
      t.row = f;
      return t;
    }
  }
  return {};
}

// Rows without a saturation state (600 K, above the model's critical
// temperature) or with impossible input (T or P not positive), evaluated with
// the package's parameters, in both tables (three saturated and three
// isobaric-isothermal rows): each is marked failed in every calculated
// column, left out of the averages, and the averages say how many they
// hold. The one good saturated point gives the export's saturation pressure.
TEST_F(ParamEstimation, PointsWithoutSaturationStateOrWithImpossibleInputAreFailedNotAveraged) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/hexane_pcsaft.dat", nc));
  EXPECT_EQ(run_paramest(copy_job("paramest_no_saturation.job")), 0);
  const std::string report = read_file("paramest_no_saturation.out");
  for (const char* T : {"600.00", "-300.00", "-10.00"}) {
    SCOPED_TRACE(T);
    const TableRow t = row_of(report, T);
    const std::vector<std::string>& row = t.row;
    const std::vector<std::string>& title = t.title;
    ASSERT_FALSE(row.empty()) << report;
    ASSERT_EQ(row.size(), title.size()) << report;
    for (size_t c = 1; c < row.size(); ++c) {
      const bool calculated = c < title.size() && title[c].size() > 4 && title[c].substr(title[c].size() - 4) == "_cal";
      EXPECT_EQ(row[c] == "failed", calculated) << title[c] << ": " << row[c];
    }
  }
  // The isobaric-isothermal row at -5 bar is failed too; the row at 50 bar is not.
  size_t at_300 = 0, failed_300 = 0;
  for (const std::string& line : lines_of(report)) {
    const std::vector<std::string> f = fields_of(line);
    if (f.empty() || f[0] != "300.00") continue;
    ++at_300;
    failed_300 += std::count(f.begin(), f.end(), "failed") > 0;
  }
  EXPECT_EQ(at_300, 2u);
  EXPECT_EQ(failed_300, 1u);

  // Independently: 600 K has no saturation state, 340 K has.
  ASSERT_TRUE(load_example("examples/hexane_pcsaft.dat", nc));
  const double z[1] = {1.0};
  double lnK[1], T = 600.0, P = 0.0;
  int32_t ierr = -9;
  BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
  EXPECT_NE(ierr, 0);
  T = 340.0, P = 0.0;
  BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
  ASSERT_EQ(ierr, 0);
  const std::vector<std::string> good = row_of(report, "340.00").row;
  ASSERT_GE(good.size(), 3u);
  EXPECT_TRUE(reads_back(good[2], P));
  const double aad = 100.0 * std::abs(std::stod(good[2]) / 0.95 - 1.0);
  const size_t at = report.find("%AAD_P   = ");
  ASSERT_NE(at, std::string::npos) << report;
  const std::vector<std::string> line = fields_of(lines_of(report.substr(at))[0]);
  ASSERT_GE(line.size(), 3u);
  EXPECT_NEAR(std::stod(line[2]), aad, 1.01e-4);
  EXPECT_NE(lines_of(report.substr(at))[0].find("(1 point; 2 failed points left out)"), std::string::npos) << report;
  EXPECT_NE(report.find(" Points failing with the original parameters: 4 of the 6 ("), std::string::npos) << report;
}

// A pressure given as negative is a value that cannot be: its row fails and
// is counted among the failed points of every average it gives a value to,
// %AAD_P as %AAD_V; a pressure of 0 is no value (its volume still counts).
TEST_F(ParamEstimation, ARowWithANegativePressureIsAFailedPointOfEachAverage) {
  ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
  std::vector<SatRow> rows = saturated_data({340, 350, 360});
  rows[1].P = -0.95;
  rows[2].P = 0.0;
  write_text("pe.job", paramest_job_text("pe.out", rows, 0));
  EXPECT_EQ(run_paramest("pe.job"), 0);
  const std::string report = read_file("pe.out");
  EXPECT_NE(report.find(" Points failing with the original parameters: 1 of the 3 (saturated row 2: T or P not "
                        "positive)"),
            std::string::npos)
      << report;
  struct Line {
    const char* label;
    const char* counts;
  };
  for (const Line& l : {Line{"%AAD_P   = ", "(1 point; 1 failed point left out)"},
                        Line{"%AAD_V   = ", "(2 points; 1 failed point left out)"}}) {
    const size_t at = report.find(l.label);
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_NE(lines_of(report.substr(at))[0].find(l.counts), std::string::npos) << report;
    EXPECT_NEAR(value_after(report, l.label), 0.0, 1.01e-4);  // the package made the data
  }
}

// A fit from far away (1.5, 4.5 Angstrom, 180 K for n-hexane), where stages
// 1 and 2 are stopped by trial steps beyond the parameter range: how each
// stage ended is said in words, the heading of the optimized parameters
// names every stage that did not converge and the range, the job fails
// with the documented status, and the points failing there are counted as
// the table marks them.
TEST_F(ParamEstimation, AFarStartSaysHowEachStageEnded) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/hexane_pcsaft.dat", nc, "3.0576 3.7983 236.77", "1.5 4.5 180"));
  EXPECT_EQ(run_paramest(copy_job("paramest_far_start.job")), -1);
  const std::string report = read_file("paramest_far_start.out");
  bool stopped_by_the_range = false;
  std::vector<int> unconverged;
  for (int stage = 1; stage <= 3; ++stage) {
    const std::string label = " Stage " + std::to_string(stage) + " (";
    const size_t at = report.find(label);
    ASSERT_NE(at, std::string::npos) << report;
    const std::string line = lines_of(report.substr(at))[0];
    const bool converged = line.find("): converged") != std::string::npos;
    EXPECT_TRUE(converged || line.find("): stopped without converging: ") != std::string::npos) << line;
    stopped_by_the_range = stopped_by_the_range || line.find("a trial step took a parameter beyond the range") !=
                                                       std::string::npos;
    if (!converged) unconverged.push_back(stage);
  }
  ASSERT_FALSE(unconverged.empty()) << "every stage converged: the test shows nothing\n" << report;
  std::string heading = " Optimized parameters (stage";
  heading += unconverged.size() == 1 ? " " : "s ";
  for (size_t k = 0; k < unconverged.size(); ++k)
    heading += (k == 0 ? "" : (k + 1 == unconverged.size() ? " and " : ", ")) + std::to_string(unconverged[k]);
  heading += " did not converge";
  EXPECT_NE(report.find(heading), std::string::npos) << report;
  ASSERT_TRUE(stopped_by_the_range) << "no stage met the range: the test shows nothing\n" << report;
  EXPECT_NE(report.find(heading + "; a parameter left the range e^-125 to e^125"), std::string::npos) << report;
  size_t failed = 0;
  for (const std::string& line : lines_of(report)) failed += line.find(" failed ") != std::string::npos;
  EXPECT_NE(report.find(failed == 0 ? " Points failing at the optimized parameters: none of the 8."
                                    : " Points failing at the optimized parameters: " + std::to_string(failed) +
                                          " of the 8"),
            std::string::npos)
      << report;
}

// A one-component CPA package file of methanol (2B) with the parameters b0
// (L/mol), Gamma (K), c1, eps/R (K) and 1000 beta, read and set up.
bool load_cpa_methanol(const std::array<double, 5>& p) {
  std::ostringstream s;
  s.precision(17);
  s << "Methanol with CPA 2B\n1\nmodel: (unused) model number (1 CPA)\n0 1\nidentities: id, name, CAS\n"
       "------------------------------------------------------------------\n1101 methanol 67-56-1\n"
       "pure-component data: M, Tc, Pc, omega, b0 (L/mol), Gamma (K), c1, eps/R (K),\n"
       "1000 beta, scheme, spare1, spare2, volume shift (L/mol), c2, c3\n(CPA 2B)\n"
       "------------------------------------------------------------------\n32.04 512.64 80.97 0.565 "
    << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4]
    << " 2B 0 0 0 0 0\nextra data: three spare values, ideal-gas Cp C1..C5 (J/(kmol K)), form\n"
       "------------------------------------------------------------------\n"
       "------------------------------------------------------------------\n"
       "------------------------------------------------------------------\n0 0 0 39252 87900 1916.5 53654 896.7 107\n"
       "binary interaction parameters\n0\nHuron-Vidal/NRTL entries\n0\ncross-association entries\n0\n";
  write_text("methanol.dat", s.str());
  reset_library_state();
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE("methanol.dat", &nc, &ierr, 12);
  if (ierr != 0) return false;
  PREPARE_PACKAGE();
  return ISSETUPOK() == 1;
}

// The fit's own objective through the exports with the package loaded: the
// sum over the rows of the squared relative deviations of the saturation
// pressure and the saturated liquid's volume (a row without a saturation
// state: 0.5 in each, as the fit counts it); the %AADs of both over the rows
// with one, and the number of rows without.
struct ExportObjective {
  double sum = 0, aad_p = 0, aad_v = 0;
  int failed = 0;
};
ExportObjective export_objective(const std::vector<SatRow>& rows) {
  ExportObjective o;
  for (const SatRow& r : rows) {
    int32_t nc = 1, ierr = -1, job = 1, reqph = 1, retroot = 0;
    double t = r.T, P = r.P, lnK[1], z[1] = {1.0}, Z = 0, lnphi[1], dT[1], dP[1], dn[1], aux[16];
    BUBBLEPOINTPRESSURE(&nc, &t, &P, z, &ierr, lnK);
    if (ierr != 0) {
      o.sum += 0.5;
      ++o.failed;
      continue;
    }
    FUGACITY(&nc, &job, &reqph, &retroot, &t, &P, z, &Z, lnphi, dT, dP, dn, aux);
    const double V = Z * 83.14462159275439 * r.T / P;
    o.sum += (P / r.P - 1.0) * (P / r.P - 1.0) + (V / r.V - 1.0) * (V / r.V - 1.0);
    o.aad_p += 100.0 * std::abs(P / r.P - 1.0);
    o.aad_v += 100.0 * std::abs(V / r.V - 1.0);
  }
  const int ok = static_cast<int>(rows.size()) - o.failed;
  if (ok > 0) o.aad_p /= ok, o.aad_v /= ok;
  return o;
}

// CPA methanol: eight saturated points (vapour pressure and liquid volume,
// 260 to 470 K, up to 37 bar) made by the exports at the package's
// parameters. All five parameters are fitted from those parameters and from
// starts off by 0.5 % to 100 % (b0, c1 and beta up and Gamma and eps/R down,
// or the reverse). Stage 1 (the vapour taken as ideal) takes c1 towards 0
// here, where a fit in the logarithms of the parameters no longer moves it
// although the sum of squares still falls as c1 grows: carried into stages 2
// and 3, that ended the fit with status 0 at c1 near 1e-13 and %AAD_P 0.68
// from 20 % and 50 % below, and with -1 at c1 near 2e-6 and %AAD_P 24.9 from
// 5 % and 10 %. Without it, stage 3 from 20 % above ends where every point
// fails (every residual a penalty that no parameter changes, and smaller
// than the start's deviations), a status 0 as well until such a stage was
// dropped. Every start now either gives the parameters back to 1e-6 or fails
// with -1 and a line that says why, and a status 0 never comes with other
// parameters (the data are exact); no parameter in the report has collapsed
// towards 0. Whatever the end, the report's parameters, loaded into a
// package, give through the exports a sum of squares no larger than the
// start's (the fit never ends worse than it began by its own objective), and
// the report's failing points and %AADs are the exports' at them.
TEST_F(ParamEstimation, CpaMethanolKeepsItsParametersOrFailsSayingWhy) {
  const std::array<double, 5> truth = {0.030978, 1573.619695, 0.4310, 2957.617646, 16.1};
  ASSERT_TRUE(load_cpa_methanol(truth));
  const std::vector<SatRow> data = saturated_data({260, 290, 320, 350, 380, 410, 440, 470});
  EXPECT_GT(data.back().P, 30.0);
  struct Case {
    double off;
    bool recovers;
  };
  for (const Case& c : {Case{0.0, true}, Case{0.005, true}, Case{-0.005, true}, Case{0.05, true},
                        Case{-0.05, true}, Case{0.1, false}, Case{-0.1, true}, Case{0.2, false},
                        Case{-0.2, true}, Case{0.5, true}, Case{-0.5, false}, Case{1.0, false}}) {
    SCOPED_TRACE("start off by " + std::to_string(c.off));
    std::array<double, 5> start = truth;
    for (size_t k = 0; k < 5; ++k) start[k] *= k % 2 == 0 ? 1.0 + c.off : 1.0 / (1.0 + c.off);
    ASSERT_TRUE(load_cpa_methanol(start));
    const ExportObjective before = export_objective(data);
    ASSERT_TRUE(load_cpa_methanol(start));
    write_text("pe.job", paramest_job_text("pe.out", data));
    const int32_t status = run_paramest("pe.job");
    const std::string report = read_file("pe.out");
    const size_t at = report.find(" Optimized parameters");
    ASSERT_NE(at, std::string::npos) << report;
    const std::string fitted = report.substr(at);
    const std::array<double, 5> got = {
        1e3 * value_after(fitted, "  Co-volume parameter B0 (m^3/mol)  = "),
        value_after(fitted, "  Gamma = ac/Rb (K)                 = "),
        value_after(fitted, "  C1 in alpha function              = "),
        value_after(fitted, "  Ass. Energy (K)                   = "),
        value_after(fitted, "  Ass. Volume (Beta)                = "),
    };
    double furthest = 0.0;
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_GT(got[k], 1e-4 * start[k]) << "parameter " << k + 1 << "\n" << report;
      furthest = std::max(furthest, std::abs(got[k] / truth[k] - 1.0));
    }
    if (c.recovers || status == 0) {
      EXPECT_LT(furthest, 1e-6) << (status == 0 ? "status 0 with parameters that are not the data's\n" : "")
                                << report;
    }
    // Why a fit fails: a stage stopped by the parameter range, or stage 3
    // not kept; either is said in the heading and in the stage's line.
    const bool range = fitted.find("a trial step took a parameter beyond the range") != std::string::npos;
    const size_t stage3 = fitted.find(" Stage 3 (");
    ASSERT_NE(stage3, std::string::npos) << report;
    const bool stage3_dropped = lines_of(fitted.substr(stage3))[0].find("; not kept: ") != std::string::npos;
    EXPECT_EQ(status, range || stage3_dropped ? -1 : 0) << report;
    if (!c.recovers) {
      EXPECT_EQ(status, -1) << report;
    }
    EXPECT_EQ(fitted.find("; a parameter left the range e^-125 to e^125") != std::string::npos, range) << report;
    EXPECT_EQ(fitted.find("stage 3 was not kept") != std::string::npos, stage3_dropped) << report;
    // Stage 1, where it ran to its end, took c1 towards 0 and was not kept.
    const std::string stage1 = lines_of(fitted.substr(fitted.find(" Stage 1 (")))[0];
    if (stage1.find("): converged") != std::string::npos) {
      EXPECT_NE(stage1.find("; not kept: it took c1 towards 0 (from "), std::string::npos) << stage1;
    }

    ASSERT_TRUE(load_cpa_methanol(got));
    const ExportObjective after = export_objective(data);
    EXPECT_LE(after.sum, before.sum * (1.0 + 1e-9) + 1e-12) << report;
    EXPECT_NE(fitted.find(after.failed == 0 ? " Points failing at the optimized parameters: none of the 8."
                                            : " Points failing at the optimized parameters: " +
                                                  std::to_string(after.failed) + " of the 8 ("),
              std::string::npos)
        << report;
    if (after.failed < 8) {
      EXPECT_NEAR(value_after(report, "%AAD_P   = "), after.aad_p, 1.01e-4 * std::max(1.0, after.aad_p)) << report;
      EXPECT_NEAR(value_after(report, "%AAD_V   = "), after.aad_v, 1.01e-4 * std::max(1.0, after.aad_v)) << report;
    }
  }
}

// A fit with nothing to fit: every parameter fixed, or fewer data values
// than parameters. No stage runs, the job says so with status -1, and the
// start values are never shown as optimized.
TEST_F(ParamEstimation, AFitWithNothingToFitIsRefusedAndSaysWhy) {
  struct Case {
    const char* what;
    std::vector<SatRow> rows;
    int mask;
    const char* why;
  };
  const Case cases[] = {
      {"every parameter fixed", {{280, 0.086, 129.5}, {300, 0.22, 133.0}, {320, 0.48, 136.8}}, 11100,
       "No parameter was estimated: the fix mask keeps every parameter at its start value."},
      {"one point, two values", {{300, 0.22, 133.0}}, 0,
       "No parameter was estimated: the data give 2 values, and the estimation needs more values than its 3 "
       "parameters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
    write_text("pe.job", paramest_job_text("pe.out", c.rows, 1, "1 1 0 0", c.mask));
    EXPECT_EQ(run_paramest("pe.job"), -1);
    const std::string report = read_file("pe.out");
    EXPECT_NE(report.find(c.why), std::string::npos) << report;
    EXPECT_EQ(report.find("Optimized parameters"), std::string::npos) << report;
    EXPECT_NE(report.find("T_exp"), std::string::npos) << "the results of the original parameters are shown";
  }
}

TEST_F(ParamEstimation, ABlockWithoutDataColumnsIsRefused) {
  ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
  write_text("pe.job", paramest_job_text("pe.out", {{300, 0.2, 130}}, 1, "0 0 0 0"));
  EXPECT_EQ(run_paramest("pe.job"), -1);
  const std::string report = read_file("pe.out");
  EXPECT_EQ(report.find("Original parameters"), std::string::npos);
  EXPECT_EQ(ISSETUPOK(), 0);
}

// SRK and PR derive b0, Gamma and c1 from Tc, Pc and omega whatever the
// record holds, so a fit of them could change nothing: the job is refused
// with a line in the report that says why, instead of the start values
// reported as optimized. CPA, which takes them from the record, is fitted.
TEST_F(ParamEstimation, ModelsThatDeriveTheCubicParametersAreRefused) {
  const struct {
    int model;
    const char* name;
    bool refused;
  } cases[] = {{2, "SRK", true}, {3, "PR", true}, {1, "CPA", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load_cubic(c.model, {methane_cpa()}));
    const std::vector<SatRow> data = saturated_data({100, 110, 120, 130, 140, 150});
    // Start 5 % away from the parameters in the record.
    frame::ComponentRecord& r = frame::component(1);
    r.b0 *= 1.05, r.cpa_gamma *= 0.95;
    ASSERT_TRUE(frame::model_setup());
    write_text("pe.job", paramest_job_text("pe.out", data));
    EXPECT_EQ(run_paramest("pe.job"), c.refused ? -1 : 0);
    EXPECT_EQ(ISSETUPOK(), 0);
    const std::string report = read_file("pe.out");
    const std::string why = std::string("PARAMEST: ") + c.name + " derives b0, Gamma and c1 from Tc, Pc and omega";
    EXPECT_EQ(report.find(why) != std::string::npos, c.refused) << report;
    EXPECT_EQ(report.find("Optimized parameters") != std::string::npos, !c.refused) << report;
  }
}

TEST_F(ParamEstimation, ASaftFamilyModelIsFittedInItsOwnParameters) {
  // ePC-SAFT (model 600) carries segment parameters, not cubic ones.
  reset_library_state();
  frame::select_model(600);
  frame::resize_components(1);
  frame::component(1) = frame::ComponentRecord{};
  frame::set_saft_params(1, 2.0, 3.5e-8, 200.0);
  frame::set_cubic_params(1, 1e-4, 2000.0, 0.5);
  ASSERT_TRUE(jobs::paramest_saft_family());
  double x[3];
  jobs::paramest_start_vector(3, x);
  EXPECT_NEAR(std::exp(x[1]), 3.5e-8, 1e-20);
  jobs::paramest_settings = jobs::ParamestSettings{};
  x[0] = std::log(2.5);
  jobs::paramest_set_parameters(3, x);
  EXPECT_EQ(frame::component(1).seg_m, 2.5);
  EXPECT_EQ(frame::component(1).b0, 1e-4);  // the cubic fields are untouched
}

TEST_F(ParamEstimation, FixedParametersKeepTheirStartValues) {
  ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
  const std::vector<SatRow> data = saturated_data({280, 300, 320, 340, 360, 380});
  double truth[3], x[3];
  jobs::paramest_start_vector(3, truth);
  use_data(data);
  jobs::paramest_settings.fix_flags = {0, 1, 0, 0, 0};  // the diameter stays
  for (int k = 0; k < 3; ++k) x[k] = truth[k] + std::log(1.02);
  ASSERT_TRUE(jobs::paramest_fit(3, x));
  EXPECT_EQ(x[1], truth[1] + std::log(1.02));
  EXPECT_EQ(frame::component(1).seg_sigma, saft::test::HEXANE.sigma_angstrom * 1e-8);
  jobs::paramest_free_data();
}

// At the parameters that made the data, the volume and enthalpy residuals of
// every stage vanish and so do the saturation residuals of stages 2 and 3;
// stage 1 compares the liquid's fugacity with an ideal-gas vapour, so its
// pressure residual is the ln phi of the saturated vapour (equal fugacities).
// The isobaric-isothermal residuals follow the saturated ones.
TEST_F(ParamEstimation, StageResidualsVanishAtTheGeneratingParameters) {
  struct Case {
    const char* name;
    bool (*load)();
    std::vector<double> temperatures;
  };
  const Case cases[] = {
      {"CPA methanol", [] { return load_cubic(1, {methanol_2b()}); }, {300, 340}},
      {"PC-SAFT n-hexane", [] { return load_pcsaft({saft::test::HEXANE}); }, {300, 340}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.load()) << c.name;
    const std::vector<SatRow> data = saturated_data(c.temperatures);
    const int n = jobs::paramest_parameter_count();
    std::vector<double> x(static_cast<size_t>(n));
    jobs::paramest_start_vector(n, x.data());
    use_data(data, true);
    // One compressed liquid of the first temperature, its volume from the model.
    const double T_iso = c.temperatures[0], P_iso = 50.0;
    double V_iso = 0.0;
    {
      int32_t nc = 1, job = 5, reqph = 1, retroot = 0;
      double t = T_iso, P = P_iso, z[1] = {1.0}, Z = 0, lnphi[1], dT[1], dP[1], dn[1], aux[16];
      FUGACITY(&nc, &job, &reqph, &retroot, &t, &P, z, &Z, lnphi, dT, dP, dn, aux);
      V_iso = Z * 83.14462159275439 * T_iso / P_iso;
    }
    jobs::paramest_alloc_isothermal(1);
    jobs::paramest_counts.n_iso = jobs::paramest_counts.count_iso_v = 1;
    jobs::isothermal_points[0].T_exp = T_iso;
    jobs::isothermal_points[0].P_exp = P_iso;
    jobs::isothermal_points[0].V_exp = V_iso;
    const size_t m = 3 * data.size() + 1;  // P, V and HOV of each point, then the liquid's V
    using Stage = int (*)(void*, int, int, const double*, double*);
    const Stage stages[] = {jobs::paramest_residuals_stage1, jobs::paramest_residuals_stage2,
                            jobs::paramest_residuals_stage3};
    for (int st = 0; st < 3; ++st) {
      std::vector<double> f(m + 2, -77.0);
      ASSERT_EQ(stages[st](nullptr, static_cast<int>(m), n, x.data(), f.data()), 0) << c.name << st;
      EXPECT_EQ(f[m], -77.0) << c.name << " stage " << st + 1 << " wrote past its residuals";
      for (size_t p = 0; p < data.size(); ++p) {
        const double* r = &f[3 * p];
        if (st == 0) {
          int32_t nc = 1, job = 1, reqph = -1, retroot = 0;
          double t = data[p].T, P = data[p].P, z[1] = {1.0}, Z = 0, lnphi_v[1], dT[1], dP[1], dn[1], aux[16];
          FUGACITY(&nc, &job, &reqph, &retroot, &t, &P, z, &Z, lnphi_v, dT, dP, dn, aux);
          EXPECT_NEAR(r[0], lnphi_v[0], 1e-6) << c.name << " T " << data[p].T;
        } else {
          EXPECT_NEAR(r[0], 0.0, 1e-5) << c.name << " stage " << st + 1 << " T " << data[p].T;
        }
        EXPECT_NEAR(r[1], 0.0, 1e-5) << c.name << " stage " << st + 1 << " T " << data[p].T;
        EXPECT_NEAR(r[2], 0.0, 1e-5) << c.name << " stage " << st + 1 << " T " << data[p].T;
      }
      EXPECT_NEAR(f[m - 1], 0.0, 1e-12) << c.name << " stage " << st + 1;
    }
    // The isobaric-isothermal residuals on their own go after the first k.
    std::vector<double> f(4, -77.0);
    int k = 2;
    jobs::paramest_iso_residuals(f.data(), k);
    EXPECT_EQ(k, 3);
    EXPECT_NEAR(f[2], 0.0, 1e-12);
    EXPECT_EQ(f[3], -77.0);
    EXPECT_NEAR(jobs::isothermal_points[0].V_cal / V_iso, 1.0, 1e-12);
    // A parameter vector beyond the limit stops the solver before anything is evaluated.
    std::vector<double> far = x;
    far[0] = 1.5 * jobs::PARAMEST_LIMIT;
    std::vector<double> untouched(m, -77.0);
    EXPECT_EQ(jobs::paramest_residuals_stage2(nullptr, static_cast<int>(m), n, far.data(), untouched.data()), -1);
    EXPECT_EQ(untouched[0], -77.0);
    jobs::paramest_free_data();
  }
}

// The monomer fraction of the last evaluated root (at the evaluation level
// of the estimation, which keeps the site fractions): far below one in
// liquid methanol, close to one in its dilute vapour, exactly one for a
// component without association sites.
TEST_F(ParamEstimation, MonomerFractionOfTheLastRoot) {
  auto evaluate = [](int32_t reqph, double T, double P) {
    int32_t nc = 1, job = 6, retroot = 0;
    double z[1] = {1.0}, Z = 0, lnphi[1], dT[1], dP[1], dn[1], aux[16];
    FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, z, &Z, lnphi, dT, dP, dn, aux);
    double fraction = -1.0;
    jobs::paramest_monomer_fraction(fraction);
    return fraction;
  };
  ASSERT_TRUE(load_cubic(1, {methanol_2b()}));
  const double liquid = evaluate(1, 300.0, 1.0), vapour = evaluate(-1, 300.0, 1e-3);
  EXPECT_GT(liquid, 0.0);
  EXPECT_LT(liquid, 0.2);
  EXPECT_GT(vapour, 0.99);
  EXPECT_LT(vapour, 1.0);
  ASSERT_TRUE(load_pcsaft({saft::test::METHANOL}));
  EXPECT_LT(evaluate(1, 300.0, 1.0), 0.2);
  EXPECT_GT(evaluate(-1, 300.0, 1e-3), 0.99);
  ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
  EXPECT_EQ(evaluate(1, 300.0, 1.0), 1.0);
}

}  // namespace
}  // namespace valdrin::testing
