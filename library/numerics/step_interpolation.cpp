#include "step_interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace valdrin::numerics {

namespace {

// Least point of c0 + c1 z + c2 z^2 among the ends and, for a convex
// quadratic, its stationary point strictly inside (z_lo, z_hi).
double quadratic_best(double c0, double c1, double c2, double z_lo, double z_hi) {
  const double q_lo = cubic_value(c0, c1, c2, 0.0, z_lo);
  const double q_hi = cubic_value(c0, c1, c2, 0.0, z_hi);
  double z = q_lo > q_hi ? z_hi : z_lo;
  if (2.0 * c2 > 0.0) {
    const double w = -c1 / (2.0 * c2);
    if (z_lo < w && w < z_hi && cubic_value(c0, c1, c2, 0.0, w) < std::min(q_lo, q_hi)) z = w;
  }
  return z;
}

// Least point of the cubic through (0, f0, s0) and (1, f1, s1) among the
// ends and its stationary points strictly inside (z_lo, z_hi).
double cubic_best(double f0, double s0, double f1, double s1, double z_lo, double z_hi) {
  const double df = f1 - f0;
  const double c0 = f0, c1 = s0, c2 = 3.0 * df - 2.0 * s0 - s1, c3 = s0 - 2.0 * df + s1;
  const double k_lo = cubic_value(c0, c1, c2, c3, z_lo);
  const double k_hi = cubic_value(c0, c1, c2, c3, z_hi);
  double z = z_lo, v = k_lo;
  if (k_lo > k_hi) {
    z = z_hi;
    v = k_hi;
  }
  double r1 = 0.0, r2 = 0.0;
  int count = 0;
  quadratic_roots(3.0 * c3, 2.0 * c2, c1, r1, r2, count);
  if (count >= 1 && z_lo < r1 && r1 < z_hi) cubic_keep_lower(c0, c1, c2, c3, r1, z, v);
  if (count >= 2 && z_lo < r2 && r2 < z_hi) cubic_keep_lower(c0, c1, c2, c3, r2, z, v);
  return z;
}

}  // namespace

double step_interpolate(double a, double f_a, double s_a, double b, double f_b, double s_b, double lo, double hi) {
  const double D = b - a;
  if (std::fabs(D) < 1e-20) return a;
  const double z1 = (lo - a) / D, z2 = (hi - a) / D;
  const double z_lo = std::min(z1, z2), z_hi = std::max(z1, z2);
  const double p = s_a * D, q = s_b * D;
  double z;
  if (std::fabs(s_b) < 1e-30) {
    z = quadratic_best(f_a, p, f_b - f_a - p, z_lo, z_hi);
  } else if (std::fabs(s_a) < 1e-30) {
    const double df = f_b - f_a;
    z = quadratic_best(f_a, 2.0 * df - q, q - df, z_lo, z_hi);
  } else {
    z = cubic_best(f_a, p, f_b, q, z_lo, z_hi);
  }
  return a + z * D;
}

void quadratic_roots(double c2, double c1, double c0, double& r1, double& r2, int& count) {
  if (c2 != 0.0) {
    const double disc = c1 * c1 - 4.0 * c2 * c0;
    if (disc > 0.0) {
      count = 2;
      const double sq = std::sqrt(disc);
      if (c1 != 0.0) {
        const double w = c1 > 0.0 ? -0.5 * (c1 + sq) : -0.5 * (c1 - sq);
        const double ra = w / c2, rb = c0 / w;
        r1 = std::min(ra, rb);
        r2 = std::max(ra, rb);
      } else {
        const double e = std::fabs(sq / (2.0 * c2));
        r1 = -e;
        r2 = e;
      }
    } else if (disc == 0.0) {
      count = 2;
      r1 = r2 = -c1 / (2.0 * c2);
    } else {
      count = 0;  // negative or not a number
    }
  } else if (c1 != 0.0) {
    count = 1;
    r1 = -c0 / c1;
  } else {
    count = 0;
  }
}

double quadratic_interval_min(double f0, double s0, double f1, double lo, double hi) {
  return quadratic_best(f0, s0, f1 - f0 - s0, lo, hi);
}

double cubic_value(double c0, double c1, double c2, double c3, double t) { return c0 + t * (c1 + t * (c2 + t * c3)); }

void cubic_keep_lower(double c0, double c1, double c2, double c3, double t, double& t_best, double& v_best) {
  const double v = cubic_value(c0, c1, c2, c3, t);
  if (v < v_best) {
    v_best = v;
    t_best = t;
  }
}

double cubic_interval_min(double f0, double s0, double f1, double s1, double lo, double hi) {
  return cubic_best(f0, s0, f1, s1, lo, hi);
}

}  // namespace valdrin::numerics
