#include "kij_regression.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "jobs_state.hpp"
#include "least_squares.hpp"
#include "regression_bubble.hpp"

namespace valdrin::jobs {

namespace {

bool inside(double v, double eps) { return v >= eps && v <= 1.0 - eps; }

// The two phases of point i as the layout places its columns: (a1, a2) the
// second phase (c1), (b1, b2) the first phase (c2).
void phase_pairs(double c1, double c2, double& a1, double& a2, double& b1, double& b2) {
  const bool c1_is_x1 = composition_layout == LAYOUT_X1_Y1 || composition_layout == LAYOUT_X1_Y2;
  const bool c2_is_y1 = composition_layout == LAYOUT_X1_Y1 || composition_layout == LAYOUT_X2_Y1;
  a1 = c1_is_x1 ? c1 : 1.0 - c1;
  a2 = 1.0 - a1;
  b1 = c2_is_y1 ? c2 : 1.0 - c2;
  b2 = 1.0 - b1;
}

void ln_phi(int reqph, double T, double P, const double* n, double* lnphi, int32_t& retroot) {
  double Z = 0.0;
  frame::eos_fugacity(1, reqph, 2, T, P, n, retroot, Z, lnphi, nullptr, nullptr, nullptr, nullptr);
}

// Residuals of a fugacity comparison; penalty 1 when a phase has no root.
void fugacity_residuals(int i, double T, double P, int type, bool ratios, double& F1, double& F2) {
  const RegressionPoints& r = regression_points;
  double a1, a2, b1, b2;
  phase_pairs(r.c1[static_cast<size_t>(i)], r.c2[static_cast<size_t>(i)], a1, a2, b1, b2);
  const double a[2] = {std::max(a1, 1e-30), std::max(a2, 1e-30)};
  const double b[2] = {std::max(b1, 1e-30), std::max(b2, 1e-30)};
  double la[2], lb[2];
  int32_t ra = 0, rb = 0;
  ln_phi(1, T, P, a, la, ra);
  ln_phi(type == SPLIT_VLE ? -1 : 1, T, P, b, lb, rb);
  if (ra == 0 || rb == 0) {
    F1 = F2 = 1.0;
    return;
  }
  const bool ok1 = inside(a[0], 1e-15) && inside(b[0], 1e-15);
  const bool ok2 = inside(a[1], 1e-15) && inside(b[1], 1e-15);
  if (ratios) {
    F1 = ok1 ? std::log(a[0] / b[0]) + la[0] - lb[0] : 0.0;
    F2 = ok2 ? std::log(a[1] / b[1]) + la[1] - lb[1] : 0.0;
    return;
  }
  const double d1 = ok1 ? std::exp(la[0]) * a[0] - std::exp(lb[0]) * b[0] : 0.0;
  const double d2 = ok2 ? std::exp(la[1]) * a[1] - std::exp(lb[1]) * b[1] : 0.0;
  F1 = inside(b[0], 1e-15) && inside(b[1], 1e-15) ? b[1] * d1 - b[0] * d2 : 0.0;
  F2 = d1 + d2;
}

// Bubble-point residuals; a failed bubble point gets the penalty residual 1
// (a relative error of 100 %), so that failing parameters are never rewarded.
void bubble_residuals(int i, double& F1, double& F2) {
  const RegressionPoints& r = regression_points;
  const double T = r.T[static_cast<size_t>(i)], P = r.P[static_cast<size_t>(i)];
  double a1, a2, b1, b2;
  phase_pairs(r.c1[static_cast<size_t>(i)], r.c2[static_cast<size_t>(i)], a1, a2, b1, b2);
  const double x[2] = {std::max(a1, 1e-30), std::max(a2, 1e-30)};
  double y[2] = {std::max(b1, 1e-30), std::max(b2, 1e-30)};
  int32_t status = BUBBLE_OK;
  if (bubble_kind == BUBBLE_PRESSURE) {
    double Tc = T, Pc = P;
    regression_bubble_point(false, Tc, Pc, x, y, 2, status, false);
    F1 = status == BUBBLE_OK ? (P - Pc) / P : 1.0;
    F2 = 0.0;
  } else {
    double Tc = T, Pc = P;
    regression_bubble_point(true, Tc, Pc, x, y, 3, status, false);
    const bool ok = status == BUBBLE_OK && std::isfinite(Tc);
    F1 = ok ? (T - Tc) / T : 1.0;
    F2 = !ok ? 1.0 : (inside(b1, 1e-15) ? (y[0] - b1) / b1 : 0.0);
  }
}

}  // namespace

int flash_two_components(double T, double P, const double* z, int& nfas, int32_t* phasetype, double* x) {
  // Phase amounts and compressibility factors the regression does not use.
  static double zfactor[flash::MAX_PHASES], beta[flash::MAX_PHASES];
  int32_t n = 0, iretc = 0;
  flash::flash_entry(2, T, P, z, n, phasetype, zfactor, beta, x, iretc);
  nfas = iretc == flash::FLASH_OK ? n : 0;
  return iretc;
}

int split_kind_of(int nfas, const int32_t* phasetype) {
  int v = 0, l = 0;
  for (int k = 0; k < nfas; ++k) (phasetype[k] < 0 ? v : l)++;
  if (v == 1 && l == 1) return SPLIT_VLE;
  if (v == 0 && l == 2) return SPLIT_LLE;
  if (v == 1 && l == 2) return SPLIT_VLLE;
  if (v == 2 && l == 0) return SPLIT_VVE;
  return SPLIT_SNG;
}

namespace {

// Relative deviation of the minority component of a measured phase (p1, p2)
// from the calculated phase X(., k).
double minority_deviation(double p1, double p2, const double* X, int k) {
  if (!inside(p1, 1e-16)) return 0.0;
  return p2 <= p1 ? 1.0 - X[2 * k + 1] / p2 : 1.0 - X[2 * k] / p1;
}

}  // namespace

void pair_liquids(double a1, double b1, double* X) {
  const double kept = std::abs(X[0] - b1) + std::abs(X[2] - a1);
  const double swapped = std::abs(X[2] - b1) + std::abs(X[0] - a1);
  if (swapped < kept) {
    std::swap(X[0], X[2]);
    std::swap(X[1], X[3]);
  }
}

int kij_lle_residuals(double T, double P, const double* a, const double* b, double* F, int type) {
  F[0] = F[1] = 1.0;
  if (!two_component_flash) return SPLIT_SNG;
  const double a1 = a[0], b1 = b[0];
  const double lo = std::min(a1, b1), hi = std::max(a1, b1), step = 0.05 * (hi - lo);
  int kind = SPLIT_SNG;
  for (int k = 1; k <= 119; ++k) {
    const double z1 = k <= 20 ? lo + k * step : (k - 20) * 0.01;
    const double z[2] = {z1, 1.0 - z1};
    int nfas = 0;
    int32_t types[5] = {};
    double X[10] = {};
    if (two_component_flash(T, P, z, nfas, types, X) != 0) continue;
    kind = split_kind_of(nfas, types);
    if (nfas == 2 && kind == type) {
      if (kind == SPLIT_LLE) pair_liquids(a1, b1, X);
      F[0] = minority_deviation(b1, b[1], X, 0);
      F[1] = minority_deviation(a1, a[1], X, 1);
      return kind;
    }
  }
  return kind;
}

namespace {

double kij_start(int mode) {
  (void)mode;
  return frame::n_kij_entries == 1 ? frame::kij_entries[0].kija : 0.0;
}

// The parameter count and accuracy of each mode.
int parameter_count(int mode) { return mode <= REGRESS_CROSS_VOLUME ? 1 : 2; }

// Parameter k of a mode: its name in a sentence, its label in the report's
// "The fitted ... is" lines, and its value from the vector x.
bool is_kij(int mode, int k) { return k == 0 && (mode == REGRESS_KIJ || mode == REGRESS_KIJ_CROSS_VOLUME); }
const char* parameter_name(int mode, int k) {
  if (is_kij(mode, k)) return "kij";
  return mode == REGRESS_CROSS_VOLUME_ENERGY && k == 1 ? "the cross-association energy" : "the cross-association volume";
}
const char* parameter_label(int mode, int k) {
  if (is_kij(mode, k)) return "kij";
  return mode == REGRESS_CROSS_VOLUME_ENERGY && k == 1 ? "cross-assoc energy" : "cross-assoc volume";
}
double parameter_value(int mode, int k, const std::array<double, 2>& x) {
  return is_kij(mode, k) ? x[static_cast<size_t>(k)] : std::exp(x[static_cast<size_t>(k)]);
}

// "3 of the 12 points fail" / "the point fails".
std::string failing_count(int failed, int n) {
  if (n == 1) return "the point fails";
  return std::to_string(failed) + " of the " + std::to_string(n) + (failed == 1 ? " points fails" : " points fail");
}

// Which points of the table fail, by why: T or P not positive, no bubble
// point, no flash split of the measured kind, or skipped for its
// temperature.
void failing_points_line(Report& out, const KijTable& table, int n, const char* where) {
  std::string text = std::string(" Points failing ") + where + ": ";
  if (table.failed == 0) {
    out.free_line(text + "none of the " + std::to_string(n) + ".");
    return;
  }
  text += std::to_string(table.failed) + " of the " + std::to_string(n) + " (";
  std::string parts;
  static const std::pair<KijFailure, const char*> reasons[] = {
      {KIJ_INPUT_NOT_POSITIVE, "T or P not positive"},
      {KIJ_NO_BUBBLE_POINT, "no bubble point"},
      {KIJ_NO_SPLIT, "no split of the measured kind"},
      {KIJ_SKIPPED, "skipped for its temperature"},
  };
  for (const auto& [why, words] : reasons) {
    std::vector<int> numbers;
    for (size_t u = 0; u < table.rows.size(); ++u)
      if (table.rows[u].failed && table.rows[u].why == why) numbers.push_back(static_cast<int>(u) + 1);
    if (!numbers.empty()) parts += (parts.empty() ? "" : "; ") + listed_numbers(numbers) + ": " + words;
  }
  out.free_line(text + parts + "); the deviations below leave them out.");
}

// The points whose residuals at x lie beyond RESIDUAL_LIMIT in size, in
// words ("the residual of point 36 lies beyond 1e150 in size"), or "": the
// sum of squares, or J^T J, overflows with them (a measured pressure of
// 1e-300 bar beside its bubble point at some bar).
constexpr double RESIDUAL_LIMIT = 1e150;
std::string residuals_beyond(int m, int n, const std::array<double, 2>& x) {
  std::vector<double> F(static_cast<size_t>(m));
  int fail = 0;
  kij_residuals(m, n, x.data(), F.data(), fail);
  const int N = m / 2;
  std::vector<int> points;
  for (int i = 0; i < N; ++i)
    if (!(std::abs(F[static_cast<size_t>(i)]) <= RESIDUAL_LIMIT &&
          std::abs(F[static_cast<size_t>(N + i)]) <= RESIDUAL_LIMIT))
      points.push_back(i + 1);
  if (points.empty()) return "";
  return std::string(points.size() == 1 ? "the residual of point " : "the residuals of points ") +
         listed_numbers(points) +
         (points.size() == 1 ? " lies beyond 1e150 in size: its measured value lies that far from the calculated one"
                             : " lie beyond 1e150 in size: their measured values lie that far from the calculated ones");
}

// How the minimiser ended, with its iterations and evaluations: a line of
// the report.
std::string minimiser_line(Va07End end, const Va07Run& run) {
  return " The minimiser " + std::string(va07_end_words(end)) + " (" + std::to_string(run.iterations) +
         (run.iterations == 1 ? " iteration, " : " iterations, ") + std::to_string(run.calls) +
         " evaluations of the residuals).";
}

// Where a run of the minimiser ends converged (every step within its
// accuracy), or where a step within its accuracy does not lower the sum of
// squares, the sum is taken at PROBE_STEP on either side of each parameter
// (kij, or the logarithm of a cross-association value): a lower sum there
// means no minimum, and the run starts again from the lowest probe, at most
// PROBE_RESTARTS times. A residual that jumps within the step of the
// finite-difference Jacobian (a point that begins to fail, or whose bubble
// temperature moves to another root) makes that Jacobian huge and the
// minimiser's steps vanishingly short, so that it ended "converged" where
// the sum of squares still falls, or at the lower edge of a jump where it
// falls towards the jump. A run ends converged only where the Gauss-Newton
// step from either one-sided Jacobian (the residuals at the Jacobian's
// steps below and above the parameters against those there) lies within
// the accuracy: on a slope the side away from the jump gives a long step. A
// minimum beside a jump (a point whose bubble temperature vanishes at a
// fold just beyond the answer) stands.
constexpr double PROBE_STEP = 1e-4;
constexpr int PROBE_RESTARTS = 4;

double sum_of_squares_at(int m, int n, const std::array<double, 2>& x, std::vector<double>& F) {
  int fail = 0;
  kij_residuals(m, n, x.data(), F.data(), fail);
  if (fail != 0) return HUGE_VAL;
  double s = 0.0;
  for (double f : F) s += f * f;
  return std::isfinite(s) ? s : HUGE_VAL;
}

// Whether the Gauss-Newton steps at x from the one-sided Jacobians (below
// and above, each parameter moved as kij_jacobian moves it) lie within the
// accuracy. F: the residuals at x. calls: the evaluations made.
bool one_sided_steps_within(int m, int n, const std::array<double, 2>& x, const std::vector<double>& F,
                            const std::array<double, 2>& accuracy, int& calls) {
  std::vector<double> Fs(static_cast<size_t>(m)), J(static_cast<size_t>(m * n));
  for (int side = 0; side < 2; ++side) {
    for (int j = 0; j < n; ++j) {
      const double xj = x[static_cast<size_t>(j)];
      const double s = std::abs(xj) >= 1e-30 ? xj / (std::abs(xj) + 1e-30) : 1.0;
      std::array<double, 2> xt = x;
      xt[static_cast<size_t>(j)] = side == 0 ? 0.99999999 * xj - 1e-16 * s : 1.00000001 * xj + 1e-16 * s;
      const double h = xt[static_cast<size_t>(j)] - xj;
      int fail = 0;
      kij_residuals(m, n, xt.data(), Fs.data(), fail);
      ++calls;
      if (fail != 0) return false;
      for (int i = 0; i < m; ++i)
        J[static_cast<size_t>(i + j * m)] = (Fs[static_cast<size_t>(i)] - F[static_cast<size_t>(i)]) / h;
    }
    double A[4] = {}, V[2] = {};
    for (int i = 0; i < n; ++i) {
      V[i] = strided_dot_product(m, F.data(), 1, &J[static_cast<size_t>(i * m)], 1);
      for (int k = 0; k <= i; ++k)
        A[i + k * n] = strided_dot_product(m, &J[static_cast<size_t>(i * m)], 1, &J[static_cast<size_t>(k * m)], 1);
    }
    int fail = 0;
    ma10(A, V, n, 1, fail, 0, n, n);
    if (fail != 0) continue;  // no step along a direction no residual changes
    for (int k = 0; k < n; ++k)
      if (!(std::abs(V[k]) <= accuracy[static_cast<size_t>(k)])) return false;
  }
  return true;
}

// va07 from x, its run checked as above: VA07_NOT_MINIMUM where the probes
// still find a lower sum after the last restart, VA07_NOT_SMOOTH where a
// one-sided step is longer than the accuracy, VA07_CONVERGED otherwise (x
// then where the last run ended). run: the first run's diagonal, the
// iterations and evaluations of all runs and probes.
Va07End minimise(const LeastSquaresProblem& p, int m, int n, std::array<double, 2>& x, std::vector<double>& F,
                 double& fsq, std::vector<double>& A, std::vector<double>& d, const std::array<double, 2>& accuracy,
                 Va07Run& run) {
  constexpr int MAX_CALLS = 10000;
  Va07End end = va07(p, m, n, x.data(), F.data(), fsq, A.data(), d.data(), accuracy.data(), 0, MAX_CALLS, 1, &run);
  std::vector<double> Fp(static_cast<size_t>(m));
  for (int restart = 0;; ++restart) {
    if (end != VA07_CONVERGED && end != VA07_NOT_SMOOTH) return end;
    double lowest = fsq * (1.0 - 1e-10);
    std::array<double, 2> at = x;
    bool lower = false;
    for (int k = 0; k < n; ++k)
      for (double step : {-PROBE_STEP, PROBE_STEP}) {
        std::array<double, 2> probe = x;
        probe[static_cast<size_t>(k)] += step;
        const double s = sum_of_squares_at(m, n, probe, Fp);
        ++run.calls;
        if (s < lowest) lowest = s, at = probe, lower = true;
      }
    if (!lower) return one_sided_steps_within(m, n, x, F, accuracy, run.calls) ? VA07_CONVERGED : VA07_NOT_SMOOTH;
    if (restart == PROBE_RESTARTS || run.calls >= MAX_CALLS) return VA07_NOT_MINIMUM;
    x = at;
    Va07Run more;
    end = va07(p, m, n, x.data(), F.data(), fsq, A.data(), d.data(), accuracy.data(), 0, MAX_CALLS - run.calls, 1,
               &more);
    run.iterations += more.iterations;
    run.calls += more.calls;
  }
}

// The parameters of x in a sentence: "kij -14.067733963691216", "the
// cross-assoc volume 3.0700000000000001e+32 and ...".
std::string parameters_in_words(int mode, int n, const std::array<double, 2>& x) {
  std::string words;
  for (int k = 0; k < n; ++k) {
    char value[32];
    std::snprintf(value, sizeof value, "%.17g", parameter_value(mode, k, x));
    words += std::string(k == 0 ? "" : " and ") + (is_kij(mode, k) ? "" : "the ") + parameter_label(mode, k) + " " +
             value;
  }
  return words;
}

}  // namespace

bool kij_set_parameters(int n, const double* x) {
  const int mode = regression_mode;
  if (mode == REGRESS_KIJ || mode == REGRESS_KIJ_CROSS_VOLUME) {
    // The entry the fit writes must exist: an empty table gets entry 1.
    if (frame::n_kij_entries < 1 || frame::kij_entries.empty()) {
      frame::alloc_kij_entries(1);
      frame::set_kij_entry(1, 1, 2, 0, 0.0);
    }
    frame::KijEntry& e = frame::kij_entries[0];
    e = frame::KijEntry{1, 2, x[0], 0.0, 0.0, 0.0};
    if (mode == REGRESS_KIJ) frame::n_kij_entries = 1;
  }
  if (mode != REGRESS_KIJ) {
    // A cross-association entry the package does not hold is never written.
    if (frame::n_cross_assoc_entries < 1 || frame::cross_assoc_entries.empty()) return false;
    frame::CrossAssocEntry& c = frame::cross_assoc_entries[0];
    c.beta = std::exp(mode == REGRESS_KIJ_CROSS_VOLUME ? x[1] : x[0]);
    if (mode == REGRESS_CROSS_VOLUME_ENERGY && n >= 2) c.epsR = std::exp(x[1]);
  }
  return frame::model_setup();
}

void kij_residuals(int m, int n, const double* x, double* F, int& fail_flag) {
  fail_flag = 0;
  const int N = m / 2;
  if (!kij_set_parameters(n, x)) {
    fail_flag = 1;
    return;
  }
  const RegressionPoints& r = regression_points;
  for (int i = 0; i < N; ++i) {
    const size_t u = static_cast<size_t>(i);
    const int type = r.type[u];
    double& F1 = F[i];
    double& F2 = F[N + i];
    F1 = F2 = 0.0;
    const bool first_group = type == SPLIT_SNG || type == SPLIT_VLE;
    switch (residual_case) {
      case RESIDUALS_VLE_FUGACITY:
        if (type == SPLIT_VLE) fugacity_residuals(i, r.T[u], r.P[u], type, false, F1, F2);
        break;
      case RESIDUALS_LLE_FUGACITY:
        fugacity_residuals(i, r.T[u], r.P[u], type, true, F1, F2);
        break;
      case RESIDUALS_MIXED:
        if (type == SPLIT_VLE)
          bubble_residuals(i, F1, F2);
        else if (type == SPLIT_LLE)
          fugacity_residuals(i, r.T[u], r.P[u], type, true, F1, F2);
        break;
      case RESIDUALS_SPLIT:
        if (type == SPLIT_VLE) {
          bubble_residuals(i, F1, F2);
          break;
        }
        if (first_group) break;
        [[fallthrough]];
      default: {
        double a1, a2, b1, b2;
        phase_pairs(r.c1[u], r.c2[u], a1, a2, b1, b2);
        const double a[2] = {std::max(a1, 1e-30), a2}, b[2] = {std::max(b1, 1e-30), b2};
        double FF[2];
        kij_lle_residuals(r.T[u], r.P[u], a, b, FF, type);
        F1 = FF[0];
        F2 = FF[1];
        break;
      }
    }
  }
}

void kij_jacobian(int m, int n, const double* x, const double* F, double* A, double* V) {
  std::vector<double> xt(x, x + n), Fm(static_cast<size_t>(m)), Fp(static_cast<size_t>(m)),
      J(static_cast<size_t>(m * n));
  int fail = 0;
  for (int j = 0; j < n; ++j) {
    const double s = std::abs(x[j]) >= 1e-30 ? x[j] / (std::abs(x[j]) + 1e-30) : 1.0;
    const double lo = 0.99999999 * x[j] - 1e-16 * s, hi = 1.00000001 * x[j] + 1e-16 * s;
    xt[static_cast<size_t>(j)] = lo;
    kij_residuals(m, n, xt.data(), Fm.data(), fail);
    xt[static_cast<size_t>(j)] = hi;
    kij_residuals(m, n, xt.data(), Fp.data(), fail);
    xt[static_cast<size_t>(j)] = x[j];
    for (int i = 0; i < m; ++i)
      J[static_cast<size_t>(i + j * m)] = (Fp[static_cast<size_t>(i)] - Fm[static_cast<size_t>(i)]) / (hi - lo);
  }
  for (int i = 0; i < n; ++i) {
    V[i] = strided_dot_product(m, F, 1, &J[static_cast<size_t>(i * m)], 1);
    for (int k = 0; k <= i; ++k)
      A[i + k * n] = strided_dot_product(m, &J[static_cast<size_t>(i * m)], 1, &J[static_cast<size_t>(k * m)], 1);
  }
}

namespace {

// The start values of a fit that fitted nothing or whose result is not
// kept, then (after the line minimiser, where given) the points calculated
// with them (table, the package at the start values).
void start_values_table(Report& out, int N, int n, const std::array<double, 2>& start, const KijTable& table,
                        const std::string& minimiser = "") {
  const int mode = regression_mode;
  for (int k = 0; k < n; ++k)
    out.free_value(std::string(" The start ") + parameter_label(mode, k) + " is ", parameter_value(mode, k, start));
  if (!minimiser.empty()) out.free_line(minimiser);
  out.free_line(" The points below are calculated with the start values.");
  if (table.failed > 0) failing_points_line(out, table, N, "with the start values");
  kij_write_table(out, table, 1);
}

// Why the result x of a fit from start is not kept ("" where it is): every
// point of two phases fails at x (table, calculated there), or more fail
// there than at the start. A failing point enters the sum of squares with a
// bounded penalty, less than a point far from its measurement (a measured
// pressure of 1e-10 bar, a row far above its bubble point), so the
// minimiser can lower the sum by making points fail, and run away from the
// data. The package is left at x, and regression_points filled at x.
std::string run_away(int N, int n, const std::array<double, 2>& start, const std::array<double, 2>& x,
                     KijTable& table) {
  if (table.failed == 0) return "";
  const RegressionPoints& r = regression_points;
  const long two_phase = std::count_if(r.type.begin(), r.type.begin() + N, [](int32_t t) { return t != SPLIT_SNG; });
  const int mode = regression_mode;
  if (table.failed >= two_phase)
    return "it ended at " + parameters_in_words(mode, n, x) + ", where " +
           (two_phase == 1 ? std::string("the point fails") : "every point fails");
  KijTable at_start;
  kij_set_parameters(n, start.data());
  kij_calculate(N, at_start);
  kij_set_parameters(n, x.data());
  if (table.failed <= at_start.failed) {
    kij_calculate(N, table);
    return "";
  }
  return "it ended at " + parameters_in_words(mode, n, x) + ", where " + failing_count(table.failed, N) +
         ", against " + std::to_string(at_start.failed) +
         " at the start values (a failing point weighs less in the sum of squares than one far from its "
         "measurement, so the minimiser lowered the sum by failing points)";
}

void kij_body(JobInput& in, Report& out, int32_t& ierr) {
  const int32_t fit = clamp_code(in.int_record(), 0, 1);
  const int32_t what = in.int_record();
  const int32_t objective = in.int_record();
  bubble_kind = clamp_code(in.int_record(), BUBBLE_PRESSURE, BUBBLE_TEMPERATURE);
  const int32_t diagram = clamp_code(in.int_record(), 0, 1);
  const double to_bar = pressure_to_bar(in.int_record());
  const int32_t layout = in.int_record();
  int32_t N = in.count_record();
  if (!in.ok() || !package_fits(2, "KIJREGRESS", out, ierr)) return;
  // What to fit, the objective and the layout decide what the columns mean
  // and what is fitted: a value the job does not define is refused, never
  // taken for the nearest one.
  const struct {
    int32_t value, lo, hi;
    const char* name;
    const char* defined;
  } codes[] = {
      {what, REGRESS_KIJ, REGRESS_KIJ_CROSS_VOLUME, "what to fit",
       "1 (kij), 2 (cross-association volume), 3 (volume and energy) or 4 (kij and volume)"},
      {objective, OBJECTIVE_FUGACITY, OBJECTIVE_SPLIT, "the objective",
       "0 (fugacity differences) or 1 (bubble points and flashes)"},
      {layout, LAYOUT_X1_Y1, LAYOUT_X2_Y2, "the composition layout", "1 (x1 y1), 2 (x1 y2), 3 (x2 y1) or 4 (x2 y2)"},
  };
  for (const auto& c : codes) {
    if (c.value >= c.lo && c.value <= c.hi) continue;
    const std::string why = std::string("KIJREGRESS: ") + c.name + " is " + std::to_string(c.value) +
                            "; it is " + c.defined + ". Nothing was calculated.";
    out.free_line(why);
    frame::diagnose(why);
    ierr = JOB_REFUSED;
    return;
  }
  regression_mode = what;
  composition_layout = layout;
  if (N > KIJ_MAX_POINTS) {
    const std::string why = "KIJREGRESS: the job file gives " + std::to_string(N) + " points; at most " +
                            std::to_string(KIJ_MAX_POINTS) + " can be regressed.";
    out.free_line(why);
    frame::diagnose(why);
    ierr = JOB_REFUSED;
    return;
  }
  N = std::max(N, 0);
  kijreg_work_alloc(N);
  RegressionPoints& r = regression_points;
  in.skip(1);
  for (int i = 0; i < N && in.ok(); ++i) {
    const size_t u = static_cast<size_t>(i);
    in.begin();
    r.T[u] = in.next_real();
    r.P[u] = in.next_real() * to_bar;
    r.c1[u] = in.next_real();
    r.c2[u] = in.next_real();
    r.type[u] = in.next_int();
    in.end_row();
    if (in.ok() && (r.type[u] < SPLIT_SNG || r.type[u] > SPLIT_LLE)) {
      const std::string why = "KIJREGRESS: point " + std::to_string(i + 1) + " has the type " +
                              std::to_string(r.type[u]) + "; a point is of type 0 (SNG), 1 (VLE) or 2 (LLE).";
      out.free_line(why);
      frame::diagnose(why);
      ierr = JOB_REFUSED;
      return;
    }
  }
  if (!in.ok()) return;
  frame::close_unit(frame::UNIT_JOB_INPUT + static_cast<int>(frame::JOB_KIJ_REGRESSION));

  // Group: SNG and VLE points first, then LLE points, each in file order.
  std::vector<size_t> order;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t u = 0; u < static_cast<size_t>(N); ++u)
      if ((r.type[u] == SPLIT_LLE) == (pass == 1)) order.push_back(u);
  const int n_first = static_cast<int>(std::count_if(r.type.begin(), r.type.end(), [](int32_t t) { return t != SPLIT_LLE; }));
  RegressionPoints sorted = r;
  for (size_t k = 0; k < order.size(); ++k) {
    sorted.T[k] = r.T[order[k]], sorted.P[k] = r.P[order[k]];
    sorted.c1[k] = r.c1[order[k]], sorted.c2[k] = r.c2[order[k]], sorted.type[k] = r.type[order[k]];
  }
  r = sorted;
  if (objective == OBJECTIVE_FUGACITY)
    residual_case = n_first == N ? RESIDUALS_VLE_FUGACITY : (n_first == 0 ? RESIDUALS_LLE_FUGACITY : RESIDUALS_MIXED);
  else
    residual_case = n_first > 0 ? RESIDUALS_SPLIT : RESIDUALS_SPLIT_LLE;
  if (N == 0) residual_case = objective == OBJECTIVE_FUGACITY ? RESIDUALS_LLE_FUGACITY : RESIDUALS_SPLIT_LLE;

