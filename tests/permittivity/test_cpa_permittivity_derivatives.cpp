// Every derivative of the four eCPA permittivity stages against a central
// finite difference of the stage output it differentiates. At each perturbed
// state the association is solved afresh, so the site fractions and their
// derivatives always belong to the state evaluated.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cubic/cubic_state.hpp"
#include "cubic/ecpa_permittivity_sites.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "permittivity/cpa_dielectric_setup.hpp"
#include "stage_runner.hpp"

namespace valdrin::testing {
namespace {

// Each fluid system runs through one parameterized test that compares analytic derivatives with
// differences of the stage outputs. The fixture first loads species, cross entries and correlation
// coefficients into global state, then builds the dielectric tables that the stages read. For each
// state the test runs the stages once for the analytic values, then four more times per variable
// for a stencil. Second derivatives are differenced from analytic first derivatives, so a wrong
// first derivative can also upset the checks built on it. Volume and amounts are totals, not molar
// values.
struct State {
  double T, V;
  std::vector<double> n;
};

struct SystemCase {
  std::string name;
  std::vector<TestSpecies> species;
  std::vector<frame::CrossHbondEntry> entries;
  bool correlation = false;
  std::vector<State> states;
};

// Species numbers i and j count from 1 in the order of the case's species list, unlike the
// zero-based n_j of the stencils. Fields not set here keep the defaults of the entry type.
frame::CrossHbondEntry hbond_entry(int i, int j, int htij, int htji) {
  frame::CrossHbondEntry e;
  e.i = i;
  e.j = j;
  e.htij = htij;
  e.htji = htji;
  return e;
}

// Amounts often do not add up to 1, so a formula that confuses totals with mole fractions shows
// up. Two moles of water in 2 * 19.5e-6 give the molar volume 19.5e-6, while 0.8 mol in 25e-6 give
// 31.25e-6. The last water state is dilute, with 1e-3 for one mole.
std::vector<SystemCase> system_cases() {
  std::vector<SystemCase> cases;
  cases.push_back({"water",
                   {water()},
                   {},
                   false,
                   {{298.15, 18.07e-6, {1.0}}, {373.15, 2 * 19.5e-6, {2.0}}, {450.0, 25e-6, {0.8}}, {500.0, 1e-3, {1.0}}}});
  cases.push_back({"water_methanol",
                   {water(), methanol()},
                   {},
                   false,
                   {{298.15, 29.4e-6, {0.5, 0.5}}, {330.0, 35e-6, {0.3, 0.7}}, {400.0, 60e-6, {0.9, 0.2}}}});
  // Methanol-ether pairs cancel, water-ether pairs are inner shell only, and a
  // non-polar, non-associating species enters through its polarizability.
  cases.push_back({"four_species_cancel_noshell",
                   {water(), methanol(), ether(), methane()},
                   {hbond_entry(2, 3, frame::CANCEL, -1), hbond_entry(1, 3, frame::NOSHELL, frame::NOSHELL)},
                   false,
                   {{300.0, 90e-6, {0.4, 0.3, 0.2, 0.1}}, {350.0, 150e-6, {0.2, 0.5, 0.6, 0.3}}}});
  // The only case with the switch on, so the only one that reaches the fixture's nonzero c1, c15
  // and c25.
  cases.push_back({"correlation",
                   {water(), methanol(), ether()},
                   {},
                   true,
                   {{298.15, 40e-6, {0.8, 0.1, 0.1}}, {320.0, 60e-6, {0.5, 0.2, 0.35}}}});
  return cases;
}

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

class PermittivityDerivatives : public LibraryTestWithParam<SystemCase> {
 protected:
  // The order matters: the set-up call comes last because it derives its tables from the species
  // and cross entries already in the global state.
  void SetUp() override {
    const SystemCase& c = GetParam();
    install_species(c.species);
    frame::cross_hbond_entries = c.entries;
    frame::n_cross_hbond_entries = static_cast<int32_t>(c.entries.size());
    frame::permittivity_correlation_switch = c.correlation ? 1 : 0;
    frame::permittivity_corr_c0 = 78.45;
    frame::permittivity_corr_c1 = c.correlation ? -13.2 : 0.0;
    frame::permittivity_corr_c15 = c.correlation ? 4.1 : 0.0;
    frame::permittivity_corr_c25 = c.correlation ? -0.6 : 0.0;
    permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  }
  // The frame variables outlive the test, so the switch and the three coefficients go back to zero
  // and a later test in the same program does not inherit the correlation.
  void TearDown() override {
    frame::permittivity_correlation_switch = 0;
    frame::permittivity_corr_c1 = frame::permittivity_corr_c15 = frame::permittivity_corr_c25 = 0.0;
  }
};

// Results at x - 2h, x - h, x + h, x + 2h of one variable (0 = T, 1 = V, 2 + j = n_j).
struct Stencil {
  std::array<StageResults, 4> r;
  double h;
};

// The centre point is left out because its weight in the difference formula is zero. One stencil
// keeps all stage outputs, so a single set of four runs serves every derivative in that variable.
// With four species a state costs 1 + 4 * (2 + 4) = 25 runs.
Stencil stencil(const State& s, int var) {
  static const std::array<double, 4> off = {-2.0, -1.0, 1.0, 2.0};
  const double x = var == 0 ? s.T : var == 1 ? s.V : s.n[var - 2];
  Stencil st;
  st.h = fd_step(x, 1e-4, 1e-300);  // relative: volumes are of order 1e-5 m3
  for (int k = 0; k < 4; ++k) {
    // Starting from a fresh copy keeps the other variables at their base values, which makes this
    // a partial derivative.
    State p = s;
    const double xp = x + off[k] * st.h;
    if (var == 0) p.T = xp; else if (var == 1) p.V = xp; else p.n[var - 2] = xp;
    st.r[k] = run_stages(p.T, p.V, p.n);
  }
  return st;
}

// Five-point central formula, exact for polynomials up to degree four and otherwise with an error
// of order h^4. For f = x^2 at x = 3 with h = 1 the values are 1, 4, 16 and 25, giving (-25 + 128
// - 32 + 1) / 12 = 6.
double diff(const Stencil& st, const std::function<double(const StageResults&)>& f) {
  return (-f(st.r[3]) + 8.0 * f(st.r[2]) - 8.0 * f(st.r[1]) + f(st.r[0])) / (12.0 * st.h);
}

std::string label(const char* prefix, int index) {
  std::string s(prefix);
  s += std::to_string(index);
  return s;
}

// Analytic against numeric, relative to the size of the derivative family.
void check(double analytic, double numeric, double scale, const std::string& what) {
  // The term with scale gives derivatives that are zero or nearly so a tolerance fitted to their
  // units, where a purely relative test would fail on rounding noise.
  expect_derivative(analytic, numeric, 1e-8, 1e-10 * scale, what);
}

TEST_P(PermittivityDerivatives, AgreeWithFiniteDifferences) {
  const SystemCase& c = GetParam();
  const int nc = static_cast<int>(c.species.size());
  for (std::size_t si = 0; si < c.states.size(); ++si) {
    const State& s = c.states[si];
    const std::string at = c.name + " state " + std::to_string(si + 1) + ": ";
    const StageResults b = run_stages(s.T, s.V, s.n);
    // An assertion rather than an expectation: a non-finite or unphysical base value ends this
    // case here, before it can flood the log with failed derivatives.
    ASSERT_TRUE(std::isfinite(b.eps) && b.eps > 1.0) << at << "eps " << b.eps;

    // Volume.
    const Stencil sv = stencil(s, 1);
    // Each further derivative in V divides the scale by V once more. With eps = 80 and V = 2e-5
    // the first derivatives are measured against 4e6 and the second against 2e11.
    const double v_scale = std::max(std::abs(b.eps), std::abs(b.einf)) / s.V;
    check(b.einf_v, diff(sv, [](const StageResults& r) { return r.einf; }), v_scale, at + "d eps_inf/dV");
    check(b.eps_v, diff(sv, [](const StageResults& r) { return r.eps; }), v_scale, at + "d eps/dV");
    check(b.einf_vv, diff(sv, [](const StageResults& r) { return r.einf_v; }), v_scale / s.V, at + "d2 eps_inf/dV2");
    check(b.eps_vv, diff(sv, [](const StageResults& r) { return r.eps_v; }), v_scale / s.V, at + "d2 eps/dV2");

    // Temperature.
    const Stencil st = stencil(s, 0);
    const double t_scale = b.eps / s.T;
    check(b.eps_t, diff(st, [](const StageResults& r) { return r.eps; }), t_scale, at + "d eps/dT");
    check(b.eps_tt, diff(st, [](const StageResults& r) { return r.eps_t; }), t_scale / s.T, at + "d2 eps/dT2");
    // The mixed derivative is reached from both sides, so eps_V and eps_T must agree with each
    // other as well as with eps_tv. The composition loop does the same for its mixed terms.
    check(b.eps_tv, diff(st, [](const StageResults& r) { return r.eps_v; }), v_scale / s.T, at + "d2 eps/dT dV (T of eps_V)");
    check(b.eps_tv, diff(sv, [](const StageResults& r) { return r.eps_t; }), v_scale / s.T, at + "d2 eps/dT dV (V of eps_T)");

    double n_total = 0.0;
    for (double x : s.n) n_total += x;
    const double n_scale = std::max(std::abs(b.eps), std::abs(b.einf)) / n_total;
    for (int j = 0; j < nc; ++j) {
      const std::string nj = label("n", j + 1);
      // The two composition stages give the same first derivatives.
      EXPECT_NEAR(b.einf_n2[j], b.einf_n[j], 1e-13 * n_scale) << at << "eps_inf_n of both stages, " << nj;
      EXPECT_NEAR(b.eps_n2[j], b.eps_n[j], 1e-12 * n_scale) << at << "eps_n of both stages, " << nj;

      const Stencil sn = stencil(s, 2 + j);
      check(b.einf_n[j], diff(sn, [](const StageResults& r) { return r.einf; }), n_scale, at + "d eps_inf/d" + nj);
      check(b.eps_n[j], diff(sn, [](const StageResults& r) { return r.eps; }), n_scale, at + "d eps/d" + nj);
      check(b.einf_vn[j], diff(sn, [](const StageResults& r) { return r.einf_v; }), n_scale / s.V,
            at + "d2 eps_inf/dV d" + nj + " (n of eps_inf_V)");
      check(b.einf_vn[j], diff(sv, [j](const StageResults& r) { return r.einf_n2[j]; }), n_scale / s.V,
            at + "d2 eps_inf/dV d" + nj + " (V of eps_inf_n)");
      check(b.eps_vn[j], diff(sn, [](const StageResults& r) { return r.eps_v; }), n_scale / s.V,
            at + "d2 eps/dV d" + nj + " (n of eps_V)");
      check(b.eps_vn[j], diff(sv, [j](const StageResults& r) { return r.eps_n[j]; }), n_scale / s.V,
            at + "d2 eps/dV d" + nj + " (V of eps_n)");
      check(b.eps_tn[j], diff(st, [j](const StageResults& r) { return r.eps_n[j]; }), n_scale / s.T,
            at + "d2 eps/dT d" + nj + " (T of eps_n)");
      check(b.eps_tn[j], diff(sn, [](const StageResults& r) { return r.eps_t; }), n_scale / s.T,
            at + "d2 eps/dT d" + nj + " (n of eps_T)");
      // The stencil in n_j yields column j of each matrix, stored at i + j * nc. Both loops cover
      // the full range, so an off-diagonal pair is tested with two independent stencils.
      for (int i = 0; i < nc; ++i) {
        const std::string ni = label("n", i + 1);
        check(b.einf_nn[i + j * nc], diff(sn, [i](const StageResults& r) { return r.einf_n[i]; }), n_scale / n_total,
              at + "d2 eps_inf/d" + ni + " d" + nj);
        check(b.eps_nn[i + j * nc], diff(sn, [i](const StageResults& r) { return r.eps_n[i]; }), n_scale / n_total,
              at + "d2 eps/d" + ni + " d" + nj);
        // Exact equality is intended: mirrored elements must hold the same value, not merely agree
        // within rounding.
        EXPECT_EQ(b.eps_nn[i + j * nc], b.eps_nn[j + i * nc]) << at << "eps_nn symmetric";
        EXPECT_EQ(b.einf_nn[i + j * nc], b.einf_nn[j + i * nc]) << at << "eps_inf_nn symmetric";
      }
    }
  }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Systems, PermittivityDerivatives, ::testing::ValuesIn(system_cases()),
                         [](const ::testing::TestParamInfo<SystemCase>& info) { return info.param.name; });

}  // namespace
}  // namespace valdrin::testing
