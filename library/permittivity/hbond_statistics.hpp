// Hydrogen-bond statistics of the Kirkwood factor of the SAFT-family
// permittivity, from the association solution of the SAFT family at one
// state (saft_association.hpp).
//
// For a site group A of species i and a group B of species j that bond
// (n_A > 0, n_B > 0, strength K_AB > 0), with h = g/V' the contact factor and
// X the fractions of non-bonded sites,
//   b_AB = h K_AB n_B X_A X_B / K_ij,
// the fraction of the sites of A bonded to sites of B shared among the K_ij
// bonding group pairs of the two species. Then
//   P_ij    = sum of b_AB over the groups A of i and B of j (bonded-pair fraction),
//   theta_i = sum of b_AB over the groups A of i and the partners whose pair
//             type (i, j) is neither NOSHELL nor CANCEL (shell sum),
//   N_i     = 1 - sum of b_AB over the partners of type CANCEL (cancel factor).
// n_B is the multiplicity of B times n_j, which the composition derivatives
// include.
#pragma once

#include <cstddef>
#include <vector>

#include "permittivity_state.hpp"
#include "saft_association.hpp"

namespace valdrin::permittivity {

// Fills hb_pair_fraction, hb_shell_sum and hb_cancel_factor (views in
// permittivity_state.hpp) with the derivatives the gate asks for, for nc
// species. The association solution must belong to the state (T, V', n) and
// hold the site-fraction derivatives of the gate. Without site groups
// P = theta = 0 and N = 1. For a species count other than the set-up's
// nothing is written.
void hbond_statistics(const DerivativeGate& gate, const SaftAssociation& assoc, int nc, const double* n);

// Where the statistics of an evaluation go, and in which variables: the
// statistics storage in tau, V' and the nc amounts (full), or the reduced
// statistics storage in tau, h and the amounts of the reduced species
// (permittivity_state.hpp). m is the amount count of the sets; position(i)
// the amount variable 1..m of species i (0: none). Shell sums and cancel
// factors are held per position 1..m.
struct StatisticsFrame {
  bool reduced = false;
  int nc = 0, m = 0;

  static StatisticsFrame full(int nc) { return {false, nc, nc}; }
  static StatisticsFrame reduced_variables(int nc) {
    return {true, nc, static_cast<int>(reduced_species_list.size())};
  }
  int position(int i) const { return reduced ? reduced_position[static_cast<std::size_t>(i - 1)] : i; }
  // Pair fraction of entry k of hb_species_pairs.
  DerivativeSet pair(std::size_t k) const {
    if (!reduced) return hb_pair_fraction(hb_species_pairs[k].i, hb_species_pairs[k].j, nc);
    return reduced_statistic(k);
  }
  DerivativeSet shell_at(int p) const {
    return reduced ? reduced_statistic(hb_species_pairs.size() + static_cast<std::size_t>(p - 1))
                   : hb_shell_sum(p, nc);
  }
  DerivativeSet cancel_at(int p) const {
    return reduced ? reduced_statistic(hb_species_pairs.size() + static_cast<std::size_t>(m + p - 1))
                   : hb_cancel_factor(p, nc);
  }
  DerivativeSet shell(int i) const { return shell_at(position(i)); }
  DerivativeSet cancel(int i) const { return cancel_at(position(i)); }
  // Work set k of an evaluation in these variables.
  DerivativeSet work(int k) const {
    std::vector<double>& w = reduced ? reduced_permittivity_work : saft_permittivity_work;
    return DerivativeSet{w.data() + static_cast<std::size_t>(k) * DerivativeSet::size(m), m};
  }

 private:
  DerivativeSet reduced_statistic(std::size_t k) const {
    return DerivativeSet{reduced_statistics_storage.data() + k * DerivativeSet::size(m), m};
  }
};

// Forms contributing_products (permittivity_state.hpp) from the pair
// strengths and site amounts of the association solution.
void form_contributing_products(const SaftAssociationVolume& assoc);
// The same when those have changed since it was last formed (every step of
// the density search asks, so the test is inline).
inline void refresh_contributing_products(const SaftAssociationVolume& assoc) {
  if (contributing_products_generation != assoc.generation) form_contributing_products(assoc);
}

// The contact factor h = g/V' of the association term with its derivatives
// in tau, V' and the amounts that the gate asks for.
void contact_factor_set(const DerivativeGate& gate, const SaftAssociation& assoc, const DerivativeSet& h);

// The statistics in the variables of the frame (for a frame of the set-up's
// species count); the sets of the frame are zeroed first.
void hbond_statistics(const DerivativeGate& gate, const SaftAssociation& assoc, const StatisticsFrame& frame,
                      const double* n);

}  // namespace valdrin::permittivity
