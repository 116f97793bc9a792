// How the saturation solvers plug into the frame.
#pragma once

namespace valdrin::saturation {

// Registers the saturation option code (-20, the iteration limit).
void register_with_frame();

}  // namespace valdrin::saturation
