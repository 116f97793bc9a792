// The examples of the user documentation against the library: the files it
// shows are the shipped ones, its C excerpts are taken from the example
// hosts, every job kind has a documented example whose report is the one the
// job writes, the fits of the example jobs come back to the parameters their
// data were made with, the status table of a wrong composition length
// is what each routine returns, and the numbers and behaviours the
// reference states (a phase split, the envelope's grid, the columns of the
// kij report, a root not found) are the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doc_reading.hpp"
#include "api/valdrin.h"
#include "brine_packages.hpp"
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
// and set up, the job file (name) in the current directory; returns the status.
int32_t run_local_job(const std::string& kind, const std::string& package, const std::string& name) {
  const std::string pkg = source_path(package);
  int32_t nc = 0, ierr = -99;
  SETUPPPKG_FROMFILE(pkg.c_str(), &nc, &ierr, static_cast<int32_t>(pkg.size()));
  EXPECT_EQ(ierr, 0) << package;
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1) << package;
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

// The same with a shipped job file, copied into the current directory.
int32_t run_job(const std::string& kind, const std::string& package, const std::string& job) {
  const std::string name = std::filesystem::path(job).filename().string();
  std::filesystem::copy_file(source_path(job), name, std::filesystem::copy_options::overwrite_existing);
  return run_local_job(kind, package, name);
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
// both rounded to four or five digits: each fit comes back to them. The
// fitted kij the page shows is the one the library prints, to every printed
// digit (its mantissa's 16 decimals, within two units of the last).
TEST_F(DocsExamples, ExampleFitsRecoverTheParametersTheirDataWereMadeWith) {
  ASSERT_EQ(run_job("kij", "examples/methane_butane_srk.dat", "examples/kij_fit.job"), 0);
  const double kij = value_after(read_file("kij_fit.out"), " The fitted kij is ");
  EXPECT_NEAR(kij, 0.03, 2e-4);
  std::string shown;
  for (const MarkedBlock& b : marked_blocks_in_docs("report"))
    if (words_of(b.argument).at(0) == "kij") shown = b.body;
  const double page = value_after(shown, " The fitted kij is ");
  EXPECT_NEAR(page, kij, 2e-18) << "the page shows " << page;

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

// ---- numbers and behaviours the reference states ----

// The phase amounts the flash-series section quotes for a feed of the
// shipped ternary package are those of the flash, in the report's order.
TEST_F(DocsExamples, QuotedPhaseAmountsAreThoseOfTheFlash) {
  const std::string pkg = source_path("examples/water_ethanol_hexane_cpa.dat");
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(pkg.c_str(), &nc, &ierr, static_cast<int32_t>(pkg.size()));
  ASSERT_EQ(ierr, 0);
  ASSERT_EQ(nc, 3);
  const double T = 300, P = 1, z[3] = {4, 3, 3};
  int32_t nfas = 0, type[5], iretc = -9;
  double beta[5], x[15];
  ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
  ASSERT_EQ(iretc, 0);
  ASSERT_EQ(nfas, 2);
  EXPECT_EQ(type[0], 1);
  EXPECT_EQ(type[1], 1);
  EXPECT_NEAR(beta[0] + beta[1], 10.0, 1e-9) << "the amounts sum to the feed's";
  EXPECT_GT(x[2], 0.5) << "the first liquid is hexane-rich";
  EXPECT_GT(x[3], 0.5) << "the second liquid is water-rich";
  char quoted[300];
  std::snprintf(quoted, sizeof quoted,
                "4, 3 and 3 mol of water, ethanol and n-hexane (`examples/water_ethanol_hexane_cpa.dat`) at 300 K "
                "and 1 bar split into two liquids of %.3f and %.3f mol, hexane-rich and water-rich",
                beta[0], beta[1]);
  EXPECT_NE(flowing_text(doc_text("jobs.md")).find(quoted), std::string::npos) << quoted;
}

// The brine examples of exports.md, with the eCPA package of
// examples/howto_brine.c (water, methane, Na+ and Cl-, NaCl as a salt
// record: that of brine_packages, held here to the bubble pressure the
// how-to prints): the pure-water vapour trial of TANGENTCHECK, and VAPP
// against dV/dm and the apparent molar volume.
TEST_F(DocsExamples, BrineExamplesReplayWithTheHowtosPackage) {
  ASSERT_EQ(load_brine(BrineModel::ECPA, SaltForm::SALT_RECORD, true), 1);
  const int32_t nc = 3;
  const double water = 1000.0 / 18.015;
  auto fugacity = [&](double T, double P, const std::vector<double>& n, int32_t reqph, double& Z) {
    const int32_t job = 2;
    int32_t root = 0;
    std::vector<double> lnphi(3), dT(3), dP(3), dn(9), aux(16);
    FUGACITY(&nc, &job, &reqph, &root, &T, &P, n.data(), &Z, lnphi.data(), dT.data(), dP.data(), dn.data(),
             aux.data());
    EXPECT_EQ(root, 1);
    return lnphi;
  };
  {
    const double T = 373.15, z[3] = {water, 0.0, 1.0};
    double P = 0.0, lnK[3];
    int32_t ierr = -9;
    BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
    ASSERT_EQ(ierr, 0);
    char printed[120];
    std::snprintf(printed, sizeof printed, "bubble pressure of 1.0 mol/kg NaCl at 373.15 K: %.6f bar (status 0)", P);
    ASSERT_NE(doc_text("howto.md").find(printed), std::string::npos) << printed;
  }
  const std::string text = flowing_text(doc_text("exports.md"));
  {
    double T = 373.15, P = 0.9, Z = 0.0;
    const std::vector<double> brine = {water, 0.0, 1.0};
    const double tpd = fugacity(T, P, {1.0, 0.0, 0.0}, -1, Z)[0] - std::log(water / (water + 1.0)) -
                       fugacity(T, P, brine, 1, Z)[0];
    const int32_t volume_flag = 0, nphase = 1;
    const double frac = 1.0;
    double values[1], trial[3], zy = 0, tm = 0;
    int32_t status = 0, info = 0;
    TANGENTCHECK(&volume_flag, &nc, &T, &P, &nphase, &frac, brine.data(), values, trial, &zy, &tm, &status, &info);
    EXPECT_EQ(status, 2);
    EXPECT_GT(trial[0], 1.0 - 1e-12) << "the trial is pure water";
    EXPECT_NEAR(tm, 1.0 - std::exp(-tpd), 1e-8);
    char quoted[300];
    std::snprintf(quoted, sizeof quoted,
                  "A pure-water vapour trial of the eCPA brine of `examples/howto_brine.c` (1 kg of water, no "
                  "methane, 1 mol NaCl) at 373.15 K and 0.9 bar, tpd %.4f, gives tm %.4f.",
                  tpd, tm);
    EXPECT_NE(text.find(quoted), std::string::npos) << quoted;
  }
  {
    const double T = 298.15, P = 1.0, P_pa = 1e5, kg = 55.5093005604272, R = 83.1446215927544;
    double vapp[2] = {0, 0}, apparent[2] = {0, 0};
    const double molality[2] = {6.0, 0.01};
    auto volume = [&](double m) {
      double Z = 0.0;
      fugacity(T, P, {kg, 0.0, m}, 1, Z);
      return Z * (kg + m) * R * T / P;
    };
    for (int k = 0; k < 2; ++k) {
      const int32_t npts = 1, nsolutes = 2;
      const double M[2] = {0.0, molality[k]};
      double aw = 0, phi = 0, gamma[2], v[2];
      ACTIVITY(&npts, &nsolutes, &T, &P_pa, M, &aw, &phi, gamma, v);
      vapp[k] = v[1];
      apparent[k] = (volume(molality[k]) - volume(0.0)) / molality[k];
      const double h = 1e-3 * molality[k];
      EXPECT_NEAR(vapp[k], (volume(molality[k] + h) - volume(molality[k] - h)) / (2.0 * h), 1e-4) << "dV/dm";
    }
    char quoted[300];
    std::snprintf(quoted, sizeof quoted,
                  "VAPP is %.3f cm3/mol at 6 mol/kg, equal to dV/dm, while V_phi is %.3f cm3/mol; at 0.01 mol/kg "
                  "they are %.3f and %.3f.",
                  vapp[0], apparent[0], vapp[1], apparent[1]);
    EXPECT_NE(text.find(quoted), std::string::npos) << quoted;
  }
  FINISHUP();
}

struct Trace {
  std::vector<double> T, P;
};

// The envelope of the feed z on the package set up, from 1 bar on the dew side.
Trace trace_envelope(int32_t nc, std::vector<double> z) {
  double beta = 1, Pinit = 1, T[500], P[500];
  int32_t np = 0, type[500], status = -9;
  BOUNDARYTRACE(&nc, &beta, z.data(), &Pinit, &np, T, P, type, &status);
  EXPECT_TRUE(status == 0 || status == 3) << "status " << status;
  return {std::vector<double>(T, T + np), std::vector<double>(P, P + np)};
}

// A grid "first, second, ..., last" that follows a label in the text.
struct Grid {
  double first = 0, step = 0, last = 0;
};
Grid documented_grid(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  Grid g;
  double second = 0;
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at + label.size(), "%lf, %lf, ..., %lf", &g.first, &second, &g.last) != 3)
    ADD_FAILURE() << "no grid after '" << label << "'";
  g.step = second - g.first;
  return g;
}

