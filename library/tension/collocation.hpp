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
