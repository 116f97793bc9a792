/*
 * Supports the job tests in three ways: it loads property packages, places job files in the
 * current directory and checks the text of reports. The loaders reset the library, hand over the
 * package data, prepare the package and return whether setup succeeded, so a package loaded
 * earlier does not carry over. Golden comparison goes line by line, then field by field, with a
 * tolerance taken from how the expected number is printed. The field readers at the end do the
 * reverse check, whether a printed field is a correct rounding of a computed value.
 */
#include "jobs_fixture.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "cubic/cubic_family.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"

namespace valdrin::testing {

namespace {

// parent_path on a path that ends in a separator drops only that separator, so how far the two
// calls climb depends on how the fixture path ends.
std::string jobs_dir() {
  const std::string fixtures = fixture_path("");
  return std::filesystem::path(fixtures).parent_path().parent_path().string() + "/jobs";
}

// strtod must consume the whole field, so "12x" is refused. v may be overwritten even when the
// result is false.
bool is_number(const std::string& t, double& v) {
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

// A field in the report's exponent form without the letter (0.1234-100).
bool is_wide_exponent(const std::string& t, double& v) {
  // The last sign must be followed by exactly three characters and must not be the leading one.
  // For "0.1234-100" the sign is at 6 of 10 characters, giving 0.1234 times 10 to the -100.
  const size_t s = t.find_last_of("+-");
  if (s == std::string::npos || s == 0 || t.size() - s != 4) return false;
  double m = 0, e = 0;
  if (!is_number(t.substr(0, s), m) || !is_number(t.substr(s), e)) return false;
  v = m * std::pow(10.0, e);
  return true;
}

// The form of want alone sets the tolerance; got may be in any form that parses. "12.34" has two
// decimals and allows a difference of 0.02, and a number without a point allows 2.
bool numbers_agree(const std::string& got, const std::string& want) {
  double g = 0, w = 0;
  const bool plain = is_number(want, w);
  if (!plain && !is_wide_exponent(want, w)) return false;
  if (!is_number(got, g) && !is_wide_exponent(got, g)) return false;
  // The tiny absolute term keeps the tolerance above zero when want is 0.
  if (!plain || want.find_first_of("eE") != std::string::npos) return std::abs(g - w) <= 2e-7 * std::abs(w) + 1e-300;
  const size_t point = want.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(want.size() - point - 1);
  // The factor just above 1 lets a difference of exactly two units pass despite binary rounding.
  return std::abs(g - w) <= 2.0 * std::pow(10.0, -decimals) * (1 + 1e-9);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> out;
  std::string w;
  while (s >> w) out.push_back(w);
  return out;
}

}  // namespace

CubicSpecies srk_species(const std::string& name) {
  static const std::vector<CubicSpecies> catalogue = {
      methane(),
      ethane(),
      propane(),
      n_butane(),
      critical_species("isobutane", 407.8, 36.40, 0.184),
      critical_species("n-pentane", 469.7, 33.70, 0.252),
      critical_species("isopentane", 460.4, 33.80, 0.227),
      n_hexane(),
      critical_species("n-heptane", 540.2, 27.40, 0.350),
      critical_species("n-octane", 568.7, 24.90, 0.399),
      critical_species("methanol", 512.64, 80.97, 0.565),
      critical_species("water", 647.29, 220.64, 0.344),
      nitrogen(),
      carbon_dioxide(),
  };
  for (const CubicSpecies& s : catalogue)
    if (s.name == name) return s;
  // load_pcsaft catches this exception to fall back on default critical data, so the type matters.
  throw std::invalid_argument("unknown species " + name);
}

bool load_cubic(int model, const std::vector<CubicSpecies>& species, const std::vector<KijRow>& kij,
                const std::vector<CrossRow>& cross) {
  // The reset comes first, since resetting after the load would discard the new package.
  reset_library_state();
  CubicPackage p(model, species);
  p.kij = kij;
  p.cross = cross;
  if (!load_cubic_package(p)) return false;
  frame::prepare_package();
  return frame::setup_ok == 1;
}

bool load_srk(const std::vector<std::string>& names, const std::vector<KijRow>& kij) {
  std::vector<CubicSpecies> species;
  for (const std::string& n : names) species.push_back(srk_species(n));
  return load_cubic(2, species, kij);
}

bool load_pcsaft(const std::vector<saft::test::Species>& species, const std::vector<saft::test::Kij>& kij,
                 const std::vector<saft::test::CrossAssoc>& cross) {
  reset_library_state();
  if (!saft::test::setup_package(400, species, kij, cross)) return false;
  for (size_t i = 0; i < species.size(); ++i) {
    // Stand for species that the SRK catalogue does not hold; the lookup below replaces all three
    // together or none.
    double tc = 400, pc = 40, omega = 0.1;
    try {
      const CubicSpecies c = srk_species(species[i].name);
      tc = c.tc, pc = c.pc, omega = c.omega;
    } catch (const std::invalid_argument&) {
    }
    // Component numbers start at 1 here, while the vector index starts at 0.
    frame::set_basic_props(static_cast<int>(i + 1), 50.0, tc, pc, omega);
  }
  frame::prepare_package();
  return frame::setup_ok == 1;
}

bool load_example(const std::string& package, int32_t& nc, const std::string& replace, const std::string& with) {
  reset_library_state();
  std::string path = source_path(package);
  if (!replace.empty()) {
    std::string text = read_file(path);
    const size_t at = text.find(replace);
    // A missing text fails the load, so a test cannot run unnoticed on the unchanged package. Only
    // the first occurrence is replaced.
    if (at == std::string::npos) return false;
    text.replace(at, replace.size(), with);
    path = "package_as_changed.dat";
    write_text(path, text);
  }
  // Starts nonzero so that success has to be written by the call.
  int32_t ierr = -1;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  if (ierr != 0) return false;
  PREPARE_PACKAGE();
  return ISSETUPOK() == 1;
}

const std::vector<std::string>& natural_gas_species() {
  static const std::vector<std::string> names = {"methane",   "ethane",    "propane",    "n-butane",
                                                 "isobutane", "n-pentane", "isopentane", "n-hexane",
                                                 "n-heptane", "n-octane",  "nitrogen",   "carbon dioxide"};
  return names;
}

std::string shipped_job(const std::string& name) { return jobs_dir() + "/files/" + name; }

std::string copy_job(const std::string& name) {
  // Overwriting lets one test copy the same job again, as the loops over several start values do.
  std::filesystem::copy_file(shipped_job(name), name, std::filesystem::copy_options::overwrite_existing);
  return name;
}

void write_text(const std::string& path, const std::string& text) {
  // Binary mode keeps line ends as given on platforms that would translate them.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A final line end adds no empty line: "a\nb" and "a\nb\n" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

// A number joined to a label, as in "x=1", is skipped with it, while a NaN field counts because
// strtod accepts it.
std::vector<double> numbers_of(const std::string& line) {
  std::vector<double> out;
  for (const std::string& w : words(line)) {
    double v = 0;
    if (is_number(w, v) || is_wide_exponent(w, v)) out.push_back(v);
  }
  return out;
}

void expect_golden(const std::string& report, const std::string& golden_name) {
  const std::string path = jobs_dir() + "/golden/" + golden_name;
  // In update mode the function returns before any comparison, so such a run checks nothing.
  if (std::getenv("VALDRIN_UPDATE_GOLDEN")) {
    write_text(path, report);
    return;
  }
  const std::vector<std::string> got = lines_of(report), want = lines_of(read_file(path));
  ASSERT_FALSE(want.empty()) << "no golden report " << path;
  // Must stop here on a mismatch, because the loop indexes got by the line count of want.
  ASSERT_EQ(got.size(), want.size()) << report;
  for (size_t k = 0; k < want.size(); ++k) {
    if (got[k] == want[k]) continue;
    // Does not stop, so a line of the wrong length still has its fields compared.
    EXPECT_EQ(got[k].size(), want[k].size()) << "line " << k + 1 << ":\n" << got[k] << "\n" << want[k];
    const std::vector<std::string> g = words(got[k]), w = words(want[k]);
    ASSERT_EQ(g.size(), w.size()) << "line " << k + 1 << ":\n" << got[k] << "\n" << want[k];
    for (size_t t = 0; t < w.size(); ++t)
      EXPECT_TRUE(g[t] == w[t] || numbers_agree(g[t], w[t]))
          << "line " << k + 1 << ", field " << t + 1 << ": " << g[t] << " vs " << w[t];
  }
}

std::vector<std::string> fields_of(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> out;
  for (std::string w; s >> w;) out.push_back(w);
  return out;
}

// A field read back as a number: the whole field, in fixed or exponent form,
// or NaN and the infinities; false for anything else.
bool read_number(const std::string& field, double& v) {
  if (field == "NaN") return v = std::numeric_limits<double>::quiet_NaN(), true;
  if (field == "Infinity") return v = std::numeric_limits<double>::infinity(), true;
  if (field == "-Infinity") return v = -std::numeric_limits<double>::infinity(), true;
  // Keeps out spellings that strtod would take, such as "inf", hexadecimal or a lowercase exponent
  // letter.
  if (field.find_first_not_of("0123456789+-.E") != std::string::npos) return false;
  char* end = nullptr;
  v = std::strtod(field.c_str(), &end);
  // An empty field gets past the character test and strtod stops at its start, so it needs its own
  // refusal.
  return !field.empty() && end == field.c_str() + field.size();
}

// The field holds the value to its printed digits: half a unit of its last
// decimal in fixed form; in exponent form 0.ddd..E+xx, half a unit of the
// mantissa's last digit.
::testing::AssertionResult reads_back(const std::string& field, double want) {
  double got = 0;
  if (!read_number(field, got)) return ::testing::AssertionFailure() << "\"" << field << "\" is not a number";
  // Handled apart because the difference of two equal infinities is NaN, which would fail the
  // tolerance test below.
  if (std::isnan(want) || std::isinf(want))
    return (std::isnan(want) ? std::isnan(got) : got == want) ? ::testing::AssertionSuccess()
                                                             : ::testing::AssertionFailure() << field << " vs " << want;
  const size_t e = field.find('E'), point = field.find('.');
  double tolerance = 0;
  if (e != std::string::npos) {
    // For "0.1234E+03" there are 4 digits and the exponent is 3, so the tolerance is 0.5 times 10
    // to the -1, or 0.05 on 123.4.
    const int digits = static_cast<int>(e - point - 1);
    tolerance = 0.5 * std::pow(10.0, std::atoi(field.c_str() + e + 1) - digits) * (1 + 1e-9);
  } else {
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(field.size() - point - 1);
    // "12.34" allows 0.005. The relative term covers double rounding where a large value is
    // printed with more decimals than a double resolves.
    tolerance = 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + 4e-16 * std::abs(want);
  }
  if (std::abs(got - want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << field << "\" reads back as " << got << ", not " << want;
}

}  // namespace valdrin::testing
