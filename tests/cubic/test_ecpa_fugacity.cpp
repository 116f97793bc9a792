// The fugacity evaluators of eCPA on species and on user components:
// derivatives against finite differences, thermodynamic identities, the
// agreement with CPA without ions, the user-component mapping, the job-type
// levels and the aux record, the saved site fractions and failed roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cubic/cubic_family.hpp"
#include "cubic_cases.hpp"
#include "ecpa_cases.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

struct Level {
  bool user;
  const char* name;
};
constexpr Level kLevels[] = {{false, "species"}, {true, "user"}};

class EcpaFugacityIdentities : public LibraryTestWithParam<EcpaCase> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_TRUE(load_ecpa_package(GetParam().pkg));
    n_sp = species_amounts(GetParam().n_user);
  }
  void TearDown() override { unload_ecpa_package(); }
  const std::vector<double>& amounts(bool user) const { return user ? GetParam().n_user : n_sp; }
  std::vector<double> n_sp;
};

TEST_P(EcpaFugacityIdentities, DerivativesMatchFiniteDifferences) {
  const EcpaCase& c = GetParam();
  for (const Level& l : kLevels) {
    SCOPED_TRACE(std::string(l.name) + " level");
    const std::vector<double>& n = amounts(l.user);
    const size_t m = n.size();
    const EcpaFugacity r = run_ecpa_fugacity(l.user, 5, 1, c.T, c.P, n);
    ASSERT_EQ(r.retroot, 1);
    const double nt = sum(n);
    for (size_t i = 0; i < m; ++i) {
      auto lnphi_P = [&](double P) { return run_ecpa_fugacity(l.user, 1, 1, c.T, P, n).lnphi[i]; };
      auto lnphi_T = [&](double T) { return run_ecpa_fugacity(l.user, 1, 1, T, c.P, n).lnphi[i]; };
      expect_derivative(r.p_dlnphidp[i], c.P * central_difference(lnphi_P, c.P, 1e-4 * c.P), 1e-6, 1e-9,
                        label("P dlnphi/dP", i + 1));
      expect_derivative(r.t_dlnphidt[i], c.T * central_difference(lnphi_T, c.T, 1e-4 * c.T), 1e-6, 1e-8,
                        label("T dlnphi/dT", i + 1));
      for (size_t j = 0; j < m; ++j) {
        auto lnphi_n = [&](double x) {
          std::vector<double> k = n;
          k[j] = x;
          return run_ecpa_fugacity(l.user, 1, 1, c.T, c.P, k).lnphi[i];
        };
        // The step is large enough that the volume tolerance of the roots
        // (relative 1e-12 in a stiff liquid) does not show in the difference.
        expect_derivative(r.dlnphidn[i + j * m], nt * central_difference(lnphi_n, n[j], 3e-3 * n[j]), 1e-6, 1e-8,
                          label("n dlnphi/dn", i + 1, j + 1));
      }
    }
  }
}

