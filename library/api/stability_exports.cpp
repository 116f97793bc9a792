// The stability-test exports. Each checks the package and the caller's
// composition length before it reads or writes the caller's arrays, writes
// every output it owns on every call, and runs through the guard
// (export_guard.hpp).
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "export_guard.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "stability/stability.hpp"
#include "stability/stability_state.hpp"
#include "frame/text_channels.hpp"
#include "valdrin.h"

using namespace valdrin;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t INFO_NOT_TESTED = -99;

// Outputs of a call that could not be made; TrialComp only when its length is known to be right.
void refuse(int32_t volume_flag, double* P, int32_t nphase, double* phase_values, double* trial, int nc, double* zy,
            double* tm, int32_t* status, int32_t* info, int32_t failure = stability::STABILITY_FAILED) {
  *status = failure;
  *info = 0;
  *tm = kNaN;
  *zy = kNaN;
  if (volume_flag >= 1)
    *P = kNaN;
  else if (nphase >= 1 && nphase <= flash::MAX_PHASES)
    for (int k = 0; k < nphase; ++k) phase_values[k] = kNaN;
  if (trial)
    for (int i = 0; i < nc; ++i) trial[i] = kNaN;
}

void close_trace() {
  if (flash::flash_print_unit > 0) {
    frame::close_unit(flash::flash_print_unit);
    flash::flash_print_unit = -1;
  }
}

}  // namespace

extern "C" {

void TANGENTCHECK(const int32_t* volume_flag, const int32_t* nc, const double* T, double* P, const int32_t* nphase,
                  const double* PhaseFrac, const double* PhaseComp, double* phase_values, double* TrialComp,
                  double* zy, double* tm, int32_t* status, int32_t* info) {
  api::guarded(
      "TANGENTCHECK",
      [&] {
        if (!api::package_accepts("TANGENTCHECK", *nc)) {
          refuse(*volume_flag, P, *nphase, phase_values, nullptr, 0, zy, tm, status, info);
          return;
        }
        if (frame::trace_level > 0) {
          flash::flash_print_unit = frame::UNIT_TRACE;
          frame::open_unit(frame::UNIT_TRACE, "tangent_trace.dat", "a");
          frame::write_line(frame::UNIT_TRACE, "");
        }
        int st = 0, inf = 0;
        // The volume form returns the pressure of the tested phase in P.
        stability::StabilityContext ctx = flash::stability_context(
            flash::flash_options, *T, stability::given_phases_context_pressure(*volume_flag, *P));
        stability::stability_test_entry(ctx, *volume_flag, *nc, *P, *nphase, PhaseFrac, PhaseComp, phase_values,
                                        TrialComp, *zy, *tm, st, inf);
        *status = st;
        *info = inf;
        close_trace();
      },
      [&] {
        close_trace();
        refuse(*volume_flag, P, *nphase, phase_values, api::count_agrees(*nc) ? TrialComp : nullptr, *nc, zy, tm,
               status, info, api::INTERNAL_FAILURE);
      });
}

void TANGENTCHECK_TIMING(const int32_t* volume_flag, const int32_t* nrep, const int32_t* npts, const double* T,
                         double* P, const int32_t* nc, const int32_t* nphase, const double* PhaseFrac,
                         const double* PhaseComp, const double* phase_values, int32_t* info, double* elapsed) {
  const auto start = std::chrono::steady_clock::now();
  api::guarded(
      "TANGENTCHECK_TIMING",
      [&] {
        const bool ok =
            api::package_accepts("TANGENTCHECK_TIMING", *nc) && *nphase >= 1 && *nphase <= flash::MAX_PHASES;
        for (int i = 0; i < *npts; ++i) {
          info[i] = ok ? 0 : INFO_NOT_TESTED;
          if (!ok) continue;
          double values[flash::MAX_PHASES];
          for (int r = 0; r < *nrep; ++r) {
            for (int k = 0; k < *nphase; ++k) values[k] = phase_values[k + i * *nphase];
            double Pi = P[i], z = 0.0, t = 0.0;
            int st = 0, inf = 0;
            stability::StabilityContext ctx = flash::stability_context(
                flash::flash_options, T[i], stability::given_phases_context_pressure(*volume_flag, Pi));
            stability::stability_test_entry(ctx, *volume_flag, *nc, Pi, *nphase, PhaseFrac, PhaseComp, values,
                                            stability::stability_work.timing_trial.data(), z, t, st, inf);
            if (*volume_flag > 0) P[i] = Pi;
            info[i] = st == stability::STABILITY_FAILED ? INFO_NOT_TESTED : inf;
          }
        }
      },
      [&] {
        for (int i = 0; i < *npts; ++i) info[i] = api::INTERNAL_FAILURE;
      });
  *elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // extern "C"
