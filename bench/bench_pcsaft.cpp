// PC-SAFT evaluators: fugacity (liquid root, ln phi with and without the
// composition derivatives) and the Helmholtz energy with all derivatives, for
// 2, 10 and 30 species, without and with association (every third species a
// two-site associating fluid).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "saft/pcsaft_family.hpp"

namespace {

using namespace valdrin;

// Fills the global component tables that the evaluators read, then derives the model's own data
// from them. The state outlives the call, so each caller ends with saft_family_cleanup and
// release_package. Component indices are 1-based.
void setup(int nc, bool assoc) {
  frame::select_model(410);
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    // Clears what an earlier benchmark left in this record.
    frame::component(i) = frame::ComponentRecord{};
    // Runs from 0 to (nc - 1)/nc and never reaches 1. For nc = 10, component 10 has t = 0.9, hence
    // a critical temperature of 190 + 270 = 460.
    const double t = static_cast<double>(i - 1) / nc;
    frame::set_basic_props(i, 0.0, 190.0 + 300.0 * t, 46.0 - 20.0 * t, 0.01 + 0.3 * t);
    // Picks components 1, 4, 7 and so on: one of 2, four of 10, ten of 30.
    if (assoc && i % 3 == 1) {
      frame::set_saft_params(i, 1.0656 + 0.5 * t, (3.0007 + 0.2 * t) * 1e-8, 366.51 - 150.0 * t);
      frame::set_assoc_params(i, 11, 2500.7 + 400.0 * t, 0.034868);
    } else {
      frame::set_saft_params(i, 1.0 + 3.0 * t, (3.70 + 0.1 * t) * 1e-8, 150.0 + 100.0 * t);
      frame::set_assoc_params(i, 0, 0.0, 0.0);
    }
  }
  frame::alloc_kij_entries(1);
  // Couples the first and last components, which are distinct because nc is at least 2 here.
  frame::set_kij_entry(1, 1, nc, 0, 0.02);
  frame::alloc_cross_assoc_entries(0);
  // Kept last, after the parameters and interaction entries are in place.
  saft::saft_family_setup();
}

std::vector<double> amounts(int nc) {
  std::vector<double> n(nc);
  // Unequal amounts from 1.0 to 1.6, repeating after seven species. They are not normalised: two
  // species sum to 2.1.
  for (int i = 0; i < nc; ++i) n[i] = 1.0 + 0.1 * (i % 7);
  return n;
}

void BM_pcsaft_fugacity(benchmark::State& state, int jobtype) {
  const int nc = static_cast<int>(state.range(0));
  const bool assoc = state.range(1) != 0;
  setup(nc, assoc);
  const std::vector<double> n = amounts(nc);
  std::vector<double> lnphi(nc), dlnphidn(nc * nc), dT(nc), dP(nc), aux(16);
  int32_t retroot = 0;
  double Z = 0;
  for (auto _ : state) {
    saft::pcsaft_fugacity(jobtype, 1, 0, nc, 320.0, 50.0, n.data(), retroot, Z, lnphi.data(), dlnphidn.data(),
                          dT.data(), dP.data(), aux.data());
    benchmark::DoNotOptimize(lnphi.data());
  }
  // Lets a reader check the root: a liquid at this pressure has Z well below 1.
  state.counters["Z"] = Z;
  saft::saft_family_cleanup();
  frame::release_package();
}

void BM_pcsaft_helmholtz(benchmark::State& state) {
  const int nc = static_cast<int>(state.range(0));
  const bool assoc = state.range(1) != 0;
  setup(nc, assoc);
  const std::vector<double> n = amounts(nc);
  std::vector<double> FN(nc), FVN(nc), FTN(nc), FNN(nc * nc);
  double F, FV, FT, FVV, FVT, FTT;
  double N = 0;
  for (double x : n) N += x;
  // Scaling by the total keeps the volume per mole at 60 for any species count; two species give V
  // = 126.
  const double V = 60.0 * N;
  for (auto _ : state) {
    saft::pcsaft_helmholtz(3, nc, 320.0, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                           FNN.data());
    benchmark::DoNotOptimize(FNN.data());
  }
  saft::saft_family_cleanup();
  frame::release_package();
}

void sizes(benchmark::internal::Benchmark* b) {
  // Gives six runs, the three sizes without association first. The pair order must match range(0)
  // and range(1) in the benchmarks.
  for (int assoc : {0, 1})
    for (int nc : {2, 10, 30}) b->Args({nc, assoc});
  b->ArgNames({"nc", "assoc"});
}

BENCHMARK_CAPTURE(BM_pcsaft_fugacity, lnphi, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_pcsaft_fugacity, lnphi_dn, 3)->Apply(sizes);
BENCHMARK(BM_pcsaft_helmholtz)->Apply(sizes);

}  // namespace
