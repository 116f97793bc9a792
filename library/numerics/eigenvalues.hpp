// Eigenvalues of a real general matrix and, on request, its real block
// diagonal form A = V B V^-1 with V and V^-1.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Works in place on a stacked array `a` of n columns and one to three blocks
// of n rows: rows 1..n the matrix (its reduced form on return), rows n+1..2n
// the V block (flag >= 0), rows 2n+1..3n the W block (flag >= 1); the caller
// provides the rows that flag needs.
//
// flag (absent: 1): < 0 eigenvalues only; 0 also B (rows 1..n) and V; >= 1
// also W = V^-1. tol (absent: 1e-8): a subdiagonal element a(l,l-1) is
// negligible when |a(l,l-1)| / (|a(l-1,l-1)| + tol + |a(l,l)|) <= tol.
// pair_marks (absent when its base is null): 0 for a real eigenvalue, 1 and 2
// at the two positions of a complex-conjugate pair.
//
// flag < 0: a(i,1) is the eigenvalue at position i, or for a pair marked 1, 2
// at i, i+1 the real part a(i,1) and the positive imaginary part a(i+1,1).
// flag >= 0: B is exactly zero outside its diagonal blocks; a 2 x 2 block has
// equal diagonal entries and off-diagonal entries of equal magnitude and
// opposite sign; A v_i = lambda v_i for a real eigenvalue, and v_i + i v_i+1
// is an eigenvector of a + i a(i,i+1) for a pair. Eigenvalues are not sorted.
// A coupling block that is already zero between two blocks with the same
// eigenvalues needs no elimination and leaves V finite (a repeated
// eigenvalue with a non-zero coupling has no block diagonal form: its
// columns of V become inf/NaN). A complex pair whose block has opposite
// off-diagonal entries is standardised by the limiting 45 degree rotation.
// The QR iteration stops after 10 n passes;
// the values are then approximations. n <= 0: nothing is touched.
void eigen_real_general(int n, Mat a, const int* flag = nullptr, const double* tol = nullptr, IVec pair_marks = {});

// Householder reduction of rows 1..n to upper Hessenberg form; with flag >= 0
// the transformations from the right also act on the V block.
void hessenberg_reduce(int n, Mat a, int flag);

// Francis double-shift QR iteration to quasi-triangular form. count: on entry
// negative for eigenvalues only, otherwise the V block and the whole rows are
// carried along; on return the number of passes made.
void hessenberg_qr(int n, double tol, Mat a, int& count);

// Resolves the diagonal blocks of the quasi-triangular form: real pairs to
// triangular, complex pairs to the standard [a b; -b a] (or, for flag < 0,
// writes the eigenvalue list into column 1), and sets pair_marks.
void standardise_blocks(int n, int flag, double tol, IVec pair_marks, Mat a);

// Eliminates the coupling between the standardised blocks by small Sylvester
// equations; extra_rows is n when only the V block is carried, 2n with W.
void block_diagonalise(int n, int extra_rows, CIVec pair_marks, Mat a);

}  // namespace valdrin::numerics
