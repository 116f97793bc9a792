// Calls that returned a wrong result as a success, or a success where the
// docs promise a failure, one row each, every answer judged through the
// exports alone (FUGACITY, trials and splits made here: tangent_judge.hpp):
//   - a flash under every algorithm option and start returns a success whose
//     phases agree in ln f of every component present within ten times the
//     tolerance of code -6, however small a phase, and whose Gibbs energy is
//     not above the lowest of the feed and of the split made here from the
//     judge's trial (a nearly pure feed between its dew and bubble pressures
//     came back whole; a phase of 1e-20 of the feed came back 3.85 apart in
//     ln f; a liquid of 1.9e-12 of the feed where its equilibrium holds 4e-3);
//   - with codes -13 and -14 at 0 no stability test can be made: every
//     option and start returns -1 or -3;
//   - a real option value outside what the option means (not finite, a
//     tolerance not above 0, a threshold of tm not below 0) is refused: it
//     reads back as before, a line on the diagnosis file names its code,
//     and a flash and a stability test answer as at load;
//   - a saturation point is returned only where its two phases are stable
//     by the judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "flash_fixture.hpp"
#include "library_fixture.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithmCode = -1, kStartCode = -2;
// The ln f tolerance every success keeps: ten times code -6 at load.
constexpr double kLnfTolerance = 1e-6;

enum class Call { Flash, FlashWithoutMinimiser, OptionValue, BubbleTemperature };

