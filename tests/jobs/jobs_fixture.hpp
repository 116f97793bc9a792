// Packages, job files and report comparisons for the job tests. Every test
// runs in its own temporary directory: the job file is copied there and the
// report is written there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cubic_fixture.hpp"
#include "library_state.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::testing {

// The SRK species of the job tests, by name: methane, ethane, propane,
// n-butane, isobutane, n-pentane, isopentane, n-hexane, n-heptane, n-octane,
// nitrogen, carbon dioxide (and methanol, water: critical data only).
CubicSpecies srk_species(const std::string& name);
// The twelve species of the natural-gas jobs, in that order.
const std::vector<std::string>& natural_gas_species();
// An SRK (model 2) or CPA (model 1) package of the species, set up as a host
// sets it up; true when it is.
bool load_cubic(int model, const std::vector<CubicSpecies>& species, const std::vector<KijRow>& kij = {},
                const std::vector<CrossRow>& cross = {});
bool load_srk(const std::vector<std::string>& names, const std::vector<KijRow>& kij = {});
// A PC-SAFT package (model 400) with critical data for the start estimates.
bool load_pcsaft(const std::vector<saft::test::Species>& species, const std::vector<saft::test::Kij>& kij = {},
                 const std::vector<saft::test::CrossAssoc>& cross = {});

// An example package file (examples/...) read and set up as a host does;
// true when it is, nc its composition length. With a text to replace, the
// file is read with it replaced by with (a copy in the current directory).
bool load_example(const std::string& package, int32_t& nc, const std::string& replace = "",
                  const std::string& with = "");

// Path of a job file shipped with the tests (tests/jobs/files).
std::string shipped_job(const std::string& name);
// Copies a shipped job file into the current directory; returns its name.
std::string copy_job(const std::string& name);
void write_text(const std::string& path, const std::string& text);

// The report compared with its golden copy (tests/jobs/golden): the same
// lines, each of the same length and the same text, numbers within two units
// of their last printed digit (exponent forms within 2e-7 relative). With
// VALDRIN_UPDATE_GOLDEN set, the golden copy is written instead.
void expect_golden(const std::string& report, const std::string& golden_name);

// The numbers of one report line, in order (words are skipped).
std::vector<double> numbers_of(const std::string& line);
std::vector<std::string> lines_of(const std::string& text);
// The fields of a report line, split on blanks.
std::vector<std::string> fields_of(const std::string& line);
// A field read back as a number: the whole field in fixed or exponent form,
// NaN, Infinity or -Infinity; false for anything else.
bool read_number(const std::string& field, double& v);
// The field holds the value to its printed digits: half a unit of its last
// decimal in fixed form, of its mantissa's last digit in the form 0.ddd..E+xx.
::testing::AssertionResult reads_back(const std::string& field, double want);

// A test that runs jobs: its own directory, the library reset before and after.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
};

}  // namespace valdrin::testing
