// The four stages of the eCPA permittivity for mixtures of 2 and 5 species
// (water + methanol; water, methanol, ethanol, an ether and methane), at a
// liquid state with the association solved for the site fractions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "cubic/cubic_state.hpp"
#include "cubic/ecpa_permittivity_sites.hpp"
#include "frame/frame_state.hpp"
#include "permittivity/cpa_dielectric_setup.hpp"
#include "permittivity/cpa_permittivity.hpp"

namespace {

using namespace valdrin;

// Pure-component constants, in the order used by the initialisers below. The association energy is
// divided by T directly, so it is in kelvin.
struct Species {
  double dipole, polarizability, b;
  int scheme;  // tens positive, units negative sites
  double energy, beta;
};

const Species WATER{1.855, 1.636, 1.4515e-5, 22, 2003.25, 0.0692};
const Species METHANOL{1.70, 3.66, 3.0978e-5, 11, 2957.78, 0.0161};
const Species ETHANOL{1.69, 5.7, 4.91e-5, 11, 2589.9, 0.008};
// Scheme 1 means no positive and one negative site: this species cannot bond to itself but can
// bond to the positive sites of the others.
const Species ETHER{1.15, 9.6, 1.0e-4, 1, 1500.0, 0.02};
const Species METHANE{0.0, 2.89, 2.91e-5, 0, 0.0, 0.0};

// Everything the stages take, for one state.
struct Inputs {
  // nc counts species and ns site types, where equal sites of one species share a type. Arrays
  // over two indices are column-major with the site, or the first species, running fastest.
  int nc = 0, ns = 0;
  double T = 300.0, V = 0.0;
  std::vector<double> n, n_site, D, D_T, hn, hvn, hnn, X, Xv, Xvv, Xn, Xvn, Xnn, X_T, X_TV, X_TT, X_Tn;
  double h = 0, h1 = 0, h2 = 0;
  // outputs
  double einf = 0, einf_v = 0, einf_vv = 0, eps = 0, eps_v = 0, eps_vv = 0;
  std::vector<double> einf_n, eps_n, einf_vn, einf_nn, eps_vn, eps_nn, eps_tn;
  double eps_t = 0, eps_tv = 0, eps_tt = 0;
};

// Writes the species and site tables into the frame and cubic globals, runs the dielectric setup
// on them, then builds one consistent state in the returned Inputs. The globals stay in use by the
// timed calls and are overwritten by the next make_state, so two states cannot be live at once.
Inputs make_state(const std::vector<Species>& species) {
  Inputs in;
  const int nc = static_cast<int>(species.size());
  in.nc = nc;
  frame::component_records.assign(static_cast<std::size_t>(nc), frame::ComponentRecord{});
  frame::n_components = nc;
  // The list and its separate count are reset together so that they agree.
  frame::cross_hbond_entries.clear();
  frame::n_cross_hbond_entries = 0;
  frame::permittivity_correlation_switch = 0;
  cubic::cpa_n_components = nc;
  cubic::cubic_b.assign(static_cast<std::size_t>(nc), 0.0);
  // owner is a 1-based species number, hence the - 1 wherever it indexes species or amounts.
  struct Site { int owner, sign; double mult; };
  std::vector<Site> sites;
  for (int j = 0; j < nc; ++j) {
    frame::component_records[j].dipole = species[j].dipole;
    frame::component_records[j].polarizability = species[j].polarizability;
    cubic::cubic_b[j] = species[j].b;
    // Splits the two digits: 22 gives two positive and two negative sites, stored as two types of
    // multiplicity 2. The binary has 4 types; the five-species mixture has 7, as the ether adds
    // one and methane none.
    const int pos = (species[j].scheme % 100) / 10, neg = species[j].scheme % 10;
    if (neg > 0) sites.push_back({j + 1, -1, double(neg)});
    if (pos > 0) sites.push_back({j + 1, +1, double(pos)});
  }
  const int ns = static_cast<int>(sites.size());
  in.ns = ns;
  cubic::cpa_site_count = ns;
  cubic::site_component.assign(ns, 0);
  cubic::site_sign.assign(ns, 0);
  cubic::site_multiplicity.assign(ns, 0.0);
  cubic::site_bond_volume.assign(static_cast<std::size_t>(ns * ns), 0.0);
  cubic::site_energy.assign(static_cast<std::size_t>(ns * ns), 0.0);
  for (int a = 0; a < ns; ++a) {
    cubic::site_component[a] = sites[a].owner;
    cubic::site_sign[a] = sites[a].sign;
    cubic::site_multiplicity[a] = sites[a].mult;
    for (int b = 0; b < ns; ++b) {
      // Like signs give a product of 1 and do not bond. Their bond volume stays 0, which the loop
      // over D below uses as its no-bond mark.
      if (sites[a].sign * sites[b].sign >= 1) continue;
      const Species& sa = species[sites[a].owner - 1];
      const Species& sb = species[sites[b].owner - 1];
      // Geometric mean of beta times b, arithmetic mean of the energies. Within one species this
      // returns its own values; water with methanol gets an energy of 0.5 * (2003.25 + 2957.78) =
      // 2480.515.
      cubic::site_bond_volume[a + b * ns] = std::sqrt(sa.beta * sa.b * sb.beta * sb.b);
      cubic::site_energy[a + b * ns] = 0.5 * (sa.energy + sb.energy);
    }
  }
  // Must follow the filling of the component and site tables above.
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());

