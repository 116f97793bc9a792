#include "bulk_phases.hpp"

#include <cfloat>
#include <cmath>

#include "flash/flash.hpp"
#include "frame/component_store.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_solvers.hpp"

namespace valdrin::tension {

namespace {
// Below this pressure (bar) the bulk phases come from the bubble point.
constexpr double kBubbleRoute = 1e-10;
}  // namespace

int32_t coexisting_phases(int nc, double T, double& P, const double* amounts, const double* fractions,
                          double* flash_x, double* y, double* lnk, CoexistingPhases& phases) {
  if (P >= kBubbleRoute && nc >= 2) {
    // Flash route: the two phases at the caller's pressure. Any other phase
    // count means that there is no interface at that pressure.
    int32_t nfas = 0, iretc = 0, phasetype[5];
    double zfactor[5], beta[5];
    flash::flash_entry(nc, T, P, amounts, nfas, phasetype, zfactor, beta, flash_x, iretc);
    if (iretc != flash::FLASH_OK) return iretc;
    if (nfas != 2) return NO_COEXISTING_PHASES;
    int first = 0;
    if (phasetype[0] != flash::PHASE_TYPE_VAPOUR && zfactor[1] > zfactor[0]) first = 1;
    const int second = 1 - first;
    phases.x1 = flash_x + static_cast<long>(first) * nc;
    phases.x2 = flash_x + static_cast<long>(second) * nc;
    phases.reqph1 = phasetype[first];
    phases.reqph2 = phasetype[second];
    return 0;
  }
  // Bubble point of the feed: the incipient vapour is phase 1, the feed
  // liquid phase 2.
  int status = saturation::SATURATION_NOT_FOUND;
  saturation::saturation_point(saturation::SATURATION_BUBBLE_P, nc, T, P, fractions, status, nullptr, nullptr, nullptr,
                               nullptr, nullptr, lnk);
  if (status != saturation::SATURATION_OK || !frame::positive_finite(P)) return NO_COEXISTING_PHASES;
  double sy = 0.0;
  for (int i = 0; i < nc; ++i) {
    y[i] = std::exp(lnk[i]) * fractions[i];
    sy += y[i];
  }
  if (!frame::positive_finite(sy)) return NO_COEXISTING_PHASES;
  for (int i = 0; i < nc; ++i) y[i] /= sy;
  phases.x1 = y;
  phases.x2 = fractions;
  phases.reqph1 = flash::PHASE_TYPE_VAPOUR;
  phases.reqph2 = flash::PHASE_TYPE_LIQUID;
  return 0;
}

double component_influence(int i) {
  const int species = frame::component_species(i);
  if (species > 0) return frame::component(species).dgt_c0;
  double root = 0.0;
  for (int s = 1; s <= frame::n_components; ++s) {
    const double nu = frame::user_species_coefficient(i, s);
    if (nu == 0.0) continue;
    const double c = frame::component(s).dgt_c0;
    if (!(std::fabs(c) <= DBL_MAX) || c < 0.0) return -1.0;
    if (!(c > 0.0)) return 0.0;
    root += nu * std::sqrt(c);
  }
  return root * root;
}

bool phase_densities(int nc, double T, double P, const double* x, int reqph, double* rho, double* lnphi) {
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(1, reqph, nc, T, P, x, retroot, Z, lnphi, nullptr, nullptr, nullptr, nullptr);
  if (retroot == 0 || !frame::positive_finite(Z)) return false;
  // The path is integrated on the model's Helmholtz energy, which takes the
  // volume before the volume shift: the bulk phases are its states at P
  // only at that volume (cm3/mol).
  const double V = Z * frame::R_CM3_BAR * T / P - frame::model_volume_shift(nc, x);
  if (!frame::positive_finite(V)) return false;
  for (int i = 0; i < nc; ++i) {
    rho[i] = 1e6 * x[i] / V;
    if (!(std::fabs(rho[i]) <= DBL_MAX)) return false;
  }
  return true;
}

}  // namespace valdrin::tension
