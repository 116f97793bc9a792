// Electrolyte solutions under eCPA: activities, osmotic coefficients and
// apparent molar volumes against pure water, the Debye-Hueckel limiting law,
// the Gibbs-Duhem relation between the osmotic and the activity coefficients,
// the split of ln phi into the model terms, hydration energies and the
// Born-radius fit, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "cubic/ion_terms.hpp"
#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "ecpa_cases.hpp"
#include "finite_difference.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "temp_dir.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

constexpr double KG_WATER = 55.5093005604272;  // mol
constexpr double N_A = 6.0221413e23;

struct Activity {
  std::vector<double> AW, PHI, GAMMA, VAPP;
};

// molality[j] is the list of the points' molalities of solute j.
Activity activity(double T, double P, const std::vector<std::vector<double>>& molality) {
  const size_t ns = molality.size();
  const size_t np = ns > 0 ? molality[0].size() : 1;
  std::vector<double> M(np * ns);
  for (size_t j = 0; j < ns; ++j)
    for (size_t p = 0; p < np; ++p) M[p + j * np] = molality[j][p];
  Activity a{std::vector<double>(np), std::vector<double>(np), std::vector<double>(np * ns),
             std::vector<double>(np * ns)};
  cubic::ecpa_activity(static_cast<int>(np), static_cast<int>(ns), T, P, M.data(), a.AW.data(), a.PHI.data(),
                       a.GAMMA.data(), a.VAPP.data());
  return a;
}

class Electrolyte : public LibraryTest {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { unload_ecpa_package(); }
  const double T = 298.15, P = 1e5;
};

TEST_F(Electrolyte, PureWaterGivesUnitActivitiesExactly) {
  ASSERT_TRUE(load_ecpa_package(water_methanol_two_salts()));
  const Activity a = activity(T, P, {{0.0, 0.2}, {0.0, 0.0}, {0.0, 0.1}});
  EXPECT_EQ(a.AW[0], 1.0);
  EXPECT_EQ(a.PHI[0], 1.0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(a.GAMMA[static_cast<size_t>(2 * j)], 1.0);
  EXPECT_LT(a.AW[1], 1.0);
  EXPECT_NE(a.GAMMA[1], 1.0);
  // The apparent molar volume at zero molality is the sum of the species'
  // partial molar volumes at infinite dilution (RT/P (1 + P dlnphi/dP)).
  std::vector<double> n(5, 0.0);
  n[0] = KG_WATER;
  const EcpaFugacity w = run_ecpa_fugacity(false, 2, 1, T, P, n);
  const double rtp = R_GAS * T / P * 1e6;
  EXPECT_NEAR(a.VAPP[0], rtp * (w.p_dlnphidp[1] + 1.0), 1e-10 * std::abs(a.VAPP[0]));
  EXPECT_NEAR(a.VAPP[2], rtp * (w.p_dlnphidp[2] + w.p_dlnphidp[4] + 2.0), 1e-10 * std::abs(a.VAPP[2]));
  EXPECT_NEAR(a.VAPP[4], rtp * (w.p_dlnphidp[3] + w.p_dlnphidp[4] + 2.0), 1e-10 * std::abs(a.VAPP[4]));
  // ... and the limit of the apparent volume (V(m) - V(0))/m of the solution.
  const double m = 1e-6;
  const EcpaFugacity v0 = run_ecpa_fugacity(true, 0, 1, T, P, {KG_WATER, 0.0, 0.0, 0.0});
  const EcpaFugacity v1 = run_ecpa_fugacity(true, 0, 1, T, P, {KG_WATER, 0.0, m, 0.0});
  const double V0 = v0.Z * KG_WATER * rtp, V1 = v1.Z * (KG_WATER + m) * rtp;
  EXPECT_NEAR((V1 - V0) / m, a.VAPP[2], 1e-3 * std::abs(a.VAPP[2]));
}

// ln gamma+- = -A sqrt(m) + O(m) with the Debye-Hueckel constant of the
// model's own pure water: A = (l_B/2) sqrt(8 pi N_A l_B rho_w), l_B the
// Bjerrum length at the static permittivity of water, rho_w in kg/m3.
TEST_F(Electrolyte, LimitingSlopeIsDebyeHueckel) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  for (double Tx : {298.15, 348.15}) {
    const EcpaFugacity w = run_ecpa_fugacity(false, 5, 1, Tx, P, {KG_WATER, 0.0, 0.0});
    const double eps = w.aux[14];
    const double rho = 1.0 / ecpa_root_volume(w.Z, Tx, P, {KG_WATER, 0.0, 0.0});
    const double lB = cubic::BJERRUM_T / (eps * Tx);
    const double A = 0.5 * lB * std::sqrt(8.0 * M_PI * N_A * lB * rho);
    const double s = 1e-3;
    const Activity a = activity(Tx, P, {{s * s, 4.0 * s * s}});
    const double g1 = std::log(a.GAMMA[0]) / s, g2 = std::log(a.GAMMA[1]) / (2.0 * s);
    EXPECT_NEAR(-(2.0 * g1 - g2), A, 1e-4 * A) << "T = " << Tx;
    EXPECT_GT(eps, 40.0);
  }
}

