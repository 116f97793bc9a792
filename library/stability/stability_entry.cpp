// The stability test of given phases behind TANGENTCHECK, and two helpers
// for testing one phase of a set.
#include <cmath>
#include <limits>

#include "frame/frame_state.hpp"
#include "phase_evaluation.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }

// The input a test can be made on: positive finite temperature (and pressure
// or phase volumes), 1..5 phases with finite non-negative amounts of positive
// finite total, and finite non-negative compositions with a positive finite
// sum (each column is normalised before the test).
bool valid_input(int capacity, int iopt, int nc, double T, double P, int np, const double* frac, const double* comp,
                 const double* zphase) {
  if (nc < 1 || nc > capacity || np < 1 || np > MAX_PHASES) return false;
  if (!finite_positive(T)) return false;
  if (iopt < 1 && !finite_positive(P)) return false;
  double total = 0.0;
  for (int k = 0; k < np; ++k) {
    if (!std::isfinite(frac[k]) || frac[k] < 0.0) return false;
    if (iopt >= 1 && (!(frac[k] > 0.0) || !finite_positive(zphase[k]))) return false;
    total += frac[k];
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) {
      const double v = comp[at(i) + at(k) * at(nc)];
      if (!std::isfinite(v) || v < 0.0) return false;
      sum += v;
    }
    if (!(sum > 0.0) || !std::isfinite(sum)) return false;
  }
  return total > 0.0 && std::isfinite(total);
}

void fail(int iopt, int nc, double& tested_pressure, int np, double* zphase, double* trial, double& Z, double& tm,
          int& status, int& info) {
  status = STABILITY_FAILED;
  info = 0;
  tm = kNaN;
  Z = kNaN;
  for (int i = 0; i < nc; ++i) trial[i] = kNaN;
  if (iopt >= 1)
    tested_pressure = kNaN;
  else if (np >= 1 && np <= MAX_PHASES)
    for (int k = 0; k < np; ++k) zphase[k] = kNaN;
}

}  // namespace

