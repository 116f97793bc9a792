// One whole binary diagram through its export: the P-x-y isotherm of
// methane + n-butane at 300 K (PR and PC-SAFT; a line from pure butane to a
// critical end), the P-x-y isotherm of water + n-hexane at 400 K (CPA; a
// three-phase point and three lines), the T-x-y isobar of water + n-hexane at
// 1 bar (SRK, kij 0.5; a three-phase point with a nearly pure water-rich
// liquid and three lines), the T-x-y isobar of ethanol + water at 1.01325
// bar (CPA, azeotropic) and the T-x-y isobar of propane + n-butane at 10 bar
// (PR, zeotropic). 100 points per line, largest step 0.5.
// Counters: points returned, IRES.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"

namespace {

using namespace valdrin;

constexpr double kR = 8.31446215927544;

struct Species {
  double tc, pc, omega, mass;
  // PC-SAFT: segment number, diameter [A], energy [K].
  double m = 0, sigma = 0, eps = 0;
  // CPA (a0 [bar L2/mol2], b [L/mol], c1, scheme, association energy [bar L/mol], volume).
  double a0 = 0, b = 0, c1 = 0;
  int scheme = 0;
  double assoc_eps = 0, assoc_beta = 0;
};

const Species kMethane{190.56, 45.99, 0.011, 16.04, 1.0000, 3.7039, 150.03};
const Species kButane{425.12, 37.96, 0.200, 58.12, 2.3316, 3.7086, 222.88};
const Species kPropane{369.83, 42.48, 0.152, 44.10, 2.0020, 3.6184, 208.11};
const Species kWater{647.29, 220.64, 0.344, 18.015, 0, 0, 0, 1.2277, 0.014515, 0.67359, 22, 166.55, 0.0692};
const Species kHexane{507.6, 30.25, 0.301, 86.18, 0, 0, 0, 23.681, 0.10789, 0.8313};
// SRK: critical data only.
const Species kWaterSrk{647.3, 220.483, 0.344, 18.015};
const Species kHexaneSrk{507.4, 29.688, 0.296, 86.18};
const Species kEthanol{513.92, 61.48, 0.649, 46.07, 0, 0, 0, 8.6716, 0.0491, 0.7369, 11, 215.32, 0.0080};

// model: 1 CPA, 2 SRK, 3 PR, 100 PC-SAFT.
void load(int model, const Species& a, const Species& b, double kij) {
  frame::finish_up();
  frame::select_model(model);
  frame::resize_components(2);
  const Species* s[2] = {&a, &b};
  for (int i = 1; i <= 2; ++i) {
    const Species& c = *s[i - 1];
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, i, "species", "");
    frame::set_basic_props(i, c.mass, c.tc, c.pc, c.omega);
    if (model == 100) {
      frame::set_saft_params(i, c.m, c.sigma * 1e-8, c.eps);
    } else if (model == 1) {
      const double b0 = c.b * 1e-3;
      frame::set_cubic_params(i, b0, c.a0 * 0.1 / (kR * b0), c.c1);
      frame::set_assoc_params(i, c.scheme, c.assoc_eps * 100.0 / kR, 1000.0 * c.assoc_beta);
    }
  }
  frame::free_param_tables();
  if (kij != 0.0) {
    frame::alloc_kij_entries(1);
    frame::set_kij_entry(1, 1, 2, 0, kij);
  }
  frame::prepare_package();
}

void run(benchmark::State& state, bool isothermal, double fixed) {
  if (frame::setup_ok != 1) {
    state.SkipWithError("package not set up");
    return;
  }
  constexpr int32_t kRoom = 100;
  std::vector<double> arrays(9 * kRoom);
  int32_t n1 = 0, nl = 0, n2 = 0, nscrit = 0, ires = 0, npmax = kRoom;
  double x3 = 0, y3 = 0, w3 = 0, smax = 0.5;
  double* a = arrays.data();
  for (auto _ : state) {
    (isothermal ? ISOTDIAGRAM : ISOPDIAGRAM)(&fixed, &n1, a, a + kRoom, a + 2 * kRoom, &nl, a + 3 * kRoom,
                                             a + 4 * kRoom, a + 5 * kRoom, &n2, a + 6 * kRoom, a + 7 * kRoom,
                                             a + 8 * kRoom, &x3, &y3, &w3, &nscrit, &ires, &smax, &npmax);
    benchmark::DoNotOptimize(a);
  }
  state.counters["points"] = n1 + nl + n2;
  state.counters["IRES"] = ires;
  frame::finish_up();
}

void BM_isotherm_methane_butane(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  load(model, kMethane, kButane, 0.0);
  run(state, true, 300.0);
}
BENCHMARK(BM_isotherm_methane_butane)->Arg(3)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_isotherm_water_hexane_cpa(benchmark::State& state) {
  load(1, kWater, kHexane, 0.03);
  run(state, true, 400.0);
}
BENCHMARK(BM_isotherm_water_hexane_cpa)->Unit(benchmark::kMillisecond);

void BM_isobar_water_hexane_srk(benchmark::State& state) {
  load(2, kWaterSrk, kHexaneSrk, 0.5);
  run(state, false, 1.0);
}
BENCHMARK(BM_isobar_water_hexane_srk)->Unit(benchmark::kMillisecond);

void BM_isobar_ethanol_water_cpa(benchmark::State& state) {
  load(1, kEthanol, kWater, -0.11);
  run(state, false, 1.01325);
}
BENCHMARK(BM_isobar_ethanol_water_cpa)->Unit(benchmark::kMillisecond);

void BM_isobar_propane_butane(benchmark::State& state) {
  load(3, kPropane, kButane, 0.0);
  run(state, false, 10.0);
}
BENCHMARK(BM_isobar_propane_butane)->Unit(benchmark::kMillisecond);

}  // namespace
