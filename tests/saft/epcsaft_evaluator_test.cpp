// The ePC-SAFT evaluators on user components: PC-SAFT without ions, the
// mapping identities, derivatives at user level against central differences
// of the evaluators themselves, thermodynamic identities, the set-up
// refusals and the failure contract.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "epcsaft_fixtures.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "library_state.hpp"
#include "saft/pcsaft_family.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

using valdrin::testing::central_difference;
using valdrin::testing::expect_derivative;
using valdrin::testing::fd_step;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class Epcsaft : public ::testing::Test {
 protected:
  void SetUp() override { valdrin::testing::reset_library_state(); }
  void TearDown() override { valdrin::testing::reset_library_state(); }
  valdrin::testing::ScopedTempDir dir_;
};

// ---------------------------------------------------------------------------
// Without ions ePC-SAFT is PC-SAFT with the same constants and hard chain.
// ---------------------------------------------------------------------------

struct ModelPair {
  int pcsaft, epcsaft;
};

// No species is charged and rows stays empty, so the user components are the species themselves
// and the mapping plays no part in the comparison. The kij indices count species from 1: water
// with methanol, then water with hexane.
ElectrolytePackage neutral_package() {
  ElectrolytePackage p;
  ElectrolyteSpecies hexane{"n-hexane", 0, 3.0576, 3.7983, 236.77};
  p.species = {water(), methanol(), hexane};
  p.kij = {{1, 2, -0.05}, {1, 3, 0.02}};
  return p;
}

TEST_F(Epcsaft, WithoutIonsEveryJobTypeIsThatOfPcsaft) {
  const std::vector<ModelPair> pairs = {{4, 6},     {40, 60},   {400, 600}, {401, 601}, {402, 602},
                                        {41, 61},   {410, 610}, {411, 611}, {412, 612}};
  const std::vector<double> n = {0.5, 0.3, 0.2};
  struct State {
    double T, P;
    int reqph;
  };
  const std::vector<State> states = {{330.0, 5.0, 1}, {330.0, 0.2, -1}, {420.0, 3.0, 0}};
  // The tolerance is relative above one and absolute below it: a value of 500 may differ by 5e-10,
  // a value of 0.001 by 1e-12. A NaN on either side makes the comparison false and so counts as a
  // failure.
  auto close = [](double a, double b) { return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(a)); };
  for (const ModelPair& mp : pairs) {
    std::vector<UserFugacity> ref;
    std::vector<Helmholtz> ref_h;
    ASSERT_TRUE(load_electrolyte_package(mp.pcsaft, neutral_package()));
    for (const State& s : states)
      for (int job = 0; job <= 6; ++job) {
        const Fugacity f = fugacity(job, s.reqph, s.T, s.P, n);
        ref.push_back(f);
      }
    for (int order = 0; order <= 3; ++order) ref_h.push_back(helmholtz(order, 350.0, 70.0, n));
    valdrin::testing::reset_library_state();
    ASSERT_TRUE(load_electrolyte_package(mp.epcsaft, neutral_package()));
    size_t k = 0;
    for (const State& s : states)
      for (int job = 0; job <= 6; ++job) {
        const UserFugacity e = run_epcsaft_fugacity(job, s.reqph, s.T, s.P, n);
        // The references were stored by the same nested loops, 3 states times 7 job types, so k
        // runs from 0 to 20 and finds the matching call. Changing one pair of loops without the
        // other would compare different states.
        const UserFugacity& r = ref[k++];
        SCOPED_TRACE("model " + std::to_string(mp.epcsaft) + " jobtype " + std::to_string(job));
        EXPECT_EQ(e.retroot, r.retroot);
        EXPECT_TRUE(close(e.Z, r.Z)) << e.Z << " " << r.Z;
        for (size_t i = 0; i < n.size(); ++i) {
          EXPECT_TRUE(close(e.lnphi[i], r.lnphi[i]));
          EXPECT_TRUE(close(e.dlnphidT[i], r.dlnphidT[i]));
          EXPECT_TRUE(close(e.dlnphidP[i], r.dlnphidP[i]));
        }
        for (size_t i = 0; i < n.size() * n.size(); ++i) EXPECT_TRUE(close(e.dlnphidn[i], r.dlnphidn[i]));
        // Slots 15 and 16 are left out: they hold the permittivity outputs, which PC-SAFT reports
        // as zero and ePC-SAFT fills with values of its own.
        for (size_t a = 0; a < 14; ++a) EXPECT_TRUE(close(e.aux[a], r.aux[a])) << "aux " << a + 1;
      }
    for (int order = 0; order <= 3; ++order) {
      const UserHelmholtz e = run_epcsaft_helmholtz(order, 350.0, 70.0, n);
      const Helmholtz& r = ref_h[static_cast<size_t>(order)];
      EXPECT_EQ(e.status, 0);
      EXPECT_TRUE(close(e.F, r.F) && close(e.FV, r.FV) && close(e.FVV, r.FVV));
      if (order >= 1) {
        for (size_t i = 0; i < n.size(); ++i) EXPECT_TRUE(close(e.FN[i], r.FN[i]) && close(e.FVN[i], r.FVN[i]));
      }
      if (order >= 2) {
        for (size_t i = 0; i < n.size() * n.size(); ++i) EXPECT_TRUE(close(e.FNN[i], r.FNN[i]));
      }
      if (order >= 3) {
        EXPECT_TRUE(close(e.FT, r.FT) && close(e.FVT, r.FVT) && close(e.FTT, r.FTT));
        for (size_t i = 0; i < n.size(); ++i) EXPECT_TRUE(close(e.FTN[i], r.FTN[i]));
      }
    }
    valdrin::testing::reset_library_state();
  }
}