struct Row {
  const char* name;
  const char* package;  // a file of tests/fixtures, or a path from the source tree (examples/...)
  Call call;
  double T, P;          // K, bar (BubbleTemperature: P only)
  std::vector<double> z;
  int code = 0;         // OptionValue: the code and the value refused
  double value = 0.0;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::string package_path(const char* name) {
  const std::string file = name;
  return file.rfind("examples/", 0) == 0 ? source_path(file) : fixture_path(file);
}

std::vector<double> phase_of(const FlashOutcome& r, int k) {
  std::vector<double> x(r.nc);
  for (size_t i = 0; i < r.nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
  return x;
}

// What is wrong with a flash result of the feed z (empty: nothing): a
// failure, ln f of a component present apart by more than kLnfTolerance
// between two phases (each on the root of lower Gibbs energy, taken here),
// or a Gibbs energy above the lowest one known here (g_lowest, tolerance
// g_slack).
std::string flash_fault(double T, double P, const std::vector<double>& z, const FlashOutcome& r, double g_lowest,
                        double g_slack) {
  if (r.iretc != 0) return "iretc " + std::to_string(r.iretc);
  std::ostringstream why;
  double g = 0.0, total = 0.0, spread = 0.0;
  std::vector<std::vector<double>> lnf(static_cast<size_t>(r.nfas));
  for (int k = 0; k < r.nfas; ++k) {
    const double gk = lower_root_gibbs(T, P, phase_of(r, k), nullptr, &lnf[static_cast<size_t>(k)]);
    if (!std::isfinite(gk)) return "phase " + std::to_string(k + 1) + " cannot be evaluated";
    g += r.beta[static_cast<size_t>(k)] * gk;
    total += r.beta[static_cast<size_t>(k)];
  }
  g /= total;
  for (size_t i = 0; i < z.size(); ++i) {
    if (!(z[i] > 0.0)) continue;
    for (int k = 1; k < r.nfas; ++k)
      spread = std::max(spread, std::fabs(lnf[static_cast<size_t>(k)][i] - lnf[0][i]));
  }
  if (!(spread <= kLnfTolerance)) why << r.nfas << " phases with ln f apart by " << spread << "; ";
  if (!(g <= g_lowest + g_slack))
    why << r.nfas << " phases of G/RT " << g - g_lowest << " above the lowest known here; ";
  return why.str();
}

// The lowest Gibbs energy of the feed known here: the feed on its root of
// lower Gibbs energy, or the split made here from the judge's lowest trial
// where that is lower; slack: the tolerance of a comparison with it (a
// thousandth of what the split lowers, or rounding).
void lowest_known(double T, double P, const std::vector<double>& z, double& g_lowest, double& slack) {
  int feed_root = 0;
  const double g_feed = lower_root_gibbs(T, P, z, &feed_root);
  ASSERT_TRUE(std::isfinite(g_feed));
  g_lowest = g_feed;
  const JudgedTrial trial = lowest_trial(T, P, z);
  if (trial.tm < 0.0 && !trial.x.empty()) {
    const JudgedSplit split = split_with_trial(T, P, z, trial.x, feed_root, trial.root);
    if (split.converged) g_lowest = std::min(g_lowest, split.gibbs);
  }
  slack = 1e-3 * (g_feed - g_lowest) + 1e-14 * (1.0 + std::fabs(g_feed));
}

void set1(int code, double value) {
  const int32_t n = 1, typ = code, index = 0;
  SETPARAMETER(&n, &typ, &index, &value);
}

double get1(int code) {
  const int32_t n = 1, typ = code, index = 0;
  double value = 0.0;
  GETPARAMETER(&n, &typ, &index, &value);
  return value;
}

class WrongSuccesses : public LibraryTestWithParam<Row> {
 protected:
  void SetUp() override {
    const std::string file = package_path(GetParam().package);
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ASSERT_EQ(ierr, 0) << file;
    ASSERT_EQ(static_cast<size_t>(nc), GetParam().z.size());
  }
};

TEST_P(WrongSuccesses, EveryAnswerHolds) {
  const Row& row = GetParam();
  const double T = row.T, P = row.P;
  const std::vector<double>& z = row.z;
  switch (row.call) {
    case Call::Flash: {
      double g_lowest = 0.0, slack = 0.0;
      lowest_known(T, P, z, g_lowest, slack);
      for (int algorithm = -2; algorithm <= 5; ++algorithm)
        for (double start : {-1.0, 0.0}) {
          SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)));
          set_option(kAlgorithmCode, algorithm);
          set_option(kStartCode, start);
          EXPECT_EQ(flash_fault(T, P, z, isosplit(T, P, z), g_lowest, slack), "");
        }
      break;
    }
    case Call::FlashWithoutMinimiser: {
      set_option(-13, 0);
      set_option(-14, 0);
      for (int algorithm = -2; algorithm <= 5; ++algorithm)
        for (double start : {-1.0, 0.0}) {
          SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)));
          set_option(kAlgorithmCode, algorithm);
          set_option(kStartCode, start);
          const int iretc = isosplit(T, P, z).iretc;
          EXPECT_TRUE(iretc == -1 || iretc == -3) << "iretc " << iretc;
        }
      break;
    }
    case Call::OptionValue: {
      const int32_t on = 1;
      ISPRINT_DIAGNOSISINFO(&on);
      const double before = get1(row.code);
      set1(row.code, row.value);
      EXPECT_EQ(get1(row.code), before);
      const std::string mark = "code " + std::to_string(row.code) + " ";
      EXPECT_NE(read_file("DebugInfo_glb.dat").find(mark), std::string::npos) << "no line names " << mark;
      // A flash and the feed's stability test answer as at load: the split
      // converged to equal ln f, and the feed unstable as the judge finds it.
      double g_lowest = 0.0, slack = 0.0;
      lowest_known(T, P, z, g_lowest, slack);
      EXPECT_EQ(flash_fault(T, P, z, isosplit(T, P, z), g_lowest, slack), "");
      const JudgedTrial judged = lowest_trial(T, P, z);
      const TangentResult t = tangent_check(T, P, z);
      EXPECT_EQ(t.status, judged.tm < kJudgeUnstable ? 2 : 1) << "tm " << t.tm << ", the judge's " << judged.tm;
      break;
    }
    case Call::BubbleTemperature: {
      int32_t nc = static_cast<int32_t>(z.size()), ierr = -1;
      double Tb = 0.0, Pb = P;
      std::vector<double> lnK(z.size());
      BUBBLEPOINTTEMPERATURE(&nc, &Tb, &Pb, z.data(), &ierr, lnK.data());
      if (ierr != 0) break;  // no point is an answer where none is stable
      std::vector<double> vapour(z.size());
      double sum = 0.0;
      for (size_t i = 0; i < z.size(); ++i) sum += vapour[i] = z[i] * std::exp(lnK[i]);
      for (double& v : vapour) v /= sum;
      const JudgedTrial below = lowest_trial_of_set(Tb, P, {z, vapour});
      EXPECT_GE(below.tm, kJudgeUnstable) << "a bubble point at " << Tb << " K with a trial " << below.tm
                                          << " below its phases' plane";
      break;
    }
  }
}

