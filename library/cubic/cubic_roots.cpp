// Closed-form volume roots of SRK and PR without association: the roots of
// the density polynomial from the trigonometric (three real roots) or
// Cardano (one) form, polished by Newton on the full polynomial; where the
// leading coefficient is small, one root by bracketed Newton and the other
// two from the deflated quadratic.
#include "cubic_roots.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace valdrin::cubic {

namespace {

// Roots closer than this in s (or a complex pair this close to the real
// axis) are left to the iterative search: near a tangency its outcome
// depends on the path of its iteration.
constexpr double MIN_ROOT_GAP = 1e-3;
// Relative step at which a Newton iteration on the polynomial has converged.
constexpr double ROOT_TOLERANCE = 4e-16;
// Reduced Gibbs energies of the two roots closer than this are a tie.
constexpr double GIBBS_TIE = 1e-9;

struct Poly {
  double c3, c2, c1, c0;
  double value(double x) const { return ((c3 * x + c2) * x + c1) * x + c0; }
  double slope(double x) const { return (3.0 * c3 * x + 2.0 * c2) * x + c1; }
};

// One root in (0, 1) by Newton kept inside the bracket [lo, hi] that the
// sign of the polynomial narrows (p(0) < 0 < p(1)); bisection when a step
// leaves it. Starts at x0.
double bracketed_root(const Poly& p, double x0, int& steps) {
  double lo = 0.0, hi = 1.0, x = x0;
  for (int k = 0; k < 200; ++k) {
    const double v = p.value(x), d = p.slope(x);
    ++steps;
    if (v == 0.0) return x;
    if (v < 0.0)
      lo = x;
    else
      hi = x;
    double xn = x - v / d;
    if (!(xn > lo && xn < hi)) xn = 0.5 * (lo + hi);
    if (std::abs(xn - x) <= ROOT_TOLERANCE * xn || xn == lo || xn == hi) return xn;
    x = xn;
  }
  return x;
}

// Newton on the full polynomial from a root of the deflated quadratic.
// Returns false when the iteration leaves (0, 1) or does not settle.
bool polish(const Poly& p, double& x, int& steps) {
  for (int k = 0; k < 8; ++k) {
    const double v = p.value(x), d = p.slope(x);
    ++steps;
    const double xn = x - v / d;
    if (!(xn > 0.0 && xn < 1.0)) return false;
    const bool done = std::abs(xn - x) <= ROOT_TOLERANCE * xn;
    x = xn;
    if (done) return true;
  }
  return false;
}

// G_res/(n R T) of a root s of the polynomial at the reduced pressure beta,
// as the search compares the two roots, with -ln(1 - s) - ln Z and L each in
// one logarithm. Z is beta/s, the input pressure at the root's volume: in a
// liquid far below its vapour pressure Z(s) is a small difference of terms
// of order ten (5e-22 for n-decane at 150 K and 1e-20 bar), and its
// rounding took ln Z, and the liquid's Gibbs energy, off by 17, so that the
// liquid was chosen where the vapour is lower.
double reduced_gibbs(double s, double q, double delta1, double delta2, double beta) {
  const double Qn = q / (delta1 - delta2);
  const double L = attraction_log(s, delta1, delta2);
  const double Z = beta / s;
  return Qn * L + Z - 1.0 - std::log((1.0 - s) * Z);
}

}  // namespace

