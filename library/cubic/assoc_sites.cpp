// Association sites of the CPA family and the combining rules of their bond
// volumes and energies.
//
// A scheme code gives up to three sites per species: code/100 glue sites
// (bond with every site), (code mod 100)/10 positive and code mod 10 negative
// sites, each nonzero part one site of that multiplicity, stored glue,
// negative, positive. Sites A and B bond when sign(A) sign(B) < 1.
#include <cmath>
#include <string>

#include "association.hpp"
#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::cubic {

namespace {

int sites_of_code(int code) {
  if (code <= 0) return 0;
  return (code / 100 > 0) + ((code % 100) / 10 > 0) + (code % 10 > 0);
}

bool bonds(int a, int b) { return site_sign[static_cast<size_t>(a - 1)] * site_sign[static_cast<size_t>(b - 1)] < 1; }

}  // namespace

int assoc_count_sites() {
  int count = 0;
  for (int i = 1; i <= cpa_n_components; ++i) count += sites_of_code(frame::component(i).assoc_scheme);
  return count;
}

void assoc_dealloc() {
  for (auto* v : {&site_multiplicity, &site_bond_volume, &site_energy, &site_energy_b, &site_energy_c,
                  &site_fractions_last, &site_fractions_last_dv, &site_fractions_last_dt, &site_fractions_last_dn}) {
    v->clear();
    v->shrink_to_fit();
  }
  for (auto* v : {&site_component, &site_sign, &first_site}) {
    v->clear();
    v->shrink_to_fit();
  }
  assoc_site_capacity = 0;
  assoc_energy_tdep = 0;
}

void assoc_alloc() {
  // Vectors keep their capacity, so a smaller set-up reuses the storage and a
  // larger one grows it; the tables are rebuilt by assoc_site_setup either way
  // and the saved results start from zero.
  const size_t ns = static_cast<size_t>(cpa_site_count);
  const size_t nc = static_cast<size_t>(cpa_n_components);
  site_component.assign(ns, 0);
  site_sign.assign(ns, 0);
  site_multiplicity.assign(ns, 0.0);
  site_bond_volume.assign(ns * ns, 0.0);
  site_energy.assign(ns * ns, 0.0);
  site_energy_b.assign(ns * ns, 0.0);
  site_energy_c.assign(ns * ns, 0.0);
  site_fractions_last.assign(ns, 0.0);
  site_fractions_last_dv.assign(ns, 0.0);
  site_fractions_last_dt.assign(ns, 0.0);
  site_fractions_last_dn.assign(ns * nc, 0.0);
  if (cpa_site_count > assoc_site_capacity) assoc_site_capacity = cpa_site_count;
  assoc_energy_tdep = 0;
}

