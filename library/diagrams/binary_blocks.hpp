// Small routines of the binary diagram: the phase compositions from a pair
// of K-factors, the critical point at which a line closes, the crossing of a
// line with itself, the three-phase estimate of two immiscible liquids, the
// search for a liquid-liquid split when neither pure component boils, and
// the critical constants of a component.
//
// K_i = (mole fraction of i in phase 2) / (mole fraction of i in phase 1);
// a two-entry composition holds component 1 and component 2. T in K, P in
// bar.
#pragma once

#include <cstdint>

#include "numerics/array_view.hpp"

namespace valdrin::diagrams {

// x (phase 1) and y (phase 2) from ln K: x = ((K2 - 1) e, (1 - K1) e),
// y = (K1 x1, K2 x2), e = 1/(K2 - K1). For x and for y separately a first
// entry in (-1e-12, 0) makes the pair (0, 1), then a second entry in
// (-1e-12, 0) makes it (1, 0); larger negatives are kept.
void binary_compositions_from_lnk(const double* lnK, double* x, double* y);

// x and y as above without the snapping, and the derivatives of x1 and y1
// with respect to ln K1 and ln K2.
void binary_composition_derivatives(const double* lnK, double* x, double* y, double& dx1_dlnK1, double& dy1_dlnK1,
                                    double& dx1_dlnK2, double& dy1_dlnK2);

// The critical point at which a line closes, from a point X = (ln K1,
// ln K2, ln y) of the line, its tangent dX normalised on the specified
// variable i (1..3): a linear extrapolation over half the change -X(i)
// that brings the specified variable to zero. xc: mole fraction of
// component 1; yc: T or P.
void critical_end_estimate(int i, const double* X, const double* dX, double& xc, double& yc);

// First crossing of the polyline (u_k, v_k), k = 1..n, with itself:
// segments i and j (j >= i + 2) and the fractions s, t along them; the
// lowest i, then the lowest j, wins. i = 0 when there is none (j, s, t are
// then not written).
void line_self_crossing(int n, int& i, int& j, double& s, double& t, numerics::CVec u, numerics::CVec v);

// Three-phase pressure (mode 1: P = P1(T) + P2(T)) or temperature (other
// modes: T from the given value so that P1(T) + P2(T) = P) of two immiscible
// liquids, with Wilson's vapour pressures P_i(T) = pc_i exp(d_i (1 - tc_i/T)).
// When the temperature iteration does not settle within its pass limit, or
// leaves the positive range, T is left as it came.
void immiscible_three_phase_estimate(int mode, double tc1, double pc1, double omega1, double tc2, double pc2,
                                     double omega2, double& T, double& P);

// A liquid-liquid split of the binary at P near T: a scan of the
// composition for a locally unstable mixture (d ln phi_1/d n_2 above 1),
// at T or along a walk of T by factors of 1.05 within [T/2, 2 T], then 20
// substitution passes from around that composition. status 0: found, T
// holds the temperature of the split and xa1, xb1 the mole fractions of
// component 1 in its two liquids; 1: none (T holds the last value of the
// walk; xa1, xb1 are not written), also when the substitution failed or
// merged the liquids.
void liquid_liquid_scan_split(double& T, double P, double& xa1, double& xb1, int& status);

// tc [K], pc [bar] and omega of species i; flag 0.
void pure_critical_constants(int i, double& tc, double& pc, double& omega, int& flag);

}  // namespace valdrin::diagrams