// The site-fraction derivatives (and through them those of the permittivity)
// come from the Hessian factorised at the converged fractions of the root:
// Gibbs-Duhem holds to rounding on the user components and on the species.
TEST(EcpaSiteFractionsAtTheRoot, GibbsDuhemHoldsToRounding) {
  struct Row {
    const char* what;
    EcpaPackage pkg;
    std::vector<double> n;  // user amounts
  };
  const Row rows[] = {
      {"water + NaCl, 1 molal", water_nacl(), {55.5093, 1.0}},
      {"water + methanol + two salts", water_methanol_two_salts(), {0.7, 0.25, 0.03, 0.02}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_library_state();
    ASSERT_TRUE(load_ecpa_package(r.pkg));
    for (bool user : {true, false}) {
      const std::vector<double> n = user ? r.n : species_amounts(r.n);
      const size_t m = n.size();
      const EcpaFugacity f = run_ecpa_fugacity(user, 3, 1, 300.0, 1e5, n);
      ASSERT_NE(f.retroot, 0);
      const double N = sum(n);
      for (size_t j = 0; j < m; ++j) {
        double gd = 0.0, scale = 0.0;
        for (size_t i = 0; i < m; ++i) {
          gd += n[i] / N * f.dlnphidn[i + j * m];
          scale = std::max(scale, std::abs(n[i] / N * f.dlnphidn[i + j * m]));
        }
        EXPECT_LT(std::abs(gd), 1e-12 * std::max(1.0, scale)) << (user ? "user" : "species") << " column " << j + 1;
      }
    }
    unload_ecpa_package();
  }
}

TEST_P(EcpaFugacityIdentities, CompositionMatrixIsSymmetricAndObeysGibbsDuhem) {
  const EcpaCase& c = GetParam();
  const double RT = R_GAS * c.T;
  for (const Level& l : kLevels) {
    SCOPED_TRACE(std::string(l.name) + " level");
    const std::vector<double>& n = amounts(l.user);
    const size_t m = n.size();
    const EcpaFugacity r = run_ecpa_fugacity(l.user, 5, 1, c.T, c.P, n);
    const double N = sum(n);
    const double dVdP = 1e-11 / r.aux[7];
    for (size_t j = 0; j < m; ++j) {
      // Each entry is 1 + N (F_nn + v_i v_j/(RT dV/dP)) with partial molar
      // volumes v; in a liquid the two parts cancel to a small remainder, and
      // the identity holds to the root's pressure tolerance of the larger one.
      const double vj = (r.p_dlnphidp[j] + 1.0) * RT / c.P;
      double gd = 0.0, scale = 0.0;
      for (size_t i = 0; i < m; ++i) {
        EXPECT_NEAR(r.dlnphidn[i + j * m], r.dlnphidn[j + i * m], 1e-10 * (1.0 + std::abs(r.dlnphidn[i + j * m])));
        const double vi = (r.p_dlnphidp[i] + 1.0) * RT / c.P;
        gd += n[i] * r.dlnphidn[i + j * m];
        scale += n[i] * (1.0 + std::abs(r.dlnphidn[i + j * m]) + N * std::abs(vi * vj / (RT * dVdP)));
      }
      EXPECT_NEAR(gd, 0.0, 1e-9 * scale) << "column " << j + 1;
    }
  }
}

TEST_P(EcpaFugacityIdentities, ResidualPropertiesAgreeWithLnPhiAndHelmholtz) {
  const EcpaCase& c = GetParam();
  const double RT = R_GAS * c.T;
  const EcpaFugacity sp = run_ecpa_fugacity(false, 5, 1, c.T, c.P, n_sp);
  const double V = ecpa_root_volume(sp.Z, c.T, c.P, n_sp);
  for (const Level& l : kLevels) {
    SCOPED_TRACE(std::string(l.name) + " level");
    const std::vector<double>& n = amounts(l.user);
    const EcpaFugacity r = run_ecpa_fugacity(l.user, 5, 1, c.T, c.P, n);
    const double nt = sum(n);
    double g = 0.0, h = 0.0, v = 0.0;
    for (size_t i = 0; i < n.size(); ++i) {
      g += n[i] * r.lnphi[i];
      h -= n[i] * r.t_dlnphidt[i];
      v += n[i] * r.p_dlnphidp[i];
    }
    const double tol = 1e-9 * nt;
    EXPECT_NEAR(r.aux[3], g, tol) << "G_res/RT = sum n ln phi";
    EXPECT_NEAR(r.aux[1], h, tol) << "H_res/RT = -sum n T dlnphi/dT";
    EXPECT_NEAR(v, nt * (r.Z - 1.0), tol) << "sum n P dlnphi/dP = n (Z - 1)";
    EXPECT_NEAR(r.aux[4], r.aux[1] - r.aux[3], tol) << "S_res/R = (H - G)_res/RT";
    EXPECT_NEAR(r.aux[2] - r.aux[0], r.aux[3] - r.aux[1], tol) << "A - U = G - H";
    // The same state from the Helmholtz energy at the root volume: the
    // pressure, and G_res/RT = F + n (Z - 1) - n ln Z.
    const EcpaHelmholtz f = run_ecpa_helmholtz(l.user, 3, c.T, V, n);
    // Z = P(V) V/(n R T) holds at the root volume with the model's pressure,
    // which matches P to the root's tolerance: find that volume from Z, then
    // the pressure there, as a relative volume error.
    auto pressure_at = [&](double Vx) { return RT * (nt / Vx - run_ecpa_helmholtz(l.user, 3, c.T, Vx, n).FV); };
    double Vr = V;
    for (int it = 0; it < 3; ++it) {
      const double dPdV = 1e11 * r.aux[7];
      Vr -= (pressure_at(Vr) * Vr - r.Z * nt * RT) / (dPdV * Vr + pressure_at(Vr));
    }
    EXPECT_LT(std::abs(pressure_at(Vr) - c.P) / (1e11 * std::abs(r.aux[7]) * Vr), 1e-11) << "pressure from dF/dV";
    EXPECT_NEAR(f.F + nt * (r.Z - 1.0) - nt * std::log(r.Z), g, tol) << "G_res from F";
    EXPECT_NEAR(f.F - nt * std::log(r.Z), r.aux[2], tol) << "A_res(T, P) from F";
    EXPECT_NEAR(-c.T * f.FT, r.aux[0], tol) << "U_res from F";
    // dP/dV and dP/dT, Cp and Cv against differences of the Helmholtz pressure.
    auto pressure = [&](double T, double Vx) { return RT / c.T * T * (nt / Vx - run_ecpa_helmholtz(l.user, 3, T, Vx, n).FV); };
    expect_derivative(r.aux[7], 1e-11 * central_difference([&](double x) { return pressure(c.T, x); }, V, 1e-4 * V),
                      1e-6, 0.0, "dP/dV");
    expect_derivative(r.aux[8], 1e-5 * central_difference([&](double x) { return pressure(x, V); }, c.T, 1e-4 * c.T),
                      1e-6, 0.0, "dP/dT");
    auto h_res = [&](double T) { return T * run_ecpa_fugacity(l.user, 5, 1, T, c.P, n).aux[1]; };
    auto u_res = [&](double T) { return -T * T * run_ecpa_helmholtz(l.user, 3, T, V, n).FT; };
    expect_derivative(r.aux[5], central_difference(h_res, c.T, 1e-4 * c.T), 1e-6, 1e-8 * nt, "Cp_res/R");
    expect_derivative(r.aux[6], central_difference(u_res, c.T, 1e-4 * c.T), 1e-6, 1e-8 * nt, "Cv_res/R");
  }
}

TEST_P(EcpaFugacityIdentities, UserResultsAreTheMappedSpeciesResults) {
  const EcpaCase& c = GetParam();
  const EcpaFugacity s = run_ecpa_fugacity(false, 5, 1, c.T, c.P, n_sp);
  const EcpaFugacity u = run_ecpa_fugacity(true, 5, 1, c.T, c.P, c.n_user);
  const double Ns = sum(n_sp), Nu = sum(c.n_user);
  EXPECT_NEAR(u.Z, s.Z * Ns / Nu, 1e-14 * u.Z);
  // ln f of a user component is the stoichiometric sum of the species' ln f.
  const int nu = n_user(), nc = n_species();
  for (int k = 0; k < nu; ++k) {
    double lnf = 0.0;
    for (int sp = 0; sp < nc; ++sp) {
      const double m = cubic::ecpa_stoichiometry[static_cast<size_t>(k + sp * nu)];
      if (m != 0.0) lnf += m * (std::log(n_sp[sp] / Ns * c.P) + s.lnphi[sp]);
    }
    const double lnf_user = std::log(c.n_user[k] / Nu * c.P) + u.lnphi[k];
    EXPECT_NEAR(lnf_user, lnf, 1e-12 * (1.0 + std::abs(lnf))) << "user component " << k + 1;
  }
  // The permittivities are those of the species mixture.
  EXPECT_EQ(u.aux[14], s.aux[14]);
  EXPECT_EQ(u.aux[15], s.aux[15]);
}

INSTANTIATE_TEST_SUITE_P(Ecpa, EcpaFugacityIdentities, ::testing::ValuesIn(ecpa_cases()),
                         [](const auto& info) { return info.param.name; });

// Without ions eCPA gives the CPA results: the same package under model 1 and
// model 11, every job type and root request, liquid and vapour states.
using EcpaFugacityAgainstCpa = LibraryTest;

TEST_F(EcpaFugacityAgainstCpa, WithoutIonsEqualsCpa) {
  reset_library_state();
  struct Point {
    double T, P;
  };
  const std::vector<Point> points = {{330.0, 1e5}, {420.0, 2e4}, {480.0, 2e6}};
  const std::vector<double> n = {0.6, 0.4};
  std::vector<FugacityResult> cpa;
  CubicPackage pkg(1, {water_4c(), methanol_2b()});
  pkg.kij = {{1, 2, -0.09}};
  ASSERT_TRUE(load_cubic_package(pkg));
  for (const Point& p : points)
    for (int job = 0; job <= 5; ++job)
      for (int reqph : {-1, 0, 1}) cpa.push_back(run_fugacity(job, reqph, p.T, p.P, n));
  unload_cubic_package();

  ASSERT_TRUE(load_ecpa_package(water_methanol()));
  frame::density_step_count = 0;
  size_t k = 0;
  for (const Point& p : points)
    for (int job = 0; job <= 5; ++job)
      for (int reqph : {-1, 0, 1}) {
        SCOPED_TRACE("T " + std::to_string(p.T) + " job " + std::to_string(job) + " reqph " + std::to_string(reqph));
        const FugacityResult& c = cpa[k++];
        for (bool user : {false, true}) {
          const EcpaFugacity e = run_ecpa_fugacity(user, job, reqph, p.T, p.P, n);
          ASSERT_EQ(e.retroot, c.retroot);
          EXPECT_NEAR(e.Z, c.Z, 1e-13 * c.Z);
          const auto near = [](const std::vector<double>& a, const std::vector<double>& b, const char* what) {
            for (size_t i = 0; i < a.size(); ++i)
              EXPECT_NEAR(a[i], b[i], 1e-12 * (1.0 + std::abs(b[i]))) << what << " " << i + 1;
          };
          if (job >= 1) near(e.lnphi, c.lnphi, "lnphi");
          if (job >= 2) near(e.p_dlnphidp, c.p_dlnphidp, "P dlnphi/dP");
          if (job >= 3) near(e.dlnphidn, c.dlnphidn, "dlnphidn");
          if (job >= 4) near(e.t_dlnphidt, c.t_dlnphidt, "T dlnphi/dT");
          if (job >= 5) near(std::vector<double>(e.aux.begin(), e.aux.begin() + 9),
                             std::vector<double>(c.aux.begin(), c.aux.begin() + 9), "aux");
        }
      }
  // The eCPA volume evaluations are not counted with those of CPA.
  EXPECT_EQ(frame::density_step_count, 0);
  unload_ecpa_package();
}

class EcpaFugacityNaCl : public LibraryTest {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_TRUE(load_ecpa_package(water_nacl()));
  }
  void TearDown() override { unload_ecpa_package(); }
  const double T = 298.15, P = 1e5;
  const std::vector<double> n = {55.5093, 1.0};
};

