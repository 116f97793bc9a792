// Three-stage semi-implicit (Rosenbrock-type) integrator of order three for
// stiff autonomous ODE and semi-explicit DAE systems with a non-negative state.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Right-hand side: f_i(y), i = 1..n, into f.
using OdeRhs = void (*)(void* ctx, int n, CVec y, Vec f);
// Jacobian: J(i,j) = d f_i / d y_j into J (n x n, column-major, leading dimension n).
using OdeJacobian = void (*)(void* ctx, int n, CVec y, Mat J);

// Outcomes of stiff_ode_integrate (its status argument).
inline constexpr int STIFF_DONE = 0;
inline constexpr int STIFF_NEGATIVE_STAGE = -1;    // a stage point stayed negative after 18 halvings
inline constexpr int STIFF_SINGULAR_MATRIX = -2;   // the iteration matrix has a zero or non-finite pivot
inline constexpr int STIFF_TOO_MANY_REJECTIONS = -3;  // STIFF_MAX_REJECTIONS attempts of one step rejected in a row
inline constexpr int STIFF_BAD_INPUT = -4;         // h0 or tol not positive, t_end < t0, or selector NaN

// Largest number of rejected attempts in a row (each halves the step).
inline constexpr int STIFF_MAX_REJECTIONS = 50;

// Integrates y from par(n+1) = t0 to par(n+2) = t_end; par(1..n) are error
// weights (0 removes a component from the error control), par(n+3) the
// first trial step h0 (> 0), par(n+4) the tolerance (> 0), par(n+5) the
// algebraic-equation selector m (truncated towards zero): m >= 0 makes
// equations 1..m algebraic, m < 0 makes equations |m|..n algebraic; an
// algebraic equation means 0 = f_i(y): its row of the iteration matrix
// D - a h J has no identity part (D_ii = 0), and the stages whose right-hand
// side is a combination of earlier stages take it times D.
// jflag >= 1: the Jacobian comes from jac; otherwise from forward differences
// of rhs (y is perturbed one entry at a time and restored exactly). ctx is
// passed unchanged to both callbacks. On return y holds the end state, or
// the state of the last accepted step when status is not STIFF_DONE
// (untouched for STIFF_BAD_INPUT). With t_end = t0 one step of length 0 is
// taken. Work storage stays on the stack up to n = 16 (see scratch.hpp).
void stiff_ode_integrate(int n, int jflag, OdeRhs rhs, OdeJacobian jac, void* ctx, Vec y, CVec par, int& status);

}  // namespace valdrin::numerics
