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
#include "tangent_judge.hpp"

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
        EXPECT_EQ(f.x[1], 0.0);  // no salt in the vapour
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
    EXPECT_EQ(f.x[2], 0.0);  // without salt
    EXPECT_NEAR(f.beta[1] * f.x[5], s.molality, 1e-9 * s.molality);  // all the salt in the brine
  }
}

// NaCl, CaCl2 and NaCl beside CaCl2 (user components water, [methane,] the
// salts) below their bubble points, under -8 = 1 with -18 at 0 and at 2 on
// the salts: every algorithm, from either start, splits them into a vapour
// whose salts are exactly 0 and the brine. The ePC-SAFT brines of 0.5 mol/kg
// at 298.15 K and 3 mol/kg at 373.15 K returned -1 from every algorithm (the
// second-order split's Gibbs energy came out NaN where the salt's share in
// the vapour underflowed to 0); the others returned -3 (every trial of the
// closing stability test ran off to a liquid of nearly all salt and had no
// root). Without methane the split is held to an own solve: the water in
// the brine at which its fugacity there is that of pure-water vapour
// (own_brine_water), stored for the later rows when they were written.
//
// The later rows leave brines of 12 to 31 mol/kg. eCPA NaCl at 473.15 K:
// options 1 to 4 split it, -2, -1 and 5 returned -101 (the Rachford-Rice
// Newton iteration of the mass balance did not converge beside the salt's
// pole) and 0 returned -1; eCPA NaCl + CaCl2 at 298.15 K and 0.0046 bar and
// both ePC-SAFT mixed brines failed under every algorithm (the substitution
// sent the brine to 90 % salt and back to the feed, and the last resort's
// Newton iteration from a vapour of 1e-10 of the feed did not converge);
// ePC-SAFT NaCl at 1.43 bar returned -101 from -2, -1 and 5. At 0.0214 bar
// option 4 returned NaCl at 2.3e-35 and CaCl2 at 1.1e-320 in the vapour,
// their ln f 141 and 328 above the brine's.
struct SaltState {
  Salt salt;
  double T, P, methane;  // K, bar, mol per kg of water
  std::vector<double> molality;
  double own_water = 0.0;  // the brine's water by own_brine_water [mol], where stored
};

// ln f of water in the brine (water n_w, the salts) less that of pure-water
// vapour; the brine's water by bisection in ln n_w on it.
double own_brine_water(double T, double P, const std::vector<double>& salts, double total_water) {
  const int nc = static_cast<int>(salts.size()) + 1;
  std::vector<double> pure(static_cast<size_t>(nc), 0.0);
  pure[0] = 1.0;
  const double lnf_vapour = call_fugacity(nc, 1, T, P, pure, -1).lnphi[0];
  double salt_total = 0.0;
  for (double m : salts) salt_total += m;
  auto excess = [&](double ln_nw) {
    std::vector<double> brine = {std::exp(ln_nw)};
    brine.insert(brine.end(), salts.begin(), salts.end());
    const FugacityOut l = call_fugacity(nc, 1, T, P, brine, 1);
    return std::log(brine[0] / (brine[0] + salt_total)) + l.lnphi[0] - lnf_vapour;
  };
  double lo = std::log(1e-3 * total_water), hi = std::log(total_water);
  if (!(excess(lo) < 0.0 && excess(hi) > 0.0)) return std::nan("");
  for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid) < 0.0 ? lo : hi) = mid;
  }
  return std::exp(0.5 * (lo + hi));
}

