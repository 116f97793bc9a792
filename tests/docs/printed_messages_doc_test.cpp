// The messages and plug-in outputs the user documentation prints, against
// what is printed: each block marked "printed-message: <case>" is what the
// library prints on standard output in the case this test makes of it
// (the package file not found, records that cannot be read, a report that
// cannot be opened), character for character, and each block marked "octave-output: <script>" is
// what octave-cli prints running the script with the plug-ins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "doc_reading.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

namespace fs = std::filesystem;

// What the library prints on standard output while fn runs.
template <class Fn>
std::string printed_by(Fn&& fn) {
  ::testing::internal::CaptureStdout();
  fn();
  return ::testing::internal::GetCapturedStdout();
}

void read_package(const std::string& file) {
  int32_t nc = 0, ierr = 0;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
}

// The lines of a shipped file, with line `number` (1-based) passed
// through edit, written to name in the current directory; with keep > 0
// only its first keep lines.
void write_edited(const std::string& shipped, const std::string& name, int number,
                  const std::function<std::string(std::string)>& edit, int keep = 0) {
  std::istringstream in(read_file(source_path(shipped)));
  std::ofstream out(name);
  int k = 0;
  for (std::string line; std::getline(in, line) && (keep <= 0 || k < keep);) {
    ++k;
    out << (k == number ? edit(line) : line) << '\n';
  }
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The package file "gas.dat" found nowhere: the current folder is run/ and
// the package folder packages/ of the test's directory, which the page
// calls /home/me.
std::string package_file_not_found() {
  const fs::path home = fs::current_path();
  fs::create_directory(home / "run");
  fs::create_directory(home / "packages");
  fs::current_path(home / "run");
  const std::string packages = (home / "packages").string();
  CHANGEPACKAGEDIRECTORY(packages.c_str(), static_cast<int32_t>(packages.size()));
  const std::string printed = printed_by([] { read_package("gas.dat"); });
  fs::current_path(home);
  return replace_all(printed, home.string(), "/home/me");
}

// Read as "gas.dat" in turn: the shipped methane / n-butane package with
// methane's critical pressure unreadable, the water / ethanol / n-hexane
// package cut after its line 30, the first with methane's critical
// temperature not positive, and a folder.
std::string package_file_records() {
  std::string printed;
  const auto read = [&] {
    reset_library_state();
    printed += printed_by([] { read_package("gas.dat"); });
  };
  write_edited("examples/methane_butane_srk.dat", "gas.dat", 13,
               [](std::string line) { return replace_all(line, " 45.99 ", " 45.99x "); });
  read();
  write_edited("examples/water_ethanol_hexane_cpa.dat", "gas.dat", 0, nullptr, 30);
  read();
  write_edited("examples/methane_butane_srk.dat", "gas.dat", 13,
               [](std::string line) { return replace_all(line, " 190.56 ", " -90.56 "); });
  read();
  fs::remove("gas.dat");
  fs::create_directory("gas.dat");
  read();
  return printed;
}

// The saturation job of the page whose report is nosub/z.out, in a folder
// without nosub/.
std::string report_not_opened() {
  write_edited("examples/saturation.job", "z.job", 2, [](const std::string&) { return "nosub/z.out"; });
  read_package(source_path("examples/natural_gas_srk.dat"));
  PREPARE_PACKAGE();
  return printed_by([] {
    const int32_t nc = 4;
    int32_t ierr = 0;
    SATURATIONWRAPPER("z.job", &nc, &ierr, 5);
  });
}

using DocsPrintedMessages = LibraryTest;

TEST_F(DocsPrintedMessages, ShownMessagesAreWhatTheLibraryPrints) {
  const std::map<std::string, std::function<std::string()>> cases = {
      {"package-file-not-found", package_file_not_found},
      {"package-file-records", package_file_records},
      {"report-not-opened", report_not_opened},
  };
  const std::vector<MarkedBlock> blocks = marked_blocks_in_docs("printed-message");
  ASSERT_EQ(blocks.size(), cases.size());
  for (const MarkedBlock& b : blocks) {
    SCOPED_TRACE(b.doc + " shows the message of " + b.argument);
    const auto it = cases.find(b.argument);
    ASSERT_NE(it, cases.end()) << "no such case in this test";
    reset_library_state();
    // Line for line as printed, the blank that begins each line included.
    EXPECT_EQ(b.body, it->second());
  }
}

// Each Octave output of the pages is what octave-cli prints for the script
// the marker names (a path of the source tree), run with the plug-ins of
// this build in the test's own directory, standard output and error
// together as a terminal shows them.
TEST(DocsOctaveOutputs, ShownOutputsAreWhatOctavePrints) {
#if !defined(VALDRIN_OCTAVE_CLI) || !defined(VALDRIN_GATEWAY_DIR)
  GTEST_SKIP() << "the Octave plug-ins are not built in this tree";
#else
  ScopedTempDir dir;
  const std::vector<MarkedBlock> blocks = marked_blocks_in_docs("octave-output");
  ASSERT_GE(blocks.size(), 2u);
  for (const MarkedBlock& b : blocks) {
    SCOPED_TRACE(b.doc + " shows the output of " + b.argument);
    const std::string command = std::string("VALDRIN_GATEWAYS='") + VALDRIN_GATEWAY_DIR + "' '" + VALDRIN_OCTAVE_CLI +
                                "' --norc --silent --no-history '" + source_path(b.argument) +
                                "' > octave_output.txt 2>&1";
    ASSERT_NE(std::system(command.c_str()), -1) << command;
    EXPECT_EQ(compare_excerpt(b.body, read_file("octave_output.txt")), "");
  }
#endif
}

}  // namespace
}  // namespace valdrin::testing