namespace {

// The roots as the polynomial's own iteration finds them: one by bracketed
// Newton, the other two from the deflated quadratic. Used where the leading
// coefficient is too small for the closed form (PR near w (1 + beta) + q = 0).
int iterative_density_roots(const Poly& p, double beta, double s[3], int& steps) {
  // First root: from the ideal-gas density at low pressure, from the dense
  // end otherwise.
  const double start = beta < 0.1 ? beta / (1.0 + beta) : 0.999;
  const double r = bracketed_root(p, start, steps);
  if (!(r > 0.0 && r < 1.0)) return 0;

  // p(x) = (x - r)(c3 x^2 + b1 x + b0).
  const double b1 = p.c2 + p.c3 * r, b0 = p.c1 + b1 * r;
  const double D = b1 * b1 - 4.0 * p.c3 * b0;
  int count = 0;
  double x[3];
  x[count++] = r;
  if (D < 0.0) {
    // A complex pair: near the real axis inside (0, 1) the polynomial almost
    // touches zero.
    if (p.c3 != 0.0) {
      const double re = -b1 / (2.0 * p.c3), im = std::sqrt(-D) / (2.0 * std::abs(p.c3));
      if (re > -MIN_ROOT_GAP && re < 1.0 + MIN_ROOT_GAP && im < MIN_ROOT_GAP) return 0;
    }
  } else {
    const double t = -0.5 * (b1 + std::copysign(std::sqrt(D), b1));
    const double cand[2] = {p.c3 != 0.0 ? t / p.c3 : -1.0, t != 0.0 ? b0 / t : -1.0};
    for (double y : cand) {
      if (!(y > 0.0 && y < 1.0)) continue;
      if (!polish(p, y, steps)) return 0;
      x[count++] = y;
    }
  }
  if (count == 2) return 0;
  for (int k = 1; k < count; ++k)  // at most three: insertion sort
    for (int j = k; j > 0 && x[j] < x[j - 1]; --j) std::swap(x[j], x[j - 1]);
  for (int k = 1; k < count; ++k)
    if (x[k] - x[k - 1] < MIN_ROOT_GAP) return 0;
  for (int k = 0; k < count; ++k) s[k] = x[k];
  return count;
}

// Newton steps on the polynomial from a closed-form root, which the cheap
// forms below give to about 1e-7 of the roots' scale: two steps take it to
// the rounding of the polynomial.
inline double newton_polish(const Poly& p, double x, int& steps) {
  steps += 2;
  x -= p.value(x) / p.slope(x);
  return x - p.value(x) / p.slope(x);
}

// C(v) = cos(acos(v^2 - 1)/3) for 0 <= v <= sqrt(2): the largest root of
// 4 C^3 - 3 C = t with t = v^2 - 1 (smooth in v, where it is not in t at
// t = -1), to 3e-8.
inline double chebyshev_largest_root(double v) {
  constexpr double k[8] = {0.5000000260258299,    0.4082459203692077,     -0.055519255623620055,
                           0.018682259366129824,  -0.007558849392864359,  0.0028367851929589497,
                           -0.0007611682101584388, 9.966990395590537e-05};
  const double v2 = v * v, v4 = v2 * v2;
  return (k[0] + k[1] * v) + (k[2] + k[3] * v) * v2 + ((k[4] + k[5] * v) + (k[6] + k[7] * v) * v2) * v4;
}

// Cube root of y >= 0: an estimate from the exponent bits, then two Halley
// steps (the error goes from a few per cent to below 1e-13).
inline double cube_root(double y) {
  if (!(y > 0.0)) return 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  bits = bits / 3 + 0x2A9F7893782DA1CEull;
  double r;
  std::memcpy(&r, &bits, sizeof r);
  for (int k = 0; k < 2; ++k) {
    const double r3 = r * r * r;
    r *= (r3 + 2.0 * y) / (2.0 * r3 + y);
  }
  return r;
}

}  // namespace

