// Coded parameter access: every code with its unit conversion, the set-up
// flag rules, and the refusal of entries that would write outside the store.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "cubic/cubic_state.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/parameter_codes.hpp"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "saft/dispersion_constants.hpp"
#include "saturation/saturation_options.hpp"

namespace valdrin::testing {
namespace {

using frame::ComponentRecord;
using frame::MISSING_VALUE;

// Writes parameters through the numeric codes of the exported setter and checks them both by
// reading the same code back and by looking at the library's global state directly, so a mistake
// shared by setter and getter still shows. That state outlives a test, so each one starts from a
// reset library with three species. Species and table indices are 1-based in the calls, while the
// arrays behind them are 0-based.
class ParameterCodes : public LibraryTest {
 protected:
  void SetUp() override {
    // The reset has to come first: it drops the species count to 0, so the other order would leave
    // no species 1 to 3 for the tests to address.
    reset_library_state();
    set1(frame::PARAM_N_COMPONENTS, 0, 3);
  }
};

// One write and its expected results. Stored and read-back values are kept apart because some
// codes convert units: code 30 takes 25.0, stores 25.0e-6 and returns 25.0.
struct SpeciesCase {
  int code;
  double set;           // value given to SETPARAMETER
  double stored;        // value expected in the record field
  double get;           // value expected back from GETPARAMETER
  // Picks the record field the code should reach, so the same check can run on the written
  // species, its neighbours and a fresh record.
  std::function<double(const ComponentRecord&)> field;
};

// Rows run in order on species 2. Code 13 shows truncation (1101.9 becomes 1101). Codes 81 to 84
// appear twice: a real value first, then 0, which must replace it with the missing-value marker.
// For code 82 the getter scales the marker like any other value, so it reads back as MISSING_VALUE
// * 1e6.
TEST_F(ParameterCodes, SpeciesFieldsStoreAndReadWithTheirUnits) {
  const std::vector<SpeciesCase> cases = {
      {13, 1101.9, 1101, 1101, [](const ComponentRecord& r) { return r.id; }},
      {14, 20, 20, 20, [](const ComponentRecord& r) { return r.comp_class; }},
      {16, 647.1, 647.1, 647.1, [](const ComponentRecord& r) { return r.tc; }},
      {17, 220.64, 220.64, 220.64, [](const ComponentRecord& r) { return r.pc; }},
      {18, 0.344, 0.344, 0.344, [](const ComponentRecord& r) { return r.omega; }},
      {20, 18.015, 18.015, 18.015, [](const ComponentRecord& r) { return r.molar_mass; }},
      {21, 1.5, 1.5, 1.5, [](const ComponentRecord& r) { return r.spare_1; }},
      {22, 2.5, 2.5, 2.5, [](const ComponentRecord& r) { return r.spare_2; }},
      {23, 1.636, 1.636, 1.636, [](const ComponentRecord& r) { return r.polarizability; }},
      {24, 1.855, 1.855, 1.855, [](const ComponentRecord& r) { return r.dipole; }},
      {30, 25.0, 25.0e-6, 25.0, [](const ComponentRecord& r) { return r.b0; }},
      {31, 1017.3, 1017.3, 1017.3, [](const ComponentRecord& r) { return r.cpa_gamma; }},
      {32, 0.67359, 0.67359, 0.67359, [](const ComponentRecord& r) { return r.c1; }},
      {33, -0.1, -0.1, -0.1, [](const ComponentRecord& r) { return r.c2; }},
      {34, 0.2, 0.2, 0.2, [](const ComponentRecord& r) { return r.c3; }},
      {35, 3.5, 3.5e-6, 3.5, [](const ComponentRecord& r) { return r.peneloux; }},
      {50, 2.002, 2.002, 2.002, [](const ComponentRecord& r) { return r.seg_m; }},
      {51, 3.6184e-8, 3.6184e-8, 3.6184e-8, [](const ComponentRecord& r) { return r.seg_sigma; }},
      {52, 208.11, 208.11, 208.11, [](const ComponentRecord& r) { return r.seg_eps; }},
      {61, 22, 22, 22, [](const ComponentRecord& r) { return r.assoc_scheme; }},
      {62, 2003.25, 2003.25, 2003.25, [](const ComponentRecord& r) { return r.assoc_energy; }},
      {63, 69.2, 69.2, 69.2, [](const ComponentRecord& r) { return r.assoc_volume; }},
      {70, 2, 2, 2, [](const ComponentRecord& r) { return r.hb_type; }},
      {71, 4, 4, 4, [](const ComponentRecord& r) { return r.hb_coord; }},
      {72, 2.1, 2.1, 2.1, [](const ComponentRecord& r) { return r.hb_dipole; }},
      {73, 0.5, 0.5, 0.5, [](const ComponentRecord& r) { return r.cos_phi; }},
      {74, -0.3, -0.3, -0.3, [](const ComponentRecord& r) { return r.cos_theta; }},
      {75, 0.1, 0.1, 0.1, [](const ComponentRecord& r) { return r.cos_gamma; }},
      {80, -1, -1, -1, [](const ComponentRecord& r) { return r.charge; }},
      {81, 3.3, 3.3, 3.3, [](const ComponentRecord& r) { return r.ion_sigma_cubic; }},
      {81, 0.0, MISSING_VALUE, MISSING_VALUE, [](const ComponentRecord& r) { return r.ion_sigma_cubic; }},
      {82, 5.0, 5.0e-6, 5.0, [](const ComponentRecord& r) { return r.ion_bmix; }},
      {82, 0.0, MISSING_VALUE, MISSING_VALUE * 1e6, [](const ComponentRecord& r) { return r.ion_bmix; }},
      {83, 2.2, 2.2, 2.2, [](const ComponentRecord& r) { return r.ion_born_cubic; }},
      {83, 0.0, MISSING_VALUE, MISSING_VALUE, [](const ComponentRecord& r) { return r.ion_born_cubic; }},
      {84, -400, -400, -400, [](const ComponentRecord& r) { return r.ion_extra_cubic; }},
      {84, 0.0, MISSING_VALUE, MISSING_VALUE, [](const ComponentRecord& r) { return r.ion_extra_cubic; }},
      {500, 1, 1, 1, [](const ComponentRecord& r) { return r.dgt_flag; }},
      {501, 1e-20, 1e-20, 1e-20, [](const ComponentRecord& r) { return r.dgt_c0; }},
      {502, 2.0, 2.0, 2.0, [](const ComponentRecord& r) { return r.dgt_c1; }},
      {503, 3.0, 3.0, 3.0, [](const ComponentRecord& r) { return r.dgt_c2; }},
      {504, 4.0, 4.0, 4.0, [](const ComponentRecord& r) { return r.dgt_c3; }},
  };
  for (const SpeciesCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " value " + std::to_string(c.set));
    set1(c.code, 2, c.set);
    // Compared within a few units in the last place, since a value scaled by 1e-6 need not equal
    // the decimal literal bit for bit.
    EXPECT_DOUBLE_EQ(c.field(frame::component(2)), c.stored);
    // The tolerance is relative because the values span many orders of magnitude: a fixed 1e-9
    // would accept 0 in place of the 1e-20 of code 501.
    EXPECT_NEAR(get1(c.code, 2), c.get, 1e-9 * std::abs(c.get));
    // Species 1 and 3 untouched (fresh-record values).
    EXPECT_EQ(c.field(frame::component(1)), c.field(ComponentRecord{}));
    // Checking the species on both sides of the written one catches an index that is off by one in
    // either direction.
    EXPECT_EQ(c.field(frame::component(3)), c.field(ComponentRecord{}));
  }
}

// Codes 16 to 18 write two places, the record and a separate array per property. Species 3 lands
// in array element 2.
TEST_F(ParameterCodes, CriticalConstantsAlsoFillTheMirrors) {
  set_batch({{16, 3, 190.6}, {17, 3, 45.99}, {18, 3, 0.011}});
  EXPECT_EQ(frame::critical_temperatures[2], 190.6);
  EXPECT_EQ(frame::critical_pressures[2], 45.99);
  EXPECT_EQ(frame::acentric_factors[2], 0.011);
}

// Code 13 changes the id alone. The class has its own code, 14, so a caller who wants both must
// set both.
TEST_F(ParameterCodes, IdentityCodeDoesNotReclassify) {
  set1(13, 1, 1921);
  EXPECT_EQ(frame::component(1).comp_class, frame::CLASS_NONE);
}

// Entries of a batch take effect in order: the model entry stands first, so the ion codes behind
// it already see the new model.
TEST_F(ParameterCodes, IonCodesFollowTheModelActiveAtTheEntry) {
  // Under ePC-SAFT codes 81, 83, 84 reach the SAFT ion fields; a value set
  // there is not visible through the same code under another model.
  set_batch({{0, 0, 600}, {81, 1, 3.1}, {83, 1, 2.9}, {84, 1, 7.0}});
  EXPECT_EQ(frame::component(1).ion_sigma_saft, 3.1);
  EXPECT_EQ(frame::component(1).ion_born_saft, 2.9);
  EXPECT_EQ(frame::component(1).ion_extra_saft, 7.0);
  // The write went to the SAFT field only, and the cubic field keeps its missing marker.
  EXPECT_EQ(frame::component(1).ion_sigma_cubic, MISSING_VALUE);
  EXPECT_EQ(get1(81, 1), 3.1);
  // Switching the model redirects codes 81 and 83 to the cubic fields, which were never set and so
  // read as missing.
  set1(0, 0, 11);
  EXPECT_EQ(get1(81, 1), MISSING_VALUE);
  EXPECT_EQ(get1(83, 1), MISSING_VALUE);
}

// Code 85 can be written without disturbing the dipole, which belongs to code 24, but the value
// cannot be read back.
TEST_F(ParameterCodes, PolarBpIsAcceptedAndReadsZero) {
  const ComponentRecord before = frame::component(1);
  set1(85, 1, 9.0);
  EXPECT_EQ(get1(85, 1), 0.0);
  EXPECT_EQ(frame::component(1).dipole, before.dipole);
}

// The switch is stored as 0 or 1, and any non-zero input here counts as on, including -1 and 2.7.
// The 0 between non-zero values proves that it can be turned off and on again.
TEST_F(ParameterCodes, PermittivitySettings) {
  struct {
    double set, stored;
  } corr[] = {{5, 1}, {-1, 1}, {0, 0}, {1, 1}, {2.7, 1}};
  for (auto c : corr) {
    set1(90, 0, c.set);
    EXPECT_EQ(frame::permittivity_correlation_switch, c.stored) << c.set;
    EXPECT_EQ(get1(90), c.stored);
  }
  // The constant term has a non-zero value after a reset, checked before the batch overwrites it.
  EXPECT_EQ(get1(91), 78.45);
  set_batch({{91, 0, 80.1}, {92, 0, -0.5}, {93, 0, 0.25}, {94, 0, -0.125}});
  EXPECT_EQ(frame::permittivity_corr_c0, 80.1);
  EXPECT_EQ(frame::permittivity_corr_c1, -0.5);
  EXPECT_EQ(frame::permittivity_corr_c15, 0.25);
  EXPECT_EQ(frame::permittivity_corr_c25, -0.125);
  EXPECT_EQ(get1(94), -0.125);
}

// Writing a count code builds its table anew with default entries, so counts must be sent before
// the entries. The defaults differ by table: zeros for 100 and 110, but -1 or the missing marker
// for some fields of 130 and 150.
TEST_F(ParameterCodes, PairTablesAreRecreatedByTheirCountCodes) {
  set1(100, 0, 3);
  ASSERT_EQ(get1(100), 3);
  set_batch({{101, 2, 1}, {102, 2, 3}, {103, 2, 0.01}, {104, 2, 2e-4}, {105, 2, -3.0}, {106, 2, 0.5}});
  EXPECT_EQ(get1(101, 2), 1);
  EXPECT_EQ(get1(102, 2), 3);
  EXPECT_EQ(get1(103, 2), 0.01);
  EXPECT_EQ(get1(104, 2), 2e-4);
  EXPECT_EQ(get1(105, 2), -3.0);
  EXPECT_EQ(get1(106, 2), 0.5);
  EXPECT_EQ(get1(103, 1), 0.0);
  set1(100, 0, 3);  // the same count again discards the entries written in between
  EXPECT_EQ(get1(103, 2), 0.0);
  EXPECT_EQ(get1(101, 2), 0.0);

  set1(110, 0, 2);
  // Each code gets its own value, so two codes mapped to the wrong fields cannot cancel out.
  for (int code = 111; code <= 120; ++code) set1(code, 2, code * 0.5);
  for (int code = 111; code <= 120; ++code) {
    // Codes 111 and 112 are integer fields and truncate: 111 * 0.5 = 55.5 is read as 55. The other
    // eight keep their fraction.
    const double expected = code == 111 || code == 112 ? std::trunc(code * 0.5) : code * 0.5;
    EXPECT_EQ(get1(code, 2), expected) << code;
  }
  EXPECT_EQ(get1(119, 1), 0.0);  // no default alpha through the codes

  set1(130, 0, 2);
  // The stored rule is the number plus 1, so the 0 of a fresh entry comes back as 0 - 1 = -1,
  // which keeps it distinct from rule 0.
  EXPECT_EQ(get1(133, 1), -1.0);  // an entry never set reads -1
  set_batch({{131, 1, 1}, {132, 1, 2}, {133, 1, 4}, {134, 1, 1500}, {135, 1, 0.1}, {136, 1, 2}, {137, 1, 3}});
  EXPECT_EQ(frame::cross_assoc_entries[0].crstyp, 5);  // rule number plus 1
  EXPECT_EQ(get1(133, 1), 4);
  EXPECT_EQ(get1(134, 1), 1500);
  EXPECT_EQ(get1(135, 1), 0.1);
  EXPECT_EQ(get1(136, 1), 2);
  EXPECT_EQ(get1(137, 1), 3);

  set1(150, 0, 1);
  EXPECT_EQ(get1(153, 1), -1);
  EXPECT_EQ(get1(154, 1), -1);
  for (int code = 155; code <= 158; ++code) EXPECT_EQ(get1(code, 1), MISSING_VALUE);
  set_batch({{151, 1, 1}, {152, 1, 2}, {153, 1, 0}, {154, 1, 3}, {155, 1, 4}, {156, 1, 2}, {157, 1, 0.3}, {158, 1, 0.2}});
  EXPECT_EQ(get1(151, 1), 1);
  EXPECT_EQ(get1(154, 1), 3);
  EXPECT_EQ(get1(156, 1), 2);
  EXPECT_EQ(get1(158, 1), 0.2);
}

// The count sent is the 3 already in force, so even an unchanged species count empties all four
// tables. Pair data must therefore follow code 10, not precede it.
TEST_F(ParameterCodes, SpeciesCountClearsThePairTables) {
  set_batch({{100, 0, 1}, {110, 0, 1}, {130, 0, 1}, {150, 0, 1}});
  set1(10, 0, 3);
  EXPECT_EQ(get1(100), 0);
  EXPECT_EQ(get1(110), 0);
  EXPECT_EQ(get1(130), 0);
  EXPECT_EQ(get1(150), 0);
}

// Codes 9 and 160 replace each other: once 160 is set to 2, code 9 reads 0.
TEST_F(ParameterCodes, UserLevelComponentCounts) {
  set1(9, 0, 3);
  EXPECT_EQ(get1(9), 3);
  EXPECT_EQ(get1(160), 0);
  set1(160, 0, 2);
  EXPECT_EQ(get1(160), 2);
  EXPECT_EQ(get1(9), 0);
  set_batch({{161, 2, 2}, {162, 2, 3}, {166, 2, 1}, {171, 2, 1.0}, {172, 2, 2.0}, {176, 2, 0.5}});
  EXPECT_EQ(get1(161, 2), 2);
  EXPECT_EQ(get1(162, 2), 3);
  EXPECT_EQ(get1(166, 2), 1);
  EXPECT_EQ(get1(171, 2), 1.0);
  EXPECT_EQ(get1(172, 2), 2.0);
  EXPECT_EQ(get1(176, 2), 0.5);
  // Entry 2 is array element 1, and code 162 fills the second slot of its index list.
  EXPECT_EQ(frame::apparent_components[1].index[1], 3);
}

TEST_F(ParameterCodes, OptionsAndCounters) {
  struct Option {
    int code;
    double load_value;
    double set;
  };
  // The load values hold only if no earlier row disturbs a later one. That is why -12 is set to 2
  // and not 1: level 1 would also change the limit behind -13 from 7 to 4 before its row is
  // checked.
  const Option options[] = {
      {-1, 4, 1},     {-2, -1, 0},     {-3, 4, 9},       {-4, 150, 40},     {-5, 1e-10, 1e-8}, {-6, 1e-7, 1e-9},
      {-7, 100, 7},   {-8, 0, 1},      {-11, 1, 0},      {-12, 3, 2},       {-13, 7, 5},       {-14, 150, 60},
      {-15, -1e-8, -1e-6}, {-16, -0.01, -0.1}, {-17, 1e-7, 1e-6}, {-19, 100, 50}, {-20, 100, 250},
      {-200, 0, 17},  {-201, 0, 3},    {-202, 0, 4},     {-203, 0, 5},      {-204, 0, 6},
  };
  for (const Option& o : options) {
    EXPECT_EQ(get1(o.code), o.load_value) << o.code;
    set1(o.code, 0, o.set);
    EXPECT_EQ(get1(o.code), o.set) << o.code;
  }
  // Ties code -13 to the actual field, which a read-back through the same code alone would not
  // prove.
  EXPECT_EQ(flash::flash_options.stab_maxit_ss, 5);
  // Set-only codes read 0; -100 also resets the flash call count.
  frame::flash_calls = 9;
  set1(-100, 0, 2);
  EXPECT_EQ(frame::trace_level, 2);
  EXPECT_EQ(frame::flash_calls, 0);
  EXPECT_EQ(get1(-100), 0);
  set1(-150, 0, 1);
  EXPECT_EQ(frame::density_warm_start, 1);
  EXPECT_EQ(get1(-150), 0);
}

// Level 2 leaves the substitution limit at its load value of 7, while level 1 lowers it to 4. A
// caller who wants another limit with level 1 must send -13 after -12.
TEST_F(ParameterCodes, StabilityLevelOneAlsoShortensTheSubstitution) {
  set1(-12, 0, 2);
  EXPECT_EQ(flash::flash_options.stab_maxit_ss, 7);
  set1(-12, 0, 1);
  EXPECT_EQ(flash::flash_options.stab_level, 1);
  EXPECT_EQ(flash::flash_options.stab_maxit_ss, 4);
}

TEST_F(ParameterCodes, UnknownCodesAreIgnoredAndReadZero) {
  const frame::ComponentRecord before = frame::component(1);
  for (int code : {999, -9, -10, -21, -99, 15, 19, 25, 40, 64, 107, 121, 159, 167, 177, 505}) {
    set1(code, 1, 42.0);
    EXPECT_EQ(get1(code, 1), 0.0) << code;
  }
  EXPECT_EQ(frame::component(1).tc, before.tc);
  // GET (505, 85, -100, 999) returns four zeros: an unknown code, the set-only
  // codes 85 and -100, and another unknown code.
  const int32_t n = 4, typ[] = {505, 85, -100, 999}, idx[] = {1, 1, 0, 0};
  // Filled with 7 so that an output the getter skipped would not pass for a returned zero.
  double values[] = {7, 7, 7, 7};
  set1(85, 1, 1);
  GETPARAMETER(&n, typ, idx, values);
  for (double v : values) EXPECT_EQ(v, 0.0);
}

TEST_F(ParameterCodes, GetOfModelAndCountsAtLoad) {
  // Drops the three species of the fixture, so that the count read is the one at load, 0.
  reset_library_state();
  EXPECT_EQ(get1(0), 10);
  EXPECT_EQ(get1(10), 0);
  // The number written is not always the number read back: 410 selects a model that reports itself
  // as 100.
  set1(0, 0, 410);
  EXPECT_EQ(get1(0), 100);
}

TEST_F(ParameterCodes, ModelCodeSetsSaltInputFlag) {
  EXPECT_EQ(cubic::salt_input_flag, 0);
  set1(0, 0, 11);
  EXPECT_EQ(cubic::salt_input_flag, 1);
}

// ---- set-up flag ----

TEST_F(ParameterCodes, SetupFlagRules) {
  struct FlagCase {
    std::string name;
    std::vector<Entry> batch;
    int expected;
  };
  const std::vector<FlagCase> cases = {
      {"parameter codes only", {{16, 1, 300}}, 0},
      {"an option code keeps it", {{16, 1, 300}, {-1, 0, 1}}, 1},
      {"counter code keeps it", {{-200, 0, 0}}, 1},
      {"unknown negative code does not count", {{-9, 0, 1}}, 0},
      {"empty batch", {}, 0},
      {"species count with an option code", {{10, 0, 3}, {16, 1, 300}, {-1, 0, 1}}, 0},
      {"model with an option code", {{0, 0, 1}, {-6, 0, 1e-8}}, 0},
      {"user-level count with an option code", {{9, 0, 3}, {-3, 0, 4}}, 0},
      {"salt count with an option code", {{160, 0, 1}, {-3, 0, 4}}, 0},
  };
  for (const FlagCase& c : cases) {
    // Raised by hand before each case, since an earlier case may have cleared it and a 0 would
    // then prove nothing.
    frame::setup_ok = 1;
    set_batch(c.batch);
    EXPECT_EQ(ISSETUPOK(), c.expected) << c.name;
  }
  frame::setup_ok = 1;
  // With a count of zero the arrays must not be touched, so null pointers are accepted here, and
  // the flag is still cleared.
  const int32_t zero = 0;
  SETPARAMETER(&zero, nullptr, nullptr, nullptr);
  EXPECT_EQ(ISSETUPOK(), 0);
}

// ---- refused entries ----

// An unknown model number falls back to eCPA, the default model, and says so.
TEST_F(ParameterCodes, AnUnknownModelNumberFallsBackToEcpaWithAMessage) {
  const int32_t on = 1;
  // Diagnosis output has to be on before the write, because the message is looked for in the file
  // it produces.
  ISPRINT_DIAGNOSISINFO(&on);
  // Moves away from the default first. A reset library already uses eCPA, so without this step an
  // ignored entry would look like a fallback.
  set1(0, 0, 3);
  ASSERT_EQ(get1(0), frame::MODEL_PR);
  set1(0, 0, 77);
  EXPECT_EQ(get1(0), frame::MODEL_ECPA);
  EXPECT_NE(read_file("DebugInfo_glb.dat").find("Model number 77 is unknown; eCPA, the default model, is used."),
            std::string::npos);
}

TEST_F(ParameterCodes, OutOfRangeIndicesChangeNothing) {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  // Small tables put the limits close by: with two kij entries, indices 0 and 3 are the nearest
  // invalid ones, and with three species it is 0 and 4.
  set1(100, 0, 2);
  set1(110, 0, 1);
  set1(130, 0, 1);
  set1(150, 0, 1);
  set1(9, 0, 2);
  const std::vector<Entry> bad = {
      {16, 0, 1.0},  {16, 4, 1.0},  {16, -7, 1.0},  {30, 1000000, 1.0}, {103, 0, 1.0}, {103, 3, 1.0},
      {113, 2, 1.0}, {134, 2, 1.0}, {155, 2, 1.0},  {161, 3, 1.0},       {171, 0, 1.0}, {-18, 1, 2.0},
  };
  for (const Entry& e : bad) {
    set1(e.code, e.index, e.value);
    EXPECT_EQ(get1(e.code, e.index), 0.0) << e.code << " " << e.index;
  }
  // Confirms that indices such as 0, 4 and -7 did not wrap or clamp onto an existing species.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(frame::component(i).tc, 0.0);
  // The refused write of code -18 must not grow this vector either.
  EXPECT_TRUE(flash::special_component_kind.empty());
  const std::string log = read_file("DebugInfo_glb.dat");
  EXPECT_NE(log.find("SETPARAMETER"), std::string::npos);
  EXPECT_NE(log.find("index out of range"), std::string::npos);
  EXPECT_NE(log.find("GETPARAMETER"), std::string::npos);
}

// NaN, infinities and values beyond the int32 range (3e9 exceeds 2147483647) have no defined
// conversion to an integer in C++, so the entry must be dropped before any cast. The field,
// option, count and model codes in the batch must all keep their former values.
TEST_F(ParameterCodes, NonIntegerValuesNeverReachIntegerFields) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  set1(100, 0, 1);
  for (double bad : {nan, inf, -inf, 3e9, -3e9}) {
    set_batch({{13, 1, bad}, {61, 1, bad}, {101, 1, bad}, {-1, 0, bad}, {100, 0, bad}, {10, 0, bad}, {0, 0, bad}});
    EXPECT_EQ(frame::component(1).id, -1);
    EXPECT_EQ(frame::component(1).assoc_scheme, 0);
    EXPECT_EQ(frame::kij_entries[0].i, 0);
    EXPECT_EQ(flash::flash_options.iopt_alg, 4);
    // A count of 1 also shows that neither bad count rebuilt or cleared the table, which keeps the
    // read of kij_entries[0] within bounds.
    EXPECT_EQ(frame::n_kij_entries, 1);
    EXPECT_EQ(frame::n_components, 3);
    EXPECT_EQ(frame::model_id, frame::MODEL_ECPA);
  }
  // The largest int32 rule number cannot take its +1.
  set1(130, 0, 1);
  set1(133, 1, 2147483647.0);
  // The entry is dropped and not wrapped to a negative number, so it still counts as never set.
  EXPECT_EQ(frame::cross_assoc_entries[0].crstyp, 0);
  // Doubles accept any value, NaN included.
  set1(16, 1, nan);
  EXPECT_TRUE(std::isnan(frame::component(1).tc));
}

