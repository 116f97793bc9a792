// Brines below their bubble point under eCPA and ePC-SAFT, where a vapour
// of pure water lies below the tangent plane of the feed (by an own
// evaluation of its distance): under any option values TANGENTCHECK never
// calls such a feed stable, and ISOSPLIT never returns it alone with
// success. With code -8 at 1 (a salt counts as an ion whatever code -18
// says) every algorithm splits it into pure-water vapour and the brine;
// at 0 a flash may fail, never more. Where the options leave no trial to
// run, TANGENTCHECK says that it tested nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "library_fixture.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

struct BrineState {
  double T, P, molality, methane;  // K, bar, mol/kg, mol per kg of water
};

// Below the bubble point: at 0.6 of water's vapour pressure, the states of
// the report among them, and brines with methane at higher pressures.
std::vector<BrineState> states(BrineModel model) {
  std::vector<BrineState> s;
  for (double T : {298.15, 373.15, 448.15}) {
    double Ps = 0.0;
    const int32_t nc = 2;
    int32_t ierr = 0;
    double lnK[2], pure[2] = {1.0, 0.0};
    BUBBLEPOINTPRESSURE(&nc, &T, &Ps, pure, &ierr, lnK);
    EXPECT_EQ(ierr, 0);
    for (double m : {0.2, 1.0, 4.0}) s.push_back({T, 0.6 * Ps, m, 0.0});
  }
  if (model == BrineModel::ECPA) {
    s.push_back({373.15, 0.90198839223569693, 1.0, 0.0});
  } else {
    s.push_back({373.15, 0.60143865348733405, 0.2, 0.0});
    s.push_back({298.15, 0.019236542429699851, 1.0, 0.0});
  }
  return s;
}

// The feed (user components water, [methane,] NaCl) of a state.
std::vector<double> feed(BrineModel model, const BrineState& s) {
  if (s.methane > 0.0) return {water_per_kg(model), s.methane, s.molality};
  return {water_per_kg(model), s.molality};
}

// Distance of pure-water vapour from the tangent plane of the feed liquid,
// per mole of trial: ln phi_w(vapour, pure) - ln x_w - ln phi_w(feed).
double water_vapour_distance(double T, double P, const std::vector<double>& z) {
  const int nc = static_cast<int>(z.size());
  std::vector<double> pure(z.size(), 0.0);
  pure[0] = 1.0;
  const FugacityOut v = call_fugacity(nc, 1, T, P, pure, -1), l = call_fugacity(nc, 1, T, P, z, 1);
  double total = 0.0;
  for (double n : z) total += n;
  EXPECT_EQ(v.retroot, 1);
  EXPECT_EQ(l.retroot, 1);
  return v.lnphi[0] - std::log(z[0] / total) - l.lnphi[0];
}

struct FlashOutcome {
  int32_t iretc = 0, nfas = 0;
  std::vector<int32_t> type;
  std::vector<double> beta, x;  // x: nc x 5
};

FlashOutcome isosplit(double T, double P, const std::vector<double>& z) {
  FlashOutcome r;
  const int32_t nc = static_cast<int32_t>(z.size());
  r.type.assign(5, -7);
  r.beta.assign(5, -7.0);
  r.x.assign(z.size() * 5, -7.0);
  ISOSPLIT(&nc, &T, &P, z.data(), &r.nfas, r.beta.data(), r.x.data(), r.type.data(), &r.iretc);
  return r;
}

void set_options(const std::vector<Entry>& entries) {
  set_batch(entries);
  ASSERT_EQ(ISSETUPOK(), 1);
}

class BrineTrials : public LibraryTestWithParam<BrineModel> {};

