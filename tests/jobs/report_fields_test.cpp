// Report fields at any scale: the flash, phase-property and saturation jobs
// at states and amounts far beyond their fixed fields. Every line splits on
// blanks into its labels and the heading's columns, and each number reads
// back to the export the job wraps.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using ReportFields = JobTest;

// The flash job at feeds of 1e5 to 1e8 mol, at 1e7 K, at 1e9 and 1e-10 bar and
// with a trace of 1e-320 mol: every line of every block and of the summary
// splits on blanks into its labels and numbers, and each number reads back to
// the flash (ISOSPLIT) at the same state.
TEST_F(ReportFields, FlashReportsReadBackAtAnyScale) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/natural_gas_srk.dat", nc));
  ASSERT_EQ(nc, 4);
  const std::string job = copy_job("flash_any_scale.job");
  int32_t ierr = 99;
  ISOSPLITWRAPPER(job.c_str(), &nc, &ierr, static_cast<int32_t>(job.size()));
  const std::vector<std::string> lines = lines_of(read_file("flash_any_scale.out"));

  struct Row {
    double T, P, z[4];
  };
  const Row rows[] = {{250, 20, {800000, 100000, 60000, 40000}}, {250, 20, {8000000, 1000000, 600000, 400000}},
                      {250, 20, {8e7, 1e7, 6e6, 4e6}},           {1e7, 20, {0.8, 0.1, 0.06, 0.04}},
                      {250, 1e9, {0.8, 0.1, 0.06, 0.04}},        {250, 1e-10, {0.8, 0.1, 0.06, 0.04}},
                      {250, 20, {0.8, 0.1, 0.06, 1e-320}}};
  ASSERT_TRUE(load_example("examples/natural_gas_srk.dat", nc));
  size_t at = 0, summary = 0;
  for (size_t p = 0; p < std::size(rows); ++p) {
    SCOPED_TRACE("point " + std::to_string(p + 1));
    const Row& row = rows[p];
    int32_t nfas = 0, type[5], iretc = -9;
    double beta[5], x[20];
    ISOSPLIT(&nc, &row.T, &row.P, row.z, &nfas, beta, x, type, &iretc);
    if (iretc != 0) nfas = 0;
    while (at < lines.size() && !contains(lines[at], "T(K)=")) ++at;
    ASSERT_LT(at + 6 + 4, lines.size());
    const std::vector<std::string> head = fields_of(lines[at]);
    ASSERT_EQ(head.size(), 4u) << lines[at];
    EXPECT_EQ(head[0], "T(K)=");
    EXPECT_TRUE(reads_back(head[1], row.T));
    EXPECT_EQ(head[2], "P(bar)=");
    EXPECT_TRUE(reads_back(head[3], row.P));
    const std::vector<std::string> amounts = fields_of(lines[at + 4]), z = fields_of(lines[at + 5]);
    ASSERT_EQ(amounts.size(), 3u + nfas) << lines[at + 4];
    ASSERT_EQ(z.size(), 3u + nfas) << lines[at + 5];
    for (int k = 0; k < nfas; ++k) {
      EXPECT_TRUE(reads_back(amounts[3 + static_cast<size_t>(k)], beta[k])) << lines[at + 4];
    }
    for (int i = 0; i < nc; ++i) {
      const std::vector<std::string> comp = fields_of(lines[at + 7 + static_cast<size_t>(i)]);
      ASSERT_EQ(comp.size(), 3u + nfas) << lines[at + 7 + static_cast<size_t>(i)];
      EXPECT_EQ(comp[0], "Comp");
      EXPECT_TRUE(reads_back(comp[2], row.z[i]));
      for (int k = 0; k < nfas; ++k) EXPECT_TRUE(reads_back(comp[3 + static_cast<size_t>(k)], x[i + 4 * k]));
    }
    // The ln fugacities: one number a phase.
    size_t lnf = at;
    while (lnf < lines.size() && !contains(lines[lnf], "logarithm of Fugacity")) ++lnf;
    ASSERT_LT(lnf + 2 + 4, lines.size());
    for (int i = 0; i < nc; ++i) {
      const std::vector<std::string> comp = fields_of(lines[lnf + 2 + static_cast<size_t>(i)]);
      ASSERT_EQ(comp.size(), 3u + nfas) << lines[lnf + 2 + static_cast<size_t>(i)];
      double v = 0;
      for (size_t k = 2; k < comp.size(); ++k) EXPECT_TRUE(read_number(comp[k], v)) << comp[k];
    }
    // The summary row: the point, T, P, the feed and the phase compositions.
    if (summary == 0) {
      while (summary < lines.size() && !contains(lines[summary], "Feed(1)")) ++summary;
      ASSERT_LT(summary + std::size(rows), lines.size());
      const std::vector<std::string> title = fields_of(lines[summary]);
      ASSERT_GE(title.size(), 7u);
      EXPECT_EQ(title[6], "Feed(4)");
    }
    const std::vector<std::string> s = fields_of(lines[summary + 1 + p]);
    ASSERT_EQ(s.size(), 3u + 4u + 4u * static_cast<size_t>(nfas)) << lines[summary + 1 + p];
    EXPECT_EQ(s[0], std::to_string(p + 1));
    EXPECT_TRUE(reads_back(s[1], row.T));
    EXPECT_TRUE(reads_back(s[2], row.P));
    for (int i = 0; i < nc; ++i) EXPECT_TRUE(reads_back(s[3 + static_cast<size_t>(i)], row.z[i]));
    for (int k = 0; k < nfas * nc; ++k) EXPECT_TRUE(reads_back(s[7 + static_cast<size_t>(k)], x[k]));
    ++at;
  }
}

