// Bubble points of the two-component package (species 1 and 2) for the
// interaction-parameter regression: successive substitution of the vapour
// with the liquid x fixed, Newton on the pressure or a walk in temperature.
// T in K, P in bar, compositions as mole fractions (two entries).
//
// A success (BUBBLE_OK) is a bubble point: the iteration converged (the
// bubble pressure: P within 1e-11 of its limit relative to P, the sum of
// K_i x_i within 1e-8 of 1, and y1 within 1e-9 of its limit, each limit
// estimated from the ratio of successive steps; P within 1e-8 and no test
// of y1 with vapour_converged false; the temperature walk: the sum within
// 0.001 of 1), the liquid is on its liquid root, and the
// incipient vapour is a phase of its own (its ln K or its Z differ from the
// liquid's by more than 1e-5) and less dense than the liquid. Anything else
// is a failure, whatever the temperature.
#pragma once

#include <cstdint>

namespace valdrin::jobs {

enum BubbleStatus : int32_t {
  BUBBLE_OK = 0,
  BUBBLE_NOT_CONVERGED = -1,  // the pass limit was reached (a "DIVERGENCE !" line on the diagnosis file while it is on)
  BUBBLE_TRIVIAL = -2,        // the vapour is the liquid (or the denser phase), or an inconsistent pair of roots
  BUBBLE_NO_ROOT = -3,        // a phase could not be evaluated (no root): the point has no bubble point here
  BUBBLE_NO_LIQUID = -4,      // converged where the liquid request finds only a vapour root
};

// Bubble pressure at T: P in/out (start in, result out), y in/out (vapour start in, normalised vapour out).
// jobtype: the evaluation level (at least 2, pressure derivatives). With
// vapour_converged false the iteration stops on the pressure and the sum
// alone (the vapour not yet to the pressure's accuracy): enough where only
// the pressure is used, as in the regression's residuals.
void regression_bubble_pressure(double T, double& P, const double* x, double* y, int jobtype, int32_t& status,
                                 bool vapour_converged = true);
// Bubble temperature at P: T in/out.
void regression_bubble_temperature(double& T, double P, const double* x, double* y, int jobtype, int32_t& status);

// Lists of npts points, each array with its stride (x1 is clamped and written
// back; a positive P(i) or T(i) is that point's start, else the previous
// point's result; y1 strictly inside (0, 0.99999) is that point's vapour start).
// status: that of the last point; point_status (optional, npts entries):
// the status of every point, so that a caller can tell the points that did
// not converge from results.
void regression_bubble_pressures(int npts, const double* T, int incT, double* x1, int incx, double* P, int incP,
                                 double* y1, int incy, int32_t& status, int32_t* point_status = nullptr);
void regression_bubble_temperatures(int npts, const double* P, int incP, double* x1, int incx, double* T, int incT,
                                    double* y1, int incy, int32_t& status, int32_t* point_status = nullptr);

}  // namespace valdrin::jobs
