// The messages of a job file that cannot be read: a name found nowhere names
// the file and the places searched (standard output and the diagnosis file,
// beside the missing-file line of the job's kind); a record that cannot be
// read names the file, the line and the field, in the report and in the
// diagnosis file, and the line where the record began when that is earlier.
// A negative count and a row holding more numbers than it should are
// refused in the same way, before anything is computed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/list_input.hpp"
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

enum class Job { Flash, Saturation, Envelope, Properties, Kij, Paramest };

// Runs the job file "m.job" of the kind on a package loaded for it (an SRK
// binary, or of three components when asked; PC-SAFT n-hexane for the
// parameter estimation), with diagnosis output on when asked; returns ierr.
int32_t run(Job job, bool diagnosis = false, int components = 2) {
  const std::string file = "m.job";
  const int32_t len = static_cast<int32_t>(file.size());
  int32_t nc = components, ierr = 99;
  std::vector<std::string> names = {"propane", "n-butane"};
  if (components == 3) names.push_back("n-pentane");
  const bool loaded = job == Job::Paramest ? load_pcsaft({saft::test::HEXANE}) : load_srk(names);
  EXPECT_TRUE(loaded);
  const int32_t on = 1;
  if (diagnosis) ISPRINT_DIAGNOSISINFO(&on);
  switch (job) {
    case Job::Flash: ISOSPLITWRAPPER(file.data(), &nc, &ierr, len); break;
    case Job::Saturation: SATURATIONWRAPPER(file.data(), &nc, &ierr, len); break;
    case Job::Envelope: BOUNDARYTRACEWRAPPER(file.data(), &nc, &ierr, len); break;
    case Job::Properties: PHASEPROPSWRAPPER(file.data(), &nc, &ierr, len); break;
    case Job::Kij: KIJREGRESS(file.data(), &ierr, len); break;
    case Job::Paramest: PARAMEST(file.data(), &ierr, len); break;
  }
  return ierr;
}

// Job bodies (after the title and the report name, so line 3 is their first
// line) of every kind, with a row table that holds `rows` (each a line).
std::string flash_body(const std::string& count, const std::string& rows) {
  return "level\n0\nunit\n1\npoints\n" + count + "\n T P z1 z2\n" + rows;
}
std::string kij_body(const std::string& count, const std::string& rows) {
  return "fit\n0\nwhat\n1\nobjective\n0\nbubble\n0\ndiagram\n0\nunit\n1\nlayout\n1\npoints\n" + count +
         "\n T P x1 y1 type\n" + rows;
}
std::string paramest_body(const std::string& count, const std::string& rows) {
  return "fit\n0\nfix mask\nfor\nparameters\n0\nunit\n1\nsaturated points\n" + count +
         "\nflags\n1 1 0 0\n T P V\n" + rows + "isothermal points\n0\n";
}

class JobFileMessages : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  }
  // The last line of the report m.out (a failure when the report is empty).
  static std::string last_report_line() {
    const std::vector<std::string> lines = lines_of(read_file("m.out"));
    EXPECT_FALSE(lines.empty()) << "the report m.out is empty";
    return lines.empty() ? std::string() : lines.back();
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
    const std::string last = last_report_line();
    EXPECT_TRUE(contains(last, message)) << last;
    EXPECT_TRUE(contains(last, "this report is incomplete")) << last;
    EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), message));
  }
}

