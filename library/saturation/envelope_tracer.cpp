#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "envelope.hpp"
#include "feed_stability.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/lu_factor_ld.hpp"
#include "saturation_codes.hpp"
#include "saturation_options.hpp"
#include "saturation_solvers.hpp"
#include "wilson_start.hpp"

namespace valdrin::saturation {

namespace {

constexpr int LD = ENVELOPE_LD;
constexpr double NEWTON_TOL = 1e-12;
constexpr double MAX_PRESSURE = 2000.0;
// A step halved below this fraction of the step limit ends the trace.
constexpr double SHORTEST_STEP = 1e-4;
// A phase whose scaled Hessian has a pivot below -CONVEX_PIVOT lies inside
// its limit of stability: an incipient phase there (past a cusp of the
// curve) is no phase of its own. The margin covers the rounding of the
// derivatives, which come from the evaluation one Newton step before the
// converged point.
constexpr double CONVEX_PIVOT = 1e-9;
// Halvings of the step over which the trace leaves the stable envelope.
constexpr int EXIT_BISECTIONS = 8;
// Every converged point has the stability test of its phases. The test
// runs the general trials beside its list at the first point, at every
// SCREEN_EVERY-th after it, at the first point past a critical point (and
// at the one before it, where it did not), and at the point that ends the
// trace; in between, its list alone. A split that the test finds sends the
// trace back over the points before it, each tested with the general
// trials, to the last on the stable envelope. The points kept for that are
// the last ENVELOPE_KEPT_POINTS, which reach back to the last point with
// the general trials: no point the trace writes is left without them before
// the trace ends.
constexpr int SCREEN_EVERY = ENVELOPE_KEPT_POINTS;
// Bound on the first-temperature search: each step moves T by at most 20 %,
// so this reaches any temperature from 300 K and still leaves room to settle.
constexpr int FIRST_TEMPERATURE_STEPS = 200;
// The first-point passes go on while the largest ln K residual is above this
// and falling.
constexpr double K_SETTLED = 0.1;
// The critical point of a step across it is the polynomial in ln K_d
// through points of the stretch, at ln K_d = 0. Near the critical point the
// Jacobian is nearly singular: within about 0.05 of ln K_d = 0 the values
// of a converged point can be off by parts in a thousand, and within about
// 0.1 its slopes by a few per cent. So a converged point is a node, with its
// values and slopes, only where its ln K_d is at least CRITICAL_END from
// zero, and points are solved on the stretch (their values a node each), no
// nearer to zero than CRITICAL_NEAREST: on the side of a converged point
// that is a node, at CRITICAL_FRACTION of the ln K_d of the node nearest to
// zero; on the other side at CRITICAL_NEAREST and then CRITICAL_END. The
// sides take turns until the term a point adds at ln K_d = 0 is within
// CRITICAL_TOLERANCE in ln T and ln P, or no side has a place left, at most
// CRITICAL_POINTS points; one that does not converge is tried again halfway
// back towards its side's nearest node, at most CRITICAL_RETRIES times in
// all.
constexpr double CRITICAL_END = 0.1;
constexpr double CRITICAL_NEAREST = 0.05;
constexpr double CRITICAL_FRACTION = 0.25;
constexpr double CRITICAL_TOLERANCE = 1e-4;
constexpr int CRITICAL_POINTS = 4;
constexpr int CRITICAL_RETRIES = 3;
// Newton iterations of such a point.
constexpr int CRITICAL_ITERATIONS = 8;
// Evaluations that settle a converged point whose fugacities part (settle).
constexpr int SETTLE_ITERATIONS = 4;
// A kept point that cannot be evaluated again is judged at the point of the
// curve this far beside it (in its held variable).
constexpr double BESIDE = 1e-7;

// T, P, x, y and K of the current variables.
void phase_compositions(int nc, double& T, double& P) {
  EnvelopeWork& w = envelope_work;
  double beta = 0.0;
  envelope_phase_compositions(nc, T, P, w.x.data(), w.y.data(), w.z.data(), beta, w.variables.data(), w.K.data());
}

// The current variables predicted at s from the last converged point.
void predict(int nc, double s) {
  EnvelopeWork& w = envelope_work;
  envelope_predict(nc, w.cubic.data(), w.variables.data(), s);
}

bool finite_all(int n, const double* v) {
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

// One side through the dispatch. The true composition derivatives are kept
// (the dispatch gives the total amount times them). False when the
// evaluation failed: no root at all, or outputs that are not finite.
bool evaluate_side(EnvelopePhase& side, int req, int nc, double T, double P, const double* n) {
  int32_t retroot = 0;
  frame::eos_fugacity(4, req, nc, T, P, n, retroot, side.Z, side.lnphi.data(), side.dlnphidn.data(),
                      side.dlnphidT.data(), side.dlnphidP.data(), side.aux.data());
  side.retroot = retroot;
  if (retroot == 0 || !std::isfinite(side.Z) || !finite_all(nc, side.lnphi.data()) ||
      !finite_all(nc, side.dlnphidT.data()) || !finite_all(nc, side.dlnphidP.data()) ||
      !finite_all(nc * nc, side.dlnphidn.data()))
    return false;
  double total = 0.0;
  for (int i = 0; i < nc; ++i) total += n[i];
  for (int k = 0; k < nc * nc; ++k) side.dlnphidn[static_cast<size_t>(k)] /= total;
  return true;
}

bool evaluate_both(int nc, double T, double P, int req_l, int req_v) {
  EnvelopeWork& w = envelope_work;
  const bool l = evaluate_side(w.liquid, req_l, nc, T, P, w.x.data());
  const bool v = evaluate_side(w.vapour, req_v, nc, T, P, w.y.data());
  return l && v;
}

// Successive-substitution passes on ln K with a ln T correction that keeps
// sum (y - x) at zero to first order. false when an evaluation fails.
bool first_point_correction(int nc, double beta, double& T, double& P) {
  EnvelopeWork& w = envelope_work;
  double previous_residual = std::numeric_limits<double>::infinity();
  for (int pass = 1; pass <= 30; ++pass) {
    if (!evaluate_both(nc, T, P, 1, -1)) return false;
    double S = 0.0, A = 0.0, B = 0.0, residual = 0.0;
    for (int i = 0; i < nc; ++i) {
      const size_t k = static_cast<size_t>(i);
      const double d = 1.0 - beta + beta * w.K[k];
      const double c = T * (w.vapour.dlnphidT[k] - w.liquid.dlnphidT[k]);
      const double r = w.variables[k] + w.vapour.lnphi[k] - w.liquid.lnphi[k];
      const double wi = w.y[k] / d;
      w.work1[k] = c;
      w.work2[k] = r;
      residual = std::max(residual, std::fabs(r));
      S += w.y[k] - w.x[k];
      A += wi * c;
      B += wi * r;
    }
    double delta = (S - B) / A;
    if (!std::isfinite(delta)) return true;  // the Newton iteration takes it from here
    // A small temperature change alone does not end the passes while the
    // ln K are still far from their substituted values and coming closer:
    // at low pressure the Wilson ln K of the heavy trace components of a
    // bubble point can be several units off at a temperature that is already
    // about right, and the first Newton step from there is too long to be
    // trusted.
    const bool k_settled = residual < K_SETTLED || !(residual < previous_residual);
    previous_residual = residual;
    if (std::fabs(delta) > 0.1)
      delta = envelope_clamp(delta, 0.1);
    else if (std::fabs(delta) < 0.01 && k_settled)
      return true;
    w.variables[static_cast<size_t>(nc)] += delta;
    for (int i = 0; i < nc; ++i) {
      const size_t k = static_cast<size_t>(i);
      w.variables[k] -= w.work2[k] + delta * w.work1[k];
    }
    phase_compositions(nc, T, P);
  }
  return true;
}

// Residual and Jacobian at the current variables (both sides evaluated),
// then the Newton step (envelope_newton_step).
bool newton_step(int nc, int specified, double T, double P, double& measure) {
  EnvelopeWork& w = envelope_work;
  const int m = nc + 2;
  const double beta = w.variables[static_cast<size_t>(nc + 2)];
  double* F = w.residual.data();
  double* J = w.jacobian.data();
  auto jac = [&](int i, int j) -> double& { return J[(i - 1) + (j - 1) * LD]; };
  double sum = 0.0;
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= m; ++i) jac(i, j) = 0.0;
  for (int j = 1; j <= nc; ++j) {
    const size_t k = static_cast<size_t>(j - 1);
    const double d = 1.0 - beta + beta * w.K[k];
    const double e = w.K[k] * w.z[k] / (d * d);
    for (int i = 1; i <= nc; ++i) {
      const size_t ij = static_cast<size_t>((i - 1) + (j - 1) * nc);
      jac(i, j) = (i == j ? 1.0 : 0.0) + (1.0 - beta) * e * w.vapour.dlnphidn[ij] + beta * e * w.liquid.dlnphidn[ij];
    }
    jac(nc + 1, j) = e;
    sum += w.y[k] - w.x[k];
  }
  for (int i = 1; i <= nc; ++i) {
    const size_t k = static_cast<size_t>(i - 1);
    F[k] = w.variables[k] + w.vapour.lnphi[k] - w.liquid.lnphi[k];
    jac(i, nc + 1) = T * (w.vapour.dlnphidT[k] - w.liquid.dlnphidT[k]);
    jac(i, nc + 2) = P * (w.vapour.dlnphidP[k] - w.liquid.dlnphidP[k]);
  }
  F[nc] = sum;
  F[nc + 1] = 0.0;
  double largest = 0.0;
  for (int i = 0; i <= nc; ++i) largest = std::max(largest, std::fabs(F[i]));
  w.last_residual = largest;
  jac(nc + 2, specified) = 1.0;
  return envelope_newton_step(nc, F, w.sensitivity.data(), w.variables.data(), J, measure, NEWTON_TOL);
}

// A converged point reached across a sharp bend of the curve (the variable
// that would be held next turned on the step, or hardly moved at the
// previous point: envelope_next_held): the cubic through the two
// points misses the curve between them, and a step in that variable would
// run back along the stretch. The step is halved instead, as long as that
// keeps it at or above the shortest step, so that the bend is followed by
// shorter steps.
bool across_bend(int nc, int held, double step, double step_limit) {
  if (!(std::fabs(0.5 * step) >= SHORTEST_STEP * step_limit)) return false;
  const EnvelopeWork& w = envelope_work;
  bool bend = false;
  envelope_next_held(held, nc, w.variables.data(), w.sensitivity.data(), w.cubic.data(), 1, bend);
  return bend;
}

// The trivial solution: the two sides are one phase.
bool one_phase(int nc) {
  const EnvelopeWork& w = envelope_work;
  for (int i = 0; i < nc; ++i)
    if (w.z[static_cast<size_t>(i)] > 0.0 && std::fabs(w.variables[static_cast<size_t>(i)]) > 1e-7) return false;
  return std::fabs(w.liquid.Z - w.vapour.Z) <= 1e-7 * std::fabs(w.vapour.Z);
}

// A residual of solve_point this small (largest of the ln K equations and
// the material balance) is the rounding of the evaluation itself: the point
// evaluated is the solution, and the Newton step from it is not taken. Near
// a critical point the Jacobian is nearly singular, and that step is the
// rounding magnified along its null direction, while the product of the two
// meets NEWTON_TOL: beside the critical point of nearly pure n-butane with
// traces of water and methane under CPA, the step from a point of residual
// 2e-12 on the curve moved T by 0.09 K, to a point above the curve's
// highest temperature and 0.34 K from the dew point at its pressure, and
// that point was written as the temperature maximum.
constexpr double RESIDUAL_AT_ROUNDING = 1e-11;

// The point with X(specified) held at its value, by Newton's method from the
// current variables, each step accepted as the tracer accepts its steps.
// True when it converges to a point whose two sides are two phases.
bool solve_point(int nc, int specified, int req_l, int req_v) {
  EnvelopeWork& w = envelope_work;
  double T = 0.0, P = 0.0, previous = 1.0;
  phase_compositions(nc, T, P);
  for (int n = 1; n <= CRITICAL_ITERATIONS; ++n) {
    double measure = 0.0;
    const std::array<double, ENVELOPE_MAX_COMPONENTS + 3> evaluated = w.variables;
    if (!evaluate_both(nc, T, P, req_l, req_v) || !newton_step(nc, specified, T, P, measure)) return false;
    if (measure <= NEWTON_TOL && w.last_residual <= RESIDUAL_AT_ROUNDING) w.variables = evaluated;
    phase_compositions(nc, T, P);
    if (!(measure < 0.01 && measure < previous)) return false;
    previous = measure;
    if (measure <= NEWTON_TOL) return !one_phase(nc);
  }
  return false;
}

bool valid_input(int nc, double beta, const double* z, double P_start) {
  if (nc < 1 || nc > ENVELOPE_MAX_COMPONENTS || !z) return false;
  if (!(beta >= 0.0 && beta <= 1.0)) return false;
  if (!(std::isfinite(P_start) && P_start > 0.0)) return false;
  double s = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!std::isfinite(z[i]) || z[i] < 0.0) return false;
    s += z[i];
  }
  return std::isfinite(s) && s > 0.0;
}


