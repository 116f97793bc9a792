// What every job shares: finding and opening its files, the report head,
// malformed job files, names that are refused, and the release of the package.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "api/valdrin.h"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHead = " Valdrin - thermodynamic properties and equilibria\n\n";

int32_t saturation(const std::string& job, int32_t nc = 2) {
  int32_t ierr = 99;
  SATURATIONWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

// A small saturation job whose report name and body can be chosen.
std::string saturation_job(const std::string& report, const std::string& body =
                                                           "kind\n1\ndatasets\n1\nT\n300\npoints\n1\nheading\n"
                                                           "0.5 0.5 0\n") {
  return "title line with numbers 1 2 3\n" + report + "\n" + body;
}

class JobFrame : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  }
};

TEST_F(JobFrame, MissingJobFileReleasesThePackageAndWritesNoReport) {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  const std::string name = "absent.job";
  EXPECT_EQ(saturation(name), -1);
  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_EQ(frame::n_components, 0);
  EXPECT_EQ(frame::diagnosis_flag, 0);
  EXPECT_NE(read_file("DebugInfo_glb.dat").find(" The input/setup file for Saturation calculation does not exist "),
            std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // the diagnosis file only
}

TEST_F(JobFrame, TheJobFileNameIsAFileNameOnly) {
  // Names that a shell would run: nothing runs and nothing is created.
  for (const std::string name : {"x; touch pwned", "$(touch pwned).job", "`touch pwned`", "a | touch pwned"}) {
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
    EXPECT_EQ(saturation(name), -1) << name;
    EXPECT_FALSE(fs::exists("pwned")) << name;
  }
  // A file whose name holds such characters is found and read as it is.
  const std::string odd = "odd; $(name) `x`.job";
  write_text(odd, saturation_job("odd.out"));
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  EXPECT_EQ(saturation(odd), 0);
  EXPECT_TRUE(fs::exists("odd.out"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(JobFrame, ReportHeadAndAnExistingReportIsReplaced) {
  write_text("r.out", "old content that must go\n");
  write_text("j.job", saturation_job("r.out"));
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  EXPECT_EQ(saturation("j.job   "), 0);  // trailing blanks are not part of the name
  const std::string report = read_file("r.out");
  EXPECT_EQ(report.rfind(kHead + frame::fixed_width(
                                     " Check file DebugInfo_glb.dat (the same folder of the working file) if the program "
                                     "fails ",
                                     90) +
                             "\n\n\n",
                         0),
            0u);
  EXPECT_EQ(report.find("old content"), std::string::npos);
}

TEST_F(JobFrame, UnquotedReportNameEndsAtTheBlankAndQuotedNamesKeepIt) {
  write_text("j.job", saturation_job("first part.out"));
  EXPECT_EQ(saturation("j.job"), 0);
  EXPECT_TRUE(fs::exists("first"));
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  write_text("k.job", saturation_job("'with blank.out'"));
  EXPECT_EQ(saturation("k.job"), 0);
  EXPECT_TRUE(fs::exists("with blank.out"));
}

TEST_F(JobFrame, JobFoundInTheWorkingDirectorySendsItsReportThere) {
  fs::create_directories("work");
  write_text("work/w.job", saturation_job("w.out"));
  CHANGEWORKINGDIRECTORY("work", 4);
  EXPECT_EQ(saturation("w.job"), 0);
  EXPECT_TRUE(fs::exists("work/w.out"));
  EXPECT_FALSE(fs::exists("w.out"));
}

TEST_F(JobFrame, ReportNamesLongerThanTheBufferAreRefusedNotCut) {
  const std::string long_name(257, 'r');
  write_text("j.job", saturation_job("'" + long_name + "'"));
  EXPECT_EQ(saturation("j.job"), ENAMETOOLONG);
  EXPECT_EQ(ISSETUPOK(), 0);
  std::error_code ec;
  EXPECT_FALSE(fs::exists(long_name.substr(0, 255), ec));

  // A name that fits, but not with the working directory in front of it.
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  const std::string dir(40, 'd');
  fs::create_directories(dir);
  const std::string name(230, 'n');
  write_text(dir + "/j.job", saturation_job(name));
  CHANGEWORKINGDIRECTORY(dir.data(), static_cast<int32_t>(dir.size()));
  EXPECT_EQ(saturation("j.job"), ENAMETOOLONG);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // the job file only
  EXPECT_EQ(ISSETUPOK(), 0);
}

TEST_F(JobFrame, MalformedJobFilesStopWithAStatusAndAnIncompleteReport) {
  struct Case {
    const char* name;
    std::string body;
    int32_t status;
  };
  const Case cases[] = {
      {"EndsInsideARow", "kind\n1\ndatasets\n1\nT\n300\npoints\n2\nheading\n0.5 0.5 0\n0.4\n", -1},
      {"EndsBeforeACount", "kind\n1\ndatasets\n", -1},
      {"TextWhereACountBelongs", "kind\n1\ndatasets\ntwo\n", 5010},
      {"NullWhereAValueIsNeeded", "kind\n,\ndatasets\n1\n", 5010},
      {"SlashBeforeTheValue", "kind\n1\ndatasets\n1\nT\n/\n", 5010},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
    write_text("m.job", saturation_job("m.out", c.body));
    EXPECT_EQ(saturation("m.job"), c.status) << c.name;
    EXPECT_EQ(ISSETUPOK(), 0) << c.name;
    const std::vector<std::string> lines = lines_of(read_file("m.out"));
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_NE(lines.back().find("this report is incomplete"), std::string::npos) << c.name << ": " << lines.back();
  }
  // A file without a report name writes no report at all.
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  write_text("n.job", "title only\n");
  EXPECT_EQ(saturation("n.job"), -1);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);  // m.job, m.out, n.job
}

TEST_F(JobFrame, ACompositionLengthOtherThanThePackagesIsRefused) {
  write_text("j.job", saturation_job("r.out"));
  EXPECT_EQ(saturation("j.job", 3), -2);
  EXPECT_NE(read_file("r.out").find("the nc passed is 3, the package has 2 components"), std::string::npos);
  EXPECT_EQ(ISSETUPOK(), 0);
  // Nor does a job run on a package that is not set up.
  write_text("k.job", saturation_job("s.out"));
  EXPECT_EQ(saturation("k.job"), -2);
  EXPECT_NE(read_file("s.out").find("the package is not set up"), std::string::npos);
}

}  // namespace
}  // namespace valdrin::testing