// Gibbs-Duhem at constant T and P between water and one solute: with the
// molal activity coefficient gamma_m = gamma_x / (1 + nu m/55.51),
// d ln gamma_m/dm = d phi/dm + (phi - 1)/m, for a 1:1 salt and a neutral solute.
TEST_F(Electrolyte, OsmoticAndActivityCoefficientsObeyGibbsDuhem) {
  ASSERT_TRUE(load_ecpa_package(water_methanol_two_salts()));
  for (int solute : {0, 1}) {  // methanol (nu = 1), NaCl (nu = 2)
    SCOPED_TRACE(solute == 0 ? "methanol" : "NaCl");
    const double nu = solute == 0 ? 1.0 : 2.0;
    for (double m : {0.2, 0.8, 1.5}) {
      auto at = [&](double x) {
        std::vector<std::vector<double>> mol(3, std::vector<double>{0.0});
        mol[static_cast<size_t>(solute)][0] = x;
        return activity(T, P, mol);
      };
      auto ln_gamma_m = [&](double x) {
        return std::log(at(x).GAMMA[static_cast<size_t>(solute)]) - std::log(1.0 + nu * x / KG_WATER);
      };
      // phi carries the root's volume tolerance magnified by 55.5/m (ln a_w is
      // small), so the step is large; the difference is of fourth order.
      const double h = 2e-2 * m;
      const double dlng = central_difference(ln_gamma_m, m, h);
      const double dphi = central_difference([&](double x) { return at(x).PHI[0]; }, m, h);
      EXPECT_NEAR(dlng, dphi + (at(m).PHI[0] - 1.0) / m, 1e-5 * (1.0 + std::abs(dlng))) << "m = " << m;
    }
  }
}

TEST_F(Electrolyte, EdgeCasesOfTheActivityRoutine) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  const double mark = -5.0;
  double AW = mark, PHI = mark, G[2] = {mark, mark}, V[2] = {mark, mark};
  const double M[2] = {0.1, 0.2};
  // No solutions: nothing written.
  cubic::ecpa_activity(0, 1, T, P, M, &AW, &PHI, G, V);
  EXPECT_EQ(AW, mark);
  EXPECT_EQ(G[0], mark);
  // No solutes: pure water.
  cubic::ecpa_activity(1, 0, T, P, M, &AW, &PHI, G, V);
  EXPECT_EQ(AW, 1.0);
  EXPECT_EQ(PHI, 1.0);
  EXPECT_EQ(G[0], mark);
  // A tiny molality takes the formula for phi, which tends to 1.
  const double tiny = 1e-6;
  cubic::ecpa_activity(1, 1, T, P, &tiny, &AW, &PHI, G, V);
  EXPECT_NE(PHI, 1.0);
  EXPECT_NEAR(PHI, 1.0, 2e-3);
}

