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
// ln phi (job type 1) on the root of each kind asked for (want[0] the
// liquid, request 1; want[1] the vapour, request -1), the composition stage
// made once: found[k] 1 with Z[k] and that kind's ln phi exactly as
// pcsaft_fugacity returns them with retroot 1 (without a warm start); 0
// where that request would not return retroot 1 (nothing else written, and
// no search for the other kind made).
void pcsaft_trial_roots(int nc, double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                        double* lnphi_liquid, double* lnphi_vapour);

void pcsaft_family_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                            int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                            double* dlnphidP, double* aux);
int pcsaft_family_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                            double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                            double* aux);
int pcsaft_family_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                                  double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                                  double* FNN);

// ===========================================================================
// ePC-SAFT: PC-SAFT with the ion terms, on user-level components (neutral
// components and salts) mapped to species through epcsaft_stoichiometry.
// Composition vectors have n_apparent entries; dlnphidn is N_u d ln phi_u/d n_v
// with N_u the user-level total. A state that cannot be evaluated (T, P or V
// not positive and finite, amounts not finite or clearly negative or all
// zero, nc not the user-component count, no root, a failed association
// solve) gives retroot 0 (or a nonzero status) and NaN in every output the
// call writes; outputs a job type or order does not write may be null.
// ===========================================================================

// The family set-up, then the user-component mapping (every user component
// given by the table of frame::n_apparent records). False with a diagnosis
// message when the family refuses its parameters or the table names a species
// outside the package, holds fewer records than its count, or is empty.
bool epcsaft_setup();
void epcsaft_cleanup();
// Replaces the mapping by one of frame::n_apparent x frame::n_components
// zeros (a count below 1 gives an empty extent), without the family set-up
// and without reading the user-component table; the user-level work storage
// follows its extents. Until the next set-up every evaluation fails (no
// species amount is positive).
void epcsaft_alloc_stoich();

// jobtype as pcsaft_fugacity: <= 0 Z; 1 + ln phi; 2 + dlnphidP; 3 + dlnphidn;
// 4 + dlnphidT; >= 5 + aux slots 1-9 (referred to the ideal gas of the user
// components), 15 and 16. The Z passed in for mode >= 2 (given Z) and for the
// warm start is the user-level one; it is converted to the species level
// (Z N_u/N_s) before the density search reads it. The Z returned is user
// level. With the given Z (mode >= 2) retroot is 1 when the state was evaluated.
void epcsaft_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                      int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                      double* dlnphidP, double* aux);

// Residual Helmholtz energy referred to the ideal gas of the user components
// and its derivatives at (T, V [cm3], n_user): order <= 0 F, FV, FVV; 1 + FN,
// FVN; 2 + FNN; >= 3 + FT, FVT, FTT, FTN. aux (nullable): slots 15 and 16.
// Returns 0 when evaluated, 1 (and NaN outputs) when not.
int epcsaft_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                      double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                      double* aux);

// The same per term slot: 1 hard chain, 2 dispersion, 3 association, 4 ions,
// 5 the ideal-gas difference between species and user components.
int epcsaft_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                            double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                            double* FNN);

}  // namespace valdrin::saft
