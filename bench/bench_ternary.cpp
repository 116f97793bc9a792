// One traced tie-line region of a ternary at fixed T and P, from its binary
// edge to where it ends: water + ethanol + n-hexane (CPA) at 298.15 K and
// 1 bar, closing at a plait point; water + n-hexane + methane (CPA) at
// 298.15 K and 30 bar from the water-methane edge into the three-phase
// triangle; CO2 + propane + n-hexane (PR, kij 0.25) at 230 K and 30 bar,
// closing at a plait point. The start tie line comes from the flash of the
// edge binary, outside the timing. Counters: tie lines, end code.
// Also one trial-phase minimisation and one three-phase solve, and one whole
// ternary diagram through TRIANGLEMAP: water + ethanol + n-hexane with CPA at
// 298.15 K and 1.01325 bar (one liquid-liquid gap from the water-hexane edge
// closing at a plait point), n-hexane + n-heptane + n-octane with PR and
// kij 0.2 for every pair at 300 K and 1 bar (three binary gaps around a
// three-phase triangle), and water + methane + n-butane with CPA at 300 K and
// 50 bar (a three-phase triangle whose region from the methane / n-butane
// edge, 0.00083 wide in the vapour's water, is far narrower than the
// tracer's first step). Counters: regions, tie lines, triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "diagrams/ternary.hpp"
#include "flash/flash.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"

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
const Species kHexane{507.6, 30.25, 0.301, 86.18, 23.681, 0.10789, 0.8313};
const Species kEthanol{513.92, 61.48, 0.649, 46.07, 8.6716, 0.0491, 0.7369, 11, 215.32, 0.0080};
const Species kMethane{190.56, 45.99, 0.011, 16.04, 2.3204, 0.0291, 0.4472};
const Species kCO2{304.13, 73.77, 0.225, 44.01};
const Species kPropane{369.83, 42.48, 0.152, 44.10};
const Species kHeptane{540.2, 27.4, 0.350, 100.2};
const Species kOctane{568.7, 24.9, 0.399, 114.23};

struct Kij {
  int i, j;
  double k;
};