  // A liquid state: equal amounts, volume 1.2 times the co-volume sum / 0.3.
  in.n.assign(nc, 1.0 / nc);
  double B = 0.0;
  for (int j = 0; j < nc; ++j) B += in.n[j] * species[j].b;
  // The packing B / V is therefore 0.3 for either mixture; water + methanol has B = 2.27465e-5 and
  // V about 7.58e-5.
  in.V = B / 0.3;
  // Equals 1 / (V - 0.475 B), a contact value of 1 / (1 - 0.1425), about 1.166, divided by V.
  in.h = 1.0 / ((1.0 - 0.475 * B / in.V) * in.V);
  // The derivatives of h are stored relative to h: dh/dV is -h^2, so h1 is -h, and the second
  // derivative 2 h^3 becomes 2 h^2. The composition terms further down follow the same convention.
  in.h1 = -in.h;
  in.h2 = 2.0 * in.h * in.h;
  in.n_site.assign(ns, 0.0);
  in.D.assign(static_cast<std::size_t>(ns * ns), 0.0);
  in.D_T.assign(static_cast<std::size_t>(ns * ns), 0.0);
  for (int a = 0; a < ns; ++a) in.n_site[a] = sites[a].mult * in.n[sites[a].owner - 1];
  for (int a = 0; a < ns; ++a) {
    for (int b = 0; b < ns; ++b) {
      const double bv = cubic::site_bond_volume[a + b * ns], E = cubic::site_energy[a + b * ns];
      if (!(bv > 0)) continue;
      // Bond strength weighted with both site amounts but without h, which is applied where D is
      // used. D_T below is its temperature derivative at fixed amounts.
      in.D[a + b * ns] = in.n_site[a] * in.n_site[b] * bv * (std::exp(E / in.T) - 1.0);
      in.D_T[a + b * ns] = -in.n_site[a] * in.n_site[b] * bv * std::exp(E / in.T) * E / (in.T * in.T);
    }
  }
  // Site fractions by damped substitution; the derivative inputs only need
  // plausible sizes for timing.
  in.X.assign(ns, 0.5);
  for (int it = 0; it < 500; ++it) {
    for (int a = 0; a < ns; ++a) {
      double s = 0.0;
      for (int b = 0; b < ns; ++b) s += in.D[a + b * ns] * in.X[b];
      // D already holds the amount of site a, so dividing by n_site[a] leaves the sum over its
      // partners. Averaging old and new values damps the oscillation of plain substitution. A site
      // without partners has s = 0 and tends to 1. The sweep count is fixed, with no convergence
      // test, and lies outside the timed loops.
      in.X[a] = 0.5 * in.X[a] + 0.5 / (1.0 + in.h * s / in.n_site[a]);
    }
  }
  const std::size_t sn = static_cast<std::size_t>(ns * nc);
  in.Xv.assign(ns, 1e3);
  in.Xvv.assign(ns, -1e8);
  in.X_T.assign(ns, 1e-3);
  in.X_TV.assign(ns, 1.0);
  in.X_TT.assign(ns, -1e-5);
  in.Xn.assign(sn, -0.05);
  in.Xvn.assign(sn, 1e3);
  in.X_Tn.assign(sn, 1e-4);
  // One value per site type and species pair: 7 * 5 * 5 = 175 for the larger mixture.
  in.Xnn.assign(sn * nc, 0.01);
  in.hn.assign(nc, 0.0);
  in.hvn.assign(nc, 0.0);
  in.hnn.assign(static_cast<std::size_t>(nc * nc), 0.0);
  for (int i = 0; i < nc; ++i) {
    // Relative first derivative of h by amount i; hvn and hnn are built from it, and hnn is
    // symmetric in i and j.
    const double bi = 0.475 * species[i].b * in.h;
    in.hn[i] = bi;
    in.hvn[i] = -2.0 * bi * in.h;
    for (int j = 0; j < nc; ++j) in.hnn[i + j * nc] = 2.0 * bi * 0.475 * species[j].b * in.h;
  }
  // Result arrays are sized here so that the timed loops do not allocate.
  in.einf_n.assign(nc, 0.0);
  in.eps_n.assign(nc, 0.0);
  in.einf_vn.assign(nc, 0.0);
  in.eps_vn.assign(nc, 0.0);
  in.eps_tn.assign(nc, 0.0);
  in.einf_nn.assign(static_cast<std::size_t>(nc * nc), 0.0);
  in.eps_nn.assign(static_cast<std::size_t>(nc * nc), 0.0);
  return in;
}

