// The flash job: reports of small job files against their golden copies and
// against direct flash and FUGACITY calls, equal fugacities of the phases
// it reports, the points it skips or cannot flash, the codes it clamps, and
// the job files it cannot run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

namespace fs = std::filesystem;

int32_t run_flash_job(const std::string& job, int32_t nc) {
  int32_t ierr = 99;
  ISOSPLITWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
  return ierr;
}

const std::vector<std::string> kTernary = {"methane", "n-butane", "n-hexane"};

// One point's block of the report, read back from its text.
struct Block {
  double T = 0, P = 0;
  int nfas = -1;
  std::vector<std::string> types;
  std::vector<double> amounts, zfactors, feed;
  std::vector<std::vector<double>> x;    // x[phase][component]
  std::vector<std::vector<double>> lnf;  // lnf[phase][component], level 2 only
};

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> w;
  size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = line.find(' ', at);
    w.push_back(line.substr(at, end - at));
    at = end;
  }
  return w;
}

std::vector<Block> blocks_of(const std::string& report, int nc) {
  const std::vector<std::string> lines = lines_of(report);
  std::vector<Block> blocks;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != " *****************************") continue;
    Block b;
    const std::vector<double> tp = numbers_of(lines[k + 1]);
    b.T = tp.at(0), b.P = tp.at(1);
    b.nfas = static_cast<int>(numbers_of(lines[k + 2]).at(0));
    const std::vector<std::string> types = words_of(lines[k + 4]);
    b.types.assign(types.begin() + 3, types.end());  // after "Phase type Z"
    const std::vector<double> amounts = numbers_of(lines[k + 5]), z = numbers_of(lines[k + 6]);
    b.amounts = amounts, b.zfactors = z;
    b.x.assign(static_cast<size_t>(std::max(b.nfas, 0)), {});
    for (int i = 0; i < nc; ++i) {
      const std::vector<double> row = numbers_of(lines[k + 8 + static_cast<size_t>(i)]);
      b.feed.push_back(row.at(1));
      for (size_t p = 0; p < b.x.size(); ++p) b.x[p].push_back(row.at(2 + p));
    }
    const size_t after = k + 8 + static_cast<size_t>(nc);
    if (after + 1 < lines.size() && lines[after + 1] == "  logarithm of Fugacity: ") {
      b.lnf.assign(b.x.size(), {});
      for (int i = 0; i < nc; ++i) {
        const std::vector<double> row = numbers_of(lines[after + 3 + static_cast<size_t>(i)]);
        for (size_t p = 0; p < b.lnf.size(); ++p) b.lnf[p].push_back(row.at(2 + p));
      }
    }
    blocks.push_back(b);
  }
  return blocks;
}

// flash_entry on the feed as the job hands it over.
struct FlashOutcome {
  int32_t nfas = -1, iretc = 99;
  std::vector<int32_t> type = std::vector<int32_t>(5);
  std::vector<double> zfactor = std::vector<double>(5), beta = std::vector<double>(5), x;
};
FlashOutcome direct_flash(int nc, double T, double P, const std::vector<double>& z) {
  FlashOutcome r;
  r.x.assign(static_cast<size_t>(nc) * 5, 0.0);
  flash::flash_entry(nc, T, P, z.data(), r.nfas, r.type.data(), r.zfactor.data(), r.beta.data(), r.x.data(),
                     r.iretc);
  return r;
}

// Half a unit of the last printed digit of F16.8 and E16.8 fields, with room for rounding.
constexpr double kFixed8 = 5.01e-9;
double exp8(double v) { return 5.01e-9 * std::pow(10.0, std::ceil(std::log10(std::abs(v) + 1e-300))); }

