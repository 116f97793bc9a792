#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "envelope.hpp"
#include "numerics/step_interpolation.hpp"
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
double coef(const double* cubic, int k, int j) { return cubic[4 * (j - 1) + (k - 1)]; }

struct MarkList {
  int count = 0;
  // A point of type t at s; grid: the variable of a grid crossing's grid
  // (0 for other points).
  void add(int32_t t, double s, int32_t grid = 0) {
    EnvelopeWork& w = envelope_work;
    if (count >= ENVELOPE_MAX_MARKS || !std::isfinite(s)) return;
    w.mark_type[static_cast<size_t>(count)] = t;
    w.mark_s[static_cast<size_t>(count)] = s;
    w.mark_grid[static_cast<size_t>(count)] = grid;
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
void grid_crossings(const double* cubic, int j, int n_segments, int n_grid, const double* grid, MarkList& list) {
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
      list.add(ENVELOPE_ORDINARY, s, j);
    }
  }
}

// Extremum of ln T (j = nc + 1) or ln P (j = nc + 2) over the last step and
// the crossings of its grid. prev_value and prev_slope: the previous point's
// value and slope of variable j per unit of the new held variable. Returns
// the s of the extremum, NaN where there is none.
double extrema_and_grid(const double* cubic, int j, double dS, double prev_value, double prev_slope, int32_t t_min,
                      int32_t t_max, int n_grid, const double* grid, MarkList& list) {
  EnvelopeWork& w = envelope_work;
  const double c1 = cubic[4 * (j - 1)], c2 = cubic[4 * (j - 1) + 1];
  const double c3 = cubic[4 * (j - 1) + 2], c4 = cubic[4 * (j - 1) + 3];
  int n_segments = 1;
  w.segment_value = {c1, prev_value, 0.0};
  w.segment_s = {0.0, -dS, 0.0};
  double se = 0.0, found = std::nan("");
  if (prev_slope * c2 <= 0.0 && extremum(cubic, j, dS, se)) {
    found = se;
    list.add(c3 + 3.0 * c4 * se > 0.0 ? t_min : t_max, se);
    double value, slope;
    envelope_cubic_value(j, se, cubic, value, slope);
    w.segment_value = {c1, value, prev_value};
    w.segment_s = {0.0, se, -dS};
    n_segments = 2;
  }
  grid_crossings(cubic, j, n_segments, n_grid, grid, list);
  return found;
}

// An entry of the curve lies on it: a grid crossing within 0.05 K in T or
// 0.2 % in P of the saturation point at its grid value, an extremum where
// the slope of its variable along the curve vanishes to EXTREMUM_VALUE (the
// change of ln T or ln P that the slope times the width of the bracket
// left makes). A crossing that the correction of the cubics' offset would
// move by more than CROSSING_T_OFF (K) or CROSSING_P_OFF (in ln P), half of
// that, is solved on the curve.
constexpr double CROSSING_T_OFF = 0.025, CROSSING_P_OFF = 1e-3;
constexpr double EXTREMUM_VALUE = 1e-7;
// A crossing is taken along the tangent of the last point solved where
// that moves it off the curve by at most this (in ln T and ln P, by the
// bend of the cubics), else solved again there, at most CROSSING_SOLVES
// points.
constexpr double CROSSING_LINEAR = 1e-8;
constexpr int CROSSING_SOLVES = 6;
// Points solved for an extremum: the bracket shrinks by regula falsi with
// the Illinois halving.
constexpr int EXTREMUM_SOLVES = 8;

// A stretch of the curve between the previous converged point (s = -dS) and
// the converged one (s = 0), s the change of the held variable f (1-based):
// the tracer's cubics, those its marked points were found on (the same,
// or those carried through a critical point moved onto the model's), the
// critical point's s (NaN without one), and the offset of the cubics from
// the curve at the middle of the stretch, where it was taken.
struct Stretch {
  int nc = 0, f = 0;
  double dS = 0.0;
  const double* cubic = nullptr;
  const double* placed = nullptr;
  double critical_s = std::nan("");
  // Near its critical point, where points with ln K_d held do not converge:
  // the polynomial in ln K_d through the points solved on either side and
  // the model's critical point, between near[0] and near[1].
  const StretchPolynomial* near_critical = nullptr;
  double near[2] = {0.0, 0.0};
  int d = 0;  // the ln K it is a polynomial in (1-based)
  bool offset_taken = false;
  std::array<double, ENVELOPE_MAX_COMPONENTS + 2> offset{};

