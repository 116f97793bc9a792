#include "library_state.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cubic/cubic_state.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "permittivity/permittivity_state.hpp"
#include "saft/saft_state.hpp"
#include "saturation/saturation_options.hpp"

namespace valdrin::testing {

void reset_library_state() {
  frame::finish_up();
  frame::reset_frame_state();
  cubic::reset_cubic_state();
  saft::reset_saft_state();
  permittivity::reset_permittivity_state();
  flash::reset_flash_options();
  saturation::reset_saturation_options();
}

ScopedTempDir::ScopedTempDir() {
  previous_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "valdrin-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  dir_ = made ? std::filesystem::path(made) : previous_;
  std::filesystem::current_path(dir_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  if (dir_ != previous_) std::filesystem::remove_all(dir_, ec);
}

std::string fixture_path(const std::string& name) {
  const char* root = std::getenv("VALDRIN_FIXTURES");
  return std::string(root ? root : VALDRIN_FIXTURE_DIR) + "/" + name;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace valdrin::testing
