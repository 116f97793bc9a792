// LU factorisation with partial pivoting and the solves with its factors.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Smallest pivot magnitude that lu_factor accepts.
inline constexpr double LU_PIVOT_FLOOR = 1e-30;

// A := its LU factor with partial pivoting, in place. On return the upper
// triangle with the diagonal holds U; the strict lower element (i,k) holds
// the negated multiplier of step k. The interchange of step k is applied to
// columns k..n only. ipvt(k) is the row exchanged with row k at step k;
// ipvt(n) = n.
// info 0: done. info -1: n < 1, nothing written. info -2: a pivot of
// magnitude below LU_PIVOT_FLOOR (a 1 x 1 matrix included); the factor is
// incomplete and must not be used.
void lu_factor(int n, Mat A, IVec ipvt, int& info);

// b := A^-1 b with the factor and pivots of lu_factor. Nothing when n <= 0.
void lu_solve(int n, CMat A, Vec b, CIVec ipvt);

// b := A^-1 b for P A = L U stored column-major with leading dimension lda:
// L unit lower triangular with positive multipliers below the diagonal, whole
// rows exchanged at each step, ipvt(k) the row exchanged with row k for
// k = 1..n-1 (the convention of crout_factor). Arrays are contiguous and
// 1-based in meaning: ipvt[k-1] is ipvt(k). Nothing when n <= 0. Row r of
// each substitution takes b(r) minus one strided_dot of row r of the factor
// with the solved part of b; the diagonal is not tested.
void lu_solve_ld(int lda, int n, const int* ipvt, const double* A, double* b);

}  // namespace valdrin::numerics
