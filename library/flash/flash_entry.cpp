// The flash entry: input check, choice of the driver and its fallbacks, and
// the order of the result phases.
#include <cmath>

#include "flash.hpp"
#include "flash_options.hpp"
#include "frame/frame_state.hpp"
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
void rich_liquids_backwards(int nc, int nfas, double* beta, double* x, int32_t* phasetype, double* zfactor,
                            Select selected) {
  double p[MAX_PHASES] = {};
  for (int i = 0; i < nfas; ++i) {
    if (phasetype[i] == PHASE_TYPE_VAPOUR) continue;
    for (int k = 0; k < nc; ++k)
      if (selected(k + 1)) p[i] += x[at(k) + at(i) * at(nc)];
  }
  for (int i = 0; i + 1 < nfas; ++i) {
    if (phasetype[i] == PHASE_TYPE_VAPOUR) continue;
    for (int j = i + 1; j < nfas; ++j)
      if (p[i] > 0.5 && p[j] < p[i]) swap_phases(nc, i, j, beta, x, phasetype, zfactor);
  }
}

}  // namespace

void order_result_phases(int nc, int nfas, double* beta, double* x, int32_t* phasetype, double* zfactor) {
  if (nfas < 2) return;
  for (int i = 1; i < nfas; ++i)
    if (phasetype[i] == PHASE_TYPE_VAPOUR) {
      swap_phases(nc, 0, i, beta, x, phasetype, zfactor);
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
      if (s[i] > 0.5 && s[j] > 0.5 && zfactor[j] > zfactor[i]) swap_phases(nc, i, j, beta, x, phasetype, zfactor);
  }
  rich_liquids_backwards(nc, nfas, beta, x, phasetype, zfactor, is_polar);
  rich_liquids_backwards(nc, nfas, beta, x, phasetype, zfactor, is_water_component);
}

void flash_entry(int nc, double T, double P, const double* z, int32_t& nfas, int32_t* phasetype, double* zfactor,
                 double* beta, double* x, int32_t& iretc, const int32_t* start_flag) {
  if (!flash_input_ok(nc, T, P, z)) {
    fail_result(nc, nfas, phasetype, beta, x, zfactor);
    iretc = FLASH_BAD_INPUT;
    return;
  }
  const int start = start_flag ? (*start_flag <= 0 ? 0 : 1) : 0;
  FlashOptions& opt = flash_options;
  const int alg = opt.iopt_alg;
  if (alg == -1 || alg == 0 || nc > OPEN_STRUCTURE_MAX_NC) {
    multiphase_flash(start, T, P, nc, z, nfas, phasetype, beta, x, zfactor, iretc);
    if (iretc < 0 && alg == 0 && nc < OPEN_STRUCTURE_MAX_NC) {
      // The fixed-structure flash, and when it fails too the multiphase
      // flash once more.
      fixed_structure_flash(nc, T, P, z, nfas, beta, phasetype, zfactor, x, iretc);
      if (iretc < 0) multiphase_flash(start, T, P, nc, z, nfas, phasetype, beta, x, zfactor, iretc);
    }
  } else if (alg >= 1 && alg <= 4) {
    open_structure_flash(nc, T, P, z, nfas, phasetype, beta, x, zfactor, iretc);
  } else {
    // The fixed-structure flash first, then the multiphase flash with a
    // deeper stability test.
    fixed_structure_flash(nc, T, P, z, nfas, beta, phasetype, zfactor, x, iretc);
    if (iretc < 0) {
      const int32_t level = opt.stab_level, maxit = opt.stab_maxit_ss;
      opt.stab_level = 3;
      opt.stab_maxit_ss = 11;
      multiphase_flash(start, T, P, nc, z, nfas, phasetype, beta, x, zfactor, iretc);
      opt.stab_level = level;
      opt.stab_maxit_ss = maxit;
    }
  }
  order_result_phases(nc, nfas, beta, x, phasetype, zfactor);
  if (iretc < 0) {
    fail_result(nc, nfas, phasetype, beta, x, zfactor);
    return;
  }
  // The slots beyond the phases found hold 0 whichever driver ran (the
  // fixed-structure flash writes only its own phases).
  for (int k = nfas > 0 ? nfas : 0; k < MAX_PHASES; ++k) {
    phasetype[k] = 0;
    beta[k] = zfactor[k] = 0.0;
    for (int i = 0; i < nc; ++i) x[at(i) + at(k) * at(nc)] = 0.0;
  }
}

}  // namespace valdrin::flash
