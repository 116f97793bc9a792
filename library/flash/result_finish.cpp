// The finishing of every result the flash returns, whichever route found
// it: phases that are one merged, no more phases than components present,
// one rule for the phase types, one phase order, a component the feed lacks
// at 0 in every phase, the slots beyond the phases cleared.
#include <algorithm>
#include <cmath>

#include "flash.hpp"
#include "flash_context.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Two phases within these of each other (mole fractions, compressibility
// factors) are one phase; a mole fraction also agrees within the ln f
// tolerance of the splits, relative.
constexpr double SAME_COMPOSITION = 1e-7;
constexpr double SAME_ZFACTOR = 1e-5;

// Component k of the composition vector is read through the
// component-species map: under a user-level model it is not species k, and
// a salt or an ion has no species record of its own (neither polar nor
// water here).
bool is_polar(int k) {
  const int s = frame::component_species(k);
  if (s < 1 || s > frame::n_components) return false;
  const frame::ComponentRecord& c = frame::component(s);
  return c.id == 1921 || c.comp_class == frame::CLASS_WATER || c.comp_class == frame::CLASS_ALCOHOL ||
         c.comp_class == frame::CLASS_GLYCOL;
}

bool is_water_component(int k) {
  const int s = frame::component_species(k);
  if (s < 1 || s > frame::n_components) return false;
  const frame::ComponentRecord& c = frame::component(s);
  return c.id == 1921 || c.comp_class == frame::CLASS_WATER;
}

// One pass that moves liquids whose sum over the selected components
// (computed before the pass, attached to the positions) exceeds 0.5 behind
// the later positions with a smaller sum.
template <class Select>
void rich_liquids_backwards(int nc, FlashResult& r, Select selected) {
  const int nfas = r.nfas;
  const double* x = r.x;
  const int32_t* phasetype = r.phasetype;
  double p[MAX_PHASES] = {};
  for (int i = 0; i < nfas; ++i) {
    if (phasetype[i] == PHASE_TYPE_VAPOUR) continue;
    for (int k = 0; k < nc; ++k)
      if (selected(k + 1)) p[i] += x[at(k) + at(i) * at(nc)];
  }
  for (int i = 0; i + 1 < nfas; ++i) {
    if (phasetype[i] == PHASE_TYPE_VAPOUR) continue;
    for (int j = i + 1; j < nfas; ++j)
      if (p[i] > 0.5 && p[j] < p[i]) swap_phases(nc, i, j, r);
  }
}

double feed_sum(int nc, const double* z) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += z[i];
  return s;
}

}  // namespace

bool merge_coinciding_phases(int nc, double relative, FlashResult& r) {
  const size_t n = at(nc);
  bool merged = false;
  for (int p = 0; p + 1 < r.nfas; ++p)
    for (int q = p + 1; q < r.nfas;) {
      bool one = std::fabs(r.zfactor[p] - r.zfactor[q]) < SAME_ZFACTOR;
      for (size_t i = 0; i < n && one; ++i) {
        const double a = r.x[i + at(p) * n], b = r.x[i + at(q) * n], d = std::fabs(a - b);
        one = d < SAME_COMPOSITION || d <= relative * std::max(a, b);
      }
      if (!one) {
        ++q;
        continue;
      }
      if (r.beta[q] > r.beta[p]) swap_phases(nc, p, q, r);
      r.beta[p] += r.beta[q];
      const int last = r.nfas - 1;
      if (q != last) swap_phases(nc, q, last, r);
      --r.nfas;
      merged = true;
    }
  return merged;
}

int present_components(int nc, const double* z) {
  int m = 0;
  for (int i = 0; i < nc; ++i) m += component_present(z[i]) ? 1 : 0;
  return m;
}

namespace {

// Phase k removed; with one phase left, that phase is the feed, on the root
// of lower Gibbs energy.
void drop_phase(FlashContext& ctx, int nc, const double* z, FlashResult& r, int k) {
  if (k != r.nfas - 1) swap_phases(nc, k, r.nfas - 1, r);
  --r.nfas;
  if (r.nfas > 1) return;
  const double total = feed_sum(nc, z);
  for (int i = 0; i < nc; ++i) r.x[i] = z[i] / total;
  r.beta[0] = total;
  int32_t root = 0;
  const int32_t reqph = 0;
  stability::evaluate_fugacity(ctx.stability, 0, reqph, 0, nc, ctx.P(), r.x, root, r.zfactor[0],
                               ctx.stability.work.phase_lnphi.data(), nullptr);
  if (root == 0) r.iretc = FLASH_EVALUATION_FAILED;
  r.phasetype[0] = root_type(root, reqph);
}

// The components the feed lacks taken out of every phase: each phase keeps
// only what it holds of the feed's components (its amount less theirs, its
// mole fractions of the others scaled to sum 1), and a phase that holds
// none of them is no phase of this feed. The fixed-structure flash carries
// every component at 1e-20 of the feed at least, and from that amount it
// can form a phase of components the feed does not hold (PR with 2.5e-5
// H2S in water at 256.9 K and 85 bar: a liquid of 1.0e-20 of the feed,
// 0.989 n-hexadecane, which the feed lacks); judged with them, such a phase
// seems in equilibrium, and without them (as it is returned) it is not.
// True when a phase changed.
bool take_out_lacking_components(FlashContext& ctx, int nc, const double* z, FlashResult& r) {
  const size_t n = at(nc);
  bool changed = false;
  for (int k = r.nfas - 1; k >= 0; --k) {
    double* xk = r.x + at(k) * n;
    double lacking = 0.0, held = 0.0;
    for (size_t i = 0; i < n; ++i) {
      if (component_present(z[i])) {
        held += xk[i];
      } else {
        lacking += xk[i];
        xk[i] = 0.0;
      }
    }
    if (!(lacking > 0.0)) continue;
    changed = true;
    if (!(held > 0.0) && r.nfas > 1) {
      drop_phase(ctx, nc, z, r, k);
      continue;
    }
    for (size_t i = 0; i < n; ++i) xk[i] /= held;
    r.beta[k] *= held / (held + lacking);
  }
  return changed;
}

}  // namespace