// Under eCPA the user-level P dlnphi/dP is written from job type 2 on, as the
// property dispatch promises; each job type writes its outputs only.
TEST_F(EcpaFugacityNaCl, EachJobTypeWritesItsOutputsOnly) {
  const EcpaFugacity full = run_ecpa_fugacity(true, 5, 1, T, P, n);
  for (int job = 0; job <= 4; ++job) {
    SCOPED_TRACE("job type " + std::to_string(job));
    const double mark = -9.0;
    std::vector<double> lnphi(2, mark), td(2, mark), pd(2, mark), dn(4, mark), aux(16, mark);
    int32_t rr = 0;
    double Z = 0.0;
    cubic::ecpa_fugacity(job, 1, rr, T, P, n.data(), Z, lnphi.data(), td.data(), pd.data(), dn.data(), aux.data());
    EXPECT_EQ(rr, 1);
    // A Z-only job stops at the search's root, before the last refinement
    // of the site fractions.
    const double tol = job == 0 ? 1e-9 : 0.0;
    EXPECT_NEAR(Z, full.Z, tol * Z);
    EXPECT_EQ(lnphi, job >= 1 ? full.lnphi : std::vector<double>(2, mark));
    EXPECT_EQ(pd, job >= 2 ? full.p_dlnphidp : std::vector<double>(2, mark));
    EXPECT_EQ(dn, job >= 3 ? full.dlnphidn : std::vector<double>(4, mark));
    EXPECT_EQ(td, job >= 4 ? full.t_dlnphidt : std::vector<double>(2, mark));
    // Below the full job: the species-level compressibility and the two
    // permittivities, not corrected as residual properties.
    EXPECT_NEAR(aux[6], full.aux[14], tol * aux[6]);
    EXPECT_NEAR(aux[7], full.aux[15], tol * aux[7]);
    const double V = ecpa_root_volume(full.Z * sum(n) / sum(species_amounts(n)), T, P, species_amounts(n));
    EXPECT_NEAR(aux[4], -P / (V * 1e11 * full.aux[7]), 1e-8 * aux[4]) << "-P dV/dP / V";
    for (int k = 8; k < 16; ++k) EXPECT_EQ(aux[k], mark);
  }
}

