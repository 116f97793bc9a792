// TANGENTCHECK on known cases over the models, the two formulations, reduced
// component sets, the options, the trace file and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "stability/stability.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

using stability::STABILITY_FAILED;
using stability::STABILITY_STABLE;
using stability::STABILITY_UNSTABLE;

class TangentCheck : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

struct KnownCase {
  std::string name;
  int model;
  std::vector<Species> species;
  std::vector<Kij> kij;
  double T, P;
  std::vector<double> z;
  int expected;
};

void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class KnownCases : public TangentCheck, public ::testing::WithParamInterface<KnownCase> {};

std::vector<KnownCase> known_cases() {
  std::vector<KnownCase> cases;
  for (int model : {MODEL_NO_SRK, MODEL_NO_PR, MODEL_NO_CPA, MODEL_NO_PCSAFT}) {
    const std::string m = model_label(model);
    cases.push_back({m + "_pure_methane_gas", model, {methane()}, {}, 300.0, 50.0, {1.0}, STABILITY_STABLE});
    cases.push_back({m + "_pure_butane_liquid", model, {n_butane()}, {}, 300.0, 50.0, {1.0}, STABILITY_STABLE});
    cases.push_back({m + "_methane_butane_two_phase", model, {methane(), n_butane()}, {}, 300.0, 50.0,
                     {0.5, 0.5}, STABILITY_UNSTABLE});
    cases.push_back({m + "_methane_butane_vapour_outside", model, {methane(), n_butane()}, {}, 300.0, 50.0,
                     {0.95, 0.05}, STABILITY_STABLE});
    cases.push_back({m + "_methane_butane_liquid_outside", model, {methane(), n_butane()}, {}, 300.0, 50.0,
                     {0.08, 0.92}, STABILITY_STABLE});
  }
  cases.push_back({"CPA_water_hexane_gap", MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}}, 323.15, 10.0,
                   {0.5, 0.5}, STABILITY_UNSTABLE});
  cases.push_back({"CPA_pure_water", MODEL_NO_CPA, {water()}, {}, 323.15, 10.0, {1.0}, STABILITY_STABLE});
  return cases;
}

TEST_P(KnownCases, StatusAndProofOfTheReportedTrial) {
  const KnownCase& c = GetParam();
  ASSERT_EQ(load_package(c.model, c.species, c.kij), 1);
  const TangentResult r = tangent_check(c.T, c.P, c.z);
  EXPECT_EQ(r.status, c.expected) << "tm " << r.tm << " info " << r.info;
  if (c.expected == STABILITY_UNSTABLE) {
    EXPECT_LT(r.tm, -1e-8);
    EXPECT_NEAR(sum(r.trial), 1.0, 1e-12);
    // The trial is a proof: its tangent-plane distance, evaluated without the
    // stability code, is negative.
    EXPECT_LT(tangent_plane_distance(c.T, c.P, c.z, r.trial), -1e-8);
    // zy belongs to the reported trial (on the root it was evaluated on).
    const double zv = zfactor(c.T, c.P, r.trial, -1), zl = zfactor(c.T, c.P, r.trial, 1);
    EXPECT_LT(std::min(std::fabs(r.zy - zv), std::fabs(r.zy - zl)), 1e-6 * r.zy) << r.zy << " " << zv << " " << zl;
  } else {
    EXPECT_GE(r.tm, -1e-8);
  }
  // One given phase: its compressibility factor comes back in zphase.
  EXPECT_NEAR(r.zphase[0], zfactor(c.T, c.P, c.z), 1e-10);
  if (c.z.size() == 2) {
    EXPECT_EQ(c.expected == STABILITY_UNSTABLE, scanned_min_tpd(c.T, c.P, c.z, 400) < -1e-8);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, KnownCases, ::testing::ValuesIn(known_cases()),
                         [](const ::testing::TestParamInfo<KnownCase>& i) { return i.param.name; });

class EveryModel : public TangentCheck, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    TangentCheck::SetUp();
    ASSERT_EQ(load_package(GetParam(), {methane(), n_butane()}), 1);
  }
};