std::vector<Row> rows() {
  // PR methane / n-butane / n-hexadecane / ... (multiphase_pr5.dat: methane,
  // CO2, H2S, n-hexadecane, water); the nearly pure packages are the
  // fixtures near_pure_pr.dat (PR methane, n-butane, n-decane) and
  // near_pure_pcsaft.dat (PC-SAFT, the same).
  const std::vector<double> pr3_mixture = {0.5, 0.3, 0.2};
  return {
      // Nearly pure feeds between their dew and bubble pressures, whose
      // split lowers G/RT by 1.8e-9 and 1.2e-9.
      {"PR_nearly_pure_butane_at_394_K", "near_pure_pr.dat", Call::Flash, 394.32286064884505, 22.780843187694018,
       {3.5063339689206552e-10, 0.99999999770905446, 1.9403121381713302e-09}},
      {"PCSAFT_nearly_pure_methane_at_169_K", "near_pure_pcsaft.dat", Call::Flash, 168.5890675366727,
       22.21219704494769, {0.99999998997412176, 1.0025878183223577e-08, 0.0}},
      // Methane with 2.4e-9 H2S: options -2 and 5 returned a liquid of
      // 1.9e-12 of the feed where its equilibrium liquid holds 4.0e-3.
      {"PR_methane_with_a_trace_of_H2S_at_124_K", "multiphase_pr5.dat", Call::Flash, 123.87808008562062,
       2.5150712527160515, {0.99999999764141945, 0.0, 2.3585806046649146e-09, 0.0, 0.0}},
      // Water with 2.5e-5 H2S, stable: options -2 and 5 returned a second
      // liquid of 1e-20 of the feed, 3.85 apart in ln f of H2S.
      {"PR_water_with_H2S_at_257_K", "multiphase_pr5.dat", Call::Flash, 256.86041891993551, 85.206575915063326,
       {0.0, 0.0, 2.4524805238077139e-05, 0.0, 0.99997547519476193}},
      {"CPA_water_ethanol_hexane_without_a_minimiser", "examples/water_ethanol_hexane_cpa.dat",
       Call::FlashWithoutMinimiser, 267.96601288977604, 0.42523884120577227,
       {0.0018248336870745068, 0.76945948764406547, 0.22871567866886003}},
      {"PR_option_5_NaN", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -5, NAN},
      {"PR_option_5_negative", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -5, -1e-10},
      {"PR_option_6_infinite", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -6, INFINITY},
      {"PR_option_6_NaN", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -6, NAN},
      {"PR_option_6_zero", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -6, 0.0},
      {"PR_option_15_minus_infinity", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -15,
       -INFINITY},
      {"PR_option_15_zero", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -15, 0.0},
      {"PR_option_16_NaN", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -16, NAN},
      {"PR_option_16_positive", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -16, 0.01},
      {"PR_option_17_infinite", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -17, INFINITY},
      {"PR_option_17_negative", "near_pure_pr.dat", Call::OptionValue, 250.0, 30.0, pr3_mixture, -17, -1e-7},
      // A methane-rich liquid with traces of water and methanol at 1.2e-4
      // bar: a bubble point at 57.9 K, where a water liquid lies 14 below
      // the feed's plane.
      {"CPA_bubble_temperature_of_a_liquid_whose_water_separates", "examples/example_package.dat",
       Call::BubbleTemperature, 0.0, 0.00011946788427799318,
       {0.99640683053400458, 0.0035789513459458491, 1.0024096300591402e-06, 1.3215710419402982e-05}},
  };
}

INSTANTIATE_TEST_SUITE_P(Rows, WrongSuccesses, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