// ---------------------------------------------------------------------------
// User-level identities and derivatives, over salt packages and states.
// ---------------------------------------------------------------------------

struct UserCase {
  std::string name;
  ElectrolytePackage pkg;
  std::vector<double> n;
  double T, P;
  int reqph;
};
void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

// Amounts are moles of user components, so a salt counts once and not per ion. 55.508 mol of water
// is about one kilogram, which makes 2.0 mol of NaCl a 2 molal solution. The last case has traces
// of salt in a vapour, where terms in 1/n are large.
std::vector<UserCase> user_cases() {
  return {
      {"nacl_2molal", water_nacl(), {55.508, 2.0}, 298.15, 1.0, 1},
      {"nacl_dilute_hot", water_nacl(), {55.508, 0.05}, 393.15, 5.0, 1},
      {"methanol_two_salts", water_methanol_two_salts(), {0.7, 0.25, 0.03, 0.02}, 323.15, 2.0, 1},
      {"methanol_two_salts_vapour", water_methanol_two_salts(), {0.3, 0.7, 1e-4, 2e-4}, 400.0, 0.5, -1},
  };
}

class EpcsaftUser : public ::testing::TestWithParam<UserCase> {
 protected:
  void SetUp() override {
    valdrin::testing::reset_library_state();
    ASSERT_TRUE(load_electrolyte_package(600, GetParam().pkg));
  }
  void TearDown() override { valdrin::testing::reset_library_state(); }
  valdrin::testing::ScopedTempDir dir_;
};

