// Start compositions of the trial phases, and the Wilson K-values on the
// flash's component set.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "frame/frame_state.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

namespace {

// W := W / sum W; returns the sum before normalisation.
double normalise(int nc, double* W) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += W[i];
  if (s > 0.0)
    for (int i = 0; i < nc; ++i) W[i] /= s;
  return s;
}

}  // namespace

void wilson_lnk_reduced(StabilityContext& ctx, int nc, double wilson_pressure) {
  StabilityWork& w = ctx.work;
  // The K-values of this context at this pressure are kept until another
  // context or pressure asks: the trials of a test ask for them once each.
  if (w.wilson_epoch == ctx.evaluation_epoch && w.wilson_nc == nc &&
      std::bit_cast<uint64_t>(w.wilson_pressure) == std::bit_cast<uint64_t>(wilson_pressure))
    return;
  const int nf = ctx.nc;
  if (nc == nf) {
    frame::wilson_lnk(ctx.T, wilson_pressure, nc, w.wilson_lnk.data());
  } else {
    frame::wilson_lnk(ctx.T, wilson_pressure, nf, w.wilson_lnk.data());
    // The map is increasing: entry i is read before it is overwritten.
    for (int i = 0; i < nc; ++i) w.wilson_lnk[at(i)] = w.wilson_lnk[at(w.reduced_to_full[at(i)] - 1)];
  }
  for (int i = 0; i < nc; ++i) {
    w.wilson_k[at(i)] = std::exp(w.wilson_lnk[at(i)]);
    w.wilson_k_inv[at(i)] = std::exp(-w.wilson_lnk[at(i)]);
  }
  w.wilson_epoch = ctx.evaluation_epoch;
  w.wilson_nc = nc;
  w.wilson_pressure = wilson_pressure;
}

void trial_phases(StabilityContext& ctx, int t, int nc, double& s, int np, const double* x, const double* d, double* W,
                  double& trial_sum, int& reqph) {
  trial_sum = -1.0;
  const int32_t* kind = ctx.work.component_kind.data();
  const double* K = ctx.work.wilson_k.data();
  double sum = -1.0;
  if (t == nc + 3) {
    if (np < 0 || np >= MAX_PHASES) return;  // there is no column np + 1
    for (int i = 0; i < nc; ++i) W[i] = x[at(i) + at(np) * at(nc)];
    reqph = 1;
    sum = 1.0;
  } else if (t == nc + 1) {
    if (np <= 1) return;
    for (int i = 0; i < nc; ++i) {
      W[i] = 0.0;
      for (int k = 0; k < np; ++k) W[i] += x[at(i) + at(k) * at(nc)];
    }
    reqph = 1;
    sum = normalise(nc, W);
  } else if (t == nc + 2) {
    if (reqph < 1) {
      for (int i = 0; i < nc; ++i) W[i] = std::exp(-d[i]);
      reqph = 1;
    } else {
      for (int i = 0; i < nc; ++i) W[i] = kind[i] >= 2 ? 1e-20 : std::exp(d[i]);
      reqph = -1;
    }
    sum = normalise(nc, W);
  } else if (t == nc + 4 || t == nc + 5) {
    wilson_lnk_reduced(ctx, nc, 1.0);
    const bool vapour = t == nc + 4;
    reqph = vapour ? -1 : 1;
    if (s < 0.0) {
      double a = 0.0;
      for (int i = 0; i < nc; ++i) a += vapour ? W[i] * K[i] : W[i] / K[i];
      s = vapour ? a : 1.0 / a;
    }
    for (int i = 0; i < nc; ++i) W[i] = vapour ? W[i] * K[i] / s : W[i] * s / K[i];
    sum = normalise(nc, W);
  } else if (t >= 1 && t <= nc) {
    if (kind[t - 1] != 0) return;
    for (int i = 0; i < nc; ++i) W[i] = 1e-8;
    W[t - 1] = 1.0 - 1e-8 * (nc - 1);
    reqph = 1;
    sum = 1.0;
  } else {
    return;
  }
  trial_sum = sum > 1e10 ? -1.0 : sum;
}

