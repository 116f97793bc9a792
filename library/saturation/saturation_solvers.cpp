#include "saturation_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "feed_stability.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "saturation_codes.hpp"
#include "saturation_continuation.hpp"
#include "saturation_options.hpp"
#include "saturation_phase.hpp"
#include "saturation_refine.hpp"
#include "wilson_start.hpp"

namespace valdrin::saturation {

namespace {

bool is_true(const int32_t* flag) { return flag && (*flag & 1); }

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

// A feed that describes a state: finite, non-negative amounts with a positive sum.
bool valid_feed(int nc, const double* z) {
  if (nc < 1 || !z) return false;
  double s = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!std::isfinite(z[i]) || z[i] < 0.0) return false;
    s += z[i];
  }
  return positive(s);
}

// The four solvers share one plan; `pressure` chooses the quantity solved
// for (P at given T, or T at given P) and `dew` the kind of point.
struct Plan {
  bool pressure;
  bool dew;
};

// Both phases at (T, P): the feed and the incipient phase w in their roles,
// ln K and its slope with respect to the logarithm of the quantity solved for.
void evaluate(const Plan& plan, int nc, double T, double P, const double* z, const double* w, double* lnk,
              double* slope, int& st) {
  const double* liquid = plan.dew ? w : z;
  const double* vapour = plan.dew ? z : w;
  saturation_lnk(nc, T, P, liquid, vapour, lnk, st, plan.pressure ? nullptr : slope, plan.pressure ? slope : nullptr);
}

// The steps by which a bubble temperature whose vapour has no root at the
// start moves up (a factor on T each) and their most: up to 22 %.
constexpr double BUBBLE_T_ADVANCE = 0.98;
constexpr int BUBBLE_T_ADVANCES = 10;
// The largest Newton step of a temperature from the caller's start, as a
// share of the temperature. Between two bubble temperatures a few kelvin
// apart (nitrogen's solubility in a brine passes a minimum with
// temperature) the residual turns with the temperature, and its Newton
// step from there has no bound: ePC-SAFT water + nitrogen + NaCl at 32
// bar, with points at 428.0 and 448.15 K, went from a start at 438.15 K to
// 7417 K, where the brine has no liquid root.
constexpr double GUESS_T_STEP = 0.05;

// The incipient vapour of a bubble point from the liquid's own fugacities
// at the last evaluation (in saturation work): y_i proportional to x_i phi_i
// of the liquid, the vapour of an ideal gas over it, a nonvolatile
// component at a trace. Then both phases at (T, P) again into lnk and
// slope; returns the status.
int vapour_of_the_liquid(const Plan& plan, int nc, double T, double P, const double* z, double* inc, double* lnk,
                         double* slope) {
  const SaturationWork& w = saturation_work;
  for (int i = 0; i < nc; ++i) lnk[i] = nonvolatile_in_liquid(i) ? -260.0 : w.lnphi_l[i];
  incipient_composition(nc, z, lnk, inc);
  int st = SATURATION_OK;
  evaluate(plan, nc, T, P, z, inc, lnk, slope, st);
  return st;
}

