// The flash job: a series of isothermal-isobaric multiphase flashes read from
// the job file, one report block per point (phases, amounts, compressibility
// factors, compositions), on request the ln fugacities of every phase and a
// summary table of all points for copying into other tools. A point the
// flash could not compute shows no phases, and its block ends with a line
// giving the flash status.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "frame/aux_slots.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "job_frame.hpp"
#include "job_runners.hpp"

namespace valdrin::jobs {

namespace {

constexpr int kPhases = flash::MAX_PHASES;

// What the report holds beyond the block of every point.
enum IsosplitReportLevel : int32_t { REPORT_BLOCKS = 0, REPORT_SUMMARY = 1, REPORT_FUGACITIES = 2 };

// Rows reserved before reading; a larger table grows as its rows are read,
// so a count that the file does not hold never sizes the storage.
constexpr int32_t kReservedRows = 4096;

// The rows of the job file, as read (pressures in bar).
struct FlashRows {
  int nc = 0;
  std::vector<double> T, P, feed;  // feed: nc x rows, column per point
  int count() const { return static_cast<int>(T.size()); }
  const double* feed_of(int p) const { return feed.data() + static_cast<size_t>(p) * static_cast<size_t>(nc); }
};

// The flash result of the current point and the storage of the ln-fugacity
// evaluations, made once per job.
struct PointResult {
  explicit PointResult(int nc)
      : z(static_cast<size_t>(nc)), x(static_cast<size_t>(nc) * kPhases), lnphi(static_cast<size_t>(nc)),
        lnf(static_cast<size_t>(nc) * kPhases), dn(static_cast<size_t>(nc) * static_cast<size_t>(nc)),
        dT(static_cast<size_t>(nc)), dP(static_cast<size_t>(nc)) {}
  std::vector<double> z;  // the feed handed to the flash
  int32_t nfas = 0, iretc = 0;
  std::array<int32_t, kPhases> type{};
  std::array<double, kPhases> zfactor{}, beta{};
  std::vector<double> x;  // nc x 5, column per phase
  std::vector<double> lnphi, lnf, dn, dT, dP;
  std::array<double, frame::AUX_SIZE> aux{};
};

// A phase amount or compressibility factor: exponent form below 0.01.
void small_or_fixed(Report& out, double v) {
  if (v < 0.01)
    out.e(v, 16, 8);
  else
    out.f(v, 16, 8);
}

void skip_message(Report& out, const char* text) {
  out.empty();
  out.a(text, 85).end();
  out.empty();
}

// Phases shown for a point: none when the flash failed, whatever it left in
// its result, so that a failed point never reads like a result.
int shown_phases(const PointResult& r) { return r.iretc == flash::FLASH_OK ? std::clamp(r.nfas, 0, kPhases) : 0; }

// The line that closes the block of a point the flash could not compute.
void failure_line(Report& out, int32_t iretc) {
  const char* what = iretc == flash::FLASH_UNCONVERGED ? " The flash did not converge (status " : " The flash failed (status ";
  out.piece(what).piece(std::to_string(iretc)).piece("): the point has no result ").end();
}

void write_block(Report& out, const PointResult& r, int nc, double T, double P) {
  const int nfas = shown_phases(r);
  out.free_nothing();
  out.free_line("*****************************");
  out.a(" T(K)=", 6).f(T, 10, 2).a("     P(bar)=", 12).f(P, 16, P < 10.0 ? 6 : 3).end();
  out.a(" Phase   numb ", 16).i(nfas, 6).end();
  out.a(" Phase  index ", 16).a("Feed", 16);
  for (int k = 1; k <= nfas; ++k) out.i(k, 16);
  out.end();
  out.a(" Phase   type ", 16).a("Z", 16);
  for (int k = 0; k < nfas; ++k) out.a(r.type[static_cast<size_t>(k)] < 0 ? "Vapor" : "Liquid", 16);
  out.end();
  out.a(" Phase amount ", 16).a("Z", 16);
  for (int k = 0; k < nfas; ++k) small_or_fixed(out, r.beta[static_cast<size_t>(k)]);
  out.end();
  out.a(" Compres Fact ", 16).a("Z", 16);
  for (int k = 0; k < nfas; ++k) small_or_fixed(out, r.zfactor[static_cast<size_t>(k)]);
  out.end();
  out.empty();
  for (int i = 0; i < nc; ++i) {
    out.a("Comp ", 13).i(i + 1, 3).f(r.z[static_cast<size_t>(i)], 16, 8);
    for (int k = 0; k < nfas; ++k) out.e(r.x[static_cast<size_t>(i + k * nc)], 16, 8);
    out.end();
  }
  if (r.iretc != flash::FLASH_OK) failure_line(out, r.iretc);
}

// ln f / P = ln x + ln phi of every component in every phase. A component
// absent from a phase has no fugacity there: its entry is minus infinity.
// A phase the model cannot evaluate gives NaN entries.
void write_fugacities(Report& out, PointResult& r, int nc, double T, double P) {
  const int nfas = shown_phases(r);
  const int32_t option = 1;
  for (int k = 0; k < nfas; ++k) {
    const size_t u = static_cast<size_t>(k);
    const double* xk = r.x.data() + u * static_cast<size_t>(nc);
    double* lnf = r.lnf.data() + u * static_cast<size_t>(nc);
    int32_t retroot = 0;
    double Z = r.zfactor[u];
    frame::eos_fugacity(6, r.type[u] < 0 ? -1 : 1, nc, T, P, xk, retroot, Z, r.lnphi.data(), r.dn.data(),
                        r.dT.data(), r.dP.data(), r.aux.data(), &option);
    for (int i = 0; i < nc; ++i) {
      const double xi = xk[i];
      if (retroot == 0)
        lnf[i] = std::numeric_limits<double>::quiet_NaN();
      else
        lnf[i] = xi > 0.0 ? std::log(xi) + r.lnphi[static_cast<size_t>(i)] : -std::numeric_limits<double>::infinity();
    }
  }
  out.free_nothing();
  out.free_line(" logarithm of Fugacity: ");
  out.free_nothing();
  for (int i = 0; i < nc; ++i) {
    out.a("Comp ", 13).i(i + 1, 3).f(r.z[static_cast<size_t>(i)], 16, 8);
    for (int k = 0; k < nfas; ++k) out.f(r.lnf[static_cast<size_t>(i + k * nc)], 16, 8);
    out.end();
  }
}

// The phase counts and compositions of every point, kept for the summary.
// A skipped point keeps the count -1 and gets no phase columns.
struct Summary {
  Summary(int nc, int points)
      : nc(nc), nfas(static_cast<size_t>(points), -1),
        x(static_cast<size_t>(nc) * kPhases * static_cast<size_t>(points)) {}
  void keep(int p, const PointResult& r) {
    nfas[static_cast<size_t>(p)] = shown_phases(r);
    std::copy(r.x.begin(), r.x.end(), x.begin() + static_cast<std::ptrdiff_t>(p) * nc * kPhases);
  }
  int nc;
  std::vector<int32_t> nfas;
  std::vector<double> x;
};

void write_summary(Report& out, const FlashRows& rows, const Summary& s) {
  const int nc = rows.nc;
  out.empty(2);
  out.a(" All the calculations results are put together for easy copying ", 65).end();
  out.empty(2);
  out.a("Point", 5).a("T(K)", 10).a("P(bar)", 16);
  for (int i = 1; i <= nc; ++i) component_title(out, "Feed(", i, nc);
  out.a("  Equilibrium phase composition from vapor(light/organic) to liquid (heavier/aqueous) ", 88).end();
  for (int p = 0; p < rows.count(); ++p) {
    const size_t u = static_cast<size_t>(p);
    out.i(p + 1, 5).f(rows.T[u], 10, 2).f(rows.P[u], 16, 6);
    const double* feed = rows.feed_of(p);
    for (int i = 0; i < nc; ++i) out.f(feed[i], 16, 8);
    const double* x = s.x.data() + u * static_cast<size_t>(nc) * kPhases;
    for (int k = 0; k < s.nfas[u]; ++k)
      for (int i = 0; i < nc; ++i) out.x(2).e(x[i + k * nc], 15, 8);
    out.end();
  }
}

void isosplit_body(JobInput& in, Report& out, int32_t& ierr, int nc) {
  const int32_t level = clamp_code(in.int_record(), REPORT_BLOCKS, REPORT_FUGACITIES);
  const double to_bar = pressure_to_bar(in.int_record());
  const int32_t points = in.count_record();
  in.skip(1);  // the heading of the table, also when it has no rows
  if (!in.ok() || !package_fits(nc, "ISOSPLITWRAPPER", out, ierr)) return;

  FlashRows rows;
  rows.nc = nc;
  const size_t reserve = static_cast<size_t>(std::clamp(points, 0, kReservedRows));
  rows.T.reserve(reserve);
  rows.P.reserve(reserve);
  rows.feed.reserve(reserve * static_cast<size_t>(nc));
  std::vector<double> row(static_cast<size_t>(nc) + 2);
  in.row_layout("T, P and one feed amount for each of the package's " + std::to_string(nc) + " components");
  for (int p = 0; p < points; ++p) {
    in.reals(row.data(), nc + 2);
    if (!in.ok()) return;
    rows.T.push_back(row[0]);
    rows.P.push_back(row[1] * to_bar);
    rows.feed.insert(rows.feed.end(), row.begin() + 2, row.end());
  }
  frame::close_unit(frame::UNIT_JOB_INPUT + static_cast<int>(frame::JOB_ISOSPLIT));

  out.free_nothing();
  PointResult r(nc);
  Summary summary(nc, level >= REPORT_SUMMARY ? rows.count() : 0);
  for (int p = 0; p < rows.count(); ++p) {
    const double T = rows.T[static_cast<size_t>(p)], P = rows.P[static_cast<size_t>(p)];
    if (T <= 0.0) {
      skip_message(out, " Temperature is not larger than 0 before calling FLASH. The point will be skipped ");
      continue;
    }
    if (P <= 0.0) {
      skip_message(out, " Pressure is not larger than 0 before calling FLASH. The point will be skipped ");
      continue;
    }
    const double* feed = rows.feed_of(p);
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) sum += feed[i];
    for (int i = 0; i < nc; ++i) r.z[static_cast<size_t>(i)] = sum <= 1e-20 ? 1.0 / nc : feed[i];
    flash::flash_entry(nc, T, P, r.z.data(), r.nfas, r.type.data(), r.zfactor.data(), r.beta.data(), r.x.data(),
                       r.iretc);
    ierr = r.iretc;
    write_block(out, r, nc, T, P);
    if (level >= REPORT_FUGACITIES) write_fugacities(out, r, nc, T, P);
    if (level >= REPORT_SUMMARY) summary.keep(p, r);
  }
  if (level >= REPORT_SUMMARY) write_summary(out, rows, summary);
}

}  // namespace

void isosplit_job(std::string_view jobfile, int nc, int32_t& ierr) {
  run_job(frame::JOB_ISOSPLIT, jobfile, ierr,
          [nc](JobInput& in, Report& out, int32_t& status) { isosplit_body(in, out, status, nc); });
}

}  // namespace valdrin::jobs