// A solute row that carries water (a hydrate): the water amount grows by h m,
// nu ignores h, and the exponent of GAMMA contains h ln a_w. A row of water
// alone has no mean activity coefficient.
TEST_F(Electrolyte, HydratedAndWaterOnlySolutes) {
  EcpaPackage p = water_nacl();
  p.salt_input_flag = 1;
  p.rows = {{{1, 1.0}}, {{2, 1.0}, {3, 1.0}, {1, 2.0}}, {{1, 1.0}}};
  ASSERT_TRUE(load_ecpa_package(p));
  const double m = 0.8;
  const Activity a = activity(T, P, {{m}, {0.0}});
  const std::vector<double> ref = run_ecpa_fugacity(false, 2, 1, T, P, {KG_WATER, 0.0, 0.0}).lnphi;
  const std::vector<double> n = {KG_WATER + 2.0 * m, m, m};
  const std::vector<double> sol = run_ecpa_fugacity(false, 2, 1, T, P, n).lnphi;
  const double ln_aw = std::log(n[0] / sum(n)) + sol[0] - ref[0];
  EXPECT_NEAR(std::log(a.AW[0]), ln_aw, 1e-12);
  EXPECT_NEAR(std::log(a.GAMMA[0]), 0.5 * (sol[1] - ref[1] + sol[2] - ref[2] + 2.0 * ln_aw), 1e-12);
  EXPECT_TRUE(std::isnan(a.GAMMA[1]));
  EXPECT_TRUE(std::isfinite(a.VAPP[1]));
}

// Calls that cannot be evaluated are refused: every output NaN, nothing
// written beyond the outputs. A solute count the package does not hold sizes
// no write: the solute columns keep what the caller left in them.
TEST_F(Electrolyte, RefusedCallsWriteNaNWithinBounds) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  const int nu = n_user();
  const double mark = -5.0;
  auto check = [&](int nsolute, const char* what) {
    SCOPED_TRACE(what);
    std::vector<double> M(4, 0.1), AW(3, mark), PHI(3, mark), G(5, mark), V(5, mark);
    cubic::ecpa_activity(2, nsolute, T, P, M.data(), AW.data(), PHI.data(), G.data(), V.data());
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(std::isnan(AW[p]) && std::isnan(PHI[p]));
    EXPECT_EQ(AW[2], mark);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(G[k] == mark && V[k] == mark) << k;
    std::vector<double> C(4 * (nu + 1), mark);
    double Zt = mark;
    cubic::ecpa_contributions(nsolute, T, P, M.data(), C.data(), C.data() + nu + 1, C.data() + 2 * (nu + 1),
                              C.data() + 3 * (nu + 1), Zt);
    EXPECT_TRUE(std::isnan(Zt));
    for (int t = 0; t < 4; ++t) {
      for (int u = 0; u < nu; ++u) EXPECT_TRUE(std::isnan(C[static_cast<size_t>(u + t * (nu + 1))]));
      EXPECT_EQ(C[static_cast<size_t>(nu + t * (nu + 1))], mark);
    }
  };
  check(2, "more solutes than user components");
  check(-1, "negative solute count");
  // A solution without a liquid root.
  std::vector<double> M = {1.0};
  double AW = mark, PHI = mark, G = mark, V = mark;
  cubic::ecpa_activity(1, 1, T, 1e35, M.data(), &AW, &PHI, &G, &V);
  EXPECT_TRUE(std::isnan(AW) && std::isnan(G));
}