// One run of the plan: start estimates (the caller's value when guess is
// true, the caller's ln K when lnK_start is given), first evaluation with its
// retreats, successive substitution, the one-dimensional Newton iteration and
// the refinement. v, the quantity solved for (T or P), holds its last value
// tried or accepted. On status 0, X (nc + 2) holds the refined point, at
// every pressure: the one-dimensional iteration stops with the material
// balance within 1e-5 of the feed and the incipient phase one step behind its
// K-factors, which is no point to return. result: the point is the
// solver's result, judged by an evaluation at it (saturation_refine); else it
// is a start from which the saturation curve is followed.
int run_plan(const Plan& plan, int nc, double& T, double& P, const double* z, bool guess, int N,
             const double* lower_in, const double* upper_in, const double* lnK_start, double* X, bool result) {
  SaturationWork& w = saturation_work;
  double& v = plan.pressure ? P : T;
  double* K = w.sol_k.data();
  double* inc = w.sol_w.data();
  double* lnkw = w.sol_lnk.data();
  double* slope = w.sol_slope.data();
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  double lower = lower_in ? *lower_in : (plan.pressure ? 1e-30 : 0.001);
  double upper = upper_in ? *upper_in : (plan.pressure ? 1e30 : 1e6);

  int start_status = SATURATION_OK;
  if (!guess) {
    if (plan.pressure) {
      P = wilson_start_pressure(nc, T, z, plan.dew);
    } else {
      wilson_start_temperature(nc, T, P, z, start_status, plan.dew);
      if (!plan.dew && start_status != SATURATION_OK) return start_status;
    }
  }
  if (lnK_start) {
    for (int i = 0; i < nc; ++i) K[i] = std::exp(lnK_start[i]);
  } else if (nc == 1) {
    K[0] = 1.0;
  } else {
    int st = 0;
    wilson_k_factors(nc, T, P, K, st);
    start_status = SATURATION_OK;
  }
  // The dew-temperature solver goes on from a start estimate out of range
  // only with Wilson K-factors.
  if (start_status != SATURATION_OK) return start_status;

  if (!plan.dew) {
    for (int i = 0; i < nc; ++i) inc[i] = K[i] * z[i];
  } else {
    double s = 0.0;
    for (int i = 0; i < nc; ++i) {
      // A component without amount has none in the liquid either, whatever
      // its K (0 for a salt, which has no critical data).
      inc[i] = z[i] > 0.0 ? z[i] / K[i] : 0.0;
      s += inc[i];
    }
    if (!plan.pressure)
      for (int i = 0; i < nc; ++i) inc[i] /= s;
  }

  int st = SATURATION_OK;
  evaluate(plan, nc, T, P, z, inc, lnkw, slope, st);
  // A bubble point whose incipient vapour of the K-factors has no vapour
  // root beside a liquid that has its own starts from the vapour of the
  // liquid's fugacities. Wilson's K-factors know nothing of a salt or of
  // how little gas a brine dissolves: for eCPA water + nitrogen + CaCl2 at
  // 57 bar they put 83 % water in the vapour, which has no vapour root at
  // any temperature near the bubble temperature (373.15 K, where the vapour
  // holds 98 % nitrogen), and every start from 0.5 to 15 K away failed.
  const bool vapour_failed = !plan.dew && st == SATURATION_VAPOUR_ROOT_FAILED;
  const double v_start = v;
  if (vapour_failed) {
    std::copy(inc, inc + nc, w.sol_prev.data());
    st = vapour_of_the_liquid(plan, nc, T, P, z, inc, lnkw, slope);
    if (st != SATURATION_OK) {
      std::copy(w.sol_prev.data(), w.sol_prev.data() + nc, inc);
      evaluate(plan, nc, T, P, z, inc, lnkw, slope, st);
    }
  }
  // The temperature retreats further: a start from critical data that do
  // not describe the model (a cubic fluid with parameters fitted together
  // with an association term, say) can lie far above the model's own
  // critical temperature, where there is no liquid root.
  // A retreat stays within the bounds the caller gave: a point outside them
  // is not wanted.
  const double retreat = plan.pressure ? 0.6 : 0.95;
  for (int r = 1; r <= (plan.pressure ? 5 : 20) && st != SATURATION_OK; ++r) {
    if (lower_in && v * retreat < *lower_in) break;
    v *= retreat;
    evaluate(plan, nc, T, P, z, inc, lnkw, slope, st);
  }
  // A bubble temperature whose vapour has no root at the start nor below
  // it: the temperature moves up from the start, with the vapour of the
  // liquid's fugacities at each step, until the vapour has a root.
  if (vapour_failed && !plan.pressure && st != SATURATION_OK) {
    v = v_start;
    for (int r = 1; r <= BUBBLE_T_ADVANCES && st != SATURATION_OK; ++r) {
      if (v / BUBBLE_T_ADVANCE > upper) break;
      v /= BUBBLE_T_ADVANCE;
      evaluate(plan, nc, T, P, z, inc, lnkw, slope, st);
      if (st == SATURATION_VAPOUR_ROOT_FAILED) st = vapour_of_the_liquid(plan, nc, T, P, z, inc, lnkw, slope);
      if (st == SATURATION_NOT_FOUND) break;
    }
  }
  if (st != SATURATION_OK) return st;

  if (!plan.dew && guess) {
    // Successive substitution at the caller's pressure or temperature. An
    // evaluation that fails ends it, back at the last composition that
    // could be evaluated. Without it a bubble temperature started next to
    // its point took its first step with the incipient vapour of Wilson's
    // K-factors (water + methane + NaCl under eCPA at 20.18 bar from 300.15
    // K: a vapour of 0.85 of the feed's amount), which sent the temperature
    // to 12637 K, where the brine has no liquid root.
    double* prev = w.sol_prev.data();
    for (int pass = 1; pass <= 10; ++pass) {
      double s_old = 0.0, s_new = 0.0;
      for (int i = 0; i < nc; ++i) s_old += inc[i];
      std::copy(inc, inc + nc, prev);
      incipient_composition(nc, z, lnkw, inc);
      for (int i = 0; i < nc; ++i) s_new += inc[i];
      evaluate(plan, nc, T, P, z, inc, lnkw, slope, st);
      if (st != SATURATION_OK) {
        std::copy(prev, prev + nc, inc);
        evaluate(plan, nc, T, P, z, inc, lnkw, slope, st);
        if (st != SATURATION_OK) return st;
        break;
      }
      if (std::fabs(s_new - s_old) < 0.001) break;
    }
  }

  // Safeguarded Newton iteration on the quantity solved for.
  const double far_upper = plan.pressure ? 1e20 : 1e10;
  for (int step = 1; step <= N; ++step) {
    incipient_composition(nc, z, lnkw, inc, plan.dew);
    double s = 0.0, F = 0.0;
    for (int i = 0; i < nc; ++i) {
      s += inc[i];
      F += inc[i] * slope[i];
    }
    const double f = plan.dew ? sz - s : s - sz;
    const double dv = plan.pressure ? v * std::exp(-f / F) - v : -v * f / F;
    if (dv < 0.0)
      upper = v;
    else
      lower = v;
    if (std::fabs(f) < 1e-5) break;
    const bool small_step = !plan.pressure     ? std::fabs(dv) < 0.001
                            : plan.dew         ? std::fabs(dv) < 1.0 && std::fabs(dv) < 1e-7 * v
                                               : std::fabs(dv / v) < 1e-7;
    if (small_step) break;
    // A step that is not a number (no slope) leaves the rest to the refinement.
    if (!std::isfinite(dv)) break;
    const double vt = plan.pressure ? v + std::clamp(dv, -0.2 * v, 0.2 * v)
                      : guess     ? v + std::clamp(dv, -GUESS_T_STEP * v, GUESS_T_STEP * v)
                                  : v + dv;
    double vn = vt;
    if ((vt < lower && upper < far_upper) || (vt > upper && lower > 1.0))
      vn = 0.5 * (lower + upper);
    else if (vt < lower)
      vn = 0.5 * (v + lower);
    else if (vt > upper)
      vn = 0.5 * (v + upper);
    const double width = upper - lower;
    if (plan.pressure ? (width < 1.0 && width < 1e-7 * v) : width < 0.001) break;
    evaluate(plan, nc, plan.pressure ? T : vn, plan.pressure ? vn : P, z, inc, lnkw, slope, st);
    // As at the start: a bubble point's vapour of the K-factors without a
    // root, beside the liquid's, is replaced by the vapour of the liquid's
    // fugacities there.
    if (!plan.dew && st == SATURATION_VAPOUR_ROOT_FAILED)
      st = vapour_of_the_liquid(plan, nc, plan.pressure ? T : vn, plan.pressure ? vn : P, z, inc, lnkw, slope);
    if (st != SATURATION_OK) return st;
    v = vn;
  }

  std::copy(lnkw, lnkw + nc, X);
  X[nc] = std::log(T);
  X[nc + 1] = std::log(P);

  const double widen_lo = (plan.pressure && !plan.dew) ? 0.999 : 0.99;
  const double widen_hi = (plan.pressure && !plan.dew) ? 1.001 : 1.01;
  const int ispec = plan.pressure ? nc + 1 : nc + 2;
  const int ib = plan.pressure ? nc + 2 : nc + 1;
  // The bracket that the one-dimensional iteration leaves is built from the
  // signs of its steps while the K-factors still move, so it need not hold
  // the solution: a refinement that fails inside it is made once more within
  // the caller's bounds.
  const double caller_lower = lower_in ? *lower_in : (plan.pressure ? 1e-30 : 0.001);
  const double caller_upper = upper_in ? *upper_in : (plan.pressure ? 1e30 : 1e6);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const double lo = attempt == 1 ? lower : caller_lower, hi = attempt == 1 ? upper : caller_upper;
    std::copy(lnkw, lnkw + nc, X);
    X[nc] = std::log(T);
    X[nc + 1] = std::log(P);
    int iterations = 0;
    saturation_refine(nc, ispec, z, plan.dew ? 1.0 : 0.0, X, nullptr, ib, std::log(widen_lo * lo),
                      std::log(widen_hi * hi), iterations, st, result);
    if (st != SATURATION_NOT_FOUND || (lo == caller_lower && hi == caller_upper)) break;
  }
  return st;
}

