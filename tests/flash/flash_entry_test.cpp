// The flash entry and its exports: the driver chosen by iopt_alg and the
// component count, the options a fallback changes and gives back, bad input
// refused without harm, the trace file, the timing export, and the results
// that must not depend on how the feed is given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "flash/classic/classic_flash.hpp"
#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "flash_fixture.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "stability/stability_state.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {
namespace {

size_t at(int i) { return static_cast<size_t>(i); }

using FlashEntry = FlashTest;

// A package of n components (PR, critical data only) whose properties come
// from constant K-values: K_1 = 3, the others 0.5.
void constant_k_package(int n) {
  std::vector<Species> sp;
  for (int i = 0; i < n; ++i) sp.push_back(i % 2 ? n_butane() : methane());
  ASSERT_EQ(load_package(MODEL_NO_PR, sp), 1);
  std::vector<double> K(at(n), 0.5);
  K[0] = 3.0;
  install_constant_k_model(K);
}

// Half the first component, the rest shared: two phases under those K-values.
std::vector<double> two_phase_feed(int n) {
  std::vector<double> z(at(n), 0.5 / (n - 1));
  z[0] = 0.5;
  return z;
}

// Only multiphase_flash writes the "PT Flash at" header to the trace.
bool multiphase_flash_ran(const std::string& trace) { return trace.find("PT Flash at") != std::string::npos; }

TEST_F(FlashEntry, DriverChosenByAlgorithmAndComponentCount) {
  struct Case {
    int nc, alg;
    bool multiphase;
  };
  for (const Case c : {Case{30, 4, false}, Case{31, 4, true}, Case{10, 0, true}, Case{10, 7, false}}) {
    SCOPED_TRACE("nc " + std::to_string(c.nc) + " iopt_alg " + std::to_string(c.alg));
    constant_k_package(c.nc);
    set_option(-1, c.alg);
    set_option(-100, 1);
    std::remove("isosplit_trace.dat");
    const FlashOutcome r = isosplit(300.0, 10.0, two_phase_feed(c.nc));
    set_option(-100, 0);
    EXPECT_EQ(r.iretc, 0);
    EXPECT_EQ(r.nfas, 2);
    EXPECT_EQ(multiphase_flash_ran(read_file(dir_.path() / "isosplit_trace.dat")), c.multiphase);
    remove_fake_model();
  }
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The drivers that run, with every driver failing: by iopt_alg and the
// component count (the fixed-structure fallback after the multiphase flash
// takes up to 30 components; with more than 30 only the multiphase flash
// runs, whatever the option). The fixed-structure flash marks its state with the
// temperature of its call; the multiphase flash writes a header per run.
// The options a fallback changes are given back after every call.
TEST_F(FlashEntry, FallbackTableByAlgorithmAndComponentCount) {
  struct Case {
    int nc, alg;
    bool classic;
    size_t multiphase_runs;
  };
  const Case cases[] = {{29, 0, true, 2},  {30, 0, true, 2},  {31, 0, false, 1},
                        {29, 4, false, 0}, {30, 4, false, 0}, {31, 4, false, 1},
                        {29, 7, true, 1},  {30, 7, true, 1},  {31, 7, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("nc " + std::to_string(c.nc) + " iopt_alg " + std::to_string(c.alg));
    constant_k_package(c.nc);
    std::vector<double> K(at(c.nc), 0.5);
    K[0] = 3.0;
    install_failing_model(K, 0);
    set_option(-1, c.alg);
    set_option(-12, 1);
    set_option(-13, 2);
    set_option(-100, 1);
    std::remove("isosplit_trace.dat");
    flash::flash_work.classic.nc = -1;
    const FlashOutcome r = isosplit(300.0, 10.0, two_phase_feed(c.nc));
    set_option(-100, 0);
    EXPECT_LT(r.iretc, 0);
    EXPECT_EQ(r.nfas, 0);
    EXPECT_EQ(flash::flash_work.classic.nc == c.nc, c.classic);
    EXPECT_EQ(count_of(read_file(dir_.path() / "isosplit_trace.dat"), "PT Flash at"), c.multiphase_runs);
    EXPECT_EQ(get_option(-12), 1);
    EXPECT_EQ(get_option(-13), 2);
    remove_fake_model();
  }
}

// The fixed-structure flash answers iopt_alg 7 itself; the multiphase
// flash raises stab_level for a call and restores it.
TEST_F(FlashEntry, FallbackOptionsAreGivenBack) {
  constant_k_package(3);
  set_option(-1, 7);
  set_option(-12, 1);
  set_option(-13, 2);
  const FlashOutcome r = isosplit(300.0, 10.0, two_phase_feed(3));
  EXPECT_EQ(r.iretc, 0);
  EXPECT_EQ(r.nfas, 2);
  EXPECT_EQ(get_option(-12), 1);
  EXPECT_EQ(get_option(-13), 2);
  set_option(-1, 0);
  isosplit(300.0, 10.0, two_phase_feed(3));
  EXPECT_EQ(get_option(-12), 1);
}

TEST_F(FlashEntry, BadInputIsRefusedWithoutHarm) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const std::vector<double> z = {0.5, 0.5};
  const FlashOutcome good = isosplit(300.0, 50.0, z);
  ASSERT_EQ(good.iretc, 0);
  const double nan = std::nan("");
  struct Case {
    std::string name;
    double T, P;
    std::vector<double> z;
  };
  const std::vector<Case> cases = {
      {"NaN T", nan, 50.0, z},       {"zero T", 0.0, 50.0, z},          {"negative T", -300.0, 50.0, z},
      {"NaN P", 300.0, nan, z},      {"zero P", 300.0, 0.0, z},         {"negative P", 300.0, -1.0, z},
      {"infinite P", 300.0, INFINITY, z}, {"NaN amount", 300.0, 50.0, {nan, 0.5}},
      {"negative amount", 300.0, 50.0, {-0.1, 0.5}}, {"zero feed", 300.0, 50.0, {0.0, 0.0}},
  };
  // Under every algorithm option: the input is refused before any route or
  // the closing stage runs.
  for (int algorithm : {-2, -1, 0, 1, 2, 3, 4, 5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", algorithm " + std::to_string(algorithm));
      set_option(-1, algorithm);
      // Canaries after the caller's arrays.
      std::vector<double> beta(6, -7.0), x(2 * 5 + 1, -7.0);
      std::vector<int32_t> type(6, -7);
      int32_t nc = 2, nfas = -7, iretc = -7;
      ISOSPLIT(&nc, &c.T, &c.P, c.z.data(), &nfas, beta.data(), x.data(), type.data(), &iretc);
      EXPECT_EQ(iretc, flash::FLASH_BAD_INPUT);
      EXPECT_EQ(nfas, 0);
      for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(std::isnan(beta[at(k)]));
        EXPECT_EQ(type[at(k)], 0);
      }
      for (int e = 0; e < 10; ++e) EXPECT_TRUE(std::isnan(x[at(e)]));
      EXPECT_EQ(beta[5], -7.0);
      EXPECT_EQ(type[5], -7);
      EXPECT_EQ(x[10], -7.0);
    }
  }
  // nc not the package's: nothing of x is touched.
  for (int32_t nc : {1, 3, 0, -2}) {
    SCOPED_TRACE("nc " + std::to_string(nc));
    std::vector<double> beta(5, -7.0), x(20, -7.0), zz(4, 0.25);
    std::vector<int32_t> type(5, -7);
    int32_t nfas = -7, iretc = -7;
    const double T = 300.0, P = 50.0;
    ISOSPLIT(&nc, &T, &P, zz.data(), &nfas, beta.data(), x.data(), type.data(), &iretc);
    EXPECT_EQ(iretc, flash::FLASH_BAD_INPUT);
    EXPECT_EQ(nfas, 0);
    for (double v : x) EXPECT_EQ(v, -7.0);
  }
  // The package is still usable and gives the same answer.
  set_option(-1, 4);
  const FlashOutcome again = isosplit(300.0, 50.0, z);
  ASSERT_EQ(again.iretc, 0);
  EXPECT_EQ(again.beta, good.beta);
  EXPECT_EQ(again.x, good.x);
  // Before set-up: refused.
  FINISHUP();
  EXPECT_EQ(isosplit(300.0, 50.0, z).iretc, flash::FLASH_BAD_INPUT);
}