// Where the solution or pure water has no liquid root, or the one there is
// refused, ACTIVITY's outputs are NaN (they were those of the vapour root:
// a_w 117 at 640 K, 24 at 4 mol/kg with the permittivity correlation), and
// so are CONTRIBUTIONS'. Judged by FUGACITY with reqph 1: retroot -1 is the
// vapour root in the liquid's place.
TEST_F(Electrolyte, NoLiquidRootOfTheSolutionOrOfWaterGivesNaN) {
  struct Case {
    double T, P_bar, molality;
    bool correlation;  // codes 90 = 1, 91 = 78.45, 92 = -20
    bool liquid;       // both the solution and pure water have a liquid root
  };
  for (const Case& c : {Case{640.0, 1.0, 0.001, false, false}, Case{640.0, 1.0, 1.0, false, false},
                        Case{298.15, 1.0, 1.0, false, true}, Case{298.15, 1.0, 1.0, true, true},
                        Case{298.15, 1.0, 4.0, true, false}, Case{298.15, 1.0, 6.0, true, false}}) {
    SCOPED_TRACE(std::to_string(c.T) + " K, " + std::to_string(c.molality) + " mol/kg" +
                 (c.correlation ? ", permittivity correlation" : ""));
    brine_species(BrineModel::ECPA);
    brine_salt(SaltForm::SALT_RECORD);
    set_entries({{90, 0, c.correlation ? 1.0 : 0.0}, {91, 0, 78.45}, {92, 0, c.correlation ? -20.0 : 0.0}});
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
    const int32_t nc = 2, job = 1, liquid = 1;
    int32_t root_solution = 0, root_water = 0;
    double Z = 0, lnphi[2], dT[2], dP[2], dn[4], aux[16];
    const double solution[2] = {KG_WATER, c.molality}, water[2] = {1.0, 0.0};
    FUGACITY(&nc, &job, &liquid, &root_solution, &c.T, &c.P_bar, solution, &Z, lnphi, dT, dP, dn, aux);
    FUGACITY(&nc, &job, &liquid, &root_water, &c.T, &c.P_bar, water, &Z, lnphi, dT, dP, dn, aux);
    EXPECT_EQ(root_solution == 1 && root_water == 1, c.liquid);
    const int32_t npts = 1, nsolutes = 1, unused = 0;
    const double P = c.P_bar * 1e5;
    double AW = 0, PHI = 0, G = 0, V = 0, C[8], Zt = 0;
    ACTIVITY(&npts, &nsolutes, &c.T, &P, &c.molality, &AW, &PHI, &G, &V);
    CONTRIBUTIONS(&unused, &nsolutes, &c.T, &P, &c.molality, C, C + 2, C + 4, C + 6, &Zt);
    for (const double v : {AW, PHI, G, V, Zt, C[0], C[7]}) EXPECT_EQ(std::isnan(v), !c.liquid) << v;
    if (c.liquid) {
      EXPECT_GT(AW, 0.9);
      EXPECT_LT(AW, 1.0);
    }
    FINISHUP();
  }
}

