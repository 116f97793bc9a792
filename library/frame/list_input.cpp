/*
 * Reads text files by the rules of Fortran list-directed input and words the messages for what
 * cannot be read. ListReader loads the whole file, then moves a cursor over its lines; the typed
 * reads all go through next_token, which serves a slash or a pending repeat count before
 * scan_token looks at the text. A record may run over several lines, and end_record drops what is
 * left of its last one. RecordReader adds field counts and section names to a failure, and
 * read_failure_message turns them into one text.
 */
#include "list_input.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace valdrin::frame {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Where an unquoted value ends; a file name does not end at a slash.
bool ends_unquoted(char c, bool slash_ends = true) { return is_blank(c) || c == ',' || (slash_ends && c == '/'); }

// A real in ordinary decimal or exponent notation (also the Fortran D
// exponent): no hexadecimal, infinities or NaN.
bool parse_real(std::string tok, double& v) {
  if (tok.empty()) return false;
  for (char& ch : tok) {
    // strtod does not know the Fortran exponent letter: 1.5D3 becomes 1.5e3 and reads as 1500.
    if (ch == 'd' || ch == 'D') ch = 'e';
    // strtod alone would also accept 0x10, inf and nan, so other characters are refused before it
    // runs.
    if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.' || ch == 'e' ||
          ch == 'E'))
      return false;
  }
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(tok.c_str(), &end);
  // The whole token must be used up, which refuses 1.5.2, and the result must be finite, which
  // refuses 1e400. On failure v keeps its value.
  if (end != tok.c_str() + tok.size() || !std::isfinite(value)) return false;
  v = value;
  return true;
}

// A value written as a number, whether or not it reads as a finite one: a
// number beyond the range of a double (1e400, 400 digits) or a spelling of
// NaN or an infinity is still a number, not a remark.
bool written_as_number(std::string tok) {
  if (tok.empty()) return false;
  for (char& ch : tok)
    if (ch == 'd' || ch == 'D') ch = 'e';
  char* end = nullptr;
  errno = 0;
  std::strtod(tok.c_str(), &end);
  // Only the spelling counts here, so the size of the result is not looked at; 12abc still fails
  // because strtod stops early.
  return end == tok.c_str() + tok.size();
}

}  // namespace

int ListReader::open(const std::string& path) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // An open that fails without setting errno still has to return a nonzero status.
  if (!f) return errno != 0 ? errno : 1;
  const int st = read_stream(f);
  std::fclose(f);
  return st;
}

int ListReader::read_stream(std::FILE* f) {
  // Emptied and indexed before the null check, so a failed call leaves a reader with no lines
  // rather than the previous text.
  text_.clear();
  index_text();
  if (!f) return 1;
  // A regular file is read into storage of its size, taken once.
  struct stat st {};
  if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text_.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 14];
  size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text_.append(buf, got);
  index_text();
  return std::ferror(f) ? 1 : 0;
}

void ListReader::index_text() {
  // A last line without a newline still counts: "a\nb" and "a\nb\n" both have two lines.
  lines_ = static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n'));
  if (!text_.empty() && text_.back() != '\n') ++lines_;
  nul_line_ = 0;
  nul_met_ = false;
  // Number, from 1, of the first line holding a NUL byte; 0 means none. The first is enough, since
  // the reader does not move past it.
  if (const size_t at = text_.find('\0'); at != std::string::npos)
    nul_line_ = static_cast<size_t>(std::count(text_.data(), text_.data() + at, '\n')) + 1;
  line_ = 0;
  col_ = 0;
  begin_ = 0;
  find_line_end();
}

// Sets end_ to the end of the line's content and next_ to the start of the following line. For
// "ab\r\n" from 0 that is end_ = 2 and next_ = 4, so Windows line ends do not reach the values.
void ListReader::find_line_end() {
  const size_t nl = text_.find('\n', begin_);
  next_ = nl == std::string::npos ? text_.size() : nl + 1;
  end_ = nl == std::string::npos ? text_.size() : nl;
  if (end_ > begin_ && text_[end_ - 1] == '\r') --end_;
}

void ListReader::next_line() {
  ++line_;
  col_ = 0;
  begin_ = next_;
  find_line_end();
}

