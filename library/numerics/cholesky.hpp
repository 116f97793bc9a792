// Cholesky factorisation with a definiteness shift, and a modified Cholesky
// factorisation of Gill-Murray type.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// L L^T = A, column by column, reading A from its diagonal and strict lower
// triangle and writing the diagonal and strict lower triangle of L (its
// strict upper triangle is not touched; A and L may share storage).
// info 0: done, shift 0. info -1: the pivot m of column j was not positive
// (zero included); columns 1..j-1 of L hold the factor of the leading block
// and column j is unchanged. With mode >= 1 the failure also returns
// shift = -m / |u|^2, where u (u_j = 1, u_i = 0 for i > j) solves the
// transposed leading factor against minus row j of L; then u^T A u = m, so
// A + lambda I can be positive definite only for lambda > shift.
// mode < 1: shift 0. n < 1: info 0, shift 0.
void cholesky_factor(int n, CMat A, Mat L, int mode, double& shift, int& info);

// L L^T = H + diag(E) with the smallest additions E >= 0 that the pivot rule
// demands: beta^2 = max(largest diagonal element, largest off-diagonal
// magnitude / n); a pivot c_jj is kept when c_jj > t_j^2, t_j =
// max(theta_j / beta, delta) (theta_j the largest remaining entry of column j,
// t_n = delta, t_j = delta when beta = 0), else replaced by t_j. H must hold
// the whole symmetric matrix and is not changed (H and L may share storage).
// L receives its diagonal and strict lower triangle; emax = max E (0 when none
// was needed). Every pivot is at least delta, so delta > 0 gives a
// non-singular L. n < 1: emax 0 and nothing else written.
void modified_cholesky(int n, CMat H, Mat L, Vec E, double delta, double& emax);

}  // namespace valdrin::numerics
