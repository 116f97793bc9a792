/*
 * Turns each species' association scheme code into a list of site groups and prepares the pair
 * tables for them. The setup assigns the groups, fills the pairs with default combining rules and
 * then lets the cross-association entries overwrite them. The temperature step turns pair energies
 * and volumes into strengths with two derivatives in inverse temperature, and the composition step
 * multiplies those by the site amounts. The order is therefore setup, temperature, composition,
 * and a new temperature calls for the composition step again. The state is shared through
 * namespace-level arrays, with species and sites numbered from 1 and stored from 0.
 */
#include "association_sites.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::saft {

namespace {

// Number of sites of each kind on one molecule; zero means the kind is absent.
struct Digits {
  int glue, positive, negative;
};

// Splits the decimal code: 122 gives glue 1, positive 2, negative 2, and 11 gives 0, 1, 1. The
// hundreds part is not reduced, so 1200 gives glue 12. Zero and negative codes mean a species
// without sites.
Digits decode_scheme(int32_t code) {
  if (code <= 0) return {0, 0, 0};
  return {code / 100, (code % 100) / 10, code % 10};
}

// Counts kinds present, not sites: 122 makes three groups, since equal sites of one species share
// a group and differ only in its multiplicity.
int group_count(const Digits& d) { return (d.glue > 0) + (d.positive > 0) + (d.negative > 0); }

// Writes one pair table element and its mirror.
template <class T>
void put(std::vector<T>& table, int a, int b, T value) {
  // T is deduced from both the table and the value, so callers must pass the exact element type,
  // hence int32_t{1} for the rule table. On the diagonal both writes hit the same element.
  table[site_pair_index(a, b)] = value;
  table[site_pair_index(b, a)] = value;
}

}  // namespace

// Keeps the storage when it is large enough in both dimensions. Otherwise everything is released
// first, so old contents are lost and the site count drops to zero. The new capacities are exactly
// those asked for.
void saft_assoc_alloc(int nc, int nsite) {
  if (nc < 1 || nsite < 1) return;
  if (saft_assoc_species_capacity >= nc && saft_assoc_site_capacity >= nsite) return;
  saft_assoc_dealloc();
  const std::size_t s = static_cast<std::size_t>(nsite), c = static_cast<std::size_t>(nc);
  for (auto* v : {&saft_site_component, &saft_site_multiplicity, &saft_site_sign}) grow(*v, s);
  // One extra element, because the offsets need an end mark after the last species.
  grow(saft_component_first_site, c + 1);
  grow(saft_site_pair_rule, s * s);
  for (auto* v : {&saft_site_energy, &saft_site_volume, &saft_site_amounts, &saft_site_fractions,
                  &saft_site_fraction_reciprocals, &saft_site_step, &saft_site_fractions_saved,
                  &saft_site_fraction_reciprocals_saved, &saft_site_fractions_dv, &saft_site_fractions_db,
                  &saft_site_fractions_dvdv, &saft_site_fractions_dbdb, &saft_site_fractions_dvdb})
    grow(*v, s);
  for (auto* v : {&saft_site_pair_energy, &saft_site_pair_volume, &saft_site_pair_tdep[0], &saft_site_pair_tdep[1],
                  &saft_site_pair_strength, &saft_site_pair_strength_db, &saft_site_pair_strength_dbb,
                  &saft_site_pair_coupling, &saft_site_pair_coupling_db, &saft_site_pair_coupling_dbb,
                  &saft_site_jacobian, &saft_site_jacobian_saved})
    grow(*v, s * s);
  for (auto* v : {&saft_assoc_rdf_dn, &saft_assoc_rdf_dndv, &saft_assoc_rdf_dndb, &saft_assoc_work}) grow(*v, c);
  grow(saft_assoc_rdf_dndn, c * c);
  for (auto* v : {&saft_site_fractions_dn, &saft_site_fractions_dndb, &saft_site_fractions_dndv}) grow(*v, s * c);
  grow(saft_site_fractions_dndn, s * c * c);
  grow(saft_site_reduced_first, s * (c + 2));
  saft_assoc_species_capacity = nc;
  saft_assoc_site_capacity = nsite;
  ++saft_assoc_generation;
}

