// The flash exports. Each checks its pointer arguments, the package (ready
// for calculations) and the caller's composition length before it touches
// the caller's arrays, writes every output it owns on every call (nothing
// through a null argument, and nothing at all when the status's own argument
// is null), and runs through the guard (export_guard.hpp).
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "export_guard.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "valdrin.h"

using namespace valdrin;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Results ISOSPLIT computes and does not return, and the per-phase results
// of ISOSPLIT_TIMING (its compositions go to the flash storage).
double isosplit_zfactor[flash::MAX_PHASES];
struct TimingResult {
  int32_t nfas = 0;
  int32_t phasetype[flash::MAX_PHASES] = {};
  double zfactor[flash::MAX_PHASES] = {};
  double beta[flash::MAX_PHASES] = {};
} timing_result;

bool flash_package_matches(const char* routine, int nc) {
  if (!api::package_accepts(routine, nc)) return false;
  if (nc > flash::flash_capacity) {
    frame::diagnose(std::string(routine) + ": " + std::to_string(nc) + " components, the flash storage holds " +
                    std::to_string(flash::flash_capacity));
    return false;
  }
  return true;
}

// The outputs of a call that could not be made (status: bad input, or an
// internal failure); x only when nc is known to be right (then NaN, also
// when the package is not set up).
void refuse(int32_t* nfas, double* beta, int32_t* phasetype, double* x, int nc, int32_t* iretc, int32_t status) {
  if (!iretc) return;
  if (nfas) *nfas = 0;
  for (int k = 0; k < flash::MAX_PHASES; ++k) {
    if (beta) beta[k] = kNaN;
    if (phasetype) phasetype[k] = 0;
  }
  if (x)
    for (long e = 0; e < static_cast<long>(nc) * flash::MAX_PHASES; ++e) x[e] = kNaN;
  *iretc = status;
}

// The caller's x has the columns of the package's composition length.
bool x_fits(const int32_t* nc) { return nc && api::count_agrees(*nc); }

// The statuses of the points of a timing call that could not be made.
void refuse_points(const int32_t* npts, int32_t* iretc, int32_t status) {
  if (npts && iretc)
    for (int i = 0; i < *npts; ++i) iretc[i] = status;
}

void open_trace() {
  if (frame::trace_level <= 0) return;
  flash::flash_print_unit = frame::UNIT_TRACE;
  frame::open_unit(frame::UNIT_TRACE, "isosplit_trace.dat", "a");
  frame::property_trace_on = 1;
  frame::write_line(frame::UNIT_TRACE, "");
}

void close_trace() {
  frame::property_trace_on = 0;
  if (flash::flash_print_unit > 0) {
    frame::close_unit(flash::flash_print_unit);
    flash::flash_print_unit = -1;
  }
}

}  // namespace

extern "C" {

void ISOSPLIT(const int32_t* nc, const double* T, const double* P, const double* z, int32_t* nfas, double* beta,
              double* x, int32_t* phasetype, int32_t* iretc) {
  api::guarded(
      "ISOSPLIT",
      [&] {
        if (api::argument_missing("ISOSPLIT", {{nc, "nc"},
                                               {T, "T"},
                                               {P, "P"},
                                               {z, "z"},
                                               {nfas, "nfas"},
                                               {beta, "beta"},
                                               {x, "x"},
                                               {phasetype, "phasetype"},
                                               {iretc, "iretc"}})) {
          refuse(nfas, beta, phasetype, x_fits(nc) ? x : nullptr, nc ? *nc : 0, iretc, flash::FLASH_BAD_INPUT);
          return;
        }
        frame::eos_fugacity_lite_calls = 0;
        frame::eos_fugacity_calls = 0;
        ++frame::flash_calls;
        if (!flash_package_matches("ISOSPLIT", *nc)) {
          refuse(nfas, beta, phasetype, x_fits(nc) ? x : nullptr, *nc, iretc, flash::FLASH_BAD_INPUT);
          return;
        }
        open_trace();
        int32_t n = 0, code = 0;
        flash::flash_entry(*nc, *T, *P, z, n, phasetype, isosplit_zfactor, beta, x, code);
        *nfas = n;
        *iretc = code;
        if (flash::flash_print_unit > 0) {
          frame::write_line(flash::flash_print_unit, "");
          frame::write_line(flash::flash_print_unit, " if= " + std::to_string(frame::flash_calls) +
                                                         " ip= " + std::to_string(frame::eos_fugacity_lite_calls) +
                                                         " it= " + std::to_string(frame::eos_fugacity_calls));
          frame::write_line(flash::flash_print_unit, "");
        }
        close_trace();
      },
      [&] {
        close_trace();
        refuse(nfas, beta, phasetype, x_fits(nc) ? x : nullptr, nc ? *nc : 0, iretc, api::INTERNAL_FAILURE);
      });
}

void ISOSPLIT_TIMING(const int32_t* nrep, const int32_t* npts, const double* T, const double* P, const int32_t* nc,
                     const double* z, int32_t* iretc, double* elapsed) {
  const auto start = std::chrono::steady_clock::now();
  bool given = true;
  api::guarded(
      "ISOSPLIT_TIMING",
      [&] {
        // The arrays of no points may be null.
        const bool points = npts && *npts > 0;
        if (api::argument_missing("ISOSPLIT_TIMING", {{nrep, "nrep"},
                                                      {npts, "npts"},
                                                      {T, "T", points},
                                                      {P, "P", points},
                                                      {nc, "nc"},
                                                      {z, "z"},
                                                      {iretc, "iretc", points},
                                                      {elapsed, "elapsed"}})) {
          given = false;
          refuse_points(npts, iretc, flash::FLASH_BAD_INPUT);
          return;
        }
        const bool ok = flash_package_matches("ISOSPLIT_TIMING", *nc);
        for (int i = 0; i < *npts; ++i) {
          iretc[i] = ok ? flash::FLASH_OK : flash::FLASH_BAD_INPUT;
          if (!ok) continue;
          for (int r = 0; r < *nrep; ++r) {
            TimingResult& t = timing_result;
            int32_t code = 0;
            flash::flash_entry(*nc, T[i], P[i], z, t.nfas, t.phasetype, t.zfactor, t.beta,
                               flash::flash_work.timing_x.data(), code);
            iretc[i] = code;
          }
        }
      },
      [&] { refuse_points(npts, iretc, api::INTERNAL_FAILURE); });
  if (given) *elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // extern "C"
