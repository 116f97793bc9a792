// A trial phase of a stability test placed beside the phases of a split at
// the amount of least Gibbs energy.
#include <algorithm>
#include <cmath>

#include "flash.hpp"
#include "flash_context.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// The search for the amount: its steps, the share of the trial's largest
// amount (where the phase it comes from runs out of a component the trial
// holds) it starts from and goes to at most, and the width in that share at
// which it stops.
constexpr int AMOUNT_STEPS = 80;
constexpr double LEAST_SHARE = 1e-12;
constexpr double LARGEST_SHARE = 1.0 - 1e-12;
constexpr double AMOUNT_TOLERANCE = 1e-10;

// The root a phase is evaluated on: the liquid root where it holds an ion,
// else the one asked for.
int32_t request_of(const int32_t* kinds, int nc, const double* x, int32_t asked) {
  return phase_holds_ion(kinds, nc, x) ? 1 : asked;
}

}  // namespace

bool place_trial_phase(FlashContext& ctx, int nc, int from, FlashResult& r, const int32_t* roots) {
  const int np = r.nfas;
  if (np < 2 || from < 0 || from >= np - 1) return false;
  const size_t n = at(nc);
  double* source = ctx.work.merge_x.data();     // the amounts of phase `from` (mol)
  double* lnphi = ctx.work.merge_lnphi.data();  // ln phi of the phase evaluated last
  double* rest = ctx.work.settle_x.data();      // phase `from` less the trial's amount
  double* lnf_trial = ctx.work.ss_lnx.data();
  double* trial = r.x + at(np - 1) * n;
  const int32_t* kinds = ion_kinds(ctx);
  const double amount = r.beta[from];
  if (!(amount > 0.0)) return false;
  for (size_t i = 0; i < n; ++i) source[i] = amount * r.x[i + at(from) * n];
  // A trial that holds no ion holds no salt (a salt takes no part in the
  // equilibrium of such a phase).
  if (kinds && !phase_holds_ion(kinds, nc, trial)) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) {
      if (kinds[i] >= 2) trial[i] = 0.0;
      s += trial[i];
    }
    if (!(s > 0.0)) return false;
    for (size_t i = 0; i < n; ++i) trial[i] /= s;
  }
  int32_t root = 0;
  double Z = 0.0;
  stability::evaluate_fugacity(ctx.stability, 0, request_of(kinds, nc, trial, roots[np - 1]), 0, nc, ctx.P(), trial,
                               root, Z, lnphi, nullptr, stability::DIRECT);
  if (root != 1) return false;
  double largest = INFINITY;
  for (size_t i = 0; i < n; ++i) {
    lnf_trial[i] = trial[i] > 0.0 ? std::log(trial[i]) + lnphi[i] : 0.0;
    if (trial[i] > 0.0) largest = std::min(largest, source[i] / trial[i]);
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  // dG/dt at the trial's amount t: sum_i y_i (ln f_i(trial) - ln f_i(rest)),
  // the rest on its root. It grows with t while the rest stays stable, and
  // goes to +inf where the rest runs out of a component the trial holds; a
  // rest that cannot be evaluated counts as past the minimum.
  auto slope = [&](double t) -> double {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) {
      rest[i] = std::max(source[i] - t * trial[i], 0.0);
      s += rest[i];
    }
    for (size_t i = 0; i < n; ++i) rest[i] /= s;
    int32_t got = 0;
    double Zr = 0.0;
    stability::evaluate_fugacity(ctx.stability, 0, request_of(kinds, nc, rest, roots[from]), 0, nc, ctx.P(), rest,
                                 got, Zr, lnphi, nullptr, stability::DIRECT);
    if (got != 1) return INFINITY;
    double d = 0.0;
    for (size_t i = 0; i < n; ++i)
      if (trial[i] > 0.0) d += trial[i] * (lnf_trial[i] - std::log(rest[i]) - lnphi[i]);
    return std::isnan(d) ? INFINITY : d;
  };
  // Bisection in the share of the largest amount, every other step by the
  // secant where that falls inside the bracket.
  double a = LEAST_SHARE, b = LARGEST_SHARE;
  double fa = slope(a * largest);
  if (!(fa < 0.0)) return false;  // the trial lies on or above the plane
  double fb = slope(b * largest);
  if (fb < 0.0) return false;  // no minimum before the phase runs out
  for (int step = 0; step < AMOUNT_STEPS && b - a > AMOUNT_TOLERANCE * b; ++step) {
    double m = 0.5 * (a + b);
    if (std::isfinite(fb) && step % 2 == 0) {
      const double secant = a - fa * (b - a) / (fb - fa);
      if (secant > a && secant < b) m = secant;
    }
    const double fm = slope(m * largest);
    if (fm < 0.0) {
      a = m;
      fa = fm;
    } else {
      b = m;
      fb = fm;
    }
  }
  const double t = 0.5 * (a + b) * largest;
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    rest[i] = std::max(source[i] - t * trial[i], 0.0);
    s += rest[i];
  }
  for (size_t i = 0; i < n; ++i) r.x[i + at(from) * n] = rest[i] / s;
  r.beta[from] = s;
  r.beta[np - 1] = t;
  return true;
}

}  // namespace valdrin::flash
