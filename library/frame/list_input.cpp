#include "list_input.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace valdrin::frame {

int ListReader::open(const std::string& path) {
  std::ifstream in(path);
  if (!in) return errno != 0 ? errno : 1;
  lines_.clear();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
  }
  line_ = 0;
  col_ = 0;
  return 0;
}

int ListReader::skip_lines(int n) {
  for (int k = 0; k < n; ++k) {
    if (line_ >= lines_.size()) return IOSTAT_END;
    ++line_;
    col_ = 0;
  }
  return 0;
}

size_t ListReader::lines_left() const { return line_ < lines_.size() ? lines_.size() - line_ : 0; }

void ListReader::begin_record() {
  col_ = 0;
  need_separator_ = false;
  touched_line_ = false;
}

void ListReader::end_record() {
  if (touched_line_ && line_ < lines_.size()) ++line_;
  col_ = 0;
  touched_line_ = false;
}

int ListReader::next_token(std::string& token, bool& null_value) {
  null_value = false;
  for (;;) {
    if (line_ >= lines_.size()) return IOSTAT_END;
    touched_line_ = true;
    const std::string& s = lines_[line_];
    if (col_ >= s.size()) {
      ++line_;
      col_ = 0;
      touched_line_ = false;
      continue;
    }
    const char c = s[col_];
    if (c == ' ' || c == '\t') {
      ++col_;
      continue;
    }
    if (c == ',') {
      ++col_;
      if (need_separator_) {
        need_separator_ = false;
        continue;
      }
      null_value = true;
      return 0;
    }
    need_separator_ = true;
    token.clear();
    if (c == '\'' || c == '"') {
      ++col_;
      while (col_ < s.size()) {
        if (s[col_] == c) {
          if (col_ + 1 < s.size() && s[col_ + 1] == c) {  // doubled quote stands for one
            token.push_back(c);
            col_ += 2;
            continue;
          }
          ++col_;
          break;
        }
        token.push_back(s[col_++]);
      }
      return 0;
    }
    while (col_ < s.size() && s[col_] != ' ' && s[col_] != '\t' && s[col_] != ',') token.push_back(s[col_++]);
    return 0;
  }
}

int ListReader::read_int(int32_t& v) {
  std::string tok;
  bool null_value = false;
  if (int st = next_token(tok, null_value); st != 0) return st;
  if (null_value) return 0;
  const char* first = tok.data();
  const char* last = tok.data() + tok.size();
  if (first != last && *first == '+') ++first;
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return IOSTAT_BAD_VALUE;
  v = static_cast<int32_t>(value);
  return 0;
}

int ListReader::read_real(double& v) {
  std::string tok;
  bool null_value = false;
  if (int st = next_token(tok, null_value); st != 0) return st;
  if (null_value) return 0;
  if (tok.empty()) return IOSTAT_BAD_VALUE;
  for (char& ch : tok)
    if (ch == 'd' || ch == 'D') ch = 'e';  // Fortran double-precision exponent
  // Only ordinary decimal and exponent notation: no hexadecimal, infinities or NaN.
  for (char ch : tok)
    if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.' || ch == 'e' ||
          ch == 'E'))
      return IOSTAT_BAD_VALUE;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(tok.c_str(), &end);
  if (end != tok.c_str() + tok.size() || !std::isfinite(value)) return IOSTAT_BAD_VALUE;
  v = value;
  return 0;
}

int ListReader::read_text(std::string& v) {
  std::string tok;
  bool null_value = false;
  if (int st = next_token(tok, null_value); st != 0) return st;
  if (!null_value) v = tok;
  return 0;
}

}  // namespace valdrin::frame
