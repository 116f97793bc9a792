#include "library_state.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cubic/cubic_state.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "permittivity/permittivity_state.hpp"
#include "saft/dispersion_constants.hpp"
#include "saturation/saturation_options.hpp"

namespace valdrin::testing {

void reset_library_state() {
  frame::finish_up();
  frame::permittivity_correlation_switch = 0;
  frame::permittivity_corr_c0 = 78.45;
  frame::permittivity_corr_c1 = frame::permittivity_corr_c15 = frame::permittivity_corr_c25 = 0;
  frame::density_warm_start = 0;
  frame::density_step_count = frame::lnphi_eval_count = frame::deriv_eval_count = 0;
  frame::tv_eval_count_0 = frame::tv_eval_count_1 = 0;
  frame::trace_level = frame::flash_calls = 0;
  frame::eos_fugacity_calls = frame::eos_fugacity_lite_calls = 0;
  frame::property_trace_on = 0;
  frame::package_directory.clear();
  frame::working_directory.clear();
  frame::water_index = 1;
  flash::flash_options = flash::FlashOptions{};
  saturation::saturation_iteration_limit = 100;
  saft::select_dispersion_constants(1);
  saft::set_hard_chain_variant(0);
  cubic::salt_input_flag = 0;
  permittivity::saft_permittivity_switch = 1;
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
