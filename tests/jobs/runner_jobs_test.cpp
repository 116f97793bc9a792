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