void assoc_site_setup() {
  cpa_site_count = 0;
  const int nc = cpa_n_components;
  first_site.assign(static_cast<size_t>(nc > 0 ? nc + 1 : 1), 1);
  if (nc < 1) return;
  int count = 0;
  for (int i = 1; i <= nc; ++i) count += sites_of_code(frame::component(i).assoc_scheme);
  if (count == 0) return;
  cpa_site_count = count;
  assoc_alloc();
  const int ns = count;
  Mat bv = numerics::col_major(site_bond_volume.data(), ns);
  Mat eps = numerics::col_major(site_energy.data(), ns);
  Mat eb = numerics::col_major(site_energy_b.data(), ns);
  Mat ec = numerics::col_major(site_energy_c.data(), ns);

  // Per-site beta (thousandths) and energy of the owning species; set-up only.
  std::vector<double> beta(static_cast<size_t>(ns)), energy(static_cast<size_t>(ns));
  int a = 0;
  for (int i = 1; i <= nc; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    first_site[static_cast<size_t>(i - 1)] = a + 1;
    const int code = r.assoc_scheme;
    if (code <= 0) continue;
    const int parts[3] = {code / 100, code % 10, (code % 100) / 10};  // glue, negative, positive
    const int signs[3] = {0, -1, 1};
    for (int p = 0; p < 3; ++p) {
      if (parts[p] <= 0) continue;
      ++a;
      const size_t m = static_cast<size_t>(a - 1);
      site_component[m] = i;
      site_sign[m] = signs[p];
      site_multiplicity[m] = parts[p];
      beta[m] = r.assoc_volume;
      energy[m] = r.assoc_energy;
      if (signs[p] == 0) {
        // Self pair of a glue site from the co-volume of the record; a b0 that
        // was not given (0 or below) gives no self-association.
        bv(a, a) = 0.001 * r.assoc_volume * (r.b0 > 0.0 ? r.b0 : 0.0);
        eps(a, a) = r.assoc_energy;
      }
    }
  }
  first_site[static_cast<size_t>(nc)] = ns + 1;

  // Default rule for pairs of different sites.
  for (int A = 2; A <= ns; ++A) {
    const size_t mA = static_cast<size_t>(A - 1);
    const double bA = cubic_b[static_cast<size_t>(site_component[mA] - 1)];
    for (int B = 1; B < A; ++B) {
      if (!bonds(A, B)) continue;
      const size_t mB = static_cast<size_t>(B - 1);
      const double bB = cubic_b[static_cast<size_t>(site_component[mB] - 1)];
      const double v = 0.001 * std::sqrt(beta[mA] * bA * beta[mB] * bB);
      const double e = 0.5 * (energy[mA] + energy[mB]);
      bv(A, B) = v;
      bv(B, A) = v;
      eps(A, B) = e;
      eps(B, A) = e;
    }
  }

  // Cross-association entries, in entry order.
  bool tdep = false;
  for (int entry = 1; entry <= frame::n_cross_assoc_entries; ++entry) {
    const frame::CrossAssocEntry& x = frame::cross_assoc_entries[static_cast<size_t>(entry - 1)];
    const int type = x.crstyp;
    if (type <= 0) continue;
    if (x.i < 1 || x.i > nc || x.j < 1 || x.j > nc) {
      frame::diagnose("Cross-association entry " + std::to_string(entry) + " names species " + std::to_string(x.i) +
                      " and " + std::to_string(x.j) + ", outside the package; the entry is ignored.");
      continue;
    }
    if (type == 1 || type >= 6) continue;  // default rule, or no rule
    const double bi = cubic_b[static_cast<size_t>(x.i - 1)];
    const double bj = cubic_b[static_cast<size_t>(x.j - 1)];
    const int a0 = first_site[static_cast<size_t>(x.i - 1)], a1 = first_site[static_cast<size_t>(x.i)];
    const int b0 = first_site[static_cast<size_t>(x.j - 1)], b1 = first_site[static_cast<size_t>(x.j)];
    bool applied = false;
    for (int A = a0; A < a1; ++A) {
      // Within one species each unordered pair is changed once.
      for (int B = (x.i == x.j ? A : b0); B < b1; ++B) {
        if (!bonds(A, B)) continue;
        const size_t mA = static_cast<size_t>(A - 1), mB = static_cast<size_t>(B - 1);
        switch (type) {
          case 2:
            bv(A, B) = 0.001 * std::sqrt(beta[mA] * beta[mB]) * 0.5 * (bi + bj);
            break;
          case 3:
            bv(A, B) = 0.001 * x.beta * 0.5 * (bi + bj);
            break;
          case 4:
            bv(A, B) = x.beta * bv(A, B);
            break;
          case 5:
            bv(A, B) = 0.001 * x.beta * 0.5 * (bi + bj);
            eps(A, B) = x.epsR;
            eb(A, B) = x.eps_b;
            ec(A, B) = x.eps_c;
            break;
          default:
            break;
        }
        bv(B, A) = bv(A, B);
        eps(B, A) = eps(A, B);
        eb(B, A) = eb(A, B);
        ec(B, A) = ec(A, B);
        applied = true;
      }
    }
    if (type == 5 && applied && (std::abs(x.eps_b) > 1e-30 || std::abs(x.eps_c) > 1e-30)) tdep = true;
  }
  assoc_energy_tdep = tdep ? 1 : 0;
}

}  // namespace valdrin::cubic