INSTANTIATE_TEST_SUITE_P(Models, EveryModel,
                         ::testing::Values(MODEL_NO_SRK, MODEL_NO_PR, MODEL_NO_CPA, MODEL_NO_PCSAFT),
                         [](const ::testing::TestParamInfo<int>& i) { return model_label(i.param); });

// The volume form, given the phase's volume, reaches the same verdict and
// gives back the pressure of the phase.
TEST_P(EveryModel, PressureAndVolumeFormsAgree) {
  const double T = 300.0, P = 50.0;
  for (double z1 : {0.02, 0.08, 0.3, 0.5, 0.7, 0.95, 0.99}) {
    const std::vector<double> z = {z1, 1.0 - z1};
    const TangentResult rp = tangent_check(T, P, z);
    const double V = 2.0 * zfactor(T, P, z) * frame::R_CM3_BAR * T / P;
    const TangentResult rv = tangent_check(1, T, 0.0, {2.0}, {z}, {V});
    EXPECT_EQ(rp.status, rv.status) << "z1 " << z1 << " tm " << rp.tm << " / " << rv.tm;
    EXPECT_NEAR(rv.P, P, 1e-8 * P) << "z1 " << z1;
    EXPECT_EQ(rv.zphase[0], V);  // read only in the volume form
    if (rp.status == STABILITY_UNSTABLE) {
      EXPECT_LT(tangent_plane_distance(T, P, z, rv.trial), -1e-8) << "z1 " << z1;
    }
  }
}

// Components absent from every given phase leave the reduced set: the test
// equals the one of the package without them, and they come back as zeros.
TEST_F(TangentCheck, ReducedSetEqualsTheSmallerPackage) {
  for (int model : {MODEL_NO_PR, MODEL_NO_PCSAFT}) {
    for (double z1 : {0.5, 0.95}) {
      ASSERT_EQ(load_package(model, {methane(), n_butane()}), 1);
      const TangentResult two = tangent_check(300.0, 50.0, {z1, 1.0 - z1});
      reset_library_state();
      ASSERT_EQ(load_package(model, {methane(), n_hexane(), n_butane()}), 1);
      const TangentResult three = tangent_check(300.0, 50.0, {z1, 0.0, 1.0 - z1});
      reset_library_state();
      EXPECT_EQ(two.status, three.status);
      EXPECT_NEAR(two.tm, three.tm, 1e-9 * std::fabs(two.tm) + 1e-14);
      EXPECT_EQ(three.trial[1], 0.0);
      EXPECT_NEAR(two.trial[0], three.trial[0], 1e-9);
      EXPECT_NEAR(two.trial[1], three.trial[2], 1e-9);
      EXPECT_NEAR(two.zy, three.zy, 1e-9);
    }
  }
}

// Two given phases at equilibrium are stable together; the set of the
// vapour alone is not when the liquid is left out at its feed.
// Liquid methane at 48 K under PC-SAFT with a trace of n-decane: the pure
// n-decane trial lies 439 below the tangent plane, and its first
// substitution step multiplies its amount by e^439. Evaluated at such
// amounts the model overflowed, the trial was dropped and the feed was
// reported stable; at its mole fractions the trial proves the feed unstable.
TEST_F(TangentCheck, ATrialFarBelowThePlaneIsNotDropped) {
  Species n_decane{"n-decane", 617.7, 21.1, 0.490};
  n_decane.m = 4.6627;
  n_decane.sigma = 3.8384;
  n_decane.eps_k = 243.87;
  ASSERT_EQ(load_package(MODEL_NO_PCSAFT, {methane(), n_butane(), n_decane}), 1);
  const std::vector<double> feed = {0.40631532714528168, 5.0767657281954812e-13, 7.0806340441304825e-09};
  int32_t pressure_form = 0, nc = 3, one = 1, status = 0, info = 0;
  double T = 48.309630272431427, P = 3.2089752113036152e-06, amount = 1.0, zphase = 0.0, zy = 0.0, tm = 0.0;
  std::vector<double> trial(3);
  TANGENTCHECK(&pressure_form, &nc, &T, &P, &one, &amount, feed.data(), &zphase, trial.data(), &zy, &tm, &status,
               &info);
  EXPECT_EQ(status, STABILITY_UNSTABLE);
  EXPECT_LT(tm, -1.0);
  EXPECT_GT(trial[2], 0.99) << "the trial is n-decane";
}

