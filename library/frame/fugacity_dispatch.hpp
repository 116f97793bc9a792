// The property dispatch at temperature, pressure and amounts: every
// fugacity evaluation of the library reaches the active model through here.
#pragma once

#include <cstdint>

namespace valdrin::frame {

// Slots of the 16-double auxiliary property record (slot k is aux[k-1]).
enum AuxSlot : int {
  AUX_UR = 1, AUX_HR, AUX_AR, AUX_GR, AUX_SR, AUX_CPR, AUX_CVR, AUX_DPDV, AUX_DPDT,
  AUX_CP = 11, AUX_CV, AUX_SOS, AUX_JT, AUX_STPM, AUX_SRI,
};
inline constexpr int AUX_SIZE = 16;

// Fugacity coefficients and derivatives of the active model at T [K], P [bar]
// and amounts n [mol]. dlnphidn is n_total d ln phi_i/d n_j (column-major);
// dlnphidT [1/K] and dlnphidP [1/bar] are true derivatives. With jobtype > 5
// aux slots 11 to 14 (Cp, Cv, speed of sound, Joule-Thomson) are derived here.
void eos_fugacity(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t& retroot, double& Z,
                  double* lnphi, double* dlnphidn, double* dlnphidT, double* dlnphidP, double* aux,
                  const int32_t* mode = nullptr);

// The light form for inner loops: ln phi, and dlnphidn when deriv_flag != 0.
void eos_fugacity_lite(int deriv_flag, int mode, int reqph, int32_t& retroot, int nc, double T, double P, double& Z,
                       const double* n, double* lnphi, double* dlnphidn);

// Composition length of the active model: user-level components for the
// electrolyte models, species for the others.
int composition_length();

// Grows the dispatch's work storage for nc components (at set-up, so that
// the hot routines never allocate).
void reserve_dispatch_scratch(int nc);

}  // namespace valdrin::frame
