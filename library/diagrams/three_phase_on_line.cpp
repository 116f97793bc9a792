// The three-phase point of the binary found along a traced line: the point
// of the line at which a third phase touches the tangent plane of its two
// phases. Along the line the third phase's distance from the plane (at its
// stationary point) changes sign there; it is found by regula falsi between
// a point of the line where it is positive and one where it is negative,
// each point solved by the line's own Newton method in ln K, so that traces
// of a component in nearly pure phases keep their size.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "binary.hpp"
#include "binary_blocks.hpp"
#include "binary_trace.hpp"
#include "diagram_support.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "numerics/step_interpolation.hpp"
#include "stability/stability.hpp"

namespace valdrin::diagrams {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kTrialIterations = 100;
constexpr double kSettled = 1e-11;  // largest Newton step in ln(z1/z2) of a settled trial
constexpr int kFalsiSteps = 60;
constexpr double kRoot = 1e-10;  // distance that counts as zero (the size of the solves' own rounding)
// Largest difference of ln f of a component between the phases of a
// three-phase point: far above the rounding of its solve (some 1e-10), far
// below the distance of a phase that lies off the others' plane.
constexpr double kEqualFugacity = 1e-7;
// Mole fraction below which a trial is near a pure end, where substitution
// converges at once.
constexpr double kTraceLevel = 1e-3;
// Substitution counts as slow where its step is more than this part of the
// step before.
constexpr double kSlowSubstitution = 0.3;
// Largest step in u = ln(z1/z2) of a trial taken to its stationary point:
// substitution from between two minima of the distance may jump over the
// nearer one (beside a critical end, where the third phase lies between the
// line's phases); short steps reach the trace of a pure end all the same.
constexpr double kSettleStep = 1.0;
// Relative step of y at which the side of a pair is tested.
constexpr double kSideStep = 1e-4;

void state_at(int mode, double y_fixed, double y, double& T, double& P) {
  T = mode == DIAGRAM_ISOTHERMAL ? y_fixed : y;
  P = mode == DIAGRAM_ISOTHERMAL ? y : y_fixed;
}

bool positive_pair(const double* c) { return c[0] > 0.0 && c[1] > 0.0; }

}  // namespace

int widest_change(const LineX& a, const LineX& b) {
  int s = 1;
  for (int i = 2; i <= 3; ++i)
    if (std::fabs(b[static_cast<size_t>(i - 1)] - a[static_cast<size_t>(i - 1)]) >
        std::fabs(b[static_cast<size_t>(s - 1)] - a[static_cast<size_t>(s - 1)]))
      s = i;
  return s;
}

LineX stored_point(numerics::Mat line, int k) {
  return {std::log(line(k, 2) / line(k, 1)), std::log(line(k, 5) / line(k, 4)), std::log(line(k, 3))};
}

bool trial_newton_step(double T, double P, int root, const double* d, double& u, double& D, double* lnphi,
                       double& step, bool& newton, double& last_substitution, double max_step, double* Z) {
  double z[2];
  trial_fractions(u, z);
  DiagramPhase ph;
  if (!std::isfinite(u) || !evaluate_phase(newton ? 3 : 1, root, 2, T, P, z, ph)) return false;
  if (Z) *Z = ph.Z;
  double g[2];
  D = 0.0;
  for (int i = 0; i < 2; ++i) {
    lnphi[i] = ph.lnphi[static_cast<size_t>(i)];
    g[i] = std::log(z[i]) + lnphi[i] - d[i];
    D += z[i] * g[i];
  }
  // Successive substitution, u := ln(W1/W2) with W_i = exp(d_i - ln phi_i),
  // is the step -(g1 - g2): one step reaches a trace's level beside a pure
  // end. Near a stationary point away from the pure ends, where substitution
  // slows down (near a critical point, where the distance is flat), Newton's
  // step, the same direction scaled by z1 z2 / D_uu, where D is convex:
  // D_u = (g1 - g2) z1 z2, D_uu = D_zz (z1 z2)^2 + (g1 - g2) z1 z2 (z2 - z1),
  // D_zz = 1/z1 + 1/z2 + d(ln phi1 - ln phi2)/dz1.
  const double substitution = -(g[0] - g[1]);
  step = substitution;
  if (newton) {
    const double zz = z[0] * z[1];
    const double Dzz =
        1.0 / z[0] + 1.0 / z[1] + (ph.dlnphidn(1, 1) - ph.dlnphidn(1, 2)) - (ph.dlnphidn(2, 1) - ph.dlnphidn(2, 2));
    const double Du = (g[0] - g[1]) * zz, Duu = Dzz * zz * zz + (g[0] - g[1]) * zz * (z[1] - z[0]);
    if (Duu > 0.0) step = -Du / Duu;
  }
  if (!std::isfinite(step) || !std::isfinite(D)) return false;
  u += std::fmax(-max_step, std::fmin(max_step, step));
  // The next step by Newton's method (with the derivatives it needs) where
  // this one found the trial near a stationary point away from the pure ends
  // and substitution slow there (its step not a third of the last one's).
  newton = std::fabs(substitution) < 1.0 && std::fmin(z[0], z[1]) > kTraceLevel &&
           std::fabs(substitution) > kSlowSubstitution * last_substitution;
  last_substitution = std::fabs(substitution);
  return true;
}