// Close to the feed's limit of stability the saturation equations are also
// met by K-factors all close to one at a state where the feed is unstable
// (see feed_stability.hpp): a point with every ln K small is kept only when
// its check does not refuse it.
bool near_trivial_point_kept(const Plan& plan, int nc, const double* z, const double* X) {
  if (present_components(nc, z) < 2) return true;
  double largest = 0.0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0) largest = std::max(largest, std::fabs(X[i]));
  if (largest >= 0.1) return true;
  return !near_trivial_point_refused(nc, std::exp(X[nc]), std::exp(X[nc + 1]), z, plan.dew ? -1 : 1, X);
}

// A converged point of the run is a point of its kind: near the critical
// point a single root can stand for either kind, a point whose liquid is
// not the denser phase is a point of the other kind, and one between two
// liquids is none (point_of_its_kind).
bool saturation_point_holds(const Plan& plan, int nc, const double* z, const double* X) {
  return point_of_its_kind(nc, std::exp(X[nc]), std::exp(X[nc + 1]), z, plan.dew, X) &&
         near_trivial_point_kept(plan, nc, z, X);
}

// When the run from the start estimates fails near the critical point (or
// near the cricondentherm of a dew curve), the point is reached along the
// curve from a point of the same kind further from it: at a lower
// temperature for the pressure solvers, at a lower pressure for the
// temperature solvers, where the start estimates serve. The first such
// point that converges is followed to the specified value, and where its
// curve turns back from it, the next one. guess: the caller's start value
// of the quantity solved for, or null. Returns the status of the last
// follow_saturation_curve, or SATURATION_NOT_FOUND when no start point
// converged; on SATURATION_OK X holds the point.
// The curves from_a_point_further_away follows at most.
constexpr int MOST_CURVES_FOLLOWED = 2;