namespace {

// The kinds of the test's components (full or reduced order).
const int32_t* test_kinds(const StabilityContext& ctx, int nc) {
  return nc == ctx.nc ? ctx.component_kinds : ctx.work.component_kind.data();
}

// The phase xk with all but SALT_RATIO_SHARE of its salts other than j
// moved into salt j, in W; false where xk holds salt j or two salts not.
bool salt_ratio_trial(const StabilityContext& ctx, int nc, const double* xk, int j, double* W) {
  const int32_t* kinds = test_kinds(ctx, nc);
  if (kinds[j] < 2 || !(xk[j] > 1e-16)) return false;
  int held = 0;
  for (int i = 0; i < nc; ++i)
    if (kinds[i] >= 2 && xk[i] > 1e-16) ++held;
  if (held < 2) return false;
  for (int i = 0; i < nc; ++i) W[i] = xk[i];
  for (int i = 0; i < nc; ++i)
    if (kinds[i] >= 2 && i != j) {
      W[i] = SALT_RATIO_SHARE * xk[i];
      W[j] += (1.0 - SALT_RATIO_SHARE) * xk[i];
    }
  return normalise(nc, W) > 0.0;
}

// Wilson's vapour-like (vapour) or liquid-like estimate from the phase xk
// at the context's T and P, in W (normalised); false where it has no finite
// positive sum.
bool wilson_estimate(StabilityContext& ctx, int nc, double pressure, const double* xk, bool vapour, double* W) {
  wilson_lnk_reduced(ctx, nc, pressure);
  const double* K = vapour ? ctx.work.wilson_k.data() : ctx.work.wilson_k_inv.data();
  for (int i = 0; i < nc; ++i) W[i] = xk[i] * K[i];
  const double sum = normalise(nc, W);
  return sum > 0.0 && std::isfinite(sum);
}

// The pair (j, m), j < m, of np phases with number p (pairs in order).
void pair_of(int np, int p, int& j, int& m) {
  for (j = 0; j < np - 1; ++j) {
    if (p < np - 1 - j) {
      m = j + 1 + p;
      return;
    }
    p -= np - 1 - j;
  }
  m = -1;
}

constexpr int BLEND_RATIOS = 3;
constexpr double BLEND_RATIO[BLEND_RATIOS] = {0.5, 0.25, 0.75};

}  // namespace

int general_trial_count(const StabilityContext& ctx, int nc, int np) {
  const int pairs = np * (np - 1) / 2;
  const bool wilson = ctx.options.ispecialcomps == 0;
  return np + (wilson ? 4 * np : 0) + 2 * BLEND_RATIOS * pairs + nc + 3 * np * nc;
}

bool general_trial(StabilityContext& ctx, int nc, double pressure, int np, const double* x, const int* phase_kind,
                   int t, double* W, int& reqph, int& kind) {
  const int32_t* kinds = test_kinds(ctx, nc);
  const bool wilson = ctx.options.ispecialcomps == 0;
  const size_t n = at(nc);
  ctx.start_twin = false;
  // Each given phase on its other root.
  kind = GT_OTHER_ROOT;
  if (t < np) {
    if (phase_kind[t] == 0) return false;
    for (size_t i = 0; i < n; ++i) W[i] = x[i + at(t) * n];
    reqph = -phase_kind[t];
    return true;
  }
  t -= np;
  // Wilson's estimates: phase t / 4, vapour-like for t % 4 < 2, each on the
  // liquid then the vapour root.
  kind = GT_WILSON;
  if (wilson) {
    if (t < 4 * np) {
      reqph = t % 2 == 0 ? 1 : -1;
      ctx.start_twin = t % 2 == 0;
      return wilson_estimate(ctx, nc, pressure, x + at(t / 4) * n, t % 4 < 2, W);
    }
    t -= 4 * np;
  }
  // Blends of each pair of phases, at each ratio, on both roots.
  kind = GT_PAIR_BLEND;
  const int pairs = np * (np - 1) / 2;
  if (t < 2 * BLEND_RATIOS * pairs) {
    int j = 0, m = 0;
    pair_of(np, t / (2 * BLEND_RATIOS), j, m);
    const double r = BLEND_RATIO[(t / 2) % BLEND_RATIOS];
    for (size_t i = 0; i < n; ++i) W[i] = r * x[i + at(j) * n] + (1.0 - r) * x[i + at(m) * n];
    reqph = t % 2 == 0 ? 1 : -1;
    ctx.start_twin = t % 2 == 0;
    return normalise(nc, W) > 0.0;
  }
  t -= 2 * BLEND_RATIOS * pairs;
  // Each ordinary component pure on the vapour root, with the traces of the
  // list's pure trials.
  kind = GT_PURE;
  if (t < nc) {
    if (kinds[t] != 0) return false;
    for (int i = 0; i < nc; ++i) W[i] = 1e-8;
    W[t] = 1.0 - 1e-8 * (nc - 1);
    reqph = -1;
    return true;
  }
  t -= nc;
  // Each phase half and half with each ordinary component, on the liquid
  // root.
  kind = GT_PURE_BLEND;
  if (t < np * nc) {
    const int k = t / nc, c = t % nc;
    if (kinds[c] != 0) return false;
    for (size_t i = 0; i < n; ++i) W[i] = 0.5 * x[i + at(k) * n];
    W[c] += 0.5;
    reqph = 1;
    return true;
  }
  t -= np * nc;
  // Each liquid of three components or more without component t % nc (a
  // trace of it, as the pure trials hold of the others), on the liquid root.
  kind = GT_LEAVE_ONE_OUT;
  if (t < np * nc) {
    if (phase_kind[t / nc] < 0) return false;
    const double* xk = x + at(t / nc) * n;
    const int c = t % nc;
    int present = 0;
    for (int i = 0; i < nc; ++i)
      if (xk[i] > 0.0) ++present;
    if (present < 3 || !(xk[c] > 0.0)) return false;
    // A liquid that holds ions is not tried without the solvent they are
    // in: where the ions would outweigh the ordinary components left, the
    // trial is a salt with traces, no liquid the ion terms describe, and its
    // minimisers run down to no amount at all (a brine without its water:
    // 600 model evaluations of one trial in each closing test).
    double ions = 0.0, ordinary = 0.0;
    for (int i = 0; i < nc; ++i)
      if (i != c) (kinds[i] >= 2 ? ions : ordinary) += xk[i];
    if (ions > ordinary) return false;
    for (int i = 0; i < nc; ++i) W[i] = i == c ? 1e-8 : xk[i];
    reqph = 1;
    return normalise(nc, W) > 0.0;
  }
  t -= np * nc;
  // The salt-ratio trials, salt t % nc of phase t / nc.
  kind = GT_SALT_RATIO;
  if (t < np * nc) {
    reqph = 1;
    return salt_ratio_trial(ctx, nc, x + at(t / nc) * n, t % nc, W);
  }
  return false;
}

