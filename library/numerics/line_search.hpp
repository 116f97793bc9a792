// Line search with bracketing and sectioning phases (Fletcher's scheme) for
// minimisations in positive variables.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// Objective of the line search: receives the three context arguments that the
// caller handed to line_search, n and the trial point x (it may change x),
// and returns the value in f and the gradient in g (n values).
using LineSearchObjective = void (*)(void* c1, void* c2, void* c3, int n, Vec x, double& f, Vec g);

// Searches along x = x0 + alpha d for a step that meets |g.d| <= 0.1 |g0.d|
// (or, when d is not a descent direction, any step with f < f0).
//
// Bracketing phase, evaluations 1..5 nfac: before each evaluation alpha is
// halved (at most 50 times) while some component of x is negative; a trial
// that fails sufficient decrease f <= f0 + 0.01 alpha s0, does not improve on
// the previous trial, or has a non-negative slope closes a bracket; otherwise
// the next step is extrapolated (at most 0.999999). Sectioning phase, up to
// evaluation number 10 nfac: safeguarded interpolation inside
// [a + 0.05 (b - a), b - 0.5 (b - a)].
//
// On return x, f, g and alpha are those of the last trial (never an earlier,
// better one). status 0: a step was accepted; 1: the evaluation budget ran
// out without an accepted step (then nfev = 10 nfac + 1); -1: the rounding
// test (a - alpha) s_a <= tol^2 of the sectioning phase failed. Only status 0
// is an accepted step. nfev is the number of the evaluation that ended the
// search. nfac < 1 makes no evaluation: x, f, g and alpha keep their values,
// nfev is 2 and status 1. The argument `unused` is not read.
void line_search(int n, CVec x0, double f0, CVec g0, CVec d, Vec x, double& f, Vec g, double& alpha, double unused,
                 int nfac, double tol, int& nfev, int& status, void* c1, void* c2, void* c3,
                 LineSearchObjective objective);

}  // namespace valdrin::numerics