// ---- the driver's steps ----

constexpr int CONVERGED = -1;
constexpr int LEFT = -2;


// Where the entries go.
struct Output {
  int max_points;
  double* T;
  double* P;
  int32_t* type;
};

// The kept point of the converged point k (1-based).
EnvelopeKeptPoint& kept_point(int k) {
  return envelope_work.kept[static_cast<size_t>(k % ENVELOPE_KEPT_POINTS)];
}

// The variables of the point stored before the one of s being solved
// (null before the first).
const double* previous_point(const EnvelopeTraceState& s) {
  return s.points > 1 ? kept_point(s.points - 1).converged.data() : nullptr;
}

// A new point begins: its phases are requested on the roots the last
// evaluation found.
void begin_point(EnvelopeTraceState& s) {
  ++s.points;
  s.previous_req_l = s.req_l;
  s.previous_req_v = s.req_v;
  s.req_l *= s.root_l;
  s.req_v *= s.root_v;
}

// Newton's method from the current variables with X(s.specified) held, at
// most 6 iterations (n receives their count), each step accepted where its
// measure falls below 0.01 and below the one before (at the first point:
// where it is at most 10). The roots each evaluation found go to s. True
// when it converges.
bool converge(int nc, EnvelopeTraceState& s, bool first, int& n) {
  EnvelopeWork& w = envelope_work;
  double previous_measure = 1.0;
  for (n = 1; n <= 6; ++n) {
    if (!evaluate_both(nc, s.T, s.P, s.req_l, s.req_v)) return false;
    s.root_l = w.liquid.retroot;
    s.root_v = w.vapour.retroot;
    double measure = 0.0;
    if (!newton_step(nc, s.specified, s.T, s.P, measure) ||
        !(first ? measure <= 10.0 : (measure < 0.01 && measure < previous_measure)))
      return false;
    phase_compositions(nc, s.T, s.P);
    previous_measure = measure;

    if (measure <= NEWTON_TOL) {
      return true;
    }
  }
  return false;
}

