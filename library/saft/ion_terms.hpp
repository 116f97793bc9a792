// Ion terms of ePC-SAFT: the Debye-Hueckel term of the charged species and the
// permittivity-dependent part of the Born term, at the static permittivity eps
// of the mixture (permittivity/saft_permittivity.hpp), which follows V', beta
// and the amounts; every derivative carries the chain rule through eps.
//
//   F = -l_B sum_i n_i a_i,  a_i = z_i^2 kappa chi(kappa d_i)/3 - z_i^2/(2 r_i)
//   l_B = e^2 beta/(4 pi eps0 k eps) [cm],  kappa^2 = 4 pi N_A l_B sum_i n_i z_i^2/V
//   chi(x) = (3/x^3)(ln(1 + x) - x + x^2/2)
//
// d_i is the ion diameter and r_i the Born radius (cm). The part of the Born
// term that does not depend on eps is not included. Derivatives are in V',
// beta (named T) and the amounts; composition Hessians are formed on the
// triangle with row index <= column index.
#pragma once

#include "numerics/array_view.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

// e^2/(4 pi eps0 k) in cm K, and 4 pi N_A e^2/(4 pi eps0 k) R (scales
// sum n z^2 beta/(V' eps) to kappa^2 in 1/cm^2).
inline constexpr double BJERRUM_CM_K = 0.0016710096826004237;
inline constexpr double KAPPA_SQ_SCALE = 1.5209173376849792e20;

// Ion set-up for nc species (after the segment set-up): z^2, diameters (the
// record's ion diameter in Angstrom, else the segment diameter), Born radii
// (the record's in Angstrom, else d/2 + 0.1 Angstrom for a cation and
// d/2 + 0.85 Angstrom for an anion), frame::species_is_ion and frame::ion_count.
void ion_setup_saft(int nc);
// After ion_setup_saft, under ePC-SAFT (whose evaluations take the ion
// terms): every ion's charge is within what its contact distance allows
// (frame::ion_charge_computable); otherwise the set-up is refused (false,
// with the message and the refusal).
bool ion_values_usable_saft(int nc);
void saft_ion_alloc(int nc);
void saft_ion_dealloc();

// Light form at the state of the last stages: F, dF/dV', d2F/dV'2 at fixed
// beta and n. Zero without charged species or below an ionic amount
// sum n z^2 of 1e-30 mol, before any permittivity work.
void ion_terms_light(int nc, double T, double Vs, const double* n, double& F, double& FV, double& FVV);

// Full form: F, FV, FVV always; FN and FVN for orders other than (0, 0); FT,
// FVT and FTN for temperature_order >= 1; FTT for >= 2; FNN (upper triangle)
// for composition_order >= 2. Evaluates the permittivity of the state on
// every call (also without charged species), so that it belongs to the state.
// Below an ionic amount of 1e-30 mol the limit of zero ionic strength is
// given: the ions keep their Born terms in FN, FVN, FTN and FNN, and the
// Debye-Hueckel part of FNN, which diverges there, is left out.
// site_derivatives_ready: the first site-fraction derivatives the orders
// need (dX/dn, and dX/dbeta for temperature_order >= 1) already belong to
// this state (see saft_assoc_full_formed_site_derivatives) and are not formed again.
// volume_derivatives false with orders (1, 0): FV, FVV and FVN are left 0 and
// the second site-fraction derivatives (all in V') are not formed; F and FN
// are the same numbers. Other orders ignore it.
void ion_terms_full(DerivativeOrders orders, int nc, const double* n, double T, double Vs, double& F, double& FV,
                    double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN, numerics::Mat FNN,
                    numerics::Vec FVN, numerics::Vec FTN, bool site_derivatives_ready = false,
                    bool volume_derivatives = true);

// The term and its partial derivatives with u = 1/eps as an independent
// variable, with eps, l_B, kappa and q_i = z_i^2/sum n z^2 given; 1/V' from the
// density stage. Nothing is zeroed on entry; FNN is written in full.
void ion_terms_partial(DerivativeOrders orders, int nc, double T, double eps, const double* n, double lB,
                       double kappa, const double* q, double& F, double& FV, double& FT, double& FU, double* FN,
                       double& FVV, double& FVT, double& FTT, double& FUV, double& FTU, double& FUU, double* FVN,
                       double* FTN, double* FUN, double* FNN);

// Density of liquid water (g/cm3) and its T derivatives (order 1, 2); order < 0 writes nothing.
void water_density(double T, int order, double& rho, double& rho_T, double& rho_TT);
// Relative permittivity of water and its beta derivatives (order 0: value only;
// 1: + first; any other value: + second).
void water_permittivity(double T, int order, double& epsw, double& epsw_b, double& epsw_bb);

}  // namespace valdrin::saft
