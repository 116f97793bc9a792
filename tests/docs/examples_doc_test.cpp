// The examples of the user documentation against the library: the files it
// shows are the shipped ones, its C excerpts are taken from the example
// hosts, every job kind has a documented example whose report is the one the
// job writes, the fits of the example jobs come back to the parameters their
// data were made with, and the status table of a wrong composition length
// is what each routine returns.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "doc_reading.hpp"
#include "api/valdrin.h"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

using DocsExamples = LibraryTest;

TEST_F(DocsExamples, ShownFilesAreTheShippedOnes) {
  const std::vector<MarkedBlock> blocks = marked_blocks_in_docs("file");
  ASSERT_GE(blocks.size(), 8u);
  for (const MarkedBlock& b : blocks) {
    SCOPED_TRACE(b.doc + " shows " + b.argument);
    const std::string shipped = read_file(source_path(b.argument));
    ASSERT_FALSE(shipped.empty()) << "no such file";
    EXPECT_EQ(b.body, shipped);
  }
}

TEST_F(DocsExamples, CExcerptsAreTakenFromTheExampleHosts) {
  const std::vector<MarkedBlock> blocks = marked_blocks_in_docs("snippet");
  ASSERT_GE(blocks.size(), 4u);
  for (const MarkedBlock& b : blocks) {
    SCOPED_TRACE(b.doc + " quotes " + b.argument);
    const std::string source = read_file(source_path(b.argument));
    ASSERT_FALSE(source.empty()) << "no such file";
    EXPECT_NE(source.find(b.body), std::string::npos) << "the excerpt is not in the file:\n" << b.body;
  }
}

// Runs a job of the kind on the package, as a host runs it: the package read
// and set up, the job file in the current directory; returns the status.
int32_t run_job(const std::string& kind, const std::string& package, const std::string& job) {
  const std::string pkg = source_path(package);
  int32_t nc = 0, ierr = -99;
  SETUPPPKG_FROMFILE(pkg.c_str(), &nc, &ierr, static_cast<int32_t>(pkg.size()));
  EXPECT_EQ(ierr, 0) << package;
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1) << package;
  const std::string name = std::filesystem::path(job).filename().string();
  std::filesystem::copy_file(source_path(job), name, std::filesystem::copy_options::overwrite_existing);
  const int32_t len = static_cast<int32_t>(name.size());
  ierr = -99;
  const std::map<std::string, std::function<void()>> jobs = {
      {"flash", [&] { ISOSPLITWRAPPER(name.c_str(), &nc, &ierr, len); }},
      {"envelope", [&] { BOUNDARYTRACEWRAPPER(name.c_str(), &nc, &ierr, len); }},
      {"saturation", [&] { SATURATIONWRAPPER(name.c_str(), &nc, &ierr, len); }},
      {"properties", [&] { PHASEPROPSWRAPPER(name.c_str(), &nc, &ierr, len); }},
      {"kij", [&] { KIJREGRESS(name.c_str(), &ierr, len); }},
      {"paramest", [&] { PARAMEST(name.c_str(), &ierr, len); }},
  };
  const auto it = jobs.find(kind);
  EXPECT_NE(it, jobs.end()) << "unknown job kind " << kind;
  if (it != jobs.end()) it->second();
  return ierr;
}

// The report name of a job file: its second line.
std::string report_of(const std::string& job) {
  const std::vector<std::string> words = words_of(read_file(source_path(job)).substr(
      read_file(source_path(job)).find('\n') + 1));
  return words.empty() ? "" : words[0];
}

TEST_F(DocsExamples, EveryJobKindHasAnExampleWhoseReportIsShown) {
  std::set<std::string> kinds;
  for (const MarkedBlock& b : marked_blocks_in_docs("report")) {
    const std::vector<std::string> arg = words_of(b.argument);
    ASSERT_EQ(arg.size(), 3u) << b.doc << ": a report marker names the kind, the package and the job file";
    SCOPED_TRACE(b.doc + ": " + b.argument);
    reset_library_state();
    EXPECT_EQ(run_job(arg[0], arg[1], arg[2]), 0);
    const std::string report = read_file(report_of(arg[2]));
    ASSERT_FALSE(report.empty()) << "no report " << report_of(arg[2]);
    EXPECT_EQ(compare_excerpt(b.body, report), "");
    EXPECT_EQ(ISSETUPOK(), 0) << "a job releases the package";
    kinds.insert(arg[0]);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"flash", "envelope", "saturation", "properties", "kij", "paramest"}));
}

// The numbers after a label in a report.
double value_after(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  return at == std::string::npos ? std::nan("") : std::stod(report.substr(at + label.size()));
}

// The example data of the kij fit were made with kij = 0.03, those of the
// parameter estimation with the published PC-SAFT parameters of n-butane,
// both rounded to four or five digits: each fit comes back to them.
TEST_F(DocsExamples, ExampleFitsRecoverTheParametersTheirDataWereMadeWith) {
  ASSERT_EQ(run_job("kij", "examples/methane_butane_srk.dat", "examples/kij_fit.job"), 0);
  EXPECT_NEAR(value_after(read_file("kij_fit.out"), " The fitted kij is "), 0.03, 2e-4);

  reset_library_state();
  ASSERT_EQ(run_job("paramest", "examples/butane_pcsaft.dat", "examples/paramest.job"), 0);
  const std::string report = read_file("paramest.out");
  const std::string fitted = report.substr(report.find("Optimized parameters"));
  EXPECT_NEAR(value_after(fitted, "Segment no (chain len.)  ="), 2.3316, 2e-3 * 2.3316);
  EXPECT_NEAR(value_after(fitted, "Segment diameter (A)     ="), 3.7086, 2e-3 * 3.7086);
  EXPECT_NEAR(value_after(fitted, "Energy parameter (K)     ="), 222.88, 2e-3 * 222.88);
}