namespace {

// The line's point at X (solved with X(spec_index) fixed; X receives it):
// its phases, T, P and the plane d = ln x + ln phi(x). False when it fails.
bool line_plane(int mode, double y_fixed, int reqph2, LineX& X, int spec_index, double& T, double& P, double* x,
                double* w, double* d) {
  double dX[3];
  bool converged = false;
  int iterations = 0, flag = 0;
  double z_ratio = 0.0;
  binary_line_newton(y_fixed, mode, reqph2, X.data(), spec_index, X[static_cast<size_t>(spec_index - 1)], dX, converged,
                     iterations, flag, z_ratio);
  if (!converged) return false;
  binary_compositions_from_lnk(X.data(), x, w);
  if (!positive_pair(x) || !positive_pair(w)) return false;
  state_at(mode, y_fixed, std::exp(X[2]), T, P);
  DiagramPhase ph;
  if (!evaluate_phase(1, 1, 2, T, P, x, ph)) return false;
  d[0] = std::log(x[0]) + ph.lnphi[0];
  d[1] = std::log(x[1]) + ph.lnphi[1];
  return true;
}

// Whether the trial z on the root request root is the line's phase p (on
// the root request p_root): of nearly its composition, and of its density
// (the same root, or, where the trial's root does not exist there, the
// other one in its place: both give one compressibility factor). A liquid
// of nearly the vapour's composition is a phase of its own.
bool is_line_phase(double T, double P, int root, const double* z, const double* p, int p_root) {
  if (!near_line_phase(z, p)) return false;
  if (root == p_root) return true;
  DiagramPhase a, b;
  if (!evaluate_phase(1, root, 2, T, P, z, a) || !evaluate_phase(1, p_root, 2, T, P, z, b)) return true;
  return std::fabs(a.Z - b.Z) <= 1e-6 * std::fmax(a.Z, b.Z);
}

// The trial W (mole fractions, in/out) taken to its stationary point from
// the plane d: its distance there, NaN when it does not settle or settles
// on (or beside) one of the line's phases x (a liquid) and w (on the root
// request reqph2).
double settled_distance(double T, double P, int root, const double* d, const double* x, const double* w, int reqph2,
                        double* W) {
  if (!positive_pair(W)) return kNaN;
  double u = std::log(W[0] / W[1]), D = kNaN, lnphi[2], step = 1.0;
  bool settled = false, newton = false;
  double last_substitution = 0.0;
  for (int it = 0; it < kTrialIterations && !settled; ++it) {
    const double u_before = u;
    if (!trial_newton_step(T, P, root, d, u, D, lnphi, step, newton, last_substitution, kSettleStep)) return kNaN;
    // The distance at the settled composition: the one evaluated.
    settled = std::fabs(step) < kSettled;
    if (settled) u = u_before;
  }
  if (!settled) return kNaN;
  trial_fractions(u, W);
  if (is_line_phase(T, P, root, W, x, 1) || is_line_phase(T, P, root, W, w, reqph2)) return kNaN;
  return D;
}

// The stability test of np given phases (mole fractions, pairs in
// phases, each on its root request in roots) with the flash's stability
// options and silent: its status, the trial it found lowest (mole fractions
// in trial) and that trial's distance tm and compressibility factor zy.
int given_phases_test(double T, double P, int np, const double* phases, const int32_t* roots, double* trial,
                      double& tm, double& zy) {
  const double amounts[3] = {1.0, 1.0, 1.0};
  double zphase[3] = {0.0, 0.0, 0.0}, tested = P;
  int status = stability::STABILITY_FAILED, info = 0;
  const int32_t unit = flash::flash_print_unit;
  flash::flash_print_unit = -1;
  stability::StabilityContext ctx = flash::stability_context(flash::flash_options, T, P);
  ctx.given_phase_requests = roots;
  stability::stability_test_entry(ctx, 0, 2, tested, np, amounts, phases, zphase, trial, zy, tm, status, info);
  flash::flash_print_unit = unit;
  return status;
}

}  // namespace

