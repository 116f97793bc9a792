// Ternary phase diagrams at fixed temperature and pressure: the shared types
// (tie lines, three-phase triangles, the result set of a diagram), the
// tie-line region tracer, the three-phase equilibrium solver and the
// trial-phase tangent-plane minimisation that the tracer uses as its
// stability check.
//
// Every routine works on a package of exactly three components. T in K,
// P in bar; compositions are mole fractions in package order. Every
// evaluation goes through the fugacity dispatch; a state that cannot be
// evaluated counts as a failed step of the routine that asked for it, never
// as a result.
#pragma once

#include <array>
#include <cstdint>

namespace valdrin::diagrams {

// ---- shared types ----

// One tie line: the compositions of its two coexisting phases. Coordinate
// k = 1..3 of a tie line is left_point(k), k = 4..6 is right_point(k - 3).
// A tie line whose two points are equal marks a plait point.
struct TieLine {
  double left_point[3] = {0.0, 0.0, 0.0};
  double right_point[3] = {0.0, 0.0, 0.0};
};

// One three-phase triangle: its three vertices and, for the side opposite
// vertex s, side_trace[s - 1]: 0 when no tie-line region is to be traced
// from that side, +k or -k (k = 1..6) when the region bordering it is to be
// traced with tie-line coordinate k as first continuation variable,
// increasing (+) or decreasing (-).
struct ThreePhaseRegion {
  double vertex1[3] = {0.0, 0.0, 0.0};
  double vertex2[3] = {0.0, 0.0, 0.0};
  double vertex3[3] = {0.0, 0.0, 0.0};
  int32_t side_trace[3] = {0, 0, 0};
};

// How a traced tie-line region ended (the end argument of the tracer).
enum TieLineRegionEnd : int32_t {
  REGION_END_PLAIT = 0,        // closed at a plait point; the last tie line is (p, p)
  REGION_END_EDGE = 1,         // reached a binary edge; the last tie line has one component exactly 0 in both points
  REGION_END_THREE_PHASE = 2,  // ran into a three-phase triangle; the last tie line is its side, third_phase its
                               // third vertex
  REGION_END_FAILED = 3,       // the step collapsed (also by halvings after failed three-phase solves), or the
                               // trace filled its buffer; the last tie line is the last converged one kept
};

// Outcome of trial_tm_minimise.
enum TrialOutcome : int32_t {
  TRIAL_NOT_CONVERGED = 0,   // the second stage used its iterations (or an evaluation failed) without converging
  TRIAL_NEGATIVE_FOUND = 1,  // mode 0 only: a negative tangent-plane distance was met before convergence
  TRIAL_CONVERGED = 2,       // residual (first stage) or gradient (second stage) below 1e-6
};

// Status of ternary_three_phase_solve.
enum ThreePhaseSolveStatus : int32_t {
  THREE_PHASE_SOLVED = 0,      // three distinct phases in equilibrium
  THREE_PHASE_DIVERGED = 1,    // the step grew too much, two phases coincide, or an evaluation or solve failed
  THREE_PHASE_TOO_MANY = 2,    // more than seven updates needed
  THREE_PHASE_NOT_POSITIVE = 3,  // a mole fraction not positive
};

// Capacities of the ternary storage.
inline constexpr int TERNARY_TRACE_CAPACITY = 100;      // tie lines of one traced region
inline constexpr int TERNARY_TIELINE_CAPACITY = 200;    // tie lines of one diagram
inline constexpr int TERNARY_INDEX_CAPACITY = 10;       // region index entries (so at most 9 regions)
inline constexpr int TERNARY_TRIANGLE_CAPACITY = 10;    // three-phase triangles of one diagram

// The result set of one ternary diagram. ternary_tieline_index(1) = 1;
// region r (1-based) holds tie lines index(r) .. index(r + 1) - 1.
struct TernaryDiagram {
  int32_t ternary_three_phase_count = 0;
  std::array<ThreePhaseRegion, TERNARY_TRIANGLE_CAPACITY> ternary_three_phase_regions{};
  int32_t ternary_tieline_region_count = 0;
  std::array<int32_t, TERNARY_INDEX_CAPACITY> ternary_tieline_index{};
  std::array<TieLine, TERNARY_TIELINE_CAPACITY> ternary_tielines{};
};

// The buffer into which the tracer writes the tie lines of one region.
inline std::array<TieLine, TERNARY_TRACE_CAPACITY> ternary_trace_buffer{};

// ---- trial-phase tangent-plane minimisation ----

// Decides whether a reference phase with d_i = ln x_i + ln phi_i(x) is
// stable against the trial phase of mole numbers W (n entries, n = the
// package's count, at most 15) by minimising the modified tangent-plane
// distance tm(W) = 1 + sum W_i (ln W_i + ln phi_i(W) - d_i - 1): successive
// substitution with acceleration, then a trust-region Newton method in
// alpha_i = 2 sqrt(W_i). mode 0 stops as soon as a negative distance is
// met; any other mode minimises to convergence. outcome: a TrialOutcome;
// unstable = 1 when the trial converged with tm below -1e-6 or (mode 0) a
// negative distance was found. On return W holds the trial phase at which
// tm was evaluated.
void trial_tm_minimise(int n, int mode, int& outcome, int& unstable, double T, double P, double* W, const double* d,
                       double& tm);

// ---- three-phase equilibrium ----

// Newton's method on the nine mole fractions of three coexisting phases at
// T, P from the start values z1, z2, z3 (z3 need not sum to one). status: a
// ThreePhaseSolveStatus; the compositions are results only on status 0.
void ternary_three_phase_solve(double T, double P, double* z1, double* z2, double* z3, int& status);

// ---- tie-line region tracer ----

// Follows one two-phase region by continuation along its tie lines from the
// tie line start. start_code 0: the continuation variable and direction are
// chosen from start; +k or -k (k = 1..6): continue with tie-line coordinate
// k, increasing (+) or decreasing (-). Writes the tie lines of the region in
// trace order to buffer[0 .. count - 1] (buffer holds
// TERNARY_TRACE_CAPACITY entries; the trace never writes more) and how the
// region ended to end (a TieLineRegionEnd). third_phase (three entries) is
// written only for REGION_END_THREE_PHASE. A null buffer or third_phase, a
// start code outside -6..6, T or P not finite and positive, a start tie line
// that is not finite, or a package without three components end the call
// with REGION_END_FAILED and count 0. Every tie line reported converged to
// equal fugacities, and none that the tracer's test of a third phase found
// unstable is kept: such a tie line lies inside a three-phase triangle, and
// the region ends at the triangle's side or, when the three phases cannot be
// solved, at the tie line before it. A step over which an end of the tie
// lines changes its kind of root (a jump from one branch to another over a
// triangle narrower than the step) is shortened, and a tie line landed on an
// edge with a third phase below it is not kept, so that the trace meets
// such a triangle. A trace that fails keeps the tie lines
// converged before it, and one that would exceed the buffer ends with
// REGION_END_FAILED and a full buffer.
void tieline_region_tracer(double T, double P, const TieLine& start, int start_code, TieLine* buffer, int& end,
                           int& count, double* third_phase);

// The tracer's state back to its value at load.
void reset_ternary_tracer_state();

// Squared Euclidean distance of two compositions of three components.
inline double squared_distance3(const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}

}  // namespace valdrin::diagrams