// The values of a grid that the traces print and cross: between two printed
// points no grid value is crossed unprinted, both ends are printed, and the
// values one step beyond them are crossed without being printed.
void check_grid(const Grid& grid, const std::vector<std::vector<double>>& traces) {
  ASSERT_GT(grid.step, 0.0);
  const double tol = 1e-6 * grid.last;
  bool first_printed = false, last_printed = false, before_crossed = false, after_crossed = false;
  const double before = grid.first - grid.step, after = grid.last + grid.step;
  for (const std::vector<double>& v : traces) {
    for (size_t k = 0; k < v.size(); ++k) {
      first_printed = first_printed || std::fabs(v[k] - grid.first) <= tol;
      last_printed = last_printed || std::fabs(v[k] - grid.last) <= tol;
      if (k == 0) continue;
      const double lo = std::min(v[k - 1], v[k]) + tol, hi = std::max(v[k - 1], v[k]) - tol;
      for (double g = grid.first; g <= grid.last + tol; g += grid.step)
        EXPECT_FALSE(g > lo && g < hi) << g << " is crossed between " << v[k - 1] << " and " << v[k];
      before_crossed = before_crossed || (before > lo && before < hi);
      after_crossed = after_crossed || (after > lo && after < hi);
    }
  }
  EXPECT_TRUE(first_printed) << grid.first;
  EXPECT_TRUE(last_printed) << grid.last;
  EXPECT_TRUE(before_crossed) << before << " is not crossed: the test does not reach below the grid";
  EXPECT_TRUE(after_crossed) << after << " is not crossed: the test does not reach above the grid";
}