int from_a_point_further_away(const Plan& plan, int nc, double fixed, const double* z, const double* guess,
                              double* X) {
  static constexpr double temperature_factors[] = {0.95, 0.9, 0.8, 0.7, 0.55};
  static constexpr double pressure_factors[] = {0.7, 0.5, 0.3, 0.15, 0.05};
  const double* factors = plan.pressure ? temperature_factors : pressure_factors;
  const double beta = plan.dew ? 1.0 : 0.0;
  const int k = plan.pressure ? nc + 1 : nc + 2;
  int followed = 0;
  for (int a = 0; a < 5; ++a) {
    double T = plan.pressure ? fixed * factors[a] : 0.0;
    double P = plan.pressure ? 0.0 : fixed * factors[a];
    const int st = run_plan(plan, nc, T, P, z, false, 50, nullptr, nullptr, nullptr, X, false);
    if (st != SATURATION_OK || !saturation_point_holds(plan, nc, z, X)) continue;
    const double log_guess = guess ? std::log(*guess) : 0.0;
    const double start_gap = std::fabs(X[k - 1] - std::log(fixed));
    int status = SATURATION_NOT_FOUND;
    follow_saturation_curve(nc, z, beta, k, std::log(fixed), guess ? &log_guess : nullptr, X, status);
    // A curve that turned back from the target, and ended further from it
    // than it started, failing or at its critical point, leaves the next
    // point further away to try, once: a nearly pure feed has more than one
    // dew curve (from a point where its trace condenses the curve turns back
    // below the target), and a gas with a trace of water has the dew curve
    // of its hydrocarbons, which turns back to their critical point, beside
    // that of its water (a dew pressure of 668 bar at 281 K under CPA). A
    // curve that failed on its way does not: following every start point
    // made a failure of CPA bubble pressures of water with methane and
    // n-butane at 430-490 K take 60 to 90 ms.
    const bool turned_back = std::fabs(X[k - 1] - std::log(fixed)) > start_gap;
    if (status == SATURATION_OK || !turned_back || ++followed == MOST_CURVES_FOLLOWED) return status;
  }
  return SATURATION_NOT_FOUND;
}

// A feed of which one component makes NEARLY_PURE_FEED or more: its band
// between dew and bubble point is narrow.
constexpr double NEARLY_PURE_FEED = 0.999;
bool nearly_pure(int nc, const double* z) {
  double sum = 0.0, largest = 0.0;
  for (int i = 0; i < nc; ++i) {
    sum += z[i];
    largest = std::max(largest, z[i]);
  }
  return present_components(nc, z) >= 2 && largest >= NEARLY_PURE_FEED * sum;
}

// The search of first_point_on_approach: its steps outwards and inwards in
// the logarithm of the value, their most, the bisections and the width in
// that logarithm to which they close the bracket. The steps inwards grow by
// one step each (k steps at the k-th), and the scan goes no further inwards
// than APPROACH_IN_RANGE_T or _P from the first state where the feed was its
// own phase: a factor of 2 in temperature, 100 in pressure. Without that
// bound the growing steps reached 8e8 bar in a failing CPA dew pressure of
// nearly pure n-butane at 563.5 K, above its critical temperature, and the
// bisection between states of the feed's own and its other root there took
// 80 ms of stability tests; a band of a nearly pure feed lies near the
// saturation of its main component, which the start estimate finds within
// that range.
constexpr double APPROACH_OUT_T = 0.05, APPROACH_IN_T = 0.02;  // steps in ln T
constexpr double APPROACH_OUT_P = 0.4, APPROACH_IN_P = 0.1;   // steps in ln P
constexpr double APPROACH_IN_RANGE_T = 0.7, APPROACH_IN_RANGE_P = 4.6;  // ln 2, ln 100
constexpr int APPROACH_OUT_STEPS = 12, APPROACH_IN_STEPS = 20, APPROACH_BISECTIONS = 30;
constexpr double APPROACH_BRACKET = 1e-6;
// Where a point found from scratch is checked for a two-phase region just
// outside it (in the logarithm of the value).
constexpr double APPROACH_PROBE = 1e-3;