// The report's blocks against flash_entry called directly on the same package
// at the same states, with the feed the job handed to the flash; at level 2
// also the ln fugacities against ln x + ln phi of FUGACITY on the unrounded
// phases.
void expect_blocks_match_flash(const std::vector<Block>& blocks, int32_t nc) {
  for (size_t b = 0; b < blocks.size(); ++b) {
    const Block& k = blocks[b];
    SCOPED_TRACE("block " + std::to_string(b + 1) + " at T=" + std::to_string(k.T) + " P=" + std::to_string(k.P));
    const FlashOutcome r = direct_flash(nc, k.T, k.P, k.feed);
    ASSERT_EQ(k.nfas, r.iretc == 0 ? r.nfas : 0);
    ASSERT_EQ(k.amounts.size(), static_cast<size_t>(k.nfas));
    ASSERT_EQ(k.lnf.empty() ? k.nfas : static_cast<int>(k.lnf.size()), k.nfas);
    for (int p = 0; p < k.nfas; ++p) {
      const size_t u = static_cast<size_t>(p);
      EXPECT_EQ(k.types[u], r.type[u] < 0 ? "Vapor" : "Liquid");
      EXPECT_NEAR(k.amounts[u], r.beta[u], r.beta[u] < 0.01 ? exp8(r.beta[u]) : kFixed8);
      EXPECT_NEAR(k.zfactors[u], r.zfactor[u], r.zfactor[u] < 0.01 ? exp8(r.zfactor[u]) : kFixed8);
      const double* x = r.x.data() + u * static_cast<size_t>(nc);
      for (int i = 0; i < nc; ++i)
        EXPECT_NEAR(k.x[u][static_cast<size_t>(i)], x[i], exp8(x[i]) + 1e-300) << "component " << i + 1;
      if (k.lnf.empty()) continue;
      int32_t n = nc, nder = 1, reqph = r.type[u] < 0 ? -1 : 1, ic = 0;
      double Z = 0, aux[16];
      std::vector<double> lnphi(static_cast<size_t>(nc)), dT(lnphi), dP(lnphi), dn(lnphi.size() * lnphi.size());
      FUGACITY(&n, &nder, &reqph, &ic, &k.T, &k.P, x, &Z, lnphi.data(), dT.data(), dP.data(), dn.data(), aux);
      ASSERT_NE(ic, 0);
      for (int i = 0; i < nc; ++i) {
        const size_t c = static_cast<size_t>(i);
        if (x[i] == 0.0)  // a component absent from the phase has no fugacity there
          EXPECT_EQ(k.lnf[u][c], -HUGE_VAL) << "component " << i + 1;
        else
          EXPECT_NEAR(k.lnf[u][c], std::log(x[i]) + lnphi[c], kFixed8) << "component " << i + 1;
      }
    }
  }
}

using IsosplitJob = JobTest;

TEST_F(IsosplitJob, TernaryReportMatchesTheFlashAndFugacityAndGoesOnAfterFailedPoints) {
  ASSERT_TRUE(load_srk(kTernary));
  EXPECT_EQ(run_flash_job(copy_job("flash_ternary.job"), 3), 0);  // the last point flashed
  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_EQ(frame::n_components, 0);
  const std::string report = read_file("flash_ternary.out");
  expect_golden(report, "flash_ternary.out");

  // Nine rows: two skipped (T = 0, P = 0), seven flashed, one of them refused by the flash.
  const std::vector<Block> blocks = blocks_of(report, 3);
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_NE(report.find(" Temperature is not larger than 0 before calling FLASH. The point will be skipped "),
            std::string::npos);
  EXPECT_NE(report.find(" Pressure is not larger than 0 before calling FLASH. The point will be skipped "),
            std::string::npos);
  // The feed of zeros is flashed as 1/3 each; the one with a negative amount is refused and shows no phase.
  EXPECT_EQ(blocks[3].feed, std::vector<double>(3, 0.33333333));
  EXPECT_EQ(blocks[4].nfas, 0);
  EXPECT_EQ(blocks[4].feed[1], -0.1);
  // P below 10 bar is printed with six decimals, from 10 bar with three.
  EXPECT_NE(report.find("     P(bar)=        9.990000"), std::string::npos);
  EXPECT_NE(report.find("     P(bar)=          10.000"), std::string::npos);

  // The report ends the refused point's block with the flash status.
  EXPECT_NE(report.find(" The flash failed (status -4): the point has no result "), std::string::npos);

  // Every block against the flash called directly, the refused feed included;
  // the ln fugacities are equal in the coexisting phases.
  ASSERT_TRUE(load_srk(kTernary));
  std::vector<Block> handed = blocks;
  handed[3].feed.assign(3, 1.0 / 3.0);  // printed rounded, handed over exact
  expect_blocks_match_flash(handed, 3);
  for (const Block& b : blocks)
    for (size_t p = 1; p < b.lnf.size(); ++p)
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(b.lnf[p][i], b.lnf[0][i], 5e-8) << "T=" << b.T;
}