// A package defined through the parameter codes alone carries no identity
// that classes a species as water: the water is then the species of user
// component 1, and the results are those of the package whose water is
// classed, to the last bit.
TEST_F(Electrolyte, WaterFromUserComponentOneWhenNoSpeciesIsClassed) {
  const double m[3] = {0.4, 0.3, 0.2};  // methanol, NaCl, KCl in one solution
  auto run = [&](const EcpaPackage& pkg, std::vector<double>& out) {
    ASSERT_TRUE(load_ecpa_package(pkg));
    // AW, PHI, GAMMA (3), VAPP (3), then four contribution vectors of the
    // four user components and Z_term.
    out.assign(8 + 4 * 4 + 1, 0.0);
    cubic::ecpa_activity(1, 3, T, P, m, &out[0], &out[1], &out[2], &out[5]);
    double* c = out.data() + 8;
    cubic::ecpa_contributions(3, T, P, m, c, c + 4, c + 8, c + 12, out[24]);
    unload_ecpa_package();
  };
  std::vector<double> classed, unclassed;
  ASSERT_NO_FATAL_FAILURE(run(water_methanol_two_salts(), classed));
  EcpaPackage p = water_methanol_two_salts();
  p.species[0].id = 0;
  ASSERT_NO_FATAL_FAILURE(run(p, unclassed));
  for (double v : classed) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(unclassed, classed);

  // A classed water species stays the solvent wherever it stands: with
  // methanol first, user component 1 (methanol) is not taken for the water,
  // and user component 2, the water itself, has no activity coefficient.
  ASSERT_TRUE(load_ecpa_package(water_methanol_two_salts()));
  const double nacl[3] = {0.0, 0.3, 0.0};  // methanol, NaCl, KCl
  double aw_ref = 0, phi_ref = 0, g_ref[3], v_ref[3];
  cubic::ecpa_activity(1, 3, T, P, nacl, &aw_ref, &phi_ref, g_ref, v_ref);
  unload_ecpa_package();
  p = water_methanol_two_salts();
  std::swap(p.species[0], p.species[1]);
  for (auto& row : p.rows)
    for (auto& [species, coef] : row)
      if (species <= 2) species = 3 - species;
  for (auto& hv : p.hv) {
    if (hv.i <= 2) hv.i = 3 - hv.i;
    if (hv.j <= 2) hv.j = 3 - hv.j;
  }
  ASSERT_TRUE(load_ecpa_package(p));
  EXPECT_EQ(frame::water_index, 2);
  double aw = 0, phi = 0, g[3], v[3];
  const double water_nacl_kcl[3] = {0.0, 0.3, 0.0};  // water, NaCl, KCl
  cubic::ecpa_activity(1, 3, T, P, water_nacl_kcl, &aw, &phi, g, v);
  EXPECT_TRUE(std::isnan(g[0]));
  EXPECT_LT(aw_ref, 1.0);
  EXPECT_NEAR(aw, aw_ref, 1e-12);
  EXPECT_NEAR(phi, phi_ref, 1e-9);
  EXPECT_NEAR(g[1], g_ref[1], 1e-10);
}

