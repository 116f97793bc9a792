// The one place where the model families plug into the package lifecycle.
// A family that is not part of this build refuses its set-up, so that the
// package is never marked as set up over a model that cannot evaluate.
#include "frame_state.hpp"
#include "model_lifecycle.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

bool family_setup(int model) {
  switch (model) {
    default:
      diagnose("The chosen model is not available in this build of the library.");
      return false;
  }
}

void family_cleanup_all() {}

int family_site_count(int /*model*/) { return 0; }

}  // namespace valdrin::frame
