/*
 * Builds the association inputs for the permittivity tests in two steps that share the global
 * cubic state. The species functions give plain parameter sets; install_species turns them into
 * component records and site tables; association_state reads those tables back, so it must run
 * after an install and describes whichever package was installed last. It seeds T, V or an amount
 * as hyper-dual variables, calls solve once per pair of variables, and copies the value and
 * derivative parts into flat arrays whose first index runs fastest. Species numbers stored in the
 * tables count from 1, while the C++ vectors count from 0.
 */
#include "association_fixture.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "cubic/cubic_state.hpp"
#include "frame/frame_state.hpp"
#include "parameter_sets.hpp"

namespace valdrin::testing {

// CPA 4C water with its association energy given in K (2003.25 K is the
// published 166.55 bar L/mol over R).
TestSpecies water() {
  return {"water", ecpa::WATER.dipole, ecpa::WATER.polarizability, cpa::WATER_4C.b * 1e-3, cpa::WATER_4C.scheme,
          2003.25, cpa::WATER_4C.beta};
}
TestSpecies methanol() {
  return {"methanol", ecpa::METHANOL.dipole, ecpa::METHANOL.polarizability, 3.0978e-5, 11, 2957.78, 0.0161};
}
// Energy and bond volume factor matter although two ether sites never bond: the combining rules in
// install_species use them for bonds to positive sites of other species.
TestSpecies ether() { return {"ether", 1.15, 9.60, 1.0e-4, 1, 1500.0, 0.02}; }
TestSpecies methane() { return {"methane", 0.0, 2.89, 2.91e-5, 0, 0.0, 0.0}; }

namespace {

struct Site {
  int owner;
  int sign;
  double mult;
};

// One Newton step for F_A = X_A (1 + h sum_B K_AB X_B) - 1: returns J^-1 F.
template <class N>
std::vector<N> newton_step(const std::vector<N>& X, const std::vector<N>& K, const N& h, int ns) {
  // Both matrices are stored by column: entry (a, b) sits at a + b * ns.
  std::vector<N> J(static_cast<std::size_t>(ns * ns)), F(static_cast<std::size_t>(ns));
  for (int a = 0; a < ns; ++a) {
    N sum = 0.0;
    for (int b = 0; b < ns; ++b) sum += K[a + b * ns] * X[b];
    F[a] = X[a] * (N(1.0) + h * sum) - N(1.0);
    for (int b = 0; b < ns; ++b) J[a + b * ns] = X[a] * h * K[a + b * ns];
    // Product rule: X_a also multiplies the bracket, so the diagonal gains 1 + h sum on top of the
    // K term.
    J[a + a * ns] += N(1.0) + h * sum;
  }
  // Gaussian elimination with partial pivoting on the real part.
  for (int c = 0; c < ns; ++c) {
    int piv = c;
    for (int r = c + 1; r < ns; ++r) {
      // Division by a hyper-dual divides by its real part, so the pivot is chosen on that part
      // alone.
      if (std::abs(value(J[r + c * ns])) > std::abs(value(J[piv + c * ns]))) piv = r;
    }
    if (piv != c) {
      for (int k = 0; k < ns; ++k) std::swap(J[c + k * ns], J[piv + k * ns]);
      std::swap(F[c], F[piv]);
    }
    for (int r = c + 1; r < ns; ++r) {
      const N f = J[r + c * ns] / J[c + c * ns];
      for (int k = c; k < ns; ++k) J[r + k * ns] -= f * J[c + k * ns];
      F[r] -= f * F[c];
    }
  }
  std::vector<N> dx(static_cast<std::size_t>(ns));
  for (int r = ns - 1; r >= 0; --r) {
    N t = F[r];
    for (int k = r + 1; k < ns; ++k) t -= J[r + k * ns] * dx[k];
    dx[r] = t / J[r + r * ns];
  }
  return dx;
}

template <class Num>
struct Solution {
  std::vector<Num> X;
  Num h;
};

// Newton solve of X_A (1 + h sum_B K_AB X_B) = 1, K_AB = n_site(B) bond_volume(A, B) (exp(E_AB/T) - 1).
// Num is double or HyperDual; with hyper-duals the real part is converged
// first, then a few Newton steps in hyper-dual arithmetic settle the
// derivative parts.
template <class Num>
Solution<Num> solve(const Num& T, const Num& V, const std::vector<Num>& n) {
  using std::exp;
  const int nc = cubic::cpa_n_components;
  const int ns = cubic::cpa_site_count;
  Num B = 0.0;
  for (int j = 0; j < nc; ++j) B += n[j] * Num(cubic::cubic_b[j]);
  Solution<Num> s;
  // h stays positive and finite only while 0.475 B < V.
  s.h = Num(1.0) / ((Num(1.0) - Num(0.475) * B / V) * V);
  std::vector<Num> K(static_cast<std::size_t>(ns * ns));
  for (int a = 0; a < ns; ++a) {
    for (int b = 0; b < ns; ++b) {
      const double bv = cubic::site_bond_volume[a + b * ns];
      // Only the partner's amount enters K. An absent species therefore has a zero column, yet its
      // seeded amount still carries a derivative through nb.
      const Num nb = Num(cubic::site_multiplicity[b]) * n[cubic::site_component[b] - 1];
      K[a + b * ns] = bv > 0 ? nb * Num(bv) * (exp(Num(cubic::site_energy[a + b * ns]) / T) - Num(1.0)) : Num(0.0);
    }
  }
  s.X.assign(static_cast<std::size_t>(ns), Num(1.0));

  // Real part.
  std::vector<double> Xr(static_cast<std::size_t>(ns), 1.0);
  std::vector<double> Kr(K.size());
  for (std::size_t i = 0; i < K.size(); ++i) Kr[i] = value(K[i]);
  for (int it = 0; it < 200; ++it) {
    std::vector<double> dx = newton_step(Xr, Kr, value(s.h), ns);
    double change = 0.0;
    for (int a = 0; a < ns; ++a) {
      double next = Xr[a] - dx[a];
      // A full step may leave the range 0 < X <= 1. From 0.5, a step to -0.1 becomes 0.1; from
      // 0.8, a step to 1.1 becomes 0.9.
      if (next <= 0) next = 0.2 * Xr[a];
      if (next > 1) next = 0.5 * (1.0 + Xr[a]);
      change = std::max(change, std::abs(next - Xr[a]));
      Xr[a] = next;
    }
    // The limit is below the spacing of doubles just under 1, so fractions of that size must stop
    // changing altogether; otherwise the loop ends after 200 passes.
    if (change < 1e-16) break;
  }
  for (int a = 0; a < ns; ++a) s.X[a] = Num(Xr[a]);
  if constexpr (!std::is_same_v<Num, double>) {
    // With the real part converged, the first pass settles a and b in exact arithmetic and the
    // second settles ab, because higher products of e1 and e2 vanish. The remaining passes only
    // reduce rounding.
    for (int it = 0; it < 4; ++it) {
      std::vector<Num> dx = newton_step(s.X, K, s.h, ns);
      for (int a = 0; a < ns; ++a) s.X[a] -= dx[a];
    }
  }
  return s;
}

}  // namespace

void install_species(const std::vector<TestSpecies>& species) {
  const int nc = static_cast<int>(species.size());
  // Fresh records replace the old ones, so no setting from an earlier package, such as a changed
  // hb_type, survives.
  frame::component_records.assign(static_cast<std::size_t>(nc), frame::ComponentRecord{});
  frame::component_capacity = nc;
  frame::n_components = nc;
  frame::cross_hbond_entries.clear();
  frame::n_cross_hbond_entries = 0;
  cubic::cpa_n_components = nc;
  cubic::cubic_b.assign(static_cast<std::size_t>(nc), 0.0);

  std::vector<Site> sites;
  std::vector<int> site_species;
  for (int j = 0; j < nc; ++j) {
    const TestSpecies& s = species[j];
    frame::ComponentRecord& r = frame::component_records[j];
    r.dipole = s.dipole;
    r.polarizability = s.polarizability;
    r.b0 = s.b;
    r.assoc_scheme = s.scheme;
    r.assoc_energy = s.energy;
    r.assoc_volume = 1000.0 * s.beta;
    cubic::cubic_b[j] = s.b;
    // Scheme 11 gives one positive and one negative site, scheme 1 a single negative site; zero or
    // a negative scheme gives none.
    const int glue = s.scheme > 0 ? s.scheme / 100 : 0;
    const int pos = s.scheme > 0 ? (s.scheme % 100) / 10 : 0;
    const int neg = s.scheme > 0 ? s.scheme % 10 : 0;
    if (glue > 0) sites.push_back({j + 1, 0, double(glue)});
    if (neg > 0) sites.push_back({j + 1, -1, double(neg)});
    if (pos > 0) sites.push_back({j + 1, +1, double(pos)});
  }
  const int ns = static_cast<int>(sites.size());
  cubic::cpa_site_count = ns;
  cubic::site_component.assign(static_cast<std::size_t>(ns), 0);
  cubic::site_sign.assign(static_cast<std::size_t>(ns), 0);
  cubic::site_multiplicity.assign(static_cast<std::size_t>(ns), 0.0);
  cubic::site_bond_volume.assign(static_cast<std::size_t>(ns * ns), 0.0);
  cubic::site_energy.assign(static_cast<std::size_t>(ns * ns), 0.0);
  for (int a = 0; a < ns; ++a) {
    cubic::site_component[a] = sites[a].owner;
    cubic::site_sign[a] = sites[a].sign;
    cubic::site_multiplicity[a] = sites[a].mult;
  }
  for (int a = 0; a < ns; ++a) {
    for (int b = 0; b < ns; ++b) {
      // Like signs give +1 and are skipped; opposite signs give -1 and glue gives 0 with any
      // partner, so these bond. Skipped pairs keep bond volume 0, which the solver and
      // association_state read as no bond.
      if (sites[a].sign * sites[b].sign >= 1) continue;
      const TestSpecies& sa = species[sites[a].owner - 1];
      const TestSpecies& sb = species[sites[b].owner - 1];
      cubic::site_bond_volume[a + b * ns] = std::sqrt(sa.beta * sa.b * sb.beta * sb.b);
      // Water with ether gives (2003.25 + 1500) / 2 = 1751.625 K.
      cubic::site_energy[a + b * ns] = 0.5 * (sa.energy + sb.energy);
    }
  }
}

AssocInputs association_state(double T, double V, const std::vector<double>& n) {
  const int nc = cubic::cpa_n_components;
  const int ns = cubic::cpa_site_count;
  AssocInputs r;
  r.nc = nc;
  r.ns = ns;
  r.T = T;
  r.V = V;
  r.n = n;
  const std::size_t s1 = static_cast<std::size_t>(ns), sc = s1 * nc;
  r.n_site.assign(s1, 0.0);
  r.D.assign(s1 * s1, 0.0);
  r.D_T.assign(s1 * s1, 0.0);
  r.hn.assign(nc, 0.0);
  r.hvn.assign(nc, 0.0);
  r.hnn.assign(static_cast<std::size_t>(nc * nc), 0.0);
  r.Xn.assign(sc, 0.0);
  r.Xvn.assign(sc, 0.0);
  r.X_Tn.assign(sc, 0.0);
  r.Xnn.assign(sc * nc, 0.0);

  for (int a = 0; a < ns; ++a) r.n_site[a] = cubic::site_multiplicity[a] * n[cubic::site_component[a] - 1];
  for (int a = 0; a < ns; ++a) {
    for (int b = 0; b < ns; ++b) {
      const double bv = cubic::site_bond_volume[a + b * ns];
      if (!(bv > 0)) continue;
      const double E = cubic::site_energy[a + b * ns];
      const double nn = r.n_site[a] * r.n_site[b] * bv;
      // Unlike K in solve, D carries the amounts of both sites, which makes it symmetric. D_T is
      // its slope at fixed amounts.
      r.D[a + b * ns] = nn * (std::exp(E / T) - 1.0);
      r.D_T[a + b * ns] = -nn * std::exp(E / T) * E / (T * T);
    }
  }

  // Variables: 0 = T, 1 = V, 2 + j = n_j. One hyper-dual solve per pair (u, w).
  auto run = [&](int u, int w) {
    auto seed = [&](int var, double x) {
      // If u equals w, one variable gets both unit parts and ab becomes its pure second
      // derivative: for x * x at x = 3, v = 9, a = b = 6 and ab = 2.
      return HyperDual(x, var == u ? 1.0 : 0.0, var == w ? 1.0 : 0.0, 0.0);
    };
    std::vector<HyperDual> nh(static_cast<std::size_t>(nc));
    for (int j = 0; j < nc; ++j) nh[j] = seed(2 + j, n[j]);
    return solve<HyperDual>(seed(0, T), seed(1, V), nh);
  };

  {
    const Solution<HyperDual> s = run(1, 1);
    r.h = s.h.v;
    // The derivatives of h are stored relative to h, here h_V/h and h_VV/h; hn, hvn and hnn follow
    // the same rule.
    r.h1 = s.h.a / s.h.v;
    r.h2 = s.h.ab / s.h.v;
    for (int a = 0; a < ns; ++a) {
      r.X.push_back(s.X[a].v);
      r.Xv.push_back(s.X[a].a);
      r.Xvv.push_back(s.X[a].ab);
    }
  }
  {
    const Solution<HyperDual> s = run(0, 0);
    for (int a = 0; a < ns; ++a) {
      r.X_T.push_back(s.X[a].a);
      r.X_TT.push_back(s.X[a].ab);
    }
  }
  {
    const Solution<HyperDual> s = run(0, 1);
    for (int a = 0; a < ns; ++a) r.X_TV.push_back(s.X[a].ab);
  }
  for (int i = 0; i < nc; ++i) {
    // V takes the first slot and n_i the second, so b holds the amount derivative and ab the mixed
    // one.
    const Solution<HyperDual> sv = run(1, 2 + i);
    r.hn[i] = sv.h.b / sv.h.v;
    r.hvn[i] = sv.h.ab / sv.h.v;
    for (int a = 0; a < ns; ++a) {
      r.Xn[a + i * ns] = sv.X[a].b;
      r.Xvn[a + i * ns] = sv.X[a].ab;
    }
    const Solution<HyperDual> st = run(0, 2 + i);
    for (int a = 0; a < ns; ++a) r.X_Tn[a + i * ns] = st.X[a].ab;
    // Second derivatives are symmetric, so only j <= i is solved and both places are filled. With
    // ns = nc = 2, a = 1, i = 1, j = 0 goes to entries 3 and 5 of Xnn.
    for (int j = 0; j <= i; ++j) {
      const Solution<HyperDual> sn = run(2 + i, 2 + j);
      r.hnn[i + j * nc] = r.hnn[j + i * nc] = sn.h.ab / sn.h.v;
      for (int a = 0; a < ns; ++a) {
        r.Xnn[a + i * ns + j * sc] = sn.X[a].ab;
        r.Xnn[a + j * ns + i * sc] = sn.X[a].ab;
      }
    }
  }
  return r;
}

}  // namespace valdrin::testing