// A 1:1 salt: ln phi_salt = ln phi_+ + ln phi_- + ln x_+ + ln x_- + ln P - ln x_salt,
// and Z scaled by the ratio of the species total to the user total.
TEST_F(EcpaFugacityNaCl, SaltIsMappedFromItsIons) {
  const std::vector<double> ns = species_amounts(n);
  ASSERT_EQ(ns, (std::vector<double>{55.5093, 1.0, 1.0}));
  const EcpaFugacity s = run_ecpa_fugacity(false, 1, 1, T, P, ns);
  const EcpaFugacity u = run_ecpa_fugacity(true, 1, 1, T, P, n);
  const double Ns = sum(ns), Nu = sum(n);
  EXPECT_NEAR(u.Z, s.Z * Ns / Nu, 1e-15);
  EXPECT_NEAR(u.lnphi[1], s.lnphi[1] + s.lnphi[2] + 2.0 * std::log(1.0 / Ns) + std::log(P) - std::log(1.0 / Nu),
              1e-11);
  EXPECT_NEAR(u.lnphi[0], s.lnphi[0] + std::log(ns[0] / Ns) - std::log(n[0] / Nu), 1e-12);
}

// A salt at zero amount enters at 1e-100 of the total: finite results, the
// ions at infinite dilution, and the salt's fugacity f = x ... of the limit of
// small amounts (ln phi_salt itself falls with ln x_salt: f_salt goes as
// x_+ x_-).
TEST_F(EcpaFugacityNaCl, SaltAtInfiniteDilutionIsFinite) {
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "user" : "species");
    const std::vector<double> zero_n = user ? std::vector<double>{55.5093, 0.0} : std::vector<double>{55.5093, 0.0, 0.0};
    const std::vector<double> tiny_n =
        user ? std::vector<double>{55.5093, 1e-12} : std::vector<double>{55.5093, 1e-12, 1e-12};
    const EcpaFugacity zero = run_ecpa_fugacity(user, 5, 1, T, P, zero_n);
    const EcpaFugacity tiny = run_ecpa_fugacity(user, 5, 1, T, P, tiny_n);
    ASSERT_EQ(zero.retroot, 1);
    for (const auto* a : {&zero.lnphi, &zero.dlnphidn, &zero.p_dlnphidp, &zero.t_dlnphidt})
      for (double v : *a) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(zero.lnphi[0], tiny.lnphi[0], 1e-10);
    if (user) {
      const double xz = 1e-100, xt = 1e-12 / (55.5093 + 1e-12);
      EXPECT_NEAR(zero.lnphi[1] - std::log(xz), tiny.lnphi[1] - std::log(xt), 1e-5);
    } else {
      EXPECT_NEAR(zero.lnphi[1], tiny.lnphi[1], 1e-5);
      EXPECT_NEAR(zero.lnphi[2], tiny.lnphi[2], 1e-5);
    }
  }
}

