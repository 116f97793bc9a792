#include "regression_bubble.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "saturation/feed_stability.hpp"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_options.hpp"
#include "saturation/saturation_solvers.hpp"

namespace valdrin::jobs {

namespace {

// A bubble pressure has converged when the pressure's distance to its limit
// is below PRESSURE_TOLERANCE times P and the sum of K_i x_i of the last
// pass is 1 within SUM_TOLERANCE. Where the point is reported (its vapour
// and its deviation from a measured pressure, printed to six decimals in
// percent), the pressure is taken to REPORTED_PRESSURE_TOLERANCE and the
// vapour's distance to its limit to VAPOUR_TOLERANCE in y1.
constexpr double PRESSURE_TOLERANCE = 1e-8;
constexpr double SUM_TOLERANCE = 1e-8;
constexpr double REPORTED_PRESSURE_TOLERANCE = 1e-11;
constexpr double VAPOUR_TOLERANCE = 1e-9;
// Two phases whose largest |ln K| and relative difference of Z are both
// below this are one phase: the trivial solution.
constexpr double SAME_PHASE = 1e-5;

// Newton's method for the bubble temperature: its passes at most, and the
// largest step (in ln K and ln T) of the pass that ends it.
constexpr int NEWTON_PASSES = 200;
constexpr double NEWTON_TOLERANCE = 1e-10;
// A pass whose ln K_i + ln phi_i(vapour) - ln phi_i(liquid) lies beyond
// this in size moves the vapour by successive substitution instead.
constexpr double SUBSTITUTE_BEYOND = 1.0;

// Solves the 3 x 3 system [A | b] (b in column 3) by elimination with
// partial pivoting; false where a pivot vanishes or the result is not
// finite.
bool solve3(double (&A)[3][4], double* d) {
  for (int k = 0; k < 3; ++k) {
    int p = k;
    for (int i = k + 1; i < 3; ++i)
      if (std::abs(A[i][k]) > std::abs(A[p][k])) p = i;
    if (!(std::abs(A[p][k]) > 0.0)) return false;
    if (p != k)
      for (int j = 0; j < 4; ++j) std::swap(A[k][j], A[p][j]);
    for (int i = k + 1; i < 3; ++i) {
      const double f = A[i][k] / A[k][k];
      for (int j = k; j < 4; ++j) A[i][j] -= f * A[k][j];
    }
  }
  for (int k = 2; k >= 0; --k) {
    double s = A[k][3];
    for (int j = k + 1; j < 3; ++j) s -= A[k][j] * d[j];
    d[k] = s / A[k][k];
    if (!std::isfinite(d[k])) return false;
  }
  return true;
}

struct Phase {
  std::array<double, 2> lnphi{}, dP{}, dT{};
  std::array<double, 4> dn{};
  std::array<double, frame::AUX_SIZE> aux{};
  double Z = 0;
  int32_t retroot = 0;
};

void evaluate(Phase& ph, int jobtype, int reqph, double T, double P, const double* n) {
  frame::eos_fugacity(jobtype, reqph, 2, T, P, n, ph.retroot, ph.Z, ph.lnphi.data(), ph.dn.data(), ph.dT.data(),
                      ph.dP.data(), ph.aux.data());
}

// u_i = x_i phi^L_i / phi^V_i, the new vapour y = u / S; S = u_1 + u_2.
double new_vapour(const Phase& l, const Phase& v, const double* x, double* y, std::array<double, 2>& u) {
  for (int i = 0; i < 2; ++i) u[static_cast<size_t>(i)] = x[i] * std::exp(l.lnphi[static_cast<size_t>(i)] - v.lnphi[static_cast<size_t>(i)]);
  const double S = u[0] + u[1];
  y[0] = u[0] / S;
  y[1] = u[1] / S;
  return S;
}

bool trivial(const double* x, const double* y, const Phase& l, const Phase& v, bool need_x) {
  const bool x_inside = !need_x || (x[0] > 1e-10 && x[1] > 1e-10);
  if (x_inside && std::abs(y[0] - x[0]) < 1e-10 && std::abs(y[1] - x[1]) < 1e-10) return true;
  return x_inside && (y[0] < 1e-6 || y[1] < 1e-6) && l.retroot * v.retroot < 0;
}

// A bubble point that did not converge, on the diagnosis file while it is
// on (the regression's report says which of its points failed).
void divergence(const char* what, double T, double P, const double* x, int passes) {
  if (frame::diagnosis_flag < 1) return;
  char text[200];
  std::snprintf(text, sizeof text, "DIVERGENCE ! %s: no convergence in %d passes at T = %.6g K, P = %.6g bar, x1 = %.6g",
                what, passes, T, P, x[0]);
  frame::diagnose(text);
}

// What the iteration converged to at T and P, from its last evaluation (the
// liquid l of x, the vapour v of y): a bubble point when the liquid is on
// its liquid root and the vapour is a phase of its own, less dense than the
// liquid by Z and, where the species have molar masses, by mass (the
// library's judgement of a vapour-liquid pair: a "vapour" denser by mass
// makes a pair of liquids); BUBBLE_NO_LIQUID when the liquid request found
// only a vapour root (the sum of K_i x_i is then about 1 with the vapour
// equal to the liquid); BUBBLE_TRIVIAL when the vapour is the liquid, or
// the denser of the two.
int32_t point_kind(double T, double P, const Phase& l, const Phase& v, const double* x, const double* y) {
  if (l.retroot != 1) return BUBBLE_NO_LIQUID;
  double lnK = 0.0;
  for (int i = 0; i < 2; ++i)
    if (x[i] > 0.0 && y[i] > 0.0) lnK = std::max(lnK, std::abs(std::log(y[i] / x[i])));
  const bool one_phase = lnK <= SAME_PHASE && std::abs(v.Z - l.Z) <= SAME_PHASE * v.Z;
  if (one_phase || !(l.Z < v.Z)) return BUBBLE_TRIVIAL;
  const double z_pair[2] = {l.Z, v.Z};
  return saturation::kind_of_phases(2, T, P, x, false, y, z_pair) == saturation::Kind::OTHER ? BUBBLE_TRIVIAL
                                                                                            : BUBBLE_OK;
}

}  // namespace

namespace {

// The bubble pressure's iteration: Newton's method on the sum S of K_i x_i
// in the pressure at T, with the vapour carried by successive
// substitution; the step -(S - 1) / (dS/dP), at most a quarter of P.
void bubble_iteration(double T, double& P, const double* x, double* y, int jobtype, int32_t& status,
                      bool vapour_converged) {
  const double tolerance = vapour_converged ? REPORTED_PRESSURE_TOLERANCE : PRESSURE_TOLERANCE;
  Phase l, v;
  std::array<double, 2> u{};
  double last_step = 0.0;
  int steps_taken = 0;  // substitution steps since the pressure settled or y1 was extrapolated
  for (int pass = 1; pass <= 950; ++pass) {
    evaluate(l, jobtype, 1, T, P, x);
    evaluate(v, jobtype, -1, T, P, y);
    if (l.retroot == 0 || v.retroot == 0) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    const double y_evaluated[2] = {y[0], y[1]};
    const double S = new_vapour(l, v, x, y, u);
    if (trivial(x, y, l, v, true)) {
      status = BUBBLE_TRIVIAL;
      return;
    }
    const double dS = u[0] * (l.dP[0] - v.dP[0]) + u[1] * (l.dP[1] - v.dP[1]);
    double step_of_P = -(S - 1.0) / dS;
    if (!std::isfinite(step_of_P)) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    const double limit = 0.25 * P;
    step_of_P = std::max(-limit, std::min(limit, step_of_P));
    const double P_evaluated = P;
    P += step_of_P;
    // The vapour moves by substitution, each step of y1 about r times the
    // one before once the pressure has settled (a change below 0.1 % of
    // it); the pressure follows it. Its distance to the limit is then the
    // step times r / (1 - r), and that of the pressure its step / (1 - r):
    // the tests of convergence take both so, which matters near a critical
    // point, where r comes near 1 and single steps are small long before the
    // limit. On the first settled pass, before a ratio is known, r is taken
    // as 0.99 where the point is reported and as 0 in the fit's residuals (a
    // start at the answer, as from data made by a model, ends there).
    const double step = y[0] - y_evaluated[0];
    steps_taken = std::abs(step_of_P) > 1e-3 * P_evaluated ? 0 : steps_taken + 1;
    if (steps_taken >= 1) {
      const double r = steps_taken == 1 ? (vapour_converged ? 0.99 : 0.0) : (step == 0.0 ? 0.0 : step / last_step);
      const double ahead = r <= 0.0 ? 1.0 : (r < 1.0 ? 1.0 / (1.0 - r) : HUGE_VAL);
      if (std::abs(step_of_P) * ahead <= tolerance * P_evaluated && std::abs(S - 1.0) <= SUM_TOLERANCE &&
          (!vapour_converged || std::abs(step) * ahead <= VAPOUR_TOLERANCE)) {
        status = point_kind(T, P, l, v, x, y_evaluated);
        return;
      }
      // y1 is carried to the limit of the geometric series (Aitken's
      // extrapolation), and two steps more give the next ratio: where the
      // steps shrink slowly (r above 0.5), and where the vapour is to be
      // converged too (any r below 1: its last decimals take the passes).
      if (steps_taken >= 2 && r > (vapour_converged ? 0.0 : 0.5) && r < 1.0) {
        const double limit_y = y[0] + step * r / (1.0 - r);
        if (limit_y > 0.0 && limit_y < 1.0) {
          y[0] = limit_y;
          y[1] = 1.0 - limit_y;
          steps_taken = 0;
        }
      }
    }
    last_step = step;
  }
  divergence("regression bubble pressure", T, P, x, 950);
  status = BUBBLE_NOT_CONVERGED;
}

// The bubble temperature of the liquid x at P by Newton's method on the
// bubble-point equations in ln K_1, ln K_2 and ln T: E_i = ln K_i + ln
// phi_i(vapour w) - ln phi_i(liquid x) = 0 with w_i = x_i K_i, and
// w_1 + w_2 - 1 = 0. The vapour moves with the temperature in each step:
// successive substitution of the vapour, which the pressure iteration uses,
// slows to a crawl near the mixture's critical point, and a temperature
// stepped between such slow vapours wanders from one bubble temperature to
// another, so that the point found (and a fit's residual) jumps between
// them with the last digits of the parameters. A vapour whose ln K is off
// by more than 1 first moves by substitution. Each step is at most a
// tenth in T and 1 in each ln K, and T stays inside (lo, hi): it moves at
// most halfway to a bound, and where a phase has no root of its kind the
// bound moves there (too hot where the liquid has none, too cold where the
// vapour has none) and T goes halfway into the bracket, or 5 % away. On
// BUBBLE_OK, rising says whether the liquid's bubble pressure rises with T
// there (dT/dP along the bubble points of x is positive).
void temperature_newton(double& T, double P, const double* x, double* y, int32_t& status, bool& rising,
                        double lo = 0.0, double hi = HUGE_VAL) {
  Phase l, v;
  double lnK[2];
  for (int i = 0; i < 2; ++i) lnK[i] = std::log(std::max(y[i], 1e-300) / x[i]);
  double w[2] = {};
  for (int pass = 1; pass <= NEWTON_PASSES; ++pass) {
    for (int i = 0; i < 2; ++i) w[i] = x[i] * std::exp(lnK[i]);
    evaluate(l, 4, 1, T, P, x);
    evaluate(v, 4, -1, T, P, w);
    if (l.retroot == 0 || v.retroot == 0) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    if (l.retroot == -1 || v.retroot == -1) {
      (l.retroot == -1 ? hi : lo) = T;
      if (hi - lo <= 1e-9 * T) {
        status = BUBBLE_NO_ROOT;
        return;
      }
      const bool bracket = std::isfinite(hi) && lo > 0.0;
      T = bracket ? 0.5 * (lo + hi) : (l.retroot == -1 ? 0.95 : 1.05) * T;
      continue;
    }
    const double S = w[0] + w[1];
    const double yn[2] = {w[0] / S, w[1] / S};
    if (trivial(x, yn, l, v, false)) {
      status = BUBBLE_TRIVIAL;
      return;
    }
    // J d = -E, columns ln K_1, ln K_2, ln T; the column after them the
    // right-hand side.
    double J[3][4];
    for (int i = 0; i < 2; ++i) {
      const size_t u = static_cast<size_t>(i);
      for (int j = 0; j < 2; ++j) J[i][j] = (i == j ? 1.0 : 0.0) + v.dn[static_cast<size_t>(i + 2 * j)] / S * w[j];
      J[i][2] = T * (v.dT[u] - l.dT[u]);
      J[i][3] = -(lnK[i] + v.lnphi[u] - l.lnphi[u]);
    }
    J[2][0] = w[0], J[2][1] = w[1], J[2][2] = 0.0, J[2][3] = -(S - 1.0);
    if (std::max(std::abs(J[0][3]), std::abs(J[1][3])) > SUBSTITUTE_BEYOND) {
      // A vapour far from the liquid's fugacities (a start with a trace
      // of 1e-300) takes a substitution step first.
      for (int i = 0; i < 2; ++i) lnK[i] += J[i][3];
      continue;
    }
    double along[3][4];
    std::copy(&J[0][0], &J[0][0] + 12, &along[0][0]);
    double d[3];
    if (!solve3(J, d)) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    double scale = 1.0;
    if (std::abs(d[2]) > 0.1) scale = 0.1 / std::abs(d[2]);
    for (int i = 0; i < 2; ++i)
      if (std::abs(d[i]) * scale > 1.0) scale = 1.0 / std::abs(d[i]);
    const bool settled =
        scale == 1.0 && std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])}) <= NEWTON_TOLERANCE;
    for (int i = 0; i < 2; ++i) lnK[i] += scale * d[i];
    const double T_evaluated = T;
    T *= std::exp(scale * d[2]);
    T = std::max(0.5 * (T_evaluated + lo), std::min(0.5 * (T_evaluated + hi), T));
    if (settled) {
      for (int i = 0; i < 2; ++i) w[i] = x[i] * std::exp(lnK[i]);
      const double Sn = w[0] + w[1];
      y[0] = w[0] / Sn, y[1] = w[1] / Sn;
      status = point_kind(T_evaluated, P, l, v, x, yn);
      // d ln T / d ln P along the bubble points: J z = -dE/d ln P.
      for (int i = 0; i < 2; ++i)
        along[i][3] = -P * (v.dP[static_cast<size_t>(i)] - l.dP[static_cast<size_t>(i)]);
      along[2][3] = 0.0;
      double z[3];
      rising = solve3(along, z) && z[2] > 0.0;
      return;
    }
  }
  divergence("regression bubble temperature", T, P, x, NEWTON_PASSES);
  status = BUBBLE_NOT_CONVERGED;
}