// From scratch the solvers return the point that the feed meets first as it
// approaches from its own phase: the highest dew temperature (the first drop
// of liquid on cooling), the lowest bubble temperature (the first bubble on
// heating), the lowest dew pressure (on compression) and the highest bubble
// pressure (on expansion). A nearly pure feed has a narrow two-phase band at
// the saturation of its main component, and beside its point a second
// solution of the saturation equations where the feed, past its band, is
// the other phase (a vapour cooled below its bubble temperature, still on
// its vapour root): the run from the start estimates can step over the band
// and converge there, or fail, and the feed's check refuses that point.
// There the point is found by the feed's own state: from a value where the
// feed is its own phase and stable (the start estimate, moved outwards
// until it is), inwards until it is not, then by bisection to the boundary
// (to 1e-6 in the logarithm), and solved for within that bracket from the
// trial phase that the stability test found inside it. refused: the value
// of the point refused, where the feed is not its own phase, or NaN. Returns
// the status of that solve; SATURATION_NOT_FOUND when no bracket was found.
// On SATURATION_OK X holds the point and T and P its conditions.
int first_point_on_approach(const Plan& plan, int nc, double& T, double& P, const double* z, double refused, int N,
                            double* X) {
  if (present_components(nc, z) < 2) return SATURATION_NOT_FOUND;
  SaturationWork& w = saturation_work;
  double* trial = w.app_trial.data();
  double* lnk = w.app_lnk.data();
  double& v = plan.pressure ? P : T;
  // Outwards: towards higher temperatures from a dew temperature, lower
  // ones from a bubble temperature, lower pressures from a dew pressure,
  // higher ones from a bubble pressure.
  const double out = (plan.dew != plan.pressure) ? 1.0 : -1.0;
  const double step_out = out * (plan.pressure ? APPROACH_OUT_P : APPROACH_OUT_T);
  const double step_in = -out * (plan.pressure ? APPROACH_IN_P : APPROACH_IN_T);
  auto state_at = [&](double value) {
    v = value;
    return feed_state(nc, T, P, z, plan.dew, trial);
  };
  double start = 0.0;
  if (plan.pressure) {
    start = wilson_start_pressure(nc, T, z, plan.dew);
  } else {
    int st = 0;
    wilson_start_temperature(nc, start, P, z, st, plan.dew);
    if (st != SATURATION_OK) start = 0.0;
  }
  if (!positive(start)) start = refused;
  if (!positive(start)) return SATURATION_NOT_FOUND;
  if (positive(refused) && out * (std::log(refused) - std::log(start)) > 0.0) start = refused;
  // a: the feed its own phase and stable; b: not (inside the band, or past
  // it), next to a. The trial of the last test that found the feed unstable
  // at b is kept in lnk; the scans drop an older one where b is the other
  // phase, the bisection keeps it (it lies inside the bracket).
  double a = std::numeric_limits<double>::quiet_NaN(), b = a;
  bool have_trial = false;
  auto move_b = [&](double value, FeedState s) {
    b = value;
    if (s == FEED_UNSTABLE) {
      std::copy(trial, trial + nc, lnk);
      have_trial = true;
    }
  };
  // A state the scans meet: a, or b in place of the one before.
  auto scanned = [&](double value, FeedState s) {
    if (s == FEED_OWN_PHASE) {
      a = value;
    } else {
      have_trial = false;
      move_b(value, s);
    }
  };
  // Outwards, a feed that splits off a phase not of the kind sought (a
  // liquid that a denser liquid leaves, at a bubble point) is not inside a
  // band of this kind, and goes on splitting the same way further out:
  // n-butane with a trace of water at 0.016 bar under CPA, whose water
  // separates at the bubble temperature the run found, did so down to 106
  // K, where one stability test of the associating feed took 58 ms. There
  // is no point of this kind to find from there.
  double value = start;
  for (int k = 0; k <= APPROACH_OUT_STEPS && !positive(a); ++k, value *= std::exp(step_out)) {
    const FeedState s = state_at(value);
    if (s == FEED_UNDECIDED) return SATURATION_NOT_FOUND;
    if (s == FEED_UNSTABLE && kind_of_phases(nc, T, P, z, plan.dew, trial) == Kind::OTHER)
      return SATURATION_NOT_FOUND;
    scanned(value, s);
  }
  if (!positive(a)) return SATURATION_NOT_FOUND;
  const double first_own = a, range = plan.pressure ? APPROACH_IN_RANGE_P : APPROACH_IN_RANGE_T;
  for (int k = 1; k <= APPROACH_IN_STEPS && !positive(b); ++k) {
    const double c = a * std::exp(k * step_in);
    if (std::fabs(std::log(c / first_own)) > range) break;
    const FeedState s = state_at(c);
    if (s == FEED_UNDECIDED) return SATURATION_NOT_FOUND;
    scanned(c, s);
  }
  if (!positive(b)) return SATURATION_NOT_FOUND;
  for (int k = 0; k < APPROACH_BISECTIONS && std::fabs(std::log(a / b)) > APPROACH_BRACKET; ++k) {
    const double m = std::sqrt(a * b);
    const FeedState s = state_at(m);
    if (s == FEED_UNDECIDED) return SATURATION_NOT_FOUND;
    if (s == FEED_OWN_PHASE)
      a = m;
    else
      move_b(m, s);
  }
  // A bracket whose trial phase is no phase of the kind sought (a bubble
  // point's denser than the feed by mass, a dew point's lighter) closes on a
  // split into two liquids, not on a band of this kind, and there is no point
  // of this kind to solve for in it: methane with traces of n-butane and
  // n-decane at 76 bar, above methane's critical pressure, turns unstable on
  // heating at 205 K to a liquid of 45 % n-decane, and the solve from that
  // trial as the incipient vapour, which has no vapour root there, retreated
  // in temperature 100 K out of the bracket and ended at a liquid-liquid
  // point at 104 K.
  if (have_trial) {
    v = b;
    if (kind_of_phases(nc, T, P, z, plan.dew, lnk) == Kind::OTHER) return SATURATION_NOT_FOUND;
  }
  // ln K from the trial phase (the incipient phase inside the band): the
  // liquid of a dew point, the vapour of a bubble point.
  const double* start_lnk = nullptr;
  if (have_trial) {
    double sz = 0.0;
    for (int i = 0; i < nc; ++i) sz += z[i];
    bool usable = true;
    for (int i = 0; i < nc; ++i) {
      if (!(z[i] > 0.0)) {
        lnk[i] = 0.0;
        continue;
      }
      const double r = lnk[i] / (z[i] / sz);
      if (!(r > 0.0) || !std::isfinite(r)) usable = false;
      lnk[i] = plan.dew ? -std::log(r) : std::log(r);
    }
    if (usable) start_lnk = lnk;
  }
  const double lo = std::min(a, b) / (1.0 + 1e-3), hi = std::max(a, b) * (1.0 + 1e-3);
  v = std::sqrt(a * b);
  return run_plan(plan, nc, T, P, z, true, N, &lo, &hi, start_lnk, X, true);
}

