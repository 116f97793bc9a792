// One line of the binary diagram traced with the end rules of the diagram:
// a line ends at a pure component, at its critical point (where its two
// phases become one, never past it), on the bounds of the diagram's range
// (the last point solved on the bound), or, when its points are watched, at
// the first point below whose tangent plane a third phase lies.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "diagrams_state.hpp"
#include "numerics/array_view.hpp"

namespace valdrin::diagrams {

// What one trace is asked to do. y is P (isothermal mode) or T.
struct LineRequest {
  int mode = DIAGRAM_ISOTHERMAL;
  // The range of y: a line that reaches a bound ends on it.
  double y_low = 0.0;
  double y_high = std::numeric_limits<double>::infinity();
  // Start phases, the mole fractions of component 1 and of component 2.
  const double* x_start = nullptr;
  const double* w_start = nullptr;
  int reqph2 = -1;      // root request of phase 2 (-1 vapour, 1 liquid); phase 1 is a liquid
  int start_code = 1;   // as binary_line_tracer
  const double* y_pure = nullptr;  // y of the pure-component saturation points (NaN: none)
  int npmax = 1;
  // Test every point for a third phase below the plane of its two phases.
  bool watch = false;
};

// What a trace found besides its points: the first watched point found
// unstable (its two phases, y, and the third phase, mole fractions, that lies
// below their tangent plane), or that the line stopped at the room of its
// store before it reached an end.
struct LineTraceOutcome {
  bool third_phase = false;
  double y = 0.0;
  double x[2] = {0.0, 0.0}, w[2] = {0.0, 0.0}, trial[2] = {0.0, 0.0};
  int trial_root = 1;  // the root request on which the third phase was found
  bool out_of_room = false;
  // A liquid asked for as phase 2 had no liquid root at a stored point: the
  // dispatch gave its vapour root (a vapour-like phase above its critical
  // pressure).
  bool phase2_vapour_like = false;
};

// Traces one line into rows 1..n_points of line (LINE_COLUMNS columns)
// with the LinePointType of each point. end_code tells how it ended;
// LINE_END_THREE_PHASE when a watched point was found unstable: that point
// is not stored and sighting describes it. T or P (whichever is y) holds
// the y of the last stored point.
void trace_binary_line(const LineRequest& req, double& T, double& P, int& n_points, numerics::Mat line,
                       int32_t* point_type, int& end_code, LineTraceOutcome& sighting);

// The mole fractions of a binary trial phase from u = ln(z1/z2), exact for a
// trace of either component.
inline void trial_fractions(double u, double* z) {
  z[0] = 1.0 / (1.0 + std::exp(-u));
  z[1] = 1.0 / (1.0 + std::exp(u));
}

// One step of a trial phase of the binary towards a stationary point of its
// tangent-plane distance D from the plane d_i = ln f_i, at composition
// u = ln(z1/z2) on the root request root: successive substitution, or, when
// newton is set (by the step before: the trial near a stationary point away
// from the pure ends, where substitution is slow), Newton's method. D and
// ln phi at u are returned, u moves, newton tells the next step and
// last_substitution (in/out, 0 at the first step) the size of substitution's
// step. u moves by step (the step taken as computed) cut to at most
// max_step. Z (optional) receives the
// trial's compressibility factor at u. False when the trial cannot be
// evaluated.
bool trial_newton_step(double T, double P, int root, const double* d, double& u, double& D, double* lnphi,
                       double& step, bool& newton, double& last_substitution, double max_step, double* Z = nullptr);

// A trial as near a phase of the line as this (the sum over both mole
// fractions of |ln(z_i/x_i)|) lies in that phase's basin: it is no third
// phase (below the plane there only where the phase is about to split).
inline constexpr double NEAR_LINE_PHASE = 5e-2;
inline bool near_line_phase(const double* z, const double* x) {
  return std::fabs(std::log(z[0] / x[0])) + std::fabs(std::log(z[1] / x[1])) < NEAR_LINE_PHASE;
}

// A point of a line counts as unstable when a third phase lies this far
// below the plane of its two phases (the tangent-plane distance per mole of
// the trial): far above the rounding of a converged point and the
// differences of one root reached by the searches of two root requests.
inline constexpr double THIRD_PHASE_MARGIN = 1e-7;

// The stability test of a line's two phases x (a liquid) and w (on the root
// request reqph2) at T, P with the flash's options and general trials: true
// when it finds a trial below their plane, whose mole fractions it writes
// to W and the root request it lies on (that of the root nearer its
// compressibility factor) to root.
bool pair_stability_trial(double T, double P, const double* x, const double* w, int reqph2, double* W, int& root);

// A point of a line: X = (ln K1, ln K2, ln y), K_i = w_i / x_i.
using LineX = std::array<double, 3>;

// The index (1..3) of the variable of X that changes most from a to b.
int widest_change(const LineX& a, const LineX& b);

// X of a stored point k of a line (its own columns for both mole fractions).
LineX stored_point(numerics::Mat line, int k);

// The tangent-plane distance of the third phase from the plane of the line
// at X: the line's point is solved there (Newton with the fastest-changing
// variable of the step fixed), the trial W (amounts, in/out, on the root
// request trial_root) taken to its stationary point, and its tangent-plane
// distance there returned: negative when the third phase lies below the
// plane. NaN when the point or the trial fails, or the trial settles on one
// of the line's phases. X receives the solved point.
double third_phase_distance(int mode, double y_fixed, int reqph2, LineX& X, int spec_index, int trial_root,
                            double* W);

// A third phase below the plane of the line at X (solved with ln y fixed):
// the trial W (on the root request trial_root) taken to its stationary
// point, and where that is not below, the lowest trial of the stability
// test of the line's two phases: its distance, its mole fractions in W and
// its root in trial_root. When none lies below, the distance of the trial W
// at its stationary point (above the plane), or NaN where it has none off
// the line's phases. Without confirm_stable the stability test runs only
// where the trial has no such stationary point (a question of which side of
// a known three-phase point, whose third phase the trial is).
double lowest_third_phase(int mode, double y_fixed, int reqph2, LineX& X, int& trial_root, double* W,
                          bool confirm_stable = true);

// The three-phase point on a line between Xa, where its two phases are
// stable (distance fa above 0, or NaN where the third phase has no
// stationary point), and Xb, where the third phase W (amounts, a start)
// lies below their plane (fb below 0): the point of the line at which that
// phase's distance is 0, by regula falsi along the segment (bisection while
// the stable end has no distance). On success X3 holds the line's point
// there and W the third phase (mole fractions).
bool three_phase_on_segment(int mode, double y_fixed, int reqph2, const LineX& Xa, double fa, const LineX& Xb,
                            double fb, int trial_root, double* W, LineX& X3);

// Whether the three phases p of a three-phase point at y (the vapour, on
// the vapour root, p[vapour], the others on the liquid root) are an
// equilibrium: equal ln f of both components in all three, and no phase
// below their plane by the stability test of the three (the flash's options
// and general trials).
bool three_phase_equilibrium(int mode, double y_fixed, double y, const double (*p)[2], int vapour);

// The three-phase point from the start y and phases p (mole fractions, in
// out), each on its own root request roots[k], by Newton's method on equal
// ln f in all three: true when it converges (y and p then the point; the
// caller checks that the phases are three and an equilibrium).
bool solve_three_phase(int mode, double y_fixed, double& y, double (*p)[2], const int* roots);

// The three-phase point on a line between Xa, where its two phases are
// stable, and Xb, where a third phase lies below their plane, found by
// bisection on the stability test of the line's phases and solved from the
// last stable point and the trial of the first unstable one
// (solve_three_phase): y and the phases (the line's liquid, its phase 2,
// the third) in p. False when it fails.
bool three_phase_by_stability(int mode, double y_fixed, int reqph2, const LineX& Xa, const LineX& Xb, double& y,
                              double (*p)[2]);

// Whether the pair of phases p, q of a three-phase point at y3 is the stable
// equilibrium above y3 (the third phase r lies above their plane there):
// +1, -1 below, 0 when it cannot be told. reqph2: the root request of q.
int pair_stable_side(int mode, double y_fixed, double y3, const double* p, const double* q, int reqph2,
                     const double* r);

}  // namespace valdrin::diagrams
