// What every job shares: reading its job file record by record, writing its
// report in fixed columns, the pressure unit code, and the frame of opening,
// closing and releasing the package that every job runs in.
//
// A job file is a title line, the report name, then the job's records, each
// value record preceded by one comment line. A record that the file does not
// hold (the file ends early, a value of the wrong kind, a required value left
// null, a negative count, a row with more numbers than it holds) stops the
// job: the report gets a line saying that it is incomplete, the job's status
// is the read status (frame::IOSTAT_END or frame::IOSTAT_BAD_VALUE) and the
// package is released as after any job. A report that cannot be written
// whole gives the job the errno value of the failed write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/list_input.hpp"

namespace valdrin::jobs {

// Status of a job whose package cannot run it: not set up, or a composition
// length that differs from the package's.
inline constexpr int32_t JOB_PACKAGE_MISMATCH = -2;
// Status of a job whose file asks for what the job cannot do (too many
// points, a model it cannot fit); a line in the report says what.
inline constexpr int32_t JOB_REFUSED = -4;
// Status of a fit whose result is not kept (the report says why and shows
// the start values).
inline constexpr int32_t JOB_FIT_NOT_KEPT = -1;
// Status of a fit whose minimiser stopped without converging (the report
// gives the values where it stopped, and why).
inline constexpr int32_t JOB_FIT_STOPPED_SHORT = -6;

enum PressureUnitCode : int32_t {
  PRESSURE_KPA = 0,
  PRESSURE_BAR = 1,
  PRESSURE_ATM = 2,
  PRESSURE_MPA = 3,
};

inline int32_t clamp_code(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Factor from the unit of a (clamped) pressure unit code to bar.
double pressure_to_bar(int32_t code);

// The job file of the running job, read record by record with a sticky status.
class JobInput {
 public:
  JobInput() : rec_(list_) {}
  JobInput(const JobInput&) = delete;
  JobInput& operator=(const JobInput&) = delete;

  // Reads the job file from the open stream of its channel.
  int load(std::FILE* f) { return list_.read_stream(f); }
  bool ok() const { return rec_.ok(); }
  int status() const { return rec_.status(); }
  // Where the job file could not be read: 'The job file "f", line L, field F: ...',
  // and, for a row of a table, what such a row holds.
  std::string failure_message(std::string_view path) const {
    std::string text = frame::read_failure_message(rec_, "job file", path);
    if (!row_note_.empty()) text += " " + row_note_;
    return text;
  }

  // Skips n whole lines (title, comments, table headings).
  void skip(int n = 1);
  // One comment line, then a record of one value that must be given.
  int32_t int_record();
  double real_record();
  // One comment line, then a record of one integer; a null value or a slash keeps keep.
  int32_t int_record_or(int32_t keep);
  // One comment line, then the count of a table's rows (or of datasets): a
  // negative count is refused, since the rows that follow it could only be
  // read out of step.
  int32_t count_record();
  // One row of a table (no comment line before it): n reals that must all be
  // given, and no further number after them on the row's last line.
  void reals(double* v, int n);
  // What a row of the table read next holds, e.g. "T, P and one feed amount
  // for each of the package's 3 components": a row that cannot be read is
  // told with its length and this, which shows a job file written for a
  // package of another component count.
  void row_layout(std::string text) { row_layout_ = std::move(text); }
  // The report name: one text value on its own line; unquoted, it ends at a
  // blank or a comma (a slash belongs to the folders of the name).
  std::string name_line();
  // After the record of a count of rows (each at least one line): a count
  // that the rest of the file cannot hold ends the file early at the line of
  // the count, found before anything is sized for the rows.
  void need_rows(long long count);

  // Within a record of mixed values.
  void begin() { rec_.begin(); }
  void end() { rec_.end(); }
  // Ends a row of mixed values: no further number may follow them.
  void end_row() {
    rec_.no_more_numbers();
    rec_.end();
  }
  int32_t next_int();
  double next_real();

 private:
  void required();
  // The comment line of a value record, then the record's name for a failure in it.
  void value_record();

  frame::ListReader list_;
  frame::RecordReader rec_;
  std::string row_layout_;
  std::string row_note_;  // what a row holds, for the failure of one
};

// The report of the running job: lines assembled from fixed-width pieces
// (the notation Aw, Iw, Fw.d, Ew.d, nX) and free-format lines.
//
// Numbers (i, f, e and rounded) are written so that a reader that splits a
// line on blanks reads each back: a value that shows in its field keeps the
// Fortran layout; one that does not (too wide, or a nonzero value the field
// would show as zero) takes the readable form of frame::readable_fixed and
// its kin, wider than the field where it must be. A number that fills its
// field to the first column or beyond is kept apart from what comes before
// and after it by one blank, inserted where the neighbour does not bring one.
class Report {
 public:
  explicit Report(int unit = 0) : unit_(unit) { pending_.reserve(kPendingCapacity); }
  void attach(int unit, std::string path = {}) {
    unit_ = unit;
    path_ = std::move(path);
  }
  int unit() const { return unit_; }
  const std::string& path() const { return path_; }
  // 0, or the errno value of the first write that failed.
  int write_status() const { return write_status_; }

  // Open pieces: each continues the current line.
  Report& a(std::string_view text, int w);
  Report& i(long long v, int w);
  Report& f(double v, int w, int d);
  Report& e(double v, int w, int d);
  // Fw.d where zero to the printed decimals is the answer (a mean deviation,
  // a mole fraction of a grid): a nonzero value may show as zero.
  Report& rounded(double v, int w, int d);
  Report& x(int n);
  Report& piece(std::string_view text);

  // Ends the current line (an empty line when nothing is open).
  void end();
  // A free-format write of nothing: ends an open line, or writes an empty line.
  void free_nothing() { end(); }
  // A free-format line: a blank, then the text (an open line is ended first).
  void free_line(std::string_view text);
  // A free-format line of a text followed by a real number (and a text after it).
  void free_value(std::string_view text, double v, std::string_view after = {});
  void empty(int n = 1);
  // Writes the finished lines to the file (done when enough are held, and by close_job).
  void flush();

 private:
  int unit_ = 0;
  std::string path_;
  int write_status_ = 0;
  std::string line_;
  // Finished lines are written in chunks of about half the buffer, so that
  // the buffer is sized once and stays below the allocator's mmap threshold
  // (a larger one is mapped and unmapped by every job).
  static constexpr size_t kPendingCapacity = 1 << 16;
  static constexpr size_t kFlushSize = 1 << 15;
  std::string pending_;  // finished lines not yet written
  bool open_ = false;
  // The last piece is a number that fills its field: the next piece that
  // does not begin with a blank gets one.
  bool keep_apart_ = false;
  // A number in its field's text: apart from its neighbours when it fills the field.
  Report& number(std::string_view text);
};

// Indexed column titles: the text, the index and ")" in A16, I1, A1 below 10
// and A15, I2, A1 from 10 on (w the total width, 18 in the tables). An index
// is part of its title, never set apart from it.
void indexed_title(Report& r, std::string_view text, int i, int w = 18);
// Two indices i, j without separator: A(w-3) I1 I1 A1 when both are below 10,
// A(w-4) I1 I2 A1 when only j is 10 or more, A(w-5) I2 I2 A1 otherwise.
void indexed_title2(Report& r, std::string_view text, int i, int j, int w = 18);
// "Comp(" i ")" as A14, I1, A1 for fewer than 10 components and A13, I2, A1
// for all components of a larger package (the same for "Feed(").
void component_title(Report& r, std::string_view text, int i, int nc);

// Numbers listed for a line of a report: "3", "3 and 4", "3, 4 and 8".
std::string listed_numbers(const std::vector<int>& numbers);

// Opens the job file of the kind and its report: the job-file channel, the
// title line, the report name and the report with its head. ierr receives the
// status of each open; false when the job cannot go on (nothing but the
// release of the package is left to do). A report name longer than 256
// characters is refused (ENAMETOOLONG) rather than cut.
bool open_job(int kind, std::string_view jobfile, JobInput& in, Report& out, int32_t& ierr);
// Closes the job file and the report and releases the package (FINISHUP).
// A job file that could not be read to its end leaves a line in the report
// saying so, and its read status in ierr. A report that could not be written
// whole (a full disk) gives ierr the errno value of the failure and a line
// naming it on standard output and the diagnosis file.
void close_job(int kind, JobInput& in, Report& out, int32_t& ierr);

// True when the package is set up and nc is its composition length; otherwise
// writes why into the report and the diagnosis file and sets ierr.
bool package_fits(int nc, const char* routine, Report& out, int32_t& ierr);

// The frame of every job: open, run the body, close, release. The body runs
// only when both files are open.
template <class Body>
void run_job(int kind, std::string_view jobfile, int32_t& ierr, Body&& body) {
  JobInput in;
  Report out;
  if (open_job(kind, jobfile, in, out, ierr)) body(in, out, ierr);
  close_job(kind, in, out, ierr);
}

}  // namespace valdrin::jobs
