// Pieces shared by the ePC-SAFT evaluators: the check of a state's inputs and
// the user and species amounts of an evaluation.
#pragma once

#include "frame/user_components.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

// Copies the user amounts into epcsaft_work.n_user and maps them to species
// amounts (epcsaft_work.n_species). False when nc is not the user-component
// count, an amount is not finite or is negative beyond rounding (below
// -1e-12 of the sum of magnitudes; smaller negatives count as 0), or the
// species total is not positive.
bool epcsaft_amounts(int nc, const double* n, frame::LevelAmounts& a);

// True for a finite positive number.
inline bool positive_finite(double x) { return x > 0 && x <= 1.7976931348623157e308; }

}  // namespace valdrin::saft
