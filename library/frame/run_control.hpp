// Directories, the diagnosis file, job-file channels and the plot switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace valdrin::frame {

enum JobKind : int32_t {
  JOB_PHASE_PROPERTY = 0,
  JOB_PARAMETER_ESTIMATION = 1,
  JOB_KIJ_REGRESSION = 2,
  JOB_ISOSPLIT = 3,
  JOB_SATURATION = 4,
  JOB_ENVELOPE = 5,
  JOB_INTERFACIAL_TENSION = 6,
};

inline constexpr std::string_view DIAGNOSIS_FILE_NAME = "DebugInfo_glb.dat";
inline constexpr std::string_view REPORT_HINT =
    " Check file DebugInfo_glb.dat (the same folder of the working file) if the program fails ";

// Text as it arrives across the boundary: a buffer and its length, trailing blanks dropped.
std::string_view boundary_text(const char* text, int len);

// A directory text with the path separator appended (unless present), whole
// whatever its length; blank gives none (empty).
std::string directory_text(std::string_view text);

void change_package_directory(std::string_view text);
void change_working_directory(std::string_view text);
void set_diagnosis_output(int flag);
void set_plot_flag(int flag);

// A message for the caller: one free-format line on standard output, and
// the diagnosis file while it is on.
void tell_caller(std::string_view text);

// One folder a file is looked for in: what it is called in a message
// ("working folder") and the directory text (blank: not set).
struct SearchFolder {
  std::string_view label;
  std::string_view directory;
  std::string_view set_by;  // the routine that sets it
};
// 'The <what> "<name>" was not found. Looked for ...': every place searched,
// in the order of the search: the name as given (from the current folder),
// then each folder with the name appended, or that it is not set.
std::string not_found_message(std::string_view what, std::string_view name, const SearchFolder* folders, int count);

// Status of a job whose report would replace one of its inputs: the job
// file, the package file read last or the open diagnosis file.
inline constexpr int32_t REPORT_REPLACES_INPUT = -5;

void open_job_input(int kind, std::string_view file, int32_t& unit, int32_t& status);
// file is the report name; it is rewritten with the working directory in front
// when the job's input was found only there. A name (with that prefix) longer
// than DIR_LEN characters is refused with status ENAMETOOLONG and left as it
// came; nothing is opened. The report is opened without waiting: one that
// cannot be opened at once (a named pipe that no program reads: ENXIO), or
// not at all (a folder that does not exist: ENOENT), gives the errno value of
// the open. It is opened without truncating and compared by device and inode
// with the job's inputs first: a report that is the same file as the job
// file, the package file read last or the open diagnosis file is refused
// with REPORT_REPLACES_INPUT and left untouched; only then is a regular file
// emptied. A head that cannot be written gives the errno value of the failed
// write, and the unit is closed. Each refusal and failure is told to the
// caller with the report's name.
void open_job_output(int kind, std::string& file, int32_t& unit, int32_t& status);
void close_units();
void close_job_units();

}  // namespace valdrin::frame
