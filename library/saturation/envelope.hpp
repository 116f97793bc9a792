// The phase-envelope tracer: the curve in the T-P plane on which a
// liquid-side phase x and a vapour-side phase y coexist, y_i = K_i x_i, with
// the feed z = (1 - beta) x + beta y at a fixed vapour fraction beta; with its
// critical point, temperature and pressure extrema and the crossings of a
// fixed temperature grid (150, 152, .. 748 K) and pressure grid (10, 13, ..
// 907 bar).
//
// Variables X (nc + 3): ln K_1..ln K_nc, ln T [K], ln P [bar], beta. The curve
// is followed by Newton's method with one of X(1..nc+2) specified and a cubic
// in the change s of that variable predicting the next point.
#pragma once

#include <cstdint>

namespace valdrin::saturation {

// Traces the envelope of the feed z (nc <= 30 amounts, any positive scale)
// at vapour fraction beta (0: bubble curve, 1: dew curve), starting at
// P_start [bar] on the low-pressure side and heading towards higher
// pressure. Writes at most max_points entries T(k) [K], P(k) [bar], type(k)
// (EnvelopePointType), in trace order: the special points found between two
// converged points come before the later one. n_points: entries written.
// status: an EnvelopeStatus. beta is written back unchanged.
void envelope_tracer(int nc, double& beta, const double* z, double P_start, int max_points, int& n_points,
                     double* T, double* P, int32_t* type, int& status);

// After each converged point: turns the converged point (X, dXdS = dX/dS
// for the value S of the variable that was specified) and the previous one
// (held in cubic) into the cubic that predicts the next point, chooses the
// next specified variable spec (1..nc+2), sets step to the change of that
// variable over the last step (possibly reduced), and appends the special
// points between the two points to the trace (entries that do not fit are
// dropped). cubic: C1..C4 of variable j at cubic[4 (j-1) .. 4 (j-1) + 3],
// X_j(s) = C1 + C2 s + C3 s^2 + C4 s^3 with s = 0 at the converged point;
// all zero before the first point. dXdS is scratch afterwards.
void envelope_special_points(int& spec, int nc, const double* X, double* dXdS, double* cubic, double& step,
                             int n_grid_p, const double* grid_p, int n_grid_t, const double* grid_t, int max_points,
                             int& n_points, int32_t* type, double* T, double* P);

// Value and slope of the cubic of variable j (1-based) at s.
void envelope_cubic_value(int j, double s, const double* cubic, double& value, double& slope);

// Orders the first n entries by decreasing |s| (the later entry first among
// equal values), each type moving with its s.
void envelope_sort_special(int n, double* special_s, int32_t* special_type);

}  // namespace valdrin::saturation
