// The phase-envelope tracer: the curve in the T-P plane on which a
// liquid-side phase x and a vapour-side phase y coexist, y_i = K_i x_i, with
// the feed z = (1 - beta) x + beta y at a fixed vapour fraction beta; with its
// critical point, temperature and pressure extrema and the crossings of a
// fixed temperature grid (150, 152, .. 748 K) and pressure grid (10, 13, ..
// 907 bar).
//
// Variables X (nc + 3): ln K_1..ln K_nc, ln T [K], ln P [bar], beta. The curve
// is followed by Newton's method with one of X(1..nc+2) specified and a cubic
// in the change s of that variable predicting the next point.
#pragma once

#include <cmath>
#include <cstdint>

namespace valdrin::saturation {

// Traces the envelope of the feed z (nc <= 30 amounts, any positive scale)
// at vapour fraction beta (0: bubble curve, 1: dew curve), starting at
// P_start [bar] on the low-pressure side and heading towards higher
// pressure. Writes at most max_points entries T(k) [K], P(k) [bar], type(k)
// (EnvelopePointType), in trace order: the marked points found between two
// converged points come before the later one. n_points: entries written.
// status: an EnvelopeStatus. beta is written back unchanged.
void envelope_tracer(int nc, double& beta, const double* z, double P_start, int max_points, int& n_points,
                     double* T, double* P, int32_t* type, int& status);

// ---- steps of the tracer ----
// X holds the variables, 0-based: X[i] = ln K_i+1 (i < nc), X[nc] = ln T,
// X[nc + 1] = ln P, X[nc + 2] = beta. They work on the tracer's storage
// envelope_work where the description says so.

// T = exp X[nc], P = exp X[nc + 1], beta = X[nc + 2] and, for each i,
// K_i = exp X[i], x_i = z_i / (beta K_i + 1 - beta), y_i = K_i x_i.
void envelope_phase_compositions(int nc, double& T, double& P, double* x, double* y, const double* z, double& beta,
                                 const double* X, double* K);

// X[j - 1] = the cubic of variable j at s (envelope_cubic_value) for
// j = 1..nc + 2; X[nc + 2] is not touched.
void envelope_predict(int nc, const double* cubic, double* X, double s);

// The first point's temperature by Wilson's K-factors at P_start, from 300 K
// by Newton steps on ln(sum y / sum x) = 0 in T, each at most 20 % of T,
// until a step is within 0.05 K (at most 200 steps). The feed z (unit sum)
// and beta = X[nc + 2] are read; X[0..nc + 1] receives ln K (of the last
// evaluation), ln T and ln P_start. Uses the critical data tc, pc, omega of
// envelope_work and leaves the K-factors and dK/dT of the last evaluation in
// its K and dKdT. False when the search does not settle or gives values that
// are not finite (X is then not to be used).
bool envelope_wilson_start(int nc, const double* z, double* X, double P_start);

// The Newton step of the (nc + 2) system J dX = F (J with leading dimension
// ENVELOPE_LD, factorised in place with the pivots of envelope_work): F
// receives the step and X = X - dX; measure = sqrt(|F|^2 |dX|^2), F as it
// came. When measure <= tol, dXdS receives the solution of J dXdS = e_nc+2,
// the derivative of X with respect to the specified value. False, with X
// unchanged, when J is singular or the step is not finite, and false when the
// measure is not finite.
bool envelope_newton_step(int nc, double* F, double* dXdS, double* X, double* J, double& measure, double tol);

// a when |a| <= b, otherwise b with the sign of a.
inline double envelope_clamp(double a, double b) { return std::fabs(a) <= b ? a : (a < 0.0 ? -b : b); }

// The variables Xc (nc + 2) at the critical point on the stretch across it
// that envelope_marked_points found (ln K_d changing sign; the cubics in
// ln K_d, the previous ln K_d and the phase requests of the two converged
// points in envelope_work): the polynomial in ln K_d through the converged
// points at least 0.1 from ln K_d = 0 (values and slopes) and up to four
// points solved with ln K_d held 0.05 or more from zero on either side (their
// values), at ln K_d = 0. False when it cannot be placed that way (too few
// points converge, or the ln K there do not all vanish together). The
// variables of envelope_work are left as they were; its other work arrays
// are used.
bool envelope_critical_point(int nc, double* Xc);

// The point of the trace with X(held) (1-based) at its value in X (nc + 2
// variables, the start): Newton's method on the phase requests req_l and
// req_v (1 liquid, -1 vapour), each step accepted as the tracer accepts its
// steps. X receives the point and dXdS its derivatives with respect to
// X(held). False, with X as it came, when it does not converge to two
// phases. The tracer's variables are left as they were; its other work
// arrays are used.
bool envelope_solve_point(int nc, int held, int req_l, int req_v, double* X, double* dXdS);

// One Newton step of the trace from X (nc + 2 variables) with X(held) kept:
// dX receives the step (X - dX lies nearer the curve, with X(held) as it
// was). False where a side cannot be evaluated or the step is not finite.
// As envelope_solve_point for the work storage.
bool envelope_newton_offset(int nc, int held, int req_l, int req_v, const double* X, double* dX);

// The critical point of the feed z (nc amounts, any positive scale) by the
// model's critical conditions (the Hessian of A/(RT) in the amounts at T and
// V singular, the cubic form along its null direction zero), by Newton's
// method in T and ln V from T [K] and P [bar] on entry (the volume of the
// feed there on its root of lower Gibbs energy); T and P receive it. False,
// with T and P as they came, where the steps do not settle within 30
// iterations or the model cannot be evaluated.
bool envelope_critical_conditions(int nc, const double* z, double& T, double& P);

// After each converged point: turns the converged point (X, dXdS = dX/dS
// for the value S of the variable that was specified) and the previous one
// (held in cubic) into the cubic that predicts the next point, chooses the
// variable held for the next point (envelope_next_held; its index in held,
// which holds the one held for this point on entry),
// sets step to the change of that variable over the last step (possibly
// reduced), and appends the marked points between the two points to the
// trace (entries that do not fit are dropped); a critical point is placed by
// envelope_critical_point, or on the cubics in ln K_d where that fails. The
// marked points are found on cubics through both points in the variable
// that moves at both (the variable held next can have hardly moved at the
// previous point) and then placed on the curve: each extremum solved where
// the slope of its variable along the curve vanishes, each grid crossing
// solved where those cubics may lie off the curve at it by more than a
// tenth of 0.05 K or 0.2 % (near the critical point, on the polynomial
// through the points solved beside it and the model's critical point); an
// entry that cannot be placed is not written. cubic: C1..C4 of variable j at
// cubic[4 (j-1) .. 4 (j-1) + 3], X_j(s) = C1 + C2 s + C3 s^2 + C4 s^3 with
// s = 0 at the converged point; all zero before the first point. grid_p and
// grid_t: the grids' ln P and ln T values, increasing. dXdS is scratch
// afterwards.
void envelope_marked_points(int& held, int nc, const double* X, double* dXdS, double* cubic, double& step,
                             int n_grid_p, const double* grid_p, int n_grid_t, const double* grid_t, int max_points,
                             int& n_points, int32_t* type, double* T, double* P);

// The variable to hold for the next point (1..nc+2) at a converged point
// with the variables X and dXdS = dX/dS for the value S of the variable
// held for it (held): the first with the largest |dXdS|, ln T and
// ln P counted double. cubic holds the previous point, if any (all zero
// before the first point): its value of each variable j at coefficient
// previous_at (1..3) of j, its slope in the variable held for this
// point at the next. Where the fastest variable turned on the stretch
// between the two points (its change between them is not along its slope at
// both, taken the way the held variable went), the fastest of the
// variables that did not turn is taken instead. bend: the step between the
// points crossed a sharp bend of the curve: the fastest variable turned, or
// at the previous point it moved at less than a tenth of the fastest motion
// there (weighted as above). False without a previous point.
int envelope_next_held(int held, int nc, const double* X, const double* dXdS, const double* cubic,
                            int previous_at, bool& bend);

// Value and slope of the cubic of variable j (1-based) at s.
void envelope_cubic_value(int j, double s, const double* cubic, double& value, double& slope);

// The smallest pivot of the LDL' factor of the scaled Hessian of the Gibbs
// energy of the phase x (mole fractions), I + sqrt(x_i x_j) dn_ij over the
// components with an amount, dn the n_T-scaled composition derivatives of
// ln phi (nc x nc): positive where the phase is stable against phases near
// it, at most 0 on or inside its limit of stability; the first pivot that is
// not positive (-1 for NaN). Uses the check storage of envelope_work.
double envelope_smallest_pivot(int nc, const double* x, const double* dn);

// A converged point whose ln f of the two phases, evaluated at it, part by
// more than this is none: where the Jacobian of the trace grows without
// bound (a root of a phase about to end), steps too short to move the point
// pass the tracer's test of convergence (the product of the residual and
// the step) with its ln f 1e-5 apart. A point that converges leaves them
// within some 1e-9.
inline constexpr double ENVELOPE_SETTLED_FUGACITIES = 1e-7;

// What the check of a converged point found.
enum EnvelopePointCheck {
  ENVELOPE_POINT_ON = 0,        // nothing against the point
  ENVELOPE_POINT_SPLITS = 1,    // the feed splits into a vapour and a liquid there
  ENVELOPE_POINT_UNSETTLED = 2, // its fugacities, evaluated at it, part by more than 1e-7
};

// The check of the converged point of a trace of beta 0 (feed_x: the feed
// is the liquid side x) or 1 (the feed is the vapour side y) at T [K] and P
// [bar], the tracer's variables and the last evaluation of both sides in
// envelope_work. feed_root and incipient_root: the kinds of the roots the
// two were traced on (1 liquid, -1 vapour).
// At depth ENVELOPE_CHECK_FULL, and where the last Newton step began from a
// residual above 1e-6, both phases are evaluated at the point on those
// roots, and their fugacities must agree to 1e-7 (ENVELOPE_POINT_UNSETTLED).
// Then the stability test of the point's two phases on those roots, with
// the test's list of trials and, at depth ENVELOPE_CHECK_FULL, the general
// trials that every stability test runs: ENVELOPE_POINT_SPLITS where a
// trial other than the two phases lies below their plane by more than the
// threshold of code -15 and splits the feed into a vapour and a liquid.
// Beside a feed that is clearly the liquid of its point (at least half
// again as dense as its incipient phase, in moles and, where every
// component has a molar mass, by mass) a trial on the vapour's side of both
// means of the two phases does, its Z above the mean of their Z and its
// mass density below the mean of their mass densities (the others are
// second liquids, which leave a liquid feed as the trace runs on); beside
// any other feed (vapour-like, or near its critical point) every trial
// does.
enum EnvelopeCheckDepth {
  ENVELOPE_CHECK_LIST = 0,  // the test's list of trials
  ENVELOPE_CHECK_FULL = 1,  // and the general trials
};
int envelope_point_check(int nc, double T, double P, bool feed_x, int feed_root, int incipient_root, int depth,
                         double residual);

// Orders the first n entries by decreasing |s| (the later entry first among
// equal values), each type moving with its s (and, where given, the ln T and
// ln P of the entry and the grid variable of a crossing).
void envelope_sort_marks(int n, double* mark_s, int32_t* mark_type, double* lnt = nullptr,
                           double* lnp = nullptr, int32_t* grid = nullptr);

}  // namespace valdrin::saturation