TEST_P(EpcsaftUser, FugacityDerivativesAgainstCentralDifferences) {
  const UserCase& c = GetParam();
  const size_t nu = c.n.size();
  const UserFugacity f = run_epcsaft_fugacity(5, c.reqph, c.T, c.P, c.n);
  ASSERT_EQ(f.retroot, 1);
  double N = 0;
  for (double x : c.n) N += x;
  for (size_t u = 0; u < nu; ++u) {
    // Each call solves for the density again at the shifted temperature or pressure, so the
    // difference is the total derivative at fixed P or T, including the movement of the root. Job
    // type 1 is enough because it already gives lnphi.
    auto at_T = [&](double t) { return run_epcsaft_fugacity(1, c.reqph, t, c.P, c.n).lnphi[u]; };
    auto at_P = [&](double p) { return run_epcsaft_fugacity(1, c.reqph, c.T, p, c.n).lnphi[u]; };
    expect_derivative(f.dlnphidT[u], central_difference(at_T, c.T, 0.02), 1e-6, 1e-9, "dlnphidT");
    expect_derivative(f.dlnphidP[u], central_difference(at_P, c.P, fd_step(c.P, 1e-3)), 1e-6, 1e-10, "dlnphidP");
    for (size_t v = 0; v < nu; ++v) {
      auto at_n = [&](double x) {
        std::vector<double> m = c.n;
        m[v] = x;
        return run_epcsaft_fugacity(1, c.reqph, c.T, c.P, m).lnphi[u];
      };
      const double h = fd_step(c.n[v], 1e-3);
      // The evaluator returns N times the derivative, stored by columns: with two components, d
      // lnphi_0/d n_1 is in slot 0 + 1 * 2 = 2. For the 2 molal case the plain difference is
      // therefore multiplied by N = 57.508.
      expect_derivative(f.dlnphidn[u + v * nu], N * central_difference(at_n, c.n[v], h), 1e-6, 1e-8,
                        "dlnphidn " + std::to_string(u) + "," + std::to_string(v));
      EXPECT_NEAR(f.dlnphidn[u + v * nu], f.dlnphidn[v + u * nu], 1e-12 * std::abs(f.dlnphidn[u + v * nu]) + 1e-14);
    }
    // Gibbs-Duhem: sum_v n_v d ln phi_u/d n_v = 0.
    double gd = 0, scale = 0;
    for (size_t v = 0; v < nu; ++v) {
      gd += c.n[v] * f.dlnphidn[u + v * nu];
      scale += std::abs(c.n[v] * f.dlnphidn[u + v * nu]);
    }
    // The terms cancel, so the tolerance follows the sum of their sizes. A check relative to gd
    // itself, which is close to zero, would fail on rounding alone.
    EXPECT_NEAR(gd, 0.0, 5e-12 * scale + 1e-14) << "Gibbs-Duhem " << u;
  }
  // sum_u n_u ln phi_u = G_res/(RT); G = H - TS, A = G - PV, U = H - PV at user level.
  double g = 0;
  for (size_t u = 0; u < nu; ++u) g += c.n[u] * f.lnphi[u];
  // The slots are residual totals for all N moles: aux[0] is U, aux[1] H, aux[2] A and aux[3] G,
  // each divided by RT, and aux[4] is S divided by R. The PV in the identities is the residual
  // part, N(Z - 1), with N in user moles.
  EXPECT_NEAR(g, f.aux[3], 1e-10 * (std::abs(g) + N));
  EXPECT_NEAR(f.aux[3], f.aux[1] - f.aux[4], 1e-10 * N);
  EXPECT_NEAR(f.aux[2], f.aux[3] - N * (f.Z - 1.0), 1e-10 * N);
  EXPECT_NEAR(f.aux[0], f.aux[1] - N * (f.Z - 1.0), 1e-10 * N);
  EXPECT_GT(f.aux[14], 1.0);
}

