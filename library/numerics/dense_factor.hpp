// Symmetric factorisation without pivoting (A = U^T D U) and its solve.
// The other dense kernels: triangular_solve.hpp, lu_factor.hpp, cholesky.hpp,
// singular_estimate.hpp, crout.hpp.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Symmetric factorisation without pivoting, A = U^T D U, in place (the input is
// read from its diagonal and strict lower triangle), and the solve with it.
// mode 1: factorise only; mode 2: b := A^-1 b with the factor already in A;
// any other mode: factorise, then solve. Returns at once when n <= 0.
// Returns 0, or -2 when a pivot of the factorisation is zero or not finite
// (the factorisation stops there; A and b must not be used).
//
// Layout of the factor: 1/d_i on the diagonal, the multipliers u_ij (i < j)
// above it, d_i u_ij below it (element (j, i)).
int symmetric_factor_solve(int n, Mat A, Vec b, int mode);

// b := A^-1 b with a factor left by symmetric_factor_solve (its mode 2).
void symmetric_factored_solve(int n, CMat A, Vec b);

// The same solve for count right-hand sides at once, each a contiguous
// vector of n (columns[r], overwritten by its solution). Every column gets
// the operations of symmetric_factored_solve in the same order, so the
// results are the same to the last bit; the columns only interleave, which
// lets their independent sums overlap.
void symmetric_factored_solve_columns(int n, CMat A, double* const* columns, int count);

}  // namespace valdrin::numerics
