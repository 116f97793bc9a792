#include "text_channels.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "frame_state.hpp"

namespace valdrin::frame {

namespace {
std::map<int, std::FILE*>& open_units() {
  static std::map<int, std::FILE*> units;
  return units;
}
}  // namespace

int open_unit(int unit, const std::string& path, const char* mode) {
  close_unit(unit);
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return errno != 0 ? errno : 1;
  open_units()[unit] = f;
  return 0;
}

int open_unit_without_waiting(int unit, const std::string& path) {
  close_unit(unit);
  errno = 0;
  // O_NONBLOCK makes the open of a named pipe that no program reads fail at
  // once (ENXIO) instead of waiting for a reader; writes wait again after it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return errno != 0 ? errno : 1;
  int err = 0;
  std::FILE* f = waiting_stream(fd, err);
  if (!f) return err;
  open_units()[unit] = f;
  return 0;
}

std::FILE* waiting_stream(int fd, int& err) {
  errno = 0;
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* f = nullptr;
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || !(f = ::fdopen(fd, "w"))) {
    err = errno != 0 ? errno : EIO;
    ::close(fd);
    return nullptr;
  }
  err = 0;
  return f;
}

void attach_unit(int unit, std::FILE* f) {
  close_unit(unit);
  if (f) open_units()[unit] = f;
}

bool unit_is_open(int unit) { return open_units().count(unit) != 0; }

std::FILE* unit_file(int unit) {
  auto it = open_units().find(unit);
  return it == open_units().end() ? nullptr : it->second;
}

int close_unit(int unit) {
  auto it = open_units().find(unit);
  if (it == open_units().end()) return 0;
  std::FILE* f = it->second;
  open_units().erase(it);
  // A write that failed earlier leaves the error flag of the stream set.
  const bool failed_before = std::ferror(f) != 0;
  errno = 0;
  if (std::fclose(f) != 0) return errno != 0 ? errno : EIO;
  return failed_before ? EIO : 0;
}

void close_all_units() {
  for (auto& [unit, f] : open_units()) std::fclose(f);
  open_units().clear();
}

int write_line(int unit, std::string_view text) {
  std::FILE* f = unit_file(unit);
  if (!f) return 0;
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fputc('\n', f) != EOF &&
                       std::fflush(f) == 0;
  return written ? 0 : (errno != 0 ? errno : EIO);
}

