// The two bulk phases at the ends of the collocation domain: a flash at the
// given pressure, or the bubble point of the feed, then their densities and
// the chemical potentials of the first (vapour-like) phase.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "collocation.hpp"
#include "flash/flash.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "path_point.hpp"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_solvers.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

constexpr double kBubbleRoute = 1e-10;

// Densities (mol/m3) of the phase of mole fractions x at T, P on root reqph;
// false when the model gives no usable root.
bool phase_densities(int nc, double T, double P, const double* x, int reqph, double* rho) {
  CollocationStorage& w = colloc_storage;
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(1, reqph, nc, T, P, x, retroot, Z, w.lnphi.data(), nullptr, nullptr, nullptr, nullptr);
  if (retroot == 0 || !frame::positive_finite(Z)) return false;
  for (int i = 0; i < nc; ++i) {
    rho[i] = 1e6 * x[i] * P / (Z * frame::R_CM3_BAR * T);
    if (!(std::fabs(rho[i]) <= DBL_MAX)) return false;
  }
  return true;
}

}  // namespace

void collocation_bulk_phases(int nc, double T, double& P, const double* z, double* rho_first, double* rho_second,
                             double* mu_first, int32_t& status) {
  reserve_colloc_storage(nc);
  reserve_tension_scratch(nc);
  CollocationStorage& w = colloc_storage;
  status = 0;
  const double* x1 = nullptr;
  const double* x2 = nullptr;
  int reqph1 = flash::PHASE_TYPE_VAPOUR, reqph2 = flash::PHASE_TYPE_LIQUID;

  if (P >= kBubbleRoute && nc >= 2) {
    // Flash route. A phase count other than two means that there is no
    // interface at this pressure: that is the answer, not a reason to move
    // to another pressure.
    int32_t nfas = 0, iretc = 0, phasetype[5];
    double zfactor[5], beta[5];
    flash::flash_entry(nc, T, P, z, nfas, phasetype, zfactor, beta, w.flash_x.data(), iretc);
    if (iretc != flash::FLASH_OK) {
      status = iretc;
      return;
    }
    if (nfas != 2) {
      status = COLLOC_NO_BULK_PHASES;
      return;
    }
    int first = 0;
    if (phasetype[0] != flash::PHASE_TYPE_VAPOUR && zfactor[1] > zfactor[0]) first = 1;
    x1 = w.flash_x.data() + static_cast<long>(first) * nc;
    x2 = w.flash_x.data() + static_cast<long>(1 - first) * nc;
    reqph1 = phasetype[first];
    reqph2 = phasetype[1 - first];
  } else {
    // Bubble point of the feed at T: the incipient vapour is the first phase,
    // the feed liquid the second.
    int sat = saturation::SATURATION_NOT_FOUND;
    saturation::saturation_point(saturation::SATURATION_BUBBLE_P, nc, T, P, z, sat, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, w.lnk.data());
    if (sat != saturation::SATURATION_OK || !frame::positive_finite(P)) {
      status = COLLOC_NO_BULK_PHASES;
      return;
    }
    double sy = 0.0;
    for (int i = 0; i < nc; ++i) {
      w.y[i] = std::exp(w.lnk[i]) * z[i];
      sy += w.y[i];
    }
    if (!frame::positive_finite(sy)) {
      status = COLLOC_NO_BULK_PHASES;
      return;
    }
    for (int i = 0; i < nc; ++i) w.y[i] /= sy;
    x1 = w.y.data();
    x2 = z;
  }

  // Densities of both phases first, so that nothing is written on a failure.
  double* rho = w.rho.data();
  if (!phase_densities(nc, T, P, x2, reqph2, rho) || !phase_densities(nc, T, P, x1, reqph1, rho_first)) {
    status = COLLOC_PROPERTY_FAILED;
    return;
  }
  double p = 0.0;
  if (density_chemical_potentials(nc, T, rho_first, mu_first, w.dmu.data(), &p, w.dpdrho.data()) != 0 ||
      density_chemical_potentials(nc, T, rho, w.mu.data(), w.dmu.data(), &p, w.dpdrho.data()) != 0) {
    status = COLLOC_PROPERTY_FAILED;
    return;
  }
  std::copy_n(rho, nc, rho_second);
}

}  // namespace valdrin::tension