// A row that holds a number more than it should (three amounts for a
// two-component package) is refused at its line with the count it holds;
// nothing is computed. A remark after a row's values stays allowed.
TEST_F(JobFileMessages, ARowWithMoreNumbersThanItHoldsIsRefused) {
  struct Case {
    const char* label;
    Job job;
    std::string body;
    std::string where;
  };
  const Case cases[] = {
      {"flash", Job::Flash, flash_body("2", "300 10 0.4 0.3 0.3\n310 10 0.4 0.3 0.3\n"),
       "line 10, field 5: a row holds 4 values here; \"0.3\" after them is one too many."},
      {"saturation", Job::Saturation, "kind\n1\ndatasets\n1\nT\n300\npoints\n1\nheading\n0.5 0.5 0, 9.5\n",
       "line 12, field 4: a row holds 3 values here; \"9.5\" after them is one too many."},
      {"envelope", Job::Envelope, "max points\n500\nbeta\n1\ndatasets\n1\nheading\n0.5 0.5 2*0.1\n",
       "line 10, field 3: a row holds 2 values here; \"2*0.1\" after them is one too many."},
      {"properties", Job::Properties, "mode\n1\nunit\n1\npoints\n1\nheading\n300 10 0.5 0.5 1\n",
       "line 10, field 5: a row holds 4 values here; \"1\" after them is one too many."},
      {"kij regression", Job::Kij, kij_body("1", "300 10 0.3 0.9 1 1\n"),
       "line 20, field 6: a row holds 5 values here; \"1\" after them is one too many."},
      {"parameter estimation", Job::Paramest, paramest_body("1", "300 1.0 130 0.2\n"),
       "line 16, field 4: a row holds 3 values here; \"0.2\" after them is one too many."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text("m.job", "title\nm.out\n" + c.body);
    EXPECT_EQ(run(c.job), frame::IOSTAT_BAD_VALUE);
    const std::string report = read_file("m.out");
    const std::vector<std::string> lines = lines_of(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(contains(lines.back(), "The job file \"m.job\", " + c.where)) << lines.back();
    EXPECT_FALSE(contains(report, "Phase   numb")) << "a flash ran on a refused row";
  }
  // A number that is no finite double is a number too, not a remark: the
  // job ran with 0 where 1e400, nan, inf or a number of 400 digits followed
  // a row.
  const std::vector<std::string> not_finite = {"1e400", "nan", "-Inf", "infinity", std::string(400, '9'), "1d400"};
  for (const std::string& extra : not_finite) {
    SCOPED_TRACE(extra);
    write_text("m.job", "title\nm.out\n" + flash_body("1", "300 10 0.5 0.5 " + extra + "\n"));
    EXPECT_EQ(run(Job::Flash), frame::IOSTAT_BAD_VALUE);
    EXPECT_TRUE(contains(last_report_line(), "The job file \"m.job\", line 10, field 5: a row holds 4 values here; \"" +
                                                 extra + "\" after them is one too many."))
        << last_report_line();
  }
  // Text after the values is a remark, whatever follows it.
  write_text("m.job", "title\nm.out\n" + flash_body("1", "300 10 0.5 0.5   feed 2 of 3\n"));
  EXPECT_EQ(run(Job::Flash), 0);
  EXPECT_TRUE(contains(read_file("m.out"), "Phase   numb"));
}

// A job that stops before its report is open says why on standard output
// (and on the diagnosis file): every kind stopped in silence on an empty
// job file (-1), a report name left empty (5010) or longer than 256
// characters (ENAMETOOLONG).
TEST_F(JobFileMessages, AJobStoppedBeforeItsReportSaysWhy) {
  const std::string long_name(300, 'r');
  struct Case {
    const char* label;
    std::string text;
    int32_t status;
    std::string said;
  };
  const Case cases[] = {
      {"an empty job file", "", frame::IOSTAT_END,
       "The job file \"m.job\" is empty: a record or value is missing. The job file ends or cannot be read before its "
       "report name; no report is written."},
      {"a report name left empty", "title\n,\n", frame::IOSTAT_BAD_VALUE,
       "The job file \"m.job\", line 2, field 1: a value is needed here (it is left empty or follows a slash). The "
       "job file ends or cannot be read before its report name; no report is written."},
      {"a report name of 300 characters", "title\n'" + long_name + "'\n", ENAMETOOLONG,
       "The report name \"" + long_name + "\" of the job file \"m.job\" is longer than 256 characters; no report is "
       "written."},
  };
  for (const Case& c : cases) {
    for (const Job job : {Job::Flash, Job::Saturation, Job::Envelope, Job::Properties, Job::Kij, Job::Paramest}) {
      SCOPED_TRACE(std::string(c.label) + ", job kind " + std::to_string(static_cast<int>(job)));
      write_text("m.job", c.text);
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(run(job, true), c.status);
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(out, " " + c.said + "\n");
      EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), c.said));
      EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);  // m.job, the diagnosis file
    }
  }
}