// Where the liquid's bubble pressure at T lies against P: +1 above it (the
// liquid boils at P), -1 below, 0 where the pressure iteration finds no
// bubble point of x at T. y: the vapour to start from; vapour (optional):
// the incipient vapour of the bubble point found.
int bubble_pressure_side(double T, double P, const double* x, const double* y, double* vapour = nullptr) {
  double t = T, p = P, w[2] = {y[0], y[1]};
  int32_t status = BUBBLE_OK;
  bubble_iteration(t, p, x, w, 2, status, false);
  if (status != BUBBLE_OK) return 0;
  if (vapour) vapour[0] = w[0], vapour[1] = w[1];
  return p >= P ? 1 : -1;
}

// The rounds of the search for a nearer bubble temperature, and the
// bisections of a bracket (or of the way to the edge of the temperatures
// where the liquid has a bubble point) before Newton's method takes over.
constexpr int NEARER_ROUNDS = 4;
constexpr int BRACKET_BISECTIONS = 6;

// The temperature between a (where the side of the bubble pressure is sa,
// not 0) and b (where the liquid has no bubble point) nearest b at which it
// has one, with its side.
double edge_of_bubble_points(double a, int sa, double b, double P, const double* x, const double* y, int& side) {
  side = sa;
  for (int k = 0; k < BRACKET_BISECTIONS; ++k) {
    const double m = 0.5 * (a + b);
    const int sm = bubble_pressure_side(m, P, x, y);
    if (sm == 0)
      b = m;
    else
      a = m, side = sm;
  }
  return a;
}

