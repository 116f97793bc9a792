// The binary T-x-y and P-x-y diagram: the pure-component ends decide which
// lines the diagram can have; a three-phase point is looked for from a
// liquid-liquid split or where a traced line crosses itself; each line is
// then traced by the line tracer.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "binary.hpp"
#include "binary_blocks.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWilson = 5.373;

// Indices of the line stores.
constexpr int STORE_VLE1 = 0, STORE_LLE = 1, STORE_VLE2 = 2, STORE_HALF = 3;

numerics::Mat store_view(int s) {
  return numerics::col_major(binary_line_stores[static_cast<size_t>(s)].data.data(), BINARY_MAX_POINTS);
}

// The state of one diagram call.
struct DiagramRun {
  int mode = DIAGRAM_ISOTHERMAL;
  double fixed = 0.0;  // the fixed T or P
  int npmax = 1;
  std::array<int, 4> count{};
  std::array<int, 4> end{};
  std::array<std::array<int32_t, BINARY_MAX_POINTS>, 4> types{};
  // Compositions of the three-phase point: a and c liquids, b the vapour.
  double a[2] = {0, 0}, b[2] = {0, 0}, c[2] = {0, 0};
  int32_t flags[3] = {0, 0, 0};
  double y3 = 0.0;
  bool three_phase = false;
};

// Traces one line into store s from the phase compositions x_start and
// w_start (components 1 and 2); the count, end and point types are kept.
void trace(DiagramRun& run, int s, double& T, double& P, double y_limit, const double* x_start, const double* w_start,
           int reqph2, int start_code, int npmax) {
  const size_t k = static_cast<size_t>(s);
  int n = 0, end = LINE_END_FAILED;
  binary_line_tracer(run.mode, T, P, y_limit, n, store_view(s), line_point_codes.data(), x_start, w_start, reqph2,
                     start_code, pure_saturation_y.data(), npmax, end);
  run.count[k] = n;
  run.end[k] = end;
  std::copy_n(line_point_codes.begin(), n, run.types[k].begin());
}

// The first point of a stored line that is flagged locally unstable (1 or
// 2); 0 when there is none. A point with both phases flagged gives no
// composition to search along and is passed over.
int first_unstable(const DiagramRun& run, int s) {
  const size_t k = static_cast<size_t>(s);
  for (int p = 0; p < run.count[k]; ++p) {
    const int32_t t = run.types[k][static_cast<size_t>(p)];
    if (t > 0) return t <= 2 ? t : 0;
  }
  return 0;
}

enum class Crossing { NONE, SOLVED, FAILED };

// Where the line in store s crosses itself in the composition of its phase
// that is not flagged: a three-phase point from the two phases of the one
// segment and the flagged phase of the other.
Crossing crossing_step(DiagramRun& run, int s, int flagged, double& T, double& P, bool first_line) {
  if (flagged != 1 && flagged != 2) return Crossing::NONE;
  const numerics::Mat S = store_view(s);
  int i = 0, j = 0;
  double fs = 0.0, ft = 0.0;
  line_self_crossing(run.count[static_cast<size_t>(s)], i, j, fs, ft, S.col(3 - flagged), S.col(3));
  if (i == 0) return Crossing::NONE;
  auto along = [&](int row, int col, double f) { return S(row, col) + f * (S(row + 1, col) - S(row, col)); };
  // Each component from its own column, so that a trace keeps its amount.
  run.a[0] = along(i, 1, fs);
  run.b[0] = along(i, 2, fs);
  run.c[0] = along(j, flagged, ft);
  run.a[1] = along(i, 4, fs);
  run.b[1] = along(i, 5, fs);
  run.c[1] = along(j, flagged + 3, ft);
  (run.mode == DIAGRAM_ISOTHERMAL ? P : T) = along(i, 3, fs);
  const int32_t relaxed = 1;
  int status = 1;
  binary_three_phase_point(T, P, run.a, run.b, run.c, run.mode, status, run.flags, first_line ? &relaxed : nullptr);
  if (status != 0) return Crossing::FAILED;
  run.three_phase = true;
  run.y3 = run.mode == DIAGRAM_ISOTHERMAL ? P : T;
  return Crossing::SOLVED;
}

// start_code of a line from the three-phase point: y increasing when d > 0,
// decreasing when d < 0, else as the side flag says.
int start_code_from(int mode, int d, int32_t flag) {
  const bool up = d > 0 || (d == 0 && flag >= 0);
  if (mode == DIAGRAM_ISOTHERMAL) return up ? 3 : 6;
  return up ? 5 : 4;
}

