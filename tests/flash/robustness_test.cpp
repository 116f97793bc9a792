// Robustness grids over hard regions: the three-phase region of water +
// methane + n-decane (CPA) and the critical region of methane + n-butane
// (PC-SAFT), with points within 1 K of the mixture critical point. Every
// result reported as success is checked independently (fugacities, mass
// balance, Gibbs energy, a stability test of the phases); failures are
// counted and printed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

std::vector<double> range(double lo, double hi, int n) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(lo + (hi - lo) * k / (n - 1));
  return v;
}

// Critical point of methane + n-butane (PC-SAFT) at equal amounts, found
// from the criticality conditions at (T, V): the smallest eigenvalue of the
// scaled d ln f/dn vanishes together with the cubic form along its vector.
constexpr double kTc = 372.358903, kPc = 97.472187;

struct Grid {
  std::string name;
  std::function<int()> load;
  std::vector<double> z;
  std::vector<std::pair<double, double>> points;  // (T, P)
  int alg;
  // tm below which a stability test of the result counts as an instability:
  // -1e-8 (the open-structure test), -1e-6 for the multiphase driver, whose
  // substitution-based stability step proves instability only below it.
  double tm_unstable;
};

void PrintTo(const Grid& g, std::ostream* os) { *os << g.name; }

std::vector<std::pair<double, double>> product(const std::vector<double>& T, const std::vector<double>& P) {
  std::vector<std::pair<double, double>> pts;
  for (double t : T)
    for (double p : P) pts.emplace_back(t, p);
  return pts;
}

std::vector<Grid> grids() {
  // 25 x 20 points around the critical point (Tc and Tc +- 1 K among them),
  // and 81 more within 1 K and 2 bar of it.
  auto critical = product(range(kTc - 12.0, kTc + 12.0, 25), range(kPc - 19.0, kPc + 19.0, 20));
  const std::vector<double> d = {-1.0, -0.5, -0.2, -0.05, 0.0, 0.05, 0.2, 0.5, 1.0};
  for (double dt : d)
    for (double dp : d) critical.emplace_back(kTc + dt, kPc + 2.0 * dp);
  const auto three_phase = product(range(280.0, 560.0, 25), range(1.0, 300.0, 20));
  auto pcsaft = [] { return load_package(MODEL_NO_PCSAFT, {methane(), n_butane()}); };
  std::vector<Grid> g;
  for (int alg : {4, 1, 0, 7}) {
    const std::string a = alg == 4 ? "default" : "iopt_alg_" + std::to_string(alg);
    const double tm = alg == 0 || alg == 7 ? -1e-6 : -1e-8;
    g.push_back(
        {"CPA_water_methane_decane_" + a, load_cpa_water_methane_decane, {0.4, 0.3, 0.3}, three_phase, alg, tm});
    g.push_back({"PCSAFT_methane_butane_critical_" + a, pcsaft, {0.5, 0.5}, critical, alg, tm});
  }
  return g;
}

class FlashRobustness : public ::testing::TestWithParam<Grid> {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
};

TEST_P(FlashRobustness, NoWrongAnswerAndFewFailures) {
  const Grid& g = GetParam();
  ASSERT_EQ(g.load(), 1);
  set_option(-1, g.alg);
  const double tol = get_option(-6);
  // A successful result is wrong unless it is a stable equilibrium of the feed.
  auto judge = [&](double T, double P, const FlashOutcome& r, const char* who) {
    const EquilibriumCheck c = check_equilibrium(T, P, g.z, r, 1e-2);
    // A trial that is one of the returned phases (status 3) measures only
    // how far the split converged; any other negative tm is an instability.
    const bool unstable = c.tm < g.tm_unstable && c.tangent_status != 3;
    const bool ok = c.finite && c.mass_balance < 1e-12 && c.gibbs <= c.gibbs_feed + 1e-12 &&
                    c.max_transfer < 10.0 * tol && c.max_dlnf < 100.0 * tol && !unstable;
    if (!ok) ADD_FAILURE() << who << "T " << T << " P " << P << " nfas " << r.nfas << ": " << c.describe();
    return ok;
  };
  int failures = 0, wrong = 0, phases[6] = {};
  for (const auto& [T, P] : g.points) {
    const FlashOutcome r = isosplit(T, P, g.z);
    if (r.iretc != 0) {
      ++failures;
      EXPECT_EQ(r.nfas, 0);
      for (double v : r.beta) EXPECT_TRUE(std::isnan(v));
      continue;
    }
    ASSERT_GE(r.nfas, 1);
    ASSERT_LE(r.nfas, 3);
    ++phases[r.nfas];
    if (!judge(T, P, r, "")) ++wrong;
  }
  const int n = static_cast<int>(g.points.size());
  if (g.alg == 7) {
    // The fixed-structure flash on its own, without the fallback of the
    // flash entry: its failures are printed, its successes are checked.
    int own_failures = 0, own_wrong = 0;
    const int nc = static_cast<int>(g.z.size());
    for (const auto& [T, P] : g.points) {
      FlashOutcome r;
      r.nc = g.z.size();
      r.beta.assign(5, 0.0);
      r.x.assign(g.z.size() * 5, 0.0);
      std::vector<int32_t> type(5, 0);
      double zf[5] = {};
      int32_t nfas = 0, iretc = -7;
      fixed_structure_flash(nc, T, P, g.z.data(), nfas, r.beta.data(), type.data(), zf, r.x.data(), iretc);
      r.iretc = iretc;
      r.nfas = nfas;
      r.type.assign(type.begin(), type.end());
      if (iretc != 0) {
        ++own_failures;
        continue;
      }
      if (!judge(T, P, r, "fixed-structure flash alone, ")) ++own_wrong;
    }
    std::cout << g.name << ", fixed-structure flash alone: " << n << " points, " << own_failures << " failures, "
              << own_wrong << " wrong\n";
    EXPECT_EQ(own_wrong, 0);
  }
  std::cout << g.name << ": " << n << " points, " << failures << " failures, " << wrong << " wrong; 1/2/3 phases "
            << phases[1] << "/" << phases[2] << "/" << phases[3] << "\n";
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(failures, static_cast<int>(0.002 * n));
}

INSTANTIATE_TEST_SUITE_P(Regions, FlashRobustness, ::testing::ValuesIn(grids()),
                         [](const ::testing::TestParamInfo<Grid>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
