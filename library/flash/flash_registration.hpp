// How the flash plugs into the frame.
#pragma once

namespace valdrin::flash {

// Registers the option codes of the flash and the stability test (-1 to -8,
// -11 to -19) and the flash storage's steps in the package lifecycle: sized
// at set-up, freed (with the options restored) at FINISHUP.
void register_with_frame();

}  // namespace valdrin::flash
