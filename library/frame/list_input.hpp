// Free-format (list-directed) reading of text files: records start on a new
// line, values are separated by blanks, commas or line ends, a record may run
// over several lines and whatever follows its last value on its last line is
// ignored. Text values may be quoted with apostrophes or quotation marks;
// unquoted text ends at a blank, a comma or a slash (a file name only at a
// blank or a comma).
//
// Within a record: "r*value" stands for r equal values and "r*" for r null
// values; a null value (nothing between two commas) leaves its variable
// unchanged; a slash ends the record, and every variable read after it is
// left unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace valdrin::frame {

inline constexpr int IOSTAT_END = -1;         // end of file before the record was complete
inline constexpr int IOSTAT_BAD_VALUE = 5010; // a value that cannot be read as the type needed

// The file is held as read, in one buffer, and its lines are found as the
// reading comes to them: whatever its lines, the reader holds little more
// than the file's size. A line that holds a NUL byte is refused with
// IOSTAT_BAD_VALUE when the reading comes to it (nul_met() tells it from a
// value that cannot be read): such a byte does not belong in a text file,
// and read as a line end it would cut the line short unseen.
class ListReader {
 public:
  // Reads the whole file; returns 0 or the errno value of the failure.
  int open(const std::string& path);
  // Reads the rest of an open stream (left open); returns 0 or 1 on a read error.
  int read_stream(std::FILE* f);

  // Skips n lines (comment or title lines); IOSTAT_END when the file ends first.
  int skip_lines(int n);
  // Lines not yet read, the current partly read line included.
  size_t lines_left() const;
  // 1-based number of the line the next read looks at (lines + 1 at the end).
  size_t line_number() const { return line_ + 1; }
  size_t line_count() const { return lines_; }
  // Where the last read found its value: the 1-based line and the value's
  // text (the line after the last when the file ended first).
  size_t token_line() const { return token_line_; }
  const std::string& last_token() const { return last_token_; }
  // The 1-based line where the current (or last) record found its first
  // value; 0 when it found none.
  size_t record_line() const { return record_line_; }
  // True when the last read or skip stopped at a line that holds a NUL byte
  // (the line is token_line()).
  bool nul_met() const { return nul_met_; }

  // Reading one record: begin, read its values, end. A read that meets a null
  // value, or comes after the slash, leaves its variable unchanged and
  // returns 0; value_was_null() tells such a read from one that stored.
  void begin_record();
  int read_int(int32_t& v);
  int read_real(double& v);
  int read_text(std::string& v);
  // A file name: like read_text, but an unquoted name ends only at a blank
  // or a comma, so that a name with folders ("sub/x.out") is read whole.
  int read_name(std::string& v);
  void end_record();
  bool value_was_null() const { return last_null_; }
  // After the values of a record: true when the rest of its last line begins
  // with another number (also the rest of a repeat count), which is given
  // in token; a number that is not a finite double (1e400, nan, inf) counts.
  // Text there is a remark and gives false.
  bool number_follows(std::string& token) const;

 private:
  int next_token(std::string& token, bool& null_value, bool slash_ends = true);
  int scan_token(std::string& token, bool& null_value, bool slash_ends);
  int read_quoted(std::string_view s, std::string& token);
  // Resets the position to the first line and counts the lines of text_.
  void index_text();
  // The current line without its line end (and a carriage return before it).
  std::string_view current_line() const { return std::string_view(text_).substr(begin_, end_ - begin_); }
  // Finds the end of the line that begins at begin_ (the current line).
  void find_line_end();
  // Moves to the next line.
  void next_line();
  // True (and the line noted as the one read) when the current line is the first that holds a NUL byte.
  bool at_nul_line();

  std::string text_;        // the file as read
  size_t lines_ = 0;        // lines of the file (a last line without a line end counts)
  size_t nul_line_ = 0;     // 1-based line of the first NUL byte; 0: none
  bool nul_met_ = false;
  size_t begin_ = 0;        // offset of the current line in text_
  size_t end_ = 0;          // end of its text
  size_t next_ = 0;         // offset of the line after it
  size_t line_ = 0;
  size_t col_ = 0;
  bool need_separator_ = false;
  bool touched_line_ = false;
  bool slash_ = false;          // the record was ended by a slash
  int repeat_left_ = 0;         // further copies of a repeated value
  bool repeat_null_ = false;
  std::string repeat_token_;
  bool last_null_ = false;
  size_t token_line_ = 0;
  size_t record_line_ = 0;
  std::string last_token_;
};