  bool inside(double s) const { return s >= std::min(-dS, 0.0) && s <= std::max(-dS, 0.0); }

  // The phase requests of the converged point on the same side of the
  // critical point as s, else of the nearer one.
  const std::array<int, 2>& requests(double s) const {
    const bool previous = std::isnan(critical_s) ? std::fabs(s) > 0.5 * std::fabs(dS)
                                                 : std::fabs(s) > std::fabs(critical_s);
    return envelope_work.critical_requests[previous ? 0 : 1];
  }

  // The start of a point solved at s: the cubics there, less the offset at
  // the middle in the shape of the error of a cubic through both points'
  // values and slopes, (s (s + dS))^2, 1 at the middle; across a critical
  // point, between the outermost nodes of the polynomial near it, that
  // polynomial (the cubics through points on either side of a critical
  // point bow far off the curve beside it).
  void start(double s, double* X) const {
    const int m = nc + 2;
    if (near_critical) {
      double t, slope;
      envelope_cubic_value(d, s, cubic, t, slope);
      const StretchPolynomial& poly = *near_critical;
      const double lo = *std::min_element(poly.z.begin(), poly.z.begin() + poly.n);
      const double hi = *std::max_element(poly.z.begin(), poly.z.begin() + poly.n);
      if (t >= lo && t <= hi) {
        for (int j = 0; j < m; ++j) X[j] = poly.value(j, t);
        return;
      }
    }
    const double shape = 16.0 * s * s * (s + dS) * (s + dS) / (dS * dS * dS * dS);
    for (int j = 1; j <= m; ++j) {
      double value, slope;
      envelope_cubic_value(j, s, j > nc ? placed : cubic, value, slope);
      X[j - 1] = value - (offset_taken ? shape * offset[static_cast<size_t>(j - 1)] : 0.0);
    }
  }
};

// The offset of the stretch's cubics from the curve at its middle: one
// Newton step there with the held variable kept (st.offset, where it could
// be taken).
void take_offset(Stretch& st) {
  const int nc = st.nc, m = nc + 2;
  std::array<double, ENVELOPE_MAX_COMPONENTS + 2> X{}, dX{};
  const double mid = -0.5 * st.dS;
  for (int j = 1; j <= m; ++j) {
    double slope;
    envelope_cubic_value(j, mid, st.cubic, X[static_cast<size_t>(j - 1)], slope);
  }
  const std::array<int, 2>& req = st.requests(mid);
  if (!envelope_newton_offset(nc, st.f, req[0], req[1], X.data(), dX.data())) return;
  st.offset = dX;
  st.offset_taken = true;
}

// The grid crossing of the variable j (ln T or ln P), found on the cubics
// at s with the entry's ln T and ln P, moved onto the cubics corrected by
// their offset from the curve (the offset at the middle in the shape of a
// cubic's error, (s (s + dS))^2, 1 at the middle): the crossing of the
// corrected ln T or ln P with its grid value, by Newton's method from s,
// so that all crossings so placed lie on one curve and keep its order.
// False, with nothing changed, where that moves the other variable by more
// than CROSSING_T_OFF or CROSSING_P_OFF, or the crossing leaves lo .. hi
// (the crossing is then solved on the curve).
bool corrected_crossing(const Stretch& st, int j, double lo, double hi, double& s, double& lnt, double& lnp) {
  const int nc = st.nc, other = j == nc + 1 ? nc + 2 : nc + 1;
  const double d4 = st.dS * st.dS * st.dS * st.dS;
  const auto corrected = [&](int i, double at, double& value, double& slope) {
    const double a = at * (at + st.dS);
    envelope_cubic_value(i, at, st.cubic, value, slope);
    value -= 16.0 * a * a / d4 * st.offset[static_cast<size_t>(i - 1)];
    slope -= 32.0 * a * (2.0 * at + st.dS) / d4 * st.offset[static_cast<size_t>(i - 1)];
  };
  const double v = j == nc + 1 ? lnt : lnp, was = j == nc + 1 ? lnp : lnt;
  double at = s, value, slope;
  for (int it = 0; it < 8; ++it) {
    corrected(j, at, value, slope);
    const double step = (v - value) / slope;
    if (!std::isfinite(step)) return false;
    at += step;
    if (std::fabs(step) <= 1e-14 * std::max(1.0, std::fabs(at))) break;
  }
  corrected(j, at, value, slope);
  if (!(at >= lo && at <= hi) || !(std::fabs(value - v) <= ON_GRID_VALUE)) return false;
  double moved_to;
  corrected(other, at, moved_to, slope);
  const double moved = moved_to - was;
  if (!(other == nc + 2 ? std::fabs(moved) <= CROSSING_P_OFF : std::fabs(moved) * std::exp(lnt) <= CROSSING_T_OFF))
    return false;
  s = at;
  (other == nc + 2 ? lnp : lnt) = moved_to;
  return true;
}

