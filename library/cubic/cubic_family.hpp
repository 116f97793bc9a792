// Entry points of the SRK, PR, CPA and eCPA evaluators: set-up, clean-up,
// fugacity and Helmholtz evaluations, and the functions of the family's rows
// in the frame's table of model families.
//
// The evaluators work in SI units: T in K, P in Pa, V total volume in m3,
// amounts in mol, and return T and P multiples of dlnphi/dT and dlnphi/dP.
// The row functions (the *_family_* ones at the end) convert: the frame sees
// bar, cm3 and true derivatives only. Arrays are column-major; aux is the
// 16-slot AuxProperties record (slot k is aux[k-1], named in
// frame/aux_slots.hpp). The composition derivative dlnphidn is
// n_total d ln phi_i/d n_j.
//
// A state that cannot be evaluated (T or P, or V, not finite and positive;
// amounts not finite, clearly negative or all zero, frame/evaluation_checks.hpp;
// no converged root; V not above the co-volume; site fractions that could not
// be solved) gives retroot 0 or a nonzero status and NaN in every output of
// the job type or order. A zero amount is infinite dilution.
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
// No root (or a state that cannot be evaluated): retroot 0,
// cubic_fugacity_failed 1, and Z and every output of the job type NaN;
// otherwise cubic_fugacity_failed is 0. Outputs beyond the job type are not
// written (and may be null). Job types 5 and more (and negative ones) also
// write site_fractions_last with its V, T and n derivatives at the root.
// Without association sites the root comes from the roots of the cubic
// polynomial where they decide it (cubic_roots.hpp), otherwise from
// volume_root_search; frame::density_step_count counts the polynomial
// evaluations and the search's volume evaluations.
void cubic_fugacity(int jobtype, int reqph, double T, double P, const double* n, int32_t& retroot, double& Z,
                    double* lnphi, double* dlnphidn, double* t_dlnphidt, double* p_dlnphidp, double* aux);

// ln phi (job type 1) at T, P [Pa] and n on the root of each kind asked for
// (want[0] the liquid, request 1; want[1] the vapour, request -1): found[k]
// is 1 with Z[k] and the ln phi of that kind (lnphi_liquid, lnphi_vapour)
// exactly as cubic_fugacity returns them with retroot 1; 0 where that
// request would not return retroot 1 (nothing else written). Without
// association the polynomial is solved once for both kinds.
void cubic_trial_roots(double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                       double* lnphi_liquid, double* lnphi_vapour);

// Residual reduced Helmholtz energy F = A_res/(RT) and its derivatives at (T, V, n);
// order 0 (FV, FVV), 1 (+ F, FN) or 2 (+ FVN, FNN) stops after that stage,
// any other value computes all ten and also writes site_fractions_last (with
// its derivatives) at (T, V, n). Amounts enter with 1e-21 mol added. Returns
// 0, or 1 for a state that cannot be evaluated (V not above the co-volume
// included): the outputs of the order are then NaN.
int cubic_helmholtz(int order, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                    double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN);

// The ten quantities split into five term slots (F5[slot], FN[nc x 5], FNN[nc x nc x 5]):
// slot 1 the cubic term, slot 2 the association term, slots 3 to 5 zero.
// Amounts as in cubic_helmholtz, so slot 1 + slot 2 equals its result.
// Returns 0, or 1 with every slot NaN.
int cubic_helmholtz_terms(double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                          double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN);

// ===========================================================================
// eCPA (CPA with Debye-Hueckel and Born terms at the static permittivity of
// the mixture). The model works on species (ions and neutral molecules,
// cpa_n_components); the user works with user components (ecpa_n_user: salts
// and neutral molecules), n_s = sum_u M(u, s) n_u with M = ecpa_stoichiometry.
// ===========================================================================

