// How PC-SAFT and ePC-SAFT plug into the frame.
#pragma once

namespace valdrin::saft {

// Registers the rows of PC-SAFT and ePC-SAFT in the family table.
void register_with_frame();

}  // namespace valdrin::saft
