// Free-format reading of records (repeat counts, null values, the slash,
// quoted and unquoted text, records over several lines) and the fixed-width
// number layouts of the reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "frame/list_input.hpp"
#include "frame/text_channels.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using frame::IOSTAT_BAD_VALUE;
using frame::ListReader;

// A value read: what the variable holds afterwards (it starts as the sentinel).
using Value = std::variant<int32_t, double, std::string>;

// One table row for ReadsTheRecordAsWritten. The type held by each element of expected picks the
// read call, so 2.5 goes through read_real and int32_t{4} through read_int. An element equal to a
// sentinel means the read has to leave the variable as it was.
struct RecordCase {
  // Also becomes the suffix of the test's name, so it has to be unique in the table and made of
  // letters and digits.
  const char* name;
  const char* file;
  std::vector<Value> expected;  // one read per element, of the element's type
  int status;                   // status of the last read
  std::string next;             // first token of the record after this one ("" when none is read)
};

// Each variable holds its sentinel before the read, which makes a null visible: the read succeeds
// and the sentinel is still there. A sentinel must therefore differ from every real value in the
// table.
constexpr int32_t kIntSentinel = -77;
constexpr double kRealSentinel = -7.5;
// Has to stay above kRecords, whose initializer copies it; within one source file such objects are
// initialized in order of definition.
const std::string kTextSentinel = "unchanged";

class ListInput : public ::testing::TestWithParam<RecordCase> {
 protected:
  ScopedTempDir dir_;
};

TEST_P(ListInput, ReadsTheRecordAsWritten) {
  const RecordCase& c = GetParam();
  std::FILE* f = std::fopen("record.dat", "w");
  std::fputs(c.file, f);
  // Closing flushes the buffered text, which the reader then opens by name.
  std::fclose(f);
  ListReader in;
  ASSERT_EQ(in.open("record.dat"), 0);
  in.begin_record();
  int last = 0;
  for (const Value& want : c.expected) {
    if (std::holds_alternative<int32_t>(want)) {
      int32_t v = kIntSentinel;
      last = in.read_int(v);
      // The value is compared only after a successful read. In a row that ends in an error the
      // last element just selects the type to read, as int32_t{0} does for "0*5".
      if (last == 0) {
        EXPECT_EQ(v, std::get<int32_t>(want));
      }
    } else if (std::holds_alternative<double>(want)) {
      double v = kRealSentinel;
      last = in.read_real(v);
      if (last == 0) {
        EXPECT_EQ(v, std::get<double>(want));
      }
    } else {
      std::string v = kTextSentinel;
      last = in.read_text(v);
      if (last == 0) {
        EXPECT_EQ(v, std::get<std::string>(want));
      }
    }
  }
  // Only the last status is kept, so a row that expects an error puts the failing read last: "1 2"
  // yields two integers and the third read returns IOSTAT_END.
  EXPECT_EQ(last, c.status);
  // Ending the record has to drop whatever is still pending. After two reads of "4*1.0" two
  // repeats are left, and the next record must still start at "next".
  in.end_record();
  if (!c.next.empty()) {
    in.begin_record();
    std::string v;
    EXPECT_EQ(in.read_text(v), 0);
    EXPECT_EQ(v, c.next);
  }
}

