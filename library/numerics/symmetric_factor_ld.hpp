// Symmetric factorisation without pivoting, A = L D L^T, of a matrix stored
// column-major with an explicit leading dimension, and the solve with it.
#pragma once

namespace valdrin::numerics {

// Works on the leading n x n block of A (column-major, leading dimension
// ld >= n); the input is read from the diagonal and the strict lower
// triangle. mode 1: factorise only (b is not read and may be null);
// mode 2: b := A^-1 b with the factor already in A; any other mode:
// factorise, then solve. Nothing is done when n < 1.
//
// Layout of the factor, column by column k = 1..n: the pivot d_k on the
// diagonal, the multipliers l_jk (j > k) in the strict upper triangle at
// A(k, j), and l_jk d_k in the strict lower triangle at A(j, k).
//
// Returns 0, or -2 when a pivot is zero or not finite (the factorisation
// stops there; A and b must not be used). negative_pivots (optional, written
// when the call factorises): the number of pivots below zero, so that 0 means
// A is positive definite.
int symmetric_factor_solve_ld(int ld, int n, double* A, double* b, int mode, int* negative_pivots = nullptr);

}  // namespace valdrin::numerics
