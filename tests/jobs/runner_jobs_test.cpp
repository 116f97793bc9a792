// The envelope, saturation and phase-property jobs: reports of small job
// files against their golden copies and against the direct exports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

int32_t run_saturation(const std::string& job, int32_t nc) {
  int32_t ierr = 99;
  SATURATIONWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}
int32_t run_envelope(const std::string& job, int32_t nc) {
  int32_t ierr = 99;
  BOUNDARYTRACEWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}
int32_t run_properties(const std::string& job, int32_t nc) {
  int32_t ierr = 99;
  PHASEPROPSWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

// The number that follows a label in the report.
double value_after(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::stod(report.substr(at + label.size(), 16));
}

// The numbers of the table rows of a report: lines without titles, labels or
// "=" that begin with a number (a failed point's words are skipped).
std::vector<std::vector<double>> numeric_rows(const std::string& report) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : lines_of(report)) {
    if (line.find_first_of("(=:") != std::string::npos) continue;
    const std::vector<double> v = numbers_of(line);
    const size_t first = line.find_first_not_of(' ');
    if (!v.empty() && first != std::string::npos && line.find_first_of("0123456789-.", first) == first)
      rows.push_back(v);
  }
  return rows;
}

using SaturationJob = JobTest;

TEST_F(SaturationJob, BinaryBubblePressuresMatchTheExportAndKeepGoingAfterFailures) {
  const std::vector<std::string> species = {"propane", "n-butane"};
  ASSERT_TRUE(load_srk(species));
  EXPECT_EQ(run_saturation(copy_job("saturation_binary.job"), 2), 1);  // the last point (pure butane at 440 K) failed
  EXPECT_EQ(ISSETUPOK(), 0);
  const std::string report = read_file("saturation_binary.out");
  expect_golden(report, "saturation_binary.out");
  EXPECT_NE(report.find("failed"), std::string::npos);

  // Every computed pressure agrees with the export from the same start.
  ASSERT_TRUE(load_srk(species));
  struct Row {
    double T, z1, measured;
  };
  const Row rows[] = {{300.0, 0.2, 3.5}, {300.0, 0.5, 0.0}, {300.0, 0.8, 8.9}, {440.0, 0.1, 40.0}};
  const std::vector<std::vector<double>> printed = numeric_rows(report);
  ASSERT_GE(printed.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const std::vector<double> z = {rows[k].z1, 1.0 - rows[k].z1};
    int32_t nc = 2, ierr = -9;
    double T = rows[k].T, P = rows[k].measured;
    double lnK[2];
    BUBBLEPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK);
    const std::vector<double>& line = printed[k];
    if (ierr == 0) {
      EXPECT_NEAR(line.back(), P, 1.5e-8) << "row " << k;
    } else {
      EXPECT_EQ(line.size(), rows[k].measured > 0 ? 3u : 2u) << "row " << k << ": a failed point prints no value";
    }
  }
  // The deviation of the first dataset: two points with measured values.
  const double aad = 50.0 * (std::abs(printed[0][3] - 3.5) / 3.5 + std::abs(printed[2][3] - 8.9) / 8.9);
  EXPECT_NEAR(value_after(report, " %AAD(failed_points_donot_account)="), aad, 2e-6);
}

TEST_F(SaturationJob, TwelveComponentDewTemperaturesMatchTheExport) {
  const std::vector<std::string>& species = natural_gas_species();
  ASSERT_TRUE(load_srk(species));
  EXPECT_EQ(run_saturation(copy_job("dew_temperature_12.job"), 12), 0);
  const std::string report = read_file("dew_temperature_12.out");
  expect_golden(report, "dew_temperature_12.out");
  EXPECT_NE(report.find("     Comp( 1)"), std::string::npos);  // two-digit numbers for every component
  EXPECT_NE(report.find("     Comp(12)"), std::string::npos);

  ASSERT_TRUE(load_srk(species));
  const std::vector<std::vector<double>> printed = numeric_rows(report);
  ASSERT_EQ(printed.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    std::vector<double> z(printed[k].begin(), printed[k].begin() + 12);
    int32_t nc = 12, ierr = -9;
    double T = k == 0 ? 250.0 : 0.0, P = 20.0;
    std::vector<double> lnK(12);
    DEWPOINTTEMPERATURE(&nc, &T, &P, z.data(), &ierr, lnK.data());
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(printed[k].back(), T, 1.5e-8);
  }
}

