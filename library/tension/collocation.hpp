// The trust-region step of the collocation solver of density-gradient
// theory: the multiplier of H + lambda I adjusted until the step has the
// length of the trust radius.
#pragma once

namespace valdrin::tension {

// One trust-region (hook) step on the multiplier: with M = H + lambda I
// (n x n, leading dimension ld), finds lambda >= 0 such that M is positive
// definite and the step p = M^-1 g has a length within tol (relative, in its
// square) of delta, or the full Newton step when that lies inside. Returns
// p, its length pnorm, the new lambda and the LDL^T factor of M (layout of
// symmetric_factor_solve_ld) in factor (leading dimension ld); q is n
// values of scratch. Status 0, or -1 when no positive definite M was found
// within the pass limit.
int collocation_hook_step(int n, int ld, const double* H, const double* g, double delta, double tol, double& lambda,
                          double* p, double& pnorm, double* factor, double* q);

}  // namespace valdrin::tension

#include <cstdint>

namespace valdrin::tension {

// ---- the collocation tension ----

// Status of the collocation tension (the argument ierr of ST_COLLOC and
// CAPILLARY_BETA).
enum CollocStatus : int32_t {
  COLLOC_OK = 0,
  COLLOC_NO_BULK_PHASES = 1,     // no two coexisting phases: the flash at P found
                                 // another phase count or failed, or the bubble
                                 // point failed
  COLLOC_INNER_LIMIT = 10,       // a profile solve did not converge within its
                                 // iteration limit (or its trust-region step failed)
  COLLOC_STEP_FAILED = 100,      // the length step fell below 1e-10, or the
                                 // continuation exceeded 500 lengths
  COLLOC_PROPERTY_FAILED = 1000, // the model could not evaluate a state of the profile
  COLLOC_LENGTH_LIMIT = 10000,   // the domain grew beyond 50 nm
  COLLOC_BAD_INPUT = -4,         // package not set up, nc not the package's, T, P,
                                 // the influence parameters, beta, the length or the
                                 // tolerances unusable, npts below 3, nc x npts above
                                 // the storage, or nc not 2 for the two-component scheme
  COLLOC_BAD_AMOUNTS = -100,     // the amounts sum below 1e-30, or one is negative
};

// The scheme argument: 1 minimises the discretised functional over every
// component by trust-region steps; any other value solves the collocated
// Euler-Lagrange equations of a binary by Newton's method.
inline constexpr int32_t COLLOC_SCHEME_GENERAL = 1;

// Fixed storage of the collocation tension: nodes, and nodal values (nc x npts).
inline constexpr int kCollocMaxNodes = 205;
inline constexpr int kCollocMaxValues = 420;
// Records of the length continuation (one per length and a closing one).
inline constexpr int kCollocMaxRecords = 501;
inline constexpr int kCollocRecordSize = 12;
// The equally spaced points of the profile after the nodes.
inline constexpr int kCollocProfilePoints = 201;

// The two coexisting bulk phases of the feed z (mole fractions) at T: by a
// flash at P (bar) when P >= 1e-10 and nc >= 2, else the bubble point of z
// (P then receives the bubble pressure). Phase "first" is the vapour-like
// one (the end x = 0 of the domain). Densities in mol/m3, mu_first in J/mol.
// status: 0; the flash's own failure code; COLLOC_NO_BULK_PHASES when the
// flash gives another phase count than two or the bubble point fails;
// COLLOC_PROPERTY_FAILED when a bulk phase cannot be evaluated. The outputs
// are written only on status 0.
void collocation_bulk_phases(int nc, double T, double& P, const double* z, double* rho_first, double* rho_second,
                             double* mu_first, int32_t& status);

// The planar tension by density-gradient theory with c_ij = (1 - beta_ij)
// sqrt(c_i c_j), the density profile resolved by orthogonal collocation on a
// domain of growing length (nm) until the gradient and bulk parts of the
// grand-potential functional balance. Arguments as the export ST_COLLOC
// (valdrin.h). On a failure st and st_gm are NaN.
void st_colloc(int nc, double T, double P, const double* n, const double* c_pure, const double* beta, double& length,
               int32_t scheme, double step_tol, double length_tol, double& st, double& st_gm, double* history,
               int32_t& npts, double* zcoord, double* profile, double* integrand, double* gradients, int32_t& nrec,
               int32_t& ierr);

// CAPILLARY_BETA: the geometric-mean estimate of the collocation tension
// (mN/m) with the package's influence parameters, 55 nodes, the general
// scheme from a 0.5 nm domain. At most kCollocMaxValues / 55 components.
void capillary_beta(int nc, double T, double P, const double* n, const double* beta, double& st, int32_t& ierr);

}  // namespace valdrin::tension
