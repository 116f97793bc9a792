// The jobs' step in the package lifecycle.
#include "jobs_registration.hpp"

#include "frame/registration.hpp"
#include "jobs_state.hpp"

namespace valdrin::jobs {

void register_with_frame() { frame::register_package_steps({.owner = "jobs", .units_closed = &kijreg_work_free}); }

}  // namespace valdrin::jobs