  // Start values from the package.
  const int mode = regression_mode;
  const int n = parameter_count(mode);
  std::array<double, 2> x{};
  if (mode == REGRESS_KIJ || mode == REGRESS_KIJ_CROSS_VOLUME) {
    x[0] = kij_start(mode);
  }
  if (mode != REGRESS_KIJ) {
    if (frame::n_cross_assoc_entries != 1) {
      // Never write a cross-association entry the package does not hold.
      const char* text = "User has to specify the cross association in the property package file.";
      out.free_line(text);
      if (frame::diagnosis_flag >= 1) {
        frame::write_line(frame::UNIT_DIAGNOSIS, "");
        frame::write_line(frame::UNIT_DIAGNOSIS, frame::fixed_width(text, 75));
        frame::write_line(frame::UNIT_DIAGNOSIS, "");
      }
      ierr = JOB_REFUSED;
      return;
    }
    const frame::CrossAssocEntry& c = frame::cross_assoc_entries[0];
    out.free_line(c.crstyp == 2   ? " The cross association rule is solvation CR-1 "
                  : c.crstyp == 3 ? " The cross association rule is solvation Elliott "
                                  : " The cross association rule is Custom (both volume & energy) ");
    const double lv = c.beta > 0.0 ? std::log(c.beta) : 0.0;
    const double le = c.epsR > 0.0 ? std::log(c.epsR) : 0.0;
    if (mode == REGRESS_KIJ_CROSS_VOLUME)
      x[1] = lv;
    else
      x[0] = lv, x[1] = le;
  }

