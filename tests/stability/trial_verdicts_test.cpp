// Every verdict of TANGENTCHECK, and of the flash's stability test, rests on
// a trial phase that a minimiser evaluated: where the options leave no
// minimiser to run, the test returns -1 (and the flash fails) and says so on
// the diagnosis file, never a stable verdict from a distance no trial had;
// trials far below the plane are evaluated and kept; phases that hold
// traces, or one component each, are tested. The verdicts are judged by own
// trials and own evaluations (tangent_judge.hpp, FUGACITY), never by the
// test itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/valdrin.h"
#include "frame/frame_state.hpp"
#include "library_state.hpp"
#include "near_pure_states.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"
#include "tangent_judge.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {
namespace {

using stability::STABILITY_FAILED;
using stability::STABILITY_UNSTABLE;

constexpr double kR = frame::R_CM3_BAR;
constexpr const char* kNoTrialLine = "no trial phase was evaluated and minimised";
constexpr int kFlashStabilityFailed = -3;  // ISOSPLIT: the stability test could not be made

void set_option(int code, double value) {
  const int32_t n = 1, typ = code, idx = 0;
  SETPARAMETER(&n, &typ, &idx, &value);
}

using Options = std::vector<std::pair<int, double>>;
void set_options(const Options& options) {
  for (const auto& [code, value] : options) set_option(code, value);
}
// The stability options at load.
const Options kLoadOptions = {{-11, 1}, {-12, 3}, {-13, 7}, {-14, 150}};

bool load_file(const std::string& file) {
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0;
}

// The one-phase test of z in the form asked (the volume form with the
// volume of z on its root of lower Gibbs energy at P).
TangentResult test_phase(int volume_flag, double T, double P, const std::vector<double>& z) {
  if (volume_flag < 1) return tangent_check(T, P, z);
  const double V = zfactor(T, P, z) * kR * T / P;
  return tangent_check(1, T, 0.0, {1.0}, {z}, {V});
}

bool all_nan(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// ln phi of z on the root asked (empty when there is none).
std::vector<double> lnphi_on(int reqph, double T, double P, const std::vector<double>& z, double* Z = nullptr) {
  const int32_t nc = static_cast<int32_t>(z.size()), job = 1, root = reqph;
  int32_t retroot = 0;
  double zf = 0.0;
  std::vector<double> lnphi(z.size());
  FUGACITY(&nc, &job, &root, &retroot, &T, &P, z.data(), &zf, lnphi.data(), nullptr, nullptr, nullptr, nullptr);
  if (retroot == 0 || (reqph != 0 && retroot != 1)) return {};  // 1: the root asked for
  if (Z) *Z = zf;
  return lnphi;
}

struct Flash {
  int iretc = 0, nfas = 0;
  std::vector<double> beta, x;  // x: nc x 5
};

Flash flash(double T, double P, const std::vector<double>& z) {
  Flash f;
  const int32_t nc = static_cast<int32_t>(z.size());
  int32_t nfas = 0, iretc = 0;
  std::vector<int32_t> types(5);
  f.beta.assign(5, 0.0);
  f.x.assign(5 * z.size(), 0.0);
  ISOSPLIT(&nc, &T, &P, z.data(), &nfas, f.beta.data(), f.x.data(), types.data(), &iretc);
  f.iretc = iretc;
  f.nfas = nfas;
  return f;
}

std::vector<double> phase_of(const Flash& f, int k, size_t nc) {
  return {f.x.begin() + static_cast<long>(k * nc), f.x.begin() + static_cast<long>((k + 1) * nc)};
}

// ---- options under which no minimiser runs ----

struct State {
  std::string name;
  double T, P;
  std::vector<double> z;
};

// PR methane, n-butane and n-decane: a feed that splits, and one that is a
// stable vapour.
const std::vector<State> kStates = {{"splitting_feed", 250.0, 30.0, {0.6, 0.3, 0.1}},
                                    {"stable_vapour", 350.0, 5.0, {0.95, 0.045, 0.005}}};

struct OptionRow {
  std::string name;
  Options options;
};
void PrintTo(const OptionRow& r, std::ostream* os) { *os << r.name; }

class NoMinimiser : public LibraryTestWithParam<OptionRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(load_near_pure_package(NearPurePackage::Pr)); }
};