// A state of 1e9 K, far beyond any field's width: the row has as many
// fields as its heading, each the property FUGACITY gives at that state.
TEST_F(ReportFields, PropertyRowAtOneBillionKelvinHasTheHeadingsColumns) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/natural_gas_srk.dat", nc));
  const std::string job = copy_job("properties_huge_t.job");
  int32_t ierr = 99;
  PHASEPROPSWRAPPER(job.c_str(), &nc, &ierr, static_cast<int32_t>(job.size()));
  EXPECT_EQ(ierr, 0);
  const std::vector<std::string> lines = lines_of(read_file("properties_huge_t.out"));
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> title = fields_of(lines[2]), row = fields_of(lines[3]);
  ASSERT_EQ(title.size(), 33u);
  ASSERT_EQ(row.size(), title.size()) << lines[3];

  ASSERT_TRUE(load_example("examples/natural_gas_srk.dat", nc));
  const double T = 1e9, P = 10, n[4] = {1, 1, 1, 1};
  int32_t job_code = 6, reqph = 0, retroot = 0;
  double Z = 0, lnphi[4], dT[4], dP[4], dn[16], aux[16];
  FUGACITY(&nc, &job_code, &reqph, &retroot, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
  ASSERT_NE(retroot, 0);
  std::vector<double> want = {T, P, 4 * 83.14462159275439 * Z * T / P, aux[10], aux[12], aux[13],
                              aux[0], aux[1], aux[2], aux[3], aux[4]};
  for (const double* v : {lnphi, dT, dP})
    for (int i = 0; i < 4; ++i) want.push_back(v[i]);
  for (int i = 0; i < 4; ++i)
    for (int j = i; j < 4; ++j) want.push_back(dn[i + 4 * j]);
  ASSERT_EQ(want.size(), row.size());
  for (size_t c = 0; c < row.size(); ++c) EXPECT_TRUE(reads_back(row[c], want[c])) << title[c];
}