bool pair_stability_trial(double T, double P, const double* x, const double* w, int reqph2, double* W, int& root) {
  const double phases[4] = {x[0], x[1], w[0], w[1]};
  const int32_t roots[2] = {1, reqph2};
  double trial[2] = {0.0, 0.0}, zy = 0.0, tm = 0.0;
  if (given_phases_test(T, P, 2, phases, roots, trial, tm, zy) != stability::STABILITY_UNSTABLE ||
      !positive_pair(trial))
    return false;
  DiagramPhase liquid, vapour;
  const bool on_liquid = evaluate_phase(1, 1, 2, T, P, trial, liquid);
  const bool on_vapour = evaluate_phase(1, -1, 2, T, P, trial, vapour);
  if (!on_liquid && !on_vapour) return false;
  root = !on_vapour || (on_liquid && std::fabs(liquid.Z - zy) <= std::fabs(vapour.Z - zy)) ? 1 : -1;
  W[0] = trial[0];
  W[1] = trial[1];
  return true;
}

double third_phase_distance(int mode, double y_fixed, int reqph2, LineX& X, int spec_index, int trial_root,
                            double* W) {
  double T = 0.0, P = 0.0, x[2], w[2], d[2];
  if (!line_plane(mode, y_fixed, reqph2, X, spec_index, T, P, x, w, d)) return kNaN;
  return settled_distance(T, P, trial_root, d, x, w, reqph2, W);
}

double lowest_third_phase(int mode, double y_fixed, int reqph2, LineX& X, int& trial_root, double* W,
                          bool confirm_stable) {
  double T = 0.0, P = 0.0, x[2], w[2], d[2];
  if (!line_plane(mode, y_fixed, reqph2, X, 3, T, P, x, w, d)) return kNaN;
  // The trial given, and, where it finds none below, the trial the
  // stability test of the line's two phases finds lowest (each phase on the
  // root of its role), each taken to its stationary point from the line's
  // plane.
  double best = kNaN, kept[2] = {W[0], W[1]};
  int kept_root = trial_root;
  auto consider = [&](const double* start, int root) {
    double Wt[2] = {start[0], start[1]};
    const double D = settled_distance(T, P, root, d, x, w, reqph2, Wt);
    if (std::isnan(best) && D >= 0.0 && start == W) {
      // Above the plane: the given trial's distance, which the search along
      // the line takes up (none below counts as stable).
      best = D;
      kept[0] = Wt[0];
      kept[1] = Wt[1];
      return;
    }
    if (D < 0.0 && !(D >= best && best < 0.0)) {
      best = D;
      kept[0] = Wt[0];
      kept[1] = Wt[1];
      kept_root = root;
    }
  };
  consider(W, trial_root);
  // The stability test only where the trial finds none below: it may have
  // slid into another stationary point and would call an unstable point
  // stable; one below is a third phase whichever is lowest.
  double found[2];
  int found_root = 1;
  if (!(best < 0.0) && (confirm_stable || std::isnan(best)) && pair_stability_trial(T, P, x, w, reqph2, found, found_root))
    consider(found, found_root);
  W[0] = kept[0];
  W[1] = kept[1];
  trial_root = kept_root;
  return best;
}

