/*
 * Numerical checks for analytic results: a step rule and a five-point derivative, a tolerance test
 * that reports through gtest, and a minimiser that needs only function values.
 */
#include "finite_difference.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace valdrin::testing {

double central_difference(const std::function<double(double)>& f, double x, double h) {
  return (-f(x + 2 * h) + 8 * f(x + h) - 8 * f(x - h) + f(x - 2 * h)) / (12 * h);
}

double fd_step(double x, double rel, double floor) { return std::max(std::abs(x) * rel, floor); }

// A NaN in either value makes both comparisons false, so it counts as a mismatch.
bool close_enough(double a, double b, double rel, double abs) {
  const double diff = std::abs(a - b);
  return diff <= abs || diff <= rel * std::max(std::abs(a), std::abs(b));
}

void expect_derivative(double analytic, double numeric, double rel, double abs, const std::string& what) {
  EXPECT_TRUE(close_enough(analytic, numeric, rel, abs))
      << what << ": analytic " << analytic << " vs finite difference " << numeric
      << " (diff " << (analytic - numeric) << ")";
}

double golden_section_minimum(const std::function<double(double)>& f, double a, double b, int reductions) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  // Each pass keeps about 0.618 of the bracket, so 60 reductions leave roughly 3e-13 of its first
  // width.
  for (int k = 0; k < reductions; ++k) {
    const double c = b - g * (b - a), d = a + g * (b - a);
    if (f(c) < f(d))
      b = d;
    else
      a = c;
  }
  return 0.5 * (a + b);
}

}  // namespace valdrin::testing