// Substitution off (code -13 at 0) and no second-order iteration (code -14
// at 0), at each test level and with either second-order minimiser: no
// trial is minimised, so the test proves nothing. It gave a stable verdict
// with tm 1 (a placeholder no trial had) and the flash returned the feed
// that splits as one phase.
TEST_P(NoMinimiser, NoVerdictAndTheFlashFailsSayingSo) {
  for (const State& s : kStates) {
    SCOPED_TRACE(s.name);
    const TangentResult before = tangent_check(s.T, s.P, s.z);
    ASSERT_NE(before.status, STABILITY_FAILED);
    set_options(GetParam().options);
    for (int form : {0, 1}) {
      TangentResult r;
      const std::string said = diagnosis_of([&] { r = test_phase(form, s.T, s.P, s.z); });
      EXPECT_EQ(r.status, STABILITY_FAILED) << "form " << form << " tm " << r.tm;
      EXPECT_TRUE(std::isnan(r.tm) && std::isnan(r.zy) && all_nan(r.trial)) << "form " << form;
      EXPECT_NE(said.find(kNoTrialLine), std::string::npos) << said;
    }
    // The flash options that run these tests fail; options 5 and -2 go on
    // to the multiphase flash with a deeper test of their own, whose phases
    // own trials must hold.
    for (int alg : {4, 0, 1, 2, 3, -1, 5, -2}) {
      set_option(-1, alg);
      Flash f;
      const std::string said = diagnosis_of([&] { f = flash(s.T, s.P, s.z); });
      set_option(-1, 4);
      if (alg != 5 && alg != -2) {
        EXPECT_EQ(f.iretc, kFlashStabilityFailed) << "option " << alg;
        EXPECT_EQ(f.nfas, 0) << "option " << alg;
        EXPECT_NE(said.find(kNoTrialLine), std::string::npos) << "option " << alg;
        continue;
      }
      if (f.iretc != 0) continue;
      for (int k = 0; k < f.nfas; ++k) {
        const JudgedTrial j = lowest_trial(s.T, s.P, phase_of(f, k, s.z.size()));
        EXPECT_GT(j.tm, kJudgeUnstable) << "option " << alg << " phase " << k;
      }
    }
    // The options back at their load values: the verdict of before.
    set_options(kLoadOptions);
    const TangentResult after = tangent_check(s.T, s.P, s.z);
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.tm, before.tm);
    EXPECT_EQ(after.trial, before.trial);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, NoMinimiser,
    ::testing::Values(OptionRow{"line_search", {{-13, 0}, {-14, 0}}},
                      OptionRow{"trust_region", {{-11, 0}, {-13, 0}, {-14, 0}}},
                      OptionRow{"level_2", {{-12, 2}, {-13, 0}, {-14, 0}}},
                      OptionRow{"level_1", {{-12, 1}, {-13, 0}}},
                      OptionRow{"negative_limits", {{-13, -3}, {-14, -1}}}),
    [](const ::testing::TestParamInfo<OptionRow>& i) { return i.param.name; });

// ---- options under which one minimiser iterates ----

class OneMinimiser : public NoMinimiser {};

