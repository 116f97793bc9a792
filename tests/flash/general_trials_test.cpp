// One answer of lowest Gibbs energy under every option and start, where a
// phase lies in a basin that no trial of a stability test's list reaches:
// near methane's critical point (a liquid of about 0.9 methane beside a
// vapour of nearly its composition, which the lists' vapour-like trials end
// at), a set of five phases that such a liquid replaces, and a nearly pure
// methane whose trace splits off a liquid at 1e-11 below the plane.
//
// Each success is judged here on its own, never by the library's stability
// test: the independent judge's general starts (pure components, each phase,
// blends of each pair, each phase with each pure component, Wilson's
// estimates, each on both roots, and the phases of every other answer)
// find no trial below the phases' plane; ln f of every component present
// agree between the phases; and no answer lies above another's Gibbs
// energy. The table holds the states where routes once answered otherwise;
// the grids scatter states over the boxes around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "flash_fixture.hpp"
#include "library_fixture.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithms[] = {-2, -1, 0, 1, 2, 3, 4, 5};
// Twice the threshold of code -15 at load.
constexpr double kUnstable = -2e-8;
// Ten times the tolerance of code -6 at load.
constexpr double kLnfTolerance = 1e-6;

std::vector<double> phase_of(const FlashOutcome& r, int k) {
  std::vector<double> x(r.nc);
  for (size_t i = 0; i < r.nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
  return x;
}

// The largest spread of ln f of a component of the feed between the phases
// (infinite where a phase cannot be evaluated), and the reduced Gibbs
// energy per mole of feed.
double lnf_spread(double T, double P, const std::vector<double>& z, const FlashOutcome& r, double& G) {
  std::vector<std::vector<double>> lnf;
  double total = 0.0;
  for (int k = 0; k < r.nfas; ++k) {
    lnf.push_back(ln_fugacities(T, P, phase_of(r, k)));
    if (lnf.back().empty()) return INFINITY;
    total += r.beta[static_cast<size_t>(k)];
  }
  double spread = 0.0;
  G = 0.0;
  for (size_t i = 0; i < r.nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < r.nfas; ++k) {
      const size_t kk = static_cast<size_t>(k);
      const double x = r.x_of(static_cast<int>(i), k);
      if (!(x > 0.0)) continue;
      lo = std::min(lo, lnf[kk][i]);
      hi = std::max(hi, lnf[kk][i]);
      G += r.beta[kk] / total * x * lnf[kk][i];
    }
    if (hi > lo) spread = std::max(spread, hi - lo);
  }
  return spread;
}

// What every option and start returned at one state.
struct StateOutcome {
  int failures = 0;  // answers other than a success
};

// Flashes the feed under every option and start and judges every success;
// failures are counted, not judged.
StateOutcome judge_every_route(double T, double P, const std::vector<double>& z, int expected_phases = 0) {
  struct Run {
    std::string label;
    FlashOutcome r;
    double G = INFINITY;
  };
  std::vector<Run> runs;
  StateOutcome out;
  for (int algorithm : kAlgorithms)
    for (double start : {-1.0, 0.0}) {
      set_option(-1, algorithm);
      set_option(-2, start);
      Run run{"algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)),
              isosplit(T, P, z)};
      if (run.r.iretc != 0) {
        ++out.failures;
        continue;
      }
      runs.push_back(run);
    }
  set_option(-1, 4);
  set_option(-2, -1);
  std::vector<std::vector<double>> every_phase;
  for (const Run& run : runs)
    for (int k = 0; k < run.r.nfas; ++k) every_phase.push_back(phase_of(run.r, k));
  double lowest = INFINITY;
  int default_phases = -1;
  for (Run& run : runs) {
    SCOPED_TRACE(run.label);
    EXPECT_LE(lnf_spread(T, P, z, run.r, run.G), kLnfTolerance);
    std::vector<std::vector<double>> phases;
    for (int k = 0; k < run.r.nfas; ++k) phases.push_back(phase_of(run.r, k));
    const JudgedTrial t = lowest_trial_of_set(T, P, phases, every_phase);
    EXPECT_TRUE(t.tested);
    EXPECT_GE(t.tm, kUnstable) << "a trial below the plane at Z " << t.Z;
    if (default_phases < 0) default_phases = run.r.nfas;
    EXPECT_EQ(run.r.nfas, default_phases);
    lowest = std::min(lowest, run.G);
  }
  if (expected_phases > 0 && default_phases >= 0) {
    EXPECT_EQ(default_phases, expected_phases);
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.label);
    EXPECT_LE(run.G, lowest + 1e-10 * (1.0 + std::fabs(lowest)));
  }
  return out;
}

