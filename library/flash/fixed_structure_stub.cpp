// Stand-in for the fixed-structure flash while it is not part of the build:
// it reports failure and leaves the result to the fallback of flash_entry.
#include "flash.hpp"

namespace valdrin::flash {

void fixed_structure_flash(int /*nc*/, double /*T*/, double /*P*/, const double* /*z*/, int32_t& /*nfas*/,
                           double* /*beta*/, int32_t* /*phasetype*/, double* /*zfactor*/, double* /*x*/,
                           int32_t& iretc) {
  iretc = FLASH_CLASSIC_UNAVAILABLE;
}

}  // namespace valdrin::flash
