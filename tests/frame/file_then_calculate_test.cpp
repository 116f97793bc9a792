// A package read from a file can be calculated on straight away: the read
// sets the model and the flash storage up and leaves the set-up flag as it
// was. Its answers are those of the same package after PREPARE_PACKAGE; a
// parameter changed after the read is refused until the package is set up
// again, an option is not. A file that cannot be read leaves nothing to
// calculate on, and a name that finds no file leaves the package as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

struct FlashOut {
  int32_t nfas = -1, iretc = 99;
  std::vector<double> beta = std::vector<double>(5), x;
  std::vector<int32_t> type = std::vector<int32_t>(5);
};

FlashOut isosplit(int nc, double T, double P, const std::vector<double>& z) {
  FlashOut o;
  o.x.assign(static_cast<size_t>(nc) * 5, 0.0);
  const int32_t n = nc;
  ISOSPLIT(&n, &T, &P, z.data(), &o.nfas, o.beta.data(), o.x.data(), o.type.data(), &o.iretc);
  return o;
}

int32_t read_package(const std::string& file) {
  int32_t nc = -1, ierr = -99;
  SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
  EXPECT_EQ(ierr, 0) << file;
  return nc;
}

struct PackageCase {
  const char* name;
  std::string file;  // fixture, or written by the test from text
  std::string text;
  double T, P;
  std::vector<double> z;
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

// The CPA fixture read as eCPA: user-level components, built at the read.
std::string as_ecpa(const std::string& fixture) {
  std::ifstream in(fixture);
  std::string text, line;
  for (int k = 0; std::getline(in, line); ++k) text += (k == 3 ? std::string("0, 11") : line) + "\n";
  return text;
}

std::vector<PackageCase> package_cases() {
  return {
      {"PcSaft", fixture_path("ppkg_pcsaft_two.dat"), "", 300.0, 30.0, {0.6, 0.4}},
      {"Cpa", fixture_path("ppkg_cpa_three.dat"), "", 300.0, 30.0, {0.5, 0.1, 0.4}},
      {"Ecpa", "ecpa.dat", as_ecpa(fixture_path("ppkg_cpa_three.dat")), 300.0, 30.0, {0.5, 0.1, 0.4}},
  };
}

class FileThenCalculate : public LibraryTestWithParam<PackageCase> {
 protected:
  void SetUp() override {
    if (!GetParam().text.empty()) std::ofstream(GetParam().file) << GetParam().text;
  }
};

TEST_P(FileThenCalculate, AnswersAsAfterPreparePackage) {
  const PackageCase& c = GetParam();
  const int nc = read_package(c.file);
  ASSERT_EQ(nc, static_cast<int>(c.z.size()));
  EXPECT_EQ(ISSETUPOK(), 0);  // the read leaves the flag as it was
  const FugacityOut f_read = call_fugacity(nc, 6, c.T, c.P, c.z, 0);
  const FlashOut s_read = isosplit(nc, c.T, c.P, c.z);
  ASSERT_NE(f_read.retroot, 0);
  for (double v : f_read.lnphi) EXPECT_TRUE(std::isfinite(v));
  ASSERT_EQ(s_read.iretc, 0);
  EXPECT_GE(s_read.nfas, 1);

  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  const FugacityOut f_prep = call_fugacity(nc, 6, c.T, c.P, c.z, 0);
  const FlashOut s_prep = isosplit(nc, c.T, c.P, c.z);
  EXPECT_EQ(f_read.retroot, f_prep.retroot);
  EXPECT_EQ(f_read.Z, f_prep.Z);
  EXPECT_EQ(f_read.lnphi, f_prep.lnphi);
  EXPECT_EQ(f_read.dn, f_prep.dn);
  EXPECT_EQ(f_read.aux, f_prep.aux);
  EXPECT_EQ(s_read.nfas, s_prep.nfas);
  EXPECT_EQ(s_read.beta, s_prep.beta);
  EXPECT_EQ(s_read.x, s_prep.x);
  EXPECT_EQ(s_read.type, s_prep.type);
}

TEST_P(FileThenCalculate, AParameterChangedAfterTheReadIsRefusedUntilSetUp) {
  const PackageCase& c = GetParam();
  const int nc = read_package(c.file);
  // Option codes leave the package as it was read.
  set_batch({{-3, 0, 4}, {-200, 0, 0}});
  EXPECT_NE(call_fugacity(nc, 1, c.T, c.P, c.z).retroot, 0);
  EXPECT_EQ(isosplit(nc, c.T, c.P, c.z).iretc, 0);

  set1(16, 1, get1(16, 1) + 1.0);  // a parameter: the set-up is stale
  EXPECT_EQ(ISSETUPOK(), 0);
  const FugacityOut f = call_fugacity(nc, 1, c.T, c.P, c.z);
  EXPECT_EQ(f.retroot, 0);
  EXPECT_TRUE(std::isnan(f.Z));
  const FlashOut s = isosplit(nc, c.T, c.P, c.z);
  EXPECT_EQ(s.iretc, -4);
  EXPECT_EQ(s.nfas, 0);
  // An option batch does not make a stale package calculable.
  set1(-3, 0, 4);
  EXPECT_EQ(call_fugacity(nc, 1, c.T, c.P, c.z).retroot, 0);

  PREPARE_PACKAGE();
  EXPECT_NE(call_fugacity(nc, 1, c.T, c.P, c.z).retroot, 0);
  EXPECT_EQ(isosplit(nc, c.T, c.P, c.z).iretc, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, FileThenCalculate, ::testing::ValuesIn(package_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using FileReadFailure = LibraryTest;

// A name that finds no file, or finds something that is not a file (a
// folder, a named pipe without a writer, a device without end), is refused
// before anything of the loaded package changes: the package still
// calculates, with the same answers, and the set-up flag is as it was.
TEST_F(FileReadFailure, ARefusedFileLeavesTheLoadedPackageWhole) {
  ASSERT_EQ(read_package(fixture_path("ppkg_pcsaft_two.dat")), 2);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  const std::vector<double> z = {0.6, 0.4};
  const FugacityOut f_before = call_fugacity(2, 6, 300.0, 30.0, z, 0);
  const FlashOut s_before = isosplit(2, 300.0, 30.0, z);
  ASSERT_NE(f_before.retroot, 0);
  ASSERT_EQ(s_before.iretc, 0);

  std::filesystem::create_directories("folder.dat");
  std::filesystem::create_directories("pkgs/in_package_folder.dat");
  ASSERT_EQ(mkfifo("pipe.dat", 0600), 0);
  CHANGEPACKAGEDIRECTORY("pkgs", 4);
  struct Case {
    const char* name;
    int ierr;
    const char* told;  // what the message on standard output says of it
  };
  const Case cases[] = {
      {"no-such-package.dat", -1, "was not found"},
      {"folder.dat", EISDIR, "\"folder.dat\" is a folder"},
      {"in_package_folder.dat", EISDIR, "\"pkgs/in_package_folder.dat\" is a folder"},
      {"pipe.dat", EINVAL, "\"pipe.dat\" is a named pipe"},
      {"/dev/zero", EINVAL, "\"/dev/zero\" is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    int32_t nc = -99, ierr = 0;
    ::testing::internal::CaptureStdout();
    SETUPPPKG_FROMFILE(name.data(), &nc, &ierr, static_cast<int32_t>(name.size()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(nc, -99) << "nc is not written";
    EXPECT_NE(out.find(c.told), std::string::npos) << out;
    EXPECT_EQ(ISSETUPOK(), 1);
    const FugacityOut f = call_fugacity(2, 6, 300.0, 30.0, z, 0);
    const FlashOut s = isosplit(2, 300.0, 30.0, z);
    EXPECT_EQ(f.retroot, f_before.retroot);
    EXPECT_EQ(f.Z, f_before.Z);
    EXPECT_EQ(f.lnphi, f_before.lnphi);
    EXPECT_EQ(f.dn, f_before.dn);
    EXPECT_EQ(s.iretc, s_before.iretc);
    EXPECT_EQ(s.nfas, s_before.nfas);
    EXPECT_EQ(s.beta, s_before.beta);
    EXPECT_EQ(s.x, s_before.x);
  }
}

// A read that fails leaves nothing to calculate on, also when a package
// that was set up came before it.
TEST_F(FileReadFailure, LeavesThePackageRefused) {
  ASSERT_EQ(read_package(fixture_path("ppkg_pcsaft_two.dat")), 2);
  PREPARE_PACKAGE();
  ASSERT_NE(call_fugacity(2, 1, 300.0, 30.0, {0.6, 0.4}).retroot, 0);
  for (const char* bad : {"ppkg_bad_value.dat", "ppkg_truncated.dat"}) {
    SCOPED_TRACE(bad);
    const std::string file = fixture_path(bad);
    int32_t nc = -1, ierr = 0;
    ::testing::internal::CaptureStdout();
    SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(ierr, 0);
    EXPECT_EQ(ISSETUPOK(), 0);
    for (int n : {2, 3}) {
      std::vector<double> z(static_cast<size_t>(n), 1.0 / n);
      EXPECT_EQ(call_fugacity(n, 1, 300.0, 30.0, z).retroot, 0) << n << " components";
      EXPECT_EQ(isosplit(n, 300.0, 30.0, z).iretc, -4) << n << " components";
    }
  }
}

// PR methane, n-butane and n-decane with its kij rows; the tables given by
// `tables` (the Huron-Vidal/NRTL and cross-association sections).
std::string pr3_file(const std::string& tables) {
  return "PR methane, n-butane, n-decane\n3\nmodel\n0 3\nidentities\n-----\n"
         "1 methane 74-82-8\n4 n-butane 106-97-8\n10 n-decane 124-18-5\n"
         "pure-component data\n(cubic layout)\n(b0, Gamma, c1 derived)\n-----\n"
         "16.043 190.56 45.99 0.011 0 0 0 0 0 none 0 0 0 0 0\n"
         "58.123 425.12 37.96 0.200 0 0 0 0 0 none 0 0 0 0 0\n"
         "142.28 617.7 21.1 0.490 0 0 0 0 0 none 0 0 0 0 0\n"
         "extra data\n-----\n-----\n-----\n"
         "0 0 0 33298 79933 2086.9 41602 991.96 107\n0 0 0 71340 243000 1630 150330 730.42 107\n"
         "0 0 0 167200 535300 1614.1 378200 742 107\n"
         "kij: count, then i j type kija y\n2\n1 2 0 0.02 0\n1 3 0 0.04 0\n" +
         tables;
}

// SETUPDIAGNOSIS, trailing blanks removed.
std::string setup_reason() {
  char text[2000];
  SETUPDIAGNOSIS(text, sizeof text);
  std::string s(text, sizeof text);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// A read that fails once the package has begun to change leaves no pair
// table it read in the package, and nothing is set up from what it read:
// PREPARE_PACKAGE refuses and keeps the read's reason (it put "critical
// temperature 0 K is not positive" in its place, and set up a package whose
// read stopped at a kij index, without that entry), until a read succeeds or
// the package is released. A good file read after a failed one then gives
// the numbers of a first read (a Huron-Vidal table left by the failed read
// moved its Z from 0.0841 to 0.1030).
TEST_F(FileReadFailure, AFailedReadLeavesNoTablesAndNothingToSetUp) {
  const std::string good = pr3_file("Huron-Vidal/NRTL: count, then entries\n0\ncross-association\n0\n");
  std::ofstream("good.dat") << good;
  // Sections the good file leaves as they are (count 0), then a
  // cross-association record whose rule is text.
  std::ofstream("bad_tables.dat") << pr3_file("Huron-Vidal/NRTL\n1\n1 2 0.3 800 -200 0 0\n"
                                              "cross-association\n1\n1 2 Huron-Vidal 0.1 1000\n");
  const std::vector<double> n = {0.5, 0.3, 0.2};
  auto read = [](const std::string& file) {
    int32_t nc = -1, ierr = -99;
    ::testing::internal::CaptureStdout();
    SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ::testing::internal::GetCapturedStdout();
    return ierr;
  };
  ASSERT_EQ(read("good.dat"), 0);
  const FugacityOut first = call_fugacity(3, 6, 300.0, 20.0, n, 0);
  ASSERT_NE(first.retroot, 0);
  FINISHUP();

  const std::string refused = "The package is not set up: the last package file read failed (the reason above)";
  struct Case {
    std::string file;
    int ierr;
    std::string reason;  // the start of what SETUPDIAGNOSIS says after the read
  };
  const Case cases[] = {
      {"bad_tables.dat", 5010, "The package file \"bad_tables.dat\", line 33, field 3: \"Huron-Vidal\" cannot be read"},
      {fixture_path("ppkg_bad_index.dat"), 5100, "The package file \"" + fixture_path("ppkg_bad_index.dat")},
      {fixture_path("ppkg_bad_value.dat"), 5010, "The package file \"" + fixture_path("ppkg_bad_value.dat")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A package given code by code and set up before the read.
    ASSERT_EQ(read("good.dat"), 0);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
    ASSERT_EQ(read(c.file), c.ierr);
    const std::string reason = setup_reason();
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    PREPARE_PACKAGE();
    EXPECT_EQ(ISSETUPOK(), 0);
    EXPECT_EQ(setup_reason(), reason + "\n" + refused +
                                   "; read a good file, or release the package (FINISHUP) and give it again.");
    EXPECT_EQ(call_fugacity(3, 1, 300.0, 20.0, n).retroot, 0);
    // A parameter given after the failed read sets nothing up either.
    set1(16, 1, 190.56);
    PREPARE_PACKAGE();
    EXPECT_EQ(ISSETUPOK(), 0);
    // The good file: the numbers of a first read.
    ASSERT_EQ(read("good.dat"), 0);
    EXPECT_EQ(setup_reason(), "");
    const FugacityOut again = call_fugacity(3, 6, 300.0, 20.0, n, 0);
    EXPECT_EQ(again.retroot, first.retroot);
    EXPECT_EQ(again.Z, first.Z);
    EXPECT_EQ(again.lnphi, first.lnphi);
    EXPECT_EQ(again.dn, first.dn);
    PREPARE_PACKAGE();
    EXPECT_EQ(ISSETUPOK(), 1);
    // After a failed read, a release and the package given again set up.
    ASSERT_EQ(read(c.file), c.ierr);
    FINISHUP();
    set_batch({{0, 0, 3}, {10, 0, 2}, {16, 1, 190.56}, {17, 1, 45.99}, {18, 1, 0.011}, {16, 2, 425.12},
               {17, 2, 37.96}, {18, 2, 0.2}});
    PREPARE_PACKAGE();
    EXPECT_EQ(ISSETUPOK(), 1);
    EXPECT_EQ(setup_reason(), "");
    FINISHUP();
  }
}

}  // namespace
}  // namespace valdrin::testing
