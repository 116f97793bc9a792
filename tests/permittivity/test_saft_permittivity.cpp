// The SAFT-family permittivity: its set-up rules and the values written back
// into the records, every derivative of the permittivity and of the
// hydrogen-bond statistics against central differences of states whose
// association is solved afresh, the limits of the model, and agreement with
// the eCPA variant when both are given the same association solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "library_state.hpp"
#include "permittivity/cpa_dielectric_setup.hpp"
#include "permittivity/cpa_permittivity.hpp"
#include "permittivity/hbond_statistics.hpp"
#include "permittivity/permittivity_state.hpp"
#include "permittivity/saft_permittivity.hpp"
#include "saft/epcsaft_fixtures.hpp"
#include "saft/permittivity_inputs.hpp"
#include "saft/saft_fixtures.hpp"
#include "saft/saft_state.hpp"
#include "saft/site_fraction_derivatives.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saft::test;
using permittivity::DerivativeSet;

frame::CrossHbondEntry pair_type(int i, int j, int type) {
  frame::CrossHbondEntry e;
  e.i = i;
  e.j = j;
  e.htij = type;
  e.htji = type;
  return e;
}

struct PermittivityCase {
  std::string name;
  ElectrolytePackage pkg;
  double T;
  std::vector<double> n;
  double eta;
};

void PrintTo(const PermittivityCase& c, std::ostream* os) { *os << c.name; }

std::vector<PermittivityCase> permittivity_cases() {
  std::vector<PermittivityCase> cases;
  const std::vector<double> n5 = {0.6, 0.3, 0.05, 0.03, 0.08};
  cases.push_back({"liquid", water_methanol_ions_identity(), 310.0, n5, 0.38});
  cases.push_back({"dilute", water_methanol_ions_identity(), 420.0, n5, 0.04});
  ElectrolytePackage cancel = water_methanol_ions_identity();
  cancel.hbond = {pair_type(1, 2, frame::CANCEL)};
  cases.push_back({"water_methanol_cancel", cancel, 330.0, n5, 0.3});
  ElectrolytePackage noshell = water_methanol_ions_identity();
  noshell.hbond = {pair_type(1, 2, frame::NOSHELL)};
  cases.push_back({"water_methanol_noshell", noshell, 330.0, n5, 0.3});
  ElectrolytePackage planar = water_methanol_ions_identity();
  planar.hbond = {pair_type(1, 2, frame::PLANAR)};
  cases.push_back({"water_methanol_planar", planar, 350.0, {0.2, 0.7, 0.0, 0.01, 0.01}, 0.33});
  // Methanol with its dipole but without sites: a species that acts on the
  // dipole sum through its own amount, not through the site fractions.
  ElectrolytePackage inert = water_methanol_ions_identity();
  inert.species[1].scheme = 0;
  cases.push_back({"methanol_without_sites", inert, 320.0, n5, 0.35});
  return cases;
}

// The association state at (T, V', n) solved afresh, with every site-fraction
// derivative, as the ion terms leave it before they evaluate the permittivity.
void solve_state(double T, double Vs, const std::vector<double>& n) {
  const int nc = static_cast<int>(n.size());
  evaluate_state(T, n, Vs);
  saft::saft_site_fraction_derivatives(3, nc);
  saft::saft_site_fraction_extra_derivatives(3, nc);
}

// Copy of a DerivativeSet (the views point into storage the next call reuses).
struct Values {
  int nc = 0;
  std::vector<double> v;
  double value() const { return v[0]; }
  double dtau() const { return v[1]; }
  double dv() const { return v[2]; }
  double dtaudtau() const { return v[3]; }
  double dtaudv() const { return v[4]; }
  double dvdv() const { return v[5]; }
  double dn(int k) const { return v[static_cast<size_t>(5 + k)]; }
  double dtaudn(int k) const { return v[static_cast<size_t>(5 + nc + k)]; }
  double dvdn(int k) const { return v[static_cast<size_t>(5 + 2 * nc + k)]; }
  double dndn(int k, int l) const { return v[static_cast<size_t>(5 + 3 * nc + k + (l - 1) * nc)]; }
};

Values copy(const DerivativeSet& s) {
  return Values{s.nc, std::vector<double>(s.p, s.p + DerivativeSet::size(s.nc))};
}

using Quantity = std::function<Values(double T, double Vs, const std::vector<double>& n)>;

Values permittivity_at(double T, double Vs, const std::vector<double>& n) {
  solve_state(T, Vs, n);
  return copy(permittivity::saft_permittivity(permittivity::FULL_GATE, saft::permittivity_association(), T, Vs,
                                              static_cast<int>(n.size()), n.data()));
}