// Water and the brine far below their vapour pressure: ln f_u of every user
// component follows d ln f_u/dP = vbar_u/(R T), so from 10 hPa down to 1e-3
// Pa it changes by vbar_u dP/(R T) alone. Z falls to about 1e-11 there, far
// below the rounding of the terms of Z at the root volume.
TEST_F(EcpaFugacityNaCl, LiquidsFarBelowAMillibarFollowTheirPartialVolumes) {
  const double T_low = 260.0, RT = R_GAS * T_low, P_ref = 1e3;
  for (const std::vector<double>& amounts : {std::vector<double>{1.0, 0.0}, n}) {
    SCOPED_TRACE(amounts[1] == 0.0 ? "water" : "brine");
    const EcpaFugacity ref = run_ecpa_fugacity(true, 2, 1, T_low, P_ref, amounts);
    ASSERT_EQ(ref.retroot, 1);
    ASSERT_LT(ref.Z, 1e-4);
    for (double p : {10.0, 1.0, 0.1, 1e-2, 1e-3}) {
      const EcpaFugacity r = run_ecpa_fugacity(true, 1, 1, T_low, p, amounts);
      ASSERT_EQ(r.retroot, 1) << p;
      for (size_t u = 0; u < amounts.size(); ++u) {
        if (amounts[u] == 0.0) continue;
        // P d ln phi/dP = P vbar/(R T) - 1.
        const double vbar = (ref.p_dlnphidp[u] + 1.0) * RT / P_ref;
        const double change = r.lnphi[u] + std::log(p) - ref.lnphi[u] - std::log(P_ref);
        EXPECT_NEAR(change, vbar * (p - P_ref) / RT, 1e-9) << "P " << p << " Pa, user component " << u + 1;
      }
    }
  }
}

