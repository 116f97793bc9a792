// The caller's result from the flash state: full component order, phase
// amounts and compositions, a last evaluation for Z and the phase types, and
// a closing check of the phase equilibrium.
#include <algorithm>
#include <cmath>

#include "flash.hpp"
#include "flash_context.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"
#include "stability/phase_evaluation.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Columns (np of them) of an array from the reduced order (leading
// dimension ncr) to the full order (leading dimension nc), in place, zero
// for the components outside the reduced set. Walking down from the last
// element never overwrites a source still to be read: every source index is
// at most its destination index.
void to_full_order(const int32_t* f2r, int nc, int ncr, int np, double* a) {
  for (int k = np - 1; k >= 0; --k)
    for (int i = nc - 1; i >= 0; --i) {
      const int r = f2r[i] - 1;
      a[at(i) + at(k) * at(nc)] = r >= 0 ? a[at(r) + at(k) * at(ncr)] : 0.0;
    }
}

}  // namespace

bool phase_holds_ion(const int32_t* kinds, int nc, const double* x) {
  if (!kinds) return false;
  for (int i = 0; i < nc; ++i)
    if (kinds[i] >= 2 && x[i] > TRACE_FRACTION) return true;
  return false;
}

EquilibriumMeasures equilibrium_measures(int nc, int np, const double* x, const double* lnphi,
                                         const int32_t* kinds) {
  const size_t n = at(nc);
  EquilibriumMeasures m;
  bool transfer_fixed = false;
  for (size_t i = 0; i < n; ++i) {
    if (!(x[i] > 1e-300)) continue;
    const double base = std::log(x[i]) + lnphi[i];
    const bool counted = !(kinds && kinds[i] >= 2) && x[i] > TRACE_FRACTION;
    for (int k = 1; k < np; ++k) {
      const size_t e = i + at(k) * n;
      if (!(x[e] > 1e-300)) continue;
      const double d = std::log(x[e]) + lnphi[e] - base;
      const bool spread_pair = counted && x[e] > TRACE_FRACTION;
      if (!std::isfinite(d)) {
        // The transfer is the first difference that is no number; the
        // spread is infinite at one of its own pairs.
        if (!transfer_fixed) m.transfer = d;
        transfer_fixed = true;
        if (spread_pair) {
          m.spread = INFINITY;
          return m;
        }
        continue;
      }
      if (!transfer_fixed) {
        const double here = x[e] * std::fabs(-std::expm1(-d)), there = x[i] * std::fabs(std::expm1(d));
        m.transfer = std::max(m.transfer, std::min(here, there));
      }
      if (spread_pair) m.spread = std::max(m.spread, std::fabs(d));
    }
  }
  return m;
}

