// The eCPA electrostatic terms: set-up rules and every derivative of the
// three stages against finite differences of the term itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cubic/cubic_state.hpp"
#include "cubic/ion_terms.hpp"
#include "finite_difference.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::cubic;

constexpr int NC = 4;  // Na+, Cl-, water, Ca2+

// Everything the three stages return at one state.
struct ElState {
  double F = 0, F_V = 0, F_eps = 0, F_epsV = 0, F_VV = 0, F_epseps = 0;
  double F_T = 0, F_TV = 0, F_TT = 0, F_Teps = 0;
  std::vector<double> F_n = std::vector<double>(NC), F_nV = std::vector<double>(NC), F_neps = std::vector<double>(NC),
                      F_Tn = std::vector<double>(NC), F_nn = std::vector<double>(NC * NC);
};

ElState evaluate(double T, double V, const std::vector<double>& n, double eps) {
  std::vector<double> q(NC), w(NC), B(NC), C(NC);
  IonWork work{q.data(), w.data(), B.data(), C.data()};
  ElState s;
  debye_huckel_cubic(1 / T, 1 / V, n.data(), 1 / eps, work, s.F_V, s.F_eps, s.F_epsV, s.F_VV, s.F_epseps);
  born_cubic(1 / T, 1 / V, n.data(), 1 / eps, work, s.F, s.F_n.data(), s.F_nV.data(), s.F_neps.data(), s.F_nn.data());
  born_cubic_temperature(1 / T, 1 / V, n.data(), 1 / eps, work, s.F_T, s.F_TV, s.F_TT, s.F_Tn.data(), s.F_Teps);
  return s;
}

class IonTerms : public LibraryTest {
 protected:
  void SetUp() override {
    reset_library_state();
    frame::resize_components(NC);
    const double charge[NC] = {1, -1, 0, 2};
    for (int i = 1; i <= NC; ++i) frame::component(i).charge = charge[i - 1];
    frame::component(1).ion_sigma_cubic = 3.0;
    frame::component(2).ion_sigma_cubic = 3.6;
    frame::component(2).ion_born_cubic = 2.0;
    // Ca2+: no diameter given, derived from its co-volume.
    cpa_n_components = NC;
    cubic_b = {1e-5, 1.5e-5, 1.45e-5, 8e-6};
    born_scale = 1.0;
    ASSERT_TRUE(ion_setup_cubic());
  }
  void TearDown() override {
    ecpa_ion_dealloc();
    cubic_b.clear();
    cpa_n_components = 0;
    reset_library_state();
  }
};

TEST_F(IonTerms, SetupRules) {
  EXPECT_EQ(frame::ion_count, 3);
  EXPECT_EQ(frame::species_is_ion[0], 1);
  EXPECT_EQ(frame::species_is_ion[2], 0);
  EXPECT_DOUBLE_EQ(ion_data.diameter[0], 3e-10);
  EXPECT_DOUBLE_EQ(ion_data.charge_sq_per_born_radius[0], 1.0 / (1.5e-10 + 9.999999960041972e-12));
  EXPECT_DOUBLE_EQ(ion_data.charge_sq_per_born_radius[1], 1.0 / 2e-10);
  // Diameter from the co-volume: b = (2/3) pi N_A sigma^3.
  const double sigma = ion_data.diameter[3];
  EXPECT_NEAR(2.0 / 3.0 * M_PI * 6.0221413e23 * sigma * sigma * sigma, 8e-6, 1e-18);
  EXPECT_DOUBLE_EQ(ion_data.charge_sq_per_born_radius[3], 4.0 / (sigma / 2 + 9.999999960041972e-12));
  EXPECT_EQ(ion_data.charge_sq[2], 0.0);
  EXPECT_EQ(ion_data.charge_sq_per_diameter[2], 0.0);
}

TEST_F(IonTerms, UnusableIonIsRefusedAndNonPositiveBornRadiusReplaced) {
  frame::component(2).ion_born_cubic = -1.0;
  ASSERT_TRUE(ion_setup_cubic());
  EXPECT_DOUBLE_EQ(ion_data.charge_sq_per_born_radius[1], 1.0 / (1.8e-10 + 8.500000009403763e-11));
  cubic_b[3] = 0.0;  // Ca2+ now has neither a diameter nor a co-volume
  EXPECT_FALSE(ion_setup_cubic());
}

TEST_F(IonTerms, NoChargedSpeciesGivesZeros) {
  for (int i = 1; i <= NC; ++i) frame::component(i).charge = 0;
  ASSERT_TRUE(ion_setup_cubic());
  EXPECT_EQ(frame::ion_count, 0);
  const ElState s = evaluate(298.15, 1e-3, {0.5, 0.5, 55.5, 0.1}, 78.0);
  EXPECT_EQ(s.F, 0.0);
  EXPECT_EQ(s.F_V, 0.0);
  EXPECT_EQ(s.F_n[0], 0.0);
  EXPECT_EQ(s.F_T, 0.0);
}