void solve_point(const Plan& plan, int nc, double& T, double& P, const double* z, int& ierr,
                 const int32_t* use_guess, const int32_t* max_iter, const double* lower_in, const double* upper_in,
                 const int32_t* flag, double* lnK) {
  nonvolatile_present = false;
  ierr = SATURATION_OK;
  double& v = plan.pressure ? P : T;
  const double fixed = plan.pressure ? T : P;
  const bool guess = is_true(use_guess);
  if (!valid_feed(nc, z) || !positive(fixed) || (guess && !positive(v))) {
    ierr = SATURATION_NOT_FOUND;
    return;
  }
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  double* point_lnk = w.sol_k.data();
  double* X = w.sol_x.data();
  // No point of an earlier call is taken for one of this call.
  w.pt_x[0] = std::numeric_limits<double>::quiet_NaN();
  // The feed as mole fractions, so that the material balance has the scale
  // of the ln K equations whatever the scale of the amounts given: water
  // with 3.5e-8 of methanol given as 1.3e-5 mol put its material balance
  // 1e-5 below them, and every refinement crawled to its step limit where
  // the same feed as mole fractions converges in two steps.
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  double* fractions = w.sol_z.data();
  for (int i = 0; i < nc; ++i) fractions[i] = z[i] / sz;
  z = fractions;

  const int N = max_iter ? *max_iter : 50;
  const double start_value = v;
  const int ib = plan.pressure ? nc + 2 : nc + 1;
  const double lo = lower_in ? *lower_in : (plan.pressure ? 1e-30 : 0.001);
  const double hi = upper_in ? *upper_in : (plan.pressure ? 1e30 : 1e6);
  auto within_bounds = [&] { return std::exp(X[ib - 1]) >= 0.99 * lo && std::exp(X[ib - 1]) <= 1.01 * hi; };
  // A point is a bubble or dew point of the feed only where the feed is
  // stable at the temperature and pressure returned.
  // refused: the point last judged was refused by a trial below its plane,
  // which w.rs_trial holds, with the point in refused_x.
  bool refused = false;
  double* refused_x = w.rs_lnk.data();
  double refused_T = T, refused_P = P;
  auto point_stands = [&] {
    const double Tp = plan.pressure ? T : std::exp(X[nc]), Pp = plan.pressure ? std::exp(X[nc + 1]) : P;
    bool proved = false;
    if (feed_unstable_at_point(nc, Tp, Pp, z, plan.dew, X, w.rs_trial.data(), &proved)) {
      refused = proved;
      refused_T = Tp;
      refused_P = Pp;
      return false;
    }
    return feed_root_settled(nc, Tp, Pp, z, plan.dew, plan.pressure, X);
  };
  auto finish = [&] {
    v = std::exp(X[ib - 1]);
    if (lnK) std::copy(X, X + nc, lnK);
    ierr = SATURATION_OK;
    if (!plan.dew && nonvolatile_present) {
      int status = SATURATION_OK;
      std::copy(X, X + nc, point_lnk);
      nonvolatile_k_update(nc, T, P, z, point_lnk, status);
      if (lnK) std::copy(point_lnk, point_lnk + nc, lnK);
      ierr = status;
      w.salt_trace_failed = status != SATURATION_OK;
    }
  };

  int st = run_plan(plan, nc, T, P, z, guess, N, lower_in, upper_in, is_true(flag) && lnK ? lnK : nullptr, X, true);
  if (st == SATURATION_OK && !saturation_point_holds(plan, nc, z, X)) st = SATURATION_NOT_FOUND;
  int failure = SATURATION_NOT_FOUND;
  bool have_point = st == SATURATION_OK;
  if (!have_point) {
    int found = from_a_point_further_away(plan, nc, fixed, z, guess ? &start_value : nullptr, X);
    if (found == SATURATION_OK && !saturation_point_holds(plan, nc, z, X)) found = SATURATION_NOT_FOUND;
    // Only a point replaces the run's own status. The curve ending at its
    // critical point before the value asked for (no point of this kind
    // there) keeps it too: the status codes tell how the solver's own run
    // ended.
    // A pure feed has K = 1 at every point of its curve, so K-factors near
    // one say nothing about it: its failure means no point (above the
    // model's critical temperature, or no pressure with both roots).
    if (found != SATURATION_OK)
      failure = st == SATURATION_TRIVIAL && present_components(nc, z) == 1 ? SATURATION_NOT_FOUND : st;
    have_point = found == SATURATION_OK && within_bounds();
  }
  const bool approach = !guess && nearly_pure(nc, z);
  auto approached = [&](double refused) {
    return first_point_on_approach(plan, nc, T, P, z, refused, N, X) == SATURATION_OK &&
           saturation_point_holds(plan, nc, z, X) && within_bounds() && point_stands();
  };
  if (have_point && point_stands()) {
    // From scratch, a nearly pure feed's point must be the one it meets
    // first: where the feed just outside it (APPROACH_PROBE in the logarithm
    // of the value, on the side of its own phase) is unstable, the point
    // closes a two-phase region on its far side (methane with 2e-6 of
    // n-decane at 44.5 bar: a dew point at 189.6 K, below which the feed is
    // a dense single phase, where the n-decane-rich liquid that forms on
    // cooling from 223.8 K vanishes), and the point first met lies further
    // out. Where none is found there, the point stands.
    if (!approach) return finish();
    const double found = std::exp(X[ib - 1]);
    const double out = (plan.dew != plan.pressure) ? 1.0 : -1.0;
    const double outside = found * std::exp(out * APPROACH_PROBE);
    double& v_probe = plan.pressure ? P : T;
    const double kept_T = T, kept_P = P;
    v_probe = outside;
    const bool unstable_outside = feed_state(nc, T, P, z, plan.dew, w.app_trial.data()) == FEED_UNSTABLE;
    T = kept_T;
    P = kept_P;
    if (!unstable_outside) return finish();
    double* kept = w.app_x.data();
    std::copy(X, X + nc + 2, kept);
    const bool kept_nonvolatile = nonvolatile_present;
    if (approached(outside)) return finish();
    std::copy(kept, kept + nc + 2, X);
    T = kept_T;
    P = kept_P;
    nonvolatile_present = kept_nonvolatile;
    return finish();
  }
  // From scratch, the point a nearly pure feed meets first on its approach
  // (see first_point_on_approach), where the runs found none or one refused.
  if (approach && approached(have_point ? std::exp(X[ib - 1]) : std::numeric_limits<double>::quiet_NaN()))
    return finish();
  // A point refused because a trial phase lies below its plane: that phase
  // forms before the point's incipient phase does, on the feed's own side of
  // the point, so the solve starts again at the refused point with it as the
  // incipient phase (its ln K from the trial's composition). A vapour with
  // a few per cent of water in a hydrocarbon, solved from a temperature
  // above its dew points, can reach the dew point of the hydrocarbon
  // liquid, below which the water liquid has already formed; the solve from
  // the water liquid reaches the water's dew point, the feed's own. Each
  // restart takes the trial that refused the point before it, at most once
  // for each phase beside the point's two that a flash holds.
  for (int r = 0; refused && r < stability::MAX_PHASES - 2; ++r) {
    refused = false;
    for (int i = 0; i < nc; ++i) {
      const double x = plan.dew ? w.rs_trial[static_cast<size_t>(i)] : z[i];
      const double y = plan.dew ? z[i] : w.rs_trial[static_cast<size_t>(i)];
      refused_x[i] = z[i] > 0.0 && x > 0.0 && y > 0.0 ? std::log(y / x) : 0.0;
    }
    T = refused_T;
    P = refused_P;
    const double was = v;
    nonvolatile_present = false;
    if (run_plan(plan, nc, T, P, z, true, N, lower_in, upper_in, refused_x, X, true) != SATURATION_OK ||
        !saturation_point_holds(plan, nc, z, X) || !within_bounds())
      break;
    // The same point again: its trial would restart it there once more.
    if (std::fabs(std::log(std::exp(X[ib - 1]) / was)) < 1e-9) break;
    if (point_stands()) return finish();
  }
  ierr = failure;
}

