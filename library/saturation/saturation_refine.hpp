// Newton refinement of a saturation point on all its equations at once.
//
// Variables X (nc + 2): ln K_1..ln K_nc, ln T [K], ln P [bar]. With the feed z
// and the vapour fraction beta (0: bubble point, the liquid is the feed; 1:
// dew point), x_i = z_i / (1 + beta (K_i - 1)) and y_i = K_i x_i. Equations:
// F_i = ln K_i - (ln phi_i(x, liquid) - ln phi_i(y, vapour)), i = 1..nc;
// F_nc+1 = sum y - sum x; F_nc+2 = 0 with X(ispec) held at its start value.
#pragma once

namespace valdrin::saturation {

// The tolerance of the ln K equations of an evaluated point (each ln K of a
// component solved for against the one its two phases give).
inline constexpr double LNK_TOLERANCE = 5e-7;

// F and J = dF/dX (column-major, leading dimension nc + 2) at X. Components
// with no amount in a phase (absent, or below the smallest double), or whose
// evaluated ln K is below -200, keep their ln K (their rows and columns are
// those of the identity); a trace of any size is solved for. status 0; 1 or 2
// when the liquid or the vapour could not be evaluated (F and J unchanged);
// 10 when four or more components all have K within 0.99..1.01 (the trivial
// solution; F and J are complete). Without full_jacobian and with ln T
// specified (ispec nc + 1) the column of ln T is zero and no temperature
// derivative is evaluated: the Newton step is the same (the step in the
// specified variable is zero), the sensitivity is not.
void saturation_residuals(int nc, const double* z, double beta, const double* X, int ispec, double* F, double* J,
                          int& status, bool full_jacobian = true);

// Damped Newton iteration from X (in/out) with X(ispec) fixed and X(ib) kept
// in [lo, hi] (no bound when ib <= 0), at most 15 steps.
// status 0: converged: the Newton step vanished, and an evaluation at the
// point returned (or at one within 1e-6 of it in every variable, divided by
// the larger Z of the two phases where that exceeds one) shows both
// phases on roots of their own kind, the ln K of every component present
// (but the nonvolatile ones of a bubble point) equal to the evaluated ones
// within 5e-7, and the incipient phase, which is normalised (for beta 0 and
// 1), as large as the feed within 1e-8 of it; sensitivity (null when not
// wanted) then holds dX/dS, S the specified value. status 1: no
// convergence, no descent, a singular Jacobian, or the solution lies beyond
// the bound; 2: a vapour evaluation failed; 10: trivial solution (also the
// two phases one: every ln K within 5e-7 of zero and the same density,
// whatever the number of components). iterations: 1 plus the accepted
// steps.
// A residual at the rounding of the evaluation (2-norm 1e-11, the material
// balance relative to the feed) is convergence as well, whatever the step
// (near a critical point the Jacobian is nearly singular and the step is
// rounding noise): X is then the point, without the step.
// Without judged_at_point, status 0 says only that the Newton step vanished
// (the last step taken and not evaluated) or that the residual is at
// rounding: for a point on the way to another, which is judged itself.
void saturation_refine(int nc, int ispec, const double* z, double beta, double* X, double* sensitivity, int ib,
                       double lo, double hi, int& iterations, int& status, bool judged_at_point = true);

}  // namespace valdrin::saturation
