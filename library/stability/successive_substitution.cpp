// Successive substitution on the trial mole numbers with an occasional
// dominant-eigenvalue acceleration.
#include <algorithm>
#include <cmath>
#include <limits>

#include "stability.hpp"
#include "stability_internal.hpp"
#include "stability_state.hpp"
#include "stability_trace.hpp"

namespace valdrin::stability {

namespace {

// True when the composition of the next plain substitution exp(ln W + step g)
// lies within 0.01 of x and at most a quarter of the current distance from
// it. next: the nc amounts of that substitution divided by e^shift (the
// amounts the step forms); formed tells whether they are all finite.
bool next_distance(int nc, const double* lnw, double shift, const double* g, const double* step, const double* x,
                   double current, double* next, bool& formed) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) {
    next[i] = std::exp(lnw[i] + step[i] * g[i] - shift);
    s += next[i];
  }
  formed = s > 0.0 && std::isfinite(s);
  if (!formed) return false;
  double dist = 0.0;
  for (int i = 0; i < nc; ++i) dist += std::fabs(next[i] / s - x[i]);
  return dist < 0.01 && dist < 0.25 * current;
}

// The amounts of a trial are carried as W = exp(ln W - shift): a trial far
// below the tangent plane grows by exp(d_i - ln phi_i) in one step (a trace
// of n-hexadecane with ln phi 1062 in a liquid of a mercury-like component
// under PR went to e^1068), beyond what a double holds. While the largest
// ln W stays below MOST_LOG_AMOUNT the shift is 0 and W holds the amounts
// themselves; beyond it the shift brings the largest to LOG_AMOUNT_AFTER.
// The evaluation reads W only through its mole fractions, and the distance
// is formed from ln W with the shift taken out (shifted_distance).
constexpr double MOST_LOG_AMOUNT = 600.0;
constexpr double LOG_AMOUNT_AFTER = 300.0;

// The shift for the amounts ln W (0 while they fit).
double amount_shift(int nc, const double* lnw) {
  double m = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < nc; ++i) m = std::max(m, lnw[i]);
  return m > MOST_LOG_AMOUNT ? m - LOG_AMOUNT_AFTER : 0.0;
}

// tm = 1 - H - sum_i W_i g_i of the amounts e^shift W (H their sum) from
// the shifted sums H_s = sum W and G_s = sum W g: 1 - e^shift (H_s + G_s),
// whose magnitude beyond e^700 stands as e^700 with its sign.
double shifted_distance(double H_s, double G_s, double shift) {
  const double a = H_s + G_s;
  if (a == 0.0) return 1.0;
  const double e = std::exp(std::min(shift + std::log(std::fabs(a)), 700.0));
  return a > 0.0 ? 1.0 - e : 1.0 + e;
}

// Two trials within this of each other (sum of |y_i - y'_i|), on one root,
// are on their way to one stationary point of the distance: a trial that
// comes this near to one that converged earlier in the test ends there, as
// the trials of a nearly pure feed do, every one of them bound for its
// incipient phase, whose distance stays above the one that ends the loop.
constexpr double JOINED_DISTANCE = 1e-4;

// The trial y (mole fractions) of compressibility factor Z is within reach
// of a trial that converged earlier in the running test.
bool joins_converged_trial(const StabilityContext& ctx, int nc, const double* y, double Z) {
  const double* converged = ctx.work.trial_converged.data();
  for (int j = 0; j < ctx.converged_count; ++j)
    if (abs_distance(nc, y, converged + at(j) * at(nc)) < JOINED_DISTANCE && same_root(Z, ctx.converged_z[j]))
      return true;
  return false;
}

// The iterate y (mole fractions) of compressibility factor Z of a run that
// asks for root reqph is within reach (PATH_JOIN_DISTANCE) of an iterate of
// another run of the test (general_runs); it is kept for the later runs.
bool joins_earlier_path(StabilityContext& ctx, int nc, const double* y, double Z, int reqph) {
  CompositionStore& store = ctx.work.path_store;
  const double key = composition_key(ctx, nc, y);
  if (ctx.general_runs &&
      find_composition(store, key, [&](int e) {
        const size_t k = at(e);
        return store.tag[k] != ctx.run_serial && store.reqph[k] == reqph &&
               abs_distance_below(nc, y, stored_composition(store, nc, e), PATH_JOIN_DISTANCE) &&
               same_root(Z, store.z[k]);
      }))
    return true;
  add_composition(store, nc, y, key, Z, reqph, ctx.run_serial);
  return false;
}