TEST_F(TangentCheck, TwoGivenPhases) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const TangentResult one = tangent_check(300.0, 50.0, {0.5, 0.5});
  ASSERT_EQ(one.status, STABILITY_UNSTABLE);
  // A phase set of the feed and the trial: the trial is a given phase now.
  const TangentResult two = tangent_check(0, 300.0, 50.0, {0.5, 0.5}, {{0.5, 0.5}, one.trial});
  EXPECT_NE(two.status, STABILITY_FAILED);
  EXPECT_EQ(two.zphase.size(), 2u);
  EXPECT_NEAR(two.zphase[1], zfactor(300.0, 50.0, one.trial), 1e-9);
}

TEST_F(TangentCheck, OptionsReadSetAndRestoredByFinishup) {
  struct Option {
    int code;
    double load, other;
  };
  const std::vector<Option> options = {
      {-1, 4, 2},      {-2, -1, 0},      {-3, 4, 9},       {-4, 150, 80},     {-5, 1e-10, 1e-9},
      {-6, 1e-7, 1e-9}, {-7, 100, 5},    {-8, 0, 1},       {-11, 1, 0},       {-12, 3, 2},
      {-13, 7, 11},    {-14, 150, 40},   {-15, -1e-8, -1e-6}, {-16, -0.01, -0.05}, {-17, 1e-7, 1e-9},
      {-19, 100, 3}};
  auto get = [](int code, int index = 0) {
    const int32_t n = 1, typ = code, idx = index;
    double v = -12345.0;
    GETPARAMETER(&n, &typ, &idx, &v);
    return v;
  };
  auto set = [](int code, int index, double value) {
    const int32_t n = 1, typ = code, idx = index;
    SETPARAMETER(&n, &typ, &idx, &value);
  };
  for (const Option& o : options) EXPECT_EQ(get(o.code), o.load) << o.code;
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  EXPECT_EQ(get(-18, 2), 0.0);
  for (const Option& o : options) set(o.code, 0, o.other);
  set(-18, 2, 1);
  for (const Option& o : options) EXPECT_EQ(get(o.code), o.other) << o.code;
  EXPECT_EQ(get(-18, 2), 1.0);
  EXPECT_EQ(ISSETUPOK(), 1);  // options keep the package set up
  FINISHUP();
  for (const Option& o : options)
    if (o.code != -8) {
      EXPECT_EQ(get(o.code), o.load) << o.code;
    }
  EXPECT_EQ(get(-8), 1.0);     // kept until the next set-up
  EXPECT_EQ(get(-18, 2), 0.0);  // freed with the storage
  EXPECT_EQ(flash::flash_options.stab_tm_margin, 1e-10);
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  EXPECT_EQ(get(-8), 0.0);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST_F(TangentCheck, TraceFileWhileTheTraceLevelIsPositive) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const std::filesystem::path file = dir_.path() / "tangent_trace.dat";
  tangent_check(300.0, 50.0, {0.5, 0.5});
  EXPECT_FALSE(std::filesystem::exists(file));  // trace level 0: no file

  const int32_t n = 1, code = -100, idx = 0;
  const double level = 1;
  SETPARAMETER(&n, &code, &idx, &level);
  const TangentResult r = tangent_check(300.0, 50.0, {0.5, 0.5});
  EXPECT_EQ(flash::flash_print_unit, -1);
  const std::vector<std::string> lines = lines_of(read_file(file));
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Entering Stability Test SS method ...  ");
  EXPECT_EQ(lines[3], std::string(42, '*'));
  // Iteration lines: I10 then tm and the squared residual in F30.20.
  const std::string& it = lines[4];
  ASSERT_EQ(it.size(), 70u);
  EXPECT_EQ(it.substr(0, 10), "         1");
  EXPECT_EQ(it[29 - 20 + 10], '.');
  EXPECT_EQ(it.substr(40 + 9, 1), ".");
  // The block of the converged composition closes the test.
  size_t k = 0;
  while (k < lines.size() && lines[k] != " The converged composition is: ") ++k;
  ASSERT_LT(k + 5, lines.size());
  EXPECT_EQ(lines[k - 1], std::string(42, '*'));
  EXPECT_EQ(lines[k - 2], "");
  EXPECT_EQ(lines[k + 1].substr(0, 12), "           1");
  EXPECT_EQ(lines[k + 2].substr(0, 12), "           2");
  EXPECT_EQ(lines[k + 3], "");
  EXPECT_EQ(lines[k + 4], std::string(42, '*'));
  EXPECT_EQ(lines[k + 5], "");
  int entering = 0, leaving = 0;
  for (const std::string& l : lines) {
    entering += l == "Entering Stability Test SS method ...  ";
    leaving += l == "Leaving Stability Test SS method ...  ";
  }
  EXPECT_EQ(entering, leaving);
  // A second call appends its own block.
  // A second, identical call appends the identical block.
  const std::string first = read_file(file);
  tangent_check(300.0, 50.0, {0.5, 0.5});
  EXPECT_EQ(read_file(file), first + first);
  EXPECT_EQ(r.status, STABILITY_UNSTABLE);
}