// Set-up of eCPA; false when the parameters are refused (with a diagnosis
// message): a neutral species without usable cubic parameters (as
// cubic_setup), an ion with neither a positive co-volume nor a diameter,
// user-component records that frame::user_records_valid refuses (a species
// outside the package, a coefficient that is not positive, a salt that is
// not neutral, a record of no species, a species left out), or no user
// component at all. Ions need no
// critical data: an ion without a usable co-volume gets that of a hard sphere
// of its diameter (written back into its record's b0), and an ion without a
// critical temperature a temperature-independent energy parameter (0 unless
// its record gives Gamma).
// The user-component mapping: with salt_input_flag 1 and no salt records
// given (code 160, frame::salt_records_given) the table of
// frame::n_apparent records describes every user component; otherwise every
// neutral species (|charge| < 1e-30) is a user component of its own (in
// species order), followed by the frame::n_salt_records salt records, and
// frame::n_apparent is then set to ecpa_n_user. May run again without a
// clean-up in between.
bool ecpa_setup();
void ecpa_cleanup();
// (Re)sizes ecpa_stoichiometry for ecpa_n_user x cpa_n_components and zeroes it.
void ecpa_alloc_mapping();

// Fugacity evaluation on the species (arguments as cubic_fugacity, amounts of
// the cpa_n_components species). Amounts below 9.9e-101 enter at 1e-100 of
// the total. The volume root and the root choice
// (reqph, retroot) are those of cubic_fugacity. Job types as cubic_fugacity; in
// addition aux is written at every job type: below 5, slot 1 the reduced
// residual Gibbs energy per mole (0 at job type 0 unless the root choice
// needed it), slots 2, 3, 4 and 6 zero, slot 5 -P dV/dP / V of the
// translated volume, slot 7 the static permittivity, slot 8 the squared
// refractive index; from 5 on, slots 1 to 9 as cubic_fugacity and slots 15
// and 16 the two permittivities. No root (or a state that cannot be
// evaluated): retroot 0, cubic_fugacity_failed 1,
// Z and the outputs of the job type NaN (aux slots 1 to 8, or 1 to 9, 15, 16).
// Job types 5 and more write site_fractions_last (species-level sites) with
// its V, T and n derivatives at the root. The volume evaluations are not
// counted in frame::density_step_count.
void ecpa_fugacity_core(int jobtype, int reqph, int32_t& retroot, double T, double P, const double* n, double& Z,
                        double* lnphi, double* t_dlnphidt, double* p_dlnphidp, double* dlnphidn, double* aux);

// Fugacity evaluation on the ecpa_n_user user components: Z of the user
// amounts, ln phi_u = sum_s M(u, s) (ln x_s + ln phi_s + ln P) - ln x_u - ln P,
// from job type 2 P dlnphi/dP, from 3 dlnphidn (N d ln phi_u/d n_v with N the
// total passed in), from 4 T dlnphi/dT; from 5 the aux slots 1 to 7 are
// referred to the ideal gas of the user components (below 5 aux holds the
// species-level values described above). User amounts below 1e-100 enter at
// 1e-100 of the total. retroot and the failure outputs as ecpa_fugacity_core.
void ecpa_fugacity(int jobtype, int reqph, int32_t& retroot, double T, double P, const double* n, double& Z,
                   double* lnphi, double* t_dlnphidt, double* p_dlnphidp, double* dlnphidn, double* aux);

// Critical constants of the ecpa_n_user user components, each the mean of
// its species' cubic_tc (K), cubic_pc (Pa) and cubic_omega weighted by the
// stoichiometric coefficients: tc_u = sum_s M(u, s) tc_s / sum_s M(u, s).
// A user component whose coefficients add up to zero has no such mean: NaN in
// its three entries (and false). Without a completed eCPA set-up nothing is
// written and the result is false.
bool ecpa_user_critical_constants(double* tc, double* pc, double* omega);


// Residual reduced Helmholtz energy and its derivatives on the species at
// (T, V [m3], n): order 1 F, FV, FVV, FN; order 2 also FVN, FNN; any other
// order everything, and then also site_fractions_last (with its derivatives)
// at the state. aux (nullable): slots 15 and 16 get the static permittivity
// and the squared refractive index. Amounts floored as ecpa_fugacity_core.
// Returns 0, or 1 for a state that cannot be evaluated (V not above the
// co-volume included): the outputs of the order (and aux 15, 16) are NaN.
int ecpa_helmholtz_core(int order, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                        double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN, double* aux);

