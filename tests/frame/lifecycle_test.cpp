// Model selection and the package lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cubic/cubic_state.hpp"
#include "flash/flash_options.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "saft/dispersion_constants.hpp"
#include "saturation/saturation_options.hpp"

namespace valdrin::testing {
namespace {

using Lifecycle = LibraryTest;

struct ModelCase {
  int number;
  int id;
  std::string name;
  int cubic_kind;
  int derive;
  int constants;  // -1: untouched (published set chosen beforehand), 0 published, 1 refitted
  int variant;    // -1: untouched (1 set beforehand)
};

TEST_F(Lifecycle, ModelNumberTable) {
  const std::string pc_o0 = "PC-SAFT (original UC with simplified both hard sphere & RDF)";
  const std::string pc_n0 = "PC-SAFT (new UC with simplified both hard sphere & RDF)";
  const std::string ep_o0 = "ePC-SAFT (original UC with simplified both hard sphere & RDF)";
  const std::string ep_n0 = "ePC-SAFT (new UC with simplified both hard sphere & RDF)";
  const std::string fallback = "eCPA is the default model";
  const std::vector<ModelCase> cases = {
      {1, 1, "CPA", 0, 0, -1, -1},
      {2, 2, "SRK", 0, -1, -1, -1},
      {3, 3, "PR", 1, -1, -1, -1},
      {11, 10, "eCPA", 0, 0, -1, -1},
      {4, 100, pc_o0, 0, 0, 0, 0},
      {40, 100, pc_o0, 0, 0, 0, 0},
      {400, 100, pc_o0, 0, 0, 0, 0},
      {401, 100, "PC-SAFT (original UC with simplified RDF)", 0, 0, 0, 1},
      {402, 100, "PC-SAFT (original PC-SAFT only with simplified RDF for association term)", 0, 0, 0, 2},
      {41, 100, pc_n0, 0, 0, 1, 0},
      {410, 100, pc_n0, 0, 0, 1, 0},
      {411, 100, "PC-SAFT (new UC with simplified RDF)", 0, 0, 1, 1},
      {412, 100, "PC-SAFT (new UC only with simplified RDF for association term)", 0, 0, 1, 2},
      {6, 600, ep_o0, 0, 0, 0, 0},
      {60, 600, ep_o0, 0, 0, 0, 0},
      {600, 600, ep_o0, 0, 0, 0, 0},
      {601, 600, "ePC-SAFT (original UC with simplified RDF)", 0, 0, 0, 1},
      {602, 600, "ePC-SAFT (original PC-SAFT only with simplified RDF for association term)", 0, 0, 0, 2},
      {61, 600, ep_n0, 0, 0, 1, 0},
      {610, 600, ep_n0, 0, 0, 1, 0},
      {611, 600, "ePC-SAFT (new UC with simplified RDF)", 0, 0, 1, 1},
      {612, 600, "ePC-SAFT (new UC only with simplified RDF for association term)", 0, 0, 1, 2},
      {10, 10, fallback, 0, 0, -1, -1},
      {0, 10, fallback, 0, 0, -1, -1},
      {5, 10, fallback, 0, 0, -1, -1},
      {399, 10, fallback, 0, 0, -1, -1},
      {403, 10, fallback, 0, 0, -1, -1},
      {613, 10, fallback, 0, 0, -1, -1},
      {-4, 10, fallback, 0, 0, -1, -1},
      {100000, 10, fallback, 0, 0, -1, -1},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE("model number " + std::to_string(c.number));
    // Start from the published constants and variant 1 so that a row that
    // leaves the SAFT switches can be told from one that sets them.
    frame::select_model(401);
    frame::derive_cubic_params = 7;
    frame::select_model(c.number);
    EXPECT_EQ(frame::model_id, c.id);
    EXPECT_EQ(frame::current_model_id(), c.id);
    EXPECT_EQ(frame::model_name, c.name);
    EXPECT_EQ(frame::cubic_kind, c.cubic_kind);
    EXPECT_EQ(frame::derive_cubic_params, c.derive);
    const bool refit = saft::uc_current == saft::uc_refit;
    EXPECT_EQ(refit, c.constants == 1);
    EXPECT_EQ(saft::hard_chain_variant, c.variant == -1 ? 1 : c.variant);
  }
}

TEST_F(Lifecycle, SaftSwitchesSurviveACubicModel) {
  frame::select_model(412);
  frame::select_model(2);
  EXPECT_EQ(saft::uc_current, saft::uc_refit);
  EXPECT_EQ(saft::hard_chain_variant, saft::HC_STANDARD);
  EXPECT_EQ(frame::derive_cubic_params, -1);
}

TEST_F(Lifecycle, PrepareWithoutSpeciesIsRefused) {
  EXPECT_EQ(ISSETUPOK(), 0);
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_EQ(frame::n_apparent, 0);
}

TEST_F(Lifecycle, FinishupRestoresWhatReleaseOwnsAndKeepsTheRest) {
  // Define a package and change settings of every kind.
  set_batch({{0, 0, 412}, {10, 0, 2}, {16, 1, 300}, {100, 0, 1}, {9, 0, 2}});
  set_batch({{-1, 0, 1}, {-2, 0, 0}, {-3, 0, 9}, {-4, 0, 9}, {-5, 0, 1}, {-6, 0, 1}, {-7, 0, 9},
             {-8, 0, 1}, {-11, 0, 0}, {-12, 0, 2}, {-13, 0, 9}, {-14, 0, 9}, {-15, 0, 1}, {-16, 0, 1},
             {-17, 0, 1}, {-19, 0, 9}, {-20, 0, 7}, {-100, 0, 2}, {-150, 0, 1}, {-200, 0, 5},
             {-201, 0, 6}, {90, 0, 1}, {91, 0, 70}});
  flash::flash_storage_allocate(2);
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  ISPLOT_USINGGNUPLOT(&on);
  CHANGEWORKINGDIRECTORY(".", 1);
  frame::water_index = 2;
  double uc_in[42];
  for (int k = 0; k < 42; ++k) uc_in[k] = k;
  PCSAFTUCMAT(&on, uc_in);

  FINISHUP();

  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_EQ(get1(0), 10);
  EXPECT_EQ(frame::model_name, "eCPA");
  EXPECT_EQ(get1(10), 0);
  EXPECT_EQ(frame::component_capacity, 0);
  EXPECT_EQ(get1(100), 0);
  EXPECT_EQ(get1(9), 0);
  EXPECT_EQ(frame::apparent_table_ready, 0);
  EXPECT_TRUE(flash::special_component_kind.empty());
  EXPECT_EQ(frame::diagnosis_flag, 0);
  EXPECT_EQ(frame::plot_flag, 0);
  // Restored options.
  const std::pair<int, double> restored[] = {{-1, 4},     {-2, -1},     {-3, 4},      {-4, 150},
                                             {-5, 1e-10}, {-6, 1e-7},   {-7, 100},    {-11, 1},
                                             {-12, 3},    {-13, 7},     {-14, 150},   {-15, -1e-8},
                                             {-16, -0.01}, {-17, 1e-7}, {-19, 100}};
  for (auto [code, value] : restored) EXPECT_EQ(get1(code), value) << code;
  // Kept settings.
  EXPECT_EQ(get1(-8), 1);
  EXPECT_EQ(get1(-20), 7);
  EXPECT_EQ(frame::trace_level, 2);
  EXPECT_EQ(frame::density_warm_start, 1);
  EXPECT_EQ(get1(-200), 5);
  EXPECT_EQ(get1(-201), 6);
  EXPECT_EQ(get1(90), 1);
  EXPECT_EQ(get1(91), 70);
  EXPECT_EQ(saft::uc_current[2][3], 2 + 6 * 3);
  EXPECT_EQ(saft::hard_chain_variant, saft::HC_STANDARD);
  EXPECT_EQ(cubic::salt_input_flag, 1);
  EXPECT_EQ(frame::working_directory, "./");
  EXPECT_EQ(frame::water_index, 2);

  // A second release is harmless, and the package can be defined again.
  FINISHUP();
  EXPECT_EQ(get1(-1), 4);
  set_batch({{10, 0, 3}, {16, 3, 190.6}, {30, 3, 26.0}});
  EXPECT_EQ(get1(10), 3);
  EXPECT_EQ(get1(16, 3), 190.6);
  EXPECT_EQ(frame::component(1).tc, 0.0);  // fresh records after the release
  EXPECT_NEAR(get1(30, 3), 26.0, 1e-12);
}

// The text SETUPDIAGNOSIS gives in a buffer of len characters, trailing
// blanks removed; written says whether it wrote every character.
std::string setup_diagnosis(int32_t len, bool* written = nullptr) {
  constexpr char kUnwritten = '\x01';
  std::vector<char> buffer(static_cast<std::size_t>(len), kUnwritten);
  SETUPDIAGNOSIS(buffer.data(), len);
  if (written) *written = std::find(buffer.begin(), buffer.end(), kUnwritten) == buffer.end();
  std::size_t end = buffer.size();
  while (end > 0 && buffer[end - 1] == ' ') --end;
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(end));
}

// Methane and n-butane under the model, with what each family needs.
void methane_butane(int model) {
  set_batch({{0, 0, static_cast<double>(model)}, {10, 0, 2}});
  int i = 1;
  for (const CriticalSpecies& c : {critical::METHANE, critical::N_BUTANE}) set_batch(critical_entries(i++, c));
  if (model >= 400) {
    set_batch(pcsaft_entries(1, pcsaft::METHANE));
    set_batch(pcsaft_entries(2, pcsaft::N_BUTANE));
  }
}

// A set-up that fails says why, whether or not the diagnosis file is on:
// the species and the value the model cannot use, in the library's units, as
// the diagnosis file has it. A set-up that succeeds, and a release, leave the
// text blank.
TEST_F(Lifecycle, AFailedSetUpSaysWhy) {
  struct Row {
    const char* what;
    int model;
    std::vector<Entry> fault;
    const char* why;
  };
  const double nan = std::nan(""), inf = INFINITY;
  const Row rows[] = {
      {"SRK, a negative critical pressure", 2, {{17, 1, -45.99}},
       "Species 1 has no usable cubic parameters: the critical pressure -45.99 bar is not positive"},
      {"PR, a negative critical temperature", 3, {{16, 2, -100}},
       "Species 2 has no usable cubic parameters: the critical temperature -100 K is not positive"},
      {"PC-SAFT, a segment number that is not a number", 410, {{50, 1, nan}},
       "Species 1 has no valid segment number for PC-SAFT"},
      {"SRK, more species than a set-up can hold", 2, {{10, 0, 100000}}, "The set-up of 100000 species would need"},
      // Values that are not numbers were set up without a word, and every
      // calculation then failed.
      {"PR, a kij that is not a number", 3, {{100, 0, 1}, {101, 1, 1}, {102, 1, 2}, {103, 1, nan}},
       "Entry 1 of the kij table: the kij coefficient nan (code 103) is not a finite number"},
      {"SRK, an infinite kij temperature term", 2, {{100, 0, 1}, {101, 1, 2}, {102, 1, 1}, {105, 1, inf}},
       "Entry 1 of the kij table: the kij coefficient inf (code 105) is not a finite number"},
      {"PR, a volume shift that is not a number", 3, {{35, 2, nan}},
       "Species 2: the volume shift nan (code 35) is not a finite number"},
      {"PR, an infinite Huron-Vidal energy", 3, {{110, 0, 1}, {111, 1, 1}, {112, 1, 2}, {113, 1, -inf}},
       "Entry 1 of the Huron-Vidal/NRTL table: the Huron-Vidal/NRTL energy coefficient -inf (code 113) is not a "
       "finite number"},
      {"PC-SAFT, a kij that is not a number", 410, {{100, 0, 1}, {101, 1, 1}, {102, 1, 2}, {103, 1, nan}},
       "Entry 1 of the kij table: the kij coefficient nan (code 103) is not a finite number"},
      // Finite values with which the model evaluates nothing (the energy of
      // the pair overflows): set up without a word, every FUGACITY refused.
      {"PR, a kij of 1e308", 3, {{100, 0, 1}, {101, 1, 1}, {102, 1, 2}, {103, 1, 1e308}},
       "Entry 1 of the kij table: with the kij coefficient 1e+308 (code 103) the model cannot evaluate the package "
       "(its equimolar mixture at 298.15 K and 1 bar), which it can with the entry's values at 0"},
      {"SRK, a kij temperature term of 1e200 beside a usual kij", 2,
       {{100, 0, 1}, {101, 1, 1}, {102, 1, 2}, {103, 1, 0.02}, {104, 1, 1e200}},
       "Entry 1 of the kij table: with the kij coefficient 1e+200 (code 104) the model cannot evaluate the package"},
      {"PC-SAFT, a kij of -1e200", 410, {{100, 0, 1}, {101, 1, 1}, {102, 1, 2}, {103, 1, -1e200}},
       "Entry 1 of the kij table: with the kij coefficient -1e+200 (code 103) the model cannot evaluate the package"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    methane_butane(r.model);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
    bool written = false;
    EXPECT_EQ(setup_diagnosis(400, &written), "");
    EXPECT_TRUE(written);
    set_batch(r.fault);
    PREPARE_PACKAGE();
    EXPECT_EQ(ISSETUPOK(), 0);
    const std::string why = setup_diagnosis(4000, &written);
    EXPECT_EQ(why.rfind(r.why, 0), 0u) << why;
    EXPECT_TRUE(written);
    // A shorter buffer holds the beginning.
    EXPECT_EQ(setup_diagnosis(12), why.substr(0, 12));
    // The same lines on the diagnosis file, while it is on.
    const int32_t on = 1, off = 0;
    ISPRINT_DIAGNOSISINFO(&on);
    PREPARE_PACKAGE();
    ISPRINT_DIAGNOSISINFO(&off);
    EXPECT_EQ(setup_diagnosis(4000), why);
    std::ifstream in("DebugInfo_glb.dat");
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string first_line = why.substr(0, why.find('\n'));
    EXPECT_NE(file.find(first_line), std::string::npos) << file;
    FINISHUP();
    EXPECT_EQ(setup_diagnosis(400), "");
  }
  // A failed set-up followed by one that succeeds: nothing is left to say.
  methane_butane(2);
  set_batch({{17, 1, -45.99}});
  PREPARE_PACKAGE();
  ASSERT_NE(setup_diagnosis(400), "");
  set_batch({{17, 1, 45.99}});
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1);
  EXPECT_EQ(setup_diagnosis(400), "");
  // Without species there is nothing to set up, and the text says so.
  FINISHUP();
  PREPARE_PACKAGE();
  EXPECT_EQ(setup_diagnosis(400), "The package has no species (code 10 is 0): there is nothing to set up.");
}

}  // namespace
}  // namespace valdrin::testing

namespace valdrin::testing {
namespace {

using LifecycleWater = LibraryTest;

TEST_F(LifecycleWater, WaterIndexIsFoundAtEverySetUp) {
  // Two PC-SAFT species without water: the index left from earlier is not kept.
  frame::water_index = 1;
  set_batch({{0, 0, 400}, {10, 0, 2}, {50, 1, 1}, {51, 1, 3.7e-8}, {52, 1, 150}, {50, 2, 2}, {51, 2, 3.6e-8},
             {52, 2, 208}});
  set_batch(critical_entries(1, critical::METHANE));
  set_batch(critical_entries(2, critical::PROPANE));
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  EXPECT_EQ(frame::water_index, -1);
  // Species 2 classed as water through the class code.
  set1(14, 2, 100);
  PREPARE_PACKAGE();
  EXPECT_EQ(frame::water_index, 2);
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
