// The binary T-x-y and P-x-y diagram. Its lines are traced from where a
// two-phase region meets the diagram: the saturation point of each pure
// component, a split on a bound of the range, and, when both components are
// supercritical at the fixed pressure, a split found inside the range. Every
// point of a line is tested for a third phase below its tangent plane; the
// first one found ends the line at the three-phase point, from which the
// other two lines of that point are traced. The lines are then put in the
// order of the outputs: from a three-phase point, all three start at it.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "binary.hpp"
#include "binary_blocks.hpp"
#include "binary_trace.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kWilson = 5.373;

numerics::Mat store_view(int s) {
  return numerics::col_major(binary_line_stores[static_cast<size_t>(s)].data.data(), BINARY_MAX_POINTS);
}

// Where a traced line began.
enum class Origin { PURE, EDGE, THREE_PHASE, INSIDE };

struct Traced {
  int count = 0;
  int end = 0;  // how the trace ended (a LinePointType)
  int reqph2 = -1;
  Origin origin = Origin::PURE;
  bool ends_at_three_phase = false;
  bool out_of_room = false;  // stopped at the room of its store before an end
  int other_half = -1;       // a line traced both ways from one split: the other half
  bool phase2_vapour_like = false;  // asked for as a liquid, phase 2 had only a vapour root at a point
  // Stopped where a third phase appeared and no three-phase point was solved
  // from it: y of its last stored point (of its start when it has none) and
  // of the point where the third phase was seen.
  bool cut = false;
  double cut_from = 0.0, cut_seen = 0.0;
};

// A solved three-phase point: y, its phases (0 and 1 those of the line that
// met it, 2 the third) and which of them is the vapour.
struct ThreePhase {
  bool solved = false;
  double y = 0.0;
  double p[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  int vapour = 0;
};

struct DiagramRun {
  int mode = DIAGRAM_ISOTHERMAL;
  double fixed = 0.0;  // the fixed T or P
  int npmax = 1;
  double y_low = 0.0, y_high = kInf;  // the range of y
  int nlines = 0;
  std::array<Traced, BINARY_LINE_STORES> lines{};
  std::array<std::array<int32_t, BINARY_MAX_POINTS>, BINARY_LINE_STORES> types{};
  ThreePhase tp;
  bool overflow = false;  // a line or three-phase point found beyond what the outputs hold
};

bool isothermal(const DiagramRun& run) { return run.mode == DIAGRAM_ISOTHERMAL; }

double& y_of(const DiagramRun& run, double& T, double& P) { return isothermal(run) ? P : T; }

int start_code_for(const DiagramRun& run, bool up) {
  if (isothermal(run)) return up ? 3 : 6;
  return up ? 5 : 4;
}

// |ln(a/b)| summed over both mole fractions: how far apart two phases are,
// traces of a component counting by their own size.
double phase_distance(const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < 2; ++i) {
    if (a[i] <= 0.0 || b[i] <= 0.0) {
      s += std::fabs(a[i] - b[i]) > 0.0 ? kInf : 0.0;
      continue;
    }
    s += std::fabs(std::log(a[i] / b[i]));
  }
  return s;
}

// The end type of the first point of a traced line, which is its end once
// the line is turned round: a pure component, the bound of the range, or
// none (0) for a line that starts at a three-phase point or inside the range.
int32_t start_end_type(const Traced& L) {
  return L.origin == Origin::PURE ? LINE_END_PURE : L.origin == Origin::EDGE ? LINE_END_LIMIT : 0;
}

// ---- three-phase points ----

// Takes the next store for a line of the given origin, phase 2 on the root
// request reqph2: its index, or -1 when there is no store left (the run then
// holds more lines than the outputs).
int new_line(DiagramRun& run, int reqph2, Origin origin) {
  if (run.nlines >= BINARY_LINE_STORES) {
    run.overflow = true;
    return -1;
  }
  const int s = run.nlines++;
  Traced& L = run.lines[static_cast<size_t>(s)];
  L = Traced{};
  L.reqph2 = reqph2;
  L.origin = origin;
  return s;
}

// The request of a line over the whole range of the diagram with every point
// watched for a third phase.
LineRequest watched_request(const DiagramRun& run, const double* x_start, const double* w_start, int reqph2,
                            int start_code, int npmax) {
  LineRequest req;
  req.mode = run.mode;
  req.y_low = run.y_low;
  req.y_high = run.y_high;
  req.x_start = x_start;
  req.w_start = w_start;
  req.reqph2 = reqph2;
  req.start_code = start_code;
  req.y_pure = pure_saturation_y.data();
  req.npmax = npmax;
  req.watch = true;
  return req;
}

// Traces one line into the next store, with every point watched for a third
// phase. Returns its index, or -1 when there is no store left; sighting
// tells where a third phase was found (the line then ends before it).
int trace(DiagramRun& run, double& T, double& P, const double* x_start, const double* w_start, int reqph2,
          int start_code, Origin origin, int npmax, LineTraceOutcome& sg) {
  sg = LineTraceOutcome{};
  const int s = new_line(run, reqph2, origin);
  if (s < 0) return -1;
  Traced& L = run.lines[static_cast<size_t>(s)];
  const LineRequest req = watched_request(run, x_start, w_start, reqph2, start_code, npmax);
  int n = 0, end = LINE_END_FAILED;
  trace_binary_line(req, T, P, n, store_view(s), line_point_codes.data(), end, sg);
  L.count = n;
  L.end = end;
  L.out_of_room = sg.out_of_room;
  L.phase2_vapour_like = sg.phase2_vapour_like;
  std::copy_n(line_point_codes.begin(), n, run.types[static_cast<size_t>(s)].begin());
  return s;
}

bool same_three_phase(const ThreePhase& a, const ThreePhase& b) {
  if (!(std::fabs(a.y - b.y) <= 1e-6 * a.y)) return false;
  for (int k = 0; k < 3; ++k) {
    double nearest = kInf;
    for (int m = 0; m < 3; ++m) nearest = std::min(nearest, phase_distance(a.p[k], b.p[m]));
    if (!(nearest < 1e-4)) return false;
  }
  return true;
}

