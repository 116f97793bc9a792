// The saturation exports: bubble and dew points and the phase envelope.
// Each checks its pointer arguments, that the package is ready for
// calculations and that the caller's composition length is the model's
// before it touches the caller's arrays, and writes NaN into the values it
// owns when no point results (into lnK only when nc is the package's count;
// nothing through a null argument, and nothing at all when the status's own
// argument is null). Each runs through the guard (export_guard.hpp).
#include <cmath>
#include <limits>
#include <string>

#include "export_guard.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "saturation/envelope.hpp"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_options.hpp"
#include "saturation/saturation_solvers.hpp"
#include "frame/text_channels.hpp"
#include "valdrin.h"

using namespace valdrin::frame;
using namespace valdrin::api;
namespace sat = valdrin::saturation;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Room the caller provides for the envelope trace.
constexpr int kEnvelopePoints = 500;

// One saturation export of the given kind: the quantity solved for (T or P)
// starts from its value on entry when that is positive.
void saturation_export(const char* routine, int kind, int32_t nc, double& T, double& P, const double* z,
                       int32_t& ierr, double* lnK) {
  const bool pressure = kind == sat::SATURATION_BUBBLE_P || kind == sat::SATURATION_DEW_P;
  double& solved = pressure ? P : T;
  const long m = count_agrees(nc) ? nc : 0;
  guarded(
      routine,
      [&] {
        if (package_accepts(routine, nc)) {
          const int32_t use_guess = solved > 0.0 ? -1 : 0;
          const int32_t limit = sat::saturation_iteration_limit;
          int status = sat::SATURATION_NOT_FOUND;
          switch (kind) {
            case sat::SATURATION_BUBBLE_P:
              sat::bubble_pressure(nc, T, P, z, status, &use_guess, &limit, nullptr, nullptr, nullptr, lnK);
              break;
            case sat::SATURATION_DEW_P:
              sat::dew_pressure(nc, T, P, z, status, &use_guess, &limit, nullptr, nullptr, nullptr, lnK);
              break;
            case sat::SATURATION_BUBBLE_T:
              sat::bubble_temperature(nc, T, P, z, status, &use_guess, &limit, nullptr, nullptr, nullptr, lnK);
              break;
            default:
              sat::dew_temperature(nc, T, P, z, status, &use_guess, &limit, nullptr, nullptr, nullptr, lnK);
              break;
          }
          ierr = status;
          if (status == sat::SATURATION_OK && std::isfinite(solved)) return;
          if (status == sat::SATURATION_OK) ierr = sat::SATURATION_NOT_FOUND;
        } else {
          ierr = sat::SATURATION_NOT_FOUND;
        }
        solved = kNaN;
        for (long i = 0; i < m; ++i) lnK[i] = kNaN;
      },
      [&] {
        ierr = INTERNAL_FAILURE;
        solved = kNaN;
        for (long i = 0; i < m; ++i) lnK[i] = kNaN;
      });
}

// The check of a saturation export's pointer arguments: true when one is
// null, after the refusal (when ierr is given): no point, NaN in the
// quantity solved for and in lnK.
bool saturation_refused(const char* routine, const int32_t* nc, const double* T, const double* P, const double* z,
                        int32_t* ierr, double* lnK, double* solved) {
  if (!argument_missing(routine, {{nc, "nc"}, {T, "T"}, {P, "P"}, {z, "z"}, {ierr, "ierr"}, {lnK, "lnK"}}))
    return false;
  if (!ierr) return true;
  *ierr = sat::SATURATION_NOT_FOUND;
  if (solved) *solved = kNaN;
  if (nc && lnK && count_agrees(*nc))
    for (int i = 0; i < *nc; ++i) lnK[i] = kNaN;
  return true;
}

}  // namespace

extern "C" {

void BUBBLEPOINTTEMPERATURE(const int32_t* nc, double* T, const double* P, const double* z, int32_t* ierr,
                            double* lnK) {
  if (saturation_refused("BUBBLEPOINTTEMPERATURE", nc, T, P, z, ierr, lnK, T)) return;
  double p = *P;
  saturation_export("BUBBLEPOINTTEMPERATURE", sat::SATURATION_BUBBLE_T, *nc, *T, p, z, *ierr, lnK);
}

void BUBBLEPOINTPRESSURE(const int32_t* nc, const double* T, double* P, const double* z, int32_t* ierr,
                         double* lnK) {
  if (saturation_refused("BUBBLEPOINTPRESSURE", nc, T, P, z, ierr, lnK, P)) return;
  double t = *T;
  saturation_export("BUBBLEPOINTPRESSURE", sat::SATURATION_BUBBLE_P, *nc, t, *P, z, *ierr, lnK);
}

void DEWPOINTTEMPERATURE(const int32_t* nc, double* T, const double* P, const double* z, int32_t* ierr,
                         double* lnK) {
  if (saturation_refused("DEWPOINTTEMPERATURE", nc, T, P, z, ierr, lnK, T)) return;
  double p = *P;
  saturation_export("DEWPOINTTEMPERATURE", sat::SATURATION_DEW_T, *nc, *T, p, z, *ierr, lnK);
}

void DEWPOINTPRESSURE(const int32_t* nc, const double* T, double* P, const double* z, int32_t* ierr, double* lnK) {
  if (saturation_refused("DEWPOINTPRESSURE", nc, T, P, z, ierr, lnK, P)) return;
  double t = *T;
  saturation_export("DEWPOINTPRESSURE", sat::SATURATION_DEW_P, *nc, t, *P, z, *ierr, lnK);
}

void BOUNDARYTRACE(const int32_t* nc, double* beta, const double* z, const double* Pinit, int32_t* npoints,
                   double* T, double* P, int32_t* type, int32_t* status) {
  int n = 0, st = sat::ENVELOPE_REFUSED;
  bool given = true;
  guarded(
      "BOUNDARYTRACE",
      [&] {
        given = !argument_missing("BOUNDARYTRACE", {{nc, "nc"},
                                                    {beta, "beta"},
                                                    {z, "z"},
                                                    {Pinit, "Pinit"},
                                                    {npoints, "npoints"},
                                                    {T, "T"},
                                                    {P, "P"},
                                                    {type, "type"},
                                                    {status, "status"}});
        if (given && package_accepts("BOUNDARYTRACE", *nc))
          sat::envelope_tracer(*nc, *beta, z, *Pinit, kEnvelopePoints, n, T, P, type, st);
      },
      [&] {
        n = 0;
        st = INTERNAL_FAILURE;
      });
  // A refusal for a null argument writes through none (nothing at all without status).
  if (!given && !status) return;
  if (n < 0 || n > kEnvelopePoints) n = 0;
  if (npoints) *npoints = n;
  *status = st;
  for (int k = n; k < kEnvelopePoints; ++k) {
    if (T) T[k] = kNaN;
    if (P) P[k] = kNaN;
    if (type) type[k] = 0;
  }
}

}  // extern "C"
