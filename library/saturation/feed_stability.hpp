// The check of the feed at a saturation point. A bubble or dew point of a
// feed is one only where the feed is stable at it: its own incipient phase
// lies on the feed's tangent plane, and no other phase below it. A phase
// below the plane is proof that the feed splits there (into two liquids, a
// liquid and a trace that separates, a vapour and another liquid), and the
// point is refused without further work; where the check cannot decide (the
// stability test or the flash it calls on fails), the point is refused as
// well. A failed flash is no evidence of stability.
//
// Close to the limit of stability of the feed the saturation equations also
// have a second solution: as the feed approaches its spinodal, a stationary
// point of its tangent-plane distance with zero distance merges with the
// feed itself, so K-factors all close to one at a state inside the two-phase
// region satisfy equal fugacities and the material balance. Such points are
// checked on their own (near_trivial_point_refused).
#pragma once

#include <cstdint>

#include "stability/stability_context.hpp"

namespace valdrin::saturation {

// The number of components of the feed z (nc amounts) with an amount.
inline int present_components(int nc, const double* z) {
  int present = 0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0) ++present;
  return present;
}

// True when a point with every ln K near zero is refused: the feed z (nc
// amounts, any positive scale) at T [K] and P [bar] on the root feed_reqph
// (1 liquid, -1 vapour) is proven unstable by a trial phase (the feed itself
// on its root of lower Gibbs energy, a trial of the stability test of the
// feed and, given the ln K of the point found there (nc, vapour over liquid;
// null when not), the feed moved along that ln K both ways: one evaluation
// each, ln K steps of 0.01, 0.03, 0.1 and 0.3 in its largest component) with
// a distance below -1e-8. A spurious point lies on
// the feed's limit of stability, and its ln K points along the direction in
// which the feed splits. A trial along the ln K with a distance below zero
// but not below -1e-8 (near the critical point the split lies close to the
// feed) hands the feed to the flash: refused when it splits the feed into
// two phases of real amount other than the point's own, or when the flash
// fails. False when no trial proves anything, and when the feed cannot be
// evaluated (the point's own check decides then). At most 2 + 8
// evaluations of ln phi, one stability test and one flash.
bool near_trivial_point_refused(int nc, double T, double P, const double* z, int feed_reqph,
                                const double* lnK = nullptr);

// True when the feed z (nc amounts, any positive scale) is not stable at the
// saturation point X (nc + 2: ln K vapour over liquid, ln T, ln P) found at
// T [K] and P [bar] as returned (dew: a dew point, the feed the vapour), or
// when that cannot be decided. In this order:
//  - a liquid feed whose Gibbs energy is concave among its components of
//    real amount (a pivot of its scaled Hessian below -0.01) splits by
//    itself;
//  - the stability test of the point's two phases, each on the root of its
//    role, with the trials of every stability test (its list and the
//    general trials: each component pure on both roots, each phase on its
//    other root, Wilson's estimates from each phase on both roots, blends of
//    the two phases and of each phase with each component, the liquid
//    without each of its components; no trial skipped on an estimate of its
//    distance): a trial other than the point's phases
//    (in composition, or on another root) below the plane by more than
//    1e-6 proves the feed unstable, a test that fails leaves it undecided,
//    and a trial between -1e-6 and -1e-8 hands it to the flash, which
//    refuses it when it splits the feed into phases of real amount other
//    than the point's own or fails.
// A feed with one component present is stable. The liquid's composition
// derivatives are those the refinement kept when X is the point it
// returned last, else one evaluation; a liquid that cannot be evaluated
// leaves the feed undecided.
bool feed_unstable_at_point(int nc, double T, double P, const double* z, bool dew, const double* X);

// Which trials of a test may prove a point's phases unstable
// (StabilityContext::trial_counts with its data; no rule: every trial).
struct TrialCounts {
  bool (*rule)(const stability::StabilityContext& ctx, const void* data, int nc, const double* W, double Z) = nullptr;
  const void* data = nullptr;
  bool general = true;  // the general trials too, else the test's list alone
};

// The stability test of TANGENTCHECK (with the flash's stability options,
// its second order by the trust-region minimiser: the line search can go
// back and forth between two roots of a trial) on the two phases of a point
// at T [K] and P [bar], run silently whatever the flash's print unit: the
// feed (nc mole fractions, amount 1: the reference of the plane) and the
// incipient phase (amount 1e-6), each on the root roots gives (1 liquid,
// -1 vapour), with every trial of the test (its list and the general
// trials), counted as counts says. Returns the lowest distance the test met
// among the trials it counts (also one between the threshold of code -15
// and zero), its trial in trial (nc mole fractions); +infinity where that
// trial is one of the two phases (within 1e-3 in every mole fraction, on
// its root); NaN where the test failed (a phase without a root of its kind,
// or no trial with a distance).
double other_phase_below(int nc, double T, double P, const double* feed, const double* incipient, const int32_t* roots,
                         const TrialCounts& counts, double* trial);

