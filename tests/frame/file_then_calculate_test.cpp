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

}  // namespace
}  // namespace valdrin::testing
