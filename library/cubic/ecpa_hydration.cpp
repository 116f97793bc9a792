// Gibbs energies of hydration of the eCPA species and the fit of the ions'
// Born radii to target hydration energies.
//
// The hydration energy of a species is R T ln phi at infinite dilution in
// pure water at 298.15 K and 101325 Pa (1 mol of water, every other species
// at the amount floor of the evaluator). It is linear in the Born parameter
// g = z^2/r of an ion, so the fit's Newton steps converge at once.
#include <cmath>
#include <limits>
#include <string>

#include "cubic_family.hpp"
#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::cubic {

namespace {

constexpr double T_REF = 298.15;
constexpr double P_REF = 101325.0;
constexpr double RT_KJ = 2.478956892787972;  // R T_REF in kJ/mol
constexpr double REL_STEP = 1e-5;

bool water_present(const char* routine) {
  if (frame::water_index >= 1 && frame::water_index <= cpa_n_components) return true;
  frame::diagnose(std::string(routine) + ": the package has no water species; hydration energies need water.");
  return false;
}

// ln phi of every species at infinite dilution in 1 mol of water, into out.
bool dilute_lnphi(double* out) {
  EcpaWork& e = ecpa_work;
  double* n = e.el_n.data();
  for (int s = 0; s < cpa_n_components; ++s) n[s] = 0.0;
  n[frame::water_index - 1] = 1.0;
  int32_t retroot = 0;
  double Z = 0.0;
  double aux[16] = {};
  ecpa_fugacity_core(1, 1, retroot, T_REF, P_REF, n, Z, out, e.el_td.data(), e.el_pd.data(), e.el_mat.data(), aux);
  return retroot != 0;
}

}  // namespace

bool ecpa_hydration_energy(double* dG, double* dG_dg) {
  const int nc = cpa_n_components;
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  if (nc < 1 || !water_present("Hydration energy") || !dilute_lnphi(ecpa_work.el_lnphi_ref.data())) {
    for (int s = 0; s < nc; ++s) dG[s] = dG_dg[s] = NaN;
    return false;
  }
  std::vector<double>& g = ion_data.charge_sq_per_born_radius;
  const double* base = ecpa_work.el_lnphi_ref.data();
  for (int s = 0; s < nc; ++s) dG[s] = RT_KJ * base[s];
  // Every Born parameter moved by the same relative step at once: the ln phi
  // of a species at infinite dilution depends on its own Born parameter only.
  double* saved = ecpa_work.sp_fvn.data();
  for (int s = 0; s < nc; ++s) {
    saved[s] = g[static_cast<size_t>(s)];
    g[static_cast<size_t>(s)] += REL_STEP * saved[s];
  }
  const bool ok = dilute_lnphi(ecpa_work.el_lnphi.data());
  for (int s = 0; s < nc; ++s) g[static_cast<size_t>(s)] = saved[s];
  for (int s = 0; s < nc; ++s) {
    const double delta = REL_STEP * saved[s];
    // A neutral species has no Born parameter; its energy does not depend on one.
    if (delta == 0.0)
      dG_dg[s] = 0.0;
    else
      dG_dg[s] = ok ? (RT_KJ * ecpa_work.el_lnphi[static_cast<size_t>(s)] - dG[s]) / delta : NaN;
  }
  return ok;
}

bool ecpa_fit_born_radii() {
  const int nc = cpa_n_components;
  if (nc < 1 || !water_present("Born-radius fit")) return false;
  std::vector<double>& g = ion_data.charge_sq_per_born_radius;
  double* dG = ecpa_work.sp_td.data();
  double* dG_dg = ecpa_work.sp_pd.data();
  born_scale = 1.0;
  for (int pass = 0; pass < 5; ++pass) {
    if (!ecpa_hydration_energy(dG, dG_dg)) return false;
    for (int s = 1; s <= nc; ++s) {
      const frame::ComponentRecord& r = frame::component(s);
      if (r.ion_extra_cubic == frame::MISSING_VALUE) continue;
      const size_t k = static_cast<size_t>(s - 1);
      if (ion_data.charge_sq[k] == 0.0) {
        if (pass == 0)
          frame::diagnose("Born-radius fit: species " + std::to_string(s) +
                          " carries a hydration target but no charge; it is skipped.");
        continue;
      }
      g[k] -= (dG[k] - r.ion_extra_cubic) / dG_dg[k];
    }
  }
  born_scale = 0.0;
  for (int s = 1; s <= nc; ++s) {
    const frame::ComponentRecord& r = frame::component(s);
    const size_t k = static_cast<size_t>(s - 1);
    if (r.ion_extra_cubic == frame::MISSING_VALUE || ion_data.charge_sq[k] == 0.0) continue;
    if (r.ion_sigma_cubic != frame::MISSING_VALUE) continue;
    const double radius = ion_data.charge_sq[k] / g[k];
    const double sigma = r.charge > 0 ? 2.0 * radius - 2e-11 : 2.0 * radius - 1.7e-10;
    ion_data.diameter[k] = sigma;
    ion_data.charge_sq_per_diameter[k] = ion_data.charge_sq[k] / sigma;
  }
  return true;
}

}  // namespace valdrin::cubic