// Appends the three-phase point's phases 0 and 1 (the line's) as the last
// point of line s.
void end_at_three_phase(DiagramRun& run, int s, const ThreePhase& tp) {
  Traced& L = run.lines[static_cast<size_t>(s)];
  const numerics::Mat S = store_view(s);
  ++L.count;
  S(L.count, 1) = tp.p[0][0];
  S(L.count, 2) = tp.p[1][0];
  S(L.count, 3) = tp.y;
  S(L.count, 4) = tp.p[0][1];
  S(L.count, 5) = tp.p[1][1];
  run.types[static_cast<size_t>(s)][static_cast<size_t>(L.count - 1)] = LINE_END_THREE_PHASE;
  L.end = LINE_END_THREE_PHASE;
  L.ends_at_three_phase = true;
}

void at_third_phase(DiagramRun& run, int s, const LineTraceOutcome& sg, double& T, double& P);

// One line of the three-phase point from its phases p (a liquid) and q, on
// the side where that pair is the stable one; when the third phase r (on the
// root request r_root) lies below the plane at its first point after the
// three-phase point, the other side (beside a critical end or where the line
// runs nearly level in y, the side test at a small step of y may not tell).
void line_from_three_phase(DiagramRun& run, double& T, double& P, const double* p, const double* q, int reqph2,
                           int side, const double* r, int r_root) {
  // A liquid and a vapour of one component with traces of the other, at
  // its saturation point: ln K of that component is too small for the
  // traces to follow from 1 - K (the line's Newton method settles ln K to
  // some 1e-12, which leaves them less than six digits), and the line is
  // the three-phase point and that saturation point.
  for (int i = 0; i < 2 && reqph2 < 0; ++i) {
    const double yi = pure_saturation_y[static_cast<size_t>(i)];
    if (!(p[i] > 0.5 && q[i] > 0.5 && std::fabs(std::log(q[i] / p[i])) < 1e-6 &&
          std::fabs(yi - run.tp.y) <= 1e-6 * yi))
      continue;
    const int s = new_line(run, reqph2, Origin::THREE_PHASE);
    if (s < 0) return;
    Traced& L = run.lines[static_cast<size_t>(s)];
    const numerics::Mat S = store_view(s);
    const double pure = i == 0 ? 1.0 : 0.0;
    const double rows[2][5] = {{p[0], q[0], run.tp.y, p[1], q[1]}, {pure, pure, yi, 1.0 - pure, 1.0 - pure}};
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < LINE_COLUMNS; ++c) S(k + 1, c + 1) = rows[k][c];
    run.types[static_cast<size_t>(s)][0] = 0;
    run.types[static_cast<size_t>(s)][1] = LINE_END_PURE;
    L.count = 2;
    L.end = LINE_END_PURE;
    return;
  }
  LineTraceOutcome sg;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool up = attempt == 0 ? side >= 0 : side < 0;
    y_of(run, T, P) = run.tp.y;
    const int s = trace(run, T, P, p, q, reqph2, start_code_for(run, up), Origin::THREE_PHASE, run.npmax, sg);
    if (s < 0) return;
    const Traced& L = run.lines[static_cast<size_t>(s)];
    bool wrong_side = sg.third_phase && L.count <= 1;
    if (!wrong_side && L.count >= 2) {
      LineX X = stored_point(store_view(s), 2);
      double W[2] = {r[0], r[1]};
      int root = r_root;
      wrong_side = std::isfinite(X[0]) && std::isfinite(X[1]) &&
                   lowest_third_phase(run.mode, run.fixed, reqph2, X, root, W, false) < -THIRD_PHASE_MARGIN;
    }
    if (!wrong_side || attempt == 1) {
      if (sg.third_phase) at_third_phase(run, s, sg, T, P);
      return;
    }
    --run.nlines;  // traced into the three-phase region: the other way
  }
}

// The two lines of the three-phase point other than the pair of phases 0
// and 1, each pair on the side where it is the stable equilibrium: a liquid
// with the vapour a vapour-liquid line, two liquids the liquid-liquid line
// (phase 1 the poorer in component 1).
void lines_from_three_phase(DiagramRun& run, double& T, double& P) {
  const ThreePhase tp = run.tp;
  const int pairs[2][3] = {{0, 2, 1}, {1, 2, 0}};  // the two phases and the third
  for (const auto& pr : pairs) {
    int p = pr[0], q = pr[1];
    const int r = pr[2];
    int reqph2 = -1;
    if (p == tp.vapour) {
      std::swap(p, q);
    } else if (q != tp.vapour) {
      reqph2 = 1;
      if (tp.p[q][0] < tp.p[p][0]) std::swap(p, q);
    }
    const int side = pair_stable_side(run.mode, run.fixed, tp.y, tp.p[p], tp.p[q], reqph2, tp.p[r]);
    line_from_three_phase(run, T, P, tp.p[p], tp.p[q], reqph2, side, tp.p[r], r == tp.vapour ? -1 : 1);
  }
}

// X of stored point k of a line when it is a pure component: ln K of that
// component 0, of the other the ratio of its infinite-dilution fugacity
// coefficients in the two phases.
bool pure_point_x(const DiagramRun& run, const numerics::Mat& S, int k, int reqph2, LineX& X) {
  const double y = S(k, 3);
  const double n[2] = {S(k, 1), S(k, 4)};
  if (!((n[0] == 1.0 && n[1] == 0.0) || (n[0] == 0.0 && n[1] == 1.0))) return false;
  double T = run.fixed, P = run.fixed;
  y_of(run, T, P) = y;
  DiagramPhase a, b;
  if (!evaluate_phase(1, 1, 2, T, P, n, a) || !evaluate_phase(1, reqph2, 2, T, P, n, b)) return false;
  X = {n[0] == 1.0 ? 0.0 : a.lnphi[0] - b.lnphi[0], n[0] == 1.0 ? a.lnphi[1] - b.lnphi[1] : 0.0, std::log(y)};
  return std::isfinite(X[0]) && std::isfinite(X[1]);
}

// The three-phase point found along a line, solved once more by Newton's
// method in all three phases and y together: along the line its third phase
// is only as exact as the point at which its distance was taken as zero
// (where that phase appears at once below the plane, the last point at
// which it was below). The solution replaces it when it is the same point.
void polish_three_phase(const DiagramRun& run, ThreePhase& tp) {
  double a[2] = {tp.p[0][0], tp.p[0][1]}, b[2] = {tp.p[1][0], tp.p[1][1]}, c[2] = {tp.p[2][0], tp.p[2][1]};
  double T = run.fixed, P = run.fixed;
  y_of(run, T, P) = tp.y;
  int status = 1;
  int32_t flags[3] = {0, 0, 0};
  binary_three_phase_point(T, P, a, b, c, run.mode, status, flags);
  if (status != 0) return;
  const double y = y_of(run, T, P);
  const double* solved[3] = {a, b, c};
  if (!(std::fabs(y - tp.y) <= 1e-3 * tp.y)) return;
  for (int k = 0; k < 3; ++k)
    if (!(solved[k][0] > 0.0 && solved[k][1] > 0.0 && phase_distance(solved[k], tp.p[k]) < 0.05)) return;
  tp.y = y;
  for (int k = 0; k < 3; ++k) {
    tp.p[k][0] = solved[k][0];
    tp.p[k][1] = solved[k][1];
  }
}

