// The two-constant cubic term (SRK and PR forms, Huron-Vidal/NRTL mixing that
// reduces to the one-fluid rule with kij(T)): pure-component set-up and the
// stages an evaluator calls in a fixed order.
//
//   once per evaluation:  cubic_temperature_terms, cubic_mixing
//   at every volume:      cubic_volume_terms
//   at the final volume:  cubic_lnphi_terms, cubic_composition_derivatives,
//                         cubic_temperature_derivatives (as far as needed)
//
// The term, in the reduced density s = B/V (B = sum n_i b_i, V total volume):
//   F = A_res/(R T) = -n ln(1 - s) + Q L(s),  L(s) = -ln((1 + delta1 s)/(1 + delta2 s)),
// with the mixing sum Q carrying temperature and interaction parameters.
// Units: T K, V m3, n mol, b m3/mol. Species matrices are nc x nc column-major
// (nc = cpa_n_components), 1-based through the views, with contiguous columns
// (row stride 1).
#pragma once

#include <limits>
#include <string>

#include "cubic_state.hpp"
#include "numerics/array_view.hpp"

namespace valdrin::cubic {

using numerics::CMat;
using numerics::CVec;
using numerics::Mat;
using numerics::Vec;

// ---- set-up of the pure-component arrays and pair lists ----

// Fills cubic_constants, the per-species arrays and the kij / HV-NRTL pair
// lists from the component store (reads cubic_kind and derive_cubic_params).
// Pair entries naming a species outside 1..cpa_n_components are skipped with
// a diagnosis message. Requires cpa_n_components.
void cubic_pure_setup();
// Sizes the storage for cpa_n_components, n_kij_pairs and n_hv_pairs.
void cubic_alloc();
void cubic_dealloc();
void cubic_zero_species_arrays();
void cubic_zero_kij_pairs();
void cubic_zero_hv_pairs();
// Sizes (cubic_work_alloc) or releases (cubic_work_free) the evaluators' work
// storage cubic_work for cpa_n_components species and cpa_site_count sites;
// runs after assoc_site_setup.
void cubic_work_alloc();
void cubic_work_free();
// Bytes the SRK/PR/CPA set-up allocates for nc species and ns sites (an upper
// estimate, checked against the memory budget before anything grows).
double cubic_setup_bytes(int nc, int ns);
// After cubic_pure_setup: 0 when species i (1-based) has usable cubic
// parameters (Tc > 0, a finite b > 0, a finite energy root and alpha
// coefficients); otherwise the parameter code of the value at fault, with
// what is wrong with it in why ("the critical temperature -90.56 K is not
// positive").
int cubic_species_fault(int i, std::string& why);
// True when species i has usable cubic parameters; otherwise a diagnosis
// message names the species and the value at fault, and the set-up's
// refusal is told to the frame (refuse_setup).
bool cubic_species_usable(int i);

// Forgets the temperature at which the work storage's temperature-stage
// matrices (cubic_work G, tau, dtau, d2tau, alpha) were last formed, so that
// the next stage call forms them anew. Every routine that writes the cubic
// parameters or (re)sizes or releases that storage calls it.
void cubic_temperature_stage_forget();

// Temperature at which the stage last formed the work storage's G and tau
// (cubic_stage_T) and its dtau, d2tau and alpha (cubic_stage_deriv_T); NaN
// when they hold nothing reusable. Written by the stage and
// cubic_temperature_stage_forget only.
inline double cubic_stage_T = std::numeric_limits<double>::quiet_NaN();
inline double cubic_stage_deriv_T = std::numeric_limits<double>::quiet_NaN();

// True when the work storage's temperature-stage matrices hold their values
// at T (with the derivative matrices when deriv): a stage call into the work
// storage at T would write nothing, and the evaluators skip it.
inline bool cubic_temperature_stage_formed(double T, bool deriv) {
  return T == cubic_stage_T && (!deriv || T == cubic_stage_deriv_T);
}

// ---- stages ----

// From T alone: the HV/NRTL interaction matrix tau (with its first and second
// temperature derivatives), the NRTL weights G (m3/mol) and non-randomness
// alpha. Column c is the species whose excess term is summed. dtau_dT,
// d2tau_dT2 and alpha are needed only by the temperature-derivative stage:
// when dtau_dT.base is null none of the three is written.
// The matrices depend on T and the parameters alone: a call into the work
// storage at the T (bit for bit) of its last formation there, with no
// cubic_temperature_stage_forget since, finds them formed and writes nothing.
void cubic_temperature_terms(double T, double invT, Mat G, Mat tau, Mat dtau_dT, Mat d2tau_dT2, Mat alpha);

// Mixing sum Q (mol) with dQ/dn (Q_n) and, when Q_nn.base is not null,
// d2Q/dn dn (1/mol, symmetric). Uses cubic_work.mix_* as scratch (as does the
// temperature stage, whose outputs it reads).
void cubic_mixing(CVec n, CMat G, CMat tau, double& Q, Vec Q_n, Mat Q_nn);
// cubic_mixing of contiguous amounts n with the work storage's G and tau,
// without second derivatives, Q_n contiguous: the same values, called with
// plain pointers (the evaluators call it for every state).
void cubic_mixing_first_order(const double* n, double& Q, double* Q_n);

// Derivatives of F with respect to s and the cubic part of Z = P V/(n R T)
// with its volume derivative dZdV (1/m3). Inline: the volume searches call it
// at every step.
inline void cubic_volume_terms(double invV, double n_tot, double inv_n_tot, double s, double Q, double& F_s, double& g,
                               double& F_ss, double& inv_1ms, double& Z, double& dZdV) {
  const double d1 = cubic_constants.delta1, d2 = cubic_constants.delta2;
  const double r1 = 1.0 / (1.0 + d1 * s), r2 = 1.0 / (1.0 + d2 * s);
  g = -d1 * r1 + d2 * r2;
  const double g1 = d1 * d1 * r1 * r1 - d2 * d2 * r2 * r2;
  inv_1ms = 1.0 / (1.0 - s);
  F_s = n_tot * inv_1ms + Q * g;
  F_ss = n_tot * inv_1ms * inv_1ms + Q * g1;
  Z = 1.0 + inv_n_tot * F_s * s;
  dZdV = -inv_n_tot * (F_s + F_ss * s) * s * invV;
}

// F itself and F_n = dF/dn_i at fixed T, V; also L(s) and -ln(1 - s).
void cubic_lnphi_terms(double invV, double n_tot, double s, double Q, CVec Q_n, double F_s, double& L, double& mlog1ms,
                       double& F, Vec F_n);

// L(s) in one logarithm and F_n less its -ln(1 - s) term, for an evaluator
// that takes -ln(1 - s) - ln Z as one logarithm of (1 - s) Z.
// Contiguous Q_n and F_n_rest of nc entries.
void cubic_lnphi_terms_lean(double invV, double s, const double* Q_n, double F_s, double& L, double* F_n_rest);

// d2F/dV dn_i (F_nV) and d2F/dn_i dn_j (F_nn) at fixed T.
void cubic_composition_derivatives(double invV, double s, CVec Q_n, CMat Q_nn, double F_s, double g, double F_ss,
                                   double inv_1ms, double L, Vec F_nV, Mat F_nn);

// dF/dT, d2F/dT dV, d2F/dT2 and d2F/dT dn_i from the temperature-stage
// matrices (only Q depends on T).
void cubic_temperature_derivatives(double invV, CVec n, double s, CMat G, CMat tau, CMat dtau_dT, CMat d2tau_dT2,
                                   CMat alpha, double L, double g, double& F_T, double& F_TV, double& F_TT, Vec F_Tn);

}  // namespace valdrin::cubic