using EnvelopeJob = JobTest;

TEST_F(EnvelopeJob, TracesMatchTheExport) {
  const std::vector<std::string> species = {"methane", "ethane", "propane"};
  ASSERT_TRUE(load_srk(species));
  EXPECT_EQ(run_envelope(copy_job("envelope_ternary.job"), 3), 0);
  const std::string report = read_file("envelope_ternary.out");
  expect_golden(report, "envelope_ternary.out");

  // The job traced at beta 1 (0 read) from 1 bar; the export must give the same points.
  const std::vector<std::vector<double>> feeds = {{0.5, 0.25, 0.25}, {0.2, 0.3, 0.5}};
  const std::vector<std::string> lines = lines_of(report);
  size_t at = 0;
  for (const std::vector<double>& z : feeds) {
    ASSERT_TRUE(load_srk(species));
    int32_t nc = 3, count = 0, status = -1;
    double beta = 1.0, pinit = 1.0;
    std::vector<double> T(500), P(500);
    std::vector<int32_t> type(500);
    BOUNDARYTRACE(&nc, &beta, z.data(), &pinit, &count, T.data(), P.data(), type.data(), &status);
    ASSERT_EQ(status, 0);
    while (at < lines.size() && lines[at].find("PointType") == std::string::npos) ++at;
    ASSERT_LT(at, lines.size());
    for (int k = 0; k < count; ++k) {
      const std::vector<double> row = numbers_of(lines[at + 1 + static_cast<size_t>(k)]);
      ASSERT_GE(row.size(), 2u);
      EXPECT_NEAR(row[0], T[static_cast<size_t>(k)], 0.0051);
      EXPECT_NEAR(row[1], P[static_cast<size_t>(k)], 0.00051);
    }
    EXPECT_TRUE(numbers_of(lines[at + 1 + static_cast<size_t>(count)]).empty());  // the table ends there
    ++at;
  }
}

// The lines of a report from the first that holds the text to the end.
std::vector<std::string> lines_from(const std::string& report, const std::string& text) {
  std::vector<std::string> lines = lines_of(report);
  size_t at = 0;
  while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end());
}

// The points of a dataset's table (after "PointType"), until the first line
// that is not a point.
std::vector<std::vector<double>> table_points(const std::vector<std::string>& lines) {
  std::vector<std::vector<double>> points;
  size_t at = 0;
  while (at < lines.size() && lines[at].find("PointType") == std::string::npos) ++at;
  for (++at; at < lines.size(); ++at) {
    const std::vector<double> v = numbers_of(lines[at]);
    if (v.size() != 2) break;
    points.push_back(v);
  }
  return points;
}

// The envelope of the feed z by the export, from 1 bar at vapour fraction beta.
std::vector<std::vector<double>> exported_trace(int32_t nc, double beta, std::vector<double> z, int32_t& status) {
  double pinit = 1.0;
  int32_t count = 0;
  std::vector<double> T(500), P(500);
  std::vector<int32_t> type(500);
  BOUNDARYTRACE(&nc, &beta, z.data(), &pinit, &count, T.data(), P.data(), type.data(), &status);
  std::vector<std::vector<double>> points;
  for (int k = 0; k < count; ++k) points.push_back({T[static_cast<size_t>(k)], P[static_cast<size_t>(k)]});
  return points;
}

void expect_same_points(const std::vector<std::vector<double>>& printed, const std::vector<std::vector<double>>& traced) {
  ASSERT_EQ(printed.size(), traced.size());
  for (size_t k = 0; k < printed.size(); ++k) {
    EXPECT_NEAR(printed[k][0], traced[k][0], 0.0051) << "point " << k + 1;
    EXPECT_NEAR(printed[k][1], traced[k][1], 0.00051) << "point " << k + 1;
  }
}

