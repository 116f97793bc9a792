// Entry points of the SRK, PR, CPA and eCPA evaluators that the package frame
// calls: set-up, clean-up, fugacity and Helmholtz evaluations.
//
// Units are SI: T in K, P in Pa, V total volume in m3, amounts in mol.
// Arrays are column-major; aux is the 16-slot AuxProperties record (slot k is
// aux[k-1]). The composition derivative dlnphidn is n_total d ln phi_i/d n_j.
#pragma once

#include <cstdint>

#include "cubic_state.hpp"

namespace valdrin::cubic {

// Set-up of SRK/PR/CPA for the package's species; false when the parameters are refused.
bool cubic_setup();
void cubic_cleanup();

// jobtype: 0 Z only; 1 + ln phi; 2 + P dlnphi/dP; 3 + dlnphi/dn; 4 + T dlnphi/dT;
// any other value also fills aux slots 1 to 9 and saves the site fractions.
// reqph: > 0 liquid, < 0 vapour, 0 the root of lower Gibbs energy.
// retroot: 1 found, -1 not found, 2/-2 liquid/vapour returned for reqph 0, 0 no root.
void cubic_fugacity(int jobtype, int reqph, int32_t& retroot, double T, double P, const double* n, double& Z,
                    double* lnphi, double* t_dlnphidt, double* p_dlnphidp, double* dlnphidn, double* aux);

// Residual reduced Helmholtz energy F = A_res/(RT) and its derivatives at (T, V, n);
// order 0, 1 or 2 stops after that stage, any other value computes all ten.
void cubic_helmholtz(int order, double T, double V, const double* n, double& F, double& FV, double& FT,
                     double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN);

// The ten quantities split into five term slots (F5[slot], FN[nc x 5], FNN[nc x nc x 5]).
void cubic_helmholtz_terms(double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                           double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN);

}  // namespace valdrin::cubic
