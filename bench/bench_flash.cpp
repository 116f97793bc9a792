// ISOSPLIT from scratch (stability tests included) on 2-, 3- and
// 10-component feeds in one, two and three phases and on nearly pure feeds
// inside their two-phase band, beside the cost of one ln phi evaluation of
// the same package (the yardstick of the flash's cost).
//
// Counters: iretc and nfas of the flash, ln phi and derivative evaluations
// per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "flash/classic/classic_flash.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "hydrocarbon_packages.hpp"

namespace {

using valdrin::bench::load_hydrocarbons;
using valdrin::bench::set;

// Water (CPA 4C), methane and n-decane (SRK parameters from their critical
// data) with kij 0.05 between water and the alkanes.
void load_water_methane_decane() {
  FINISHUP();
  set(0, 0, 1);
  set(10, 0, 3);
  const double R = 0.0831446215927544, RSI = 8.31446261815324;
  const double tc[3] = {647.29, 190.56, 617.7}, pc[3] = {220.64, 45.99, 21.1}, om[3] = {0.344, 0.011, 0.490};
  for (int i = 1; i <= 3; ++i) {
    double b = 0.08664 * R * tc[i - 1] / pc[i - 1];
    double a0 = 0.42748 * R * R * tc[i - 1] * tc[i - 1] / pc[i - 1];
    double c1 = 0.480 + 1.574 * om[i - 1] - 0.176 * om[i - 1] * om[i - 1];
    if (i == 1) {
      b = 0.014515;
      a0 = 1.2277;
      c1 = 0.67359;
    }
    set(16, i, tc[i - 1]);
    set(17, i, pc[i - 1]);
    set(18, i, om[i - 1]);
    set(20, i, 16.0);
    set(30, i, b * 1e3);
    set(31, i, a0 * 0.1 / (RSI * b * 1e-3));
    set(32, i, c1);
  }
  set(61, 1, 22);
  set(62, 1, 166.55 * 100.0 / RSI);
  set(63, 1, 69.2);
  set(100, 0, 2);
  set(101, 1, 1);
  set(102, 1, 2);
  set(103, 1, 0.05);
  set(101, 2, 1);
  set(102, 2, 3);
  set(103, 2, 0.05);
  PREPARE_PACKAGE();
}

// Hydrocarbon feeds at 300 K: 0 one phase (light), 1 two phases.
std::vector<double> hydrocarbon_feed(int nc, int phases) {
  std::vector<double> z(static_cast<size_t>(nc));
  const double light = phases == 1 ? (nc == 2 ? 0.95 : 0.9) : 0.5;
  for (int i = 0; i < nc; ++i) z[static_cast<size_t>(i)] = i == 0 ? light : (1.0 - light) / (nc - 1);
  return z;
}

double hydrocarbon_pressure(int nc, int phases) { return phases == 1 && nc > 2 ? 1.0 : 50.0; }

void run(benchmark::State& state, int32_t nc, double T, double P, const std::vector<double>& z) {
  std::vector<double> beta(5), x(static_cast<size_t>(nc) * 5);
  int32_t type[5], nfas = 0, iretc = 0;
  const int lnphi0 = valdrin::frame::lnphi_eval_count, deriv0 = valdrin::frame::deriv_eval_count;
  for (auto _ : state) {
    ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta.data(), x.data(), type, &iretc);
    benchmark::DoNotOptimize(beta.data());
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["iretc"] = iretc;
  state.counters["nfas"] = nfas;
  state.counters["lnphi_evals"] = (valdrin::frame::lnphi_eval_count - lnphi0) / calls;
  state.counters["deriv_evals"] = (valdrin::frame::deriv_eval_count - deriv0) / calls;
}

// Arguments: {model (3 PR, 400 PC-SAFT), components (2 or 10), phases (1 or
// 2), iopt_alg (4 the default open-structure flash, 7 the fixed-structure flash)}.
void BM_isosplit_hydrocarbons(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int nc = static_cast<int>(state.range(1));
  const int phases = static_cast<int>(state.range(2));
  load_hydrocarbons(model, nc);
  set(-1, 0, static_cast<double>(state.range(3)));
  run(state, nc, 300.0, hydrocarbon_pressure(nc, phases), hydrocarbon_feed(nc, phases));
  FINISHUP();
}
BENCHMARK(BM_isosplit_hydrocarbons)
    ->ArgsProduct({{3, 400}, {2, 10}, {1, 2}, {4, 7}})
    ->Unit(benchmark::kMicrosecond);

// The self-contained two-phase flash (Wilson start) on the same feeds.
// Arguments: {model, components, phases}.
void BM_two_phase_flash(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int nc = static_cast<int>(state.range(1));
  const int phases = static_cast<int>(state.range(2));
  load_hydrocarbons(model, nc);
  const std::vector<double> z = hydrocarbon_feed(nc, phases);
  const double P = hydrocarbon_pressure(nc, phases);
  std::vector<double> x(static_cast<size_t>(nc)), y(static_cast<size_t>(nc));
  double beta = 0.0, zl = 0.0, zv = 0.0;
  int mode = 0, ierr = 0;
  for (auto _ : state) {
    mode = 0;
    valdrin::flash::classic::two_phase_flash(nc, 300.0, P, z.data(), x.data(), y.data(), beta, zl, zv, mode, ierr);
    benchmark::DoNotOptimize(beta);
  }
  state.counters["ierr"] = ierr;
  state.counters["two_phases"] = mode;
  FINISHUP();
}
BENCHMARK(BM_two_phase_flash)->ArgsProduct({{3, 400}, {2, 10}, {1, 2}})->Unit(benchmark::kMicrosecond);

// Water + methane + n-decane (CPA) at 350 K and 50 bar. Arguments: phases
// (1 methane-rich vapour, 2 vapour and aqueous liquid, 3 vapour and two
// liquids), iopt_alg (4 or 7).
void BM_isosplit_water_methane_decane(benchmark::State& state) {
  load_water_methane_decane();
  set(-1, 0, static_cast<double>(state.range(1)));
  const int phases = static_cast<int>(state.range(0));
  const std::vector<double> z = phases == 1   ? std::vector<double>{0.002, 0.996, 0.002}
                                : phases == 2 ? std::vector<double>{0.5, 0.5, 0.0}
                                              : std::vector<double>{0.4, 0.3, 0.3};
  run(state, 3, 350.0, 50.0, z);
  FINISHUP();
}
BENCHMARK(BM_isosplit_water_methane_decane)->ArgsProduct({{1, 2, 3}, {4, 7}})->Unit(benchmark::kMicrosecond);

// Methane, n-butane and n-decane under the model (3 PR, 400 PC-SAFT), no kij.
void load_methane_butane_decane(int model) {
  const valdrin::bench::Sp species[3] = {valdrin::bench::kSpecies[0], valdrin::bench::kSpecies[1],
                                         valdrin::bench::kDecane};
  valdrin::bench::load_species(model, 3, species);
}

// Nearly pure feeds inside their narrow two-phase band, which the flash
// splits into a vapour and a liquid of nearly the feed's composition.
// Argument: 0 PR methane with 1.624e-6 n-butane at 160.4054 K and 16.309
// bar; 1 PR n-butane with 9.707e-4 methane at 419.6016 K and 34.920249 bar;
// 2 PC-SAFT methane with 1.683e-5 n-butane and 9.5e-12 n-decane at
// 183.5395 K and 36.8964 bar; 3 PR n-butane with 1.756e-6 methane at
// 399.303408 K and 24.858364 bar, the smallest instability (tm -2e-6).
void BM_isosplit_near_pure(benchmark::State& state) {
  struct Case {
    int model;
    double T, P;
    std::vector<double> z;
  };
  const Case cases[4] = {{3, 160.4054, 16.309, {0.999998376, 1.624e-6, 0.0}},
                         {3, 419.6016, 34.920249, {9.707e-4, 0.9990293, 0.0}},
                         {400, 183.5395, 36.8964, {0.99998317, 1.683e-5, 9.5e-12}},
                         {3, 399.303408, 24.858364, {1.756e-6, 0.999998244, 0.0}}};
  const Case& c = cases[state.range(0)];
  load_methane_butane_decane(c.model);
  run(state, 3, c.T, c.P, c.z);
  FINISHUP();
}
BENCHMARK(BM_isosplit_near_pure)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One ln phi evaluation (no derivatives) of the two-phase hydrocarbon feed: the yardstick.
void BM_lnphi(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int nc = static_cast<int>(state.range(1));
  load_hydrocarbons(model, nc);
  const std::vector<double> z = hydrocarbon_feed(nc, 2);
  std::vector<double> lnphi(static_cast<size_t>(nc)), d(static_cast<size_t>(nc * nc));
  int32_t root = 0;
  double Z = 0.0;
  for (auto _ : state) {
    valdrin::frame::eos_fugacity_lite(0, 0, 0, nc, 300.0, 50.0, z.data(), root, Z, lnphi.data(), d.data());
    benchmark::DoNotOptimize(lnphi.data());
  }
  FINISHUP();
}
BENCHMARK(BM_lnphi)->ArgsProduct({{3, 400}, {2, 10}})->Unit(benchmark::kMicrosecond);

}  // namespace
