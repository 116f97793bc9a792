// The remainder of the logarithm's series, summed where its closed form
// loses digits.
#pragma once

namespace valdrin::numerics {

// Below this x the remainder is summed as its series: the closed form
// (ln(1 + x) - x + x^2/2)/x^2 loses digits to cancellation there (about
// 1e-16/x absolute, its derivatives' brackets 1e-16/x^2).
inline constexpr double LOG_REMAINDER_SERIES_LIMIT = 0.01;
// Terms kept below that limit: every term down to rounding, so that the
// series and the closed form meet without a step.
inline constexpr int LOG_REMAINDER_SERIES_TERMS = 14;

// f(x) = (ln(1 + x) - x + x^2/2)/x^2 = sum_{k>=3} (-1)^(k+1) x^(k-2)/k, with
// x f'(x) in f1 and x^2 f''(x) in f2, for 0 <= x below the limit.
[[gnu::always_inline]] inline void log_remainder_series(double x, double& f, double& f1, double& f2) {
  f = f1 = f2 = 0.0;
  double p = x, sign = 1.0;
  for (int k = 3; k < 3 + LOG_REMAINDER_SERIES_TERMS; ++k) {
    const double t = sign * p / k;
    f += t;
    f1 += (k - 2) * t;
    f2 += (k - 2) * (k - 3) * t;
    p *= x;
    sign = -sign;
  }
}

}  // namespace valdrin::numerics
