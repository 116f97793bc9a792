#include "saturation_continuation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "saturation_codes.hpp"
#include "saturation_options.hpp"
#include "saturation_phase.hpp"
#include "saturation_refine.hpp"

namespace valdrin::saturation {

namespace {

// Step budget of one call; each step is one refinement.
constexpr int MAX_STEPS = 150;
// Largest and smallest change of the fastest-moving variable in one step.
constexpr double STEP_MAX = 0.2;
constexpr double STEP_MIN = 1e-9;
// |ln K| of the fastest-moving component at which, heading towards zero, the
// critical point counts as reached.
constexpr double CRITICAL_LNK = 1e-3;
// Within CRITICAL_STALL_LNK of zero, heading towards it, a step that fails
// though it is shorter than CRITICAL_STALL_FRACTION of the way left to the
// critical point (|ln K / t| of the dominant component) counts as the
// critical point reached: the refinement has lost its precision there, not
// the curve its shape (a dew curve of n-butane with traces of water and
// methane under CPA stalled at |ln K| 3e-3 and halved its step to 1e-9 over
// some thirty failed refinements, two thirds of the cost of its failure).
constexpr double CRITICAL_STALL_LNK = 10.0 * CRITICAL_LNK;
constexpr double CRITICAL_STALL_FRACTION = 0.1;
// A crossing whose other variable lies within this of the guess (in ln) is
// taken at once.
constexpr double GUESS_TOLERANCE = 0.05;

double max_abs(int n, const double* v) {
  double a = 0.0;
  for (int i = 0; i < n; ++i) a = std::max(a, std::fabs(v[i]));
  return a;
}

// The Newton refinement at X (in/out) with X(ispec) held, from a prediction
// whose correction may not exceed reach in any variable (a larger one means
// the corrector left the stretch of curve predicted). True at a converged
// point of the curve's kind: both phases on their own root kind (the
// refinement's evaluation asks that), not the trivial solution, and the
// liquid the denser phase. A result (a crossing of the target) is judged
// by an evaluation at the point itself; a step along the curve is not.
bool correct(int nc, const double* z, double beta, int ispec, double* X, const double* predicted, double reach,
             double* sensitivity, int& iterations, bool result) {
  const int m = nc + 2;
  int st = SATURATION_NOT_FOUND;
  saturation_refine(nc, ispec, z, beta, X, sensitivity, 0, 0.0, 0.0, iterations, st, result);
  if (st != SATURATION_OK || !last_liquid_denser()) return false;
  for (int j = 0; j < m; ++j)
    if (!std::isfinite(X[j]) || !std::isfinite(sensitivity[j]) || std::fabs(X[j] - predicted[j]) > reach)
      return false;
  return true;
}

// Unit tangent (largest entry 1 in magnitude) from the sensitivity dX/dS,
// oriented along the previous tangent, or, without one, so that X(k) moves
// in the direction sign.
bool set_tangent(int m, const double* sensitivity, double* t, const double* previous, int k, double sign) {
  const double scale = max_abs(m, sensitivity);
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  double orient = 0.0;
  if (previous) {
    for (int j = 0; j < m; ++j) orient += sensitivity[j] * previous[j];
  } else {
    orient = sign * sensitivity[k - 1];
  }
  const double f = (orient < 0.0 ? -1.0 : 1.0) / scale;
  for (int j = 0; j < m; ++j) t[j] = f * sensitivity[j];
  return true;
}

// The variable to specify: the one that moves fastest, ln T and ln P counted
// double (they are the better specifications where they move about as fast
// as a ln K).
int fastest(int nc, const double* t) {
  int best = 1;
  double a = -1.0;
  for (int j = 1; j <= nc + 2; ++j) {
    const double v = (j > nc ? 2.0 : 1.0) * std::fabs(t[j - 1]);
    if (v > a) a = v, best = j;
  }
  return best;
}

// The component whose ln K is largest in magnitude (among those present):
// the last to reach zero at the critical point.
int dominant(int nc, const double* z, const double* X) {
  int best = 0;
  double a = -1.0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && std::fabs(X[i]) > a) a = std::fabs(X[i]), best = i;
  return best;
}

double step_factor(int iterations) {
  if (iterations <= 2) return 2.0;
  if (iterations == 3) return 1.5;
  if (iterations == 4) return 1.0;
  return 0.6;
}

}  // namespace

