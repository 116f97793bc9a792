/*
 * Puts the library's process-wide state back to its starting point by calling each module's own
 * reset in turn, and builds the paths of fixture and source files. A module that gains state
 * outliving a release needs its reset called here too, or one test's settings reach the next.
 */
#include "library_state.hpp"

#include <cstdlib>

#include "api/library_registration.hpp"
#include "cubic/cubic_state.hpp"
#include "diagrams/diagrams_state.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "permittivity/permittivity_state.hpp"
#include "saft/saft_state.hpp"
#include "saturation/saturation_options.hpp"
#include "tension/tension_state.hpp"

namespace valdrin::testing {

void reset_library_state() {
  api::register_library();
  frame::finish_up();
  frame::reset_frame_state();
  cubic::reset_cubic_state();
  saft::reset_saft_state();
  permittivity::reset_permittivity_state();
  flash::reset_flash_options();
  saturation::reset_saturation_options();
  diagrams::reset_diagrams_state();
  tension::reset_tension_state();
}

std::string fixture_path(const std::string& name) {
  // The environment variable, read at each call, takes precedence over the directory compiled in.
  const char* root = std::getenv("VALDRIN_FIXTURES");
  return std::string(root ? root : VALDRIN_FIXTURE_DIR) + "/" + name;
}

std::string source_path(const std::string& name) { return std::string(VALDRIN_SOURCE_DIR) + "/" + name; }

}  // namespace valdrin::testing
