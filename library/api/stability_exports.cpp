// The stability-test exports. Each checks its pointer arguments, the package
// and the caller's composition length before it reads or writes the caller's
// arrays, writes every output it owns on every call (nothing through a null
// argument, and nothing at all when the status's own argument is null), and
// runs through the guard (export_guard.hpp).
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
// A point that is accepted but run no times (nrep below 1) keeps info 0 instead of this value.
constexpr int32_t INFO_NOT_TESTED = -99;

// Outputs of a call that could not be made; TrialComp only when its length is known to be right.
void refuse(int32_t volume_flag, double* P, int32_t nphase, double* phase_values, double* trial, int nc, double* zy,
            double* tm, int32_t* status, int32_t* info, int32_t failure = stability::STABILITY_FAILED) {
  if (!status) return;
  *status = failure;
  if (info) *info = 0;
  if (tm) *tm = kNaN;
  if (zy) *zy = kNaN;
  // The form decides which argument is an output. In the volume form phase_values holds the
  // caller's volumes and is left alone, so only P is marked; otherwise P is input and the phase
  // values are marked. nphase sizes that write, so a count outside 1..MAX_PHASES writes nothing.
  if (volume_flag >= 1) {
    if (P) *P = kNaN;
  } else if (phase_values && nphase >= 1 && nphase <= flash::MAX_PHASES) {
    for (int k = 0; k < nphase; ++k) phase_values[k] = kNaN;
  }
  // Callers pass null here when nc is not known to be the package's length, since nc is the only
  // bound on this loop.
  if (trial)
    for (int i = 0; i < nc; ++i) trial[i] = kNaN;
}

// The info of the points of a timing call that could not be made.
void refuse_points(const int32_t* npts, int32_t* info, int32_t value) {
  if (npts && info)
    for (int i = 0; i < *npts; ++i) info[i] = value;
}

// Runs on both the normal and the failure path of TANGENTCHECK. The unit number doubles as the
// open flag, so the call does nothing when no trace is open, and the reset to -1 makes a repeated
// call do nothing.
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
        if (api::argument_missing("TANGENTCHECK", {{volume_flag, "volume_flag"},
                                                   {nc, "nc"},
                                                   {T, "T"},
                                                   {P, "P"},
                                                   {nphase, "nphase"},
                                                   {PhaseFrac, "PhaseFrac"},
                                                   {PhaseComp, "PhaseComp"},
                                                   {phase_values, "phase_values"},
                                                   {TrialComp, "TrialComp"},
                                                   {zy, "zy"},
                                                   {tm, "tm"},
                                                   {status, "status"},
                                                   {info, "info"}})) {
          // Without the form, neither P nor the phase values are known to be outputs.
          const bool known = volume_flag && nphase;
          refuse(known ? *volume_flag : 0, known ? P : nullptr, known ? *nphase : 0, phase_values,
                 nc && api::count_agrees(*nc) ? TrialComp : nullptr, nc ? *nc : 0, zy, tm, status, info);
          return;
        }
        if (!api::package_accepts("TANGENTCHECK", *nc)) {
          refuse(*volume_flag, P, *nphase, phase_values, nullptr, 0, zy, tm, status, info);
          return;
        }
        if (frame::trace_level > 0) {
          // The unit is recorded before the file is opened, so that an exception from the opening,
          // or later from the test, still finds it set and close_trace can act on it. Mode "a"
          // keeps the text of earlier calls, and the blank line sets this call apart from them.
          flash::flash_print_unit = frame::UNIT_TRACE;
          frame::open_unit(frame::UNIT_TRACE, "tangent_trace.dat", "a");
          frame::write_line(frame::UNIT_TRACE, "");
        }
        // The test reports into locals; the caller's status and info are written only once it has
        // returned.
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
        // The argument check itself runs inside the guard, so this handler cannot take any pointer
        // as good and repeats the null tests before it reads the form, nphase or nc.
        close_trace();
        const bool known = volume_flag && nphase;
        refuse(known ? *volume_flag : 0, known ? P : nullptr, known ? *nphase : 0, phase_values,
               nc && api::count_agrees(*nc) ? TrialComp : nullptr, nc ? *nc : 0, zy, tm, status, info,
               api::INTERNAL_FAILURE);
      });
}

