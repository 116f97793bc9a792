// Counts a job file declares size nothing the file does not hold: a
// parameter-estimation file that declares thirty million rows and holds
// three ends early at the line of its count, and an envelope job whose
// maximum number of points is three hundred million traces with storage for
// the points it finds. The jobs run in a child process whose address space is
// limited to what the test process already has and 1 GiB more.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "jobs/envelope_job.hpp"
#include "jobs_fixture.hpp"
#include "saturation/saturation_codes.hpp"

namespace valdrin::testing {
namespace {

constexpr long long kHeadroom = 1LL << 30;

// Runs job in a child process under the address-space limit; the child
// returns the job's ierr through a file. False when the child did not end
// normally (a failed allocation that aborted it included).
bool run_limited(int32_t (*job)(const std::string&), const std::string& file, int32_t& ierr) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    long long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + kHeadroom);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
    const int32_t status = job(file);
    std::ofstream("child_ierr.txt") << status << "\n";
    _exit(0);
  }
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return false;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return false;
  std::ifstream("child_ierr.txt") >> ierr;
  return true;
}

int32_t paramest(const std::string& job) {
  int32_t ierr = 99;
  PARAMEST(job.data(), &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

int32_t envelope(const std::string& job) {
  int32_t ierr = 99, nc = 3;
  BOUNDARYTRACEWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

// A parameter-estimation job whose saturated block (line 12 holds its count)
// or isobaric-isothermal block (line 14 when the saturated one is empty)
// declares `declared` rows and holds three.
std::string paramest_file(bool saturated, long long declared) {
  std::ostringstream s;
  s << "parameter estimation\nparamest.out\nfit switch\n0\nfix mask\nfor\nparameters\n0\npressure unit\n1\n"
    << "saturated points\n";
  const std::string rows = "300 1.0 130\n320 2.0 132\n340 4.0 135\n";
  if (saturated)
    s << declared << "\nflags\n1 1 0 0\n  T  P  V\n" << rows << "isobaric-isothermal points\n0\n";
  else
    s << "0\nisobaric-isothermal points\n" << declared << "\nflags\n0 1 0\n  T  P  V\n" << rows;
  return s.str();
}

using DeclaredCounts = JobTest;

TEST_F(DeclaredCounts, ParamestRowsBeyondTheFileEndItAtTheCountsLine) {
  struct Case {
    bool saturated;
    long long declared;
    int line;
  };
  for (const Case& c : {Case{true, 30000000, 12}, Case{false, 30000000, 14}, Case{true, 2147483647, 12}}) {
    SCOPED_TRACE((c.saturated ? "saturated " : "isothermal ") + std::to_string(c.declared));
    ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
    write_text("paramest.job", paramest_file(c.saturated, c.declared));
    int32_t ierr = 99;
    ASSERT_TRUE(run_limited(paramest, "paramest.job", ierr)) << "the job did not end normally";
    EXPECT_EQ(ierr, -1);  // end of file
    const std::string report = read_file("paramest.out");
    EXPECT_NE(report.find("\"paramest.job\", line " + std::to_string(c.line) +
                          ", field 1: the count read here calls for more records"),
              std::string::npos)
        << report;
    reset_library_state();
  }
  // The rows the count declares, and no more, are read.
  ASSERT_TRUE(load_pcsaft({saft::test::HEXANE}));
  write_text("paramest.job", paramest_file(true, 3));
  EXPECT_EQ(paramest("paramest.job"), 0);
  const std::string report = read_file("paramest.out");
  EXPECT_EQ(report.find("ends early"), std::string::npos) << report;
  EXPECT_NE(report.find("Saturated data include"), std::string::npos) << report;
}

std::string envelope_file(const std::string& max_points) {
  return "envelopes\nenvelope.out\nmaximum number of points\n" + max_points +
         "\nvapour fraction\n0.0\nnumber of datasets\n1\n  methane ethane propane\n2 1 1\n";
}

TEST_F(DeclaredCounts, EnvelopeArraysGrowWithTheTraceNotWithTheMaximum) {
  const std::vector<std::string> species = {"methane", "ethane", "propane"};
  ASSERT_TRUE(load_srk(species));
  write_text("envelope.job", envelope_file("300000000"));
  int32_t ierr = 99;
  ASSERT_TRUE(run_limited(envelope, "envelope.job", ierr)) << "the job did not end normally";
  EXPECT_EQ(ierr, 0);
  const std::string limited = read_file("envelope.out");

  // The same report as with the customary maximum.
  write_text("envelope.job", envelope_file("500"));
  EXPECT_EQ(envelope("envelope.job"), 0);
  const std::string customary = read_file("envelope.out");
  EXPECT_NE(customary.find("PointType"), std::string::npos);
  EXPECT_EQ(limited, customary);
}

// A trace that fills its arrays is traced again with more room: the points
// are those that arrays of the maximum hold from the start.
TEST_F(DeclaredCounts, EnvelopeTraceThatOutgrowsItsRoomGivesTheSamePoints) {
  const std::vector<double> z = {0.5, 0.25, 0.25};
  for (int max_points : {500, 37}) {
    SCOPED_TRACE("maximum " + std::to_string(max_points));
    ASSERT_TRUE(load_srk({"methane", "ethane", "propane"}));
    double beta = 1.0;
    jobs::EnvelopeJobTrace whole(max_points, max_points), grown(max_points, 2);
    whole.run(3, beta, z.data(), max_points);
    grown.run(3, beta, z.data(), max_points);
    EXPECT_EQ(beta, 1.0);
    EXPECT_GT(whole.points, 20);
    EXPECT_EQ(grown.status, whole.status);
    EXPECT_EQ(grown.points, whole.points);
    EXPECT_LE(grown.room(), max_points);
    for (int k = 0; k < whole.points; ++k) {
      const size_t u = static_cast<size_t>(k);
      EXPECT_EQ(grown.T[u], whole.T[u]) << k;
      EXPECT_EQ(grown.P[u], whole.P[u]) << k;
      EXPECT_EQ(grown.type[u], whole.type[u]) << k;
    }
    if (max_points == 37) {
      EXPECT_EQ(whole.status, saturation::ENVELOPE_POINT_LIMIT);
    }
    reset_library_state();
  }
}

}  // namespace
}  // namespace valdrin::testing