// The dew trace of dataset 1 (a gas that carries a mercury-like liquid's
// component) fails at its first point and the job traces it at 1 - beta:
// the report says so, and dataset 2 is traced at the job's beta, as the
// same composition alone, not on the bubble side (the retry of one dataset
// does not carry over to the next).
TEST_F(EnvelopeJob, EachDatasetStartsFromTheJobsBetaAndKeepsItsRetry) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("tests/fixtures/multiphase_pr6.dat", nc));
  const int32_t status = run_envelope(copy_job("envelope_retry_per_dataset.job"), nc);
  const std::string report = read_file("envelope_retry_per_dataset.out");

  // The same composition alone.
  const std::string alone_job =
      "Envelope: dataset 2 alone\nalone.out\npoints\n500\nbeta\n1.0\ncompositions\n1\n"
      " methane carbon-dioxide hydrogen-sulfide n-hexadecane water mercury\n0.60 0.10 0.10 0.10 0.10 0.00\n";
  write_text("alone.job", alone_job);
  ASSERT_TRUE(load_example("tests/fixtures/multiphase_pr6.dat", nc));
  const int32_t alone_status = run_envelope("alone.job", nc);
  std::vector<std::string> second = lines_from(report, "Results for the dataset 2:");
  std::vector<std::string> alone = lines_from(read_file("alone.out"), "Results for the dataset 1:");
  ASSERT_FALSE(second.empty());
  ASSERT_FALSE(alone.empty());
  second.erase(second.begin());  // the headings differ in the dataset's number only
  alone.erase(alone.begin());
  EXPECT_EQ(second, alone);
  EXPECT_EQ(status, alone_status);

  // Dataset 1 says that it was traced at 1 - beta, and its table is that trace.
  const std::vector<std::string> first = lines_from(report, "Results for the dataset 1:");
  const std::vector<std::string> first_only(first.begin(), first.end() - static_cast<std::ptrdiff_t>(second.size()));
  bool said = false;
  for (const std::string& line : first_only)
    said = said || line.find("failed at its first point; this dataset was traced at 1 - beta = 0.000000") !=
                       std::string::npos;
  EXPECT_TRUE(said) << report;

  ASSERT_TRUE(load_example("tests/fixtures/multiphase_pr6.dat", nc));
  int32_t dew = -1, bubble = -1, again = -1;
  EXPECT_TRUE(exported_trace(nc, 1.0, {0.49, 0.05, 0.04, 0.18, 0.07, 0.17}, dew).empty());
  EXPECT_EQ(dew, 2);  // the dew trace fails at its first point
  expect_same_points(table_points(first_only), exported_trace(nc, 0.0, {0.49, 0.05, 0.04, 0.18, 0.07, 0.17}, bubble));
  expect_same_points(table_points(second), exported_trace(nc, 1.0, {0.60, 0.10, 0.10, 0.10, 0.10, 0.00}, again));
  EXPECT_EQ(status, again);
}

// A composition the tracer cannot take says why, and the next is traced.
TEST_F(EnvelopeJob, ARefusedCompositionSaysWhy) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/water_ethanol_hexane_cpa.dat", nc));
  const int32_t status = run_envelope(copy_job("envelope_refused.job"), nc);
  const std::string report = read_file("envelope_refused.out");
  const std::vector<std::string> third = lines_from(report, "Results for the dataset 3:");
  const std::string first_two = report.substr(0, report.find("Results for the dataset 3:"));
  EXPECT_NE(first_two.find("composition refused: the amounts do not sum to a positive value"), std::string::npos);
  EXPECT_NE(first_two.find("composition refused: amount 1 is negative"), std::string::npos) << report;
  ASSERT_TRUE(load_example("examples/water_ethanol_hexane_cpa.dat", nc));
  int32_t traced = -1;
  expect_same_points(table_points(third), exported_trace(nc, 1.0, {0.30, 0.40, 0.30}, traced));
  EXPECT_EQ(status, traced);
}

using PhasePropertyJob = JobTest;

