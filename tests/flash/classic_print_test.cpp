// The diagnostic print of the classic flash: its layouts on a table of
// values, and the whole print of a three-phase and a two-phase flash
// checked verbatim against golden files (the lines written to the print
// channel and the vapour lines on the standard output); nothing at print
// level 0. Set VALDRIN_UPDATE_GOLDEN=1 to write the golden files anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flash/classic/classic_flash.hpp"
#include "flash/classic/classic_print.hpp"
#include "flash/flash.hpp"
#include "flash_fixture.hpp"
#include "frame/text_channels.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

namespace cl = flash::classic;

TEST(ClassicPrintLayout, ExponentAndGeneralForms) {
  struct Case {
    std::string got, want;
  };
  const std::vector<Case> cases = {
      {cl::format_d(-0.7253589753218876, 25, 15), "   -0.725358975321888D+00"},
      {cl::format_d(3.43e-15, 15, 3), "      0.343D-14"},
      {cl::format_d(2.7e-13, 9, 2), " 0.27D-12"},
      {cl::format_d(0.0, 10, 2), "  0.00D+00"},
      {cl::format_d(-1.234567e-5, 12, 5), "-0.12346D-04"},
      // Gw.d: F(w-4) with d significant digits and four blanks inside
      // [0.1, 10^d) after rounding, else Ew.d.
      {cl::format_g(0.9982253, 14, 7), " 0.9982253    "},
      {cl::format_g(0.0, 14, 7), "  0.000000    "},
      {cl::format_g(1.0, 14, 7), "  1.000000    "},
      {cl::format_g(12.5, 14, 7), "  12.50000    "},
      {cl::format_g(0.003443395, 14, 7), " 0.3443395E-02"},
      {cl::format_g(1.179686e-11, 14, 7), " 0.1179686E-10"},
      {cl::format_g(0.09999999996, 14, 7), " 0.1000000    "},  // rounds up into the fixed range
      {cl::format_g(0.0999999, 14, 7), " 0.9999990E-01"},
      {cl::format_g(-0.25, 14, 7), "-0.2500000    "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

std::filesystem::path golden(const std::string& name) { return std::filesystem::path(VALDRIN_FLASH_GOLDEN_DIR) / name; }

void expect_golden(const std::string& name, const std::string& text) {
  if (const char* u = std::getenv("VALDRIN_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream(golden(name), std::ios::binary) << text;
    return;
  }
  const std::string want = read_file(golden(name));
  ASSERT_FALSE(want.empty()) << "no golden file " << golden(name);
  EXPECT_EQ(text, want) << name;
}

class ClassicPrint : public FlashTest {
 protected:
  // Runs call with the print channel open on a file of the test's own
  // directory; returns what went to the channel and to the standard output.
  template <class Call>
  std::pair<std::string, std::string> printed(int unit, Call call) {
    const std::filesystem::path file = dir_.path() / "classic_print.txt";
    EXPECT_EQ(frame::open_unit(unit, file.string(), "w"), 0);
    ::testing::internal::CaptureStdout();
    call();
    const std::string out = ::testing::internal::GetCapturedStdout();
    frame::close_unit(unit);
    return {read_file(file), out};
  }
};

// CPA water + methane + n-decane: a vapour, a water-rich and a decane-rich
// liquid, through the entry that works in 30-row arrays.
TEST_F(ClassicPrint, ThreePhaseFlashPrint) {
  ASSERT_EQ(load_cpa_water_methane_decane(), 1);
  const std::vector<double> z = {0.4, 0.3, 0.3};
  std::vector<double> beta(5), zf(5), x(cl::CMAX * 5);
  std::vector<int32_t> type(5);
  int32_t np = 0, status = -9;
  const auto [channel, out] = printed(61, [&] {
    cl::fixed_structure_flash_rows30(3, 350.0, 50.0, z.data(), np, beta.data(), type.data(), zf.data(), x.data(), 61,
                                     status);
  });
  ASSERT_EQ(status, 0);
  ASSERT_EQ(np, 3);
  expect_golden("three_phase_print.txt", channel);
  expect_golden("three_phase_stdout.txt", out);
}

// PR methane + n-butane: vapour and liquid, through the masked entry.
TEST_F(ClassicPrint, TwoPhaseFlashPrint) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const std::vector<double> z = {0.5, 0.5};
  const std::vector<int32_t> mask = {-1, -1};
  std::vector<double> beta(5), zf(5), x(cl::CMAX * 5), matrix(16 * 2 * 2);
  std::vector<int32_t> type(5);
  int32_t np = 0, status = -9, vi = -9, route = -9;
  double va = -9.0;
  const auto [channel, out] = printed(7, [&] {
    cl::fixed_structure_flash_masked(2, mask.data(), 300.0, 50.0, z.data(), np, beta.data(), vi, va, x.data(),
                                     zf.data(), type.data(), 7, route, matrix.data(), status);
  });
  ASSERT_EQ(status, 0);
  ASSERT_EQ(np, 2);
  expect_golden("two_phase_print.txt", channel);
  expect_golden("two_phase_stdout.txt", out);
}

// Print level 0 writes nothing, also while a file is open on channel 0 or
// on the channel a printing call would use; the fixed-structure flash never
// prints. A print channel without a file takes nothing either, and the
// results are those of a silent run.
TEST_F(ClassicPrint, NothingPrintedAtLevelZero) {
  ASSERT_EQ(load_cpa_water_methane_decane(), 1);
  const std::vector<double> z = {0.4, 0.3, 0.3};
  const std::vector<int32_t> mask = {-1, -1, -1};
  std::vector<double> beta(5), zf(5), x(cl::CMAX * 5), matrix(16 * 3 * 3), silent;
  std::vector<int32_t> type(5);
  int32_t np = 0, status = -9, vi = 0, route = 0;
  double va = 0.0;
  for (int unit : {0, 61}) {
    const auto [channel, out] = printed(unit, [&] {
      cl::fixed_structure_flash_rows30(3, 350.0, 50.0, z.data(), np, beta.data(), type.data(), zf.data(), x.data(), 0,
                                       status);
      ASSERT_EQ(status, 0);
      silent = x;
      cl::fixed_structure_flash_masked(3, mask.data(), 350.0, 50.0, z.data(), np, beta.data(), vi, va, x.data(),
                                       zf.data(), type.data(), 0, route, matrix.data(), status);
      ASSERT_EQ(status, 0);
      std::vector<double> b(5), xf(15);
      fixed_structure_flash(3, 350.0, 50.0, z.data(), np, b.data(), type.data(), zf.data(), xf.data(), status);
      ASSERT_EQ(status, 0);
    });
    EXPECT_EQ(channel, "");
    EXPECT_EQ(out, "");
  }
  // Channel 62 has no file: only the vapour lines reach the standard output.
  ::testing::internal::CaptureStdout();
  cl::fixed_structure_flash_rows30(3, 350.0, 50.0, z.data(), np, beta.data(), type.data(), zf.data(), x.data(), 62,
                                   status);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out, read_file(golden("three_phase_stdout.txt")));
  EXPECT_EQ(x, silent);
}

}  // namespace
}  // namespace valdrin::testing