TEST_F(IsosplitJob, TwelveComponentSummaryNumbersEveryFeedWithTwoDigits) {
  const std::vector<std::string>& species = natural_gas_species();
  ASSERT_TRUE(load_srk(species));
  EXPECT_EQ(run_flash_job(copy_job("flash_natural_gas_12.job"), 12), 0);
  const std::string report = read_file("flash_natural_gas_12.out");
  expect_golden(report, "flash_natural_gas_12.out");
  EXPECT_NE(report.find("        Feed( 1)        Feed( 2)"), std::string::npos);
  EXPECT_NE(report.find("        Feed(12)    "), std::string::npos);
  EXPECT_EQ(report.find("logarithm of Fugacity"), std::string::npos);  // level 1

  const std::vector<Block> blocks = blocks_of(report, 12);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NEAR(blocks[0].P, 30.0, 1e-12);  // MPa read as 10 bar each
  ASSERT_TRUE(load_srk(species));
  expect_blocks_match_flash(blocks, 12);

  // Each summary row repeats its point: T, P, the feed, then every phase's composition.
  const std::vector<std::string> lines = lines_of(report);
  size_t heading = 0;
  while (heading < lines.size() && lines[heading].rfind("Point", 0) != 0) ++heading;
  ASSERT_EQ(heading + 3, lines.size());
  for (size_t p = 0; p < 2; ++p) {
    const std::vector<double> row = numbers_of(lines[heading + 1 + p]);
    const Block& b = blocks[p];
    ASSERT_EQ(row.size(), 3 + 12 + 12 * static_cast<size_t>(b.nfas));
    EXPECT_EQ(row[0], static_cast<double>(p + 1));
    EXPECT_NEAR(row[2], b.P, 5e-7);
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(row[3 + i], b.feed[i], kFixed8);
    for (size_t q = 0; q < b.x.size(); ++q)
      for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(row[15 + 12 * q + i], b.x[q][i], exp8(b.x[q][i]) + 1e-300);
  }
}

// A job of one point written in several pressure units and report levels.
std::string one_point_job(int level, int unit, double P, int points = 1) {
  std::string job = "title\nr.out\nlevel\n" + std::to_string(level) + "\nunit\n" + std::to_string(unit) +
                    "\npoints\n" + std::to_string(points) + "\n T P z\n";
  for (int k = 0; k < points; ++k) job += "300.0 " + std::to_string(P) + " 0.5 0.2 0.3\n";
  return job;
}

