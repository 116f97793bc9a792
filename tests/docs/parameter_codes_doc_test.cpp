// The parameter-code reference (docs/parameter-codes.md) and the
// package-file reference (docs/package-file.md) against the library: every
// documented code does what its row says through SETPARAMETER and
// GETPARAMETER, no undocumented code takes a value, the model-number table
// is the one the library applies, and the units of the package file's
// columns are those the codes report after the documented conversion; the
// constants of SRK and PR it gives are those the library computes with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "doc_reading.hpp"
#include "api/valdrin.h"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

struct CodeRow {
  int code;
  std::string unit, index, kind, access;
};

// The rows of the documented code table; a row "161..166" stands for six codes.
std::vector<CodeRow> documented_codes() {
  std::vector<CodeRow> rows;
  for (const TableRow& r : marked_table(doc_text("parameter-codes.md"), "parameter-code-table")) {
    if (r.size() < 7) continue;
    const std::vector<int> ends = integers_in(r[0]);
    if (ends.empty()) continue;
    const int last = r[0].find("..") != std::string::npos && ends.size() == 2 ? ends[1] : ends[0];
    for (int c = ends[0]; c <= last; ++c) rows.push_back({c, r[3], r[4], r[5], r[6]});
  }
  return rows;
}

double get1(int32_t code, int32_t index) {
  const int32_t n = 1;
  double v = -1.0;
  GETPARAMETER(&n, &code, &index, &v);
  return v;
}

void set1(int32_t code, int32_t index, double v) {
  const int32_t n = 1;
  SETPARAMETER(&n, &code, &index, &v);
}

// An SRK package of two species with one entry in each pair table, set up.
constexpr int kSpecies = 2;
void load_base_package() {
  const std::vector<std::pair<int, double>> global = {{0, 2}, {10, kSpecies}, {100, 1}, {110, 1}, {130, 1}, {150, 1}};
  for (const auto& [code, value] : global) set1(code, 0, value);
  const double critical[kSpecies][3] = {{190.56, 45.99, 0.011}, {425.12, 37.96, 0.2}};
  for (int i = 1; i <= kSpecies; ++i)
    for (int k = 0; k < 3; ++k) set1(16 + k, i, critical[i - 1][k]);
  for (int code : {101, 111, 131, 151}) set1(code, 1, 1);
  for (int code : {102, 112, 132, 152}) set1(code, 1, 2);
  PREPARE_PACKAGE();
}

// The size of the table a documented index names, in the base package.
int table_size(const std::string& index) {
  if (index == "-") return 0;
  if (index == "species") return kSpecies;
  if (index.rfind("user component", 0) == 0) return kSpecies;  // one per species after set-up
  for (const char* entry : {"kij entry", "HV entry", "cross-association entry", "H-bond entry"})
    if (index == entry) return 1;
  return -1;
}

using ParameterCodesDoc = LibraryTest;

TEST_F(ParameterCodesDoc, EveryDocumentedCodeBehavesAsItsRowSays) {
  const std::vector<CodeRow> rows = documented_codes();
  ASSERT_GT(rows.size(), 100u) << "the code table of docs/parameter-codes.md was not found";
  const std::set<std::string> kinds = {"model", "count", "parameter", "read-only", "option", "counter"};
  const std::set<std::string> access = {"set/get", "set only", "get only"};
  for (const CodeRow& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    ASSERT_TRUE(kinds.count(row.kind)) << row.kind;
    ASSERT_TRUE(access.count(row.access)) << row.access;
    const int size = table_size(row.index);
    ASSERT_GE(size, 0) << "unknown index " << row.index;
    reset_library_state();
    load_base_package();
    ASSERT_EQ(ISSETUPOK(), 1);

    const int index = size > 0 ? 1 : 0;
    // A value every target can hold: for code 0 the model number of PR,
    // which reads back as PR's family number; the thresholds of tm (codes
    // -15 and -16) take only values below 0.
    const double value =
        row.code == 0 ? 3.0 : (row.code == 90 ? 1.0 : (row.code == -15 || row.code == -16 ? -2.0 : 2.0));
    const double before = get1(row.code, index);
    set1(row.code, index, value);
    const bool keeps_setup = row.kind == "option" || row.kind == "counter";
    EXPECT_EQ(ISSETUPOK(), keeps_setup ? 1 : 0) << "kind " << row.kind;

    const double after = get1(row.code, index);
    if (row.access == "set/get")
      EXPECT_NEAR(after, value, 1e-12 * std::fabs(value));
    else if (row.access == "set only")
      EXPECT_EQ(after, 0.0);
    else
      EXPECT_EQ(after, before);

    if (size > 0) {
      // Beyond its table an index reads 0 and writes nothing.
      set1(row.code, size + 1, 7.0);
      EXPECT_EQ(get1(row.code, size + 1), 0.0) << "index " << row.index;
      EXPECT_EQ(get1(row.code, index), after);
    } else {
      EXPECT_EQ(get1(row.code, 5), after) << "a global code ignores its index";
    }
  }
}

