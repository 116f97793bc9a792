// The two bulk phases at the ends of the collocation domain (a flash at the
// given pressure, or the bubble point of the feed), their densities and the
// chemical potentials of the first (vapour-like) phase.
#include <algorithm>

#include "bulk_phases.hpp"
#include "collocation.hpp"
#include "path_point.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

void collocation_bulk_phases(int nc, double T, double& P, const double* z, double* rho_first, double* rho_second,
                             double* mu_first, int32_t& status) {
  reserve_colloc_storage(nc);
  reserve_tension_scratch(nc);
  CollocationStorage& w = colloc_storage;
  // A flash that does not give two phases is the answer (no interface at
  // this pressure), not a reason to move to another pressure.
  CoexistingPhases phases;
  status = coexisting_phases(nc, T, P, z, z, w.flash_x.data(), w.y.data(), w.lnk.data(), phases);
  if (status != 0) return;
  // Both phases are evaluated before anything is written.
  double* second = tension_scratch.rho2.data();
  double* rho = w.rho.data();
  double* mu = w.mu.data();
  double p = 0.0;
  if (!phase_densities(nc, T, P, phases.x2, phases.reqph2, second, w.lnphi.data()) ||
      density_chemical_potentials(nc, T, second, mu, w.dmu.data(), &p, w.dpdrho.data()) != 0) {
    status = COLLOC_PROPERTY_FAILED;
    return;
  }
  if (!phase_densities(nc, T, P, phases.x1, phases.reqph1, rho, w.lnphi.data()) ||
      density_chemical_potentials(nc, T, rho, mu, w.dmu.data(), &p, w.dpdrho.data()) != 0) {
    status = COLLOC_PROPERTY_FAILED;
    return;
  }
  if (!reference_potentials(nc, T, rho, second, mu)) {
    status = COLLOC_PROPERTY_FAILED;
    return;
  }
  std::copy_n(second, nc, rho_second);
  std::copy_n(rho, nc, rho_first);
  std::copy_n(mu, nc, mu_first);
}

}  // namespace valdrin::tension
