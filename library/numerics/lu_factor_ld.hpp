// LU factorisation with partial pivoting, column by column (Crout order), of
// a matrix stored with an explicit leading dimension. lu_solve_ld
// (lu_factor.hpp) solves with its factors.
#pragma once

namespace valdrin::numerics {

// Smallest pivot magnitude that lu_factor_ld accepts.
inline constexpr double LU_LD_PIVOT_FLOOR = 1e-20;

// a := P a = L U in place for the leading n x n block of a (column-major,
// leading dimension ld): U with its diagonal on and above the diagonal, the
// unit lower factor's multipliers below it with their own sign; whole rows
// (all n columns) are exchanged. ipvt[k-1] is the row exchanged with row k
// at step k (k when none), ipvt[n-1] = n.
// info 0: done (also for n < 1). info -1: a pivot below LU_LD_PIVOT_FLOOR in
// magnitude, or not finite; the factorisation stopped there and its factors
// must not be used.
void lu_factor_ld(int ld, int n, int* ipvt, double* a, int& info);

// The same factorisation of a 3 x 3 block; n is not read.
void gdem_lu3(int ld, int n, int* ipvt, double* a, int& info);

}  // namespace valdrin::numerics
