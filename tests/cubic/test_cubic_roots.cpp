// Volume roots of SRK/PR/CPA without association taken from the roots of the
// cubic polynomial: the same root, root indicator and results as the
// iterative search, over gas, liquid, three-root and near-critical states,
// near the spinodals and at the vapour pressure where the two roots tie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cubic/cubic_roots.hpp"
#include "cubic/cubic_state.hpp"
#include "cubic/volume_root.hpp"
#include "cubic_cases.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

// Largest difference of two results of one call, relative to the size of
// the values (absolute below 1) and to the tolerance of the state.
struct Worst {
  double ratio = 0;
  std::string where;
  void add(double a, double b, double tol, const std::string& what) {
    const double d = std::abs(a - b) / std::max(1.0, std::max(std::abs(a), std::abs(b))) / tol;
    if (!(d <= ratio)) {  // NaN on one side only counts as the largest difference
      ratio = std::isnan(d) ? INFINITY : d;
      where = what;
    }
  }
};

// Results through the polynomial agree with the search's to AGREEMENT
// (relative to the size of each value, absolute below 1), Z to Z_AGREEMENT.
// The search stops at a density step of 1e-12; dZ/ds at a liquid root is of
// order 100, so Z differs by up to about 1e-11 (relative 1e-5 in a liquid at
// 10 Pa, where Z is about 1e-6).
constexpr double AGREEMENT = 1e-8;
constexpr double Z_AGREEMENT = 1e-10;

struct Counts {
  int calls = 0, roots = 0, mismatched = 0;
};

// One state with every job type and root request: the polynomial route
// against the search.
void compare_state(double T, double P, const std::vector<double>& n, Worst& worst, Counts& counts) {
  for (int job : {0, 1, 5})
    for (int reqph : {-1, 0, 1, 2}) {
      cubic::cubic_root_search_only = true;
      const FugacityResult ref = run_fugacity(job, reqph, T, P, n);
      cubic::cubic_root_search_only = false;
      const FugacityResult fast = run_fugacity(job, reqph, T, P, n);
      std::ostringstream at;
      at << "T=" << T << " P=" << P << " n1=" << n[0] << " job=" << job << " reqph=" << reqph;
      ++counts.calls;
      if (ref.retroot != fast.retroot) {
        ++counts.mismatched;
        ADD_FAILURE() << at.str() << ": root indicator " << fast.retroot << ", search " << ref.retroot << " (Z "
                      << fast.Z << ", search " << ref.Z << ")";
        continue;
      }
      if (ref.retroot == 0) continue;
      ++counts.roots;
      // Everything else differs by AGREEMENT plus what the difference in Z
      // carries through ln Z and n ln Z terms.
      const double dZ = std::abs(fast.Z - ref.Z) / ref.Z;
      worst.add(fast.Z, ref.Z, Z_AGREEMENT, at.str() + " Z");
      const double tol = AGREEMENT + 10.0 * dZ;
      auto add = [&](double a, double b, const std::string& what) { worst.add(a, b, tol, at.str() + what); };
      if (job == 0) continue;
      for (size_t i = 0; i < n.size(); ++i) add(fast.lnphi[i], ref.lnphi[i], " lnphi");
      if (job < 5) continue;
      for (size_t i = 0; i < n.size(); ++i) {
        add(fast.p_dlnphidp[i], ref.p_dlnphidp[i], " P dlnphi/dP");
        add(fast.t_dlnphidt[i], ref.t_dlnphidt[i], " T dlnphi/dT");
      }
      for (size_t k = 0; k < ref.dlnphidn.size(); ++k)
        add(fast.dlnphidn[k], ref.dlnphidn[k], " n dlnphi/dn");
      for (size_t k = 0; k < 7; ++k) add(fast.aux[k], ref.aux[k], " aux " + std::to_string(k + 1));
      // dP/dV and dP/dT: relative to their own size.
      for (size_t k = 7; k < 9; ++k)
        add(fast.aux[k] / std::abs(ref.aux[k]), ref.aux[k] / std::abs(ref.aux[k]), " aux " + std::to_string(k + 1));
    }
}