// Zeroes the count and capacities along with the arrays, so that the loops over sites do nothing
// and the next allocation cannot mistake the released tables for usable ones.
void saft_assoc_dealloc() {
  for (auto* v : {&saft_site_component, &saft_site_multiplicity, &saft_site_sign, &saft_component_first_site,
                  &saft_site_pair_rule})
    release(*v);
  for (auto* v : {&saft_site_energy, &saft_site_volume, &saft_site_amounts, &saft_site_fractions,
                  &saft_site_fraction_reciprocals, &saft_site_step, &saft_site_fractions_saved,
                  &saft_site_fraction_reciprocals_saved, &saft_site_fractions_dv, &saft_site_fractions_db,
                  &saft_site_fractions_dvdv, &saft_site_fractions_dbdb, &saft_site_fractions_dvdb,
                  &saft_site_pair_energy, &saft_site_pair_volume, &saft_site_pair_tdep[0], &saft_site_pair_tdep[1],
                  &saft_site_pair_strength, &saft_site_pair_strength_db, &saft_site_pair_strength_dbb,
                  &saft_site_pair_coupling, &saft_site_pair_coupling_db, &saft_site_pair_coupling_dbb,
                  &saft_site_jacobian, &saft_site_jacobian_saved, &saft_assoc_rdf_dn, &saft_assoc_rdf_dndv,
                  &saft_assoc_rdf_dndb, &saft_assoc_work, &saft_assoc_rdf_dndn, &saft_site_fractions_dn,
                  &saft_site_fractions_dndb, &saft_site_fractions_dndv, &saft_site_fractions_dndn,
                  &saft_site_reduced_first})
    release(*v);
  saft_site_seconds_reduced = false;
  saft_site_count = 0;
  saft_assoc_tdep = 0;
  saft_assoc_site_capacity = 0;
  saft_assoc_species_capacity = 0;
  ++saft_assoc_generation;
}