// Without a classed water species, a user component 1 that is not one mole of
// one neutral species is no water: both routines refuse with a message, and
// the package stays usable.
TEST_F(Electrolyte, NoWaterWhenUserComponentOneIsNotOneNeutralSpecies) {
  struct Case {
    const char* what;
    std::vector<ApparentRow> rows;
  };
  const std::vector<Case> cases = {
      {"a salt first", {{{2, 1.0}, {3, 1.0}}, {{1, 1.0}}}},
      {"two moles of the species", {{{1, 2.0}}, {{2, 1.0}, {3, 1.0}}}},
      {"three species", {{{1, 1.0}, {2, 1.0}, {3, 1.0}}, {{2, 1.0}, {3, 1.0}}}},
      {"an ion", {{{2, 1.0}}, {{1, 1.0}}, {{3, 1.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EcpaPackage p = water_nacl();
    p.species[0].id = 0;
    p.salt_input_flag = 1;
    p.rows = c.rows;
    ASSERT_TRUE(load_ecpa_package(p));
    ASSERT_EQ(frame::water_index, -1);
    const double M = 0.5;
    double aw = 7, phi = 7, g = 7, v = 7;
    const std::string msg = diagnosis_of([&] { cubic::ecpa_activity(1, 1, T, P, &M, &aw, &phi, &g, &v); });
    EXPECT_NE(msg.find("ACTIVITY: the package has no water species and user component 1 is not one neutral species"),
              std::string::npos)
        << msg;
    EXPECT_TRUE(std::isnan(aw) && std::isnan(phi) && std::isnan(g) && std::isnan(v));
    std::vector<double> C(4 * static_cast<size_t>(n_user()), 7.0);
    double Zt = 7;
    const size_t nu = static_cast<size_t>(n_user());
    const std::string msg2 = diagnosis_of(
        [&] { cubic::ecpa_contributions(1, T, P, &M, &C[0], &C[nu], &C[2 * nu], &C[3 * nu], Zt); });
    EXPECT_NE(msg2.find("CONTRIBUTIONS: the package has no water species"), std::string::npos) << msg2;
    EXPECT_TRUE(std::isnan(Zt));
    for (double x : C) EXPECT_TRUE(std::isnan(x));
    std::vector<double> n(static_cast<size_t>(n_species()), 1.0);
    n[0] = KG_WATER;
    EXPECT_EQ(run_ecpa_fugacity(false, 1, 1, T, P, n).retroot, 1);
    unload_ecpa_package();
  }
}

// The contributions add up to the change of ln phi of each user component
// from pure water to the solution: sum over the terms + nu_u Z_term =
// sum_s M(u, s) (ln phi_s,mix - ln phi_s,ref).
TEST_F(Electrolyte, ContributionsAddUpToTheChangeOfLnPhi) {
  ASSERT_TRUE(load_ecpa_package(water_methanol_two_salts()));
  const int nu = n_user(), nc = n_species();
  const std::vector<double> M = {0.5, 0.3, 0.2};
  std::vector<double> Cc(nu), Ca(nu), Ce(nu), Cp(nu);
  double Zt = 0.0;
  cubic::ecpa_contributions(3, T, P, M.data(), Cc.data(), Ca.data(), Ce.data(), Cp.data(), Zt);
  std::vector<double> n_ref(5, 0.0), n_mix(5, 0.0);
  n_ref[0] = n_mix[0] = KG_WATER;
  const std::vector<double> n_solutes = species_amounts({0.0, 0.5, 0.3, 0.2});
  for (int s = 0; s < nc; ++s) n_mix[s] += n_solutes[s];
  const EcpaFugacity ref = run_ecpa_fugacity(false, 1, 1, T, P, n_ref);
  const EcpaFugacity mix = run_ecpa_fugacity(false, 1, 1, T, P, n_mix);
  EXPECT_NEAR(Zt, std::log(ref.Z) - std::log(mix.Z), 1e-12);
  for (int u = 0; u < nu; ++u) {
    double change = 0.0, nu_u = 0.0;
    for (int s = 0; s < nc; ++s) {
      const double c = cubic::ecpa_stoichiometry[static_cast<size_t>(u + s * nu)];
      change += c * (mix.lnphi[s] - ref.lnphi[s]);
      nu_u += c;
    }
    EXPECT_NEAR(Cc[u] + Ca[u] + Ce[u] + Cp[u] + nu_u * Zt, change, 1e-10 * (1.0 + std::abs(change)))
        << "user component " << u + 1;
  }
  // The electrostatic terms act on the salts, the permittivity term on all.
  EXPECT_LT(Ce[2], 0.0);
  EXPECT_NE(Cp[0], 0.0);

  // Pure water: every contribution 0.
  const std::vector<double> zero = {0.0, 0.0, 0.0};
  cubic::ecpa_contributions(3, T, P, zero.data(), Cc.data(), Ca.data(), Ce.data(), Cp.data(), Zt);
  EXPECT_EQ(Zt, 0.0);
  for (int u = 0; u < nu; ++u) EXPECT_TRUE(Cc[u] == 0.0 && Ca[u] == 0.0 && Ce[u] == 0.0 && Cp[u] == 0.0);
}

// With volume shifts the identity still holds: Z_term is formed from the
// compressibility factors before the shift, and the shift's P c/(R T) in
// ln phi is the same in both states.
TEST_F(Electrolyte, ContributionsAddUpWithVolumeShifts) {
  EcpaPackage p = water_nacl();
  p.species[0].base.peneloux = 3e-6;
  p.species[2].base.peneloux = -2e-6;
  ASSERT_TRUE(load_ecpa_package(p));
  const double m = 1.2;
  std::vector<double> Cc(2), Ca(2), Ce(2), Cp(2);
  double Zt = 0.0;
  cubic::ecpa_contributions(1, T, P, &m, Cc.data(), Ca.data(), Ce.data(), Cp.data(), Zt);
  const EcpaFugacity ref = run_ecpa_fugacity(false, 1, 1, T, P, {KG_WATER, 0.0, 0.0});
  const EcpaFugacity mix = run_ecpa_fugacity(false, 1, 1, T, P, {KG_WATER, m, m});
  const double water = mix.lnphi[0] - ref.lnphi[0];
  const double salt = mix.lnphi[1] - ref.lnphi[1] + mix.lnphi[2] - ref.lnphi[2];
  EXPECT_NEAR(Cc[0] + Ca[0] + Ce[0] + Cp[0] + Zt, water, 1e-10);
  EXPECT_NEAR(Cc[1] + Ca[1] + Ce[1] + Cp[1] + 2.0 * Zt, salt, 1e-10);
}

// Hydration energies: water's is R T ln phi of pure water; an ion's
// derivative with respect to its Born parameter g = z^2/r is the Born
// constant (e^2/(8 pi eps0 k_B T)) (1/eps_w - 1) times R T.
TEST_F(Electrolyte, HydrationEnergiesAndTheirBornDerivative) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  std::vector<double> dG(3), dG_dg(3);
  ASSERT_TRUE(cubic::ecpa_hydration_energy(dG.data(), dG_dg.data()));
  const EcpaFugacity w = run_ecpa_fugacity(false, 5, 1, 298.15, 101325.0, {1.0, 0.0, 0.0});
  const double RT = R_GAS * 298.15 / 1000.0;
  EXPECT_NEAR(dG[0], RT * w.lnphi[0], 1e-12);
  EXPECT_EQ(dG_dg[0], 0.0);
  const double born = RT * cubic::HALF_BJERRUM_T / 298.15 * (1.0 / w.aux[14] - 1.0);
  for (int s = 1; s < 3; ++s) EXPECT_NEAR(dG_dg[static_cast<size_t>(s)], born, 1e-7 * std::abs(born));
  // The Born parameters are restored.
  std::vector<double> again(3), again_dg(3);
  cubic::ecpa_hydration_energy(again.data(), again_dg.data());
  EXPECT_EQ(again, dG);
}

TEST_F(Electrolyte, BornRadiusFitReproducesTheTargets) {
  EcpaPackage p = water_methanol_two_salts();
  p.species[2].hydration_target = -380.0;  // Na+, diameter given
  p.species[4].hydration_target = -350.0;  // Cl-, diameter from its co-volume
  p.species[4].sigma = frame::MISSING_VALUE;
  ASSERT_TRUE(load_ecpa_package(p));
  const std::vector<double> g0 = cubic::ion_data.charge_sq_per_born_radius;
  const std::vector<double> sigma0 = cubic::ion_data.diameter;
  ASSERT_TRUE(cubic::ecpa_fit_born_radii());
  EXPECT_EQ(cubic::born_scale, 0.0);
  const std::vector<double>& g = cubic::ion_data.charge_sq_per_born_radius;
  EXPECT_EQ(g[3], g0[3]) << "K+ has no target";
  EXPECT_EQ(cubic::ion_data.diameter[2], sigma0[2]) << "Na+ keeps its given diameter";
  EXPECT_NEAR(cubic::ion_data.diameter[4], 2.0 / g[4] - 1.7e-10, 1e-22);
  EXPECT_EQ(cubic::ion_data.charge_sq_per_diameter[4], 1.0 / cubic::ion_data.diameter[4]);
  // With the full Born term the fitted radii give the targets.
  cubic::born_scale = 1.0;
  std::vector<double> dG(5), dG_dg(5);
  ASSERT_TRUE(cubic::ecpa_hydration_energy(dG.data(), dG_dg.data()));
  EXPECT_NEAR(dG[2], -380.0, 1e-8);
  EXPECT_NEAR(dG[4], -350.0, 1e-8);
}

TEST_F(Electrolyte, HydrationNeedsWater) {
  ASSERT_TRUE(load_ecpa_package(water_nacl()));
  frame::water_index = -1;
  std::vector<double> dG(3), dG_dg(3);
  EXPECT_FALSE(cubic::ecpa_hydration_energy(dG.data(), dG_dg.data()));
  for (double v : dG) EXPECT_TRUE(std::isnan(v));
  EXPECT_FALSE(cubic::ecpa_fit_born_radii());
  EXPECT_EQ(cubic::born_scale, 1.0);
}

}  // namespace
}  // namespace valdrin::testing
