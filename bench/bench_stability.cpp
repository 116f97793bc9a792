// TANGENTCHECK on 2-, 5- and 10-component feeds, stable and unstable, under
// PR and PC-SAFT, beside the cost of one ln phi evaluation of the same
// package (the yardstick of the stability test's cost).
//
// Arguments: {model (3 PR, 400 PC-SAFT), component count, feed (0 stable, 1 unstable)}.
// Counters: status of the test, ln phi and derivative evaluations per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "hydrocarbon_packages.hpp"

namespace {

using valdrin::bench::load_hydrocarbons;
using valdrin::bench::set;

// Stable: methane with a little of the others (2 components at 50 bar, more
// at 1 bar); unstable: half methane, half the others, at 50 bar. 300 K.
std::vector<double> feed(int nc, bool unstable) {
  std::vector<double> z(static_cast<size_t>(nc));
  const double light = unstable ? 0.5 : (nc == 2 ? 0.95 : 0.9);
  for (int i = 0; i < nc; ++i) z[static_cast<size_t>(i)] = i == 0 ? light : (1.0 - light) / (nc - 1);
  return z;
}

double pressure(int nc, bool unstable) { return unstable || nc == 2 ? 50.0 : 1.0; }

void BM_tangentcheck(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int32_t nc = static_cast<int32_t>(state.range(1));
  const bool unstable = state.range(2) != 0;
  load_hydrocarbons(model, nc);
  const std::vector<double> z = feed(nc, unstable);
  std::vector<double> trial(static_cast<size_t>(nc));
  const int32_t vf = 0, np = 1;
  const double frac[1] = {1.0}, T = 300.0;
  double P = pressure(nc, unstable), zphase[1] = {0.0}, zy = 0.0, tm = 0.0;
  int32_t status = 0, info = 0;
  const int lnphi0 = valdrin::frame::lnphi_eval_count, deriv0 = valdrin::frame::deriv_eval_count;
  for (auto _ : state) {
    TANGENTCHECK(&vf, &nc, &T, &P, &np, frac, z.data(), zphase, trial.data(), &zy, &tm, &status, &info);
    benchmark::DoNotOptimize(tm);
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["status"] = status;
  state.counters["lnphi_evals"] = (valdrin::frame::lnphi_eval_count - lnphi0) / calls;
  state.counters["deriv_evals"] = (valdrin::frame::deriv_eval_count - deriv0) / calls;
  FINISHUP();
}
BENCHMARK(BM_tangentcheck)
    ->ArgsProduct({{3, 400}, {2, 5, 10}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The stable two-component feed with successive substitution only (stab_level 1):
// what the second-order runs of the default level cost.
void BM_tangentcheck_level1(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  load_hydrocarbons(model, 2);
  set(-12, 0, 1);
  const std::vector<double> z = feed(2, false);
  std::vector<double> trial(2);
  const int32_t vf = 0, np = 1, nc = 2;
  const double frac[1] = {1.0}, T = 300.0;
  double P = 50.0, zphase[1] = {0.0}, zy = 0.0, tm = 0.0;
  int32_t status = 0, info = 0;
  const int lnphi0 = valdrin::frame::lnphi_eval_count;
  for (auto _ : state) {
    TANGENTCHECK(&vf, &nc, &T, &P, &np, frac, z.data(), zphase, trial.data(), &zy, &tm, &status, &info);
    benchmark::DoNotOptimize(tm);
  }
  state.counters["status"] = status;
  state.counters["lnphi_evals"] = (valdrin::frame::lnphi_eval_count - lnphi0) / static_cast<double>(state.iterations());
  FINISHUP();
}
BENCHMARK(BM_tangentcheck_level1)->Arg(3)->Arg(400)->Unit(benchmark::kMicrosecond);

// One ln phi evaluation (no derivatives) of the stable feed: the yardstick.
void BM_lnphi(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int nc = static_cast<int>(state.range(1));
  load_hydrocarbons(model, nc);
  const std::vector<double> z = feed(nc, false);
  std::vector<double> lnphi(static_cast<size_t>(nc)), d(static_cast<size_t>(nc * nc));
  int32_t root = 0;
  double Z = 0.0;
  const double P = pressure(nc, false);
  for (auto _ : state) {
    valdrin::frame::eos_fugacity_lite(0, 0, 0, nc, 300.0, P, z.data(), root, Z, lnphi.data(), d.data());
    benchmark::DoNotOptimize(lnphi.data());
  }
  FINISHUP();
}
BENCHMARK(BM_lnphi)->ArgsProduct({{3, 400}, {2, 5, 10}})->Unit(benchmark::kMicrosecond);

}  // namespace
