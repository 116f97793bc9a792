/*
 * Reads a job file record by record, builds the report line by line, and opens and closes both
 * around a job. The JobInput readers share one sticky status, so a caller can read several values
 * and test ok() once. Report pieces collect in line_, end() moves them to pending_, and flush()
 * writes that to the unit. open_job comes first; close_job must follow even when it returned
 * false, because finish_up is called there.
 */
#include "job_frame.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::jobs {

double pressure_to_bar(int32_t code) {
  // Codes out of range are clamped first, so -5 counts as kPa and 9 as MPa; bar falls to the
  // default. Example: 101.325 kPa times 0.01 is 1.01325 bar.
  switch (clamp_code(code, PRESSURE_KPA, PRESSURE_MPA)) {
    case PRESSURE_KPA: return 0.01;
    case PRESSURE_ATM: return 1.01325;
    case PRESSURE_MPA: return 10.0;
    default: return 1.0;
  }
}

// ---- JobInput ----

void JobInput::required() {
  // was_null concerns the value just read, so this must directly follow the read. Testing ok()
  // first keeps an earlier failure from being replaced.
  if (rec_.ok() && rec_.was_null())
    rec_.fail(frame::IOSTAT_BAD_VALUE, rec_.field(), "a value is needed here (it is left empty or follows a slash)");
}

void JobInput::skip(int n) { rec_.skip(n); }

void JobInput::value_record() {
  skip(1);
  // A failure in the record names the line skipped as its comment line.
  rec_.single("value record");
}

int32_t JobInput::int_record() {
  value_record();
  rec_.begin();
  const int32_t v = rec_.integer();
  required();
  rec_.end();
  return ok() ? v : 0;
}

double JobInput::real_record() {
  value_record();
  rec_.begin();
  const double v = rec_.real();
  required();
  rec_.end();
  return ok() ? v : 0.0;
}

int32_t JobInput::int_record_or(int32_t keep) {
  value_record();
  rec_.begin();
  // No required() follows, so a null value is accepted and yields keep.
  const int32_t v = rec_.integer(keep);
  rec_.end();
  return ok() ? v : keep;
}

int32_t JobInput::count_record() {
  const int32_t n = int_record();
  if (ok() && n < 0) {
    // The record has already ended here, so the field is given explicitly as 1, the only value of
    // the record.
    rec_.fail(frame::IOSTAT_BAD_VALUE, 1, "the count " + std::to_string(n) + " is negative");
    return 0;
  }
  return n;
}

void JobInput::reals(double* v, int n) {
  // Returning early also keeps row_note_ honest: a failure in an earlier record must not be
  // described as a bad row of this table.
  if (!ok()) return;
  rec_.begin();
  for (int k = 0; k < n && ok(); ++k) {
    // On a failure part way, the entries of v before the failing one are already overwritten, so
    // callers must test ok() before using the row.
    v[k] = rec_.real(v[k]);
    required();
  }
  rec_.no_more_numbers();
  rec_.end();
  if (!ok() && !row_layout_.empty())
    row_note_ = "Each row of this table holds " + std::to_string(n) + " values: " + row_layout_ + ".";
}

std::string JobInput::name_line() {
  rec_.begin();
  std::string v = rec_.name();
  required();
  rec_.end();
  return v;
}

void JobInput::need_rows(long long count) {
  // A refusal is placed at the line of the count, the value read last.
  rec_.need_records(count);
}

// Does not open or close the record: the caller brackets a run of these with begin() and end() or
// end_row().
int32_t JobInput::next_int() {
  const int32_t v = rec_.integer();
  required();
  return ok() ? v : 0;
}

double JobInput::next_real() {
  const double v = rec_.real();
  required();
  return ok() ? v : 0.0;
}

// ---- Report ----