// A negative count would leave the rows after it to be read as whatever
// comes next: it is refused at its line.
TEST_F(JobFileMessages, ANegativeCountIsRefusedAtItsLine) {
  struct Case {
    const char* label;
    Job job;
    std::string body;
    int line;
    int count;
  };
  const Case cases[] = {
      {"flash points", Job::Flash, flash_body("-5", "300 10 0.5 0.5\n"), 8, -5},
      {"saturation datasets", Job::Saturation, "kind\n1\ndatasets\n-1\n", 6, -1},
      {"points of a saturation dataset", Job::Saturation,
       "kind\n1\ndatasets\n2\nT\n300\npoints\n-5\nheading\n0.5 0.5 0\n0.4 0.6 0\nT\n310\npoints\n0\n", 10, -5},
      {"envelope datasets", Job::Envelope, "max points\n500\nbeta\n1\ndatasets\n-2\n", 8, -2},
      {"property states", Job::Properties, "mode\n1\nunit\n1\npoints\n-3\n", 8, -3},
      {"kij points", Job::Kij, kij_body("-1", ""), 18, -1},
      {"saturated points", Job::Paramest, paramest_body("-2", ""), 12, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text("m.job", "title\nm.out\n" + c.body);
    EXPECT_EQ(run(c.job), frame::IOSTAT_BAD_VALUE);
    const std::string last = last_report_line();
    const std::string where = "The job file \"m.job\", line " + std::to_string(c.line) + ", field 1: the count " +
                              std::to_string(c.count) + " is negative.";
    EXPECT_TRUE(contains(last, where)) << last;
  }
}

// A short row runs on into the next line: the failure it causes there is
// named together with the line where the row began.
TEST_F(JobFileMessages, AFailureInARecordThatRanOnNamesWhereItBegan) {
  struct Case {
    const char* label;
    std::string rows;  // from line 10
    int32_t status;
    std::string where;
  };
  const Case cases[] = {
      {"a short row before full ones", "300 10 0.5\n310 10 0.5 0.5\n320 10 0.5 0.5\n330 10 0.5 0.5\n",
       frame::IOSTAT_BAD_VALUE,
       "\", line 11, field 5 of the record that begins on line 10: a row holds 4 values here; \"10\" after them is "
       "one too many."},
      {"a short last row", "300 10 0.5 0.5\n310 10 0.5 0.5\n320 10 0.5 0.5\n330 10 0.5\n", frame::IOSTAT_END,
       "\" ends early, after its last line (line 13), in field 4 of the record that begins on line 13: a record or "
       "value is missing."},
      {"a bad value on a row's second line", "300 10\n 0.5 0.5x\n310 10 0.5 0.5\n320 10 0.5 0.5\n330 10 0.5 0.5\n",
       frame::IOSTAT_BAD_VALUE,
       "\", line 11, field 4 of the record that begins on line 10: \"0.5x\" cannot be read as a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text("m.job", "title\nm.out\n" + flash_body("4", c.rows));
    EXPECT_EQ(run(Job::Flash, true), c.status);
    const std::string last = last_report_line();
    EXPECT_TRUE(contains(last, "The job file \"m.job" + c.where)) << last;
    EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), "The job file \"m.job" + c.where));
  }
}

