// Loading a flash (or stability test) into the flash state, and the
// evaluation of its phases through the property dispatch.
#pragma once

#include <cstdint>

namespace valdrin::flash {

// Status of flash_initialise and phase_properties.
inline constexpr int EVAL_OK = 0;
inline constexpr int EVAL_NO_ROOT = -1;     // the dispatch found no root (retroot 0) for a phase or the feed
inline constexpr int EVAL_CAPACITY = -2;    // more components than the flash storage holds, or none

// Stores T, P and nc, normalises the feed z (nc amounts, full order), builds
// the reduced set (normalised amounts above 1e-16) with its maps and
// component kinds, evaluates the feed (ln phi only; liquid root when
// ispecialcomps >= 1 and an ion is present) and returns its total amount, its
// compressibility factor and feed_gibbs = sum z_i (ln z_i + ln phi_i).
// start -1: one phase (the feed); 0: two phases equal to the feed; any other
// value: the nfas phases of beta and x (nc x 5, leading dimension nc) given.
// Every array of the flash state is in reduced order afterwards. Returns
// EVAL_CAPACITY (nothing done) when nc is not within 1..flash_capacity, and
// EVAL_NO_ROOT when the feed could not be evaluated (the state is then built
// all the same, feed_zfactor is NaN).
int flash_initialise(int start, double T, double P, int nc, const double* z, int32_t& nfas, double* beta,
                     double* x, double& feed_total, double& feed_zfactor, double& feed_gibbs);

// Evaluates the np phases of x (ncr x 5, leading dimension ncr): per phase
// the derivative flag, option and requested root (forced to the liquid root
// when ispecialcomps >= 1 and the phase holds an ion above 1e-16). ncr is
// either the reduced count (compositions in reduced order, evaluated through
// the full set when components were dropped) or flash_nc (full order).
// Writes lnphi (ncr x 5), dlnphidn (ncr x ncr per phase, where asked),
// zfactor and retroot per phase. Returns EVAL_OK when every phase has a root,
// EVAL_NO_ROOT when some phase has retroot 0 (its outputs are NaN), and
// EVAL_CAPACITY (nothing evaluated) for a count the storage cannot hold.
int phase_properties(const int32_t* deriv, const int32_t* option, const int32_t* reqph, int32_t* retroot, double T,
                     double P, double* zfactor, int ncr, int np, const double* x, double* lnphi, double* dlnphidn);

// The diagnostic phase table (amounts, compressibility factors, compositions,
// ln phi and its composition derivatives) on flash_print_unit.
void print_phases(int nc, int np, const double* beta, const double* zfactor, const double* x, const double* lnphi,
                  const double* dlnphidn);

}  // namespace valdrin::flash
