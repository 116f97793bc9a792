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

// A state that cannot be evaluated (T, P or V not finite and positive;
// amounts not finite, clearly negative or all zero, see
// frame/evaluation_checks.hpp; no converged density root; a packing fraction
// not below 1; site fractions that could not be solved) gives retroot 0 or a
// nonzero status and NaN in every output of the job type or order. A zero
// amount is infinite dilution.

// Set-up of the family for the package's species; false (with a diagnosis
// message) when a required parameter was not given.
bool saft_family_setup();
void saft_family_cleanup();

// jobtype levels: <= 0 Z; 1, 2 + ln phi; 3 + dlnphidn; 4 + dlnphidT, dlnphidP;
// 5 + aux slots 1-9, 15, 16; >= 6 as 5 with the highest temperature level.
// Derivatives are true derivatives (1/K, 1/bar). mode < 2 solves for the
// density (warm start from Z when density_warm_start is 1 and mode != 0);
// mode >= 2 takes the given Z (which must be finite and positive) and leaves
// retroot as the caller passed it unless the state cannot be evaluated.
// ion_switch (absent = off) enables the ion terms.
void pcsaft_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                     int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                     double* dlnphidP, double* aux, const int32_t* ion_switch = nullptr);

// Residual reduced Helmholtz energy and derivatives at (T, V, n), V in cm3.
// order <= 1: F, FV, FVV, FN; 2: + FVN, FNN; >= 3: all ten. Outputs beyond
// the order are not written. Returns 0, or 1 with the outputs of the order NaN.
int pcsaft_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                     double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                     const int32_t* ion_switch = nullptr);

// The ten quantities split into five term slots: 1 hard chain, 2 dispersion,
// 3 association, 4 ions (zero without them), 5 zero. Returns 0, or 1 with
// every slot NaN.
int pcsaft_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                           double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN,
                           const int32_t* ion_switch = nullptr);

// The functions of the family's row (frame/model_families.hpp).
int pcsaft_family_site_count();
void pcsaft_family_site(int k, int32_t& component, int32_t& sign, double& fraction);
void pcsaft_family_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                            int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                            double* dlnphidP, double* aux);
int pcsaft_family_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                            double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                            double* aux);
int pcsaft_family_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                                  double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                                  double* FNN);

}  // namespace valdrin::saft