// Reads records with a sticky status: after the first failure every read
// returns a harmless value and stores nothing, so the caller checks ok()
// before it stores a record. The first failure keeps where it happened: the
// line, the field (1-based position of the value in its record; 0 outside a
// record) and what was wrong, for a message that points the reader there.
class RecordReader {
 public:
  explicit RecordReader(ListReader& in) : in_(in) {}
  bool ok() const { return status_ == 0; }
  int status() const { return status_; }
  // A failure found by the caller in the record just read, at its current field.
  void fail(int status) { fail(status, field_, {}); }
  // A failure of the given field of the record just read, with what is wrong with it.
  void fail(int status, int field, std::string_view detail) {
    if (status_ != 0 || status == 0) return;
    status_ = status;
    failed_line_ = in_.token_line() > 0 ? in_.token_line() : in_.line_number();
    failed_record_line_ = field > 0 ? in_.record_line() : 0;
    failed_field_ = field;
    failed_detail_ = detail;
    failed_section_ = field > 0 && !section_.empty() ? section_text() : std::string();
  }
  void skip(int n) {
    if (!ok()) return;
    section_.clear();
    single_ = false;
    skipped_from_ = in_.line_number();
    skipped_ = n;
    if (int st = in_.skip_lines(n); st != 0) {
      if (in_.nul_met()) {
        fail(st, 0, nul_text());
        return;
      }
      fail(st, 0, "the file ends where a line is needed");
      failed_line_ = in_.line_count() + 1;
    }
  }
  void begin() {
    in_.begin_record();
    field_ = 0;
    first_line_fields_ = 0;
    if (single_ && record_ > 0) {
      section_.clear();
      single_ = false;
    }
    ++record_;
  }
  // Names the records that follow the lines skipped last ("identity" gives
  // "identity record 3 of 4"), so that a failure among them also says which
  // record was read and where the run of records began: a comment line left
  // out shows there. A skip ends the run.
  void section(std::string_view name, long long count) {
    section_ = name;
    section_count_ = count;
    section_line_ = in_.line_number();
    record_ = 0;
    single_ = false;
  }
  // Names the one record that follows the lines skipped last ("value
  // record"), so that a failure in it also says which line was skipped as
  // its comment line: a comment line left out above shows there. The next
  // record, or a skip, ends it.
  void single(std::string_view name) {
    section(name, 1);
    single_ = true;
  }
  void end() { in_.end_record(); }
  // A null value (or one after a slash) gives keep.
  int32_t integer(int32_t keep = 0) {
    int32_t v = keep;
    ++field_;
    if (ok()) failed_read(in_.read_int(v), "a whole number");
    count_first_line();
    return ok() ? v : keep;
  }
  double real(double keep = 0.0) {
    double v = keep;
    ++field_;
    if (ok()) failed_read(in_.read_real(v), "a number");
    count_first_line();
    return ok() ? v : keep;
  }
  std::string text() {
    std::string v;
    ++field_;
    if (ok()) failed_read(in_.read_text(v), "text");
    count_first_line();
    return v;
  }
  // A file name (ListReader::read_name).
  std::string name() {
    std::string v;
    ++field_;
    if (ok()) failed_read(in_.read_name(v), "a name");
    count_first_line();
    return v;
  }
  // After the values of a row: another number on the rest of its last line
  // means the row holds more values than it should, which is refused; a
  // remark (text) after them is allowed. A row that ran on from an earlier
  // line is told as the short row it began as: the values it took from the
  // lines after its own were meant for the next rows.
  void no_more_numbers();
  // The 1-based field of the value read last in the current record.
  int field() const { return field_; }
  size_t failed_line() const { return failed_line_; }
  // The line where the record of the failure began (0: outside a record).
  size_t failed_record_line() const { return failed_record_line_; }
  size_t line_count() const { return in_.line_count(); }
  int failed_field() const { return failed_field_; }
  const std::string& failed_detail() const { return failed_detail_; }
  // Which record of a named run failed, and where the run began (empty outside one).
  const std::string& failed_section() const { return failed_section_; }
  // True when the last read met a null value or came after the slash.
  bool was_null() const { return in_.value_was_null(); }
  // A count of records that the rest of the file cannot hold ends the file
  // early; found before anything is allocated for them.
  void need_records(long long count) {
    if (ok() && count > 0 && static_cast<unsigned long long>(count) > in_.lines_left())
      fail(IOSTAT_END, field_, "the count read here calls for more records than the rest of the file holds");
  }
  ListReader& input() { return in_; }

 private:
  void failed_read(int st, const char* expected);
  // Counts the value read last when it stands on the line where its record began.
  void count_first_line();
  // What is wrong with a line that holds a NUL byte.
  static std::string nul_text();
  // "It was read as <name> record k of n; ..." for a failure within a run.
  std::string section_text() const;

  ListReader& in_;
  int status_ = 0;
  int field_ = 0;
  size_t failed_line_ = 0;
  size_t failed_record_line_ = 0;
  int failed_field_ = 0;
  std::string failed_detail_;
  // The run of records named by section(): its name, count, first line, the
  // comment lines skipped before it and the record being read.
  std::string section_;
  long long section_count_ = 0;
  size_t section_line_ = 0;
  size_t skipped_from_ = 0;
  int skipped_ = 0;
  long long record_ = 0;
  bool single_ = false;        // the run is one record (single())
  int first_line_fields_ = 0;  // values of the current record on its first line
  std::string failed_section_;
};

// The message of the first failure of a reader of the named file, e.g.
// 'The package file "pkg.dat", line 12, field 3: "3.x" cannot be read as a
// number.' what names the kind of file ("package file", "job file"). A
// record that began on an earlier line is named too ('line 13, field 5 of
// the record that begins on line 12'), and within a run of records named by
// section() a second sentence says which record it was read as and where
// the run begins: that is where a short record, or a comment line left out,
// is to be found (for one record named by single(): the line skipped as its
// comment line).
std::string read_failure_message(const RecordReader& r, std::string_view what, std::string_view path);

}  // namespace valdrin::frame
