// The messages of a package file that cannot be read: a name found nowhere
// names the file and every place searched; a value that cannot be taken
// names the file, the line and the field, beside the status and the
// standard-output line the reader has always written (so does a value with
// which the model cannot be set up); both reach standard output and the
// diagnosis file, SETUPDIAGNOSIS gives them whether or not that file is on,
// and the library is usable afterwards. Critical data that
// is not positive refuses the SAFT models' set-up as well, through a file
// and through the parameter codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/list_input.hpp"
#include "frame/package_file.hpp"
#include "api/valdrin.h"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

namespace fs = std::filesystem;
using frame::IOSTAT_BAD_VALUE;
using frame::IOSTAT_END;

struct Load {
  int32_t nc = -99, ierr = -99;
  std::string out;  // standard output of the call
};

Load load(const std::string& file) {
  Load r;
  ::testing::internal::CaptureStdout();
  SETUPPPKG_FROMFILE(file.data(), &r.nc, &r.ierr, static_cast<int32_t>(file.size()));
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

void diagnosis_on() {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What SETUPDIAGNOSIS holds, trailing blanks removed.
std::string setup_diagnosis() {
  std::vector<char> text(4000, '\x01');
  SETUPDIAGNOSIS(text.data(), static_cast<int32_t>(text.size()));
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end));
}