TEST_F(FlashEntry, CountBeyondTheStorageIsRefused) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const int nc = flash::flash_capacity + 1;
  std::vector<double> z(at(nc), 0.2), beta(5), x(at(nc) * 5 + 1, -7.0), Z(5);
  std::vector<int32_t> type(5);
  int32_t nfas = 0, iretc = 0;
  flash::flash_entry(nc, 300.0, 50.0, z.data(), nfas, type.data(), Z.data(), beta.data(), x.data(), iretc);
  EXPECT_EQ(iretc, flash::FLASH_BAD_INPUT);
  EXPECT_EQ(x[at(nc) * 5], -7.0);
}

// The flash and stability storage is sized by the composition length of the
// model. A CPA package works on its species; a user-level table (code 9) of
// empty components, which CPA does not read, neither grows the storage nor
// changes a flash.
TEST_F(FlashEntry, StorageIsSizedByTheModelsCompositionLength) {
  const std::string file = source_path("examples/example_package.dat");
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
  ASSERT_EQ(ierr, 0);
  ASSERT_EQ(nc, 4);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  const std::vector<double> z = {0.4, 0.1, 0.4, 0.1};
  const FlashOutcome before = isosplit(300.0, 50.0, z);
  ASSERT_EQ(before.iretc, 0);
  const int32_t n = 1, code = 9, index = 0;
  const double user_components = 300;
  SETPARAMETER(&n, &code, &index, &user_components);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  EXPECT_EQ(frame::composition_length(), 4);
  EXPECT_EQ(flash::flash_capacity, 4);
  EXPECT_EQ(flash::special_component_kind.size(), 4u);
  EXPECT_EQ(flash::flash_work.so_hessian.size(), at(20 * 20));
  EXPECT_EQ(stability::stability_work.trial_hessian.size(), at(4 * 4));
  const FlashOutcome after = isosplit(300.0, 50.0, z);
  EXPECT_EQ(after.iretc, before.iretc);
  EXPECT_EQ(after.beta, before.beta);
  EXPECT_EQ(after.x, before.x);
}

