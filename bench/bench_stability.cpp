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
#include "frame/valdrin.h"

namespace {

struct Sp {
  double tc, pc, omega, m, sigma, eps;
};

// Critical data; PC-SAFT parameters of Gross and Sadowski (2001).
const Sp kSpecies[10] = {
    {190.56, 45.99, 0.011, 1.0000, 3.7039, 150.03},  // methane
    {425.12, 37.96, 0.200, 2.3316, 3.7086, 222.88},  // n-butane
    {305.32, 48.72, 0.099, 1.6069, 3.5206, 191.42},  // ethane
    {369.83, 42.48, 0.152, 2.0020, 3.6184, 208.11},  // propane
    {469.70, 33.70, 0.252, 2.6896, 3.7729, 231.20},  // n-pentane
    {507.60, 30.25, 0.301, 3.0576, 3.7983, 236.77},  // n-hexane
    {540.20, 27.40, 0.350, 3.4831, 3.8049, 238.40},  // n-heptane
    {568.70, 24.90, 0.399, 3.8176, 3.8373, 242.78},  // n-octane
    {126.20, 33.98, 0.037, 1.2053, 3.3130, 90.96},   // nitrogen
    {304.13, 73.77, 0.225, 2.0729, 2.7852, 169.21},  // carbon dioxide
};

void set(int code, int index, double value) {
  const int32_t n = 1, typ = code, idx = index;
  SETPARAMETER(&n, &typ, &idx, &value);
}

void load(int model, int nc) {
  FINISHUP();
  set(0, 0, model);
  set(10, 0, nc);
  for (int i = 1; i <= nc; ++i) {
    const Sp& s = kSpecies[i - 1];
    set(16, i, s.tc);
    set(17, i, s.pc);
    set(18, i, s.omega);
    set(20, i, 16.0);
    if (model == 400) {
      set(50, i, s.m);
      set(51, i, s.sigma * 1e-8);
      set(52, i, s.eps);
    }
  }
  PREPARE_PACKAGE();
}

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
  load(model, nc);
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
  load(model, 2);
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
  load(model, nc);
  const std::vector<double> z = feed(nc, false);
  std::vector<double> lnphi(static_cast<size_t>(nc)), d(static_cast<size_t>(nc * nc));
  int32_t root = 0;
  double Z = 0.0;
  const double P = pressure(nc, false);
  for (auto _ : state) {
    valdrin::frame::eos_fugacity_lite(0, 0, 0, root, nc, 300.0, P, Z, z.data(), lnphi.data(), d.data());
    benchmark::DoNotOptimize(lnphi.data());
  }
  FINISHUP();
}
BENCHMARK(BM_lnphi)->ArgsProduct({{3, 400}, {2, 5, 10}})->Unit(benchmark::kMicrosecond);

}  // namespace
