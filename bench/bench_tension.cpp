// Benchmarks of the interfacial tension: one CAPILLARY call by each of the
// five path methods for pure n-butane at 350 K and for methane + n-butane
// at 300 K and 40 bar, under PR and PC-SAFT (bulk phases included: the
// bubble point of the pure fluid, the flash of the binary).
//
// Arguments: {model (3 PR, 400 PC-SAFT), component count (1 or 2), method}.
//
// The collocation tension on the same states: CAPILLARY_BETA (general
// scheme, 55 nodes) and, for the binary, ST_COLLOC's two-component scheme.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/valdrin.h"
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

// Arguments: {model, component count, scheme (1 general through
// CAPILLARY_BETA, 2 the two-component scheme through ST_COLLOC)}.
void BM_CollocationTension(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  bench::load_hydrocarbons(model, 2);
  bench::set(501, 1, 2e-20);
  bench::set(501, 2, 2e-19);
  PREPARE_PACKAGE();
  const bool pure = state.range(1) == 1;
  int32_t nc = 2, scheme = static_cast<int32_t>(state.range(2)), ierr = 0, nrec = 0, npts = 55;
  const double T = pure ? 350.0 : 300.0, P = pure ? 0.0 : 40.0;
  const std::vector<double> n = pure ? std::vector<double>{0.0, 1.0} : std::vector<double>{0.5, 0.5};
  const std::vector<double> beta(4, 0.0), c{2e-20, 2e-19};
  std::vector<double> history(12 * 501), zcoord(256), profile(2 * 256), integrand(55), gradients(2 * 55);
  double st = 0.0, st_gm = 0.0;
  const double step_tol = 0.02, length_tol = 0.01;
  for (auto _ : state) {
    if (scheme == 1) {
      CAPILLARY_BETA(&nc, &T, &P, n.data(), beta.data(), &st, &ierr);
    } else {
      double length = 0.5;
      npts = 55;
      ST_COLLOC(&nc, &T, &P, n.data(), c.data(), beta.data(), &length, &scheme, &step_tol, &length_tol, &st, &st_gm,
                history.data(), &npts, zcoord.data(), profile.data(), integrand.data(), gradients.data(), &nrec,
                &ierr);
    }
    benchmark::DoNotOptimize(st);
  }
  if (ierr != 0) state.SkipWithError("collocation tension failed");
  state.counters["st_mN_m"] = st;
  FINISHUP();
}

BENCHMARK(BM_CollocationTension)
    ->Args({3, 1, 1})
    ->Args({3, 2, 1})
    ->Args({3, 2, 2})
    ->Args({400, 1, 1})
    ->Args({400, 2, 1})
    ->Args({400, 2, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