// The converged point of s settled where its fugacities, evaluated at it,
// part by more than ENVELOPE_SETTLED_FUGACITIES: near a critical point the
// Jacobian of the trace is nearly singular, and the last Newton step, taken
// from a residual at the noise of the phases' evaluation, can leave the
// point with a larger one. Newton steps from there, each evaluated; the
// first point whose residual is within ENVELOPE_SETTLED_FUGACITIES is
// taken as it is (its dX/dS from its own Jacobian; the residual of the
// material balance counts too), at most SETTLE_ITERATIONS evaluations.
// False, with the point as it came, where none is (a point whose roots are
// about to end does not settle).
bool settle(int nc, EnvelopeTraceState& s) {
  EnvelopeWork& w = envelope_work;
  const int m = nc + 2;
  const std::array<double, ENVELOPE_MAX_COMPONENTS + 3> start = w.variables;
  const int root_l = s.root_l, root_v = s.root_v;
  for (int k = 0; k < SETTLE_ITERATIONS; ++k) {
    if (!evaluate_both(nc, s.T, s.P, s.req_l, s.req_v)) break;
    const std::array<double, ENVELOPE_MAX_COMPONENTS + 3> here = w.variables;
    double measure = 0.0;
    if (!newton_step(nc, s.specified, s.T, s.P, measure)) break;
    if (w.last_residual <= ENVELOPE_SETTLED_FUGACITIES) {
      w.variables = here;
      s.root_l = w.liquid.retroot;
      s.root_v = w.vapour.retroot;
      double* dXdS = w.sensitivity.data();
      std::fill(dXdS, dXdS + m, 0.0);
      dXdS[m - 1] = 1.0;
      numerics::lu_solve_ld(LD, m, w.pivots.data(), w.jacobian.data(), dXdS);
      phase_compositions(nc, s.T, s.P);
      return finite_all(m, dXdS);
    }
    phase_compositions(nc, s.T, s.P);
  }
  w.variables = start;
  s.root_l = root_l;
  s.root_v = root_v;
  phase_compositions(nc, s.T, s.P);
  return false;
}

// Whether a critical point lies between two points of the trace with the
// ln K a and b: the ln K reversed their direction (the sum over the feed's
// components of z_i a_i b_i is negative), as every K passes through one
// together there (a single K that passes one elsewhere leaves the
// direction). False without a point a.
bool critical_between(int nc, const double* a, const double* b) {
  if (!a) return false;
  double direction = 0.0;
  for (int i = 0; i < nc; ++i) direction += envelope_work.z[static_cast<size_t>(i)] * a[i] * b[i];
  return direction < 0.0;
}

// Whether the phase on the liquid side (liquid) or the vapour side of the
// converged point of s is stable against phases near it: the smallest pivot
// of its scaled Hessian above -CONVEX_PIVOT. The derivatives of the last
// evaluation come from one Newton step before the point; near a critical
// point, where both phases approach their limits of stability together,
// that step moves the pivot by more than its size, so a pivot found below
// is taken again from an evaluation of the side at the point itself.
bool phase_of_its_own(int nc, const EnvelopeTraceState& s, bool liquid) {
  EnvelopeWork& w = envelope_work;
  EnvelopePhase& side = liquid ? w.liquid : w.vapour;
  const double* x = liquid ? w.x.data() : w.y.data();
  if (envelope_smallest_pivot(nc, x, side.dlnphidn.data()) > -CONVEX_PIVOT) return true;
  const int req = liquid ? s.req_l : s.req_v, root = liquid ? s.root_l : s.root_v;
  if (!evaluate_side(side, req, nc, s.T, s.P, x) || side.retroot != root) return false;
  return envelope_smallest_pivot(nc, x, side.dlnphidn.data()) > -CONVEX_PIVOT;
}

