// The parameter-code reference (docs/parameter-codes.md) and the
// package-file reference (docs/package-file.md) against the library: every
// documented code does what its row says through SETPARAMETER and
// GETPARAMETER, no undocumented code takes a value, the model-number table
// is the one the library applies, and the units of the package file's
// columns are those the codes report after the documented conversion.
#include <gtest/gtest.h>

#include <cmath>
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
    // which reads back as PR's family number.
    const double value = row.code == 0 ? 3.0 : (row.code == 90 ? 1.0 : 2.0);
    const double before = get1(row.code, index);
    set1(row.code, index, value);
    const bool keeps_setup = row.kind == "option" || row.kind == "counter";
    EXPECT_EQ(ISSETUPOK(), keeps_setup ? 1 : 0) << "kind " << row.kind;

    const double after = get1(row.code, index);
    if (row.access == "set/get")
      EXPECT_NEAR(after, value, 1e-12 * value);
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