// Every analytic derivative of q against central differences in tau, V' and n.
void check_all_derivatives(const Quantity& q, double T, double Vs, const std::vector<double>& n, double rel,
                           double abs, const std::string& what) {
  const int nc = static_cast<int>(n.size());
  const Values a = q(T, Vs, n);
  const double tau = 1.0 / T, ht = fd_step(tau, 1e-3), hv = fd_step(Vs, 1e-3);
  auto in_tau = [&](auto member) {
    return central_difference([&](double t) { return member(q(1.0 / t, Vs, n)); }, tau, ht);
  };
  auto in_v = [&](auto member) { return central_difference([&](double v) { return member(q(T, v, n)); }, Vs, hv); };
  auto in_n = [&](int k, auto member) {
    const double hk = fd_step(n[static_cast<size_t>(k - 1)], 1e-3, 1e-6);
    return central_difference(
        [&](double x) {
          std::vector<double> m = n;
          m[static_cast<size_t>(k - 1)] = x;
          return member(q(T, Vs, m));
        },
        n[static_cast<size_t>(k - 1)], hk);
  };
  expect_derivative(a.dtau(), in_tau([](const Values& s) { return s.value(); }), rel, abs, what + " d/dtau");
  expect_derivative(a.dv(), in_v([](const Values& s) { return s.value(); }), rel, abs, what + " d/dV");
  expect_derivative(a.dtaudtau(), in_tau([](const Values& s) { return s.dtau(); }), rel, abs, what + " d2/dtau2");
  expect_derivative(a.dtaudv(), in_v([](const Values& s) { return s.dtau(); }), rel, abs, what + " d2/dtau dV");
  expect_derivative(a.dvdv(), in_v([](const Values& s) { return s.dv(); }), rel, abs, what + " d2/dV2");
  for (int k = 1; k <= nc; ++k) {
    const std::string kk = " k=" + std::to_string(k);
    expect_derivative(a.dn(k), in_n(k, [](const Values& s) { return s.value(); }), rel, abs, what + " d/dn" + kk);
    expect_derivative(a.dtaudn(k), in_tau([k](const Values& s) { return s.dn(k); }), rel, abs, what + " d2/dtau dn" + kk);
    expect_derivative(a.dvdn(k), in_v([k](const Values& s) { return s.dn(k); }), rel, abs, what + " d2/dV dn" + kk);
    for (int l = 1; l <= nc; ++l) {
      expect_derivative(a.dndn(k, l), in_n(l, [k](const Values& s) { return s.dn(k); }), rel, abs,
                        what + " d2/dn dn" + kk + " l=" + std::to_string(l));
      EXPECT_NEAR(a.dndn(k, l), a.dndn(l, k), 1e-13 * std::abs(a.dndn(k, l)) + 1e-15);
    }
  }
}

class SaftPermittivity : public ::testing::TestWithParam<PermittivityCase> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_TRUE(load_electrolyte_package(600, GetParam().pkg));
    Vs_ = volume_for_eta(GetParam().T, GetParam().n, GetParam().eta);
  }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
  double Vs_ = 0;
};

TEST_P(SaftPermittivity, DerivativesAgainstCentralDifferences) {
  const PermittivityCase& c = GetParam();
  const Values e = permittivity_at(c.T, Vs_, c.n);
  EXPECT_GT(e.value(), 1.0);
  check_all_derivatives(permittivity_at, c.T, Vs_, c.n, 2e-6, 1e-9, "eps");
}

std::string label(const char* what, int index) {
  std::string s(what);
  s += std::to_string(index);
  return s;
}

// The statistics against differences of re-solved site fractions.
TEST_P(SaftPermittivity, HydrogenBondStatisticsAgainstCentralDifferences) {
  const PermittivityCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) {
      auto pij = [i, j, nc](double T, double Vs, const std::vector<double>& n) {
        solve_state(T, Vs, n);
        permittivity::hbond_statistics(permittivity::FULL_GATE, saft::permittivity_association(), nc, n.data());
        return copy(permittivity::hb_pair_fraction(i, j, nc));
      };
      check_all_derivatives(pij, c.T, Vs_, c.n, 2e-6, 1e-10, label("P", i * 10 + j));
    }
    auto shell = [i, nc](double T, double Vs, const std::vector<double>& n) {
      solve_state(T, Vs, n);
      permittivity::hbond_statistics(permittivity::FULL_GATE, saft::permittivity_association(), nc, n.data());
      return copy(permittivity::hb_shell_sum(i, nc));
    };
    check_all_derivatives(shell, c.T, Vs_, c.n, 2e-6, 1e-10, label("theta", i));
    auto cancel = [i, nc](double T, double Vs, const std::vector<double>& n) {
      solve_state(T, Vs, n);
      permittivity::hbond_statistics(permittivity::FULL_GATE, saft::permittivity_association(), nc, n.data());
      return copy(permittivity::hb_cancel_factor(i, nc));
    };
    check_all_derivatives(cancel, c.T, Vs_, c.n, 2e-6, 1e-10, label("N", i));
  }
}