// The check of the converged point of s (the current variables and the
// last evaluation of both sides): the incipient phase (both phases, at a
// vapour fraction between 0 and 1) stable against phases near it, else
// ENVELOPE_POINT_SPLITS (past a cusp of the curve); at beta 0 or 1 then
// envelope_point_check at the depth given.
int check_point(int nc, double beta, const EnvelopeTraceState& s, int depth) {
  EnvelopeWork& w = envelope_work;
  const bool feed_x = beta == 0.0, feed_y = beta == 1.0;
  if (!feed_y && !phase_of_its_own(nc, s, false)) return ENVELOPE_POINT_SPLITS;
  if (!feed_x && !phase_of_its_own(nc, s, true)) return ENVELOPE_POINT_SPLITS;
  if (!feed_x && !feed_y) return ENVELOPE_POINT_ON;
  const int root_l = s.req_l * s.root_l, root_v = s.req_v * s.root_v;
  return envelope_point_check(nc, s.T, s.P, feed_x, feed_x ? root_l : root_v, feed_x ? root_v : root_l, depth,
                              w.last_residual);
}

// Newton's method (converge) from the predicted point of s; where that
// fails for a point predicted past a critical point (its ln K reversed
// from the last converged point's), once more with the two sides asking
// for the other kind of root: past a critical point the phases exchange
// their roles, the side that was the liquid is the lighter one, and where
// both kinds of root exist beside it (a nearly pure feed near its main
// component's critical point) the side keeps to the root of its old kind
// and finds no point.
bool converged_either_way(int nc, EnvelopeTraceState& s, bool first, int& n) {
  EnvelopeWork& w = envelope_work;
  const std::array<double, ENVELOPE_MAX_COMPONENTS + 3> predicted = w.variables;
  if (converge(nc, s, first, n)) return true;
  if (first || !critical_between(nc, previous_point(s), predicted.data())) return false;
  w.variables = predicted;
  phase_compositions(nc, s.T, s.P);
  s.req_l = -s.req_l;
  s.req_v = -s.req_v;
  if (converge(nc, s, first, n)) return true;
  s.req_l = -s.req_l;
  s.req_v = -s.req_v;
  return false;
}

// check_point on the converged point of s, settled (settle) where its
// fugacities part.
int settled_check(int nc, double beta, EnvelopeTraceState& s, int depth) {
  const int check = check_point(nc, beta, s, depth);
  return check == ENVELOPE_POINT_UNSETTLED && settle(nc, s) ? check_point(nc, beta, s, depth) : check;
}

// The next point from the predicted variables: converged, or the step
// halved and the point predicted again until it converges to two phases
// (and, past the first point, not across a sharp bend while the step can
// still be halved) whose fugacities hold at it. CONVERGED; LEFT when the
// point converged is no point of the stable envelope (check_point); or the
// status that ends the trace.
int solve_next(int nc, double beta, double P_start, EnvelopeTraceState& s, int& n) {
  const EnvelopeWork& w = envelope_work;
  const bool first = s.points == 1;
  for (;;) {
    // Both sides on the same root with the same composition solve the
    // equations anywhere (beyond a pure component's critical point, for
    // one): that is no point of the envelope. Nor is a point reached across
    // a sharp bend taken while the step can still be halved.
    if (converged_either_way(nc, s, first, n) && !one_phase(nc) &&
        (first || !across_bend(nc, s.specified, s.step, s.step_limit))) {
      s.full_test = s.points % SCREEN_EVERY == 1 || critical_between(nc, previous_point(s), w.variables.data()) ||
                    !(s.P + 1e-4 >= P_start) || s.at_pressure_limit || s.P >= MAX_PRESSURE;
      const int check = settled_check(nc, beta, s, s.full_test ? ENVELOPE_CHECK_FULL : ENVELOPE_CHECK_LIST);
      if (check == ENVELOPE_POINT_ON) return CONVERGED;
      if (check == ENVELOPE_POINT_SPLITS) return LEFT;
    }
    if (first) return ENVELOPE_FIRST_POINT_FAILED;
    s.at_pressure_limit = false;
    s.step *= 0.5;
    if (std::fabs(s.step) < SHORTEST_STEP * s.step_limit) return ENVELOPE_SHORT_STEP;
    predict(nc, s.step);
    phase_compositions(nc, s.T, s.P);
  }
}

// The converged point goes to the trace: the marked points of the stretch
// from the previous point (envelope_marked_points, which also chooses the
// variable held next and the step), then the point. False when there is no
// room for it.
bool store_point(int nc, EnvelopeTraceState& s, int n, const Output& out, int& n_points) {
  EnvelopeWork& w = envelope_work;
  const bool first = s.points == 1;
  w.critical_requests = {{{s.previous_req_l, s.previous_req_v}, {s.req_l, s.req_v}}};
  envelope_marked_points(s.specified, nc, w.variables.data(), w.sensitivity.data(), w.cubic.data(), s.step,
                          ENVELOPE_GRID, w.grid_p.data(), ENVELOPE_GRID, w.grid_t.data(), out.max_points, n_points,
                          out.type, out.T, out.P);
  double big = 0.0;
  for (int i = 0; i < nc; ++i) big = std::max(big, std::fabs(w.variables[static_cast<size_t>(i)]));
  s.step_limit = 1.0 + 0.15 * big;
  if (!first) {
    static constexpr double factor[] = {2.0, 1.5, 1.2, 1.0};
    s.step *= n <= 4 ? factor[n - 1] : 0.5;
    const bool tp = s.specified > nc;
    if (tp) s.step *= 2.5;
    s.step = envelope_clamp(s.step, s.step_limit);
    if (tp) s.step /= 2.5;
  }
  if (n_points + 1 > out.max_points) return false;
  out.T[n_points] = s.T;
  out.P[n_points] = s.P;
  out.type[n_points] = ENVELOPE_ORDINARY;
  ++n_points;
  return true;
}