bool repeats_a_start(StabilityContext& ctx, int nc, const double* W, int reqph) {
  CompositionStore& store = ctx.work.start_store;
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += W[i];
  if (!(s > 0.0) || !std::isfinite(s)) return false;
  // A trial that holds an ion runs on the liquid root whatever it asks.
  const int32_t* kinds = test_kinds(ctx, nc);
  if (ctx.options.ispecialcomps >= 1)
    for (int i = 0; i < nc; ++i)
      if (kinds[i] >= 2 && W[i] / s > 1e-16) reqph = 1;
  // The start as mole fractions.
  double* y = ctx.work.ss_y.data();
  for (int i = 0; i < nc; ++i) y[i] = W[i] / s;
  const double key = composition_key(ctx, nc, y);
  const bool repeated = find_composition(store, key, [&](int e) {
    return store.reqph[at(e)] == reqph && abs_distance_below(nc, y, stored_composition(store, nc, e), GENERAL_SAME_START);
  });
  if (!repeated) add_composition(store, nc, y, key, 0.0, reqph, 0);
  return repeated;
}

bool prepare_trial_volume(StabilityContext& ctx, int nc, double s, const double* W, int reqph) {
  if (s < 0.0) {
    wilson_lnk_reduced(ctx, nc, 1.0);
    const double* K = ctx.work.wilson_k.data();
    double a = 0.0;
    for (int i = 0; i < nc; ++i) a += reqph < 1 ? W[i] * K[i] : W[i] / K[i];
    s = reqph < 1 ? a : 1.0 / a;
  }
  if (!(s > 0.0) || !std::isfinite(s)) return false;
  int32_t retroot = 0;
  double Z = 0.0;
  trial_phase_properties(ctx, 0, 0, reqph, retroot, s, Z, nc, W, ctx.work.trial_lnphi.data(), nullptr);
  if (retroot == 0 || !std::isfinite(Z)) return false;
  const double v = Z * frame::R_CM3_BAR * ctx.T / s;
  ctx.trial_volume = v < 1000.0 ? v : 1000.0;
  ctx.trial_volume_inv = 1.0 / ctx.trial_volume;
  return true;
}

void trial_phases_with_volume(StabilityContext& ctx, int t, int nc, double s, int np, const double* x,
                              const double* d, double* W, double& trial_sum, int& reqph) {
  double scale = s;
  trial_phases(ctx, t, nc, scale, np, x, d, W, trial_sum, reqph);
  if (ctx.tm_volume_flag < 1 || trial_sum <= 0.0) return;
  if (!prepare_trial_volume(ctx, nc, s, W, reqph)) trial_sum = -1.0;
}

}  // namespace valdrin::stability