  if (fit == 1) {
    std::array<double, 2> accuracy = {1e-7, mode == REGRESS_CROSS_VOLUME_ENERGY ? 1e-4 : 1e-7};
    if (std::abs(x[0]) < 1e-30) x[0] = mode == REGRESS_KIJ || mode == REGRESS_KIJ_CROSS_VOLUME ? 0.02 : std::log(0.1);
    if (n == 2 && std::abs(x[1]) < 1e-30) x[1] = mode == REGRESS_CROSS_VOLUME_ENERGY ? std::log(2000.0) : std::log(0.1);
    const std::array<double, 2> start = x;
    if (N == 0) {
      // Nothing to fit to: no start value is reported as fitted.
      out.free_line(" No parameter was fitted: the job file gives no point.");
      ierr = JOB_REFUSED;
      return;
    }
    const int m = 2 * N;
    std::vector<double> F(static_cast<size_t>(m)), A(4), d(2);
    double fsq = 0.0;
    const LeastSquaresProblem p{
        [](void*, int mm, int nn, const double* xx, double* f, int& fail) { kij_residuals(mm, nn, xx, f, fail); },
        [](void*, int mm, int nn, const double* xx, const double* f, double* AA, double* VV) {
          kij_jacobian(mm, nn, xx, f, AA, VV);
        },
        nullptr};
    Va07Run run;
    const Va07End end = minimise(p, m, n, x, F, fsq, A, d, accuracy, run);

    // A parameter on which no residual depends at the start cannot be
    // fitted: the minimiser would leave it at its start value. Either every
    // point fails there (each residual is its penalty, at any value near the
    // start), or no point depends on the parameter at all.
    std::string why;
    KijTable start_table;
    bool start_finite = std::isfinite(fsq);
    for (int k = 0; k < n; ++k) start_finite = start_finite && std::isfinite(run.start_diagonal[k]);
    if (end == VA07_INITIAL_FAILURE) {
      why = "the residuals cannot be evaluated at the start values (the model's set-up refuses them)";
    } else if (const std::string beyond = start_finite && end != VA07_BAD_DIAGONAL ? "" : residuals_beyond(m, n, start);
               !beyond.empty()) {
      why = "the sum of squares is not finite at the start values (" + beyond + ")";
      kij_set_parameters(n, start.data());
      kij_calculate(N, start_table);
    } else {
      std::string names;
      for (int k = 0; k < n; ++k)
        if (!(run.start_diagonal[k] > 0.0)) names += std::string(names.empty() ? "" : " and ") + parameter_name(mode, k);
      if (!names.empty()) {
        kij_set_parameters(n, start.data());
        kij_calculate(N, start_table);
        if (start_table.failed == N)
          why = (N == 1 ? std::string("the point fails") : "every point fails") +
                " at the start values, so no residual changes with " + names +
                " there and the fit cannot start; a start nearer the answer may find it";
        else
          why = "no point depends on " + names + " (every residual is the same at any value), so the " +
                std::to_string(N) + (N == 1 ? " point gives" : " points give") + " nothing to fit to";
      }
    }
    if (!why.empty()) {
      out.free_line(" No parameter was fitted: " + why + ".");
      frame::diagnose("KIJREGRESS: no parameter was fitted: " + why + ".");
      ierr = JOB_REFUSED;
      if (end != VA07_INITIAL_FAILURE) start_values_table(out, N, n, start, start_table);
      return;
    }

    kij_set_parameters(n, x.data());
    KijTable table;
    kij_calculate(N, table);
    const std::string away = run_away(N, n, start, x, table);
    if (!away.empty()) {
      // The result is not kept: the report shows the start values and the
      // points calculated with them, as a fit that could not start does.
      out.free_line(" The fit was not kept: " + away + ".");
      frame::diagnose("KIJREGRESS: the fit was not kept: " + away + ".");
      ierr = JOB_FIT_NOT_KEPT;
      kij_set_parameters(n, start.data());
      kij_calculate(N, table);
      start_values_table(out, N, n, start, table, minimiser_line(end, run));
      return;
    }
    // A minimiser that did not converge, or points that fail at the fitted
    // values, are said beside each of them.
    std::string beside;
    const bool converged = end == VA07_CONVERGED;
    if (!converged || table.failed > 0) {
      beside = "  (";
      if (!converged) beside += "the minimiser did not converge";
      if (!converged && table.failed > 0) beside += "; ";
      if (table.failed > 0) beside += failing_count(table.failed, N) + " there";
      beside += ")";
    }
    if (mode == REGRESS_KIJ) out.free_value(" The fitted kij is ", x[0], beside);
    if (mode == REGRESS_CROSS_VOLUME || mode == REGRESS_CROSS_VOLUME_ENERGY)
      out.free_value(" The fitted cross-assoc volume is ", std::exp(x[0]), beside);
    if (mode == REGRESS_CROSS_VOLUME_ENERGY) out.free_value(" The fitted cross-assoc energy is ", std::exp(x[1]), beside);
    if (mode == REGRESS_KIJ_CROSS_VOLUME) {
      out.free_value(" The fitted kij is ", x[0], beside);
      out.free_value("The fitted cross-assoc volume is ", std::exp(x[1]), beside);
    }
    out.free_line(minimiser_line(end, run));
    if (!converged) {
      // The values are where the minimiser stopped, no minimum: the job
      // says so in its status too.
      frame::diagnose("KIJREGRESS:" + minimiser_line(end, run));
      ierr = JOB_FIT_STOPPED_SHORT;
    }
    failing_points_line(out, table, N, "at the fitted parameters");
    kij_write_table(out, table, 1);
  } else {
    KijTable table;
    kij_calculate(N, table);
    if (table.failed > 0) failing_points_line(out, table, N, "with the package's parameters");
    kij_write_table(out, table, 1);
  }
  if (diagram == 1) {
    if (n_first > 0 && composition_layout == LAYOUT_X1_Y1) {
      kij_bubble_curves(out, n_first);
    } else {
      out.free_nothing();
      out.a(" The phase diagram construction for this system is not possible currently. ", 75).end();
    }
  }
}

}  // namespace

void kij_regression_job(std::string_view jobfile, int32_t& ierr) {
  run_job(frame::JOB_KIJ_REGRESSION, jobfile, ierr, [](JobInput& in, Report& out, int32_t& status) {
    kij_body(in, out, status);
    kijreg_work_free();
  });
}

}  // namespace valdrin::jobs
