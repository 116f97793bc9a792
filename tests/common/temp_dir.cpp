/*
 * Ties process-wide state, namely the current directory and the library's working directory and
 * diagnosis output, to object lifetimes: constructors change it and destructors put it back, so
 * all threads of a process see what the live object has set.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "frame/frame_state.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "valdrin-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
  // directory's name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary directory from " + pattern);
  dir_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

ScopedTempDir::ScopedTempDir() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir_.path());
}

// This body runs before dir_ is destroyed, so the process has left the directory by the time it is
// removed.
ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

DiagnosisCapture::DiagnosisCapture() : previous_working_directory_(frame::working_directory) {
  frame::change_working_directory(dir_.path().string());
  frame::set_diagnosis_output(1);
  if (!frame::unit_is_open(frame::UNIT_DIAGNOSIS))
    throw std::runtime_error("cannot open the diagnosis file " + frame::diagnosis_path);
}

DiagnosisCapture::~DiagnosisCapture() {
  frame::set_diagnosis_output(0);
  frame::close_unit(frame::UNIT_DIAGNOSIS);
  frame::working_directory = previous_working_directory_;
}

std::string DiagnosisCapture::text() const {
  // read_file opens the file anew by path, so output still in the stdio buffer would be missing
  // without the flush.
  if (std::FILE* f = frame::unit_file(frame::UNIT_DIAGNOSIS)) std::fflush(f);
  return read_file(dir_.path() / std::string(frame::DIAGNOSIS_FILE_NAME));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace valdrin::testing
