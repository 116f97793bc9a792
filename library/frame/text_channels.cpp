#include "text_channels.hpp"

#include <cerrno>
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

bool unit_is_open(int unit) { return open_units().count(unit) != 0; }

std::FILE* unit_file(int unit) {
  auto it = open_units().find(unit);
  return it == open_units().end() ? nullptr : it->second;
}

void close_unit(int unit) {
  auto it = open_units().find(unit);
  if (it == open_units().end()) return;
  std::fclose(it->second);
  open_units().erase(it);
}

void close_all_units() {
  for (auto& [unit, f] : open_units()) std::fclose(f);
  open_units().clear();
}

void write_line(int unit, std::string_view text) {
  std::FILE* f = unit_file(unit);
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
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

void write_banner(int unit) {
  if (unit < 1) return;
  write_line(unit, fixed_width(BANNER, 50));
  write_line(unit, "");
}

void diagnose(std::string_view text) {
  if (diagnosis_flag < 1) return;
  write_line(UNIT_DIAGNOSIS, list_directed(text));
}

}  // namespace valdrin::frame
