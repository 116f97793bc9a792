/*
 * Fills the module-level tables that the eCPA permittivity stages read, and sizes the work arrays
 * they share. The set-up makes room and zeroes the tables, counts bonding site pairs, resolves
 * each species and last applies the pair rules, which take the species results and the default
 * coordination numbers as input. Storage grows but does not shrink until it is freed, so the
 * tables are addressed by the allocated size, not by the current species count.
 */
#include "cpa_dielectric_setup.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "frame/frame_state.hpp"
#include "hbond_rules.hpp"
#include "permittivity_state.hpp"
#include "saft_dielectric_setup.hpp"

namespace valdrin::permittivity {

namespace {

template <class T>
void fill_zero(std::vector<T>& v) {
  std::fill(v.begin(), v.end(), T{});
}

void size_work(std::size_t n) {
  CpaPermittivityWork& w = cpa_work;
  for (std::vector<double>* v : {&w.p, &w.p_v, &w.p_vv, &w.p_t, &w.p_tv, &w.p_tt, &w.P_n, &w.P_vn, &w.P_tn,
                                 &w.Nc_n, &w.Nc_vn, &w.Nc_tn, &w.x_n, &w.pi_n, &w.U_n, &w.rU_n, &w.dU_n, &w.q_l, &w.role_shell, &w.role_cancel, &w.M_n, &w.M_vn, &w.M_tn,
                                 &w.H_n, &w.I_n, &w.J_n}) {
    v->assign(n, 0.0);
  }
  for (std::vector<double>* v : {&w.p_n, &w.p_vn, &w.p_tn, &w.P_nn, &w.Nc_nn, &w.M_nn}) {
    v->assign(n * n, 0.0);
  }
  w.p_nn.assign(n * n * n, 0.0);
}

// Swapping with a local object hands it the old buffers, and its destruction on return releases
// them; clearing the vectors would keep their capacity.
void free_work() {
  CpaPermittivityWork empty;
  std::swap(cpa_work, empty);
}

}  // namespace

void cpa_dielectric_zero() {
  fill_zero(cpa_dielectric_dipole);
  fill_zero(cpa_dielectric_polarizability);
  fill_zero(cpa_dielectric_hb_type);
  fill_zero(cpa_dielectric_pair_count);
  fill_zero(cpa_dielectric_cos_theta);
  fill_zero(cpa_dielectric_cos_gamma);
  fill_zero(cpa_dielectric_hb_coord);
}

void cpa_dielectric_alloc(int nc) {
  // A smaller system reuses the larger storage: after a set-up for 5 species, nc = 3 keeps the 5 x
  // 5 tables and cpa_dielectric_size = 5.
  if (nc > cpa_dielectric_size) {
    cpa_dielectric_dealloc();
    const std::size_t n = static_cast<std::size_t>(std::max(nc, 0));
    cpa_dielectric_dipole.assign(n, 0.0);
    cpa_dielectric_polarizability.assign(n, 0.0);
    cpa_dielectric_hb_type.assign(n * n, 0);
    cpa_dielectric_pair_count.assign(n * n, 0);
    cpa_dielectric_cos_theta.assign(n * n, 0.0);
    cpa_dielectric_cos_gamma.assign(n * n, 0.0);
    cpa_dielectric_hb_coord.assign(n * n, 0.0);
    size_work(n);
    cpa_dielectric_size = nc;
  }
  // Needed on reuse too, because the set-up increments the pair counts and would otherwise add to
  // those of the previous system.
  cpa_dielectric_zero();
}

void cpa_dielectric_dealloc() {
  for (std::vector<double>* v : {&cpa_dielectric_dipole, &cpa_dielectric_polarizability, &cpa_dielectric_cos_theta,
                                 &cpa_dielectric_cos_gamma, &cpa_dielectric_hb_coord}) {
    std::vector<double>().swap(*v);
  }
  std::vector<int32_t>().swap(cpa_dielectric_hb_type);
  std::vector<int32_t>().swap(cpa_dielectric_pair_count);
  free_work();
  cpa_dielectric_size = 0;
}

void reset_permittivity_state() {
  cpa_dielectric_dealloc();
  dielectric_dealloc();
  saft_permittivity_switch = 1;
  saft_static_permittivity = 0;
  saft_squared_refractive_index = 0;
}

// The result depends on the order of a and b: a site of multiplicity 2 on a that bonds, both ways,
// with one of multiplicity 1 on b gives 2 for (a, b) and 1 for (b, a).
double cpa_hbond_pair_sum(const CpaSites& sites, int a, int b) {
  const int ns = sites.ns;
  double sum = 0.0;
  for (int k = 1; k <= ns; ++k) {
    if (sites.owner_of(k) != a) continue;
    for (int s = 1; s <= ns; ++s) {
      if (sites.owner_of(s) == b && sites.bond_volume_of(k, s) > 0)
        sum += sites.multiplicity[static_cast<std::size_t>(k - 1)];
    }
  }
  return sum;
}

void cpa_dielectric_setup(const CpaSites& sites) {
  const int nc = sites.nc;
  const int ns = sites.ns;
  cpa_dielectric_alloc(nc);
  if (nc < 1) return;

  // The column stride is the allocated size: with 5 allocated and nc = 3, element (1, 2) sits at
  // offset 5, not 3.
  const std::ptrdiff_t ld = cpa_dielectric_size;
  numerics::MatView<int32_t> pair_count = numerics::MatView<int32_t>::col_major(cpa_dielectric_pair_count.data(), ld);
  HbondPairTables t;
  t.nc = nc;
  t.hb_type = numerics::MatView<int32_t>::col_major(cpa_dielectric_hb_type.data(), ld);
  t.hb_coord = numerics::col_major(cpa_dielectric_hb_coord.data(), ld);
  t.cos_theta = numerics::col_major(cpa_dielectric_cos_theta.data(), ld);
  t.cos_gamma = numerics::col_major(cpa_dielectric_cos_gamma.data(), ld);

  // Bonding site pairs between every ordered pair of species.
  for (int s = 1; s <= ns; ++s) {
    for (int k = 1; k <= ns; ++k) {
      // Ordered pairs are counted, so two sites of one species that bond to each other both ways
      // add 2 to its diagonal entry. The statistics divide each bonded fraction by this count.
      if (sites.bond_volume_of(s, k) > 0) pair_count(sites.owner_of(s), sites.owner_of(k)) += 1;
    }
  }

  // Per-species values.
  std::vector<HbondSpecies> species(static_cast<std::size_t>(nc));
  for (int j = 1; j <= nc; ++j) {
    const frame::ComponentRecord& r = frame::component(j);
    HbondSpecies& s = species[static_cast<std::size_t>(j - 1)];
    s = resolve_species_hbond(r, cpa_hbond_pair_sum(sites, j, j));
    cpa_dielectric_dipole[static_cast<std::size_t>(j - 1)] = r.dipole;
    cpa_dielectric_polarizability[static_cast<std::size_t>(j - 1)] = r.polarizability * CPA_POLARIZABILITY_VOLUME;
    set_species_hbond(t, j, s);
  }

  // Default cross coordination numbers from the sites, then the pair rules.
  for (int a = 1; a <= nc; ++a) {
    for (int b = a + 1; b <= nc; ++b) {
      t.hb_coord(a, b) = cpa_hbond_pair_sum(sites, a, b);
      t.hb_coord(b, a) = cpa_hbond_pair_sum(sites, b, a);
    }
  }
  // Taking the smaller of the declared count and the vector length keeps the reads inside the
  // vector; a negative count becomes 0 in the call below.
  const int n_entries = std::min<int>(frame::n_cross_hbond_entries, static_cast<int>(frame::cross_hbond_entries.size()));
  resolve_pair_hbond(t, species.data(), frame::cross_hbond_entries.data(), std::max(n_entries, 0));
}

}  // namespace valdrin::permittivity
