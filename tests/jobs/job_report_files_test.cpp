// Where a job's report goes and what happens when it cannot go there: a
// report that cannot be written (a full disk, a device that takes nothing)
// gives the job the errno value of the failure and a line naming the report;
// a report that would replace the job file, the package file or the open
// diagnosis file is refused and leaves that file as it was; an unquoted
// report name keeps its folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "api/valdrin.h"
#include "frame/frame_state.hpp"
#include "frame/run_control.hpp"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int32_t flash(const std::string& job, int32_t nc = 2) {
  int32_t ierr = 99;
  ISOSPLITWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

int32_t saturation(const std::string& job, int32_t nc = 2) {
  int32_t ierr = 99;
  SATURATIONWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

int32_t kij(const std::string& job) {
  int32_t ierr = 99;
  KIJREGRESS(job.data(), &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

// A flash job of n points on a binary; report level 1 (blocks and summary).
std::string flash_job(const std::string& report, int n = 1) {
  std::string text = "flash series\n" + report + "\nlevel\n1\nunit\n1\npoints\n" + std::to_string(n) + "\n T P z1 z2\n";
  for (int k = 0; k < n; ++k) text += std::to_string(250 + 10 * k) + " 10 0.5 0.5\n";
  return text;
}

std::string saturation_job(const std::string& report) {
  return "bubble pressures\n" + report + "\nkind\n1\ndatasets\n1\nT\n300\npoints\n1\nheading\n0.5 0.5 0\n";
}

std::string kij_job(const std::string& report) {
  return "kij\n" + report +
         "\nfit\n0\nwhat\n1\nobjective\n0\nbubble\n0\ndiagram\n0\nunit\n1\nlayout\n1\npoints\n1\n"
         "heading\n300 10 0.3 0.9 1\n";
}

void diagnosis_on() {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
}

using JobReportFiles = JobTest;

// A device that takes nothing stands in for a full disk: the report's head
// cannot be written, so the job stops before it computes anything.
TEST_F(JobReportFiles, AReportThatTakesNoWriteGivesItsErrnoAndNamesTheFile) {
  struct Case {
    const char* label;
    std::string (*job)(const std::string&);
    std::function<int32_t(const std::string&)> run;
  };
  const Case cases[] = {
      {"flash", [](const std::string& r) { return flash_job(r); }, [](const std::string& j) { return flash(j); }},
      {"saturation", saturation_job, [](const std::string& j) { return saturation(j); }},
      {"kij regression", kij_job, kij},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
    diagnosis_on();
    write_text("full.job", c.job("'/dev/full'"));
    ::testing::internal::CaptureStdout();
    const int32_t ierr = c.run("full.job");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, ENOSPC);
    const std::string message = "The report \"/dev/full\" cannot be written: ";
    EXPECT_TRUE(contains(printed, message)) << printed;
    EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), message));
    EXPECT_EQ(ISSETUPOK(), 0);
  }
}

// A disk that fills while the report is written: the report of a flash
// series stops short of its end in a child process whose files may not grow
// beyond a few kilobytes, where the head and the diagnosis file still fit.
TEST_F(JobReportFiles, AReportCutShortByAFullDiskGivesItsErrnoNotTheFlashStatus) {
  constexpr rlim_t kFileLimit = 3000;
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  write_text("cut.job", flash_job("cut.out", 8));
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
    const rlimit rl{kFileLimit, kFileLimit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    diagnosis_on();
    std::freopen("child_stdout.txt", "w", stdout);
    const int32_t ierr = flash("cut.job");
    std::ofstream("child_ierr.txt") << ierr << "\n";
    _exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "the child did not end normally";
  int32_t ierr = 99;
  std::ifstream("child_ierr.txt") >> ierr;
  EXPECT_EQ(ierr, EFBIG);
  EXPECT_EQ(fs::file_size("cut.out"), kFileLimit);
  const std::string message = "The report \"cut.out\" cannot be written: ";
  EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), message));
  EXPECT_TRUE(contains(read_file("child_stdout.txt"), message));

  // Without the limit the same job runs with status 0 and a longer report.
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  EXPECT_EQ(flash("cut.job"), 0);
  EXPECT_GT(fs::file_size("cut.out"), kFileLimit);
}