// The variables of the next point predicted from the one just stored.
void predict_next(int nc, EnvelopeTraceState& s) {
  EnvelopeWork& w = envelope_work;
  predict(nc, s.step);
  if (s.specified <= nc) {
    // Approaching the critical point, the specified ln K falls by thirds and
    // then jumps to its mirror value.
    const double c = w.cubic[static_cast<size_t>(4 * (s.specified - 1))];
    const double p = w.variables[static_cast<size_t>(s.specified - 1)];
    // A point whose specified ln K is exactly zero (a jump to the mirror
    // value, halved once, lands there) lies where that K crosses one away
    // from the critical point (where every ln K vanishes and the two sides
    // are one phase): the step is kept, for the jump to its mirror value
    // would be no step and would store that point for ever.
    if (c * p > 0.0 && c / p > 3.0) {
      s.step = c / 3.0 - c;
    } else if (c * p <= 0.0 && c != 0.0) {
      s.step = -c / p > 3.0 ? c / 3.0 - c : -2.0 * c;
    }
    predict(nc, s.step);
  }
  phase_compositions(nc, s.T, s.P);
}

// A predicted point above the pressure limit: the step is shortened to
// where the cubic of the stretch reaches the limit, and the next point is
// solved with ln P held at the limit (a point there ends the trace; where
// it does not converge, the step is halved as any other).
void step_to_pressure_limit(int nc, EnvelopeTraceState& s) {
  EnvelopeWork& w = envelope_work;
  const double limit = std::log(MAX_PRESSURE);
  double lo = 0.0, hi = s.step, value = 0.0, slope = 0.0;
  for (int it = 0; it < 100; ++it) {
    const double mid = 0.5 * (lo + hi);
    envelope_cubic_value(nc + 2, mid, w.cubic.data(), value, slope);
    (value < limit ? lo : hi) = mid;
  }
  s.step = hi;
  predict(nc, s.step);
  w.variables[static_cast<size_t>(nc + 1)] = limit;
  s.specified = nc + 2;
  s.at_pressure_limit = true;
  phase_compositions(nc, s.T, s.P);
}

// The trace state and variables of the kept point k, as they were when the
// point had been stored.
void restore(const EnvelopeKeptPoint& k, EnvelopeTraceState& s) {
  EnvelopeWork& w = envelope_work;
  s = k.state;
  w.cubic = k.cubic;
  w.variables = k.variables;
}

// Whether the kept point k, evaluated again (its roots as requested at it),
// passes the check with the stability test of its phases.
bool kept_point_on(int nc, double beta, int k) {
  EnvelopeWork& w = envelope_work;
  const EnvelopeKeptPoint& kept = kept_point(k);
  EnvelopeTraceState at = kept.state;
  std::copy(kept.converged.begin(), kept.converged.end(), w.variables.begin());
  phase_compositions(nc, at.T, at.P);
  // Each side is asked for the kind of root it was found on (a request of
  // the other kind, answered with this one at the point, can find no root
  // at all at the same state near a critical point).
  at.req_l *= at.root_l;
  at.req_v *= at.root_v;
  if (!evaluate_both(nc, at.T, at.P, at.req_l, at.req_v)) {
    // A state at which a side has no root the model can find (a root search
    // that fails at the inflection of a near-critical isotherm, say): the
    // point of the curve beside it, along its tangent, settled there.
    for (size_t j = 0; j < static_cast<size_t>(nc + 2); ++j) w.variables[j] += BESIDE * kept.cubic[4 * j + 1];
    phase_compositions(nc, at.T, at.P);
    if (!evaluate_both(nc, at.T, at.P, at.req_l, at.req_v)) return false;
  }
  at.root_l = w.liquid.retroot;
  at.root_v = w.vapour.retroot;
  // Settling it leaves the derivatives of the point being solved as they
  // are.
  const std::array<double, ENVELOPE_MAX_COMPONENTS + 2> sensitivity = w.sensitivity;
  const double residual = w.last_residual;
  const bool on = settled_check(nc, beta, at, ENVELOPE_CHECK_FULL) == ENVELOPE_POINT_ON;
  w.sensitivity = sensitivity;
  w.last_residual = residual;
  return on;
}

