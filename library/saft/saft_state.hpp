// Process-wide state of the SAFT family (PC-SAFT and ePC-SAFT): the segment
// basis, the dispersion tables, the association site tables with the
// site-fraction solver state and its derivatives, and the work storage of the
// term routines and evaluators.
//
// Conventions: species i = 1..nc is element i-1 of a per-species vector; site
// group A = 1..G is element A-1 of a per-site vector. Square tables are stored
// column-major with the allocated count (the capacity) as leading dimension, so
// that a table keeps its layout when a smaller package reuses it. All storage
// only grows; it is sized at set-up and never allocated by an evaluation.
//
// Variables: V' = V/R is the scaled volume (mol K/bar), beta = 1/T. Every
// temperature derivative held here is a derivative with respect to beta.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dispersion_constants.hpp"
#include "frame/user_components.hpp"
#include "numerics/array_view.hpp"

namespace valdrin::saft {

// Gas constant, cm3 bar/(mol K), and its square.
// (Re)size an array of the family to n zeroed elements (none for n <= 0), or free it.
template <class V>
void grow(V& v, std::ptrdiff_t n) {
  v.assign(static_cast<std::size_t>(n > 0 ? n : 0), typename V::value_type{});
}
template <class V>
void release(V& v) {
  v.clear();
  v.shrink_to_fit();
}

inline constexpr double R_GAS = 83.14462159275439;
inline constexpr double R_GAS_SQ = 6913.02809980232;
// (pi N_A/(6 R))^(1/3): sigma (cm) times this gives a diameter whose cube over
// V' is the packing fraction directly.
inline constexpr double SIGMA_SCALE = 15594512.428933725;
// N_A/R: converts an association volume in cm3 to a strength in K/bar.
inline constexpr double ASSOC_SCALE = 7.242971565252511e21;

// Which derivatives an evaluation needs (composition 0..2, temperature 0..3).
struct DerivativeOrders {
  int32_t composition_order = 0;
  int32_t temperature_order = 0;
};

// ---------------------------------------------------------------------------
// Segment basis
// ---------------------------------------------------------------------------
using MdPowers = std::array<double, 4>;  // element k: m d^k (or its beta derivatives)

inline int32_t segment_capacity = 0;
inline std::vector<double> segment_m;             // segment number
inline std::vector<double> segment_sigma;         // segment diameter, cm
inline std::vector<double> segment_eps;           // segment energy eps/k, K
inline std::vector<double> segment_sigma_scaled;  // sigma x SIGMA_SCALE
inline std::vector<double> segment_d;             // temperature-dependent scaled diameter
// (0:3) per species: m d^k; beta derivatives with element 0 holding dd/dbeta
// (first) and d2d/dbeta2 (second).
inline std::vector<MdPowers> segment_md_powers;
inline std::vector<MdPowers> segment_md_powers_db;
inline std::vector<MdPowers> segment_md_powers_dbb;
inline std::vector<double> saft_eta_dn;     // d eta/d n_i
inline std::vector<double> saft_eta_dn_dv;  // d2 eta/d n_i dV'
inline std::vector<double> saft_eta_dn_db;  // d2 eta/d n_i dbeta

inline double last_temperature = 0;  // T of the last temperature stage (0: none since set-up)
inline double saft_inverse_temperature = 0;
inline double saft_total_moles = 0;
inline double saft_inverse_total_moles = 0;
inline std::array<double, 4> saft_zeta{};      // zeta_k = sum n_i m_i d_i^k
inline std::array<double, 4> saft_zeta_db{};   // element 0 is 0
inline std::array<double, 4> saft_zeta_dbb{};  // element 0 is 0
inline double saft_mean_segment_number = 0;
inline double saft_inverse_mean_segment_number = 0;

// The packing-fraction block of the last density stage. Arrays are indexed by
// the exponent (element 0 unused or 1).
struct DensityTerms {
  std::array<double, 5> inv_volume{};   // (1/V')^k, k = 1..4
  double eta = 0;
  std::array<double, 6> inv_eta{};      // eta^-k, k = 1..5
  std::array<double, 7> f{};            // (1 - eta)^-k, k = 1..6
  std::array<double, 6> h{};            // (2 - eta)^-k, k = 1..5
  double eta_v = 0;                     // d eta/dV'
  double eta_vv = 0;                    // d2 eta/dV'2
  double eta_b = 0;                     // d eta/dbeta (temperature_order >= 1)
  double eta_bb = 0;                    // d2 eta/dbeta2
  double eta_bv = 0;                    // d2 eta/dbeta dV'
};
inline DensityTerms saft_density_terms;

// Work vectors of hard_chain_full (6 per species), grown with the segment arrays.
inline std::vector<double> hard_chain_work;

// ---------------------------------------------------------------------------
// Dispersion
// ---------------------------------------------------------------------------
inline int32_t dispersion_capacity = 0;
// kij(T) = kija + kijb T + kijc/T + kijd ln T per pair (capacity x capacity each).
inline std::array<std::vector<double>, 4> dispersion_kij;
inline int32_t dispersion_kij_tdep = 0;
inline std::vector<double> dispersion_pair_size;  // m_i m_j ((sigma'_i + sigma'_j)/2)^3
inline std::vector<double> dispersion_sqrt_eps;   // per species
// 2 beta E_ij size_ij and 2 beta^2 E_ij^2 size_ij with their beta derivatives.
inline std::vector<double> dispersion_pair_e1, dispersion_pair_e1_b, dispersion_pair_e1_bb;
inline std::vector<double> dispersion_pair_e2, dispersion_pair_e2_b, dispersion_pair_e2_bb;
// Row sums over n_j and the halves of their n-weighted sums.
inline std::vector<double> dispersion_row_s1, dispersion_row_s2, dispersion_row_s1_b, dispersion_row_s2_b;
inline double dispersion_s1 = 0, dispersion_s2 = 0;
inline double dispersion_s1_b = 0, dispersion_s2_b = 0;
inline double dispersion_s1_bb = 0, dispersion_s2_bb = 0;
// Power-series coefficients -12 a_k(mbar) and -6 b_k(mbar) of the current composition.
inline std::array<double, 7> dispersion_a_coeffs{};
inline std::array<double, 7> dispersion_b_coeffs{};
// Work vectors of dispersion_full (9 per species).
inline std::vector<double> dispersion_work;

// ---------------------------------------------------------------------------
// Association sites, strength and site fractions
// ---------------------------------------------------------------------------
enum SiteKind : int32_t { SITE_NEGATIVE = -1, SITE_GLUE = 0, SITE_POSITIVE = 1 };

// Site groups after set-up (1-based group A is element A-1).
inline int32_t saft_site_count = 0;
inline int32_t saft_assoc_tdep = 0;
inline int32_t saft_assoc_site_capacity = 0;
inline int32_t saft_assoc_species_capacity = 0;

inline std::vector<int32_t> saft_site_component;     // owning species
inline std::vector<int32_t> saft_site_multiplicity;  // identical sites in the group
inline std::vector<int32_t> saft_site_sign;          // 0 glue, +1 positive, -1 negative
inline std::vector<double> saft_site_energy;         // eps/k of the group, K
inline std::vector<double> saft_site_volume;         // kappa of the group
inline std::vector<int32_t> saft_component_first_site;  // nc + 1: groups of species 1..i-1

// Site x site tables (leading dimension saft_assoc_site_capacity).
inline std::vector<int32_t> saft_site_pair_rule;   // 0 no bond, 1 default, else stored entry type
inline std::vector<double> saft_site_pair_energy;  // eps_AB, K
inline std::vector<double> saft_site_pair_volume;  // kappa_AB sigma_ij^3, cm3
inline std::array<std::vector<double>, 2> saft_site_pair_tdep;  // b_AB, c_AB of eps + b T + c/T
inline std::vector<double> saft_site_pair_strength;      // K_AB, K/bar
inline std::vector<double> saft_site_pair_strength_db;
inline std::vector<double> saft_site_pair_strength_dbb;
inline std::vector<double> saft_site_pair_coupling;      // n_A n_B K_AB
inline std::vector<double> saft_site_pair_coupling_db;
inline std::vector<double> saft_site_pair_coupling_dbb;
inline std::vector<double> saft_site_amounts;            // n_A = multiplicity x n of the species
// Counts the writes of the pair strengths and of the site amounts, so that a
// consumer can keep values formed from them until they change.
inline uint64_t saft_assoc_generation = 0;

// Site-fraction solver state. X_A at the last evaluated state; the reciprocals
// of the iterate at which the last Newton matrix was assembled; the Newton
// matrix, left factorised for the derivative solves.
inline std::vector<double> saft_site_fractions;
inline std::vector<double> saft_site_fraction_reciprocals;
inline std::vector<double> saft_site_step;
inline std::vector<double> saft_site_jacobian;
inline std::vector<double> saft_site_fractions_saved;
inline std::vector<double> saft_site_fraction_reciprocals_saved;
inline std::vector<double> saft_site_jacobian_saved;
// 0 after a converged solve, -1 after a failed one.
inline int32_t saft_assoc_status = 0;
inline int32_t saft_assoc_status_saved = 0;

// Contact value of the association term and its derivatives: h = g/V' with
// g = (1 - eta/2)/(1 - eta)^3, q = V'/g = 1/h.
struct AssocRdf {
  double g = 0;     // contact value
  double h_v = 0;   // dh/dV'
  double q2 = 0;    // (V'/g)^2
  double q3 = 0;    // (V'/g)^3
  double q = 0;     // V'/g
  double g1 = 0;    // dg/deta
  double g2 = 0;    // d2g/deta2
  double h = 0;     // g/V'
  double h_vv = 0;  // d2h/dV'2
  double h_b = 0;   // dh/dbeta (temperature_order >= 1)
  double h_bv = 0;  // d2h/dbeta dV' (temperature_order >= 1)
  double h_bb = 0;  // d2h/dbeta2 (temperature_order >= 2)
};
inline AssocRdf saft_assoc_rdf;
// Composition derivatives of h (per species; nc x nc for the second).
inline std::vector<double> saft_assoc_rdf_dn;
inline std::vector<double> saft_assoc_rdf_dndv;
inline std::vector<double> saft_assoc_rdf_dndb;
inline std::vector<double> saft_assoc_rdf_dndn;  // leading dimension saft_assoc_species_capacity

// Derivatives of the site fractions at the state of the last solve.
// Per site: dX/dV', dX/dbeta, d2X/dV'2, d2X/dbeta2, d2X/dbeta dV'.
inline std::vector<double> saft_site_fractions_dv;
inline std::vector<double> saft_site_fractions_db;
inline std::vector<double> saft_site_fractions_dvdv;
inline std::vector<double> saft_site_fractions_dbdb;
inline std::vector<double> saft_site_fractions_dvdb;
// Site x species (A, i): dX_A/dn_i, d2X_A/dn_i dbeta, d2X_A/dn_i dV'.
inline std::vector<double> saft_site_fractions_dn;
inline std::vector<double> saft_site_fractions_dndb;
inline std::vector<double> saft_site_fractions_dndv;
// Site x species x species (A, j, i): d2X_A/dn_i dn_j.
inline std::vector<double> saft_site_fractions_dndn;
// True while the second-derivative arrays above hold derivatives in the
// reduced variables (saft_site_fraction_reduced_derivatives); cleared by the
// other derivative calls.
inline bool saft_site_seconds_reduced = false;
// The first derivatives in the reduced variables behind them: dX/dh, dX/dtau
// at fixed h, then dX/dn_i at fixed h per species (sites x (species + 2)).
inline std::vector<double> saft_site_reduced_first;

// Per-species work vector of the association term (D_j of the F_nn block).
inline std::vector<double> saft_assoc_work;

// ---------------------------------------------------------------------------
// Ion terms (Debye-Hueckel and Born, ePC-SAFT)
// ---------------------------------------------------------------------------
// Per species: z^2, ion diameter d (cm), z^2/d and z^2/r with r the Born
// radius (1/cm); 0 for a neutral species (whose diameter is left as it was).
// Sized by the ion set-up; kept by the family clean-up.
inline int32_t saft_ion_capacity = 0;
inline std::vector<double> saft_ion_charge_sq;
inline std::vector<double> saft_ion_diameter;
inline std::vector<double> saft_ion_charge_sq_per_diameter;
inline std::vector<double> saft_ion_charge_sq_per_born_radius;
// Per-call values of the term routines (a_i, b_i, c_i, q_i), 4 per species.
inline std::vector<double> saft_ion_work;

// ---------------------------------------------------------------------------
// ePC-SAFT: work storage of the user-level evaluators
// ---------------------------------------------------------------------------
// Species-level results of one evaluation (ns = n_components): amounts,
// ln phi, its T and P derivatives, dlnphidn (ns x ns), the Helmholtz
// composition derivatives (FN, FVN, FTN ns each and FNN ns x ns, four term
// slots for the per-term evaluator) and a scratch aux record.
// The stoichiometry of the user components over the species, built at set-up.
inline frame::UserMapping epcsaft_stoichiometry;
struct EpcsaftWork {
  std::vector<double> n_user;  // amounts as used (tiny negatives cleared)
  std::vector<double> n_species;
  std::vector<double> lnphi, dlnphidT, dlnphidP, dlnphidn;
  std::vector<double> fn, fvn, ftn, fnn;
  std::vector<double> aux;
  std::vector<double> term_scalars;  // 6 x 5
  std::vector<double> ln_x_species, ln_x_user;  // level_log_fractions
};
inline EpcsaftWork epcsaft_work;

// ---------------------------------------------------------------------------
// Evaluators
// ---------------------------------------------------------------------------
// 1 when the two roots of the last lower-Gibbs search coincided.
inline int32_t density_roots_coincide = 0;

// Scratch of one term's full-form results (vectors of nc, nc x nc matrix).
struct TermScratch {
  std::vector<double> fn, fvn, ftn, fnn;
};
// Hard-chain, association and ion scratch of the summing evaluators.
inline TermScratch evaluator_hc_scratch;
inline TermScratch evaluator_assoc_scratch;
inline TermScratch evaluator_ion_scratch;
// The summed derivatives of pcsaft_fugacity.
inline TermScratch evaluator_sum_scratch;
inline int32_t evaluator_capacity = 0;

// ---------------------------------------------------------------------------
// Views of the tables above
// ---------------------------------------------------------------------------
inline std::size_t site_pair_index(int a, int b) {
  return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(b - 1) * saft_assoc_site_capacity;
}
inline std::size_t site_species_index(int a, int i) {
  return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(i - 1) * saft_assoc_site_capacity;
}
inline std::size_t site_species_species_index(int a, int j, int i) {
  return static_cast<std::size_t>(a - 1) +
         (static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(i - 1) * saft_assoc_species_capacity) *
             saft_assoc_site_capacity;
}
inline std::size_t species_pair_index(int i, int j, int ld) {
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld;
}
inline numerics::Mat site_matrix(std::vector<double>& table) {
  return numerics::col_major(table.data(), saft_assoc_site_capacity);
}
inline numerics::Vec site_species_column(std::vector<double>& table, int i) {
  return numerics::Vec(table.data() + site_species_index(1, i));
}

// Every variable of the family back to its value at load: the storage of
// the set-up released (saft_family_cleanup), the refitted dispersion
// constants, the first hard-chain variant and the evaluator state of the
// last call (which a release keeps).
void reset_saft_state();

}  // namespace valdrin::saft
