// The variant entry points of the fixed-structure flash against the flash
// itself on the shared cases (each with its own amount convention), their
// route flag, their trial mask, and their handling of empty and bad input
// and of failed evaluations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "flash/classic/classic_flash.hpp"
#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "flash_fixture.hpp"
#include "frame/test_model_hook.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

namespace cl = flash::classic;
size_t at(int i) { return static_cast<size_t>(i); }
constexpr int kRows = cl::CMAX;

// The outputs of one call, every buffer exactly as large as the entry point
// may use, so that a write past one is caught under the address sanitizer.
struct Result {
  int32_t status = -77, np = -77, vapour_index = -77, route = -77;
  double vapour_amount = -77.0;
  std::vector<double> beta = std::vector<double>(5, -77.0), zf = std::vector<double>(5, -77.0);
  std::vector<double> x;  // leading dimension ld
  std::vector<int32_t> type = std::vector<int32_t>(5, -77);
  int ld = kRows;
  double x_of(int i, int k) const { return x[at(i) + at(k) * at(ld)]; }
};

Result fixed(double T, double P, const std::vector<double>& z) {
  const int nc = static_cast<int>(z.size());
  Result r;
  r.ld = nc;
  r.x.assign(at(nc) * 5, -77.0);
  fixed_structure_flash(nc, T, P, z.data(), r.np, r.beta.data(), r.type.data(), r.zf.data(), r.x.data(), r.status);
  return r;
}

Result rows30(int nc, double T, double P, const std::vector<double>& z, int print_level = 0) {
  Result r;
  r.x.assign(kRows * 5, -77.0);
  cl::fixed_structure_flash_rows30(nc, T, P, z.data(), r.np, r.beta.data(), r.type.data(), r.zf.data(), r.x.data(),
                                   print_level, r.status);
  return r;
}
Result rows30(double T, double P, const std::vector<double>& z) {
  return rows30(static_cast<int>(z.size()), T, P, z);
}

Result masked(int nc, const std::vector<int32_t>& mask, double T, double P, const std::vector<double>& z,
              int print_level = 0) {
  Result r;
  r.x.assign(kRows * 5, -77.0);
  // The minimiser's matrix: (4 nc)^2 doubles, its largest use.
  std::vector<double> matrix(at(16 * std::max(nc, 0) * std::max(nc, 0)), 0.0);
  cl::fixed_structure_flash_masked(nc, mask.data(), T, P, z.data(), r.np, r.beta.data(), r.vapour_index,
                                   r.vapour_amount, r.x.data(), r.zf.data(), r.type.data(), print_level, r.route,
                                   matrix.data(), r.status);
  return r;
}
Result masked(double T, double P, const std::vector<double>& z) {
  const int nc = static_cast<int>(z.size());
  return masked(nc, std::vector<int32_t>(at(nc), -1), T, P, z);
}

// A failed call: no phases, NaN amounts, compressibility factors and mole
// fractions of the nc rows, phase types 0; nothing below the nc rows.
void expect_failure_outputs(const Result& r, int nc) {
  EXPECT_LT(r.status, 0);
  EXPECT_EQ(r.np, 0);
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(std::isnan(r.beta[at(k)]));
    EXPECT_TRUE(std::isnan(r.zf[at(k)]));
    EXPECT_EQ(r.type[at(k)], 0);
    for (int i = 0; i < kRows; ++i) {
      if (i < nc && nc <= kRows)
        EXPECT_TRUE(std::isnan(r.x_of(i, k)));
      else
        EXPECT_EQ(r.x_of(i, k), -77.0);
    }
  }
}

std::vector<double> scaled(std::vector<double> z, double s) {
  for (double& v : z) v *= s;
  return z;
}

// ---------------------------------------------------- the shared cases

class VariantCases : public ::testing::TestWithParam<EquilibriumCase> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(GetParam().load(), 1);
  }
  void TearDown() override { reset_library_state(); }
};

