// Benchmarks of the eCPA evaluators on user components: ecpa_fugacity at each
// job type for aqueous NaCl (water, Na+, Cl-; 2 user components) and for
// water + methanol + NaCl + KCl (5 species, 4 user components), liquid at
// 298.15 K and 1 bar with 1 mol/kg of each salt; ecpa_helmholtz at full order
// (job 9 below) and without ions (package 0: water + methanol under eCPA,
// which evaluates as CPA plus the permittivity at the root).
//
// Arguments: {package, job type}.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"

namespace {

using namespace valdrin;

// The initialisers below fill this by position, so inserting or moving a field shifts every value
// after it. Ions leave the association fields at 0 and carry their charge and sigma instead.
struct Species {
  const char* name;
  int id;
  double tc, pc, omega;  // K, bar
  double b0, gamma, c1;  // m3/mol, K
  int scheme;
  double energy, volume;  // eps/R K, 1000 beta
  double charge, sigma, dipole, polarizability;
};

constexpr double R = 8.31446215927544;
// The third cubic parameter group holds gamma = a0 / (R b0) in kelvin: 0.12277 / (8.31446 x
// 1.4515e-5) is about 1017.3 for water. The association energy is divided by R too, 16655 / R
// being about 2003.1 K. Neutral species pass MISSING_VALUE as sigma, not 0.
const Species kWater = {"water", 1921, 647.29, 220.64, 0.344, 1.4515e-5, 0.12277 / (R * 1.4515e-5), 0.67359, 22,
                        16655.0 / R, 69.2, 0.0, frame::MISSING_VALUE, 1.855, 1.636};
const Species kMethanol = {"methanol", 1181, 512.64, 80.97, 0.565, 3.09e-5, 0.40531 / (R * 3.09e-5), 0.4310, 11,
                           24591.0 / R, 16.1, 0.0, frame::MISSING_VALUE, 1.70, 3.66};
const Species kSodium = {"Na+", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 2.32, 0.0, 0.2};
const Species kPotassium = {"K+", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 2.90, 0.0, 0.2};
const Species kChloride = {"Cl-", 0, 0, 0, 0, 3.3e-5, 0, 0, 0, 0, 0, -1.0, 3.62, 0.0, 0.2};

// Package 0: water, methanol; 1: water + NaCl; 2: water, methanol + NaCl, KCl.
void load(int package) {
  std::vector<Species> sp;
  std::vector<std::vector<std::pair<int, double>>> salts;
  if (package == 0) sp = {kWater, kMethanol};
  if (package == 1) {
    sp = {kWater, kSodium, kChloride};
    // Each pair is a 1-based position in sp and a stoichiometric coefficient, so reordering sp
    // means renumbering the salts and the interaction entries further down.
    salts = {{{2, 1.0}, {3, 1.0}}};
  }
  if (package == 2) {
    sp = {kWater, kMethanol, kSodium, kPotassium, kChloride};
    // Both salts draw on the same chloride, species 5. One mole of each gives 1 Na+, 1 K+ and 2
    // Cl-, which balances the charge.
    salts = {{{3, 1.0}, {5, 1.0}}, {{4, 1.0}, {5, 1.0}}};
  }
  frame::select_model(11);
  const int nc = static_cast<int>(sp.size());
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    const Species& s = sp[static_cast<size_t>(i - 1)];
    // The reset has to come before the setters and the charge assignment, since it would wipe
    // whatever they had written.
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, s.id, s.name, "");
    frame::set_basic_props(i, 0.0, s.tc, s.pc, s.omega);
    frame::set_cubic_params(i, s.b0, s.gamma, s.c1);
    frame::set_assoc_params(i, s.scheme, s.energy, s.volume);
    frame::set_polar_props(i, s.dipole, s.polarizability);
    frame::set_ion_params_cubic(i, s.sigma, frame::MISSING_VALUE, frame::MISSING_VALUE);
    frame::component(i).charge = s.charge;
  }
  frame::free_param_tables();
  if (package == 2) {
    frame::alloc_kij_entries(1);
    frame::set_kij_entry(1, 1, 2, 0, -0.09);
  }
  if (package >= 1) {
    frame::alloc_hvnrtl_entries(2);
    const double alpha = 0.1;
    // The ions sit at different positions in the two salt packages: Na+ is 2 or 3, Cl- is 3 or 5.
    // Package 2 gets no entry for K+ or for methanol with an ion.
    const int na = package == 1 ? 2 : 3, cl = package == 1 ? 3 : 5;
    frame::set_hvnrtl_entry(1, 1, na, -900.0, 400.0, &alpha, &alpha);
    frame::set_hvnrtl_entry(2, 1, cl, -300.0, 200.0, &alpha, &alpha);
  }
  // Only salts get a row; the neutral species precede them in the caller's amounts without one.
  // Package 0 asks for zero rows and the loop below does nothing.
  frame::alloc_apparent_components(static_cast<int>(salts.size()), 0);
  for (size_t r = 0; r < salts.size(); ++r)
    for (size_t k = 0; k < salts[r].size(); ++k) {
      frame::apparent_components[r].index[k] = salts[r][k].first;
      frame::apparent_components[r].coef[k] = salts[r][k].second;
    }
  frame::water_index = frame::find_water_index();
  // Setup comes last, once the species, interaction tables, salt rows and water index are all in
  // place.
  cubic::ecpa_setup();
}

