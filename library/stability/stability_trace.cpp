/*
 * Formats the stability routines' numbers and text into fixed-width records and writes them as
 * trace lines, which the print unit gates, or as a diagnosis, which it does not.
 */
#include "stability_trace.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace valdrin::stability {

std::string free_real(double value) {
  // NaN is tested first because it fails value < 0 and would otherwise read as Infinity.
  if (!std::isfinite(value)) return frame::fixed_width(std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity"), 25);
  char buf[64];
  // Sixteen decimals round-trip a double; the longest result, such as -1.2345678901234567E-308,
  // takes 24 characters and so fits the 25 columns.
  std::snprintf(buf, sizeof buf, "%.16E", value);
  return frame::fixed_width(buf, 25);
}

std::string free_record(std::string_view text, long long count, double value) {
  return frame::list_directed(text) + frame::list_directed_int(static_cast<int>(count)) + free_real(value);
}

void write_trace_exit(const StabilityContext& ctx, long long iterations, double tm, std::string_view leaving) {
  // Returns before any record is built, so a direct call with tracing off costs no formatting.
  if (!tracing(ctx)) return;
  trace_line(ctx, "");
  trace_line(ctx, free_record("The iteration step and minimum tm are: ", iterations, tm));
  trace_line(ctx, stars(42));
  trace_line(ctx, leaving);
  trace_line(ctx, "");
}

void diagnose_no_trial(const StabilityContext& ctx, double P) {
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "Stability test at %.6g K and %.6g bar: no trial phase was evaluated and minimised (no trial had a "
                "root or a finite distance, or codes -13 and -14 left no minimiser to run); the test proves nothing "
                "and the phases are not called stable (status -1).",
                ctx.T, P);
  frame::diagnose(buf);
}

}  // namespace valdrin::stability