TEST_P(EpcsaftUser, HelmholtzDerivativesAgainstCentralDifferences) {
  const UserCase& c = GetParam();
  const size_t nu = c.n.size();
  const UserFugacity f = run_epcsaft_fugacity(1, c.reqph, c.T, c.P, c.n);
  const double V = root_volume(f, c.T, c.P, c.n);
  const UserHelmholtz h = run_epcsaft_helmholtz(3, c.T, V, c.n);
  ASSERT_EQ(h.status, 0);
  // The absolute tolerance scales with F, because rounding in F is amplified by the small steps.
  // For FVV and FVT it is divided by V, since one more volume derivative makes the values smaller.
  const double hv = fd_step(V, 1e-3), ht = 0.02, abs = 1e-9 * (std::abs(h.F) + 1.0);
  // The selector m picks the quantity to difference. Second derivatives are checked by
  // differencing the analytic first ones, FV, FT or FN, so a single central difference is enough
  // and each level leans on first derivatives that are themselves checked against F.
  auto in_V = [&](auto m) { return central_difference([&](double v) { return m(run_epcsaft_helmholtz(3, c.T, v, c.n)); }, V, hv); };
  auto in_T = [&](auto m) { return central_difference([&](double t) { return m(run_epcsaft_helmholtz(3, t, V, c.n)); }, c.T, ht); };
  expect_derivative(h.FV, in_V([](const UserHelmholtz& x) { return x.F; }), 1e-6, abs, "FV");
  expect_derivative(h.FT, in_T([](const UserHelmholtz& x) { return x.F; }), 1e-6, abs, "FT");
  expect_derivative(h.FVV, in_V([](const UserHelmholtz& x) { return x.FV; }), 1e-6, abs / V, "FVV");
  expect_derivative(h.FVT, in_T([](const UserHelmholtz& x) { return x.FV; }), 1e-6, abs / V, "FVT");
  expect_derivative(h.FTT, in_T([](const UserHelmholtz& x) { return x.FT; }), 1e-6, abs, "FTT");
  double euler = V * h.FV;
  for (size_t u = 0; u < nu; ++u) {
    euler += c.n[u] * h.FN[u];
    auto in_n = [&](size_t v, auto m) {
      return central_difference(
          [&](double x) {
            std::vector<double> k = c.n;
            k[v] = x;
            return m(run_epcsaft_helmholtz(3, c.T, V, k));
          },
          c.n[v], fd_step(c.n[v], 1e-3));
    };
    const std::string uu = std::to_string(u);
    expect_derivative(h.FN[u], in_n(u, [](const UserHelmholtz& x) { return x.F; }), 1e-6, abs, "FN " + uu);
    expect_derivative(h.FVN[u], in_V([u](const UserHelmholtz& x) { return x.FN[u]; }), 1e-6, 1e-9, "FVN " + uu);
    expect_derivative(h.FTN[u], in_T([u](const UserHelmholtz& x) { return x.FN[u]; }), 1e-6, 1e-9, "FTN " + uu);
    for (size_t v = 0; v < nu; ++v) {
      // FNN has terms that grow as 1/n for a salt, so the absolute tolerance grows the same way:
      // 1e-9 / 1e-4 = 1e-5 for the first salt of the vapour case.
      expect_derivative(h.FNN[u + v * nu], in_n(v, [u](const UserHelmholtz& x) { return x.FN[u]; }), 1e-6,
                        1e-9 / c.n[v], "FNN " + uu + "," + std::to_string(v));
      EXPECT_NEAR(h.FNN[u + v * nu], h.FNN[v + u * nu], 1e-12 * std::abs(h.FNN[u + v * nu]) + 1e-15);
    }
  }
  // Euler: the residual F is homogeneous of degree 1 in (V, n).
  EXPECT_NEAR(euler, h.F, 1e-10 * (std::abs(h.F) + 1.0));
}

// The Helmholtz route and the fugacity route give the same ln phi:
// FN_u - ln Z_u at the volume of the root.
TEST_P(EpcsaftUser, HelmholtzAndFugacityRoutesAgree) {
  // FN is taken at fixed T and V, lnphi at fixed T and P, and ln Z is the shift between the two.
  // It has to be the user-level Z, because V is built from it with user moles.
  const UserCase& c = GetParam();
  const UserFugacity f = run_epcsaft_fugacity(5, c.reqph, c.T, c.P, c.n);
  const double V = root_volume(f, c.T, c.P, c.n);
  const UserHelmholtz h = run_epcsaft_helmholtz(3, c.T, V, c.n);
  for (size_t u = 0; u < c.n.size(); ++u)
    EXPECT_NEAR(h.FN[u] - std::log(f.Z), f.lnphi[u], 1e-9 * (std::abs(f.lnphi[u]) + 1.0)) << u;
  EXPECT_NEAR(h.aux[14], f.aux[14], 1e-9 * f.aux[14]);
  EXPECT_NEAR(h.aux[15], f.aux[15], 1e-12 * f.aux[15]);
  for (size_t a = 0; a < 14; ++a) EXPECT_EQ(h.aux[a], 7.0);  // only slots 15 and 16 are written
}