// The full job leaves the site fractions of its root (species-level sites)
// with their derivatives, the same as the Helmholtz evaluation at the root
// volume; lower job types leave them alone.
TEST_F(EcpaFugacityNaCl, FullJobSavesTheSiteFractionsOfTheRoot) {
  const int ns = cubic::cpa_site_count;
  ASSERT_EQ(ns, 2);
  const EcpaFugacity r = run_ecpa_fugacity(true, 5, 1, T, P, n);
  const std::vector<double> X = cubic::site_fractions_last, dv = cubic::site_fractions_last_dv,
                            dt = cubic::site_fractions_last_dt, dn = cubic::site_fractions_last_dn;
  for (double x : X) EXPECT_TRUE(x > 0.0 && x < 1.0);
  const std::vector<double> nsp = species_amounts(n);
  run_ecpa_helmholtz(false, 3, T, ecpa_root_volume(r.Z * sum(n) / sum(nsp), T, P, nsp), nsp);
  for (int A = 0; A < ns; ++A) {
    EXPECT_NEAR(cubic::site_fractions_last[A], X[A], 1e-10);
    EXPECT_NEAR(cubic::site_fractions_last_dv[A], dv[A], 1e-7 * std::abs(dv[A]));
    EXPECT_NEAR(cubic::site_fractions_last_dt[A], dt[A], 1e-7 * std::abs(dt[A]));
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(cubic::site_fractions_last_dn[A + k * ns], dn[A + k * ns], 1e-7 * std::abs(dn[A + k * ns]) + 1e-15);
  }
  // A gas at job type 4 leaves the saved liquid values.
  const std::vector<double> saved = cubic::site_fractions_last;
  run_ecpa_fugacity(true, 4, -1, 400.0, 1e4, n);
  EXPECT_EQ(cubic::site_fractions_last, saved);
  run_ecpa_fugacity(true, 5, -1, 400.0, 1e4, n);
  for (int A = 0; A < ns; ++A) EXPECT_GT(cubic::site_fractions_last[A], 0.9);
}

