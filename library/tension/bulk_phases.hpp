// The two coexisting bulk phases between which an interface is computed: a
// flash at the given pressure, or the bubble point of the feed, and the
// component densities of a phase. Shared by the tension driver and the
// collocation tension.
#pragma once

#include <cstdint>

namespace valdrin::tension {

// Status of coexisting_phases besides 0 and the flash's own failure codes:
// the flash found another phase count than two, or the bubble point failed.
inline constexpr int32_t NO_COEXISTING_PHASES = 1;

// Compositions (mole fractions) and root selectors of the two phases;
// phase 1 is the vapour-like one.
struct CoexistingPhases {
  const double* x1 = nullptr;
  const double* x2 = nullptr;
  int reqph1 = -1, reqph2 = 1;
};

// At T: by a flash of amounts (any scale) at P (bar) when P >= 1e-10 and
// nc >= 2, else by the bubble point of fractions (the same feed as mole
// fractions), which replaces P by the bubble pressure; the incipient vapour
// is then phase 1 and the feed liquid phase 2. flash_x (nc x 5), y and lnk
// (nc) are scratch; the phases point into flash_x, or at y and fractions.
// Returns 0, the flash's failure code or NO_COEXISTING_PHASES.
int32_t coexisting_phases(int nc, double T, double& P, const double* amounts, const double* fractions,
                          double* flash_x, double* y, double* lnk, CoexistingPhases& phases);

// Component densities (mol/m3) of the phase of mole fractions x at T, P on
// the root reqph (lnphi: nc values of scratch), at the model's volume before
// its volume shift (code 35): the densities at which the model's Helmholtz
// energy gives the pressure P. False when the model gives no usable root.
bool phase_densities(int nc, double T, double P, const double* x, int reqph, double* rho, double* lnphi);

// The influence parameter c [J m5 mol-2] of component i (1-based) of the
// composition vector, read through the component-species map: the species'
// own code 501 for a component that is one mole of one species; for a
// component made of several species (a salt of its ions) the geometric-mean
// rule applied to its species, sqrt(c) = sum_s nu_s sqrt(c_s) with nu_s its
// moles of species s. The gradient energy of species densities rho_s =
// nu_s rho (the ions of a salt move together, the phase staying neutral) with
// c_st = sqrt(c_s c_t) is that of one density rho with this c, and its cross
// terms with any other component are again geometric means. 0 when a
// species of the component has no influence parameter, -1 when one is
// negative or not finite.
double component_influence(int i);

}  // namespace valdrin::tension
