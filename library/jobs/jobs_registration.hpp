// How the jobs plug into the frame.
#pragma once

namespace valdrin::jobs {

// Registers the jobs' step in the package lifecycle: the regression data
// are freed when the package's files close (close_units, so FINISHUP).
void register_with_frame();

}  // namespace valdrin::jobs