// ---- dispersion constants ----

TEST_F(ParameterCodes, DispersionConstantMatrixRoundTrip) {
  // The matrix travels as 42 values, 6 rows by 7 columns, stored column by column: element [i][j]
  // sits at i + 6 * j. The last one, [5][6], is therefore at 5 + 36 = 41.
  double out[42];
  const int32_t get = 0, put = 1;
  PCSAFTUCMAT(&get, out);
  EXPECT_EQ(out[0], saft::uc_refit[0][0]);      // (1,1): a0, power 0
  EXPECT_EQ(out[6 * 6 + 5], saft::uc_refit[5][6]);  // (6,7): b2, power 6
  EXPECT_EQ(out[1 + 6 * 2], saft::uc_refit[1][2]);  // (2,3): a1, power 2
  double in[42];
  // Each position holds its own number, so a transposed copy would show: [3][4] must receive 3 +
  // 24 + 0.5 = 27.5.
  for (int k = 0; k < 42; ++k) in[k] = k + 0.5;
  PCSAFTUCMAT(&put, in);
  EXPECT_EQ(saft::uc_current[3][4], 3 + 6 * 4 + 0.5);
  // Choosing a model reloads the constants and discards a matrix written by the caller, so custom
  // constants must be sent after the model code. Model 4 brings the published set, 41 the refitted
  // one.
  set1(0, 0, 4);
  PCSAFTUCMAT(&get, out);
  EXPECT_EQ(out[0], saft::uc_published[0][0]);
  set1(0, 0, 41);
  PCSAFTUCMAT(&get, out);
  EXPECT_EQ(out[0], saft::uc_refit[0][0]);
}

}  // namespace
}  // namespace valdrin::testing
