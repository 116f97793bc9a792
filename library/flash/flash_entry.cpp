// The flash entry: input check, choice of the driver and its fallbacks, and
// the order of the result phases.
#include <cmath>

#include "flash.hpp"
#include "flash_context.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "phase_split.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// A flash can be made: nc within the storage, T and P finite and positive,
// amounts finite and non-negative with a positive sum.
bool flash_input_ok(int nc, double T, double P, const double* z) {
  if (nc < 1 || nc > flash_capacity) return false;
  if (!(std::isfinite(T) && T > 0.0 && std::isfinite(P) && P > 0.0)) return false;
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!std::isfinite(z[i]) || z[i] < 0.0) return false;
    sum += z[i];
  }
  return sum > 0.0 && std::isfinite(sum);
}

// A component of the feed (amount above 0) holds ions.
bool feed_holds_ions(int nc, const double* z) {
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && frame::component_holds_ions(i + 1)) return true;
  return false;
}

bool is_polar(int k) {
  if (k > frame::n_components) return false;
  const frame::ComponentRecord& c = frame::component(k);
  return c.id == 1921 || c.comp_class == frame::CLASS_WATER || c.comp_class == frame::CLASS_ALCOHOL ||
         c.comp_class == frame::CLASS_GLYCOL;
}

bool is_water_component(int k) {
  if (k > frame::n_components) return false;
  const frame::ComponentRecord& c = frame::component(k);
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

}  // namespace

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

void flash_entry(int nc, double T, double P, const double* z, FlashResult& result, const int32_t* start_flag) {
  if (!flash_input_ok(nc, T, P, z)) {
    fail_result(nc, result);
    result.iretc = FLASH_BAD_INPUT;
    return;
  }
  const int start = start_flag ? (*start_flag <= 0 ? 0 : 1) : 0;
  FlashContext ctx(flash_options, T, P);
  const int alg = ctx.options.iopt_alg;
  // Every driver's result passes through the closing stage (settle_result)
  // before it is taken or a fallback runs.
  if (alg >= -1 && alg <= 4 && nc <= OPEN_STRUCTURE_MAX_NC) {
    if (alg <= 0)
      multiphase_flash(ctx, nc, z, result, start);
    else
      open_structure_flash(ctx, nc, z, result);
    settle_result(ctx, nc, z, result);
    // Option 0 falls back on any failure; the other options where their
    // route, given at least the split iterations it has at load, found no
    // stable split (-1, -6): not where the model could not be evaluated, nor
    // where the caller cut the splits short (codes -3 and -4).
    const bool fall_back = alg == 0 ? result.iretc < 0 && nc < OPEN_STRUCTURE_MAX_NC
                                    : full_split_budget(ctx.options) && (result.iretc == FLASH_UNCONVERGED ||
                                                                         result.iretc == FLASH_CHECK_FAILED);
    if (fall_back) {
      // The fixed-structure flash, and when it fails too the multiphase
      // flash once more: where one route finds a stable split, the option's
      // route does not end in a failure (options 1 to 4 lost the liquid of
      // nearly pure PR methane near its critical point that the others
      // found).
      fixed_structure_flash(ctx, nc, z, result);
      settle_result(ctx, nc, z, result);
      if (result.iretc < 0) {
        multiphase_flash(ctx, nc, z, result, start);
        settle_result(ctx, nc, z, result);
      }
    }
  } else if (alg >= -1 && alg <= 4) {
    multiphase_flash(ctx, nc, z, result, start);
    settle_result(ctx, nc, z, result);
  } else {
    // The fixed-structure flash first, then the multiphase flash with a
    // deeper stability test (on a context of its own with those options).
    fixed_structure_flash(ctx, nc, z, result);
    settle_result(ctx, nc, z, result);
    if (result.iretc < 0) {
      FlashOptions deeper = ctx.options;
      deeper.stab_level = 3;
      deeper.stab_maxit_ss = 11;
      FlashContext fallback(deeper, T, P);
      multiphase_flash(fallback, nc, z, result, start);
      settle_result(fallback, nc, z, result);
    }
  }
  if (result.iretc < 0) {
    if (ctx.options.ispecialcomps < 1 && feed_holds_ions(nc, z))
      frame::diagnose("ISOSPLIT: the feed holds a salt and code -8 is 0, under which the salt is split as an "
                      "ordinary component; set code -8 to 1 after PREPARE_PACKAGE for a package with salts.");
    fail_result(nc, result);
    return;
  }
  // One rule types and orders the phases of every route.
  type_result_phases(result);
  order_result_phases(nc, result);
  // A component the feed lacks is in no phase (the fixed-structure flash
  // carries every component at 1e-20 of the feed at least).
  const size_t n = at(nc);
  for (int k = 0; k < result.nfas; ++k) {
    double* xk = result.x + at(k) * n;
    double lacking = 0.0;
    for (size_t i = 0; i < n; ++i)
      if (!(z[i] > 0.0)) {
        lacking += xk[i];
        xk[i] = 0.0;
      }
    if (lacking > 0.0 && lacking < 1.0)
      for (size_t i = 0; i < n; ++i) xk[i] /= 1.0 - lacking;
  }
  // The slots beyond the phases found hold 0 whichever driver ran (the
  // fixed-structure flash writes only its own phases).
  for (int k = result.nfas > 0 ? result.nfas : 0; k < MAX_PHASES; ++k) {
    result.phasetype[k] = 0;
    result.beta[k] = result.zfactor[k] = 0.0;
    for (int i = 0; i < nc; ++i) result.x[at(i) + at(k) * at(nc)] = 0.0;
  }
}

}  // namespace valdrin::flash
