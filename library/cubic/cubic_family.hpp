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
// Refused (with a diagnosis message naming the species) only when a species'
// co-volume, energy or alpha function cannot be formed: Tc not positive, or
// Pc not positive where the co-volume is derived from it. Pair-table entries
// naming a species outside the package are skipped with a message and do not
// refuse the set-up. May run again without a clean-up in between.
bool cubic_setup();
void cubic_cleanup();

// jobtype: 0 Z only; 1 + ln phi; 2 + P dlnphi/dP; 3 + dlnphi/dn; 4 + T dlnphi/dT;
// any other value also fills aux slots 1 to 9 and saves the site fractions.
// reqph: > 0 liquid, < 0 vapour, 0 the root of lower Gibbs energy.
// retroot: 1 found, -1 not found, 2/-2 liquid/vapour returned for reqph 0, 0 no root.
// No root (or T, P or the total amount not positive): retroot 0,
// cubic_fugacity_failed 1, and Z and every output of the job type NaN;
// otherwise cubic_fugacity_failed is 0. Outputs beyond the job type are not
// written (and may be null). Job types 5 and more (and negative ones) also
// write site_fractions_last with its V, T and n derivatives at the root.
void cubic_fugacity(int jobtype, int reqph, int32_t& retroot, double T, double P, const double* n, double& Z,
                    double* lnphi, double* t_dlnphidt, double* p_dlnphidp, double* dlnphidn, double* aux);

// Residual reduced Helmholtz energy F = A_res/(RT) and its derivatives at (T, V, n);
// order 0, 1 or 2 stops after that stage, any other value computes all ten
// and also writes site_fractions_last (with its derivatives) at (T, V, n).
// Amounts enter with 1e-21 mol added; V not above the co-volume gives 1e30 in
// every output.
void cubic_helmholtz(int order, double T, double V, const double* n, double& F, double& FV, double& FT,
                     double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN);

// The ten quantities split into five term slots (F5[slot], FN[nc x 5], FNN[nc x nc x 5]):
// slot 1 the cubic term, slot 2 the association term; slots 3 to 5 are not
// written. Amounts as in cubic_helmholtz, so slot 1 + slot 2 equals its result.
void cubic_helmholtz_terms(double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                           double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN);

}  // namespace valdrin::cubic
