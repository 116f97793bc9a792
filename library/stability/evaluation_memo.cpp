/*
 * Answers fugacity calls from results kept in ctx.work and goes to the model on a miss. General
 * evaluations sit in a few slots searched one by one, with slot 0 set aside for the feed; trial
 * starts sit in a hash-indexed table where a newcomer replaces whatever holds its place. Entries
 * of both count only while their epoch equals ctx.evaluation_epoch, so a new epoch drops them all
 * without clearing. feed_gibbs_energy takes slot 0 as evidence that the stored feed potentials
 * belong to the current T and P.
 */
#include "evaluation_memo.hpp"

#include <bit>
#include <cmath>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/test_model_hook.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

namespace {

// An epoch of 0 switches reuse off, and nc >= 1 lets find_kept read n[0]. The size test keeps the
// last slot's amounts inside kept_n.
bool reusable(const StabilityContext& ctx, int nc) {
  const StabilityWork& w = ctx.work;
  return frame::density_warm_start == 0 && frame::test_fugacity_model == nullptr && frame::property_trace_on != 1 &&
         nc >= 1 && at(nc) * EVALUATION_SLOTS <= w.kept_n.size() && ctx.evaluation_epoch != 0;
}

// Comparing bits makes a match exact: 0.0 and -0.0 differ here though == calls them equal, which
// costs at most a repeated model call.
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
    // Slots from 1 up are filled in turn; after the last one the turn goes back to 1 and not to 0,
    // so ordinary results do not push out the feed.
    s = w.kept_next;
    w.kept_next = s + 1 < EVALUATION_SLOTS ? s + 1 : 1;
  }
  w.kept[at(s)] = KeptEvaluation{bits(n[0]), ctx.evaluation_epoch, nc, reqph, level, retroot, T, pressure, Z};
  copy(w.kept_n.data() + at(s) * len, n, len);
  copy(w.kept_lnphi.data() + at(s) * len, lnphi, len);
  if (level == 1) copy(w.kept_dlnphidn.data() + at(s) * len2, dlnphidn, len2);
}

namespace {

uint64_t start_hash(int reqph, int nc, const double* n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(reqph + 2);
  for (int i = 0; i < nc; ++i) {
    h ^= bits(n[i]);
    h *= 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

// The kept start of these amounts and request at the context's T and the
// given pressure, or null.
const KeptStart* find_start(const StabilityContext& ctx, int reqph, int nc, double pressure, const double* n,
                            uint64_t hash, size_t& slot) {
  const StabilityWork& w = ctx.work;
  // The mask reaches every slot only if the table size is a power of two: with 64 slots, hash 200
  // goes to 200 & 63 = 8. No T is stored with a start, so a change of T needs a new epoch.
  slot = static_cast<size_t>(hash) & (w.start_slots.size() - 1);
  const KeptStart& k = w.start_slots[slot];
  if (k.hash != hash || k.epoch != ctx.evaluation_epoch || k.nc != nc || k.reqph != reqph ||
      bits(k.P) != bits(pressure))
    return nullptr;
  return same_bits(w.start_n.data() + slot * at(nc), n, nc) ? &k : nullptr;
}

// A start with retroot 0 can be kept as well, without ln phi, so that a later kind_only call
// learns of the missing root without the model. full tells whether the result includes the
// fall-back to the other kind.
void keep_start(StabilityContext& ctx, int reqph, int nc, double pressure, const double* n, int32_t retroot,
                bool full, double Z, const double* lnphi) {
  StabilityWork& w = ctx.work;
  const uint64_t hash = start_hash(reqph, nc, n);
  const size_t slot = static_cast<size_t>(hash) & (w.start_slots.size() - 1);
  w.start_slots[slot] = KeptStart{hash, ctx.evaluation_epoch, nc, reqph, retroot, full, pressure, Z};
  copy(w.start_n.data() + slot * at(nc), n, at(nc));
  if (retroot != 0) copy(w.start_lnphi.data() + slot * at(nc), lnphi, at(nc));
}

}  // namespace

void evaluate_start(StabilityContext& ctx, int reqph, int nc, double pressure, const double* n, bool kind_only,
                    bool twin, int32_t& retroot, double& Z, double* lnphi) {
  StabilityWork& w = ctx.work;
  const bool definite = reqph == 1 || reqph == -1;
  if (!definite || !reusable(ctx, nc) || w.start_slots.empty() || at(nc) * w.start_slots.size() > w.start_n.size()) {
    if (kind_only && definite) {
      const bool want[2] = {reqph == 1, reqph == -1};
      int32_t found[2] = {0, 0};
      double Zk[2] = {0.0, 0.0};
      frame::eos_trial_roots(nc, ctx.T, pressure, n, want, found, Zk, lnphi, lnphi);
      retroot = found[reqph == 1 ? 0 : 1];
      Z = Zk[reqph == 1 ? 0 : 1];
      return;
    }
    frame::eos_fugacity_lite(0, reqph, 0, nc, ctx.T, pressure, n, retroot, Z, lnphi, nullptr);
    return;
  }
  const uint64_t hash = start_hash(reqph, nc, n);
  size_t slot = 0;
  if (const KeptStart* k = find_start(ctx, reqph, nc, pressure, n, hash, slot);
      k && (k->full || k->retroot == 1 || kind_only)) {
    // A full entry may hold a retroot other than 1, which a kind_only call must see as no root. In
    // the other direction, a kept 0 that is not full cannot answer a call that accepts the
    // fall-back, so the condition above sends that call on to the model.
    retroot = kind_only && k->retroot != 1 ? 0 : k->retroot;
    if (retroot != 0) {
      Z = k->Z;
      copy(lnphi, w.start_lnphi.data() + slot * at(nc), at(nc));
    }
    return;
  }
  const int kind = reqph == 1 ? 0 : 1;
  if (kind_only || twin) {
    // Both kinds where the start on the other root follows: they share the
    // family's work on the amounts.
    bool want[2] = {false, false};
    want[kind] = true;
    want[1 - kind] = twin;
    int32_t found[2] = {0, 0};
    double Zk[2] = {0.0, 0.0};
    double* other = w.eval_lnphi.data();
    frame::eos_trial_roots(nc, ctx.T, pressure, n, want, found, Zk, kind == 0 ? lnphi : other,
                           kind == 0 ? other : lnphi);
    // The twin is filed under the opposite request even when its root is missing. It goes first,
    // so if both land in one slot the start asked for replaces it.
    if (twin) keep_start(ctx, -reqph, nc, pressure, n, found[1 - kind], false, Zk[1 - kind], other);
    if (found[kind] == 1 || kind_only) {
      retroot = found[kind];
      Z = Zk[kind];
      keep_start(ctx, reqph, nc, pressure, n, retroot, false, Z, lnphi);
      return;
    }
  }
  // After a call of eos_trial_roots this runs only if the kind asked for was not found and the
  // caller accepts the other one.
  frame::eos_fugacity_lite(0, reqph, 0, nc, ctx.T, pressure, n, retroot, Z, lnphi, nullptr);
  if (retroot != 0) keep_start(ctx, reqph, nc, pressure, n, retroot, true, Z, lnphi);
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
    // The negated test also rejects a NaN in x, and where z is 0 the amount must be exactly 0. For
    // z = 0.25 the allowed difference is 2.5e-14.
    if (!(std::fabs(x[i] - z) <= 1e-13 * z) || !std::isfinite(mu)) return false;
    sum += z * mu;
  }
  g = sum;
  return true;
}

}  // namespace valdrin::stability
