// The export guard: every export whose body throws reports its
// internal-failure status (never "bad input"), NaN in the values it owns and
// a message naming it on the diagnosis file; the options are as they were
// on entry; and the package answers as before afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/export_guard.hpp"
#include "api/valdrin.h"
#include "flash/flash_options.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

// Makes one export at a time throw through a test hook and checks what its caller then sees.
// guard_cases() holds a call per export whose outputs start at kMarker, so a NaN or a zero count
// found afterwards must have been written by that call. The ExportGuard fixture loads a package
// and installs throw_in(), which throws just for the routine named in the shared pointer armed.
// The tests therefore set armed right before a call and clear it right after, because the checks
// that follow call exports that have to work again.
constexpr double kMarker = -12345.0;

// The export whose body the hook makes throw.
const char* armed = nullptr;

// Compares the text of the names, not their addresses, and returns for a routine that is not
// armed, so other exports called in the meantime run as usual.
void throw_in(const char* routine) {
  if (armed == nullptr || std::strcmp(routine, armed) != 0) return;
  throw std::bad_alloc();
}

// Looks at the first count entries, which must not exceed the size of v; a count of 0 gives true.
// isnan() is needed since NaN compares unequal to itself.
bool all_nan(const std::vector<double>& v, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isnan(v[k])) return false;
  return true;
}

