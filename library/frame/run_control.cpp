#include "run_control.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "frame_state.hpp"
#include "registration.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

constexpr std::string_view kMissingInput[7] = {
    " The input/setup file for Phase Property calculation does not exist ",
    " The input/setup file for Parameter estimation does not exist ",
    " The input/setup file for Kij regression does not exist ",
    " The input/setup file for PT Flash calculation does not exist ",
    " The input/setup file for Saturation calculation does not exist ",
    " The input/setup file for Phase Envelope calculation does not exist ",
    " The input/setup file for Surface Tension calculation does not exist ",
};

constexpr char kSeparator = '/';

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void tell_caller(std::string_view text) {
  std::printf("%s\n", list_directed(text).c_str());
  std::fflush(stdout);
  diagnose(text);
}

std::string not_found_message(std::string_view what, std::string_view name, const SearchFolder* folders, int count) {
  std::string quoted;
  quoted.append("\"").append(name).append("\"");
  std::string text("The ");
  text.append(what).append(" ").append(quoted).append(" was not found. Looked for ").append(quoted);
  if (!std::filesystem::path(name).is_absolute()) {
    std::error_code ec;
    text.append(" in the current folder \"").append(std::filesystem::current_path(ec).string()).append("\"");
  }
  for (int k = 0; k < count; ++k) {
    const SearchFolder& f = folders[k];
    if (f.directory.empty())
      text.append("; no ").append(f.label).append(" is set (").append(f.set_by).append(")");
    else
      text.append("; as \"").append(f.directory).append(name).append("\" in the ").append(f.label);
  }
  return text.append(".");
}

std::string_view boundary_text(const char* text, int len) {
  if (!text || len <= 0) return {};
  return trim_right(std::string_view(text, static_cast<size_t>(len)));
}

std::string directory_text(std::string_view text) {
  text = trim_right(text);
  if (text.empty()) return {};  // a blank directory means none
  // Taken whole, however long: a cut text would name another folder (the
  // parent, under a cut name), where the diagnosis file and the lookups
  // would then land.
  std::string dir(text);
  if (dir.back() != kSeparator) dir.push_back(kSeparator);
  return dir;
}

void change_package_directory(std::string_view text) { package_directory = directory_text(text); }
void change_working_directory(std::string_view text) { working_directory = directory_text(text); }

void set_diagnosis_output(int flag) {
  diagnosis_flag = flag < 1 ? 0 : 1;
  if (diagnosis_flag == 0) return;
  diagnosis_path = working_directory + std::string(DIAGNOSIS_FILE_NAME);
  if (open_unit(UNIT_DIAGNOSIS, diagnosis_path, "w") == 0) write_banner(UNIT_DIAGNOSIS);
}

void set_plot_flag(int flag) { plot_flag = flag <= 0 ? 0 : (flag >= 2 ? 2 : flag); }

void open_job_input(int kind, std::string_view file, int32_t& unit, int32_t& status) {
  status = 0;
  const std::string name(trim_right(file));
  job_path = name;
  job_input_from_workdir[static_cast<size_t>(kind)] = 0;
  if (!file_exists(job_path)) {
    job_input_from_workdir[static_cast<size_t>(kind)] = -1;
    job_path = working_directory + name;
    if (!file_exists(job_path)) {
      if (diagnosis_flag >= 1) {
        write_line(UNIT_DIAGNOSIS, "");
        write_line(UNIT_DIAGNOSIS, fixed_width(kMissingInput[kind], 70));
        write_line(UNIT_DIAGNOSIS, "");
      }
      const SearchFolder folders[] = {{"working folder", working_directory, "CHANGEWORKINGDIRECTORY"}};
      tell_caller(not_found_message("job file", name, folders, 1));
      status = -1;
      return;
    }
  }
  unit = UNIT_JOB_INPUT + kind;
  status = open_unit(unit, job_path, "r");
}

void open_job_output(int kind, std::string& file, int32_t& unit, int32_t& status) {
  status = 0;
  std::string name(trim_right(file));
  if (job_input_from_workdir[static_cast<size_t>(kind)] == -1 && !working_directory.empty())
    name = working_directory + name;
  // The name buffer holds DIR_LEN characters: a longer path is refused rather
  // than cut, which would create the report under another name.
  if (name.size() > static_cast<size_t>(DIR_LEN)) {
    diagnose("The report path is longer than " + std::to_string(DIR_LEN) + " characters; no report is written: " +
             name);
    status = ENAMETOOLONG;
    return;
  }
  file = name;
  unit = UNIT_JOB_REPORT + kind;
  status = open_unit(unit, std::string(trim_right(file)), "w");
  if (status != 0) return;
  write_banner(unit);
  if (diagnosis_flag >= 1) {
    write_line(unit, fixed_width(REPORT_HINT, 90));
    write_line(unit, "");
    write_line(unit, "");
  }
}

void close_job_units() {
  if (diagnosis_flag >= 1) {
    diagnosis_flag = 0;
    close_unit(UNIT_DIAGNOSIS);
  }
  plot_flag = 0;
  for (int u = 100; u <= 106; ++u) close_unit(u);
  for (int u = 200; u <= 206; ++u) close_unit(u);
}

void close_units() {
  run_units_closed_steps();
  close_job_units();
}

}  // namespace valdrin::frame