// The grid of the phase-envelope section against two traces: the example's
// (natural_gas_srk.dat), which goes below the first grid values, and that of
// an SRK binary of methane and a heavy species, which goes above the last
// ones. The example's points below the temperature grid are those the
// section names.
TEST_F(DocsExamples, EnvelopeGridIsTheDocumentedOne) {
  const std::string text = flowing_text(doc_text("jobs.md"));
  const Grid grid_t = documented_grid(text, "grid of the temperatures ");
  const Grid grid_p = documented_grid(text, "K and the pressures ");

  std::vector<Trace> traces;
  const std::string pkg = source_path("examples/natural_gas_srk.dat");
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(pkg.c_str(), &nc, &ierr, static_cast<int32_t>(pkg.size()));
  ASSERT_EQ(ierr, 0);
  traces.push_back(trace_envelope(nc, {0.8, 0.1, 0.06, 0.04}));
  std::vector<std::string> below;
  for (double T : traces.back().T) {
    if (T >= grid_t.first - 1e-6 * grid_t.first) continue;
    char v[32];
    std::snprintf(v, sizeof v, "%.2f", T);
    below.emplace_back(v);
  }
  ASSERT_GE(below.size(), 2u);
  std::string named;
  for (size_t k = 0; k < below.size(); ++k)
    named += (k == 0 ? "" : (k + 1 == below.size() ? " and " : ", ")) + below[k];
  EXPECT_NE(text.find("ends with " + named + " K"), std::string::npos) << named;

  reset_library_state();
  struct Entry {
    int32_t code, index;
    double value;
  };
  for (const Entry& e : {Entry{0, 0, 2}, Entry{10, 0, 2}, Entry{16, 1, 190.56}, Entry{17, 1, 45.99},
                         Entry{18, 1, 0.011}, Entry{16, 2, 900.0}, Entry{17, 2, 15.0}, Entry{18, 2, 0.8}}) {
    const int32_t n = 1;
    SETPARAMETER(&n, &e.code, &e.index, &e.value);
  }
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  traces.push_back(trace_envelope(2, {0.95, 0.05}));

  {
    SCOPED_TRACE("temperature grid");
    check_grid(grid_t, {traces[0].T, traces[1].T});
  }
  {
    SCOPED_TRACE("pressure grid");
    check_grid(grid_p, {traces[0].P, traces[1].P});
  }
}

