// Second derivatives of the site fractions in V, n and T against central
// differences of the first derivatives of the association stages, for a
// mixture with glue and two-site schemes, a species without sites and a
// cross pair whose bond energy depends on temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cubic/association.hpp"
#include "cubic_fixture.hpp"
#include "finite_difference.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::cubic;

// Holds one evaluation of the stages, copied out of the shared cubic_work so that a later call of
// site_state leaves an earlier result intact; the test keeps one state while it solves many
// shifted ones. Arrays are stored by column with the site index running fastest.
struct SiteState {
  std::vector<double> X, dXdV, dXdT, dXdn;                         // ns, ns, ns, ns x nc
  std::vector<double> d2XdV2, d2XdT2, d2XdTdV, d2XdVdn, d2XdTdn;  // ns x (1 or nc)
  std::vector<double> d2Xdndn;                                     // ns x nc x nc
};

// The association stages at (T, V, n), with the site fractions solved to
// rounding, and the three second-derivative routines.
SiteState site_state(double T, double V, const std::vector<double>& n) {
  // Both counts come from the loaded package, so a package has to be set up before this is called.
  const int nc = cpa_n_components, ns = cpa_site_count;
  const size_t sns = static_cast<size_t>(ns), snc = static_cast<size_t>(nc);
  CubicWork& w = cubic_work;
  double B = 0.0;
  for (int i = 0; i < nc; ++i) {
    w.n[static_cast<size_t>(i)] = n[static_cast<size_t>(i)];
    // The derivative stages take the reciprocals as well, so every entry of n must be nonzero,
    // even for a trace species.
    w.inv_n[static_cast<size_t>(i)] = 1.0 / n[static_cast<size_t>(i)];
    B += cubic_b[static_cast<size_t>(i)] * n[static_cast<size_t>(i)];
  }
  const Mat D = numerics::col_major(w.D.data(), ns), dDdT = numerics::col_major(w.dDdT.data(), ns);
  const Mat H = numerics::col_major(w.H.data(), ns);
  // The stages run in a fixed order because each reads what earlier ones left in cubic_work: this
  // one fills n_site, D and dDdT, which the solve and the derivative stages below take as input.
  assoc_strength(1.0 / T, CVec(w.n.data()), Vec(w.n_site.data()), D, dDdT);
  double q, p, qV, qVV, Za, dZa, step_sq;
  cpa_rdf(1.0 / V, B, q, p, qV, qVV, Vec(w.q_n.data()), Vec(w.q_vn.data()), numerics::col_major(w.q_nn.data(), nc));
  // Restarting from the same value on each call keeps the solution independent of the state solved
  // before, which the difference quotients rely on.
  for (int A = 0; A < ns; ++A) w.X[static_cast<size_t>(A)] = 1.0 / 3.0;
  assoc_start_values(Vec(w.X.data()), q, CVec(w.n_site.data()), D, 5);
  // X, Xinv and H from this solve feed all the derivative stages, so an error left in X would
  // carry over into both the analytic derivatives and the differences.
  assoc_newton_step(Vec(w.X.data()), Vec(w.Xinv.data()), CVec(w.n_site.data()), p, D, H, 60, 0.9, 1e-30, step_sq, 0.0);
  // Besides dXdV this yields h, which the composition and temperature stages read, so it has to
  // precede them.
  assoc_volume_terms(V, 1.0, CVec(w.X.data()), CVec(w.Xinv.data()), CVec(w.n_site.data()), H, p, qV, qVV, Za, dZa,
                     Vec(w.dXdV.data()), Vec(w.h.data()));
  // Q_Xn is filled here and handed on to the temperature stage.
  assoc_composition_derivatives(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), CVec(w.Xinv.data()), q,
                                p, qV, CVec(w.q_n.data()), CVec(w.q_vn.data()), numerics::col_major(w.q_nn.data(), nc),
                                D, H, CVec(w.h.data()), Vec(w.fa_nv.data()), numerics::col_major(w.fa_nn.data(), nc),
                                numerics::col_major(w.Q_Xn.data(), ns), numerics::col_major(w.dXdn.data(), ns));
  double FT, FTV, FTT;
  assoc_temperature_derivatives(CVec(w.inv_n.data()), 1.0 / T, CVec(w.X.data()), q, p, qV, CVec(w.q_n.data()), dDdT, H,
                                CVec(w.h.data()), numerics::col_major(w.Q_Xn.data(), ns), Vec(w.Q_XT.data()),
                                Vec(w.dXdT.data()), FT, FTV, FTT, Vec(w.fa_tn.data()));
  SiteState r;
  r.X = w.X;
  r.dXdV = w.dXdV;
  r.dXdT = w.dXdT;
  r.dXdn = w.dXdn;
  // wt is passed on between the second-derivative routines; DXv, DXn, D_TT and scratch are
  // workspace that is dropped on return.
  std::vector<double> wt(sns), DXv(sns), DXn(sns * snc), D_TT(sns * sns), scratch(3 * sns);
  r.d2XdV2.assign(sns, 0.0);
  r.d2XdT2.assign(sns, 0.0);
  r.d2XdTdV.assign(sns, 0.0);
  r.d2XdVdn.assign(sns * snc, 0.0);
  r.d2XdTdn.assign(sns * snc, 0.0);
  r.d2Xdndn.assign(sns * snc * snc, 0.0);
  // This call comes first of the three because it fills wt, which the composition and temperature
  // routines take as read-only input.
  assoc_site_volume_derivatives(CVec(w.n_site.data()), CVec(w.Xinv.data()), p, qV, qVV, CVec(w.dXdV.data()), H,
                                Vec(wt.data()), Vec(r.d2XdV2.data()));
  assoc_composition_derivatives_ecpa(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()),
                                     CVec(w.Xinv.data()), p, qV, CVec(w.q_n.data()), CVec(w.q_vn.data()),
                                     numerics::col_major(w.q_nn.data(), nc), CVec(w.dXdV.data()),
                                     numerics::col_major(w.dXdn.data(), ns), D, H, CVec(wt.data()),
                                     numerics::col_major(r.d2XdVdn.data(), ns), r.d2Xdndn.data(), DXv.data(),
                                     numerics::col_major(DXn.data(), ns));
  assoc_temperature_derivatives_ecpa(CVec(w.n_site.data()), CVec(w.inv_n.data()), 1.0 / T, CVec(w.X.data()),
                                     CVec(w.Xinv.data()), p, qV, CVec(w.q_n.data()), CVec(w.dXdV.data()),
                                     numerics::col_major(w.dXdn.data(), ns), CVec(w.dXdT.data()), D, dDdT, H,
                                     CVec(wt.data()), numerics::col_major(D_TT.data(), ns), scratch.data(),
                                     Vec(r.d2XdT2.data()), Vec(r.d2XdTdV.data()),
                                     numerics::col_major(r.d2XdTdn.data(), ns));
  return r;
}