// Pressure (Pa) at which the liquid and vapour roots of a pure component
// have equal fugacity, by successive substitution from P0.
double vapour_pressure(double T, double P0) {
  double P = P0;
  for (int it = 0; it < 200; ++it) {
    const FugacityResult l = run_fugacity(1, 1, T, P, {1.0});
    const FugacityResult v = run_fugacity(1, -1, T, P, {1.0});
    if (l.retroot != 1 || v.retroot != 1) return NAN;
    const double step = l.lnphi[0] - v.lnphi[0];
    P *= std::exp(step);
    if (std::abs(step) < 1e-14) break;
  }
  return P;
}

std::vector<double> log_grid(double lo, double hi, int points) {
  std::vector<double> v;
  for (int k = 0; k < points; ++k) v.push_back(lo * std::pow(hi / lo, k / (points - 1.0)));
  return v;
}

struct RootPackage {
  const char* name;
  CubicPackage pkg;
  std::vector<std::vector<double>> compositions;
  std::vector<double> temperatures;  // K
};
void PrintTo(const RootPackage& p, std::ostream* os) { *os << p.name; }

std::vector<RootPackage> root_packages() {
  CubicPackage pr_binary{3, {methane(), n_butane()}};
  pr_binary.kij.push_back({1, 2, 0.02});
  // An HV/NRTL pair, Mathias-Copeman terms and volume shifts, with methanol
  // by its critical constants (no association sites).
  CubicPackage srk_hv = cubic_case("srk_hv_nrtl_mc_shift").pkg;
  srk_hv.species[2] = critical_species("methanol", 512.64, 80.97, 0.565);
  return {
      {"pr_methane", {3, {methane()}}, {{1.0}}, {90.0, 120.0, 150.0, 180.0, 188.0, 190.0, 192.0, 250.0, 600.0}},
      {"srk_n_hexane", {2, {n_hexane()}}, {{1.0}}, {200.0, 300.0, 400.0, 480.0, 505.0, 507.0, 520.0, 900.0}},
      {"cpa_methane", {1, {methane_cpa()}}, {{1.0}}, {100.0, 150.0, 185.0, 191.0, 300.0}},
      {"pr_methane_butane_kij",
       pr_binary,
       {{0.02, 0.98}, {0.3, 0.7}, {0.7, 0.3}, {0.95, 0.05}, {0.0, 1.0}, {1.0, 0.0}},
       {120.0, 200.0, 250.0, 300.0, 340.0, 380.0, 420.0, 700.0}},
      {"pr_five", cubic_case("pr_five_gas").pkg, {cubic_case("pr_five_gas").n, cubic_case("pr_five_liquid").n},
       {150.0, 250.0, 350.0, 450.0, 600.0}},
      {"srk_hv_nrtl_shift",
       srk_hv,
       {{0.3, 0.5, 0.2}, {0.05, 0.05, 0.9}, {0.9, 0.05, 0.05}},
       {250.0, 300.0, 400.0, 500.0, 600.0}},
  };
}

class PolynomialRoots : public LibraryTestWithParam<RootPackage> {
 protected:
  void SetUp() override { ASSERT_TRUE(load_cubic_package(GetParam().pkg)); }
  void TearDown() override {
    cubic::cubic_root_search_only = false;
    unload_cubic_package();
  }
};

TEST_P(PolynomialRoots, SameRootsAndResultsAsTheSearchOverAGridOfStates) {
  const RootPackage& p = GetParam();
  std::vector<double> pressures = log_grid(1e2, 1e9, 36);
  for (double P : log_grid(20e5, 120e5, 41)) pressures.push_back(P);  // near-critical band
  Worst worst;
  Counts counts;
  for (const std::vector<double>& n : p.compositions)
    for (double T : p.temperatures)
      for (double P : pressures) compare_state(T, P, n, worst, counts);
  EXPECT_LT(worst.ratio, 1.0) << worst.where;
  EXPECT_EQ(counts.mismatched, 0);
  // The grid reaches roots of every kind, not failures only.
  EXPECT_GT(counts.roots, counts.calls / 2);
}