// The same on the user components, with the residual energy referred to the
// ideal gas of the user components; outputs beyond the order are not written.
int ecpa_helmholtz(int order, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                   double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN, double* aux);

// The ten quantities on the user components split into five slots (F[5],
// FN[nu x 5], FNN[nu x nu x 5]): 1 cubic, 2 association, 3 electrostatic
// (through the permittivity), 4 the ideal-gas difference between species and
// user components, 5 zero. Their sum is ecpa_helmholtz at full order.
// Returns 0, or 1 with every slot NaN.
int ecpa_helmholtz_terms(double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                          double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN);

// Electrolyte solutions in 1 kg of water (user component 1 the water, solute
// j user component j + 1, molality(p, j) at p + j npts): water activity AW,
// osmotic coefficient PHI (1 exactly without solutes), rational activity
// coefficients GAMMA (unsymmetric convention; mean over the species of the
// solute, water excluded) and apparent molar volumes VAPP (cm3/mol) at T [K]
// and P [Pa], each solution on its liquid root. The water is the species
// classed as water, or else the species of user component 1 when that is one
// mole of one neutral species. Refused (every output NaN and a diagnosis
// message) without such a water species, with more solutes than user
// components after the water, or with T or P not positive. A solution with a
// negative or non-finite molality, or without a liquid root, gets NaN in its
// outputs (with a message); a solute without species
// besides water has GAMMA NaN. npts < 1 writes nothing.
void ecpa_activity(int npts, int nsolute, double T, double P, const double* molality, double* AW, double* PHI,
                   double* GAMMA, double* VAPP);

// Per user component (ecpa_n_user values each) the change of ln phi from
// pure water to the solution of molalities M (nsolute values) split into the
// cubic, association, electrostatic (fixed permittivity) and permittivity
// terms; Z_term = ln Z_ref - ln Z_mix with the compressibility factors before
// the volume shift, so that C_cubic + C_assoc + C_elec + C_perm + nu_u Z_term
// = sum_s M(u, s) (ln phi_s,mix - ln phi_s,ref). Refusals (a negative or
// non-finite molality included) and root failures as ecpa_activity (every
// output NaN).
void ecpa_contributions(int nsolute, double T, double P, const double* M, double* C_cubic, double* C_assoc,
                        double* C_elec, double* C_perm, double& Z_term);

// Gibbs energy of hydration of every species (kJ/mol: R T ln phi at infinite
// dilution in water at 298.15 K and 101325 Pa) and its derivative with
// respect to the species' Born parameter z^2/r (0 for a neutral species).
// false (outputs NaN) without a water species or without a liquid root.
bool ecpa_hydration_energy(double* dG, double* dG_dg);
// Fits the Born parameters of the ions with a target hydration energy (record
// field ion_extra_cubic, kJ/mol) in five Newton passes, then sets born_scale
// to 0 and derives the diameter of fitted ions that have none given. A neutral
// species with a target is skipped. false without a water species.
bool ecpa_fit_born_radii();

// ===========================================================================
// The rows of the family (frame/model_families.hpp): K, bar, cm3, mol and true
// derivatives across them; the job types, orders and failure contract of the
// row. SRK, PR and CPA share one row, eCPA (user components) has its own.
// ===========================================================================

int cubic_family_site_count();
void cubic_family_site(int k, int32_t& component, int32_t& sign, double& fraction);

void cubic_family_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                           int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                           double* dlnphidP, double* aux);
void cubic_family_trial_roots(int nc, double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                              double* lnphi_liquid, double* lnphi_vapour);
int cubic_family_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                           double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                           double* aux);
int cubic_family_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                                 double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                                 double* FNN);
// The volume shift sum n_i c_i [cm3] that the fugacity evaluations add to
// the model's volume: of the species (SRK, PR, CPA), or of the species of the
// user amounts n (eCPA).
double cubic_family_volume_shift(int nc, const double* n);
double ecpa_family_volume_shift(int nc, const double* n);

void ecpa_family_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                          int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                          double* dlnphidP, double* aux);
int ecpa_family_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                          double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                          double* aux);
int ecpa_family_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                                double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                                double* FNN);

}  // namespace valdrin::cubic
