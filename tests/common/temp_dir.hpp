// Temporary directories for the tests: every file a test writes goes to a
// directory of its own, so that tests running side by side (ctest -j) never
// share a file.
#pragma once

#include <filesystem>
#include <string>

namespace valdrin::testing {

// A fresh, uniquely named directory under the system temporary directory,
// removed with everything in it at the end of the scope. Throws when it
// cannot be made (a test must never fall back to a shared place).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// A TempDir that is also the current directory for its lifetime: files the
// library writes to "." (its default working directory) land there.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path previous_;
  TempDir dir_;
};

// Captures what the library writes to its diagnosis file: for its lifetime the
// library's working directory is a TempDir of its own and diagnosis output is
// on (through the same switch the exports use); at the end diagnosis output is
// off, the file closed and the working directory put back.
class DiagnosisCapture {
 public:
  DiagnosisCapture();
  ~DiagnosisCapture();
  DiagnosisCapture(const DiagnosisCapture&) = delete;
  DiagnosisCapture& operator=(const DiagnosisCapture&) = delete;
  // Everything written to the diagnosis file so far.
  std::string text() const;

 private:
  TempDir dir_;
  std::string previous_working_directory_;
};

// Runs fn while capturing the diagnosis file and returns what was written.
template <class Fn>
std::string diagnosis_of(Fn&& fn) {
  DiagnosisCapture capture;
  fn();
  return capture.text();
}

// Whole content of a text file ("" when it does not exist).
std::string read_file(const std::filesystem::path& path);

}  // namespace valdrin::testing
