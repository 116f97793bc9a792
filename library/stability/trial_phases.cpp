// Start compositions of the trial phases, and the Wilson K-values on the
// flash's component set.
#include <cmath>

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
  const int nf = ctx.nc;
  if (nc == nf) {
    frame::wilson_lnk(ctx.T, wilson_pressure, nc, w.wilson_lnk.data());
    return;
  }
  frame::wilson_lnk(ctx.T, wilson_pressure, nf, w.wilson_lnk.data());
  // The map is increasing: entry i is read before it is overwritten.
  for (int i = 0; i < nc; ++i) w.wilson_lnk[at(i)] = w.wilson_lnk[at(w.reduced_to_full[at(i)] - 1)];
}

void trial_phases(StabilityContext& ctx, int t, int nc, double& s, int np, const double* x, const double* d, double* W,
                  double& trial_sum, int& reqph) {
  trial_sum = -1.0;
  const int32_t* kind = ctx.work.component_kind.data();
  const double* lnk = ctx.work.wilson_lnk.data();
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
      for (int i = 0; i < nc; ++i) a += vapour ? W[i] * std::exp(lnk[i]) : W[i] / std::exp(lnk[i]);
      s = vapour ? a : 1.0 / a;
    }
    for (int i = 0; i < nc; ++i) W[i] = vapour ? W[i] * std::exp(lnk[i]) / s : W[i] * s / std::exp(lnk[i]);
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

bool light_liquid_trial(StabilityContext& ctx, int nc, int np, const double* x, const double* d, int k, double* W) {
  if (k >= np) {
    // The midpoint of phases j < m, the pairs taken in order.
    int p = k - np;
    for (int j = 0; j < np - 1; ++j) {
      if (p < np - 1 - j) {
        const int m = j + 1 + p;
        for (int i = 0; i < nc; ++i) W[i] = 0.5 * (x[at(i) + at(j) * at(nc)] + x[at(i) + at(m) * at(nc)]);
        return true;
      }
      p -= np - 1 - j;
    }
    return false;
  }
  for (int i = 0; i < nc; ++i) W[i] = x[at(i) + at(k) * at(nc)];
  double s = ctx.P, sum = -1.0;
  int reqph = 1;
  trial_phases(ctx, nc + 4, nc, s, np, x, d, W, sum, reqph);
  return sum > 0.0;
}

bool salt_ratio_trial(const StabilityContext& ctx, int nc, const double* xk, int j, double* W) {
  const int32_t* kinds = nc == ctx.nc ? ctx.component_kinds : ctx.work.component_kind.data();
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

bool prepare_trial_volume(StabilityContext& ctx, int nc, double s, const double* W, int reqph) {
  if (s < 0.0) {
    wilson_lnk_reduced(ctx, nc, 1.0);
    const double* lnk = ctx.work.wilson_lnk.data();
    double a = 0.0;
    for (int i = 0; i < nc; ++i) a += reqph < 1 ? W[i] * std::exp(lnk[i]) : W[i] / std::exp(lnk[i]);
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