TEST_F(PhasePropertyJob, TemperaturePressureTableMatchesFugacityAndIsConsistent) {
  const std::vector<std::string> species = {"methane", "n-butane"};
  ASSERT_TRUE(load_srk(species));
  EXPECT_EQ(run_properties(copy_job("properties_tp.job"), 2), 0);
  const std::string report = read_file("properties_tp.out");
  expect_golden(report, "properties_tp.out");
  const std::vector<std::vector<double>> rows = numeric_rows(report);
  ASSERT_EQ(rows.size(), 3u);

  ASSERT_TRUE(load_srk(species));
  struct State {
    double T, P;
    std::vector<double> n;
  };
  const State states[] = {{300.0, 10.0, {0.5, 0.5}}, {350.0, 50.0, {0.9, 0.1}}, {280.0, 2.0, {0.1, 1.9}}};
  for (size_t k = 0; k < 3; ++k) {
    const std::vector<double>& r = rows[k];
    ASSERT_EQ(r.size(), 20u);  // 6 + 5 + 2 + 2 + 2 + 3 columns
    int32_t nc = 2, job = 6, reqph = 0, retroot = 0;
    double Z = 0, lnphi[2], dT[2], dP[2], dn[4], aux[16];
    FUGACITY(&nc, &job, &reqph, &retroot, &states[k].T, &states[k].P, states[k].n.data(), &Z, lnphi, dT, dP, dn, aux);
    ASSERT_NE(retroot, 0);
    const double total = states[k].n[0] + states[k].n[1];
    const double expected[] = {states[k].T, states[k].P, total * 83.14462159275439 * Z * states[k].T / states[k].P,
                               aux[10], aux[12], aux[13], aux[0], aux[1], aux[2], aux[3], aux[4],
                               lnphi[0], lnphi[1], dT[0], dT[1], dP[0], dP[1], dn[0], dn[2], dn[3]};
    const double tolerance[] = {0.005, 5e-7, 5e-7, 5e-7, 5e-7, 5e-7, 5e-7, 5e-7, 5e-7, 5e-7,
                                5e-7,  5e-9, 5e-9, 5e-9, 5e-9, 5e-9, 5e-9, 5e-9, 5e-9, 5e-9};
    for (size_t c = 0; c < 20; ++c) EXPECT_NEAR(r[c], expected[c], tolerance[c]) << "state " << k << " column " << c;
    // G = H - TS and A = U - TS (reduced: Gres/RT = Hres/RT - Sres/R), to print precision.
    EXPECT_NEAR(r[9], r[7] - r[10], 1.5e-6);
    EXPECT_NEAR(r[8], r[6] - r[10], 1.5e-6);
  }
}

TEST_F(PhasePropertyJob, TemperatureVolumeTableMatchesResidfreeWithLitresAndCubicMetres) {
  const std::vector<std::string> species = {"methane", "n-butane"};
  ASSERT_TRUE(load_srk(species));
  EXPECT_EQ(run_properties(copy_job("properties_tv.job"), 2), 0);
  const std::string litres = read_file("properties_tv.out");
  expect_golden(litres, "properties_tv.out");

  // The same states in m3 and in cm3 give the same rows.
  const std::string body = "  T(K)   V   methane  n-butane\n";
  for (const auto& [code, scale] : {std::pair<int, double>{1, 1e-3}, {0, 1e3}}) {
    ASSERT_TRUE(load_srk(species));
    const std::string job = "title\nsame.out\nmode\n-3\nunit\n" + std::to_string(code) + "\npoints\n2\n" + body +
                            "300.0 " + std::to_string(2.0 * scale) + " 0.5 0.5\n400.0 " +
                            std::to_string(0.25 * scale) + " 1.0 1.0\n";
    write_text("same.job", job);
    EXPECT_EQ(run_properties("same.job", 2), 0);
    const std::string same = read_file("same.out");
    EXPECT_EQ(lines_of(same), lines_of(litres)) << "volume unit code " << code;
  }

  ASSERT_TRUE(load_srk(species));
  const std::vector<std::vector<double>> rows = numeric_rows(litres);
  ASSERT_EQ(rows.size(), 2u);
  const double Ts[] = {300.0, 400.0}, Vs[] = {2000.0, 250.0};
  const std::vector<double> ns[] = {{0.5, 0.5}, {1.0, 1.0}};
  for (size_t k = 0; k < 2; ++k) {
    int32_t nc = 2;
    double F, FV, FT, FN[2], FVV, FVT, FTT, FVN[2], FTN[2], FNN[4], aux[16];
    RESIDFREE(&nc, &Ts[k], &Vs[k], ns[k].data(), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    const double expected[] = {F, FV, FT, FN[0], FN[1], FVV, FVT, FVN[0], FVN[1], FTT, FTN[0], FTN[1],
                               FNN[0], FNN[2], FNN[3]};
    ASSERT_EQ(rows[k].size(), 15u);
    for (size_t c = 0; c < 15; ++c) EXPECT_NEAR(rows[k][c], expected[c], 5e-9) << "state " << k << " column " << c;
  }
}

}  // namespace
}  // namespace valdrin::testing
