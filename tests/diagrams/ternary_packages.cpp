/*
 * Loads the test mixtures and offers routes to fugacities and phase splits that do not pass
 * through the diagram routines. The evaluations act on whichever package is current, so a load
 * must have returned true before they are used. Each ternary also has a temperature and pressure
 * to go with it, so tests can pick a mixture by its enumerator alone.
 */
#include "ternary_packages.hpp"

#include <algorithm>
#include <cmath>

#include "cubic_fixture.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"

namespace valdrin::testing {

const char* ternary_name(TernarySystem t) {
  switch (t) {
    case TernarySystem::CPA_WATER_ETHANOL_HEXANE: return "CPA_water_ethanol_hexane";
    case TernarySystem::PR_THREE_GAPS: return "PR_three_gaps";
    case TernarySystem::PR_MISCIBLE: return "PR_miscible";
  }
  return "?";
}

bool load_ternary_system(TernarySystem t) {
  reset_library_state();
  return reload_without_reset(t);
}

// Loads over the state left by earlier work, whereas load_ternary_system clears it first.
// Preparation is skipped when the load fails.
bool reload_without_reset(TernarySystem t) {
  bool ok = false;
  switch (t) {
    case TernarySystem::CPA_WATER_ETHANOL_HEXANE: {
      CubicPackage pkg(1, {water_4c(), cpa_species(cpa::ETHANOL_2B), cpa_species(cpa::N_HEXANE)});
      pkg.kij = {{1, 2, -0.11}, {1, 3, 0.03}, {2, 3, 0.01}};
      ok = load_cubic_package(pkg);
      break;
    }
    case TernarySystem::PR_THREE_GAPS: {
      // n-hexane, n-heptane and n-octane (critical constants of the DIPPR
      // compilation) made mutually immiscible by large interaction parameters.
      CubicPackage pkg(3, {n_hexane(), critical_species("n-heptane", 540.2, 27.4, 0.350),
                           critical_species("n-octane", 568.7, 24.9, 0.399)});
      pkg.kij = {{1, 2, 0.2}, {1, 3, 0.2}, {2, 3, 0.2}};
      ok = load_cubic_package(pkg);
      break;
    }
    case TernarySystem::PR_MISCIBLE:
      ok = load_cubic_package(CubicPackage(3, {propane(), n_butane(), n_hexane()}));
      break;
  }
  if (!ok) return false;
  frame::prepare_package();
  return frame::setup_ok == 1;
}

// ln_fugacities and flash pass a fixed count of 3, so they do not fit this two-component package.
bool load_binary() {
  reset_library_state();
  if (!load_cubic_package(CubicPackage(3, {propane(), n_butane()}))) return false;
  frame::prepare_package();
  return frame::setup_ok == 1;
}

double ternary_temperature(TernarySystem t) {
  switch (t) {
    case TernarySystem::CPA_WATER_ETHANOL_HEXANE: return 298.15;
    case TernarySystem::PR_THREE_GAPS: return 300.0;
    case TernarySystem::PR_MISCIBLE: return 300.0;
  }
  return 300.0;
}

double ternary_pressure(TernarySystem t) {
  switch (t) {
    case TernarySystem::CPA_WATER_ETHANOL_HEXANE: return 1.01325;
    case TernarySystem::PR_THREE_GAPS: return 1.0;
    case TernarySystem::PR_MISCIBLE: return 30.0;
  }
  return 1.0;
}

bool ln_fugacities(double T, double P, const Composition& x, Composition& lnf) {
  int32_t root = 0;
  double Z = 0, lnphi[3], dn[9], aux[16];
  frame::eos_fugacity(1, 0, 3, T, P, x.data(), root, Z, lnphi, dn, nullptr, nullptr, aux);
  if (root == 0) return false;
  // ln P is left out because it cancels between phases at one pressure. An absent component gets
  // minus infinity, the limit of ln x at 0.
  for (int i = 0; i < 3; ++i) lnf[i] = x[i] > 0.0 ? std::log(x[i]) + lnphi[i] : -INFINITY;
  return true;
}

double largest_lnf_difference(double T, double P, const Composition& a, const Composition& b) {
  Composition fa{}, fb{};
  if (!ln_fugacities(T, P, a, fa) || !ln_fugacities(T, P, b, fb)) return INFINITY;
  double worst = 0.0;
  // A component counts when either side holds more than 1e-12, so 0.1 against exactly 0 gives
  // infinity. Skipping those absent from both sides avoids subtracting two infinities, which would
  // be NaN.
  for (int i = 0; i < 3; ++i)
    if (a[i] > 1e-12 || b[i] > 1e-12) worst = std::max(worst, std::fabs(fa[i] - fb[i]));
  return worst;
}

FlashResult flash(double T, double P, const Composition& z) {
  FlashResult r;
  int32_t nc = 3, type[5] = {0, 0, 0, 0, 0};
  double x[15];
  ISOSPLIT(&nc, &T, &P, z.data(), &r.nfas, r.beta.data(), x, type, &r.iretc);
  // Phase p starts at x[3 * p], so the second phase begins at x[3]. All five slots are copied
  // whatever nfas says; callers check iretc and nfas before reading them.
  for (int p = 0; p < 5; ++p)
    for (int i = 0; i < 3; ++i) r.x[p][i] = x[i + 3 * p];
  return r;
}

}  // namespace valdrin::testing