// The fixed-structure flash and the entry working in 30-row arrays run the
// same cycles on the same normalised feed: the same phases to the bit, the
// amounts as fractions instead of mol. The masked entry normalises the feed
// once (a last-bit difference), so it agrees to the tolerance of the split,
// returns mol and names the last vapour-type phase.
TEST_P(VariantCases, VariantsReachTheFixedStructureEquilibrium) {
  const EquilibriumCase& c = GetParam();
  const int nc = static_cast<int>(c.z.size());
  const double S = 2.5;
  const std::vector<double> z = scaled(c.z, S);
  const Result ref = fixed(c.T, c.P, z);
  ASSERT_EQ(ref.status, 0);
  ASSERT_EQ(ref.np, c.nfas);

  const Result a = rows30(c.T, c.P, z);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(a.np, ref.np);
  double sum = 0.0;
  for (int k = 0; k < a.np; ++k) {
    const size_t kk = at(k);
    EXPECT_EQ(a.type[kk], ref.type[kk]);
    EXPECT_EQ(a.zf[kk], ref.zf[kk]);
    EXPECT_EQ(a.beta[kk] * S, ref.beta[kk]);
    sum += a.beta[kk];
    for (int i = 0; i < nc; ++i) EXPECT_EQ(a.x_of(i, k), ref.x_of(i, k));
    for (int i = nc; i < kRows; ++i) EXPECT_EQ(a.x_of(i, k), -77.0);  // rows below nc untouched
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);

  const Result b = masked(c.T, c.P, z);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(b.np, ref.np);
  EXPECT_TRUE(b.route == 0 || b.route == 1) << b.route;
  int last_vapour = 0;
  sum = 0.0;
  for (int k = 0; k < b.np; ++k) {
    const size_t kk = at(k);
    EXPECT_EQ(b.type[kk], ref.type[kk]);
    EXPECT_NEAR(b.zf[kk], ref.zf[kk], 1e-8);
    EXPECT_NEAR(b.beta[kk], ref.beta[kk], 1e-7 * S);
    sum += b.beta[kk];
    for (int i = 0; i < nc; ++i) EXPECT_NEAR(b.x_of(i, k), ref.x_of(i, k), 1e-8 + 1e-6 * ref.x_of(i, k));
    if (b.type[kk] == flash::PHASE_TYPE_VAPOUR) last_vapour = k + 1;
  }
  EXPECT_NEAR(sum, S, 1e-12 * S);
  EXPECT_EQ(b.vapour_index, last_vapour);
  if (last_vapour > 0) {
    EXPECT_NEAR(b.vapour_amount, b.beta[at(last_vapour - 1)] / S, 1e-14);
  } else {
    EXPECT_EQ(b.vapour_amount, 0.0);
  }

  // Amounts scale with the feed in mol; fractions do not.
  const Result a2 = rows30(c.T, c.P, scaled(z, 4.0));
  const Result b2 = masked(c.T, c.P, scaled(z, 4.0));
  ASSERT_EQ(a2.status, 0);
  ASSERT_EQ(b2.status, 0);
  for (int k = 0; k < ref.np; ++k) {
    EXPECT_NEAR(a2.beta[at(k)], a.beta[at(k)], 1e-12);
    EXPECT_NEAR(b2.beta[at(k)], 4.0 * b.beta[at(k)], 1e-6 * S);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, VariantCases, ::testing::ValuesIn(equilibrium_cases()),
                         [](const ::testing::TestParamInfo<EquilibriumCase>& i) { return i.param.name; });

// --------------------------------------------------- route and mask

using ClassicVariants = FlashTest;

// A symmetric regular solution of nc liquid components: G^E/RT = A sum_{i<j}
// x_i x_j. At equal amounts it is unstable for A > nc; with A = 8 and six
// components it keeps splitting after five phases.
double regular_a = 8.0;
void regular_solution(int jobtype, int, int nc, double, double, const double* n, int32_t& retroot, double& Z,
                      double* lnphi, double* dlnphidn) {
  double total = 0.0, x[cl::CMAX], sq = 0.0;
  for (int i = 0; i < nc; ++i) total += n[i];
  for (int i = 0; i < nc; ++i) {
    x[i] = n[i] / total;
    sq += x[i] * x[i];
  }
  for (int i = 0; i < nc; ++i) lnphi[i] = regular_a * (1.0 - x[i] - 0.5 * (1.0 - sq));
  if (jobtype >= 3)
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nc; ++i) dlnphidn[i + j * nc] = regular_a * ((i == j ? -1.0 : 0.0) + x[i] + x[j] - sq);
  retroot = 1;
  Z = 0.01;
}