// The grid crossing of the variable j at the grid value v, found at s on
// the cubics, placed on the curve: points solved with the held variable at
// C1(f) + s (as the tracer solves them: holding ln T or ln P itself fails
// near a critical point, where the two phases are one for every T and P),
// and s moved by Newton's method on X(j)(s) = v with the slope of each
// point solved, until the step left is so short that the curve's bend
// moves the point along its tangent by at most CROSSING_LINEAR; s and the
// entry's ln T and ln P receive the point. lo and hi: the range of s of the
// crossing's monotone segment of X(j) (the point must lie there, not at the
// crossing of the same value on the other side of an extremum). False where
// a point does not converge or the crossing leaves its segment.
bool solve_crossing(const Stretch& st, int j, double v, double lo, double hi, double& s, double& lnt, double& lnp) {
  const int nc = st.nc;
  std::array<double, ENVELOPE_MAX_COMPONENTS + 2> X{}, dXdS{};
  double c1, slope;
  envelope_cubic_value(st.f, 0.0, st.cubic, c1, slope);
  double at = s;
  for (int k = 0; k < CROSSING_SOLVES; ++k) {
    st.start(at, X.data());
    X[static_cast<size_t>(st.f - 1)] = c1 + at;
    const std::array<int, 2>& req = st.requests(at);
    if (!envelope_solve_point(nc, st.f, req[0], req[1], X.data(), dXdS.data())) return false;
    const double ds = -(X[static_cast<size_t>(j - 1)] - v) / dXdS[static_cast<size_t>(j - 1)];
    if (!std::isfinite(ds)) return false;
    double bend = 0.0;
    for (int i = nc + 1; i <= nc + 2; ++i) {
      const double* c = st.cubic + 4 * (i - 1);
      bend = std::max(bend, std::fabs(2.0 * c[2] + 6.0 * c[3] * at));
    }
    const bool last = 0.5 * bend * ds * ds <= CROSSING_LINEAR;
    at += ds;
    if (!(at >= lo && at <= hi)) return false;
    if (last) {
      s = at;
      lnt = j == nc + 1 ? v : X[static_cast<size_t>(nc)] + dXdS[static_cast<size_t>(nc)] * ds;
      lnp = j == nc + 2 ? v : X[static_cast<size_t>(nc + 1)] + dXdS[static_cast<size_t>(nc + 1)] * ds;
      return true;
    }
  }
  return false;
}

