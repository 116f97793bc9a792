// The fugacity evaluation of the stability test and the flash, with reuse
// of evaluations already made in the same calculation.
//
// A flash evaluates some compositions more than once at its T and P: the
// feed (loaded, then tested as the first phase set, then met again when two
// phases merge back into it), the phases a split ends on (tested at once by
// the stability test that follows), a line-search point evaluated again.
// Each evaluation is kept in the work storage with its key; a later call
// with the same count, T, P, root request and amounts (the same bits) and a
// job level at or below the kept one copies the kept results instead of
// calling the model. The copy is what the call would have returned: the
// model is a function of exactly that key, and ln phi and Z of a call with
// composition derivatives are those of the call without.
//
// Nothing is reused when a call's result may depend on more than its key:
// under a density warm start (where the compressibility factor passed in
// and the option steer the density search), a test model in place of the
// family, or the property trace (which records every call). Failed
// evaluations are not kept.
#pragma once

#include <cstdint>

#include "frame/fugacity_dispatch.hpp"
#include "stability_context.hpp"

namespace valdrin::stability {

// How a call uses the kept evaluations: KEEP looks them up and keeps a new
// result in turn, KEEP_FEED keeps it in the feed's slot (load_feed), DIRECT
// calls the model and keeps nothing (iterates that are never met again, so
// that they do not push out what may be).
enum EvaluationUse { KEEP, KEEP_FEED, DIRECT };

// evaluate_fugacity with KEEP or KEEP_FEED.
void evaluate_fugacity_kept(StabilityContext& ctx, int deriv, int reqph, int option, int nc, double pressure,
                            const double* n, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn,
                            EvaluationUse use);

// frame::eos_fugacity_lite (derivative flag, root request, option, count,
// the context's T, pressure, amounts; retroot, Z, ln phi and, with
// deriv != 0, dlnphidn out) through the kept evaluations of the context. The
// pressure [bar] is the context's P, or for a trial of the volume form of the
// stability test the pressure that trial is evaluated at. A DIRECT call goes
// straight to the model.
inline void evaluate_fugacity(StabilityContext& ctx, int deriv, int reqph, int option, int nc, double pressure,
                              const double* n, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn,
                              EvaluationUse use = KEEP) {
  if (use == DIRECT)
    frame::eos_fugacity_lite(deriv, reqph, option, nc, ctx.T, pressure, n, retroot, Z, lnphi, dlnphidn);
  else
    evaluate_fugacity_kept(ctx, deriv, reqph, option, nc, pressure, n, retroot, Z, lnphi, dlnphidn, use);
}

// The first evaluation of a trial start on root reqph (1 or -1; 0 evaluates
// as evaluate_fugacity) at the amounts n (nc, the package's count), no
// derivatives. The starts of one calculation repeat: the pure components
// and the starts made from the given phases in every test of a flash, and
// a start on both roots in turn. Each start evaluated is kept (at the
// context's T and the given pressure) and found again by its amounts'
// bits. kind_only: retroot 1 with Z and ln phi where the root of the kind
// asked for exists, 0 otherwise, without the fall-back to the other kind;
// otherwise what evaluate_fugacity returns. twin: the other root of the
// same amounts is evaluated with it and kept for the start that follows.
void evaluate_start(StabilityContext& ctx, int reqph, int nc, double pressure, const double* n, bool kind_only,
                    bool twin, int32_t& retroot, double& Z, double* lnphi);

// The reduced Gibbs energy sum_i x_i (ln x_i + ln phi_i) of a composition x
// (nc components of the feed's reduced set) that is the loaded feed up to
// rounding (every |x_i - z_i| <= 1e-13 z_i), from the feed's evaluation kept
// at the context's T and P in this calculation: two phases merged back into
// one give the feed again. False (g untouched) when x is not the feed or the
// feed's evaluation is not kept; the caller then evaluates x itself.
bool feed_gibbs_energy(const StabilityContext& ctx, int nc, const double* x, double& g);

}  // namespace valdrin::stability