// States: dilute and concentrated brine, a salt-free liquid with one ion
// present only as a trace, and a low permittivity.
struct IonCase {
  double T, V, eps;
  std::vector<double> n;
};
const IonCase kStates[] = {
    {298.15, 1.0e-3, 78.4, {0.01, 0.01, 55.5, 0.0}},
    {350.0, 1.1e-3, 60.0, {2.0, 4.0, 55.5, 1.0}},
    {273.15, 5.0e-4, 20.0, {0.3, 0.8, 20.0, 0.25}},
};

TEST_F(IonTerms, DerivativesAgainstFiniteDifferences) {
  for (const IonCase& c : kStates) {
    SCOPED_TRACE("T " + std::to_string(c.T) + " eps " + std::to_string(c.eps));
    const ElState s = evaluate(c.T, c.V, c.n, c.eps);
    const double tol = 1e-7;
    auto F_of = [&](double T, double V, std::vector<double> n, double eps) { return evaluate(T, V, n, eps); };
    const double hV = 1e-4 * c.V, hE = 1e-4 * c.eps, hT = 1e-4 * c.T;
    expect_derivative(s.F_V, central_difference([&](double V) { return F_of(c.T, V, c.n, c.eps).F; }, c.V, hV), tol,
                      1e-12 * std::abs(s.F) / c.V, "F_V");
    expect_derivative(s.F_VV, central_difference([&](double V) { return F_of(c.T, V, c.n, c.eps).F_V; }, c.V, hV), tol,
                      1e-12, "F_VV");
    expect_derivative(s.F_eps, central_difference([&](double e) { return F_of(c.T, c.V, c.n, e).F; }, c.eps, hE), tol,
                      1e-14, "F_eps");
    expect_derivative(s.F_epsV, central_difference([&](double V) { return F_of(c.T, V, c.n, c.eps).F_eps; }, c.V, hV),
                      tol, 1e-12, "F_epsV");
    expect_derivative(s.F_epseps,
                      central_difference([&](double e) { return F_of(c.T, c.V, c.n, e).F_eps; }, c.eps, hE), tol,
                      1e-14, "F_epseps");
    expect_derivative(s.F_T, central_difference([&](double T) { return F_of(T, c.V, c.n, c.eps).F; }, c.T, hT), tol,
                      1e-14, "F_T");
    expect_derivative(s.F_TT, central_difference([&](double T) { return F_of(T, c.V, c.n, c.eps).F_T; }, c.T, hT), tol,
                      1e-14, "F_TT");
    expect_derivative(s.F_TV, central_difference([&](double T) { return F_of(T, c.V, c.n, c.eps).F_V; }, c.T, hT), tol,
                      1e-12, "F_TV");
    expect_derivative(s.F_Teps, central_difference([&](double e) { return F_of(c.T, c.V, c.n, e).F_T; }, c.eps, hE),
                      tol, 1e-14, "F_Teps");
    for (int i = 0; i < NC; ++i) {
      auto with_n = [&](double v) {
        std::vector<double> m = c.n;
        m[static_cast<size_t>(i)] = v;
        return m;
      };
      const double hn = std::max(1e-5 * c.n[static_cast<size_t>(i)], 1e-9);
      expect_derivative(s.F_n[i], central_difference([&](double v) { return F_of(c.T, c.V, with_n(v), c.eps).F; },
                                                     c.n[static_cast<size_t>(i)], hn),
                        tol, 1e-10, "F_n " + std::to_string(i));
      expect_derivative(s.F_nV[i], central_difference([&](double V) { return F_of(c.T, V, c.n, c.eps).F_n[i]; }, c.V, hV),
                        tol, 1e-6, "F_nV " + std::to_string(i));
      expect_derivative(s.F_neps[i],
                        central_difference([&](double e) { return F_of(c.T, c.V, c.n, e).F_n[i]; }, c.eps, hE), tol,
                        1e-12, "F_neps " + std::to_string(i));
      expect_derivative(s.F_Tn[i], central_difference([&](double T) { return F_of(T, c.V, c.n, c.eps).F_n[i]; }, c.T, hT),
                        tol, 1e-12, "F_Tn " + std::to_string(i));
      for (int j = 0; j < NC; ++j)
        expect_derivative(s.F_nn[i + j * NC],
                          central_difference([&](double v) { return F_of(c.T, c.V, with_n(v), c.eps).F_n[j]; },
                                             c.n[static_cast<size_t>(i)], hn),
                          1e-6, 1e-8, "F_nn " + std::to_string(i) + "," + std::to_string(j));
    }
    // Homogeneous of degree one in (n, V) at fixed T and eps_r.
    double euler = c.V * s.F_V;
    for (int i = 0; i < NC; ++i) euler += c.n[static_cast<size_t>(i)] * s.F_n[i];
    EXPECT_NEAR(euler, s.F, 1e-12 * std::abs(s.F));
  }
}

