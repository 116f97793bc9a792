// The property dispatch at temperature, volume and amounts, the site
// fractions of a state and Wilson's K-value estimate.
//
// F = A/(RT) in mol; volumes are total volumes in cm3; derivatives with
// respect to V [cm3], T [K] and n [mol]; matrices column-major.
//
// Orders (each includes the ones before it): 1 (and below) F, FV, FVV, FN;
// 2 + FVN, FNN; 3 (and above) + FT, FVT, FTT, FTN. Outputs beyond the order
// are left alone and may be null.
//
// Failure contract: every routine here returns 0 when the state was
// evaluated and a nonzero status when it could not be (model not set up, nc
// not the model's composition length, T or V not finite and positive,
// amounts not finite, clearly negative or all zero, V not above the model's
// co-volume, a failed association solve); every output it writes is then
// NaN. A zero amount of one component is valid. Read the status before the
// numbers.
#pragma once

#include <cstdint>

namespace valdrin::frame {

// Status of a refused or failed evaluation (0 = evaluated).
inline constexpr int HELMHOLTZ_REFUSED = 1;

// The failure outputs of an evaluation at (T, V, n): NaN in every output
// the order writes (null outputs skipped), and in every term slot.
void helmholtz_failure(int order, int nc, double& F, double& FV, double& FT, double* FN, double& FVV, double& FVT,
                       double& FTT, double* FVN, double* FTN, double* FNN);
void helmholtz_terms_failure(int nc, double* F, double* FV, double* FT, double* FN, double* FVV, double* FVT,
                             double* FTT, double* FVN, double* FTN, double* FNN);

// Residual quantities of the active model. aux (optional): the permittivity
// slots 15 and 16 of the electrolyte models.
int eos_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                  double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                  double* aux = nullptr);

// Ideal-gas part (FVT is not written: it is zero) and total = ideal +
// residual (FVT the residual one).
void ideal_gas_helmholtz(int nc, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                         double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN);
int eos_helmholtz_total(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                        double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN);

// p_rt = P/(RT) [mol/cm3] and lnf = ln fugacity [bar]; with flag >= 1 also
// dlnfdn = d ln f_i/d n_j (not written, and may be null, otherwise).
int eos_tv_fugacity(int flag, int nc, double T, double V, const double* n, double& p_rt, double* lnf,
                    double* dlnfdn);

// The ten quantities per term slot: scalars [5], vectors [nc x 5], FNN
// [nc x nc x 5]. Slots the model has no term for are 0; on failure every
// slot is NaN.
int eos_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                        double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN);

// Site fractions of a state (n_sites entries each): with reqph the third
// argument is a pressure in bar and the requested root is evaluated (job
// type 5); without it, a volume in cm3. The site table (owning component and
// sign) is written on every call once the model is set up; the fractions are
// NaN when the state could not be evaluated.
int site_fractions(int nc, double T, double P_or_V, const double* n, int32_t* comp_idx, int32_t* site_sign,
                   double* site_frac, const int32_t* reqph = nullptr);

// lnK_i = ln(pc_i/P) + 5.373 (1 + omega_i)(1 - tc_i/T) per component of the
// composition vector. Under a user-level model a neutral user component takes
// its species' record; a salt is not volatile and gets SALT_WILSON_LNK.
void wilson_lnk(double T, double P, int nc, double* lnK);

// ln K of a salt (a user component made of ions): it stays in the liquid.
inline constexpr double SALT_WILSON_LNK = -50.0;

}  // namespace valdrin::frame