// The density search asks for the value and the V' derivatives alone: that
// evaluation must give the numbers of the full one, and its own second
// derivative must match differences of its first.
TEST_P(SaftPermittivity, VolumeOnlyEvaluationAgreesWithTheFullOne) {
  const PermittivityCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  auto volume_only = [nc](double T, double Vs, const std::vector<double>& n) {
    solve_state(T, Vs, n);
    return copy(permittivity::saft_permittivity_volume(saft::permittivity_association_volume(), T, Vs, nc, n.data()));
  };
  for (const double f : {0.8, 1.0, 1.25}) {
    const double Vs = f * Vs_;
    const Values full = permittivity_at(c.T, Vs, c.n);
    const Values vol = volume_only(c.T, Vs, c.n);
    const std::string at = " at V'=" + std::to_string(Vs);
    EXPECT_NEAR(vol.value(), full.value(), 1e-13 * std::abs(full.value())) << at;
    EXPECT_NEAR(vol.dv(), full.dv(), 1e-12 * std::abs(full.dv()) + 1e-300) << at;
    EXPECT_NEAR(vol.dvdv(), full.dvdv(), 1e-12 * std::abs(full.dvdv()) + 1e-300) << at;
    EXPECT_EQ(permittivity::saft_static_permittivity, vol.value()) << at;
    const double hv = fd_step(Vs, 1e-3);
    expect_derivative(vol.dv(), central_difference([&](double v) { return volume_only(c.T, v, c.n).value(); }, Vs, hv),
                      2e-6, 1e-9, "volume-only d/dV" + at);
    expect_derivative(vol.dvdv(), central_difference([&](double v) { return volume_only(c.T, v, c.n).dv(); }, Vs, hv),
                      2e-6, 1e-9, "volume-only d2/dV2" + at);
  }
}

// The evaluation along V' keeps what it forms from the pair strengths and the
// site amounts between calls: a change of temperature or composition between
// two of its calls, with no other evaluation in between, must reach it.
TEST_P(SaftPermittivity, VolumeOnlyEvaluationFollowsChangesOfTemperatureAndComposition) {
  const PermittivityCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  std::vector<double> more_water = c.n, no_methanol = c.n;
  more_water[0] *= 2.0;
  no_methanol[1] = 0.0;
  const struct {
    double T;
    std::vector<double> n;
  } states[] = {{c.T, c.n}, {c.T + 25.0, c.n}, {c.T, more_water}, {c.T, no_methanol}, {c.T, c.n}};
  std::vector<Values> full;
  for (const auto& st : states) full.push_back(permittivity_at(st.T, Vs_, st.n));
  for (std::size_t k = 0; k < std::size(states); ++k) {
    solve_state(states[k].T, Vs_, states[k].n);
    const Values vol = copy(permittivity::saft_permittivity_volume(saft::permittivity_association_volume(), states[k].T,
                                                                   Vs_, nc, states[k].n.data()));
    const std::string at = " at state " + std::to_string(k);
    EXPECT_NEAR(vol.value(), full[k].value(), 1e-13 * std::abs(full[k].value())) << at;
    EXPECT_NEAR(vol.dv(), full[k].dv(), 1e-12 * std::abs(full[k].dv()) + 1e-300) << at;
    EXPECT_NEAR(vol.dvdv(), full[k].dvdv(), 1e-12 * std::abs(full[k].dvdv()) + 1e-300) << at;
  }
  // The states differ enough for a value kept from an earlier one to show.
  EXPECT_GT(std::abs(full[1].value() - full[0].value()), 1e-6 * full[0].value());
  EXPECT_GT(std::abs(full[3].value() - full[0].value()), 1e-6 * full[0].value());
}

// Composition derivatives without V' derivatives (ln phi alone): the second
// site-fraction derivatives are not formed for it, so the evaluation must not
// read them; its value and d/dn are those of the full evaluation (which forms
// them in other variables when some species act through h alone, so they
// agree to rounding).
TEST_P(SaftPermittivity, CompositionOnlyEvaluationReadsNoVolumeDerivatives) {
  const PermittivityCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  const Values full = permittivity_at(c.T, Vs_, c.n);
  solve_state(c.T, Vs_, c.n);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::fill(saft::saft_site_fractions_dvdv.begin(), saft::saft_site_fractions_dvdv.end(), nan);
  std::fill(saft::saft_site_fractions_dndv.begin(), saft::saft_site_fractions_dndv.end(), nan);
  permittivity::DerivativeGate gate;
  gate.n = true;
  gate.volume = false;
  const Values e =
      copy(permittivity::saft_permittivity(gate, saft::permittivity_association(), c.T, Vs_, nc, c.n.data()));
  EXPECT_EQ(e.value(), full.value());
  for (int k = 1; k <= nc; ++k) EXPECT_NEAR(e.dn(k), full.dn(k), 1e-13 * std::abs(full.dn(k)) + 1e-15) << "k=" << k;
}

