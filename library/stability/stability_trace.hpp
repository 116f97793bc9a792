// Diagnostic lines of the stability routines: written to the context's print
// unit only while it is 1 or more.
#pragma once

#include <string>
#include <string_view>

#include "frame/text_channels.hpp"
#include "stability_context.hpp"

namespace valdrin::stability {

inline bool tracing(const StabilityContext& ctx) { return ctx.print_unit >= 1; }

inline void trace_line(const StabilityContext& ctx, std::string_view text) {
  if (tracing(ctx)) frame::write_line(ctx.print_unit, text);
}

// A real in free (list-directed) form: 17 significant digits in 25 columns.
std::string free_real(double value);

// " text" followed by free-form values, as one list-directed record.
std::string free_record(std::string_view text, long long count, double value);

inline std::string stars(int n) { return std::string(static_cast<size_t>(n), '*'); }

// The closing block of a minimiser: its iteration count and lowest tm, then the leaving text.
void write_trace_exit(const StabilityContext& ctx, long long iterations, double tm, std::string_view leaving);
inline void trace_exit(const StabilityContext& ctx, long long iterations, double tm, std::string_view leaving) {
  if (tracing(ctx)) write_trace_exit(ctx, iterations, tm, leaving);
}

// The line on the diagnosis file of a test at the context's T and the
// pressure P [bar] in which no trial phase has a distance: it proves
// nothing, and its phases are not called stable.
void diagnose_no_trial(const StabilityContext& ctx, double P);

}  // namespace valdrin::stability
