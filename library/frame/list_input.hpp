// Free-format (list-directed) reading of text files: records start on a new
// line, values are separated by blanks, commas or line ends, a record may run
// over several lines and whatever follows its last value on its last line is
// ignored. Text values may be quoted with apostrophes or quotation marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace valdrin::frame {

inline constexpr int IOSTAT_END = -1;         // end of file before the record was complete
inline constexpr int IOSTAT_BAD_VALUE = 5010; // a value that cannot be read as the type needed

class ListReader {
 public:
  // Reads the whole file; returns 0 or the errno value of the failure.
  int open(const std::string& path);

  // Skips n lines (comment or title lines); IOSTAT_END when the file ends first.
  int skip_lines(int n);
  // Lines not yet read, the current partly read line included.
  size_t lines_left() const;

  // Reading one record: begin, read its values, end. A value left empty
  // between two commas is a null value and leaves the variable unchanged.
  void begin_record();
  int read_int(int32_t& v);
  int read_real(double& v);
  int read_text(std::string& v);
  void end_record();

 private:
  int next_token(std::string& token, bool& null_value);

  std::vector<std::string> lines_;
  size_t line_ = 0;
  size_t col_ = 0;
  bool need_separator_ = false;
  bool touched_line_ = false;
};

}  // namespace valdrin::frame
