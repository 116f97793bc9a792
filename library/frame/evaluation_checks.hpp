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

// True when the amounts can be evaluated (see above).
inline bool amounts_usable(int nc, const double* n) {
  if (nc < 1 || n == nullptr) return false;
  double magnitude = 0.0, positive = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double v = n[i];
    if (!std::isfinite(v)) return false;
    magnitude += std::fabs(v);
    if (v > 0.0) positive += v;
  }
  if (!(positive > 0.0) || !(magnitude <= DBL_MAX)) return false;
  const double floor = -AMOUNT_ROUNDING * magnitude;
  for (int i = 0; i < nc; ++i)
    if (n[i] < floor) return false;
  return true;
}

// The amounts as the evaluators take them: n itself when no entry is
// negative, otherwise a copy in scratch (nc values) with the negatives of
// rounding set to zero. Call after amounts_usable.
inline const double* amounts_for_evaluation(int nc, const double* n, double* scratch) {
  int i = 0;
  while (i < nc && !(n[i] < 0.0)) ++i;
  if (i == nc) return n;
  for (int k = 0; k < nc; ++k) scratch[k] = n[k] < 0.0 ? 0.0 : n[k];
  return scratch;
}

}  // namespace valdrin::frame
