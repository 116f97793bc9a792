// Electrostatic terms of eCPA: a Debye-Hueckel term with ion-specific
// diameters and a Born term, both at fixed relative permittivity eps_r.
//
// F_el = A_el/(RT) = -l_B sum_i n_i (z_i^2/sigma_i) chi(kappa sigma_i)
//        + l_B sum_i n_i z_i^2/(2 r_i) - born_scale (e^2/(8 pi eps0 k_B T)) sum_i n_i z_i^2/r_i
// with l_B the Bjerrum length, kappa the inverse Debye length and
// chi(x) = (ln(1 + x) - x + x^2/2)/x^2. SI units: V total volume in m3, n in
// mol, T in K, lengths in m. The stages return partial derivatives at fixed
// T, V, n and eps_r; the eps derivatives are with respect to eps_r itself.
#pragma once

#include "cubic_state.hpp"

namespace valdrin::cubic {

// e^2/(4 pi eps0 k_B) in m K, and 4 pi N_A times it.
inline constexpr double BJERRUM_T = 1.6710096826004236e-5;
inline constexpr double KAPPA_SQ_FACTOR = 1.2645609651567708e20;
inline constexpr double HALF_BJERRUM_T = 8.355048413002118e-6;

// Builds the ion data, species_is_ion and ion_count for cpa_n_components
// species. Returns false (with a diagnosis message) when a charged species
// has no usable diameter (neither a positive ion diameter nor a positive
// co-volume to derive one from), a diameter given that is not a positive
// number (code 81), or a charge beyond what its size allows
// (frame::ion_charge_computable).
bool ion_setup_cubic();
void ecpa_ion_alloc();
void ecpa_ion_dealloc();
void ecpa_ion_zero();

// Work values of the stages at one state (owned by the caller, nc each).
struct IonWork {
  double* q;  // z_i^2 / sum_k n_k z_k^2
  double* w;  // h chi(x) - g/2
  double* B;
  double* C;  // scratch of the sums
  double X = 0, S3 = 0, S2 = 0, l_B = 0;
};

// Inside the volume iteration: l_B, the work values and the V and eps_r derivatives.
void debye_huckel_cubic(double invT, double invV, const double* n, double inv_eps, IonWork& work, double& F_V,
                        double& F_eps, double& F_epsV, double& F_VV, double& F_epseps);
// At the ln phi stage: F and its composition derivatives (F_nn nc x nc).
void born_cubic(double invT, double invV, const double* n, double inv_eps, const IonWork& work, double& F,
                double* F_n, double* F_nV, double* F_neps, double* F_nn);
// At the temperature stage.
void born_cubic_temperature(double invT, double invV, const double* n, double inv_eps, const IonWork& work,
                            double& F_T, double& F_TV, double& F_TT, double* F_Tn, double& F_Teps);

}  // namespace valdrin::cubic
