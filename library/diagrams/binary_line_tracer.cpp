// Continuation of a two-phase line of the binary in the variables
// X = (ln K1, ln K2, ln y): a predicted point from the sensitivities of the
// last one, corrected by Newton's method on the two equal-fugacity
// conditions with the compositions as variables of their own, and a step
// that adapts to the Newton effort and to the change of the compositions.
#include <algorithm>
#include <array>
#include <cmath>

#include "binary.hpp"
#include "binary_blocks.hpp"
#include "binary_trace.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {

constexpr int kOrder = 7;
constexpr int kIterationLimit = 50;
constexpr int kPassLimit = 1000;
constexpr double kStepFloor = 1e-4;
// Single-precision constants of the tracer: the largest change of a mole
// fraction from one point to the next, and the Z ratio under which a line
// that is about to close counts as ending at a critical point.
constexpr double kJump = 0.10000000149011612;
constexpr double kCriticalZRatio = 1.100000023841858;

// Newton's method in seven unknowns (ln K1, ln K2, ln y, x1, x2, w1, w2) on
// seven equations: equal ln f of both components (rows 1, 2), w_i = K_i x_i
// (rows 3, 4), sum x = sum w = 1 (rows 5, 6) and the specified variable (row
// 7). Rows 3 to 6 are linear in the compositions and give them from ln K1
// and ln K2 (with 1/(K1 - K2)); the system is solved in its three
// remaining unknowns, the compositions then followed.
struct NewtonWork {
  std::array<double, kOrder> F{}, u{};
  // Rows 1 and 2 of the Jacobian in columns 3 to 7, and what rows 3 to 7
  // hold: K1, K2, the mole fractions of phase 1 and the specified variable.
  std::array<std::array<double, 5>, 2> g{};
  double K1 = 1.0, K2 = 1.0, x0 = 0.0, x1 = 0.0;
  int spec = 1;
  // The reduced 3 x 3 system and its factors.
  std::array<double, 9> A{};
  std::array<int32_t, 3> pivots{};
  // Phase 1 as the last iteration evaluated it, and where: the plane of a
  // converged point follows from it to first order in the last step.
  DiagramPhase p1;
  double x_evaluated[2] = {0.0, 0.0};
  // The root indicators of both phases at the last iteration.
  int32_t root1 = 0, root2 = 0;
  // mixing_curvature and Z of both phases at the last iteration.
  double curvature1 = 1.0, curvature2 = 1.0, z1 = 0.0, z2 = 0.0;
};
NewtonWork newton_work;

// Largest |ln K| at which two phases count as one, and the largest negative
// mole fraction that counts as a zero.
constexpr double kTrivial = 1e-7;
// Most iterations after the step fell below 1e-6 that may bring ln f of the
// phases together.
constexpr int kPolishIterations = 8;
// Largest difference of ln f between the phases that a converged line point
// may leave.
constexpr double kLeftApart = 1e-8;
constexpr double kNegativeZero = 1e-9;
// Step below which a change of the kind of a phase's root between two points
// is taken as a change along one branch.
constexpr double kKindStep = 1e-3;
// Largest departure of ln Z of a phase from its straight extrapolation over
// a step.
constexpr double kDensityBend = 0.1;
// A phase whose curvature of the Gibbs energy of mixing (mixing_curvature)
// lies below kNearSpinodal is near its spinodal; the phases of a point are
// distinct (no critical point of the line near) while |ln K1| + |ln K2|
// exceeds kDistinctPhases.
constexpr double kNearSpinodal = 0.2;
constexpr double kDistinctPhases = 1.0;
// Below this curvature a watched point is also judged by the stability test
// of its two phases.
constexpr double kSpinodalWatch = 0.05;
// |ln K| below which a point counts as beside a pure end, and below which it
// is the pure end itself (its traces what they are).
constexpr double kNearPure = 1e-3;
constexpr double kAtPure = 1e-10;
// Largest |ln K| of both components at which a point counts as beside the
// line's critical point (ln y is then no longer its specified variable).
constexpr double kNearCritical = 0.05;
// Largest change of the variables at which a solved point is the last
// stored point again.
constexpr double kSamePoint = 1e-10;

// Sets a pair with a negative entry of rounding size to a pure component;
// false when an entry is clearly negative or not a number.
bool proper_pair(double* c) {
  if (!(c[0] >= -kNegativeZero && c[1] >= -kNegativeZero)) return false;
  if (c[0] < 0.0) {
    c[0] = 0.0;
    c[1] = 1.0;
  } else if (c[1] < 0.0) {
    c[0] = 1.0;
    c[1] = 0.0;
  }
  return true;
}

// The curvature of the Gibbs energy of mixing of a phase of the binary at
// z, per mole, times z1 z2: negative inside its spinodal, where the phase is
// unstable by itself.
double mixing_curvature(const DiagramPhase& p, const double* z) {
  return 1.0 + z[0] * z[1] * ((p.dlnphidn(1, 1) - p.dlnphidn(1, 2)) - (p.dlnphidn(2, 1) - p.dlnphidn(2, 2)));
}

// The composition changes of the seven-unknown step as linear functions of
// the changes of ln K1 and ln K2: dx1 = a0 + a1 dlnK1 + a2 dlnK2 (a0 from
// the right-hand side f, 0-based, and c = 1/(K1 - K2)).
struct CompositionTerms {
  double a0, a1, a2;
};
CompositionTerms composition_terms(const NewtonWork& nw, const double* f) {
  const double c = 1.0 / (nw.K1 - nw.K2);
  return {c * (f[5] - f[2] - f[3] - nw.K2 * f[4]), -c * nw.K1 * nw.x0, -c * nw.K2 * nw.x1};
}

