// Bubble points of any number of components and the saturation pressure of
// the first component alone, by Newton's method on S - 1 = 0 with
// S = sum_i x_i K_i, K_i = phi^L_i / phi^V_i, while the vapour is carried
// along as the unnormalised product y_i = x_i K_i of the previous pass.
// T in K, P in bar; x holds the liquid's mole fractions (amounts of another
// scale are taken as their fractions), y the vapour start (any scale) in and
// x_i K_i out; nc is the composition length of the package.
//
// status (BubbleStatus): 0 converged; -1 the pass limit was reached, a phase
// found no root, or the input cannot be evaluated (nc not the package's
// composition length, T or P not finite and positive, x not finite,
// negative or all zero, a stride below 1); -2 the two phases have become one
// (the derivative of S has vanished), or the bubble temperature was reached
// with a root of the other kind for the liquid or the vapour (no bubble
// point there). On every failure the solved variable and y are NaN (y only
// when nc and its stride are usable) and, while the diagnosis output is on,
// the diagnosis file receives one message naming the liquid (not when nc or
// a stride is unusable: the liquid cannot be read).
// Nothing survives a call; the work storage grows once per component count.
#pragma once

#include <cstdint>

namespace valdrin::jobs {

// Bubble temperature at P: T in (start) / out. x and y with strides incx and
// incy. At most 31 passes; converged when the temperature step is below 1e-8 K.
void general_bubble_temperature(int nc, double& T, double P, const double* x, int incx, double* y, int incy,
                                int32_t& status);

// Bubble pressure at T: P in (start) / out. x and y contiguous. At most 1500
// passes; the Newton step is held within a quarter of P, and the solver stops
// (P without that last step) when it falls below 1e-8 bar. A liquid request
// that finds only a vapour raises P by half a percent for the next pass, a
// vapour request that finds only a liquid lowers it.
void general_bubble_pressure(int nc, double T, double& P, const double* x, double* y, int32_t& status);

// Saturation pressure of component 1 alone at T (the other components of the
// package at zero amount): P in (start) / out, as general_bubble_pressure.
void pure_vapour_pressure(double T, double& P, int32_t& status);

}  // namespace valdrin::jobs