INSTANTIATE_TEST_SUITE_P(Packages, PolynomialRoots, ::testing::ValuesIn(root_packages()),
                         [](const auto& info) { return std::string(info.param.name); });

// Pure components near their critical point and at their vapour pressure,
// where the two roots have nearly equal Gibbs energy, and across the
// spinodals, where two roots merge.
using PolynomialRootsHardStates = LibraryTest;

TEST_F(PolynomialRootsHardStates, TiesNearCriticalStatesAndSpinodalsGiveTheSearchsRoot) {
  struct Pure {
    int model;
    CubicSpecies species;
  };
  for (const Pure& pure : {Pure{3, methane()}, Pure{2, methane()}, Pure{3, n_hexane()}}) {
    SCOPED_TRACE(pure.species.name + (pure.model == 2 ? " SRK" : " PR"));
    ASSERT_TRUE(load_cubic_package({pure.model, {pure.species}}));
    const double Tc = pure.species.tc, Pc = pure.species.pc * 1e5;
    Worst worst;
    Counts counts;
    // Near the critical point, on both sides in T and P.
    for (double dT : {-1e-2, -1e-3, -1e-4, -1e-6, 0.0, 1e-6, 1e-4, 1e-3, 1e-2})
      for (double dP : {-1e-2, -1e-3, -1e-4, -1e-6, 0.0, 1e-6, 1e-4, 1e-3, 1e-2})
        compare_state(Tc * (1.0 + dT), Pc * (1.0 + dP), {1.0}, worst, counts);
    for (double Tr : {0.5, 0.7, 0.9, 0.99}) {
      const double T = Tr * Tc;
      // At and around the vapour pressure: the lower-Gibbs-energy request
      // switches root there.
      const double Ps = vapour_pressure(T, Pc * std::pow(10.0, 7.0 / 3.0 * (1.0 + pure.species.omega) * (1.0 - 1.0 / Tr)));
      ASSERT_TRUE(std::isfinite(Ps)) << "Tr=" << Tr;
      for (double d : {-1e-2, -1e-5, -1e-8, -1e-11, -1e-13, 0.0, 1e-13, 1e-11, 1e-8, 1e-5, 1e-2})
        compare_state(T, Ps * (1.0 + d), {1.0}, worst, counts);
      // Across the spinodals: a fine scan of pressure from well below the
      // vapour pressure to well above it.
      for (double P : log_grid(0.05 * Ps, std::min(20.0 * Ps, 3.0 * Pc), 400)) compare_state(T, P, {1.0}, worst, counts);
    }
    EXPECT_LT(worst.ratio, 1.0) << worst.where;
    EXPECT_EQ(counts.mismatched, 0);
    unload_cubic_package();
  }
}

// In a compressed liquid at low pressure ln phi depends on the root about a
// million times more strongly than on the pressure: a root that is exact for
// the expanded polynomial but not for the model's own pressure equation
// makes ln phi noisy along a scan of nearly equal pressures, which the
// saturation solvers see. Through the polynomial ln phi is no noisier than
// through the search.
TEST_F(PolynomialRootsHardStates, LnPhiOfACompressedLiquidIsAsSmoothAsTheSearchs) {
  ASSERT_TRUE(load_cubic_package({3, {methane(), n_butane(), n_hexane()}}));
  const std::vector<double> n = {0.1, 0.3, 0.6};
  double noise[2] = {0.0, 0.0};
  for (int search : {0, 1}) {
    cubic::cubic_root_search_only = search == 1;
    std::vector<double> l;
    for (int k = 0; k < 400; ++k) {
      const FugacityResult r = run_fugacity(1, 1, 200.0, 2381.0 * (1.0 + k * 1e-11), n);
      ASSERT_EQ(r.retroot, 1);
      ASSERT_LT(r.Z, 1e-3);
      l.push_back(r.lnphi[2]);
    }
    double sum = 0.0;
    for (size_t k = 1; k + 1 < l.size(); ++k) sum += std::pow(l[k + 1] - 2.0 * l[k] + l[k - 1], 2);
    noise[search] = std::sqrt(sum / (l.size() - 2));
  }
  cubic::cubic_root_search_only = false;
  EXPECT_LE(noise[0], 1.5 * noise[1] + 1e-13) << "rms second difference of ln phi, search " << noise[1];
  unload_cubic_package();
}