// Where one minimiser runs at least one iteration the test gives a verdict,
// proven by its trial where it is unstable and held by own trials where it
// is stable. At level 2 with substitution off every trial is carried by the
// second order.
TEST_P(OneMinimiser, VerdictsRestOnTheirTrials) {
  set_options(GetParam().options);
  for (const State& s : kStates) {
    const JudgedTrial judged = lowest_trial(s.T, s.P, s.z);
    ASSERT_TRUE(judged.tested);
    for (int form : {0, 1}) {
      SCOPED_TRACE(s.name + (form ? " volume form" : " pressure form"));
      const TangentResult r = test_phase(form, s.T, s.P, s.z);
      ASSERT_NE(r.status, STABILITY_FAILED);
      ASSERT_LT(r.tm, 1e9);
      if (judged.tm < kJudgeUnstable) {
        EXPECT_EQ(r.status, STABILITY_UNSTABLE) << "tm " << r.tm;
      } else {
        EXPECT_NE(r.status, STABILITY_UNSTABLE) << "tm " << r.tm << ", own trials " << judged.tm;
      }
      if (r.status == STABILITY_UNSTABLE) {
        EXPECT_LT(tangent_plane_distance(s.T, s.P, s.z, r.trial), 0.0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OneMinimiser,
                         ::testing::Values(OptionRow{"second_order_one_iteration", {{-13, 0}, {-14, 1}}},
                                           OptionRow{"second_order_only", {{-13, 0}, {-14, 5}}},
                                           OptionRow{"trust_region_only", {{-11, 0}, {-13, 0}, {-14, 3}}},
                                           OptionRow{"one_substitution_step", {{-13, 1}, {-14, 0}}},
                                           OptionRow{"level_2_without_substitution", {{-12, 2}, {-13, 0}}}),
                         [](const ::testing::TestParamInfo<OptionRow>& i) { return i.param.name; });

// ---- unstable feeds under every documented combination of codes ----

// Feeds that own trials find far below their plane, each under the levels
// of code -12, substitution on or off (code -13) and second order on or
// off (code -14), in both forms: no combination calls them stable (a test
// with no minimiser left proves nothing and says -1). At level 2 with
// substitution off only the first trial was refined, and each feed was
// called stable beside a trial far below its plane (the water trial of the
// PR feed at -10.8); the flash's options 1 to 4 then returned it whole.
struct UnstableFeed {
  std::string name, package;
  double T, P;
  std::vector<double> z;
};
void PrintTo(const UnstableFeed& f, std::ostream* os) { *os << f.name; }

class DocumentedCodes : public LibraryTestWithParam<UnstableFeed> {};

TEST_P(DocumentedCodes, NoCombinationCallsAnUnstableFeedStable) {
  const UnstableFeed& f = GetParam();
  ASSERT_TRUE(load_file(source_path(f.package)));
  const JudgedTrial judged = lowest_trial(f.T, f.P, f.z);
  ASSERT_LT(judged.tm, -1.0);
  for (int level : {1, 2, 3})
    for (int ss : {0, 7})
      for (int second : {0, 150}) {
        set_options({{-12, level}, {-13, ss}, {-14, second}});
        for (int form : {0, 1}) {
          SCOPED_TRACE("level " + std::to_string(level) + ", substitution " + std::to_string(ss) +
                       ", second order " + std::to_string(second) + (form ? ", volume form" : ", pressure form"));
          TangentResult r;
          diagnosis_of([&] { r = test_phase(form, f.T, f.P, f.z); });
          EXPECT_NE(r.status, stability::STABILITY_STABLE) << "tm " << r.tm;
        }
      }
  set_options({{-12, 2}, {-13, 0}, {-14, 150}});
  for (int alg : {1, 2, 3, 4}) {
    set_option(-1, alg);
    const Flash fl = flash(f.T, f.P, f.z);
    EXPECT_FALSE(fl.iretc == 0 && fl.nfas == 1) << "option " << alg;
  }
  set_option(-1, 4);
  set_options(kLoadOptions);
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, DocumentedCodes,
    ::testing::Values(UnstableFeed{"pr5_water_liquid", "tests/fixtures/multiphase_pr5.dat", 197.23177866333575,
                                   75.035891972896707,
                                   {0.15695745524921603, 0.12013443150164642, 0.37912272035281641,
                                    0.12783393141311747, 0.2159514614832036}},
                      UnstableFeed{"cpa_water_with_traces", "tests/fixtures/near_pure_cpa.dat", 379.58603296781666,
                                   100.41139314681183,
                                   {0.99735986650489583, 0.0010637153836914298, 0.001576418111412803}}),
    [](const ::testing::TestParamInfo<UnstableFeed>& i) { return i.param.name; });

// ---- trials far below the plane, traces and one-component sets ----

class TrialVerdicts : public LibraryTest {};

// Nearly pure water with alcohols at 55 K under PC-SAFT with association:
// the 1-butanol trial lies 188 below the plane (per mole), and its first
// substitution step multiplies it by e^189; evaluated at such amounts the
// model overflowed, the trial was lost, and the feed was called stable with
// a distance of 1.2e-3 from a trial that fell back onto the feed.
TEST_F(TrialVerdicts, ATrialFarBelowThePlaneUnderAssociationIsKept) {
  ASSERT_TRUE(load_file(source_path("examples/packages/water_alcohols_pcsaft.dat")));
  const double T = 55.126874263175182, P = 5.8093314740656714;
  const std::vector<double> z = {0.99872134315166516, 0.0012786369433853645, 7.9903406581548669e-09,
                                 3.4070769036093443e-09, 8.5075319595264783e-09};
  const JudgedTrial judged = lowest_trial(T, P, z);
  ASSERT_LT(judged.tm, -1.0);
  for (int form : {0, 1}) {
    const TangentResult r = test_phase(form, T, P, z);
    EXPECT_EQ(r.status, STABILITY_UNSTABLE) << "form " << form << " tm " << r.tm;
    EXPECT_LT(r.tm, -1.0) << "form " << form;
    EXPECT_LT(tangent_plane_distance(T, P, z, r.trial), -1.0) << "form " << form;
  }
}

// Given phases whose every component but one lies below 1e-16, or that
// each hold one component: the test ran no trial and called them stable
// (tm 1e10), where the set is a mixture. Each row is judged by own
// evaluations.
TEST_F(TrialVerdicts, NearlyPureAndPureSetsOfSeveralComponentsAreTested) {
  ASSERT_TRUE(load_near_pure_package(NearPurePackage::Pr));
  struct Row {
    std::string name;
    double T, P;
    std::vector<double> frac;
    std::vector<std::vector<double>> phases;
  };
  const std::vector<Row> rows = {
      // The vapour of a split of methane with 3.4e-12 n-decane near
      // methane's critical point.
      {"methane_vapour_with_1.6e-17_decane", 166.51808492641604, 20.667540036896877, {1.0},
       {{1.0, 0.0, 1.5921546695131194e-17}}},
      {"methane_vapour_with_4e-17_butane", 300.0, 50.0, {1.0}, {{1.0, 4e-17, 0.0}}},
      // Pure methane and pure n-decane: n-decane with dissolved methane lies
      // below the plane of the two.
      {"pure_methane_and_pure_decane", 300.0, 50.0, {0.5, 0.5}, {{1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TangentResult r = tangent_check(0, row.T, row.P, row.frac, row.phases);
    ASSERT_NE(r.status, STABILITY_FAILED);
    EXPECT_LT(r.tm, 1e9);
    EXPECT_TRUE(std::isfinite(r.tm) && std::isfinite(r.zy));
    double sum = 0.0;
    for (double v : r.trial) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The plane of the given phases: each component's ln f in the phases
    // that hold it (the lowest).
    std::vector<double> d(3, INFINITY);
    for (const auto& x : row.phases) {
      const std::vector<double> lnf = ln_fugacities(row.T, row.P, x);
      ASSERT_FALSE(lnf.empty());
      for (size_t i = 0; i < 3; ++i)
        if (x[i] > 0.0) d[i] = std::min(d[i], lnf[i]);
    }
    if (row.phases.size() == 1) {
      const JudgedTrial judged = lowest_trial(row.T, row.P, row.phases[0]);
      if (judged.tm < kJudgeUnstable) {
        EXPECT_EQ(r.status, STABILITY_UNSTABLE) << "own trials " << judged.tm;
      }
    }
    if (r.status == STABILITY_UNSTABLE) {
      // The trial's distance from the plane, on its root of lower Gibbs
      // energy (no higher than on the root the test took).
      const std::vector<double> lnf = ln_fugacities(row.T, row.P, r.trial);
      ASSERT_FALSE(lnf.empty());
      double tpd = 0.0;
      for (size_t i = 0; i < 3; ++i)
        if (r.trial[i] > 0.0) tpd += r.trial[i] * (lnf[i] - d[i]);
      EXPECT_LT(tpd, 0.0);
    }
  }
  // The pure pair is unstable.
  EXPECT_EQ(tangent_check(0, 300.0, 50.0, {0.5, 0.5}, {{1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}).status, STABILITY_UNSTABLE);
}

// A component below 1e-16 in every given phase (and absent from the
// reference) changes nothing: the split of methane and n-decane with 1e-30
// n-butane in one phase is judged as the split without it.
TEST_F(TrialVerdicts, ATraceInEveryPhaseChangesNothing) {
  ASSERT_TRUE(load_near_pure_package(NearPurePackage::Pr));
  const double T = 300.0, P = 50.0;
  const Flash f = flash(T, P, {0.5, 0.0, 0.5});
  ASSERT_EQ(f.iretc, 0);
  ASSERT_EQ(f.nfas, 2);
  const std::vector<double> frac = {f.beta[0], f.beta[1]};
  std::vector<double> a = phase_of(f, 0, 3), b = phase_of(f, 1, 3);
  const TangentResult clean = tangent_check(0, T, P, frac, {a, b});
  ASSERT_NE(clean.status, STABILITY_FAILED);
  ASSERT_NE(clean.status, STABILITY_UNSTABLE);
  for (int k : {0, 1}) {
    std::vector<double> a2 = a, b2 = b;
    (k == 0 ? b2 : a2)[1] = 1e-30;
    const TangentResult traced = tangent_check(0, T, P, frac, {a2, b2});
    EXPECT_NE(traced.status, STABILITY_FAILED) << k;
    EXPECT_NE(traced.status, STABILITY_UNSTABLE) << k;
    EXPECT_NEAR(traced.tm, clean.tm, 1e-9) << k;
  }
}

// One component given by its volume: at a liquid volume whose pressure lies
// below the vapour pressure the vapour of that pressure lies lower, and the
// test, which called every pure phase stable without a trial, finds it; at
// a liquid volume above the vapour pressure the liquid is stable. In the
// pressure form the phase is evaluated on its root of lower Gibbs energy and
// is stable with no trial to run.
TEST_F(TrialVerdicts, OneComponentByItsVolumeIsTested) {
  ASSERT_TRUE(load_near_pure_package(NearPurePackage::Pr));
  const double T = 300.0;
  const std::vector<double> butane = {0.0, 1.0, 0.0};
  for (double P : {1.0, 2.0, 3.0, 5.0}) {
    SCOPED_TRACE(P);
    double Zl = 0.0, Zv = 0.0;
    ASSERT_FALSE(lnphi_on(1, T, P, butane, &Zl).empty());
    const TangentResult r = tangent_check(1, T, 0.0, {1.0}, {butane}, {Zl * kR * T / P});
    ASSERT_NE(r.status, STABILITY_FAILED);
    EXPECT_NEAR(r.P, P, 1e-8 * P);
    // Own evaluation at the pressure the volume gives: the vapour root's
    // ln phi against the liquid's.
    const std::vector<double> liquid = lnphi_on(1, T, r.P, butane);
    const std::vector<double> vapour = lnphi_on(-1, T, r.P, butane, &Zv);
    ASSERT_FALSE(liquid.empty());
    const bool vapour_lower = !vapour.empty() && vapour[1] < liquid[1] - 1e-6;
    EXPECT_EQ(r.status == STABILITY_UNSTABLE, vapour_lower) << "tm " << r.tm;
    if (vapour_lower) {
      EXPECT_NEAR(r.zy, Zv, 1e-6 * Zv);
      EXPECT_NEAR(r.trial[1], 1.0, 1e-12);
    }
    const TangentResult pressure_form = tangent_check(T, P, butane);
    EXPECT_EQ(pressure_form.status, stability::STABILITY_STABLE);
    EXPECT_EQ(pressure_form.tm, 1e10);
  }
}

}  // namespace
}  // namespace valdrin::testing