// A row of the kij report: T, Pe, Pu and the two kinds of equilibrium.
struct KijRow {
  double T, Pe, Pu;
  std::string kind_exp, kind_cal;
};
std::vector<KijRow> kij_rows(const std::string& report) {
  std::vector<KijRow> rows;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words_of(line);
    if (w.size() < 10 || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
    rows.push_back({std::stod(w[1]), std::stod(w[2]), std::stod(w[3]), w[8], w[9]});
  }
  return rows;
}

enum class Split { SNG, VLE, LLE, OTHER };

// The kind of equilibrium ISOSPLIT finds for the binary feed (z1, 1 - z1).
Split flash_kind(double T, double P, double z1) {
  const int32_t nc = 2;
  const double z[2] = {z1, 1.0 - z1};
  int32_t nfas = 0, type[5], iretc = -9;
  double beta[5], x[10];
  ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
  EXPECT_EQ(iretc, 0) << "T " << T << " P " << P;
  if (nfas == 1) return Split::SNG;
  if (nfas != 2) return Split::OTHER;
  return type[0] == -1 && type[1] == 1 ? Split::VLE : (type[0] == 1 && type[1] == 1 ? Split::LLE : Split::OTHER);
}

// The flash pressure by the section's rule, for the kinds of point the test
// data hold: from Pe, 1.05 times for an LLE point found VLE or single-phase,
// 0.95 times for a VLE point found LLE, the 30th flash standing.
double flash_pressure(double T, double Pe, double z1, int type) {
  double P = Pe;
  const Split wanted = type == 2 ? Split::LLE : Split::VLE;
  for (int k = 1; k <= 30; ++k) {
    const Split found = flash_kind(T, P, z1);
    if (found == wanted || k == 30) return P;
    if (type == 2 && (found == Split::VLE || found == Split::SNG))
      P *= 1.05;
    else if (type == 1 && found == Split::LLE)
      P *= 0.95;
    else
      break;
  }
  ADD_FAILURE() << "a flash outcome the test data were not chosen for, at T " << T << " P " << P;
  return std::nan("");
}

