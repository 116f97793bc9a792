/*
 * Minimises a sum of squared residuals by damped Gauss-Newton (Levenberg-Marquardt) steps and
 * prints statistics of a finished fit. The problem supplies two callbacks, one for the residuals
 * and one for J^T J with J^T F. va07 adds the damping to the diagonal, ma10 factors and solves,
 * and the trial point decides whether the damping falls, stays or grows. The code relies on J^T J
 * staying in the strict lower triangle while the factor or inverse occupies the upper triangle and
 * diagonal. va07's work vectors are shared between calls.
 */
#include "least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "numerics/array_view.hpp"
#include "numerics/cholesky.hpp"
#include "numerics/triangular_solve.hpp"

namespace valdrin::jobs {

namespace {

using frame::format_exp;
using frame::format_fixed;
using frame::format_int;
using numerics::Mat;
using numerics::Vec;

// va07's vectors, grown to the largest problem met (never shrunk).
struct Va07Work {
  std::vector<double> V, s, diag, t, r, full, full_step;
  void reserve(int m, int n) {
    // r first holds the step of n values and later the m trial residuals, so it needs the larger
    // of the two lengths.
    const size_t nn = static_cast<size_t>(n), mm = static_cast<size_t>(std::max(m, n));
    for (std::vector<double>* v : {&V, &s, &diag, &t, &full_step})
      if (v->size() < nn) v->resize(nn);
    if (r.size() < mm) r.resize(mm);
    if (full.size() < nn * nn) full.resize(nn * nn);
  }
};
// One set serves all calls, and va07 keeps raw pointers into it. A residual callback must
// therefore not start va07 itself, and two threads must not run it at once.
Va07Work va07_work;

// Pieces of one output line, joined.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view p : pieces) line.append(p);
  return line;
}

// The solver's lines go to the diagnosis file while it is on, never to the
// standard output of the host.
void print_line(const std::string& text) {
  if (frame::diagnosis_flag >= 1) frame::write_line(frame::UNIT_DIAGNOSIS, text);
}

// Five values to a line, each one blank and the exponent form 13.6.
void print_vector(const char* title, int k, const double* v) {
  print_line(std::string(" ") + title);
  std::string line;
  for (int i = 0; i < k; ++i) {
    line.push_back(' ');
    line.append(format_exp(v[i], 13, 6));
    if (i % 5 == 4 || i == k - 1) {
      print_line(line);
      line.clear();
    }
  }
}

void print_progress(int iterations, int calls, double fsq) {
  print_line("");
  print_line(joined({format_int(iterations, 4), " ITERATIONS AND", format_int(calls, 4),
                     " CALLS OF RESID HAVE BEEN MADE"}));
  print_line(joined({" SUM OF SQUARES OF RESIDUALS IS", format_exp(fsq, 13, 6)}));
}

// ma10 prints this whatever print_every says; only the diagnosis flag holds it back. It can also
// come from the undamped test solve in full_step_within.
void print_not_positive_definite() { print_line(" MA10 HAS BEEN GIVEN A MATRIX THAT IS NOT POSITIVE DEFINITE"); }

// U (upper triangle and diagonal of A, lda) -> B = A0^-1 = U^-1 U^-T into the
// upper triangle and diagonal; the strict lower triangle is not touched.
void inverse_from_factor(int n, const Mat& A) {
  // Inverts U in place, column by column: A(i, k) left of column j is already inverse, while A(k,
  // j) from row i down is still U. Running i upwards keeps that true.
  for (int j = 1; j <= n; ++j) {
    A(j, j) = 1.0 / A(j, j);
    for (int i = 1; i < j; ++i) {
      double s = 0.0;
      for (int k = i; k < j; ++k) s += A(i, k) * A(k, j);
      A(i, j) = -s * A(j, j);
    }
  }
  // Forms U^-1 U^-T over U^-1. An entry is written only after the last sum that needs its old
  // value, so the order of i and j matters. For the 1 by 1 matrix 4, U is 2, its inverse 0.5 and
  // the result 0.25.
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      double s = 0.0;
      for (int k = j; k <= n; ++k) s += A(i, k) * A(j, k);
      A(i, j) = s;
    }
}

