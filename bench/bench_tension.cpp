// Benchmarks of the interfacial tension: one CAPILLARY call by each of the
// five path methods for pure n-butane at 350 K and for methane + n-butane
// at 300 K and 40 bar, under PR and PC-SAFT (bulk phases included: the
// bubble point of the pure fluid, the flash of the binary).
//
// Arguments: {model (3 PR, 400 PC-SAFT), component count (1 or 2), method}.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/valdrin.h"
#include "hydrocarbon_packages.hpp"

namespace {

using namespace valdrin;

void BM_Capillary(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int nc_pkg = 2;
  bench::load_hydrocarbons(model, nc_pkg);
  bench::set(501, 1, 2e-20);
  bench::set(501, 2, 2e-19);
  PREPARE_PACKAGE();
  const bool pure = state.range(1) == 1;
  int32_t nc = 2, iopt = static_cast<int32_t>(state.range(2)), npmax = iopt == 10 ? 500 : 200, npcal = 0, ierr = 0;
  const double T = pure ? 350.0 : 300.0;
  // The pure fluid is n-butane alone in the two-component package.
  const std::vector<double> n = pure ? std::vector<double>{0.0, 1.0} : std::vector<double>{0.5, 0.5};
  const double P0 = pure ? 0.0 : 40.0;
  std::vector<double> denpath(3 * static_cast<size_t>(npmax));
  double st = 0.0;
  for (auto _ : state) {
    double P = P0;
    CAPILLARY(&nc, &T, &P, n.data(), &st, &iopt, &npmax, &npcal, denpath.data(), &ierr);
    benchmark::DoNotOptimize(st);
  }
  if (ierr != 0) state.SkipWithError("CAPILLARY failed");
  state.counters["st_mN_m"] = st;
  state.counters["points"] = npcal;
  FINISHUP();
}

void methods(benchmark::internal::Benchmark* b) {
  for (int model : {3, 400})
    for (int nc : {1, 2})
      for (int method : {0, 1, 10, 11, 20}) b->Args({model, nc, method});
}

BENCHMARK(BM_Capillary)->Apply(methods)->Unit(benchmark::kMicrosecond);

}  // namespace