TEST_P(BrineTrials, CaCl2AndMixedBrinesSplitUnderEveryAlgorithm) {
  const BrineModel model = GetParam();
  const double water = 1000.0 / 18.015;
  std::vector<SaltState> rows;
  if (model == BrineModel::EPCSAFT) {
    rows = {{Salt::CACL2, 298.15, 0.022721258692919084, 0.0, {0.5}},
            {Salt::CACL2, 373.15, 0.59385804667533204, 0.0, {3.0}},
            {Salt::CACL2, 348.15, 0.097200072695514741, 0.02, {3.0}},
            {Salt::MIXED, 298.15, 0.0097566997816191884, 0.0, {0.25, 0.25}},
            {Salt::MIXED, 423.15, 1.4052714512190436, 0.02, {0.25, 0.25}},
            {Salt::MIXED, 373.15, 0.05026122989596149, 0.0, {0.05, 0.05}, 0.22722722455178504},
            {Salt::MIXED, 473.15, 2.3513594610489399, 0.0, {0.05, 0.05}, 0.31506358608040858},
            {Salt::NACL, 473.15, 1.4299374352490284, 0.0, {2.6831467757642051}, 4.8427391605673993}};
  } else {
    rows = {{Salt::CACL2, 373.15, 0.29392949507483079, 0.02, {0.5}},
            {Salt::CACL2, 298.15, 0.0072543902695067696, 0.02, {3.0}},
            {Salt::MIXED, 348.15, 0.094617796453160583, 0.0, {1.5, 1.5}},
            {Salt::MIXED, 373.15, 0.24741011116438669, 0.02, {1.5, 1.5}},
            {Salt::NACL, 473.15, 2.2592497964103706, 0.0, {1.0}, 2.9851094025515077},
            {Salt::MIXED, 298.15, 0.0045772972604165548, 0.0, {0.5, 0.5}, 4.3518304221404307},
            {Salt::MIXED, 298.15, 0.021360720548610587, 0.0, {0.5, 0.5}, 11.037603491850433}};
  }
  for (const SaltState& s : rows) {
    SCOPED_TRACE(brine_model_name(model) + " " + salt_name(s.salt) + " at " + std::to_string(s.T) + " K, " +
                 std::to_string(s.P) + " bar" + (s.methane > 0.0 ? ", with methane" : ""));
    const bool methane = s.methane > 0.0;
    ASSERT_EQ(load_brine(model, SaltForm::SALT_RECORD, methane, s.salt), 1);
    std::vector<double> z = {water};
    if (methane) z.push_back(s.methane);
    z.insert(z.end(), s.molality.begin(), s.molality.end());
    const int nc = static_cast<int>(z.size()), first_salt = methane ? 2 : 1;
    const double nw_brine = methane ? 0.0 : own_brine_water(s.T, s.P, s.molality, water);
    if (!methane) {
      ASSERT_TRUE(std::isfinite(nw_brine));
    }
    if (s.own_water > 0.0) {
      EXPECT_NEAR(nw_brine / s.own_water, 1.0, 1e-12);
    }
    for (const double kind : {0.0, 2.0}) {
      std::vector<Entry> options = {{-8, 0, 1}};
      for (int u = first_salt + 1; u <= nc; ++u) options.push_back({-18, u, kind});
      set_options(options);
      for (int start : {-1, 0})
        for (int alg = -2; alg <= 5; ++alg) {
          set_options({{-1, 0, static_cast<double>(alg)}, {-2, 0, static_cast<double>(start)}});
          const FlashOutcome f = isosplit(s.T, s.P, z);
          SCOPED_TRACE("-18 = " + std::to_string(kind) + ", start " + std::to_string(start) + ", algorithm " +
                       std::to_string(alg) + ": iretc " + std::to_string(f.iretc));
          ASSERT_EQ(f.iretc, 0);
          ASSERT_EQ(f.nfas, 2);
          ASSERT_EQ(f.type[0], -1);
          const std::vector<double> y(f.x.begin(), f.x.begin() + nc), x(f.x.begin() + nc, f.x.begin() + 2 * nc);
          for (int i = first_salt; i < nc; ++i) {
            EXPECT_EQ(y[static_cast<size_t>(i)], 0.0) << "salt " << i + 1 << " in the vapour";
            EXPECT_NEAR(f.beta[1] * x[static_cast<size_t>(i)], z[static_cast<size_t>(i)],
                        1e-9 * z[static_cast<size_t>(i)]);
          }
          // Equal fugacities of the solvents.
          const FugacityOut v = call_fugacity(nc, 1, s.T, s.P, y, -1), l = call_fugacity(nc, 1, s.T, s.P, x, 1);
          ASSERT_EQ(v.retroot, 1);
          ASSERT_EQ(l.retroot, 1);
          for (int i = 0; i < first_salt; ++i)
            EXPECT_NEAR(std::log(y[static_cast<size_t>(i)]) + v.lnphi[static_cast<size_t>(i)],
                        std::log(x[static_cast<size_t>(i)]) + l.lnphi[static_cast<size_t>(i)], 1e-6)
                << "component " << i + 1;
          if (!methane) {
            EXPECT_NEAR(f.beta[1] * x[0] / nw_brine, 1.0, 1e-6);
          }
        }
    }
    FINISHUP();
  }
}