// The fugacity of a liquid far below its vapour pressure follows d ln f_i/dP
// = vbar_i/(R T): from 10 hPa down to 1e-6 Pa ln f_i changes by vbar_i dP/(R T)
// alone, about 1e-4, with vbar_i nearly constant. At 1e-6 Pa Z is about
// 1e-13, far below the rounding of the terms of Z(s), which are of order ten;
// a Z taken from them would put that rounding into every ln phi through ln Z.
TEST_F(PolynomialRootsHardStates, FugacityOfALiquidAtVeryLowPressureFollowsItsPartialVolume) {
  struct Liquid {
    int model;
    double T;
  };
  for (const Liquid& liquid : {Liquid{3, 175.5}, Liquid{2, 220.0}}) {
    SCOPED_TRACE(liquid.model == 3 ? "PR" : "SRK");
    ASSERT_TRUE(load_cubic_package({liquid.model, {methane(), n_butane(), critical_species(critical::N_DECANE)}}));
    const std::vector<double> n = {0.02, 0.08, 0.9};
    const double T = liquid.T, RT = R_GAS * T, P_ref = 1e3;
    const FugacityResult ref = run_fugacity(5, 1, T, P_ref, n);
    ASSERT_EQ(ref.retroot, 1);
    for (double P : {1e2, 1.0, 1e-2, 1e-4, 1e-6}) {
      const FugacityResult r = run_fugacity(1, 1, T, P, n);
      ASSERT_EQ(r.retroot, 1) << P;
      for (size_t i = 0; i < n.size(); ++i) {
        // P d ln phi/dP = P vbar/(R T) - 1.
        const double vbar = (ref.p_dlnphidp[i] + 1.0) * RT / P_ref;
        const double change = r.lnphi[i] + std::log(P) - ref.lnphi[i] - std::log(P_ref);
        EXPECT_NEAR(change, vbar * (P - P_ref) / RT, 1e-9) << "P " << P << " Pa, component " << i + 1;
      }
    }
    unload_cubic_package();
  }
}