namespace {

enum class SegmentSolve { FOUND, FAILED, LEFT_SEGMENT };

// Regula falsi along the segment with the line's points solved with the
// variable held of X fixed: LEFT_SEGMENT when a solve lands farther from
// the chord than the segment is long (a second point of the line with that
// value, beside an extremum of it), or finds no third phase between points
// where it has a distance: the distance along the segment would jump
// between two stretches of the line, and its sign change there is no
// three-phase point.
SegmentSolve falsi_on_segment(int mode, double y_fixed, int reqph2, const LineX& Xa, double fa, const LineX& Xb,
                              double fb, int held, int trial_root, double* W, LineX& X3) {
  double length = 0.0;
  for (size_t i = 0; i < 3; ++i) length = std::fmax(length, std::fabs(Xb[i] - Xa[i]));
  double ta = 0.0, tb = 1.0;
  int side = 0;
  LineX X_unstable = Xb;
  double Wu[2] = {W[0], W[1]};
  for (int step = 0; step < kFalsiSteps; ++step) {
    // Regula falsi where the stable end has a distance; where it has none
    // (the third phase has no stationary point there yet), bisection.
    const double t = std::isfinite(fa) ? (ta * fb - tb * fa) / (fb - fa) : 0.5 * (ta + tb);
    LineX X{}, Xi{};
    for (size_t i = 0; i < 3; ++i) Xi[i] = Xa[i] + t * (Xb[i] - Xa[i]);
    X = Xi;
    double Wt[2] = {Wu[0], Wu[1]};
    const double f = third_phase_distance(mode, y_fixed, reqph2, X, held, trial_root, Wt);
    double off = 0.0;
    for (size_t i = 0; i < 3; ++i) off = std::fmax(off, std::fabs(X[i] - Xi[i]));
    // Off the segment, or no third phase between two points where it has a
    // distance (it cannot vanish and come back along one stretch of the
    // line): this variable does not follow the line here.
    if (off > length || (!std::isfinite(f) && std::isfinite(fa))) return SegmentSolve::LEFT_SEGMENT;
    if (f < 0.0) {
      Wu[0] = Wt[0];
      Wu[1] = Wt[1];
      X_unstable = X;
    }
    if (std::fabs(f) < kRoot) {
      X3 = X;
      W[0] = Wt[0];
      W[1] = Wt[1];
      return SegmentSolve::FOUND;
    }
    // The bracket down to rounding: the point where the third phase was
    // last found below the plane, with that phase.
    if (tb - ta < 1e-12) {
      if (!(tb < 1.0 || f < 0.0)) return SegmentSolve::FAILED;
      X3 = X_unstable;
      W[0] = Wu[0];
      W[1] = Wu[1];
      return SegmentSolve::FOUND;
    }
    // Illinois: the end kept twice in a row has its value halved (an end
    // without a distance stays infinite).
    numerics::illinois_replace(!(f < 0.0), t, f, ta, fa, tb, fb, side);
  }
  return SegmentSolve::FAILED;
}

}  // namespace

bool three_phase_on_segment(int mode, double y_fixed, int reqph2, const LineX& Xa, double fa, const LineX& Xb,
                            double fb, int trial_root, double* W, LineX& X3) {
  if (!(fb < 0.0) || fa < 0.0) return false;
  // The line's points along the segment solved with the variable that
  // changes most fixed; where that leaves the segment, with each other
  // variable in turn (one variable for the whole search, so that the
  // distance is one function along it).
  const int held = widest_change(Xa, Xb);
  const int order[3] = {held, held == 1 ? 2 : 1, held == 3 ? 2 : 3};
  for (int index : order) {
    const SegmentSolve r = falsi_on_segment(mode, y_fixed, reqph2, Xa, fa, Xb, fb, index, trial_root, W, X3);
    if (r != SegmentSolve::LEFT_SEGMENT) return r == SegmentSolve::FOUND;
  }
  return false;
}