// ePC-SAFT CaCl2 brines at 0.1 to 0.3 of their bubble pressure, where most
// of the water evaporates and the brine left holds 16 to 23 % salt (mole
// fraction of CaCl2 as one component). Every algorithm, from either start,
// returned -1: the salt's trace in the vapour, which the second-order split
// carries as no variable, was updated as if its ln phi were fixed, although
// under ePC-SAFT ln phi of an ion in a phase it is a trace of grows by twice
// the logarithm of its amount; the trace swung by hundreds of orders of
// magnitude between evaluations, down to shares whose ln phi derivatives
// were not numbers, and a line-search trial whose brine came out on a
// vapour root moved the salt into the vapour for every trial after it. The
// split is held to an own solve (the brine's water at which its fugacity is
// that of pure-water vapour), whose vapour and brine the independent
// tangent-plane judge finds stable.
struct ConcentratedBrine {
  double T, P, molality;  // K, bar, mol CaCl2 per kg of water
};

class ConcentratedCaCl2Brines : public LibraryTest {};

TEST_F(ConcentratedCaCl2Brines, SplitLikeAnOwnSolveUnderEveryAlgorithmAndStart) {
  const double water = water_per_kg(BrineModel::EPCSAFT);
  const std::vector<ConcentratedBrine> rows = {
      {423.15, 1.404066637, 0.5},     // 0.3 of the bubble pressure
      {373.15, 0.2545105914, 3.0},    // 0.3
      {473.15, 4.642286831, 0.5},     // 0.3
      {473.15, 1.547428944, 0.5},     // 0.1
      {373.15, 0.1980178799, 0.5},    // 0.2
      {348.15, 0.07566141251, 0.5},   // 0.2
      {373.15, 0.08483686381, 3.0},   // 0.1
  };
  ASSERT_EQ(load_brine(BrineModel::EPCSAFT, SaltForm::SALT_RECORD, false, Salt::CACL2), 1);
  for (const ConcentratedBrine& s : rows) {
    SCOPED_TRACE("ePC-SAFT CaCl2 " + std::to_string(s.molality) + " mol/kg at " + std::to_string(s.T) + " K, " +
                 std::to_string(s.P) + " bar");
    const std::vector<double> z = {water, s.molality};
    const double total = water + s.molality;
    set_options({{-8, 0, 1}});
    const double nw_brine = own_brine_water(s.T, s.P, {s.molality}, water);
    ASSERT_TRUE(std::isfinite(nw_brine));
    const double own_vapour = (water - nw_brine) / total;
    const std::vector<double> own_brine = {nw_brine / (nw_brine + s.molality), s.molality / (nw_brine + s.molality)};
    ASSERT_GT(own_brine[1], 0.15);
    const JudgedTrial vapour_judged = lowest_trial(s.T, s.P, {1.0, 0.0}),
                      brine_judged = lowest_trial(s.T, s.P, own_brine);
    ASSERT_TRUE(vapour_judged.tested && brine_judged.tested);
    ASSERT_GT(vapour_judged.tm, kJudgeUnstable);
    ASSERT_GT(brine_judged.tm, kJudgeUnstable);
    for (const double kind : {0.0, 2.0})
      for (const int start : {-1, 0})
        for (int alg = -2; alg <= 5; ++alg) {
          set_options({{-8, 0, 1},
                       {-18, 2, kind},
                       {-2, 0, static_cast<double>(start)},
                       {-1, 0, static_cast<double>(alg)}});
          const FlashOutcome f = isosplit(s.T, s.P, z);
          SCOPED_TRACE("-18 = " + std::to_string(kind) + ", start " + std::to_string(start) + ", algorithm " +
                       std::to_string(alg) + ": iretc " + std::to_string(f.iretc));
          ASSERT_EQ(f.iretc, 0);
          ASSERT_EQ(f.nfas, 2);
          ASSERT_EQ(f.type[0], -1);
          EXPECT_NEAR(f.beta[0] / total / own_vapour, 1.0, 1e-6);
          EXPECT_NEAR(f.x[3] / own_brine[1], 1.0, 1e-6);  // the brine's salt
          EXPECT_LT(f.x[1], 1e-20);                        // salt in the vapour
          EXPECT_NEAR(f.beta[1] * f.x[3], s.molality, 1e-9 * s.molality);
        }
  }
}