int cubic_density_roots(double q, double beta, double delta1, double delta2, double s[3], int& steps) {
  const double u = delta1 + delta2, w = delta1 * delta2;
  const Poly p{w * (1.0 + beta) + q, u - q + beta * (u - w), 1.0 + beta * (1.0 - u), -beta};
  if (!(std::isfinite(p.c3) && std::isfinite(p.c2) && std::isfinite(p.c1) && beta > 0.0)) return 0;
  // With a small leading coefficient one root runs off to infinity and the
  // monic form loses the others to cancellation.
  const double scale = std::max(std::abs(p.c2), std::max(std::abs(p.c1), beta));
  if (!(std::abs(p.c3) >= 0.05 * scale)) return iterative_density_roots(p, beta, s, steps);

  // Monic x^3 + a x^2 + b x + c; x = y - a/3 gives the depressed cubic with
  // Qd = (a^2 - 3 b)/9 and Rd = (2 a^3 - 9 a b + 27 c)/54.
  const double inv = 1.0 / p.c3;
  const double a = p.c2 * inv, b = p.c1 * inv, c = p.c0 * inv;
  const double a3 = a * (1.0 / 3.0);
  const double Qd = (a * a - 3.0 * b) * (1.0 / 9.0);
  const double Rd = (a * (2.0 * a * a - 9.0 * b) + 27.0 * c) * (1.0 / 54.0);
  const double Q3 = Qd * Qd * Qd;
  double x[3];
  int count = 0;
  if (Rd * Rd < Q3) {
    // Three real roots x = -2 sqrt(Qd) C - a/3, C the roots of
    // 4 C^3 - 3 C = Rd/Qd^(3/2): C(t), -C(-t) and C(-t) - C(t).
    const double sq = std::sqrt(Qd);
    const double t = std::clamp(Rd / (sq * Qd), -1.0, 1.0);
    const double cp = chebyshev_largest_root(std::sqrt(1.0 + t)), cm = chebyshev_largest_root(std::sqrt(1.0 - t));
    const double r[3] = {-2.0 * sq * cp - a3, -2.0 * sq * (cm - cp) - a3, 2.0 * sq * cm - a3};  // ascending
    for (double y : r) {
      if (!(y > -MIN_ROOT_GAP && y < 1.0 + MIN_ROOT_GAP)) continue;
      const double z = newton_polish(p, y, steps);
      if (!(z > 0.0 && z < 1.0)) {
        // A root at the edge of (0, 1) within rounding: leave it to the
        // iteration.
        if (y > 0.0 && y < 1.0) return iterative_density_roots(p, beta, s, steps);
        continue;
      }
      x[count++] = z;
    }
  } else {
    // One real root and a complex pair re +- i im.
    const double A = -std::copysign(cube_root(std::abs(Rd) + std::sqrt(Rd * Rd - Q3)), Rd);
    const double B = A != 0.0 ? Qd / A : 0.0;
    const double re = -0.5 * (A + B) - a3, im = 0.8660254037844386 * std::abs(A - B);
    // Near the real axis inside (0, 1) the polynomial almost touches zero.
    if (re > -MIN_ROOT_GAP && re < 1.0 + MIN_ROOT_GAP && im < MIN_ROOT_GAP) return 0;
    // The cube root is exact to about 1e-13: one Newton step.
    const double x0 = A + B - a3;
    ++steps;
    const double z = x0 - p.value(x0) / p.slope(x0);
    if (!(z > 0.0 && z < 1.0)) return 0;
    x[count++] = z;
  }
  if (count != 1 && count != 3) return 0;
  // Ascending from the closed form; roots that a step brought closer than
  // the gap (or out of order) are left to the search.
  for (int k = 1; k < count; ++k)
    if (x[k] - x[k - 1] < MIN_ROOT_GAP) return 0;
  for (int k = 0; k < count; ++k) s[k] = x[k];
  return count;
}

namespace {

// Minimum over s of g(s) = (1 + u s + w s^2)^2/((1 - s)^2 s (2 + u s)): the
// attraction q above which dP/dV > 0 where q > g(s). Golden-section search:
// g falls from infinity at s = 0 to its minimum and rises to infinity at
// s = 1. Returns the minimum, and its abscissa in s_min.
double loop_minimum(double delta1, double delta2, double& s_min) {
  const double u = delta1 + delta2, w = delta1 * delta2;
  auto g = [&](double s) {
    const double a = 1.0 + u * s + w * s * s;
    return a * a / ((1.0 - s) * (1.0 - s) * s * (2.0 + u * s));
  };
  const double phi = 0.5 * (std::sqrt(5.0) - 1.0);
  double a = 1e-9, b = 1.0 - 1e-9;
  double x1 = b - phi * (b - a), x2 = a + phi * (b - a);
  double g1 = g(x1), g2 = g(x2);
  for (int k = 0; k < 200; ++k) {
    if (g1 < g2) {
      b = x2;
      x2 = x1;
      g2 = g1;
      x1 = b - phi * (b - a);
      g1 = g(x1);
    } else {
      a = x1;
      x1 = x2;
      g1 = g2;
      x2 = a + phi * (b - a);
      g2 = g(x2);
    }
  }
  s_min = g1 < g2 ? x1 : x2;
  return std::min(g1, g2);
}

}  // namespace