bool ListReader::at_nul_line() {
  // line_ counts from 0 and nul_line_ from 1, so the value 0 for no NUL never matches.
  if (line_ + 1 != nul_line_) return false;
  nul_met_ = true;
  token_line_ = line_ + 1;
  last_token_.clear();
  return true;
}

// Lines passed before a failure stay passed; the cursor stops at the line that could not be
// skipped.
int ListReader::skip_lines(int n) {
  for (int k = 0; k < n; ++k) {
    if (line_ >= lines_) return IOSTAT_END;
    if (at_nul_line()) return IOSTAT_BAD_VALUE;
    next_line();
  }
  return 0;
}

// The current line is included, even when part of it has been read.
size_t ListReader::lines_left() const { return line_ < lines_ ? lines_ - line_ : 0; }

void ListReader::begin_record() {
  col_ = 0;
  record_line_ = 0;
  need_separator_ = false;
  touched_line_ = false;
  slash_ = false;
  repeat_left_ = 0;
  repeat_null_ = false;
  repeat_token_.clear();
}

void ListReader::end_record() {
  // Moves on only if the record touched the current line. Remarks after the last value are dropped
  // this way, while a record that read nothing does not lose a line.
  if (touched_line_ && line_ < lines_) next_line();
  col_ = 0;
  touched_line_ = false;
  slash_ = false;
  repeat_left_ = 0;
}

int ListReader::next_token(std::string& token, bool& null_value, bool slash_ends) {
  null_value = false;
  // After a slash every remaining value of the record is null, and no more text is consumed until
  // the record ends.
  if (slash_) {
    null_value = true;
    return 0;
  }
  // For 3*1.5 the scan returns the first value and leaves repeat_left_ = 2; the next two calls are
  // answered here without moving the cursor.
  if (repeat_left_ > 0) {
    --repeat_left_;
    null_value = repeat_null_;
    token = repeat_token_;
    return 0;
  }
  return scan_token(token, null_value, slash_ends);
}