// The three lines from a solved three-phase point.
void lines_from_three_phase_point(DiagramRun& run, double& T, double& P, int d) {
  const bool isothermal = run.mode == DIAGRAM_ISOTHERMAL;
  double& y = isothermal ? P : T;
  const double limit = isothermal ? 1000.0 : 100.0;
  y = run.y3;
  trace(run, STORE_VLE1, T, P, limit, run.a, run.b, -1, start_code_from(run.mode, d, run.flags[2]), run.npmax);
  y = run.y3;
  trace(run, STORE_VLE2, T, P, limit, run.c, run.b, -1, start_code_from(run.mode, d, run.flags[0]), run.npmax);
  y = run.y3;
  const double ll_limit = isothermal ? 1000.0 : std::max(100.0, run.y3 - 50.0);
  trace(run, STORE_LLE, T, P, ll_limit, run.a, run.c, 1, start_code_from(run.mode, 0, run.flags[1]), run.npmax);
}

// Start of a vapour-liquid line from a pure end (or, isothermal, a dilute
// bubble point) and its trace into store s.
void vle_line(DiagramRun& run, int s, double& T, double& P, const double* ysat, int pure_select) {
  const bool isothermal = run.mode == DIAGRAM_ISOTHERMAL;
  double x_start = 0.0, w_start = 0.0;
  int status = 1;
  if (isothermal)
    binary_vle_start_pressure(T, P, ysat[0], ysat[1], pure_select, x_start, w_start, status);
  else
    binary_vle_start_temperature(T, P, ysat[0], ysat[1], pure_select, x_start, status);
  if (status != 0) {
    run.count[static_cast<size_t>(s)] = 0;
    run.end[static_cast<size_t>(s)] = LINE_END_FAILED;
    return;
  }
  int code = 3;
  if (x_start == 0.0) {
    w_start = 0.0;
    code = 1;
  } else if (x_start == 1.0) {
    w_start = 1.0;
    code = 2;
  }
  const double x[2] = {x_start, 1.0 - x_start}, w[2] = {w_start, 1.0 - w_start};
  trace(run, s, T, P, isothermal ? 1000.0 : 10.0, x, w, -1, code, run.npmax);
}

// True when a point of a stored line is flagged locally unstable.
bool any_unstable(const DiagramRun& run) {
  for (int s = 0; s < 4; ++s)
    for (int p = 0; p < run.count[static_cast<size_t>(s)]; ++p)
      if (run.types[static_cast<size_t>(s)][static_cast<size_t>(p)] > 0) return true;
  return false;
}

// Cuts the line in store s before its first point whose phases are not
// stable together (a third phase of lower Gibbs energy exists). The tangent
// plane of a point with a trace of a component is only as good as the
// rounding of that trace in the stored mole fraction. Returns true when the
// line was cut.
bool cut_at_instability(DiagramRun& run, int s) {
  const size_t q = static_cast<size_t>(s);
  const numerics::Mat S = store_view(s);
  const bool isothermal = run.mode == DIAGRAM_ISOTHERMAL;
  for (int k = 1; k <= run.count[q]; ++k) {
    const int32_t type = run.types[q][static_cast<size_t>(k - 1)];
    if (type == LINE_END_CRITICAL || type == LINE_END_PURE) continue;
    const double T = isothermal ? run.fixed : S(k, 3), P = isothermal ? S(k, 3) : run.fixed;
    const double x[2] = {S(k, 1), S(k, 4)};
    const double trace = std::min({x[0], x[1], S(k, 2), S(k, 5)});
    const double allowance = trace > 0.0 ? std::max(1e-8, 1e-15 / trace) : 1e-8;
    DiagramPhase ph;
    bool stable = false;
    if (x[0] > 0.0 && x[1] > 0.0 && evaluate_phase(1, 1, 2, T, P, x, ph)) {
      const double d[2] = {std::log(x[0]) + ph.lnphi[0], std::log(x[1]) + ph.lnphi[1]};
      stable = binary_tangent_minimum(T, P, d) >= -allowance;
    } else if (x[0] == 0.0 || x[1] == 0.0) {
      stable = true;  // a pure-component point
    }
    if (stable) continue;
    run.count[q] = k - 1;
    run.end[q] = LINE_END_FAILED;
    if (k > 1) run.types[q][static_cast<size_t>(k - 2)] = LINE_END_FAILED;
    return true;
  }
  return false;
}