double cubic_loop_onset(double delta1, double delta2) {
  double s_min = 0.0;
  return loop_minimum(delta1, delta2, s_min);
}

double cubic_loop_center(double delta1, double delta2) {
  double s_min = 0.0;
  loop_minimum(delta1, delta2, s_min);
  return s_min;
}

bool cubic_root_choice(int jobtype, int reqph, double q, double beta, double delta1, double delta2, double q_loop,
                       CubicRootChoice& out, int& steps, double s_loop) {
  out.probe_below = 0.0;
  // Without attraction (or with a negative one, from interaction parameters
  // beyond 1) the dense search may stop short of a dilute root.
  if (!(q > 0.0)) return false;
  double s[3];
  const int n = cubic_density_roots(q, beta, delta1, delta2, s, steps);
  return cubic_root_choice_of(jobtype, reqph, q, beta, delta1, delta2, q_loop, s_loop, s, n, out);
}

bool cubic_root_choice_of(int jobtype, int reqph, double q, double beta, double delta1, double delta2, double q_loop,
                          double s_loop, const double s[3], int n, CubicRootChoice& out) {
  out.probe_below = 0.0;
  if (!(q > 0.0)) return false;
  if (n != 1 && n != 3) return false;
  const double sV = s[0], sL = s[n - 1];

  if (reqph >= 1) {
    // The search starts dense and ends at the densest root, except that a
    // single root of low density may stop it (it then falls back to a
    // search from the other side): decided only where it cannot.
    if (n == 3 || sL >= 0.3) {
      out.s = sL;
      out.retroot = (jobtype != 0 && reqph == 1 && sL < 0.15) ? -1 : 1;
    } else if (jobtype != 0 && reqph == 1 && sL < 0.15) {
      // Whichever search finds it, a root this dilute is not a liquid.
      out.s = sL;
      out.retroot = -1;
    } else {
      return false;
    }
    out.liquid = out.retroot == 1;
    return true;
  }

  if (n == 1) {
    // The search from the dilute side finds a single root unless the root
    // lies above a van der Waals loop: without a loop, or below the
    // densities where a loop's dense branch begins, it is decided.
    if (!(q <= 0.999 * q_loop || sV < 0.2)) {
      // A single root on the dense side of the loop (every density where
      // dP/dV > 0 lies below it): the search from the dilute side meets the
      // unstable branch and stops short of it, and the search from the dense
      // side that follows finds it; its kind is then that of a liquid. Only
      // when the dilute-side search fails below the root (the caller runs
      // that search to see).
      if (!(s_loop > 0.0 && sV > s_loop + MIN_ROOT_GAP)) return false;
      out.s = sV;
      out.retroot = reqph < 0 ? -1 : 2;
      out.liquid = true;
      out.probe_below = sV - MIN_ROOT_GAP;
      return true;
    }
    out.s = sV;
    out.retroot = reqph < 0 ? 1 : -2;
    out.liquid = false;
    return true;
  }
  if (reqph < 0) {
    out.s = sV;
    out.retroot = 1;
    out.liquid = false;
    return true;
  }
  // Both roots: the lower Gibbs energy. Within rounding of a tie (at the
  // vapour pressure) the search's own rounding decides.
  const double gL = reduced_gibbs(sL, q, delta1, delta2, beta), gV = reduced_gibbs(sV, q, delta1, delta2, beta);
  if (!(std::abs(gL - gV) > GIBBS_TIE * (1.0 + std::abs(gL)))) return false;
  if (gL > gV) {
    out.s = sV;
    out.retroot = -2;
    out.liquid = false;
  } else {
    out.s = sL;
    out.retroot = 2;
    out.liquid = true;
  }
  return true;
}

}  // namespace valdrin::cubic
