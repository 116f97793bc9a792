// The one place where the subsystems register with the frame.
#pragma once

namespace valdrin::api {

inline bool library_registered = false;

// Calls each subsystem's register_with_frame() once, bottom layer first:
// the cubic family and eCPA, then PC-SAFT and ePC-SAFT (the family table in
// this order), the flash, the saturation solvers, the jobs. The library
// registers when it is loaded (register_at_load.cpp) and every export calls
// register_library() before its work; the test fixtures' reset calls it too.
void register_subsystems();
inline void register_library() {
  if (!library_registered) register_subsystems();
}

}  // namespace valdrin::api
