// Where a geometric-mean path turns back. Along a density profile of
// gradient theory with geometric-mean cross parameters s = sum_i c_i rho_i
// grows monotonically from one bulk phase to the other (ds/dz =
// sqrt(2 dOmega)), and each point of the path is a minimum of the grand
// potential over the densities of its s. Where the path mu_i - mu_bulk_i =
// c_i lambda folds back in s (beside a gas that gathers in the interface:
// water + methane, with or without a salt) its branch from one bulk phase
// ends at the fold, a middle branch of saddles of the grand potential runs
// back in s and another branch carries on to the other bulk phase: no
// profile joins the bulk phases along it.
//
// The rule both geometric-mean methods apply to their points:
// - at every point the bordered matrix B = [dmu, -c; -c^T, 0] of the path
//   equations has a negative determinant (det B = -det(dmu) c^T dmu^-1 c,
//   negative at a stable bulk phase and changing sign only where the path
//   turns in s): a point with det B >= 0 lies on a branch that runs back;
// - between neighbouring points s grows monotonically: the cubic through s
//   and its slopes along the chord between them in y = (c_i rho_i) (s =
//   sum y_i) has no turning point. A step that jumps from the branch before
//   a fold to the branch after it moves the densities at nearly the same s,
//   so its chord is long beside its rise in s and that cubic turns.
//
// A trace component (TensionScratch::trace) is the solvers' variable ln rho:
// its column of dmu and its entry of the s row carry the factor rho, which
// changes no sign.
#pragma once

#include <cstdint>

namespace valdrin::tension {

// The sign of the determinant of an LU-factored matrix (dgt_lu_factor's
// factors and pivots): -1, 0 or 1.
int dgt_lu_det_sign(int lda, int n, const int* ipvt, const double* lu);

// The slope dy/ds (y_i = c_i rho_i) of the path at a point from the factors
// of its bordered matrix (dgt_lu_factor of order nc + 1, the layout of the
// inner solve's Newton matrix): cs the entries of its s row (c_i, or
// c_i rho_i for a trace component). dyds sums to 1.
void dgt_path_slope(int nc, const double* cs, const double* lu, const int* ipvt, double* dyds);

// The bordered matrix of a path point whose dmu (of density_chemical_
// potentials at rho, the trace columns not yet turned into ln rho ones) is
// given: turns the trace columns, factors the matrix into the scratch (jac,
// ipvt) and gives the sign of its determinant (0 when it is singular) and
// the slope dy/ds.
int dgt_point_slope(int nc, double T, const double* c, const double* rho, double* dmu, double* dyds);

// Whether s grows monotonically (in the direction of sign sigma) between
// the path points a and b, given y and dy/ds at each (see above). False
// also when s does not move towards b at all.
bool dgt_s_monotone(int nc, double sigma, const double* ya, const double* ta, const double* yb, const double* tb);

// y_i = c_i rho_i.
void dgt_path_y(int nc, const double* c, const double* rho, double* y);

// The verdict of a geometric-mean method that the path from s1 to s2 turns
// back near s: the diagnosis message, and TensionScratch::path_turned_back
// set (the methods clear it when they start).
void dgt_path_turns_back(double s, double s1, double s2);

// Whether the geometric-mean path between the bulk phases turns back, judged
// as the equal-step path (iopt 11) of kFoldCheckPoints points judges it:
// c the influence roots (0 for a component absent from the feed), rho1 the
// vapour-like phase, mu_bulk the chemical potentials of reference (those of
// rho1, and of rho2 for a component absent from rho1). Uses the work storage
// of the path methods. False also where the path cannot be followed.
inline constexpr int kFoldCheckPoints = 200;
bool dgt_path_folds(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                    const double* mu_bulk);

// Status of dgt_follow_path when the path turns back.
inline constexpr int PATH_TURNS_BACK = -30;

// Follows the geometric-mean path from a solved point (rho, lambda) towards
// s_target by pseudo-arclength steps in y, through
// bends that a solve at fixed s cannot pass, and there solves the point by
// dgt_inner_solve. Returns 0 with rho, lambda and the state of the point at
// s_target; PATH_TURNS_BACK where s turns back (or the determinant of the
// path's bordered matrix turns non-negative) on the way; otherwise the
// status of the failed solve (-1, or POINT_EVALUATION_FAILED). Uses the
// continuation scratch of the adaptive path.
int dgt_follow_path(int nc, double T, double s_target, const double* c, const double* mu_bulk, double* rho,
                    double& lambda, double* mu, double* dmu, double& p, double* dpdrho);

}  // namespace valdrin::tension
