// One eigenvalue and eigenvector of a square matrix by vector iteration.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Outcome of inverse_iteration (its info argument).
inline constexpr int INVITER_CONVERGED = 0;       // |lambda_k - lambda_k-1| < tol
inline constexpr int INVITER_NOT_CONVERGED = -1;  // maxit iterations without meeting tol (or maxit < 1)
inline constexpr int INVITER_SINGULAR = -2;       // mode 0: lu_factor failed; no iteration made

// mode 0: factorises A in place with lu_factor (A and ipvt then serve
// lu_solve) and iterates with A^-1, which converges to the eigenvalue of
// smallest magnitude; any other mode iterates with A itself (read only,
// ipvt unused), converging to the eigenvalue of largest magnitude.
// v: the start vector (non-zero) on entry, the last normalised iterate on
// return. lambda: the last estimate, written only when an iteration ran.
// The iteration stops when two successive estimates differ by less than tol
// (the first is compared with 0), or after maxit iterations.
// info reports which: a limit reached or a failed factorisation is never
// returned as converged. With INVITER_SINGULAR, v is the normalised start
// vector, lambda is not written and A and ipvt hold the incomplete factor.
void inverse_iteration(int n, Mat A, double& lambda, Vec v, IVec ipvt, int mode, int maxit, double tol,
                       int& info);

}  // namespace valdrin::numerics
