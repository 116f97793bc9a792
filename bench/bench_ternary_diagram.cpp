// One whole ternary diagram through TRIANGLEMAP: water + ethanol + n-hexane
// with CPA at 298.15 K and 1.01325 bar (one liquid-liquid gap from the
// water-hexane edge closing at a plait point), and n-hexane + n-heptane +
// n-octane with PR and kij 0.2 for every pair at 300 K and 1 bar (three
// binary gaps around a three-phase triangle). Counters: regions, tie lines,
// triangles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/valdrin.h"

namespace {

using namespace valdrin;

constexpr double kR = 8.31446215927544;

struct Species {
  double tc, pc, omega, mass;
  // CPA (a0 [bar L2/mol2], b [L/mol], c1, scheme, association energy [bar L/mol], volume).
  double a0 = 0, b = 0, c1 = 0;
  int scheme = 0;
  double assoc_eps = 0, assoc_beta = 0;
};

const Species kWater{647.29, 220.64, 0.344, 18.015, 1.2277, 0.014515, 0.67359, 22, 166.55, 0.0692};
const Species kEthanol{513.92, 61.48, 0.649, 46.07, 8.6716, 0.0491, 0.7369, 11, 215.32, 0.0080};
const Species kHexane{507.6, 30.25, 0.301, 86.18, 23.681, 0.10789, 0.8313};
const Species kHeptane{540.2, 27.4, 0.350, 100.2};
const Species kOctane{568.7, 24.9, 0.399, 114.23};

struct Kij {
  int i, j;
  double k;
};

// model: 1 CPA, 3 PR.
void load(int model, const Species* s, const std::vector<Kij>& kij) {
  frame::finish_up();
  frame::select_model(model);
  frame::resize_components(3);
  for (int i = 1; i <= 3; ++i) {
    const Species& c = s[i - 1];
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, i, "species", "");
    frame::set_basic_props(i, c.mass, c.tc, c.pc, c.omega);
    if (model == 1) {
      const double b0 = c.b * 1e-3;
      frame::set_cubic_params(i, b0, c.a0 * 0.1 / (kR * b0), c.c1);
      frame::set_assoc_params(i, c.scheme, c.assoc_eps * 100.0 / kR, 1000.0 * c.assoc_beta);
    }
  }
  frame::free_param_tables();
  frame::alloc_kij_entries(static_cast<int>(kij.size()));
  for (size_t e = 0; e < kij.size(); ++e)
    frame::set_kij_entry(static_cast<int>(e + 1), kij[e].i, kij[e].j, 0, kij[e].k);
  frame::prepare_package();
}

void run(benchmark::State& state, double T, double P) {
  if (frame::setup_ok != 1) {
    state.SkipWithError("package not set up");
    return;
  }
  std::vector<double> p(90), t(1200);
  int32_t idx[10];
  int32_t nr3 = 0, nrtl = 0;
  for (auto _ : state) {
    TRIANGLEMAP(&T, &P, &nr3, p.data(), p.data() + 30, p.data() + 60, &nrtl, idx, t.data(), t.data() + 600);
    benchmark::DoNotOptimize(p.data());
    benchmark::DoNotOptimize(t.data());
  }
  state.counters["regions"] = nrtl;
  state.counters["tielines"] = nrtl >= 0 ? idx[nrtl] - 1 : -1;
  state.counters["triangles"] = nr3;
  frame::finish_up();
}

void BM_ternary_plait_point_cpa(benchmark::State& state) {
  const Species s[3] = {kWater, kEthanol, kHexane};
  load(1, s, {{1, 2, -0.11}, {1, 3, 0.03}, {2, 3, 0.01}});
  run(state, 298.15, 1.01325);
}
BENCHMARK(BM_ternary_plait_point_cpa)->Unit(benchmark::kMillisecond);

void BM_ternary_three_phase_pr(benchmark::State& state) {
  const Species s[3] = {kHexane, kHeptane, kOctane};
  load(3, s, {{1, 2, 0.2}, {1, 3, 0.2}, {2, 3, 0.2}});
  run(state, 300.0, 1.0);
}
BENCHMARK(BM_ternary_three_phase_pr)->Unit(benchmark::kMillisecond);

}  // namespace
