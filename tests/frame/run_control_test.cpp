// Directories, the diagnosis file and the job-file channels.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

using RunControl = LibraryTest;

// A leading blank, the 49-character banner and an empty line: what a freshly opened output file
// starts with.
const std::string kBannerBlock = " Valdrin - thermodynamic properties and equilibria\n\n";

TEST_F(RunControl, DirectoryTexts) {
  struct {
    std::string given, stored;
  } cases[] = {
      {"data", "data/"},
      {"data/", "data/"},
      {"/tmp/x   ", "/tmp/x/"},
      {"", ""},
      {"    ", ""},
      {std::string(255, 'a'), std::string(255, 'a') + "/"},
      {std::string(256, 'a'), std::string(256, 'a') + "/"},  // a long folder is taken whole, never cut
      {std::string(300, 'a') + "/", std::string(300, 'a') + "/"},
  };
  // Trailing blanks are dropped before the slash is added, and a slash already there is not
  // doubled: "/tmp/x   " becomes "/tmp/x/". Both directories follow the same rule.
  for (const auto& c : cases) {
    CHANGEWORKINGDIRECTORY(c.given.data(), static_cast<int32_t>(c.given.size()));
    EXPECT_EQ(working_directory, c.stored);
    CHANGEPACKAGEDIRECTORY(c.given.data(), static_cast<int32_t>(c.given.size()));
    EXPECT_EQ(package_directory, c.stored);
  }
}

TEST_F(RunControl, DiagnosisFileWhileOnAndNothingWhileOff) {
  const int32_t off = 0, on = 5, negative = -3;
  ISPRINT_DIAGNOSISINFO(&off);
  diagnose("not written");
  EXPECT_FALSE(std::filesystem::exists("DebugInfo_glb.dat"));

  ISPRINT_DIAGNOSISINFO(&on);
  // Any positive value is stored as 1, so 5 switches the file on just as 1 does; a negative value
  // is stored as 0.
  EXPECT_EQ(diagnosis_flag, 1);
  diagnose("first message");
  // The file is read while its channel is still open, so each message must have reached the disk
  // by the time diagnose returns.
  EXPECT_EQ(read_file("DebugInfo_glb.dat"), kBannerBlock + " first message\n");

  ISPRINT_DIAGNOSISINFO(&negative);  // off again, the file stays open
  EXPECT_EQ(diagnosis_flag, 0);
  diagnose("suppressed");
  EXPECT_TRUE(unit_is_open(UNIT_DIAGNOSIS));
  close_units();  // the flag is off, so channel 300 is not closed here
  EXPECT_TRUE(unit_is_open(UNIT_DIAGNOSIS));
  EXPECT_EQ(read_file("DebugInfo_glb.dat"), kBannerBlock + " first message\n");

  ISPRINT_DIAGNOSISINFO(&on);  // an existing file is overwritten
  EXPECT_EQ(read_file("DebugInfo_glb.dat"), kBannerBlock);
  // FINISHUP closes the channel and also clears the flag, which was still on.
  FINISHUP();
  EXPECT_FALSE(unit_is_open(UNIT_DIAGNOSIS));
  EXPECT_EQ(diagnosis_flag, 0);
}

// A diagnosis file name that is a named pipe: without a reader, switching the
// file on returns at once and leaves it closed (it runs in a child process
// that an alarm ends, so a wait fails the test instead of holding it); with a
// reader, the pipe takes the diagnosis as a file does.
TEST_F(RunControl, ADiagnosisPipeWithoutAReaderDoesNotHoldTheCaller) {
  ASSERT_EQ(::mkfifo("DebugInfo_glb.dat", 0600), 0);
  // Empties the stdio buffers before the fork, so that the child does not inherit a copy of
  // pending output and print it again.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // If opening the pipe blocks, the alarm signal kills the child. WIFEXITED is then false in the
    // parent, which reports the wait.
    alarm(20);
    const int32_t on = 1;
    ISPRINT_DIAGNOSISINFO(&on);
    // _exit leaves without running the test program's own clean-up in the child. Status 3 means
    // that the channel was open although nobody read the pipe.
    _exit(unit_is_open(UNIT_DIAGNOSIS) ? 3 : 0);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "switching the diagnosis file on waited for a reader of the pipe";
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);

  // With O_NONBLOCK a reader can open the pipe before any writer exists; without it this open
  // would wait for one.
  const int reader = ::open("DebugInfo_glb.dat", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  diagnose("through the pipe");
  // The read below does not wait, so the text has to be in the pipe before it.
  std::fflush(unit_file(UNIT_DIAGNOSIS));
  std::string got(4096, '\0');
  const ssize_t n = ::read(reader, got.data(), got.size());
  FINISHUP();  // closes the pipe's writing end before its reader goes
  ::close(reader);
  // Checked only after both ends are closed, because a fatal assertion returns from the test at
  // once.
  ASSERT_GT(n, 0);
  got.resize(static_cast<size_t>(n));
  EXPECT_EQ(got, kBannerBlock + " through the pipe\n");
}