// Pure n-decane at 120 and 150 K far below its vapour pressure (about 3e-18
// and 5e-13 bar under PR) and above it: the request for the root of lower
// Gibbs energy takes the vapour below the vapour pressure and the liquid
// above, as the typed requests' sum x ln phi says, by the closed form and
// by the search alike, and the liquid's Z is the input pressure at its
// volume. In the liquid Z(s) is about 1e-22 against terms of order ten: the
// closed form compared Gibbs energies with ln Z of their rounding and chose
// the liquid 17 above the vapour, and the search returned a liquid of Z
// 1.1e-12 (the rounding) at every pressure below 1e-11 bar. Also n-decane
// with traces of methane and n-butane at its dew point at 227 K (2.7e-6
// bar), where the vapour lies 1e-10 below the liquid: within the closed
// form's tie the search decides, and it kept a Z(s) of the liquid off by
// 3e-6 of itself, which put the liquid's Gibbs energy 1e-6 low.
TEST_F(PolynomialRootsHardStates, LowerGibbsRootFarBelowTheVapourPressure) {
  ASSERT_TRUE(load_cubic_package({3, {methane(), n_butane(), critical_species(critical::N_DECANE)}}));
  struct State {
    double T, P;  // K, Pa
    std::vector<double> n;
  };
  std::vector<State> states;
  for (double T : {120.0, 150.0})
    for (double P : {1e-15, 1e-13, 1e-10, 1e-7, 1e-5}) states.push_back({T, P, {0.0, 0.0, 1.0}});
  states.push_back(
      {226.67034799454075, 0.27288022676666288, {6.1054149444619971e-13, 2.0101581850374001e-13, 0.10612579704259115}});
  for (int search : {0, 1}) {
    cubic::cubic_root_search_only = search == 1;
    for (const State& st : states) {
      SCOPED_TRACE(::testing::Message() << (search ? "search" : "closed form") << ", T " << st.T << " K, P " << st.P
                                        << " Pa");
      const FugacityResult liquid = run_fugacity(1, 1, st.T, st.P, st.n);
      const FugacityResult vapour = run_fugacity(1, -1, st.T, st.P, st.n);
      const FugacityResult lower = run_fugacity(1, 0, st.T, st.P, st.n);
      ASSERT_EQ(liquid.retroot, 1);
      ASSERT_EQ(vapour.retroot, 1);
      double g_liquid = 0.0, g_vapour = 0.0;
      for (size_t i = 0; i < st.n.size(); ++i) {
        g_liquid += st.n[i] * liquid.lnphi[i];
        g_vapour += st.n[i] * vapour.lnphi[i];
      }
      const bool liquid_lower = g_liquid < g_vapour;
      EXPECT_EQ(lower.retroot, liquid_lower ? 2 : -2) << "n ln phi of the liquid " << g_liquid << ", of the vapour "
                                                       << g_vapour;
      EXPECT_NEAR(lower.lnphi[2], liquid_lower ? liquid.lnphi[2] : vapour.lnphi[2], 1e-12);
      EXPECT_LT(liquid.Z, 1e-7);
    }
  }
  cubic::cubic_root_search_only = false;
  unload_cubic_package();
}

// The polynomial's roots themselves: they solve Z(s) s = beta and are those
// of the textbook cubic in Z; three-root states are decided by the
// polynomial (not handed back to the search).
TEST(CubicDensityRoots, RootsSolveThePressureEquationAndThreeRootStatesAreDecided) {
  struct Form {
    const char* name;
    double d1, d2;
  };
  const double r2 = std::sqrt(2.0);
  for (const Form& f : {Form{"SRK", 1.0, 0.0}, Form{"PR", 1.0 + r2, 1.0 - r2}}) {
    SCOPED_TRACE(f.name);
    const double q_loop = cubic::cubic_loop_onset(f.d1, f.d2);
    int three = 0, three_decided = 0;
    for (double q : log_grid(0.05, 200.0, 60))
      for (double beta : log_grid(1e-8, 50.0, 120)) {
        double s[3];
        int steps = 0;
        const int count = cubic::cubic_density_roots(q, beta, f.d1, f.d2, s, steps);
        ASSERT_TRUE(count == 0 || count == 1 || count == 3);
        EXPECT_LT(steps, 100);
        for (int k = 0; k < count; ++k) {
          ASSERT_GT(s[k], 0.0);
          ASSERT_LT(s[k], 1.0);
          // Z s = s/(1 - s) - q s^2/((1 + delta1 s)(1 + delta2 s)), to rounding of its terms.
          const double rep = s[k] / (1.0 - s[k]);
          const double att = q * s[k] * s[k] / ((1.0 + f.d1 * s[k]) * (1.0 + f.d2 * s[k]));
          EXPECT_NEAR(rep - att, beta, 1e-13 * (rep + att + beta)) << "q=" << q << " beta=" << beta;
          if (k > 0) {
            EXPECT_GT(s[k], s[k - 1]);
          }
        }
        // Three roots need a van der Waals loop.
        if (count == 3) {
          EXPECT_GT(q, q_loop);
        }
        if (count != 3) continue;
        ++three;
        for (int reqph : {-1, 0, 1}) {
          cubic::CubicRootChoice choice;
          if (cubic::cubic_root_choice(1, reqph, q, beta, f.d1, f.d2, q_loop, choice, steps)) ++three_decided;
        }
      }
    EXPECT_GT(three, 100);
    EXPECT_EQ(three_decided, 3 * three);
  }
}

}  // namespace
}  // namespace valdrin::testing