// chi(x) = (ln(1 + x) - x + x^2/2)/x^2 with x chi'(x) and x^2 chi''(x), summed
// as their series in long double (60 terms: to below 1e-30 up to x = 0.3),
// independent of the library's double forms.
struct ChiReference {
  long double f = 0, f1 = 0, f2 = 0;
};
ChiReference chi_reference(long double x) {
  ChiReference r;
  long double p = x, sign = 1;
  for (int k = 3; k < 63; ++k) {
    const long double t = sign * p / k;
    r.f += t;
    r.f1 += (k - 2) * t;
    r.f2 += (k - 2) * (k - 3) * t;
    p *= x;
    sign = -sign;
  }
  return r;
}

// The ion-size functions of each ion, w = h chi - g/2, B = h x chi'/2 and
// C = h (x chi' - x^2 chi'')/4 (h = z^2/sigma, g = z^2/r), on both sides of
// the switch to the small-argument form and across the range of kappa sigma.
// That form kept only chi = x/3 below x = 2e-4, where the first-order size
// correction -x^2/4 is 1e-8 of chi: ln phi of a salt stepped by up to 7e-8
// between neighbouring molalities there. Each value now is that of the
// functions to rounding (2e-14 of h, the closed form's cancellation just
// above the switch).
TEST_F(IonTerms, SizeFunctionsAreExactAcrossTheirSmallArgumentForm) {
  const double T = 298.15, eps = 78.0, sigma = ion_data.diameter[0];
  const double h = ion_data.charge_sq_per_diameter[0], g = ion_data.charge_sq_per_born_radius[0];
  const double n_ion = 1e-6;
  std::vector<double> xs = {1e-7, 1e-5, 1.9999e-4, 2e-4, 2.0001e-4, 3e-3, 0.05, 0.3};
  for (double at : {0.01, 2e-4})
    for (double x = at; x > at * (1 - 8e-16); x = std::nextafter(x, 0.0)) xs.push_back(x);
  xs.push_back(std::nextafter(0.01, 1.0));
  for (const double target : xs) {
    const double Sz = 2 * n_ion;
    const double V = sigma * sigma * KAPPA_SQ_FACTOR / T / eps * Sz / (target * target);
    std::vector<double> q(NC), w(NC), B(NC), C(NC);
    IonWork work{q.data(), w.data(), B.data(), C.data()};
    double F_V, F_eps, F_epsV, F_VV, F_epseps;
    const std::vector<double> n = {n_ion, n_ion, 55.5, 0.0};
    debye_huckel_cubic(1 / T, 1 / V, n.data(), 1 / eps, work, F_V, F_eps, F_epsV, F_VV, F_epseps);
    // kappa sigma as the stage forms it.
    const double x = sigma * std::sqrt(KAPPA_SQ_FACTOR * (1 / T) * (1 / eps) * Sz * (1 / V));
    const ChiReference r = chi_reference(x);
    SCOPED_TRACE("kappa sigma " + std::to_string(x));
    EXPECT_NEAR((w[0] + g / 2) / h, static_cast<double>(r.f), 2e-14);
    EXPECT_NEAR(B[0] / h, static_cast<double>(r.f1 / 2), 2e-14);
    EXPECT_NEAR(C[0] / h, static_cast<double>((r.f1 - r.f2) / 4), 2e-14);
  }
}

TEST_F(IonTerms, UnitPermittivityLeavesOnlyDebyeHueckel) {
  const std::vector<double> n = {0.5, 0.5, 55.5, 0.0};
  const ElState with_born = evaluate(298.15, 1e-3, n, 1.0);
  // Without Born radii (g = 0) the same state is Debye-Hueckel alone.
  for (double& g : ion_data.charge_sq_per_born_radius) g = 0.0;
  const ElState dh_only = evaluate(298.15, 1e-3, n, 1.0);
  EXPECT_NEAR(with_born.F, dh_only.F, 1e-12 * std::abs(dh_only.F));
}

TEST_F(IonTerms, DebyeHueckelLimitingLaw) {
  // At infinite dilution ln gamma of an ion tends to -z^2 kappa l_B / 2.
  const double T = 298.15, eps = 78.4, V = 1e-3;
  const std::vector<double> n = {1e-8, 1e-8, 55.5, 0.0};
  const ElState s = evaluate(T, V, n, eps);
  const double l_B = BJERRUM_T / (eps * T);
  const double kappa = std::sqrt(KAPPA_SQ_FACTOR / (eps * T) * 2e-8 / V);
  const double born1 = 1.0 * (1.0 / eps - 1.0) * HALF_BJERRUM_T / T * ion_data.charge_sq_per_born_radius[0];
  EXPECT_NEAR(s.F_n[0] - born1, -kappa * l_B / 2, 1e-3 * kappa * l_B / 2);
}

}  // namespace
}  // namespace valdrin::testing
