// Reading a property-package file: values, unit conversions, tables, and
// the failures (missing, truncated, bad value, bad index).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/list_input.hpp"
#include "frame/package_file.hpp"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "saft/dispersion_constants.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

class PackageFile : public LibraryTest {
 protected:

  // Runs the export and returns (nc, ierr).
  std::pair<int, int> load(const std::string& file) {
    int32_t nc = -99, ierr = -99;
    SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
    return {nc, ierr};
  }
};

TEST_F(PackageFile, CubicLayoutWithTables) {
  const auto [nc, ierr] = load(fixture_path("ppkg_cpa_three.dat"));
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nc, 3);
  EXPECT_EQ(model_id, MODEL_CPA);
  EXPECT_EQ(ISSETUPOK(), 0);  // reading does not mark the package as set up

  // Identities and classification.
  EXPECT_EQ(trimmed(component(1).name), "water");
  EXPECT_EQ(component(1).comp_class, CLASS_WATER);
  EXPECT_EQ(trimmed(component(2).name), "methyl alcohol");
  EXPECT_EQ(component(2).comp_class, CLASS_ALCOHOL);
  EXPECT_EQ(trimmed(component(3).cas), "124-38-9");
  EXPECT_EQ(component(3).comp_class, CLASS_LIGHT_GAS);

  // Pure-component data and unit conversions (L/mol to m3/mol).
  EXPECT_DOUBLE_EQ(component(1).b0, 1.4515e-5);
  EXPECT_NEAR(get1(30, 1), 14.515, 1e-10);
  EXPECT_EQ(component(1).cpa_gamma, 1017.3);
  EXPECT_EQ(component(1).assoc_scheme, 22);
  EXPECT_EQ(component(1).assoc_energy, 2003.25);
  EXPECT_EQ(component(1).assoc_volume, 69.2);
  EXPECT_EQ(component(2).tc, 512.64);  // a record that runs over two lines
  EXPECT_EQ(critical_temperatures[1], 512.64);
  EXPECT_EQ(component(2).assoc_scheme, 11);
  EXPECT_EQ(component(2).spare_1, 1.5);
  EXPECT_DOUBLE_EQ(component(2).peneloux, 1e-6);
  EXPECT_EQ(component(2).c2, 0.1);
  EXPECT_EQ(component(2).c3, 0.2);
  EXPECT_EQ(component(3).assoc_scheme, 0);

  // Extra data: three values and five heat-capacity coefficients.
  EXPECT_EQ(component(1).extra_3, 0.3);
  EXPECT_EQ(component(1).cp.form, 107);
  EXPECT_EQ(component(1).cp.ncoef, 5);
  EXPECT_EQ(component(2).cp.coef[4], 896.7);
  EXPECT_EQ(component(2).cp.coef[5], 0.0);

  // kij: type 1 gives kija + kijb T, type 0 kija + kijc/T.
  ASSERT_EQ(n_kij_entries, 2);
  EXPECT_EQ(kij_entries[0].kija, 0.01);
  EXPECT_EQ(kij_entries[0].kijb, 2e-4);
  EXPECT_EQ(kij_entries[0].kijc, 0.0);
  EXPECT_EQ(kij_entries[1].kijb, 0.0);
  EXPECT_EQ(kij_entries[1].kijc, 12.5);
  EXPECT_EQ(kij_entries[1].j, 3);

  ASSERT_EQ(n_hvnrtl_entries, 1);
  const HvNrtlEntry& hv = hvnrtl_entries[0];
  EXPECT_EQ(hv.alphaij, 0.25);
  EXPECT_EQ(hv.alphaji, 0.25);
  EXPECT_EQ(hv.u0ij, 100.0);
  EXPECT_EQ(hv.u0ji, -50.0);
  EXPECT_EQ(hv.utij, 0.5);
  EXPECT_EQ(hv.utji, -0.25);
  EXPECT_EQ(hv.uttij, 0.0);

  ASSERT_EQ(n_cross_assoc_entries, 1);
  EXPECT_EQ(cross_assoc_entries[0].crstyp, 2);
  EXPECT_EQ(get1(133, 1), 1.0);
  EXPECT_EQ(cross_assoc_entries[0].beta, 0.05);
  EXPECT_EQ(cross_assoc_entries[0].epsR, 2500.0);

  // The identity user-level table is built.
  EXPECT_EQ(n_apparent, 3);
}

