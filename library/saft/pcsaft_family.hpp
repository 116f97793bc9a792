// Entry points of the PC-SAFT evaluators that the package frame calls:
// set-up, clean-up, fugacity and Helmholtz evaluations.
//
// Units: T in K, P in bar, V total volume in cm3, amounts in mol. Arrays are
// column-major; aux is the 16-slot AuxProperties record (slot k is aux[k-1]).
// The composition derivative dlnphidn is n_total d ln phi_i/d n_j.
#pragma once

#include <cstdint>

#include "saft_state.hpp"

namespace valdrin::saft {

// Set-up of the family for the package's species; false (with a diagnosis
// message) when a required parameter was not given.
bool saft_family_setup();
void saft_family_cleanup();

// jobtype levels: <= 0 Z; 1, 2 + ln phi; 3 + dlnphidn; 4 + dlnphidT, dlnphidP;
// 5 + aux slots 1-9, 15, 16; >= 6 as 5 with the highest temperature level.
// Derivatives are true derivatives (1/K, 1/bar). mode < 2 solves for the
// density (warm start from Z when density_warm_start is 1 and mode != 0);
// mode >= 2 takes the given Z. ion_switch (absent = off) enables the ion terms.
void pcsaft_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                     int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                     double* dlnphidP, double* aux, const int32_t* ion_switch = nullptr);

// Residual reduced Helmholtz energy and derivatives at (T, V, n), V in cm3.
// order <= 0: F; 1: + first derivatives; 2: + composition/volume second; >= 3: all ten.
void pcsaft_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                      double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                      const int32_t* ion_switch = nullptr);

// The ten quantities split into five term slots.
void pcsaft_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                            double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                            double* FNN, const int32_t* ion_switch = nullptr);

}  // namespace valdrin::saft
