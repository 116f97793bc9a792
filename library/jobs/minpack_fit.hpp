// The one wrapper around MINPACK's lmdif (Levenberg-Marquardt with a
// forward-difference Jacobian) that the library uses.
#pragma once

namespace valdrin::jobs {

// Residuals fvec[0..m) at x[0..n); return 0, or a negative value to stop the
// solver (the convention of lmdif's callback).
using LmdifResiduals = int (*)(void* ctx, int m, int n, const double* x, double* fvec);

// Runs lmdif from x (updated in place) with epsfcn 0, internal scaling
// (mode 1), factor 100 and no printing. Returns lmdif's info, with 8 reported
// as 4; info 0 and nothing done unless 0 < n < m; a negative info when the
// residual routine stopped the run. nfev: residual evaluations made. An
// exception thrown by the residual routine stops the run and is rethrown
// after lmdif has returned.
int paramest_lmdif(LmdifResiduals fcn, void* ctx, int m, int n, double* x, double* fvec, int maxfev, double ftol,
                   double gtol, double xtol, int& nfev);

}  // namespace valdrin::jobs