TEST_F(PackageFile, SaftLayoutSelectsTheRefittedConstants) {
  saft::select_dispersion_constants(0);
  const auto [nc, ierr] = load(fixture_path("ppkg_pcsaft_two.dat"));
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nc, 2);
  EXPECT_EQ(model_id, MODEL_PCSAFT);
  EXPECT_EQ(saft::uc_current, saft::uc_refit);
  EXPECT_DOUBLE_EQ(component(1).seg_sigma, 3.7039e-8);
  EXPECT_EQ(component(2).seg_m, 3.0576);
  EXPECT_EQ(component(2).seg_eps, 236.77);
  EXPECT_EQ(component(1).assoc_scheme, 0);
  EXPECT_EQ(component(2).cp.coef[0], 6.0);
  EXPECT_EQ(n_kij_entries, 0);
}

TEST_F(PackageFile, OneSpeciesKeepsThePairTables) {
  set_batch({{10, 0, 1}, {110, 0, 1}, {130, 0, 2}});
  set1(100, 0, 1);
  const auto [nc, ierr] = load(fixture_path("ppkg_water_only.dat"));
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nc, 1);
  EXPECT_EQ(model_id, MODEL_ECPA);
  EXPECT_EQ(model_name, "eCPA");
  EXPECT_EQ(n_kij_entries, 1);
  EXPECT_EQ(n_hvnrtl_entries, 1);
  EXPECT_EQ(n_cross_assoc_entries, 2);
}

TEST_F(PackageFile, ZeroCountsEmptyOnlyTheKijTable) {
  set_batch({{10, 0, 2}, {100, 0, 1}, {110, 0, 1}, {130, 0, 1}});
  const auto [nc, ierr] = load(fixture_path("ppkg_pcsaft_two.dat"));
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(n_kij_entries, 0);
  EXPECT_EQ(n_hvnrtl_entries, 1);
  EXPECT_EQ(n_cross_assoc_entries, 1);
}

TEST_F(PackageFile, SchemeTokens) {
  const std::pair<const char*, int> cases[] = {
      {"1A", 100}, {"1a", 100}, {"2B", 11},   {"2b", 11},   {"3B", 12},   {"4C", 22},  {"4c", 22},
      {"-1", 1},   {"SL-1", 1}, {"sl", 1},    {"sL", 1},    {"-2", 2},    {"SL-2", 2}, {"sl-2", 2},
      {"+1", 10},  {"SL1", 10}, {"Sl+1", 10}, {"+2", 20},   {"sL2", 20},  {"SL+2", 20},
      {"4C ", 0},  {"2B2", 0},  {"sl-3", 0},  {"", 0},      {"none", 0},  {"4", 0}};
  for (auto [token, code] : cases) EXPECT_EQ(scheme_code(token), code) << "'" << token << "'";
}

TEST_F(PackageFile, LookupUsesTheWorkingThenThePackageDirectory) {
  std::filesystem::create_directories("work");
  std::filesystem::create_directories("pkg");
  std::filesystem::copy_file(fixture_path("ppkg_pcsaft_two.dat"), "pkg/two.dat");
  std::filesystem::copy_file(fixture_path("ppkg_water_only.dat"), "work/two.dat");
  CHANGEPACKAGEDIRECTORY("pkg", 3);
  auto [nc, ierr] = load("two.dat");
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nc, 2);
  reset_library_state();
  CHANGEPACKAGEDIRECTORY("pkg", 3);
  CHANGEWORKINGDIRECTORY("work/", 5);
  std::tie(nc, ierr) = load("two.dat   ");  // trailing blanks are not part of the name
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nc, 1);
}