// Factors the reduced system of rows 1, 2 and 7 in (ln K1, ln K2, ln y);
// false when it is singular or not finite.
bool factor_reduced(NewtonWork& nw) {
  const CompositionTerms t = composition_terms(nw, nw.F.data());
  if (!std::isfinite(t.a1) || !std::isfinite(t.a2)) return false;
  numerics::Mat A = numerics::col_major(nw.A.data(), 3);
  for (int r = 0; r < 2; ++r) {
    const auto& g = nw.g[static_cast<unsigned>(r)];
    A(r + 1, 1) = (r == 0 ? 1.0 : 0.0) + (g[1] - g[2]) * t.a1 + g[3] * nw.K1 * (nw.x0 + t.a1) - g[4] * nw.K2 * t.a1;
    A(r + 1, 2) = (r == 1 ? 1.0 : 0.0) + (g[1] - g[2]) * t.a2 + g[3] * nw.K1 * t.a2 + g[4] * nw.K2 * (nw.x1 - t.a2);
    A(r + 1, 3) = g[0];
  }
  for (int c = 1; c <= 3; ++c) A(3, c) = c == nw.spec ? 1.0 : 0.0;
  return diagram_lu_factor(3, 3, nw.pivots.data(), nw.A.data()) == 0;
}

// The step of the seven unknowns for the right-hand side f (replaced by it),
// with the factors of factor_reduced.
void solve_reduced(const NewtonWork& nw, double* f) {
  const CompositionTerms t = composition_terms(nw, f);
  const double x1_rest = f[4] - t.a0, w0_rest = f[2] + nw.K1 * t.a0, w1_rest = f[3] + nw.K2 * x1_rest;
  double b[3];
  for (int r = 0; r < 2; ++r) {
    const auto& g = nw.g[static_cast<unsigned>(r)];
    b[r] = f[r] - (g[1] * t.a0 + g[2] * x1_rest + g[3] * w0_rest + g[4] * w1_rest);
  }
  b[2] = f[6];
  diagram_lu_solve(3, 3, nw.pivots.data(), nw.A.data(), b);
  const double dx0 = t.a0 + t.a1 * b[0] + t.a2 * b[1];
  f[0] = b[0];
  f[1] = b[1];
  f[2] = b[2];
  f[3] = dx0;
  f[4] = f[4] - dx0;
  f[5] = w0_rest + nw.K1 * (nw.x0 * b[0] + t.a1 * b[0] + t.a2 * b[1]);
  f[6] = w1_rest + nw.K2 * (nw.x1 * b[1] - t.a1 * b[0] - t.a2 * b[1]);
}

int instability_flag(const DiagramPhase& p1, const DiagramPhase& p2) {
  return (p1.dlnphidn(1, 2) > 1.0 ? 1 : 0) + (p2.dlnphidn(1, 2) > 1.0 ? 2 : 0);
}

}  // namespace

void binary_line_newton(double y_fixed, int mode, int reqph2, double* X, int spec_index, double spec_value,
                        double* dXdS, bool& converged, int& iterations, int& instability, double& z_ratio) {
  converged = false;
  iterations = 0;
  // The iterations up to a step below 1e-6 in all variables together, as
  // the effort of the solve that steers the tracer's step; those that make
  // the mole fractions exact relative to themselves are not counted.
  int effort = 0;
  double x[2], w[2];
  binary_compositions_from_lnk(X, x, w);
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  double T = y_fixed, P = y_fixed;
  double previous = 1e100;
  NewtonWork& nw = newton_work;
  DiagramPhase& p1 = nw.p1;
  DiagramPhase p2;
  while (true) {
    // A mole fraction negative by rounding (an iterate beside a pure end,
    // where the trace of the other component is 1 - K of a component whose
    // K is 1 to some 1e-10) is evaluated as a zero; a clearly negative one
    // ends the solve.
    double xe[2], we[2];
    for (int i = 0; i < 2; ++i) {
      if (!(x[i] >= -kNegativeZero && w[i] >= -kNegativeZero)) return;
      xe[i] = std::fmax(0.0, x[i]);
      we[i] = std::fmax(0.0, w[i]);
    }
    ++iterations;
    const double Y = std::exp(X[2]);
    (isothermal ? P : T) = Y;
    const double K1 = std::exp(X[0]), K2 = std::exp(X[1]);
    // The derivatives in y: in P at a fixed T (job type 3 holds them), in T
    // at a fixed P.
    const int job = isothermal ? 3 : 4;
    if (!evaluate_phase(job, 1, 2, T, P, xe, p1) || !evaluate_phase(job, reqph2, 2, T, P, we, p2)) return;
    nw.x_evaluated[0] = xe[0];
    nw.x_evaluated[1] = xe[1];
    nw.root1 = p1.root;
    nw.root2 = p2.root;
    const auto& d1 = isothermal ? p1.dP : p1.dT;
    const auto& d2 = isothermal ? p2.dP : p2.dT;
    nw.F = {X[0] + p2.lnphi[0] - p1.lnphi[0],
            X[1] + p2.lnphi[1] - p1.lnphi[1],
            w[0] - K1 * x[0],
            w[1] - K2 * x[1],
            x[0] + x[1] - 1.0,
            w[0] + w[1] - 1.0,
            X[spec_index - 1] - spec_value};
    for (int r = 0; r < 2; ++r) {
      const unsigned u = static_cast<unsigned>(r);
      nw.g[u] = {Y * (d2[u] - d1[u]), -p1.dlnphidn(r + 1, 1), -p1.dlnphidn(r + 1, 2), p2.dlnphidn(r + 1, 1),
                 p2.dlnphidn(r + 1, 2)};
    }
    nw.K1 = K1;
    nw.K2 = K2;
    nw.x0 = x[0];
    nw.x1 = x[1];
    nw.spec = spec_index;
    // ln f of both components apart at this iterate.
    const double apart = std::fmax(std::fabs(nw.F[0]), std::fabs(nw.F[1]));
    if (!factor_reduced(nw)) return;
    solve_reduced(nw, nw.F.data());
    const auto& d = nw.F;
    X[0] -= d[0];
    X[1] -= d[1];
    X[2] -= d[2];
    x[0] -= d[3];
    x[1] -= d[4];
    w[0] -= d[5];
    w[1] -= d[6];
    double N = 0.0;
    for (double v : d) N += v * v;
    if (!std::isfinite(N) || N > previous + 1e-6) return;
    // The contraction of the step from the last iteration: near 0 where the
    // iteration converges quadratically, near 1 beside a critical point,
    // where the Jacobian is nearly singular and it converges only linearly.
    // Unknown at the first iteration: taken as a half.
    const double contraction = iterations == 1 ? 0.5 : std::fmin(0.99, std::sqrt(N / previous));
    previous = N;
    // Beside a pure end, where ln K of that component is small (and that of
    // the other is not, as at a critical point or an azeotrope) and the trace
    // of the other in both phases follows from 1 - K, ln K settled to a
    // millionth of itself (the next step would leave it 1e-12 of itself).
    const double smallest = std::fmin(std::fabs(X[0]), std::fabs(X[1]));
    const bool beside_pure = smallest < kNearPure && smallest >= kAtPure &&
                             std::fmax(std::fabs(X[0]), std::fabs(X[1])) > kNearPure * 100.0;
    const bool settled = !beside_pure || std::fmax(std::fabs(d[0]), std::fabs(d[1])) <= 1e-6 * smallest;
    // Converged when the step is small and so is the difference of ln f it
    // leaves, some contraction / (1 - contraction) of the difference at this
    // iterate. Where the iteration converges only linearly (beside a critical
    // point near a pure end, where d ln phi/dx is some 1/x of the other
    // component) a step of 1e-6 left ln f apart by up to 1e-3.
    const double left = apart * contraction / (1.0 - contraction);
    if (effort == 0 && N < 1e-12) effort = iterations;
    // Beside a critical point the iteration can stall at the rounding of
    // its solve with ln f still apart (phases some 1e-7 apart): no point.
    if (effort > 0 && iterations - effort >= kPolishIterations) return;
    if ((N < 1e-12 && (left < kLeftApart || apart < kLeftApart) && settled) || iterations > kIterationLimit) {
      z_ratio = p2.Z / p1.Z;
      if (iterations > kIterationLimit) return;
      if (effort > 0) iterations = effort;
      nw.u.fill(0.0);
      nw.u[6] = 1.0;
      solve_reduced(nw, nw.u.data());
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(nw.u[static_cast<unsigned>(k)])) return;
        dXdS[k] = nw.u[static_cast<unsigned>(k)];
      }
      instability = instability_flag(p1, p2);
      nw.curvature1 = mixing_curvature(p1, xe);
      nw.curvature2 = mixing_curvature(p2, we);
      nw.z1 = p1.Z;
      nw.z2 = p2.Z;
      converged = true;
      return;
    }
  }
}

