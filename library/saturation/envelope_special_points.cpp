#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "envelope.hpp"
#include "saturation_codes.hpp"
#include "saturation_options.hpp"

namespace valdrin::saturation {

namespace {

// A step ends across a sharp bend of the curve where the variable that
// moves fastest at the converged point moved, at the previous point, at
// less than this share of the fastest motion there: the cubic through the
// two points in that variable then overshoots the curve between them.
constexpr double BEND_SHARE = 0.1;

// A crossing whose cubic lies within this of the grid value (in ln T or
// ln P) is on it.
constexpr double ON_GRID_VALUE = 1e-10;

// Coefficient k (1..4) of variable j (1-based).
double& coef(double* cubic, int k, int j) { return cubic[4 * (j - 1) + (k - 1)]; }

struct SpecialList {
  int count = 0;
  void add(int32_t t, double s) {
    EnvelopeWork& w = envelope_work;
    if (count >= ENVELOPE_MAX_SPECIAL || !std::isfinite(s)) return;
    w.special_type[static_cast<size_t>(count)] = t;
    w.special_s[static_cast<size_t>(count)] = s;
    ++count;
  }
};

// A critical point placed on the stretch of a step across it is moved to
// where the model's critical conditions hold (envelope_critical_conditions
// from it) where that point lies within CRITICAL_MOVE_T in ln T and
// CRITICAL_MOVE_P in ln P of the one placed: the points placed on the
// stretch lie within 0.3 % in T and 1 % in P of the model's, and another
// critical point of the feed lies further away.
constexpr double CRITICAL_MOVE_T = 0.01, CRITICAL_MOVE_P = 0.05;

// The critical point placed on the stretch, at ln T and ln P, moved onto
// the model's critical point (see CRITICAL_MOVE_T); true where it was moved.
bool critical_on_model(int nc, double& lnt, double& lnp) {
  double T = std::exp(lnt), P = std::exp(lnp);
  if (!envelope_critical_conditions(nc, envelope_work.z.data(), T, P)) return false;
  const double lt = std::log(T), lp = std::log(P);
  if (!(std::fabs(lt - lnt) <= CRITICAL_MOVE_T && std::fabs(lp - lnp) <= CRITICAL_MOVE_P)) return false;
  lnt = lt;
  lnp = lp;
  return true;
}

// The place on the stretch from s = 0 to s = -dS (the cubics of ln T and
// ln P) nearest to ln T and ln P, in the sum of the squares of their
// differences: where a point that does not lie on the cubics takes its
// place among the entries of the stretch.
double nearest_on_stretch(int nc, const double* cubic, double dS, double lnt, double lnp) {
  constexpr int SAMPLES = 256;
  const auto apart = [&](double s) {
    double t, p, slope;
    envelope_cubic_value(nc + 1, s, cubic, t, slope);
    envelope_cubic_value(nc + 2, s, cubic, p, slope);
    return (t - lnt) * (t - lnt) + (p - lnp) * (p - lnp);
  };
  double best = 0.0, least = apart(0.0);
  for (int k = 1; k <= SAMPLES; ++k) {
    const double s = -dS * k / SAMPLES, a = apart(s);
    if (a < least) {
      least = a;
      best = s;
    }
  }
  return best;
}

// The cubic of every variable in u = ln K_d - ln K_d(converged point), where
// K_d is the K-factor that moves fastest, through the converged point and
// the previous one, written into out in the layout of cubic. It is built
// from cubic before the two-point coefficients are formed there: per
// variable the converged value and slope, then the previous value and
// slope, both slopes per unit of the held variable, which changed by dS
// over the step. False when ln K_d does not move the same way at both
// points as between them: it is then no measure of the way along the
// stretch.
bool cubic_in_lnk(const double* cubic, int m, int d, double dS, double* out) {
  const double du = cubic[4 * (d - 1)] - cubic[4 * (d - 1) + 2];
  const double slope1 = cubic[4 * (d - 1) + 1], slope0 = cubic[4 * (d - 1) + 3];
  if (!(slope1 * du * dS > 0.0 && slope0 * du * dS > 0.0)) return false;
  const double h = 1.0 / du;
  for (int j = 1; j <= m; ++j) {
    const double* c = cubic + 4 * (j - 1);
    double* o = out + 4 * (j - 1);
    const double x1 = c[0], x0 = c[2], s1 = c[1] / slope1, s0 = c[3] / slope0;
    const double G = (x0 - x1 + du * s1) * h * h;
    const double I = (s0 - s1) * h;
    o[0] = x1;
    o[1] = s1;
    o[2] = 3.0 * G + I;
    o[3] = (I + 2.0 * G) * h;
  }
  return true;
}

// Where the slope of the cubic of variable j vanishes between the converged
// point (s = 0) and the previous one (s = -dS); false when the root found is
// not finite or lies outside that stretch.
bool extremum(const double* cubic, int j, double dS, double& se) {
  const double c2 = cubic[4 * (j - 1) + 1], c3 = cubic[4 * (j - 1) + 2], c4 = cubic[4 * (j - 1) + 3];
  if (c4 != 0.0 && c3 != 0.0) {
    const double a = c3 / c4 / -3.0;
    se = a * (1.0 + std::sqrt(1.0 + c2 / (c3 * a)));
    if ((se + dS) * se > 0.0) se = c2 / (3.0 * c4 * se);
  } else if (c4 != 0.0) {
    se = std::sqrt(-c2 / (3.0 * c4));  // slope c2 + 3 c4 s^2
    if ((se + dS) * se > 0.0) se = -se;
  } else {
    se = -c2 / (2.0 * c3);  // slope linear in s
  }
  return std::isfinite(se) && (se + dS) * se <= 0.0;
}

// The place between s0 and s1 where the cubic of variable j crosses the
// value v, with value(s0) - v of the sign of a0 (the other end has the
// other sign): bisection to the last bit.
double bisect_crossing(const double* cubic, int j, double v, double s0, double s1, double a0) {
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (s0 + s1);
    if (!(mid != s0 && mid != s1)) break;
    double value, slope;
    envelope_cubic_value(j, mid, cubic, value, slope);
    if ((value - v) * a0 > 0.0)
      s0 = mid;
    else
      s1 = mid;
  }
  return 0.5 * (s0 + s1);
}

// The grid value (of the n increasing values of grid) within ON_GRID_VALUE
// of v, else v.
double on_grid_value(double v, int n, const double* grid) {
  const double* g = std::lower_bound(grid, grid + n, v - ON_GRID_VALUE);
  return g != grid + n && std::fabs(*g - v) <= ON_GRID_VALUE ? *g : v;
}

// Crossings of the grid values (increasing) by the cubic of variable j over
// the monotone segments (value_k, s_k) .. (value_k+1, s_k+1). Only the grid
// values strictly between the least and the greatest segment end can lie
// inside a segment: the scan starts and ends there.
void grid_crossings(const double* cubic, int j, int n_segments, int n_grid, const double* grid, SpecialList& list) {
  const EnvelopeWork& w = envelope_work;
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (int k = 0; k <= n_segments; ++k) {
    const double v = w.segment_value[static_cast<size_t>(k)];
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (!(low < high)) return;
  const int first = static_cast<int>(std::upper_bound(grid, grid + n_grid, low) - grid);
  const int end = static_cast<int>(std::lower_bound(grid, grid + n_grid, high) - grid);
  for (int g = first; g < end; ++g) {
    const double gv = grid[g];
    for (int k = 0; k < n_segments; ++k) {
      const double a = w.segment_value[static_cast<size_t>(k)] - gv;
      const double b = w.segment_value[static_cast<size_t>(k + 1)] - gv;
      if (!(a * b < 0.0)) continue;
      const double sk = w.segment_s[static_cast<size_t>(k)], sk1 = w.segment_s[static_cast<size_t>(k + 1)];
      const double width = std::fabs(sk - sk1);
      double s = (sk * b - sk1 * a) / (b - a);
      // Newton on the cubic until the crossing lies on the grid value to
      // rounding (the cubic is smooth, so a few corrections suffice).
      for (int it = 1; it <= 7; ++it) {
        double value, slope;
        envelope_cubic_value(j, s, cubic, value, slope);
        double d = (gv - value) / slope;
        if (!std::isfinite(d)) break;
        for (int h = 0; h < 64 && std::fabs(d) >= width; ++h) d *= 0.5;
        s += d;
        if (std::fabs(d) <= 1e-14 * std::max(1.0, std::fabs(s))) break;
      }
      // Where the corrections did not bring the crossing onto the grid value
      // inside the segment (the cubic bends within it, and Newton's steps
      // can leave it), it is bracketed by the segment's ends and found by
      // bisection: a crossing elsewhere puts an entry off the grid and off
      // the curve, out of trace order.
      double value, slope;
      envelope_cubic_value(j, s, cubic, value, slope);
      if (!(s >= std::min(sk, sk1) && s <= std::max(sk, sk1) && std::fabs(value - gv) <= ON_GRID_VALUE))
        s = bisect_crossing(cubic, j, gv, sk, sk1, a);
      list.add(ENVELOPE_ORDINARY, s);
    }
  }
}

// Extremum of ln T (j = nc + 1) or ln P (j = nc + 2) over the last step and
// the crossings of its grid. prev_value and prev_slope: the previous point's
// value and slope of variable j per unit of the new held variable.
void extrema_and_grid(const double* cubic, int j, double dS, double prev_value, double prev_slope, int32_t t_min,
                      int32_t t_max, int n_grid, const double* grid, SpecialList& list) {
  EnvelopeWork& w = envelope_work;
  const double c1 = cubic[4 * (j - 1)], c2 = cubic[4 * (j - 1) + 1];
  const double c3 = cubic[4 * (j - 1) + 2], c4 = cubic[4 * (j - 1) + 3];
  int n_segments = 1;
  w.segment_value = {c1, prev_value, 0.0};
  w.segment_s = {0.0, -dS, 0.0};
  double se = 0.0;
  if (prev_slope * c2 <= 0.0 && extremum(cubic, j, dS, se)) {
    list.add(c3 + 3.0 * c4 * se > 0.0 ? t_min : t_max, se);
    double value, slope;
    envelope_cubic_value(j, se, cubic, value, slope);
    w.segment_value = {c1, value, prev_value};
    w.segment_s = {0.0, se, -dS};
    n_segments = 2;
  }
  grid_crossings(cubic, j, n_segments, n_grid, grid, list);
}

}  // namespace

void envelope_cubic_value(int j, double s, const double* cubic, double& value, double& slope) {
  const double c1 = cubic[4 * (j - 1)], c2 = cubic[4 * (j - 1) + 1];
  const double c3 = cubic[4 * (j - 1) + 2], c4 = cubic[4 * (j - 1) + 3];
  value = ((c4 * s + c3) * s + c2) * s + c1;
  slope = (3.0 * c4 * s + 2.0 * c3) * s + c2;
}

void envelope_sort_special(int n, double* special_s, int32_t* special_type) {
  for (int p = 0; p < n; ++p) {
    int q = p;
    for (int k = p + 1; k < n; ++k)
      if (std::fabs(special_s[k]) >= std::fabs(special_s[q])) q = k;
    std::swap(special_s[p], special_s[q]);
    std::swap(special_type[p], special_type[q]);
  }
}

int envelope_next_held(int held, int nc, const double* X, const double* dXdS, const double* cubic,
                            int previous_at, bool& bend) {
  const int m = nc + 2;
  const auto weight = [nc](int j) { return j > nc ? 2.0 : 1.0; };
  const auto previous_value = [&](int j) { return cubic[4 * (j - 1) + previous_at - 1]; };
  const auto previous_slope = [&](int j) { return cubic[4 * (j - 1) + previous_at]; };
  int f = 1;
  double best = -1.0;
  for (int j = 1; j <= m; ++j) {
    const double a = weight(j) * std::fabs(dXdS[j - 1]);
    if (a > best) {
      best = a;
      f = j;
    }
  }
  bend = false;
  // g, the variable held for this point, stayed at its predicted value: it moved
  // one way over the step, by dg, and the direction of travel is that of g at
  // both points.
  const int g = held;
  if (g < 1 || g > m || previous_value(nc + 1) == 0.0) return f;
  const double dg = X[g - 1] - previous_value(g);
  const double g_previous = previous_slope(g), g_here = dXdS[g - 1];
  if (!(dg != 0.0 && g_previous != 0.0 && g_here != 0.0 && std::isfinite(dg) && std::isfinite(g_previous) &&
        std::isfinite(g_here)))
    return f;
  // A variable moved one way over the stretch where its change between the
  // points has the direction of its slope at both, taken along the travel.
  const auto one_way = [&](int j) {
    const double moved = (X[j - 1] - previous_value(j)) * dg;
    return previous_slope(j) / g_previous * moved > 0.0 && dXdS[j - 1] / g_here * moved > 0.0;
  };
  // Its share of the motion at the previous point: its weighted slope there
  // over the largest one (here f has the largest, a share of one).
  double largest = 0.0;
  for (int j = 1; j <= m; ++j) largest = std::max(largest, weight(j) * std::fabs(previous_slope(j)));
  const bool turned = !one_way(f);
  bend = turned || !(weight(f) * std::fabs(previous_slope(f)) >= BEND_SHARE * largest);
  if (!turned) return f;
  // The fastest of the variables that moved one way; g always did.
  best = -1.0;
  f = g;
  for (int j = 1; j <= m; ++j) {
    const double a = weight(j) * std::fabs(dXdS[j - 1]);
    if (a > best && one_way(j)) {
      best = a;
      f = j;
    }
  }
  return f;
}

void envelope_special_points(int& held, int nc, const double* X, double* dXdS, double* cubic, double& step,
                             int n_grid_p, const double* grid_p, int n_grid_t, const double* grid_t, int max_points,
                             int& n_points, int32_t* type, double* T, double* P) {
  EnvelopeWork& w = envelope_work;
  const int m = nc + 2;
  for (int j = 1; j <= m; ++j) {
    coef(cubic, 3, j) = coef(cubic, 1, j);
    coef(cubic, 4, j) = coef(cubic, 2, j);
  }
  const bool previous = coef(cubic, 3, nc + 1) != 0.0;
  // Where the variable that moves fastest here turned on the stretch, the
  // cubic in it through the two points is no curve at all and a step in
  // the direction it went over the stretch runs back along the line already
  // drawn: the next variable is then the fastest of those that did not
  // turn (the tracer halves a step that ends across such a bend as long as
  // it can, so this holds for steps that could not be shortened).
  bool bend = false;
  const int f = envelope_next_held(held, nc, X, dXdS, cubic, 3, bend);
  int d = 1;
  double best_k = -1.0;
  for (int j = 1; j <= nc; ++j) {
    if (std::fabs(dXdS[j - 1]) > best_k) {
      best_k = std::fabs(dXdS[j - 1]);
      d = j;
    }
  }
  const double u = coef(cubic, 4, f);
  const double dS = X[f - 1] - coef(cubic, 3, f);
  if (!previous || u == 0.0 || !std::isfinite(u) || dS == 0.0 || !std::isfinite(dS)) {
    // The first point (or a previous point whose data cannot be taken over
    // to the new held variable): a linear prediction from this point.
    const double q = std::fabs(dXdS[f - 1]);
    for (int j = 1; j <= m; ++j) {
      coef(cubic, 1, j) = X[j - 1];
      coef(cubic, 2, j) = dXdS[j - 1] / q;
      coef(cubic, 3, j) = 0.0;
      coef(cubic, 4, j) = 0.0;
    }
    held = f;
    return;
  }
  for (int j = 1; j <= m; ++j) {
    coef(cubic, 2, j) = dXdS[j - 1] / dXdS[f - 1];
    coef(cubic, 4, j) /= u;
    coef(cubic, 1, j) = X[j - 1];
  }
  step = dS;
  // ln K_d changing sign marks a critical point on the stretch, where every
  // ln K vanishes. It is estimated on the cubics of the variables in ln K_d,
  // which runs through zero there whatever variable is held (on the
  // cubics in another variable, ln P say, nearly stationary at one end of a
  // long stretch, the root of ln K_d can lie far from those of the other
  // ln K), and counts when every ln K there is within a tenth of the change
  // of ln K_d over the step. It is then solved for on the stretch; where that
  // fails, the estimate stands.
  double critical_s = 0.0, critical_lnt = 0.0, critical_lnp = 0.0;
  bool critical = false, on_model = false;
  if (coef(cubic, 3, d) * coef(cubic, 1, d) <= 0.0 && cubic_in_lnk(cubic, m, d, dS, w.critical_cubic.data())) {
    const double* cc = w.critical_cubic.data();
    const double uc = -coef(cubic, 1, d), du = coef(cubic, 1, d) - coef(cubic, 3, d);
    std::array<double, ENVELOPE_MAX_COMPONENTS + 2> xc{};
    for (int j = 1; j <= m; ++j) {
      double slope;
      envelope_cubic_value(j, uc, cc, xc[static_cast<size_t>(j - 1)], slope);
    }
    critical = true;
    for (int i = 0; i < nc && critical; ++i) critical = std::fabs(xc[static_cast<size_t>(i)]) <= 0.1 * std::fabs(du);
    if (critical) {
      w.critical_d = d;
      w.critical_previous_lnk = coef(cubic, 3, d);
      envelope_critical_point(nc, xc.data());
      // Its place in the trace: the change of the held variable from
      // the converged point, within the stretch.
      critical_s = std::clamp(xc[static_cast<size_t>(f - 1)] - coef(cubic, 1, f), std::min(-dS, 0.0),
                              std::max(-dS, 0.0));
      critical_lnt = xc[static_cast<size_t>(nc)];
      critical_lnp = xc[static_cast<size_t>(nc + 1)];
      on_model = critical_on_model(nc, critical_lnt, critical_lnp);
    }
  }
  // The previous point's values and slopes of ln T and ln P, before the
  // two-point cubic's coefficients replace them (dXdS is scratch from here
  // on).
  const double prev_lnt = coef(cubic, 3, nc + 1), prev_lnt_slope = coef(cubic, 4, nc + 1);
  const double prev_lnp = coef(cubic, 3, nc + 2), prev_lnp_slope = coef(cubic, 4, nc + 2);
  const double h = 1.0 / dS;
  for (int j = 1; j <= m; ++j) {
    const double G = (coef(cubic, 3, j) - coef(cubic, 1, j) + dS * coef(cubic, 2, j)) * h * h;
    const double I = (coef(cubic, 4, j) - coef(cubic, 2, j)) * h;
    coef(cubic, 3, j) = 3.0 * G + I;
    coef(cubic, 4, j) = (I + 2.0 * G) * h;
  }

  SpecialList list;
  // A critical point moved onto the model's takes its place in the trace by
  // the cubics of the stretch.
  if (on_model) critical_s = nearest_on_stretch(nc, cubic, dS, critical_lnt, critical_lnp);
  // The special points of the stretch are placed on cubics of ln T and ln P
  // that pass through the critical point moved onto the model's: the
  // tracer's cubics can lie off the curve there by more than the distance to
  // a neighbouring grid crossing or extremum, which would then be written on
  // the far side of the critical point. A cubic bump vanishing at both
  // converged points carries them through it. Per variable, it keeps the
  // slope at the converged point where that slope is the smaller (s^2 (s +
  // dS) keeps the one at s = 0, s (s + dS)^2 the one at s = -dS): an
  // extremum next to that point, where a small change of the slope would
  // move it off the stretch, stays where the tracer's cubics put it. The
  // tracer keeps its own cubics for the prediction of the next step.
  const double* placed = cubic;
  double prev_lnt_placed_slope = prev_lnt_slope, prev_lnp_placed_slope = prev_lnp_slope;
  if (on_model && critical_s != 0.0 && critical_s + dS != 0.0) {
    for (int j = nc + 1; j <= m; ++j) {
      const bool keep_here = std::fabs(coef(cubic, 2, j)) <= std::fabs(j == nc + 1 ? prev_lnt_slope : prev_lnp_slope);
      const double bump_at = keep_here ? critical_s * critical_s * (critical_s + dS)
                                       : critical_s * (critical_s + dS) * (critical_s + dS);
      double value, slope;
      envelope_cubic_value(j, critical_s, cubic, value, slope);
      const double a = ((j == nc + 1 ? critical_lnt : critical_lnp) - value) / bump_at;
      for (int k = 1; k <= 4; ++k) coef(w.placed_cubic.data(), k, j) = coef(cubic, k, j);
      coef(w.placed_cubic.data(), 4, j) += a;
      coef(w.placed_cubic.data(), 3, j) += (keep_here ? 1.0 : 2.0) * a * dS;
      if (!keep_here) coef(w.placed_cubic.data(), 2, j) += a * dS * dS;
    }
    placed = w.placed_cubic.data();
    double value;
    envelope_cubic_value(nc + 1, -dS, placed, value, prev_lnt_placed_slope);
    envelope_cubic_value(nc + 2, -dS, placed, value, prev_lnp_placed_slope);
  }
  if (critical) list.add(ENVELOPE_CRITICAL, critical_s);
  extrema_and_grid(placed, nc + 1, dS, prev_lnt, prev_lnt_placed_slope, ENVELOPE_T_MIN, ENVELOPE_T_MAX, n_grid_t,
                   grid_t, list);
  extrema_and_grid(placed, nc + 2, dS, prev_lnp, prev_lnp_placed_slope, ENVELOPE_P_MIN, ENVELOPE_P_MAX, n_grid_p,
                   grid_p, list);
  envelope_sort_special(list.count, w.special_s.data(), w.special_type.data());
  for (int k = 0; k < list.count; ++k) {
    if (n_points >= max_points) break;
    const double s = w.special_s[static_cast<size_t>(k)];
    const int32_t t = w.special_type[static_cast<size_t>(k)];
    double lnt, lnp, slope;
    if (t == ENVELOPE_CRITICAL) {
      lnt = critical_lnt;
      lnp = critical_lnp;
    } else {
      envelope_cubic_value(nc + 1, s, placed, lnt, slope);
      envelope_cubic_value(nc + 2, s, placed, lnp, slope);
      // A grid crossing (within ON_GRID_VALUE of its grid value) is written
      // at the grid value itself: near an extremum of its variable the
      // crossing's s holds the value only to ON_GRID_VALUE, some 1e-8 K.
      if (t == ENVELOPE_ORDINARY) {
        lnt = on_grid_value(lnt, n_grid_t, grid_t);
        lnp = on_grid_value(lnp, n_grid_p, grid_p);
      }
    }
    T[n_points] = std::exp(lnt);
    P[n_points] = std::exp(lnp);
    type[n_points] = t;
    ++n_points;
  }
  held = f;
  if (f <= nc) {
    // Another ln K moving faster than the held one shortens the step.
    for (int cut = 0; cut < 200; ++cut) {
      bool too_far = false;
      for (int i = 1; i <= nc && !too_far; ++i) {
        double value, slope;
        envelope_cubic_value(i, step, cubic, value, slope);
        too_far = std::fabs(value - coef(cubic, 1, i)) >= 1.1 * std::fabs(dS);
      }
      if (!too_far) break;
      step *= 0.67;
    }
  }
}

}  // namespace valdrin::saturation