TEST_F(ParameterCodesDoc, NoUndocumentedCodeTakesAValue) {
  std::set<int> documented;
  for (const CodeRow& row : documented_codes()) documented.insert(row.code);
  load_base_package();
  for (int code = -300; code <= 700; ++code) {
    if (documented.count(code)) continue;
    SCOPED_TRACE("code " + std::to_string(code));
    PREPARE_PACKAGE();
    set1(code, 1, 2.0);
    EXPECT_EQ(get1(code, 1), 0.0);
    EXPECT_EQ(ISSETUPOK(), 0) << "only the documented option codes keep the set-up";
  }
}

TEST_F(ParameterCodesDoc, ModelNumbersSelectTheDocumentedFamily) {
  const std::vector<TableRow> rows = marked_table(doc_text("parameter-codes.md"), "model-number-table");
  ASSERT_GE(rows.size(), 10u);
  for (const TableRow& row : rows) {
    ASSERT_GE(row.size(), 3u);
    const std::vector<int> family = integers_in(row[2]);
    ASSERT_EQ(family.size(), 1u) << row[2];
    for (int number : integers_in(row[0])) {
      SCOPED_TRACE("model number " + std::to_string(number));
      set1(0, 0, number);
      EXPECT_EQ(get1(0, 0), family[0]);
    }
  }
}

// ---- the constants of SRK and PR ----

// ln phi and Z of the roots of a pure species under the cubic
// P = RT/(v - b) - a/((v + d1 b)(v + d2 b)), given A = a P/(RT)^2 and
// B = b P/(RT): the root of lowest ln phi (the stable one of a pure species).
struct PureRoot {
  double Z = std::nan(""), lnphi = std::nan("");
};
PureRoot stable_cubic_root(double A, double B, double d1, double d2) {
  const double u = d1 + d2, w = d1 * d2;
  const double c2 = (u - 1.0) * B - 1.0, c1 = A + w * B * B - u * B * (B + 1.0), c0 = -(A * B + w * B * B * (B + 1.0));
  const auto f = [&](double z) { return ((z + c2) * z + c1) * z + c0; };
  // Newton from above every root (Cauchy's bound) falls monotonically onto the largest.
  double r = 1.0 + std::max({std::fabs(c2), std::fabs(c1), std::fabs(c0)});
  for (int k = 0; k < 200; ++k) {
    const double step = f(r) / ((3.0 * r + 2.0 * c2) * r + c1);
    r -= step;
    if (std::fabs(step) <= 1e-16 * r) break;
  }
  std::vector<double> roots = {r};
  const double p = c2 + r, q = c1 + p * r, disc = p * p - 4.0 * q;  // f = (z - r)(z^2 + p z + q)
  if (disc >= 0.0) {
    const double s = -0.5 * (p + std::copysign(std::sqrt(disc), p));
    roots.push_back(s);
    if (s != 0.0) roots.push_back(q / s);
  }
  PureRoot best;
  for (double z : roots) {
    if (!(z > B)) continue;
    for (int k = 0; k < 3; ++k) z -= f(z) / ((3.0 * z + 2.0 * c2) * z + c1);  // polish
    const double lnphi = z - 1.0 - std::log(z - B) - A / ((d1 - d2) * B) * std::log((z + d1 * B) / (z + d2 * B));
    if (!(lnphi >= best.lnphi)) best = {z, lnphi};
  }
  return best;
}

// n-butane alone under the model number, its b0, Gamma and c1 (codes 30 to
// 32) set to the values given, set up.
constexpr double kButaneTc = 425.12, kButanePc = 37.96, kButaneOmega = 0.2;
void load_butane(double model_number, const double (&codes_30_to_32)[3]) {
  reset_library_state();
  set1(0, 0, model_number);
  set1(10, 0, 1);
  set1(16, 1, kButaneTc);
  set1(17, 1, kButanePc);
  set1(18, 1, kButaneOmega);
  for (int k = 0; k < 3; ++k) set1(30 + k, 1, codes_30_to_32[k]);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
}

// Z and ln phi of the package's one species from FUGACITY; retroot 0 gives NaN.
PureRoot library_root(double T, double P, int32_t reqph) {
  const int32_t nc = 1, job = 1;
  int32_t retroot = 0;
  double Z = 0, lnphi = 0, unused[16];
  const double n = 1.0;
  FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, &n, &Z, &lnphi, unused, unused, unused, unused);
  return retroot == 0 ? PureRoot{} : PureRoot{Z, lnphi};
}