// A NUL byte is no part of a text file: the line that holds one is refused
// when the reading comes to it, a value line and a comment line alike, and
// nothing after it is read (read as a line end, it would cut the row short
// and take the next line's values as the rest of it).
TEST_F(JobFileMessages, ALineWithANulByteIsRefused) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::string body;
    std::string where;
  };
  const Case cases[] = {
      {"in a row", flash_body("1", "250 30\0 999 999\n0.5 0.5\n"s), "line 10, field 1: the line holds a NUL byte"},
      {"on the second line of a row", flash_body("1", "250 30\n 0.5\0 0.5\n"s),
       "line 11, field 3 of the record that begins on line 10: the line holds a NUL byte"},
      {"in a comment line", "level\n0\nunit\0 of P\n1\npoints\n1\n T P z1 z2\n250 30 0.5 0.5\n"s,
       "line 5: the line holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text("m.job", "title\nm.out\n" + c.body);
    EXPECT_EQ(run(Job::Flash, true), frame::IOSTAT_BAD_VALUE);
    const std::string report = read_file("m.out");
    const std::vector<std::string> lines = lines_of(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(contains(lines.back(), "The job file \"m.job\", " + c.where)) << lines.back();
    EXPECT_TRUE(contains(read_file("DebugInfo_glb.dat"), "The job file \"m.job\", " + c.where));
    EXPECT_FALSE(contains(report, "Phase   numb")) << "a flash ran on a refused row";
  }
}

// A row short of a value takes the rest from the next line, where the
// failure shows: the message also says that the row began short on its own
// line and which lines it took the rest from.
TEST_F(JobFileMessages, AShortRowIsToldAsShortOnTheLineItBegins) {
  struct Case {
    const char* label;
    std::string rows;  // from line 10
    std::string where;
  };
  const Case cases[] = {
      {"a value short", "300 10 0.5\n310 10 0.5 0.5\n320 10 0.5 0.5\n330 10 0.5 0.5\n",
       "line 11, field 5 of the record that begins on line 10: a row holds 4 values here; \"10\" after them is one "
       "too many. The row that begins on line 10 holds 3 values on that line, fewer than the 4 a row needs, and took "
       "the rest from line 11."},
      {"one value on the row's line", "300\n10\n0.5 0.5 0.5\n310 10 0.5 0.5\n320 10 0.5 0.5\n330 10 0.5 0.5\n",
       "line 12, field 5 of the record that begins on line 10: a row holds 4 values here; \"0.5\" after them is one "
       "too many. The row that begins on line 10 holds 1 value on that line, fewer than the 4 a row needs, and took "
       "the rest from lines 11 to 12."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text("m.job", "title\nm.out\n" + flash_body("4", c.rows));
    EXPECT_EQ(run(Job::Flash), frame::IOSTAT_BAD_VALUE);
    const std::string last = last_report_line();
    EXPECT_TRUE(contains(last, "The job file \"m.job\", " + c.where)) << last;
  }
  // A row written over two lines on purpose holds what it needs: no refusal.
  write_text("m.job", "title\nm.out\n" + flash_body("2", "300 10\n 0.5 0.5\n310 10 0.5 0.5\n"));
  EXPECT_EQ(run(Job::Flash), 0);
}

// A job file written for a package of another component count: the rows
// are refused with the length a row has for the package loaded and the
// package's component count.
TEST_F(JobFileMessages, ARowForAnotherComponentCountNamesTheRowLengthAndTheCount) {
  struct Case {
    const char* label;
    Job job;
    int components;  // of the package loaded
    std::string body;
    int32_t status;
    std::string where;  // the first part of the message
    std::string layout;
  };
  const Case cases[] = {
      {"one flash point for two components, three loaded", Job::Flash, 3, flash_body("1", "300 10 0.5 0.5\n"),
       frame::IOSTAT_END, "\" ends early, after its last line (line 10), in field 5 of the record that begins on line 10",
       "Each row of this table holds 5 values: T, P and one feed amount for each of the package's 3 components."},
      {"two flash points for two components, three loaded", Job::Flash, 3,
       flash_body("2", "300 10 0.5 0.5\n310 10 0.5 0.5\n"), frame::IOSTAT_BAD_VALUE,
       "\", line 11, field 6 of the record that begins on line 10",
       "took the rest from line 11. Each row of this table holds 5 values: T, P and one feed amount for each of the "
       "package's 3 components."},
      {"a flash point for three components, two loaded", Job::Flash, 2, flash_body("1", "300 10 0.4 0.3 0.3\n"),
       frame::IOSTAT_BAD_VALUE, "\", line 10, field 5",
       "Each row of this table holds 4 values: T, P and one feed amount for each of the package's 2 components."},
      {"an envelope", Job::Envelope, 3, "max points\n500\nbeta\n1\ndatasets\n1\nheading\n0.5 0.5\n",
       frame::IOSTAT_END, "\" ends early, after its last line (line 10)",
       "Each row of this table holds 3 values: one amount for each of the package's 3 components."},
      {"bubble pressures", Job::Saturation, 3, "kind\n1\ndatasets\n1\nT\n300\npoints\n1\nheading\n0.5 0.5 0\n",
       frame::IOSTAT_END, "\" ends early, after its last line (line 12)",
       "Each row of this table holds 4 values: one amount for each of the package's 3 components, then the measured "
       "pressure (bar)."},
      {"dew temperatures", Job::Saturation, 3, "kind\n4\ndatasets\n1\nP\n10\npoints\n1\nheading\n0.5 0.5 0\n",
       frame::IOSTAT_END, "\" ends early, after its last line (line 12)",
       "Each row of this table holds 4 values: one amount for each of the package's 3 components, then the measured "
       "temperature (K)."},
      {"properties at T, V", Job::Properties, 3, "mode\n0\nunit\n0\npoints\n1\nheading\n300 5000 0.5 0.5\n",
       frame::IOSTAT_END, "\" ends early, after its last line (line 10)",
       "Each row of this table holds 5 values: T, V and one amount for each of the package's 3 components."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text("m.job", "title\nm.out\n" + c.body);
    EXPECT_EQ(run(c.job, false, c.components), c.status);
    const std::string last = last_report_line();
    EXPECT_TRUE(contains(last, "The job file \"m.job" + c.where)) << last;
    EXPECT_TRUE(contains(last, c.layout)) << last;
  }
}

// A value record read where its comment line should be (a comment line left
// out above it) is told with the line skipped as its comment line, as a
// package file tells it; a failure in a table's row is not.
TEST_F(JobFileMessages, AMissingCommentLineShowsInTheLineReadAsOne) {
  struct Case {
    const char* label;
    Job job;
    std::string body;
    std::string where;
  };
  const Case cases[] = {
      {"flash without the comment line of the pressure unit", Job::Flash,
       "level\n0\n1\nnumber of points\n1\n T P z1 z2\n300 10 0.5 0.5\n",
       "line 6, field 1: \"number\" cannot be read as a whole number. It was read as the value record after the "
       "comment line 5."},
      {"saturation without the comment line of the kind", Job::Saturation,
       "1\ndatasets\n1\nT\n300\npoints\n1\nheading\n0.5 0.5 0\n",
       "line 4, field 1: \"datasets\" cannot be read as a whole number. It was read as the value record after the "
       "comment line 3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text("m.job", "title\nm.out\n" + c.body);
    EXPECT_EQ(run(c.job), frame::IOSTAT_BAD_VALUE);
    const std::string last = last_report_line();
    EXPECT_TRUE(contains(last, "The job file \"m.job\", " + c.where)) << last;
  }
  write_text("m.job", "title\nm.out\n" + flash_body("1", "300 10 0.5x 0.5\n"));
  EXPECT_EQ(run(Job::Flash), frame::IOSTAT_BAD_VALUE);
  const std::string last = last_report_line();
  EXPECT_TRUE(contains(last, "line 10, field 3: \"0.5x\" cannot be read as a number."));
  EXPECT_FALSE(contains(last, "It was read as")) << last;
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
