// The saturation job: series of bubble or dew points at a fixed temperature
// or pressure per dataset, compared with experimental values.
#include <cmath>
#include <vector>

#include "frame/run_control.hpp"
#include "job_frame.hpp"
#include "job_runners.hpp"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_solvers.hpp"

namespace valdrin::jobs {

namespace {

namespace sat = saturation;

struct KindTexts {
  const char* heading;
  int heading_width;
  int value_width, value_decimals;
  const char* unit;
  int unit_width;
  const char* measured;
  const char* calculated;
};

constexpr KindTexts kKinds[4] = {
    {" Bubble Pressure(bar) at T= ", 29, 10, 2, "(K)", 3, "Bub.P(bar)", "Cal.P(bar)"},
    {" Bubble Temperature(K) at T= ", 30, 16, 6, "(bar)", 5, "Bub.T(K)", "Cal.T(K)"},
    {" Dew Pressure(bar) at T= ", 26, 10, 2, "(K)", 3, "Dew.P(bar)", "Cal.P(bar)"},
    {" Dew Temperature(K) at T= ", 27, 10, 2, "(bar)", 5, "Dew.T(K)", "Cal.T(K)"},
};

void saturation_body(JobInput& in, Report& out, int32_t& ierr, int nc) {
  const int32_t kind = clamp_code(in.int_record(), sat::SATURATION_BUBBLE_P, sat::SATURATION_DEW_T);
  const int32_t datasets = in.count_record();
  if (!in.ok() || !package_fits(nc, "SATURATIONWRAPPER", out, ierr)) return;
  const KindTexts& texts = kKinds[kind - 1];
  const bool pressure_solved = kind == sat::SATURATION_BUBBLE_P || kind == sat::SATURATION_DEW_P;
  std::vector<double> row(static_cast<size_t>(nc + 1));
  in.row_layout("one amount for each of the package's " + std::to_string(nc) + " components, then the measured " +
                (pressure_solved ? "pressure (bar)" : "temperature (K)"));
  for (int d = 1; d <= datasets && in.ok(); ++d) {
    const double fixed = in.real_record();
    if (!in.ok()) return;
    out.a(texts.heading, texts.heading_width).f(fixed, texts.value_width, texts.value_decimals);
    out.a(texts.unit, texts.unit_width).end();
    out.empty();
    const int32_t points = in.count_record();
    if (!in.ok() || points <= 0) continue;
    for (int i = 1; i <= nc; ++i) component_title(out, "Comp(", i, nc);
    out.a(texts.measured, 16).a(texts.calculated, 16);
    out.free_nothing();
    in.skip(1);
    double deviation_sum = 0.0;
    int counted = 0;
    for (int p = 0; p < points && in.ok(); ++p) {
      in.reals(row.data(), nc + 1);
      if (!in.ok()) return;
      const double measured = row[static_cast<size_t>(nc)];
      double T = pressure_solved ? fixed : measured;
      double P = pressure_solved ? measured : fixed;
      const int32_t use_guess = measured > 0.0 ? -1 : 0;
      for (int i = 0; i < nc; ++i) out.f(row[static_cast<size_t>(i)], 16, 6);
      int status = sat::SATURATION_NOT_FOUND;
      sat::saturation_point(kind, nc, T, P, row.data(), status, &use_guess);
      const double computed = pressure_solved ? P : T;
      const bool solved = status == sat::SATURATION_OK && std::isfinite(computed);
      ierr = solved ? 0 : (status != 0 ? status : sat::SATURATION_NOT_FOUND);
      if (measured > 0.0)
        out.f(measured, 16, 8);
      else
        out.a("------", 16);
      if (solved)
        out.f(computed, 16, 8);
      else
        out.a("failed", 16);
      out.end();
      if (solved && measured > 0.0) {
        deviation_sum += 100.0 * std::abs(computed - measured) / measured;
        ++counted;
      }
    }
    if (counted > 0) {
      out.empty();
      out.a(" %AAD(failed_points_donot_account)=", 36).rounded(deviation_sum / counted, 16, 6).end();
      out.empty(2);
    }
  }
}

}  // namespace

void saturation_job(std::string_view jobfile, int nc, int32_t& ierr) {
  run_job(frame::JOB_SATURATION, jobfile, ierr,
          [nc](JobInput& in, Report& out, int32_t& status) { saturation_body(in, out, status, nc); });
}

}  // namespace valdrin::jobs