// ---- one mistake, the status each routine gives for it ----

// A set-up SRK package of two species.
void load_binary() {
  const std::string pkg = source_path("examples/methane_butane_srk.dat");
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(pkg.c_str(), &nc, &ierr, static_cast<int32_t>(pkg.size()));
  ASSERT_EQ(ierr, 0);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
}

// A saturation export called with three components; returns its status.
template <class SaturationExport>
int32_t saturation_status(SaturationExport solve) {
  const int32_t nc = 3;
  double T = 300, P = 20, z[3] = {0.3, 0.3, 0.4}, lnK[3];
  int32_t ierr = 0;
  solve(&nc, &T, &P, z, &ierr, lnK);
  return ierr;
}

// Each routine called with three components on the two-component package;
// returns its status.
const std::map<std::string, std::function<int32_t()>>& wrong_length_calls() {
  static const std::map<std::string, std::function<int32_t()>> calls = {
      {"ISOSPLIT",
       [] {
         const int32_t nc = 3;
         const double T = 300, P = 40, z[3] = {0.3, 0.3, 0.4};
         int32_t nfas = 0, type[5], iretc = 0;
         double beta[5], x[15];
         ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
         return iretc;
       }},
      {"BUBBLEPOINTPRESSURE", [] { return saturation_status(BUBBLEPOINTPRESSURE); }},
      {"DEWPOINTTEMPERATURE", [] { return saturation_status(DEWPOINTTEMPERATURE); }},
      {"BOUNDARYTRACE",
       [] {
         const int32_t nc = 3;
         double beta = 1, Pinit = 1, z[3] = {0.3, 0.3, 0.4}, T[500], P[500];
         int32_t np = 0, type[500], status = 0;
         BOUNDARYTRACE(&nc, &beta, z, &Pinit, &np, T, P, type, &status);
         return status;
       }},
      {"TANGENTCHECK",
       [] {
         const int32_t form = 0, nc = 3, nphase = 1;
         double T = 300, P = 40, frac[1] = {1}, comp[3] = {0.3, 0.3, 0.4}, zphase[1], trial[3], zy, tm;
         int32_t status = 0, info = 0;
         TANGENTCHECK(&form, &nc, &T, &P, &nphase, frac, comp, zphase, trial, &zy, &tm, &status, &info);
         return status;
       }},
      {"CAPILLARY",
       [] {
         const int32_t nc = 3, iopt = 11, npmax = 10;
         double T = 300, P = 40, n[3] = {0.3, 0.3, 0.4}, st, denpath[40];
         int32_t npcal = 0, ierr = 0;
         CAPILLARY(&nc, &T, &P, n, &st, &iopt, &npmax, &npcal, denpath, &ierr);
         return ierr;
       }},
      {"CAPILLARY_BETA",
       [] {
         const int32_t nc = 3;
         double T = 300, P = 40, n[3] = {0.3, 0.3, 0.4}, beta[9] = {}, st;
         int32_t ierr = 0;
         CAPILLARY_BETA(&nc, &T, &P, n, beta, &st, &ierr);
         return ierr;
       }},
      {"FUGACITY",
       [] {
         const int32_t nc = 3, job = 1, ph = 0;
         double T = 300, P = 40, n[3] = {0.3, 0.3, 0.4}, Z, lnphi[3], dT[3], dP[3], dn[9], aux[16];
         int32_t retroot = 7;
         FUGACITY(&nc, &job, &ph, &retroot, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
         return retroot;
       }},
      {"ISOSPLITWRAPPER",
       [] {
         const std::string job = "example_flash.job";
         std::filesystem::copy_file(source_path("examples/" + job), job,
                                    std::filesystem::copy_options::overwrite_existing);
         const int32_t nc = 3;
         int32_t ierr = 0;
         ISOSPLITWRAPPER(job.c_str(), &nc, &ierr, static_cast<int32_t>(job.size()));
         return ierr;
       }},
  };
  return calls;
}

TEST_F(DocsExamples, AWrongCompositionLengthGivesTheDocumentedStatus) {
  const std::vector<TableRow> rows = marked_table(doc_text("status-codes.md"), "wrong-length-statuses");
  ASSERT_GE(rows.size(), 5u);
  for (const TableRow& row : rows) {
    ASSERT_GE(row.size(), 2u);
    const std::vector<int> status = integers_in(row[1]);
    ASSERT_FALSE(status.empty()) << row[1];
    for (const std::string& word : words_of(row[0])) {
      std::string name;
      for (char c : word)
        if (std::isupper(static_cast<unsigned char>(c)) || c == '_') name += c;
      if (name.empty()) continue;
      SCOPED_TRACE(name);
      const auto it = wrong_length_calls().find(name);
      ASSERT_NE(it, wrong_length_calls().end()) << "no call of " << name << " in this test";
      reset_library_state();
      load_binary();
      EXPECT_EQ(it->second(), status[0]);
    }
  }
}

}  // namespace
}  // namespace valdrin::testing