// Whether the undamped (Gauss-Newton) step at x, A0 delta = V with A0 the
// matrix LSQ delivered (diag its saved diagonal, A its strict lower
// triangle), lies within the accuracy in every component. True also where
// A0 is singular: along a direction in which no residual changes there is
// no step to take.
bool full_step_within(int n, const Mat& A, const double* diag, const double* V, const double* accuracy,
                      Va07Work& w) {
  // Works on a copy, because ma10 overwrites the diagonal and upper triangle that va07 is still
  // using.
  const Mat F = numerics::col_major(w.full.data(), n);
  for (int j = 1; j <= n; ++j) {
    F(j, j) = diag[j - 1];
    for (int i = j + 1; i <= n; ++i) F(i, j) = A(i, j);
    w.full_step[static_cast<size_t>(j - 1)] = V[j - 1];
  }
  int fail = 0;
  ma10(w.full.data(), w.full_step.data(), n, 1, fail, 0, n, n);
  if (fail != 0) return true;
  // The negated comparison makes a NaN component count as outside the accuracy.
  for (int i = 0; i < n; ++i)
    if (!(std::abs(w.full_step[static_cast<size_t>(i)]) <= accuracy[i])) return false;
  return true;
}

double sum_of_squares(int m, const double* f) {
  double s = 0.0;
  for (int i = 0; i < m; ++i) s += f[i] * f[i];
  return s;
}

}  // namespace

// Solves A x = b for rhs_count columns, each starting ldb after the last; with job at least 1 it
// also replaces A by its full inverse. Only the lower triangle and diagonal are read as input.
// With rhs_count 0, b is not touched and may be null. When the factorization fails, fail_flag is 1
// and b is unchanged.
void ma10(double* a, double* b, int n, int rhs_count, int& fail_flag, int job, int lda, int ldb) {
  fail_flag = 0;
  if (n < 1 || job < 0) return;
  const Mat A = numerics::col_major(a, lda);
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) A(i, j) = A(j, i);
  // U^T U with U in the upper triangle is L L^T with L the transposed view.
  double shift = 0.0;
  int info = 0;
  numerics::cholesky_factor(n, A, A.transposed(), 0, shift, info);
  // A second look at the pivots, so that a zero, negative or non-finite one is reported even when
  // the factorization itself returned no error.
  for (int j = 1; j <= n && info == 0; ++j)
    if (!(A(j, j) > 0.0) || !std::isfinite(A(j, j))) info = -1;
  if (info != 0) {
    print_not_positive_definite();
    fail_flag = 1;
    return;
  }
  for (int c = 1; c <= rhs_count; ++c) {
    const Vec col(b + static_cast<std::ptrdiff_t>(c - 1) * ldb);
    // For A = 4 and b = 8 the factor is 2; the forward pass gives 4 and the backward pass gives
    // the solution 2.
    numerics::forward_substitute(n, A.transposed(), col);
    numerics::back_substitute_transposed(n, A.transposed(), col);
  }
  if (job >= 1) {
    inverse_from_factor(n, A);
    // Mirrors the inverse downwards, which destroys the original matrix; va07 therefore calls with
    // job 0.
    for (int j = 1; j <= n; ++j)
      for (int i = j + 1; i <= n; ++i) A(i, j) = A(j, i);
  }
}

// Returns string literals, so the caller has nothing to free. VA07_NOT_MINIMUM is worded here
// although va07 does not return it itself.
const char* va07_end_words(Va07End end) {
  switch (end) {
    case VA07_CONVERGED: return "converged: every step within its accuracy";
    case VA07_NO_DESCENT: return "stopped without converging: the solved step does not lower the sum of squares";
    case VA07_NO_PREDICTED_DECREASE:
      return "stopped without converging: its model of the sum of squares predicts no further decrease";
    case VA07_CALL_LIMIT: return "stopped without converging: the limit of evaluations of the residuals was reached";
    case VA07_INITIAL_FAILURE: return "did not start: the residuals cannot be evaluated at the start values";
    case VA07_BAD_DIAGONAL: return "stopped without converging: J^T J has a negative or non-finite diagonal element";
    case VA07_NOT_POSITIVE_DEFINITE:
      return "stopped without converging: the normal equations stayed singular with the largest damping";
    case VA07_NOT_MINIMUM:
      return "stopped without converging: the sum of squares is lower 1e-4 beside where it ended, also after "
             "starting again from there";
    case VA07_NOT_SMOOTH:
      return "stopped without converging: the sum of squares is not smooth where it ended (a step shortened to "
             "within its accuracy does not lower it, or the Jacobian from one side gives a longer step: a residual "
             "jumps there)";
  }
  return "stopped without converging";
}

