// The flash on property models whose equilibria are known in closed form,
// plugged into the dispatch through its test hook: constant K-values give
// the Rachford-Rice split; a symmetric two-suffix Margules liquid splits
// into x1 and 1 - x1 with ln(x1/(1 - x1)) = A (2 x1 - 1). And the multiphase
// mass balance on its own: both of its methods give the same amounts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "flash/phase_split.hpp"
#include "flash_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

size_t at(int i) { return static_cast<size_t>(i); }

using FakeModelFlash = FlashTest;

// The Rachford-Rice root of z = (0.2, 0.3, 0.5), K = (3, 1.2, 0.4) and its phases.
constexpr double kBetaV = kRachfordRiceBeta;
const std::vector<double>& kZ = kRachfordRiceZ;
const std::vector<double>& kK = kRachfordRiceK;

TEST_F(FakeModelFlash, ConstantKValuesGiveTheRachfordRiceSplit) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  install_constant_k_model(kK);
  // The pressure-form algorithms only: the fake models have no Helmholtz form.
  for (int alg : {4, 0}) {
    SCOPED_TRACE("iopt_alg " + std::to_string(alg));
    set_option(-1, alg);
    for (double scale : {1.0, 7.5}) {
      std::vector<double> z = kZ;
      for (double& v : z) v *= scale;
      const FlashOutcome r = isosplit(300.0, 10.0, z);
      expect_rachford_rice_split(r, scale, 1e-10, 1e-9, 1e-14);
      ASSERT_EQ(r.nfas, 2);
      EXPECT_EQ(r.type[2], 0);
      EXPECT_EQ(r.beta[2], 0.0);
    }
  }
}

TEST_F(FakeModelFlash, MargulesLiquidSplitsIntoTheSymmetricPair) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  struct Case {
    double A, x1;
  };
  for (const Case c : {Case{2.5, 0.1447941083}, Case{3.0, 0.0707201817}}) {
    install_margules_model(c.A);
    for (int alg : {4, 0}) {
      for (double z1 : {0.3, 0.5, 0.8}) {
        SCOPED_TRACE("A " + std::to_string(c.A) + " alg " + std::to_string(alg) + " z1 " + std::to_string(z1));
        set_option(-1, alg);
        set_option(-6, 1e-10);
        const FlashOutcome r = isosplit(300.0, 10.0, {z1, 1.0 - z1});
        ASSERT_EQ(r.iretc, 0);
        ASSERT_EQ(r.nfas, 2);
        const double lo = std::min(r.x_of(0, 0), r.x_of(0, 1)), hi = std::max(r.x_of(0, 0), r.x_of(0, 1));
        EXPECT_NEAR(lo, c.x1, 2e-10);
        EXPECT_NEAR(hi, 1.0 - c.x1, 2e-10);
        // The lever rule.
        const double b_hi = r.x_of(0, 0) > r.x_of(0, 1) ? r.beta[0] : r.beta[1];
        EXPECT_NEAR(b_hi, (z1 - c.x1) / (1.0 - 2.0 * c.x1), 1e-9);
        EXPECT_EQ(r.type[0], flash::PHASE_TYPE_LIQUID);
        EXPECT_EQ(r.type[1], flash::PHASE_TYPE_LIQUID);
      }
    }
  }
}

TEST_F(FakeModelFlash, MargulesLiquidBelowTheCriticalValueStaysOnePhase) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  install_margules_model(1.9);
  const FlashOutcome r = isosplit(300.0, 10.0, {0.5, 0.5});
  ASSERT_EQ(r.iretc, 0);
  EXPECT_EQ(r.nfas, 1);
  EXPECT_NEAR(r.beta[0], 1.0, 1e-15);
  EXPECT_NEAR(r.x_of(0, 0), 0.5, 1e-15);
}

// ---- the multiphase mass balance on its own ----