// True when the trial, requested on root reqph but evaluated on the other
// kind (retroot -1: its requested kind has no root there), is bound for a
// root of the requested kind that given phase m's composition has apart from
// its own: a vapour of 99.93 % methane at 188.4 K and 42.5 bar has a liquid
// root at its composition, and a liquid of 98.8 % methane 3.4e-3 below its
// plane, while the pure-methane liquid trial has only the vapour root and
// lands next to the vapour first. Such a trial has not collapsed onto the
// phase. The phase's evaluation on the requested root is made once per test,
// where a trial first needs it.
bool bound_for_root_apart(StabilityContext& ctx, int m, int reqph, int32_t retroot, double trial_pressure, int nc,
                          const double* X) {
  if (reqph == 0 || retroot != -1 || m < 0 || m >= ctx.given_phase_count) return false;
  const double* x = X + at(m) * at(nc);
  int8_t& known = ctx.given_phase_root_apart[m][reqph > 0 ? 0 : 1];
  if (known == 0) {
    int32_t root = 0;
    double Z = 0.0;
    trial_phase_properties(ctx, 0, 0, reqph, root, trial_pressure, Z, nc, x, ctx.work.ss_root_lnphi.data(), nullptr);
    known = root == 1 && !same_root(Z, ctx.given_phase_z[m]) ? 1 : -1;
  }
  return known > 0;
}

// Substitution step factor of each component: 1/2 for an ion (kind >= 2,
// whatever code -8 says: the model is the same); true where there is one.
// The ln phi of a salt of nu ions carries about (nu - 1) ln W at low
// amounts, so the plain step ln W += g maps ln W onto -(nu - 1) ln W plus a
// constant and never settles (it oscillates for nu = 2 and grows beyond);
// the half step contracts for every nu up to 3 and for single ions. Under
// code -8 at 0 the plain step took each salt-ratio trial of an eCPA brine
// of NaCl and CaCl2 to pure water or pure CaCl2 in one step.
bool step_factors(const StabilityContext& ctx, int nc, double* step) {
  bool ions = false;
  const int32_t* kinds = nc == ctx.nc ? ctx.component_kinds : ctx.work.component_kind.data();
  for (int i = 0; i < nc; ++i) {
    step[i] = kinds[i] >= 2 ? 0.5 : 1.0;
    ions = ions || kinds[i] >= 2;
  }
  return ions;
}

// The most halvings of a step that moved a salt (stability_ss).
constexpr int ION_BACK_OFFS = 30;

}  // namespace

void record_converged_trial(StabilityContext& ctx, int nc, const double* W, double Z) {
  if (ctx.converged_count >= MAX_PHASES) return;
  double H = 0.0;
  for (int i = 0; i < nc; ++i) H += W[i];
  if (!(H > 0.0) || !std::isfinite(H)) return;
  double* slot = ctx.work.trial_converged.data() + at(ctx.converged_count) * at(nc);
  for (int i = 0; i < nc; ++i) slot[i] = W[i] / H;
  ctx.converged_z[ctx.converged_count++] = Z;
}