// The bubble temperature inside the bracket (a, b), whose ends lie on
// either side of the liquid's bubble pressure (sa at a): the bracket
// narrowed by bisection, then Newton's method from its middle, held inside
// it, with the incipient vapour of the last bubble pressure of the
// bisection (the vapour y of the point found before belongs to the other
// bubble temperature). True with T, y and rising of the point found.
bool bubble_temperature_between(double a, int sa, double b, double P, const double* x, double* y, double& T,
                                bool& rising) {
  double w[2] = {y[0], y[1]};
  for (int k = 0; k < BRACKET_BISECTIONS; ++k) {
    const double m = 0.5 * (a + b);
    const int sm = bubble_pressure_side(m, P, x, y, w);
    if (sm == 0) break;
    (sm == sa ? a : b) = m;
  }
  double t = 0.5 * (a + b);
  int32_t status = BUBBLE_OK;
  bool up = false;
  temperature_newton(t, P, x, w, status, up, std::min(a, b), std::max(a, b));
  if (status != BUBBLE_OK) return false;
  T = t, y[0] = w[0], y[1] = w[1], rising = up;
  return true;
}

// The bubble temperature nearest T0 of those of x at P, from the one found
// at T (with its vapour y and rising). Where the liquid's bubble pressure
// lies below P beside T towards T0, T0 lies outside the band of
// temperatures at which the liquid boils at P that T bounds, and the other
// bubble temperature of the band lies beyond T: T is the nearest. Else the
// bubble pressure lies on one side of P between T and T0 unless a bubble
// temperature lies between them, and on one side of it between T0 and
// 2 T0 - T unless one lies there; one found there is nearer, and is taken
// in turn. The side is that of the pressure iteration's bubble pressure;
// where the liquid has none at a temperature (above its critical point),
// that of the last temperature towards it at which it has one.
void nearest_bubble_temperature(double T0, double P, const double* x, double& T, double* y, bool rising) {
  for (int round = 0; round < NEARER_ROUNDS; ++round) {
    const double gap = T0 - T;
    if (!(std::abs(gap) > 1e-9 * T0)) return;
    // The side of the bubble pressure beside T, towards T0.
    const int beside = (rising ? 1 : -1) * (gap > 0.0 ? 1 : -1);
    if (beside < 0) return;
    int s0 = bubble_pressure_side(T0, P, x, y);
    double a = 0.0, b = 0.0;
    int sa = 0;
    if (s0 == 0) {
      // No bubble point at T0: the last one towards it from T.
      int se = 0;
      const double e = edge_of_bubble_points(T + 0.5 * gap, beside, T0, P, x, y, se);
      if (se == beside) return;
      a = T + 0.5 * gap, sa = beside, b = e;
    } else if (s0 != beside) {
      a = T0, sa = s0, b = T;
    } else {
      double r = T0 + gap;
      int sr = r > 0.0 ? bubble_pressure_side(r, P, x, y) : 0;
      if (r > 0.0 && sr == 0) r = edge_of_bubble_points(T0, s0, r, P, x, y, sr);
      if (sr == 0 || sr == s0) return;
      a = T0, sa = s0, b = r;
    }
    double t = T, w[2] = {y[0], y[1]};
    bool up = rising;
    if (!bubble_temperature_between(a, sa, b, P, x, w, t, up) || !(std::abs(T0 - t) < std::abs(gap))) return;
    T = t, y[0] = w[0], y[1] = w[1], rising = up;
  }
}

}  // namespace