TEST_P(BrineTrials, NoOptionValueCallsABrineThatFormsAVapourStableOrReturnsItAlone) {
  const BrineModel model = GetParam();
  ASSERT_EQ(load_brine(model), 1);
  struct OptionSet {
    std::string name;
    std::vector<Entry> entries;
    bool splits;  // every algorithm splits the brine
  };
  const std::vector<OptionSet> option_sets = {
      {"defaults", {{-8, 0, 0}, {-18, 2, 0}}, false},
      // -8 alone left ePC-SAFT brines as one liquid and called them stable
      // (no trial gave a result).
      {"-8 = 1", {{-8, 0, 1}, {-18, 2, 0}}, true},
      {"-8 = 1, -18 = 2", {{-8, 0, 1}, {-18, 2, 2}}, true},
      {"-8 = 1, -18 = 1", {{-8, 0, 1}, {-18, 2, 1}}, true},
  };
  for (const BrineState& s : states(model)) {
    const std::vector<double> z = feed(model, s);
    const double distance = water_vapour_distance(s.T, s.P, z);
    ASSERT_LT(distance, -0.01);
    for (const OptionSet& o : option_sets) {
      set_options(o.entries);
      SCOPED_TRACE(brine_model_name(model) + " at " + std::to_string(s.T) + " K, " + std::to_string(s.P) + " bar, " +
                   std::to_string(s.molality) + " mol/kg, options " + o.name);
      const TangentResult t = tangent_check(s.T, s.P, z);
      EXPECT_EQ(t.status, 2);
      EXPECT_LT(t.tm, 0.0);
      for (int alg : {4, 0, -1, 1, 2, 3, 5}) {
        set_options({{-1, 0, static_cast<double>(alg)}});
        const FlashOutcome f = isosplit(s.T, s.P, z);
        SCOPED_TRACE("algorithm " + std::to_string(alg) + ": iretc " + std::to_string(f.iretc));
        EXPECT_FALSE(f.iretc == 0 && f.nfas == 1);
        if (!o.splits) continue;
        ASSERT_EQ(f.iretc, 0);
        ASSERT_EQ(f.nfas, 2);
        EXPECT_EQ(f.type[0], -1);
        EXPECT_LT(f.x[1], 1e-30);  // no salt in the vapour
        // One water fugacity in both phases.
        const std::vector<double> y(f.x.begin(), f.x.begin() + 2), x(f.x.begin() + 2, f.x.begin() + 4);
        const FugacityOut v = call_fugacity(2, 1, s.T, s.P, y, -1), l = call_fugacity(2, 1, s.T, s.P, x, 1);
        EXPECT_NEAR(std::log(y[0]) + v.lnphi[0], std::log(x[0]) + l.lnphi[0], 1e-6);
      }
      set_options({{-1, 0, 4}});
    }
  }
}

// Water, methane and NaCl at 298.15 K and 50 bar, and at 373.15 K and 10
// bar, failed under the defaults at every molality; with code -8 at 1 they
// split into a gas and the brine.
TEST_P(BrineTrials, BrinesWithMethaneSplitIntoGasAndBrine) {
  const BrineModel model = GetParam();
  ASSERT_EQ(load_brine(model, SaltForm::EVERY_COMPONENT, true), 1);
  set_options({{-8, 0, 1}});
  for (const BrineState& s : {BrineState{298.15, 50.0, 1.0, 1.0}, BrineState{373.15, 10.0, 4.0, 0.5}}) {
    SCOPED_TRACE(brine_model_name(model) + " at " + std::to_string(s.T) + " K, " + std::to_string(s.molality) +
                 " mol/kg");
    const FlashOutcome f = isosplit(s.T, s.P, feed(model, s));
    ASSERT_EQ(f.iretc, 0);
    ASSERT_EQ(f.nfas, 2);
    EXPECT_EQ(f.type[0], -1);
    EXPECT_GT(f.x[1], 0.5);    // a gas of methane
    EXPECT_LT(f.x[2], 1e-30);  // without salt
    EXPECT_NEAR(f.beta[1] * f.x[5], s.molality, 1e-9 * s.molality);  // all the salt in the brine
  }
}

// Options under which no trial is minimised (the stability level 1 without
// substitution): TANGENTCHECK reports -1, not stable, and the flash fails.
TEST_P(BrineTrials, NoTrialEvaluatedIsNoVerdict) {
  const BrineModel model = GetParam();
  ASSERT_EQ(load_brine(model), 1);
  for (int special : {0, 1}) {
    set_options({{-8, 0, static_cast<double>(special)}, {-12, 0, 1}, {-13, 0, 0}});
    const double T = 373.15, P = 2.0;  // a brine that is stable under the defaults
    const std::vector<double> z = {water_per_kg(model), 1.0};
    const TangentResult t = tangent_check(T, P, z);
    EXPECT_EQ(t.status, -1) << special;
    EXPECT_TRUE(std::isnan(t.tm)) << special;
    const FlashOutcome f = isosplit(T, P, z);
    EXPECT_NE(f.iretc, 0) << special;
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, BrineTrials, ::testing::Values(BrineModel::ECPA, BrineModel::EPCSAFT),
                         [](const auto& info) { return info.param == BrineModel::ECPA ? "eCPA" : "ePCSAFT"; });

}  // namespace
}  // namespace valdrin::testing