// Needs the component records and the segment diameters and numbers to be in place. Groups are
// counted first, because the count sizes the storage; without any, only the site count is reset.
void saft_assoc_site_setup(int nc) {
  if (nc < 1) {
    saft_site_count = 0;
    return;
  }
  int G = 0;
  for (int i = 1; i <= nc; ++i) G += group_count(decode_scheme(frame::component(i).assoc_scheme));
  if (G < 1) {
    saft_site_count = 0;
    return;
  }
  // Must come before the count is stored, since a reallocation passes through saft_assoc_dealloc,
  // which zeroes it.
  saft_assoc_alloc(nc, G);
  saft_site_count = G;
  saft_component_first_site[0] = 0;
  int A = 0;
  for (int i = 1; i <= nc; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    const Digits d = decode_scheme(r.assoc_scheme);
    const int digit[3] = {d.glue, d.positive, d.negative};
    const int32_t kind[3] = {SITE_GLUE, SITE_POSITIVE, SITE_NEGATIVE};
    for (int g = 0; g < 3; ++g) {
      if (digit[g] <= 0) continue;
      saft_site_component[A] = i;
      saft_site_multiplicity[A] = digit[g];
      saft_site_sign[A] = kind[g];
      saft_site_energy[A] = r.assoc_energy;
      saft_site_volume[A] = r.assoc_volume;
      ++A;
    }
    // Running end offset: groups of species i are first[i-1]+1 to first[i]. With 2, 0 and 1 groups
    // the array reads 0, 2, 2, 3, so a species without sites has an empty range.
    saft_component_first_site[i] = A;
  }

  // Default combining rules.
  for (int a = 1; a <= G; ++a) {
    for (int b = 1; b <= a; ++b) {
      // Cleared for every pair because the storage may be reused and only cross entries of unit 4
      // write these coefficients.
      put(saft_site_pair_tdep[0], a, b, 0.0);
      put(saft_site_pair_tdep[1], a, b, 0.0);
      // A pair can bond when the product of its sign values is below 1, which rules out two groups
      // of the same nonzero kind. Excluded pairs get zero energy and volume, and so zero strength.
      if (saft_site_sign[a - 1] * saft_site_sign[b - 1] < 1) {
        const double sa = segment_sigma[saft_site_component[a - 1] - 1];
        const double sb = segment_sigma[saft_site_component[b - 1] - 1];
        put(saft_site_pair_rule, a, b, int32_t{1});
        put(saft_site_pair_energy, a, b, 0.5 * (saft_site_energy[a - 1] + saft_site_energy[b - 1]));
        // Geometric mean of volume times diameter cubed: volumes 0.04 and 0.01 with both diameters
        // 3 give sqrt(0.0004 * 27 * 27) = 0.54.
        put(saft_site_pair_volume, a, b,
            std::sqrt(saft_site_volume[a - 1] * saft_site_volume[b - 1] * sa * sa * sa * sb * sb * sb));
      } else {
        put(saft_site_pair_rule, a, b, int32_t{0});
        put(saft_site_pair_energy, a, b, 0.0);
        put(saft_site_pair_volume, a, b, 0.0);
      }
    }
  }
  if (frame::n_cross_assoc_entries < 1) {
    saft_assoc_tdep = 0;
    return;
  }

  // Cross-association entries, in table order.
  bool tdep = false;
  // Order matters: a later entry works on what earlier ones left, and fields its rule does not
  // write keep their values. Two scaling entries of 0.5 on one pair leave a quarter of the volume.
  for (int e = 1; e <= frame::n_cross_assoc_entries; ++e) {
    const frame::CrossAssocEntry& x = frame::cross_assoc_entries[static_cast<std::size_t>(e - 1)];
    const int i = x.i, j = x.j;
    if (i < 1 || i > nc || j < 1 || j > nc) {
      frame::diagnose("Cross-association entry " + std::to_string(e) + " names species " + std::to_string(i) +
                      " and " + std::to_string(j) + ", outside 1.." + std::to_string(nc) + "; it is ignored.");
      continue;
    }
    const int32_t w = x.crstyp;
    // The stored type is one higher than the code decoded here. The tens digit picks the size
    // factor S and the units digit what is written: stored 13 becomes 12, so S is the cubed mean
    // diameter and the volume is S * beta.
    const int crstyp = w - 1;
    const double si = segment_sigma[i - 1], sj = segment_sigma[j - 1];
    const double mi = segment_m[i - 1], mj = segment_m[j - 1];
    double S = 0;
    switch (crstyp / 10) {
      case 0: S = 0.5 * (si * si * si + sj * sj * sj); break;
      case 1: S = 0.125 * (si + sj) * (si + sj) * (si + sj); break;
      case 2: S = 0.5 * (mi * si * si * si + mj * sj * sj * sj); break;
      default: break;
    }
    const int unit = crstyp % 10;
    const bool known = crstyp >= 1 && (crstyp <= 4 || crstyp == 11 || crstyp == 12 || crstyp == 14 ||
                                       crstyp == 21 || crstyp == 22 || crstyp == 24);
    for (int a = saft_component_first_site[i - 1] + 1; a <= saft_component_first_site[i]; ++a) {
      // Within one species each unordered pair of groups is visited once, so
      // that a rule that scales the held volume acts once per pair.
      const int b_first = (i == j) ? a : saft_component_first_site[j - 1] + 1;
      for (int b = b_first; b <= saft_component_first_site[j]; ++b) {
        if (saft_site_sign[a - 1] * saft_site_sign[b - 1] >= 1) continue;
        // The rule number is recorded even for an unknown type, whose energy and volume then stay
        // as they were. Stored type 1 decodes to 0 and so keeps the held values too.
        put(saft_site_pair_rule, a, b, w);
        if (!known) continue;
        const std::size_t ab = site_pair_index(a, b);
        switch (unit) {
          case 1:
            put(saft_site_pair_volume, a, b, S * std::sqrt(saft_site_volume[a - 1] * saft_site_volume[b - 1]));
            break;
          case 2: put(saft_site_pair_volume, a, b, S * x.beta); break;
          case 3: put(saft_site_pair_volume, a, b, x.beta * saft_site_pair_volume[ab]); break;
          case 4:
            put(saft_site_pair_volume, a, b, S * x.beta);
            put(saft_site_pair_energy, a, b, x.epsR);
            put(saft_site_pair_tdep[0], a, b, x.eps_b);
            put(saft_site_pair_tdep[1], a, b, x.eps_c);
            if (std::abs(x.eps_b) > 1e-30 || std::abs(x.eps_c) > 1e-30) tdep = true;
            break;
          default: break;
        }
      }
    }
  }
  saft_assoc_tdep = tdep ? 1 : 0;
}

