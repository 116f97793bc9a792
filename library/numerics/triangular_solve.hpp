// Solves with a lower triangular matrix L and with L L^T.
//
// Only the diagonal (the true diagonal: not unit, not inverted) and the strict
// lower triangle of L are read; its strict upper triangle may hold other data.
// A zero diagonal element is not tested for and gives inf/NaN results.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// b := L^-1 b.
void forward_substitute(int n, CMat L, Vec b);

// b := L^-T b.
void back_substitute_transposed(int n, CMat L, Vec b);

// x := (L L^T)^-1 b; b is left unchanged. Nothing when n <= 0.
void cholesky_solve(int n, CMat L, CVec b, Vec x);

}  // namespace valdrin::numerics