std::string fixed_width(std::string_view text, int width) {
  if (width <= 0) return {};
  const size_t w = static_cast<size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

std::string list_directed(std::string_view text) {
  std::string record(1, ' ');
  record.append(text);
  return record;
}

std::string list_directed_int(int value) { return fixed_width(std::to_string(value), 12); }

std::string list_directed_real(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%24.16E", value);
  return buf;
}

namespace {

std::string fit(std::string text, int width) {
  if (width <= 0) return {};
  if (text.size() > static_cast<size_t>(width)) return std::string(static_cast<size_t>(width), '*');
  return fixed_width(text, width);
}

std::string non_finite(double value, int width) {
  if (std::isnan(value)) return fit("NaN", width);
  const std::string inf = value < 0 ? "-Infinity" : "Infinity";
  if (inf.size() <= static_cast<size_t>(width)) return fit(inf, width);
  return fit(value < 0 ? "-Inf" : "Inf", width);
}

}  // namespace

std::string format_int(long long value, int width) { return fit(std::to_string(value), width); }

std::string format_fixed(double value, int width, int decimals) {
  if (!std::isfinite(value)) return non_finite(value, width);
  // to_chars rounds exactly as printf does, several times faster.
  char buf[512];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string(sizeof buf, '*');
  if (text.size() > static_cast<size_t>(width)) {
    // The leading zero of |value| < 1 is optional when the field is narrow.
    if (text.rfind("0.", 0) == 0)
      text.erase(0, 1);
    else if (text.rfind("-0.", 0) == 0)
      text.erase(1, 1);
  }
  return fit(text, width);
}

std::string format_exp(double value, int width, int digits) {
  if (!std::isfinite(value)) return non_finite(value, width);
  std::string mantissa(static_cast<size_t>(digits), '0');
  int exponent = 0;
  const bool negative = std::signbit(value) && value != 0.0;
  if (value != 0.0) {
    char buf[64] = {};
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf - 1, std::abs(value), std::chars_format::scientific, digits - 1);
    if (r.ec != std::errc()) return fit(std::string(sizeof buf, '*'), width);
    // buf is d.ddd...e+xx: digits before 'e' without the point, then the exponent.
    const char* e = std::strchr(buf, 'e');
    mantissa.clear();
    for (const char* c = buf; c != e; ++c)
      if (*c != '.') mantissa.push_back(*c);
    exponent = std::atoi(e + 1) + 1;
  }
  char exp_text[16];
  if (std::abs(exponent) <= 99)
    std::snprintf(exp_text, sizeof exp_text, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  else
    std::snprintf(exp_text, sizeof exp_text, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return fit((negative ? "-0." : "0.") + mantissa + exp_text, width);
}

namespace {

// Significant digits of the exponent form that stands for a fixed field.
constexpr int kReadableDigits = 8;
// How much wider than its field a fixed form may grow before the exponent form is used.
constexpr int kReadableExtraColumns = 8;

std::string left_trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first != std::string::npos && first > 0) text.erase(0, first);
  return text;
}

// Right-aligned in the field when shorter, whole when longer.
std::string padded(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

bool overflowed(const std::string& text) { return !text.empty() && text.find('*') != std::string::npos; }

std::string non_finite_in_full(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

// The forms of a value that does not show in its field (rare: built as strings).
std::string slow_readable_exp(double value, int width, int digits) {
  std::string text = std::isfinite(value) ? format_exp(value, width, digits) : non_finite(value, width);
  if (!std::isfinite(value)) return overflowed(text) ? padded(non_finite_in_full(value), width) : text;
  // Three exponent digits drop the letter (0.ddd-320); a finite value always has an exponent.
  if (!overflowed(text) && text.find('E') != std::string::npos) return text;
  std::string full = left_trimmed(format_exp(value, 64, digits));
  if (full.find('E') == std::string::npos && full.size() > 4) full.insert(full.size() - 4, 1, 'E');
  return padded(full, width);
}

std::string slow_readable_fixed(double value, int width, int decimals, bool absolute) {
  if (!std::isfinite(value)) return slow_readable_exp(value, width, decimals);
  std::string text = format_fixed(value, width, decimals);
  const bool too_wide = overflowed(text);
  // A nonzero value shown without any nonzero digit reads back as zero.
  const bool lost = !absolute && !too_wide && value != 0.0 && std::abs(value) < 1.0 &&
                    text.find_first_of("123456789") == std::string::npos;
  if (!too_wide && !lost) return text;
  if (too_wide) {
    std::string wide = left_trimmed(format_fixed(value, 512, decimals));
    if (!overflowed(wide) && static_cast<int>(wide.size()) <= width + kReadableExtraColumns) return wide;
  }
  return padded(left_trimmed(slow_readable_exp(value, width, kReadableDigits)), width);
}

size_t copied(char* out, const std::string& text) {
  const size_t n = std::min(text.size(), READABLE_BUFFER);
  std::memcpy(out, text.data(), n);
  return n;
}

// text (n characters) right-aligned in w columns of out.
size_t right_aligned(char* out, const char* text, size_t n, int w) {
  const size_t pad = static_cast<size_t>(w) - n;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, n);
  return static_cast<size_t>(w);
}

}  // namespace

// The common case, a finite value that shows in its field, is written
// straight into the caller's buffer; every other goes the slow way. Both
// give the text of format_fixed and format_exp wherever those show the value.
size_t readable_fixed_to(char* out, double value, int width, int decimals, bool absolute) {
  if (std::isfinite(value) && width > 0 && width <= 64 && decimals >= 0 && decimals <= 40) {
    char buf[160];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) {
      const char* text = buf;
      size_t n = static_cast<size_t>(r.ptr - buf);
      if (n > static_cast<size_t>(width)) {
        // The leading zero of |value| < 1 is optional when the field is narrow.
        if (n >= 2 && buf[0] == '0' && buf[1] == '.') {
          ++text, --n;
        } else if (n >= 3 && buf[0] == '-' && buf[1] == '0' && buf[2] == '.') {
          buf[1] = '-';
          ++text, --n;
        }
      }
      bool shown = n <= static_cast<size_t>(width);
      if (shown && !absolute && value != 0.0 && std::abs(value) < 1.0) {
        shown = false;
        for (size_t k = 0; k < n && !shown; ++k) shown = text[k] >= '1' && text[k] <= '9';
      }
      if (shown) return right_aligned(out, text, n, width);
    }
  }
  return copied(out, slow_readable_fixed(value, width, decimals, absolute));
}

