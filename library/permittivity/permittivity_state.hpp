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