class SiteSecondDerivatives : public LibraryTest {
 protected:
  void SetUp() override {
    CubicPackage pkg(1, {water_4c(), methanol_2b(), acetic_acid_1a(), methane_cpa()});
    // Water-methanol cross pair with a temperature-dependent energy.
    pkg.cross = {{1, 2, 5, 25.0, 2400.0, 0.8, -3.0e4}};
    ASSERT_TRUE(load_cubic_package(pkg));
    // The 4C scheme counts its equivalent sites as two kinds, so water gives 2, methanol 2, acetic
    // acid 1 and methane 0, five in all.
    ASSERT_EQ(cpa_site_count, 5);
  }
  void TearDown() override { unload_cubic_package(); }
  // All amounts are positive, as the reciprocals in site_state require, and add up to one mole.
  const std::vector<double> n = {0.5, 0.3, 0.15, 0.05};
};

TEST_F(SiteSecondDerivatives, MatchDifferencesOfFirstDerivatives) {
  const int nc = cpa_n_components, ns = cpa_site_count;
  // A dense state and a more expanded one, with 7.5 times the volume.
  for (const auto& [T, V] : {std::pair{320.0, 4.0e-5}, std::pair{450.0, 3.0e-4}}) {
    SCOPED_TRACE("T = " + std::to_string(T) + ", V = " + std::to_string(V));
    const SiteState s = site_state(T, V, n);
    for (int A = 0; A < ns; ++A) {
      const std::string a = " site " + std::to_string(A + 1);
      // pick selects one first derivative from a state; the whole site system is solved again at
      // each shifted volume, with T and n held.
      auto in_V = [&](auto pick) {
        return central_difference([&](double x) { return pick(site_state(T, x, n)); }, V, 1e-4 * V);
      };
      auto in_T = [&](auto pick) {
        return central_difference([&](double x) { return pick(site_state(x, V, n)); }, T, 1e-4 * T);
      };
      // X is dimensionless, so the last tolerance is scaled to the units of the derivative: at V =
      // 4e-5 it is 1e-12 / 1.6e-9 = 6.25e-4.
      expect_derivative(s.d2XdV2[A], in_V([&](const SiteState& r) { return r.dXdV[A]; }), 1e-6, 1e-12 / (V * V),
                        "d2X/dV2" + a);
      expect_derivative(s.d2XdT2[A], in_T([&](const SiteState& r) { return r.dXdT[A]; }), 1e-6, 1e-12 / (T * T),
                        "d2X/dT2" + a);
      // The mixed derivative is checked by moving V under dXdT, which ties the result to the
      // first-order temperature stage.
      expect_derivative(s.d2XdTdV[A], in_V([&](const SiteState& r) { return r.dXdT[A]; }), 1e-6, 1e-12 / (T * V),
                        "d2X/dT dV" + a);
      // Methane is included although it has no sites: its amount still changes X through the
      // co-volume sum B.
      for (int k = 0; k < nc; ++k) {
        const std::string b = a + ", species " + std::to_string(k + 1);
        auto in_n = [&](auto pick) {
          return central_difference(
              [&](double x) {
                // Only the amount of species k moves, at fixed T and V, so the total changes with
                // it. The step is proportional to that amount, 5e-6 for methane, which keeps the
                // shifted amounts positive.
                std::vector<double> m = n;
                m[static_cast<size_t>(k)] = x;
                return pick(site_state(T, V, m));
              },
              n[static_cast<size_t>(k)], 1e-4 * n[static_cast<size_t>(k)]);
        };
        const size_t ak = static_cast<size_t>(A + k * ns);
        expect_derivative(s.d2XdVdn[ak], in_n([&](const SiteState& r) { return r.dXdV[A]; }), 1e-6, 1e-12 / V,
                          "d2X/dV dn" + b);
        expect_derivative(s.d2XdTdn[ak], in_n([&](const SiteState& r) { return r.dXdT[A]; }), 1e-6, 1e-12 / T,
                          "d2X/dT dn" + b);
        for (int j = 0; j < nc; ++j) {
          // The site runs fastest, then j, then k: with 5 sites and 4 species, A = 2, j = 3, k = 1
          // gives 2 + 15 + 20 = 37.
          const size_t ajk = static_cast<size_t>(A + j * ns + k * ns * nc);
          // Column j of dXdn is differenced along species k for every ordered pair, so both halves
          // of the symmetric array must be filled.
          expect_derivative(s.d2Xdndn[ajk],
                            in_n([&](const SiteState& r) { return r.dXdn[static_cast<size_t>(A + j * ns)]; }), 1e-6,
                            1e-12, "d2X/dn dn" + b + "," + std::to_string(j + 1));
        }
      }
    }
  }
}