// Whether a feed and the phase that forms from it make a pair of the kind
// of a bubble or dew point, a vapour-liquid pair: the liquid is the denser
// phase, by its compressibility factor and, where every component present
// has a molar mass, by mass. At a bubble point the vapour that forms is
// lighter than the feed liquid, at a dew point (dew) the liquid that forms
// is denser than the feed vapour. The equations of a bubble or dew point
// also hold between two liquids, each on its root of the kind asked for: a
// liquid of n-decane out of liquid methane above methane's critical
// pressure has Z 1.3 on its only root and passes for a vapour by its Z, yet
// it is twice as dense by mass as the feed.
enum class Kind { OWN, OTHER, UNDECIDED };

// The kind of the feed z (nc amounts, any positive scale) and the incipient
// phase (nc mole fractions) at T [K] and P [bar], each on the root of its
// role (the liquid 1, the vapour -1), or on the root it has where it has no
// root of that kind: UNDECIDED when either cannot be evaluated. kept_z: the
// Z of the liquid and the vapour where they are known (no evaluation then),
// else null (one evaluation of Z each).
Kind kind_of_phases(int nc, double T, double P, const double* z, bool dew, const double* incipient,
                    const double* kept_z = nullptr);

// True when the point X (nc + 2: ln K vapour over liquid, ln T, ln P) of
// the feed z at T and P is of its kind (kind_of_phases OWN), with the Z the
// refinement kept when X is the point it returned last; false when a
// component present has no finite ln K.
bool point_of_its_kind(int nc, double T, double P, const double* z, bool dew, const double* X);

// A nearly pure feed (the sum over its components of x_i |ln K_i| below
// 0.01: its other components are traces) at the saturation point X (as
// above) lies at the saturation of its main component, where its liquid and
// vapour roots have nearly the same Gibbs energy. Exactly at the point the
// feed's own root (the liquid of a bubble point, the vapour of a dew point)
// is the lower; the point, exact to the rounding of its evaluations, may lie
// on either side of that tie, and so may the root that a calculation taking
// the root of lower Gibbs energy chooses for the feed (TANGENTCHECK, which
// then finds the feed unstable on the other root, by the traces' fugacities
// that root amplifies). Where the own root's lead is below 3e-8 (with
// 1 + |G_res/RT| as unit), the quantity solved for (ln T or ln P in X, by
// pressure) is moved by the least that gives it that lead, where that is at
// most 1e-6 and moves no ln K of the feed's composition by more than 3e-7
// (the fugacities of the point then differ by that much at most). True when
// the point stands, moved or not, and the root of lower Gibbs energy of the
// feed is its own; false when the feed's other root is the lower and the
// point cannot be moved (the feed is that phase, and unstable), or the root
// the feed's lower Gibbs energy takes is not its own. T [K] and P [bar] are
// those of X.
bool feed_root_settled(int nc, double T, double P, const double* z, bool dew, bool pressure, double* X);

// The stability test of TANGENTCHECK (with the flash's stability options)
// on the feed z (nc amounts, any positive scale) at T [K] and P [bar]: true
// when it proves the feed unstable, by a trial below the threshold of code
// -15 that is not the feed itself; trial (nc) receives its mole fractions
// and tm its distance. A test that fails proves nothing.
bool feed_unstable_by_test(int nc, double T, double P, const double* z, double* trial, double& tm);

// The state of the feed z (nc amounts, any positive scale) at T [K] and P
// [bar] against the phase it is at a saturation point of its kind (the vapour
// of a dew point, the liquid of a bubble point): FEED_OWN_PHASE when its
// root of lower Gibbs energy is of that kind and the stability test finds no
// phase below its tangent plane; FEED_OTHER_PHASE when its root of lower
// Gibbs energy is of the other kind; FEED_UNSTABLE when the test proves it
// unstable (trial, nc entries, then holds the test's trial phase as mole
// fractions); FEED_UNDECIDED when it cannot be tested. The test runs its
// trust-region second-order minimiser.
enum FeedState { FEED_UNDECIDED, FEED_OWN_PHASE, FEED_OTHER_PHASE, FEED_UNSTABLE };
FeedState feed_state(int nc, double T, double P, const double* z, bool dew, double* trial);

}  // namespace valdrin::saturation
