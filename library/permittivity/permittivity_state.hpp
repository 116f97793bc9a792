// Process-wide state of the static-permittivity model: the per-species and
// per-pair dielectric tables of the eCPA variant, resolved at package set-up,
// and the work arrays of its four evaluation stages, sized at set-up so that
// no evaluation allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numerics/array_view.hpp"

namespace valdrin::permittivity {

// ---- eCPA dielectric tables (filled by cpa_dielectric_setup) ----
//
// Species j is element j-1 of a vector; a pair table holds the ordered pair
// (i, j) at column-major position (i, j) with leading dimension
// cpa_dielectric_size. The tables only grow between set-ups: after a set-up
// with fewer species than an earlier one, entries beyond cpa_n_components are
// zero and no reader looks at them.
inline int32_t cpa_dielectric_size = 0;                 // species count the tables are sized for
inline std::vector<double> cpa_dielectric_dipole;          // mu0, Debye
inline std::vector<double> cpa_dielectric_polarizability;  // Clausius-Mossotti volume, m3/mol
inline std::vector<int32_t> cpa_dielectric_hb_type;        // HbondNetworkType of the pair
inline std::vector<int32_t> cpa_dielectric_pair_count;     // bonding site pairs between i and j
inline std::vector<double> cpa_dielectric_cos_theta;       // cos theta of the pair
inline std::vector<double> cpa_dielectric_cos_gamma;       // mean dipole cosine of the pair
inline std::vector<double> cpa_dielectric_hb_coord;        // coordination number Z(i, j)

// ---- work arrays of the eCPA evaluation stages ----
//
// Sized for cpa_dielectric_size species at set-up; a call uses their leading
// part for cpa_n_components species (matrices with leading dimension
// cpa_n_components). Their contents carry no meaning between calls.
struct CpaPermittivityWork {
  // bond statistics of one species k: p(k, l) and its derivatives
  std::vector<double> p, p_v, p_vv, p_t, p_tv, p_tt;  // nc
  std::vector<double> p_n, p_vn, p_tn;                // nc x nc: (l, j)
  std::vector<double> p_nn;                           // nc x nc x nc: (l, i, j)
  // shell sum P(k) and cancel factor Nc(k), composition derivatives
  std::vector<double> P_n, P_vn, P_tn, Nc_n, Nc_vn, Nc_tn;  // nc
  std::vector<double> P_nn, Nc_nn;                          // nc x nc
  // implicit composition derivatives of one bonded-pair fraction x and of
  // the product X(A) X(B) of its site fractions
  std::vector<double> x_n, pi_n;  // nc
  // composition derivatives of one neighbour term U
  std::vector<double> U_n;  // nc
  // partner sums of the neighbour terms of one species (second composition
  // derivatives) and the weights of the partners in the statistics
  std::vector<double> rU_n, dU_n, q_l;      // nc
  std::vector<double> role_shell, role_cancel;  // nc
  // Kirkwood sum M: composition derivatives
  std::vector<double> M_n, M_vn, M_tn;  // nc
  std::vector<double> M_nn;             // nc x nc
  // composition derivatives of H, I and J of the Kirkwood-Froehlich root
  std::vector<double> H_n, I_n, J_n;  // nc
};
inline CpaPermittivityWork cpa_work;

// 1-based views of the pair tables.
inline numerics::MatView<const int32_t> cpa_hb_type_table() {
  return numerics::MatView<const int32_t>::col_major(cpa_dielectric_hb_type.data(), cpa_dielectric_size);
}
inline numerics::MatView<const int32_t> cpa_pair_count_table() {
  return numerics::MatView<const int32_t>::col_major(cpa_dielectric_pair_count.data(), cpa_dielectric_size);
}
inline numerics::CMat cpa_cos_theta_table() {
  return numerics::CMat::col_major(cpa_dielectric_cos_theta.data(), cpa_dielectric_size);
}
inline numerics::CMat cpa_cos_gamma_table() {
  return numerics::CMat::col_major(cpa_dielectric_cos_gamma.data(), cpa_dielectric_size);
}
inline numerics::CMat cpa_hb_coord_table() {
  return numerics::CMat::col_major(cpa_dielectric_hb_coord.data(), cpa_dielectric_size);
}

// Every variable above back to its value at load: the tables and the work
// arrays released (cpa_dielectric_dealloc).
void reset_permittivity_state();

}  // namespace valdrin::permittivity

namespace valdrin::permittivity {

// ===========================================================================
// SAFT-family variant
// ===========================================================================
//
// Variables: tau = 1/T and the reduced volume V' = V[cm3]/83.14462159275439;
// every temperature derivative of this variant is one in tau.

// A quantity with its derivatives in tau, V' and the species amounts up to
// second order, held in one block of doubles: the value and the five scalar
// derivatives, then d/dn_k, d2/dtau dn_k, d2/dV' dn_k (nc each) and
// d2/dn_k dn_l (nc x nc, column-major, both triangles). The view carries no
// storage; nc is the species count of the evaluation.
struct DerivativeSet {
  double* p = nullptr;
  int nc = 0;

