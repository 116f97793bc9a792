// What every model evaluation may be asked, checked in one place for the
// dispatch and for every model family.
//
// A state can be evaluated when T, P (or V) are finite and positive and the
// amounts are finite, none clearly negative, and not all zero. A zero amount
// of one component is a valid state (infinite dilution). A negative amount
// no larger than AMOUNT_ROUNDING times the sum of the magnitudes is the
// rounding of a zero (an amount formed as a difference, in a flash) and is
// taken as zero.
#pragma once

#include <cfloat>
#include <cmath>

namespace valdrin::frame {

inline constexpr double AMOUNT_ROUNDING = 1e-12;

// Job types of the fugacity evaluations: 0 Z; 1 + ln phi; 2 + dlnphidP;
// 3 + dlnphidn; 4 + dlnphidT; 5 + aux slots 1 to 9 (and the permittivity
// slots 15, 16 where the model has them); 6 + aux slots 11 to 14.
inline constexpr int JOBTYPE_MIN = 0;
inline constexpr int JOBTYPE_MAX = 6;
// Root requests: -1 vapour, 0 the root of lower Gibbs energy, 1 liquid, 2
// liquid without the density plausibility checks of the cubic family.
inline constexpr int REQPH_MIN = -1;
inline constexpr int REQPH_MAX = 2;

inline bool jobtype_valid(int jobtype) { return jobtype >= JOBTYPE_MIN && jobtype <= JOBTYPE_MAX; }
inline bool reqph_valid(int reqph) { return reqph >= REQPH_MIN && reqph <= REQPH_MAX; }

// Finite and above zero (false for NaN and infinities).
inline bool positive_finite(double x) { return x > 0.0 && x <= DBL_MAX; }

// How an amount vector stands: not to be evaluated, without a negative
// entry, or with negatives of rounding only. One pass: a non-finite entry
// makes the sum of magnitudes non-finite.
enum class AmountsKind { UNUSABLE, PLAIN, ROUNDED };

// positive_sum (optional): the sum of the positive amounts.
inline AmountsKind classify_amounts(int nc, const double* n, double* positive_sum = nullptr) {
  if (nc < 1 || n == nullptr) return AmountsKind::UNUSABLE;
  double magnitude = 0.0, positive = 0.0, lowest = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double v = n[i];
    magnitude += std::fabs(v);
    positive += v > 0.0 ? v : 0.0;
    lowest = v < lowest ? v : lowest;
  }
  if (positive_sum) *positive_sum = positive;
  if (!(magnitude <= DBL_MAX) || !(positive > 0.0)) return AmountsKind::UNUSABLE;
  if (lowest >= 0.0) return AmountsKind::PLAIN;
  return lowest < -AMOUNT_ROUNDING * magnitude ? AmountsKind::UNUSABLE : AmountsKind::ROUNDED;
}

// True when the amounts can be evaluated (see above).
inline bool amounts_usable(int nc, const double* n) { return classify_amounts(nc, n) != AmountsKind::UNUSABLE; }

// The amounts as the evaluators take them, or null when they cannot be
// evaluated: n itself when no entry is negative, otherwise a copy in scratch
// (nc values) with the negatives of rounding set to zero.
inline const double* usable_amounts(int nc, const double* n, double* scratch) {
  switch (classify_amounts(nc, n)) {
    case AmountsKind::PLAIN:
      return n;
    case AmountsKind::ROUNDED:
      for (int k = 0; k < nc; ++k) scratch[k] = n[k] < 0.0 ? 0.0 : n[k];
      return scratch;
    default:
      return nullptr;
  }
}

// The amounts to hand to a family, whose evaluators make the full check
// themselves: n when no entry is negative (a non-finite or all-zero vector
// is refused by the family), otherwise usable_amounts.
inline const double* amounts_for_family(int nc, const double* n, double* scratch) {
  for (int i = 0; i < nc; ++i)
    if (n[i] < 0.0) return usable_amounts(nc, n, scratch);
  return n;
}

}  // namespace valdrin::frame
