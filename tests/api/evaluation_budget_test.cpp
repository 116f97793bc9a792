// What a fixed table of calls costs, counted: the model's fugacity and
// Helmholtz evaluations (the counters of codes -201 to -204) and the
// minimiser runs of trial phases in the stability tests. The counts are
// deterministic for a build, so a change that makes a call costlier shows
// here as a count above its budget; the budgets are raised only on purpose,
// in the commit that changes the cost, with the reason. Each row also checks
// the outcome it was chosen for, so that a cheaper count cannot come from a
// call that stopped doing its work.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "stability/stability_state.hpp"

namespace valdrin::testing {
namespace {

const char* const BRINE = "brine";
const char* const BRINE_WITH_NITROGEN = "brine with nitrogen";

// A count may exceed its budget by this fraction before the row fails.
constexpr double SLACK = 0.03;

enum class Call { Flash, BubbleP, DewT, Tangent, TraceBubble, TraceDew };

struct Row {
  std::string name;
  std::string package;  // fixture file, or a path under the source tree
  Call call;
  double T, P;            // K, bar (the fixed one of a saturation point; Pinit of a trace)
  std::vector<double> z;  // feed amounts in the package's order
  int outcome;            // phases of a flash, status of a point or a trace, verdict of a test
  int64_t evaluations;    // budget: model evaluations
  int64_t trials;         // budget: minimiser runs of trial phases
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// A package file, or a brine given code by code (BRINE_* below: eCPA water,
// NaCl and CaCl2 as salt records, with nitrogen where named), set up with
// code -8 at 1.
bool load(const std::string& package) {
  if (package.rfind("brine", 0) == 0) {
    const bool nitrogen = package == BRINE_WITH_NITROGEN;
    if (load_brine(BrineModel::ECPA, SaltForm::SALT_RECORD, nitrogen, Salt::MIXED, BrineGas::NITROGEN) != 1)
      return false;
    const int32_t one = 1, code = -8, index = 0;
    const double on = 1.0;
    SETPARAMETER(&one, &code, &index, &on);
    return true;
  }
  const std::string file =
      package.rfind("examples/", 0) == 0 ? source_path(package) : fixture_path(package);
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0;
}

int64_t model_evaluations() {
  int32_t four = 4, codes[4] = {-201, -202, -203, -204}, index[4] = {0, 0, 0, 0};
  double counts[4] = {};
  GETPARAMETER(&four, codes, index, counts);
  return static_cast<int64_t>(counts[0] + counts[1] + counts[2] + counts[3]);
}

void reset_counts() {
  int32_t four = 4, codes[4] = {-201, -202, -203, -204}, index[4] = {0, 0, 0, 0};
  const double zero[4] = {};
  SETPARAMETER(&four, codes, index, zero);
}

// Runs the row's call; returns its outcome.
int run(const Row& r) {
  int32_t nc = static_cast<int32_t>(r.z.size());
  std::vector<double> z = r.z, x(r.z.size() * 5), lnK(r.z.size()), beta(5);
  double T = r.T, P = r.P;
  switch (r.call) {
    case Call::Flash: {
      int32_t nfas = 0, iretc = 0, types[5] = {};
      ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta.data(), x.data(), types, &iretc);
      return iretc == 0 ? nfas : iretc;
    }
    case Call::BubbleP: {
      int32_t ierr = 0;
      double p = 0.0;
      BUBBLEPOINTPRESSURE(&nc, &T, &p, z.data(), &ierr, lnK.data());
      return ierr;
    }
    case Call::DewT: {
      int32_t ierr = 0;
      double t = 0.0;
      DEWPOINTTEMPERATURE(&nc, &t, &P, z.data(), &ierr, lnK.data());
      return ierr;
    }
    case Call::Tangent: {
      int32_t form = 0, one = 1, status = 0, info = 0;
      double amount = 1.0, zfactor = 0.0, zy = 0.0, tm = 0.0;
      TANGENTCHECK(&form, &nc, &T, &P, &one, &amount, z.data(), &zfactor, x.data(), &zy, &tm, &status, &info);
      return status;
    }
    case Call::TraceBubble:
    case Call::TraceDew: {
      double b = r.call == Call::TraceBubble ? 0.0 : 1.0;
      int32_t npoints = 0, status = 0;
      std::vector<double> t(500), p(500);
      std::vector<int32_t> type(500);
      BOUNDARYTRACE(&nc, &b, z.data(), &P, &npoints, t.data(), p.data(), type.data(), &status);
      return status;
    }
  }
  return -999;
}

class EvaluationBudget : public LibraryTestWithParam<Row> {};

TEST_P(EvaluationBudget, StaysWithinItsBudget) {
  const Row& r = GetParam();
  ASSERT_TRUE(load(r.package));
  reset_counts();
  const int64_t trials_before = stability::trial_runs;
  const int outcome = run(r);
  const int64_t evaluations = model_evaluations();
  const int64_t trials = stability::trial_runs - trials_before;
  std::printf("[ counts   ] %s: %lld evaluations, %lld trial runs\n", r.name.c_str(),
              static_cast<long long>(evaluations), static_cast<long long>(trials));
  EXPECT_EQ(outcome, r.outcome);
  EXPECT_LE(static_cast<double>(evaluations), (1.0 + SLACK) * static_cast<double>(r.evaluations));
  EXPECT_LE(static_cast<double>(trials), (1.0 + SLACK) * static_cast<double>(r.trials));
}

const char* PR3 = "near_pure_pr.dat";
const char* SAFT3 = "near_pure_pcsaft.dat";
const char* CPA3 = "near_pure_cpa.dat";
const char* PR5 = "multiphase_pr5.dat";
const char* NG10 = "examples/packages/natural_gas_pr.dat";
const std::vector<double> NATURAL_GAS = {0.85, 0.06, 0.03, 0.008, 0.01, 0.004, 0.004, 0.004, 0.02, 0.01};

INSTANTIATE_TEST_SUITE_P(
    Rows, EvaluationBudget,
    ::testing::Values(
        // Flashes: one phase, two phases, three and four phases.
        Row{"flash_PR_two_phases", PR3, Call::Flash, 250.0, 30.0, {0.5, 0.3, 0.2}, 2, 72, 33},
        Row{"flash_PR_one_phase", PR3, Call::Flash, 300.0, 150.0, {0.5, 0.3, 0.2}, 1, 116, 21},
        Row{"flash_PR_natural_gas", NG10, Call::Flash, 210.0, 40.0, NATURAL_GAS, 2, 301, 70},
        Row{"flash_PCSAFT_two_phases", SAFT3, Call::Flash, 250.0, 30.0, {0.5, 0.3, 0.2}, 2, 74, 33},
        Row{"flash_CPA_three_phases", CPA3, Call::Flash, 300.0, 20.0, {0.5, 0.3, 0.2}, 3, 157, 58},
        Row{"flash_PR_four_phases", PR5, Call::Flash, 180.0, 20.0, {0.4, 0.1, 0.1, 0.05, 0.35}, 4, 1620, 301},
        // Brines: a vapour beside a NaCl-rich and a CaCl2-rich brine, and
        // a gas beside one brine.
        Row{"flash_eCPA_mixed_brine_three_phases", BRINE, Call::Flash, 329.49, 0.020582522259282279,
            {55.50929780738274, 0.03512725060248175, 0.03266204304977254}, 3, 462, 58},
        // A vapour beside one brine where the second-order split went back
        // and forth between two points that its line search did not accept.
        Row{"flash_eCPA_mixed_brine_448K", BRINE, Call::Flash, 448.15, 1.311728619205542,
            {55.509297807382737, 0.1, 0.4}, 2, 479, 34},
        Row{"flash_eCPA_mixed_brine_nitrogen", BRINE_WITH_NITROGEN, Call::Flash, 370.75, 13.831296039524876,
            {55.50929780738274, 0.05, 0.05757112850025835, 0.38853206394537215}, 2, 87, 19},
        // Saturation points from scratch.
        Row{"bubble_pressure_PR", PR3, Call::BubbleP, 300.0, 0.0, {0.3, 0.4, 0.3}, 0, 81, 32},
        Row{"bubble_pressure_PR_natural_gas", NG10, Call::BubbleP, 190.0, 0.0, NATURAL_GAS, 0, 311, 71},
        Row{"dew_temperature_PCSAFT", SAFT3, Call::DewT, 0.0, 20.0, {0.7, 0.2, 0.1}, 0, 63, 32},
        // Tangent-plane tests of a feed.
        Row{"tangent_PR_stable_feed", PR3, Call::Tangent, 300.0, 150.0, {0.5, 0.3, 0.2}, 1, 116, 21},
        Row{"tangent_CPA_unstable_feed", CPA3, Call::Tangent, 300.0, 20.0, {0.5, 0.3, 0.2}, 2, 6, 1},
        // A trace of each family.
        Row{"trace_PR_bubble", PR3, Call::TraceBubble, 0.0, 1.0, {0.5, 0.3, 0.2}, 0, 2425, 428},
        Row{"trace_CPA_dew", CPA3, Call::TraceDew, 0.0, 1.0, {0.001, 0.3, 0.699}, 0, 1878, 379},
        Row{"trace_PCSAFT_dew", SAFT3, Call::TraceDew, 0.0, 1.0, {0.7, 0.2, 0.1}, 0, 3336, 505}),
    [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