// Bad input gives a status and NaN, writes nothing outside the caller's
// arrays, and leaves the package answering as before.
TEST_P(EveryModel, BadInputIsRefusedWithoutHarm) {
  const TangentResult good = tangent_check(300.0, 50.0, {0.5, 0.5});
  ASSERT_EQ(good.status, STABILITY_UNSTABLE);
  constexpr double GUARD = -777.0;
  constexpr int PAD = 8;
  struct Bad {
    const char* what;
    int volume_flag, nc, nphase;
    double T, P, frac, comp1, vol;
  };
  const double nan = std::nan("");
  const std::vector<Bad> cases = {
      {"T NaN", 0, 2, 1, nan, 50, 1, 0.5, 1},       {"T negative", 0, 2, 1, -300, 50, 1, 0.5, 1},
      {"T zero", 0, 2, 1, 0, 50, 1, 0.5, 1},        {"P NaN", 0, 2, 1, 300, nan, 1, 0.5, 1},
      {"P negative", 0, 2, 1, 300, -50, 1, 0.5, 1}, {"amount NaN", 0, 2, 1, 300, 50, nan, 0.5, 1},
      {"amount negative", 0, 2, 1, 300, 50, -1, 0.5, 1}, {"composition NaN", 0, 2, 1, 300, 50, 1, nan, 1},
      {"composition negative", 0, 2, 1, 300, 50, 1, -0.5, 1}, {"no phase", 0, 2, 0, 300, 50, 1, 0.5, 1},
      {"six phases", 0, 2, 6, 300, 50, 1, 0.5, 1},  {"negative phase count", 0, 2, -3, 300, 50, 1, 0.5, 1},
      {"nc too large", 0, 3, 1, 300, 50, 1, 0.5, 1}, {"nc too small", 0, 1, 1, 300, 50, 1, 0.5, 1},
      {"nc zero", 0, 0, 1, 300, 50, 1, 0.5, 1},     {"volume zero", 1, 2, 1, 300, 50, 1, 0.5, 0},
      {"volume NaN", 1, 2, 1, 300, 50, 1, 0.5, nan}, {"zero amount in volume form", 1, 2, 1, 300, 50, 0, 0.5, 100},
      {"T NaN in volume form", 1, 2, 1, nan, 50, 1, 0.5, 100}, {"T zero in volume form", 1, 2, 1, 0, 50, 1, 0.5, 100}};
  for (const Bad& b : cases) {
    const int np_room = 6, nc_room = 3;
    std::vector<double> frac(PAD + np_room + PAD, GUARD), comp(PAD + nc_room * np_room + PAD, GUARD),
        zphase(PAD + np_room + PAD, GUARD), trial(PAD + nc_room + PAD, GUARD);
    const int nc = b.nc, np = b.nphase;
    for (int k = 0; k < np_room; ++k) {
      frac[PAD + k] = b.frac;
      if (k < np) zphase[PAD + k] = b.vol;
      for (int i = 0; i < nc_room; ++i) comp[PAD + k * (nc > 0 ? nc : 1) + i] = i == 0 ? b.comp1 : 0.5;
    }
    // Only the entries a valid call of this shape may write are released from the guard.
    const std::vector<double> frac0 = frac, comp0 = comp, zphase0 = zphase;
    double P = b.P, zy = GUARD, tm = GUARD;
    int32_t status = 99, info = 99;
    const int32_t vf = b.volume_flag, nc32 = nc, np32 = np;
    TANGENTCHECK(&vf, &nc32, &b.T, &P, &np32, frac.data() + PAD, comp.data() + PAD, zphase.data() + PAD,
                 trial.data() + PAD, &zy, &tm, &status, &info);
    EXPECT_EQ(status, STABILITY_FAILED) << b.what;
    EXPECT_TRUE(std::isnan(tm)) << b.what;
    EXPECT_TRUE(std::isnan(zy)) << b.what;
    EXPECT_TRUE(same_bits(frac, frac0)) << b.what;
    EXPECT_TRUE(same_bits(comp, comp0)) << b.what;
    for (int k = 0; k < PAD; ++k) EXPECT_EQ(trial[static_cast<size_t>(k)], GUARD) << b.what;
    const int trial_room = (nc == 2) ? 2 : 0;
    for (size_t k = static_cast<size_t>(PAD + trial_room); k < trial.size(); ++k) EXPECT_EQ(trial[k], GUARD) << b.what;
    // zphase is written (NaN) only in the pressure form and only for a valid phase count.
    const size_t zlo = PAD, zhi = PAD + ((b.volume_flag < 1 && np >= 1 && np <= 5) ? np : 0);
    for (size_t k = 0; k < zphase.size(); ++k) {
      if (k >= zlo && k < zhi) {
        EXPECT_TRUE(std::isnan(zphase[k])) << b.what;
      } else {
        EXPECT_TRUE(same_bits({zphase[k]}, {zphase0[k]})) << b.what << " " << k;
      }
    }
    if (b.volume_flag >= 1) {
      EXPECT_TRUE(std::isnan(P)) << b.what;
    }
  }
  const TangentResult after = tangent_check(300.0, 50.0, {0.5, 0.5});
  EXPECT_EQ(after.status, good.status);
  EXPECT_EQ(after.tm, good.tm);
  EXPECT_EQ(after.trial, good.trial);
}

