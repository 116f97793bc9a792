/*
 * Loads three-component packages, can put a regular-solution model in place of the package's own,
 * and checks tie lines through fugacities, the flash and the tangent plane. The fake model reads
 * its matrix, derivative scale and call limit from file-level variables, so one setting holds for
 * every evaluation until it is changed. The checks work on whichever package and model are
 * current, so loading comes first, then installing the fake model, then limiting its calls.
 */
#include "ternary_fixture.hpp"

#include <algorithm>
#include <cmath>

#include "cubic_fixture.hpp"
#include "flash/flash.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/test_model_hook.hpp"
#include "api/valdrin.h"

namespace valdrin::testing {

// Installing or removing the fake model leaves both counts as they are.
long fake_model_calls = 0;
long fake_model_derivative_calls = 0;

// Preparation runs only after a good load, and success also needs setup_ok to be 1 afterwards.
bool load_ternary(Ternary t) {
  reset_library_state();
  bool ok = false;
  switch (t) {
    case Ternary::CPA_WATER_ETHANOL_HEXANE: {
      CubicPackage pkg(1, {water_4c(), cpa_species(cpa::ETHANOL_2B), cpa_species(cpa::N_HEXANE)});
      pkg.kij = {{1, 2, -0.11}, {1, 3, 0.03}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Ternary::CPA_WATER_HEXANE_METHANE: {
      CubicPackage pkg(1, {water_4c(), cpa_species(cpa::N_HEXANE), methane_cpa()});
      pkg.kij = {{1, 2, 0.03}, {1, 3, 0.0}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Ternary::CPA_WATER_ETHANOL_HEXANE_TWO_EDGES: {
      CubicPackage pkg(1, {water_4c(), cpa_species(cpa::ETHANOL_2B), cpa_species(cpa::N_HEXANE)});
      pkg.kij = {{1, 2, -0.11}, {1, 3, 0.03}, {2, 3, 0.05}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Ternary::PR_CO2_PROPANE_HEXANE: {
      CubicPackage pkg(3, {carbon_dioxide(), propane(), n_hexane()});
      pkg.kij = {{1, 3, 0.25}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Ternary::PR_PROPANE_BUTANE_HEXANE:
      ok = load_cubic_package(CubicPackage(3, {propane(), n_butane(), n_hexane()}));
      break;
  }
  if (!ok) return false;
  frame::prepare_package();
  return frame::setup_ok == 1;
}

namespace {

// Symmetric interaction matrix with a zero diagonal, element (i, k) at i + 3 * k.
std::array<double, 9> regular_a{};
double regular_scale = 1.0;
long regular_calls_left = -1;  // negative: never fails

void regular_solution(int jobtype, int, int nc, double, double, const double* n, int32_t& retroot, double& Z,
                      double* lnphi, double* dlnphidn) {
  // The failure results are written first, so every early return below reports retroot 0 with NaN
  // values.
  retroot = 0;
  Z = NAN;
  for (int i = 0; i < nc; ++i) lnphi[i] = NAN;
  ++fake_model_calls;
  if (jobtype >= 3) ++fake_model_derivative_calls;
  // With a limit of 2, two calls count it down to 0 and the third returns here. Calls refused
  // below for their composition use up the limit too.
  if (regular_calls_left == 0) return;
  if (regular_calls_left > 0) --regular_calls_left;
  if (nc != 3) return;
  // As the dispatch does for a real model: negatives of rounding are zeros.
  double total = 0.0, magnitude = 0.0;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(n[i])) return;
    magnitude += std::fabs(n[i]);
  }
  double m[3];
  for (int i = 0; i < 3; ++i) {
    // The limit scales with the amounts: for {1, 1, -1e-12} it is about -2e-12, so the negative
    // becomes 0, while -3e-12 in its place is refused.
    if (n[i] < -1e-12 * magnitude) return;
    m[i] = std::fmax(n[i], 0.0);
    total += m[i];
  }
  if (!(total > 0.0)) return;
  double x[3], a[3], g = 0.0;
  for (int i = 0; i < 3; ++i) x[i] = m[i] / total;
  for (int i = 0; i < 3; ++i) {
    a[i] = 0.0;
    for (int k = 0; k < 3; ++k) a[i] += regular_a[static_cast<unsigned>(i + 3 * k)] * x[k];
    g += 0.5 * x[i] * a[i];
  }
  retroot = 1;
  Z = 0.01;
  // For A12 = 3 and x = {0.5, 0.5, 0}, a1 is 1.5 and g is 0.75, so ln phi1 is 0.75, which equals
  // A12 * x2 * x2.
  for (int i = 0; i < 3; ++i) lnphi[i] = a[i] - g;
  // n_total d ln gamma_i / d n_j = A_ij - a_i - a_j + 2 g.
  if (jobtype >= 3)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        dlnphidn[i + 3 * j] = regular_scale * (regular_a[static_cast<unsigned>(i + 3 * j)] - a[i] - a[j] + 2.0 * g);
}

// Returns Z as the sign of success and NaN when the dispatch finds no root; ln phi goes out
// through lnphi.
double lnphi_at(double T, double P, const double* x, double* lnphi) {
  int32_t root = 0;
  double Z = 0, dn[9], dT[3], dP[3], aux[16];
  frame::eos_fugacity(1, 0, 3, T, P, x, root, Z, lnphi, dn, dT, dP, aux);
  return root == 0 ? NAN : Z;
}

}  // namespace

void install_regular_solution(double a12, double a13, double a23, double derivative_scale) {
  regular_a = {0.0, a12, a13, a12, 0.0, a23, a13, a23, 0.0};
  regular_scale = derivative_scale;
  // Cancels a limit set earlier, so fail_fake_model_after has to be called after the install.
  regular_calls_left = -1;
  frame::test_fugacity_model = regular_solution;
}

// Zero makes the very next evaluation fail; a negative value lifts the limit.
void fail_fake_model_after(long calls) { regular_calls_left = calls; }

void remove_fake_model() {
  frame::test_fugacity_model = nullptr;
  regular_calls_left = -1;
}

// x = 1/2 solves the equation for any A, so the bracket starts just above it. For A > 2 the
// residual is negative up to the rich root, about 0.929 at A = 3; for A < 2 there is no such root
// and the result ends close to 1/2.
double symmetric_split(double A) {
  // Bisection on the rich branch x in (1/2, 1).
  double lo = 0.5 + 1e-9, hi = 1.0 - 1e-15;
  for (int k = 0; k < 200; ++k) {
    const double x = 0.5 * (lo + hi);
    const double r = std::log(x / (1.0 - x)) - A * (2.0 * x - 1.0);
    (r < 0.0 ? lo : hi) = x;
  }
  return 0.5 * (lo + hi);
}

// Both points share P, so ln P cancels and ln x + ln phi is enough. Two identical points give 0,
// so a small mismatch alone does not prove a split.
double fugacity_mismatch(double T, double P, const double* a, const double* b) {
  double la[3], lb[3];
  if (std::isnan(lnphi_at(T, P, a, la)) || std::isnan(lnphi_at(T, P, b, lb))) return INFINITY;
  double m = 0.0;
  // A mole fraction below 1e-20 is a zero up to the rounding of the solve.
  for (int i = 0; i < 3; ++i)
    if (a[i] > 1e-20 && b[i] > 1e-20)
      m = std::max(m, std::fabs(std::log(a[i]) + la[i] - std::log(b[i]) - lb[i]));
  return m;
}

// Phases are packed three fractions after another, and fractions needs one entry per phase. A
// fraction of -3e-13 is passed as 0, but -1e-9 goes through unchanged.
Tangent tangent_check(double T, double P, const std::vector<double>& fractions, const std::vector<Comp3>& phases) {
  Tangent t;
  int32_t volume_flag = 0, nc = 3, np = static_cast<int32_t>(phases.size()), info = 0;
  std::vector<double> comp, values(phases.size(), 0.0);
  // Negatives of rounding (a component fixed at zero) are zeros.
  for (const Comp3& c : phases)
    for (double v : c) comp.push_back(v < 0.0 && v >= -1e-12 ? 0.0 : v);
  double zy = 0, p = P;
  TANGENTCHECK(&volume_flag, &nc, &T, &p, &np, fractions.data(), comp.data(), values.data(), t.trial.data(), &zy,
               &t.tm, &t.status, &info);
  return t;
}

Split flash_feed(double T, double P, const Comp3& z) {
  Split s;
  int32_t type[5];
  double zf[5], beta[5], x[15];
  flash::flash_entry(3, T, P, z.data(), s.nfas, type, zf, beta, x, s.iretc);
  // On an error x stays empty, so callers must test iretc before indexing phases.
  if (s.iretc != 0) return s;
  for (int k = 0; k < s.nfas; ++k) s.x.push_back({x[3 * k], x[3 * k + 1], x[3 * k + 2]});
  return s;
}

bool edge_tieline(double T, double P, int absent, diagrams::TieLine& tl) {
  Comp3 z{0.5, 0.5, 0.5};
  // Zeroing one of three halves leaves a feed that sums to 1, such as {0.5, 0, 0.5} for absent =
  // 2.
  z[static_cast<unsigned>(absent - 1)] = 0.0;
  const Split s = flash_feed(T, P, z);
  if (s.iretc != 0 || s.nfas != 2) return false;
  // Left and right follow the flash's phase order, not the compositions; tl is untouched when the
  // function returns false.
  for (int i = 0; i < 3; ++i) {
    tl.left_point[i] = s.x[0][static_cast<unsigned>(i)];
    tl.right_point[i] = s.x[1][static_cast<unsigned>(i)];
  }
  return true;
}

bool proper_point(const double* p, double lo) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) {
    // Written as a negated >= so that NaN is refused as well.
    if (!(p[i] >= lo)) return false;
    s += p[i];
  }
  return std::fabs(s - 1.0) < 1e-10;
}

double distance2(const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}

}  // namespace valdrin::testing
