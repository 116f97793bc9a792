// Following the saturation curve of a feed by continuation, from a converged
// point of the curve to the point at which ln T or ln P takes a given value.
//
// The bubble and dew solvers start from Wilson K-factors, which near the
// critical point of the mixture (and near the cricondentherm of a dew curve)
// lead their iterations to the trivial solution or to no point at all. From
// a point of the same curve further away, where they do converge, the curve
// itself leads to the point asked for: each step predicts along the tangent
// of the curve and corrects with the Newton refinement, with the variable
// that moves fastest held fixed (a ln K close to the critical point, which
// keeps the corrector away from the trivial solution, which has every ln K
// zero; ln T or ln P elsewhere). Extrema of T and P along the curve are
// passed like any other point, so the curve is followed to its end at the
// critical point, where the point changes kind.
#pragma once

namespace valdrin::saturation {

// Follows the curve of the feed z (nc amounts, any positive scale) at the
// vapour fraction beta (0: bubble points, the feed is the liquid; 1: dew
// points, the feed is the vapour) from the converged point X (nc + 2: ln K,
// ln T [K], ln P [bar]) to the point at which X(k) = target, k = nc + 1
// (ln T) or nc + 2 (ln P), heading first towards the target.
// guess: null, or the ln of the value expected there of the other of ln T
// and ln P; without it the first crossing of the target is taken, with it
// the crossing nearest to it (the curve may cross the target twice, as a
// dew curve does a temperature between the critical temperature and the
// cricondentherm).
// status on return:
//   SATURATION_OK: X holds the point, both phases on their own root kind
//     with the liquid the denser;
//   SATURATION_TRIVIAL: the curve reached its critical point without
//     crossing the target: no point of this kind lies there;
//   SATURATION_NOT_FOUND: the curve could not be followed (the steps
//     collapsed, the step budget ran out, or the evaluations failed);
//     X is then the last point reached.
void follow_saturation_curve(int nc, const double* z, double beta, int k, double target, const double* guess,
                             double* X, int& status);

}  // namespace valdrin::saturation