// The three-phase point solved by Newton's method in its three phases and y
// together, each phase on the root of its role (a liquid, the line's phase
// 2 on reqph2, the third phase a second liquid beside a vapour-liquid line
// and a vapour beside a liquid-liquid one), from y and the line's two phases
// last (liquid, phase 2) at its last stable point and the third phase
// third: the point with its phases in that order. False when the solve
// fails, leaves the range or two of its phases are one.
bool three_phase_from_phases(const DiagramRun& run, double y, const double (*last)[2], const double* third,
                             int reqph2, ThreePhase& tp) {
  double ph[3][2] = {{last[0][0], last[0][1]}, {last[1][0], last[1][1]}, {third[0], third[1]}};
  const int roots[3] = {1, reqph2, reqph2 < 0 ? 1 : -1};
  if (!solve_three_phase(run.mode, run.fixed, y, ph, roots)) return false;
  if (!(y >= run.y_low && y <= run.y_high)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (!(phase_distance(ph[i], ph[j]) > NEAR_LINE_PHASE)) return false;
  tp.solved = true;
  tp.y = y;
  for (int m = 0; m < 3; ++m) {
    tp.p[m][0] = ph[m][0];
    tp.p[m][1] = ph[m][1];
  }
  return true;
}

// Line s, traced towards the three-phase point that ends it, its last step
// up to the point as long as any: its end is traced again from the point,
// in the short first steps of a line that starts there, as far as its last
// point before it, and the line is that trace followed by the rest of it
// turned round (it starts at the three-phase point, as its other lines do).
// Left as it is when the trace does not reach that point or the room is short.
void retrace_end_from_three_phase(DiagramRun& run, int s, double& T, double& P) {
  const Traced L = run.lines[static_cast<size_t>(s)];
  if (L.count < 3 || run.nlines >= BINARY_LINE_STORES) return;
  const numerics::Mat S = store_view(s);
  const int n = L.count;
  const double y_before = S(n - 1, 3), y3 = S(n, 3);
  const bool up = y_before > y3;
  const double x[2] = {S(n, 1), S(n, 4)}, w[2] = {S(n, 2), S(n, 5)};
  const int t = new_line(run, L.reqph2, Origin::THREE_PHASE);
  Traced& N = run.lines[static_cast<size_t>(t)];
  LineRequest req = watched_request(run, x, w, L.reqph2, start_code_for(run, up), run.npmax);
  (up ? req.y_high : req.y_low) = y_before;  // as far as the line's last point before the point
  LineTraceOutcome sg;
  int m = 0, end = LINE_END_FAILED;
  y_of(run, T, P) = y3;
  const numerics::Mat U = store_view(t);
  trace_binary_line(req, T, P, m, U, line_point_codes.data(), end, sg);
  const bool joins = end == LINE_END_LIMIT && m >= 2 && std::fabs(U(m, 1) - S(n - 1, 1)) < 1e-6 &&
                     std::fabs(U(m, 2) - S(n - 1, 2)) < 1e-6 && m + n - 2 <= run.npmax - 1;
  if (!joins) {
    --run.nlines;
    return;
  }
  auto& types = run.types[static_cast<size_t>(t)];
  std::copy_n(line_point_codes.begin(), m, types.begin());
  types[static_cast<size_t>(m - 1)] = run.types[static_cast<size_t>(s)][static_cast<size_t>(n - 2)];
  for (int k = n - 2; k >= 1; --k) {
    ++m;
    for (int c = 1; c <= LINE_COLUMNS; ++c) U(m, c) = S(k, c);
    types[static_cast<size_t>(m - 1)] = run.types[static_cast<size_t>(s)][static_cast<size_t>(k - 1)];
  }
  const int32_t start_end = start_end_type(L);
  if (start_end != 0) types[static_cast<size_t>(m - 1)] = start_end;
  N.count = m;
  N.end = start_end != 0 ? start_end : types[static_cast<size_t>(m - 1)];
  N.out_of_room = L.out_of_room;
  N.phase2_vapour_like = N.phase2_vapour_like || L.phase2_vapour_like;
  Traced& old = run.lines[static_cast<size_t>(s)];
  old.count = 0;
  old.ends_at_three_phase = false;
}

// A watched point of line s has a third phase below its plane: the line
// ends at the three-phase point between its last stable point and that one,
// solved along the line. The first three-phase point of the diagram starts
// the other two lines.
void at_third_phase(DiagramRun& run, int s, const LineTraceOutcome& sg, double& T, double& P) {
  Traced& L = run.lines[static_cast<size_t>(s)];
  const numerics::Mat S = store_view(s);
  int root = sg.trial_root;
  double W[2] = {sg.trial[0], sg.trial[1]};
  LineX Xb = {std::log(sg.w[0] / sg.x[0]), std::log(sg.w[1] / sg.x[1]), std::log(sg.y)};
  double fb = lowest_third_phase(run.mode, run.fixed, L.reqph2, Xb, root, W);
  // Back along the stored points to the last one with its two phases stable:
  // a trial followed one step per point may see the third phase late.
  int k = L.count;
  LineX Xa{};
  double fa = kNaN;
  while (fb < 0.0 && k >= 1) {
    Xa = stored_point(S, k);
    if (!std::isfinite(Xa[0]) || !std::isfinite(Xa[1])) {
      // A pure-component point, stable whatever the third phase: the
      // three-phase point lies between it and the next point, as near it as
      // the solubility of the other component; approached by halving.
      if (!pure_point_x(run, S, k, L.reqph2, Xa)) break;
      fa = kNaN;
      for (int m = 1; m <= 60; ++m) {
        LineX Xt{};
        const double t = std::ldexp(1.0, -m);
        for (size_t i = 0; i < 3; ++i) Xt[i] = Xa[i] + t * (Xb[i] - Xa[i]);
        double Wt[2] = {W[0], W[1]};
        const double ft = third_phase_distance(run.mode, run.fixed, L.reqph2, Xt, widest_change(Xa, Xb), root, Wt);
        if (ft > 0.0) {
          Xa = Xt;
          fa = ft;
          break;
        }
        if (!(ft < 0.0)) break;
        Xb = Xt;
        fb = ft;
        W[0] = Wt[0];
        W[1] = Wt[1];
      }
      break;
    }
    double Wk[2] = {W[0], W[1]};
    // The lowest third phase from the trial of the point after and from
    // further starts: the trial alone may slide into another stationary
    // point and call an unstable point stable. A stored point with none
    // below (NaN) counts as stable.
    int root_k = root;
    fa = lowest_third_phase(run.mode, run.fixed, L.reqph2, Xa, root_k, Wk, false);
    if (!(fa < 0.0)) break;
    Xb = Xa;
    fb = fa;
    W[0] = Wk[0];
    W[1] = Wk[1];
    root = root_k;
    --k;
  }
  // No three-phase point: the line stops at its last point known stable.
  auto cut = [&]() {
    L.count = std::max(0, k);
    L.end = LINE_END_FAILED;
    if (L.count > 0) run.types[static_cast<size_t>(s)][static_cast<size_t>(L.count - 1)] = LINE_END_FAILED;
    L.cut = true;
    L.cut_from = L.count > 0 ? S(L.count, 3) : y_of(run, T, P);
    L.cut_seen = sg.y;
  };
  LineX X3{};
  ThreePhase tp;
  if (!(fb < 0.0) || k < 1 || fa < 0.0) {
    cut();
    return;
  }
  // A vapour-liquid line meets a second liquid, a liquid-liquid line a vapour.
  const int vapour = L.reqph2 < 0 ? 1 : 2;
  // Only an equilibrium of three phases with none below their plane is a
  // three-phase point.
  const double Wb[2] = {W[0], W[1]};  // the third phase at Xb
  bool found = three_phase_on_segment(run.mode, run.fixed, L.reqph2, Xa, fa, Xb, fb, root, W, X3);
  if (found) {
    tp.solved = true;
    tp.y = std::exp(X3[2]);
    binary_compositions_from_lnk(X3.data(), tp.p[0], tp.p[1]);
    tp.p[2][0] = W[0];
    tp.p[2][1] = W[1];
    polish_three_phase(run, tp);
    tp.vapour = vapour;
    found = three_phase_equilibrium(run.mode, run.fixed, tp.y, tp.p, tp.vapour);
  }
  if (!found) {
    // The third phase's distance along the segment has no zero between
    // its ends, as where the line passes beside a critical end within the
    // step (its phase 2 turns into the phase that forms, and the phase
    // below the plane at the far end is the one it left): the three phases
    // solved together from the line's phases at its last stable point and,
    // as the third, the third phase at the far end, or else the far end's
    // phase 2.
    const double last[2][2] = {{S(k, 1), S(k, 4)}, {S(k, 2), S(k, 5)}};
    double xb[2], wb[2];
    binary_compositions_from_lnk(Xb.data(), xb, wb);
    tp = ThreePhase{};
    found = three_phase_from_phases(run, S(k, 3), last, Wb, L.reqph2, tp) ||
            three_phase_from_phases(run, S(k, 3), last, wb, L.reqph2, tp);
    if (!found) {
      double y3 = 0.0, ph[3][2];
      if (three_phase_by_stability(run.mode, run.fixed, L.reqph2, Xa, Xb, y3, ph) && y3 >= run.y_low &&
          y3 <= run.y_high && phase_distance(ph[0], ph[1]) > NEAR_LINE_PHASE &&
          phase_distance(ph[0], ph[2]) > NEAR_LINE_PHASE && phase_distance(ph[1], ph[2]) > NEAR_LINE_PHASE) {
        found = true;
        tp.solved = true;
        tp.y = y3;
        for (int m = 0; m < 3; ++m) {
          tp.p[m][0] = ph[m][0];
          tp.p[m][1] = ph[m][1];
        }
      }
    }
    tp.vapour = vapour;
    found = found && three_phase_equilibrium(run.mode, run.fixed, tp.y, tp.p, tp.vapour);
  }
  if (!found) {
    cut();
    return;
  }
  L.count = k;
  end_at_three_phase(run, s, tp);
  if (run.tp.solved) {
    if (!same_three_phase(run.tp, tp)) run.overflow = true;  // a second three-phase point
    return;
  }
  run.tp = tp;
  retrace_end_from_three_phase(run, s, T, P);
  lines_from_three_phase(run, T, P);
}

// Traces a line and, when a third phase ends it, its three-phase point.
int trace_line(DiagramRun& run, double& T, double& P, const double* x_start, const double* w_start, int reqph2,
               int start_code, Origin origin, int npmax) {
  LineTraceOutcome sg;
  const int s = trace(run, T, P, x_start, w_start, reqph2, start_code, origin, npmax, sg);
  if (s >= 0 && sg.third_phase) at_third_phase(run, s, sg, T, P);
  return s;
}

// ---- splits ----

// Mole fractions of component 1 at which a split is looked for: dense near
// the pure components, where the phases of immiscible pairs lie, and by
// 0.05 between, where a small region above both critical pressures lies.
constexpr std::array<double, 32> kSplitGrid = {
    1e-10, 1e-7, 1e-5, 1e-4, 1e-3, 0.005, 0.02, 0.05, 0.1,  0.15,  0.2,   0.25,   0.3,      0.35, 0.4, 0.45,
    0.5,   0.55, 0.6,  0.65, 0.7,  0.75,  0.8,  0.85, 0.9,  0.95,  0.98,  0.995,  0.999,    0.9999, 0.9999999, 0.99999999};

// The tie line at ln y = X[2] (the other variable y_fixed), solved from X =
// (ln K1, ln K2, ln y) with ln y held: its phases x (a liquid) and w (on the
// root request reqph2). False when the solve fails, its two phases are one,
// or a mole fraction is negative.
bool tie_line_at(const DiagramRun& run, double y_fixed, int reqph2, double* X, double* x, double* w) {
  double dX[3];
  bool converged = false;
  int iterations = 0, flag = 0;
  double z_ratio = 0.0;
  binary_line_newton(y_fixed, run.mode, reqph2, X, 3, X[2], dX, converged, iterations, flag, z_ratio);
  if (!converged || std::fmax(std::fabs(X[0]), std::fabs(X[1])) < 1e-7) return false;
  binary_compositions_from_lnk(X, x, w);
  return x[0] >= 0.0 && x[1] >= 0.0 && w[0] >= 0.0 && w[1] >= 0.0;
}

struct Split {
  double x[2] = {0, 0}, w[2] = {0, 0};  // phase 1 (a liquid) and phase 2
  int reqph2 = -1;
};

// The two-phase splits of the binary at T, P: the lower convex hull of the
// Gibbs energy of mixing sampled on kSplitGrid (each composition on its root
// of lower Gibbs energy), each stretch where the hull leaves the samples
// solved from its ends as a tie line. A phase on a vapour-like root is
// phase 2 of a vapour-liquid split; two liquid-like phases a liquid-liquid
// one, phase 1 the poorer in component 1. Returns their number (at most max).
int find_splits(const DiagramRun& run, double T, double P, Split* out, int max) {
  constexpr size_t n = kSplitGrid.size();
  std::array<double, n> g{};
  std::array<int32_t, n> kind{};
  for (size_t k = 0; k < n; ++k) {
    const double z[2] = {kSplitGrid[k], 1.0 - kSplitGrid[k]};
    DiagramPhase ph;
    if (!evaluate_phase(1, 0, 2, T, P, z, ph)) return 0;
    kind[k] = ph.root;
    g[k] = z[0] * (std::log(z[0]) + ph.lnphi[0]) + z[1] * (std::log(z[1]) + ph.lnphi[1]);
  }
  std::array<size_t, n> hull{};
  size_t h = 0;
  for (size_t k = 0; k < n; ++k) {
    while (h >= 2) {
      const size_t a = hull[h - 2], b = hull[h - 1];
      const double cross = (kSplitGrid[b] - kSplitGrid[a]) * (g[k] - g[a]) - (g[b] - g[a]) * (kSplitGrid[k] - kSplitGrid[a]);
      if (cross > 0.0) break;
      --h;
    }
    hull[h++] = k;
  }
  int found = 0;
  const bool iso = isothermal(run);
  for (size_t q = 0; q + 1 < h && found < max; ++q) {
    const size_t a = hull[q], b = hull[q + 1];
    if (b == a + 1) continue;
    double za[2] = {kSplitGrid[a], 1.0 - kSplitGrid[a]}, zb[2] = {kSplitGrid[b], 1.0 - kSplitGrid[b]};
    Split sp;
    sp.reqph2 = kind[a] == -2 || kind[b] == -2 ? -1 : 1;
    // Phase 1 is the liquid (of a liquid-liquid split, the poorer in component 1).
    if (kind[a] == -2) std::swap(za, zb);
    double X[3] = {std::log(zb[0] / za[0]), std::log(zb[1] / za[1]), std::log(iso ? P : T)};
    if (tie_line_at(run, iso ? T : P, sp.reqph2, X, sp.x, sp.w)) out[found++] = sp;
  }
  return found;
}

// True when a traced line holds the split at y (a point on y, or a segment
// across it, with the split's two phases).
bool split_covered(const DiagramRun& run, double y, const Split& sp) {
  for (int s = 0; s < run.nlines; ++s) {
    const numerics::Mat S = store_view(s);
    const int n = run.lines[static_cast<size_t>(s)].count;
    for (int k = 1; k <= n; ++k) {
      const int k2 = k < n ? k + 1 : k;
      const double ya = S(k, 3), yb = S(k2, 3);
      const bool on_point = std::fabs(y - ya) <= 1e-12 * y;
      if (!on_point && (y - ya) * (y - yb) > 0.0) continue;
      const double f = on_point || yb == ya ? 0.0 : (y - ya) / (yb - ya);
      const double x = S(k, 1) + f * (S(k2, 1) - S(k, 1)), w = S(k, 2) + f * (S(k2, 2) - S(k, 2));
      const double tol = 1e-3 + std::fabs(S(k2, 1) - S(k, 1)) + std::fabs(S(k2, 2) - S(k, 2));
      if ((std::fabs(x - sp.x[0]) < tol && std::fabs(w - sp.w[0]) < tol) ||
          (std::fabs(x - sp.w[0]) < tol && std::fabs(w - sp.x[0]) < tol))
        return true;
    }
  }
  return false;
}

// Every split on the bound y_e that no traced line holds starts a line into
// the range (towards larger y when up).
void lines_from_bound(DiagramRun& run, double& T, double& P, double y_e, bool up) {
  std::array<Split, 4> splits;
  double t = isothermal(run) ? run.fixed : y_e, p = isothermal(run) ? y_e : run.fixed;
  const int n = find_splits(run, t, p, splits.data(), static_cast<int>(splits.size()));
  for (int k = 0; k < n; ++k) {
    const Split& sp = splits[static_cast<size_t>(k)];
    if (split_covered(run, y_e, sp)) continue;
    y_of(run, T, P) = y_e;
    trace_line(run, T, P, sp.x, sp.w, sp.reqph2, start_code_for(run, up), Origin::EDGE, run.npmax);
  }
}

// ---- pure ends ----

// True when a traced line ends or starts at the saturation point of pure
// component i (1 or 2), or, for a component whose saturation point lies
// below the range, on the lower bound beside it.
bool pure_end_covered(const DiagramRun& run, int i) {
  const double pure = i == 1 ? 1.0 : 0.0;
  for (int s = 0; s < run.nlines; ++s) {
    const numerics::Mat S = store_view(s);
    const int n = run.lines[static_cast<size_t>(s)].count;
    for (int k : {1, n}) {
      if (k < 1) continue;
      if (std::fabs(S(k, 1) - pure) < 1e-9 && std::fabs(S(k, 2) - pure) < 1e-9) return true;
      if (std::fabs(S(k, 3) - run.y_low) <= 1e-9 * run.y_low && std::fabs(S(k, 1) - pure) < 1e-3) return true;
    }
  }
  return false;
}

// The tie line beside pure component i (1 or 2) at the pressure y_e, above
// its saturation pressure: from the ratios of the infinite-dilution
// fugacity coefficients of the liquid and the vapour of pure i.
bool tie_line_beside_pure(const DiagramRun& run, int i, double y_e, double* x, double* w) {
  const double pure[2] = {i == 1 ? 1.0 : 0.0, i == 1 ? 0.0 : 1.0};
  DiagramPhase liq, vap;
  if (!evaluate_phase(1, 1, 2, run.fixed, y_e, pure, liq) || !evaluate_phase(1, -1, 2, run.fixed, y_e, pure, vap))
    return false;
  double X[3] = {liq.lnphi[0] - vap.lnphi[0], liq.lnphi[1] - vap.lnphi[1], std::log(y_e)};
  return tie_line_at(run, run.fixed, -1, X, x, w);
}

// The vapour-liquid line from the saturation point of pure component i,
// unless a line already reaches it; from the lower bound beside it when its
// saturation pressure lies below the range.
void line_from_pure_end(DiagramRun& run, double& T, double& P, const double* ysat, int i) {
  if (pure_end_covered(run, i)) return;
  const double yi = ysat[i - 1];
  if (!std::isfinite(yi)) return;
  const bool iso = isothermal(run);
  if (yi >= run.y_low && yi <= run.y_high) {
    double x_start = 0.0, w_start = 0.0;
    int status = 1;
    if (iso)
      binary_vle_start_pressure(T, P, ysat[0], ysat[1], i, x_start, w_start, status);
    else
      binary_vle_start_temperature(T, P, ysat[0], ysat[1], i, x_start, status);
    if (status != 0) return;
    const double x[2] = {x_start, 1.0 - x_start};
    trace_line(run, T, P, x, x, -1, x_start == 0.0 ? 1 : 2, Origin::PURE, run.npmax);
    return;
  }
  if (iso && yi < run.y_low) {
    double x[2], w[2];
    if (!tie_line_beside_pure(run, i, run.y_low, x, w)) return;
    P = run.y_low;
    trace_line(run, T, P, x, w, -1, start_code_for(run, true), Origin::EDGE, run.npmax);
  }
}

// ---- both components supercritical at the fixed pressure ----

// Two-phase regions inside the range, looked for at temperatures between
// the two critical temperatures (and a little beyond), each traced both
// ways from the first split found in it that no line holds yet.
void region_inside(DiagramRun& run, double& T, double& P, const double* tc) {
  constexpr int kLevels = 12;
  const double t_from = 0.9 * std::min(tc[0], tc[1]), t_to = 1.1 * std::max(tc[0], tc[1]);
  for (int l = 0; l < kLevels; ++l) {
    const double t = t_from * std::pow(t_to / t_from, (l + 0.5) / kLevels);
    if (!(t >= run.y_low)) continue;
    std::array<Split, 2> splits;
    const int n = find_splits(run, t, run.fixed, splits.data(), static_cast<int>(splits.size()));
    for (int k = 0; k < n; ++k) {
      const Split& sp = splits[static_cast<size_t>(k)];
      if (split_covered(run, t, sp)) continue;
      // Each half keeps at most npmax/2 points, so that the joined line fits.
      const int half = run.npmax / 2 + 4;
      T = t;
      const int a = trace_line(run, T, P, sp.x, sp.w, sp.reqph2, start_code_for(run, true), Origin::INSIDE, half);
      T = t;
      const int b = trace_line(run, T, P, sp.x, sp.w, sp.reqph2, start_code_for(run, false), Origin::INSIDE, half);
      if (a >= 0 && b >= 0) {
        run.lines[static_cast<size_t>(a)].other_half = b;
        run.lines[static_cast<size_t>(b)].other_half = a;
      }
      // A half that stopped at its room leaves its region unfinished: the
      // splits of the levels beyond may be that region again.
      for (int h : {a, b})
        if (h >= 0 && run.lines[static_cast<size_t>(h)].out_of_room) return;
    }
  }
}

// ---- output ----

// A line that stopped at the room of its store, and a later line of the
// same kind traced from the region's other end that runs past its last
// point: the later one is cut there, so that the region is not returned
// twice where both reach.
void cut_where_lines_meet(DiagramRun& run) {
  for (int s = 0; s < run.nlines; ++s) {
    const Traced& A = run.lines[static_cast<size_t>(s)];
    if (!A.out_of_room || A.count < 1) continue;
    const numerics::Mat SA = store_view(s);
    const double y = SA(A.count, 3), xa = SA(A.count, 1), wa = SA(A.count, 2);
    for (int t = s + 1; t < run.nlines; ++t) {
      Traced& B = run.lines[static_cast<size_t>(t)];
      if (B.reqph2 != A.reqph2 || B.other_half == s) continue;
      const numerics::Mat SB = store_view(t);
      for (int k = 1; k < B.count; ++k) {
        const double ya = SB(k, 3), yb = SB(k + 1, 3);
        if ((y - ya) * (y - yb) > 0.0 || ya == yb) continue;
        const double f = (y - ya) / (yb - ya);
        const double x = SB(k, 1) + f * (SB(k + 1, 1) - SB(k, 1)), w = SB(k, 2) + f * (SB(k + 1, 2) - SB(k, 2));
        const double tol = 1e-3 + std::fabs(SB(k + 1, 1) - SB(k, 1)) + std::fabs(SB(k + 1, 2) - SB(k, 2));
        if (std::fabs(x - xa) < tol && std::fabs(w - wa) < tol) {
          B.count = k;
          B.end = LINE_END_FAILED;
          B.out_of_room = true;
          run.types[static_cast<size_t>(t)][static_cast<size_t>(k - 1)] = LINE_END_FAILED;
          break;
        }
      }
    }
  }
}

// The output line l (0 first vapour-liquid, 1 liquid-liquid, 2 second
// vapour-liquid) from store s, turned round when reversed, or joined from
// the two halves s (turned round) and t.
void copy_line(const DiagramRun& run, int s, bool reversed, int t, int l, int& n, double* x, double* w, double* y) {
  const size_t ll = static_cast<size_t>(l);
  n = 0;
  auto put = [&](const numerics::Mat& S, int k, int32_t type) {
    if (n >= run.npmax) return;
    x[n] = S(k, 1);
    w[n] = S(k, 2);
    y[n] = S(k, 3);
    binary_line_x2[ll][static_cast<size_t>(n)] = S(k, 4);
    binary_line_w2[ll][static_cast<size_t>(n)] = S(k, 5);
    binary_line_types[ll][static_cast<size_t>(n)] = type;
    ++n;
  };
  const Traced& L = run.lines[static_cast<size_t>(s)];
  const numerics::Mat S = store_view(s);
  const auto& types = run.types[static_cast<size_t>(s)];
  if (t >= 0) {
    const Traced& M = run.lines[static_cast<size_t>(t)];
    const numerics::Mat U = store_view(t);
    for (int k = L.count; k >= 1; --k) put(S, k, types[static_cast<size_t>(k - 1)]);
    for (int k = 2; k <= M.count; ++k) put(U, k, run.types[static_cast<size_t>(t)][static_cast<size_t>(k - 1)]);
    binary_line_ends[ll] = M.end;
    return;
  }
  if (!reversed) {
    for (int k = 1; k <= L.count; ++k) put(S, k, types[static_cast<size_t>(k - 1)]);
    binary_line_ends[ll] = L.end;
    return;
  }
  // Turned round: its old start is its end now.
  const int32_t start_end = start_end_type(L);
  for (int k = L.count; k >= 1; --k) {
    int32_t type = types[static_cast<size_t>(k - 1)];
    if (k == L.count) type = 0;
    if (k == 1 && start_end != 0) type = start_end;
    put(S, k, type);
  }
  binary_line_ends[ll] = start_end != 0 ? start_end : types[0];
}

}  // namespace