// The grid crossing of the variable j at the grid value v near the
// critical point of the stretch, on its polynomial there: the root in
// ln K_d between the points solved nearest to it on either side whose s
// lies nearest to the s it was found at, within lo .. hi; s and the entry's
// ln T and ln P receive it. False where there is none.
bool near_critical_crossing(const Stretch& st, int j, double v, double lo, double hi, double& s, double& lnt,
                            double& lnp) {
  constexpr int SAMPLES = 64;
  const StretchPolynomial& poly = *st.near_critical;
  double c1, slope;
  envelope_cubic_value(st.f, 0.0, st.cubic, c1, slope);
  const double a = std::min(st.near[0], st.near[1]), b = std::max(st.near[0], st.near[1]);
  const auto g = [&](double t) { return poly.value(j - 1, t) - v; };
  bool found = false;
  double best = INFINITY, t0 = a, g0 = g(a);
  for (int k = 1; k <= SAMPLES; ++k) {
    const double t1 = a + (b - a) * k / SAMPLES, g1 = g(t1);
    if (g0 * g1 <= 0.0 && std::isfinite(g0) && std::isfinite(g1)) {
      double l = t0, r = t1, gl = g0;
      for (int it = 0; it < 100; ++it) {
        const double mid = 0.5 * (l + r);
        if ((g(mid) > 0.0) == (gl > 0.0)) {
          l = mid;
          gl = g(mid);
        } else {
          r = mid;
        }
      }
      const double t = 0.5 * (l + r), at = poly.value(st.f - 1, t) - c1;
      if (at >= lo && at <= hi && std::fabs(at - s) < best) {
        best = std::fabs(at - s);
        found = true;
        lnt = j == st.nc + 1 ? v : poly.value(st.nc, t);
        lnp = j == st.nc + 2 ? v : poly.value(st.nc + 1, t);
        s = at;
      }
    }
    t0 = t1;
    g0 = g1;
  }
  return found;
}

// The extremum of the variable j (nc + 1 ln T, nc + 2 ln P) on the curve
// of the stretch, found at s on the cubics: where its slope along the curve
// (from the derivatives of a point solved with the held variable at
// C1(f) + s) vanishes, by regula falsi from the slopes of the two converged
// points (of opposite signs), first at s. s, ln T and ln P receive the point
// solved whose slope is smallest. False where a point does not converge.
bool solve_extremum(const Stretch& st, int j, double& s, double& lnt, double& lnp) {
  const int nc = st.nc;
  double a = -st.dS, b = 0.0, ga, gb, value, c1;
  envelope_cubic_value(j, a, st.cubic, value, ga);
  envelope_cubic_value(j, b, st.cubic, value, gb);
  envelope_cubic_value(st.f, 0.0, st.cubic, c1, value);
  if (!(ga * gb <= 0.0)) return false;
  std::array<double, ENVELOPE_MAX_COMPONENTS + 2> X{}, dXdS{};
  double best = std::numeric_limits<double>::infinity(), at = std::clamp(s, std::min(a, b), std::max(a, b));
  int kept_side = 0;
  for (int k = 0; k < EXTREMUM_SOLVES; ++k) {
    st.start(at, X.data());
    X[static_cast<size_t>(st.f - 1)] = c1 + at;
    const std::array<int, 2>& req = st.requests(at);
    if (!envelope_solve_point(nc, st.f, req[0], req[1], X.data(), dXdS.data())) return best < INFINITY;
    const double g = dXdS[static_cast<size_t>(j - 1)];
    if (std::fabs(g) < best) {
      best = std::fabs(g);
      s = at;
      lnt = X[static_cast<size_t>(nc)];
      lnp = X[static_cast<size_t>(nc + 1)];
    }
    // The side of the bracket the new point replaces (Illinois).
    numerics::illinois_replace(g * ga > 0.0, at, g, a, ga, b, gb, kept_side);
    if (best * std::fabs(b - a) <= EXTREMUM_VALUE || g == 0.0) return true;
    at = (a * gb - b * ga) / (gb - ga);
    if (!std::isfinite(at)) return true;
  }
  return true;
}

