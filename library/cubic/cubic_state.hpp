// Process-wide state of the cubic and CPA family.
#pragma once

#include <cstdint>

namespace valdrin::cubic {

// 1: the user-level component table describes every user component;
// 0: neutral species are user components by themselves and the table lists only salts.
// Set by model selection through the parameter codes; never reset.
inline int32_t salt_input_flag = 0;

inline void ecpa_set_salt_input(int flag) { salt_input_flag = flag; }

}  // namespace valdrin::cubic