bool solve_three_phase(int mode, double y_fixed, double& y, double (*p)[2], const int* roots) {
  // Newton's method in u_k = ln(p_k1/p_k2) of the three phases and ln y on
  // ln f_i(p_k) - ln f_i(p_1) = 0 (k = 0, 2; i = 1, 2), each phase on its own
  // root request, so that two phases of nearly one composition beside a
  // critical end (a liquid and a vapour) stay apart.
  constexpr int kPasses = 60;
  constexpr double kLargestU = 1.0, kLargestLnY = 0.1;
  double u[3], lny = std::log(y);
  for (int k = 0; k < 3; ++k) {
    if (!positive_pair(p[k])) return false;
    u[k] = std::log(p[k][0] / p[k][1]);
  }
  std::array<double, 16> J{};
  std::array<double, 4> F{};
  std::array<int32_t, 4> pivots{};
  for (int pass = 0; pass < kPasses; ++pass) {
    double T = 0.0, P = 0.0;
    state_at(mode, y_fixed, std::exp(lny), T, P);
    DiagramPhase ph[3];
    double z[3][2], g[3][2], dgdu[3][2], dgdy[3][2];
    for (int k = 0; k < 3; ++k) {
      trial_fractions(u[k], z[k]);
      if (!evaluate_phase(4, roots[k], 2, T, P, z[k], ph[k])) return false;
      const double zz = z[k][0] * z[k][1];
      const auto& dy = mode == DIAGRAM_ISOTHERMAL ? ph[k].dP : ph[k].dT;
      for (int i = 0; i < 2; ++i) {
        const unsigned ui = static_cast<unsigned>(i);
        g[k][i] = std::log(z[k][i]) + ph[k].lnphi[ui];
        dgdu[k][i] = (i == 0 ? z[k][1] : -z[k][0]) + (ph[k].dlnphidn(i + 1, 1) - ph[k].dlnphidn(i + 1, 2)) * zz;
        dgdy[k][i] = std::exp(lny) * dy[ui];
      }
    }
    // Rows: phase 0 against phase 1, phase 2 against phase 1, for i = 1, 2;
    // columns u0, u1, u2, ln y.
    numerics::Mat A = numerics::col_major(J.data(), 4);
    double largest = 0.0;
    for (int r = 0; r < 2; ++r) {
      const int k = r == 0 ? 0 : 2;
      for (int i = 0; i < 2; ++i) {
        const int row = 2 * r + i + 1;
        F[static_cast<unsigned>(row - 1)] = g[k][i] - g[1][i];
        largest = std::fmax(largest, std::fabs(g[k][i] - g[1][i]));
        for (int c = 1; c <= 4; ++c) A(row, c) = 0.0;
        A(row, k + 1) = dgdu[k][i];
        A(row, 2) = -dgdu[1][i];
        A(row, 4) = dgdy[k][i] - dgdy[1][i];
      }
    }
    if (!std::isfinite(largest)) return false;
    if (diagram_lu_factor(4, 4, pivots.data(), J.data()) != 0) return false;
    diagram_lu_solve(4, 4, pivots.data(), J.data(), F.data());
    double scale = 1.0;
    for (int k = 0; k < 3; ++k) scale = std::fmin(scale, kLargestU / std::fmax(kLargestU, std::fabs(F[static_cast<unsigned>(k)])));
    scale = std::fmin(scale, kLargestLnY / std::fmax(kLargestLnY, std::fabs(F[3])));
    double step = 0.0;
    for (int k = 0; k < 3; ++k) {
      u[k] -= scale * F[static_cast<unsigned>(k)];
      step = std::fmax(step, std::fabs(F[static_cast<unsigned>(k)]));
    }
    lny -= scale * F[3];
    step = std::fmax(step, std::fabs(F[3]));
    if (!std::isfinite(step)) return false;
    if (largest < 1e-11 && step < 1e-9) {
      y = std::exp(lny);
      for (int k = 0; k < 3; ++k) trial_fractions(u[k], p[k]);
      return true;
    }
  }
  return false;
}