TEST_F(PackageFile, MissingFile) {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  set_batch({{10, 0, 2}, {16, 2, 300}});
  const auto [nc, ierr] = load("no-such-package.dat");
  EXPECT_EQ(ierr, -1);
  EXPECT_EQ(nc, -99);  // unchanged
  EXPECT_EQ(n_components, 2);
  EXPECT_EQ(component(2).tc, 300.0);
  EXPECT_NE(read_file("DebugInfo_glb.dat").find("\n The propery (parameters) package setup file does not exist.\n"),
            std::string::npos);
}

TEST_F(PackageFile, TruncatedFileReleasesThePackage) {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  frame::setup_ok = 1;
  const auto [nc, ierr] = load(fixture_path("ppkg_truncated.dat"));
  EXPECT_EQ(ierr, IOSTAT_END);
  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_EQ(n_components, 0);
  EXPECT_EQ(component_capacity, 0);
  EXPECT_EQ(model_id, MODEL_ECPA);
  EXPECT_EQ(diagnosis_flag, 0);  // diagnosis output switched off and the file closed
  EXPECT_NE(read_file("DebugInfo_glb.dat")
                .find("\n  Error occurs when setting up the property package file. Please check the file, e.g. the "
                      "model number for PC-SAFT \n"),
            std::string::npos);
  // The library is usable afterwards.
  const auto [nc2, ierr2] = load(fixture_path("ppkg_cpa_three.dat"));
  EXPECT_EQ(ierr2, 0);
  EXPECT_EQ(nc2, 3);
}

TEST_F(PackageFile, BadValueStopsWithAReadStatusOnStandardOutput) {
  frame::setup_ok = 1;
  ::testing::internal::CaptureStdout();
  const auto [nc, ierr] = load(fixture_path("ppkg_bad_value.dat"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ierr, IOSTAT_BAD_VALUE);
  // The reader's own line first, then the line that says where.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), " some error occured in read_total: iostat=        5010\n");
  EXPECT_NE(out.find("line 15, field 2"), std::string::npos) << out;
  EXPECT_EQ(ISSETUPOK(), 0);
  // What was read before the bad value stays: species 1 complete, species 2 untouched.
  EXPECT_EQ(nc, 3);
  EXPECT_EQ(component(1).tc, 647.29);
  EXPECT_EQ(component(2).tc, 0.0);
  EXPECT_EQ(model_id, MODEL_CPA);
}

TEST_F(PackageFile, SpeciesIndexOutsideThePackageIsRefused) {
  ::testing::internal::CaptureStdout();
  const auto [nc, ierr] = load(fixture_path("ppkg_bad_index.dat"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ierr, PKG_BAD_INDEX);
  EXPECT_NE(out.find("some error occured in read_total: iostat="), std::string::npos);
  EXPECT_EQ(ISSETUPOK(), 0);
  // The pair tables are as before the read: none of its entries was stored.
  EXPECT_EQ(n_kij_entries, 0);
  EXPECT_TRUE(kij_entries.empty());
}

TEST_F(PackageFile, HugeCountsAreATruncatedFileNotAnAllocation) {
  std::FILE* f = std::fopen("huge.dat", "w");
  std::fputs("title\n2000000000\nmodel\n0 1\n", f);
  std::fclose(f);
  const auto [nc, ierr] = load("huge.dat");
  EXPECT_EQ(ierr, IOSTAT_END);
  EXPECT_EQ(component_capacity, 0);
}

// The package file the README shows is the one shipped with the example host,
// and it reads and sets up; its co-volumes, given in L/mol, are those the
// parameter codes report in cm3/mol.
TEST_F(PackageFile, TheReadmeExampleIsTheShippedOneAndReads) {
  const std::string readme = read_file(source_path("README.md"));
  const std::string marker = "<!-- example-package-file: examples/example_package.dat -->\n```text\n";
  const size_t begin = readme.find(marker);
  ASSERT_NE(begin, std::string::npos) << "no example package file in README.md";
  const size_t start = begin + marker.size();
  const size_t end = readme.find("```\n", start);
  ASSERT_NE(end, std::string::npos);
  const std::string shown = readme.substr(start, end - start);
  EXPECT_EQ(shown, read_file(source_path("examples/example_package.dat")));

  std::ofstream("readme_example.dat") << shown;
  const auto [nc, ierr] = load("readme_example.dat");
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nc, 4);
  EXPECT_EQ(model_id, MODEL_CPA);
  EXPECT_EQ(trimmed(component(3).name), "water");
  EXPECT_NEAR(get1(30, 3), 14.515, 1e-12);
  EXPECT_NEAR(get1(30, 2), 57.834, 1e-12);
  EXPECT_EQ(n_kij_entries, 1);
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1);
  EXPECT_EQ(get1(60), 4);  // two site groups each of 4C water and 2B methanol
}

