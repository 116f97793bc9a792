// The binary phase diagram: pure-component saturation points, the line
// tracer and its Newton solve, the vapour-liquid start points, the
// liquid-liquid split and the search for the three-phase point along the
// liquid-liquid line, the three-phase point, the azeotrope and the driver.
//
// Every routine works on a binary (n_components 2). T in K, P in bar; the
// mode is a DiagramMode (1: T fixed and P solved for; any other value: P
// fixed and T solved for); y is the variable solved for. Compositions are
// mole fractions, a two-entry composition holding component 1 and
// component 2. Every evaluation goes through the fugacity dispatch; a state
// that cannot be evaluated counts as a failed step of the routine that asked
// for it, never as a result.
#pragma once

#include <cstdint>

#include "numerics/array_view.hpp"

namespace valdrin::diagrams {

// ---- pure components ----

// Status of pure_saturation_point.
enum PureSaturationStatus : int32_t {
  PURE_SATURATION_OK = 0,
  PURE_SATURATION_ONE_ROOT = 1,       // the liquid and vapour roots coincide (supercritical)
  PURE_SATURATION_NOT_CONVERGED = 2,  // no convergence within the pass limit, or a failed evaluation
};

// Saturation pressure (mode 1, at T) or temperature (at P) of pure
// component i (1 or 2) by Newton's method from the value in P or T.
// ln_alpha_end: ln(K1/K2) at that pure end, K_j = phi_j(liquid)/phi_j(vapour),
// when status is 0; 0 otherwise. On failure the variable solved for holds the
// last iterate.
void pure_saturation_point(double& T, double& P, int i, int mode, int& status, double& ln_alpha_end);

// ---- line tracer ----

// One point of a two-phase line of the binary with the specified variable
// X(spec_index) = spec_value; X = (ln K1, ln K2, ln y), K_i = w_i/x_i with
// x phase 1 (liquid root) and w phase 2 (root request reqph2). y_fixed is
// the fixed T (mode 1) or P. On success converged is true, X holds the
// point, dXdS its sensitivity to spec_value, instability 0..3 (1: phase 1
// inside its spinodal, +2: phase 2). z_ratio: Z(phase 2)/Z(phase 1) at the
// last evaluated iterate (written on success and at the iteration limit).
void binary_line_newton(double y_fixed, int mode, int reqph2, double* X, int spec_index, double spec_value,
                        double* dXdS, bool& converged, int& iterations, int& instability, double& z_ratio);

// Traces one line from the start point x_start (phase 1) and w_start
// (phase 2), each the mole fractions of component 1 and component 2 (a
// trace of component 2 in a nearly pure phase given in its own right), at
// the T, P given, into rows 1..n_points of line (LINE_COLUMNS columns: x1,
// w1, y, x2, w2) with their LinePointType in point_type. start_code
// chooses the specified variable and the direction of the first step (1:
// x1 increasing, 2: x1 decreasing, 3 or 5: y increasing, 4 and any other
// value: y decreasing). y_limit: in mode 1 the line ends on that P
// (upward), otherwise on that T (downward), its last point solved there.
// y_pure: y of the pure-component saturation points (NaN for a component
// without one). At most max(1, npmax - 4) rows are written. end_code: how
// the line ended (a LinePointType); n_points is 0 when not even the first
// point converged. T or P, whichever is y, holds the y of the last stored
// point. The points are not tested for a third phase (trace_binary_line,
// binary_trace.hpp, does that for the diagram).
void binary_line_tracer(int mode, double& T, double& P, double y_limit, int& n_points, numerics::Mat line,
                        int32_t* point_type, const double* x_start, const double* w_start, int reqph2,
                        int start_code, const double* y_pure, int npmax, int& end_code);

// ---- vapour-liquid start points ----

// Start point of a vapour-liquid line of the isothermal diagram: the
// saturation pressure of the chosen pure component (pure_select 1, 2, or 3
// for the one of lower pressure, component 2 on a tie), or, when that is
// below 0.001 bar, an approximate bubble point of a mixture at 0.001 bar.
// status 0; 1 when the pressure iteration did not settle or an evaluation
// failed (P then holds the last iterate).
void binary_vle_start_pressure(double T, double& P, double p_sat1, double p_sat2, int pure_select, double& x_start,
                               double& w_start, int& status);
// The same for the isobaric diagram: the saturation temperature of the
// chosen pure component (3: the one of higher temperature, component 2 on a
// tie); x_start is 1 or 0.
void binary_vle_start_temperature(double& T, double P, double t_sat1, double t_sat2, int pure_select,
                                  double& x_start, int& status);

// ---- liquid-liquid split and three-phase search ----

// Two coexisting liquids at T, P from the pure components. status 0 split
// found, 1 none, 2 the liquids merged.
void binary_liquid_liquid_split(double T, double P, double* x_first, double* x_second, int& status);

// Tangent-plane test of a liquid with reference potentials d (ln x_i +
// ln phi_i) against a vapour trial; y receives the trial amounts. status 0
// converged (tm its tangent-plane distance), 1 an amount not positive, 2 no
// convergence or a failed evaluation (tm 0).
void vapour_stability_test(double T, double P, double* y, const double* d, int& status, double& tm);

// Follows the liquid-liquid line from the split (x_first, x_second) at T, P
// towards target (mode 1: P falling to target; else T rising to target)
// until the second liquid is unstable against a vapour. status 0 vapour
// found (y its trial amounts), 1 target passed or step too small, 2 the
// liquids are about to become alike, 4 pass limit. The compositions and
// T or P hold the last converged point.
void binary_three_phase_search(int mode, int& status, double& T, double& P, double target, double* x_second,
                               double* x_first, double* y);

// ---- three-phase point ----

// Solves three phases xa, xb, xc with equal fugacities at one T and P
// (mode 1: P solved for at T; else T at P) by Newton's method from the
// compositions given. status 0 found (flags: per phase +1 when the
// equilibrium of the other two is the stable one at larger y, -1 at
// smaller y), 1 two phases merged, no convergence or a failed evaluation,
// 2 a step too large, 3 a negative mole fraction. stagnation_switch
// (optional) = 1 also accepts a slowly converging iteration.
void binary_three_phase_point(double& T, double& P, double* xa, double* xb, double* xc, int mode, int& status,
                              int32_t* flags, const int32_t* stagnation_switch = nullptr);
// The side flags of a solved three-phase point; false when an evaluation or
// a solve failed.
bool three_phase_point_classify(int mode, double T, double P, const double* xa, const double* xb, const double* xc,
                                int32_t* flags);

// ---- azeotrope ----

// Status of binary_azeotrope_point.
enum AzeotropeStatus : int32_t {
  AZEOTROPE_OK = 0,
  AZEOTROPE_ONE_ROOT = 1,       // the liquid and vapour roots coincide
  AZEOTROPE_OUT_OF_RANGE = 2,   // x left (0, 1), or P not positive
  AZEOTROPE_NOT_CONVERGED = 3,  // no convergence within the iteration limit, or a failed evaluation
};

// The azeotrope (liquid and vapour of one composition x) at T (mode 1, P
// solved for) or at P (T solved for), from the start values given.
void binary_azeotrope_point(double& T, double& P, int mode, int& status, double& x);

// ---- the diagram ----

// The T-x-y (selector 1, P fixed) or P-x-y (selector 2, T fixed) diagram of
// the binary. Outputs, npmax (1..BINARY_MAX_POINTS) entries per array:
// the first vapour-liquid line (n_vle1, x1, w1, y1), the liquid-liquid line
// (n_lle, xl, wl, yl), the second vapour-liquid line (n_vle2, x2, w2, y2);
// x3, y3, w3 the three-phase point (x3 the smallest and w3 the largest mole
// fraction of component 1 among its phases, x3 = 0 when there is none);
// NSCRIT: +1 when component 1 has a saturation point at the fixed T or P,
// +2 when component 2 has one; IRES: a BinaryDiagramStatus, or 1..3 when a
// vapour-liquid line has an azeotrope and its solve failed. The mole fractions of component 2 of every point
// and of the three-phase point are left in binary_line_x2, binary_line_w2
// and binary_three_phase_compositions. T or P (the one not fixed) is a work variable.
// The caller checks the package and npmax. Where lines start and how they
// end: binary_diagram.cpp and the exports' description.
void binary_diagram(int selector, double& T, double& P, int& n_vle1, double* x1, double* w1, double* y1, int& n_lle,
                    double* xl, double* wl, double* yl, int& n_vle2, double* x2, double* w2, double* y2, double& x3,
                    double& y3, double& w3, int& NSCRIT, int& IRES, double smax, int npmax);

}  // namespace valdrin::diagrams
