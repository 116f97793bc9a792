// Benchmarks of the saturation solvers and the envelope tracer: one bubble
// point and one dew temperature of a gas-liquid mixture of 2, 5 and 10
// components, one bubble point near the critical point, whole phase
// envelopes (dew and bubble side) of a
// 5-component natural gas, the vapour pressure of a pure component near its
// critical point, the general bubble-point solvers and the saturation
// pressure of component 1 alone, and, as the unit of cost, one
// ln phi evaluation of the 2-component liquid.
//
// Arguments: {model (3 PR, 400 PC-SAFT), component count}. Components are
// methane, ethane, propane, n-butane, n-hexane with published critical data
// (and published PC-SAFT parameters; two components are methane
// and n-butane), and beyond five, heavier
// alkane-like pseudo-components with smoothly growing parameters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"
#include "jobs/general_bubble.hpp"

namespace {

using namespace valdrin;

struct Species {
  double tc, pc, omega, mass, m, sigma, eps;
};

constexpr Species kAlkanes[] = {
    {190.56, 45.99, 0.011, 16.04, 1.0000, 3.7039, 150.03}, {305.32, 48.72, 0.099, 30.07, 1.6069, 3.5206, 191.42},
    {369.83, 42.48, 0.152, 44.10, 2.0020, 3.6184, 208.11}, {425.12, 37.96, 0.200, 58.12, 2.3316, 3.7086, 222.88},
    {507.60, 30.25, 0.301, 86.18, 3.0576, 3.7983, 236.77},
};

Species species(int i) {
  if (i < 5) return kAlkanes[i];
  const double k = i - 4;  // pseudo-components heavier than hexane
  return {507.6 + 35.0 * k, 30.25 - 2.2 * k, 0.301 + 0.05 * k, 86.18 + 14.0 * k,
          3.0576 + 0.35 * k, 3.8 + 0.02 * k, 236.77 + 4.0 * k};
}

void load(int model, int nc) {
  frame::finish_up();
  frame::select_model(model);
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    // Two components: methane and n-butane.
    const Species s = species(nc == 2 && i == 2 ? 3 : i - 1);
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, i, "alkane", "");
    frame::set_basic_props(i, s.mass, s.tc, s.pc, s.omega);
    frame::set_saft_params(i, s.m, s.sigma * 1e-8, s.eps);
  }
  frame::free_param_tables();
  frame::prepare_package();
}

// A gas-rich liquid: half methane, the rest spread over the heavier components.
std::vector<double> feed(int nc) {
  std::vector<double> z(static_cast<size_t>(nc), 0.5 / (nc - 1));
  z[0] = 0.5;
  return z;
}

// The bubble pressure at 300 K, or the dew temperature at 20 bar, of that
// feed from the start estimates: the check of the feed at the point (the
// curvature of its phases, the pure trials of its liquid) is part of it.
void saturation_point(benchmark::State& state, bool dew_temperature) {
  const int model = static_cast<int>(state.range(0)), nc = static_cast<int>(state.range(1));
  load(model, nc);
  const std::vector<double> z = feed(nc);
  std::vector<double> lnK(z.size());
  int32_t n = nc, ierr = 0;
  for (auto _ : state) {
    double T = dew_temperature ? 0.0 : 300.0, P = dew_temperature ? 20.0 : 0.0;
    if (dew_temperature)
      DEWPOINTTEMPERATURE(&n, &T, &P, z.data(), &ierr, lnK.data());
    else
      BUBBLEPOINTPRESSURE(&n, &T, &P, z.data(), &ierr, lnK.data());
    benchmark::DoNotOptimize(T);
    benchmark::DoNotOptimize(P);
  }
  if (ierr != 0) state.SkipWithError("no saturation point");
  frame::finish_up();
}

void BM_bubble_point(benchmark::State& state) { saturation_point(state, false); }
BENCHMARK(BM_bubble_point)->ArgsProduct({{3, 400}, {2, 5, 10}})->Unit(benchmark::kMicrosecond);

