// Reading a package file or a job file holds little more than the file
// itself, whatever its lines: a file of millions of empty lines costs about
// its size, not a piece of storage per line. Measured with the heap counter
// linked into this program.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "allocation_counter.hpp"
#include "api/valdrin.h"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

class FileReadingMemory : public LibraryTest {};

TEST_F(FileReadingMemory, AFileOfEmptyLinesCostsAboutItsSize) {
  constexpr long kLines = 3'000'000;
  const std::pair<const char*, std::string> kinds[] = {{"empty lines", "\n"}, {"blank lines with CR LF", " \r\n"}};
  for (const auto& [label, line] : kinds) {
    SCOPED_TRACE(label);
    {
      std::string text;
      text.reserve(static_cast<size_t>(kLines) * line.size());
      for (long k = 0; k < kLines; ++k) text += line;
      std::ofstream("lines.txt", std::ios::binary) << text;
    }
    const long long size = static_cast<long long>(std::filesystem::file_size("lines.txt"));
    const long long bound = 2 * size + (1 << 20);

    // As a package file: it ends before its species count.
    int32_t nc = 0, ierr = 99;
    ::testing::internal::CaptureStdout();
    reset_heap_peak();
    long long before = heap_bytes_held();
    SETUPPPKG_FROMFILE("lines.txt", &nc, &ierr, 9);
    const long long package_peak = heap_bytes_peak() - before;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, -1);
    EXPECT_LT(package_peak, bound) << "a file of " << size << " bytes";

    // As a job file: it ends before its report name.
    nc = 2;
    ierr = 99;
    reset_heap_peak();
    before = heap_bytes_held();
    SATURATIONWRAPPER("lines.txt", &nc, &ierr, 9);
    const long long job_peak = heap_bytes_peak() - before;
    EXPECT_EQ(ierr, -1);
    EXPECT_LT(job_peak, bound) << "a file of " << size << " bytes";
  }
}

}  // namespace
}  // namespace valdrin::testing
