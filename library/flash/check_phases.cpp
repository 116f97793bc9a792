// Removal of vanishing phases and merging of coinciding ones between two
// iterations of a split.
#include <cmath>
#include <utility>

#include "flash_context.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"
#include "stability/stability.hpp"
#include "stability/phase_evaluation.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Removes phase q: the last phase moves into its slot and the removed
// composition ends in the last slot with amount 0.
void remove_phase(int nc, int& np, int q, double* beta, double* x) {
  const int last = np - 1;
  beta[q] = 0.0;
  if (q < last) {
    beta[q] = beta[last];
    beta[last] = 0.0;
    const size_t n = at(nc);
    for (size_t i = 0; i < n; ++i) std::swap(x[i + at(q) * n], x[i + at(last) * n]);
  }
  --np;
}

// Gibbs share of phase k: beta_k sum_i x_ik ln f_ik.
double gibbs_share(int nc, int k, const double* beta, const double* x, const double* lnf) {
  const size_t n = at(nc);
  double g = 0.0;
  for (size_t i = 0; i < n; ++i) g += x[i + at(k) * n] * lnf[i + at(k) * n];
  return beta[k] * g;
}

// The merged phase of k and l in merge_x; returns (beta_k + beta_l) g' with
// g' its reduced Gibbs energy (NaN when it cannot be evaluated or a
// component is absent from it).
double merged_gibbs(FlashContext& ctx, int nc, int np, int k, int l, const double* beta, const double* x) {
  FlashWorkStorage& w = ctx.work;
  const size_t n = at(nc);
  const double b = beta[k] + beta[l];
  double* xm = w.merge_x.data();
  for (size_t i = 0; i < n; ++i) xm[i] = (beta[k] * x[i + at(k) * n] + beta[l] * x[i + at(l) * n]) / b;
  // The last two phases merged are the feed again (to rounding): its
  // evaluation is already at hand.
  double g = 0.0;
  if (np == 2 && stability::feed_gibbs_energy(ctx.stability, nc, xm, g)) return b * g;
  const int32_t deriv = 0, option = 0, reqph = 0;
  int32_t root = 0;
  double Z = 0.0;
  stability::phase_properties(ctx.stability, &deriv, &option, &reqph, &root, &Z, nc, 1, xm, w.merge_lnphi.data(),
                              ctx.stability.work.trial_dlnphidn.data());
  for (size_t i = 0; i < n; ++i) g += xm[i] * (std::log(xm[i]) + w.merge_lnphi[i]);
  return b * g;
}

void merge_into(const double* merged, int nc, int& np, int keep, int drop, double* beta, double* x) {
  const size_t n = at(nc);
  for (size_t i = 0; i < n; ++i) x[i + at(keep) * n] = merged[i];
  beta[keep] += beta[drop];
  remove_phase(nc, np, drop, beta, x);
}

}  // namespace

void check_phases(FlashContext& ctx, int nc, int& np, double* beta, double* x, const double* lnf, double eps,
                  int mode, const double* Z) {
  const size_t n = at(nc);
  auto one_root = [Z](int k, int l) { return !Z || stability::same_root(Z[k], Z[l]); };
  // 1. A phase without amount, or a vanishing one whose every fugacity is at
  // least as high as in every other phase.
  for (int j = 0; j < np; ++j) {
    if (beta[j] <= 0.0) {
      remove_phase(nc, np, j, beta, x);
      ++ctx.amount_removals;
      return;
    }
    if (beta[j] > eps) continue;
    bool lower_elsewhere = false;
    for (int k = 0; k < np && !lower_elsewhere; ++k) {
      if (k == j) continue;
      for (size_t i = 0; i < n; ++i)
        if (lnf[i + at(k) * n] > lnf[i + at(j) * n]) {
          lower_elsewhere = true;
          break;
        }
    }
    if (!lower_elsewhere) {
      remove_phase(nc, np, j, beta, x);
      ++ctx.amount_removals;
      return;
    }
  }
  // 2. Two phases of (practically) the same composition.
  double dmin = 1e10;
  int pk = -1, pl = -1;
  for (int k = 0; k + 1 < np; ++k)
    for (int l = k + 1; l < np; ++l) {
      if (!one_root(k, l)) continue;
      double d = 0.0;
      for (size_t i = 0; i < n; ++i) d += std::fabs(x[i + at(k) * n] - x[i + at(l) * n]);
      if (d < dmin) {
        dmin = d;
        pk = k;
        pl = l;
      }
    }
  if (pk >= 0 && dmin < nc * 1e-6) {
    const double b = beta[pk] + beta[pl];
    for (size_t i = 0; i < n; ++i)
      x[i + at(pk) * n] = (beta[pk] * x[i + at(pk) * n] + beta[pl] * x[i + at(pl) * n]) / b;
    beta[pk] = b;
    remove_phase(nc, np, pl, beta, x);
    return;
  }
  if (mode < 1) return;
  // 3. The smallest phase into the phase whose tangent plane its composition
  // lies farthest above, when that lowers the Gibbs energy. A merge gains at
  // first order beta_m (t_k - t_m); one that cannot gain gibbs_dec_crite is
  // not evaluated.
  int m = 0;
  for (int k = 1; k < np; ++k)
    if (beta[k] < beta[m]) m = k;
  double t[MAX_PHASES];
  for (int k = 0; k < np; ++k) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += x[i + at(m) * n] * lnf[i + at(k) * n];
    t[k] = s;
  }
  int q = -1;
  double best = 0.0;
  for (int k = 0; k < np; ++k) {
    if (k == m) continue;
    const double v = t[k] - t[m];
    if (v < -ctx.options.gibbs_dec_crite && (q < 0 || v < best)) {
      q = k;
      best = v;
    }
  }
  if (q >= 0) {
    const double g_old = gibbs_share(nc, m, beta, x, lnf) + gibbs_share(nc, q, beta, x, lnf);
    if (merged_gibbs(ctx, nc, np, m, q, beta, x) < g_old) {
      merge_into(ctx.work.merge_x.data(), nc, np, m, q, beta, x);
      return;
    }
  }
  // 4. The two closest phases, when that does not raise the Gibbs energy.
  if (mode < 2 || pk < 0 || !(dmin < 0.01)) return;
  const double g_old = gibbs_share(nc, pk, beta, x, lnf) + gibbs_share(nc, pl, beta, x, lnf);
  if (merged_gibbs(ctx, nc, np, pk, pl, beta, x) < g_old + ctx.options.gibbs_dec_crite)
    merge_into(ctx.work.merge_x.data(), nc, np, pk, pl, beta, x);
}

}  // namespace valdrin::flash
