// The messages of a job file that cannot be read: a name found nowhere names
// the file and the places searched (standard output and the diagnosis file,
// beside the missing-file line of the job's kind); a record that cannot be
// read names the file, the line and the field, in the report and in the
// diagnosis file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

namespace fs = std::filesystem;

int32_t saturation(const std::string& job, std::string* out = nullptr) {
  int32_t nc = 2, ierr = 99;
  ::testing::internal::CaptureStdout();
  SATURATIONWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  if (out) *out = printed;
  return ierr;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class JobFileMessages : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  }
  static void diagnosis_on() {
    const int32_t on = 1;
    ISPRINT_DIAGNOSISINFO(&on);
  }
};

TEST_F(JobFileMessages, MisspelledNameNamesTheFileAndTheFoldersSearched) {
  const std::string here = fs::current_path().string();
  fs::create_directories("work");
  struct Case {
    const char* label;
    std::string work;
    std::string folder_part;
  };
  const Case cases[] = {
      {"no working folder", "", "; no working folder is set (CHANGEWORKINGDIRECTORY)."},
      {"a working folder", "work", "; as \"work/satt.job\" in the working folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
    CHANGEWORKINGDIRECTORY(c.work.data(), static_cast<int32_t>(c.work.size()));
    diagnosis_on();
    const std::string diagnosis_file = frame::diagnosis_path;
    std::string out;
    EXPECT_EQ(saturation("satt.job", &out), -1);
    const std::string message = "The job file \"satt.job\" was not found. Looked for \"satt.job\" in the current folder \"" +
                                here + "\"" + c.folder_part;
    EXPECT_TRUE(contains(out, message)) << out;
    const std::string diagnosis = read_file(diagnosis_file);
    EXPECT_TRUE(contains(diagnosis, message)) << diagnosis;
    EXPECT_TRUE(contains(diagnosis, " The input/setup file for Saturation calculation does not exist "));
  }
}

// Lines: 1 title, 2 report name, then comment and value lines in turn.
TEST_F(JobFileMessages, ReadErrorsNameTheFileLineAndField) {
  struct Case {
    const char* label;
    std::string body;
    int32_t status;
    std::string where;
  };
  const Case cases[] = {
      {"text where a count belongs", "kind\n1\ndatasets\ntwo\n", 5010,
       "\", line 6, field 1: \"two\" cannot be read as a whole number."},
      {"a bad number inside a row", "kind\n1\ndatasets\n1\nT\n300\npoints\n1\nheading\n0.5 0.5x 0\n", 5010,
       "\", line 12, field 2: \"0.5x\" cannot be read as a number."},
      {"a value left empty", "kind\n,\ndatasets\n1\n", 5010,
       "\", line 4, field 1: a value is needed here (it is left empty or follows a slash)."},
      {"a file that ends early", "kind\n1\ndatasets\n", -1, "\" ends early, after its last line (line 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
    diagnosis_on();
    write_text("m.job", "title\nm.out\n" + c.body);
    EXPECT_EQ(saturation("m.job"), c.status);
    const std::string message = "The job file \"m.job" + c.where;
    const std::vector<std::string> lines = lines_of(read_file("m.out"));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(contains(lines.back(), message)) << lines.back();
    EXPECT_TRUE(contains(lines.back(), "this report is incomplete")) << lines.back();
    EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), message));
  }
}

// A job file found in the working folder is named by the path it was read from.
TEST_F(JobFileMessages, AJobFileFromTheWorkingFolderIsNamedByItsPath) {
  fs::create_directories("work");
  write_text("work/w.job", "title\nw.out\nkind\n1\ndatasets\ntwo\n");
  CHANGEWORKINGDIRECTORY("work", 4);
  EXPECT_EQ(saturation("w.job"), 5010);
  const std::vector<std::string> lines = lines_of(read_file("work/w.out"));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(contains(lines.back(), "The job file \"work/w.job\", line 6, field 1:")) << lines.back();
}

}  // namespace
}  // namespace valdrin::testing