// model: 1 CPA, 3 PR.
void load(int model, const Species* s[3], const Kij* kij, int nkij) {
  frame::finish_up();
  frame::select_model(model);
  frame::resize_components(3);
  for (int i = 1; i <= 3; ++i) {
    const Species& c = *s[i - 1];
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
  frame::alloc_kij_entries(nkij);
  for (int k = 0; k < nkij; ++k) frame::set_kij_entry(k + 1, kij[k].i, kij[k].j, 0, kij[k].k);
  frame::prepare_package();
}

// The split of the equimolar binary without component `absent` (1..3).
bool edge_start(double T, double P, int absent, diagrams::TieLine& tl) {
  double z[3] = {0.5, 0.5, 0.5}, zf[5], beta[5], x[15];
  z[absent - 1] = 0.0;
  int32_t nfas = 0, type[5], iretc = 0;
  flash::flash_entry(3, T, P, z, nfas, type, zf, beta, x, iretc);
  if (iretc != 0 || nfas != 2) return false;
  for (int i = 0; i < 3; ++i) {
    tl.left_point[i] = x[i];
    tl.right_point[i] = x[3 + i];
  }
  return true;
}

void trace(benchmark::State& state, double T, double P, int absent) {
  diagrams::TieLine start;
  if (frame::setup_ok != 1 || !edge_start(T, P, absent, start)) {
    state.SkipWithError("package not set up or no edge split");
    frame::finish_up();
    return;
  }
  int end = -1, count = 0;
  double third[3];
  for (auto _ : state) {
    diagrams::tieline_region_tracer(T, P, start, 0, diagrams::ternary_trace_buffer.data(), end, count, third);
    benchmark::DoNotOptimize(diagrams::ternary_trace_buffer.data());
  }
  state.counters["tielines"] = count;
  state.counters["end"] = end;
  frame::finish_up();
}

void BM_trace_water_ethanol_hexane_plait(benchmark::State& state) {
  const Species* s[3] = {&kWater, &kEthanol, &kHexane};
  const Kij kij[] = {{1, 2, -0.11}, {1, 3, 0.03}};
  load(1, s, kij, 2);
  trace(state, 298.15, 1.0, 2);
}
BENCHMARK(BM_trace_water_ethanol_hexane_plait)->Unit(benchmark::kMillisecond);

void BM_trace_water_hexane_methane_three_phase(benchmark::State& state) {
  const Species* s[3] = {&kWater, &kHexane, &kMethane};
  const Kij kij[] = {{1, 2, 0.03}};
  load(1, s, kij, 1);
  trace(state, 298.15, 30.0, 2);
}
BENCHMARK(BM_trace_water_hexane_methane_three_phase)->Unit(benchmark::kMillisecond);

void BM_trace_co2_propane_hexane_plait(benchmark::State& state) {
  const Species* s[3] = {&kCO2, &kPropane, &kHexane};
  const Kij kij[] = {{1, 3, 0.25}};
  load(3, s, kij, 1);
  trace(state, 230.0, 30.0, 2);
}
BENCHMARK(BM_trace_co2_propane_hexane_plait)->Unit(benchmark::kMillisecond);

// One trial-phase minimisation of a water-rich liquid inside the
// water-hexane gap, from the pure-hexane trial.
void BM_trial_tm_minimise(benchmark::State& state) {
  const Species* s[3] = {&kWater, &kEthanol, &kHexane};
  const Kij kij[] = {{1, 2, -0.11}, {1, 3, 0.03}};
  load(1, s, kij, 2);
  const double T = 298.15, P = 1.0;
  const double x[3] = {0.5, 0.05, 0.45}, pure[3] = {0.0, 0.0, 1.0};
  double d[3], lnphi[3], lnphi_pure[3], dn[9], dT[3], dP[3], aux[16], Z;
  int32_t root = 0, root_pure = 0;
  frame::eos_fugacity(1, 0, 3, T, P, x, root, Z, lnphi, dn, dT, dP, aux);
  frame::eos_fugacity(1, 0, 3, T, P, pure, root_pure, Z, lnphi_pure, dn, dT, dP, aux);
  if (frame::setup_ok != 1 || root == 0 || root_pure == 0) {
    state.SkipWithError("package not set up");
    frame::finish_up();
    return;
  }
  for (int i = 0; i < 3; ++i) d[i] = std::log(x[i]) + lnphi[i];
  int outcome = 0, unstable = 0;
  double tm = 0.0;
  for (auto _ : state) {
    double W[3];
    for (int i = 0; i < 3; ++i) W[i] = std::exp(d[i] - lnphi_pure[i]);
    diagrams::trial_tm_minimise(3, 1, outcome, unstable, T, P, W, d, tm);
    benchmark::DoNotOptimize(tm);
  }
  state.counters["outcome"] = outcome;
  state.counters["unstable"] = unstable;
  frame::finish_up();
}
BENCHMARK(BM_trial_tm_minimise)->Unit(benchmark::kMicrosecond);

// One three-phase solve of water + n-hexane + methane at 298.15 K and
// 30 bar from the flash's phases moved off by about 1 %.
void BM_three_phase_solve(benchmark::State& state) {
  const Species* s[3] = {&kWater, &kHexane, &kMethane};
  const Kij kij[] = {{1, 2, 0.03}};
  load(1, s, kij, 1);
  const double T = 298.15, P = 30.0, z[3] = {0.4, 0.3, 0.3};
  double zf[5], beta[5], x[15];
  int32_t nfas = 0, type[5], iretc = 0;
  if (frame::setup_ok == 1) flash::flash_entry(3, T, P, z, nfas, type, zf, beta, x, iretc);
  if (frame::setup_ok != 1 || iretc != 0 || nfas != 3) {
    state.SkipWithError("no three-phase flash");
    frame::finish_up();
    return;
  }
  int status = -1;
  for (auto _ : state) {
    double p[9];
    for (int k = 0; k < 9; ++k) p[k] = x[k] * (1.0 + 0.01 * (k % 3 + 1));
    diagrams::ternary_three_phase_solve(T, P, p, p + 3, p + 6, status);
    benchmark::DoNotOptimize(p);
  }
  state.counters["status"] = status;
  frame::finish_up();
}
BENCHMARK(BM_three_phase_solve)->Unit(benchmark::kMicrosecond);

// One whole diagram through the export, with the caller's room of the
// export's contract.
void diagram(benchmark::State& state, double T, double P) {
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
  const Species* s[3] = {&kWater, &kEthanol, &kHexane};
  const Kij kij[] = {{1, 2, -0.11}, {1, 3, 0.03}, {2, 3, 0.01}};
  load(1, s, kij, 3);
  diagram(state, 298.15, 1.01325);
}
BENCHMARK(BM_ternary_plait_point_cpa)->Unit(benchmark::kMillisecond);

// CPA water (4C), methane and n-butane (b0, Gamma and c1 of n-butane derived
// from its critical data), no kij: the package of the CPA near-pure tests.
void load_water_methane_butane() {
  struct Row {
    int id;
    double mass, tc, pc, omega, b0, gamma, c1;  // b0 [L/mol], Gamma [K]
  };
  const Row rows[3] = {{1921, 18.015, 647.29, 220.64, 0.3443, 0.014515, 1017.3, 0.67359},
                       {1, 16.043, 190.56, 45.99, 0.0115, 0.029098, 959.03, 0.44718},
                       {4, 58.123, 425.12, 37.96, 0.200, 0.0, 0.0, 0.0}};
  frame::finish_up();
  frame::select_model(1);
  frame::resize_components(3);
  for (int i = 1; i <= 3; ++i) {
    const Row& r = rows[i - 1];
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, r.id, "species", "");
    frame::set_basic_props(i, r.mass, r.tc, r.pc, r.omega);
    frame::set_cubic_params(i, r.b0 * 1e-3, r.gamma, r.c1);
    frame::set_assoc_params(i, i == 1 ? 22 : 0, i == 1 ? 2003.25 : 0.0, i == 1 ? 69.2 : 0.0);
  }
  frame::free_param_tables();
  frame::prepare_package();
}

void BM_ternary_three_phase_pr(benchmark::State& state) {
  const Species* s[3] = {&kHexane, &kHeptane, &kOctane};
  const Kij kij[] = {{1, 2, 0.2}, {1, 3, 0.2}, {2, 3, 0.2}};
  load(3, s, kij, 3);
  diagram(state, 300.0, 1.0);
}
BENCHMARK(BM_ternary_three_phase_pr)->Unit(benchmark::kMillisecond);

void BM_ternary_narrow_region_cpa(benchmark::State& state) {
  load_water_methane_butane();
  diagram(state, 300.0, 50.0);
}
BENCHMARK(BM_ternary_narrow_region_cpa)->Unit(benchmark::kMillisecond);

}  // namespace
