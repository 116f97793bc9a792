// A check of a saturation point found close to the limit of stability of the
// feed. There the saturation equations have a second solution besides the
// saturation point: as the feed approaches its spinodal, a stationary point
// of its tangent-plane distance with zero distance merges with the feed
// itself, so K-factors all close to one at a state inside the two-phase
// region satisfy equal fugacities and the material balance. At such a state
// the feed is unstable; at a saturation point it is stable.
#pragma once

namespace valdrin::saturation {

// The number of components of the feed z (nc amounts) with an amount.
inline int present_components(int nc, const double* z) {
  int present = 0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0) ++present;
  return present;
}

// True when a trial phase proves the feed z (nc amounts, any positive scale)
// unstable at T [K] and P [bar] on the root feed_reqph (1 liquid, -1
// vapour): the feed itself on its root of lower Gibbs energy, or a trial
// reached by successive substitution on the tangent-plane distance from the
// Wilson vapour-like and liquid-like phases and, given the ln K of the point
// found there (nc, vapour over liquid; null when not), from the feed moved
// along that ln K both ways (one evaluation each, ln K steps of 0.03, 0.1
// and 0.3 in its largest component), with a distance below -1e-8. A
// spurious point lies on the feed's limit of stability, and its ln K points
// along the direction in which the feed splits: the two phases of the split
// lie further along it than the point's incipient phase. A trial along the
// ln K with a distance below zero but not below -1e-8 (near the critical
// point the split lies close to the feed) hands the feed to the flash: true
// when it splits the feed into two phases of real amount other than the
// point's own. False when no trial proves it (or the feed cannot be
// evaluated). At most 1 + 2 x 60 + 6 evaluations of ln phi and one flash.
bool feed_proven_unstable(int nc, double T, double P, const double* z, int feed_reqph,
                          const double* lnK = nullptr);

// True when the feed z (nc amounts, any positive scale) splits at the
// saturation point X (nc + 2: ln K vapour over liquid, ln T, ln P) found at
// T [K] and P [bar] as returned (dew: a dew point, the feed the vapour) into
// two or more phases, each more than 1e-4 of the feed, other than the
// point's own vapour and liquid (a mole fraction more than 1e-3 away, or no
// vapour): a liquid feed that splits into two liquids, a vapour from which
// another liquid drops out first. Such a point is no bubble or dew point of
// the feed. A liquid feed whose Gibbs energy is concave among its
// components of real amount (a pivot of its scaled Hessian below -0.01)
// splits by itself. Otherwise the flash decides, and it runs only where the
// point's liquid shows another phase below its tangent plane (a distance
// below -1e-6): the liquid on or inside its spinodal, or a pure-component
// liquid trial (evaluated where a regular-solution extrapolation of the
// liquid puts it below 2 or below a fifth of the component's critical
// temperature, and not 20 % above it; on its only root where it has no
// liquid root), carried by successive substitution ten passes when it
// comes within 0.3 of the plane and below half its ideal-solution value or
// when that extrapolation puts it below -1, or to its stationary point when
// the liquid is near its spinodal away from the point's critical point, or
// at a dew point whose vapour lies near a critical point of its own (an
// eigenvalue of its scaled Hessian that may lie below 0.1). A feed with one
// component present never splits. False as well when the
// point's liquid cannot be evaluated or the flash fails. The liquid's ln
// phi and composition derivatives are those the refinement kept when X is
// the point it returned last, else one evaluation.
bool feed_splits_at_point(int nc, double T, double P, const double* z, bool dew, const double* X);

}  // namespace valdrin::saturation
