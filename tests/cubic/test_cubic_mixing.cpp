// The cubic term against independent closed forms: the classical one-fluid
// rule with kij(T) (what the HV/NRTL rule reduces to without entries), a
// binary HV/NRTL mixture written out by hand, and the switch of the alpha
// function at the critical temperature. The first-order mixing sum of the
// one-fluid weights has a lean path of its own: it must give the very bits of
// the full path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cubic/cubic_family.hpp"
#include "cubic/cubic_terms.hpp"
#include "cubic_cases.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

struct Form {
  double d1, d2, oa, ob, m0, m1, m2;
};
constexpr Form SRK{1.0, 0.0, 0.42748, 0.08664, 0.48, 1.574, -0.176};
constexpr Form PR{2.414213562373095, -0.41421356237309515, 0.45724, 0.0778, 0.37464, 1.54226, -0.26992};

// sqrt(alpha): Soave at and above Tc, Mathias-Copeman below.
double sqrt_alpha(double T, double tc, double c1, double c2, double c3) {
  const double u = 1.0 - std::sqrt(T / tc);
  return T >= tc ? 1.0 + c1 * u : 1.0 + c1 * u + c2 * u * u + c3 * u * u * u;
}

// F of the generalised two-constant cubic equation for given a_mix n^2 and B.
double cubic_F(const Form& f, double T, double V, double n_tot, double B, double An2) {
  const double s = B / V;
  return -n_tot * std::log(1.0 - s) -
         An2 / (R_GAS * T * B * (f.d1 - f.d2)) * std::log((1.0 + f.d1 * s) / (1.0 + f.d2 * s));
}

using OneFluidRule = LibraryTest;

TEST_F(OneFluidRule, MixingWithoutHvEntriesIsTheClassicalRuleWithKijOfT) {
  // Three species with derived parameters (SRK, PR) or record parameters with
  // Mathias-Copeman terms (CPA form), kij with all four temperature terms.
  CubicSpecies a = methane();
  CubicSpecies b = cpa_species("x", 420.0, 40.0, 0.2, 10.0, 0.07, 0.6);
  b.c2 = 0.25;
  b.c3 = -0.1;
  CubicSpecies c = n_hexane();
  const std::vector<KijRow> kij = {{1, 2, 0.02, 1e-4, -3.0, 0.001}, {2, 3, -0.01, 0.0, 2.0}, {1, 3, 0.05}};
  const std::vector<double> n = {0.3, 0.5, 0.2};
  for (int model : {1, 2, 3}) {
    SCOPED_TRACE("model " + std::to_string(model));
    const Form& f = model == 3 ? PR : SRK;
    CubicPackage pkg{model, {a, b, c}};
    pkg.kij = kij;
    ASSERT_TRUE(load_cubic_package(pkg));
    for (double T : {150.0, 300.0, 450.0, 600.0}) {
      std::vector<double> ai(3), bi(3);
      for (size_t i = 0; i < 3; ++i) {
        const CubicSpecies& s = pkg.species[i];
        const bool record = model == 1 && s.b0 > 0.0;
        const double m = f.m0 + f.m1 * s.omega + f.m2 * s.omega * s.omega;
        bi[i] = record ? s.b0 : f.ob * R_GAS * s.tc / (s.pc * 1e5);
        const double a0 = record ? R_GAS * s.gamma * s.b0 : f.oa * R_GAS * R_GAS * s.tc * s.tc / (s.pc * 1e5);
        const double y = record ? sqrt_alpha(T, s.tc, s.c1, s.c2, s.c3) : sqrt_alpha(T, s.tc, m, s.c2, s.c3);
        ai[i] = a0 * y * y;
      }
      double B = 0.0, An2 = 0.0, nt = 0.0;
      for (size_t i = 0; i < 3; ++i) {
        B += n[i] * bi[i];
        nt += n[i];
        for (size_t j = 0; j < 3; ++j) {
          double k = 0.0;
          for (const KijRow& r : kij)
            if ((r.i == static_cast<int>(i + 1) && r.j == static_cast<int>(j + 1)) ||
                (r.j == static_cast<int>(i + 1) && r.i == static_cast<int>(j + 1)))
              k = r.a + r.b * T + r.c / T + r.d * std::log(T);
          An2 += n[i] * n[j] * std::sqrt(ai[i] * ai[j]) * (1.0 - k);
        }
      }
      for (double V : {2.0 * B, 50.0 * B}) {
        const HelmholtzResult h = run_helmholtz(1, T, V, n);
        EXPECT_NEAR(h.F, cubic_F(f, T, V, nt, B, An2), 1e-12 * std::abs(h.F)) << "T=" << T << " V=" << V;
      }
    }
    unload_cubic_package();
  }
}

