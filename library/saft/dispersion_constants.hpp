// The universal constants of the PC-SAFT dispersion term: the published set,
// the refitted set, the set in use, and the hard-chain variant switch.
#pragma once

#include <array>
#include <cstdint>

namespace valdrin::saft {

// Rows a0, a1, a2, b0, b1, b2; column k holds the coefficient of eta^k (k = 0..6).
using DispersionConstants = std::array<std::array<double, 7>, 6>;

extern const DispersionConstants uc_published;
extern const DispersionConstants uc_refit;

// The set the term routines read; the refitted set at load.
extern DispersionConstants uc_current;
// 2 refitted, 0 published.
inline int32_t uc_mode = 2;

enum HardChainVariant : int32_t {
  HC_SIMPLIFIED_BOTH = 0,
  HC_SIMPLIFIED_RDF = 1,
  HC_STANDARD = 2,
};
inline int32_t hard_chain_variant = HC_SIMPLIFIED_BOTH;

// flag != 0 selects the refitted set, 0 the published one.
void select_dispersion_constants(int flag);
// Stores the variant clamped to 0..2.
void set_hard_chain_variant(int v);

// The matrix behind PCSAFTUCMAT: iopt 1 copies the 6 x 7 column-major matrix
// into the set in use; any other value copies the set in use out.
void dispersion_constant_matrix(int iopt, double* ucmat);

}  // namespace valdrin::saft