// The package is read from a file in the test's directory, so that a report
// can name it.
class ReportReplacingAnInput : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    fs::copy_file(source_path("examples/methane_butane_srk.dat"), "pkg.dat");
    load_package();
  }
  static void load_package() {
    int32_t nc = 0, ierr = 99;
    SETUPPPKG_FROMFILE("pkg.dat", &nc, &ierr, 7);
    ASSERT_EQ(ierr, 0);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
  }
};

TEST_F(ReportReplacingAnInput, IsRefusedAndTheInputKeepsItsContent) {
  fs::create_directories("sub");
  fs::create_hard_link("pkg.dat", "sub/pkg_link.dat");
  struct Case {
    const char* label;
    std::string report;  // as written in the job file
    std::string input;   // the file that must keep its content
    std::string what;
  };
  const Case cases[] = {
      {"the job file", "'j.job'", "j.job", "the job file itself"},
      {"the job file by another path", "'./sub/../j.job'", "j.job", "the job file itself"},
      {"the package file", "pkg.dat", "pkg.dat", "the package file read last"},
      {"the package file through a link", "'sub/pkg_link.dat'", "pkg.dat", "the package file read last"},
      {"the diagnosis file", "DebugInfo_glb.dat", "DebugInfo_glb.dat", "the open diagnosis file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    load_package();
    diagnosis_on();
    write_text("j.job", saturation_job(c.report));
    const std::string before = read_file(c.input);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(saturation("j.job"), frame::REPORT_REPLACES_INPUT);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(printed, " is " + c.what + "; it is not replaced")) << printed;
    EXPECT_EQ(ISSETUPOK(), 0);
    if (c.input == "DebugInfo_glb.dat") {
      // The diagnosis file keeps what it held and gets the refusal.
      const std::string after = read_file(c.input);
      EXPECT_EQ(after.rfind(before, 0), 0u);
      EXPECT_TRUE(contains(after, "it is not replaced"));
    } else {
      EXPECT_EQ(read_file(c.input), before);
    }
  }
  // A package file that is not the one read last may be replaced.
  load_package();
  fs::copy_file("pkg.dat", "other.dat");
  write_text("j.job", saturation_job("other.dat"));
  EXPECT_EQ(saturation("j.job"), 0);
  EXPECT_TRUE(contains(read_file("other.dat"), "Bubble Pressure(bar)"));
}