void binary_diagram(int selector, double& T, double& P, int& n_vle1, double* x1, double* w1, double* y1, int& n_lle,
                    double* xl, double* wl, double* yl, int& n_vle2, double* x2, double* w2, double* y2, double& x3,
                    double& y3, double& w3, int& NSCRIT, int& IRES, double smax, int npmax) {
  static DiagramRun run;
  run = DiagramRun{};
  run.mode = 3 - selector;
  run.npmax = npmax;
  const bool iso = isothermal(run);
  run.fixed = iso ? T : P;
  binary_step_limit = smax;
  x3 = 0.0;
  IRES = BINARY_DIAGRAM_OK;
  NSCRIT = 0;
  n_vle1 = n_lle = n_vle2 = 0;
  binary_line_ends = {0, 0, 0};
  for (auto& phase : binary_three_phase_compositions) phase.fill(kNaN);
  double tc[2], pc[2], omega[2];
  int flag = 0;
  pure_critical_constants(1, tc[0], pc[0], omega[0], flag);
  pure_critical_constants(2, tc[1], pc[1], omega[1], flag);
  if (iso) {
    run.y_low = BINARY_LOWEST_PRESSURE;
    run.y_high = BINARY_HIGHEST_PRESSURE;
  } else {
    run.y_low = BINARY_LOWEST_TEMPERATURE_RATIO * std::min(tc[0], tc[1]);
    run.y_high = kInf;
  }

  // Pure-component ends, from Wilson's estimates.
  double ysat[2], v[2];
  for (int i = 0; i < 2; ++i) {
    const double d = kWilson * (1.0 + omega[i]);
    ysat[i] = iso ? pc[i] * std::exp(d * (1.0 - tc[i] / T)) : tc[i] / (1.0 + std::log(pc[i] / P) / d);
    double t = T, p = P;
    (iso ? p : t) = ysat[i];
    int status = 1;
    pure_saturation_point(t, p, i + 1, run.mode, status, v[i]);
    ysat[i] = iso ? p : t;
    pure_saturation_y[static_cast<size_t>(i)] = status == PURE_SATURATION_OK ? ysat[i] : kNaN;
    if (status == PURE_SATURATION_OK) NSCRIT += i == 0 ? 1 : 2;
    else ysat[i] = kNaN;
  }
  auto no_diagram = [&]() {
    T = 0.0;
    P = 0.0;
    IRES = BINARY_DIAGRAM_NONE;
    n_vle1 = n_lle = n_vle2 = 0;
    x3 = 0.0;
  };

  // Lines from the pure ends, the less volatile component first.
  if (NSCRIT != 0) {
    int first = NSCRIT == 1 ? 1 : NSCRIT == 2 ? 2 : 0;
    if (first == 0) first = iso ? (ysat[0] < ysat[1] ? 1 : 2) : (ysat[0] > ysat[1] ? 1 : 2);
    line_from_pure_end(run, T, P, ysat, first);
    if (NSCRIT == 3) line_from_pure_end(run, T, P, ysat, 3 - first);
  }
  // Regions that reach the bound of the range where two phases persist: the
  // highest pressure of a P-x-y diagram, the lowest temperature of a T-x-y
  // diagram; and, above both critical pressures, a region inside the range.
  if (iso)
    lines_from_bound(run, T, P, run.y_high, false);
  else
    lines_from_bound(run, T, P, run.y_low, true);
  // (A line that stopped at the room of its store may go on into the range:
  // what lies beyond it is not looked for again.)
  bool stopped_short = false;
  for (int s = 0; s < run.nlines; ++s) stopped_short = stopped_short || run.lines[static_cast<size_t>(s)].out_of_room;
  if (NSCRIT == 0 && !iso && !stopped_short) region_inside(run, T, P, tc);

  cut_where_lines_meet(run);
  // The outputs: from a three-phase point its three lines, each turned to
  // start at it; the other lines in the order traced.
  struct Slot {
    int store = -1;
    bool reversed = false;
    int other = -1;
  };
  std::array<Slot, 3> slots{};  // 0 first vapour-liquid, 1 liquid-liquid, 2 second vapour-liquid
  std::array<bool, BINARY_LINE_STORES> placed{};
  if (run.tp.solved) {
    for (int s = 0; s < run.nlines; ++s) {
      const Traced& L = run.lines[static_cast<size_t>(s)];
      const bool from = L.origin == Origin::THREE_PHASE, into = L.ends_at_three_phase && !from;
      if (!from && !into) continue;
      const numerics::Mat S = store_view(s);
      // Its phases at the three-phase point: its first point, or its last.
      const int k = from ? 1 : L.count;
      int slot = 1;
      if (L.reqph2 < 0) {
        const double* liquid = nullptr;
        for (int m = 0; m < 3; ++m)
          if (m != run.tp.vapour && std::fabs(run.tp.p[m][0] - S(k, 1)) < 1e-9) liquid = run.tp.p[m];
        double other = kInf;
        for (int m = 0; m < 3; ++m)
          if (m != run.tp.vapour && run.tp.p[m] != liquid) other = run.tp.p[m][0];
        slot = liquid != nullptr && liquid[0] < other ? 0 : 2;
      }
      // One pair of the three-phase point traced twice (from the point, and
      // from a pure end towards it when the first trace stopped short): the
      // longer trace is kept.
      Slot& held = slots[static_cast<size_t>(slot)];
      placed[static_cast<size_t>(s)] = true;
      if (held.store >= 0) {
        const int other = run.lines[static_cast<size_t>(held.store)].count;
        if (std::min(other, L.count) > 2) run.overflow = true;
        if (other >= L.count) continue;
      }
      held = Slot{s, into, -1};
    }
  }
  // A line that shares an end with a line of the three-phase point is that
  // region again, traced from its other end past the point before the point
  // was known: the line from the point holds it.
  auto shares_end = [&](int s, int t) {
    const numerics::Mat S = store_view(s), U = store_view(t);
    const int n = run.lines[static_cast<size_t>(s)].count, m = run.lines[static_cast<size_t>(t)].count;
    for (int k : {1, n})
      for (int l : {1, m}) {
        if (k < 1 || l < 1) continue;
        bool same = std::fabs(S(k, 3) - U(l, 3)) <= 1e-9 * U(l, 3);
        for (int c = 1; c <= 2 && same; ++c) same = std::fabs(S(k, c) - U(l, c)) <= 1e-9;
        if (same) return true;
      }
    return false;
  };
  for (int s = 0; s < run.nlines; ++s) {
    if (placed[static_cast<size_t>(s)]) continue;
    for (int l = 0; l < 3; ++l) {
      const int t = slots[static_cast<size_t>(l)].store;
      if (t >= 0 && run.lines[static_cast<size_t>(s)].reqph2 == run.lines[static_cast<size_t>(t)].reqph2 &&
          shares_end(s, t))
        placed[static_cast<size_t>(s)] = true;
    }
  }
  for (int s = 0; s < run.nlines; ++s) {
    const Traced& L = run.lines[static_cast<size_t>(s)];
    if (placed[static_cast<size_t>(s)] || L.count == 0) continue;
    Slot slot{s, false, -1};
    if (L.other_half >= 0) {
      placed[static_cast<size_t>(L.other_half)] = true;
      slot.other = L.other_half;
    }
    placed[static_cast<size_t>(s)] = true;
    // A region traced as two liquids whose lighter phase is vapour-like at
    // any of its points (above the critical pressure of its main component,
    // it turns liquid-like without a critical point) is a vapour-liquid
    // region, wherever it was found.
    const bool vapour_like =
        L.phase2_vapour_like || (L.other_half >= 0 && run.lines[static_cast<size_t>(L.other_half)].phase2_vapour_like);
    int l = L.reqph2 > 0 && !vapour_like ? 1 : slots[0].store < 0 ? 0 : 2;
    if (slots[static_cast<size_t>(l)].store >= 0) {
      run.overflow = true;
      continue;
    }
    slots[static_cast<size_t>(l)] = slot;
  }
  int* counts[3] = {&n_vle1, &n_lle, &n_vle2};
  double* xs[3] = {x1, xl, x2};
  double* ws[3] = {w1, wl, w2};
  double* ys[3] = {y1, yl, y2};
  for (int l = 0; l < 3; ++l) {
    const Slot& sl = slots[static_cast<size_t>(l)];
    *counts[l] = 0;
    if (sl.store < 0) continue;
    copy_line(run, sl.store, sl.reversed, sl.other, l, *counts[l], xs[l], ws[l], ys[l]);
  }
  // The azeotrope, solved where ln(K1/K2) changes sign between the pure
  // ends and a vapour-liquid line has one (its phases change order in x
  // between two of its points): its status is the diagram's when it fails.
  // Without one on the lines, the sign changes through a three-phase point,
  // or at an azeotrope outside the range, and there is nothing to solve.
  if (v[0] * v[1] < 0.0) {
    bool azeotrope = false;
    for (int l : {0, 2}) {
      int last = 0;
      for (int k = 0; k < *counts[l]; ++k) {
        const double dx = xs[l][k] - ws[l][k];
        const int order = dx > 0.0 ? 1 : dx < 0.0 ? -1 : 0;
        if (order == 0) continue;
        azeotrope = azeotrope || (last != 0 && order != last);
        last = order;
      }
    }
    if (azeotrope) {
      double w = -v[1] / (v[0] - v[1]);
      double t = T, p = P;
      (iso ? p : t) = ysat[1] + w * (ysat[0] - ysat[1]);
      binary_azeotrope_point(t, p, run.mode, IRES, w);
    }
  }
  if (run.tp.solved) {
    x3 = std::min({run.tp.p[0][0], run.tp.p[1][0], run.tp.p[2][0]});
    w3 = std::max({run.tp.p[0][0], run.tp.p[1][0], run.tp.p[2][0]});
    y3 = run.tp.y;
    std::array<std::array<double, 2>, 3> phases = {
        {{run.tp.p[0][0], run.tp.p[0][1]}, {run.tp.p[1][0], run.tp.p[1][1]}, {run.tp.p[2][0], run.tp.p[2][1]}}};
    std::sort(phases.begin(), phases.end(), [](const auto& p, const auto& q) { return p[0] < q[0]; });
    binary_three_phase_compositions = phases;
    // Every line of a three-phase point has at least its start, and one more
    // point when it could be traced.
    for (int l = 0; l < 3; ++l)
      if (*counts[l] <= 1) IRES = BINARY_DIAGRAM_LINE_LOST;
  }
  for (int l = 0; l < 3; ++l) {
    const Slot& sl = slots[static_cast<size_t>(l)];
    if (sl.store >= 0 && (run.lines[static_cast<size_t>(sl.store)].out_of_room ||
                          (sl.other >= 0 && run.lines[static_cast<size_t>(sl.other)].out_of_room)))
      IRES = BINARY_DIAGRAM_NO_ROOM;
  }
  // A line stopped where a third phase appeared, without the three-phase
  // point solved from it: the diagram is cut there unless the line is left
  // out and the point was solved from another line (the line started at it,
  // or passed it between its last stored point and the point where it saw
  // the third phase); its region is then returned from that point. Where a
  // line stopped at its room the point may lie beyond it: that status
  // stands (a larger npmax may solve it).
  for (int s = 0; s < run.nlines && IRES != BINARY_DIAGRAM_NO_ROOM; ++s) {
    const Traced& L = run.lines[static_cast<size_t>(s)];
    if (!L.cut) continue;
    bool in_output = false;
    for (const Slot& sl : slots) in_output = in_output || sl.store == s || sl.other == s;
    const double lo = std::min(L.cut_from, L.cut_seen), hi = std::max(L.cut_from, L.cut_seen);
    const bool passed = run.tp.y >= lo * (1.0 - 1e-6) && run.tp.y <= hi * (1.0 + 1e-6);
    if (in_output || !run.tp.solved || !(L.origin == Origin::THREE_PHASE || passed)) IRES = BINARY_DIAGRAM_CUT;
  }
  if (run.overflow) IRES = BINARY_DIAGRAM_OVERFLOW;
  // Nothing traced and no three-phase point: there is no diagram.
  if (n_vle1 == 0 && n_lle == 0 && n_vle2 == 0 && !run.tp.solved) no_diagram();
}

}  // namespace valdrin::diagrams