// A file that cannot be opened gives an empty text, so a search for a message in it fails the
// expectation instead of stopping the test.
std::string read_file(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One export called on the package (methane + n-hexane under PC-SAFT):
// returns true when its status is the internal failure expected and the
// values it owns are NaN.
struct GuardCase {
  // Must be spelled as the export passes it to the hook; the same text is searched for in the
  // diagnosis file.
  const char* routine;
  std::function<::testing::AssertionResult()> call;
};

// Sizes the arrays of the cases, so it has to agree with the package file; SetUp() asserts that it
// does.
constexpr int32_t kNc = 2;
// A state where the feed splits into two phases, which the first test asserts before it arms
// anything.
constexpr double kT = 200.0, kP = 20.0;
const std::vector<double> kFeed = {0.5, 0.5};

::testing::AssertionResult status_and_nan(int32_t status, int32_t expected, bool nan) {
  // The status is compared first, so a wrong one is shown with its value whatever the outputs
  // hold.
  if (status != expected) return ::testing::AssertionFailure() << "status " << status << ", expected " << expected;
  if (!nan) return ::testing::AssertionFailure() << "an owned value is not NaN";
  return ::testing::AssertionSuccess();
}

// The lambdas are stored and run after this function has returned, which is why they capture
// internal by value.
std::vector<GuardCase> guard_cases() {
  const int32_t internal = api::INTERNAL_FAILURE;
  return {
      {"FUGACITY",
       [] {
         // Job type 5 owns the output arrays up to aux, so a failure has them to fill.
         const int32_t job = 5, ph = 0;
         int32_t root = -9;
         std::vector<double> Z(1, kMarker), lnphi(kNc, kMarker), dT(kNc, kMarker), dP(kNc, kMarker),
             dn(kNc * kNc, kMarker), aux(20, kMarker);
         FUGACITY(&kNc, &job, &ph, &root, &kT, &kP, kFeed.data(), Z.data(), lnphi.data(), dT.data(), dP.data(),
                  dn.data(), aux.data());
         // FUGACITY reports a failure as root 0. The root starts at -9, so the 0 must come from
         // the call.
         return status_and_nan(root, 0, all_nan(Z, 1) && all_nan(lnphi, kNc) && all_nan(dn, kNc * kNc));
       }},
      {"GETPARAMETER",
       [] {
         const int32_t nval = 2, typ[2] = {5, 6}, idx[2] = {1, 2};
         std::vector<double> v(2, kMarker);
         GETPARAMETER(&nval, typ, idx, v.data());
         // There is no status argument: 0 is compared with 0 and the NaN check alone decides.
         return status_and_nan(0, 0, all_nan(v, 2));
       }},
      {"ISOSPLIT",
       [internal] {
         // The phase count starts at 7 so that the 0 checked below has to be written.
         int32_t nfas = 7, type[5], iretc = 0;
         std::vector<double> beta(5, kMarker), x(kNc * 5, kMarker);
         ISOSPLIT(&kNc, &kT, &kP, kFeed.data(), &nfas, beta.data(), x.data(), type, &iretc);
         return status_and_nan(iretc, internal, nfas == 0 && all_nan(beta, 5) && all_nan(x, kNc * 5));
       }},
      {"ISOSPLIT_TIMING",
       [internal] {
         // Two points, so that the check can ask for the failure in both entries of iretc, not
         // just in the first.
         const int32_t nrep = 1, npts = 2;
         const double T[2] = {kT, kT}, P[2] = {kP, kP};
         int32_t iretc[2] = {0, 0};
         double elapsed = kMarker;
         ISOSPLIT_TIMING(&nrep, &npts, T, P, &kNc, kFeed.data(), iretc, &elapsed);
         return status_and_nan(iretc[1], internal, iretc[0] == internal && elapsed >= 0.0);
       }},
      {"TANGENTCHECK",
       [internal] {
         const int32_t vflag = 0, nphase = 1;
         const double frac = 1.0;
         double P = kP, zy = kMarker, tm = kMarker;
         std::vector<double> values(1, kMarker), trial(kNc, kMarker);
         int32_t status = 0, info = 5;
         TANGENTCHECK(&vflag, &kNc, &kT, &P, &nphase, &frac, kFeed.data(), values.data(), trial.data(), &zy, &tm,
                      &status, &info);
         return status_and_nan(status, internal,
                               std::isnan(zy) && std::isnan(tm) && all_nan(values, 1) && all_nan(trial, kNc));
       }},
      {"BUBBLEPOINTPRESSURE",
       [internal] {
         // A finite starting value: P is the unknown of this call and must come back as NaN, while
         // in the dew temperature case T is.
         double P = 10.0;
         int32_t ierr = 0;
         std::vector<double> lnK(kNc, kMarker);
         BUBBLEPOINTPRESSURE(&kNc, &kT, &P, kFeed.data(), &ierr, lnK.data());
         return status_and_nan(ierr, internal, std::isnan(P) && all_nan(lnK, kNc));
       }},
      {"DEWPOINTTEMPERATURE",
       [internal] {
         double T = 0.0;
         int32_t ierr = 0;
         std::vector<double> lnK(kNc, kMarker);
         DEWPOINTTEMPERATURE(&kNc, &T, &kP, kFeed.data(), &ierr, lnK.data());
         return status_and_nan(ierr, internal, std::isnan(T) && all_nan(lnK, kNc));
       }},
      {"BOUNDARYTRACE",
       [internal] {
         double beta = 0.0;
         const double Pinit = 1.0;
         int32_t npoints = 9, status = 0;
         // The full 500 entries are checked, not just those below npoints, which a failure sets to
         // 0.
         std::vector<double> T(500, kMarker), P(500, kMarker);
         std::vector<int32_t> type(500, 9);
         BOUNDARYTRACE(&kNc, &beta, kFeed.data(), &Pinit, &npoints, T.data(), P.data(), type.data(), &status);
         return status_and_nan(status, internal, npoints == 0 && all_nan(T, 500) && all_nan(P, 500));
       }},
      {"ISOTDIAGRAM",
       [internal] {
         const int32_t npmax = 10;
         const double smax = 0.5;
         int32_t n1 = 9, nl = 9, n2 = 9, nscrit = 9, ires = 0;
         // Nine arrays for three lines of the diagram: each point count n1, nl and n2 is followed
         // by three of them.
         std::vector<std::vector<double>> a(9, std::vector<double>(npmax, kMarker));
         double X3 = kMarker, Y3 = kMarker, W3 = kMarker;
         ISOTDIAGRAM(&kT, &n1, a[0].data(), a[1].data(), a[2].data(), &nl, a[3].data(), a[4].data(), a[5].data(), &n2,
                     a[6].data(), a[7].data(), a[8].data(), &X3, &Y3, &W3, &nscrit, &ires, &smax, &npmax);
         bool nan = n1 == 0 && nl == 0 && n2 == 0 && std::isnan(Y3) && std::isnan(W3);
         for (const auto& v : a) nan = nan && all_nan(v, npmax);
         return status_and_nan(ires, internal, nan);
       }},
      {"CAPILLARY",
       [internal] {
         const int32_t iopt = 1, npmax = 50;
         double P = kP, st = kMarker;
         int32_t npcal = 9, ierr = 0;
         // Room for kNc + 1 values at each of npmax points, here 3 * 50 = 150.
         std::vector<double> path((kNc + 1) * npmax, kMarker);
         CAPILLARY(&kNc, &kT, &P, kFeed.data(), &st, &iopt, &npmax, &npcal, path.data(), &ierr);
         return status_and_nan(ierr, internal, std::isnan(st) && npcal == 0);
       }},
      {"CAPILLARY_BETA",
       [internal] {
         const double beta[4] = {0, 0, 0, 0};
         double st = kMarker;
         int32_t ierr = 0;
         CAPILLARY_BETA(&kNc, &kT, &kP, kFeed.data(), beta, &st, &ierr);
         return status_and_nan(ierr, internal, std::isnan(st));
       }},
      {"ISSETUPOK", [] { return status_and_nan(ISSETUPOK(), 0, true); }},
      {"SETUPDIAGNOSIS",
       [] {
         char text[16];
         // Filled with x first, so that the 16 blanks expected are known to be written. The text
         // carries no terminator, hence the strings built with an explicit length.
         std::memset(text, 'x', sizeof text);
         SETUPDIAGNOSIS(text, sizeof text);
         return status_and_nan(0, 0, std::string(text, sizeof text) == std::string(sizeof text, ' '));
       }},
  };
}

// Keeps the hook installed for the length of one test, with a package loaded and the diagnosis
// file switched on so that the messages can be read back.
class ExportGuard : public LibraryTest {
 protected:
  void SetUp() override {
    const std::string file = fixture_path("ppkg_pcsaft_two.dat");
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(nc, kNc);
    const int32_t on = 1;
    ISPRINT_DIAGNOSISINFO(&on);
    api::test_export_fault = throw_in;
  }
  // The hook and armed are globals that outlast the test, so they are cleared here, also after a
  // failed assertion.
  void TearDown() override {
    api::test_export_fault = nullptr;
    armed = nullptr;
  }

  // A flash of the two-phase feed: the package still answers.
  static int32_t flash_status() {
    int32_t nfas = 0, type[5], iretc = -99;
    double beta[5], x[kNc * 5];
    ISOSPLIT(&kNc, &kT, &kP, kFeed.data(), &nfas, beta, x, type, &iretc);
    // A failure is moved far below zero, for example iretc -4 to -104, so that it cannot be taken
    // for a phase count.
    return iretc == 0 ? nfas : -100 + iretc;
  }
};

TEST_F(ExportGuard, AThrowingBodyGivesTheInternalFailureAndLeavesThePackageAnswering) {
  const int32_t phases = flash_status();
  ASSERT_EQ(phases, 2);
  const int32_t set_up = ISSETUPOK();
  // A copy, not a reference: the comparison needs the values from before the calls.
  const flash::FlashOptions options = flash::flash_options;
  for (const GuardCase& c : guard_cases()) {
    SCOPED_TRACE(c.routine);
    armed = c.routine;
    EXPECT_TRUE(c.call());
    armed = nullptr;
    // A flash or stability test changes options only in its own context.
    EXPECT_EQ(flash::flash_options.iopt_alg, options.iopt_alg);
    EXPECT_EQ(flash::flash_options.tolerance, options.tolerance);
    EXPECT_EQ(flash::flash_options.stab_level, options.stab_level);
    // The colon right after the name keeps a message of ISOSPLIT_TIMING from passing for one of
    // ISOSPLIT.
    EXPECT_NE(read_file("DebugInfo_glb.dat").find(std::string(c.routine) + ": stopped by an internal failure"),
              std::string::npos);
    EXPECT_EQ(ISSETUPOK(), set_up);
    EXPECT_EQ(flash_status(), phases);
  }
}

// A set-up or package-file read stopped by an internal failure leaves the
// package not set up and says so where a caller asks why the set-up failed.
TEST_F(ExportGuard, ASetUpStoppedByAnInternalFailureSaysSo) {
  const std::string file = fixture_path("ppkg_pcsaft_two.dat");
  const std::pair<const char*, std::function<void()>> routes[] = {
      {"PREPARE_PACKAGE", [] { PREPARE_PACKAGE(); }},
      {"SETUPPPKG_FROMFILE",
       [&file] {
         int32_t nc = 0, ierr = 0;
         ::testing::internal::CaptureStdout();
         SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
         ::testing::internal::GetCapturedStdout();
         EXPECT_EQ(ierr, 5200);
       }},
  };
  for (const auto& [routine, call] : routes) {
    SCOPED_TRACE(routine);
    armed = routine;
    call();
    armed = nullptr;
    EXPECT_EQ(ISSETUPOK(), 0);
    char text[80];
    SETUPDIAGNOSIS(text, sizeof text);
    // rfind() with position 0 tests the start of the text only. The longest beginning looked for
    // has 53 characters and so fits into the 80.
    EXPECT_EQ(std::string(text, sizeof text).rfind(std::string(routine) + " was stopped by an internal failure", 0),
              0u)
        << std::string(text, sizeof text);
    // Sets the package up again without reading the file. It needs armed to be null, or the first
    // route would throw here once more.
    PREPARE_PACKAGE();
    EXPECT_EQ(ISSETUPOK(), 1);
    SETUPDIAGNOSIS(text, sizeof text);
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, ' '));
    EXPECT_EQ(flash_status(), 2);
  }
}

// A job stopped by an internal failure reports the jobs' own code, leaves
// the options as they were when it began and releases the package, as the
// end of every job does.
TEST_F(ExportGuard, AJobStoppedByAnInternalFailureReportsItsOwnCode) {
  const flash::FlashOptions options = flash::flash_options;
  armed = "PARAMEST";
  // The file need not exist, because the body is stopped by the hook.
  const std::string file = "no_such_job.txt";
  int32_t ierr = 0;
  PARAMEST(file.data(), &ierr, static_cast<int32_t>(file.size()));
  EXPECT_EQ(ierr, -3);
  EXPECT_EQ(flash::flash_options.iopt_alg, options.iopt_alg);
  EXPECT_EQ(flash::flash_options.tolerance, options.tolerance);
  EXPECT_EQ(flash::flash_options.stab_level, options.stab_level);
  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_NE(read_file("DebugInfo_glb.dat").find("PARAMEST: stopped by an internal failure"), std::string::npos);
}

}  // namespace
}  // namespace valdrin::testing