// The marked points of the stretch, found on its cubics (list.count
// entries with their s, ln T and ln P), placed on the curve: each extremum
// solved; the grid crossings taken from the cubics corrected by their
// offset from the curve (take_offset, corrected_crossing), or all solved
// where one of them moves too far that way, and in every stretch across a
// critical point or an extremum. An entry that cannot be placed is dropped
// (type 0). se_t and
// se_p: the s of the extremum of ln T and ln P found on the cubics (NaN
// where none).
void place_on_curve(Stretch& st, int count, double se_t, double se_p) {
  EnvelopeWork& w = envelope_work;
  const int nc = st.nc;
  // Every crossing of a stretch through a critical point is solved (the
  // cubics through points on either side of it bow far off the curve).
  bool crossings = false;
  for (int k = 0; k < count; ++k) crossings = crossings || w.mark_grid[static_cast<size_t>(k)] != 0;
  const bool solve_all = !std::isnan(st.critical_s);
  if (crossings && !solve_all) take_offset(st);
  // The extrema first: a crossing lies on the side of the extremum of its
  // variable where it was found.
  double extremum_s[2] = {se_t, se_p};
  for (int k = 0; k < count; ++k) {
    const size_t e = static_cast<size_t>(k);
    const int32_t t = w.mark_type[e];
    if (t == ENVELOPE_CRITICAL || t == ENVELOPE_ORDINARY) continue;
    const int j = t == ENVELOPE_T_MIN || t == ENVELOPE_T_MAX ? nc + 1 : nc + 2;
    double s = w.mark_s[e];
    if (solve_extremum(st, j, s, w.mark_lnt[e], w.mark_lnp[e])) {
      w.mark_s[e] = s;
      extremum_s[j - nc - 1] = s;
    } else {
      w.mark_type[e] = 0;
    }
  }
  // A crossing is solved where its correction is too large, or would put it
  // beyond an extremum solved on the curve, and so are the crossings next
  // to it along the stretch: a corrected crossing beside one solved, as
  // close to it as the correction's error, could fall on its wrong side.
  // Per variable (ln T, ln P): the least maximum and the greatest minimum.
  double beyond[2][2] = {{INFINITY, -INFINITY}, {INFINITY, -INFINITY}};
  for (int k = 0; k < count; ++k) {
    const size_t e = static_cast<size_t>(k);
    const int32_t t = w.mark_type[e];
    if (t == ENVELOPE_T_MAX) beyond[0][0] = std::min(beyond[0][0], w.mark_lnt[e]);
    if (t == ENVELOPE_T_MIN) beyond[0][1] = std::max(beyond[0][1], w.mark_lnt[e]);
    if (t == ENVELOPE_P_MAX) beyond[1][0] = std::min(beyond[1][0], w.mark_lnp[e]);
    if (t == ENVELOPE_P_MIN) beyond[1][1] = std::max(beyond[1][1], w.mark_lnp[e]);
  }
  const auto segment = [&](size_t e, int j, double& lo, double& hi) {
    lo = std::min(-st.dS, 0.0);
    hi = std::max(-st.dS, 0.0);
    const double se = extremum_s[j - nc - 1];
    if (std::isfinite(se)) (w.mark_s[e] < se ? hi : lo) = se;
  };
  // 1: solved (its correction too large, or beyond an extremum); 2: solved
  // beside one that is (the next crossing along the stretch on either side).
  std::array<char, ENVELOPE_MAX_MARKS> solve{};
  bool any = false;
  for (int k = 0; k < count; ++k) {
    const size_t e = static_cast<size_t>(k);
    const int j = w.mark_grid[e];
    if (w.mark_type[e] != ENVELOPE_ORDINARY || j == 0) continue;
    double lo, hi, s = w.mark_s[e], lnt = w.mark_lnt[e], lnp = w.mark_lnp[e];
    segment(e, j, lo, hi);
    const bool corrected = !solve_all && st.offset_taken && corrected_crossing(st, j, lo, hi, s, lnt, lnp) &&
                           lnt <= beyond[0][0] && lnt >= beyond[0][1] && lnp <= beyond[1][0] && lnp >= beyond[1][1];
    solve[e] = corrected ? 0 : 1;
    any = any || !corrected;
  }
  for (int k = 0; k < count && any; ++k) {
    const size_t e = static_cast<size_t>(k);
    if (w.mark_type[e] != ENVELOPE_ORDINARY || w.mark_grid[e] == 0 || solve[e] == 1) continue;
    // The nearest crossing along the stretch on either side.
    size_t before = e, after = e;
    for (int q = 0; q < count; ++q) {
      const size_t c = static_cast<size_t>(q);
      if (c == e || w.mark_type[c] != ENVELOPE_ORDINARY || w.mark_grid[c] == 0) continue;
      const double d = w.mark_s[c] - w.mark_s[e];
      if (d < 0.0 && (before == e || d > w.mark_s[before] - w.mark_s[e])) before = c;
      if (d >= 0.0 && (after == e || d < w.mark_s[after] - w.mark_s[e])) after = c;
    }
    if ((before != e && solve[before] == 1) || (after != e && solve[after] == 1)) solve[e] = 2;
  }
  for (int k = 0; k < count; ++k) {
    const size_t e = static_cast<size_t>(k);
    const int j = w.mark_grid[e];
    if (w.mark_type[e] != ENVELOPE_ORDINARY || j == 0) continue;
    double lo, hi;
    segment(e, j, lo, hi);
    if (!solve[e]) {
      corrected_crossing(st, j, lo, hi, w.mark_s[e], w.mark_lnt[e], w.mark_lnp[e]);
      continue;
    }
    double s = w.mark_s[e];
    const double v = j == nc + 1 ? w.mark_lnt[e] : w.mark_lnp[e];
    if (solve_crossing(st, j, v, lo, hi, s, w.mark_lnt[e], w.mark_lnp[e]) ||
        (st.near_critical && near_critical_crossing(st, j, v, lo, hi, s, w.mark_lnt[e], w.mark_lnp[e])))
      w.mark_s[e] = s;
    else
      w.mark_type[e] = 0;
  }
}