  static std::size_t size(int nc) {
    const std::size_t n = static_cast<std::size_t>(nc > 0 ? nc : 0);
    return 6 + 3 * n + n * n;
  }
  double& value() const { return p[0]; }
  double& dtau() const { return p[1]; }
  double& dv() const { return p[2]; }
  double& dtaudtau() const { return p[3]; }
  double& dtaudv() const { return p[4]; }
  double& dvdv() const { return p[5]; }
  double* dn() const { return p + 6; }          // element k-1: d/dn_k
  double* dtaudn() const { return p + 6 + nc; }
  double* dvdn() const { return p + 6 + 2 * static_cast<std::ptrdiff_t>(nc); }
  double* dndn() const { return p + 6 + 3 * static_cast<std::ptrdiff_t>(nc); }  // (k, l) at (k-1) + (l-1) nc
  double& dn(int k) const { return dn()[k - 1]; }
  double& dtaudn(int k) const { return dtaudn()[k - 1]; }
  double& dvdn(int k) const { return dvdn()[k - 1]; }
  double& dndn(int k, int l) const { return dndn()[(k - 1) + static_cast<std::ptrdiff_t>(l - 1) * nc]; }
};

// Which derivatives an evaluation forms. The value and the V' derivatives are
// always formed; n: d/dn and d2/dV' dn; nn: d2/dn dn; tau: d/dtau, d2/dtau dV'
// and d2/dtau dn; tautau: d2/dtau2. volume false (only with n and without nn,
// tau and tautau): the V' derivatives of the site fractions are not read and
// need not be formed, and every derivative in V' is left without meaning.
// Derivatives that are not formed hold values without meaning.
struct DerivativeGate {
  bool n = false, nn = false, tau = false, tautau = false, volume = true;
};
inline constexpr DerivativeGate FULL_GATE{true, true, true, true, true};

// 1 at load; nothing in the library changes it. At 0 the set-up does nothing
// and the evaluation gives a permittivity of 0.
inline int32_t saft_permittivity_switch = 1;

// Species count the tables and work arrays are sized for (only grows).
inline int32_t dielectric_size = 0;
// Per species: dipole mu0 (Debye) and Clausius-Mossotti volume in units of V'.
inline std::vector<double> dielectric_dipole;
inline std::vector<double> dielectric_polarizability;
// Per ordered species pair (i, j), column-major with leading dimension
// dielectric_size: network type, default coordination number (integer sum of
// site multiplicities), bonding site-group pairs, shell angle, dipole cosine
// and coordination number.
inline std::vector<int32_t> dielectric_hb_type;
inline std::vector<int32_t> dielectric_site_sum;
inline std::vector<int32_t> dielectric_pair_count;
inline std::vector<double> dielectric_cos_theta;
inline std::vector<double> dielectric_cos_gamma;
inline std::vector<double> dielectric_hb_coord;

// Permittivity and squared refractive index of the last evaluation (0 at load).
inline double saft_static_permittivity = 0;
inline double saft_squared_refractive_index = 0;

// Storage of the evaluation, sized at set-up. The hydrogen-bond statistics
// of the last evaluation, for its species count nc: the bonded-pair
// fractions P_ij (set (i-1) + (j-1) nc), then the shell sums theta_i (set
// nc^2 + i-1) and the cancel factors N_i (set nc^2 + nc + i-1), each a
// DerivativeSet of nc; the high-frequency permittivity eps_inf of the last
// evaluation; and work sets (per site group, and a fixed number of others).
inline constexpr int SAFT_PERMITTIVITY_WORK_SETS = 16;
inline std::vector<double> hb_statistics_storage;
inline std::vector<double> eps_inf_storage;
inline std::vector<double> saft_permittivity_work;
inline int32_t saft_permittivity_work_sites = 0;

// Evaluation plan, built by the set-up from the pair tables and the site
// groups, so that an evaluation visits only what can contribute:
// - hb_group_pairs: the site-group pairs (a, b) with a bonding volume whose
//   species pair (i, j) has bonding site-group pairs (count(i, j) > 0), in
//   the order a, then b;
// - hb_species_pairs: the species pairs (i, j) with bonding pairs, in the
//   order i, then j, with their network type;
// - dipole_partners: per species i (entries dipole_partner_start[i - 1] up to
//   dipole_partner_start[i]), the partners l of its dipole sum (a dipole, bonding
//   pairs and a coordination number), in the order of l.
// dielectric_plan_species is the species count of the plan (0: no plan).
// Each group pair and each dipole partner also holds the position of its
// species pair (i, j), resp. (i, l), in hb_species_pairs.
struct BondingGroupPair {
  int32_t a = 0, b = 0, i = 0, j = 0, pair = 0;
  double count = 0;   // bonding site-group pairs of (i, j)
  double weight = 0;  // 1/count
};
struct BondedSpeciesPair {
  int32_t i = 0, j = 0, type = 0;
};
struct DipolePartner {
  int32_t l = 0, pair = 0;
  double m = 0, ct = 0, Z = 0;  // mu_l cos gamma_il, cos theta_il, Z_il
};
inline std::vector<BondingGroupPair> hb_group_pairs;
// The group pairs of hb_group_pairs merged with their mirrors: (a, b) and
// (b, a) have the same strength and the same product h X_a X_b, and differ
// only in the amount of the second group, in the weight and in the species
// pair they add to. Each entry is a pair (a, b) of hb_group_pairs (species i
// and j), in the order of its first group, with the mirror's species-pair
// position and weight when the plan holds the mirror as well (mirror_pair -1:
// it does not). The statistics form each product once from these.
struct GroupProduct {
  int32_t a = 0, b = 0, i = 0, j = 0, pair = 0, mirror_pair = -1;
  double weight = 0, mirror_weight = 0;
};
inline std::vector<GroupProduct> hb_group_products;
// The products of hb_group_products that contribute at the pair strengths and
// site amounts of the association term (strength and both amounts positive):
// the entry's position in hb_group_products, with the factors K n_B w and
// K n_A w_mirror of its pair fractions. Kept while saft_assoc_generation stays
// contributing_products_generation (the plan resets it); formed by
// refresh_contributing_products (hbond_statistics.hpp).
struct ActiveProduct {
  int32_t plan = 0, a = 0, b = 0, pair = 0, mirror_pair = -1;
  double c = 0, mirror_c = 0;
};
inline std::vector<ActiveProduct> contributing_products;
inline std::size_t contributing_product_count = 0;
inline uint64_t contributing_products_generation = UINT64_MAX;
inline std::vector<BondedSpeciesPair> hb_species_pairs;
inline std::vector<DipolePartner> dipole_partners;
inline std::vector<int32_t> dipole_partner_start;
inline int32_t dielectric_plan_species = 0;

// A quantity with its first and second V' derivatives.
struct VolumeSeries {
  double v = 0, d = 0, dd = 0;
};
// Work of the evaluation with V' derivatives alone (the density search),
// sized with the plan: the pair fraction of each entry of hb_species_pairs,
// and the shell sum and cancel factor of each species. That evaluation sums
// its statistics here and leaves the statistics storage alone.
inline std::vector<VolumeSeries> volume_pair_work;
inline std::vector<VolumeSeries> volume_shell_work;
inline std::vector<VolumeSeries> volume_cancel_work;
// The species (0-based) whose shell sum and cancel factor that evaluation
// writes or reads: those of a plan species pair with a shell, and those with
// a dipole. The species with a dipole (1-based): the terms of its dipole sum.
inline std::vector<int32_t> volume_species;
inline std::vector<int32_t> dipolar_species;

// Reduced variables of an evaluation with composition derivatives. A species
// without site groups and without dipole acts on the hydrogen-bond
// statistics and on the dipole sum through the contact factor h alone; with
// h as a variable of its own (in place of V') only the amounts of the other
// species, the reduced species, remain. Such an evaluation forms the
// statistics and the dipole sum in tau, h and the reduced amounts, in sets of
// reduced_species_list.size() amounts, and only then the derivatives in tau,
// V' and all amounts. reduced_position holds per species (element i-1) its
// position 1.. in reduced_species_list, or 0. The reduced statistics storage
// holds the pair fractions of hb_species_pairs, then the shell sums and the
// cancel factors of the reduced species; the reduced work holds the work sets
// of that evaluation. All are sized with the plan.
inline std::vector<int32_t> reduced_species_list;
inline std::vector<int32_t> reduced_position;
inline std::vector<double> reduced_statistics_storage;
inline std::vector<double> reduced_permittivity_work;

// Views of the statistics of the last evaluation (nc its species count).
inline DerivativeSet hb_statistic(int index, int nc) {
  return DerivativeSet{hb_statistics_storage.data() + static_cast<std::size_t>(index) * DerivativeSet::size(nc), nc};
}
inline DerivativeSet hb_pair_fraction(int i, int j, int nc) { return hb_statistic((i - 1) + (j - 1) * nc, nc); }
inline DerivativeSet hb_shell_sum(int i, int nc) { return hb_statistic(nc * nc + i - 1, nc); }
inline DerivativeSet hb_cancel_factor(int i, int nc) { return hb_statistic(nc * nc + nc + i - 1, nc); }
inline DerivativeSet eps_inf_set(int nc) { return DerivativeSet{eps_inf_storage.data(), nc}; }

// 1-based views of the pair tables.
inline numerics::MatView<const int32_t> dielectric_hb_type_table() {
  return numerics::MatView<const int32_t>::col_major(dielectric_hb_type.data(), dielectric_size);
}
inline numerics::MatView<const int32_t> dielectric_pair_count_table() {
  return numerics::MatView<const int32_t>::col_major(dielectric_pair_count.data(), dielectric_size);
}
inline numerics::CMat dielectric_cos_theta_table() {
  return numerics::CMat::col_major(dielectric_cos_theta.data(), dielectric_size);
}
inline numerics::CMat dielectric_cos_gamma_table() {
  return numerics::CMat::col_major(dielectric_cos_gamma.data(), dielectric_size);
}
inline numerics::CMat dielectric_hb_coord_table() {
  return numerics::CMat::col_major(dielectric_hb_coord.data(), dielectric_size);
}

}  // namespace valdrin::permittivity