// The points after the kept point `last` are no points of the stable
// envelope (s: the state of the point being solved after it). The last
// kept point from `last` back on which the stability test of the phases
// finds no split is where the exit lies beyond (points between the tests
// were checked by their fugacities alone); the exit is then placed by
// bisection of the step from there, each point solved and checked with the
// test (EXIT_BISECTIONS halvings), and the trace ends at the last point
// found on the envelope, the entries after it dropped.
// ENVELOPE_LEFT_STABLE, or ENVELOPE_POINT_LIMIT when that point found no
// room.
int leave_at_exit(int nc, double beta, EnvelopeTraceState& s, const Output& out, int& n_points, int last) {
  EnvelopeWork& w = envelope_work;
  const bool tested = beta == 0.0 || beta == 1.0;
  const int oldest = std::max(1, s.points - ENVELOPE_KEPT_POINTS + 1);
  int j = last;
  for (; j >= oldest && tested; --j)
    if (kept_point_on(nc, beta, j)) break;
  if (j < oldest) {
    n_points = j >= 1 ? kept_point(oldest).entries_before : 0;
    return ENVELOPE_LEFT_STABLE;
  }
  const EnvelopeKeptPoint& from = kept_point(j);
  // The bisection; the ln K of the last point found on the envelope and of
  // the first converged point found beyond it (the kept point after it, or
  // the point of s, to begin with).
  std::array<double, ENVELOPE_MAX_COMPONENTS> good_lnk{}, bad_lnk{};
  std::copy(from.converged.begin(), from.converged.begin() + nc, good_lnk.begin());
  const EnvelopeKeptPoint& beyond = kept_point(j + 1);
  std::copy(beyond.converged.begin(), beyond.converged.begin() + nc, bad_lnk.begin());
  double good = 0.0, bad = from.next_step;
  int n = 0;
  for (int b = 0; b < EXIT_BISECTIONS; ++b) {
    const double mid = 0.5 * (good + bad);
    restore(from, s);
    begin_point(s);
    s.step = mid;
    predict(nc, mid);
    phase_compositions(nc, s.T, s.P);
    const bool converged = converge(nc, s, false, n) && !one_phase(nc);
    const bool on =
        converged && settled_check(nc, beta, s, ENVELOPE_CHECK_FULL) == ENVELOPE_POINT_ON;
    if (on) good = mid;
    else bad = mid;
    if (on || converged)
      std::copy(w.variables.begin(), w.variables.begin() + nc, on ? good_lnk.begin() : bad_lnk.begin());
  }
  // An exit at a critical point (the feed, the liquid of its points before
  // it, is the lighter phase beyond it, and a phase that lay above its plane
  // before now splits it into a vapour and a liquid): the trace ends with
  // the critical point, placed on the stretch to the point that was found
  // beyond the envelope. The exit lies there where a critical point lies
  // between the last point on the envelope and the first converged point
  // found beyond it: no point between them was found to split the feed, and
  // those beyond the critical point do.
  if (critical_between(nc, good_lnk.data(), bad_lnk.data())) {
    restore(from, s);
    n_points = from.state.n_points;
    begin_point(s);
    s.step = from.next_step;
    predict(nc, s.step);
    phase_compositions(nc, s.T, s.P);
    if (converge(nc, s, false, n) && !one_phase(nc)) {
      const int before = n_points;
      store_point(nc, s, n, out, n_points);
      for (int e = before; e < n_points; ++e)
        if (out.type[e] == ENVELOPE_CRITICAL) {
          n_points = e + 1;
          return ENVELOPE_LEFT_STABLE;
        }
    }
  }
  restore(from, s);
  n_points = from.state.n_points;
  if (good == 0.0) return ENVELOPE_LEFT_STABLE;
  begin_point(s);
  s.step = good;
  predict(nc, good);
  phase_compositions(nc, s.T, s.P);
  if (converge(nc, s, false, n) && !store_point(nc, s, n, out, n_points)) return ENVELOPE_POINT_LIMIT;
  return ENVELOPE_LEFT_STABLE;
}

// The trace state for the first point, from the current variables.
void first_point_state(int nc, EnvelopeTraceState& s) {
  EnvelopeWork& w = envelope_work;
  s = EnvelopeTraceState{};
  std::fill(w.cubic.begin(), w.cubic.end(), 0.0);
  s.specified = nc + 2;
  phase_compositions(nc, s.T, s.P);
}

// The first point's variables from Wilson's start at P_start, corrected by
// substitution passes; false where that fails.
bool wilson_first_point(int nc, double beta, double P_start, EnvelopeTraceState& s) {
  EnvelopeWork& w = envelope_work;
  if (!envelope_wilson_start(nc, w.z.data(), w.variables.data(), P_start)) return false;
  phase_compositions(nc, s.T, s.P);
  if (!first_point_correction(nc, beta, s.T, s.P)) return false;
  first_point_state(nc, s);
  return true;
}

// The first point's variables from the dew temperature (beta 1) or the
// bubble temperature (beta 0) of the feed at P_start, a point at which the
// feed is stable; false where there is none (or beta is another value).
bool saturation_first_point(int nc, double beta, double P_start, EnvelopeTraceState& s) {
  if (beta != 0.0 && beta != 1.0) return false;
  EnvelopeWork& w = envelope_work;
  double* lnK = w.work1.data();
  double T = 0.0;
  int ierr = SATURATION_NOT_FOUND;
  const int32_t from_wilson = 0, limit = saturation_iteration_limit;
  if (beta == 1.0)
    dew_temperature(nc, T, P_start, w.z.data(), ierr, &from_wilson, &limit, nullptr, nullptr, nullptr, lnK);
  else
    bubble_temperature(nc, T, P_start, w.z.data(), ierr, &from_wilson, &limit, nullptr, nullptr, nullptr, lnK);
  if (ierr != SATURATION_OK || !(T > 0.0) || !std::isfinite(T)) return false;
  // The ln K of a component the feed does not hold are those of the point
  // too (its equation of the trace, ln K = ln phi_L - ln phi_V at infinite
  // dilution, is solved by them): a start of 0 there leaves the first
  // Newton step of the trace as long as ln K itself, which the first
  // point's measure refuses.
  for (int i = 0; i < nc; ++i) {
    const bool present = w.z[static_cast<size_t>(i)] > 0.0;
    if (present && !std::isfinite(lnK[i])) return false;
    w.variables[static_cast<size_t>(i)] = std::isfinite(lnK[i]) ? lnK[i] : 0.0;
  }
  w.variables[static_cast<size_t>(nc)] = std::log(T);
  w.variables[static_cast<size_t>(nc + 1)] = std::log(P_start);
  first_point_state(nc, s);
  return true;
}

}  // namespace

void envelope_phase_compositions(int nc, double& T, double& P, double* x, double* y, const double* z, double& beta,
                                 const double* X, double* K) {
  beta = X[nc + 2];
  T = std::exp(X[nc]);
  P = std::exp(X[nc + 1]);
  for (int i = 0; i < nc; ++i) {
    const double k = std::exp(X[i]);
    K[i] = k;
    x[i] = z[i] / (beta * k + 1.0 - beta);
    y[i] = k * x[i];
  }
}

void envelope_predict(int nc, const double* cubic, double* X, double s) {
  for (int j = 1; j <= nc + 2; ++j) {
    double value, slope;
    envelope_cubic_value(j, s, cubic, value, slope);
    X[j - 1] = value;
  }
}