// Why a bubble point of a feed with a salt failed, on the diagnosis file.
void diagnose_brine_failure(const Plan& plan, double fixed, int ierr, bool salt_trace) {
  std::string why;
  if (salt_trace && saturation_work.nonvolatile_not_trace)
    why = "the point of its solvents was found with the salt kept out of the vapour, but the salt's amount in the "
          "vapour there is no trace: it moves the solvents' fugacities, and the point with the salt in the vapour "
          "is not solved for";
  else if (salt_trace)
    why = "the point of its solvents was found, but no trace of its salt in the vapour has the salt's fugacity in "
          "the brine";
  else if (ierr == SATURATION_VAPOUR_ROOT_FAILED)
    why = "the vapour that forms has no vapour root where the solve went";
  else if (ierr == SATURATION_TRIVIAL)
    why = "the solve ended where the vapour is the brine itself";
  else
    why = "no state was found at which the brine's solvents have the fugacities of the vapour that forms (there is "
          "none above the critical point of its solvents, nor where the brine has no liquid root), or that state "
          "was refused because the brine is not stable there";
  char at[32];
  std::snprintf(at, sizeof at, "%.6g %s", fixed, plan.pressure ? "K" : "bar");
  frame::diagnose(std::string(plan.pressure ? "Bubble pressure" : "Bubble temperature") + " of a feed with a salt at " +
                  at + ": none (ierr " + std::to_string(ierr) + "): " + why + ".");
}