// A storage the memory cannot hold is refused with a message before anything
// is allocated; the flash then refuses every count instead of running on
// storage it does not have.
TEST_F(FlashEntry, StorageBeyondTheMemoryBudgetIsRefused) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  ASSERT_EQ(flash::flash_capacity, 2);
  const std::string log = diagnosis_of([] { flash::flash_storage_allocate(1 << 22); });
  EXPECT_NE(log.find("The flash storage of 4194304 components would need"), std::string::npos) << log;
  EXPECT_EQ(flash::flash_capacity, 0);
  EXPECT_TRUE(flash::flash_work.so_hessian.empty());
  EXPECT_TRUE(stability::stability_work.trial_hessian.empty());
  EXPECT_EQ(isosplit(300.0, 50.0, {0.5, 0.5}).iretc, flash::FLASH_BAD_INPUT);
  // A storage that fits is made again.
  flash::flash_storage_allocate(2);
  EXPECT_EQ(flash::flash_capacity, 2);
  EXPECT_EQ(isosplit(300.0, 50.0, {0.5, 0.5}).iretc, 0);
}

TEST_F(FlashEntry, ScaleAndAbsentComponentsDoNotChangeTheSplit) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_hexane(), n_butane()}), 1);
  const FlashOutcome base = isosplit(300.0, 50.0, {0.5, 0.0, 0.5});
  ASSERT_EQ(base.iretc, 0);
  ASSERT_EQ(base.nfas, 2);
  for (double scale : {2.0, 1e-20}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const FlashOutcome scaled = isosplit(300.0, 50.0, {0.5 * scale, 0.0, 0.5 * scale});
    ASSERT_EQ(scaled.iretc, 0);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(scaled.beta[at(k)], scale * base.beta[at(k)], 1e-12 * scale);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(scaled.x_of(i, k), base.x_of(i, k), 1e-12);
      EXPECT_EQ(base.x_of(1, k), 0.0);
    }
  }
  // The same split as a package without the absent component.
  reset_library_state();
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const FlashOutcome two = isosplit(300.0, 50.0, {0.5, 0.5});
  ASSERT_EQ(two.iretc, 0);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(two.beta[at(k)], base.beta[at(k)], 1e-12);
    EXPECT_NEAR(two.x_of(0, k), base.x_of(0, k), 1e-12);
    EXPECT_NEAR(two.x_of(1, k), base.x_of(2, k), 1e-12);
  }
}

