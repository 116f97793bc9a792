// Trust-region step: minimise g.d + 0.5 d^T H d subject to |d| <= delta for
// a symmetric, possibly indefinite H (Moré-Sorensen iteration on the
// multiplier lambda of (H + lambda I) d = -g).
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Outcomes of trust_region_step (its info argument).
inline constexpr int TRUST_BOUNDARY = 1;        // |dnorm - delta| <= rtol delta
inline constexpr int TRUST_HARD_CASE = 2;       // boundary step d + tau z reaches the model reduction to rtol
inline constexpr int TRUST_SMALL_MODEL = 3;     // possible model reduction below atol
inline constexpr int TRUST_NARROW_BRACKET = 4;  // hi - lo < 0.5 rtol lo
inline constexpr int TRUST_ITERATIONS_USED = -1;  // itmax iterations without one of the above (or itmax < 1)

// H: symmetric, read from its diagonal and strict lower triangle; lambda is
// added to its diagonal for each factorisation and subtracted again, so the
// diagonal comes back equal up to rounding. L: the Cholesky factor of
// H + lambda I (its strict upper triangle is overwritten by the hard-case
// estimate). refactor: a logical (true -1, false 0, lowest bit tested); false
// on entry means L already holds the factor of H + lambda I for the lambda
// passed; on return false only when the last iteration ended with a
// successful trial factorisation. [lo, hi]: the bracket of the multiplier,
// updated. lambda: the starting multiplier on entry, on return the
// multiplier of the last positive definite iteration (0 when none was).
// d, dnorm, m: the step of that iteration (moved to the boundary in the hard
// case), its length and its model value g.d + 0.5 d^T H d; with no positive
// definite iteration d and dnorm stay as passed and m is 0.
// info: one of the TRUST_ codes. iter: the number of the stopping iteration,
// itmax + 1 when the iterations were used up, 1 when itmax < 1.
// No allocation for n <= kStackOrder (see scratch.hpp).
void trust_region_step(int n, Mat H, Mat L, CVec g, double delta, int itmax, double rtol, double atol, int& refactor,
                       double& lo, double& hi, double& lambda, Vec d, double& m, double& dnorm, int& info, int& iter);

// A bracket [lo, hi] of the trust-region multiplier from |g| / delta, the
// Gershgorin row sums and the Frobenius norm of H (which must hold both
// triangles). n < 1: lo = hi = 0.
void multiplier_bounds(int n, CMat H, CVec g, double delta, double& lo, double& hi);

// max(sqrt(lo hi), lo + theta (hi - lo)); lo + theta (hi - lo) when lo hi < 0.
double safeguard_multiplier(double lo, double hi, double theta);

}  // namespace valdrin::numerics