void TANGENTCHECK_TIMING(const int32_t* volume_flag, const int32_t* nrep, const int32_t* npts, const double* T,
                         double* P, const int32_t* nc, const int32_t* nphase, const double* PhaseFrac,
                         const double* PhaseComp, const double* phase_values, int32_t* info, double* elapsed) {
  const auto start = std::chrono::steady_clock::now();
  // Cleared when an argument is missing. The last statement then leaves elapsed alone, as it may
  // be the null one.
  bool given = true;
  api::guarded(
      "TANGENTCHECK_TIMING",
      [&] {
        // The arrays of no points may be null.
        const bool points = npts && *npts > 0;
        // The optional third field says whether the argument is needed. With npts null, points is
        // false, so the arrays sized by it are not demanded.
        if (api::argument_missing("TANGENTCHECK_TIMING", {{volume_flag, "volume_flag"},
                                                          {nrep, "nrep"},
                                                          {npts, "npts"},
                                                          {T, "T", points},
                                                          {P, "P", points},
                                                          {nc, "nc"},
                                                          {nphase, "nphase"},
                                                          {PhaseFrac, "PhaseFrac"},
                                                          {PhaseComp, "PhaseComp"},
                                                          {phase_values, "phase_values", points},
                                                          {info, "info", points},
                                                          {elapsed, "elapsed"}})) {
          given = false;
          refuse_points(npts, info, INFO_NOT_TESTED);
          return;
        }
        // Decided once, as nc and nphase are the same for every point. The upper bound on nphase
        // keeps the copy below within the fixed-size values array. A refused call still runs the
        // loop, to mark each info entry.
        const bool ok =
            api::package_accepts("TANGENTCHECK_TIMING", *nc) && *nphase >= 1 && *nphase <= flash::MAX_PHASES;
        for (int i = 0; i < *npts; ++i) {
          info[i] = ok ? 0 : INFO_NOT_TESTED;
          if (!ok) continue;
          double values[flash::MAX_PHASES];
          for (int r = 0; r < *nrep; ++r) {
            // Each repetition needs a fresh copy, because the pressure form overwrites the phase
            // values it is given. Column i starts at i * nphase: with nphase 2, phase k = 1 of
            // point i = 3 is entry 1 + 3 * 2 = 7.
            for (int k = 0; k < *nphase; ++k) values[k] = phase_values[k + i * *nphase];
            double Pi = P[i], z = 0.0, t = 0.0;
            int st = 0, inf = 0;
            stability::StabilityContext ctx = flash::stability_context(
                flash::flash_options, T[i], stability::given_phases_context_pressure(*volume_flag, Pi));
            // The trial composition goes to a shared work array and is not returned, so each run
            // overwrites the one before.
            stability::stability_test_entry(ctx, *volume_flag, *nc, Pi, *nphase, PhaseFrac, PhaseComp, values,
                                            stability::stability_work.timing_trial.data(), z, t, st, inf);
            // Only the volume form returns a pressure. A later repetition at this point reads it
            // back as its starting Pi, while in the pressure form P[i] keeps the caller's value.
            if (*volume_flag > 0) P[i] = Pi;
            // Overwritten by each repetition, so the last run decides. A failed test gives -99
            // whatever exit code its minimiser left.
            info[i] = st == stability::STABILITY_FAILED ? INFO_NOT_TESTED : inf;
          }
        }
      },
      [&] { refuse_points(npts, info, api::INTERNAL_FAILURE); });
  if (given) *elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // extern "C"