// In "2*, 7" the comma closes the repeated null and adds no further one, so the reads give null,
// null, 7. In "1 2 / 5" the slash makes the third and fourth reads succeed as nulls, and the 5 is
// never delivered.
const RecordCase kRecords[] = {
    {"RepeatCount", "3*2.5 1\nnext\n", {2.5, 2.5, 2.5, 1.0}, 0, "next"},
    {"RepeatCountOfIntegers", "2*4,7\n", {int32_t{4}, int32_t{4}, int32_t{7}}, 0, ""},
    {"RepeatedNullKeepsTheVariables", "2*, 7\n", {kIntSentinel, kIntSentinel, int32_t{7}}, 0, ""},
    {"RepeatedNullAtTheLineEndThenNextLine", "3*\n4\n", {kIntSentinel, kIntSentinel, kIntSentinel, int32_t{4}}, 0, ""},
    {"NullBetweenCommas", "1,,3\n", {int32_t{1}, kIntSentinel, int32_t{3}}, 0, ""},
    {"LeadingComma", ",2\n", {kRealSentinel, 2.0}, 0, ""},
    {"SlashEndsTheRecord", "1 2 / 5\nnext\n", {int32_t{1}, int32_t{2}, kIntSentinel, kIntSentinel}, 0, "next"},
    {"SlashRightAfterAValue", "1.5/ 2\nnext\n", {1.5, kRealSentinel}, 0, "next"},
    {"SlashBeforeTheFirstValue", "/\nnext\n", {kIntSentinel}, 0, "next"},
    {"QuotedTextKeepsBlanksCommasAndSlashes", "'a b,/c' \"d''e\" x\n",
     {std::string("a b,/c"), std::string("d''e"), std::string("x")}, 0, ""},
    {"DoubledQuoteInsideQuotes", "'it''s'\n", {std::string("it's")}, 0, ""},
    {"UnquotedTextEndsAtBlankCommaOrSlash", "report name.out\nnext\n", {std::string("report")}, 0, "next"},
    {"UnquotedTextEndsAtSlash", "out/file\n", {std::string("out"), kTextSentinel}, 0, ""},
    {"RepeatedQuotedText", "2*'q r' z\n", {std::string("q r"), std::string("q r"), std::string("z")}, 0, ""},
    {"RecordOverSeveralLinesSkipsEmptyLines", "1\n\n2 3 tail ignored\nnext\n", {int32_t{1}, int32_t{2}, int32_t{3}},
     0, "next"},
    {"RepeatCountReachesOverTheRecordEnd", "4*1.0\nnext\n", {1.0, 1.0}, 0, "next"},
    {"FortranDoubleExponent", "1.5D-3 -2d2\n", {1.5e-3, -200.0}, 0, ""},
    {"ZeroRepeatCountIsBad", "0*5\n", {int32_t{0}}, IOSTAT_BAD_VALUE, ""},
    {"AsteriskWithoutCountIsBad", "*5\n", {int32_t{0}}, IOSTAT_BAD_VALUE, ""},
    {"RepeatedTextIsNotANumber", "2*abc\n", {1.0}, IOSTAT_BAD_VALUE, ""},
    {"FileEndsInsideTheRecord", "1 2\n", {int32_t{1}, int32_t{2}, int32_t{3}}, frame::IOSTAT_END, ""},
};

