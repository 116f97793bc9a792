// Bubble-point and dew-point solvers, and the one entry through which the
// rest of the library asks for a saturation point.
//
// Common arguments: nc components; T [K] and P [bar], the one solved for
// in/out (its start value on entry when use_guess is true); z the feed
// amounts, any positive scale, not normalised; ierr a SaturationStatus.
// Optional arguments are null when absent; a logical is a 32-bit integer
// that counts as true when its lowest bit is set (callers pass -1):
//   use_guess  take the value on entry as the start value (else Wilson's);
//   max_iter   Newton step limit (default 50);
//   lower/upper bracket of the quantity solved for (pressure: 1e-30..1e30 bar;
//              temperature: 0.001..1e6 K);
//   flag       with lnK present, start from K_i = exp(lnK_i);
//   lnK        (nc) ln(y_i/x_i), vapour over liquid, at the solution.
// On success ierr = 0 and the solved quantity and lnK hold the point: both
// phases on roots of their own kind with equal fugacities, the liquid the
// denser phase by Z and by mass (point_of_its_kind: a point between two
// liquids is none), and a feed that is stable there (else ierr 1, see
// feed_unstable_at_point). On
// failure the solved quantity holds the last value tried or accepted and lnK
// is as it came (a feed or state that cannot be evaluated: ierr 1, nothing
// changed).
#pragma once

#include <cstdint>

namespace valdrin::saturation {

void bubble_pressure(int nc, double T, double& P, const double* z, int& ierr, const int32_t* use_guess = nullptr,
                     const int32_t* max_iter = nullptr, const double* lower = nullptr, const double* upper = nullptr,
                     const int32_t* flag = nullptr, double* lnK = nullptr);
void dew_pressure(int nc, double T, double& P, const double* z, int& ierr, const int32_t* use_guess = nullptr,
                  const int32_t* max_iter = nullptr, const double* lower = nullptr, const double* upper = nullptr,
                  const int32_t* flag = nullptr, double* lnK = nullptr);
void bubble_temperature(int nc, double& T, double P, const double* z, int& ierr, const int32_t* use_guess = nullptr,
                        const int32_t* max_iter = nullptr, const double* lower = nullptr,
                        const double* upper = nullptr, const int32_t* flag = nullptr, double* lnK = nullptr);
void dew_temperature(int nc, double& T, double P, const double* z, int& ierr, const int32_t* use_guess = nullptr,
                     const int32_t* max_iter = nullptr, const double* lower = nullptr, const double* upper = nullptr,
                     const int32_t* flag = nullptr, double* lnK = nullptr);

// Runs the solver of kind (a SaturationKind; any other value computes
// nothing and leaves every argument as it came). When the run started from
// the caller's value (use_guess true) fails, it runs once more from the
// Wilson estimates with at most 10 Newton steps. max_iter defaults to 50;
// for the temperature kinds lower and upper default to 0.001 and 1e6 K.
void saturation_point(int kind, int nc, double& T, double& P, const double* z, int& ierr,
                      const int32_t* use_guess = nullptr, const int32_t* max_iter = nullptr,
                      const double* lower = nullptr, const double* upper = nullptr, const int32_t* flag = nullptr,
                      double* lnK = nullptr);

}  // namespace valdrin::saturation
