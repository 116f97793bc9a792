#include "hbond_statistics.hpp"

#include <algorithm>
#include <cstddef>

#include "derivative_set_ops.hpp"
#include "frame/frame_state.hpp"

namespace valdrin::permittivity {

namespace {

using detail::add_scaled;
using detail::product;

// Site fractions of group b (1-based) with their derivatives.
void site_fraction_set(const SaftAssociation& s, int b, const DerivativeGate& g, const DerivativeSet& x) {
  const std::size_t e = static_cast<std::size_t>(b - 1);
  const int nc = x.nc;
  x.value() = s.X[e];
  x.dv() = g.volume ? s.X_v[e] : 0.0;
  x.dvdv() = g.volume ? s.X_vv[e] : 0.0;
  if (g.tau) {
    x.dtau() = s.X_t[e];
    x.dtaudv() = s.X_tv[e];
  }
  if (g.tautau) x.dtaudtau() = s.X_tt[e];
  if (g.n)
    for (int k = 1; k <= nc; ++k) {
      x.dn(k) = s.X_n[s.site_species(b, k)];
      x.dvdn(k) = g.volume ? s.X_vn[s.site_species(b, k)] : 0.0;
      if (g.tau) x.dtaudn(k) = s.X_tn[s.site_species(b, k)];
    }
  if (g.nn)
    for (int l = 1; l <= nc; ++l)
      for (int k = 1; k <= nc; ++k) x.dndn(k, l) = s.X_nn[s.site_species_species(b, l, k)];
}

// reduced_site_fraction_set below when the second derivatives are already
// formed in the reduced variables (seconds_reduced of the solution): they are
// copied, and the first ones read from the reduced first derivatives.
void reduced_site_fraction_set_direct(const SaftAssociation& s, int b, const DerivativeGate& g,
                                      const DerivativeSet& x) {
  const std::size_t e = static_cast<std::size_t>(b - 1);
  const int m = x.nc, G = s.sites;
  const double* first = s.reduced_first;
  x.value() = s.X[e];
  x.dv() = first[e];
  x.dvdv() = g.volume ? s.X_vv[e] : 0.0;
  if (g.tau) {
    x.dtau() = first[e + static_cast<std::size_t>(G)];
    x.dtaudv() = s.X_tv[e];
  }
  if (g.tautau) x.dtaudtau() = s.X_tt[e];
  if (!g.n) return;
  for (int k = 1; k <= m; ++k) {
    const int i = reduced_species_list[static_cast<std::size_t>(k - 1)];
    const std::size_t bi = s.site_species(b, i);
    x.dn(k) = first[e + static_cast<std::size_t>(G) * static_cast<std::size_t>(i + 1)];
    x.dvdn(k) = g.volume ? s.X_vn[bi] : 0.0;
    if (g.tau) x.dtaudn(k) = s.X_tn[bi];
  }
  if (!g.nn) return;
  for (int l = 1; l <= m; ++l) {
    const int j = reduced_species_list[static_cast<std::size_t>(l - 1)];
    for (int k = 1; k <= m; ++k) {
      const int i = reduced_species_list[static_cast<std::size_t>(k - 1)];
      x.dndn(k, l) = s.X_nn[s.site_species_species(b, j, i)];
    }
  }
}

// Site fractions of group b in the reduced variables: tau at fixed h, h
// itself (in the V' slot) and the amounts of the reduced species at fixed h.
// X depends on V' through h alone, X(tau, V', n) = X~(tau, h(tau, V', n), n),
// so these follow from the derivatives in tau, V' and n by the chain rule.
void reduced_site_fraction_set(const SaftAssociation& s, int b, const DerivativeGate& g, const DerivativeSet& x) {
  if (s.seconds_reduced) {
    reduced_site_fraction_set_direct(s, b, g, x);
    return;
  }
  const std::size_t e = static_cast<std::size_t>(b - 1);
  const int m = x.nc;
  const double iv = 1.0 / s.h_v;
  const double Xh = s.X_v[e] * iv;
  // Without V' derivatives (d/dn alone) no second derivative in h is formed
  // or read.
  const double Xhh = g.volume ? (s.X_vv[e] - Xh * s.h_vv) * iv * iv : 0.0;
  x.value() = s.X[e];
  x.dv() = Xh;
  x.dvdv() = Xhh;
  double Xth = 0.0;
  if (g.tau) {
    Xth = (s.X_tv[e] - Xhh * s.h_v * s.h_t - Xh * s.h_tv) * iv;
    x.dtau() = s.X_t[e] - Xh * s.h_t;
    x.dtaudv() = Xth;
  }
  if (g.tautau) x.dtaudtau() = s.X_tt[e] - 2.0 * Xth * s.h_t - Xhh * s.h_t * s.h_t - Xh * s.h_tt;
  if (!g.n) return;
  const double* hn = s.h_n;
  for (int k = 1; k <= m; ++k) {
    const int i = reduced_species_list[static_cast<std::size_t>(k - 1)];
    const std::size_t bi = s.site_species(b, i);
    const double hk = hn[i - 1];
    const double Xhk = g.volume ? (s.X_vn[bi] - Xhh * s.h_v * hk - Xh * s.h_vn[i - 1]) * iv : 0.0;
    x.dn(k) = s.X_n[bi] - Xh * hk;
    x.dvdn(k) = Xhk;
    if (g.tau) x.dtaudn(k) = s.X_tn[bi] - Xth * hk - Xhk * s.h_t - Xhh * s.h_t * hk - Xh * s.h_tn[i - 1];
  }
  if (!g.nn) return;
  for (int l = 1; l <= m; ++l) {
    const int j = reduced_species_list[static_cast<std::size_t>(l - 1)];
    const double hl = hn[j - 1], Xhl = x.dvdn(l);
    for (int k = 1; k <= m; ++k) {
      const int i = reduced_species_list[static_cast<std::size_t>(k - 1)];
      const double hk = hn[i - 1];
      x.dndn(k, l) = s.X_nn[s.site_species_species(b, j, i)] - x.dvdn(k) * hl - Xhl * hk - Xhh * hk * hl -
                     Xh * s.h_nn[s.species_pair(i, j)];
    }
  }
}

// P += c K(tau) f for one bonding group pair, with the derivatives of the
// gate: f = h X_A X_B (formed once for the pair and its mirror), K the
// strength of the pair (a function of tau only) and c = m_B n_j/K_ij, whose
// explicit amount n_j (amount variable j of the sets) adds d c/d n_j = c/n_j
// to the implicit composition derivatives of f.
template <int N>
void add_bonded_pair(const DerivativeGate& g, const DerivativeSet& f, double c, double K, double K_t, double K_tt,
                     int j, double inv_nj, const DerivativeSet& P) {
  const int nc = detail::amount_count<N>(P);
  const detail::SetBlocks F = detail::blocks(f, nc), Q = detail::blocks(P, nc);
  const double ck = c * K;
  const double fv = f.value(), f_v = f.dv();
  P.value() += ck * fv;
  P.dv() += ck * f_v;
  P.dvdv() += ck * f.dvdv();
  double f_t = 0.0;
  if (g.tau) {
    f_t = f.dtau();
    P.dtau() += c * (K_t * fv + K * f_t);
    P.dtaudv() += c * (K_t * f_v + K * f.dtaudv());
  }
  if (g.tautau) P.dtaudtau() += c * (K_tt * fv + 2.0 * K_t * f_t + K * f.dtaudtau());
  if (!g.n) return;
  const double* __restrict fn = F.n;
  for (int k = 0; k < nc; ++k) {
    Q.n[k] += ck * fn[k];
    Q.vn[k] += ck * F.vn[k];
    if (g.tau) Q.tn[k] += c * (K_t * fn[k] + K * F.tn[k]);
  }
  const std::ptrdiff_t jj = j - 1;
  if (g.nn) {
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(nc) * nc;
    const double* __restrict fnn = F.nn;
    double* __restrict o = Q.nn;
    for (std::ptrdiff_t k = 0; k < m; ++k) o[k] += ck * fnn[k];
    // The explicit n_j: row and column j get c/n_j times the implicit first derivatives.
    const double s = ck * inv_nj;
    for (int l = 0; l < nc; ++l) Q.nn[jj + static_cast<std::ptrdiff_t>(l) * nc] += s * fn[l];
    for (int k = 0; k < nc; ++k) Q.nn[k + jj * nc] += s * fn[k];
  }
  Q.n[jj] += ck * fv * inv_nj;
  Q.vn[jj] += ck * f_v * inv_nj;
  if (g.tau) Q.tn[jj] += c * (K_t * fv + K * f_t) * inv_nj;
}

// The pair fractions with the derivatives of the gate, in the variables of the frame.
template <int N>
void pair_fractions(const DerivativeGate& g, const SaftAssociation& s, const StatisticsFrame& f, const double* n) {
  const int G = s.sites;
  // Work sets: h, h X_A, h X_A X_B, then one per site group.
  const DerivativeSet h = f.work(0);
  const DerivativeSet hx = f.work(1);
  const DerivativeSet hxx = f.work(2);
  if (f.reduced) {
    // h is a variable of its own: d h/d h = 1, nothing else.
    detail::set_zero<N>(h, g);
    h.value() = s.h;
    h.dv() = 1.0;
    for (int a = 1; a <= G; ++a) reduced_site_fraction_set(s, a, g, f.work(SAFT_PERMITTIVITY_WORK_SETS + a - 1));
  } else {
    contact_factor_set(g, s, h);
    for (int a = 1; a <= G; ++a) site_fraction_set(s, a, g, f.work(SAFT_PERMITTIVITY_WORK_SETS + a - 1));
  }

  refresh_contributing_products(s);
  int formed = 0;  // the site group whose h X_A is in hx
  for (std::size_t k = 0; k < contributing_product_count; ++k) {
    const GroupProduct& q = hb_group_products[static_cast<std::size_t>(contributing_products[k].plan)];
    const std::size_t ea = static_cast<std::size_t>(q.a - 1), eb = static_cast<std::size_t>(q.b - 1);
    const double na = s.amounts[ea], nb = s.amounts[eb];
    const std::size_t ab = s.pair(q.a, q.b);
    const double K = s.strength[ab];
    if (formed != q.a) {
      product<N>(h, f.work(SAFT_PERMITTIVITY_WORK_SETS + q.a - 1), hx, g);
      formed = q.a;
    }
    product<N>(hx, f.work(SAFT_PERMITTIVITY_WORK_SETS + q.b - 1), hxx, g);
    const double K_t = s.strength_t[ab], K_tt = s.strength_tt[ab];
    add_bonded_pair<N>(g, hxx, nb * q.weight, K, K_t, K_tt, f.position(q.j), 1.0 / n[q.j - 1], f.pair(q.pair));
    if (q.mirror_pair >= 0)
      add_bonded_pair<N>(g, hxx, na * q.mirror_weight, K, K_t, K_tt, f.position(q.i), 1.0 / n[q.i - 1],
                         f.pair(q.mirror_pair));
  }
}

// Zeroes the sets an evaluation writes: the pair fractions of the species
// pairs with bonding pairs (in the statistics storage the others stay zero
// from the set-up), the shell sums and the cancel factors; in full with
// composition or temperature derivatives, else their six scalars.
void zero_statistics(const DerivativeGate& g, const StatisticsFrame& f) {
  const std::size_t size = g.n || g.tau ? DerivativeSet::size(f.m) : 6;
  if (f.reduced && size == DerivativeSet::size(f.m)) {
    // The reduced storage holds these sets alone, one after the other.
    std::fill(reduced_statistics_storage.begin(), reduced_statistics_storage.end(), 0.0);
    return;
  }
  auto zero = [size](const DerivativeSet& a) {
    for (std::size_t k = 0; k < size; ++k) a.p[k] = 0.0;
  };
  for (std::size_t k = 0; k < hb_species_pairs.size(); ++k) zero(f.pair(k));
  for (int p = 1; p <= f.m; ++p) {
    zero(f.shell_at(p));
    zero(f.cancel_at(p));
  }
}

template <int N>
void statistics(const DerivativeGate& g, const SaftAssociation& s, const StatisticsFrame& f, const double* n) {
  zero_statistics(g, f);
  for (int p = 1; p <= f.m; ++p) f.cancel_at(p).value() = 1.0;
  if (s.sites < 1) return;
  pair_fractions<N>(g, s, f, n);
  // Shell sums and cancel factors from the pair fractions by pair type.
  for (std::size_t k = 0; k < hb_species_pairs.size(); ++k) {
    const BondedSpeciesPair& q = hb_species_pairs[k];
    if (q.type == frame::NOSHELL) continue;
    if (q.type == frame::CANCEL)
      add_scaled<N>(f.cancel(q.i), f.pair(k), -1.0, g);
    else
      add_scaled<N>(f.shell(q.i), f.pair(k), 1.0, g);
  }
}

}  // namespace

void form_contributing_products(const SaftAssociationVolume& s) {
  const double* amount = s.amounts;
  std::size_t count = 0;
  for (std::size_t k = 0; k < hb_group_products.size(); ++k) {
    const GroupProduct& q = hb_group_products[k];
    const double na = amount[q.a - 1], nb = amount[q.b - 1];
    if (!(na > 0)) continue;
    const double K = s.strength[s.pair(q.a, q.b)];
    if (!(K > 0) || !(nb > 0)) continue;
    contributing_products[count++] = {static_cast<int32_t>(k), q.a, q.b, q.pair, q.mirror_pair, K * nb * q.weight,
                                      q.mirror_pair >= 0 ? K * na * q.mirror_weight : 0.0};
  }
  contributing_product_count = count;
  contributing_products_generation = s.generation;
}

// The contact factor h = g/V' with its derivatives.
void contact_factor_set(const DerivativeGate& g, const SaftAssociation& s, const DerivativeSet& h) {
  const int nc = h.nc;
  h.value() = s.h;
  h.dv() = s.h_v;
  h.dvdv() = s.h_vv;
  if (g.tau) {
    h.dtau() = s.h_t;
    h.dtaudv() = s.h_tv;
  }
  if (g.tautau) h.dtaudtau() = s.h_tt;
  if (g.n)
    for (int k = 1; k <= nc; ++k) {
      h.dn(k) = s.h_n[static_cast<std::size_t>(k - 1)];
      h.dvdn(k) = s.h_vn[static_cast<std::size_t>(k - 1)];
      if (g.tau) h.dtaudn(k) = s.h_tn[static_cast<std::size_t>(k - 1)];
    }
  if (g.nn)
    for (int l = 1; l <= nc; ++l)
      for (int k = 1; k <= nc; ++k) h.dndn(k, l) = s.h_nn[s.species_pair(k, l)];
}

void hbond_statistics(const DerivativeGate& g, const SaftAssociation& s, const StatisticsFrame& f, const double* n) {
  detail::with_amount_count(f.m, [&](auto N) { statistics<decltype(N)::value>(g, s, f, n); });
}

void hbond_statistics(const DerivativeGate& g, const SaftAssociation& s, int nc, const double* n) {
  if (nc < 1) return;
  // Not the species of the set-up: nothing is known and nothing is written
  // (the sets outside the plan must stay zero for later evaluations).
  if (nc != dielectric_plan_species) return;
  hbond_statistics(g, s, StatisticsFrame::full(nc), n);
}

}  // namespace valdrin::permittivity
