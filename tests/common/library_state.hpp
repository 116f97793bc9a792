// Test fixtures around the library's process-wide state.
#pragma once

#include <string>

#include "temp_dir.hpp"

namespace valdrin::testing {

// Releases the package and puts back everything that survives a release
// (settings, counters, directories, dispersion constants), so that each
// test starts from a library as it is at load.
void reset_library_state();

// Path of a file under tests/fixtures.
std::string fixture_path(const std::string& name);

// Path of a file of the source tree (README.md, examples/...).
std::string source_path(const std::string& name);

}  // namespace valdrin::testing