// Property rows with a number the job cannot compute: a state with no
// result (1e-300 bar, where a gas's dP/dV underflows; a volume below the
// co-volume in the T, V mode) and one whose speed of sound overflowed to
// infinity (1e300 K). Each such row ends with a remark that says why, beside
// NaN in the numbers' places; no row prints an infinity. Before, the rows
// held NaN or "Infinity" without a word, under status 0.
TEST_F(ReportFields, APropertyRowWithANumberItCannotComputeSaysSo) {
  struct Row {
    const char* what;
    int mode;  // 1 T and P, 0 T and V (cm3)
    double T, PV;
  };
  const Row rows[] = {
      {"a gas at 1e-300 bar", 1, 300.0, 1e-300},
      {"a speed of sound beyond doubles", 1, 1e300, 1.0},
      {"a volume below the co-volume", 0, 300.0, 1e-3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int32_t nc = 0;
    ASSERT_TRUE(load_example("examples/natural_gas_srk.dat", nc));
    std::ostringstream job;
    job.precision(17);
    job << "properties\nrow.out\nmode\n" << r.mode << "\nunit\n" << (r.mode == 1 ? 1 : 0) << "\nnumber\n1\nhead\n"
        << r.T << " " << r.PV << " 0.8 0.1 0.06 0.04\n";
    write_text("row.job", job.str());
    int32_t ierr = 99;
    PHASEPROPSWRAPPER("row.job", &nc, &ierr, 7);
    EXPECT_EQ(ierr, 0);
    const std::vector<std::string> lines = lines_of(read_file("row.out"));
    ASSERT_EQ(lines.size(), 4u);
    const std::string& line = lines[3];
    EXPECT_FALSE(contains(line, "Infinity")) << line;
    if (!contains(line, "NaN")) continue;
    EXPECT_TRUE(contains(line, "  (no result at this state: ") || contains(line, "  (NaN: ")) << line;
  }
}

// Feeds of 1e8 mol and more, wider than their fields: each row splits into
// the heading's columns, the amounts and the bubble temperature of the
// export.
TEST_F(ReportFields, SaturationRowsOfLargeAmountsSplitIntoTheHeadingsColumns) {
  int32_t nc = 0;
  ASSERT_TRUE(load_example("examples/natural_gas_srk.dat", nc));
  const std::string job = copy_job("saturation_large_amounts.job");
  int32_t ierr = 99;
  SATURATIONWRAPPER(job.c_str(), &nc, &ierr, static_cast<int32_t>(job.size()));
  EXPECT_EQ(ierr, 0);
  const std::vector<std::string> lines = lines_of(read_file("saturation_large_amounts.out"));
  size_t at = 0;
  while (at < lines.size() && !contains(lines[at], "Comp(1)")) ++at;
  ASSERT_LT(at + 3, lines.size());
  const std::vector<std::string> title = fields_of(lines[at]);
  ASSERT_EQ(title.size(), 6u);

  ASSERT_TRUE(load_example("examples/natural_gas_srk.dat", nc));
  const double amounts[3][4] = {{8e8, 1e8, 6e7, 4e7}, {0.8, 0.1, 0.06, 0.04}, {8e9, 1e9, 6e8, 4e8}};
  const double measured[3] = {0, 0, 171.7};
  for (size_t k = 0; k < 3; ++k) {
    const std::vector<std::string> row = fields_of(lines[at + 1 + k]);
    ASSERT_EQ(row.size(), title.size()) << lines[at + 1 + k];
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(reads_back(row[i], amounts[k][i]));
    if (measured[k] > 0) {
      EXPECT_TRUE(reads_back(row[4], measured[k]));
    } else {
      EXPECT_EQ(row[4], "------");
    }
    double T = measured[k], P = 20, lnK[4];
    int32_t status = -9;
    BUBBLEPOINTTEMPERATURE(&nc, &T, &P, amounts[k], &status, lnK);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(reads_back(row[5], T));
  }
}

}  // namespace
}  // namespace valdrin::testing
