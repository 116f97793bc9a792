/*
 * Turns component records and association site groups into the tables and flat lists that the
 * permittivity evaluations loop over. A set-up grows and zeroes the shared tables, counts the
 * bonds between groups, resolves species before species pairs, and finally condenses the result
 * into an evaluation plan. Tables keep the stride of the largest allocation, while the plan covers
 * just the current species count. The recorded plan species count is 0 until the plan is complete,
 * and evaluations return NaN when it differs from theirs.
 */
#include "saft_dielectric_setup.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "frame/frame_state.hpp"
#include "hbond_rules.hpp"
#include "permittivity_state.hpp"

namespace valdrin::permittivity {

namespace {

// Swapping with an empty temporary releases the capacity, which clear() would keep.
template <class T>
void free_vector(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

template <class T>
void fill_zero(std::vector<T>& v) {
  std::fill(v.begin(), v.end(), T{});
}

// Work sets: one per site group, and the fixed ones of the evaluation.
void size_work(int nc, int site_groups) {
  const int sites = std::max<int>(site_groups, 0);
  const std::size_t set = DerivativeSet::size(nc);
  const std::size_t need = set * static_cast<std::size_t>(sites + SAFT_PERMITTIVITY_WORK_SETS);
  // The storage only grows here, so a smaller site-group count keeps the larger block and its
  // contents.
  if (saft_permittivity_work.size() < need) saft_permittivity_work.assign(need, 0.0);
  saft_permittivity_work_sites = std::max(saft_permittivity_work_sites, sites);
}

// The evaluation plan of the tables just resolved (permittivity_state.hpp).
// The statistics storage is zeroed here: an evaluation writes only the sets
// of the plan, and the others must read as zero.
void build_plan(int nc, const SaftSiteGroups& groups) {
  const auto count = dielectric_pair_count_table();
  const auto type = dielectric_hb_type_table();
  const auto Z = dielectric_hb_coord_table();
  const auto cos_theta = dielectric_cos_theta_table();
  const auto cos_gamma = dielectric_cos_gamma_table();
  hb_group_pairs.clear();
  hb_species_pairs.clear();
  dipole_partners.clear();
  // Partners of species i occupy the half-open range from start[i-1] to start[i], hence nc + 1
  // entries.
  dipole_partner_start.assign(static_cast<std::size_t>(nc) + 1, 0);
  // Position of each species pair with bonding pairs in hb_species_pairs.
  std::vector<int32_t> position(static_cast<std::size_t>(nc) * static_cast<std::size_t>(nc), -1);
  auto at = [nc](int i, int j) { return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * nc; };
  for (int i = 1; i <= nc; ++i)
    for (int j = 1; j <= nc; ++j)
      if (count(i, j) != 0) {
        // The same index addresses the pair's statistics in the evaluation, so the order of
        // hb_species_pairs must not change once positions are handed out.
        position[at(i, j)] = static_cast<int32_t>(hb_species_pairs.size());
        hb_species_pairs.push_back({i, j, type(i, j)});
      }
  const int G = groups.count;
  for (int a = 1; a <= G; ++a) {
    const int i = groups.owner[static_cast<std::size_t>(a - 1)];
    for (int b = 1; b <= G; ++b) {
      const int j = groups.owner[static_cast<std::size_t>(b - 1)];
      // A pair without bonding volume has a strength of exactly 0 at every
      // temperature: it never contributes.
      if (count(i, j) != 0 && groups.pair_volume[groups.pair(a, b)] != 0.0)
        hb_group_pairs.push_back(
            {a, b, i, j, position[at(i, j)], static_cast<double>(count(i, j)), 1.0 / static_cast<double>(count(i, j))});
    }
  }
  hb_group_products.clear();
  for (const BondingGroupPair& q : hb_group_pairs) {
    // X_a X_b is the same for (a,b) and (b,a), so the second one met joins the first entry: (1,2)
    // and (2,1) give one product. Its weight is kept separately because count(i,j) and count(j,i)
    // belong to different species pairs. A mirror_pair of -1 means no mirror; a group paired with
    // itself never gets one.
    auto mirror = std::find_if(hb_group_products.begin(), hb_group_products.end(), [&q](const GroupProduct& p) {
      return p.a == q.b && p.b == q.a && p.a != p.b && p.mirror_pair < 0;
    });
    if (mirror != hb_group_products.end()) {
      mirror->mirror_pair = q.pair;
      mirror->mirror_weight = q.weight;
    } else {
      hb_group_products.push_back({q.a, q.b, q.i, q.j, q.pair, -1, q.weight, 0.0});
    }
  }
  for (int i = 1; i <= nc; ++i) {
    for (int l = 1; l <= nc; ++l) {
      const double mu_l = dielectric_dipole[static_cast<std::size_t>(l - 1)];
      // The negated comparison also drops a NaN dipole. The count test guarantees that the
      // position stored below is a valid index, not -1.
      if (!(mu_l > 0) || count(i, l) == 0 || Z(i, l) == 0.0) continue;
      dipole_partners.push_back({l, position[at(i, l)], mu_l * cos_gamma(i, l), cos_theta(i, l), Z(i, l)});
    }
    // Written even when i has no partners, which leaves an empty range.
    dipole_partner_start[static_cast<std::size_t>(i)] = static_cast<int32_t>(dipole_partners.size());
  }
  // Reduced species: those with site groups or a dipole.
  reduced_species_list.clear();
  // Positions are 1-based and 0 marks a species left out: if species 2 of 3 has neither groups nor
  // dipole, the list is {1, 3} and the positions are {1, 0, 2}.
  reduced_position.assign(static_cast<std::size_t>(nc), 0);
  for (int i = 1; i <= nc; ++i) {
    bool has_groups = false;
    for (int a = 1; a <= G; ++a) has_groups = has_groups || groups.owner[static_cast<std::size_t>(a - 1)] == i;
    if (!has_groups && !(dielectric_dipole[static_cast<std::size_t>(i - 1)] > 0)) continue;
    reduced_species_list.push_back(i);
    reduced_position[static_cast<std::size_t>(i - 1)] = static_cast<int32_t>(reduced_species_list.size());
  }
  const std::size_t reduced_set = DerivativeSet::size(static_cast<int>(reduced_species_list.size()));
  // One set per bonded species pair and two per reduced species, for its shell sum and cancel
  // factor.
  reduced_statistics_storage.assign((hb_species_pairs.size() + 2 * reduced_species_list.size()) * reduced_set, 0.0);
  reduced_permittivity_work.assign(
      (static_cast<std::size_t>(std::max(G, 0)) + SAFT_PERMITTIVITY_WORK_SETS) * reduced_set, 0.0);
  volume_pair_work.assign(hb_species_pairs.size(), VolumeSeries{});
  volume_shell_work.assign(static_cast<std::size_t>(nc), VolumeSeries{});
  volume_cancel_work.assign(static_cast<std::size_t>(nc), VolumeSeries{});
  contributing_products.assign(hb_group_products.size(), ActiveProduct{});
  contributing_product_count = 0;
  // Products kept from an earlier plan refer to its pair indices, so the cache is emptied and tied
  // to no generation in use.
  contributing_products_generation = UINT64_MAX;
  volume_species.clear();
  dipolar_species.clear();
  for (int i = 1; i <= nc; ++i) {
    const bool dipolar = dielectric_dipole[static_cast<std::size_t>(i - 1)] > 0;
    bool shell = false;
    for (const BondedSpeciesPair& q : hb_species_pairs) shell = shell || (q.i == i && q.type != frame::NOSHELL);
    // Species with shell or cancelling pairs are included even without a dipole, because
    // volume_statistics accumulates into their entries and resets only the species listed here.
    // This list is 0-based, whereas dipolar_species is 1-based.
    if (dipolar || shell) volume_species.push_back(i - 1);
    if (dipolar) dipolar_species.push_back(i);
  }
  fill_zero(hb_statistics_storage);
  // Set last, since evaluations take a matching count as proof that the plan is complete.
  dielectric_plan_species = nc;
}

}  // namespace

// With dielectric_size at 0, evaluations of any species count return NaN without touching the
// freed storage.
void dielectric_dealloc() {
  for (std::vector<double>* v : {&dielectric_dipole, &dielectric_polarizability, &dielectric_cos_theta,
                                 &dielectric_cos_gamma, &dielectric_hb_coord, &hb_statistics_storage, &eps_inf_storage,
                                 &saft_permittivity_work})
    free_vector(*v);
  for (std::vector<int32_t>* v : {&dielectric_hb_type, &dielectric_site_sum, &dielectric_pair_count}) free_vector(*v);
  free_vector(hb_group_pairs);
  free_vector(hb_group_products);
  free_vector(hb_species_pairs);
  free_vector(dipole_partners);
  free_vector(dipole_partner_start);
  free_vector(volume_pair_work);
  free_vector(volume_shell_work);
  free_vector(volume_cancel_work);
  free_vector(volume_species);
  free_vector(dipolar_species);
  free_vector(contributing_products);
  contributing_product_count = 0;
  contributing_products_generation = UINT64_MAX;
  free_vector(reduced_species_list);
  free_vector(reduced_position);
  free_vector(reduced_statistics_storage);
  free_vector(reduced_permittivity_work);
  dielectric_size = 0;
  dielectric_plan_species = 0;
  saft_permittivity_work_sites = 0;
}

// Growth discards all tables and the plan instead of copying them, so a set-up must follow before
// the next evaluation.
void dielectric_alloc(int nc, int site_groups) {
  if (nc > dielectric_size) {
    dielectric_dealloc();
    const std::size_t n = static_cast<std::size_t>(nc);
    dielectric_dipole.assign(n, 0.0);
    dielectric_polarizability.assign(n, 0.0);
    for (std::vector<int32_t>* v : {&dielectric_hb_type, &dielectric_site_sum, &dielectric_pair_count})
      v->assign(n * n, 0);
    for (std::vector<double>* v : {&dielectric_cos_theta, &dielectric_cos_gamma, &dielectric_hb_coord})
      v->assign(n * n, 0.0);
    // Room for all n x n species pairs plus two sets per species.
    hb_statistics_storage.assign((n * n + 2 * n) * DerivativeSet::size(nc), 0.0);
    eps_inf_storage.assign(DerivativeSet::size(nc), 0.0);
    dielectric_size = nc;
  }
  // Runs without species growth too, as the group count may have risen. Sizing by dielectric_size
  // keeps the work sets large enough for every count the tables accept.
  if (dielectric_size > 0) size_work(dielectric_size, site_groups);
}

void dielectric_setup(int nc, const SaftSiteGroups& groups) {
  if (saft_permittivity_switch == 0) return;
  // Invalidates the old plan before its tables are overwritten; it stays invalid if nc is below 1.
  dielectric_plan_species = 0;
  dielectric_alloc(nc, groups.count);
  // Tables may hold values of an earlier set-up, and the counts below are accumulated with +=.
  for (std::vector<double>* v : {&dielectric_dipole, &dielectric_polarizability, &dielectric_cos_theta,
                                 &dielectric_cos_gamma, &dielectric_hb_coord})
    fill_zero(*v);
  for (std::vector<int32_t>* v : {&dielectric_hb_type, &dielectric_site_sum, &dielectric_pair_count}) fill_zero(*v);
  if (nc < 1) return;

  // The stride is the allocated size, not nc: after growing to 5 species, entry (1,2) sits at
  // index 5 even when nc is 3.
  const std::ptrdiff_t ld = dielectric_size;
  auto pair_count = numerics::MatView<int32_t>::col_major(dielectric_pair_count.data(), ld);
  auto site_sum = numerics::MatView<int32_t>::col_major(dielectric_site_sum.data(), ld);
  HbondPairTables t;
  t.nc = nc;
  t.hb_type = numerics::MatView<int32_t>::col_major(dielectric_hb_type.data(), ld);
  t.hb_coord = numerics::col_major(dielectric_hb_coord.data(), ld);
  t.cos_theta = numerics::col_major(dielectric_cos_theta.data(), ld);
  t.cos_gamma = numerics::col_major(dielectric_cos_gamma.data(), ld);

  // Bonding site-group pairs, and the sites of i that can bond to groups of j.
  const int G = groups.count;
  for (int s = 1; s <= G; ++s) {
    const int i = groups.owner[static_cast<std::size_t>(s - 1)];
    for (int k = 1; k <= G; ++k) {
      if (groups.pair_rule[groups.pair(s, k)] <= 0) continue;
      const int j = groups.owner[static_cast<std::size_t>(k - 1)];
      pair_count(i, j) += 1;
      // Added once per partner group: a group of multiplicity 2 facing two groups of j gives a
      // site sum of 4 and a pair count of 2.
      site_sum(i, j) += groups.multiplicity[static_cast<std::size_t>(s - 1)];
    }
  }

  // Per-species values, written back into the records.
  std::vector<HbondSpecies> species(static_cast<std::size_t>(nc));
  for (int j = 1; j <= nc; ++j) {
    frame::ComponentRecord& r = frame::component(j);
    HbondSpecies& s = species[static_cast<std::size_t>(j - 1)];
    s = resolve_species_hbond(r, static_cast<double>(site_sum(j, j)));
    dielectric_dipole[static_cast<std::size_t>(j - 1)] = r.dipole;
    // Converted to units of V', so that the mixture sum can be compared with V' directly.
    dielectric_polarizability[static_cast<std::size_t>(j - 1)] = r.polarizability * SAFT_POLARIZABILITY_VOLUME;
    set_species_hbond(t, j, s);
    r.hb_dipole = s.hb_dipole;
    r.hb_coord = s.hb_coord;
    r.hb_type = s.hb_type;
    r.cos_phi = s.cos_phi;
    r.cos_theta = s.cos_theta;
    r.cos_gamma = s.cos_gamma;
  }

  for (int a = 1; a <= nc; ++a) {
    for (int b = a + 1; b <= nc; ++b) {
      // Starting values for unlike pairs, set before the cross entries are applied. The two
      // directions are separate because the site sums of a towards b and b towards a can differ.
      t.hb_coord(a, b) = site_sum(a, b);
      t.hb_coord(b, a) = site_sum(b, a);
    }
  }
  // Bounded by the entries actually stored; a negative count is passed on as 0.
  const int n_entries =
      std::min<int>(frame::n_cross_hbond_entries, static_cast<int>(frame::cross_hbond_entries.size()));
  resolve_pair_hbond(t, species.data(), frame::cross_hbond_entries.data(), std::max(n_entries, 0));
  build_plan(nc, groups);
}

}  // namespace valdrin::permittivity
