// LU factorisation by Crout's method with partial pivoting, and its solves.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// a := P a = L U in place: U with its diagonal on and above the diagonal, the
// unit lower L's multipliers below it with a positive sign; whole rows (all
// n columns, stored multipliers included) are exchanged. ipvt(k) is the row
// exchanged with row k at step k, ipvt(n) = n. Returns 0, or -2 when a
// pivot is zero or not finite (the factor is incomplete and must not be
// used). Nothing for n < 1.
int crout_factor(int n, IVec ipvt, Mat a);

// crout_factor that also stops (with -2) at a pivot whose magnitude is below
// floor.
int crout_factor_with_floor(int n, IVec ipvt, Mat a, double floor);

// b := A^-1 b with the factor and pivots of crout_factor.
void crout_solve(int n, CIVec ipvt, CMat a, Vec b);

// Factorises the leading n x n block of a (columns 1..n) and overwrites each
// column n+1..n+nrhs with the solution of A x = that column. nrhs absent
// means 1; nrhs < 1 only factorises. The pivot sequence is not returned.
// Returns the status of crout_factor (the columns are not solved on -2).
int crout_solve_augmented(int n, Mat a, const int* nrhs = nullptr);

}  // namespace valdrin::numerics
