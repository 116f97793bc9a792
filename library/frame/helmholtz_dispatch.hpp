// The property dispatch at temperature, volume and amounts, the site
// fractions of a state and Wilson's K-value estimate.
//
// F = A/(RT) in mol; volumes are total volumes in cm3; derivatives with
// respect to V [cm3], T [K] and n [mol]; matrices column-major.
#pragma once

#include <cstdint>

namespace valdrin::frame {

// Every routine here returns 0 when the state was evaluated and a nonzero
// status when it could not be (non-finite or non-positive T or V, bad
// amounts, a failed association solve); its outputs are then NaN.
//
// Residual quantities of the active model. order: the evaluator's level
// (3 asks for all ten quantities). aux (optional) is passed to the
// electrolyte evaluators only.
int eos_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                   double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                   double* aux = nullptr);

// Ideal-gas part (FVT is not written) and total = ideal + residual.
void ideal_gas_helmholtz(int nc, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                         double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN);
int eos_helmholtz_total(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                         double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN);

// p_rt = P/(RT) [mol/cm3], lnf = ln fugacity [bar], dlnfdn = d ln f_i/d n_j
// (meaningful only with flag >= 1).
int eos_tv_fugacity(int flag, int nc, double T, double V, const double* n, double& p_rt, double* lnf,
                     double* dlnfdn);

// The ten quantities per term slot: scalars [5], vectors [nc x 5], FNN [nc x nc x 5].
int eos_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                         double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN);

// Site fractions of a state: with reqph the third argument is a pressure in
// bar and the requested root is evaluated; without it, a volume in cm3.
int site_fractions(int nc, double T, double P_or_V, const double* n, int32_t* comp_idx, int32_t* site_sign,
                    double* site_frac, const int32_t* reqph = nullptr);

// lnK_i = ln(pc_i/P) + 5.373 (1 + omega_i)(1 - tc_i/T).
void wilson_lnk(double T, double P, int nc, double* lnK);

}  // namespace valdrin::frame