// The gas constant the section gives after its table of constants.
double documented_R(const std::string& text) {
  const size_t at = text.find("with R = ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "the gas constant is not given";
    return std::nan("");
  }
  return std::stod(text.substr(at + 9));
}

// The cubic of a pure species with the constants given: the stable root at
// T and P (Pa = bar x 1e5), a = Omega_a R^2 Tc^2/Pc alpha(T), b = Omega_b R Tc/Pc.
PureRoot cubic_root(double R, double omega_a, double omega_b, double c1, double d1, double d2, double T, double P) {
  const double RT = R * T, pa = P * 1e5, pc = kButanePc * 1e5;
  const double alpha = std::pow(1.0 + c1 * (1.0 - std::sqrt(T / kButaneTc)), 2);
  const double a = omega_a * R * R * kButaneTc * kButaneTc / pc * alpha, b = omega_b * R * kButaneTc / pc;
  return stable_cubic_root(a * pa / (RT * RT), b * pa / RT, d1, d2);
}

// The documented constants of SRK and PR (the table's rows) and gas
// constant, against FUGACITY of a pure species whose b0, Gamma and c1 are
// derived: every state, liquid, vapour or above Tc, has the Z and ln phi of
// the cubic built from them. Codes 30 to 32 meanwhile read back the values
// stored in them, which the model does not use, and read 0 from the shipped
// SRK and PR package files.
TEST_F(ParameterCodesDoc, CubicConstantsAreThoseTheLibraryUses) {
  const std::string text = flowing_text(doc_text("parameter-codes.md"));
  const double R = documented_R(text);
  const std::vector<TableRow> rows = marked_table(doc_text("parameter-codes.md"), "cubic-constants-table");
  ASSERT_EQ(rows.size(), 2u);
  std::set<std::string> models;
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 7u);
    SCOPED_TRACE(row[1]);
    models.insert(row[1]);
    const double omega_a = std::stod(row[2]), omega_b = std::stod(row[3]);
    const double m0 = std::stod(row[4]), m1 = std::stod(row[5]), m2 = std::stod(row[6]);
    const double c1 = m0 + kButaneOmega * (m1 + m2 * kButaneOmega);
    // The two forms of the cubic: SRK's denominators v (v + b), PR's v^2 + 2 b v - b^2.
    const bool pr = row[1] == "PR";
    const double d1 = pr ? 1.0 + std::sqrt(2.0) : 1.0, d2 = pr ? 1.0 - std::sqrt(2.0) : 0.0;

    const double stored[3] = {80.0, 2000.0, 0.5};
    load_butane(std::stod(row[0]), stored);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(get1(30 + k, 1), stored[k], 1e-12 * stored[k]) << "code " << 30 + k;
    for (double T : {250.0, 300.0, 400.0, 500.0}) {
      for (double P : {1.0, 20.0, 60.0}) {
        SCOPED_TRACE("T " + std::to_string(T) + " P " + std::to_string(P));
        const PureRoot expected = cubic_root(R, omega_a, omega_b, c1, d1, d2, T, P);
        const PureRoot got = library_root(T, P, 0);
        ASSERT_TRUE(std::isfinite(expected.lnphi) && std::isfinite(got.lnphi));
        EXPECT_NEAR(got.Z, expected.Z, 1e-10 * expected.Z);
        EXPECT_NEAR(got.lnphi, expected.lnphi, 1e-10);
      }
    }
  }
  EXPECT_EQ(models, (std::set<std::string>{"SRK", "PR"}));

  for (const char* file : {"examples/natural_gas_srk.dat", "examples/packages/natural_gas_pr.dat"}) {
    SCOPED_TRACE(file);
    reset_library_state();
    const std::string pkg = source_path(file);
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(pkg.c_str(), &nc, &ierr, static_cast<int32_t>(pkg.size()));
    ASSERT_EQ(ierr, 0);
    for (int i = 1; i <= nc; ++i)
      for (int code = 30; code <= 32; ++code) EXPECT_EQ(get1(code, i), 0.0) << "species " << i << " code " << code;
  }
}