void copy_line(const DiagramRun& run, int s, int line, int& n, double* x, double* w, double* y) {
  const numerics::Mat S = store_view(s);
  n = std::max(0, run.count[static_cast<size_t>(s)]);
  const size_t l = static_cast<size_t>(line);
  for (int k = 1; k <= n; ++k) {
    x[k - 1] = S(k, 1);
    w[k - 1] = S(k, 2);
    y[k - 1] = S(k, 3);
    binary_line_x2[l][static_cast<size_t>(k - 1)] = S(k, 4);
    binary_line_w2[l][static_cast<size_t>(k - 1)] = S(k, 5);
  }
  binary_line_ends[l] = run.end[static_cast<size_t>(s)];
  std::copy_n(run.types[static_cast<size_t>(s)].begin(), n, binary_line_types[static_cast<size_t>(line)].begin());
}

}  // namespace

void binary_diagram(int selector, double& T, double& P, int& n_vle1, double* x1, double* w1, double* y1, int& n_lle,
                    double* xl, double* wl, double* yl, int& n_vle2, double* x2, double* w2, double* y2, double& x3,
                    double& y3, double& w3, int& NSCRIT, int& IRES, double smax, int npmax) {
  static DiagramRun run;
  run = DiagramRun{};
  run.mode = 3 - selector;
  run.npmax = npmax;
  const bool isothermal = run.mode == DIAGRAM_ISOTHERMAL;
  run.fixed = isothermal ? T : P;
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
  double& y = isothermal ? P : T;

  // Pure-component ends, from Wilson's estimates.
  double ysat[2], v[2];
  for (int i = 0; i < 2; ++i) {
    const double d = kWilson * (1.0 + omega[i]);
    ysat[i] = isothermal ? pc[i] * std::exp(d * (1.0 - tc[i] / T)) : tc[i] / (1.0 + std::log(pc[i] / P) / d);
    double t = T, p = P;
    (isothermal ? p : t) = ysat[i];
    int status = 1;
    pure_saturation_point(t, p, i + 1, run.mode, status, v[i]);
    ysat[i] = isothermal ? p : t;
    pure_saturation_y[static_cast<size_t>(i)] = status == PURE_SATURATION_OK ? ysat[i] : kNaN;
    if (status == PURE_SATURATION_OK) NSCRIT += i == 0 ? 1 : 2;
  }
  auto no_diagram = [&]() {
    T = 0.0;
    P = 0.0;
    IRES = BINARY_DIAGRAM_NONE;
    n_vle1 = n_lle = n_vle2 = 0;
    x3 = 0.0;
  };

  if (NSCRIT == 0) {
    if (isothermal) {
      no_diagram();
      return;
    }
    // Both components supercritical at P: a liquid-liquid line only, traced
    // both ways from a split found by a composition scan.
    T = std::min(ysat[0], ysat[1]);
    immiscible_three_phase_estimate(run.mode, tc[0], pc[0], omega[0], tc[1], pc[1], omega[1], T, P);
    double xa1 = 0.0, xb1 = 0.0;
    liquid_liquid_scan_split(T, P, xa1, xb1, IRES);
    if (IRES != 0) {
      no_diagram();
      return;
    }
    // Each half keeps at most npmax/2 points, so that the joined line fits.
    const int half = npmax / 2 + 4;
    double t_copy = T;
    const double xa[2] = {xa1, 1.0 - xa1}, xb[2] = {xb1, 1.0 - xb1};
    trace(run, STORE_HALF, t_copy, P, 100.0, xa, xb, 1, 5, half);
    trace(run, STORE_VLE2, T, P, 100.0, xa, xb, 1, 4, half);
    const numerics::Mat A = store_view(STORE_HALF), B = store_view(STORE_VLE2), L = store_view(STORE_LLE);
    const int na = run.count[STORE_HALF], nb = run.count[STORE_VLE2];
    int n = 0;
    for (int k = na; k >= 1 && n < npmax; --k) {
      ++n;
      for (int col = 1; col <= LINE_COLUMNS; ++col) L(n, col) = A(k, col);
      run.types[STORE_LLE][static_cast<size_t>(n - 1)] = run.types[STORE_HALF][static_cast<size_t>(k - 1)];
    }
    for (int k = 1; k <= nb && n < npmax; ++k) {
      ++n;
      for (int col = 1; col <= LINE_COLUMNS; ++col) L(n, col) = B(k, col);
      run.types[STORE_LLE][static_cast<size_t>(n - 1)] = run.types[STORE_VLE2][static_cast<size_t>(k - 1)];
    }
    run.count[STORE_LLE] = n;
    run.end[STORE_LLE] = run.end[STORE_VLE2];
    run.count[STORE_VLE2] = 0;
    run.end[STORE_VLE2] = 0;
  } else {
    // Azeotrope: when ln(K1/K2) changes sign between the pure ends.
    if (v[0] * v[1] < 0.0) {
      double w = -v[1] / (v[0] - v[1]);
      double t = T, p = P;
      (isothermal ? p : t) = ysat[1] + w * (ysat[0] - ysat[1]);
      binary_azeotrope_point(t, p, run.mode, IRES, w);
    }
    // A three-phase point from a liquid-liquid split near the estimate for
    // immiscible liquids.
    if (isothermal)
      P = ysat[0] + ysat[1];
    else
      T = std::min(ysat[0], ysat[1]);
    immiscible_three_phase_estimate(run.mode, tc[0], pc[0], omega[0], tc[1], pc[1], omega[1], T, P);
    const double t_est = T;
    int split = 1;
    binary_liquid_liquid_split(T, P, run.c, run.a, split);
    int d = 0;
    bool from_three_phase = false;
    if (split == 0) {
      int search = 0;
      const double target = isothermal ? 0.5 * P : T + 30.0;
      binary_three_phase_search(run.mode, search, T, P, target, run.a, run.c, run.b);
      int status = 1;
      binary_three_phase_point(T, P, run.a, run.b, run.c, run.mode, status, run.flags);
      if (status == 0) {
        run.three_phase = true;
        run.y3 = y;
        from_three_phase = true;
      }
    }
    bool give_up = false;
    int s50 = 1;
    if (!from_three_phase) {
      if (!isothermal) binary_liquid_liquid_split(t_est - 50.0, P, run.c, run.a, s50);
      const int m = isothermal ? (ysat[0] < ysat[1] ? 2 : 1) : (ysat[1] < ysat[0] ? 2 : 1);
      vle_line(run, STORE_VLE1, T, P, ysat, NSCRIT);
      const Crossing first = crossing_step(run, STORE_VLE1, first_unstable(run, STORE_VLE1), T, P, true);
      if (first == Crossing::SOLVED) {
        from_three_phase = true;
        d = run.y3 < ysat[0] && run.y3 < ysat[1] ? 1 : run.y3 > ysat[0] && run.y3 > ysat[1] ? -1 : 0;
      } else if (first == Crossing::FAILED) {
        give_up = true;
      } else {
        if (!isothermal && s50 == 0) {
          T = t_est - 50.0;
          trace(run, STORE_LLE, T, P, 100.0, run.a, run.c, 1, 5, npmax);
        }
        if (NSCRIT == 3 && run.end[STORE_VLE1] < LINE_END_PURE) vle_line(run, STORE_VLE2, T, P, ysat, m);
        if (crossing_step(run, STORE_VLE2, first_unstable(run, STORE_VLE2), T, P, false) == Crossing::SOLVED)
          from_three_phase = true;
        else
          give_up = true;
      }
    }
    if (from_three_phase && !give_up) {
      lines_from_three_phase_point(run, T, P, d);
      // Every line from a three-phase point has at least its start; one
      // that could not even be started is reported.
      if (run.count[STORE_VLE1] == 0 || run.count[STORE_LLE] == 0 || run.count[STORE_VLE2] == 0)
        IRES = BINARY_DIAGRAM_LINE_LOST;
    }
    // Without a three-phase point where two liquids were met, or where a
    // traced phase turned locally unstable, the vapour-liquid lines may run
    // on where a third phase is the stable one: they are cut there.
    if (!run.three_phase && (split == 0 || s50 == 0 || any_unstable(run))) {
      bool cut = false;
      for (int st : {STORE_VLE1, STORE_LLE, STORE_VLE2}) cut = cut_at_instability(run, st) || cut;
      if (cut) IRES = BINARY_DIAGRAM_CUT;
    }
  }

  copy_line(run, STORE_VLE1, 0, n_vle1, x1, w1, y1);
  copy_line(run, STORE_LLE, 1, n_lle, xl, wl, yl);
  copy_line(run, STORE_VLE2, 2, n_vle2, x2, w2, y2);
  if (run.three_phase) {
    x3 = std::min({run.a[0], run.b[0], run.c[0]});
    w3 = std::max({run.a[0], run.b[0], run.c[0]});
    y3 = run.y3;
    std::array<std::array<double, 2>, 3> phases = {{{run.a[0], run.a[1]}, {run.b[0], run.b[1]}, {run.c[0], run.c[1]}}};
    std::sort(phases.begin(), phases.end(), [](const auto& p, const auto& q) { return p[0] < q[0]; });
    binary_three_phase_compositions = phases;
  } else {
    x3 = 0.0;
  }
  // Nothing traced and no three-phase point: there is no diagram.
  if (n_vle1 == 0 && n_lle == 0 && n_vle2 == 0 && !run.three_phase) no_diagram();
}

}  // namespace valdrin::diagrams
