/*
 * Registers the five subsystems with the frame in a fixed order, raising library_registered first
 * so that a register_library() call made meanwhile returns without registering twice.
 */
#include "library_registration.hpp"

#include "cubic/cubic_registration.hpp"
#include "flash/flash_registration.hpp"
#include "jobs/jobs_registration.hpp"
#include "saft/saft_registration.hpp"
#include "saturation/saturation_registration.hpp"

namespace valdrin::api {

void register_subsystems() {
  library_registered = true;
  cubic::register_with_frame();
  saft::register_with_frame();
  flash::register_with_frame();
  saturation::register_with_frame();
  jobs::register_with_frame();
}

}  // namespace valdrin::api
