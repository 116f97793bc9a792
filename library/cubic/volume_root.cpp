// The volume-root search over the hooks (the search itself is in
// volume_root_search.hpp), and the outputs shared by the evaluators of the
// family: the failure fill and the residual properties of a root.
#include "volume_root.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/aux_slots.hpp"
#include "frame/frame_state.hpp"
#include "volume_root_search.hpp"

namespace valdrin::cubic {

namespace {

// The search over the hooks: one indirect call per model evaluation.
struct HookedModel {
  const VolumeRootHooks& hooks;
  void evaluate(int start, double s, double s_prev, double& Z, double& dZdV) {
    hooks.evaluate(hooks.ctx, start, s, s_prev, Z, dZdV);
  }
  double root_stage(double s, double& Z, double& dZdV) { return hooks.root_stage(hooks.ctx, s, Z, dZdV); }
  void keep() { hooks.keep(hooks.ctx); }
  bool count_steps() const { return hooks.count_steps; }
  bool z_from_pressure() const { return hooks.z_from_pressure; }
};

}  // namespace

void volume_root_search(int jobtype, int reqph, double B, double p_r, double n_tot, const VolumeRootHooks& hooks,
                        VolumeRoot& out) {
  HookedModel model{hooks};
  search_volume_root(jobtype, reqph, B, p_r, n_tot, model, out);
}

void fill_failure(int level, int nc, double& Z, double* lnphi, double* t_dlnphidt, double* p_dlnphidp,
                  double* dlnphidn, double* aux, int aux_slots_below_5, bool permittivity_slots) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  Z = NaN;
  for (int i = 0; i < nc; ++i) {
    if (level >= 1 && lnphi) lnphi[i] = NaN;
    if (level >= 2 && p_dlnphidp) p_dlnphidp[i] = NaN;
    if (level >= 4 && t_dlnphidt) t_dlnphidt[i] = NaN;
  }
  if (level >= 3 && dlnphidn)
    for (int k = 0; k < nc * nc; ++k) dlnphidn[k] = NaN;
  if (!aux) return;
  const int slots = level >= 5 ? frame::AUX_DPDT : aux_slots_below_5;
  for (int k = 0; k < slots; ++k) aux[k] = NaN;
  if (level >= 5 && permittivity_slots) aux[frame::AUX_STPM - 1] = aux[frame::AUX_SRI - 1] = NaN;
}

void residual_properties(double n_tot, double T, double F, double F_T, double F_TT, double Z, double Z_raw,
                         double dPdT, double dVdP, double* aux) {
  const double n = n_tot;
  // F' is the residual Helmholtz energy of the translated volume.
  const double Fp = F + n * std::log(Z / Z_raw);
  const double lnZt = std::log(Z);
  using namespace frame;
  aux[AUX_UR - 1] = -T * F_T;
  aux[AUX_HR - 1] = n * (Z - 1.0) - T * F_T;
  aux[AUX_AR - 1] = Fp - n * lnZt;
  aux[AUX_GR - 1] = Fp + n * (Z - 1.0 - lnZt);
  aux[AUX_SR - 1] = n * lnZt - T * F_T - Fp;
  aux[AUX_CPR - 1] = -n - T * (2.0 * F_T + T * F_TT) - T * dPdT * dPdT * dVdP / R_SI;
  aux[AUX_CVR - 1] = -T * (2.0 * F_T + T * F_TT);
  aux[AUX_DPDV - 1] = 1e-11 / dVdP;  // Pa/m3 to bar/cm3
  aux[AUX_DPDT - 1] = 1e-5 * dPdT;   // Pa/K to bar/K
}

}  // namespace valdrin::cubic