// The pieces are appended to the line in place: no piece allocates.
Report& Report::a(std::string_view text, int w) {
  // Aw: right-aligned when shorter, the leftmost w characters when longer.
  const size_t width = static_cast<size_t>(w > 0 ? w : 0);
  if (text.size() >= width) return piece(text.substr(0, width));
  // A separator still due is left to piece(), which settles it and clears keep_apart_; the direct
  // path below does neither.
  if (keep_apart_ || width == 0) return piece(frame::fixed_width(text, w));
  line_.append(width - text.size(), ' ');
  line_.append(text);
  open_ = true;
  return *this;
}
Report& Report::i(long long v, int w) { return number(frame::readable_int(v, w)); }
Report& Report::f(double v, int w, int d) {
  char text[frame::READABLE_BUFFER];
  return number(std::string_view(text, frame::readable_fixed_to(text, v, w, d)));
}
Report& Report::e(double v, int w, int d) {
  char text[frame::READABLE_BUFFER];
  return number(std::string_view(text, frame::readable_exp_to(text, v, w, d)));
}
Report& Report::rounded(double v, int w, int d) {
  char text[frame::READABLE_BUFFER];
  return number(std::string_view(text, frame::readable_fixed_to(text, v, w, d, true)));
}
Report& Report::x(int n) {
  // Blanks never need a blank before them.
  keep_apart_ = false;
  line_.append(static_cast<size_t>(n > 0 ? n : 0), ' ');
  open_ = true;
  return *this;
}

Report& Report::piece(std::string_view text) {
  if (keep_apart_ && !text.empty() && text.front() != ' ') line_.push_back(' ');
  keep_apart_ = false;
  line_.append(text);
  open_ = true;
  return *this;
}

Report& Report::number(std::string_view text) {
  // A number that leaves no blank in front of it in its field (it fills the
  // field, or it is wider) is set apart.
  const bool fills = !text.empty() && text.front() != ' ';
  // With "ab" on the line, 345 in I3 gives "ab 345", and a following ")" gives "ab 345 )". A 7 in
  // I3 brings its own blanks and is appended unchanged.
  if (fills && !line_.empty() && line_.back() != ' ') line_.push_back(' ');
  keep_apart_ = false;
  line_.append(text);
  // The blank after the number waits for the next piece, so a line ending in a number gets no
  // trailing blank.
  keep_apart_ = fills;
  open_ = true;
  return *this;
}

void Report::end() {
  pending_.append(line_);
  pending_.push_back('\n');
  line_.clear();
  open_ = false;
  keep_apart_ = false;
  // After each end() fewer than 32768 bytes remain held, since flush() empties the buffer.
  if (pending_.size() >= kFlushSize) flush();
}

void Report::flush() {
  if (std::FILE* f = frame::unit_file(unit_)) {
    // Cleared so that a stale errno is not taken for this failure; EIO stands in when the failed
    // call sets none.
    errno = 0;
    const bool written = std::fwrite(pending_.data(), 1, pending_.size(), f) == pending_.size() && std::fflush(f) == 0;
    if (!written && write_status_ == 0) write_status_ = errno != 0 ? errno : EIO;
  }
  // Emptied even when the write failed or there is no file: lines are not retried, and the buffer
  // cannot grow without limit.
  pending_.clear();
}

void Report::free_line(std::string_view text) {
  // Must come before the assignment below, which replaces whatever line_ holds.
  if (open_) end();
  line_ = frame::list_directed(text);
  end();
}

void Report::free_value(std::string_view text, double v, std::string_view after) {
  std::string t(text);
  t += frame::list_directed_real(v);
  t += after;
  free_line(t);
}

void Report::empty(int n) {
  // With a line open, the first end() finishes it, so only n - 1 empty lines follow.
  for (int k = 0; k < n; ++k) end();
}

// The index of a title in Iw, written whole when it is wider.
std::string title_index(int i, int w) { return frame::readable_int(i, w); }

void indexed_title(Report& r, std::string_view text, int i, int w) {
  // piece() joins the index to its title, where i() would put a blank before a number that fills
  // its field. An index of 100 at w = 18 takes 15 + 3 + 1 = 19 columns.
  if (i < 10)
    r.a(text, w - 2).piece(title_index(i, 1)).a(")", 1);
  else
    r.a(text, w - 3).piece(title_index(i, 2)).a(")", 1);
}

