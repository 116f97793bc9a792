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
// There is no pivot test: a zero pivot propagates as inf/NaN.
void symmetric_factor_solve(int n, Mat A, Vec b, int mode);

}  // namespace valdrin::numerics