// The permittivity reads the association solution through its view alone:
// evaluated from a view of copies of the family's arrays, after the family has
// moved on to another state (and the evaluation has formed what it keeps for
// that state), it gives the numbers of the state the copies were taken at,
// to the bit.
TEST_P(SaftPermittivity, EvaluationReadsTheAssociationSolutionThroughItsViewAlone) {
  const PermittivityCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  const Values full = permittivity_at(c.T, Vs_, c.n);
  const Values vol =
      copy(permittivity::saft_permittivity_volume(saft::permittivity_association_volume(), c.T, Vs_, nc, c.n.data()));
  // The arrays behind the view, copied whole.
  std::vector<std::vector<double>> kept;
  kept.reserve(24);
  auto keep = [&kept](const std::vector<double>& v) { return kept.emplace_back(v).data(); };
  permittivity::SaftAssociation a = saft::permittivity_association();
  a.h_n = keep(saft::saft_assoc_rdf_dn);
  a.h_vn = keep(saft::saft_assoc_rdf_dndv);
  a.h_tn = keep(saft::saft_assoc_rdf_dndb);
  a.h_nn = keep(saft::saft_assoc_rdf_dndn);
  a.strength = keep(saft::saft_site_pair_strength);
  a.strength_t = keep(saft::saft_site_pair_strength_db);
  a.strength_tt = keep(saft::saft_site_pair_strength_dbb);
  a.amounts = keep(saft::saft_site_amounts);
  a.X = keep(saft::saft_site_fractions);
  a.X_v = keep(saft::saft_site_fractions_dv);
  a.X_t = keep(saft::saft_site_fractions_db);
  a.X_vv = keep(saft::saft_site_fractions_dvdv);
  a.X_tt = keep(saft::saft_site_fractions_dbdb);
  a.X_tv = keep(saft::saft_site_fractions_dvdb);
  a.X_n = keep(saft::saft_site_fractions_dn);
  a.X_tn = keep(saft::saft_site_fractions_dndb);
  a.X_vn = keep(saft::saft_site_fractions_dndv);
  a.X_nn = keep(saft::saft_site_fractions_dndn);
  a.reduced_first = keep(saft::saft_site_reduced_first);

  std::vector<double> other = c.n;
  other[0] *= 1.5;
  const Values moved = permittivity_at(c.T + 20.0, 1.1 * Vs_, other);
  ASSERT_GT(std::abs(moved.value() - full.value()), 1e-6 * full.value());

  EXPECT_EQ(copy(permittivity::saft_permittivity(permittivity::FULL_GATE, a, c.T, Vs_, nc, c.n.data())).v, full.v);
  EXPECT_EQ(copy(permittivity::saft_permittivity_volume(a, c.T, Vs_, nc, c.n.data())).v, vol.v);
}