using HuronVidalNrtl = LibraryTest;

TEST_F(HuronVidalNrtl, BinaryWithOneEntryIsTheHuronVidalRuleWrittenOut) {
  const double u0ij = 420.0, u0ji = -80.0, utij = 0.3, utji = -0.2, uttij = 2e-4, uttji = 1e-4;
  const double aij = 0.3, aji = 0.45;
  for (int model : {2, 3}) {
    SCOPED_TRACE("model " + std::to_string(model));
    const Form& f = model == 3 ? PR : SRK;
    CubicPackage pkg{model, {propane(), n_hexane()}};
    pkg.hv = {{1, 2, u0ij, u0ji, aij, aji, utij, utji, uttij, uttji}};
    // A kij of the same pair has no effect on a pair with its own entry.
    pkg.kij = {{1, 2, 0.3}};
    ASSERT_TRUE(load_cubic_package(pkg));
    const std::vector<double> n = {0.35, 0.65};
    const double lambda = std::log((1.0 + f.d1) / (1.0 + f.d2)) / (f.d1 - f.d2);
    for (double T : {250.0, 350.0, 550.0}) {
      double ab[2], b[2];
      for (size_t i = 0; i < 2; ++i) {
        const CubicSpecies& s = pkg.species[i];
        const double m = f.m0 + f.m1 * s.omega + f.m2 * s.omega * s.omega;
        b[i] = f.ob * R_GAS * s.tc / (s.pc * 1e5);
        const double y = sqrt_alpha(T, s.tc, m, 0.0, 0.0);
        ab[i] = f.oa * R_GAS * R_GAS * s.tc * s.tc / (s.pc * 1e5) * y * y / b[i];
      }
      const double t12 = u0ij / T + utij + uttij * T, t21 = u0ji / T + utji + uttji * T;
      const double e12 = std::exp(-aij * t12), e21 = std::exp(-aji * t21);
      const double nt = n[0] + n[1], x1 = n[0] / nt, x2 = n[1] / nt;
      const double gE =
          x1 * x2 *
          (b[1] * t21 * e21 / (x1 * b[0] + x2 * b[1] * e21) + b[0] * t12 * e12 / (x1 * b[0] * e12 + x2 * b[1]));
      const double a_over_b = x1 * ab[0] + x2 * ab[1] - R_GAS * T * gE / lambda;
      const double bm = x1 * b[0] + x2 * b[1], B = nt * bm;
      for (double V : {1.5 * B, 20.0 * B}) {
        const HelmholtzResult h = run_helmholtz(1, T, V, n);
        EXPECT_NEAR(h.F, cubic_F(f, T, V, nt, B, nt * nt * a_over_b * bm), 1e-12 * std::abs(h.F))
            << "T=" << T << " V=" << V;
      }
    }
    unload_cubic_package();
  }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Mixtures of the mixing-path tests: one-fluid weights with an even and an
// odd species count, and a binary whose HV/NRTL entry touches both columns.
struct MixingCase {
  const char* name;
  int model;
  std::vector<CubicSpecies> species;
  bool hv;
};
std::vector<MixingCase> mixing_cases() {
  return {
      {"SRK binary", 2, {methane(), n_butane()}, false},
      {"PR five species", 3, {nitrogen(), methane(), carbon_dioxide(), propane(), n_hexane()}, false},
      {"PR binary with an HV/NRTL entry", 3, {propane(), n_hexane()}, true},
  };
}
// Loads the case with a kij(T) of its first pair (when it has one).
bool load_mixing_case(const MixingCase& c) {
  CubicPackage pkg{c.model, c.species};
  if (c.species.size() > 1) pkg.kij = {{1, 2, 0.02, 1e-4, -3.0, 0.001}};
  if (c.hv) pkg.hv = {{1, 2, 420.0, -80.0, 0.3, 0.45, 0.3, -0.2, 2e-4, 1e-4}};
  return load_cubic_package(pkg);
}

using MixingPaths = LibraryTest;

TEST_F(MixingPaths, FirstOrderSumIsBitForBitTheSumOfTheFullForm) {
  // Q and Q_n alone (the lean path where no HV/NRTL entry touches a column)
  // against the same sums formed with Q_nn, and from a strided amount vector
  // (both the full form), over models, temperatures and compositions down to
  // trace amounts; with an HV/NRTL entry every call takes the full form.
  for (const MixingCase& c : mixing_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load_mixing_case(c));
    const int nc = static_cast<int>(c.species.size());
    cubic::CubicWork& w = cubic::cubic_work;
    const cubic::Mat G = numerics::col_major(w.G.data(), nc), tau = numerics::col_major(w.tau.data(), nc);
    std::vector<double> Q_n_lean(static_cast<size_t>(nc)), Q_n_full(static_cast<size_t>(nc)),
        Q_n_strided(static_cast<size_t>(nc)), Q_nn(static_cast<size_t>(nc * nc)), strided(static_cast<size_t>(2 * nc));
    for (double T : {120.0, 300.0, 520.0}) {
      cubic::cubic_temperature_stage_forget();
      cubic::cubic_temperature_terms(T, 1.0 / T, G, tau, cubic::Mat(), cubic::Mat(), cubic::Mat());
      for (int pattern = 0; pattern < 4; ++pattern) {
        std::vector<double> n(static_cast<size_t>(nc));
        for (int i = 0; i < nc; ++i) n[static_cast<size_t>(i)] = 0.1 + 0.37 * ((i + pattern) % 3) + 0.05 * i;
        if (pattern == 3) n[0] = 1e-18;  // the floor of a zero amount
        for (int i = 0; i < nc; ++i) strided[static_cast<size_t>(2 * i)] = n[static_cast<size_t>(i)];
        double Q_lean = 0.0, Q_full = 0.0, Q_strided = 0.0;
        cubic::cubic_mixing(cubic::CVec(n.data()), G, tau, Q_lean, cubic::Vec(Q_n_lean.data()), cubic::Mat());
        cubic::cubic_mixing(cubic::CVec(n.data()), G, tau, Q_full, cubic::Vec(Q_n_full.data()),
                            numerics::col_major(Q_nn.data(), nc));
        cubic::cubic_mixing(cubic::CVec(strided.data(), 2), G, tau, Q_strided, cubic::Vec(Q_n_strided.data()),
                            cubic::Mat());
        ASSERT_TRUE(std::isfinite(Q_lean) && Q_lean > 0.0) << "T=" << T << " pattern " << pattern;
        EXPECT_TRUE(same_bits(Q_lean, Q_full) && same_bits(Q_lean, Q_strided))
            << "T=" << T << " pattern " << pattern << ": " << Q_lean << " " << Q_full << " " << Q_strided;
        for (int i = 0; i < nc; ++i) {
          const size_t m = static_cast<size_t>(i);
          EXPECT_TRUE(same_bits(Q_n_lean[m], Q_n_full[m]) && same_bits(Q_n_lean[m], Q_n_strided[m]))
              << "T=" << T << " pattern " << pattern << " i=" << i;
        }
      }
    }
    cubic::cubic_temperature_stage_forget();
    unload_cubic_package();
  }
}