TEST_F(SiteSecondDerivatives, NothingIsWrittenWithoutSites) {
  // SetUp has already loaded the associating mixture, which has to make way for a package with two
  // components and no sites.
  unload_cubic_package();
  ASSERT_TRUE(load_cubic_package(CubicPackage(1, {methane_cpa(), methane_cpa()})));
  ASSERT_EQ(cpa_site_count, 0);
  // One buffer serves as every vector input and output, so a write to any of its four entries
  // shows up as a value other than 7.
  std::vector<double> out(4, 7.0);
  assoc_site_volume_derivatives(CVec(out.data()), CVec(out.data()), 1.0, 1.0, 1.0, CVec(out.data()), CMat(),
                                Vec(out.data()), Vec(out.data()));
  assoc_temperature_derivatives_ecpa(CVec(out.data()), CVec(out.data()), 1.0, CVec(out.data()), CVec(out.data()), 1.0,
                                     1.0, CVec(out.data()), CVec(out.data()), CMat(), CVec(out.data()), CMat(), CMat(),
                                     CMat(), CVec(out.data()), Mat(), out.data(), Vec(out.data()), Vec(out.data()),
                                     Mat());
  // Exact equality is right here, since an untouched entry keeps its bits.
  for (double v : out) EXPECT_EQ(v, 7.0);
}

}  // namespace
}  // namespace valdrin::testing