void indexed_title2(Report& r, std::string_view text, int i, int j, int w) {
  // The widths add up to w in each case: for 18, 15+1+1+1, 14+1+2+1 and 13+2+2+1. The last case
  // also takes i = 12, j = 3, where j is padded to two columns.
  if (i < 10 && j < 10)
    r.a(text, w - 3).piece(title_index(i, 1)).piece(title_index(j, 1)).a(")", 1);
  else if (i < 10)
    r.a(text, w - 4).piece(title_index(i, 1)).piece(title_index(j, 2)).a(")", 1);
  else
    r.a(text, w - 5).piece(title_index(i, 2)).piece(title_index(j, 2)).a(")", 1);
}

void component_title(Report& r, std::string_view text, int i, int nc) {
  // The choice rests on nc, not i, so all titles of one table share a layout 16 columns wide.
  if (nc < 10)
    r.a(text, 14).piece(title_index(i, 1)).a(")", 1);
  else
    r.a(text, 13).piece(title_index(i, 2)).a(")", 1);
}

std::string listed_numbers(const std::vector<int>& numbers) {
  std::string text;
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (k > 0) text += k + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[k]);
  }
  return text;
}

// ---- the frame of a job ----

bool open_job(int kind, std::string_view jobfile, JobInput& in, Report& out, int32_t& ierr) {
  int32_t unit = 0, status = 0;
  frame::open_job_input(kind, jobfile, unit, status);
  ierr = status;
  if (status != 0) return false;
  if (in.load(frame::unit_file(unit)) != 0) {
    ierr = EIO;
    return false;
  }
  in.skip(1);
  std::string name = in.name_line();
  // A job that stops before its report is open has only the caller to tell
  // (standard output, and the diagnosis file while it is on).
  if (!in.ok()) {
    frame::tell_caller(in.failure_message(frame::job_path) +
                       " The job file ends or cannot be read before its report name; no report is written.");
    ierr = in.status();
    return false;
  }
  if (name.size() > static_cast<size_t>(frame::DIR_LEN)) {
    frame::tell_caller("The report name \"" + name + "\" of the job file \"" + frame::job_path + "\" is longer than " +
                       std::to_string(frame::DIR_LEN) + " characters; no report is written.");
    ierr = ENAMETOOLONG;
    return false;
  }
  frame::open_job_output(kind, name, unit, status);
  ierr = status;
  if (status != 0) return false;
  // Attached only after every open succeeded, so out.unit() stays 0 on the failing paths and
  // close_job can tell that there is no report.
  out.attach(unit, name);
  return true;
}

void close_job(int kind, JobInput& in, Report& out, int32_t& ierr) {
  // Without a report nothing is added here, as open_job has already told the caller about the
  // unreadable file.
  if (out.unit() > 0 && !in.ok()) {
    const std::string text =
        in.failure_message(frame::job_path) + " The job stopped there and this report is incomplete.";
    out.free_nothing();
    out.free_line(text);
    frame::diagnose(text);
    ierr = in.status();
  }
  // Must precede closing the unit and reading write_status(), since the last lines are still in
  // the buffer.
  out.flush();
  frame::close_unit(frame::UNIT_JOB_INPUT + kind);
  if (out.unit() > 0) {
    const int closed = frame::close_unit(out.unit());
    // The first write failure outranks a failure of the close, and either replaces a read status
    // already in ierr.
    const int failed = out.write_status() != 0 ? out.write_status() : closed;
    if (failed != 0) {
      // Before finish_up, which ends the diagnosis output.
      frame::tell_caller("The report \"" + out.path() + "\" cannot be written: " + std::strerror(failed) +
                         ". It is incomplete.");
      ierr = failed;
    }
  }
  frame::finish_up();
}

bool package_fits(int nc, const char* routine, Report& out, int32_t& ierr) {
  std::string why;
  // Readiness is tested first, so a package not set up is not reported as a length mismatch. On
  // success ierr is left as it was.
  if (!frame::calculations_ready())
    why = std::string(routine) + ": the package is not set up (call PREPARE_PACKAGE before the job).";
  else if (nc != frame::composition_length())
    why = std::string(routine) + ": the nc passed is " + std::to_string(nc) + ", the package has " +
          std::to_string(frame::composition_length()) + " components.";
  if (why.empty()) return true;
  out.free_line(why);
  frame::diagnose(why);
  ierr = JOB_PACKAGE_MISMATCH;
  return false;
}

}  // namespace valdrin::jobs
