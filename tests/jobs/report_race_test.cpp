// The report is checked against the job's inputs as the file it is opened
// on, not as the name it has: here the name is pointed at the job file just
// after the library first looks it up (by its status or by an open), as
// another program could do at any moment. A check of the name followed by
// an open of the name would then empty the job file; an open followed by a
// check of the open file writes where the check looked.
//
// This program replaces the C library's stat and open with versions that
// pass every call on and make that move once when asked to.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "api/valdrin.h"
#include "jobs_fixture.hpp"

namespace {

// The name to watch and the move to make at its first look-up (then disarmed).
bool armed = false;
const char* watched = "r.out";

void on_lookup(const char* path) {
  if (!armed || std::strcmp(path, watched) != 0) return;
  armed = false;
  // The report's name, a link to a harmless file, becomes a link to the job file.
  ::unlink("r.next");
  if (::symlink("j.job", "r.next") != 0 || ::rename("r.next", watched) != 0) std::abort();
}

}  // namespace

extern "C" int stat(const char* __restrict path, struct stat* __restrict buf) noexcept {
  using Fn = int (*)(const char*, struct stat*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "stat"));
  const int result = real(path, buf);
  on_lookup(path);
  return result;
}

extern "C" int open(const char* path, int flags, ...) {
  using Fn = int (*)(const char*, int, ...);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  const int result = real(path, flags, mode);
  on_lookup(path);
  return result;
}

namespace valdrin::testing {
namespace {

using ReportRace = JobTest;

TEST_F(ReportRace, AReportNamePointedAtTheJobFileAfterTheCheckLeavesTheJobFileWhole) {
  const std::string job =
      "bubble pressures\nr.out\nkind\n1\ndatasets\n1\nT\n300\npoints\n1\nheading\n0.5 0.5 0\n";
  write_text("j.job", job);
  write_text("other.out", "an earlier report\n");
  ASSERT_EQ(::symlink("other.out", "r.out"), 0);
  ASSERT_TRUE(load_srk({"propane", "n-butane"}));
  armed = true;
  int32_t nc = 2, ierr = 99;
  SATURATIONWRAPPER("j.job", &nc, &ierr, 5);
  EXPECT_FALSE(armed) << "the library did not look the report's name up";
  armed = false;
  EXPECT_EQ(read_file("j.job"), job);
  EXPECT_EQ(ierr, 0);
  EXPECT_NE(read_file("other.out").find("Bubble Pressure(bar)"), std::string::npos);
}

}  // namespace
}  // namespace valdrin::testing