// On return x, f and fsq belong together and hold the best accepted point. The arrays a and V may
// still belong to an earlier point, or a may hold a factor, so a caller that needs J^T J must form
// it again. A null run is allowed.
Va07End va07(const LeastSquaresProblem& p, int m, int n, double* x, double* f, double& fsq, double* a, double* d,
             const double* accuracy, int print_every, int max_calls, int scaling_mode, Va07Run* run) {
  Va07Work& w = va07_work;
  w.reserve(m, n);
  double* V = w.V.data();
  double* s = w.s.data();
  double* diag = w.diag.data();
  double* t = w.t.data();
  double* r = w.r.data();
  const Mat A = numerics::col_major(a, n);
  const bool printing = print_every != 0;

  if (printing) print_line(" ENTRY TO VA07");
  int fail = 0;
  p.residuals(p.ctx, m, n, x, f, fail);
  int calls = 1;
  // Zero damping makes the first step a full Gauss-Newton step. lambda_cut is the level below
  // which damping is dropped to zero.
  double lambda = 0.0, lambda_cut = 1.0;
  Va07Run unused;
  Va07Run& counts = run ? *run : unused;
  counts = Va07Run{};
  counts.calls = 1;
  if (fail != 0) {
    if (printing) print_line(" INITIAL VA07 DATA CAUSES A FAIL IN subroutine RESID");
    return VA07_INITIAL_FAILURE;
  }
  fsq = sum_of_squares(m, f);
  p.normal_equations(p.ctx, m, n, x, f, a, V);
  // The record is limited to VA07_MAX_PARAMETERS entries; a larger n is still solved.
  for (int i = 1; i <= n && i <= VA07_MAX_PARAMETERS; ++i) counts.start_diagonal[i - 1] = A(i, i);
  // The scale d of the damping is fixed here for the whole run. Mode 2 uses ones, mode 3 takes the
  // caller's d, which must not be negative because of the root, and other modes use the starting
  // diagonal with 1 for elements that are not positive.
  for (int i = 1; i <= n; ++i) {
    if (scaling_mode == 2)
      d[i - 1] = 1.0;
    else if (scaling_mode != 3)
      d[i - 1] = A(i, i) > 0.0 ? A(i, i) : 1.0;
    s[i - 1] = scaling_mode == 2 ? 1.0 : std::sqrt(d[i - 1]);
  }

  int iterations = 0;
  Va07End end = VA07_CONVERGED;
  // Records the counts even when nothing is printed. The exit for a bad diagonal does not pass
  // through here and sets them itself.
  const auto final_block = [&] {
    counts.iterations = iterations;
    counts.calls = calls;
    if (!printing) return;
    print_progress(iterations, calls, fsq);
    print_vector("CURRENT SOLUTION VECTOR", n, x);
    if (print_every > 0) print_vector("CURRENT RESIDUALS", m, f);
  };
  for (;;) {
    // A negative print_every prints at the same interval but leaves out the residuals. Testing
    // printing first avoids a remainder by zero.
    if (printing && iterations % std::abs(print_every) == 0) {
      print_progress(iterations, calls, fsq);
      print_vector("CURRENT SOLUTION VECTOR", n, x);
      print_vector("CURRENT VECTOR V", n, V);
      if (print_every > 0) print_vector("CURRENT RESIDUALS", m, f);
    }
    ++iterations;
    for (int i = 1; i <= n; ++i) {
      // Damping and factorization overwrite the diagonal of A, so it is saved for later trials and
      // for the undamped prediction. The test also refuses NaN.
      diag[i - 1] = A(i, i);
      if (!(A(i, i) >= 0.0) || !std::isfinite(A(i, i))) {
        if (printing)
          print_line(joined({" ERROR return FROM VA07 BECAUSE", format_int(i, 6),
                             ".TH DIAGONAL ELEMENT OF ARRAY A SUPPLIED BY LSQ IS NON-POSITIVE"}));
        counts.iterations = iterations;
        counts.calls = calls;
        return VA07_BAD_DIAGONAL;
      }
    }
    // Trial steps at the same x until one is accepted or the run ends.
    bool finished = false;
    for (;;) {
      int retries = 0;
      // Right-hand side and diagonal are rebuilt for each attempt, since ma10 works in place.
      for (;;) {
        for (int i = 1; i <= n; ++i) {
          t[i - 1] = V[i - 1];
          A(i, i) = diag[i - 1] + lambda * d[i - 1];
        }
        ma10(a, t, n, 1, fail, 0, n, n);
        if (fail == 0) break;
        if (++retries > VA07_MAX_FACTOR_RETRIES || !std::isfinite(lambda)) {
          final_block();
          return VA07_NOT_POSITIVE_DEFINITE;
        }
        // Doubling cannot move lambda away from 0, so the first failure of an undamped matrix sets
        // it to 1; further failures give 2, 4 and so on.
        lambda *= 2.0;
        if (std::abs(lambda) <= 1e-30) {
          lambda = 1.0;
          lambda_cut = 1e-16;
        }
      }
      double dv = 0.0;
      for (int i = 0; i < n; ++i) {
        r[i] = t[i];
        dv += V[i] * t[i];
      }
      // dv is the slope of the sum along the step, up to a factor of -2. A zero V gives dv 0 and
      // ends the run here too.
      if (!(dv > 0.0)) {
        end = VA07_NO_DESCENT;
        finished = true;
        break;
      }
      // Predicted reduction with the undamped matrix (saved diagonal, lower triangle).
      double dm = 0.0;
      for (int i = 1; i <= n; ++i) {
        double ad = diag[i - 1] * r[i - 1];
        for (int j = 1; j < i; ++j) ad += A(i, j) * r[j - 1];
        for (int j = i + 1; j <= n; ++j) ad += A(j, i) * r[j - 1];
        // Adds up 2 V.r - r.A.r, the decrease the linear model promises. With one parameter, A =
        // 4, V = 8 and no damping, the step is 2 and dm is 16.
        dm += (2.0 * V[i - 1] - ad) * r[i - 1];
      }
      bool converged = true;
      for (int i = 0; i < n; ++i) {
        // The step is subtracted because it solves for +J^T F. It must be tested against the
        // accuracy here, since the evaluation below overwrites r with the trial residuals.
        t[i] = x[i] - r[i];
        if (std::abs(r[i]) > accuracy[i]) converged = false;
      }
      fail = 0;
      p.residuals(p.ctx, m, n, t, r, fail);
      ++calls;
      // These values stand when the evaluation fails: df 0 rejects the point, and fac 0.1 raises
      // an existing lambda tenfold.
      double df = 0.0, fac = 0.1, snew = 0.0;
      bool accept = false;
      if (fail == 0) {
        snew = sum_of_squares(m, r);
        df = fsq - snew;
        // A step within the accuracy is convergence only where the
        // undamped step is too: a step the damping shortened to it says
        // nothing of a minimum. Where it lowers the sum the run goes on as
        // after any trial; where it does not, the sum of squares is not
        // smooth at x (a residual jumps between the point and the step) and
        // the run ends without converging.
        if (converged && lambda > 0.0 && calls < max_calls &&
            !full_step_within(n, A, diag, V, accuracy, w)) {
          if (df <= 0.0) {
            end = VA07_NOT_SMOOTH;
            finished = true;
            break;
          }
          converged = false;
        }
        if (converged || dm <= 0.0 || calls >= max_calls) {
          // The last trial is kept only when it lowers the sum, so the end of a run does not make
          // the result worse.
          if (df > 0.0) {
            fsq = snew;
            std::copy(t, t + n, x);
            std::copy(r, r + m, f);
          }
          end = converged ? VA07_CONVERGED : (dm <= 0.0 ? VA07_NO_PREDICTED_DECREASE : VA07_CALL_LIMIT);
          finished = true;
          break;
        }
        // Compares the real decrease with the predicted one. For dm = 16, a decrease of 13 halves
        // lambda, 6 leaves it as it is, and 2 leads to more damping.
        if (df >= 0.25 * dm) {
          if (df > 0.75 * dm) {
            lambda *= 0.5;
            if (lambda < lambda_cut) lambda = 0.0;
          }
          accept = true;
        } else {
          const double z = 2.0 * dv - df;
          // Minimum of the parabola through the old sum, its slope and the new sum along the step.
          // With dv = 16 and df = -16, z is 48 and fac 1/3, so a non-zero lambda is tripled; the
          // limits 0.1 and 0.5 keep the growth between 2 and 10 times.
          fac = z > 0.0 ? dv / z : 0.5;
          fac = std::max(std::min(fac, 0.5), 0.1);
        }
      } else if (calls >= max_calls) {
        // A run of failed evaluations is bounded by the call limit too.
        end = VA07_CALL_LIMIT;
        finished = true;
        break;
      }
      if (!accept) {
        if (std::abs(lambda) <= 1e-30) {
          // Doubling fac makes the first damping 1 to 5 times lambda_cut.
          fac *= 2.0;
          // At lambda 0 the factor in A is that of the undamped matrix.
          inverse_from_factor(n, A);
          double trace = 0.0, rowmax = 0.0;
          for (int j = 1; j <= n; ++j) {
            // Trace and largest row sum of the scaled inverse both bound its largest eigenvalue
            // from above, so 1 / min is a lower bound for the smallest eigenvalue of the scaled
            // matrix. For one parameter with A = d = 4 both are 1, and lambda_cut is 1.
            trace += d[j - 1] * std::abs(A(j, j));
            double row = 0.0;
            for (int k = 1; k <= n; ++k) row += std::abs(k >= j ? A(j, k) : A(k, j)) * s[k - 1];
            rowmax = std::max(rowmax, s[j - 1] * row);
          }
          lambda_cut = 1.0 / std::min(trace, rowmax);
          lambda = lambda_cut;
        }
        lambda /= fac;
        // Without a decrease the next trial starts from the same x with the larger lambda. A small
        // decrease is still accepted below, and the larger lambda then serves the next point.
        if (df <= 0.0) continue;
      }
      fsq = snew;
      std::copy(t, t + n, x);
      std::copy(r, r + m, f);
      // Refreshes a and V for the new x; the outer loop then saves the new diagonal. Evaluations
      // this callback makes on its own are not included in calls.
      p.normal_equations(p.ctx, m, n, x, f, a, V);
      break;
    }
    if (finished) break;
  }
  final_block();
  return end;
}

}  // namespace valdrin::jobs