namespace {

// ---- the third-phase watch ----

// One trial phase followed along a line: each stored point takes one Newton
// step on the tangent-plane distance D of the trial's composition from
// where the last point left it, so that the trial settles on a stationary
// point of D (a minimum) and follows it as the line moves. The variable is
// u = ln(z1/z2), in which a trace of either component keeps its size.
struct WatchTrial {
  int root = 1;     // root request of the trial
  int origin = 0;   // where it starts: WATCH_AT_PHASE2, WATCH_FAR_END or WATCH_IDEAL_GAS
  bool fresh = true;
  bool newton = false;            // the next step by Newton's method
  double last_substitution = 0.0;  // the size of substitution's last step
  double last_distance = 1e300;    // its distance at its last step
  double u = 0.0;
  // A trial that slid into the basin of one of the line's phases rests for
  // rest points before it starts again from its origin, the rest doubling
  // (up to kWatchLongestRest) while it keeps sliding there: a third phase
  // away from the line's phases, once formed, stays below the plane until
  // the line ends, so it is seen a few points late at most, and the line is
  // taken back to its last stable point; one that forms beside a phase near
  // its spinodal is looked for by the stability test of the point.
  int rest = 0;
  int resting = 0;
};
enum WatchOrigin : int { WATCH_AT_PHASE2 = 0, WATCH_FAR_END = 1, WATCH_IDEAL_GAS = 2, WATCH_BETWEEN = 3 };

struct Watch {
  std::array<WatchTrial, 3> trials{};
  int count = 0;
};
Watch line_watch;

// A trial whose distance lies below kWatchNear takes up to kWatchSteps steps
// at a point, until its step is below kWatchSettled.
constexpr double kWatchNear = 0.01;
constexpr int kWatchSteps = 3;
constexpr double kWatchSettled = 1e-6;
// Largest step of a watched trial in u: one step from a trace's start
// reaches its level.
constexpr double kWatchStep = 10.0;
// Where a trial starts at the far end: a trace of e^-18 (some 1e-8).
constexpr double kFarEnd = 18.0;
constexpr int kWatchLongestRest = 4;

// The trials of a line: on a vapour-liquid line a liquid from the vapour's
// composition and a liquid from the pure end that the first liquid is
// poorer in (where a second liquid forms); on a liquid-liquid line a vapour
// from the ideal-gas estimate of the liquids' fugacities.
void start_watch(Watch& wt, int reqph2) {
  wt = Watch{};
  if (reqph2 < 0) {
    wt.trials[0].root = 1;
    wt.trials[0].origin = WATCH_AT_PHASE2;
    wt.trials[1].root = 1;
    wt.trials[1].origin = WATCH_FAR_END;
    wt.trials[2].root = 1;
    wt.trials[2].origin = WATCH_BETWEEN;
    wt.count = 3;
  } else {
    wt.trials[0].root = -1;
    wt.trials[0].origin = WATCH_IDEAL_GAS;
    wt.count = 1;
  }
}

// One step of every trial at the point (x, w) with the plane d = ln x +
// ln phi(x), the plane only as exact as the composition derivatives carry
// ln phi from the last Newton evaluation. Returns the trial found lowest
// below the plane, or -1; found receives its mole fractions and lnphi_found
// its ln phi there, so that the distance can be taken again from an exact
// plane.
int watch_point(Watch& wt, double T, double P, const double* x, const double* w, int reqph2, const double* d,
                const double* z_phases, double* found, double* lnphi_found) {
  int lowest = -1;
  double lowest_D = -THIRD_PHASE_MARGIN;
  // Every trial takes its step at every point: a trial started afresh needs
  // a few steps to settle, and a third phase that forms and is gone again
  // within a few points (beside a critical end) would be passed over by
  // trials that step in turn.
  for (int t = 0; t < wt.count; ++t) {
    WatchTrial& tr = wt.trials[static_cast<size_t>(t)];
    if (tr.resting > 0) {
      --tr.resting;
      continue;
    }
    if (tr.fresh) {
      if (tr.origin == WATCH_AT_PHASE2)
        tr.u = std::log(w[0] / w[1]);
      else if (tr.origin == WATCH_FAR_END)
        tr.u = x[0] < x[1] ? kFarEnd : -kFarEnd;
      else if (tr.origin == WATCH_BETWEEN)
        tr.u = 0.5 * (std::log(x[0] / x[1]) + std::log(w[0] / w[1]));
      else
        tr.u = d[0] - d[1];
      tr.fresh = false;
      tr.newton = false;
      tr.last_substitution = 0.0;
      tr.last_distance = 1e300;
    }
    // A trial that lies near the plane and comes nearer is taken to its
    // stationary point here (a few steps more), so that a third phase about
    // to form beside the line (near a critical end, where the trial moves as
    // fast as the line) is seen at once; any other takes one step a point.
    for (int it = 0; it < kWatchSteps; ++it) {
      double z[2], D = 0.0, lnphi[2], step = 0.0, Zt = 0.0;
      const double u_before = tr.u;
      trial_fractions(tr.u, z);
      if (!trial_newton_step(T, P, tr.root, d, tr.u, D, lnphi, step, tr.newton, tr.last_substitution, kWatchStep,
                             &Zt)) {
        tr.fresh = true;
        break;
      }
      // In the basin of one of the line's own phases (near its composition,
      // on its root or of its density where the trial's root does not exist
      // there): no third phase, and the trial rests before it starts again
      // from its origin.
      auto same_density = [&](double Zp) { return std::fabs(Zt - Zp) <= 1e-6 * std::fmax(Zt, Zp); };
      auto absorbed = [&]() {
        tr.fresh = true;
        tr.rest = std::min(kWatchLongestRest, std::max(1, 2 * tr.rest));
        tr.resting = tr.rest;
      };
      if ((near_line_phase(z, x) && (tr.root == 1 || same_density(z_phases[0]))) ||
          (near_line_phase(z, w) && (tr.root == reqph2 || same_density(z_phases[1])))) {
        absorbed();
        break;
      }
      if (D < lowest_D) {
        lowest_D = D;
        lowest = t;
        for (int i = 0; i < 2; ++i) {
          found[i] = z[i];
          lnphi_found[i] = lnphi[i];
        }
      }
      // A step into the basin of one of the line's phases on its root (from
      // afar, substitution lands on the phase's trace level at once, also
      // where the step taken is cut short): the trial is that phase, without
      // another evaluation.
      double zn[2];
      trial_fractions(u_before + step, zn);
      if ((tr.root == 1 && near_line_phase(zn, x)) || (tr.root == reqph2 && near_line_phase(zn, w))) {
        absorbed();
        break;
      }
      tr.rest = 0;
      const bool approaching = D < tr.last_distance;
      tr.last_distance = D;
      if (!(D < kWatchNear) || !approaching || std::fabs(step) < kWatchSettled || lowest >= 0) break;
    }
  }
  return lowest;
}

// The plane of a converged point at x: ln x + ln phi(x), ln phi carried from
// the last Newton evaluation to x along its composition derivatives.
void point_plane(const double* x, double* d) {
  const NewtonWork& nw = newton_work;
  for (int i = 0; i < 2; ++i) {
    double lnphi = nw.p1.lnphi[static_cast<size_t>(i)];
    for (int j = 0; j < 2; ++j) lnphi += nw.p1.dlnphidn(i + 1, j + 1) * (x[j] - nw.x_evaluated[j]);
    d[i] = std::log(x[i]) + lnphi;
  }
}

double dot2(const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[0] * b[0] + a[1] * b[1]; }

}  // namespace