TEST_F(MixingPaths, PlainPointerEntryAndStridedOutputGiveTheBitsOfTheFullForm) {
  // The evaluators' plain-pointer entry (work-storage G and tau) and the lean
  // path writing Q_n through a stride, against the sums formed with Q_nn: one
  // species (no pair of entries to sum side by side), an even and an odd
  // count (the last entry alone), and an HV/NRTL column (the full form).
  std::vector<MixingCase> cases = mixing_cases();
  cases.insert(cases.begin(), {"PR pure", 3, {methane()}, false});
  for (const MixingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int nc = static_cast<int>(c.species.size());
    ASSERT_TRUE(load_mixing_case(c));
    cubic::CubicWork& w = cubic::cubic_work;
    const cubic::Mat G = numerics::col_major(w.G.data(), nc), tau = numerics::col_major(w.tau.data(), nc);
    const size_t m = static_cast<size_t>(nc);
    std::vector<double> Q_n_plain(m), Q_n_full(m), Q_n_out(3 * m, -1.0), Q_nn(m * m);
    for (double T : {150.0, 410.0}) {
      cubic::cubic_temperature_stage_forget();
      cubic::cubic_temperature_terms(T, 1.0 / T, G, tau, cubic::Mat(), cubic::Mat(), cubic::Mat());
      for (int pattern = 0; pattern < 3; ++pattern) {
        std::vector<double> n(m);
        for (int i = 0; i < nc; ++i) n[static_cast<size_t>(i)] = 0.2 + 0.31 * ((i + pattern) % 4) + 0.03 * i;
        if (pattern == 2) n[m - 1] = 1e-18;
        double Q_plain = 0.0, Q_full = 0.0, Q_out = 0.0;
        cubic::cubic_mixing_first_order(n.data(), Q_plain, Q_n_plain.data());
        cubic::cubic_mixing(cubic::CVec(n.data()), G, tau, Q_full, cubic::Vec(Q_n_full.data()),
                            numerics::col_major(Q_nn.data(), nc));
        cubic::cubic_mixing(cubic::CVec(n.data()), G, tau, Q_out, cubic::Vec(Q_n_out.data(), 3), cubic::Mat());
        ASSERT_TRUE(std::isfinite(Q_full)) << "T=" << T << " pattern " << pattern;
        EXPECT_TRUE(same_bits(Q_plain, Q_full) && same_bits(Q_out, Q_full))
            << "T=" << T << " pattern " << pattern << ": " << Q_plain << " " << Q_out << " " << Q_full;
        for (size_t i = 0; i < m; ++i) {
          EXPECT_TRUE(same_bits(Q_n_plain[i], Q_n_full[i]) && same_bits(Q_n_out[3 * i], Q_n_full[i]))
              << "T=" << T << " pattern " << pattern << " i=" << i;
          // The stride's gaps are left alone.
          EXPECT_EQ(Q_n_out[3 * i + 1], -1.0);
          EXPECT_EQ(Q_n_out[3 * i + 2], -1.0);
        }
      }
    }
    cubic::cubic_temperature_stage_forget();
    unload_cubic_package();
  }
}

using AlphaFunction = LibraryTest;

TEST_F(AlphaFunction, SwitchAtTheCriticalTemperatureIsContinuousToFirstOrder) {
  CubicSpecies s = cpa_species("x", 400.0, 40.0, 0.2, 10.0, 0.07, 0.6);
  s.c2 = 0.5;
  s.c3 = 0.2;
  ASSERT_TRUE(load_cubic_package({1, {s}}));
  const std::vector<double> n = {1.0};
  const double V = 5e-4, Tc = s.tc, dT = 1e-7 * Tc;
  const HelmholtzResult at = run_helmholtz(3, Tc, V, n);          // Soave form
  const HelmholtzResult below = run_helmholtz(3, Tc - dT, V, n);  // Mathias-Copeman form
  EXPECT_NEAR(below.F, at.F - dT * at.FT, 1e-9 * std::abs(at.F));
  EXPECT_NEAR(below.FT, at.FT, 1e-6 * std::abs(at.FT));
  // The curvature of sqrt(alpha) differs by c2/(2 Tc^2) across the switch.
  EXPECT_GT(std::abs(below.FTT - at.FTT), 1e-3 * std::abs(at.FTT));
  unload_cubic_package();
}

}  // namespace
}  // namespace valdrin::testing
