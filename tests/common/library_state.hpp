// Test fixtures around the library's process-wide state.
#pragma once

#include <filesystem>
#include <string>

namespace valdrin::testing {

// Releases the package and puts back everything that survives a release
// (settings, counters, directories, dispersion constants), so that each
// test starts from a library as it is at load.
void reset_library_state();

// A fresh temporary directory that becomes the current directory for the
// lifetime of the object (files the library writes to "." land there).
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Path of a file under tests/fixtures.
std::string fixture_path(const std::string& name);

// Whole content of a text file ("" when it does not exist).
std::string read_file(const std::filesystem::path& path);

}  // namespace valdrin::testing
