// ePC-SAFT through FUGACITY: water + NaCl and water + methanol + NaCl + KCl
// (liquid root) at every job type, beside the same call under PC-SAFT for the
// neutral species alone (water; water + methanol).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"

namespace {

using namespace valdrin;

// The critical data come last with defaults of zero, so an ion's initialiser can stop after alpha.
struct Sp {
  double m, sigma, eps;
  int scheme;
  double eab, kab, charge, dipole, alpha;
  double tc = 0, pc = 0, omega = 0;  // the neutral species' critical data (ions carry none)
};

const Sp WATER{1.0656, 3.0007, 366.51, 11, 2500.7, 0.034868, 0, 1.855, 1.636, 647.29, 220.64, 0.3443};
const Sp METHANOL{1.5255, 3.2300, 188.90, 11, 2899.5, 0.035176, 0, 1.70, 3.66, 512.64, 80.97, 0.565};
const Sp NA{1, 2.8232, 230.0, 0, 0, 0, 1, 0, 0.2};
const Sp K{1, 3.3417, 200.0, 0, 0, 0, 1, 0, 0.2};
const Sp CL{1, 2.7560, 170.0, 0, 0, 0, -1, 0, 0.2};

// Each row describes one user component as pairs of 1-based species position and coefficient.
// Neutral species need a row too once there are salts, here a single pair with coefficient 1. With
// no rows the table is not allocated and amounts go by species.
void setup(int model, const std::vector<Sp>& sp, const std::vector<std::vector<std::pair<int, double>>>& rows) {
  frame::finish_up();
  frame::select_model(model);
  const int nc = static_cast<int>(sp.size());
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    const Sp& s = sp[static_cast<size_t>(i - 1)];
    frame::component(i) = frame::ComponentRecord{};
    frame::set_basic_props(i, 0.0, s.tc, s.pc, s.omega);
    // Sigma is listed in angstrom and passed in cm: 3.0007 becomes 3.0007e-8.
    frame::set_saft_params(i, s.m, s.sigma * 1e-8, s.eps);
    frame::set_assoc_params(i, s.scheme, s.eab, s.kab);
    frame::set_polar_props(i, s.dipole, s.alpha);
    frame::component(i).charge = s.charge;
  }
  frame::free_param_tables();
  if (!rows.empty()) {
    frame::alloc_apparent_components(static_cast<int>(rows.size()), 1);
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t k = 0; k < rows[r].size(); ++k) {
        frame::apparent_components[r].index[k] = rows[r][k].first;
        frame::apparent_components[r].coef[k] = rows[r][k].second;
      }
  }
  PREPARE_PACKAGE();
}

void run(benchmark::State& state, const std::vector<double>& n, double T, double P) {
  // nc is the length of the amounts, hence the number of user components: 2 for water + NaCl
  // although three species are loaded.
  const int32_t nc = static_cast<int32_t>(n.size()), jobtype = static_cast<int32_t>(state.range(0)), reqph = 1;
  std::vector<double> lnphi(n.size()), dT(n.size()), dP(n.size()), dn(n.size() * n.size()), aux(16);
  int32_t retroot = 0;
  double Z = 0;
  for (auto _ : state) {
    FUGACITY(&nc, &jobtype, &reqph, &retroot, &T, &P, n.data(), &Z, lnphi.data(), dT.data(), dP.data(), dn.data(),
             aux.data());
    benchmark::DoNotOptimize(lnphi.data());
  }
  // Only the last iteration's root is checked. An error marks the run as failed but does not
  // return, so finish_up() below is still reached.
  if (retroot == 0) state.SkipWithError("no root");
  // The counter is zeroed and one more untimed call made, so that "steps" belongs to a single
  // evaluation and not to the sum over the iterations.
  frame::density_step_count = 0;
  FUGACITY(&nc, &jobtype, &reqph, &retroot, &T, &P, n.data(), &Z, lnphi.data(), dT.data(), dP.data(), dn.data(),
           aux.data());
  state.counters["steps"] = frame::density_step_count;
  state.counters["Z"] = Z;
  frame::finish_up();
}

void BM_epcsaft_water_nacl(benchmark::State& state) {
  setup(600, {WATER, NA, CL}, {{{1, 1.0}}, {{2, 1.0}, {3, 1.0}}});
  run(state, {55.508, 1.0}, 298.15, 1.0);
}

void BM_pcsaft_water(benchmark::State& state) {
  // Same water amount, temperature and pressure as the NaCl case, so the difference in time comes
  // from the ions and the change of model.
  setup(400, {WATER}, {});
  run(state, {55.508}, 298.15, 1.0);
}

void BM_epcsaft_water_methanol_two_salts(benchmark::State& state) {
  // Chloride, species 5, appears in both salt rows: 0.03 NaCl and 0.02 KCl give 0.05 Cl- against
  // 0.03 Na+ and 0.02 K+.
  setup(600, {WATER, METHANOL, NA, K, CL}, {{{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}, {5, 1.0}}, {{4, 1.0}, {5, 1.0}}});
  run(state, {0.7, 0.25, 0.03, 0.02}, 323.15, 2.0);
}

void BM_pcsaft_water_methanol(benchmark::State& state) {
  setup(400, {WATER, METHANOL}, {});
  // The neutral amounts are kept as they were with the salts and sum to 0.95, not 1.
  run(state, {0.7, 0.25}, 323.15, 2.0);
}

}  // namespace

// DenseRange includes both ends, so each benchmark runs seven times, for job types 0 to 6.
BENCHMARK(BM_epcsaft_water_nacl)->DenseRange(0, 6);
BENCHMARK(BM_pcsaft_water)->DenseRange(0, 6);
BENCHMARK(BM_epcsaft_water_methanol_two_salts)->DenseRange(0, 6);
BENCHMARK(BM_pcsaft_water_methanol)->DenseRange(0, 6);