void regression_bubble_pressure(double T, double& P, const double* x, double* y, int jobtype, int32_t& status,
                                 bool vapour_converged) {
  bubble_iteration(T, P, x, y, jobtype, status, vapour_converged);
}

void regression_bubble_temperature(double& T, double P, const double* x, double* y, int jobtype, int32_t& status,
                                   bool vapour_converged) {
  (void)jobtype, (void)vapour_converged;
  bool rising = false;
  temperature_newton(T, P, x, y, status, rising);
}

namespace {

// A converged point of the iteration whose largest |ln K| lies below this is
// checked by the library's saturation solver: beside a real bubble point
// close to the mixture's critical point, such a point may be the
// near-trivial solution on the liquid's limit of stability (the "vapour" a
// copy of the liquid, below the bubble pressure of x). A point further from
// the trivial solution is one by the iteration's own tests and, where it is
// reported, the screen of the liquid's tangent plane (liquid_splits): the
// library's check would add a stability test of the liquid to each point,
// several times the cost of the iteration.
constexpr double NEAR_TRIVIAL_LNK = 0.01;
// The library's solver confirms a point found by the iteration when it
// finds the same: the solved value within CONFIRMED of it (relative), each
// ln K within CONFIRMED_LNK.
constexpr double CONFIRMED = 1e-8;
constexpr double CONFIRMED_LNK = 1e-6;

double largest_lnk(const double* x, const double* y) {
  double lnK = 0.0;
  for (int i = 0; i < 2; ++i)
    if (x[i] > 0.0 && y[i] > 0.0) lnK = std::max(lnK, std::abs(std::log(y[i] / x[i])));
  return lnK;
}

// The library's bubble point of the liquid x (the solver of
// BUBBLEPOINTPRESSURE and BUBBLEPOINTTEMPERATURE, with their iteration
// limit): from the solved value given (guess) or Wilson's, and from the
// K-factors exp(lnK) (from_lnk) or Wilson's. True with the point in T or P
// and lnK.
bool library_bubble_point(bool temperature, double& T, double& P, const double* x, bool guess, bool from_lnk,
                          double* lnK) {
  namespace sat = saturation;
  const int32_t use_guess = guess ? -1 : 0, flag = from_lnk ? -1 : 0;
  const int32_t limit = sat::saturation_iteration_limit;
  int ierr = sat::SATURATION_NOT_FOUND;
  if (temperature)
    sat::bubble_temperature(2, T, P, x, ierr, &use_guess, &limit, nullptr, nullptr, &flag, lnK);
  else
    sat::bubble_pressure(2, T, P, x, ierr, &use_guess, &limit, nullptr, nullptr, &flag, lnK);
  return ierr == sat::SATURATION_OK && std::isfinite(temperature ? T : P) && std::isfinite(lnK[0]) &&
         std::isfinite(lnK[1]);
}

// The starts of the scan: pressures of 1e-3 to 1e3 bar by decades;
// temperatures of 0.45, 0.6, 0.75 and 0.9 times the critical temperature of
// each of the two species (where it is given).
constexpr int SCAN_STARTS = 8;
int scan_starts(bool temperature, std::array<double, SCAN_STARTS>& starts) {
  int n = 0;
  if (!temperature) {
    for (double p = 1e-3; n < 7; p *= 10.0) starts[static_cast<size_t>(n++)] = p;
    return n;
  }
  for (int i = 1; i <= 2 && i <= static_cast<int>(frame::component_records.size()); ++i) {
    const double tc = frame::component(i).tc;
    if (!(tc > 0.0 && tc < 1e4)) continue;
    for (double f : {0.45, 0.6, 0.75, 0.9}) starts[static_cast<size_t>(n++)] = f * tc;
  }
  return n;
}

// Trial phases of the screen below: mole fractions of species 1 across the
// range, closer together towards the pure species.
constexpr std::array<double, 15> SCREEN_TRIALS = {1e-6, 1e-3, 0.02, 0.1, 0.2, 0.3, 0.4, 0.5,
                                                  0.6,  0.7,  0.8,  0.9, 0.98, 0.999, 1.0 - 1e-6};
// A phase whose tangent-plane distance lies below this proves the liquid
// unstable.
constexpr double SCREEN_TPD = -1e-6;
// A trial further than SCREEN_APART in w1 from the liquid and the vapour
// whose distance lies below SCREEN_NEAR is carried to the bottom of its
// well (at most SCREEN_STEPS substitution steps).
constexpr double SCREEN_APART = 0.05;
constexpr double SCREEN_NEAR = 0.05;
constexpr int SCREEN_STEPS = 12;

// True when a phase of another composition lies below the tangent plane of
// the liquid x at T and P (both species present): the liquid splits there
// (into two liquids, or a trace of it into a phase of its own), and the
// point is no bubble point. The distance of a trial w is
// tpd(w) = sum w_i (ln w_i + ln phi_i(w) - ln x_i - ln phi_i(x)), each
// trial on its root of lower Gibbs energy. The trials of SCREEN_TRIALS
// first; then the one nearest the plane away from x and from the vapour y,
// where it comes near it, is carried by successive substitution (w_i
// proportional to x_i phi_i(x) / phi_i(w)) towards the bottom of its well,
// which a narrow well between the trials hides from them. A screen for the
// two species of the regression in place of the library's stability test,
// which would cost several times the iteration.
bool liquid_splits(double T, double P, const double* x, const double* y) {
  if (!(x[0] > 1e-10 && x[1] > 1e-10)) return false;
  Phase l, w;
  evaluate(l, 1, 1, T, P, x);
  if (l.retroot != 1) return false;
  const double d[2] = {std::log(x[0]) + l.lnphi[0], std::log(x[1]) + l.lnphi[1]};
  // tpd at w1 (NaN where w cannot be evaluated); w keeps the evaluation.
  const auto distance = [&](double w1) {
    const double n[2] = {w1, 1.0 - w1};
    evaluate(w, 1, 0, T, P, n);
    if (w.retroot == 0) return std::nan("");
    return n[0] * (std::log(n[0]) + w.lnphi[0] - d[0]) + n[1] * (std::log(n[1]) + w.lnphi[1] - d[1]);
  };
  const auto apart = [&](double w1) {
    return std::abs(w1 - x[0]) > SCREEN_APART && std::abs(w1 - y[0]) > SCREEN_APART;
  };
  double nearest = SCREEN_NEAR, start = -1.0;
  for (double w1 : SCREEN_TRIALS) {
    const double tpd = distance(w1);
    if (tpd < SCREEN_TPD) return true;
    if (tpd < nearest && apart(w1)) nearest = tpd, start = w1;
  }
  double w1 = start;
  for (int step = 0; step < SCREEN_STEPS && w1 > 0.0; ++step) {
    const double tpd = distance(w1);
    if (!std::isfinite(tpd)) break;
    if (tpd < SCREEN_TPD) return true;
    const double u0 = std::exp(d[0] - w.lnphi[0]), u1 = std::exp(d[1] - w.lnphi[1]);
    const double next = u0 / (u0 + u1);
    if (!(std::abs(next - w1) > 1e-9) || !apart(next)) break;
    w1 = next;
  }
  return false;
}

// y = x_i exp(lnK_i), normalised.
void vapour_of(const double* x, const double* lnK, double* y) {
  const double u0 = x[0] * std::exp(lnK[0]), u1 = x[1] * std::exp(lnK[1]);
  y[0] = u0 / (u0 + u1), y[1] = u1 / (u0 + u1);
}

// The iteration from T, P and y: true where it converges to a bubble point
// with every |ln K| of NEAR_TRIVIAL_LNK or more (where the point is
// reported, at which the liquid's screen finds no split), or to one that
// the library's solver, started there, finds again (to CONFIRMED in the
// solved value, CONFIRMED_LNK in each ln K).
bool confirmed_iteration(bool temperature, double& T, double& P, const double* x, double* y, int jobtype,
                         bool reported, int32_t& status) {
  status = BUBBLE_OK;
  bool rising = false;
  if (temperature)
    temperature_newton(T, P, x, y, status, rising);
  else
    bubble_iteration(T, P, x, y, jobtype, status, reported);
  if (status != BUBBLE_OK) return false;
  if (largest_lnk(x, y) >= NEAR_TRIVIAL_LNK) return !reported || !liquid_splits(T, P, x, y);
  double t = T, p = P, lnK[2];
  for (int i = 0; i < 2; ++i) lnK[i] = std::log(y[i] / x[i]);
  const double lnK_found[2] = {lnK[0], lnK[1]};
  if (!library_bubble_point(temperature, t, p, x, true, true, lnK)) return false;
  const double solved = temperature ? T : P, found = temperature ? t : p;
  return std::abs(found - solved) <= CONFIRMED * solved && std::abs(lnK[0] - lnK_found[0]) <= CONFIRMED_LNK &&
         std::abs(lnK[1] - lnK_found[1]) <= CONFIRMED_LNK;
}

// A bubble point of the row, as regression_bubble_point finds it before the
// choice between bubble temperatures.
void first_bubble_point(bool temperature, double& T, double& P, const double* x, double* y, int jobtype,
                        int32_t& status, bool reported) {
  const double T_start = T, P_start = P, y_start[2] = {y[0], y[1]};
  if (confirmed_iteration(temperature, T, P, x, y, jobtype, reported, status)) return;
  // The point found is none, or the iteration found none: the library's
  // solver from the row's start (its vapour, then Wilson's K-factors there),
  // then from Wilson's estimates alone, as the saturation exports start.
  double lnK[2];
  const double given = temperature ? T_start : P_start;
  for (int attempt = given > 0.0 ? 0 : 2; attempt < 3; ++attempt) {
    double t = T_start, p = P_start;
    for (int i = 0; i < 2; ++i) lnK[i] = std::log(std::max(y_start[i], 1e-300) / x[i]);
    if (!library_bubble_point(temperature, t, p, x, attempt < 2, attempt == 0, lnK)) continue;
    T = t, P = p;
    vapour_of(x, lnK, y);
    status = BUBBLE_OK;
    return;
  }
  // Then a spread of starts over the range where bubble points lie (a point
  // near the mixture's critical point, or at parameters far from a fit's
  // answer, is reached from some only): from each, the iteration with
  // Wilson's vapour (confirmed), then the library's solver from Wilson's
  // K-factors.
  std::array<double, SCAN_STARTS> scan{};
  const int n_scan = scan_starts(temperature, scan);
  for (int k = 0; k < n_scan; ++k) {
    double t = T_start, p = P_start;
    (temperature ? t : p) = scan[static_cast<size_t>(k)];
    frame::wilson_lnk(t, p, 2, lnK);
    vapour_of(x, lnK, y);
    const double t0 = t, p0 = p;
    if (confirmed_iteration(temperature, t, p, x, y, jobtype, reported, status)) {
      T = t, P = p;
      return;
    }
    t = t0, p = p0;
    if (!library_bubble_point(temperature, t, p, x, true, false, lnK)) continue;
    T = t, P = p;
    vapour_of(x, lnK, y);
    status = BUBBLE_OK;
    return;
  }
  // None: the row's values as they came.
  T = T_start, P = P_start, y[0] = y_start[0], y[1] = y_start[1];
  status = BUBBLE_NONE;
}

// Of the liquid's bubble temperatures at P, the one nearest T0 from the one
// found at T (nearest_bubble_temperature), where Newton's method settles at
// the one found and the nearer one stands as the row's point stands (its
// ln K not all within NEAR_TRIVIAL_LNK; where reported, the liquid's screen
// finds no split).
void nearest_to_start(double T0, double P, const double* x, double& T, double* y, bool reported) {
  double t = T, w[2] = {y[0], y[1]};
  int32_t status = BUBBLE_OK;
  bool rising = false;
  temperature_newton(t, P, x, w, status, rising);
  if (status != BUBBLE_OK || !(std::abs(t - T) <= 1e-6 * T)) return;
  const double settled = t;
  nearest_bubble_temperature(T0, P, x, t, w, rising);
  if (t == settled) return;
  if (largest_lnk(x, w) < NEAR_TRIVIAL_LNK || (reported && liquid_splits(t, P, x, w))) return;
  T = t, y[0] = w[0], y[1] = w[1];
}

}  // namespace