void stability_ss(StabilityContext& ctx, double trial_pressure, int nc, int np, const double* X, const double* d,
                  double* W, int reqph, double& Z, int maxit, double tol, double& tm, int& status, int& code) {
  StabilityWork& w = ctx.work;
  double* lnw = w.ss_lnw.data();
  double* y = w.ss_y.data();
  double* g = w.ss_g.data();
  double* g_prev = w.ss_g_prev.data();
  double* w_best = w.ss_w_best.data();
  double* lnphi = w.trial_lnphi.data();
  double* step = w.ss_step_factor.data();
  const bool ions = step_factors(ctx, nc, step);

  status = STABILITY_STABLE;
  code = TM_MIN_LIMIT;
  tm = 1e10;
  int counter = 0;
  double v_prev = 1e10;
  // A pure-component trial holds one small amount in all but one place: each
  // run of equal amounts takes its logarithm once (equal amounts, +0 and -0
  // included, have equal logarithms; a NaN is never taken as equal).
  double run_w = std::numeric_limits<double>::quiet_NaN(), run_lnw = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!(W[i] == run_w)) {
      run_w = W[i];
      run_lnw = std::log(run_w);
    }
    lnw[i] = run_lnw;
    g[i] = 0.0;
    g_prev[i] = 0.0;
  }
  if (maxit < 1) return;
  ++ctx.run_serial;
  ++trial_runs;

  if (tracing(ctx)) {
    trace_line(ctx, "");
    trace_line(ctx, "Entering Stability Test SS method ...  ");
    trace_line(ctx, stars(42));
  }
  const int nsteptoacc = ctx.options.stab_nsteptoacc;
  // The acceleration reads the gradient before the last one; within fewer
  // iterations than it waits for it never runs.
  const bool accelerates = nsteptoacc < maxit;
  // A step of a salt's amount from a trace can overshoot into a liquid of
  // nearly all salt (the salt's ln f grows with nu ln W, and the other
  // components move in the same step), where the model's ln phi runs wild
  // and the next step has no root: a pure-water trial against an eCPA
  // CaCl2 brine and its vapour at 373 K went from 1e-8 of salt to 1.8e4
  // mol per mole of water, then to infinity. A step that moved a salt and
  // lands where the trial has no root, or whose distance rises by more than
  // max(1, |tm|), is halved (at most ION_BACK_OFFS times in a trial).
  double* lnw_prev = w.ss_lnw_prev.data();
  double shift = 0.0;  // W = exp(ln W - shift)
  double t_last = std::numeric_limits<double>::infinity();
  int back_offs = 0;
  bool stepped = false;
  auto back_off = [&] {
    if (!ions || !stepped || back_offs >= ION_BACK_OFFS) return false;
    ++back_offs;
    counter = 0;
    for (int i = 0; i < nc; ++i) lnw[i] = lnw_prev[i] + 0.5 * (lnw[i] - lnw_prev[i]);
    shift = amount_shift(nc, lnw);
    for (int i = 0; i < nc; ++i) W[i] = std::exp(lnw[i] - shift);
    return true;
  };
  double best = 1e10, z_best = Z;
  int status_best = STABILITY_STABLE;
  bool failed = false;
  int k = 1;
  for (; k <= maxit; ++k) {
    double H = 0.0;
    for (int i = 0; i < nc; ++i) H += W[i];
    for (int i = 0; i < nc; ++i) y[i] = W[i] / H;

    int32_t retroot = 0;
    // A general trial starts on the root it asks for, or not at all: its
    // start needs no fall-back to the other root.
    if (k == 1)
      trial_start_properties(ctx, reqph, retroot, trial_pressure, Z, nc, W, lnphi, ctx.general_runs && reqph != 0,
                             ctx.start_twin);
    else
      trial_phase_properties(ctx, 0, 0, reqph, retroot, trial_pressure, Z, nc, W, lnphi, nullptr, false);
    if (retroot == 0 || (k == 1 && ctx.general_runs && reqph != 0 && retroot != 1)) {
      if (back_off()) continue;
      failed = true;
      break;
    }
    double s2 = 0.0, t = 1.0 - H;
    for (int i = 0; i < nc; ++i) {
      if (accelerates) g_prev[i] = g[i];
      g[i] = d[i] - lnphi[i] - lnw[i];
      t -= W[i] * g[i];
      s2 += g[i] * g[i];
    }
    if (shift > 0.0) t = shifted_distance(H, 1.0 - H - t, shift);
    if ((!std::isfinite(t) || t > t_last + std::max(1.0, std::fabs(t_last))) && back_off()) continue;
    t_last = t;
    if (tracing(ctx))
      trace_line(ctx, frame::format_int(k, 10) + frame::format_fixed(t, 30, 20) + frame::format_fixed(s2, 30, 20));

    bool next_ready = false;  // y holds the (finite) amounts of the plain step
    int current = STABILITY_STABLE;
    int nearest = -1;
    double dmin = 1e10;
    for (int m = 0; m < np; ++m) {
      const double dist = abs_distance(nc, y, X + at(m) * at(nc));
      if (dist < 1e-6 && on_phase_root(ctx, m, Z) &&
          !bound_for_root_apart(ctx, m, reqph, retroot, trial_pressure, nc, X)) {
        current = STABILITY_KNOWN_PHASE;
        nearest = m;
        dmin = dist;
        break;
      }
      if (dist < dmin) {
        dmin = dist;
        nearest = m;
      }
    }
    if (nearest < 0 || !std::isfinite(t)) {  // y or tm not finite
      failed = true;
      break;
    }
    if (t < best) {
      best = t;
      z_best = Z;
      status_best = current;
      for (int i = 0; i < nc; ++i) w_best[i] = W[i];
    }
    if (current == STABILITY_KNOWN_PHASE) {
      code = TM_MIN_KNOWN_PHASE;
      break;
    }
    if (joins_converged_trial(ctx, nc, y, Z) || joins_earlier_path(ctx, nc, y, Z, reqph)) {
      code = TM_MIN_JOINED;
      break;
    }
    double v = t;
    // Trivial-solution test against the nearest phase, when the trial is on
    // its root: a trial on the other root near its composition is bound for
    // another phase (the incipient phase of a nearly pure phase).
    if (t > 0.0 && on_phase_root(ctx, nearest, Z) &&
        !bound_for_root_apart(ctx, nearest, reqph, retroot, trial_pressure, nc, X)) {
      double pm = 0.0;
      for (int i = 0; i < nc; ++i) pm += (y[i] - X[at(i) + at(nearest) * at(nc)]) * g[i];
      const double r = pm > 0.0 ? 2.0 * t / pm : t + 1.0;
      // Converging onto a given phase: close to it, or the next substitution
      // lands close to it and at a quarter of the distance or less (y, not
      // read again in this iteration, holds that substitution's amounts).
      if (r > 0.8 && dmin < 0.001) {
        code = TM_MIN_KNOWN_PHASE;
        break;
      }
      if (next_distance(nc, lnw, shift, g, step, X + at(nearest) * at(nc), dmin, y, next_ready)) {
        code = TM_MIN_KNOWN_PHASE;
        break;
      }
      v = r;
    }
    if (s2 < tol * tol) {
      code = TM_MIN_CONVERGED;
      record_converged_trial(ctx, nc, W, Z);
      break;
    }
    double R = 1.0;
    if (counter == nsteptoacc && s2 > tol) {
      counter = 0;
      double num = 0.0, den = 0.0;
      for (int i = 0; i < nc; ++i) {
        num += g[i] * g[i];
        den += g[i] * g_prev[i];
      }
      const double lambda = num / den;
      R = lambda / (1.0 - lambda);
      R = (R < 0.0 || !std::isfinite(R)) ? 1.0 : (R < 3.0 ? R : 3.0);
    }
    for (int i = 0; i < nc; ++i) {
      lnw_prev[i] = lnw[i];
      lnw[i] += R * step[i] * g[i];
    }
    // The plain step forms the amounts next_distance formed (y holds them)
    // where the shift stays.
    const double shift_before = shift;
    shift = amount_shift(nc, lnw);
    const bool formed = next_ready && R == 1.0 && shift == shift_before;
    for (int i = 0; i < nc; ++i) W[i] = formed ? y[i] : std::exp(lnw[i] - shift);
    stepped = true;
    counter = v < v_prev ? counter + 1 : 0;
    v_prev = v;
  }

  if (failed) {
    code = TM_MIN_FAILED;
    status = STABILITY_STABLE;
    tm = 1e10;
  } else if (best < 1e9) {
    for (int i = 0; i < nc; ++i) W[i] = w_best[i];
    Z = z_best;
    status = best < -1e-6 ? STABILITY_UNSTABLE : status_best;
    tm = best;
  }
  trace_exit(ctx, k, tm, "Leaving Stability Test SS method ...  ");
}

}  // namespace valdrin::stability