std::vector<Species> mixture(int nc) {
  if (nc == 2) return {WATER, METHANOL};
  // Any count other than 2 gets the five-species list, so new sizes need a branch here as well as
  // an Arg below.
  return {WATER, METHANOL, ETHANOL, ETHER, METHANE};
}

void BM_cpa_permittivity(benchmark::State& state) {
  Inputs in = make_state(mixture(static_cast<int>(state.range(0))));
  const permittivity::CpaSites sites = cubic::ecpa_permittivity_sites();
  for (auto _ : state) {
    permittivity::cpa_permittivity(sites, in.T, in.V, in.n.data(), in.n_site.data(), in.D.data(), in.h, in.h1, in.h2,
                                   in.X.data(), in.Xv.data(), in.Xvv.data(), in.einf, in.einf_v, in.einf_vv, in.eps,
                                   in.eps_v, in.eps_vv);
    benchmark::DoNotOptimize(in.eps_vv);
  }
}

// Calls its stage alone, without cpa_permittivity before it, so the time is that of the
// composition derivatives and not of the whole chain.
void BM_cpa_permittivity_dn(benchmark::State& state) {
  Inputs in = make_state(mixture(static_cast<int>(state.range(0))));
  const permittivity::CpaSites sites = cubic::ecpa_permittivity_sites();
  for (auto _ : state) {
    permittivity::cpa_permittivity_dn(sites, in.T, in.V, in.n.data(), in.n_site.data(), in.D.data(), in.h, in.hn.data(),
                                      in.X.data(), in.Xn.data(), 1.8, in.einf_n.data(), in.eps_n.data());
    benchmark::DoNotOptimize(in.eps_n.data());
    // DoNotOptimize above receives just the pointer; the clobber makes the compiler treat the
    // array contents as observed, so the stores must happen.
    benchmark::ClobberMemory();
  }
}

void BM_cpa_permittivity_dndn(benchmark::State& state) {
  Inputs in = make_state(mixture(static_cast<int>(state.range(0))));
  const permittivity::CpaSites sites = cubic::ecpa_permittivity_sites();
  for (auto _ : state) {
    permittivity::cpa_permittivity_dndn(
        sites, in.T, in.V, in.n.data(), in.n_site.data(), in.D.data(), in.h, in.h1, in.hn.data(), in.hvn.data(),
        in.hnn.data(), in.X.data(), in.Xv.data(), in.Xn.data(), in.Xvn.data(), in.Xnn.data(), 1.8, -3e4,
        in.einf_n.data(), in.einf_vn.data(), in.einf_nn.data(), in.eps_n.data(), in.eps_vn.data(), in.eps_nn.data());
    benchmark::DoNotOptimize(in.eps_nn.data());
    benchmark::ClobberMemory();
  }
}

void BM_cpa_permittivity_dt(benchmark::State& state) {
  Inputs in = make_state(mixture(static_cast<int>(state.range(0))));
  // This stage reads einf_n, which make_state leaves at zero and no earlier stage fills here, so
  // it gets a nonzero value before timing.
  for (auto& e : in.einf_n) e = 0.1;
  const permittivity::CpaSites sites = cubic::ecpa_permittivity_sites();
  for (auto _ : state) {
    permittivity::cpa_permittivity_dt(sites, in.T, in.V, in.n.data(), in.n_site.data(), in.D.data(), in.D_T.data(),
                                      in.h, in.h1, in.hn.data(), in.X.data(), in.Xv.data(), in.Xn.data(), in.X_T.data(),
                                      in.X_TV.data(), in.X_Tn.data(), in.X_TT.data(), 1.8, -3e4, in.einf_n.data(),
                                      in.eps_t, in.eps_tv, in.eps_tn.data(), in.eps_tt);
    benchmark::DoNotOptimize(in.eps_tt);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_cpa_permittivity)->Arg(2)->Arg(5);
BENCHMARK(BM_cpa_permittivity_dn)->Arg(2)->Arg(5);
BENCHMARK(BM_cpa_permittivity_dndn)->Arg(2)->Arg(5);
BENCHMARK(BM_cpa_permittivity_dt)->Arg(2)->Arg(5);

}  // namespace