// An unquoted report name is read up to the first blank or comma, so a name
// with folders puts the report into them; a folder that does not exist gives
// the status of the failed open and creates nothing.
TEST_F(JobReportFiles, AnUnquotedNameWithFoldersIsReadWhole) {
  fs::create_directories("sub/deeper");
  const std::string absolute = (fs::current_path() / "sub" / "abs.out").string();
  struct Case {
    std::string name;
    int32_t status;
    std::string report;  // where the report is, or empty
  };
  const Case cases[] = {
      {"sub/x.out", 0, "sub/x.out"},
      {"sub/deeper/y.out, a remark", 0, "sub/deeper/y.out"},
      {absolute, 0, absolute},
      {"nosub/z.out", ENOENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
    write_text("j.job", saturation_job(c.name));
    EXPECT_EQ(saturation("j.job"), c.status);
    if (!c.report.empty()) {
      EXPECT_TRUE(contains(read_file(c.report), "Bubble Pressure(bar)"));
    }
  }
  EXPECT_FALSE(fs::exists("nosub"));
  EXPECT_FALSE(fs::exists("sub/deeper/y.out,"));
}

// Each job export on the job file "j.job"; returns ierr.
int32_t run_export(const std::string& name) {
  const std::string job = "j.job";
  const int32_t len = static_cast<int32_t>(job.size());
  int32_t nc = 2, ierr = 99;
  if (name == "ISOSPLITWRAPPER") ISOSPLITWRAPPER(job.data(), &nc, &ierr, len);
  if (name == "BOUNDARYTRACEWRAPPER") BOUNDARYTRACEWRAPPER(job.data(), &nc, &ierr, len);
  if (name == "SATURATIONWRAPPER") SATURATIONWRAPPER(job.data(), &nc, &ierr, len);
  if (name == "PHASEPROPSWRAPPER") PHASEPROPSWRAPPER(job.data(), &nc, &ierr, len);
  if (name == "KIJREGRESS") KIJREGRESS(job.data(), &ierr, len);
  if (name == "PARAMEST") PARAMEST(job.data(), &ierr, len);
  return ierr;
}

// A named pipe that no program reads cannot take a report at once: every job
// kind ends with ENXIO and a line naming the report instead of waiting for a
// reader. Each job runs in a child process that an alarm ends, so that a job
// that waits fails the test instead of holding it.
TEST_F(JobReportFiles, AReportOnANamedPipeWithoutAReaderEndsTheJobAtOnce) {
  ASSERT_EQ(::mkfifo("p.fifo", 0600), 0);
  write_text("j.job", "title\np.fifo\n");
  for (const char* name :
       {"ISOSPLITWRAPPER", "BOUNDARYTRACEWRAPPER", "SATURATIONWRAPPER", "PHASEPROPSWRAPPER", "KIJREGRESS", "PARAMEST"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      diagnosis_on();
      std::freopen("child_stdout.txt", "w", stdout);
      const int32_t ierr = run_export(name);
      std::ofstream("child_ierr.txt") << ierr << "\n";
      _exit(0);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "the job waited for a reader of the pipe";
    int32_t ierr = 99;
    std::ifstream("child_ierr.txt") >> ierr;
    EXPECT_EQ(ierr, ENXIO);
    const std::string message =
        "The report \"p.fifo\" cannot be opened for writing: " + std::string(std::strerror(ENXIO)) +
        " (it is a named pipe that no program is reading); no report is written.";
    EXPECT_TRUE(contains(read_file("child_stdout.txt"), message)) << read_file("child_stdout.txt");
    EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), message));
  }
}

// What takes a report keeps taking it: a named pipe that a program reads and
// a device that discards what it gets.
TEST_F(JobReportFiles, ANamedPipeWithAReaderAndTheNullDeviceTakeTheReport) {
  ASSERT_EQ(::mkfifo("p.fifo", 0600), 0);
  const int reader = ::open("p.fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  write_text("j.job", saturation_job("p.fifo"));
  EXPECT_EQ(saturation("j.job"), 0);
  std::string report;
  char buf[4096];
  for (ssize_t got = 0; (got = ::read(reader, buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(got));
  ::close(reader);
  EXPECT_TRUE(contains(report, "Bubble Pressure(bar)")) << report;

  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  write_text("j.job", saturation_job("/dev/null"));
  EXPECT_EQ(saturation("j.job"), 0);
}

// A report whose folder does not exist keeps the status of the failed open
// (ENOENT, 2) and is named with the reason, on standard output and in the
// diagnosis file, as a report that cannot be written is.
TEST_F(JobReportFiles, AReportInAFolderThatDoesNotExistIsNamedWithTheReason) {
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  diagnosis_on();
  write_text("j.job", saturation_job("nosub/z.out"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(saturation("j.job"), ENOENT);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string message = "The report \"nosub/z.out\" cannot be opened for writing: " +
                              std::string(std::strerror(ENOENT)) +
                              " (a folder of its path does not exist); no report is written.";
  EXPECT_TRUE(contains(printed, message)) << printed;
  EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), message));
  EXPECT_FALSE(fs::exists("nosub"));
}

}  // namespace
}  // namespace valdrin::testing