void stability_test_entry(StabilityContext& ctx, int iopt_PorV, int nc, double& tested_pressure, int nPhase,
                          const double* PhaseFrac, const double* PhaseComp, double* zphase, double* TrialComp,
                          double& ZFactor, double& tm, int& status, int& info) {
  if (!valid_input(ctx.capacity, iopt_PorV, nc, ctx.T, ctx.P, nPhase, PhaseFrac, PhaseComp, zphase)) {
    fail(iopt_PorV, nc > 0 && nc <= ctx.capacity ? nc : 0, tested_pressure, nPhase, zphase, TrialComp, ZFactor, tm,
         status, info);
    return;
  }
  StabilityWork& w = ctx.work;
  const size_t n = at(nc);
  // The given compositions as mole fractions: each column divided by its sum,
  // as the flash does with its feed, so that (1, 2) describes the phase that
  // (1/3, 2/3) does. Held in the phase compositions of the work storage.
  double* x = w.phase_x.data();
  for (int k = 0; k < nPhase; ++k) {
    const double* given = PhaseComp + at(k) * n;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += given[i];
    for (size_t i = 0; i < n; ++i) x[i + at(k) * n] = given[i] / sum;
  }
  // Overall composition, in the trial vector (free until the test runs).
  double* z = w.trial_w.data();
  for (size_t i = 0; i < n; ++i) {
    z[i] = 0.0;
    for (int k = 0; k < nPhase; ++k) z[i] += PhaseFrac[k] * x[i + at(k) * n];
  }
  // The feed (the sum of the phases) is loaded for its component set alone:
  // the test evaluates the given phases themselves. That set holds every
  // component the given phases hold, however little: a vapour of methane
  // with 1.6e-17 n-decane is tested as that mixture, not as pure methane.
  double feed_total = 0.0, z_feed = 0.0, g_feed = 0.0;
  const int init = load_feed(ctx, nc, z, feed_total, z_feed, g_feed, 0.0, false);
  if (init != EVAL_OK) {
    fail(iopt_PorV, nc, tested_pressure, nPhase, zphase, TrialComp, ZFactor, tm, status, info);
    return;
  }
  if (iopt_PorV >= 1) {
    for (size_t i = 0; i < n; ++i) TrialComp[i] = PhaseFrac[0] * x[i] / zphase[0];
    double p = 0.0;
    if (volume_phase_properties(ctx, 0, nc, 1.0, TrialComp, p, w.trial_lnf.data(), w.trial_dlnfdn.data()) != 0) {
      fail(iopt_PorV, nc, tested_pressure, nPhase, zphase, TrialComp, ZFactor, tm, status, info);
      return;
    }
    tested_pressure = frame::R_CM3_BAR * ctx.T * p;
  }
  const int r = ctx.reduced_nc;
  // The compositions onto the reduced set, in place: the map is increasing,
  // so every entry is read before it is overwritten.
  double beta[MAX_PHASES] = {};
  for (int k = 0; k < nPhase; ++k) {
    beta[k] = PhaseFrac[k];
    if (r == nc) continue;
    for (int q = 0; q < r; ++q) x[at(q) + at(k) * at(r)] = x[at(w.reduced_to_full[at(q)] - 1) + at(k) * n];
  }
  ZFactor = 0.0;
  info = 0;
  stability_test_open(ctx, iopt_PorV, r, tested_pressure, nPhase, beta, x, zphase, w.trial_w.data(), ZFactor, tm,
                      status, info, ctx.options.stab_maxit_2nd, ctx.options.stab_tolerance);
  if (status == STABILITY_FAILED) {
    fail(iopt_PorV, nc, tested_pressure, nPhase, zphase, TrialComp, ZFactor, tm, status, info);
    return;
  }
  if (!(tm < 1e9)) {
    // Every given phase is pure: no trial to report.
    tm = 1e10;
    ZFactor = kNaN;
    for (size_t i = 0; i < n; ++i) TrialComp[i] = kNaN;
    return;
  }
  for (size_t i = 0; i < n; ++i) TrialComp[i] = 0.0;
  for (int q = 0; q < r; ++q) TrialComp[r == nc ? at(q) : at(w.reduced_to_full[at(q)] - 1)] = w.trial_w[at(q)];
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += TrialComp[i];
  for (size_t i = 0; i < n; ++i) TrialComp[i] = sum > 0.0 ? TrialComp[i] / sum : kNaN;
}

bool continue_last_trial(StabilityContext& ctx, int nc, int np, double* TrialComp, int reqph, int maxit, double tol,
                         double& tm) {
  StabilityWork& w = ctx.work;
  const int r = ctx.reduced_nc;
  tm = 1e10;
  if (nc < 1 || nc > ctx.capacity || r < 1 || r > nc || np < 1 || np > MAX_PHASES || ctx.given_phase_count != np ||
      ctx.tm_volume_flag >= 1)
    return false;
  // The trial onto the test's reduced set, where its plane d lies.
  double* W = w.trial_w_best.data();
  for (int q = 0; q < r; ++q) W[q] = TrialComp[r == nc ? at(q) : at(w.reduced_to_full[at(q)] - 1)];
  // The second-order minimiser of the open-structure test, run on while it
  // lowers the distance: below the switch of code -16 it returns after
  // each step it accepts.
  double Z = 0.0;
  for (int run = 0; run < maxit; ++run) {
    double tm_run = 1e10;
    int code = TR_LIMIT;
    if (ctx.options.stab_linesearch != 0)
      stability_line_search(ctx, r, ctx.P, w.trial_d.data(), W, reqph, Z, tm_run, code, maxit, tol);
    else
      stability_second_order_open(ctx, r, ctx.P, w.trial_d.data(), W, reqph, Z, tm_run, code, maxit, tol);
    const bool lower = tm_run < tm;
    if (lower) tm = tm_run;
    if (!lower || code != TR_UNSTABLE_STOP) break;
  }
  if (!(tm < 1e9)) return false;
  double sum = 0.0;
  for (int q = 0; q < r; ++q) sum += W[q];
  if (!(sum > 0.0) || !std::isfinite(sum)) return false;
  for (int i = 0; i < nc; ++i) TrialComp[i] = 0.0;
  for (int q = 0; q < r; ++q) TrialComp[r == nc ? at(q) : at(w.reduced_to_full[at(q)] - 1)] = W[q] / sum;
  return true;
}