void trace_binary_line(const LineRequest& req, double& T, double& P, int& n_points, numerics::Mat line,
                       int32_t* point_type, int& end_code, LineTraceOutcome& sighting) {
  LineTracerState& st = line_tracer_state;
  auto& X = st.X;
  auto& dX = st.dX;
  auto& Xp = st.Xp;
  auto& dXp = st.dXp;
  auto& Xpp = st.Xpp;
  const int mode = req.mode, reqph2 = req.reqph2, start_code = req.start_code, npmax = req.npmax;
  const double* x_start = req.x_start;
  const double* w_start = req.w_start;
  const double* y_pure = req.y_pure;
  const double smax = binary_step_limit;
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  double& Yvar = isothermal ? P : T;
  const double y_fixed = isothermal ? T : P;
  n_points = 0;
  end_code = LINE_END_FAILED;
  sighting = LineTraceOutcome{};
  if (req.watch) start_watch(line_watch, reqph2);

  // Start point. ln K from the two compositions, each entry from its own
  // amount, so that a phase holding a trace of a component starts with the
  // trace's ln K; from the infinite-dilution fugacity coefficients at a
  // pure-component start.
  X[2] = std::log(Yvar);
  const bool pure_start = x_start[0] == 0.0 || x_start[1] == 0.0;
  if (!pure_start) {
    X[0] = std::log(w_start[0] / x_start[0]);
    X[1] = std::log(w_start[1] / x_start[1]);
  } else {
    DiagramPhase p1, p2;
    if (!evaluate_phase(1, 1, 2, T, P, x_start, p1) || !evaluate_phase(1, reqph2, 2, T, P, w_start, p2)) return;
    const double D1 = p1.lnphi[0] - p2.lnphi[0], D2 = p1.lnphi[1] - p2.lnphi[1];
    X[0] = x_start[1] == 0.0 ? 0.0 : D1;
    X[1] = x_start[1] == 0.0 ? D2 : 0.0;
  }
  if (!std::isfinite(X[0]) || !std::isfinite(X[1]) || !std::isfinite(X[2])) return;
  int s = start_code < 3 ? 1 : 3;
  bool converged = false;
  int iterations = 0, flag = 0;
  double z_ratio = 0.0;
  dX = {0.0, 0.0, 0.0};
  binary_line_newton(y_fixed, mode, reqph2, X.data(), s, X[static_cast<unsigned>(s - 1)], dX.data(), converged,
                     iterations, flag, z_ratio);
  if (pure_start && x_start[1] == 0.0) X[0] = 0.0;
  if (pure_start && x_start[0] == 0.0) X[1] = 0.0;
  double h = 1.0 / npmax;
  {
    const double K1 = std::exp(X[0]), K2 = std::exp(X[1]);
    const double e = 1.0 / (K2 - K1);
    const double w1 = K1 * (K2 - 1.0) * e, w2 = K2 * (1.0 - K1) * e;
    const double q = (w1 * dX[0] + w2 * dX[1]) * e;
    switch (start_code) {
      case 1: h = q >= 0.0 ? h : -h; break;
      case 2: h = q <= 0.0 ? h : -h; break;
      case 3:
      case 5: h = dX[2] >= 0.0 ? h : -h; break;
      default: h = dX[2] <= 0.0 ? h : -h; break;
    }
  }

  int passes = 0, k = 0;
  double x1_last = 0.0, w1_last = 0.0;
  int32_t roots_last[2] = {0, 0};
  double z_ratio_last = 0.0;  // Z(phase 2)/Z(phase 1) at the last stored point
  // ln Z of both phases at the last two stored points, and at the point
  // being solved.
  double lnz_last[2] = {0.0, 0.0}, lnz_before[2] = {0.0, 0.0}, lnz_now[2] = {0.0, 0.0};
  // mixing_curvature of both phases at the last stored point.
  double curvature_last[2] = {1.0, 1.0};
  // Ends the line on its last stored point (no point when none was stored).
  auto end_failed = [&]() {
    n_points = k;
    end_code = LINE_END_FAILED;
    if (k > 0) point_type[k - 1] = LINE_END_FAILED;
  };
  // Ends the line at its critical point (x1 = w1 = xc at y = yc), the point
  // after the last stored one.
  auto end_critical = [&](double xc, double yc) {
    line(k + 1, 1) = line(k + 1, 2) = xc;
    line(k + 1, 3) = yc;
    line(k + 1, 4) = line(k + 1, 5) = 1.0 - xc;
    point_type[k] = LINE_END_CRITICAL;
    n_points = k + 1;
    end_code = LINE_END_CRITICAL;
  };
  // A failed pass: back to the last stored point with a shorter step.
  // Returns false when the line ends.
  auto retry = [&]() {
    if (k == 0) {
      end_failed();
      return false;
    }
    X = Xp;
    dX = dXp;
    if (!(passes == 2 && isothermal)) {
      h *= 0.5;
      if (std::fabs(h) < kStepFloor) {
        end_failed();
        return false;
      }
    } else {
      s = 3;
    }
    for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
    return true;
  };
  // A predicted point past a pure-component end (both K on the same side of
  // 1): the line ends at that component's saturation point.
  auto past_pure_end = [&]() {
    if (!(X[0] * X[1] > 0.0)) return false;
    const bool first = std::fabs(X[0]) <= std::fabs(X[1]);
    const double yp = y_pure[first ? 0 : 1];
    if (!std::isfinite(yp) || !(yp >= req.y_low && yp <= req.y_high)) {
      end_failed();
      return true;
    }
    line(k + 1, 1) = line(k + 1, 2) = first ? 1.0 : 0.0;
    line(k + 1, 3) = yp;
    line(k + 1, 4) = line(k + 1, 5) = first ? 0.0 : 1.0;
    point_type[k] = LINE_END_PURE;
    n_points = k + 1;
    end_code = LINE_END_PURE;
    return true;
  };
  // Stores the converged point X with compositions x, w; false when a
  // watched point is unstable (the point is then not stored and the line
  // ends at it).
  auto store = [&](const double* x, const double* w, int32_t type, double y_exact = 0.0) {
    const double Y = y_exact > 0.0 ? y_exact : std::exp(X[2]);
    if (req.watch && x[0] > 0.0 && x[1] > 0.0 && w[0] > 0.0 && w[1] > 0.0 &&
        std::fabs(X[0]) + std::fabs(X[1]) > kDistinctPhases &&
        std::fmin(newton_work.curvature1, newton_work.curvature2) < kSpinodalWatch) {
      // A phase at or near its spinodal, far from the other: a third phase
      // forming beside it lies too near it for a trial followed from
      // elsewhere; the stability test of the two phases looks.
      const double t = isothermal ? y_fixed : Y, p = isothermal ? Y : y_fixed;
      double W[2];
      int root = 1;
      if (pair_stability_trial(t, p, x, w, reqph2, W, root)) {
        sighting.third_phase = true;
        sighting.y = Y;
        sighting.trial_root = root;
        for (int i = 0; i < 2; ++i) {
          sighting.x[i] = x[i];
          sighting.w[i] = w[i];
          sighting.trial[i] = W[i];
        }
        n_points = k;
        end_code = LINE_END_THREE_PHASE;
        return false;
      }
    }
    if (req.watch && x[0] > 0.0 && x[1] > 0.0 && w[0] > 0.0 && w[1] > 0.0) {
      double d[2], W[2], lnphi_W[2];
      point_plane(x, d);
      const double t = isothermal ? y_fixed : Y, p = isothermal ? Y : y_fixed;
      const double z_phases[2] = {newton_work.z1, newton_work.z2};
      const int lowest = watch_point(line_watch, t, p, x, w, reqph2, d, z_phases, W, lnphi_W);
      DiagramPhase ph;
      if (lowest >= 0 && evaluate_phase(1, 1, 2, t, p, x, ph)) {
        // The distance again from the plane evaluated at x itself.
        double tm = 0.0;
        for (int i = 0; i < 2; ++i)
          tm += W[i] * (std::log(W[i]) + lnphi_W[i] - std::log(x[i]) - ph.lnphi[static_cast<size_t>(i)]);
        // Near a pure end the trace of the other component, from 1 - K of
        // the first, is known only to the accuracy of ln K (some 1e-12 from
        // the Newton method) over |ln K|, of itself.
        const double rounding = 1e-12 / std::fmax(1e-300, std::fmin(std::fabs(X[0]), std::fabs(X[1])));
        if (tm < -THIRD_PHASE_MARGIN - rounding) {
          sighting.third_phase = true;
          sighting.y = Y;
          sighting.trial_root = line_watch.trials[static_cast<size_t>(lowest)].root;
          for (int i = 0; i < 2; ++i) {
            sighting.x[i] = x[i];
            sighting.w[i] = w[i];
            sighting.trial[i] = W[i];
          }
          n_points = k;
          end_code = LINE_END_THREE_PHASE;
          return false;
        }
      }
    }
    if (k > 0) Xpp = Xp;
    Xp = X;
    dXp = dX;
    x1_last = x[0];
    w1_last = w[0];
    roots_last[0] = newton_work.root1;
    roots_last[1] = newton_work.root2;
    z_ratio_last = newton_work.z2 / newton_work.z1;
    for (int i = 0; i < 2; ++i) {
      lnz_before[i] = lnz_last[i];
      lnz_last[i] = lnz_now[i];
    }
    curvature_last[0] = newton_work.curvature1;
    curvature_last[1] = newton_work.curvature2;
    Yvar = Y;
    ++k;
    line(k, 1) = x[0];
    line(k, 2) = w[0];
    line(k, 3) = Y;
    line(k, 4) = x[1];
    line(k, 5) = w[1];
    point_type[k - 1] = type;
    return true;
  };
  // The point of the line on the bound y_b, solved from the last stored
  // point towards X; false when it cannot be solved there.
  auto solve_on_bound = [&](double y_b) {
    const double target = std::log(y_b);
    const double f = (target - Xp[2]) / (X[2] - Xp[2]);
    if (!(f >= 0.0 && f <= 1.0)) return false;
    std::array<double, 3> Xb{};
    for (int q = 0; q < 3; ++q) Xb[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + f * (X[static_cast<unsigned>(q)] - Xp[static_cast<unsigned>(q)]);
    std::array<double, 3> dXb{};
    bool ok = false;
    int it = 0, fl = 0;
    double zr = 0.0;
    binary_line_newton(y_fixed, mode, reqph2, Xb.data(), 3, target, dXb.data(), ok, it, fl, zr);
    if (!ok || dot2(Xb, Xp) <= 0.0 || std::fmax(std::fabs(Xb[0]), std::fabs(Xb[1])) < kTrivial) return false;
    X = Xb;
    dX = dXb;
    flag = fl;
    return true;
  };

  // The critical point (xc, yc) that ends the line, when it lies in the
  // range; one estimated beyond a bound lies past the line's point on that
  // bound, which is solved from the last stored point and ends the line
  // (never a point beyond the bound); the line stops at its last stored
  // point when that point cannot be solved.
  auto end_critical_in_range = [&](double xc, double yc) {
    if (yc >= req.y_low && yc <= req.y_high) {
      end_critical(xc, yc);
      return;
    }
    const double bound = yc > req.y_high ? req.y_high : req.y_low;
    std::array<double, 3> Xb = Xp, dXb{};
    Xb[2] = std::log(bound);
    bool ok = false;
    int it = 0, fl = 0;
    double zr = 0.0;
    binary_line_newton(y_fixed, mode, reqph2, Xb.data(), 3, Xb[2], dXb.data(), ok, it, fl, zr);
    double x[2], w[2];
    binary_compositions_from_lnk(Xb.data(), x, w);
    if (!ok || dot2(Xb, Xp) <= 0.0 || std::fmax(std::fabs(Xb[0]), std::fabs(Xb[1])) < kTrivial || !proper_pair(x) ||
        !proper_pair(w)) {
      end_failed();
      return;
    }
    X = Xb;
    dX = dXb;
    if (!store(x, w, LINE_END_LIMIT, bound)) return;
    n_points = k;
    end_code = LINE_END_LIMIT;
  };

  while (true) {
    if (++passes >= kPassLimit) {
      end_failed();
      return;
    }
    const std::array<double, 3> predicted = X;
    binary_line_newton(y_fixed, mode, reqph2, X.data(), s, X[static_cast<unsigned>(s - 1)], dX.data(), converged,
                       iterations, flag, z_ratio);
    if (!converged) {
      // Beside the line's critical point (its phases within some 5 % in
      // ln K and alike in density at the last point), where points no longer
      // converge: the line ends at that critical point, estimated from the
      // last point.
      if (k >= 2 && std::fmax(std::fabs(Xp[0]), std::fabs(Xp[1])) < kNearCritical &&
          z_ratio_last < kCriticalZRatio) {
        double xc = 0.0, yc = 0.0;
        critical_end_estimate(s, Xp.data(), dXp.data(), xc, yc);
        if (xc >= 0.0 && xc <= 1.0 && std::isfinite(yc)) {
          end_critical_in_range(xc, yc);
          return;
        }
      }
      if (!retry()) return;
      continue;
    }
    double x[2], w[2];
    binary_compositions_from_lnk(X.data(), x, w);
    // Two phases of one composition (the trivial solution) are no point of
    // the line, nor is a clearly negative mole fraction; a negative one of
    // the size of the convergence test is a zero.
    if (std::fmax(std::fabs(X[0]), std::fabs(X[1])) < kTrivial || !proper_pair(x) || !proper_pair(w)) {
      if (!retry()) return;
      continue;
    }
    if (k > 0 && dot2(X, Xp) < 0.0 && z_ratio < kCriticalZRatio) {
      // The solve went past the critical point, where the two phases are one:
      // it returned a tie line of the line with its phases exchanged (an
      // azeotrope, where ln K changes sign too, joins phases of different
      // densities and the line goes on through it). The
      // line ends at the critical point between: where ln K changes sign
      // along the secant, each phase interpolated towards the other.
      const int c = std::fabs(X[0] - Xp[0]) >= std::fabs(X[1] - Xp[1]) ? 0 : 1;
      const double f = Xp[static_cast<unsigned>(c)] / (Xp[static_cast<unsigned>(c)] - X[static_cast<unsigned>(c)]);
      const double xc = 0.5 * (line(k, 1) + f * (x[0] - line(k, 1)) + line(k, 2) + f * (w[0] - line(k, 2)));
      const double yc = std::exp(Xp[2] + f * (X[2] - Xp[2]));
      if (!(xc >= 0.0 && xc <= 1.0) || !std::isfinite(yc)) {
        end_failed();
        return;
      }
      end_critical_in_range(xc, yc);
      return;
    }
    if (k > 0 && std::fmax(std::fabs(X[0] - Xp[0]), std::fmax(std::fabs(X[1] - Xp[1]), std::fabs(X[2] - Xp[2]))) <
                     kSamePoint) {
      // The solve came back to the last stored point (a retry with a new
      // specified variable along a step that did not change it, as from a
      // pure end, where ln K1 alone moves nothing): keep its new tangent,
      // normalised on the specified variable, and step again from there.
      const double ds = dX[static_cast<unsigned>(s - 1)];
      if (!std::isfinite(ds) || ds == 0.0) {
        end_failed();
        return;
      }
      for (double& v : dX) v /= std::fabs(ds);
      dXp = dX;
      for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
      continue;
    }
    // The solve took the point farther from the predicted one than the step
    // is long: to a second point of the line with the specified value (the
    // line turns within the step, as where a phase above its critical
    // pressure turns from vapour-like to liquid-like), behind the last point
    // or on a branch beyond it. A shorter step follows the line.
    if (k > 0) {
      double off = 0.0, length = 0.0;
      for (int q = 0; q < 3; ++q) {
        off = std::fmax(off, std::fabs(X[static_cast<unsigned>(q)] - predicted[static_cast<unsigned>(q)]));
        length = std::fmax(length, std::fabs(predicted[static_cast<unsigned>(q)] - Xp[static_cast<unsigned>(q)]));
      }
      if (off > length + kSamePoint) {
        if (!retry()) return;
        continue;
      }
    }
    if (k > 0 && std::fmax(std::fabs(x[0] - x1_last), std::fabs(w[0] - w1_last)) > kJump) {
      if (!retry()) return;
      continue;
    }
    // A phase on a root of the other kind than at the last point: the step
    // may have jumped from one branch to another where a root ends, over a
    // three-phase point; shorter steps either find that point or show a
    // change of kind along one branch (as a phase above its critical
    // pressure turns from vapour-like to liquid-like).
    if (k > 0 && (newton_work.root1 != roots_last[0] || newton_work.root2 != roots_last[1]) &&
        std::fabs(h) > kKindStep) {
      if (!retry()) return;
      continue;
    }
    // The density of a phase off the trend of the last two points (ln Z
    // more than kDensityBend from its straight extrapolation over the
    // step): the line bends within the step, as where it passes beside a
    // critical end (its phase 2 turns from one phase into the one that
    // forms, over a stretch of y narrower than the step, where a third phase
    // is stable). Shorter steps follow it, down to the floor of a change of
    // kind.
    lnz_now[0] = std::log(newton_work.p1.Z);
    lnz_now[1] = lnz_now[0] + std::log(z_ratio);
    if (k >= 2 && std::fabs(h) > kKindStep) {
      double before = 0.0, now = 0.0;
      for (int q = 0; q < 3; ++q) {
        const unsigned u = static_cast<unsigned>(q);
        before += (Xp[u] - Xpp[u]) * (Xp[u] - Xpp[u]);
        now += (X[u] - Xp[u]) * (X[u] - Xp[u]);
      }
      const double r = before > 0.0 ? std::sqrt(now / before) : 0.0;
      bool bends = false;
      for (int i = 0; i < 2; ++i)
        bends = bends || !(std::fabs(lnz_now[i] - lnz_last[i] - r * (lnz_last[i] - lnz_before[i])) <= kDensityBend);
      if (bends) {
        if (!retry()) return;
        continue;
      }
    }
    // A phase of two distinct ones nearing its spinodal (its curvature of
    // the Gibbs energy of mixing more than halved within the step and small):
    // the line passes beside a critical end, where a third phase forms over
    // a stretch that may be narrower than the step. Shorter steps sample it,
    // down to the floor of a change of kind.
    const bool distinct = std::fabs(X[0]) + std::fabs(X[1]) > kDistinctPhases;
    if (k > 0 && distinct && std::fabs(h) > kKindStep) {
      const double now[2] = {newton_work.curvature1, newton_work.curvature2};
      bool nearing = false;
      for (int i = 0; i < 2; ++i)
        nearing = nearing || (now[i] < kNearSpinodal && now[i] < 0.5 * curvature_last[i]);
      if (nearing) {
        if (!retry()) return;
        continue;
      }
    }
    if (req.reqph2 > 0 && newton_work.root2 == -1) sighting.phase2_vapour_like = true;
    const double Y = std::exp(X[2]);
    if (!(Y >= req.y_low * (1.0 - 1e-12) && Y <= req.y_high * (1.0 + 1e-12))) {
      // Past a bound of the range: the line ends on it. A start outside the
      // range gives no line.
      if (k == 0) {
        end_code = LINE_END_LIMIT;
        return;
      }
      const double bound = Y > req.y_high ? req.y_high : req.y_low;
      if (!solve_on_bound(bound)) {
        end_failed();
        return;
      }
      binary_compositions_from_lnk(X.data(), x, w);
      if (!proper_pair(x) || !proper_pair(w)) {
        end_failed();
        return;
      }
      if (!store(x, w, LINE_END_LIMIT, bound)) return;
      n_points = k;
      end_code = LINE_END_LIMIT;
      return;
    }
    // The first point of a line from a pure component is that component.
    if (k == 0 && pure_start)
      for (int i = 0; i < 2; ++i) {
        x[i] = x_start[i];
        w[i] = w_start[i];
      }
    if (!store(x, w, flag)) return;
    if (k > npmax - 5) {
      sighting.out_of_room = true;
      end_failed();
      return;
    }
    if (k == 1) {
      s = std::fabs(dX[2]) > std::fmax(std::fabs(dX[0]), std::fabs(dX[1])) ? 3
          : std::fabs(dX[1]) > std::fabs(dX[0])                             ? 2
                                                                            : 1;
      const double scale = std::fabs(dX[static_cast<unsigned>(s - 1)]);
      for (double& v : dX) v /= scale;
      dXp = dX;
      for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
      // A line from a pure end leaves it; one that starts beside a pure end
      // (at a three-phase point there) may reach it in its first step.
      if (!pure_start && past_pure_end()) return;
      continue;
    }
    // The specified variable of the next step: the one changing fastest;
    // ln y only while the line is away from a critical point.
    const int m = std::fmax(std::fabs(X[0]), std::fabs(X[1])) > kNearCritical ? 3 : 2;
    s = 1;
    for (int q = 2; q <= m; ++q)
      if (std::fabs(dX[static_cast<unsigned>(q - 1)]) > std::fabs(dX[static_cast<unsigned>(s - 1)])) s = q;
    const double ds = dX[static_cast<unsigned>(s - 1)];
    for (double& v : dX) v /= ds;
    dXp = dX;
    h = Xp[static_cast<unsigned>(s - 1)] - Xpp[static_cast<unsigned>(s - 1)];
    // Onwards along the line: the tangent taken the way of the last step in
    // all three variables. The last change of the specified variable alone
    // points back where the step passed an extremum of it (the water in a
    // methane-rich phase has a minimum in P), and the line would turn and
    // run back over itself.
    double along = 0.0;
    for (int q = 0; q < 3; ++q)
      along += (Xp[static_cast<unsigned>(q)] - Xpp[static_cast<unsigned>(q)]) * dX[static_cast<unsigned>(q)];
    if (along * h < 0.0) h = -h;
    if (iterations <= 3) h *= 1.25;
    if (std::fabs(h) > smax) h = smax * h / std::fabs(h);
    // Predict, shortening the step while a mole fraction would jump.
    while (true) {
      if (!(std::fabs(h) >= kStepFloor) || !std::isfinite(h)) {
        end_failed();
        return;
      }
      for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
      binary_compositions_from_lnk(X.data(), x, w);
      if (!(std::fabs(x[0] - x1_last) < kJump && std::fabs(w[0] - w1_last) < kJump)) {
        h *= 0.5;
        continue;
      }
      // Both K on one side of 1 where that pure component has no saturation
      // point in the range: the step went past a critical point close to
      // that end, approached from one side; a shorter one reaches it.
      if (X[0] * X[1] > 0.0) {
        const double yp = y_pure[std::fabs(X[0]) <= std::fabs(X[1]) ? 0 : 1];
        if (!std::isfinite(yp) || !(yp >= req.y_low && yp <= req.y_high)) {
          h *= 0.5;
          continue;
        }
      }
      break;
    }
    if (past_pure_end()) return;
    // About to close: a critical point.
    if ((X[0] * Xp[0] + X[1] * Xp[1] < 0.0 || flag >= 1) && z_ratio < kCriticalZRatio) {
      double xc = 0.0, yc = 0.0;
      critical_end_estimate(s, Xp.data(), dX.data(), xc, yc);
      end_critical_in_range(xc, yc);
      return;
    }
  }
}

void binary_line_tracer(int mode, double& T, double& P, double y_limit, int& n_points, numerics::Mat line,
                        int32_t* point_type, const double* x_start, const double* w_start, int reqph2,
                        int start_code, const double* y_pure, int npmax, int& end_code) {
  LineRequest req;
  req.mode = mode;
  if (mode == DIAGRAM_ISOTHERMAL)
    req.y_high = y_limit;
  else
    req.y_low = y_limit;
  req.x_start = x_start;
  req.w_start = w_start;
  req.reqph2 = reqph2;
  req.start_code = start_code;
  req.y_pure = y_pure;
  req.npmax = npmax;
  LineTraceOutcome sighting;
  trace_binary_line(req, T, P, n_points, line, point_type, end_code, sighting);
}

}  // namespace valdrin::diagrams