// Expects col_ on the opening quote and appends to token, so the caller clears it first. 'it''s'
// gives it's. A value with no closing quote ends with its line.
int ListReader::read_quoted(std::string_view s, std::string& token) {
  const char quote = s[col_++];
  while (col_ < s.size()) {
    if (s[col_] == quote) {
      if (col_ + 1 < s.size() && s[col_ + 1] == quote) {  // a doubled quote stands for one
        token.push_back(quote);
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

int ListReader::scan_token(std::string& token, bool& null_value, bool slash_ends) {
  last_token_.clear();
  for (;;) {
    if (line_ >= lines_) {
      token_line_ = lines_ + 1;
      return IOSTAT_END;
    }
    if (at_nul_line()) return IOSTAT_BAD_VALUE;
    token_line_ = line_ + 1;
    touched_line_ = true;
    const std::string_view s = current_line();
    // The line is used up, so the record goes on with the next one. The new line counts as touched
    // only once the loop has found that it exists and can be read.
    if (col_ >= s.size()) {
      next_line();
      touched_line_ = false;
      continue;
    }
    const char c = s[col_];
    if (is_blank(c)) {
      ++col_;
      continue;
    }
    if (record_line_ == 0) record_line_ = token_line_;
    if (c == ',') {
      ++col_;
      // The first comma after a value only closes it; a further one stands for a null value. In
      // "1,,3" the reads give 1, null and 3.
      if (need_separator_) {
        need_separator_ = false;
        continue;
      }
      null_value = true;
      return 0;
    }
    // When a name is read the slash is an ordinary character, so a path may begin with one.
    if (c == '/' && slash_ends) {
      ++col_;
      slash_ = true;
      null_value = true;
      return 0;
    }
    need_separator_ = true;
    token.clear();
    // The value's text as it stands, for messages about a value that cannot be read.
    const size_t start = col_;
    auto keep_text = [&] { last_token_.assign(s.substr(start, col_ - start)); };
    if (c == '\'' || c == '"') {
      read_quoted(s, token);
      keep_text();
      return 0;
    }
    // Unquoted: up to the next separator, or up to the asterisk of a repeat count.
    bool digits = true;
    while (col_ < s.size() && !ends_unquoted(s[col_], slash_ends)) {
      const char ch = s[col_];
      // An asterisk marks a repeat count only after nothing but digits; in a*b it stays part of
      // the value.
      if (ch == '*' && digits && !token.empty()) {
        ++col_;
        long long r = 0;
        // The cap at 2^30 keeps a very long count from overflowing and lets it fit the int below.
        for (char d : token) r = std::min<long long>(r * 10 + (d - '0'), 1LL << 30);
        if (r < 1) {
          keep_text();
          return IOSTAT_BAD_VALUE;
        }
        token.clear();
        // A count with nothing after it, as in "3*,", stands for that many null values.
        bool null_repeat = col_ >= s.size() || ends_unquoted(s[col_], slash_ends);
        if (!null_repeat && (s[col_] == '\'' || s[col_] == '"')) {
          read_quoted(s, token);
        } else {
          while (col_ < s.size() && !ends_unquoted(s[col_], slash_ends)) token.push_back(s[col_++]);
        }
        repeat_left_ = static_cast<int>(r - 1);
        repeat_null_ = null_repeat;
        repeat_token_ = token;
        null_value = null_repeat;
        keep_text();
        return 0;
      }
      digits = digits && std::isdigit(static_cast<unsigned char>(ch));
      token.push_back(ch);
      ++col_;
    }
    keep_text();
    return 0;
  }
}

// A null value returns 0, leaves v as it was and sets last_null_, so a default stored beforehand
// survives. The other typed reads do the same.
int ListReader::read_int(int32_t& v) {
  last_null_ = false;
  std::string tok;
  bool null_value = false;
  if (int st = next_token(tok, null_value); st != 0) return st;
  last_null_ = null_value;
  if (null_value) return 0;
  const char* first = tok.data();
  const char* last = tok.data() + tok.size();
  // std::from_chars takes no leading plus sign, so it is stepped over.
  if (first != last && *first == '+') ++first;
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // The whole token must be an integer, so 3.0 is refused. Parsing in 64 bits lets a value outside
  // the 32-bit range be detected instead of cut short.
  if (ec != std::errc() || ptr != last || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return IOSTAT_BAD_VALUE;
  v = static_cast<int32_t>(value);
  return 0;
}

int ListReader::read_real(double& v) {
  last_null_ = false;
  std::string tok;
  bool null_value = false;
  if (int st = next_token(tok, null_value); st != 0) return st;
  last_null_ = null_value;
  if (null_value) return 0;
  return parse_real(tok, v) ? 0 : IOSTAT_BAD_VALUE;
}

int ListReader::read_text(std::string& v) {
  last_null_ = false;
  std::string tok;
  bool null_value = false;
  if (int st = next_token(tok, null_value); st != 0) return st;
  last_null_ = null_value;
  if (!null_value) v = tok;
  return 0;
}

// Differs from read_text in that a slash does not end the value: data/x.txt is read whole, where
// read_text would stop at data.
int ListReader::read_name(std::string& v) {
  last_null_ = false;
  std::string tok;
  bool null_value = false;
  if (int st = next_token(tok, null_value, false); st != 0) return st;
  last_null_ = null_value;
  if (!null_value) v = tok;
  return 0;
}

// Looks ahead without moving the cursor, and only on the line last read from, so numbers on the
// next line belong to the next record. Values left over from a repeat count also count as
// following.
bool ListReader::number_follows(std::string& token) const {
  if (slash_) return false;
  if (repeat_left_ > 0) {
    token = repeat_token_;
    return !repeat_null_ && written_as_number(token);
  }
  if (!touched_line_ || line_ >= lines_) return false;
  const std::string_view s = current_line();
  size_t c = col_;
  while (c < s.size() && (is_blank(s[c]) || s[c] == ',')) ++c;
  // A slash or a quote after the values starts no number.
  if (c >= s.size() || s[c] == '/' || s[c] == '\'' || s[c] == '"') return false;
  size_t end = c;
  while (end < s.size() && !ends_unquoted(s[end])) ++end;
  token.assign(s.substr(c, end - c));
  // A repeat count "r*value" stands for numbers when its value is one.
  const size_t star = token.find('*');
  std::string value = token;
  // In 2*1.5 the part after the asterisk is tested, while token keeps the full text for the
  // message.
  if (star != std::string::npos && star > 0 &&
      std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(star),
                  [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }))
    value = token.substr(star + 1);
  return written_as_number(value);
}

void RecordReader::failed_read(int st, const char* expected) {
  if (st == 0) return;
  if (st == IOSTAT_END) {
    fail(st, field_, "the file ends before this value");
    return;
  }
  // Tested before the general case because last_token_ is empty at a NUL line and would leave
  // nothing to quote.
  if (in_.nul_met()) {
    fail(st, field_, nul_text());
    return;
  }
  fail(st, field_, "\"" + in_.last_token() + "\" cannot be read as " + expected);
}

// Counts the values taken from the line on which the record began; no_more_numbers uses it to
// recognise a short row.
void RecordReader::count_first_line() {
  if (ok() && in_.record_line() > 0 && in_.token_line() == in_.record_line()) ++first_line_fields_;
}

void RecordReader::no_more_numbers() {
  std::string extra;
  if (!ok() || !in_.number_follows(extra)) return;
  std::string detail =
      "a row holds " + std::to_string(field_) + " values here; \"" + extra + "\" after them is one too many";
  const size_t begins = in_.record_line();
  const size_t last = in_.token_line();
  if (begins > 0 && last > begins && first_line_fields_ < field_) {
    detail += ". The row that begins on line " + std::to_string(begins) + " holds " +
              std::to_string(first_line_fields_) + (first_line_fields_ == 1 ? " value" : " values") +
              " on that line, fewer than the " + std::to_string(field_) + " a row needs, and took the rest from line";
    detail += last == begins + 1 ? " " + std::to_string(last)
                                 : "s " + std::to_string(begins + 1) + " to " + std::to_string(last);
  }
  fail(IOSTAT_BAD_VALUE, field_ + 1, detail);
}

std::string RecordReader::nul_text() {
  return "the line holds a NUL byte (character code 0), which has no place in a text file; the file may be "
         "damaged or not a text file";
}

std::string RecordReader::section_text() const {
  if (single_) {
    std::string text = "It was read as the " + section_;
    if (skipped_ > 0 && skipped_from_ + static_cast<size_t>(skipped_) == section_line_) {
      const size_t last = section_line_ - 1;
      text += skipped_ == 1 ? " after the comment line " + std::to_string(last)
                            : " after the comment lines " + std::to_string(skipped_from_) +
                                  (skipped_ == 2 ? " and " : " to ") + std::to_string(last);
    }
    return text + ".";
  }
  std::string text = "It was read as " + section_ + " record " + std::to_string(record_) + " of " +
                     std::to_string(section_count_) + "; the " + section_ + " records begin on line " +
                     std::to_string(section_line_);
  if (skipped_ > 0 && skipped_from_ + static_cast<size_t>(skipped_) == section_line_) {
    const size_t last = section_line_ - 1;
    if (skipped_ == 1)
      text += ", after the comment line " + std::to_string(last);
    else
      text += ", after the comment lines " + std::to_string(skipped_from_) + (skipped_ == 2 ? " and " : " to ") +
              std::to_string(last);
  }
  return text + ".";
}

std::string read_failure_message(const RecordReader& r, std::string_view what, std::string_view path) {
  std::string text = "The " + std::string(what) + " \"" + std::string(path) + "\"";
  const size_t begins = r.failed_record_line();
  // At the end of the file the failing line lies past the last one, so the message names the last
  // existing line instead.
  if (r.status() == IOSTAT_END && r.failed_line() > r.line_count()) {
    if (r.line_count() == 0) return text + " is empty: a record or value is missing.";
    text += " ends early, after its last line (line " + std::to_string(r.line_count()) + ")";
    if (r.failed_field() > 0) {
      text += ", in field " + std::to_string(r.failed_field());
      text += begins > 0 ? " of the record that begins on line " + std::to_string(begins) : " of a record";
    }
    text += ": a record or value is missing.";
    if (!r.failed_section().empty()) text += " " + r.failed_section();
    return text;
  }
  text += ", line " + std::to_string(r.failed_line());
  if (r.failed_field() > 0) text += ", field " + std::to_string(r.failed_field());
  // The start of the record is added only when it differs from the failing line, which is already
  // named.
  if (r.failed_field() > 0 && begins > 0 && begins != r.failed_line())
    text += " of the record that begins on line " + std::to_string(begins);
  text += ": " + (r.failed_detail().empty() ? std::string("the value cannot be taken") : r.failed_detail()) + ".";
  if (!r.failed_section().empty()) text += " " + r.failed_section();
  return text;
}

}  // namespace valdrin::frame