void follow_saturation_curve(int nc, const double* z, double beta, int k, double target, const double* guess,
                             double* X, int& status) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  const int m = nc + 2;
  const int other = k == nc + 1 ? nc + 2 : nc + 1;
  double* t = w.fol_t.data();
  double* tn = w.fol_tn.data();
  double* xp = w.fol_xp.data();
  double* pred = w.fol_pred.data();
  double* sens = w.fol_sens.data();
  double* best = w.fol_best.data();
  double* prev = w.fol_prev.data();
  status = SATURATION_NOT_FOUND;

  // The tangent at the starting point, from its sensitivity to X(k).
  int iterations = 0;
  std::copy(X, X + m, xp);
  if (!correct(nc, z, beta, k, xp, X, 1e-2, sens, iterations, false)) return;
  std::copy(xp, xp + m, X);
  if (!set_tangent(m, sens, t, nullptr, k, target >= X[k - 1] ? 1.0 : -1.0)) return;

  bool found = false, critical = false;
  double best_distance = std::numeric_limits<double>::infinity();
  // Solves at the target from the prediction pred, within reach of it in
  // every variable; true when that gives a point (the best so far is kept),
  // with the tangent there in tn.
  auto solve_at_target = [&](double reach) {
    pred[k - 1] = target;
    std::copy(pred, pred + m, xp);
    if (!correct(nc, z, beta, k, xp, pred, reach, sens, iterations, true) || !set_tangent(m, sens, tn, t, k, 0.0))
      return false;
    const double distance = guess ? std::fabs(xp[other - 1] - *guess) : 0.0;
    if (distance < best_distance) {
      best_distance = distance;
      std::copy(xp, xp + m, best);
      found = true;
    }
    return true;
  };
  // The prediction at the fraction of the step hs where X(k) reaches the
  // target.
  auto cross = [&](double hs) {
    const double a = X[k - 1] - target, b = X[k - 1] + hs * t[k - 1] - target;
    const double theta = a / (a - b);
    for (int j = 0; j < m; ++j) pred[j] = X[j] + theta * hs * t[j];
    return solve_at_target(hs);
  };
  // The same from the two points a and b of the curve on either side of the
  // target, from their secant, within a reach of their distance.
  auto cross_between = [&](const double* a, const double* b) {
    const double theta = (target - a[k - 1]) / (b[k - 1] - a[k - 1]);
    double reach = 0.0;
    for (int j = 0; j < m; ++j) {
      pred[j] = a[j] + theta * (b[j] - a[j]);
      reach = std::max(reach, std::fabs(b[j] - a[j]));
    }
    return solve_at_target(reach);
  };
  auto reaches_target = [&](double hs) {
    const double a = X[k - 1] - target, b = X[k - 1] + hs * t[k - 1] - target;
    return a != 0.0 && a * b <= 0.0;
  };

  // A pure feed has ln K = 0 all along its curve: nothing tells the
  // distance to its critical point, where the refinement stops converging
  // as the two roots merge.
  int present = 0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0) ++present;
  const bool pure = present == 1;

  double h = 0.05;
  for (int step = 1; step <= MAX_STEPS && h >= STEP_MIN; ++step) {
    // Towards the critical point the dominant ln K falls at most to a third
    // of its value per step. Once it is small the critical point lies about
    // |ln K_d / t_d| further along the tangent: the curve of this kind ends
    // there, so the target is either in that last stretch or beyond the
    // curve. (Closer to the critical point the refinement loses its
    // precision: its Jacobian becomes singular as the two phases merge.)
    const int d = dominant(nc, z, X);
    const bool to_zero = !pure && X[d] * t[d] < 0.0;
    // The curve's last stretch to the critical point: the target is either
    // in it or beyond the curve.
    auto end_at_critical = [&] {
      const double hc = std::fabs(X[d] / t[d]);
      if (reaches_target(hc))
        cross(hc);  // a point within the last stretch, or none resolved
      else
        critical = true;
    };
    if (to_zero && std::fabs(X[d]) < CRITICAL_LNK) {
      end_at_critical();
      break;
    }
    double hs = h;
    if (to_zero) hs = std::min(hs, (2.0 / 3.0) * std::fabs(X[d] / t[d]));

    if (reaches_target(hs)) {
      if (!cross(hs)) {
        h = 0.5 * hs;
        continue;
      }
      const double distance = guess ? std::fabs(xp[other - 1] - *guess) : 0.0;
      if (!guess || distance <= GUESS_TOLERANCE) break;
      // Go on from the crossing for another one nearer to the guess.
      std::copy(xp, xp + m, X);
      std::copy(tn, tn + m, t);
      continue;
    }

    for (int j = 0; j < m; ++j) pred[j] = X[j] + hs * t[j];
    const int j = fastest(nc, t);
    std::copy(pred, pred + m, xp);
    if (!correct(nc, z, beta, j, xp, pred, hs, sens, iterations, false) || !set_tangent(m, sens, tn, t, k, 0.0)) {
      if (to_zero && std::fabs(X[d]) < CRITICAL_STALL_LNK &&
          hs < CRITICAL_STALL_FRACTION * std::fabs(X[d] / t[d])) {
        end_at_critical();
        break;
      }
      h = 0.5 * hs;
      continue;
    }
    std::copy(X, X + m, prev);
    std::copy(xp, xp + m, X);
    std::copy(tn, tn + m, t);
    h = std::min(STEP_MAX, hs * step_factor(iterations));
    // The corrector holds another variable than X(k), and may carry the
    // point past the target where the prediction stops short of it (near a
    // critical point, where the tangent is inexact: a PC-SAFT bubble curve
    // 0.13 K below its critical point stepped over its target and went on
    // to the critical point): the target is then solved for between the
    // two points.
    if ((prev[k - 1] - target) * (X[k - 1] - target) < 0.0 && cross_between(prev, X)) {
      const double distance = guess ? std::fabs(xp[other - 1] - *guess) : 0.0;
      if (!guess || distance <= GUESS_TOLERANCE) break;
    }
  }

  if (found) {
    std::copy(best, best + m, X);
    status = SATURATION_OK;
  } else if (critical) {
    status = SATURATION_TRIVIAL;
  }
}

}  // namespace valdrin::saturation