// The T(K) and Pu(bar) columns of the kij report as the section's table says,
// for every objective and kind of bubble point: the example's data (VLE
// points, layout 1) and one point typed LLE, which methane and n-butane
// never form, evaluated with the package as loaded (fit 0). Bubble points
// against the saturation exports, flash pressures against ISOSPLIT.
TEST_F(DocsExamples, KijReportColumnsAreTheDocumentedOnes) {
  const std::vector<TableRow> table = marked_table(doc_text("jobs.md"), "kij-report-columns");
  ASSERT_EQ(table.size(), 4u);
  std::vector<std::string> lines;
  {
    std::istringstream in(read_file(source_path("examples/kij_fit.job")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 27u);
  ASSERT_EQ(lines[3], "1") << "the fit switch";
  ASSERT_EQ(lines[17], "8") << "the number of points";
  lines[1] = "columns.out";
  lines[3] = "0";
  lines[17] = "9";
  lines.emplace_back("  250.0    7.2050    0.05    0.9392  2");
  struct Point {
    double T, P, x1, y1;
    int type;
  };
  std::vector<Point> points;
  for (size_t k = 19; k < lines.size(); ++k) {
    std::istringstream row(lines[k]);
    Point p{};
    row >> p.T >> p.P >> p.x1 >> p.y1 >> p.type;
    points.push_back(p);
  }

  for (int objective : {0, 1}) {
    for (int bubble : {0, 1}) {
      SCOPED_TRACE("objective " + std::to_string(objective) + ", bubble points " + std::to_string(bubble));
      lines[7] = std::to_string(objective);
      lines[9] = std::to_string(bubble);
      {
        std::ofstream job("columns.job");
        for (const std::string& line : lines) job << line << '\n';
      }
      reset_library_state();
      ASSERT_EQ(run_local_job("kij", "examples/methane_butane_srk.dat", "columns.job"), 0);
      const std::vector<KijRow> rows = kij_rows(read_file("columns.out"));
      ASSERT_EQ(rows.size(), points.size());
      reset_library_state();
      load_binary();
      for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const KijRow& r = rows[i];
        SCOPED_TRACE("point " + std::to_string(i + 1));
        std::vector<const TableRow*> matching;
        for (const TableRow& row : table) {
          ASSERT_EQ(row.size(), 5u);
          const std::vector<int> o = integers_in(row[0]), b = integers_in(row[1]);
          const bool kind = row[2] == "every point" ||
                            (p.type == 2 ? row[2].find("LLE points") != std::string::npos
                                         : row[2].find("VLE points of layout 1") != std::string::npos);
          if (std::count(o.begin(), o.end(), objective) && std::count(b.begin(), b.end(), bubble) && kind)
            matching.push_back(&row);
        }
        ASSERT_EQ(matching.size(), 1u) << "rows of the table for this point";
        const TableRow& row = *matching[0];
        const int32_t nc = 2;
        const double x[2] = {p.x1, 1.0 - p.x1};
        double lnK[2];
        int32_t status = -9;

        if (row[3] == "the measured T") {
          EXPECT_NEAR(r.T, p.T, 0.0051);
        } else if (row[3] == "the bubble temperature at Pe and X1(exp)") {
          double Tb = 0;
          BUBBLEPOINTTEMPERATURE(&nc, &Tb, &p.P, x, &status, lnK);
          ASSERT_EQ(status, 0);
          EXPECT_LE(std::fabs(r.T - Tb), 0.0051) << "the export's bubble temperature to the printed digits";
          if (i + 2 == points.size()) {  // the last point of the example's data
            char quoted[200];
            std::snprintf(quoted, sizeof quoted,
                          "the example's data with fit 0 and bubble points 1 end with %.2f K, the export's %.2f K",
                          r.T, Tb);
            EXPECT_NE(flowing_text(doc_text("jobs.md")).find(quoted), std::string::npos) << quoted;
          }
        } else {
          ADD_FAILURE() << "unknown T column: " << row[3];
        }

        if (row[4] == "Pe") {
          EXPECT_EQ(r.Pu, r.Pe);
        } else if (row[4] == "the bubble pressure at T and X1(exp)") {
          double Pb = 0;
          BUBBLEPOINTPRESSURE(&nc, &p.T, &Pb, x, &status, lnK);
          ASSERT_EQ(status, 0);
          EXPECT_NEAR(r.Pu, Pb, 1.01e-6 + 1e-9 * Pb);
        } else if (row[4] == "the flash pressure") {
          const double expected = flash_pressure(p.T, p.P, 0.5 * (p.x1 + p.y1), p.type);
          EXPECT_NEAR(r.Pu, expected, 1.01e-6) << "kind found " << r.kind_cal;
        } else {
          ADD_FAILURE() << "unknown Pu column: " << row[4];
        }
      }
    }
  }
}

// FUGACITY asked for a root the state does not have (SRK: methane has only a
// vapour root at 300 K and 10 bar, n-butane only a liquid one at 250 K and
// 50 bar) returns retroot -1 with every output of the other root, as asking
// for that root gives them, not NaN, as the FUGACITY table of exports.md says.
TEST_F(DocsExamples, ARootNotFoundGivesTheOtherRootsValues) {
  EXPECT_NE(flowing_text(doc_text("exports.md"))
                .find("-1 the requested root was not found: the outputs are those of the other root"),
            std::string::npos);
  load_binary();
  struct Outputs {
    int32_t retroot = 7;
    double Z = 0, lnphi[2] = {}, dT[2] = {}, dP[2] = {}, dn[4] = {}, aux[16] = {};
  };
  const auto fugacity = [](double T, double P, const double* n, int32_t reqph) {
    const int32_t nc = 2, job = 6;
    Outputs o;
    FUGACITY(&nc, &job, &reqph, &o.retroot, &T, &P, n, &o.Z, o.lnphi, o.dT, o.dP, o.dn, o.aux);
    return o;
  };
  struct Case {
    double T, P, n[2];
    int32_t missing;
  };
  for (const Case& c : {Case{300, 10, {1, 0}, 1}, Case{250, 50, {0, 1}, -1}}) {
    SCOPED_TRACE("reqph " + std::to_string(c.missing));
    const Outputs asked = fugacity(c.T, c.P, c.n, c.missing), other = fugacity(c.T, c.P, c.n, -c.missing);
    EXPECT_EQ(asked.retroot, -1);
    EXPECT_EQ(other.retroot, 1);
    ASSERT_TRUE(std::isfinite(asked.Z));
    EXPECT_EQ(asked.Z, other.Z);
    const auto same = [](const double* a, const double* b, int n) {
      for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(std::isfinite(a[k])) << k;
        EXPECT_DOUBLE_EQ(a[k], b[k]) << k;
      }
    };
    same(asked.lnphi, other.lnphi, 2);
    same(asked.dT, other.dT, 2);
    same(asked.dP, other.dP, 2);
    same(asked.dn, other.dn, 4);
    same(asked.aux, other.aux, 9);
  }
}

// Every program output the documentation prints is what the program prints
// (numbers within two units of their last printed digit): each marked block
// names the example host and its arguments (package files of the source
// tree), and the host is run in the test's own directory.
TEST_F(DocsExamples, PrintedOutputsAreWhatTheHostsPrint) {
#ifndef VALDRIN_EXAMPLE_HOST_DIR
  GTEST_SKIP() << "the example hosts are not built";
#else
  const std::vector<MarkedBlock> blocks = marked_blocks_in_docs("output");
  ASSERT_GE(blocks.size(), 4u);
  for (const MarkedBlock& b : blocks) {
    SCOPED_TRACE(b.doc + " shows the output of " + b.argument);
    const std::vector<std::string> words = words_of(b.argument);
    ASSERT_FALSE(words.empty());
    std::string command = std::string(VALDRIN_EXAMPLE_HOST_DIR) + "/" + words[0];
    for (size_t k = 1; k < words.size(); ++k) command += " '" + source_path(words[k]) + "'";
    command += " > host_output.txt 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(compare_excerpt(b.body, read_file("host_output.txt")), "");
  }
#endif
}

}  // namespace
}  // namespace valdrin::testing