void drop_smallest_phase(FlashContext& ctx, int nc, const double* z, FlashResult& r) {
  int smallest = 0;
  for (int k = 1; k < r.nfas; ++k)
    if (r.beta[k] < r.beta[smallest]) smallest = k;
  drop_phase(ctx, nc, z, r, smallest);
}

bool normalise_phases(FlashContext& ctx, int nc, const double* z, FlashResult& r, bool& dropped) {
  dropped = false;
  if (r.iretc != FLASH_OK) return false;
  bool changed = take_out_lacking_components(ctx, nc, z, r);
  if (r.iretc != FLASH_OK) return changed;
  changed = merge_coinciding_phases(nc, lnf_tolerance(ctx.options), r) || changed;
  const int present = present_components(nc, z);
  while (r.iretc == FLASH_OK && r.nfas > present && r.nfas > 1) {
    drop_smallest_phase(ctx, nc, z, r);
    changed = dropped = true;
  }
  return changed;
}

void type_result_phases(FlashResult& r) {
  int vapour = -1;
  for (int k = 0; k < r.nfas; ++k) {
    if (r.phasetype[k] != PHASE_TYPE_VAPOUR) continue;
    if (vapour < 0 || r.zfactor[k] > r.zfactor[vapour]) {
      if (vapour >= 0) r.phasetype[vapour] = PHASE_TYPE_LIQUID;
      vapour = k;
    } else {
      r.phasetype[k] = PHASE_TYPE_LIQUID;
    }
  }
}

void order_result_phases(int nc, FlashResult& r) {
  const int nfas = r.nfas;
  if (nfas < 2) return;
  const double* x = r.x;
  const int32_t* phasetype = r.phasetype;
  const double* zfactor = r.zfactor;
  for (int i = 1; i < nfas; ++i)
    if (phasetype[i] == PHASE_TYPE_VAPOUR) {
      swap_phases(nc, 0, i, r);
      break;
    }
  double s[MAX_PHASES] = {};
  for (int i = 0; i < nfas; ++i) {
    if (phasetype[i] == PHASE_TYPE_VAPOUR) continue;
    for (int k = 0; k < nc; ++k) s[i] += x[at(k) + at(i) * at(nc)];
  }
  for (int i = 0; i + 1 < nfas; ++i) {
    if (phasetype[i] == PHASE_TYPE_VAPOUR) continue;
    for (int j = i + 1; j < nfas; ++j)
      if (s[i] > 0.5 && s[j] > 0.5 && zfactor[j] > zfactor[i]) swap_phases(nc, i, j, r);
  }
  rich_liquids_backwards(nc, r, is_polar);
  rich_liquids_backwards(nc, r, is_water_component);
}

void finish_result(FlashContext& ctx, int nc, const double* z, FlashResult& r) {
  bool dropped = false;
  // The phases of the closing stage are distinct already; a change here is
  // converged again (the phases left after a drop balance the feed only when
  // converged).
  if (normalise_phases(ctx, nc, z, r, dropped) && r.iretc == FLASH_OK && r.nfas > 1 && !polish_split(ctx, nc, z, r) &&
      dropped)
    r.iretc = FLASH_UNCONVERGED;
  if (r.iretc != FLASH_OK) {
    fail_result(nc, r);
    return;
  }
  type_result_phases(r);
  order_result_phases(nc, r);
  // A component the feed lacks is in no phase already (normalise_phases).
  // With ions as special components a salt is in no phase that holds no ion (below
  // TRACE_FRACTION): it takes no part in that phase's equilibrium (the
  // splits hold it there at whatever trace their steps left, eCPA NaCl 2.3e-35
  // in a vapour whose ln f of NaCl lies 141 above the brine's), and a phase
  // that holds an ion is a liquid.
  const size_t n = at(nc);
  const int32_t* kinds = ion_kinds(ctx);
  for (int k = 0; k < r.nfas && kinds; ++k) {
    double* xk = r.x + at(k) * n;
    if (phase_holds_ion(kinds, nc, xk)) continue;
    double lacking = 0.0;
    for (size_t i = 0; i < n; ++i)
      if (kinds[i] >= 2) {
        lacking += xk[i];
        xk[i] = 0.0;
      }
    if (lacking > 0.0 && lacking < 1.0)
      for (size_t i = 0; i < n; ++i) xk[i] /= 1.0 - lacking;
  }
  // The slots beyond the phases found hold 0 whichever route found them.
  for (int k = r.nfas > 0 ? r.nfas : 0; k < MAX_PHASES; ++k) {
    r.phasetype[k] = 0;
    r.beta[k] = r.zfactor[k] = 0.0;
    for (size_t i = 0; i < n; ++i) r.x[i + at(k) * n] = 0.0;
  }
}

}  // namespace valdrin::flash
