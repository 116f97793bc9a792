// Volume-root search of the CPA-family fugacity evaluators at given T, P and
// amounts, in the reduced density s = B/V, with the choice between the
// liquid-like and the vapour-like root.
//
// The search is shared by every evaluator of the family: it knows nothing of
// the model terms, which it reaches through three hooks (plain function
// pointers and a context). The evaluator prepares its temperature and
// composition stages, calls volume_root_search, and then runs its derivative
// stages at the returned root.
#pragma once

#include <cstdint>

namespace valdrin::cubic {

// How a volume evaluation starts its site fractions.
enum VolumeStart : int {
  START_FRESH = 0,    // new search: start values from X = 1/3
  START_PREDICT = 1,  // moved from the previous volume along dX/dV
  START_KEPT = 2,     // from the copy kept at the first root
};

struct VolumeRootHooks {
  void* ctx = nullptr;
  // Model at s = B/V: Z = P V/(n R T) before any volume translation and
  // dZ/dV (1/m3). s_prev is the density of the previous evaluation
  // (START_PREDICT only).
  void (*evaluate)(void* ctx, int start, double s, double s_prev, double& Z, double& dZdV) = nullptr;
  // At a converged root (after evaluate at the same s): refines the state,
  // runs the ln phi stage and returns F = A_res/(R T); may update Z and dZdV.
  double (*root_stage)(void* ctx, double s, double& Z, double& dZdV) = nullptr;
  // Keeps a copy of the state of the current root (site fractions).
  void (*keep)(void* ctx) = nullptr;
  // Whether the volumes evaluated by a search are added to
  // frame::density_step_count (the counter of the SRK/PR/CPA evaluator).
  bool count_steps = true;
  // Whether Z of a converged root is taken from the input pressure at its
  // volume, P V/(n R T), instead of from the terms of the model at that
  // volume (see search_volume_root): the evaluators with association sites,
  // whose roots come from the search alone.
  bool z_from_pressure = false;
};

struct VolumeRoot {
  // 1 the requested kind, -1 the other kind, 2 / -2 the liquid / vapour root
  // chosen by lower Gibbs energy, 0 no root.
  int32_t retroot = 0;
  double s = 0;     // reduced density of the root
  double Z = 0;     // untranslated compressibility factor
  double dZdV = 0;  // 1/m3
  bool liquid = false;
  // True when root_stage ran at the returned root (false only for job type 0
  // with a definite root request, which needs Z alone).
  bool root_stage_done = false;
};

// Outputs of a fugacity evaluation that found no root: NaN in Z and in
// everything the job level (0 to 5) would write, so that nothing of an
// earlier call can pass for a result. aux_slots_below_5 is the number of
// leading aux slots that the evaluator fills below level 5 (0 for
// SRK/PR/CPA); from level 5 slots 1 to 9 and, with electrolytes, 15 and 16.
void fill_failure(int level, int nc, double& Z, double* lnphi, double* t_dlnphidt, double* p_dlnphidp,
                  double* dlnphidn, double* aux, int aux_slots_below_5 = 0, bool permittivity_slots = false);

// AuxProperties slots 1 to 9 of a root: residual U, H, A, G (/RT), S, Cp, Cv
// (/R) of the amounts given (n_tot mol), dP/dV in bar/cm3 and dP/dT in
// bar/K. F is A_res/(RT) at the untranslated volume, Z and Z_raw the
// compressibility factors with and without the volume translation, F_T and
// F_TT the T derivatives of F at fixed V, dPdT in Pa/K and dVdP in m3/Pa.
void residual_properties(double n_tot, double T, double F, double F_T, double F_TT, double Z, double Z_raw,
                         double dPdT, double dVdP, double* aux);

// Unstable-branch restarts allowed in one call; beyond this the search counts
// as not converged.
inline constexpr int MAX_UNSTABLE_RESTARTS = 20;

// jobtype: 0 asks for Z only; reqph: >= 1 liquid (>= 2 without the density
// plausibility checks), < 0 vapour, 0 the root of lower Gibbs energy.
// B (m3), p_r = P/(R T n_tot) (1/m3), n_tot (mol). Adds one to
// frame::density_step_count per volume evaluated by a search (when the hooks
// ask for it).
void volume_root_search(int jobtype, int reqph, double B, double p_r, double n_tot, const VolumeRootHooks& hooks,
                        VolumeRoot& out);

}  // namespace valdrin::cubic
