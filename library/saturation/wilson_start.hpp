// Start estimates of the saturation solvers from Wilson's K-factor
// correlation K_i = (pc_i/P) exp(5.373 (1 + omega_i)(1 - tc_i/T)), with the
// package's critical temperatures [K], critical pressures [bar] and acentric
// factors of components 1..nc. The dew argument selects the dew form.
#pragma once

namespace valdrin::saturation {

inline constexpr double WILSON_CONSTANT = 5.373;

// Critical data of component i (1-based) as the estimates read them; zeros
// for an index that the package does not hold.
void wilson_critical_data(int i, double& tc, double& pc, double& omega);

// Start temperature [K] of a bubble point (dew false) or dew point at P [bar]:
// Newton's method in 1/T on sum z K = sum z (bubble) or sum z/K = sum z (dew),
// at most 50 steps, bracketed to 0.001..1e6 K. status 1 when the
// pseudo-component estimate it starts from lies outside that range (T then
// holds that estimate), else 0.
void wilson_start_temperature(int nc, double& T, double P, const double* z, int& status, bool dew = false);

// Wilson saturation temperature of one pseudo-component built from the feed.
double wilson_mixture_temperature(int nc, double P, const double* z);

// Pressure [bar] at which sum z K = sum z (bubble) or sum z/K = sum z (dew) at T.
double wilson_start_pressure(int nc, double T, const double* z, bool dew = false);

// K_i (bubble) or 1/K_i (dew) at T and P, with the derivatives with respect to
// T and to u = 1/T when wanted. status is always 0.
void wilson_k_factors(int nc, double T, double P, double* K, int& status, double* dKdT = nullptr,
                      double* dKdu = nullptr, bool dew = false);

// Incipient phase from ln K: z exp(ln K) (bubble: vapour) or z exp(-ln K)
// (dew: liquid), 1e-100 where ln K < -200; not normalised.
void incipient_composition(int nc, const double* z, const double* lnK, double* w, bool dew = false);

}  // namespace valdrin::saturation