// Names each test after its row instead of its index, so a failure points at the record text.
INSTANTIATE_TEST_SUITE_P(Records, ListInput, ::testing::ValuesIn(kRecords),
                         [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

TEST(ListInputNulls, TheReaderTellsANullFromAStoredValue) {
  ScopedTempDir dir;
  std::FILE* f = std::fopen("nulls.dat", "w");
  std::fputs("1,,2*,3 /\n", f);
  std::fclose(f);
  ListReader in;
  ASSERT_EQ(in.open("nulls.dat"), 0);
  in.begin_record();
  // Traced through "1,,2*,3 /": 1 is stored, the empty place is null, 2* gives two nulls, 3 is
  // stored, and both reads past the slash are nulls. Every read returns status 0, so only
  // value_was_null tells them apart.
  const bool expected_null[] = {false, true, true, true, false, true, true};
  for (bool want : expected_null) {
    int32_t v = 0;
    ASSERT_EQ(in.read_int(v), 0);
    EXPECT_EQ(in.value_was_null(), want);
  }
}

// A file name is read whole up to a blank or a comma: its folders stay in it.
TEST(ListInputNames, AnUnquotedNameKeepsItsSlashes) {
  ScopedTempDir dir;
  // Unlike read_text, which stops "out/file" at "out", read_name takes the slash as part of the
  // name. Quotes are still removed, and they let a name contain a blank.
  const std::pair<const char*, const char*> cases[] = {
      {"sub/x.out rest\n", "sub/x.out"},
      {"/abs/dir/r.out,next\n", "/abs/dir/r.out"},
      {"'a b/c.out' x\n", "a b/c.out"},
      {"  plain.out\n", "plain.out"},
  };
  for (const auto& [line, name] : cases) {
    SCOPED_TRACE(line);
    std::FILE* f = std::fopen("name.dat", "w");
    std::fputs(line, f);
    std::fclose(f);
    ListReader in;
    ASSERT_EQ(in.open("name.dat"), 0);
    in.begin_record();
    std::string v;
    EXPECT_EQ(in.read_name(v), 0);
    EXPECT_EQ(v, name);
  }
}

// What the rest of a row's last line holds after the values read: another
// number (also as a repeat count) or a remark.
TEST(ListInputRows, ANumberAfterTheValuesIsFoundAndARemarkIsNot) {
  ScopedTempDir dir;
  struct Case {
    const char* file;
    int reads;
    bool follows;
    // The token is the text as written, so an unread "2*4" comes back with its count, while the
    // repeat left over from "3*1.5" after two reads comes back as "1.5".
    std::string token;
  };
  // The search stays on the line of the last value read: "1\n2 3" finds the 3, but "1 2,\n3" finds
  // nothing. A repeated null, a slash, quoted text and a word that merely begins with a digit,
  // such as "3rd", do not count as numbers.
  const Case cases[] = {
      {"1 2 3\n", 2, true, "3"},
      {"1 2, -3.5e2\n", 2, true, "-3.5e2"},
      {"1\n2 3\n", 2, true, "3"},
      {"3*1.5\n", 2, true, "1.5"},
      {"1 2 2*4\n", 2, true, "2*4"},
      {"1 2 feed of run 3\n", 2, false, ""},
      {"1 2 'x' 3\n", 2, false, ""},
      {"1 2 / 3\n", 2, false, ""},
      {"1 2 2*\n", 2, false, ""},
      {"1 2,\n3\n", 2, false, ""},
      {"1 2 3rd\n", 2, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::FILE* f = std::fopen("row.dat", "w");
    std::fputs(c.file, f);
    std::fclose(f);
    ListReader in;
    ASSERT_EQ(in.open("row.dat"), 0);
    in.begin_record();
    for (int k = 0; k < c.reads; ++k) {
      double v = 0.0;
      ASSERT_EQ(in.read_real(v), 0);
    }
    std::string token;
    EXPECT_EQ(in.number_follows(token), c.follows);
    if (c.follows) {
      EXPECT_EQ(token, c.token);
    }
  }
}

TEST(ReportNumbers, RoundingOverflowAndWideExponents) {
  using frame::format_exp;
  using frame::format_fixed;
  // The arguments are value, field width and decimals; a result too wide for its field becomes all
  // asterisks. Rounding comes before the width check: 999.9996 turns into 1000.000, eight
  // characters for a field of seven. The exponent form keeps its mantissa from 0.1 up to 1, so
  // 0.99999999996 rounds up and is rescaled to 0.10000000E+01, and 1.0e-100 still has the
  // two-digit exponent -99.
  const std::pair<std::string, std::string> cases[] = {
      {format_fixed(9.995, 6, 2), "  9.99"},        // 9.995 is stored just below the half
      {format_fixed(9.9951, 6, 2), " 10.00"},       // rounding adds a digit that still fits
      {format_fixed(99.9996, 7, 3), "100.000"},     // fills the field exactly
      {format_fixed(999.9996, 7, 3), "*******"},    // one column too many after rounding
      {format_fixed(-0.4, 5, 2), "-0.40"},
      {format_fixed(-0.4, 4, 2), "-.40"},            // the optional zero goes first
      {format_fixed(-0.4, 3, 2), "***"},
      {format_fixed(12345678.9, 18, 6), "   12345678.900000"},
      {format_exp(1.0e150, 16, 8), "  0.10000000+151"},  // exponent above 99: sign and three digits
      {format_exp(-1.0e-100, 16, 8), " -0.10000000E-99"},
      {format_exp(1.0e-101, 16, 8), "  0.10000000-100"},
      {format_exp(0.99999999996, 16, 8), "  0.10000000E+01"},
      {format_exp(0.0123456785, 13, 6), " 0.123457E-01"},
      {format_exp(-1.0e150, 9, 3), "*********"},
      {frame::list_directed_real(0.05), "  5.0000000000000003E-02"},
      {frame::list_directed_real(-1234.5), " -1.2345000000000000E+03"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace valdrin::testing