// The unrounded PR pair the section quotes, and the ln phi difference it
// quotes for it. At Tc and Pc, PR's cubic in Z has a triple root Zc, so
// its coefficients are those of (Z - Zc)^3: 3 Zc = 1 - Omega_b,
// 3 Zc^2 = Omega_a - 3 Omega_b^2 - 2 Omega_b, Zc^3 = Omega_a Omega_b -
// Omega_b^2 - Omega_b^3; the first two give Zc and Omega_a for an Omega_b,
// the third, solved by Newton, Omega_b.
TEST_F(ParameterCodesDoc, UnroundedPrConstantsAreTheQuotedOnes) {
  const std::string text = flowing_text(doc_text("parameter-codes.md"));
  const double R = documented_R(text);
  const auto omega_a_of = [](double ob) {
    const double zc = (1.0 - ob) / 3.0;
    return 3.0 * zc * zc + 3.0 * ob * ob + 2.0 * ob;
  };
  const auto residual = [&](double ob) {
    const double zc = (1.0 - ob) / 3.0;
    return zc * zc * zc - (omega_a_of(ob) * ob - ob * ob - ob * ob * ob);
  };
  double omega_b = 0.078;
  for (int k = 0; k < 50; ++k) {
    const double h = 1e-7;
    const double step = residual(omega_b) / ((residual(omega_b + h) - residual(omega_b - h)) / (2 * h));
    omega_b -= step;
    if (std::fabs(step) < 1e-16) break;
  }
  const double omega_a = omega_a_of(omega_b);
  char quoted[200];
  std::snprintf(quoted, sizeof quoted,
                "not the %.10f that PR's critical conditions give, and its Omega_b 0.0778, not %.10f.", omega_a,
                omega_b);
  EXPECT_NE(text.find(quoted), std::string::npos) << quoted;

  const double none[3] = {0, 0, 0};
  load_butane(3, none);
  const PureRoot library = library_root(250.0, 1.0, 1);
  const double c1 = 0.37464 + kButaneOmega * (1.54226 - 0.26992 * kButaneOmega);
  const PureRoot unrounded =
      cubic_root(R, omega_a, omega_b, c1, 1.0 + std::sqrt(2.0), 1.0 - std::sqrt(2.0), 250.0, 1.0);
  ASSERT_LT(library.Z, 0.1) << "the liquid";
  ASSERT_LT(unrounded.Z, 0.1) << "the liquid";
  std::snprintf(quoted, sizeof quoted,
                "differs from the library's by %.1fe-4 in ln phi of n-butane liquid at 250 K and 1 bar",
                1e4 * std::fabs(library.lnphi - unrounded.lnphi));
  EXPECT_NE(text.find(quoted), std::string::npos) << quoted;
}

// ---- the package file ----

// Factor from a unit of the package file to the unit of a parameter code.
double unit_factor(const std::string& from, const std::string& to) {
  if (from == to) return 1.0;
  static const std::map<std::pair<std::string, std::string>, double> factors = {
      {{"L/mol", "cm3/mol"}, 1000.0}, {{"Angstrom", "cm"}, 1e-8}};
  const auto it = factors.find({from, to});
  return it == factors.end() ? std::nan("") : it->second;
}

// The pure-component record of a layout: one value per documented column
// (a text token where the column holds one), read back through the codes.
void check_record_layout(const std::string& marker, int model_number) {
  std::map<int, std::string> code_units;
  for (const CodeRow& row : documented_codes()) code_units[row.code] = row.unit;
  const std::vector<TableRow> columns = marked_table(doc_text("package-file.md"), marker);
  ASSERT_GE(columns.size(), 13u) << marker;

  std::vector<double> values;
  std::string record;
  for (size_t k = 0; k < columns.size(); ++k) {
    const bool token = columns[k].size() >= 4 && columns[k][2] == "token";
    values.push_back(1.25 + 0.5 * static_cast<double>(k));
    record += ' ';
    record += token ? std::string("none") : std::to_string(values.back());
  }
  {
    std::ofstream f("layout.dat");
    f << "layout\n1\nmodel\n0 " << model_number << "\nc\nc\n1 x 0-0-0\nc\nc\nc\nc\n" << record
      << "\nc\nc\nc\nc\n0 0 0 1 1 1 1 1 107\n";
  }
  int32_t nc = 0, ierr = -9;
  const std::string name = "layout.dat";
  SETUPPPKG_FROMFILE(name.c_str(), &nc, &ierr, static_cast<int32_t>(name.size()));
  ASSERT_EQ(ierr, 0);
  for (size_t k = 0; k < columns.size(); ++k) {
    const TableRow& c = columns[k];
    ASSERT_GE(c.size(), 4u);
    const std::vector<int> code = integers_in(c[3]);
    if (code.size() != 1 || c[2] == "token") continue;
    SCOPED_TRACE(marker + ": column " + c[0] + " code " + c[3]);
    ASSERT_TRUE(code_units.count(code[0])) << "the code is not in the code table";
    const double factor = unit_factor(c[2], code_units[code[0]]);
    ASSERT_FALSE(std::isnan(factor)) << "no conversion from " << c[2] << " to " << code_units[code[0]];
    EXPECT_NEAR(get1(code[0], 1), values[k] * factor, 1e-12 * values[k] * factor);
  }
}

TEST_F(ParameterCodesDoc, PackageFileColumnsReadAsTheirCodesInTheDocumentedUnits) {
  check_record_layout("package-file-cubic-record", 2);
  reset_library_state();
  check_record_layout("package-file-saft-record", 400);
}

}  // namespace
}  // namespace valdrin::testing