// The cubic of every variable through the converged point (s = 0, value
// C1 and slope C2) and the previous one (s = -dS, value C3 and slope C4),
// its coefficients written in place (Hermite).
void two_point_cubic(double* cubic, int m, double dS) {
  const double h = 1.0 / dS;
  for (int j = 1; j <= m; ++j) {
    const double G = (coef(cubic, 3, j) - coef(cubic, 1, j) + dS * coef(cubic, 2, j)) * h * h;
    const double I = (coef(cubic, 4, j) - coef(cubic, 2, j)) * h;
    coef(cubic, 3, j) = 3.0 * G + I;
    coef(cubic, 4, j) = (I + 2.0 * G) * h;
  }
}

// The variable (1-based) in which the marked points of a stretch are
// found: among the variables that moved one way over the stretch (their
// change between the points along their slope at both, taken the way the
// variable held for the converged point, g, went), the one whose share of
// the fastest motion (ln T and ln P counted double) at the end where it is
// the smaller is the largest. The variable held next (f, the fastest at the
// converged point) can have hardly moved at the previous point (the step
// after a pressure maximum, say, holding ln P next): a cubic in it bows far
// off the curve there. f where no other is better. dXdS: the slopes at the
// converged point per unit of g; cubic after the shift (C3, C4: the
// previous point's values and slopes).
int stretch_variable(int g, int nc, const double* X, const double* dXdS, const double* cubic, int f) {
  const int m = nc + 2;
  const auto weight = [nc](int j) { return j > nc ? 2.0 : 1.0; };
  double fastest_here = 0.0, fastest_before = 0.0;
  for (int j = 1; j <= m; ++j) {
    fastest_here = std::max(fastest_here, weight(j) * std::fabs(dXdS[j - 1]));
    fastest_before = std::max(fastest_before, weight(j) * std::fabs(coef(cubic, 4, j)));
  }
  if (g < 1 || g > m) return f;
  const double dg = X[g - 1] - coef(cubic, 3, g), g_before = coef(cubic, 4, g), g_here = dXdS[g - 1];
  const auto share = [&](int j) {
    const double moved = (X[j - 1] - coef(cubic, 3, j)) * dg;
    if (!(coef(cubic, 4, j) / g_before * moved > 0.0 && dXdS[j - 1] / g_here * moved > 0.0)) return -1.0;
    return std::min(weight(j) * std::fabs(dXdS[j - 1]) / fastest_here,
                    weight(j) * std::fabs(coef(cubic, 4, j)) / fastest_before);
  };
  int v = f;
  double best = share(f);
  for (int j = 1; j <= m; ++j) {
    const double a = share(j);
    if (a > best) {
      best = a;
      v = j;
    }
  }
  return v;
}

}  // namespace

void envelope_cubic_value(int j, double s, const double* cubic, double& value, double& slope) {
  const double c1 = cubic[4 * (j - 1)], c2 = cubic[4 * (j - 1) + 1];
  const double c3 = cubic[4 * (j - 1) + 2], c4 = cubic[4 * (j - 1) + 3];
  value = ((c4 * s + c3) * s + c2) * s + c1;
  slope = (3.0 * c4 * s + 2.0 * c3) * s + c2;
}

