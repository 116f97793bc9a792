#include "run_control.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool open_unit_is(int unit, const struct stat& file) {
  std::FILE* f = unit_file(unit);
  struct stat st {};
  return f && ::fstat(fileno(f), &st) == 0 && same_file(st, file);
}

// Which input of the running job the open report is, compared by device and
// inode so that another spelling of the same path, or a link, is caught; null
// when it is none of them.
const char* input_is(const struct stat& report, int kind) {
  struct stat job {};
  if (unit_is_open(UNIT_JOB_INPUT + kind) ? open_unit_is(UNIT_JOB_INPUT + kind, report)
                                           : ::stat(job_path.c_str(), &job) == 0 && same_file(job, report))
    return "the job file itself";
  if (package_file_id[1] != 0 && package_file_id[0] == static_cast<uint64_t>(report.st_dev) &&
      package_file_id[1] == static_cast<uint64_t>(report.st_ino))
    return "the package file read last";
  if (open_unit_is(UNIT_DIAGNOSIS, report)) return "the open diagnosis file";
  return nullptr;
}

// The reason a report could not be opened, as a user can act on it.
std::string open_failure_reason(const std::string& path, int err) {
  std::string reason = std::strerror(err);
  struct stat st {};
  if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
    reason += " (it is a named pipe that no program is reading)";
  else if (err == ENOENT)
    reason += " (a folder of its path does not exist)";
  return reason;
}

// Opens the report at path for writing. The open does not wait (a named pipe
// that no program reads would hold the job forever; it gives ENXIO) and does
// not truncate: the open file is compared with the job's inputs by device and
// inode first, so that what is checked is what is written, and only a
// regular file that is none of them is emptied. Each refusal and failure is
// told to the caller with the report's name. Returns 0 with the stream in f,
// REPORT_REPLACES_INPUT, or the errno value of the failure.
int open_report(const std::string& path, int kind, std::FILE*& f) {
  f = nullptr;
  errno = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno != 0 ? errno : EIO;
    tell_caller("The report \"" + path + "\" cannot be opened for writing: " + open_failure_reason(path, err) +
                "; no report is written.");
    return err;
  }
  struct stat st {};
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0) {
    if (const char* input = input_is(st, kind)) {
      ::close(fd);
      tell_caller("The report \"" + path + "\" is " + input + "; it is not replaced and no report is written.");
      return REPORT_REPLACES_INPUT;
    }
  }
  if (err == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) err = errno;
  if (err != 0)
    ::close(fd);
  else
    f = waiting_stream(fd, err);
  if (!f) {
    tell_caller("The report \"" + path + "\" cannot be opened for writing: " + std::strerror(err) +
                "; no report is written.");
    return err;
  }
  return 0;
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
  // A diagnosis file that cannot be opened is not reported; one that is a
  // named pipe without a reader must not hold the caller either.
  if (open_unit_without_waiting(UNIT_DIAGNOSIS, diagnosis_path) == 0) write_banner(UNIT_DIAGNOSIS);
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
    tell_caller("The report path \"" + name + "\" is longer than " + std::to_string(DIR_LEN) +
                " characters; no report is written.");
    status = ENAMETOOLONG;
    return;
  }
  file = name;
  unit = UNIT_JOB_REPORT + kind;
  std::FILE* f = nullptr;
  status = open_report(name, kind, f);
  if (status != 0) return;
  attach_unit(unit, f);
  int written = write_banner(unit);
  if (diagnosis_flag >= 1) {
    for (const std::string& line : {fixed_width(REPORT_HINT, 90), std::string(), std::string()}) {
      const int st = write_line(unit, line);
      if (written == 0) written = st;
    }
  }
  // A report that cannot take its head (a full disk) stops the job before it runs.
  if (written != 0) {
    close_unit(unit);
    tell_caller("The report \"" + name + "\" cannot be written: " + std::strerror(written) + ".");
    status = written;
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
