// The model numbers of the cubic family (SRK, PR, CPA) and of eCPA, with
// their variant settings: the form of the cubic (0 SRK, 1 PR) and whether
// b0, Gamma and c1 given as 0 are derived from Tc, Pc and omega (-1). The
// rows of the family table (cubic_registration.cpp) list them; header-only,
// so that the plug-ins can read them (api/model_numbers.hpp).
#pragma once

#include "frame/model_numbers.hpp"

namespace valdrin::cubic {

inline constexpr frame::ModelRow CPA_NUMBERS[] = {{1, frame::MODEL_CPA, "CPA", 0, 0, -1, -1}};
inline constexpr frame::ModelRow SRK_NUMBERS[] = {{2, frame::MODEL_SRK, "SRK", 0, -1, -1, -1}};
inline constexpr frame::ModelRow PR_NUMBERS[] = {{3, frame::MODEL_PR, "PR", 1, -1, -1, -1}};
inline constexpr frame::ModelRow ECPA_NUMBERS[] = {{11, frame::MODEL_ECPA, "eCPA", 0, 0, -1, -1}};

// What a number no family lists selects: eCPA, the default model.
inline constexpr frame::ModelRow ECPA_FALLBACK = {10, frame::MODEL_ECPA, "eCPA is the default model", 0, 0, -1, -1};

}  // namespace valdrin::cubic
