// The point-level machinery of density-gradient theory: chemical potentials
// and their density derivatives, the Newton solve of one point of a
// geometric-mean path, the storage of a path point with its integrand, the
// dense LU solve of the Newton steps, the saddle point of the grand-potential
// surface and the grand-potential difference of a density vector.
//
// Densities in mol/m3 (a component is present when its density is above
// 1e-30), chemical potentials in J/mol relative to the pure ideal gas at T
// and 1e5 Pa, pressures in bar, grand-potential differences in Pa. Matrices
// are column-major, nc x nc. Every routine returns a status: 0 done; a
// routine that could not evaluate a state returns nonzero and writes NaN
// into the outputs of that state.
#pragma once

#include <cstdint>

#include "tension.hpp"

namespace valdrin::tension {

// Status of an evaluation that the model refused or could not make.
inline constexpr int POINT_EVALUATION_FAILED = -2;

// The method's status after a failed solve (inner solve or saddle search).
inline int32_t failed_solve_status(int status) {
  return status == POINT_EVALUATION_FAILED ? TENSION_EVALUATION_FAILED : TENSION_NOT_CONVERGED;
}

// mu_i = R T (ln(R T rho_i / 1e5) + dF/dn_i), 0 for an absent component.
// With p given also the pressure p [bar], dpdrho [bar m3/mol] and dmu
// (dmu_i/drho_k, J m3/mol2, symmetric); the rows and columns of absent
// components are those of the identity matrix. Without p, dmu and dpdrho are
// not touched (and may be null). Returns 0, or nonzero when the total
// density is not finite and positive or the model could not evaluate the
// state (then NaN in every output asked for).
int density_chemical_potentials(int nc, double T, const double* rho, double* mu, double* dmu, double* p = nullptr,
                                double* dpdrho = nullptr);

// The chemical potentials of reference of a path, mu_bulk: those of bulk
// phase 1 (already in mu_bulk), and for a component absent from phase 1
// (density at most 1e-30, a salt beside its vapour) those of phase 2, equal
// at equilibrium. Touches nothing when no component is absent from phase 1
// alone. False when phase 2 cannot be evaluated.
bool reference_potentials(int nc, double T, const double* rho1, const double* rho2, double* mu_bulk);

// Trace components (TensionScratch::trace; a salt beside its vapour) in
// ln rho. trace_potentials: their chemical potentials from lnrho and the
// Helmholtz derivatives of the last density_chemical_potentials call (which
// gives 0 for a density at most 1e-30). trace_jacobian: turns dmu of that
// call (at the densities rho) into the derivatives with respect to ln rho of
// the trace components (column) and gives their rows the coupling to the
// other present components.
void trace_potentials(int nc, double T, const double* lnrho, double* mu);
void trace_jacobian(int nc, double T, const double* rho, double* dmu);

// Newton solve of the path point at coordinate s = sum c_i rho_i with
// mu_i - mu_bulk_i = lambda c_i, from the rho and lambda given (at most 100
// passes; each density moves by at most half its value per pass). Returns
// the last iterate and the properties evaluated there, and in passes (when
// given) the final pass counter. Status 0 converged; -1 not converged (also
// when convergence came only in pass 100) or a singular Newton matrix;
// POINT_EVALUATION_FAILED when an iterate could not be evaluated. A failure
// writes its message to the diagnosis file.
int dgt_inner_solve(int nc, double T, double s, const double* c, const double* mu_bulk, double* rho, double& lambda,
                    double* mu, double* dmu, double& p, double* dpdrho, int* passes = nullptr);

// Stores point k (1-based) of the work storage: s, the densities and lambda,
// and the integrand sqrt(2 dOmega) with dOmega = s lambda - (p - P) 1e5.
// A negative dOmega at an interior point (3 <= k <= dgt_npmax - 2) means the
// bulk phases are unstable: message, status -10 and no integrand; at the two
// first and two last points it counts as 0, and so it does at a bulk phase
// stored as the end of a shorter path (end_point). Status -20 when k lies
// outside the storage, POINT_EVALUATION_FAILED when dOmega is not finite.
int dgt_path_point(int k, int nc, double P, double s, const double* rho, double lambda, double p,
                   bool end_point = false);

// LU factorisation with partial pivoting of the leading n x n block of a
// (leading dimension lda, whole rows exchanged) and the solve with its
// factors. dgt_lu_factor returns 0, or -1 for a pivot below 1e-20 in
// magnitude or not finite (the factors must not be used).
int dgt_lu_factor(int lda, int n, int* ipvt, double* a);
void dgt_lu_solve(int lda, int n, const int* ipvt, const double* a, double* b);

// coef of y = coef_1 + coef_2 x + coef_3 x^2 + coef_4 x^3 through four
// points. Returns 0, or -1 when two abscissae coincide.
int dgt_cubic_fit(const double* x, const double* y, double* coef);

// The saddle point of the grand-potential surface between the bulk phases:
// the density vector with mu(x) = mu_bulk between rho1 and rho2, by a damped
// Newton iteration from (2 rho1 + rho2)/3 (at most 99 evaluations to a
// largest residual below 1e-7 J/mol). Status 0; -1 not found (or found on
// one of the bulk phases); POINT_EVALUATION_FAILED.
int dgt_saddle_point(int nc, double T, const double* rho1, const double* rho2, const double* mu_bulk, double* saddle);

// The first stage of both tpd paths: st = 0 and the saddle point (in the
// scratch), or null with the method's failure status in ierr.
double* dgt_tpd_saddle(int nc, double T, const double* rho1, const double* rho2, const double* mu_bulk, double& st,
                       int32_t& ierr);

// dOmega = sum_i x_i (mu_i - mu_bulk_i) - 1e5 (p - P) [Pa] at the density
// vector x, and f = sqrt(dOmega) scale (0 when dOmega < 0). Status 0 or
// POINT_EVALUATION_FAILED (dOmega and f NaN).
int dgt_segment_integrand(int nc, double T, double P, const double* x, const double* mu_bulk, double scale,
                          double& dOmega, double& f);

// dOmega at x (as dgt_segment_integrand) for the equal-step straight paths:
// a value below -1e-8 Pa means that the bulk phases are not stable ends of
// the path (status -10); a value between -1e-8 and 0 counts as 0. Status 0,
// -10 or POINT_EVALUATION_FAILED.
int dgt_clipped_domega(int nc, double T, double P, const double* x, const double* mu_bulk, double& dOmega);

// The trapezoid sum of f_0..f_n sampled at unit spacing (the sum of the
// interval means, in order), and in error the estimate of its quadrature
// error: |trapezoid - Simpson| over the same points (Simpson's 3/8 rule on
// the last three intervals when n is odd). For an integrand that is smooth
// along the path this is the leading h^2 error of the trapezoid rule. With a
// single interval there is nothing to compare with: error is infinite.
struct EqualStepSums {
  double trapezoid = 0.0;
  double error = 0.0;
};
EqualStepSums dgt_equal_step_sums(int n, const double* f);

// Largest estimated quadrature error of an equal-step straight path,
// relative to its tension, for which the tension is reported; beyond it the
// path needs more points. 0.1% is about the accuracy to which the adaptive
// tpd path integrates the same segments; as the error falls with the square
// of the step, some 50 points reach it on a smooth interface and the
// command's default of 200 stays well inside it.
inline constexpr double kEqualStepTolerance = 1e-3;

// C_ij = c_i c_j (nc x nc): the geometric-mean cross-influence matrix of
// the influence roots c.
void dgt_geometric_cross_influence(int nc, const double* c, double* C);

// The straight segment from xa to xb: its length d = |xb - xa| (returned),
// the unit direction u into dir and a = sqrt(u^T C u / 2). A segment of zero
// length has d = 0, dir zero and a = 0.
double dgt_segment_geometry(int nc, const double* C, const double* xa, const double* xb, double* dir, double& a);

}  // namespace valdrin::tension