// One solver call, with the memo of its feed's evaluations on (saturation
// work's memo_on) for its duration only: nothing of it outlives the call, in
// which the package does not change.
void solve(const Plan& plan, int nc, double& T, double& P, const double* z, int& ierr, const int32_t* use_guess,
           const int32_t* max_iter, const double* lower_in, const double* upper_in, const int32_t* flag,
           double* lnK) {
  reserve_saturation_work(std::max(nc, 1));
  SaturationWork& w = saturation_work;
  for (int i = 0; i < nc; ++i) w.ionic[i] = frame::component_holds_ions(i + 1) ? 1 : 0;
  // A vapour holds no salt: the ions of a salt stay in the liquid, so a
  // vapour feed with a salt has no dew point. Its water dew point is that of
  // the vapour without the salt (the salt's amount 0).
  if (plan.dew && valid_feed(nc, z))
    for (int i = 0; i < nc; ++i)
      if (w.ionic[i] && z[i] > 0.0) {
        frame::diagnose("Dew point: component " + std::to_string(i + 1) +
                        " of the feed holds ions (a salt), which stay in the liquid: a vapour with a salt has no "
                        "dew point (ierr 1). The dew point of the vapour without the salt is that of the feed "
                        "with the salt's amount 0.");
        ierr = SATURATION_NOT_FOUND;
        return;
      }
  w.memo_valid = false;
  w.memo_reqph = plan.dew ? -1 : 1;
  w.memo_on = true;
  w.salt_trace_failed = false;
  const double fixed = plan.pressure ? T : P;
  solve_point(plan, nc, T, P, z, ierr, use_guess, max_iter, lower_in, upper_in, flag, lnK);
  w.memo_on = false;
  w.memo_valid = false;
  if (ierr > 0 && valid_feed(nc, z) && std::isfinite(fixed)) {
    bool salt = false;
    for (int i = 0; i < nc; ++i) salt = salt || (w.ionic[i] && z[i] > 0.0);
    if (salt) diagnose_brine_failure(plan, fixed, ierr, w.salt_trace_failed);
  }
}

}  // namespace

void bubble_pressure(int nc, double T, double& P, const double* z, int& ierr, const int32_t* use_guess,
                     const int32_t* max_iter, const double* lower, const double* upper, const int32_t* flag,
                     double* lnK) {
  solve(Plan{true, false}, nc, T, P, z, ierr, use_guess, max_iter, lower, upper, flag, lnK);
}

void dew_pressure(int nc, double T, double& P, const double* z, int& ierr, const int32_t* use_guess,
                  const int32_t* max_iter, const double* lower, const double* upper, const int32_t* flag,
                  double* lnK) {
  solve(Plan{true, true}, nc, T, P, z, ierr, use_guess, max_iter, lower, upper, flag, lnK);
}

void bubble_temperature(int nc, double& T, double P, const double* z, int& ierr, const int32_t* use_guess,
                        const int32_t* max_iter, const double* lower, const double* upper, const int32_t* flag,
                        double* lnK) {
  solve(Plan{false, false}, nc, T, P, z, ierr, use_guess, max_iter, lower, upper, flag, lnK);
}

void dew_temperature(int nc, double& T, double P, const double* z, int& ierr, const int32_t* use_guess,
                     const int32_t* max_iter, const double* lower, const double* upper, const int32_t* flag,
                     double* lnK) {
  solve(Plan{false, true}, nc, T, P, z, ierr, use_guess, max_iter, lower, upper, flag, lnK);
}

void saturation_point(int kind, int nc, double& T, double& P, const double* z, int& ierr, const int32_t* use_guess,
                      const int32_t* max_iter, const double* lower, const double* upper, const int32_t* flag,
                      double* lnK) {
  int32_t guess = is_true(use_guess) ? -1 : 0;
  int32_t limit = max_iter ? *max_iter : 50;
  int32_t from_lnk = is_true(flag) ? -1 : 0;
  for (int run = 1; run <= 2; ++run) {
    switch (kind) {
      case SATURATION_BUBBLE_P:
        bubble_pressure(nc, T, P, z, ierr, &guess, &limit, lower, upper, &from_lnk, lnK);
        break;
      case SATURATION_DEW_P:
        dew_pressure(nc, T, P, z, ierr, &guess, &limit, lower, upper, &from_lnk, lnK);
        break;
      case SATURATION_BUBBLE_T:
        bubble_temperature(nc, T, P, z, ierr, &guess, &limit, lower, upper, &from_lnk, lnK);
        break;
      case SATURATION_DEW_T:
        dew_temperature(nc, T, P, z, ierr, &guess, &limit, lower, upper, &from_lnk, lnK);
        break;
      default:
        break;
    }
    // One more run, from the built-in estimates, only after a failed run
    // that started from the caller's value.
    if (!(ierr > 0 && is_true(use_guess) && run == 1)) return;
    guess = 0;
    from_lnk = 0;
    limit = 10;
  }
}

}  // namespace valdrin::saturation