void regression_bubble_point(bool temperature, double& T, double& P, const double* x, double* y, int jobtype,
                             int32_t& status, bool reported) {
  const double T_start = T;
  first_bubble_point(temperature, T, P, x, y, jobtype, status, reported);
  if (temperature && status == BUBBLE_OK && T_start > 0.0) nearest_to_start(T_start, P, x, T, y, reported);
}

namespace {

// One list solver for both kinds: solved(i) is P (bubble pressures) or T.
template <class Solve>
void bubble_list(int npts, const double* fixed, int incf, double* x1, int incx, double* solved, int incs, double* y1,
                 int incy, double first_start, double x_max, int32_t& status, int32_t* point_status, Solve solve) {
  status = BUBBLE_OK;
  if (npts <= 0) return;
  double x[2], y[2] = {1e-15, 1.0};
  double value = first_start;
  for (int i = 0; i < npts; ++i) {
    double& xi = x1[static_cast<std::ptrdiff_t>(i) * incx];
    double& si = solved[static_cast<std::ptrdiff_t>(i) * incs];
    double& yi = y1[static_cast<std::ptrdiff_t>(i) * incy];
    if (si > 0.0) value = si;
    xi = std::max(1e-6, std::min(x_max, xi));
    x[0] = xi, x[1] = 1.0 - xi;
    if (yi > 0.0 && yi < 0.99999) y[0] = yi, y[1] = 1.0 - yi;
    status = BUBBLE_OK;
    solve(fixed[static_cast<std::ptrdiff_t>(i) * incf], value, x, y, status);
    si = value;
    yi = y[0];
    if (point_status) point_status[i] = status;
  }
}

}  // namespace

void regression_bubble_pressures(int npts, const double* T, int incT, double* x1, int incx, double* P, int incP,
                                 double* y1, int incy, int32_t& status, int32_t* point_status) {
  bubble_list(npts, T, incT, x1, incx, P, incP, y1, incy, 0.05, 0.99999, status, point_status,
              [](double t, double& p, const double* x, double* y, int32_t& st) {
                regression_bubble_point(false, t, p, x, y, 3, st, true);
              });
}

void regression_bubble_temperatures(int npts, const double* P, int incP, double* x1, int incx, double* T, int incT,
                                    double* y1, int incy, int32_t& status, int32_t* point_status) {
  bubble_list(npts, P, incP, x1, incx, T, incT, y1, incy, 400.0, 0.999999, status, point_status,
              [](double p, double& t, const double* x, double* y, int32_t& st) {
                regression_bubble_point(true, t, p, x, y, 4, st, true);
              });
}

}  // namespace valdrin::jobs