// The second site-fraction derivatives that the permittivity reads in its
// reduced variables come either converted from those in tau, V' and n or
// formed directly in the reduced variables: both routes must give the same
// permittivity with every derivative. With a group of zero amount the direct
// route declines, and the converted one stands.
TEST_P(SaftPermittivity, ReducedSecondDerivativesFormedDirectlyAgreeWithTheConvertedOnes) {
  const PermittivityCase& c = GetParam();
  const int nc = static_cast<int>(c.n.size());
  for (const double f : {0.8, 1.0, 1.25}) {
    const double Vs = f * Vs_;
    const std::string at = " at V'=" + std::to_string(Vs);
    const Values converted = permittivity_at(c.T, Vs, c.n);
    evaluate_state(c.T, c.n, Vs);
    saft::saft_site_fraction_derivatives(3, nc);
    // Every case is one the permittivity evaluates in its reduced variables.
    ASSERT_TRUE(permittivity::saft_permittivity_reduced(permittivity::FULL_GATE, nc, saft::saft_site_count,
                                                        saft::saft_assoc_rdf.h_v))
        << "no reduced variables" << at;
    ASSERT_TRUE(saft::saft_site_fraction_reduced_derivatives(3, nc, permittivity::reduced_position.data())) << at;
    const Values direct = copy(permittivity::saft_permittivity(
        permittivity::FULL_GATE, saft::permittivity_association(), c.T, Vs, nc, c.n.data()));
    ASSERT_EQ(direct.v.size(), converted.v.size());
    for (std::size_t k = 0; k < direct.v.size(); ++k)
      EXPECT_NEAR(direct.v[k], converted.v[k], 1e-10 * std::abs(converted.v[k]) + 1e-14) << "member " << k << at;
  }
  // Water (a species with groups in every case) at zero amount.
  std::vector<double> n = c.n;
  n[0] = 0.0;
  evaluate_state(c.T, n, Vs_);
  saft::saft_site_fraction_derivatives(3, nc);
  EXPECT_FALSE(saft::saft_site_fraction_reduced_derivatives(3, nc, permittivity::reduced_position.data()));
  EXPECT_FALSE(saft::saft_site_seconds_reduced);
  // Modes without composition derivatives, and a failed solve, are declined
  // too, with the flag left clear; the package answers afterwards.
  evaluate_state(c.T, c.n, Vs_);
  saft::saft_site_fraction_derivatives(3, nc);
  for (const int mode : {0, -1}) {
    EXPECT_FALSE(saft::saft_site_fraction_reduced_derivatives(mode, nc, permittivity::reduced_position.data()))
        << "mode " << mode;
    EXPECT_FALSE(saft::saft_site_seconds_reduced) << "mode " << mode;
  }
  const int32_t status = saft::saft_assoc_status;
  saft::saft_assoc_status = -1;
  EXPECT_FALSE(saft::saft_site_fraction_reduced_derivatives(3, nc, permittivity::reduced_position.data()));
  EXPECT_FALSE(saft::saft_site_seconds_reduced);
  saft::saft_assoc_status = status;
  const Values again = permittivity_at(c.T, Vs_, c.n);
  EXPECT_GT(again.value(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Saft, SaftPermittivity, ::testing::ValuesIn(permittivity_cases()),
                         [](const auto& info) { return info.param.name; });

class SaftPermittivityModel : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

// For a pure fluid whose two groups bond only to each other, P_ii is the
// mean bonded fraction; the statistics obey their identities.
TEST_F(SaftPermittivityModel, StatisticsOfPureWater) {
  ElectrolytePackage p;
  p.species = {water()};
  ASSERT_TRUE(load_electrolyte_package(600, p));
  const std::vector<double> n = {1.0};
  const double T = 300.0, Vs = volume_for_eta(T, n, 0.4);
  solve_state(T, Vs, n);
  permittivity::hbond_statistics(permittivity::FULL_GATE, saft::permittivity_association(), 1, n.data());
  const double X1 = saft::saft_site_fractions[0], X2 = saft::saft_site_fractions[1];
  EXPECT_NEAR(permittivity::hb_pair_fraction(1, 1, 1).value(), ((1 - X1) + (1 - X2)) / 2, 1e-12);
  EXPECT_EQ(permittivity::hb_shell_sum(1, 1).value(), permittivity::hb_pair_fraction(1, 1, 1).value());
  EXPECT_EQ(permittivity::hb_cancel_factor(1, 1).value(), 1.0);
  // Set-up: scheme 2B gives Z = 2, a planar network, cos theta -1/2, written back.
  EXPECT_EQ(frame::component(1).hb_type, frame::PLANAR);
  EXPECT_EQ(frame::component(1).hb_coord, 2.0);
  EXPECT_EQ(frame::component(1).cos_theta, -0.5);
  EXPECT_EQ(frame::component(1).hb_dipole, 1.51465832);
}

// Without association the Kirkwood factor is 1 (F = sum n mu^2); a species
// without dipole enters only through eps_inf; eps is the root of the
// Kirkwood-Froehlich equation.
TEST_F(SaftPermittivityModel, NonAssociatingMixtureAndTheKirkwoodFroehlichRoot) {
  ElectrolytePackage p;
  ElectrolyteSpecies polar = methanol();
  polar.scheme = 0;
  ElectrolyteSpecies apolar = methanol();
  apolar.scheme = 0;
  apolar.dipole = 0.0;
  p.species = {polar, apolar};
  ASSERT_TRUE(load_electrolyte_package(600, p));
  const std::vector<double> n = {0.7, 0.3};
  const double T = 320.0, Vs = 0.9;
  const Values e = permittivity_at(T, Vs, n);
  const double a1 = permittivity::dielectric_polarizability[0], a2 = permittivity::dielectric_polarizability[1];
  const double S = a1 * n[0] + a2 * n[1];
  const double einf = (Vs + 2 * S) / (Vs - S);
  EXPECT_NEAR(permittivity::saft_squared_refractive_index, einf, 1e-14 * einf);
  const double G = 54812.24440845402 / (T * 83.14462159275439 * Vs);
  const double HF = G * std::pow((einf + 2) / 3, 2) * n[0] * 1.70 * 1.70;
  EXPECT_NEAR((e.value() - einf) * (2 * e.value() + einf) / e.value(), HF, 1e-12 * HF);
  EXPECT_EQ(permittivity::saft_static_permittivity, e.value());
  EXPECT_EQ(frame::component(1).hb_type, frame::NOSHELL);
  EXPECT_EQ(frame::component(1).cos_gamma, 1.0);
}

TEST_F(SaftPermittivityModel, SwitchOffAndTheLimitsOfTheModel) {
  ASSERT_TRUE(load_electrolyte_package(600, water_methanol_ions_identity()));
  const std::vector<double> n = {0.6, 0.3, 0.05, 0.03, 0.08};
  const double T = 310.0, Vs = volume_for_eta(T, n, 0.3);
  solve_state(T, Vs, n);
  double eps = 9, et = 9, ev = 9, ett = 9, etv = 9, evv = 9;
  std::vector<double> en(5, 9), etn(5, 9), evn(5, 9), enn(25, 9);
  permittivity::saft_permittivity_switch = 0;
  permittivity::permittivity_if_enabled(saft::permittivity_association(), 0, 0, T, Vs, 5, n.data(), eps, et, ev,
                                        en.data(), ett, etv, etn.data(), evv, evn.data(), enn.data());
  EXPECT_EQ(eps, 0.0);
  EXPECT_EQ(et, 9.0);
  EXPECT_EQ(en[2], 9.0);
  permittivity::saft_permittivity_switch = 1;
  permittivity::permittivity_if_enabled(saft::permittivity_association(), 0, 0, T, Vs, 5, n.data(), eps, et, ev,
                                        en.data(), ett, etv, etn.data(), evv, evn.data(), enn.data());
  EXPECT_GT(eps, 20.0);
  double w_eps = 0, w_inf = 0;
  permittivity::permittivity_wrapper(saft::permittivity_association(), 5, T, Vs, n.data(), w_eps, w_inf);
  EXPECT_EQ(w_eps, eps);
  EXPECT_EQ(w_inf, permittivity::saft_squared_refractive_index);
  // At or below the Clausius-Mossotti volume the model has no value.
  double S = 0;
  for (int i = 0; i < 5; ++i) S += permittivity::dielectric_polarizability[static_cast<size_t>(i)] * n[static_cast<size_t>(i)];
  const DerivativeSet bad = permittivity::saft_permittivity(permittivity::FULL_GATE, saft::permittivity_association(),
                                                            T, 0.9 * S, 5, n.data());
  EXPECT_TRUE(std::isnan(bad.value()));
  EXPECT_TRUE(std::isnan(bad.dndn(1, 1)));
}

// Inputs outside the model or of the wrong size, through each kind of
// evaluation (the density search's, ln phi alone, every derivative): each
// ends in a NaN permittivity, nothing is written past the caller's arrays,
// and the next proper evaluation gives the numbers of one made before.
TEST_F(SaftPermittivityModel, BadInputGivesNaNAndLeavesThePackageAnswering) {
  ASSERT_TRUE(load_electrolyte_package(600, water_methanol_ions_identity()));
  const std::vector<double> n = {0.6, 0.3, 0.05, 0.03, 0.08};
  const double T = 315.0, Vs = volume_for_eta(T, n, 0.36);
  double S = 0;
  for (int i = 0; i < 5; ++i) S += permittivity::dielectric_polarizability[static_cast<size_t>(i)] * n[static_cast<size_t>(i)];
  permittivity::DerivativeGate volume_only, ln_phi;
  ln_phi.n = true;
  ln_phi.volume = false;
  const std::vector<std::pair<const char*, permittivity::DerivativeGate>> gates = {
      {"volume only", volume_only}, {"ln phi", ln_phi}, {"every derivative", permittivity::FULL_GATE}};
  const Values fresh = permittivity_at(T, Vs, n);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> with_nan = n;
  with_nan[1] = nan;
  const std::vector<double> six = {0.6, 0.3, 0.05, 0.03, 0.08, 0.1};
  struct Case {
    const char* what;
    double T, Vs;
    int nc;
    const std::vector<double>* amounts;
  };
  const std::vector<Case> cases = {
      {"V' NaN", T, nan, 5, &n},           {"V' zero", T, 0.0, 5, &n},
      {"V' negative", T, -Vs, 5, &n},      {"V' at the pole", T, S, 5, &n},
      {"amount NaN", T, Vs, 5, &with_nan}, {"T NaN", nan, Vs, 5, &n},
      {"no species", T, Vs, 0, &n},        {"fewer species", T, Vs, 3, &n},
      {"more species than set up", T, Vs, 6, &six}};
  for (const auto& [gate_name, gate] : gates)
    for (const Case& c : cases) {
      solve_state(T, Vs, n);
      const DerivativeSet e =
          permittivity::saft_permittivity(gate, saft::permittivity_association(), c.T, c.Vs, c.nc, c.amounts->data());
      const std::string at = std::string(c.what) + ", " + gate_name;
      EXPECT_TRUE(std::isnan(e.value())) << at;
      EXPECT_TRUE(std::isnan(e.dv())) << at;
      EXPECT_TRUE(std::isnan(permittivity::saft_static_permittivity)) << at;
    }
  // The caller's arrays of all ten outputs: NaN for its count, nothing past them.
  for (const Case& c : cases) {
    solve_state(T, Vs, n);
    const size_t m = static_cast<size_t>(std::max(c.nc, 0)), guard = 4;
    double eps = 0, ev = 0, et = 0, evv = 0, etv = 0, ett = 0;
    std::vector<double> en(m + guard, 7.0), evn(m + guard, 7.0), etn(m + guard, 7.0), enn(m * m + guard, 7.0);
    permittivity::permittivity_mixture(saft::permittivity_association(), 0, 0, c.nc, c.T, c.Vs, c.amounts->data(), eps,
                                       ev, et, en.data(), evv, etv, ett, evn.data(), etn.data(), enn.data());
    EXPECT_TRUE(std::isnan(eps)) << c.what;
    for (size_t k = 0; k < guard; ++k) {
      EXPECT_EQ(en[m + k], 7.0) << c.what;
      EXPECT_EQ(evn[m + k], 7.0) << c.what;
      EXPECT_EQ(etn[m + k], 7.0) << c.what;
      EXPECT_EQ(enn[m * m + k], 7.0) << c.what;
    }
  }
  EXPECT_EQ(permittivity_at(T, Vs, n).v, fresh.v);
}

// The permittivity, its statistics and their derivatives after a package was
// loaded over another one (more species, fewer, or another pair structure)
// are those of the same package loaded alone: nothing of the earlier set-up
// survives into the evaluation. An evaluation for another species count than
// the set-up's gives no numbers.
TEST_F(SaftPermittivityModel, APackageLoadedOverAnotherGivesTheNumbersOfAFreshLoad) {
  ElectrolytePackage water_salt;
  water_salt.species = {water(), sodium(), chloride()};
  ElectrolytePackage noshell = water_methanol_ions_identity();
  noshell.hbond = {pair_type(1, 2, frame::NOSHELL)};
  struct Load {
    const char* name;
    ElectrolytePackage pkg;
    std::vector<double> n;
  };
  const std::vector<Load> loads = {{"water_methanol_ions", water_methanol_ions_identity(), {0.6, 0.3, 0.05, 0.03, 0.08}},
                                   {"water_salt", water_salt, {0.9, 0.05, 0.05}},
                                   {"noshell", noshell, {0.5, 0.4, 0.04, 0.02, 0.06}}};
  const double T = 315.0;
  // Everything an evaluation leaves: eps with its derivatives, then every statistic.
  auto evaluate = [T](const std::vector<double>& n) {
    const int nc = static_cast<int>(n.size());
    const double Vs = volume_for_eta(T, n, 0.36);
    std::vector<double> all = permittivity_at(T, Vs, n).v;
    permittivity::hbond_statistics(permittivity::FULL_GATE, saft::permittivity_association(), nc, n.data());
    for (int k = 0; k < nc * nc + 2 * nc; ++k) {
      const DerivativeSet s = permittivity::hb_statistic(k, nc);
      all.insert(all.end(), s.p, s.p + DerivativeSet::size(nc));
    }
    return all;
  };
  std::vector<std::vector<double>> fresh;
  for (const Load& l : loads) {
    reset_library_state();
    ASSERT_TRUE(load_electrolyte_package(600, l.pkg)) << l.name;
    fresh.push_back(evaluate(l.n));
  }
  for (size_t a = 0; a < loads.size(); ++a)
    for (size_t b = 0; b < loads.size(); ++b) {
      if (a == b) continue;
      reset_library_state();
      ASSERT_TRUE(load_electrolyte_package(600, loads[a].pkg));
      evaluate(loads[a].n);
      frame::finish_up();
      ASSERT_TRUE(load_electrolyte_package(600, loads[b].pkg));
      EXPECT_EQ(evaluate(loads[b].n), fresh[b]) << loads[b].name << " loaded over " << loads[a].name;
    }
  // A set-up run again over a loaded package (as a regression does) after
  // methanol lost its sites: the pair fractions it had must read zero.
  ElectrolytePackage inert = water_methanol_ions_identity();
  inert.species[1].scheme = 0;
  reset_library_state();
  ASSERT_TRUE(load_electrolyte_package(600, inert));
  const std::vector<double> fresh_inert = evaluate(loads[0].n);
  reset_library_state();
  ASSERT_TRUE(load_electrolyte_package(600, loads[0].pkg));
  evaluate(loads[0].n);
  frame::set_assoc_params(2, 0, 0.0, 0.0);
  ASSERT_TRUE(frame::model_setup());
  EXPECT_EQ(evaluate(loads[0].n), fresh_inert);

  // Species counts other than the set-up's.
  reset_library_state();
  ASSERT_TRUE(load_electrolyte_package(600, loads[0].pkg));
  const std::vector<double> n = loads[0].n;
  const double Vs = volume_for_eta(T, n, 0.36);
  solve_state(T, Vs, n);
  for (const int nc : {3, 4}) {
    const DerivativeSet e =
        permittivity::saft_permittivity(permittivity::FULL_GATE, saft::permittivity_association(), T, Vs, nc, n.data());
    EXPECT_TRUE(std::isnan(e.value())) << "nc=" << nc;
    EXPECT_TRUE(std::isnan(e.dv())) << "nc=" << nc;
  }
  EXPECT_EQ(evaluate(n), fresh[0]);
}

// The eCPA variant, given the association solution of the SAFT family in its
// own arguments and site tables, gives the same permittivity and the same
// volume and composition derivatives.
TEST_F(SaftPermittivityModel, BothVariantsAgreeOnTheSameAssociationSolution) {
  ElectrolytePackage p = water_methanol_ions_identity();
  p.hbond = {pair_type(1, 2, frame::CANCEL)};
  ASSERT_TRUE(load_electrolyte_package(600, p));
  const std::vector<double> n = {0.6, 0.3, 0.05, 0.03, 0.08};
  const int nc = 5;
  const double T = 310.0, Vs = volume_for_eta(T, n, 0.35);
  const Values saft_eps = permittivity_at(T, Vs, n);

  // The SAFT site groups as CPA sites.
  const int G = saft::saft_site_count;
  const size_t g = static_cast<size_t>(G);
  std::vector<double> multiplicity(g), bond_volume(g * g);
  permittivity::CpaSites sites;
  sites.nc = nc;
  sites.ns = G;
  sites.owner = saft::saft_site_component.data();
  sites.multiplicity = multiplicity.data();
  sites.bond_volume = bond_volume.data();
  std::vector<double> n_site(g), D(g * g), X(g), Xv(g), Xvv(g), Xn(g * nc);
  const double scale = frame::R_CM3_BAR * 1e-6;  // dV[m3]/dV'
  for (int a = 1; a <= G; ++a) {
    const size_t ea = static_cast<size_t>(a - 1);
    multiplicity[ea] = saft::saft_site_multiplicity[ea];
    n_site[ea] = saft::saft_site_amounts[ea];
    X[ea] = saft::saft_site_fractions[ea];
    Xv[ea] = saft::saft_site_fractions_dv[ea] / scale;
    Xvv[ea] = saft::saft_site_fractions_dvdv[ea] / (scale * scale);
    for (int k = 1; k <= nc; ++k) Xn[ea + g * static_cast<size_t>(k - 1)] = saft::saft_site_fractions_dn[saft::site_species_index(a, k)];
    for (int b = 1; b <= G; ++b) {
      const size_t ab = saft::site_pair_index(a, b), e = ea + g * static_cast<size_t>(b - 1);
      bond_volume[e] = saft::saft_site_pair_rule[ab] > 0 ? 1.0 : 0.0;
      D[e] = saft::saft_site_amounts[ea] * saft::saft_site_amounts[static_cast<size_t>(b - 1)] *
             saft::saft_site_pair_strength[ab];
    }
  }
  permittivity::cpa_dielectric_setup(sites);
  const saft::AssocRdf& r = saft::saft_assoc_rdf;
  const double h1 = r.h_v / r.h / scale, h2 = r.h_vv / r.h / (scale * scale);
  std::vector<double> hn(static_cast<size_t>(nc));
  for (int k = 0; k < nc; ++k) hn[static_cast<size_t>(k)] = saft::saft_assoc_rdf_dn[static_cast<size_t>(k)] / r.h;
  double einf, einf_v, einf_vv, eps, eps_v, eps_vv;
  const double V = Vs * scale;
  permittivity::cpa_permittivity(sites, T, V, n.data(), n_site.data(), D.data(), r.h, h1, h2, X.data(), Xv.data(),
                                 Xvv.data(), einf, einf_v, einf_vv, eps, eps_v, eps_vv);
  EXPECT_NEAR(eps, saft_eps.value(), 1e-12 * eps);
  EXPECT_NEAR(eps_v * scale, saft_eps.dv(), 1e-10 * std::abs(saft_eps.dv()));
  EXPECT_NEAR(eps_vv * scale * scale, saft_eps.dvdv(), 1e-9 * std::abs(saft_eps.dvdv()));
  std::vector<double> einf_n(static_cast<size_t>(nc)), eps_n(static_cast<size_t>(nc));
  permittivity::cpa_permittivity_dn(sites, T, V, n.data(), n_site.data(), D.data(), r.h, hn.data(), X.data(), Xn.data(),
                                    einf, einf_n.data(), eps_n.data());
  for (int k = 1; k <= nc; ++k)
    EXPECT_NEAR(eps_n[static_cast<size_t>(k - 1)], saft_eps.dn(k), 1e-10 * std::abs(saft_eps.dn(k)) + 1e-14) << k;
  permittivity::cpa_dielectric_dealloc();
}

}  // namespace
}  // namespace valdrin::testing
