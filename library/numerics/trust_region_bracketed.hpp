// A simpler trust-region solver on the unpivoted symmetric factorisation,
// and the model routines beside it.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Minimises g.d + 0.5 d^T H d subject to |d| <= delta by a Newton iteration on
// the multiplier lambda of (H + lambda I) p = -g, kept inside a bracket
// [low, high] by bisection (high = -1 while no upper end is known). A is work
// storage (n x n) that receives H + lambda I and its factor in the layout of
// symmetric_factor_solve; definiteness is read from the signs of the pivots.
// Stops: interior (lambda < 1e-30, |p| < delta, no negative pivot), boundary
// (|0.5 (|p|^2 / delta^2 - 1)| < rtol), or after itmax iterations (iter =
// itmax + 1; lambda then holds the multiplier prepared for the next
// iteration). d, dnorm: the step of the last iteration; m its model value
// (for the d passed when itmax < 1). No hard-case treatment. A zero pivot
// of finite data (H + lambda I singular: H semidefinite at lambda = 0, or
// lambda at minus an eigenvalue) raises lambda like an indefinite matrix.
// info: 0, or -2 when the factorisation failed (H, g, delta or lambda not
// finite, a non-finite pivot, or no iteration that factorised): then d is
// not a step to take. `unused` is not read.
void trust_region_step_bracketed(int n, CMat H, Mat A, CVec g, double delta, int itmax, double rtol, double unused,
                                 double& lambda, Vec d, double& m, double& dnorm, int& info, int& iter);

// m = g.d + 0.5 d^T H d (H holding both triangles); 0 when n < 1.
void quadratic_model_value(int n, CMat H, CVec g, CVec d, double& m);

// The two points where p + tau z meets the sphere |x| = delta; returns in x
// and tau the one with the lower model value (tau of the larger root on a
// tie). Needs n >= 1, z not 0 and |p| < delta (otherwise tau and x may be
// NaN). No allocation for n <= kStackOrder (see scratch.hpp).
void trust_region_boundary_point(int n, CVec p, CVec z, double delta, CMat H, CVec g, double& tau, Vec x);

}  // namespace valdrin::numerics