TEST_F(FlashEntry, TraceFileWhileTheTraceLevelIsPositive) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const std::vector<double> z = {0.5, 0.5};
  isosplit(300.0, 50.0, z);  // not traced
  EXPECT_EQ(read_file(dir_.path() / "isosplit_trace.dat"), "");
  set_option(-100, 1);
  isosplit(300.0, 50.0, z);
  isosplit(300.0, 50.0, z);
  set_option(-100, 0);
  EXPECT_EQ(flash::flash_print_unit, -1);
  EXPECT_EQ(frame::property_trace_on, 0);
  const std::string trace = read_file(dir_.path() / "isosplit_trace.dat");
  EXPECT_NE(trace.find("Entering successive substitution phase split calculation"), std::string::npos);
  EXPECT_NE(trace.find("Phase amount"), std::string::npos);
  // Two blocks, each closed by its counter line; the flash counter goes up by one.
  const size_t first = trace.find(" if= "), second = trace.find(" if= ", first + 1);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(trace.find(" if= ", second + 1), std::string::npos);
  const int n1 = std::stoi(trace.substr(first + 5)), n2 = std::stoi(trace.substr(second + 5));
  EXPECT_EQ(n2, n1 + 1);
  EXPECT_NE(trace.find(" ip= ", second), std::string::npos);
  // Every fugacity evaluation of a traced flash went to the property trace.
  EXPECT_NE(read_file(dir_.path() / "ppkg.dat"), "");
}

// The diagnostics of every algorithm on a three-phase flash: written, and
// the same answer as without them.
TEST_F(FlashEntry, TracedFlashesGiveTheSameAnswer) {
  ASSERT_EQ(load_cpa_water_methane_decane(), 1);
  const std::vector<double> z = {0.4, 0.3, 0.3};
  for (int alg : {4, 3, 2, 1, 0, -1}) {
    SCOPED_TRACE("iopt_alg " + std::to_string(alg));
    set_option(-1, alg);
    const FlashOutcome plain = isosplit(350.0, 50.0, z);
    set_option(-100, 1);
    const FlashOutcome traced = isosplit(350.0, 50.0, z);
    set_option(-100, 0);
    ASSERT_EQ(plain.iretc, 0);
    EXPECT_EQ(traced.iretc, 0);
    EXPECT_EQ(traced.nfas, 3);
    for (size_t e = 0; e < z.size() * 3; ++e) EXPECT_NEAR(traced.x[e], plain.x[e], 1e-9);
  }
  EXPECT_NE(read_file(dir_.path() / "isosplit_trace.dat").find("Leaving Second Order PT Flash"), std::string::npos);
}

TEST_F(FlashEntry, TimingExportRunsTheFlashAtEachPoint) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const std::vector<double> z = {0.5, 0.5}, T = {300.0, 300.0, 300.0}, P = {50.0, 1000.0, -1.0};
  int32_t nrep = 3, npts = 3, nc = 2;
  std::vector<int32_t> iretc(4, -7);
  double elapsed = -1.0;
  const int lnphi0 = frame::lnphi_eval_count;
  ISOSPLIT_TIMING(&nrep, &npts, T.data(), P.data(), &nc, z.data(), iretc.data(), &elapsed);
  EXPECT_GT(frame::lnphi_eval_count, lnphi0);
  EXPECT_EQ(iretc[0], 0);
  EXPECT_EQ(iretc[1], 0);
  EXPECT_EQ(iretc[2], flash::FLASH_BAD_INPUT);
  EXPECT_EQ(iretc[3], -7);
  EXPECT_GE(elapsed, 0.0);
  // A count that is not the package's: every point refused.
  nc = 3;
  ISOSPLIT_TIMING(&nrep, &npts, T.data(), P.data(), &nc, z.data(), iretc.data(), &elapsed);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(iretc[at(i)], flash::FLASH_BAD_INPUT);
  // No repetition: nothing runs.
  nc = 2;
  nrep = 0;
  const int lnphi1 = frame::lnphi_eval_count;
  ISOSPLIT_TIMING(&nrep, &npts, T.data(), P.data(), &nc, z.data(), iretc.data(), &elapsed);
  EXPECT_EQ(frame::lnphi_eval_count, lnphi1);
  EXPECT_EQ(iretc[0], 0);
}

}  // namespace
}  // namespace valdrin::testing