TEST_F(RunControl, DiagnosisFileGoesToTheWorkingDirectory) {
  std::filesystem::create_directories("out");
  CHANGEWORKINGDIRECTORY("out", 3);
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  EXPECT_EQ(diagnosis_path, "out/DebugInfo_glb.dat");
  EXPECT_EQ(read_file("out/DebugInfo_glb.dat"), kBannerBlock);
}

// A folder text longer than 256 characters still names that folder: the
// diagnosis file and the package file are looked for in it, not in its
// parent under a cut name.
TEST_F(RunControl, LongFolderNamesAreTakenWhole) {
  // 200 + 1 + 100 = 301 characters. It is split in two because common file systems limit a single
  // name to 255.
  const std::string folder = std::string(200, 'w') + "/" + std::string(100, 'x');
  ASSERT_GT(folder.size(), 256u);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(fixture_path("ppkg_pcsaft_two.dat"), folder + "/two.dat");
  CHANGEWORKINGDIRECTORY(folder.data(), static_cast<int32_t>(folder.size()));
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  EXPECT_EQ(diagnosis_path, folder + "/DebugInfo_glb.dat");
  EXPECT_EQ(read_file(folder + "/DebugInfo_glb.dat"), kBannerBlock);
  // The parent must hold just the inner folder; a name cut at 256 characters would have left a
  // second entry next to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::string(200, 'w')), {}), 1)
      << "nothing lands beside the folder";

  // Clears the working directory, so that the package file can be found only through the package
  // directory set next.
  CHANGEWORKINGDIRECTORY("", 0);
  CHANGEPACKAGEDIRECTORY(folder.data(), static_cast<int32_t>(folder.size()));
  int32_t nc = 0, ierr = -99;
  // The length of the file name, 7 for "two.dat", comes last. nc and ierr start from values that a
  // successful set-up must replace.
  SETUPPPKG_FROMFILE("two.dat", &nc, &ierr, 7);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nc, 2);
}

TEST_F(RunControl, PlotSwitch) {
  // The switch is limited to the range 0 to 2: 7 is stored as 2 and -1 as 0.
  const std::pair<int32_t, int32_t> cases[] = {{7, 2}, {2, 2}, {1, 1}, {0, 0}, {-1, 0}};
  for (auto [given, stored] : cases) {
    ISPLOT_USINGGNUPLOT(&given);
    EXPECT_EQ(plot_flag, stored);
  }
}

