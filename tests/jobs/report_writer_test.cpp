// The report writer's numbers: a value that shows in its fixed field keeps the
// Fortran layout; any other is written so that a reader splitting the line on
// blanks reads it back (wider, or in exponent form), apart from its label and
// its neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "frame/text_channels.hpp"
#include "jobs/job_frame.hpp"
#include "jobs_fixture.hpp"

namespace valdrin::testing {
namespace {

// Pins literal texts first, then checks the round trip. The literals hold the layout to the
// character, padding included; the round trip only cares that the value survives.
TEST(ReadableFields, AValueThatShowsKeepsItsFieldAnyOtherReadsBack) {
  using frame::readable_exp;
  using frame::readable_fixed;
  using frame::readable_int;
  struct Case {
    std::string got, want;
    const char* what;
  };
  // Arguments are the value, the field width and, for real numbers, the decimals. 1e7 with 2
  // decimals needs 11 characters, one more than F10.2 has, so the field widens; 9425429.21736047
  // takes 7 + 1 + 8 = 16 and just fills F16.8.
  const Case cases[] = {
      {readable_fixed(300.0, 10, 2), "    300.00", "fits: F10.2 as it is"},
      {readable_fixed(-0.4, 4, 2), "-.40", "fits without its optional zero"},
      {readable_fixed(9425429.21736047, 16, 8), "9425429.21736047", "fills its field: the text of F16.8"},
      {readable_fixed(1e7, 10, 2), "10000000.00", "too wide: the same decimals, wider"},
      {readable_fixed(8e9, 16, 6), "8000000000.000000", "too wide by one"},
      {readable_fixed(1e25, 10, 2), "0.10000000E+26", "far too wide: the exponent form"},
      {readable_fixed(1e-10, 16, 6), "  0.10000000E-09", "nonzero shown as zero: the exponent form in the field"},
      {readable_fixed(-3e-9, 8, 4), "-0.30000000E-08", "nonzero shown as zero, the exponent form wider"},
      {readable_fixed(1e-10, 16, 6, true), "        0.000000", "a mean deviation: zero to its decimals"},
      {readable_fixed(0.0, 16, 6), "        0.000000", "zero stays zero"},
      {readable_fixed(std::nan(""), 4, 2), " NaN", "NaN fits"},
      {readable_fixed(-INFINITY, 16, 8), "       -Infinity", "-Infinity fits"},
      {readable_fixed(-INFINITY, 6, 2), "  -Inf", "a narrow field shortens it"},
      {readable_fixed(INFINITY, 2, 1), "Infinity", "never asterisks"},
      {readable_exp(0.84036216, 16, 8), "  0.84036216E+00", "E16.8 as it is"},
      {readable_exp(9.5996955e-321, 16, 8), " 0.95996955E-320", "three exponent digits keep the letter"},
      {readable_exp(1e150, 16, 8), " 0.10000000E+151", "and above"},
      {readable_exp(-1e-320, 15, 8), "-0.99998887E-320", "wider when the field is too narrow"},
      {readable_int(7, 3), "  7", "I3 as it is"},
      {readable_int(123, 2), "123", "an integer too wide is written whole"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Every form reads back.
  for (double v : {1e7, 8e9, 1e25, 1e-10, -3e-9, 9.5996955e-321, 1e150}) {
    // Splitting on blanks drops the padding, so piece 0 is the whole number. A blank inside the
    // number would cut it short and fail here.
    EXPECT_TRUE(reads_back(fields_of(readable_fixed(v, 10, 2))[0], v)) << v;
    EXPECT_TRUE(reads_back(fields_of(readable_exp(v, 16, 8))[0], v)) << v;
  }
}

// Wherever the Fortran edit shows the value, the readable text is that edit,
// character for character: random values of every sign and magnitude in the
// fields the reports use.
TEST(ReadableFields, TheTextOfTheFortranEditWhereverItShowsTheValue) {
  std::mt19937 gen(72);
  // The lower powers lie below the smallest subnormal double (about 4.9e-324), so some values
  // underflow to zero; the upper ones overflow the narrower fields.
  std::uniform_real_distribution<double> exponent(-330.0, 30.0), unit(0.0, 1.0);
  const int fixed_fields[][2] = {{10, 2}, {10, 3}, {12, 4}, {16, 6}, {16, 8}, {18, 6}, {18, 8}, {18, 12}, {8, 4}, {6, 2}};
  const int exp_fields[][2] = {{16, 8}, {15, 8}, {13, 6}};
  int compared = 0;
  for (int k = 0; k < 5000; ++k) {
    double v = std::pow(10.0, exponent(gen)) * (unit(gen) < 0.5 ? -1.0 : 1.0);
    // Exact zeros come at k = 0, 97, 194 and so on, 52 in all, because a nonzero value that prints
    // as zero follows a different rule.
    if (k % 97 == 0) v = 0.0;
    for (const auto& f : fixed_fields) {
      const std::string fortran = frame::format_fixed(v, f[0], f[1]);
      // The edit shows a value if it has no asterisks and, unless the value is zero, at least one
      // nonzero digit. 1e-10 in F16.6 gives only zeros, so it does not count.
      const bool shows = fortran.find('*') == std::string::npos &&
                         (v == 0.0 || fortran.find_first_of("123456789") != std::string::npos);
      if (shows) {
        ASSERT_EQ(frame::readable_fixed(v, f[0], f[1]), fortran) << v;
        ++compared;
      }
      // With the last argument true, a text of zeros is kept for a nonzero value too, so only
      // asterisks rule out the comparison.
      if (fortran.find('*') == std::string::npos) {
        ASSERT_EQ(frame::readable_fixed(v, f[0], f[1], true), fortran) << v;
      }
      // Runs for each value, also where the edit failed to show it and no text was compared. A
      // shown value may be rounded, as 1.234 is to 1.23 in F10.2, so reading back cannot mean
      // exact equality.
      EXPECT_TRUE(reads_back(fields_of(frame::readable_fixed(v, f[0], f[1]))[0], v)) << v;
    }
    for (const auto& f : exp_fields) {
      const std::string fortran = frame::format_exp(v, f[0], f[1]);
      // For exponents of three digits the Fortran edit drops the letter E, while the readable form
      // keeps it, so those texts differ and are left out.
      if (fortran.find('*') == std::string::npos && fortran.find('E') != std::string::npos) {
        ASSERT_EQ(frame::readable_exp(v, f[0], f[1]), fortran) << v;
        ++compared;
      }
      EXPECT_TRUE(reads_back(fields_of(frame::readable_exp(v, f[0], f[1]))[0], v)) << v;
    }
  }
  // Guards against a loop that skips nearly everything and still passes: 5000 values in 13 fields
  // allow at most 65000 comparisons.
  EXPECT_GT(compared, 5000);
}

// A number set apart from its label and from the next piece only when it
// fills its field: a label that follows a number that fits stays attached.
TEST(ReadableFields, ANumberThatFillsItsFieldIsSetApartFromItsNeighbours) {
  ScopedTempDir dir;
  struct Case {
    std::string want;
    void (*write)(jobs::Report&);
  };
  // The blank is added only where two pieces would touch. 1e8 in F11.2 takes 12 characters, so
  // "(K)" is set off, while 300.00 leaves it attached. 33257848379.410309 fills its 18 characters
  // and gets a blank before it; 10.000000 brings its own padding and gets none.
  const Case cases[] = {
      {" T(K)=    250.00     P(bar)=", [](jobs::Report& r) { r.a(" T(K)=", 6).f(250.0, 10, 2).a("     P(bar)=", 12); }},
      {" T(K)= 10000000.00     P(bar)=",
       [](jobs::Report& r) { r.a(" T(K)=", 6).f(1e7, 10, 2).a("     P(bar)=", 12); }},
      {"     300.00(K)", [](jobs::Report& r) { r.f(300.0, 11, 2).a("(K)", 3); }},
      {"100000000.00 (K)", [](jobs::Report& r) { r.f(1e8, 11, 2).a("(K)", 3); }},
      {"                Z 9425429.21736047 574570.78263953",
       [](jobs::Report& r) { r.a("Z", 17).f(9425429.21736047, 16, 8).f(574570.78263953, 16, 8); }},
      {"1000000000.00         10.000000 33257848379.410309        846.487000",
       [](jobs::Report& r) { r.f(1e9, 10, 2).f(10.0, 18, 6).f(33257848379.410309, 18, 6).f(846.487, 18, 6); }},
      {"         Comp(1)        Comp(12)", [](jobs::Report& r) {
         // Both titles come out 16 characters wide: nine blanks before Comp(1), eight before
         // Comp(12).
         jobs::component_title(r, "Comp(", 1, 9);
         jobs::component_title(r, "Comp(", 12, 12);
       }},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string name = "line" + std::to_string(k++) + ".txt";
    ASSERT_EQ(frame::open_unit(77, name, "w"), 0);
    jobs::Report r(77);
    c.write(r);
    // Ending the line supplies the newline expected below; the flush must come before the unit
    // closes, and both before the file is read.
    r.end();
    r.flush();
    frame::close_unit(77);
    EXPECT_EQ(read_file(name), c.want + "\n");
  }
}

}  // namespace
}  // namespace valdrin::testing