// Strength is (exp(x) - 1) times the scaled volume, with first and second derivatives in beta.
// saft_inverse_temperature must already be 1/T for the T passed in, as both enter the general
// branch.
void saft_assoc_temperature_terms(int /*nc*/, double T) {
  const int G = saft_site_count;
  const double beta = saft_inverse_temperature;
  for (int a = 1; a <= G; ++a) {
    for (int b = a; b <= G; ++b) {
      const std::size_t ab = site_pair_index(a, b);
      const double eps = saft_site_pair_energy[ab];
      const double v = saft_site_pair_volume[ab] * ASSOC_SCALE;
      double K, Kb, Kbb;
      if (saft_assoc_tdep == 0) {
        const double e = std::exp(eps * beta);
        K = (e - 1.0) * v;
        Kb = e * v * eps;
        Kbb = Kb * eps;
      } else {
        const double bt = saft_site_pair_tdep[0][ab], ct = saft_site_pair_tdep[1][ab];
        // With beta = 1/T this is bt + eps * beta + ct * beta^2, so bt shifts the exponent but
        // drops out of its slope xb. For bt 0.5, eps 600, ct 0 and T 300, x is 2.5 and xb is 600.
        const double x = (bt * T + eps + ct * beta) * beta;
        const double e = std::exp(x);
        const double xb = eps + 2.0 * ct * beta;
        K = (e - 1.0) * v;
        Kb = xb * e * v;
        // The chain rule adds the exponent's second derivative, 2 ct, to the squared slope.
        Kbb = e * v * (xb * xb + 2.0 * ct);
      }
      put(saft_site_pair_strength, a, b, K);
      put(saft_site_pair_strength_db, a, b, Kb);
      put(saft_site_pair_strength_dbb, a, b, Kbb);
    }
  }
  ++saft_assoc_generation;
}

// Reads the strengths, so saft_assoc_temperature_terms must have run for the current temperature.
// Amounts count sites, not molecules: multiplicity 2 and n = 0.5 give 1.0. A species with zero
// amount gets zero couplings.
void saft_assoc_composition_terms(int /*nc*/, const double* n) {
  const int G = saft_site_count;
  for (int a = 1; a <= G; ++a)
    saft_site_amounts[a - 1] = saft_site_multiplicity[a - 1] * n[saft_site_component[a - 1] - 1];
  ++saft_assoc_generation;
  for (int a = 1; a <= G; ++a) {
    const double na = saft_site_amounts[a - 1];
    for (int b = a; b <= G; ++b) {
      const std::size_t ab = site_pair_index(a, b);
      const double p = na * saft_site_amounts[b - 1];
      put(saft_site_pair_coupling, a, b, p * saft_site_pair_strength[ab]);
      put(saft_site_pair_coupling_db, a, b, p * saft_site_pair_strength_db[ab]);
      put(saft_site_pair_coupling_dbb, a, b, p * saft_site_pair_strength_dbb[ab]);
    }
  }
}

// Changes only the loop bound; the tables are not resized, so the count must stay within
// saft_assoc_site_capacity.
void set_saft_site_count(int32_t count) { saft_site_count = count; }
void get_saft_site_count(int32_t& count) { count = saft_site_count; }

}  // namespace valdrin::saft
