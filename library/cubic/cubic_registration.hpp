// How the cubic family (SRK, PR, CPA) and eCPA plug into the frame.
#pragma once

namespace valdrin::cubic {

// Registers the rows of CPA, SRK, PR and eCPA in the family table and the
// family's step at a model choice by parameter code 0.
void register_with_frame();

}  // namespace valdrin::cubic