TEST_P(EpcsaftUser, TermSlotsAddUpToTheTotal) {
  const UserCase& c = GetParam();
  const size_t nu = c.n.size();
  const UserFugacity f = run_epcsaft_fugacity(0, c.reqph, c.T, c.P, c.n);
  const double V = root_volume(f, c.T, c.P, c.n);
  const UserHelmholtz h = run_epcsaft_helmholtz(3, c.T, V, c.n);
  // s holds six blocks of five terms, in the order of totals below, so term t of quantity q is s[5
  // * q + t]. FN has one column of nu values per term and FNN one nu by nu matrix per term. With
  // nu = 2 the last FNN entry, u = v = 1 of term 4, is 1 + 2 + 4 * 4 = 19.
  std::vector<double> s(30), FN(5 * nu), FVN(5 * nu), FTN(5 * nu), FNN(5 * nu * nu);
  ASSERT_EQ(epcsaft_helmholtz_terms(static_cast<int>(nu), c.T, V, c.n.data(), &s[0], &s[5], &s[10], FN.data(), &s[15],
                                    &s[20], &s[25], FVN.data(), FTN.data(), FNN.data()),
            0);
  const double totals[] = {h.F, h.FV, h.FT, h.FVV, h.FVT, h.FTT};
  for (size_t q = 0; q < 6; ++q) {
    double sum = 0;
    for (size_t t = 0; t < 5; ++t) sum += s[5 * q + t];
    EXPECT_NEAR(sum, totals[q], 1e-10 * (std::abs(totals[q]) + 1e-6)) << q;
  }
  EXPECT_NE(s[3], 0.0);      // the ion slot
  // The conversion term depends on T and V through the logarithm of T/V, which splits into a sum,
  // so its mixed derivative is exactly zero.
  EXPECT_EQ(s[20 + 4], 0.0); // FVT of the conversion slot
  for (size_t u = 0; u < nu; ++u) {
    double sn = 0, snn = 0;
    for (size_t t = 0; t < 5; ++t) {
      sn += FN[u + t * nu];
      snn += FNN[u + u * nu + t * nu * nu];
    }
    EXPECT_NEAR(sn, h.FN[u], 1e-10 * (std::abs(h.FN[u]) + 1.0));
    EXPECT_NEAR(snn, h.FNN[u + u * nu], 1e-10 * std::abs(h.FNN[u + u * nu]));
  }
}

// The Z passed for the given-Z mode and the warm start is the user-level one.
TEST_P(EpcsaftUser, GivenAndWarmStartZAreUserLevel) {
  // The user Z counts a salt as one mole, the species Z counts its ions. For the 2 molal case that
  // is 57.508 user moles against 59.508 species moles, so at the same volume the species value is
  // the user value times 57.508/59.508. Taking one for the other would shift the volume by over 3
  // percent.
  const UserCase& c = GetParam();
  const UserFugacity f = run_epcsaft_fugacity(3, c.reqph, c.T, c.P, c.n);
  const UserFugacity given = run_epcsaft_fugacity(3, c.reqph, c.T, c.P, c.n, 2, f.Z);
  EXPECT_NEAR(given.Z, f.Z, 1e-13 * f.Z);
  for (size_t u = 0; u < c.n.size(); ++u) EXPECT_NEAR(given.lnphi[u], f.lnphi[u], 1e-10 * (std::abs(f.lnphi[u]) + 1));
  frame::density_warm_start = 1;
  // The counter is global, so what matters is its change across the one call that follows.
  const int32_t before = frame::density_step_count;
  const UserFugacity warm = run_epcsaft_fugacity(3, c.reqph, c.T, c.P, c.n, 1, f.Z);
  EXPECT_LE(frame::density_step_count - before, 3);  // starts at the root
  EXPECT_NEAR(warm.Z, f.Z, 1e-10 * f.Z);
  frame::density_warm_start = 0;
}