struct Row {
  std::string name;
  std::string package;  // fixture file
  double T, P;
  std::vector<double> z;
  int phases;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

bool load(const std::string& package) {
  const std::string file = fixture_path(package);
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0;
}

// Each state with what some routes returned before.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // Options 4, 2, 0, -1: a vapour of 0.98 methane, an H2S liquid and
      // water, with a liquid of 0.91 methane 4.7e-4 below their plane.
      {"pr5_vapour_in_place_of_light_liquid", "multiphase_pr5.dat", 190.18695988694571, 39.685199110244383,
       {0.96226348480611434, 0, 0.037386630947954705, 0, 0.00034988424593098067}, 3},
      // Options -1 to 4: one liquid, a liquid of 0.80 methane 1.6e-2 below.
      {"pr5_one_liquid", "multiphase_pr5.dat", 190.28292772492824, 38.035624840888481,
       {0.19000911782269486, 0.10255569888784449, 0.70743518328946065, 0, 0}, 2},
      // Options -1 and 0: a vapour of 0.97 methane with an H2S liquid; a
      // liquid of 0.91 methane 1.1e-3 below.
      {"pr5_methane_h2s", "multiphase_pr5.dat", 196.1824658864266, 46.550453896814027,
       {0.50427258036939759, 0, 0.49572741963060241, 0, 0}, 2},
      // Every route: five phases with a 0.906-methane liquid 7.8e-3 below;
      // the liquid takes the vapour's place.
      {"pr6_five_phases_full", "multiphase_pr6.dat", 191.97419867909068, 42.574857962411876,
       {0.086030986118151714, 0, 0.052609233352376446, 0.0050937479429290595, 0.0094151494217117899,
        0.84685088316483104},
       5},
      // Options 4, -1, 0, 2: a vapour, a liquid and the mercury-like liquid,
      // G 1.7e-4 above two liquids and that one.
      {"pr6_two_liquids_and_mercury", "multiphase_pr6.dat", 189.56503658417444, 39.333673711231285,
       {0.16897833565526965, 0, 0.047379855892725864, 0.018134474647980219, 0, 0.76550733380402414}, 3},
      // Options -1 to 4: a vapour and a liquid; a liquid of 0.985 methane
      // 1.3e-3 below.
      {"saft3_vapour_and_liquid", "near_pure_pcsaft.dat", 189.99983913467926, 43.673062718407159,
       {0.87522545526315942, 0.038909458559037165, 0.08586508617780339}, 2},
      {"saft3_light_liquid_193_9K", "near_pure_pcsaft.dat", 193.85105765703523, 48.203765933839584,
       {0.77837901705881496, 0.12075396337491261, 0.10086701956627238}, 2},
      // Options 1 and 3 (the volume form): the feed alone, where the others
      // split it (its trial 7.7e-12 below the plane at P).
      {"saft3_methane_decane_trace_volume_form", "near_pure_pcsaft.dat", 169.37583185402355, 22.859821423794074,
       {0.99999999999231159, 0, 7.6884084650678658e-12}, 2},
      {"saft3_methane_decane_trace_169_2K", "near_pure_pcsaft.dat", 169.21203315808089, 22.723900593822567,
       {0.9999999999978472, 0, 2.1527782742144384e-12}, 2},
      // A trace of n-hexadecane (1.4e-7) with ln phi 1062 in the
      // mercury-like liquid: a trial's amounts grow by e^1068 in the first
      // substitution step. Options -1 to 4 returned the feed whole.
      {"pr6_hexadecane_trace_far_below_the_plane", "multiphase_pr6.dat", 247.58949835578383, 46.040385204366352,
       {2.3164822211178286e-05, 4.5741157757807375e-05, 0, 1.3817501066856945e-07, 2.8047978111887631e-05,
        0.99990290786690839},
       5},
  };
  return table;
}

using GeneralTrials = LibraryTestWithParam<Row>;

TEST_P(GeneralTrials, EveryOptionAndStartReturnsTheStableEquilibrium) {
  const Row& row = GetParam();
  ASSERT_TRUE(load(row.package));
  EXPECT_EQ(judge_every_route(row.T, row.P, row.z, row.phases).failures, 0);
}