bool three_phase_by_stability(int mode, double y_fixed, int reqph2, const LineX& Xa, const LineX& Xb, double& y,
                              double (*p)[2]) {
  // Bisection along the segment (the line's points solved with the variable
  // that changes most fixed) on the stability test of the line's two
  // phases: stable before the three-phase point, unstable after it, also
  // where the third phase lies too near phase 2 for a trial followed from
  // elsewhere to settle on it (beside a critical end).
  constexpr int kBisections = 14;
  const int held = widest_change(Xa, Xb);
  double t_lo = 0.0, t_hi = 1.0;
  double stable[2][2] = {{0, 0}, {0, 0}}, third[2] = {0, 0};
  double y_stable = std::exp(Xa[2]);
  int third_root = 0;
  bool have_stable = false;
  for (int it = 0; it < kBisections; ++it) {
    const double t = 0.5 * (t_lo + t_hi);
    LineX X{};
    for (size_t i = 0; i < 3; ++i) X[i] = Xa[i] + t * (Xb[i] - Xa[i]);
    double T = 0.0, P = 0.0, x[2], w[2], d[2];
    if (!line_plane(mode, y_fixed, reqph2, X, held, T, P, x, w, d)) return false;
    double W[2];
    int root = 1;
    if (pair_stability_trial(T, P, x, w, reqph2, W, root)) {
      t_hi = t;
      third[0] = W[0];
      third[1] = W[1];
      third_root = root;
    } else {
      t_lo = t;
      stable[0][0] = x[0];
      stable[0][1] = x[1];
      stable[1][0] = w[0];
      stable[1][1] = w[1];
      y_stable = std::exp(X[2]);
      have_stable = true;
    }
  }
  if (third_root == 0) return false;
  if (!have_stable) {
    double dX[3];
    bool converged = false;
    int iterations = 0, flag = 0;
    double z_ratio = 0.0;
    LineX X = Xa;
    binary_line_newton(y_fixed, mode, reqph2, X.data(), 3, X[2], dX, converged, iterations, flag, z_ratio);
    if (!converged) return false;
    binary_compositions_from_lnk(X.data(), stable[0], stable[1]);
  }
  double ph[3][2] = {{stable[0][0], stable[0][1]}, {stable[1][0], stable[1][1]}, {third[0], third[1]}};
  const int roots[3] = {1, reqph2, third_root};
  double y3 = y_stable;
  if (!solve_three_phase(mode, y_fixed, y3, ph, roots)) return false;
  y = y3;
  for (int k = 0; k < 3; ++k) {
    p[k][0] = ph[k][0];
    p[k][1] = ph[k][1];
  }
  return true;
}

int pair_stable_side(int mode, double y_fixed, double y3, const double* p, const double* q, int reqph2,
                     const double* r) {
  for (double step : {kSideStep, -kSideStep}) {
    const double y = y3 * (1.0 + step);
    double X[3] = {std::log(q[0] / p[0]), std::log(q[1] / p[1]), std::log(y)}, dX[3];
    bool converged = false;
    int iterations = 0, flag = 0;
    double z_ratio = 0.0;
    binary_line_newton(y_fixed, mode, reqph2, X, 3, X[2], dX, converged, iterations, flag, z_ratio);
    if (!converged) continue;
    double x[2], w[2];
    binary_compositions_from_lnk(X, x, w);
    if (!positive_pair(x) || !positive_pair(w) || !positive_pair(r)) continue;
    double T = 0.0, P = 0.0;
    state_at(mode, y_fixed, y, T, P);
    DiagramPhase ph, pr;
    if (!evaluate_phase(1, 1, 2, T, P, x, ph) || !evaluate_phase(1, 0, 2, T, P, r, pr)) continue;
    double tm = 0.0;
    for (int i = 0; i < 2; ++i)
      tm += r[i] * (std::log(r[i]) + pr.lnphi[static_cast<size_t>(i)] - std::log(x[i]) -
                    ph.lnphi[static_cast<size_t>(i)]);
    if (!std::isfinite(tm) || tm == 0.0) continue;
    return (tm > 0.0) == (step > 0.0) ? 1 : -1;
  }
  return 0;
}

bool three_phase_equilibrium(int mode, double y_fixed, double y, const double (*p)[2], int vapour) {
  double T = 0.0, P = 0.0;
  state_at(mode, y_fixed, y, T, P);
  double phases[6];
  int32_t roots[3];
  double lnf0[2] = {0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    if (!positive_pair(p[k])) return false;
    roots[k] = k == vapour ? -1 : 1;
    DiagramPhase ph;
    if (!evaluate_phase(1, roots[k], 2, T, P, p[k], ph)) return false;
    for (int i = 0; i < 2; ++i) {
      phases[2 * k + i] = p[k][i];
      const double lnf = std::log(p[k][i]) + ph.lnphi[static_cast<size_t>(i)];
      if (k == 0) lnf0[i] = lnf;
      if (!(std::fabs(lnf - lnf0[i]) <= kEqualFugacity)) return false;
    }
  }
  double trial[2] = {0.0, 0.0}, tm = 0.0, zy = 0.0;
  const int status = given_phases_test(T, P, 3, phases, roots, trial, tm, zy);
  return !(status == stability::STABILITY_UNSTABLE && tm < -THIRD_PHASE_MARGIN);
}

}  // namespace valdrin::diagrams
