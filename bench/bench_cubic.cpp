// Benchmarks of the SRK/PR/CPA evaluators: cubic_fugacity at each job type and
// cubic_helmholtz, for 2, 10 and 30 species, with and without association.
//
// Arguments: {species count, association, job type}. Association 0: none;
// 1: the first two species are water (4C) and methanol (2B), 4 sites; 2: half
// of the species associate (water and methanol alternately). Job type 9
// stands for cubic_helmholtz with all derivatives, 8 for cubic_helmholtz at
// order 1. The state is a liquid at 300 K and 50 bar, equal amounts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"

namespace {

using namespace valdrin;

// A CPA package of nc species: hydrocarbon-like species from their critical
// data and associating ones with published CPA parameters (4C water, 2B
// methanol), by the association mode above.
void load(int nc, int assoc) {
  frame::select_model(1);
  frame::resize_components(nc);
  const double R = frame::R_SI;
  for (int i = 1; i <= nc; ++i) {
    frame::component(i) = frame::ComponentRecord{};
    const int k = i - 1;
    int kind = 0;  // 1 water, 2 methanol
    if (assoc == 1 && i <= 2) kind = i;
    if (assoc == 2) kind = (i % 4 == 1) ? 1 : (i % 4 == 2) ? 2 : 0;
    if (kind == 1) {
      frame::set_basic_props(i, 18.0, 647.29, 220.64, 0.344);
      const double b0 = 0.014515e-3;
      frame::set_cubic_params(i, b0, 0.12277 / (R * b0), 0.67359);
      frame::set_assoc_params(i, 22, 16655.0 / R, 69.2);
    } else if (kind == 2) {
      frame::set_basic_props(i, 32.0, 512.64, 80.97, 0.565);
      const double b0 = 0.0309e-3;
      frame::set_cubic_params(i, b0, 0.40531 / (R * b0), 0.4310);
      frame::set_assoc_params(i, 11, 24591.0 / R, 16.1);
    } else {
      frame::set_basic_props(i, 16.0 + 14.0 * k, 190.0 + 12.0 * k, 46.0 - 0.9 * k, 0.01 + 0.02 * k);
    }
  }
  frame::free_param_tables();
  frame::alloc_kij_entries(nc - 1);
  for (int i = 1; i < nc; ++i) {
    const double b = 1e-5;
    frame::set_kij_entry(i, i, i + 1, 0, 0.01 * (i % 3), &b);
  }
  cubic::cubic_setup();
}

void unload() {
  cubic::cubic_cleanup();
  frame::release_package();
}

void BM_cubic(benchmark::State& state) {
  const int nc = static_cast<int>(state.range(0));
  const int assoc = static_cast<int>(state.range(1));
  const int job = static_cast<int>(state.range(2));
  load(nc, assoc);
  std::vector<double> n(static_cast<size_t>(nc), 1.0 / nc), lnphi(n.size()), td(n.size()), pd(n.size()),
      dn(n.size() * n.size()), aux(16), FN(n.size()), FVN(n.size()), FTN(n.size()), FNN(n.size() * n.size());
  const double T = 300.0, P = 50e5;
  int32_t rr = 0;
  double Z = 0.0;
  cubic::cubic_fugacity(1, 1, T, P, n.data(), rr, Z, lnphi.data(), dn.data(), td.data(), pd.data(), aux.data());
  double B = 0.0;
  for (int i = 0; i < nc; ++i) B += cubic::cubic_b[static_cast<size_t>(i)] * n[static_cast<size_t>(i)];
  const double V = Z * frame::R_SI * T / P;  // the liquid root (total amount 1)
  double F, FV, FT, FVV, FVT, FTT;
  for (auto _ : state) {
    if (job >= 8) {
      cubic::cubic_helmholtz(job == 9 ? 3 : 1, T, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(),
                             FTN.data(), FNN.data());
      benchmark::DoNotOptimize(F);
    } else {
      cubic::cubic_fugacity(job, 1, T, P, n.data(), rr, Z, lnphi.data(), dn.data(), td.data(), pd.data(), aux.data());
      benchmark::DoNotOptimize(Z);
      benchmark::DoNotOptimize(lnphi.data());
    }
  }
  state.counters["sites"] = cubic::cpa_site_count;
  unload();
}

void args(benchmark::internal::Benchmark* b) {
  for (int nc : {2, 10, 30})
    for (int assoc : {0, 1, 2})
      for (int job : {0, 1, 2, 3, 4, 5, 8, 9}) b->Args({nc, assoc, job});
}

BENCHMARK(BM_cubic)->Apply(args)->ArgNames({"nc", "assoc", "job"});

// The root of lower Gibbs energy (both roots sought) at job type 3.
void BM_cubic_gibbs_choice(benchmark::State& state) {
  const int nc = static_cast<int>(state.range(0));
  const int assoc = static_cast<int>(state.range(1));
  load(nc, assoc);
  std::vector<double> n(static_cast<size_t>(nc), 1.0 / nc), lnphi(n.size()), td(n.size()), pd(n.size()),
      dn(n.size() * n.size()), aux(16);
  int32_t rr = 0;
  double Z = 0.0;
  for (auto _ : state) {
    cubic::cubic_fugacity(3, 0, 300.0, 50e5, n.data(), rr, Z, lnphi.data(), dn.data(), td.data(), pd.data(),
                          aux.data());
    benchmark::DoNotOptimize(Z);
  }
  unload();
}

BENCHMARK(BM_cubic_gibbs_choice)->ArgsProduct({{2, 10, 30}, {0, 1, 2}})->ArgNames({"nc", "assoc"});

}  // namespace
