/*
 * Gates, writes and lays out the diagnostic records of the classic flash. The two writers test the
 * print level themselves, so a caller may hand them a record unconditionally; a caller that tests
 * classic_printing first saves the cost of building the text. The formatting helpers and join
 * return plain strings and never look at the flash state.
 */
#include "classic_print.hpp"

#include <cmath>
#include <cstdio>

#include "classic_flash.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::flash::classic {

bool classic_printing(const ClassicFlashState& s) { return s.print_level > 0; }

void classic_print(const ClassicFlashState& s, std::string_view record) {
  if (!classic_printing(s)) return;
  frame::write_line(s.print_level, record);
}

void classic_print_stdout(const ClassicFlashState& s, std::string_view record) {
  if (!classic_printing(s)) return;
  std::fwrite(record.data(), 1, record.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string join(std::initializer_list<std::string_view> pieces) {
  std::string record;
  for (std::string_view p : pieces) record.append(p);
  return record;
}

std::string format_d(double value, int width, int digits) {
  std::string text = frame::format_exp(value, width, digits);
  for (char& c : text)
    if (c == 'E') c = 'D';
  return text;
}

std::string format_g(double value, int width, int digits) {
  if (!std::isfinite(value)) return frame::format_exp(value, width, digits);
  const double a = std::fabs(value);
  // Zero and magnitudes that round to d significant digits in [0.1, 10^d):
  // F(w-4).(d-s) with s the digits before the point, then four blanks.
  if (a == 0.0) return frame::format_fixed(value, width - 4, digits - 1) + "    ";
  if (a >= 0.1 - 0.5 * std::pow(10.0, -digits - 1) && a < std::pow(10.0, digits) - 0.5) {
    // Picks the smallest s whose rounded value still fits s digits before the point. With digits =
    // 3, 12.34 fails 0.9995 and 9.995 but passes 99.95, so s = 2 and it prints as 12.3; 9.996 also
    // gets s = 2, because it rounds to 10.0.
    for (int s = 0; s <= digits; ++s)
      if (a < std::pow(10.0, s) - 0.5 * std::pow(10.0, s - digits))
        return frame::format_fixed(value, width - 4, digits - s) + "    ";
  }
  return frame::format_exp(value, width, digits);
}

void classic_print_rows(const ClassicFlashState& s, const double* values, int n, int per_line, int lead, int width,
                        int decimals) {
  if (!classic_printing(s)) return;
  if (n <= 0) {
    classic_print(s, "");
    return;
  }
  // per_line must be at least 1, since start advances by it. Ten values at 8 per line give records
  // of 8 and 2.
  for (int start = 0; start < n; start += per_line) {
    std::string record(static_cast<size_t>(lead), ' ');
    for (int i = start; i < n && i < start + per_line; ++i) record += frame::format_fixed(values[i], width, decimals);
    classic_print(s, record);
  }
}

}  // namespace valdrin::flash::classic
