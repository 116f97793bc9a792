// Levenberg-Marquardt least squares on the normal equations (va07) with its
// Cholesky factorisation and solve (ma10), a strided dot product and a report
// of the statistics of a finished fit (fit_statistics).
//
// Arrays are 0-based pointers (element 1 of a vector at index 0); matrices are
// column-major with the leading dimension given (n for va07).
#pragma once

#include <cstdint>

#include "numerics/vector_ops.hpp"

namespace valdrin::jobs {

// The two routines of a least-squares problem, with the caller's context.
// residuals: f[0..m) at x; fail_flag (0 on entry) nonzero when no residuals
// are available at x. normal_equations: given x and f at x, A (n x n, only its
// diagonal and strict lower triangle are read) = J^T J and V = J^T f, with
// J(i, k) = d f_i / d x_k.
struct LeastSquaresProblem {
  void (*residuals)(void* ctx, int m, int n, const double* x, double* f, int& fail_flag);
  void (*normal_equations)(void* ctx, int m, int n, const double* x, const double* f, double* A, double* V);
  void* ctx;
};

// How a va07 run ended.
enum Va07End : int32_t {
  VA07_CONVERGED = 0,           // every step component within the accuracy
  VA07_NO_DESCENT = 1,          // the solved step is not a descent direction
  VA07_NO_PREDICTED_DECREASE = 2,
  VA07_CALL_LIMIT = 3,
  VA07_INITIAL_FAILURE = 4,     // the residuals fail at the start point
  VA07_BAD_DIAGONAL = 5,        // a negative or non-finite diagonal element of J^T J
  VA07_NOT_POSITIVE_DEFINITE = 6,  // the damped matrix stayed singular after the bounded retries
  VA07_NOT_SMOOTH = 7,  // a step damped to within the accuracy did not lower the sum, the undamped step is longer
  VA07_NOT_MINIMUM = 8,  // set by a caller: the sum of squares is lower beside the point where the run ended
};

// Trial factorisations of one step before the run gives up (the damping
// doubles with each, so the last one is 2^60 times the first).
inline constexpr int VA07_MAX_FACTOR_RETRIES = 60;

// The largest parameter count va07 is used with (its callers fit 1 or 2).
inline constexpr int VA07_MAX_PARAMETERS = 28;

// What a va07 run did, for the report of a fit: its iterations, its residual
// evaluations, and the diagonal of the first J^T J, the sum over the
// residuals of (d f_i / d x_k)^2 at the start: 0 for a parameter on which no
// residual depends.
struct Va07Run {
  int iterations = 0;
  int calls = 0;
  double start_diagonal[VA07_MAX_PARAMETERS] = {};
};

// How the run ended, in words for a report ("converged: every step within
// its accuracy", "stopped without converging: ...").
const char* va07_end_words(Va07End end);

// Minimises sum f_i(x)^2 from x. On return x is the best point accepted, f
// its residuals and fsq their sum of squares. A: n x n work (its strict lower
// triangle holds the last J^T J). d (n): scaling, written in scaling modes 1
// (diagonal of the first J^T J, 1 where that is not positive) and 2 (unit),
// read in mode 3. The run ends when every step component satisfies
// |step_i| <= accuracy_i (converged; where the damping shortened the step
// to that and the undamped step is longer, the run goes on if the step
// lowered the sum, and ends VA07_NOT_SMOOTH if it did not), when no
// decrease is predicted, or when max_calls residual evaluations have been
// made (failed trial evaluations included).
// print_every: 0 silent; k progress blocks every |k| iterations and a final
// block on the diagnosis file while it is on (k < 0 without the residuals).
// run (optional) receives what the run did (n at most VA07_MAX_PARAMETERS).
Va07End va07(const LeastSquaresProblem& p, int m, int n, double* x, double* f, double& fsq, double* A, double* d,
             const double* accuracy, int print_every, int max_calls, int scaling_mode, Va07Run* run = nullptr);

// Cholesky factorisation A = U^T U of the symmetric matrix given by the
// diagonal and strict lower triangle of A (lda), into its diagonal and upper
// triangle (the strict lower triangle is kept), and solution of the rhs_count
// columns of b (ldb) in place. job < 0: nothing; job >= 1 also replaces A by
// its inverse in both triangles. fail_flag 1 (and a line on the diagnosis
// file while it is on) when a pivot is not positive; columns before it are
// factorised.
void ma10(double* A, double* b, int n, int rhs_count, int& fail_flag, int job, int lda, int ldb);

// sum over k = 0..n-1 of x(ix + k incx) y(iy + k incy), BLAS level-1
// conventions (a negative stride starts at the far end); 0 when n <= 0.
// The solver kit's name for numerics::strided_dot, which has these
// conventions.
inline double strided_dot_product(int n, const double* x, int incx, const double* y, int incy) {
  return numerics::strided_dot(n, x, incx, y, incy);
}

// Report of a finished fit on an open output channel: a central-difference
// check of the normal-equations routine (relative step h), and unless
// check_only is 1 the standard error of the residuals, two-sigma confidence
// limits and the correlation matrix of the parameters, and the average
// percentage error of the first m/2 residuals. f (m), A (n x n), V (n) and w
// (max(m, n + 1)) are work; afterwards w[0..n) holds the confidence
// half-widths and w[n] the standard error. Needs m > n and m >= 2. Nothing
// goes to standard output.
void fit_statistics(const LeastSquaresProblem& p, int m, int n, double* x, double* f, double* A, double* V, double* w,
                    double h, int check_only, int channel);

}  // namespace valdrin::jobs
