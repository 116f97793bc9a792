// Process-wide state of the stability analysis (beside the flash state and
// work storage of library/flash, in which it works).
#pragma once

#include <cstdint>

namespace valdrin::stability {

// Formulation of the last open-structure test: >= 1 volume form, else pressure form.
inline int64_t tm_volume_flag = 0;
// Fixed volume [cm3] of the volume-form trial and its reciprocal.
inline double trial_volume = 0.0;
inline double trial_volume_inv = 0.0;
// Compressibility factor carried from one tm evaluation of a trial to the next.
inline double trial_z = 0.0;
// Root indicators of the given phases at the last evaluation of a test in
// the pressure form (their ln phi in phase_lnphi, their Z in the caller's
// array), so that a flash that ends on them need not evaluate them again.
inline int32_t given_phase_roots[5] = {};

}  // namespace valdrin::stability