TEST_F(ClassicVariants, RouteFlagNamesHowTheLastCycleConverged) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane(), methane(), n_butane(), n_hexane()}), 1);
  frame::test_fugacity_model = regular_solution;
  // Six mutually immiscible liquids: a sixth phase is refused (route 2), and
  // a set still unstable is no result.
  regular_a = 8.0;
  const std::vector<double> six(6, 1.0);
  Result r = masked(300.0, 1.0, six);
  EXPECT_EQ(r.route, 2);
  EXPECT_EQ(r.status, cl::CLASSIC_NOT_CONVERGED);
  expect_failure_outputs(r, 6);
  EXPECT_EQ(r.vapour_index, 0);
  EXPECT_TRUE(std::isnan(r.vapour_amount));
  EXPECT_EQ(fixed(300.0, 1.0, six).status, cl::CLASSIC_NOT_CONVERGED);
  // Below the spinodal (A < 6) the feed is one stable liquid: no cycle, the
  // route stays at 0.
  regular_a = 4.0;
  r = masked(300.0, 1.0, six);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.np, 1);
  EXPECT_EQ(r.route, 0);
  EXPECT_NEAR(r.beta[0], 6.0, 1e-12);
  // Three immiscible liquids of three components: every cycle is converged
  // by the substitution or the accepted minimisation.
  regular_a = 8.0;
  const std::vector<double> three = {1.0, 2.0, 3.0};
  r = masked(300.0, 1.0, three);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.np, 3);
  EXPECT_EQ(r.route, 0);
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) sum += r.beta[at(k)];
  EXPECT_NEAR(sum, 6.0, 1e-10);
}

// Clearing bit 0 of a component's mask keeps it out of the pure-component
// trials as special kind 1 does: the flash then starts from a searched
// trial, and reaches the same liquids either way. Other bits do not count.
TEST_F(ClassicVariants, TrialMaskKeepsComponentsOutOfThePureTrials) {
  ASSERT_EQ(load_package(MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}}), 1);
  const std::vector<double> z = {0.5, 0.5};
  const Result all = masked(2, {-1, -1}, 300.0, 1.0, z);
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(all.np, 2);
  auto same_liquids = [&](const Result& r) {
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.np, 2);
    // Either order of the two liquids.
    const int k0 = std::fabs(r.x_of(0, 0) - all.x_of(0, 0)) < 1e-3 ? 0 : 1;
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(r.beta[at((k + k0) % 2)], all.beta[at(k)], 1e-7);
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(r.x_of(i, (k + k0) % 2), all.x_of(i, k), 1e-7);
    }
  };
  for (const std::vector<int32_t>& mask : {std::vector<int32_t>{1, 3}, std::vector<int32_t>{-2, -1},
                                           std::vector<int32_t>{-1, 2}, std::vector<int32_t>{0, 0}}) {
    SCOPED_TRACE(std::to_string(mask[0]) + " " + std::to_string(mask[1]));
    same_liquids(masked(2, mask, 300.0, 1.0, z));
  }
  // The same exclusion through the special component kind.
  for (int i = 1; i <= 2; ++i) set_option(-18, 1, i);
  same_liquids(masked(2, {-1, -1}, 300.0, 1.0, z));
  same_liquids(rows30(300.0, 1.0, z));
}

// ------------------------------------------------- empty and bad input