namespace valdrin::jobs {

// Checks the derivatives and, unless check_only is 1, prints confidence limits and correlations. w
// serves in turn as derivatives, unit residuals, limits and sigma, so it needs room for at least
// max(m, n + 1) values; the statistics need m > n.
void fit_statistics(const LeastSquaresProblem& p, int m, int n, double* x, double* f, double* a, double* V, double* w,
                    double h, int check_only, int channel) {
  const Mat A = numerics::col_major(a, n);
  const auto vector_block = [&](const char* title, const double* v) {
    frame::write_line(channel, std::string(" ") + title);
    std::string line(1, ' ');
    for (int i = 0; i < n; ++i) {
      line.append(format_exp(v[i], 13, 6));
      if (i % 5 == 4 || i == n - 1) {
        frame::write_line(channel, line);
        line.assign(1, ' ');
      }
    }
  };
  const auto residual_sum = [&] {
    int fail = 0;
    p.residuals(p.ctx, m, n, x, f, fail);
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += f[i];
    return s;
  };
  // Central differences of the plain residual sum against J^T (1, ..., 1).
  for (int k = 0; k < n; ++k) {
    const double xk = x[k];
    const double e = std::abs(xk) < 1e-30 ? 1.0 : xk / (std::abs(xk) + 1e-30);
    // The term h * h * e keeps the step non-zero when the parameter is 0. For x = 2 and h = 0.01
    // the points are about 1.9799 and 2.0201, and their distance 0.0402 equals the divisor 2 h (e
    // h + x).
    x[k] = (1.0 - h) * xk - h * h * e;
    const double s1 = residual_sum();
    x[k] = (1.0 + h) * xk + h * h * e;
    const double s2 = residual_sum();
    x[k] = xk;
    w[k] = (s2 - s1) / (2.0 * h * (e * h + xk));
  }
  vector_block("NUMERICAL DERIVATIVES:", w);
  // Called for its effect on f, which still holds the residuals of the last shifted point.
  residual_sum();
  // With ones in place of the residuals, J^T F becomes J^T (1, ..., 1), the gradient of the plain
  // sum that was differenced above.
  for (int i = 0; i < m; ++i) w[i] = 1.0;
  p.normal_equations(p.ctx, m, n, x, w, a, V);
  vector_block("ANALYTICAL DERIVATIVES:", V);
  if (check_only == 1) return;

  residual_sum();
  p.normal_equations(p.ctx, m, n, x, f, a, V);
  int fail = 0;
  // No right-hand side is solved; job 1 turns a into the inverse of J^T J, from which limits and
  // correlations are read.
  ma10(a, nullptr, n, 0, fail, 1, n, n);
  // The sum of squares is divided by the degrees of freedom: 0.08 with m = 10 and n = 2 gives
  // sigma 0.1.
  const double sigma = std::sqrt(sum_of_squares(m, f) / (m - n));
  w[n] = sigma;
  frame::write_line(channel, joined({" APPROXIMATE STANDARD ERROR OF OUTPUT-VARIABLE:", format_exp(sigma, 10, 3)}));
  frame::write_line(channel, " ESTIMATED parameter VALUES WITH 2 SIGMA CONFIDENCE LIMITS");
  frame::write_line(channel, "");
  frame::write_line(channel, " NR   parameter       CONFIDENCE L.");
  for (int i = 1; i <= n; ++i) {
    if (A(i, i) <= 1e-30) {
      frame::write_line(channel, joined({" A(", format_int(i, 1), ",", format_int(i, 1), ") = ",
                                         format_exp(A(i, i), 10, 3)}));
      // The floor keeps the root here and the divisor in the correlation matrix above zero.
      A(i, i) = 1e-30;
    }
    w[i - 1] = 2.0 * sigma * std::sqrt(A(i, i));
    frame::write_line(channel, joined({" ", format_int(i, 2), "  ", format_exp(x[i - 1], 13, 6), "   ",
                                       format_exp(w[i - 1], 10, 3)}));
  }
  frame::write_line(channel, " parameter CORRELATION MATRIX:");
  for (int i = 1; i <= n; ++i) {
    if (A(i, i) > 1e30) {
      frame::write_line(channel, joined({" A(I,I) = ", format_exp(A(i, i), 10, 3), " I = ", format_int(i, 2)}));
      A(i, i) = 1e30;
    }
    frame::write_line(channel, joined({" PAR(", format_int(i, 3), "):"}));
    std::string line;
    for (int j = 1; j <= n; ++j) {
      // Each element is scaled by the roots of both diagonals, so the diagonal shows 1; variances
      // 4 and 1 with covariance 1 give 0.5.
      line.append(joined({format_int(j, 3), "):", format_exp(A(i, j) / std::sqrt(A(j, j) * A(i, i)), 11, 3)}));
      if (j % 4 == 0 || j == n) {
        frame::write_line(channel, joined({" ", line}));
        line.clear();
      }
    }
  }
  // Only the first m / 2 residuals enter the average, so its label fits a problem that puts
  // relative pressure errors there; a mean of 0.02 prints as 2 %.
  const int half = m / 2;
  double avg = 0.0;
  for (int i = 0; i < half; ++i) avg += std::abs(f[i]);
  avg = 100.0 * avg / half;
  const std::string average = joined({" AVERAGE ERROR IN PRESSURE:", format_fixed(avg, 17, 4), " % "});
  frame::write_line(channel, average);
  frame::write_line(channel, frame::list_directed_int(m));
}

}  // namespace valdrin::jobs