// eCPA brines of NaCl and CaCl2 (equal molalities) far below their bubble
// point, where the brine left beside the water vapour splits into a liquid
// rich in NaCl and one rich in CaCl2: at 473.15 K and 2.475 bar (0.1 of the
// bubble pressure) with methane, 0.25 mol/kg of each salt, a liquid of 0.23
// NaCl and 6.8e-3 CaCl2 beside one of 0.064 and 0.092. 24 of the 32 flashes
// returned vapour and one brine with success, whose brine an own trial from
// the other answers' liquids finds 0.013 below its tangent plane: no trial
// of the flash's stability tests left the brine's salt ratio. Every
// algorithm and start must return the vapour and both liquids: equal
// fugacities (the solvents in all three phases, the salts in both liquids),
// each liquid stable by own trials seeded with the liquids of every answer,
// and the brine the two liquids make together unstable by the same trials
// (the split is no pair of copies of one brine).
struct MixedSaltSplit {
  double T, P, methane, molality;  // K, bar, mol per kg of water, mol/kg of each salt
};

class MixedSaltBrines : public LibraryTest {};

TEST_F(MixedSaltBrines, SplitIntoVapourAndTwoLiquidsUnderEveryAlgorithmAndStart) {
  const std::vector<MixedSaltSplit> rows = {
      {473.15, 2.4753628054174168, 0.02, 0.25},    // 0.1 of the bubble pressure
      {473.15, 3.0304828941985162, 0.02, 1.5},     // 0.1
      {298.15, 0.0031229176549937283, 0.0, 0.25},  // 0.1
      {373.15, 0.082470038251466371, 0.0, 1.5},    // 0.1
  };
  for (const MixedSaltSplit& s : rows) {
    const bool methane = s.methane > 0.0;
    SCOPED_TRACE("eCPA NaCl + CaCl2, " + std::to_string(s.molality) + " mol/kg each at " + std::to_string(s.T) +
                 " K, " + std::to_string(s.P) + " bar" + (methane ? ", with methane" : ""));
    ASSERT_EQ(load_brine(BrineModel::ECPA, SaltForm::SALT_RECORD, methane, Salt::MIXED), 1);
    std::vector<double> z = {water_per_kg(BrineModel::ECPA)};
    if (methane) z.push_back(s.methane);
    z.insert(z.end(), {s.molality, s.molality});
    const int nc = static_cast<int>(z.size()), first_salt = methane ? 2 : 1;
    const size_t n = z.size();
    std::vector<std::vector<double>> liquids;  // of every answer, each composition once
    struct Answer {
      std::vector<double> liquid[2], merged;  // the two liquids, and the brine they make together
    };
    std::vector<Answer> answers;
    for (const double kind : {0.0, 2.0})
      for (const int start : {-1, 0})
        for (int alg = -2; alg <= 5; ++alg) {
          std::vector<Entry> options = {
              {-8, 0, 1}, {-2, 0, static_cast<double>(start)}, {-1, 0, static_cast<double>(alg)}};
          for (int u = first_salt + 1; u <= nc; ++u) options.push_back({-18, u, kind});
          set_options(options);
          const FlashOutcome f = isosplit(s.T, s.P, z);
          SCOPED_TRACE("-18 = " + std::to_string(kind) + ", start " + std::to_string(start) + ", algorithm " +
                       std::to_string(alg) + ": iretc " + std::to_string(f.iretc) + ", " + std::to_string(f.nfas) +
                       " phases");
          ASSERT_EQ(f.iretc, 0);
          ASSERT_EQ(f.nfas, 3);
          ASSERT_EQ(f.type[0], -1);
          std::vector<std::vector<double>> ph(3);
          std::vector<FugacityOut> fug;
          for (int k = 0; k < 3; ++k) {
            ph[k].assign(f.x.begin() + k * nc, f.x.begin() + (k + 1) * nc);
            fug.push_back(call_fugacity(nc, 1, s.T, s.P, ph[k], k == 0 ? -1 : 1));
            ASSERT_EQ(fug[k].retroot, 1);
          }
          for (int k = 1; k < 3; ++k) {
            EXPECT_EQ(f.type[k], 1) << "phase " << k + 1;
            for (int i = 0; i < nc; ++i) {
              if (i >= first_salt) {
                EXPECT_LT(ph[0][i], 1e-15) << "salt " << i + 1 << " in the vapour";
                EXPECT_GT(ph[k][i], 1e-4) << "salt " << i + 1 << " in liquid " << k;
              }
              const int other = i < first_salt ? 0 : (k == 1 ? 2 : 1);
              EXPECT_NEAR(std::log(ph[k][i]) + fug[k].lnphi[i], std::log(ph[other][i]) + fug[other].lnphi[i], 1e-6)
                  << "component " << i + 1 << ", phases " << k + 1 << " and " << other + 1;
            }
          }
          for (int i = first_salt; i < nc; ++i)
            EXPECT_NEAR(f.beta[1] * ph[1][i] + f.beta[2] * ph[2][i], z[i], 1e-9 * z[i]) << "salt " << i + 1;
          std::vector<double> merged(n);
          for (size_t i = 0; i < n; ++i) merged[i] = f.beta[1] * ph[1][i] + f.beta[2] * ph[2][i];
          answers.push_back({{ph[1], ph[2]}, merged});
          for (int k = 1; k < 3; ++k) {
            bool known = false;
            for (const auto& l : liquids) {
              double d = 0.0;
              for (size_t i = 0; i < n; ++i) d = std::max(d, std::fabs(l[i] - ph[k][i]));
              known = known || d < 1e-9;
            }
            if (!known) liquids.push_back(ph[k]);
          }
        }
    for (size_t a = 0; a < answers.size(); ++a) {
      SCOPED_TRACE("answer " + std::to_string(a + 1));
      for (int k = 0; k < 2; ++k) {
        const JudgedTrial j = lowest_trial(s.T, s.P, answers[a].liquid[k], liquids);
        ASSERT_TRUE(j.tested);
        EXPECT_GT(j.tm, kJudgeUnstable) << "liquid " << k + 1;
      }
      const JudgedTrial merged = lowest_trial(s.T, s.P, answers[a].merged, liquids);
      ASSERT_TRUE(merged.tested);
      EXPECT_LT(merged.tm, -1e-3) << "the two liquids merged into one brine";
    }
    FINISHUP();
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
