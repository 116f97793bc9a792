#include "evaluation_memo.hpp"

#include <bit>
#include <cmath>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/test_model_hook.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

namespace {

bool reusable(const StabilityContext& ctx, int nc) {
  const StabilityWork& w = ctx.work;
  return frame::density_warm_start == 0 && frame::test_fugacity_model == nullptr && frame::property_trace_on != 1 &&
         nc >= 1 && at(nc) * EVALUATION_SLOTS <= w.kept_n.size() && ctx.evaluation_epoch != 0;
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

bool same_bits(const double* a, const double* b, int nc) {
  for (int i = 0; i < nc; ++i)
    if (bits(a[i]) != bits(b[i])) return false;
  return true;
}

void copy(double* to, const double* from, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

// The slot that holds this evaluation (at the context's T and the given pressure), or -1.
int find_kept(const StabilityContext& ctx, int deriv, int reqph, int nc, double pressure, const double* n) {
  const StabilityWork& w = ctx.work;
  const uint64_t first = bits(n[0]);
  for (int s = 0; s < EVALUATION_SLOTS; ++s) {
    const KeptEvaluation& k = w.kept[at(s)];
    if (k.first != first) continue;
    if (k.epoch != ctx.evaluation_epoch || k.nc != nc || k.root_request != reqph || k.deriv < deriv) continue;
    if (bits(k.T) != bits(ctx.T) || bits(k.P) != bits(pressure)) continue;
    if (same_bits(w.kept_n.data() + at(s) * at(nc), n, nc)) return s;
  }
  return -1;
}

}  // namespace

void evaluate_fugacity_kept(StabilityContext& ctx, int deriv, int reqph, int option, int nc, double pressure,
                            const double* n, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn,
                            EvaluationUse use) {
  const int level = deriv != 0 ? 1 : 0;
  const double T = ctx.T;
  if (!reusable(ctx, nc)) {
    frame::eos_fugacity_lite(deriv, reqph, option, nc, T, pressure, n, retroot, Z, lnphi, dlnphidn);
    return;
  }
  StabilityWork& w = ctx.work;
  const size_t len = at(nc), len2 = len * len;
  const int hit = find_kept(ctx, level, reqph, nc, pressure, n);
  if (hit >= 0) {
    const KeptEvaluation& k = w.kept[at(hit)];
    retroot = k.retroot;
    Z = k.Z;
    copy(lnphi, w.kept_lnphi.data() + at(hit) * len, len);
    if (level == 1) copy(dlnphidn, w.kept_dlnphidn.data() + at(hit) * len2, len2);
    return;
  }
  frame::eos_fugacity_lite(deriv, reqph, option, nc, T, pressure, n, retroot, Z, lnphi, dlnphidn);
  if (retroot == 0) return;
  int s = 0;
  if (use != KEEP_FEED) {
    s = w.kept_next;
    w.kept_next = s + 1 < EVALUATION_SLOTS ? s + 1 : 1;
  }
  w.kept[at(s)] = KeptEvaluation{bits(n[0]), ctx.evaluation_epoch, nc, reqph, level, retroot, T, pressure, Z};
  copy(w.kept_n.data() + at(s) * len, n, len);
  copy(w.kept_lnphi.data() + at(s) * len, lnphi, len);
  if (level == 1) copy(w.kept_dlnphidn.data() + at(s) * len2, dlnphidn, len2);
}

bool feed_gibbs_energy(const StabilityContext& ctx, int nc, const double* x, double& g) {
  if (!reusable(ctx, ctx.nc) || nc != ctx.reduced_nc) return false;
  const KeptEvaluation& k = ctx.work.kept[0];
  if (k.epoch != ctx.evaluation_epoch || k.nc != ctx.nc || bits(k.T) != bits(ctx.T) || bits(k.P) != bits(ctx.P))
    return false;
  const StabilityWork& w = ctx.work;
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double z = w.feed_z[at(i)], mu = w.feed_chem_potential[at(i)];
    if (!(std::fabs(x[i] - z) <= 1e-13 * z) || !std::isfinite(mu)) return false;
    sum += z * mu;
  }
  g = sum;
  return true;
}

}  // namespace valdrin::stability
