// Safeguarded polynomial interpolation for choosing a line-search step.
#pragma once

namespace valdrin::numerics {

// One step of regula falsi with the Illinois halving on a bracket [a, b]
// whose ends have values fa and fb of opposite signs: the new point x of
// value f replaces end a where replaces_a (f has the sign of fa), else end
// b, and an end kept twice in a row has its value halved, so that the next
// point moves off it. side: the end replaced last (1 a, -1 b, 0 none yet).
inline void illinois_replace(bool replaces_a, double x, double f, double& a, double& fa, double& b, double& fb,
                             int& side) {
  if (replaces_a) {
    a = x;
    fa = f;
    if (side == 1) fb *= 0.5;
    side = 1;
  } else {
    b = x;
    fb = f;
    if (side == -1) fa *= 0.5;
    side = -1;
  }
}

// The new trial step between lo and hi from the values f and slopes s at the
// two points a and b: a cubic through both values and slopes, or a quadratic
// when the slope at one end is unusable (magnitude below 1e-30); the result
// is the model's least value among lo, hi and the model's interior
// stationary points. Returns a when |b - a| < 1e-20; otherwise the result
// lies in the closed interval between lo and hi.
double step_interpolate(double a, double f_a, double s_a, double b, double f_b, double s_b, double lo, double hi);

// Real roots of c2 t^2 + c1 t + c0 with r1 <= r2, computed without
// cancellation. count 2 (a double root counted twice), 1 for a linear
// equation (r1 only; r2 unchanged), 0 when there is none (r1, r2 unchanged).
void quadratic_roots(double c2, double c1, double c0, double& r1, double& r2, int& count);

// Minimiser on [lo, hi] (ends taken in the order passed) of the quadratic
// with value f0 and slope s0 at 0 and value f1 at 1.
double quadratic_interval_min(double f0, double s0, double f1, double lo, double hi);

// c0 + t (c1 + t (c2 + t c3)).
double cubic_value(double c0, double c1, double c2, double c3, double t);

// When the cubic at t is strictly below v_best: v_best := that value, t_best := t.
void cubic_keep_lower(double c0, double c1, double c2, double c3, double t, double& t_best, double& v_best);

// Minimiser on [lo, hi] (ends taken in the order passed) of the cubic with
// value f0 and slope s0 at 0 and value f1 and slope s1 at 1.
double cubic_interval_min(double f0, double s0, double f1, double s1, double lo, double hi);

}  // namespace valdrin::numerics