// A job type only adds outputs to those of the lower ones: the lower job
// types, which form fewer derivatives, give the same numbers as job type 6.
TEST_P(EpcsaftUser, LowerJobTypesGiveTheNumbersOfJobTypeSix) {
  const UserCase& c = GetParam();
  const size_t nu = c.n.size();
  const UserFugacity full = run_epcsaft_fugacity(6, c.reqph, c.T, c.P, c.n);
  ASSERT_NE(full.retroot, 0);
  auto same = [](double a, double b) { return std::abs(a - b) <= 1e-13 * (std::abs(b) + 1.0); };
  for (int job = 0; job <= 5; ++job) {
    SCOPED_TRACE("jobtype " + std::to_string(job));
    const UserFugacity f = run_epcsaft_fugacity(job, c.reqph, c.T, c.P, c.n);
    EXPECT_EQ(f.retroot, full.retroot);
    EXPECT_TRUE(same(f.Z, full.Z));
    for (size_t u = 0; u < nu; ++u) {
      // The thresholds follow what each job type delivers: lnphi from 1, pressure derivatives from
      // 2, composition derivatives from 3 and temperature derivatives from 4. Below its threshold
      // an array is not compared.
      if (job >= 1) {
        EXPECT_TRUE(same(f.lnphi[u], full.lnphi[u])) << f.lnphi[u] << " " << full.lnphi[u];
      }
      if (job >= 2) {
        EXPECT_TRUE(same(f.dlnphidP[u], full.dlnphidP[u]));
      }
      if (job >= 4) {
        EXPECT_TRUE(same(f.dlnphidT[u], full.dlnphidT[u]));
      }
      for (size_t v = 0; v < nu && job >= 3; ++v)
        EXPECT_TRUE(same(f.dlnphidn[u + v * nu], full.dlnphidn[u + v * nu]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Saft, EpcsaftUser, ::testing::ValuesIn(user_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The mapping.
// ---------------------------------------------------------------------------

// Identity table: the user-level results are the species-level ones.
TEST_F(Epcsaft, IdentityTableGivesTheSpeciesLevelResults) {
  ASSERT_TRUE(load_electrolyte_package(600, water_methanol_ions_identity()));
  const std::vector<double> n = {0.6, 0.3, 0.05, 0.03, 0.08};
  const double T = 310.0, P = 2.0;
  const UserFugacity u = run_epcsaft_fugacity(6, 1, T, P, n);
  Fugacity s;
  s.lnphi.assign(5, 0);
  s.dlnphidn.assign(25, 0);
  s.dlnphidT.assign(5, 0);
  s.dlnphidP.assign(5, 0);
  s.aux.assign(16, 0);
  const int32_t on = 1;
  pcsaft_fugacity(6, 1, 0, 5, T, P, n.data(), s.retroot, s.Z, s.lnphi.data(), s.dlnphidn.data(), s.dlnphidT.data(),
                  s.dlnphidP.data(), s.aux.data(), &on);
  EXPECT_EQ(u.Z, s.Z);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(u.lnphi[i], s.lnphi[i], 1e-14 * (std::abs(s.lnphi[i]) + 1));
    EXPECT_NEAR(u.dlnphidT[i], s.dlnphidT[i], 1e-14 * std::abs(s.dlnphidT[i]));
    EXPECT_NEAR(u.dlnphidP[i], s.dlnphidP[i], 1e-14 * std::abs(s.dlnphidP[i]));
  }
  for (size_t i = 0; i < 25; ++i) EXPECT_NEAR(u.dlnphidn[i], s.dlnphidn[i], 1e-12 * (std::abs(s.dlnphidn[i]) + 1));
  for (size_t a = 0; a < 9; ++a) EXPECT_NEAR(u.aux[a], s.aux[a], 1e-14 * (std::abs(s.aux[a]) + 1)) << a;
  const double V = 60.0;
  const UserHelmholtz h = run_epcsaft_helmholtz(3, T, V, n);
  std::vector<double> s5(30), FN(25), FVN(25), FTN(25), FNN(125);
  epcsaft_helmholtz_terms(5, T, V, n.data(), &s5[0], &s5[5], &s5[10], FN.data(), &s5[15], &s5[20], &s5[25], FVN.data(),
                          FTN.data(), FNN.data());
  // No component dissociates, so user and species mole counts are equal and the conversion slot,
  // index 4, is exactly zero in all six quantities. In FN it is the fifth column, which starts at
  // 4 * 5 = 20.
  for (size_t q = 0; q < 6; ++q) EXPECT_EQ(s5[5 * q + 4], 0.0);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(FN[i + 20], 0.0);
  const Helmholtz sp = helmholtz(3, T, V, n);  // PC-SAFT without ions, for scale
  // Had the ion terms been left out on both sides, the comparisons above would still pass; a
  // difference from the ion-free value rules that out.
  EXPECT_NE(h.F, sp.F);
}

// A 1:1 salt alone: the conversion slot has its closed form.
TEST_F(Epcsaft, SaltAloneHasTheClosedFormOfTheConversionSlot) {
  ElectrolytePackage p;
  p.species = {sodium(), chloride()};
  p.rows = {{{1, 1.0}, {2, 1.0}}};
  ASSERT_TRUE(load_electrolyte_package(600, p));
  const double T = 800.0, V = 5000.0, n = 0.7;
  std::vector<double> s(30), FN(5), FVN(5), FTN(5), FNN(5);
  ASSERT_EQ(epcsaft_helmholtz_terms(1, T, V, &n, &s[0], &s[5], &s[10], FN.data(), &s[15], &s[20], &s[25], FVN.data(),
                                    FTN.data(), FNN.data()),
            0);
  const double L = std::log(n * frame::R_CM3_BAR * T / V);
  // The two ions bring n(L - 1) each to the ideal part and the one user salt takes n(L - 1) off,
  // which leaves n(L - 1). Here n R T / V is about 0.7 * 83.14 * 800 / 5000 = 9.31, so L is about
  // 2.23 and the slot about 0.86. The checks below are its derivatives; for FN the derivative of L
  // adds n * (1/n) = 1, which cancels the -1 and leaves L.
  EXPECT_NEAR(s[4], n * (L - 1.0), 1e-14);
  EXPECT_NEAR(s[9], -n / V, 1e-18);
  EXPECT_NEAR(s[14], n / T, 1e-18);
  EXPECT_NEAR(s[19], n / (V * V), 1e-20);
  EXPECT_EQ(s[24], 0.0);
  EXPECT_NEAR(s[29], -n / (T * T), 1e-20);
  EXPECT_NEAR(FN[4], L, 1e-14);
  EXPECT_NEAR(FVN[4], -1.0 / V, 1e-18);
  EXPECT_NEAR(FTN[4], 1.0 / T, 1e-18);
  EXPECT_NEAR(FNN[4], 1.0 / n, 1e-14);
}

// User components of zero amount, so that species have none. (A species that
// no user component holds is refused at set-up: the set-up would leave it
// out of the package.)
TEST_F(Epcsaft, ZeroAmountsStayFinite) {
  ElectrolytePackage p = water_methanol_two_salts();
  p.rows = {{{1, 1.0}}, {{3, 1.0}, {5, 1.0}}};  // methanol and K+ in no user component
  EXPECT_FALSE(load_electrolyte_package(600, p));
  valdrin::testing::reset_library_state();
  p.rows = {{{1, 1.0}}, {{3, 1.0}, {5, 1.0}}, {{2, 1.0}}, {{4, 1.0}, {5, 1.0}}};
  ASSERT_TRUE(load_electrolyte_package(600, p));
  // Methanol and both salts are absent, so a logarithm of an amount, like the L of the conversion
  // slot, would have a zero argument, and the ion concentration vanishes. The results must still
  // be finite for the absent components too.
  const UserFugacity f = run_epcsaft_fugacity(5, 1, 298.15, 1.0, {55.5, 0.0, 0.0, 0.0});
  ASSERT_EQ(f.retroot, 1);
  for (double v : f.lnphi) EXPECT_TRUE(std::isfinite(v));
  for (double v : f.dlnphidn) EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(f.aux[3]));
}

// ---------------------------------------------------------------------------
// Set-up, the permittivity slots and the failure contract.
// ---------------------------------------------------------------------------

TEST_F(Epcsaft, SetUpRefusesUserComponentsOutsideThePackage) {
  for (int bad : {4, 99, -4}) {
    ElectrolytePackage p = water_nacl();
    // Entry 1 of the salt row is its chloride. The package has three species, so 4 is one past the
    // end, 99 is far outside and -4 is negative. Each must be refused at set-up, before an
    // evaluation could use it as an index.
    p.rows[1][1].first = bad;
    EXPECT_FALSE(load_electrolyte_package(600, p)) << bad;
    valdrin::testing::reset_library_state();
  }
  // Then a good package sets up and evaluates.
  ASSERT_TRUE(load_electrolyte_package(600, water_nacl()));
  EXPECT_EQ(run_epcsaft_fugacity(1, 1, 298.15, 1.0, {55.5, 1.0}).retroot, 1);
}

TEST_F(Epcsaft, PcsaftPermittivitySlotsNeverShowAnEarlierElectrolyteState) {
  ASSERT_TRUE(load_electrolyte_package(600, water_nacl()));
  const UserFugacity e = run_epcsaft_fugacity(5, 1, 298.15, 1.0, {55.5, 1.0});
  EXPECT_GT(e.aux[14], 40.0);
  valdrin::testing::reset_library_state();
  ElectrolytePackage neutral;
  neutral.species = {water()};
  ASSERT_TRUE(load_electrolyte_package(400, neutral));
  const Fugacity f = fugacity(5, 1, 298.15, 1.0, {1.0});
  EXPECT_EQ(f.aux[14], 0.0);
  EXPECT_EQ(f.aux[15], 0.0);
}

TEST_F(Epcsaft, StatesThatCannotBeEvaluatedGiveNaNAndNoRoot) {
  ASSERT_TRUE(load_electrolyte_package(600, water_nacl()));
  const std::vector<double> good = {55.5, 1.0};
  // Taken before the bad calls and compared for exact equality at the end, so that anything a
  // failed call leaves behind in the shared state would show.
  const UserFugacity ref = run_epcsaft_fugacity(6, 1, 298.15, 1.0, good);
  const UserHelmholtz ref_h = run_epcsaft_helmholtz(3, 298.15, 1100.0, good);
  struct Bad {
    double T, P;
    std::vector<double> n;
  };
  const std::vector<Bad> bad = {{NaN, 1.0, good},          {-5.0, 1.0, good},      {298.15, 0.0, good},
                                {298.15, -10.0, good},     {298.15, NaN, good},    {298.15, 1.0, {55.5, NaN}},
                                {298.15, 1.0, {55.5, -1.0}}, {298.15, 1.0, {0.0, 0.0}}};
  for (const Bad& b : bad) {
    for (int job : {0, 3, 6}) {
      const UserFugacity f = run_epcsaft_fugacity(job, 1, b.T, b.P, b.n);
      EXPECT_EQ(f.retroot, 0);
      EXPECT_TRUE(std::isnan(f.Z));
      // An output turns NaN when the job type asks for it and is otherwise left as the helper
      // filled it. Index 3 is the last entry of the 2 by 2 matrix, so the NaN fill has to reach
      // the end of the array.
      EXPECT_EQ(std::isnan(f.lnphi[0]), job >= 1);
      EXPECT_EQ(std::isnan(f.dlnphidn[3]), job >= 3);
      EXPECT_EQ(std::isnan(f.aux[14]), job >= 5);
      EXPECT_EQ(f.aux[10], 7.0);
    }
    // A bad pressure is turned into a bad volume: 0 gives zero, NaN stays NaN and -10 gives 10
    // cm3, far too small for 56.5 mol. Where T or n is at fault the volume is the good 1100, so
    // that input alone causes the refusal.
    const double V = std::isnan(b.P) || b.P <= 0 ? -b.P : 1100.0;
    const UserHelmholtz h = run_epcsaft_helmholtz(3, b.T, V, b.n);
    EXPECT_NE(h.status, 0);
    EXPECT_TRUE(std::isnan(h.F) && std::isnan(h.FNN[3]) && std::isnan(h.FTN[1]));
  }
  // nc not the user count, and a volume below the packing limit.
  UserFugacity f;
  f.lnphi.assign(3, 7.0);
  int32_t root = 5;
  double Z = 0;
  // The package has two user components but three are passed. root starts at 5 and lnphi at 7.0 to
  // show that both get written, and lnphi[2] shows that the NaN fill follows the caller's count.
  // The null pointers stand for derivatives and aux, which job type 1 does not ask for.
  epcsaft_fugacity(1, 1, 0, 3, 298.15, 1.0, std::vector<double>{1, 1, 1}.data(), root, Z, f.lnphi.data(), nullptr,
                   nullptr, nullptr, nullptr);
  EXPECT_EQ(root, 0);
  EXPECT_TRUE(std::isnan(f.lnphi[2]));
  EXPECT_NE(run_epcsaft_helmholtz(3, 298.15, 1.0, good).status, 0);
  // The package still answers as before.
  const UserFugacity again = run_epcsaft_fugacity(6, 1, 298.15, 1.0, good);
  EXPECT_EQ(again.Z, ref.Z);
  EXPECT_EQ(again.lnphi, ref.lnphi);
  EXPECT_EQ(again.dlnphidn, ref.dlnphidn);
  const UserHelmholtz again_h = run_epcsaft_helmholtz(3, 298.15, 1100.0, good);
  EXPECT_EQ(again_h.FN, ref_h.FN);
}

}  // namespace
}  // namespace valdrin::saft::test