void envelope_sort_marks(int n, double* mark_s, int32_t* mark_type, double* lnt, double* lnp,
                           int32_t* grid) {
  for (int p = 0; p < n; ++p) {
    int q = p;
    for (int k = p + 1; k < n; ++k)
      if (std::fabs(mark_s[k]) >= std::fabs(mark_s[q])) q = k;
    std::swap(mark_s[p], mark_s[q]);
    std::swap(mark_type[p], mark_type[q]);
    if (lnt) std::swap(lnt[p], lnt[q]);
    if (lnp) std::swap(lnp[p], lnp[q]);
    if (grid) std::swap(grid[p], grid[q]);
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

void envelope_marked_points(int& held, int nc, const double* X, double* dXdS, double* cubic, double& step,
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
  // The marked points of the stretch are found on cubics in the variable
  // that moves at both its ends (stretch_variable), through the values and
  // slopes of both points; the tracer's own cubics, in the variable held
  // next, predict the next point.
  const int v = stretch_variable(held, nc, X, dXdS, cubic, f);
  double* sc = w.stretch_cubic.data();
  const double dSv = X[v - 1] - coef(cubic, 3, v), uv = coef(cubic, 4, v);
  for (int j = 1; j <= m; ++j) {
    coef(sc, 1, j) = X[j - 1];
    coef(sc, 2, j) = dXdS[j - 1] / dXdS[v - 1];
    coef(sc, 3, j) = coef(cubic, 3, j);
    coef(sc, 4, j) = coef(cubic, 4, j) / uv;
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
  if (coef(sc, 3, d) * coef(sc, 1, d) <= 0.0 && cubic_in_lnk(sc, m, d, dSv, w.critical_cubic.data())) {
    const double* cc = w.critical_cubic.data();
    const double uc = -coef(sc, 1, d), du = coef(sc, 1, d) - coef(sc, 3, d);
    std::array<double, ENVELOPE_MAX_COMPONENTS + 2> xc{};
    for (int j = 1; j <= m; ++j) {
      double slope;
      envelope_cubic_value(j, uc, cc, xc[static_cast<size_t>(j - 1)], slope);
    }
    critical = true;
    for (int i = 0; i < nc && critical; ++i) critical = std::fabs(xc[static_cast<size_t>(i)]) <= 0.1 * std::fabs(du);
    if (critical) {
      w.critical_d = d;
      w.critical_previous_lnk = coef(sc, 3, d);
      envelope_critical_point(nc, xc.data());
      // Its place in the trace: the change of the stretch's variable from
      // the converged point, within the stretch.
      critical_s = std::clamp(xc[static_cast<size_t>(v - 1)] - coef(sc, 1, v), std::min(-dSv, 0.0),
                              std::max(-dSv, 0.0));
      critical_lnt = xc[static_cast<size_t>(nc)];
      critical_lnp = xc[static_cast<size_t>(nc + 1)];
      on_model = critical_on_model(nc, critical_lnt, critical_lnp);
    }
  }
  // The previous point's values and slopes of ln T and ln P, before the
  // two-point cubic's coefficients replace them (dXdS is scratch from here
  // on).
  const double prev_lnt = coef(sc, 3, nc + 1), prev_lnt_slope = coef(sc, 4, nc + 1);
  const double prev_lnp = coef(sc, 3, nc + 2), prev_lnp_slope = coef(sc, 4, nc + 2);
  two_point_cubic(cubic, m, dS);
  two_point_cubic(sc, m, dSv);

  MarkList list;
  // A critical point moved onto the model's takes its place in the trace
  // where the stretch's variable has its value there: every ln K is zero at
  // the critical point, ln T and ln P are the model's.
  if (on_model) {
    const double at = v <= nc ? 0.0 : (v == nc + 1 ? critical_lnt : critical_lnp);
    critical_s = std::clamp(at - coef(sc, 1, v), std::min(-dSv, 0.0), std::max(-dSv, 0.0));
  }
  // The marked points of the stretch are placed on cubics of ln T and ln P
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
  const double* placed = sc;
  double prev_lnt_placed_slope = prev_lnt_slope, prev_lnp_placed_slope = prev_lnp_slope;
  if (on_model && critical_s != 0.0 && critical_s + dSv != 0.0) {
    for (int j = nc + 1; j <= m; ++j) {
      const bool keep_here = std::fabs(coef(sc, 2, j)) <= std::fabs(j == nc + 1 ? prev_lnt_slope : prev_lnp_slope);
      const double bump_at = keep_here ? critical_s * critical_s * (critical_s + dSv)
                                       : critical_s * (critical_s + dSv) * (critical_s + dSv);
      double value, slope;
      envelope_cubic_value(j, critical_s, sc, value, slope);
      const double a = ((j == nc + 1 ? critical_lnt : critical_lnp) - value) / bump_at;
      for (int k = 1; k <= 4; ++k) coef(w.placed_cubic.data(), k, j) = coef(sc, k, j);
      coef(w.placed_cubic.data(), 4, j) += a;
      coef(w.placed_cubic.data(), 3, j) += (keep_here ? 1.0 : 2.0) * a * dSv;
      if (!keep_here) coef(w.placed_cubic.data(), 2, j) += a * dSv * dSv;
    }
    placed = w.placed_cubic.data();
    double value;
    envelope_cubic_value(nc + 1, -dSv, placed, value, prev_lnt_placed_slope);
    envelope_cubic_value(nc + 2, -dSv, placed, value, prev_lnp_placed_slope);
  }
  if (critical) list.add(ENVELOPE_CRITICAL, critical_s);
  const double se_t = extrema_and_grid(placed, nc + 1, dSv, prev_lnt, prev_lnt_placed_slope, ENVELOPE_T_MIN,
                                       ENVELOPE_T_MAX, n_grid_t, grid_t, list);
  const double se_p = extrema_and_grid(placed, nc + 2, dSv, prev_lnp, prev_lnp_placed_slope, ENVELOPE_P_MIN,
                                       ENVELOPE_P_MAX, n_grid_p, grid_p, list);
  // Each entry's ln T and ln P as found: the critical point's own, the
  // others' on the cubics they were found on. A grid crossing (within
  // ON_GRID_VALUE of its grid value) is at the grid value itself: near an
  // extremum of its variable the crossing's s holds the value only to
  // ON_GRID_VALUE, some 1e-8 K.
  for (int k = 0; k < list.count; ++k) {
    const size_t e = static_cast<size_t>(k);
    const double s = w.mark_s[e];
    double& lnt = w.mark_lnt[e];
    double& lnp = w.mark_lnp[e];
    if (w.mark_type[e] == ENVELOPE_CRITICAL) {
      lnt = critical_lnt;
      lnp = critical_lnp;
      continue;
    }
    double slope;
    envelope_cubic_value(nc + 1, s, placed, lnt, slope);
    envelope_cubic_value(nc + 2, s, placed, lnp, slope);
    if (w.mark_grid[e] == nc + 1) lnt = on_grid_value(lnt, n_grid_t, grid_t);
    if (w.mark_grid[e] == nc + 2) lnp = on_grid_value(lnp, n_grid_p, grid_p);
  }
  Stretch stretch;
  stretch.nc = nc;
  stretch.f = v;
  stretch.dS = dSv;
  stretch.cubic = sc;
  stretch.placed = placed;
  if (critical) stretch.critical_s = critical_s;
  if (on_model && w.critical_inner[0] != 0.0 && w.critical_inner[1] != 0.0) {
    // The model's critical point, every ln K zero there, is a node of the
    // polynomial near it.
    std::array<double, ENVELOPE_MAX_COMPONENTS + 2> xc{};
    xc[static_cast<size_t>(nc)] = critical_lnt;
    xc[static_cast<size_t>(nc + 1)] = critical_lnp;
    w.critical_polynomial.add(0.0, xc.data(), false, m);
    stretch.near_critical = &w.critical_polynomial;
    stretch.near[0] = w.critical_inner[0];
    stretch.near[1] = w.critical_inner[1];
    stretch.d = w.critical_d;
  }
  place_on_curve(stretch, list.count, se_t, se_p);
  envelope_sort_marks(list.count, w.mark_s.data(), w.mark_type.data(), w.mark_lnt.data(),
                        w.mark_lnp.data(), w.mark_grid.data());
  for (int k = 0; k < list.count; ++k) {
    if (n_points >= max_points) break;
    const size_t e = static_cast<size_t>(k);
    if (w.mark_type[e] == 0) continue;  // not placed on the curve
    T[n_points] = std::exp(w.mark_lnt[e]);
    P[n_points] = std::exp(w.mark_lnp[e]);
    type[n_points] = w.mark_type[e];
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