TEST_F(IsosplitJob, CodesAreClampedAndUnitsConvertedToBar) {
  struct Case {
    const char* name;
    int level, unit;
    double P, bar;
    bool fugacities, summary;
  };
  const Case cases[] = {
      {"bar, level 0", 0, 1, 20.0, 20.0, false, false},
      {"kPa, level 1", 1, 0, 2000.0, 20.0, false, true},
      {"code -1 is kPa, level -1 is 0", -1, -1, 2000.0, 20.0, false, false},
      {"atm, level 2", 2, 2, 20.0, 20.265, true, true},
      {"code 7 is MPa, level 5 is 2", 5, 7, 2.0, 20.0, true, true},
  };
  std::string reference_block;
  for (const Case& c : cases) {
    ASSERT_TRUE(load_srk(kTernary));
    write_text("j.job", one_point_job(c.level, c.unit, c.P));
    EXPECT_EQ(run_flash_job("j.job", 3), 0) << c.name;
    const std::string report = read_file("r.out");
    EXPECT_EQ(report.find("logarithm of Fugacity") != std::string::npos, c.fugacities) << c.name;
    EXPECT_EQ(report.find("put together for easy copying") != std::string::npos, c.summary) << c.name;
    const std::vector<Block> blocks = blocks_of(report, 3);
    ASSERT_EQ(blocks.size(), 1u) << c.name;
    EXPECT_NEAR(blocks[0].P, c.bar, 5e-4) << c.name;
    if (c.bar != 20.0) continue;
    // The same state in every unit gives the same block.
    const std::vector<std::string> lines = lines_of(report);
    std::string block;
    for (size_t k = 4; k < 15; ++k) block += lines.at(k) + "\n";
    if (reference_block.empty()) reference_block = block;
    EXPECT_EQ(block, reference_block) << c.name;
  }
}

TEST_F(IsosplitJob, NoPointsAtLevelOneWritesTheSummaryHeadingOnly) {
  ASSERT_TRUE(load_srk(kTernary));
  write_text("j.job", one_point_job(1, 1, 20.0, 0));
  EXPECT_EQ(run_flash_job("j.job", 3), 0);
  const std::vector<std::string> expected = {
      " Valdrin - thermodynamic properties and equilibria",
      "",
      "",
      "",
      "",
      "  All the calculations results are put together for easy copying ",
      "",
      "",
      "Point      T(K)          P(bar)         Feed(1)         Feed(2)         Feed(3)    Equilibrium phase "
      "composition from vapor(light/organic) to liquid (heavier/aqueous) ",
  };
  EXPECT_EQ(lines_of(read_file("r.out")), expected);
  EXPECT_EQ(ISSETUPOK(), 0);
}

TEST_F(IsosplitJob, StatusIsTheFlashStatusOfTheLastPointFlashed) {
  // The last point is refused by the flash (a negative amount); a skipped point after it changes nothing.
  ASSERT_TRUE(load_srk(kTernary));
  write_text("j.job",
             "title\nr.out\nlevel\n0\nunit\n1\npoints\n3\n T P z\n300 20 0.5 0.2 0.3\n300 20 0.6 -0.1 0.5\n"
             "-5 20 0.5 0.2 0.3\n");
  EXPECT_EQ(run_flash_job("j.job", 3), -4);
  const std::vector<Block> blocks = blocks_of(read_file("r.out"), 3);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].nfas, 2);
  EXPECT_EQ(blocks[1].nfas, 0);
  EXPECT_EQ(ISSETUPOK(), 0);
}

