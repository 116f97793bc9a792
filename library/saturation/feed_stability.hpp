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
// amounts, any positive scale) at T [K] and P [bar], the feed of the point
// on the root feed_reqph (1 liquid, -1 vapour), is proven unstable, by a
// trial below the threshold of code -15, by the stability test of the feed
// alone or by that of the point's two phases (given the ln K of the point
// found there, nc, vapour over liquid; null when not): a spurious point lies
// on the feed's limit of stability, and its trials include the blends of
// the two phases, the direction in which the feed splits. False when no
// trial proves anything, and when a test fails (the point's own check
// decides then). Two stability tests at most.
bool near_trivial_point_refused(int nc, double T, double P, const double* z, int feed_reqph,
                                const double* lnK = nullptr);

// True when the feed z (nc amounts, any positive scale) is not stable at the
// saturation point X (nc + 2: ln K vapour over liquid, ln T, ln P) found at
// T [K] and P [bar] as returned (dew: a dew point, the feed the vapour), or
// when that cannot be decided: the stability test of the point's two
// phases, each on the root of its role, with the trials of every stability
// test (its list and the general trials: each component pure on both roots,
// each phase on its other root, Wilson's estimates from each phase on both
// roots, blends of the two phases and of each phase with each component,
// the liquid without each of its components; no trial skipped on an
// estimate of its distance), finds a trial below the threshold of code -15
// that is not one of the point's phases (by the test's own verdict), or
// fails. A feed with one component present is stable.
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
// and zero), its trial in trial (nc mole fractions); +infinity where the
// test finds that trial to be one of the two phases (its verdict of a known
// phase: the composition within the test's distance of a given phase, on
// that phase's root); NaN where the test failed (a phase without a root of
// its kind, or no trial with a distance).
// evaluated (nullable): ln phi of the feed and of the incipient phase on
// those roots at T and P (the package's nc values each) and their Z, where
// the caller has just evaluated them; the test then takes them.
struct PointEvaluations {
  const double* lnphi[2] = {nullptr, nullptr};
  double Z[2] = {0.0, 0.0};
};
double other_phase_below(int nc, double T, double P, const double* feed, const double* incipient, const int32_t* roots,
                         const TrialCounts& counts, double* trial, const PointEvaluations* evaluated = nullptr);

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

// Whether the root the model takes for the feed z (nc amounts, any positive
// scale) by its Gibbs energy at the saturation point X (as above) is the
// feed's own (the liquid of a bubble point, the vapour of a dew point; by
// Z, and so where the feed has no root of its own kind apart). A nearly
// pure feed at the saturation of its main component has liquid and vapour
// roots of nearly the same Gibbs energy: exactly at the point its own root
// is the lower, but the point, exact to the rounding of its evaluations,
// may lie on either side of that tie, and the model's choice of root with
// it (TANGENTCHECK then tests the feed on the other root and finds it
// unstable, by the traces' fugacities that root amplifies). Where the model
// takes the other root, the quantity solved for (ln T or ln P in X, by
// pressure) is moved by the least that makes the model take the feed's own
// root, where that is at most 1e-6 and leaves the ln K of the feed's
// composition on its two roots within the tolerance of the point's ln K
// equations (the point's phases are then those of the feed's composition
// and stay a point). True when the point stands, moved or not, with the
// model taking the feed's own root; false when it cannot be moved so (the
// feed at the point is the other phase). T [K] and P [bar] are those of X.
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
