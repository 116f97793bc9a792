// Bubble points of the two-component package (species 1 and 2) for the
// interaction-parameter regression, with the liquid x fixed: the bubble
// pressure by successive substitution of the vapour and Newton's method on
// the pressure; the bubble temperature by Newton's method on the vapour and
// the temperature together. T in K, P in bar, compositions as mole
// fractions (two entries).
//
// A success (BUBBLE_OK) of an iteration is a bubble point by its own tests:
// it converged (a bubble pressure within 1e-11 of its limit relative to its
// value, the sum of K_i x_i within 1e-8 of 1, and y1 within 1e-9 of its
// limit, each limit estimated from the ratio of successive steps; within
// 1e-8 and no test of y1 with vapour_converged false; a bubble temperature
// with its last Newton step within 1e-10 in ln T and each ln K), the liquid is
// on its liquid root, and the incipient vapour is a phase of its own (its
// ln K or its Z differ from the liquid's by more than 1e-5), less dense
// than the liquid by Z and, where the species have molar masses, by mass.
// Anything else is a failure, whatever the temperature. These tests do not
// tell a bubble point from the near-trivial solution on the liquid's limit
// of stability, nor see a liquid that splits into two liquids: the rows of
// the regression take regression_bubble_point, which judges those.
#pragma once

#include <cstdint>

namespace valdrin::jobs {

enum BubbleStatus : int32_t {
  BUBBLE_OK = 0,
  BUBBLE_NOT_CONVERGED = -1,  // the pass limit was reached (a "DIVERGENCE !" line on the diagnosis file while it is on)
  BUBBLE_TRIVIAL = -2,        // the vapour is the liquid (or the denser phase), or an inconsistent pair of roots
  BUBBLE_NO_ROOT = -3,        // a phase could not be evaluated (no root): the point has no bubble point here
  BUBBLE_NO_LIQUID = -4,      // converged where the liquid request finds only a vapour root
  BUBBLE_NONE = -5,           // a row's bubble point: neither the iteration nor the library's solver finds one
};

// Bubble pressure at T: P in/out (start in, result out), y in/out (vapour start in, normalised vapour out).
// jobtype: the evaluation level (at least 2, pressure derivatives). With
// vapour_converged false the iteration stops on the pressure and the sum
// alone (the vapour not yet to the pressure's accuracy): enough where only
// the pressure is used, as in the regression's residuals.
void regression_bubble_pressure(double T, double& P, const double* x, double* y, int jobtype, int32_t& status,
                                 bool vapour_converged = true);
// Bubble temperature at P: T in/out, y in/out; Newton's method on the
// equal fugacities and the sum of K_i x_i in ln K_1, ln K_2 and ln T (each
// step at most a tenth of T), converged to 1e-10 whatever vapour_converged
// says; jobtype is not read (the evaluations take the temperature
// derivatives).
void regression_bubble_temperature(double& T, double P, const double* x, double* y, int jobtype, int32_t& status,
                                   bool vapour_converged = true);

// The bubble point of a row of the regression, at T (temperature false: the
// pressure is solved for) or at P: the iteration above from the row's T or
// P and vapour y. Its point stands where every |ln K| is 0.01 or more and,
// for a reported row, a screen of the liquid's tangent plane finds no phase
// below it (a liquid that splits into two liquids has no bubble point);
// closer to the trivial solution, where the library's saturation solver
// (the solver of the saturation exports), started from it, finds the same
// point. Where the point does not stand, or the iteration found none, the
// library's solver from the row's values (its y, then Wilson's K-factors)
// and from Wilson's estimates alone; then, from each of the pressures 1e-3
// to 1e3 bar by decades (or 0.45, 0.6, 0.75 and 0.9 of each species'
// critical temperature), the iteration with Wilson's vapour (its point
// judged as before) and the library's solver from Wilson's K-factors. The
// first point found is the row's (status BUBBLE_OK, T or P and y its
// values); where none is, the row has no bubble point: status BUBBLE_NONE,
// T, P and y as they came. At P, the bubble temperature of a row given a
// temperature (T above 0) is the one nearest it where the liquid has more
// than one: from the one found, another is looked for between it and T and
// as far on the other side of T, by the side of the liquid's bubble
// pressure against P there; one found nearer is the row's.
void regression_bubble_point(bool temperature, double& T, double& P, const double* x, double* y, int jobtype,
                             int32_t& status, bool reported);

// Lists of npts points, each array with its stride (x1 is clamped and written
// back; a positive P(i) or T(i) is that point's start, else the previous
// point's result; y1 strictly inside (0, 0.99999) is that point's vapour
// start), each point solved as a reported row (regression_bubble_point).
// status: that of the last point; point_status (optional, npts entries):
// the status of every point, so that a caller can tell the points that did
// not converge from results.
void regression_bubble_pressures(int npts, const double* T, int incT, double* x1, int incx, double* P, int incP,
                                 double* y1, int incy, int32_t& status, int32_t* point_status = nullptr);
void regression_bubble_temperatures(int npts, const double* P, int incP, double* x1, int incx, double* T, int incT,
                                    double* y1, int incy, int32_t& status, int32_t* point_status = nullptr);

}  // namespace valdrin::jobs
