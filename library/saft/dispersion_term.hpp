// Dispersion contribution of PC-SAFT: first- and second-order perturbation
// terms with the integrals I1 and I2 as power series in the packing fraction,
// the compressibility factor C1 and van der Waals one-fluid mixing sums, with a
// temperature-dependent kij(T) = kija + kijb T + kijc/T + kijd ln T and the
// constant table uc_current.
#pragma once

#include "numerics/array_view.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

// Builds the kij matrices (entries whose species lie outside 1..nc are
// refused with a diagnosis message), the pair sizes and sqrt(eps_i).
void dispersion_setup(int nc);
void dispersion_alloc(int nc);
void dispersion_dealloc();

// Temperature stage (after segment_temperature_terms for the same T).
void dispersion_temperature_terms(int nc, double T);
// Composition stage (after segment_composition_sums for the same n).
void dispersion_composition_terms(int nc, const double* n);

// Light form: F, dF/dV', d2F/dV'2 at fixed T and n; Vs is not read.
void dispersion_pressure(double Vs, double& F, double& FV, double& FVV);

// Full form; outputs gated as for the hard-chain term (FTN and the three
// temperature scalars only for temperature_order >= 1, FNN upper triangle for
// composition_order >= 2). n, T and Vs are not read.
void dispersion_full(DerivativeOrders orders, int nc, const double* n, double T, double Vs, double& F,
                     double& FV, double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN,
                     numerics::Vec FVN, numerics::Mat FNN, numerics::Vec FTN);

// Building blocks of the term, offered on their own.
// Powers eta^k, their first and second eta derivatives, k = 0..6.
struct EtaPowers {
  double p[7], d1[7], d2[7];
};
EtaPowers eta_powers(double eta);
// -12 a_k(mbar) and -6 b_k(mbar) from uc_current and u = 1/mbar.
void dispersion_coefficients(double u, double* A, double* B);
// D = 1/(mbar C1) with its eta derivatives (and its u derivatives).
void dispersion_c1_inverse(double u, double& D, double& D_e, double& D_ee);
void dispersion_c1_inverse_terms(double u, double& D, double& D_e, double& D_ee, double& D_u, double& D_ue);

// A power series of the packing fraction with its derivatives in eta and u.
struct SeriesTerms {
  double v = 0, e = 0, ee = 0, u = 0, uu = 0, ue = 0;
};
// P_A and P_B with their eta derivatives from given coefficient vectors.
void dispersion_i_sums_light(const double* A, const double* B, SeriesTerms& PA, SeriesTerms& PB);
// Q = P_B/D with its eta derivatives (light form).
void dispersion_c1_i2_light(const double* B, double u, SeriesTerms& Q);
// P_A and P_B with eta, u, eta-eta, u-u and u-eta derivatives from uc_current.
void dispersion_i_sums(double u, SeriesTerms& PA, SeriesTerms& PB);
// Q with all the derivatives above.
void dispersion_c1_i2_terms(double u, SeriesTerms& Q);

}  // namespace valdrin::saft
