// Loading a feed into a stability context (the component set a flash or a
// stability test works on), and the evaluation of phases through the
// property dispatch.
#pragma once

#include <cstdint>

#include "stability_context.hpp"

namespace valdrin::stability {

// Status of load_feed and phase_properties.
inline constexpr int EVAL_OK = 0;
inline constexpr int EVAL_NO_ROOT = -1;   // the dispatch found no root (retroot 0) for a phase or the feed
inline constexpr int EVAL_CAPACITY = -2;  // more components than the work storage holds, or none

// Stores nc in the context, normalises the feed z (nc amounts, full order),
// evaluates it at the context's T and P (ln phi only; liquid root when
// ispecialcomps >= 1 and an ion is present) and returns its total amount, its
// compressibility factor and feed_gibbs = sum z_i (ln z_i + ln phi_i); then
// builds the reduced set (normalised amounts above present_above: the
// flash's trace fraction 1e-16, or 0 for every component the feed holds)
// with its maps and component kinds, the feed arrays of the work storage in
// reduced order.
// Returns EVAL_CAPACITY (nothing done) when nc is not within 1..capacity, and
// EVAL_NO_ROOT when the feed could not be evaluated (the set is built all the
// same, feed_zfactor is NaN). evaluate false: the component set and the
// normalised feed alone (a test of given phases evaluates the phases, not
// their sum): feed_zfactor NaN, feed_gibbs 0 and the feed's potentials 0.
inline constexpr double FLASH_TRACE_FRACTION = 1e-16;
int load_feed(StabilityContext& ctx, int nc, const double* z, double& feed_total, double& feed_zfactor,
              double& feed_gibbs, double present_above = FLASH_TRACE_FRACTION, bool evaluate = true);

// Evaluates the np phases of x (ncr x 5, leading dimension ncr) at the
// context's T and P: per phase the derivative flag, option and requested root
// (forced to the liquid root when ispecialcomps >= 1 and the phase holds an ion
// above 1e-16). ncr is either the reduced count (compositions in reduced order,
// evaluated through the full set when components were dropped) or the context's
// nc (full order). Writes lnphi (ncr x 5), dlnphidn (ncr x ncr per phase, where
// asked), zfactor and retroot per phase. Returns EVAL_OK when every phase has a
// root, EVAL_NO_ROOT when some phase has retroot 0 (its outputs are NaN), and
// EVAL_CAPACITY (nothing evaluated) for a count the storage cannot hold.
int phase_properties(StabilityContext& ctx, const int32_t* deriv, const int32_t* option, const int32_t* reqph,
                     int32_t* retroot, double* zfactor, int ncr, int np, const double* x, double* lnphi,
                     double* dlnphidn);

// The diagnostic phase table (amounts, compressibility factors, compositions,
// ln phi and its composition derivatives) on the context's print unit.
void print_phases(const StabilityContext& ctx, int nc, int np, const double* beta, const double* zfactor,
                  const double* x, const double* lnphi, const double* dlnphidn);

}  // namespace valdrin::stability