bool final_phase_results(FlashContext& ctx, int nc, const double* z, FlashResult& result, double feed_total,
                         const int32_t* evaluated_roots) {
  stability::StabilityWork& w = ctx.stability.work;
  int32_t* phasetype = result.phasetype;
  double* beta = result.beta;
  double* x = result.x;
  double* zfactor = result.zfactor;
  result.nfas = ctx.phase_count;
  const int np = result.nfas;
  const int ncr = ctx.stability.reduced_nc;
  const size_t n = at(nc);
  const int32_t* f2r = w.full_to_reduced.data();
  if (ncr < nc && ncr > 0) {
    to_full_order(f2r, nc, ncr, np, ctx.work.phase_distribution.data());
    to_full_order(f2r, nc, ncr, 1, w.feed_z.data());
    if (evaluated_roots) to_full_order(f2r, nc, ncr, np, w.phase_lnphi.data());
  }
  const double* fz = w.feed_z.data();
  double* theta = ctx.work.phase_distribution.data();
  // Each component's shares add up to 1, so that the phases balance the feed.
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int k = 0; k < np; ++k) s += theta[i + at(k) * n];
    if (s > 0.0 && std::isfinite(s))
      for (int k = 0; k < np; ++k) theta[i + at(k) * n] /= s;
  }
  bool ok = np >= 1;
  for (int k = 0; k < np; ++k) {
    double S = 0.0;
    for (size_t i = 0; i < n; ++i) S += theta[i + at(k) * n] * fz[i];
    if (!(S > 0.0) || !std::isfinite(S)) {
      ok = false;
      S = 1.0;
    }
    for (size_t i = 0; i < n; ++i) x[i + at(k) * n] = theta[i + at(k) * n] * fz[i] / S;
    beta[k] = feed_total * S;
  }
  double* lnphi = w.phase_lnphi.data();
  for (int k = 0; k < np; ++k) {
    const double* xk = x + at(k) * n;
    const int reqph = phase_holds_ion(ion_kinds(ctx), nc, xk) ? 1 : 0;
    int32_t root = 0;
    double Z = 0.0;
    if (evaluated_roots) {
      root = evaluated_roots[k];
      Z = ctx.phase_zfactor[k];
    } else {
      stability::evaluate_fugacity(ctx.stability, 0, reqph, 0, nc, ctx.P(), xk, root, Z, lnphi + at(k) * n,
                                   w.full_dlnphidn.data());
    }
    zfactor[k] = Z;
    // The liquid root: chosen for its lower Gibbs energy, or forced (by an
    // ion) and found.
    phasetype[k] = root_type(root, reqph);
    if (root == 0) ok = false;
  }
  // Every component of the feed was in the reduced set: the ln phi of each
  // phase are those of its every component.
  bool complete = ok;
  for (size_t i = 0; i < n && complete; ++i) complete = fz[i] > 1e-16 || !component_present(z[i]);
  ctx.result_evaluated = complete;
  if (ok && np > 1) {
    const double limit = std::max(1000.0 * ctx.options.tolerance, 1e-7);
    const EquilibriumMeasures m = equilibrium_measures(nc, np, x, lnphi, ion_kinds(ctx));
    if (!(m.transfer <= limit) || !(m.spread <= lnf_tolerance(ctx.options))) ok = false;
  }
  // Of several vapour roots only the one with the largest Z stays a vapour.
  for (int p = 0; p + 1 < np; ++p)
    for (int q = p + 1; q < np; ++q) {
      if (phasetype[p] != PHASE_TYPE_VAPOUR || phasetype[q] != PHASE_TYPE_VAPOUR) continue;
      if (zfactor[q] <= zfactor[p]) {
        phasetype[q] = PHASE_TYPE_LIQUID;
      } else {
        phasetype[p] = PHASE_TYPE_LIQUID;
        swap_phases(nc, p, 0, result);
      }
    }
  // Components left out of the flash (normalised feed at or below 1e-16;
  // judged on the normalised feed, so that a feed given on a small scale
  // keeps its compositions).
  for (size_t i = 0; i < n; ++i)
    if (!(fz[i] > 1e-16))
      for (int k = 0; k < np; ++k) x[i + at(k) * n] = beta[k] * z[i];
  for (int k = np; k < MAX_PHASES; ++k) {
    phasetype[k] = 0;
    beta[k] = 0.0;
    zfactor[k] = 0.0;
    for (size_t i = 0; i < n; ++i) x[i + at(k) * n] = 0.0;
  }
  if (ctx.stability.print_unit >= 1 && np >= 1) {
    ctx.result_evaluated = false;  // the print evaluates the phases again
    int32_t deriv[MAX_PHASES], option[MAX_PHASES] = {}, reqph[MAX_PHASES] = {}, roots[MAX_PHASES] = {};
    for (int k = 0; k < MAX_PHASES; ++k) deriv[k] = 1;
    stability::phase_properties(ctx.stability, deriv, option, reqph, roots, zfactor, nc, np, x,
                                w.phase_lnphi.data(), w.phase_dlnphidn.data());
    stability::print_phases(ctx.stability, nc, np, beta, zfactor, x, w.phase_lnphi.data(), w.phase_dlnphidn.data());
  }
  return ok;
}

}  // namespace valdrin::flash