TEST_F(ClassicVariants, BadInputGivesAFailureAndTheFlashStillAnswers) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    int nc;
    double T, P;
    std::vector<double> z;  // exactly nc entries (none when nc < 1)
  };
  const std::vector<Case> cases = {
      {"no component", 0, 300.0, 50.0, {}},
      {"negative count", -3, 300.0, 50.0, {}},
      {"31 components", 31, 300.0, 50.0, std::vector<double>(31, 0.5)},
      {"NaN temperature", 2, nan, 50.0, {0.5, 0.5}},
      {"negative temperature", 2, -300.0, 50.0, {0.5, 0.5}},
      {"NaN pressure", 2, 300.0, nan, {0.5, 0.5}},
      {"zero pressure", 2, 300.0, 0.0, {0.5, 0.5}},
      {"infinite pressure", 2, 300.0, INFINITY, {0.5, 0.5}},
      {"empty feed", 2, 300.0, 50.0, {0.0, 0.0}},
      {"negative amount", 2, 300.0, 50.0, {1.0, -0.5}},
      {"negative feed", 2, 300.0, 50.0, {-0.5, -0.5}},
      {"NaN amount", 2, 300.0, 50.0, {0.5, nan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result a = rows30(c.nc, c.T, c.P, c.z);
    EXPECT_EQ(a.status, cl::CLASSIC_BAD_INPUT);
    expect_failure_outputs(a, c.nc);
    const Result b = masked(c.nc, std::vector<int32_t>(at(std::max(c.nc, 0)), -1), c.T, c.P, c.z);
    EXPECT_EQ(b.status, cl::CLASSIC_BAD_INPUT);
    EXPECT_EQ(b.route, 0);
    EXPECT_EQ(b.vapour_index, 0);
    EXPECT_TRUE(std::isnan(b.vapour_amount));
    expect_failure_outputs(b, c.nc);
  }
  // The feed limits: the 30-row entry flashes from a sum of 1e-10 on, the
  // masked entry any positive sum; both keep the scale of their amounts.
  const Result tiny_a = rows30(300.0, 50.0, {4e-11, 5e-11});
  EXPECT_EQ(tiny_a.status, cl::CLASSIC_BAD_INPUT);
  const Result edge_a = rows30(300.0, 50.0, {0.5e-10, 0.5e-10});
  ASSERT_EQ(edge_a.status, 0);
  ASSERT_EQ(edge_a.np, 2);
  EXPECT_NEAR(edge_a.beta[0] + edge_a.beta[1], 1.0, 1e-12);
  const Result tiny_b = masked(300.0, 50.0, {0.5e-13, 0.5e-13});
  ASSERT_EQ(tiny_b.status, 0);
  ASSERT_EQ(tiny_b.np, 2);
  EXPECT_NEAR(tiny_b.beta[0] + tiny_b.beta[1], 1e-13, 1e-25);
  // The package still answers, with the split of a clean start.
  const Result after = rows30(300.0, 50.0, {0.5, 0.5});
  const Result clean = fixed(300.0, 50.0, {0.5, 0.5});
  ASSERT_EQ(after.status, 0);
  ASSERT_EQ(clean.status, 0);
  EXPECT_EQ(after.beta[0], clean.beta[0]);
  EXPECT_EQ(after.x_of(0, 1), clean.x_of(0, 1));
}

// A phase without a root ends a variant with the failure outputs, never
// with numbers computed from a failed evaluation.
TEST_F(ClassicVariants, EvaluationFailureGivesTheFailureOutputs) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  for (int good : {0, 1, 3}) {
    SCOPED_TRACE("good calls " + std::to_string(good));
    install_failing_model(kRachfordRiceK, good);
    const Result a = rows30(300.0, 10.0, kRachfordRiceZ);
    expect_failure_outputs(a, 3);
    install_failing_model(kRachfordRiceK, good);
    const Result b = masked(300.0, 10.0, kRachfordRiceZ);
    expect_failure_outputs(b, 3);
    EXPECT_TRUE(std::isnan(b.vapour_amount));
  }
  // The constant-K split itself.
  install_constant_k_model(kRachfordRiceK);
  const Result b = masked(300.0, 10.0, scaled(kRachfordRiceZ, 3.0));
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(b.np, 2);
  ASSERT_GT(b.vapour_index, 0);
  EXPECT_NEAR(b.vapour_amount, kRachfordRiceBeta, 1e-8);
  EXPECT_NEAR(b.beta[at(b.vapour_index - 1)], 3.0 * kRachfordRiceBeta, 3e-8);
}

}  // namespace
}  // namespace valdrin::testing