bool envelope_wilson_start(int nc, const double* z, double* X, double P_start) {
  EnvelopeWork& w = envelope_work;
  const double beta = X[nc + 2];
  double T = 300.0;
  for (int it = 1; it <= FIRST_TEMPERATURE_STEPS; ++it) {
    double sx = 0.0, sy = 0.0, D = 0.0;
    for (int i = 0; i < nc; ++i) {
      const double a = WILSON_CONSTANT * (1.0 + w.omega[static_cast<size_t>(i)]);
      const double tc = w.tc[static_cast<size_t>(i)];
      const double K = (w.pc[static_cast<size_t>(i)] / P_start) * std::exp(a - a * tc / T);
      w.K[static_cast<size_t>(i)] = K;
      w.dKdT[static_cast<size_t>(i)] = K * a * tc / (T * T);
      const double d = (1.0 - beta) + beta * K;
      const double zi = z[i];
      sx += zi / d;
      sy += K * zi / d;
      D += zi * w.dKdT[static_cast<size_t>(i)] / (d * d);
    }
    const double g = std::log(sy / sx) / (D * (beta / sx + (1.0 - beta) / sy));
    if (!std::isfinite(g)) return false;
    const double dT = envelope_clamp(-g, 0.2 * T);
    T += dT;
    if (std::fabs(dT) <= 0.05) {
      for (int i = 0; i < nc; ++i) X[i] = std::log(w.K[static_cast<size_t>(i)]);
      X[nc] = std::log(T);
      X[nc + 1] = std::log(P_start);
      return finite_all(nc + 2, X);
    }
  }
  return false;
}

bool envelope_newton_step(int nc, double* F, double* dXdS, double* X, double* J, double& measure, double tol) {
  EnvelopeWork& w = envelope_work;
  const int m = nc + 2;
  int info = 0;
  numerics::lu_factor_ld(LD, m, w.pivots.data(), J, info);
  if (info != 0) return false;
  double sf = 0.0;
  for (int k = 0; k < m; ++k) sf += F[k] * F[k];
  numerics::lu_solve_ld(LD, m, w.pivots.data(), J, F);
  if (!finite_all(m, F)) return false;
  double sx = 0.0;
  for (int k = 0; k < m; ++k) {
    X[k] -= F[k];
    sx += F[k] * F[k];
  }
  measure = std::sqrt(sf * sx);
  if (measure <= tol) {
    std::fill(dXdS, dXdS + m, 0.0);
    dXdS[m - 1] = 1.0;
    numerics::lu_solve_ld(LD, m, w.pivots.data(), J, dXdS);
  }
  return std::isfinite(measure);
}

bool envelope_solve_point(int nc, int held, int req_l, int req_v, double* X, double* dXdS) {
  EnvelopeWork& w = envelope_work;
  const int m = nc + 2;
  const std::array<double, ENVELOPE_MAX_COMPONENTS + 3> kept = w.variables;
  std::copy(X, X + m, w.variables.begin());
  const bool solved = solve_point(nc, held, req_l, req_v);
  if (solved) {
    std::copy(w.variables.begin(), w.variables.begin() + m, X);
    std::copy(w.sensitivity.begin(), w.sensitivity.begin() + m, dXdS);
  }
  w.variables = kept;
  double T = 0.0, P = 0.0;
  phase_compositions(nc, T, P);
  return solved && finite_all(m, dXdS);
}

bool envelope_newton_offset(int nc, int held, int req_l, int req_v, const double* X, double* dX) {
  EnvelopeWork& w = envelope_work;
  const int m = nc + 2;
  const std::array<double, ENVELOPE_MAX_COMPONENTS + 3> kept = w.variables;
  std::copy(X, X + m, w.variables.begin());
  double T = 0.0, P = 0.0, measure = 0.0;
  phase_compositions(nc, T, P);
  const bool stepped = evaluate_both(nc, T, P, req_l, req_v) && newton_step(nc, held, T, P, measure);
  if (stepped) std::copy(w.residual.begin(), w.residual.begin() + m, dX);
  w.variables = kept;
  phase_compositions(nc, T, P);
  return stepped;
}

bool envelope_critical_point(int nc, double* Xc) {
  EnvelopeWork& w = envelope_work;
  const int m = nc + 2, d = w.critical_d;
  const double* cc = w.critical_cubic.data();
  // The previous point (side 0) and the converged one (side 1), from the
  // cubics in u = ln K_d - ln K_d(converged point).
  const double ends[2] = {w.critical_previous_lnk, cc[4 * (d - 1)]};
  const double sign[2] = {ends[0] < ends[1] ? -1.0 : 1.0, ends[0] < ends[1] ? 1.0 : -1.0};
  // poly gives the critical point, predictor (through both converged points
  // and the points solved) the start of each point solved.
  StretchPolynomial poly(m), predictor(m);
  std::array<double, ENVELOPE_MAX_COMPONENTS + 2> x{}, slope{};
  // Per side: the distance from zero of the node nearest to it (0: no node
  // yet) and whether a node lies at CRITICAL_END or further.
  double nearest[2] = {0.0, 0.0};
  bool outer[2] = {false, false};
  for (int side = 0; side < 2; ++side) {
    for (int j = 0; j < m; ++j)
      envelope_cubic_value(j + 1, ends[side] - ends[1], cc, x[static_cast<size_t>(j)], slope[static_cast<size_t>(j)]);
    predictor.add(ends[side], x.data(), false, m);
    predictor.add(ends[side], slope.data(), true, m);
    if (!(std::fabs(ends[side]) >= CRITICAL_END)) continue;
    poly.add(ends[side], x.data(), false, m);
    poly.add(ends[side], slope.data(), true, m);
    nearest[side] = std::fabs(ends[side]);
    outer[side] = true;
  }
  // The distance from zero of the next point on a side (0: none left).
  const auto place = [&](int side) {
    if (nearest[side] == 0.0) return CRITICAL_NEAREST;
    if (nearest[side] > CRITICAL_NEAREST) return std::max(CRITICAL_FRACTION * nearest[side], CRITICAL_NEAREST);
    return outer[side] ? 0.0 : CRITICAL_END;
  };
  std::copy(w.variables.begin(), w.variables.begin() + m, x.begin());  // put back at the end
  int side = std::fabs(ends[0]) > std::fabs(ends[1]) ? 0 : 1, solved = 0, retries = 0;
  double r = place(side);
  while (solved < CRITICAL_POINTS) {
    const double t = sign[side] * r;
    for (int j = 0; j < m; ++j) w.variables[static_cast<size_t>(j)] = predictor.value(j, t);
    w.variables[static_cast<size_t>(d - 1)] = t;
    const std::array<int, 2>& req = w.critical_requests[static_cast<size_t>(side)];
    if (!solve_point(nc, d, req[0], req[1])) {
      if (++retries > CRITICAL_RETRIES) break;
      // Half way towards the node nearest to zero on this side, where the
      // prediction is better; without one, out towards the converged point,
      // or further out when that lies nearer to zero.
      const double towards = nearest[side] > 0.0 ? nearest[side] : std::max(std::fabs(ends[side]), 2.0 * r);
      r = 0.5 * (r + towards);
      continue;
    }
    ++solved;
    predictor.add(t, w.variables.data(), false, m);
    const double change = poly.add(t, w.variables.data(), false, nc);
    nearest[side] = nearest[side] == 0.0 ? r : std::min(nearest[side], r);
    outer[side] = outer[side] || r >= CRITICAL_END;
    if (poly.n >= 4 && change <= CRITICAL_TOLERANCE) break;
    if (place(1 - side) > 0.0) side = 1 - side;
    r = place(side);
    if (r == 0.0) break;
  }
  std::copy(x.begin(), x.begin() + m, w.variables.begin());
  w.critical_inner = {0.0, 0.0};
  if (poly.n < 4) return false;
  for (int j = 0; j < m; ++j) x[static_cast<size_t>(j)] = poly.value(j, 0.0);
  const double closest = std::min(nearest[0], nearest[1]);
  for (int i = 0; i < nc; ++i)
    if (!(std::fabs(x[static_cast<size_t>(i)]) <= 0.1 * closest)) return false;
  if (!finite_all(m, x.data())) return false;
  std::copy(x.begin(), x.begin() + m, Xc);
  w.critical_polynomial = poly;
  w.critical_inner = {sign[0] * nearest[0], sign[1] * nearest[1]};
  return true;
}