void unload() {
  cubic::ecpa_cleanup();
  frame::release_package();
}

// Amounts go by user component, neutrals first and then salts in row order. 55.5093 mol of water
// is 1 kg (1000 / 18.015), so 1.0 mol of a salt is 1 mol/kg of water.
std::vector<double> amounts(int package) {
  if (package == 0) return {0.8, 0.2};
  if (package == 1) return {55.5093, 1.0};
  return {55.5093, 5.0, 1.0, 1.0};
}

void BM_ecpa(benchmark::State& state) {
  const int package = static_cast<int>(state.range(0));
  const int job = static_cast<int>(state.range(1));
  load(package);
  const std::vector<double> n = amounts(package);
  const size_t nu = n.size();
  // Sizes follow the user components, not the species: package 2 has five species but nu = 4, so
  // dn and FNN hold 16 values.
  std::vector<double> lnphi(nu), td(nu), pd(nu), dn(nu * nu), aux(16), FN(nu), FVN(nu), FTN(nu), FNN(nu * nu);
  const double T = 298.15, P = 1e5;
  int32_t rr = 0;
  double Z = 0.0;
  // This untimed liquid call supplies the Z from which the volume for job 9 is computed.
  cubic::ecpa_fugacity(1, 1, rr, T, P, n.data(), Z, lnphi.data(), td.data(), pd.data(), dn.data(), aux.data());
  double N = 0.0;
  for (double v : n) N += v;
  // N counts a salt once, not as its ions: 56.5093 for package 1, so V is about 1.4008 Z m3. Z
  // must be on that same basis for V to be the liquid volume.
  const double V = Z * N * frame::R_SI * T / P;
  double F, FV, FT, FVV, FVT, FTT;
  for (auto _ : state) {
    if (job == 9) {
      cubic::ecpa_helmholtz(3, T, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                            FNN.data(), aux.data());
      benchmark::DoNotOptimize(F);
    } else {
      cubic::ecpa_fugacity(job, 1, rr, T, P, n.data(), Z, lnphi.data(), td.data(), pd.data(), dn.data(), aux.data());
      benchmark::DoNotOptimize(Z);
      benchmark::DoNotOptimize(lnphi.data());
    }
  }
  state.counters["species"] = cubic::cpa_n_components;
  state.counters["users"] = cubic::ecpa_n_user;
  unload();
}

BENCHMARK(BM_ecpa)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4, 5, 9}})->ArgNames({"pkg", "job"});

// ecpa_activity for ten solutions of NaCl (one reference and ten roots).
void BM_ecpa_activity(benchmark::State& state) {
  load(1);
  std::vector<double> M(10), AW(10), PHI(10), G(10), V(10);
  // Starting from p + 1 gives 0.1 to 1.0 and keeps zero salt out of the list.
  for (int p = 0; p < 10; ++p) M[static_cast<size_t>(p)] = 0.1 * (p + 1);
  for (auto _ : state) {
    cubic::ecpa_activity(10, 1, 298.15, 1e5, M.data(), AW.data(), PHI.data(), G.data(), V.data());
    benchmark::DoNotOptimize(G.data());
  }
  unload();
}

BENCHMARK(BM_ecpa_activity);

}  // namespace