// A flash cut short of convergence: the point's block shows no phases and
// ends with the status, its ln-fugacity table and summary row hold no phase
// columns, nothing reads NaN, and the next point is flashed as usual.
TEST_F(IsosplitJob, UnconvergedPointIsMarkedAndNeverPrintedAsAResult) {
  ASSERT_TRUE(load_srk(kTernary));
  flash::flash_options.maxit_ss = 1;
  flash::flash_options.maxit_2nd = 1;
  ASSERT_EQ(direct_flash(3, 300.0, 20.0, {0.5, 0.2, 0.3}).iretc, flash::FLASH_UNCONVERGED);
  write_text("j.job", "title\nr.out\nlevel\n2\nunit\n1\npoints\n2\n T P z\n300 20 0.5 0.2 0.3\n420 1 0.2 0.3 0.5\n");
  EXPECT_EQ(run_flash_job("j.job", 3), 0);  // the last point converged
  EXPECT_EQ(flash::flash_options.maxit_2nd, 150);  // the job restored the defaults

  const std::string report = read_file("r.out");
  EXPECT_EQ(report.find("NaN"), std::string::npos);
  const std::vector<Block> blocks = blocks_of(report, 3);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].nfas, 0);
  EXPECT_TRUE(blocks[0].amounts.empty());
  EXPECT_TRUE(blocks[0].lnf.empty());
  EXPECT_EQ(blocks[1].nfas, 1);
  const std::vector<std::string> lines = lines_of(report);
  size_t marker = 0;
  while (marker < lines.size() && lines[marker].find("did not converge") == std::string::npos) ++marker;
  ASSERT_LT(marker, lines.size());
  EXPECT_EQ(lines[marker], " The flash did not converge (status -1): the point has no result ");
  EXPECT_EQ(lines[marker - 1], "        Comp   3      0.30000000");  // right after the block's last line
  EXPECT_EQ(lines[marker + 4], "        Comp   1      0.50000000");  // ln-fugacity rows without phase columns
  EXPECT_EQ(lines[lines.size() - 2], "    1    300.00       20.000000      0.50000000      0.20000000      0.30000000");
  EXPECT_EQ(numbers_of(lines.back()).size(), 1u + 2u + 3u + 3u);
}

TEST_F(IsosplitJob, MissingOrMalformedJobFilesGiveAStatusAndReleaseThePackage) {
  const int32_t on = 1;
  ASSERT_TRUE(load_srk(kTernary));
  ISPRINT_DIAGNOSISINFO(&on);
  EXPECT_EQ(run_flash_job("absent.job", 3), -1);
  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_EQ(frame::n_components, 0);
  EXPECT_NE(read_file("DebugInfo_glb.dat").find(" The input/setup file for PT Flash calculation does not exist "),
            std::string::npos);
  EXPECT_FALSE(fs::exists("r.out"));

  struct Case {
    const char* name;
    std::string body;
    int32_t status;
  };
  const Case cases[] = {
      {"EndsInsideARow", "level\n0\nunit\n1\npoints\n2\n T P z\n300 20 0.5 0.2 0.3\n300 20 0.5\n", -1},
      {"EndsBeforeTheHeading", "level\n0\nunit\n1\npoints\n1\n", -1},
      {"TextWhereTheCountBelongs", "level\n0\nunit\n1\npoints\nthree\n", 5010},
      {"NullPressure", "level\n0\nunit\n1\npoints\n1\n T P z\n300,,0.5,0.2,0.3\n", 5010},
      {"SlashInsideARow", "level\n0\nunit\n1\npoints\n1\n T P z\n300 20 0.5 /\n", 5010},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(load_srk(kTernary));
    write_text("m.job", "title\nr.out\n" + c.body);
    EXPECT_EQ(run_flash_job("m.job", 3), c.status) << c.name;
    EXPECT_EQ(ISSETUPOK(), 0) << c.name;
    const std::string report = read_file("r.out");
    // The rows are all read before the first flash: a broken file flashes nothing.
    EXPECT_TRUE(blocks_of(report, 3).empty()) << c.name;
    EXPECT_NE(lines_of(report).back().find("this report is incomplete"), std::string::npos) << c.name;
  }

  ASSERT_TRUE(load_srk(kTernary));
  write_text("j.job", one_point_job(0, 1, 20.0));
  EXPECT_EQ(run_flash_job("j.job", 2), -2);
  EXPECT_NE(read_file("r.out").find("the nc passed is 2, the package has 3 components"), std::string::npos);
  EXPECT_EQ(ISSETUPOK(), 0);

  // After all of these the library runs the same job as on a fresh start.
  ASSERT_TRUE(load_srk(kTernary));
  EXPECT_EQ(run_flash_job("j.job", 3), 0);
  const std::vector<Block> blocks = blocks_of(read_file("r.out"), 3);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_TRUE(load_srk(kTernary));
  expect_blocks_match_flash(blocks, 3);
}

}  // namespace
}  // namespace valdrin::testing
