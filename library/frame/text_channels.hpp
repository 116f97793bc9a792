// The fixed output and input channels of the library mapped to open files,
// and the fixed-width text layouts written to them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace valdrin::frame {

enum Unit : int {
  UNIT_PROPERTY_TRACE = 27,
  UNIT_PACKAGE_FILE = 99,
  UNIT_JOB_INPUT = 100,   // + JobKind
  UNIT_TRACE = 168,
  UNIT_JOB_REPORT = 200,  // + JobKind
  UNIT_DIAGNOSIS = 300,
};

// Opens path on the unit with an fopen mode ("r", "w", "a"); an open unit is
// closed first. Returns 0 on success, else the errno value of the failure.
int open_unit(int unit, const std::string& path, const char* mode);
// Opens path on the unit for writing, emptied, as open_unit(unit, path, "w")
// does, but fails at once (ENXIO) on a named pipe that no program reads
// instead of waiting for one.
int open_unit_without_waiting(int unit, const std::string& path);
// A stream for writing on the descriptor fd, opened without waiting
// (O_NONBLOCK), whose writes wait again (a reader of a pipe may be slower
// than the writer). Null when that fails: err holds the errno value and fd
// is closed.
std::FILE* waiting_stream(int fd, int& err);
// Puts an open stream on the unit (an open unit is closed first); the unit
// owns it from then on and closes it.
void attach_unit(int unit, std::FILE* f);
bool unit_is_open(int unit);
std::FILE* unit_file(int unit);
// Closes the unit when it is open. Returns 0, or the errno value when what
// was written to it could not all be stored (a write that failed earlier
// included, for example on a full disk).
int close_unit(int unit);
void close_all_units();

// Writes text and a line end to the unit, when it is open. Returns 0, or the
// errno value of a failed write.
int write_line(int unit, std::string_view text);

// Fortran A edit of width w: right-aligned when shorter, leftmost w characters when longer.
std::string fixed_width(std::string_view text, int width);
// Fortran list-directed layouts: a record starts with a blank; a default
// integer takes 12 columns, right-aligned.
std::string list_directed(std::string_view text);
std::string list_directed_int(int value);
// A real in a list-directed record: 17 significant digits in exponent form
// (d.dddddddddddddddddE+xx) right-aligned in 24 columns.
std::string list_directed_real(double value);

// Fortran edit descriptors Iw, Fw.d and Ew.d (0.ddddE+xx form): right-aligned
// in w columns; a value too wide for its field is w asterisks.
std::string format_int(long long value, int width);
std::string format_fixed(double value, int width, int decimals);
std::string format_exp(double value, int width, int digits);

// The same edits for report fields that must hold their value at any scale.
// Each gives the text of format_fixed, format_exp or format_int whenever that
// shows the value; otherwise a text that does, which may be wider than the
// field (it is never asterisks, and a caller keeps it apart from its
// neighbours):
// - a finite value too wide for its field: the fixed form with the same
//   decimals when that is at most 8 columns wider than the field, else the
//   exponent form 0.ddddddddE+xx;
// - a nonzero value that Fw.d would print as zero (1e-10 in F16.6): the
//   exponent form, unless absolute is true (a mean deviation, where zero to
//   the printed decimals is the answer);
// - an exponent of three digits keeps its letter (0.95996955E-320, not the
//   Fortran 0.95996955-320, which most readers take for a difference);
// - NaN and infinities in full (NaN, Infinity, -Infinity).
std::string readable_fixed(double value, int width, int decimals, bool absolute = false);
std::string readable_exp(double value, int width, int digits);
std::string readable_int(long long value, int width);
// The same texts written into out (READABLE_BUFFER characters), without a
// heap allocation where the value shows in its field; the length is returned.
inline constexpr size_t READABLE_BUFFER = 600;
size_t readable_fixed_to(char* out, double value, int width, int decimals, bool absolute = false);
size_t readable_exp_to(char* out, double value, int width, int digits);

// Contact named in failure messages that ask for a case to be reported.
inline constexpr std::string_view SUPPORT_CONTACT = "Brannick";
inline constexpr std::string_view SUPPORT_EMAIL = "support@valdrin.invalid";

// The one-line notice that heads the diagnosis file and every job report.
inline constexpr std::string_view BANNER = "Valdrin - thermodynamic properties and equilibria";

// Banner right-aligned in 50 columns, then an empty line (only for unit >= 1).
// Returns 0 or the errno value of a failed write.
int write_banner(int unit);

// A hint or failure message on the diagnosis file, as a list-directed record,
// written only while diagnosis output is on.
void diagnose(std::string_view text);

}  // namespace valdrin::frame
