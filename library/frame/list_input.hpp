// Free-format (list-directed) reading of text files: records start on a new
// line, values are separated by blanks, commas or line ends, a record may run
// over several lines and whatever follows its last value on its last line is
// ignored. Text values may be quoted with apostrophes or quotation marks;
// unquoted text ends at a blank, a comma or a slash.
//
// Within a record: "r*value" stands for r equal values and "r*" for r null
// values; a null value (nothing between two commas) leaves its variable
// unchanged; a slash ends the record, and every variable read after it is
// left unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace valdrin::frame {

inline constexpr int IOSTAT_END = -1;         // end of file before the record was complete
inline constexpr int IOSTAT_BAD_VALUE = 5010; // a value that cannot be read as the type needed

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

  // Reading one record: begin, read its values, end. A read that meets a null
  // value, or comes after the slash, leaves its variable unchanged and
  // returns 0; value_was_null() tells such a read from one that stored.
  void begin_record();
  int read_int(int32_t& v);
  int read_real(double& v);
  int read_text(std::string& v);
  void end_record();
  bool value_was_null() const { return last_null_; }

 private:
  int next_token(std::string& token, bool& null_value);
  int scan_token(std::string& token, bool& null_value);
  int read_quoted(const std::string& s, std::string& token);

  std::vector<std::string> lines_;
  size_t line_ = 0;
  size_t col_ = 0;
  bool need_separator_ = false;
  bool touched_line_ = false;
  bool slash_ = false;          // the record was ended by a slash
  int repeat_left_ = 0;         // further copies of a repeated value
  bool repeat_null_ = false;
  std::string repeat_token_;
  bool last_null_ = false;
};

// Reads records with a sticky status: after the first failure every read
// returns a harmless value and stores nothing, so the caller checks ok()
// before it stores a record.
class RecordReader {
 public:
  explicit RecordReader(ListReader& in) : in_(in) {}
  bool ok() const { return status_ == 0; }
  int status() const { return status_; }
  void fail(int status) {
    if (status_ == 0) status_ = status;
  }
  void skip(int n) {
    if (ok()) fail(in_.skip_lines(n));
  }
  void begin() { in_.begin_record(); }
  void end() { in_.end_record(); }
  // A null value (or one after a slash) gives keep.
  int32_t integer(int32_t keep = 0) {
    int32_t v = keep;
    if (ok()) fail(in_.read_int(v));
    return ok() ? v : keep;
  }
  double real(double keep = 0.0) {
    double v = keep;
    if (ok()) fail(in_.read_real(v));
    return ok() ? v : keep;
  }
  std::string text() {
    std::string v;
    if (ok()) fail(in_.read_text(v));
    return v;
  }
  // True when the last read met a null value or came after the slash.
  bool was_null() const { return in_.value_was_null(); }
  // A count of records that the rest of the file cannot hold ends the file
  // early; found before anything is allocated for them.
  void need_records(long long count) {
    if (ok() && count > 0 && static_cast<unsigned long long>(count) > in_.lines_left()) fail(IOSTAT_END);
  }
  ListReader& input() { return in_; }

 private:
  ListReader& in_;
  int status_ = 0;
};

}  // namespace valdrin::frame