class MassBalance : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane(), nitrogen()}), 1);
  }
  void TearDown() override { reset_library_state(); }

  struct Solution {
    int code;
    std::vector<double> beta, x, s;
  };

  Solution solve(int mode, const std::vector<double>& z, std::vector<double> beta, const std::vector<double>& lnk) {
    flash::FlashContext mass_balance(flash::flash_options);
    mass_balance.mass_balance_mode = mode;
    const int nc = static_cast<int>(z.size()), np = static_cast<int>(beta.size());
    Solution r;
    r.beta = beta;
    r.x.assign(z.size() * 5, -1.0);
    r.s.assign(5, -1.0);
    r.code = flash::multiphase_mass_balance(mass_balance, nc, np, z.data(), r.beta.data(), r.x.data(), lnk.data(),
                                            r.s.data(), 1e-10, 1e-12);
    return r;
  }
};

// ln K in the layout of the mass balance: column k holds phase k.
std::vector<double> lnk_columns(const std::vector<std::vector<double>>& K) {
  std::vector<double> v;
  for (const auto& col : K)
    for (double k : col) v.push_back(std::log(k));
  return v;
}

TEST_F(MassBalance, BothMethodsGiveTheSameAmountsAndCompositions) {
  for (const MassBalanceCase& c : mass_balance_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> lnk = lnk_columns(c.K);
    const Solution a = solve(0, c.z, c.start, lnk), b = solve(1, c.z, c.start, lnk);
    ASSERT_EQ(a.code, 0);
    ASSERT_EQ(b.code, 0);
    const size_t nc = c.z.size();
    for (size_t k = 0; k < c.start.size(); ++k) {
      EXPECT_NEAR(a.beta[k], b.beta[k], 1e-10) << "phase " << k;
      if (a.beta[k] > 1e-12) {
        for (size_t i = 0; i < nc; ++i) EXPECT_NEAR(a.x[i + k * nc], b.x[i + k * nc], 1e-10);
      }
    }
    // The phases balance the feed.
    for (size_t i = 0; i < nc; ++i) {
      double s = 0.0;
      for (size_t k = 0; k < c.start.size(); ++k) s += a.beta[k] * a.x[i + k * nc];
      EXPECT_NEAR(s, c.z[i], 1e-14);
    }
  }
}

TEST_F(MassBalance, RachfordRiceRootAndTheEdgeCases) {
  const std::vector<double> lnk = lnk_columns({{1, 1, 1}, kK});
  const Solution rr = solve(0, kZ, {0.5, 0.5}, lnk);
  ASSERT_EQ(rr.code, 0);
  EXPECT_NEAR(rr.beta[1], kBetaV, 1e-10);
  EXPECT_NEAR(rr.s[0], 1.0, 1e-10);

  // One phase: it takes the feed.
  const Solution one = solve(0, kZ, {0.7}, lnk_columns({{1, 1, 1}}));
  EXPECT_EQ(one.code, 0);
  EXPECT_EQ(one.beta[0], 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(one.x[at(i)], kZ[at(i)]);

  // sum z K <= 1: the larger phase takes all; the other keeps its trial
  // composition, proportional to z K, with amount 0.
  const std::vector<double> K2 = {0.9, 0.8, 0.5};
  const Solution dew = solve(0, kZ, {0.6, 0.4}, lnk_columns({{1, 1, 1}, K2}));
  EXPECT_EQ(dew.code, 0);
  EXPECT_EQ(dew.beta[0], 1.0);
  EXPECT_EQ(dew.beta[1], 0.0);
  double zk = 0.0;
  for (int i = 0; i < 3; ++i) zk += kZ[at(i)] * K2[at(i)];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(dew.x[at(i) + 3], kZ[at(i)] * K2[at(i)] / zk, 1e-14);

  // K-values far beyond exp(70) stay finite.
  const Solution wild = solve(0, kZ, {0.5, 0.5}, lnk_columns({{1, 1, 1}, {1e200, 1.0, 1e-200}}));
  for (double v : wild.x) EXPECT_TRUE(std::isfinite(v));

  // No phase: the failure code, nothing written.
  std::vector<double> beta = {0.3}, x(15, -3.0), s(5, -3.0);
  flash::FlashContext mass_balance(flash::flash_options);
  EXPECT_EQ(flash::multiphase_mass_balance(mass_balance, 3, 0, kZ.data(), beta.data(), x.data(), lnk.data(), s.data(),
                                           1e-10, 1e-7),
            flash::FLASH_MASS_BALANCE_FAILED);
  EXPECT_EQ(beta[0], 0.3);
  EXPECT_EQ(x[0], -3.0);
}

}  // namespace
}  // namespace valdrin::testing
