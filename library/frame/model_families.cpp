// The one place where the model families plug into the package lifecycle.
// A family that is not part of this build refuses its set-up, so that the
// package is never marked as set up over a model that cannot evaluate.
#include "cubic/cubic_family.hpp"
#include "frame_state.hpp"
#include "model_lifecycle.hpp"
#include "saft/pcsaft_family.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

bool family_setup(int model) {
  switch (model) {
    case MODEL_PCSAFT:
      return saft::saft_family_setup();
    case MODEL_EPCSAFT:
      return saft::epcsaft_setup();
    case MODEL_CPA:
    case MODEL_SRK:
    case MODEL_PR:
      return cubic::cubic_setup();
    case MODEL_ECPA:
      return cubic::ecpa_setup();
    default:
      diagnose("The chosen model is not available in this build of the library.");
      return false;
  }
}

void family_cleanup_all() {
  saft::saft_family_cleanup();
  saft::epcsaft_cleanup();
  cubic::cubic_cleanup();
  cubic::ecpa_cleanup();
}

int family_site_count(int model) {
  switch (model) {
    case MODEL_PCSAFT:
    case MODEL_EPCSAFT:
      return saft::saft_site_count;
    case MODEL_CPA:
    case MODEL_SRK:
    case MODEL_PR:
    case MODEL_ECPA:
      return cubic::cpa_site_count;
    default:
      return 0;
  }
}

}  // namespace valdrin::frame