size_t readable_exp_to(char* out, double value, int width, int digits) {
  if (value == 0.0 && width > 0 && width <= 64 && digits >= 1 && digits <= 30 && digits + 6 <= width) {
    char text[40] = "0.";
    std::memset(text + 2, '0', static_cast<size_t>(digits));
    std::memcpy(text + 2 + digits, "E+00", 4);
    return right_aligned(out, text, static_cast<size_t>(digits) + 6, width);
  }
  if (std::isfinite(value) && value != 0.0 && width > 0 && width <= 64 && digits >= 1 && digits <= 30) {
    char sci[64];
    const std::to_chars_result r =
        std::to_chars(sci, sci + sizeof sci - 1, std::abs(value), std::chars_format::scientific, digits - 1);
    if (r.ec == std::errc()) {
      *r.ptr = '\0';
      // sci is d.ddd...e+xx: 0.dddd then the exponent one above, E and two or three digits.
      char text[80];
      size_t n = 0;
      if (std::signbit(value)) text[n++] = '-';
      text[n++] = '0';
      text[n++] = '.';
      const char* c = sci;
      for (; c != r.ptr && *c != 'e'; ++c)
        if (*c != '.') text[n++] = *c;
      const int exponent = std::atoi(c + 1) + 1;
      const int magnitude = exponent < 0 ? -exponent : exponent;
      text[n++] = 'E';
      text[n++] = exponent < 0 ? '-' : '+';
      if (magnitude > 99) text[n++] = static_cast<char>('0' + magnitude / 100);
      text[n++] = static_cast<char>('0' + magnitude / 10 % 10);
      text[n++] = static_cast<char>('0' + magnitude % 10);
      if (n <= static_cast<size_t>(width)) return right_aligned(out, text, n, width);
    }
  }
  return copied(out, slow_readable_exp(value, width, digits));
}

std::string readable_exp(double value, int width, int digits) {
  char buf[READABLE_BUFFER];
  return std::string(buf, readable_exp_to(buf, value, width, digits));
}

std::string readable_fixed(double value, int width, int decimals, bool absolute) {
  char buf[READABLE_BUFFER];
  return std::string(buf, readable_fixed_to(buf, value, width, decimals, absolute));
}

std::string readable_int(long long value, int width) {
  std::string text = format_int(value, width);
  return overflowed(text) ? std::to_string(value) : text;
}

int write_banner(int unit) {
  if (unit < 1) return 0;
  const int status = write_line(unit, fixed_width(BANNER, 50));
  const int blank = write_line(unit, "");
  return status != 0 ? status : blank;
}

void diagnose(std::string_view text) {
  // A set-up keeps what it diagnoses for the caller who asks why it failed;
  // a few kilobytes name the cause, the lines beyond are only on the file.
  constexpr std::size_t kSetupDiagnosisRoom = 4096;
  if (setup_diagnosis_kept && setup_diagnosis.size() + text.size() < kSetupDiagnosisRoom)
    setup_diagnosis.append(text).push_back('\n');
  if (diagnosis_flag < 1) return;
  write_line(UNIT_DIAGNOSIS, list_directed(text));
}

}  // namespace valdrin::frame