void argmax_without_pure_phase(int np, int n, const double* v, const double* X, int& k) {
  int b = 1;
  for (int i = 2; i <= n; ++i)
    if (v[i - 1] > v[b - 1]) b = i;
  if (np < 1) {
    k = b;
    return;
  }
  // X(j, i): row j holds the mole fractions of phase j.
  auto acceptable = [&](int i) {
    for (int j = 0; j < np; ++j)
      if (1.0 - X[at(j) + at(i - 1) * at(np)] < 1e-16) return false;
    return true;
  };
  if (acceptable(b)) {
    k = b;
    return;
  }
  for (int i = 1; i <= n; ++i)
    if (i != b && acceptable(i)) {
      k = i;
      return;
    }
  k = -1;
}

int given_phase_potentials(StabilityContext& ctx, int nc, double& tested_pressure, int np, const double* beta,
                           const double* x, double* zphase, int kt, double* d, int& type) {
  StabilityWork& w = ctx.work;
  if (np < 1 || np > MAX_PHASES || kt < 1 || kt > np || nc < 1 || nc > ctx.capacity) return 1;
  const size_t n = at(nc);
  double* pot = w.phase_potentials.data();
  if (ctx.tm_volume_flag < 1) {
    int32_t deriv[MAX_PHASES] = {}, option[MAX_PHASES], reqph[MAX_PHASES] = {}, roots[MAX_PHASES] = {};
    for (int k = 0; k < MAX_PHASES; ++k) option[k] = 1;
    if (ctx.given_phase_requests)
      for (int k = 0; k < np; ++k) reqph[k] = ctx.given_phase_requests[k];
    if (ctx.given_phase_requests && ctx.given_phase_lnphi && ctx.given_phase_zs && nc == ctx.nc) {
      // The caller's own evaluations of the phases, on the roots it named.
      for (int k = 0; k < np; ++k) {
        zphase[k] = ctx.given_phase_zs[k];
        roots[k] = 1;
        for (size_t i = 0; i < n; ++i) w.phase_lnphi[i + at(k) * n] = ctx.given_phase_lnphi[k][i];
      }
    } else if (phase_properties(ctx, deriv, option, reqph, roots, zphase, nc, np, x, w.phase_lnphi.data(),
                                w.phase_dlnphidn.data()) != EVAL_OK) {
      return 1;
    }
    // A phase without a root of the kind asked for is not the phase given.
    for (int k = 0; k < np; ++k)
      if (reqph[k] != 0 && roots[k] != 1) return 1;
    if (ctx.given_phase_requests)
      for (int k = 0; k < np; ++k) roots[k] = reqph[k];
    reference_potentials(nc, np, x, w.phase_lnphi.data(), pot);
    type = roots[kt - 1];
    for (int k = 0; k < np; ++k) {
      ctx.given_phase_roots[k] = roots[k];
      ctx.given_phase_z[k] = zphase[k];
    }
    ctx.given_phases_evaluated = true;
  } else {
    double* amounts = w.base_composition.data();
    for (int k = 0; k < np; ++k) {
      double total = 0.0;
      for (size_t i = 0; i < n; ++i) {
        amounts[i] = beta[k] * x[i + at(k) * n];
        total += amounts[i];
      }
      double p = 0.0;
      if (volume_phase_properties(ctx, 0, nc, zphase[k], amounts, p, pot + at(k) * n, w.trial_dlnfdn.data()) != 0)
        return 1;
      ctx.given_phase_z[k] = p * zphase[k] / total;  // P V / (n R T), p being P/(RT)
      if (k == kt - 1) {
        tested_pressure = frame::R_CM3_BAR * ctx.T * p;
        type = p / total > 0.8 ? -1 : 1;
      }
    }
  }
  ctx.given_phase_count = np;
  ctx.tested_phase = kt - 1;
  reference_vector(nc, np, kt - 1, x, pot, d);
  return 0;
}

}  // namespace valdrin::stability
