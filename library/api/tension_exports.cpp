// The interfacial-tension exports. Each checks its pointer arguments, the
// package and the caller's composition length before it touches the caller's
// arrays, writes every output it owns on every call (on a null argument the
// refusal, through none of the null ones, and nothing at all when ierr is
// null), and lets nothing escape as an exception.
#include <limits>
#include <string>

#include "export_guard.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/frame_state.hpp"
#include "tension/collocation.hpp"
#include "tension/tension.hpp"
#include "frame/text_channels.hpp"
#include "valdrin.h"

using namespace valdrin;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Writes through a pointer that may be null. Only the refusals for a missing argument need this,
// since elsewhere in these exports the pointers have already been checked.
void set(double* v, double value) {
  if (v) *v = value;
}

// The type of the pointer selects the overload, so a plain 0 passed for a count lands here.
void set(int32_t* v, int32_t value) {
  if (v) *v = value;
}

}  // namespace

extern "C" {

// The null check stands before the guard, not inside it, because the refusal values are then
// written straight through st, npcal and ierr. It also lets the failure handler use those pointers
// without testing them again.
void CAPILLARY(const int32_t* nc, const double* T, double* P, const double* n, double* st, const int32_t* iopt,
               const int32_t* npmax, int32_t* npcal, double* denpath, int32_t* ierr) {
  if (api::argument_missing("CAPILLARY", {{nc, "nc"},
                                          {T, "T"},
                                          {P, "P"},
                                          {n, "n"},
                                          {st, "st"},
                                          {iopt, "iopt"},
                                          {npmax, "npmax"},
                                          {npcal, "npcal"},
                                          {denpath, "denpath"},
                                          {ierr, "ierr"}})) {
    // Without ierr the caller could not learn of the refusal, so the other outputs stay untouched
    // too.
    if (!ierr) return;
    set(st, kNaN);
    set(npcal, 0);
    *ierr = tension::TENSION_BAD_INPUT;
    return;
  }
  *st = std::numeric_limits<double>::quiet_NaN();
  *npcal = 0;
  *ierr = tension::TENSION_BAD_INPUT;
  // The outputs already hold the bad-input answer at this point, so a package refusal inside the
  // guard only has to return. P and denpath are not preset: P is also an input, and the size of
  // denpath depends on an nc not yet checked.
  api::guarded(
      "CAPILLARY",
      [&] {
        // Must precede the driver, because nc sizes the caller's arrays: with nc 2 and npmax 100,
        // denpath has (2 + 1) * 100 = 300 entries.
        if (!api::package_accepts("CAPILLARY", *nc)) return;
        double value = 0.0;
        tension::surface_tension_driver(*nc, *T, *P, n, value, *iopt, *npmax, *npcal, denpath, *ierr);
        // The driver's result stays in a local until it reports success, so st remains NaN on any
        // other status. It is still NaN if the driver throws, which is why the handler resets only
        // npcal and ierr.
        if (*ierr == tension::TENSION_OK) *st = value;
      },
      [&] {
        *npcal = 0;
        *ierr = api::INTERNAL_FAILURE;
      });
}

// Follows the same order as CAPILLARY: null check, preset refusal values, then the guarded call.
// length and npts are both inputs and outputs, so neither refusal changes them.
void ST_COLLOC(const int32_t* nc, const double* T, const double* P, const double* n, const double* c_pure,
               const double* beta, double* length, const int32_t* scheme, const double* step_tol,
               const double* length_tol, double* st, double* st_gm, double* history, int32_t* npts, double* zcoord,
               double* profile, double* integrand, double* gradients, int32_t* nrec, int32_t* ierr) {
  if (api::argument_missing("ST_COLLOC", {{nc, "nc"},
                                          {T, "T"},
                                          {P, "P"},
                                          {n, "n"},
                                          {c_pure, "c_pure"},
                                          {beta, "beta"},
                                          {length, "length"},
                                          {scheme, "scheme"},
                                          {step_tol, "step_tol"},
                                          {length_tol, "length_tol"},
                                          {st, "st"},
                                          {st_gm, "st_gm"},
                                          {history, "history"},
                                          {npts, "npts"},
                                          {zcoord, "zcoord"},
                                          {profile, "profile"},
                                          {integrand, "integrand"},
                                          {gradients, "gradients"},
                                          {nrec, "nrec"},
                                          {ierr, "ierr"}})) {
    if (!ierr) return;
    set(st, kNaN);
    set(st_gm, kNaN);
    set(nrec, 0);
    *ierr = tension::COLLOC_BAD_INPUT;
    return;
  }
  *st = std::numeric_limits<double>::quiet_NaN();
  *st_gm = std::numeric_limits<double>::quiet_NaN();
  *nrec = 0;
  *ierr = tension::COLLOC_BAD_INPUT;
  // Unlike CAPILLARY, the solver is handed st and st_gm directly and may have written to them
  // before it throws, so the handler sets both back to NaN.
  api::guarded(
      "ST_COLLOC",
      [&] {
        // Returning here leaves COLLOC_BAD_INPUT in ierr. The check guards the reads of n and
        // c_pure (nc entries) and beta (nc x nc, so 9 entries for nc 3).
        if (!api::package_accepts("ST_COLLOC", *nc)) return;
        tension::st_colloc(*nc, *T, *P, n, c_pure, beta, *length, *scheme, *step_tol, *length_tol, *st, *st_gm,
                           history, *npts, zcoord, profile, integrand, gradients, *nrec, *ierr);
      },
      [&] {
        *st = std::numeric_limits<double>::quiet_NaN();
        *st_gm = std::numeric_limits<double>::quiet_NaN();
        *ierr = api::INTERNAL_FAILURE;
      });
}

// Shares the status codes of ST_COLLOC, not those of CAPILLARY. P is const here, so a bubble
// pressure found for the feed is not handed back.
void CAPILLARY_BETA(const int32_t* nc, const double* T, const double* P, const double* n, const double* beta,
                    double* st, int32_t* ierr) {
  if (api::argument_missing("CAPILLARY_BETA",
                            {{nc, "nc"}, {T, "T"}, {P, "P"}, {n, "n"}, {beta, "beta"}, {st, "st"}, {ierr, "ierr"}})) {
    if (!ierr) return;
    set(st, kNaN);
    *ierr = tension::COLLOC_BAD_INPUT;
    return;
  }
  *st = std::numeric_limits<double>::quiet_NaN();
  *ierr = tension::COLLOC_BAD_INPUT;
  // st is the only value to protect. It is NaN before the call for a refusal, and is set to NaN
  // again by the handler because capillary_beta writes to it directly.
  api::guarded(
      "CAPILLARY_BETA",
      [&] {
        if (!api::package_accepts("CAPILLARY_BETA", *nc)) return;
        tension::capillary_beta(*nc, *T, *P, n, beta, *st, *ierr);
      },
      [&] {
        *st = std::numeric_limits<double>::quiet_NaN();
        *ierr = api::INTERNAL_FAILURE;
      });
}

}  // extern "C"