// A package without species is no package: a species count below 1 is a
// bad value, read before anything is stored or set up.
TEST_F(PackageFile, ASpeciesCountBelowOneIsRefused) {
  for (const char* count : {"0", "-5"}) {
    SCOPED_TRACE(count);
    std::FILE* f = std::fopen("none.dat", "w");
    std::fprintf(f, "title\n%s\nmodel\n0 1\nidentities\n", count);
    std::fclose(f);
    ::testing::internal::CaptureStdout();
    const auto [nc, ierr] = load("none.dat");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, IOSTAT_BAD_VALUE);
    EXPECT_EQ(nc, -99) << "the count is not returned";
    EXPECT_EQ(ISSETUPOK(), 0);
    EXPECT_EQ(model_ready, 0);
  }
}

TEST(ListReader, RecordsAndValues) {
  ScopedTempDir dir;
  std::FILE* f = std::fopen("list.dat", "w");
  std::fputs("1, 2.5d0 'a b' tail ignored\n\n  -3\n   +4E-2 ,, 7\nx\n", f);
  std::fclose(f);
  ListReader in;
  ASSERT_EQ(in.open("list.dat"), 0);
  int32_t i = 0;
  double x = 0;
  std::string s;
  in.begin_record();
  EXPECT_EQ(in.read_int(i), 0);
  EXPECT_EQ(in.read_real(x), 0);
  EXPECT_EQ(in.read_text(s), 0);
  in.end_record();
  EXPECT_EQ(i, 1);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(s, "a b");
  // The next record skips the empty line and runs over two lines; a null value keeps the variable.
  in.begin_record();
  int32_t a = 0, c = 0;
  double b = 0, keep = 9;
  EXPECT_EQ(in.read_int(a), 0);
  EXPECT_EQ(in.read_real(b), 0);
  EXPECT_EQ(in.read_real(keep), 0);
  EXPECT_EQ(in.read_int(c), 0);
  in.end_record();
  EXPECT_EQ(a, -3);
  EXPECT_EQ(b, 0.04);
  EXPECT_EQ(keep, 9.0);
  EXPECT_EQ(c, 7);
  in.begin_record();
  EXPECT_EQ(in.read_int(a), IOSTAT_BAD_VALUE);
  in.end_record();
  in.begin_record();
  EXPECT_EQ(in.read_int(a), IOSTAT_END);
}

TEST(ListReader, RejectsWhatIsNotAPlainNumber) {
  ScopedTempDir dir;
  std::FILE* f = std::fopen("bad.dat", "w");
  std::fputs("1.5 nan 0x10 inf 3000000000 1e400\n", f);
  std::fclose(f);
  ListReader in;
  ASSERT_EQ(in.open("bad.dat"), 0);
  in.begin_record();
  int32_t i = 0;
  double x = 0;
  EXPECT_EQ(in.read_int(i), IOSTAT_BAD_VALUE);  // 1.5 is not an integer
  EXPECT_EQ(in.read_real(x), IOSTAT_BAD_VALUE);
  EXPECT_EQ(in.read_real(x), IOSTAT_BAD_VALUE);
  EXPECT_EQ(in.read_real(x), IOSTAT_BAD_VALUE);
  EXPECT_EQ(in.read_int(i), IOSTAT_BAD_VALUE);  // beyond int32
  EXPECT_EQ(in.read_real(x), IOSTAT_BAD_VALUE);  // overflows a double
  EXPECT_EQ(x, 0.0);
}

}  // namespace
}  // namespace valdrin::testing