TEST_F(RunControl, JobInputFoundOnlyInTheWorkingDirectorySendsTheReportThere) {
  std::filesystem::create_directories("work");
  std::ofstream("work/flash.job") << "job\n";
  CHANGEWORKINGDIRECTORY("work", 4);
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  int32_t unit = 0, status = 99;
  // The trailing blanks of the name are dropped before the directory is joined to it.
  open_job_input(JOB_ISOSPLIT, "flash.job   ", unit, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(unit, 103);
  EXPECT_EQ(job_path, "work/flash.job");
  // The flag is kept per job kind. open_job_output uses it to place the report beside its input,
  // so the input has to be opened first.
  EXPECT_EQ(job_input_from_workdir[JOB_ISOSPLIT], -1);

  std::string report = "flash.out";
  // The report name is changed in place: "flash.out" goes in and "work/flash.out" comes back.
  open_job_output(JOB_ISOSPLIT, report, unit, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(unit, 203);
  EXPECT_EQ(report, "work/flash.out");
  // Closing the channel writes out what is still buffered, before the file is read back.
  close_unit(203);
  EXPECT_EQ(read_file("work/flash.out"),
            kBannerBlock + fixed_width(REPORT_HINT, 90) + "\n\n\n");
}

TEST_F(RunControl, MissingJobInput) {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  int32_t unit = -7, status = 0;
  ::testing::internal::CaptureStdout();
  open_job_input(JOB_SATURATION, "absent.job", unit, status);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, -1);
  // A failed open leaves the caller's unit number as it was.
  EXPECT_EQ(unit, -7);
  // The line of the job's kind in its block, then the line naming the file and where it was looked for.
  const std::string message = " The input/setup file for Saturation calculation does not exist ";
  const std::string where = " The job file \"absent.job\" was not found.";
  // The message is right-justified in 70 columns between empty lines, hence the padding by the
  // difference in length.
  const std::string block = kBannerBlock + "\n" + std::string(70 - message.size(), ' ') + message + "\n\n";
  const std::string diagnosis = read_file("DebugInfo_glb.dat");
  // Only the beginning is compared, so further detail may follow the file name.
  EXPECT_EQ(diagnosis.substr(0, block.size() + where.size()), block + where);
  // rfind with position 0 is a test for a prefix: the console output starts directly with the line
  // naming the file.
  EXPECT_EQ(out.rfind(where, 0), 0u) << out;
}

TEST_F(RunControl, ReopeningAJobInputClosesTheOpenChannelAndUsesTheShorterName) {
  std::ofstream("long_name.job") << "a\n";
  std::ofstream("s.job") << "b\n";
  int32_t unit = 0, status = 0;
  open_job_input(JOB_ENVELOPE, "long_name.job", unit, status);
  ASSERT_EQ(status, 0);
  // There is no close in between: the second open has to release channel 105 itself. The shorter
  // name also shows that no tail of "long_name.job" stays in job_path.
  open_job_input(JOB_ENVELOPE, "s.job", unit, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(job_path, "s.job");
  char line[8] = {};
  // Reading "b" proves that the channel now belongs to the second file and stands at its start.
  ASSERT_NE(std::fgets(line, sizeof line, unit_file(105)), nullptr);
  EXPECT_STREQ(line, "b\n");
  close_units();
  EXPECT_FALSE(unit_is_open(105));
}

TEST(TextLayouts, FixedWidthAndListDirected) {
  // Short text is right-justified; text that is too long keeps its first characters.
  EXPECT_EQ(fixed_width("abc", 6), "   abc");
  EXPECT_EQ(fixed_width("abcdef", 3), "abc");
  EXPECT_EQ(list_directed("text"), " text");
  // Integers are right-justified in 12 columns, the sign included.
  EXPECT_EQ(list_directed_int(5010), "        5010");
  EXPECT_EQ(list_directed_int(-1), "          -1");
  EXPECT_EQ(BANNER.size(), 49u);
}

}  // namespace
}  // namespace valdrin::testing

namespace valdrin::testing {
namespace {

TEST(TextLayouts, FortranEditDescriptors) {
  using frame::format_exp;
  using frame::format_fixed;
  using frame::format_int;
  EXPECT_EQ(format_int(42, 10), "        42");
  // A number that does not fit fills its field with asterisks instead of being cut: -123456 needs
  // 7 characters and has 5.
  EXPECT_EQ(format_int(-123456, 5), "*****");
  EXPECT_EQ(format_fixed(0.5, 16, 8), "      0.50000000");
  EXPECT_EQ(format_fixed(-2.25, 10, 3), "    -2.250");
  EXPECT_EQ(format_fixed(300.0, 10, 3), "   300.000");
  // The zero before the decimal point is given up when the width requires it: "0.500" needs 5
  // characters, ".500" fits in 4.
  EXPECT_EQ(format_fixed(0.5, 4, 3), ".500");
  EXPECT_EQ(format_fixed(1.0e9, 10, 3), "**********");
  EXPECT_EQ(format_fixed(std::nan(""), 10, 3), "       NaN");
  // The mantissa lies between 0.1 and 1, so 12.345 is written as 0.12345 times 10 to the power 2.
  EXPECT_EQ(format_exp(12.345, 16, 8), "  0.12345000E+02");
  EXPECT_EQ(format_exp(-0.000123, 16, 8), " -0.12300000E-03");
  EXPECT_EQ(format_exp(0.0, 16, 8), "  0.00000000E+00");
  // Rounding to 8 digits carries the mantissa up to 1, so it is shifted back to 0.1 and the
  // exponent rises from 1 to 2.
  EXPECT_EQ(format_exp(9.999999999, 16, 8), "  0.10000000E+02");
  // An exponent of three digits displaces the letter E, which keeps the field at 16 characters.
  // Code that reads such numbers back must accept this form.
  EXPECT_EQ(format_exp(1e-150, 16, 8), "  0.10000000-149");
}

}  // namespace
}  // namespace valdrin::testing