// The first n lines of a file's text.
std::string first_lines(const std::string& text, int n) {
  size_t end = 0;
  for (int k = 0; k < n; ++k) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

class PackageFileMessages : public LibraryTest {};

TEST_F(PackageFileMessages, MisspelledNameNamesTheFileAndEveryFolderSearched) {
  const std::string here = fs::current_path().string();
  fs::create_directories("work");
  fs::create_directories("pkgs");
  std::ofstream("pkgs/water.dat") << "a package file the misspelled name does not reach\n";
  struct Case {
    const char* label;
    std::string work, pkgs;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"no folders set",
       "",
       "",
       {"The package file \"watr.dat\" was not found.", "Looked for \"watr.dat\" in the current folder \"" + here + "\"",
        "no working folder is set (CHANGEWORKINGDIRECTORY)", "no package folder is set (CHANGEPACKAGEDIRECTORY)"}},
      {"both folders set",
       "work",
       "pkgs",
       {"The package file \"watr.dat\" was not found.", "in the current folder \"" + here + "\"",
        "as \"work/watr.dat\" in the working folder", "as \"pkgs/watr.dat\" in the package folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CHANGEWORKINGDIRECTORY(c.work.data(), static_cast<int32_t>(c.work.size()));
    CHANGEPACKAGEDIRECTORY(c.pkgs.data(), static_cast<int32_t>(c.pkgs.size()));
    diagnosis_on();
    const Load r = load("watr.dat");
    EXPECT_EQ(r.ierr, -1);
    EXPECT_EQ(r.nc, -99);
    const std::string diagnosis = read_file(frame::diagnosis_path);
    EXPECT_TRUE(contains(diagnosis, "The propery (parameters) package setup file does not exist."));
    // The caller who asks why is told the same.
    const std::string why = setup_diagnosis();
    for (const std::string& part : c.parts) {
      EXPECT_TRUE(contains(r.out, part)) << part << "\nin: " << r.out;
      EXPECT_TRUE(contains(diagnosis, part)) << part;
      EXPECT_TRUE(contains(why, part)) << part << "\nin: " << why;
    }
  }
}

// The text of a file without its line n (1-based).
std::string without_line(const std::string& text, int n) {
  size_t begin = 0;
  for (int k = 1; k < n; ++k) begin = text.find('\n', begin) + 1;
  return text.substr(0, begin) + text.substr(text.find('\n', begin) + 1);
}

// Each failure names the file, the line and the field that stopped the read,
// the line where a record over several lines began, and which record of its
// run was read and where the run began.
TEST_F(PackageFileMessages, ReadErrorsNameTheFileLineAndField) {
  using namespace std::string_literals;
  const std::string cpa_head =
      "title\n3\nmodel\n0, 1\nidentities\n(comment)\n1921 water \"7732-18-5\"\n1101 methanol 67-56-1\n"
      "905 CO2 124-38-9\nh1\nh2\nh3\nh4\n";
  struct Case {
    const char* label;
    std::string file;  // a fixture, or the name of the text written below
    std::string text;  // empty: the fixture
    int status;
    std::string where;
  };
  // Two species whose pure-component records follow, from line 13 on, and
  // the rest of a file.
  auto two_species = [](int model, const std::string& records) {
    return "title\n2\nmodel\n0 " + std::to_string(model) +
           "\nidentities\n(comment)\n1 methane 74-82-8\n3 propane 74-98-6\nh1\nh2\nh3\nh4\n" + records +
           "e1\ne2\ne3\ne4\n0 0 0 1 2 3 4 5 107\n0 0 0 1 2 3 4 5 107\nkij\n0\nHV\n0\ncross\n0\n";
  };
  const std::string propane_cubic = "44.097 369.83 42.48 0.152 0 0 0 0 0 none 0 0 0 0 0\n";
  const Case cases[] = {
      {"text in a number field", fixture_path("ppkg_bad_value.dat"), "", IOSTAT_BAD_VALUE,
       "\", line 15, field 2: \"hot\" cannot be read as a number."},
      {"a species index outside the package", fixture_path("ppkg_bad_index.dat"), "", frame::PKG_BAD_INDEX,
       "\", line 28, field 2: species index 4 is not between 1 and 3."},
      {"a file that ends early", fixture_path("ppkg_truncated.dat"), "", IOSTAT_END,
       "\" ends early, after its last line (line 16)"},
      {"a file cut off after its first identity line", "cut.dat",
       first_lines(read_file(fixture_path("ppkg_cpa_three.dat")), 7), IOSTAT_END,
       "\", line 2, field 1: the count read here calls for more records than the rest of the file holds."},
      {"text where the species count belongs", "count.dat", "title\nthree\n", IOSTAT_BAD_VALUE,
       "\", line 2, field 1: \"three\" cannot be read as a whole number."},
      {"a species count of zero", "zero.dat", "title\n0\nmodel\n0 1\n", IOSTAT_BAD_VALUE,
       "\", line 2, field 1: the species count 0 is not positive."},
      {"a bad value on the second line of a record", "split.dat",
       cpa_head + "18.015 647.29 220.64 0.3443 0.014515 1017.3 0.67359\n 2003.25 69.2 4C 0 0 1.5x-3 0 0\n",
       IOSTAT_BAD_VALUE,
       "\", line 15, field 13 of the record that begins on line 14: \"1.5x-3\" cannot be read as a number. It was "
       "read as pure-component record 1 of 3; the pure-component records begin on line 14, after the comment lines 10 "
       "to 13."},
      {"a comment line left out", "comment.dat", without_line(read_file(fixture_path("ppkg_cpa_three.dat")), 5),
       IOSTAT_BAD_VALUE,
       "\", line 9, field 1: \"pure-component\" cannot be read as a whole number. It was read as identity record 3 "
       "of 3; the identity records begin on line 7, after the comment lines 5 and 6."},
      {"a Fortran exponent that is not a number", "exponent.dat",
       cpa_head + "18.015 647.29 220.64 0.3443 0.014515 1017.3 0.67359 2003.25 69.2 4C 0 0 1.0q3 0 0\n",
       IOSTAT_BAD_VALUE, "\", line 14, field 13: \"1.0q3\" cannot be read as a number."},
      // Values that read but with which the model cannot be set up.
      {"a negative critical temperature", "tc.dat",
       two_species(2, "16.043 -90.56 45.99 0.011 0 0 0 0 0 none 0 0 0 0 0\n" + propane_cubic), IOSTAT_BAD_VALUE,
       "\", line 13, field 2: species 1 (methane): the critical temperature -90.56 K is not positive"},
      {"a critical pressure of zero where b0 is derived from it", "pc.dat",
       two_species(2, "16.043 190.56 45.99 0.011 0 0 0 0 0 none 0 0 0 0 0\n"
                      "44.097 369.83 0 0.152 0 0 0 0 0 none 0 0 0 0 0\n"),
       IOSTAT_BAD_VALUE, "\", line 14, field 3: species 2 (propane): the critical pressure 0 bar is not positive"},
      {"a critical pressure of zero on the second line of a CPA record", "pc_cpa.dat",
       two_species(1, "16.043 190.56\n 0 0.011 0 0 0 0 0 none 0 0 0 0 0\n" + propane_cubic), IOSTAT_BAD_VALUE,
       "\", line 14, field 3: species 1 (methane): the critical pressure 0 bar is not positive"},
      // A NUL byte is no part of a text file: its line is refused.
      {"a NUL byte in a record", "nul.dat",
       two_species(2, "16.043 190.56 45.99\0 0.011 0 0 0 0 0 none 0 0 0 0 0\n"s + propane_cubic),
       IOSTAT_BAD_VALUE,
       "\", line 13, field 1: the line holds a NUL byte (character code 0), which has no place in a text file"},
      {"a NUL byte in the title", "nul_title.dat", "ti\0tle\n1\n"s, IOSTAT_BAD_VALUE,
       "\", line 1: the line holds a NUL byte"},
      {"a PC-SAFT segment number of zero", "m.dat",
       two_species(400, "16.043 190.56 45.99 0.011 1.0 3.7039 150.03 0 0 none 0 0 0\n"
                        "44.097 369.83 42.48 0.152 0 3.6184 208.11 0 0 none 0 0 0\n"),
       IOSTAT_BAD_VALUE, "\", line 14, field 5: species 2 (propane): the segment number 0 is not positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.text.empty()) std::ofstream(c.file) << c.text;
    diagnosis_on();
    const Load r = load(c.file);
    EXPECT_EQ(r.ierr, c.status);
    const std::string message = "The package file \"" + c.file + c.where;
    EXPECT_TRUE(contains(r.out, message)) << r.out;
    EXPECT_TRUE(contains(read_file(frame::diagnosis_path), message));
    // SETUPDIAGNOSIS gives the reason, whether or not the diagnosis file is on.
    EXPECT_TRUE(contains(setup_diagnosis(), message)) << setup_diagnosis();
    const int32_t off = 0;
    ISPRINT_DIAGNOSISINFO(&off);
    EXPECT_TRUE(contains(load(c.file).out, message));
    EXPECT_TRUE(contains(setup_diagnosis(), message)) << setup_diagnosis();
    // The line the reader has always written for a bad value stays, first.
    if (c.status > 0) {
      const std::string first = " some error occured in read_total: iostat=" +
                                std::string(c.status == IOSTAT_BAD_VALUE ? "        5010" : "        5100") + "\n";
      EXPECT_EQ(r.out.rfind(first, 0), 0u) << r.out;
    }
    EXPECT_EQ(ISSETUPOK(), 0);
    // Nothing to calculate on.
    const int n = r.nc > 0 ? r.nc : 1;
    EXPECT_EQ(call_fugacity(n, 1, 300.0, 30.0, std::vector<double>(static_cast<size_t>(n), 1.0)).retroot, 0);
    // The library reads a good file afterwards.
    const Load good = load(fixture_path("ppkg_cpa_three.dat"));
    EXPECT_EQ(good.ierr, 0);
    EXPECT_EQ(good.nc, 3);
    EXPECT_TRUE(good.out.empty()) << good.out;
    EXPECT_EQ(setup_diagnosis(), "");
  }
}

// The critical temperature and pressure are needed under every model (the
// start estimates of bubble and dew points, envelopes and diagrams use
// them): under PC-SAFT and ePC-SAFT a value of 0, below 0 or not a number
// refuses the set-up as under the cubic models, through a package file
// (5010, naming the line and field of the value) and through SETPARAMETER
// and PREPARE_PACKAGE (not set up; calculations refuse). Afterwards the
// package answers again, with the bits it gave before the refusal.
TEST_F(PackageFileMessages, SaftCriticalDataThatIsNotPositiveRefusesTheSetUpThroughEitherRoute) {
  struct Field {
    const char* what;
    int code, column;
    const char* unit;
  };
  const Field fields[] = {{"critical temperature", 16, 2, " K"}, {"critical pressure", 17, 3, " bar"}};
  struct Value {
    double v;
    const char* text;
  };
  const Value values[] = {{0.0, "0"}, {-42.5, "-42.5"}, {std::nan(""), "nan"}};
  // Methane and propane, PC-SAFT layout; propane's record on line 14.
  const std::vector<std::string> propane_record = {"44.097", "369.83", "42.48", "0.152", "2.0020", "3.6184",
                                                   "208.11", "0",      "0",     "none",  "0",      "0",
                                                   "0"};
  auto package_text = [&](int model, const std::vector<std::string>& propane) {
    std::string record;
    for (const std::string& v : propane) record += v + " ";
    return "title\n2\nmodel\n0 " + std::to_string(model) +
           "\nidentities\n(comment)\n1 methane 74-82-8\n3 propane 74-98-6\nh1\nh2\nh3\nh4\n"
           "16.043 190.56 45.99 0.011 1.0000 3.7039 150.03 0 0 none 0 0 0\n" +
           record + "\ne1\ne2\ne3\ne4\n0 0 0 1 2 3 4 5 107\n0 0 0 1 2 3 4 5 107\nkij\n0\nHV\n0\ncross\n0\n";
  };
  const std::vector<double> z = {0.7, 0.3};
  struct Bubble {
    int32_t ierr = -99;
    double P = 0.0;
  };
  auto bubble = [&] {
    Bubble b;
    const int32_t nc = 2;
    const double T = 250.0;
    std::vector<double> lnK(2);
    BUBBLEPOINTPRESSURE(&nc, &T, &b.P, z.data(), &b.ierr, lnK.data());
    return b;
  };
  for (const int model : {400, 600}) {
    // The package through the parameter codes, and its bubble point.
    set_batch({{0, 0, static_cast<double>(model)}, {10, 0, 2}});
    set_batch(critical_entries(1, critical::METHANE));
    set_batch(critical_entries(2, critical::PROPANE));
    set_batch(pcsaft_entries(1, pcsaft::METHANE));
    set_batch(pcsaft_entries(2, pcsaft::PROPANE));
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1) << model;
    const Bubble codes_good = bubble();
    ASSERT_EQ(codes_good.ierr, 0) << model;
    // The same package from a file.
    std::ofstream("good.dat") << package_text(model, propane_record);
    ASSERT_EQ(load("good.dat").ierr, 0) << model;
    const Bubble file_good = bubble();
    ASSERT_EQ(file_good.ierr, 0) << model;
    for (const Field& f : fields)
      for (const Value& v : values) {
        SCOPED_TRACE(std::to_string(model) + ": " + f.what + " " + v.text);
        // Through a file: 5010, naming where the value stands.
        std::vector<std::string> propane = propane_record;
        propane[static_cast<size_t>(f.column - 1)] = v.text;
        std::ofstream("bad.dat") << package_text(model, propane);
        diagnosis_on();
        const Load r = load("bad.dat");
        EXPECT_EQ(r.ierr, IOSTAT_BAD_VALUE);
        const std::string where = "The package file \"bad.dat\", line 14, field " + std::to_string(f.column) + ": ";
        const std::string why = std::isnan(v.v) ? "\"nan\" cannot be read as a number"
                                                : std::string("species 2 (propane): the ") + f.what + " " + v.text +
                                                      f.unit + " is not positive; the model cannot be set up.";
        EXPECT_TRUE(contains(r.out, where + why)) << r.out;
        EXPECT_EQ(ISSETUPOK(), 0);
        EXPECT_NE(bubble().ierr, 0);
        EXPECT_EQ(call_fugacity(2, 1, 300.0, 30.0, z).retroot, 0);
        // A good file answers again, as before.
        ASSERT_EQ(load("good.dat").ierr, 0);
        const Bubble file_again = bubble();
        EXPECT_EQ(file_again.ierr, 0);
        EXPECT_EQ(file_again.P, file_good.P);

        // Through the parameter codes: not set up, nothing calculated.
        set_batch({{0, 0, static_cast<double>(model)}, {10, 0, 2}});
        set_batch(critical_entries(1, critical::METHANE));
        set_batch(critical_entries(2, critical::PROPANE));
        set_batch(pcsaft_entries(1, pcsaft::METHANE));
        set_batch(pcsaft_entries(2, pcsaft::PROPANE));
        set1(f.code, 2, v.v);
        PREPARE_PACKAGE();
        EXPECT_EQ(ISSETUPOK(), 0);
        EXPECT_NE(bubble().ierr, 0);
        EXPECT_EQ(call_fugacity(2, 1, 300.0, 30.0, z).retroot, 0);
        const std::string diagnosis = read_file(frame::diagnosis_path);
        EXPECT_TRUE(contains(diagnosis, std::string("Species 2 has no valid ") + f.what)) << diagnosis;
        // The value given again: the package answers as before.
        set1(f.code, 2, f.code == 16 ? critical::PROPANE.tc : critical::PROPANE.pc);
        PREPARE_PACKAGE();
        EXPECT_EQ(ISSETUPOK(), 1);
        const Bubble codes_again = bubble();
        EXPECT_EQ(codes_again.ierr, 0);
        EXPECT_EQ(codes_again.P, codes_good.P);
      }
  }
}

// The acentric factor enters the same start estimates: under PC-SAFT and
// ePC-SAFT an omega that is not a number, given by its parameter code,
// refuses the set-up (not set up; calculations refuse, and the diagnosis
// names it), where it was set up and failed every bubble point with status
// 2. A negative omega is an acentric factor (hydrogen's is -0.22). The
// value given again, the package answers as before.
TEST_F(PackageFileMessages, SaftAcentricFactorThatIsNotANumberRefusesTheSetUp) {
  const std::vector<double> z = {0.7, 0.3};
  auto bubble = [&](double& P) {
    const int32_t nc = 2;
    const double T = 250.0;
    int32_t ierr = -99;
    std::vector<double> lnK(2);
    P = 0.0;
    BUBBLEPOINTPRESSURE(&nc, &T, &P, z.data(), &ierr, lnK.data());
    return ierr;
  };
  for (const int model : {400, 600}) {
    SCOPED_TRACE(model);
    auto set_up = [&](double omega) {
      set_batch({{0, 0, static_cast<double>(model)}, {10, 0, 2}});
      set_batch(critical_entries(1, critical::METHANE));
      set_batch(critical_entries(2, critical::PROPANE));
      set_batch(pcsaft_entries(1, pcsaft::METHANE));
      set_batch(pcsaft_entries(2, pcsaft::PROPANE));
      set1(18, 2, omega);
      PREPARE_PACKAGE();
    };
    set_up(critical::PROPANE.omega);
    ASSERT_EQ(ISSETUPOK(), 1);
    double good = 0.0;
    ASSERT_EQ(bubble(good), 0);
    for (double omega : {std::nan(""), std::numeric_limits<double>::infinity()}) {
      diagnosis_on();
      set_up(omega);
      EXPECT_EQ(ISSETUPOK(), 0) << omega;
      double P = 0.0;
      EXPECT_NE(bubble(P), 0);
      EXPECT_EQ(call_fugacity(2, 1, 300.0, 30.0, z).retroot, 0);
      const std::string diagnosis = read_file(frame::diagnosis_path);
      EXPECT_TRUE(contains(diagnosis, "Species 2 has no valid acentric factor")) << diagnosis;
    }
    set_up(-0.2);
    EXPECT_EQ(ISSETUPOK(), 1);
    set_up(critical::PROPANE.omega);
    ASSERT_EQ(ISSETUPOK(), 1);
    double again = 0.0;
    EXPECT_EQ(bubble(again), 0);
    EXPECT_EQ(again, good);
  }
}

}  // namespace
}  // namespace valdrin::testing
