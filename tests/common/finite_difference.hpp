// Finite-difference helpers shared by the tests of every model and kernel.
#pragma once

#include <cmath>
#include <functional>
#include <string>

namespace valdrin::testing {

// Fourth-order central difference of f at x with step h:
// (-f(x+2h) + 8 f(x+h) - 8 f(x-h) + f(x-2h)) / (12 h).
double central_difference(const std::function<double(double)>& f, double x, double h);

// Relative step for a variable of magnitude |x| (absolute floor for values near 0).
double fd_step(double x, double rel = 1e-4, double floor = 1e-7);

// True when a and b agree to rel relative tolerance, or to abs absolute tolerance.
bool close_enough(double a, double b, double rel, double abs = 0.0);

// gtest helper: EXPECT that the analytic value matches the numeric one.
// what names the derivative in the failure message.
void expect_derivative(double analytic, double numeric, double rel, double abs, const std::string& what);

// Golden-section search for the minimum of a unimodal f on [a, b]: the middle
// of the bracket left after the given number of reductions.
double golden_section_minimum(const std::function<double(double)>& f, double a, double b, int reductions = 60);

}  // namespace valdrin::testing