void BM_dew_temperature(benchmark::State& state) { saturation_point(state, true); }
BENCHMARK(BM_dew_temperature)->ArgsProduct({{3, 400}, {2, 5, 10}})->Unit(benchmark::kMicrosecond);

// One bubble point of methane + n-butane (1:1) at 368 K, a few kelvin below
// the critical point, where it is reached along the bubble curve from a
// point further away.
void BM_near_critical_bubble_point(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  load(model, 2);
  const std::vector<double> z = feed(2);
  std::vector<double> lnK(z.size());
  int32_t n = 2, ierr = 0;
  for (auto _ : state) {
    double T = 368.0, P = 0.0;
    BUBBLEPOINTPRESSURE(&n, &T, &P, z.data(), &ierr, lnK.data());
    benchmark::DoNotOptimize(P);
  }
  if (ierr != 0) state.SkipWithError("no bubble point");
  frame::finish_up();
}
BENCHMARK(BM_near_critical_bubble_point)->Arg(3)->Arg(400)->Unit(benchmark::kMicrosecond);

// Dew and bubble pressure of pure methane at 190.2 K, within 0.2 % of the
// critical temperature (of both models), reached along the vapour-pressure
// curve from a point further away. Arguments: {model, 0 bubble / 1 dew}.
void BM_near_critical_pure_point(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const bool dew = state.range(1) == 1;
  load(model, 1);
  const double z[1] = {1.0};
  double lnK[1] = {0.0};
  int32_t n = 1, ierr = 0;
  for (auto _ : state) {
    double T = 190.2, P = 0.0;
    if (dew)
      DEWPOINTPRESSURE(&n, &T, &P, z, &ierr, lnK);
    else
      BUBBLEPOINTPRESSURE(&n, &T, &P, z, &ierr, lnK);
    benchmark::DoNotOptimize(P);
  }
  if (ierr != 0) state.SkipWithError("no saturation point");
  frame::finish_up();
}
BENCHMARK(BM_near_critical_pure_point)->ArgsProduct({{3, 400}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Wilson's K-values of the components at T and P.
std::vector<double> wilson_k(int nc, double T, double P) {
  std::vector<double> K(static_cast<size_t>(nc));
  for (int i = 0; i < nc; ++i) {
    const Species s = species(nc == 2 && i == 1 ? 3 : i);
    K[static_cast<size_t>(i)] = s.pc / P * std::exp(5.373 * (1.0 + s.omega) * (1.0 - s.tc / T));
  }
  return K;
}

// The general solvers on the feed of BM_bubble_point: the bubble pressure at
// 300 K from 80 % of the answer, and the bubble temperature at that pressure
// from 2 K above (its 31 passes do not carry every mixture much further),
// each with Wilson's vapour. Arguments as BM_bubble_point; the counter
// `evaluations` is the fugacity evaluations of one solve.
void general_bubble(benchmark::State& state, bool temperature) {
  const int model = static_cast<int>(state.range(0)), nc = static_cast<int>(state.range(1));
  load(model, nc);
  const std::vector<double> z = feed(nc);
  std::vector<double> lnK(z.size()), y0(z.size()), y(z.size());
  int32_t n = nc, ierr = 0, status = 0;
  double T_ref = 300.0, P_ref = 0.0;
  BUBBLEPOINTPRESSURE(&n, &T_ref, &P_ref, z.data(), &ierr, lnK.data());
  if (ierr != 0) {
    state.SkipWithError("no bubble point");
    return;
  }
  const double T_start = temperature ? T_ref + 2.0 : T_ref, P_start = temperature ? P_ref : 0.8 * P_ref;
  const std::vector<double> K = wilson_k(nc, T_start, P_start);
  double S = 0.0;
  for (size_t i = 0; i < z.size(); ++i) S += z[i] * K[i];
  for (size_t i = 0; i < z.size(); ++i) y0[i] = z[i] * K[i] / S;
  const int32_t calls_before = frame::eos_fugacity_calls;
  for (auto _ : state) {
    double T = T_start, P = P_start;
    y = y0;
    if (temperature)
      jobs::general_bubble_temperature(nc, T, P, z.data(), 1, y.data(), 1, status);
    else
      jobs::general_bubble_pressure(nc, T, P, z.data(), y.data(), status);
    benchmark::DoNotOptimize(T);
    benchmark::DoNotOptimize(P);
  }
  if (status != 0) state.SkipWithError("the solver failed");
  state.counters["evaluations"] =
      static_cast<double>(frame::eos_fugacity_calls - calls_before) / static_cast<double>(state.iterations());
  frame::finish_up();
}

void BM_general_bubble_pressure(benchmark::State& state) { general_bubble(state, false); }
BENCHMARK(BM_general_bubble_pressure)->ArgsProduct({{3, 400}, {2, 5, 10}})->Unit(benchmark::kMicrosecond);

void BM_general_bubble_temperature(benchmark::State& state) { general_bubble(state, true); }
BENCHMARK(BM_general_bubble_temperature)->ArgsProduct({{3, 400}, {2, 5, 10}})->Unit(benchmark::kMicrosecond);

// The saturation pressure of methane at 150 K from 1 bar.
void BM_pure_vapour_pressure(benchmark::State& state) {
  load(static_cast<int>(state.range(0)), 2);
  int32_t status = 0;
  for (auto _ : state) {
    double P = 1.0;
    jobs::pure_vapour_pressure(150.0, P, status);
    benchmark::DoNotOptimize(P);
  }
  if (status != 0) state.SkipWithError("the solver failed");
  frame::finish_up();
}
BENCHMARK(BM_pure_vapour_pressure)->Arg(3)->Arg(400)->Unit(benchmark::kMicrosecond);

// The unit of cost: ln phi alone of the 2-component liquid feed at 100 bar.
void BM_lnphi_unit(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  load(model, 2);
  const std::vector<double> z = feed(2);
  std::vector<double> lnphi(2), dn(4), dt(2), dp(2), aux(16);
  int32_t root = 0;
  double Z = 0.0;
  for (auto _ : state) {
    frame::eos_fugacity(1, 1, 2, 300.0, 100.0, z.data(), root, Z, lnphi.data(), dn.data(), dt.data(), dp.data(),
                        aux.data());
    benchmark::DoNotOptimize(lnphi.data());
  }
  frame::finish_up();
}
BENCHMARK(BM_lnphi_unit)->Arg(3)->Arg(400)->Unit(benchmark::kMicrosecond);

// One whole envelope of the natural gas 0.82 methane, 0.09 ethane, 0.05
// propane, 0.03 n-butane, 0.01 n-hexane: the side `side` (the beta of the
// trace) from `start` bar.
void trace_natural_gas(benchmark::State& state, double side, double start) {
  const int model = static_cast<int>(state.range(0));
  load(model, 5);
  std::vector<double> z{0.82, 0.09, 0.05, 0.03, 0.01}, T(500), P(500);
  std::vector<int32_t> type(500);
  int32_t nc = 5, n = 0, status = 0;
  for (auto _ : state) {
    double beta = side, p_init = start;
    BOUNDARYTRACE(&nc, &beta, z.data(), &p_init, &n, T.data(), P.data(), type.data(), &status);
    benchmark::DoNotOptimize(T.data());
  }
  if (status != 0) state.SkipWithError("trace did not end normally");
  state.counters["entries"] = n;
  frame::finish_up();
}

// The dew side from 5 bar.
void BM_envelope_natural_gas(benchmark::State& state) { trace_natural_gas(state, 1.0, 5.0); }
BENCHMARK(BM_envelope_natural_gas)->Arg(3)->Arg(400)->Unit(benchmark::kMillisecond);

// The bubble side from 1 bar.
void BM_envelope_natural_gas_bubble(benchmark::State& state) { trace_natural_gas(state, 0.0, 1.0); }
BENCHMARK(BM_envelope_natural_gas_bubble)->Arg(3)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