void envelope_tracer(int nc, double& beta, const double* z, double P_start, int max_points, int& n_points,
                     double* T_out, double* P_out, int32_t* type, int& status) {
  n_points = 0;
  status = ENVELOPE_DONE;
  if (max_points < 0) max_points = 0;
  if (!valid_input(nc, beta, z, P_start)) {
    status = ENVELOPE_REFUSED;
    return;
  }
  EnvelopeWork& w = envelope_work;
  for (int i = 0; i < ENVELOPE_GRID; ++i) {
    w.grid_t[static_cast<size_t>(i)] = std::log(150.0 + 2.0 * i);
    w.grid_p[static_cast<size_t>(i)] = std::log(10.0 + 3.0 * i);
  }
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  for (int i = 0; i < nc; ++i) {
    const size_t k = static_cast<size_t>(i);
    w.z[k] = z[i] / sz;
    wilson_critical_data(i + 1, w.tc[k], w.pc[k], w.omega[k]);
    w.molar_mass[k] = frame::component_molar_mass(i + 1);
  }
  w.variables[static_cast<size_t>(nc + 2)] = beta;

  EnvelopeTraceState s;
  const Output out{max_points, T_out, P_out, type};
  // Where the first point from Wilson's start does not converge, or lies
  // off the stable envelope, the trace starts once more from the
  // saturation point of its kind at P_start, where one exists.
  bool restarted = !wilson_first_point(nc, beta, P_start, s);
  if (restarted && !saturation_first_point(nc, beta, P_start, s)) {
    status = ENVELOPE_FIRST_POINT_FAILED;
    return;
  }
  const bool judged = beta == 0.0 || beta == 1.0;
  // The trace ends with status st, the last converged point stored being
  // `last`: where that point had no full test, it has one now, and where it
  // splits, the trace leaves the stable envelope before it.
  const auto end_with = [&](int st, int last) {
    if (judged && last >= 1 && last > s.points - ENVELOPE_KEPT_POINTS && !kept_point(last).state.full_test &&
        !kept_point_on(nc, beta, last))
      return leave_at_exit(nc, beta, s, out, n_points, last - 1);
    return st;
  };

  // Every pass of this loop ends with a converged point stored (bounded by
  // max_points) or ends the call; within a point, the Newton iterations are
  // bounded by 6 and the step halvings by the shrinking step.
  for (;;) {
    begin_point(s);
    int n = 0;
    const int solved = solve_next(nc, beta, P_start, s, n);
    if (s.points == 1 && solved != CONVERGED && !restarted) {
      restarted = true;
      if (saturation_first_point(nc, beta, P_start, s)) continue;
    }
    if (s.points > 1) kept_point(s.points - 1).next_step = s.step;
    EnvelopeKeptPoint& kept = kept_point(s.points);
    std::copy(w.variables.begin(), w.variables.end(), kept.converged.begin());
    if (solved == LEFT) {
      status = leave_at_exit(nc, beta, s, out, n_points, s.points - 1);
      return;
    }
    if (solved != CONVERGED) {
      status = end_with(solved, s.points - 1);
      return;
    }
    // Past a critical point, the point before it has the full test too.
    if (judged && critical_between(nc, previous_point(s), w.variables.data()) &&
        !kept_point(s.points - 1).state.full_test) {
      if (!kept_point_on(nc, beta, s.points - 1)) {
        status = leave_at_exit(nc, beta, s, out, n_points, s.points - 2);
        return;
      }
      std::copy(kept.converged.begin(), kept.converged.end(), w.variables.begin());
      phase_compositions(nc, s.T, s.P);
    }
    kept.entries_before = n_points;
    kept.T = s.T;
    kept.P = s.P;
    if (!store_point(nc, s, n, out, n_points)) {
      status = end_with(ENVELOPE_POINT_LIMIT, s.points - 1);
      return;
    }
    if (s.at_pressure_limit || s.P >= MAX_PRESSURE) {
      status = ENVELOPE_PRESSURE_LIMIT;
      return;
    }
    const double converged_p = s.P;
    predict_next(nc, s);
    kept.state = s;
    kept.state.n_points = n_points;
    kept.cubic = w.cubic;
    kept.variables = w.variables;
    kept.next_step = 0.0;
    if (!(converged_p + 1e-4 >= P_start)) return;
    if (!(s.P <= MAX_PRESSURE)) {
      if (std::isnan(s.P)) {
        status = end_with(ENVELOPE_SHORT_STEP, s.points);
        return;
      }
      step_to_pressure_limit(nc, s);
    }
  }
}

}  // namespace valdrin::saturation