// Salt water below 80 K, where the water's site fractions are near 1e-7:
// the search's site fractions, solved to an absolute step of 1e-4, left Z
// and dZ/dV so far off that it found no root at 80 K and 1 bar, and at
// 76.6 K and 15 Pa a "liquid" with Z 9.5 at which the pressure of the
// Helmholtz evaluation is ten times the volume's own size off P. Every
// request now returns the liquid, at the volume where that pressure is P.
TEST_F(EcpaFugacityNaCl, ColdLiquidsAreFoundWhereTheirPressureIsP) {
  struct State {
    double T, P;  // K, Pa
    std::vector<double> n;
  };
  const State states[] = {{80.0, 1e5, {55.5093, 1.0}}, {76.551724137931032, 14.873521072935118, {55.5093, 0.1}}};
  for (const State& st : states) {
    SCOPED_TRACE("T " + std::to_string(st.T) + " P " + std::to_string(st.P));
    const double RT = R_GAS * st.T, N = sum(st.n);
    for (int reqph : {1, -1, 0}) {
      const EcpaFugacity r = run_ecpa_fugacity(true, 1, reqph, st.T, st.P, st.n);
      EXPECT_EQ(r.retroot, reqph == 0 ? 2 : reqph);
      if (r.retroot == 0) continue;
      EXPECT_LT(r.Z, 0.01);
      const double V = r.Z * N * RT / st.P;
      const EcpaHelmholtz h = run_ecpa_helmholtz(true, 1, st.T, V, st.n);
      const double P_V = N * RT / V - RT * h.FV, VdPdV = -N * RT / V - RT * V * h.FVV;
      EXPECT_LT(std::abs((P_V - st.P) / VdPdV), 1e-12) << "reqph " << reqph;
    }
  }
}

TEST_F(EcpaFugacityNaCl, FailedRootAndUnusableInputGiveNaN) {
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "user" : "species");
    const std::vector<double> m = user ? n : species_amounts(n);
    struct Input {
      double T, P;
      std::vector<double> n;
    };
    for (const Input& in : {Input{T, 1e35, m}, Input{-1.0, P, m}, Input{T, P, std::vector<double>(m.size(), -1.0)}}) {
      for (int job : {1, 5}) {
        const EcpaFugacity r = run_ecpa_fugacity(user, job, 1, in.T, in.P, in.n);
        EXPECT_EQ(r.retroot, 0);
        EXPECT_EQ(cubic::cubic_fugacity_failed, 1);
        EXPECT_TRUE(std::isnan(r.Z));
        for (double v : r.lnphi) EXPECT_TRUE(std::isnan(v));
        EXPECT_TRUE(std::isnan(r.aux[0]));
        EXPECT_TRUE(job < 5 || std::isnan(r.aux[14]));
      }
    }
    run_ecpa_fugacity(user, 1, 1, T, P, m);
    EXPECT_EQ(cubic::cubic_fugacity_failed, 0);
  }
}

}  // namespace
}  // namespace valdrin::testing