INSTANTIATE_TEST_SUITE_P(States, GeneralTrials, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// The stability test of that feed finds it unstable by far: tm stands for
// 1 - exp(-tpd) with tpd about -1068, beyond what a double holds, as a
// number of that sign about -1e304.
TEST_F(LibraryTest, AFeedFarAboveTheTangentPlaneOfItsTraceIsUnstable) {
  ASSERT_TRUE(load("multiphase_pr6.dat"));
  std::vector<double> z = {2.3164822211178286e-05, 4.5741157757807375e-05, 0, 1.3817501066856945e-07,
                           2.8047978111887631e-05, 0.99990290786690839};
  const JudgedTrial judged = lowest_trial(247.58949835578383, 46.040385204366352, z);
  ASSERT_LE(judged.tm, -1e300);
  int32_t nc = 6, form = 0, one = 1, status = 0, info = 0;
  double T = 247.58949835578383, P = 46.040385204366352, amount = 1.0, zfactor = 0.0, zy = 0.0, tm = 0.0;
  std::vector<double> trial(6);
  TANGENTCHECK(&form, &nc, &T, &P, &one, &amount, z.data(), &zfactor, trial.data(), &zy, &tm, &status, &info);
  EXPECT_EQ(status, 2);
  EXPECT_LT(tm, -1e300);
  EXPECT_TRUE(std::isfinite(tm));
}

// Random states in a box of T and P, feeds scattered about given ones (each
// mole fraction times e^(0.6 N(0,1)), renormalised; a component a base feed
// lacks stays out).
struct Box {
  std::string name, package;
  double Tlo, Thi, Plo, Phi;
  std::vector<std::vector<double>> feeds;
  int states;
  int most_failures;  // answers other than a success over the grid
};
void PrintTo(const Box& b, std::ostream* os) { *os << b.name; }

using GeneralTrialsGrid = LibraryTestWithParam<Box>;

TEST_P(GeneralTrialsGrid, EverySuccessIsTheStableEquilibrium) {
  const Box& box = GetParam();
  ASSERT_TRUE(load(box.package));
  std::mt19937_64 rng(20261217);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::normal_distribution<double> N(0.0, 1.0);
  int failures = 0;
  for (int s = 0; s < box.states; ++s) {
    const double T = box.Tlo + (box.Thi - box.Tlo) * U(rng), P = box.Plo + (box.Phi - box.Plo) * U(rng);
    const std::vector<double>& base = box.feeds[static_cast<size_t>(s) % box.feeds.size()];
    std::vector<double> z(base.size());
    double sum = 0.0;
    for (size_t i = 0; i < z.size(); ++i) {
      z[i] = base[i] > 0.0 ? base[i] * std::exp(0.6 * N(rng)) : 0.0;
      sum += z[i];
    }
    for (double& v : z) v /= sum;
    SCOPED_TRACE("T " + std::to_string(T) + " K, P " + std::to_string(P) + " bar, state " + std::to_string(s));
    failures += judge_every_route(T, P, z).failures;
  }
  EXPECT_LE(failures, box.most_failures);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, GeneralTrialsGrid,
    ::testing::Values(Box{"pr5_near_methane_critical", "multiphase_pr5.dat", 184.0, 198.0, 34.0, 50.0,
                          {{0.96, 0.001, 0.037, 0.001, 0.001},
                           {0.19, 0.1, 0.7, 0.001, 0.001},
                           {0.5, 0.001, 0.5, 0.001, 0.001},
                           {0.7, 0.05, 0.15, 0.05, 0.05},
                           {0.3, 0.1, 0.1, 0.05, 0.45}},
                          30, 0},
                      Box{"saft3_near_methane_critical", "near_pure_pcsaft.dat", 185.0, 195.0, 35.0, 50.0,
                          {{0.875, 0.039, 0.086}, {0.78, 0.12, 0.1}, {0.69, 0.14, 0.17}},
                          30, 0},
                      // The mercury-like liquid with traces down to 1e-8,
                      // whose trials go far below the plane at once.
                      Box{"pr6_mercury_liquid_with_traces", "multiphase_pr6.dat", 190.0, 300.0, 2.0, 80.0,
                          {{2.3e-5, 4.6e-5, 0, 1.4e-7, 2.8e-5, 0.9999},
                           {1e-6, 1e-8, 1e-6, 1e-8, 1e-5, 0.99998},
                           {1e-4, 1e-5, 1e-7, 1e-8, 1e-6, 0.99989}},
                          20, 0}),
    [](const ::testing::TestParamInfo<Box>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