TEST_F(TangentCheck, RefusedBeforeSetUp) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  FINISHUP();
  const TangentResult r = tangent_check(300.0, 50.0, {0.5, 0.5});
  EXPECT_EQ(r.status, STABILITY_FAILED);
  EXPECT_EQ(r.trial, std::vector<double>(2, -7.0));  // not touched: the length cannot be checked
  EXPECT_TRUE(std::isnan(r.zphase[0]));
}

TEST_F(TangentCheck, TimingExportRunsTheTestAtEachPoint) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const int32_t vf = 0, nrep = 3, npts = 2, nc = 2, np = 1;
  const double T[2] = {300.0, 300.0};
  double P[2] = {50.0, 50.0};
  const double frac[1] = {1.0}, comp[2] = {0.5, 0.5}, values[2] = {0.0, 0.0};
  int32_t info[2] = {77, 77};
  double elapsed = -1.0;
  TANGENTCHECK_TIMING(&vf, &nrep, &npts, T, P, &nc, &np, frac, comp, values, info, &elapsed);
  EXPECT_GT(elapsed, 0.0);
  const TangentResult r = tangent_check(300.0, 50.0, {0.5, 0.5});
  EXPECT_EQ(info[0], r.info);
  EXPECT_EQ(info[1], r.info);
  const int32_t bad_nc = 3;
  TANGENTCHECK_TIMING(&vf, &nrep, &npts, T, P, &bad_nc, &np, frac, comp, values, info, &elapsed);
  EXPECT_EQ(info[0], -99);
}

}  // namespace
}  // namespace valdrin::testing
