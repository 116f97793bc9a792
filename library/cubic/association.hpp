// Association term of the CPA family (Wertheim's first-order theory with the
// simplified CPA radial distribution function): site tables built at set-up,
// the association strength, the site-fraction solver and the stages an
// evaluator calls after the cubic ones.
//
//   once per evaluation:  assoc_strength
//   at every volume:      cpa_rdf, assoc_start_values (new search),
//                         assoc_newton_step, assoc_volume_terms
//   at the final volume:  assoc_lnphi_terms, assoc_composition_derivatives,
//                         assoc_temperature_derivatives (as far as needed)
//
// The radial distribution function enters only through q = g/V (1/m3) and
// p = 1/q. The site fractions X are the stationary point of
//   Q(X) = sum_A n_A (ln X_A - X_A + 1) - (q/2) sum_AB D_AB X_A X_B,
// with conditions G_A = p n_A (1/X_A - 1) - (D X)_A = 0; H is the site Hessian
// (-p times that of Q), left factorised as U^T P U (symmetric_factorise) by
// assoc_newton_step and assoc_factor_at; the stages solve with it through
// triangular_solve.
// All routines return at once when there are no sites. Site vectors hold
// cpa_site_count values, site matrices cpa_site_count^2 (column-major), site x
// species arrays cpa_site_count x cpa_n_components; the columns of site
// matrices are contiguous (row stride 1).
#pragma once

#include "cubic_state.hpp"
#include "numerics/array_view.hpp"
#include "numerics/dense_factor.hpp"

#include <type_traits>

namespace valdrin::cubic {

using numerics::CMat;
using numerics::CVec;
using numerics::Mat;
using numerics::Vec;

// Calls f(std::integral_constant<int, N>()) with N = ns for the site counts
// up to six, N = 0 above: the site loops of the root search run with the
// count fixed at compile time, where a few sites (two for water 4C or an
// alcohol 2B) make the loop control and the calls cost more than the
// arithmetic. The kernels run the same operations in the same order for
// every N, so the result does not depend on it to the last bit.
template <class F>
decltype(auto) with_site_count(int ns, F&& f) {
  switch (ns) {
    case 1: return f(std::integral_constant<int, 1>());
    case 2: return f(std::integral_constant<int, 2>());
    case 3: return f(std::integral_constant<int, 3>());
    case 4: return f(std::integral_constant<int, 4>());
    case 5: return f(std::integral_constant<int, 5>());
    case 6: return f(std::integral_constant<int, 6>());
    default: return f(std::integral_constant<int, 0>());
  }
}

// ---- set-up ----

// Decodes each species' scheme code into sites (glue, negative, positive) and
// fills the site tables, applying the cross-association entries (entries
// naming a species outside the package are skipped with a diagnosis message).
// Reads cpa_n_components and cubic_b, so it runs after cubic_pure_setup.
void assoc_site_setup();
// The site count that assoc_site_setup will make for the package's species
// (allocates nothing).
int assoc_count_sites();
void assoc_alloc();
void assoc_dealloc();

// ---- radial distribution function ----

// q = 1/(V - 0.475 B) and p = 1/q, the ratios q_V/q = -q and q_VV/q = 2 q^2,
// and, for each output whose base is not null, q_n/q, q_Vn/q (per species)
// and q_nn/q (nc x nc).
void cpa_rdf(double invV, double B, double& q, double& p, double& qV, double& qVV, Vec q_n, Vec q_vn, Mat q_nn);
// q, p, q_V/q and q_VV/q alone (cpa_rdf without the composition derivatives).
inline void cpa_rdf_scalars(double invV, double B, double& q, double& p, double& qV, double& qVV) {
  q = invV / (1.0 - 0.475 * B * invV);
  p = 1.0 / q;
  qV = -q;
  qVV = 2.0 * q * q;
}

// ---- strength and solver ----

// Site amounts n_A, strength D_AB = n_A n_B bond_volume_AB (exp(E_AB) - 1)
// (mol m3) and dD/dT, with E_AB = eps_AB tau (+ b_AB + c_AB tau^2), tau = 1/T.
void assoc_strength(double tau, CVec n, Vec n_site, Mat D, Mat dDdT);

// npass Jacobi sweeps X_A := X_A/3 + (2/3) n_A/(n_A + q (D X)_A); sites
// without a partner present get X_A = 1. Then, while some site's
// substitution value n_A/(n_A + q (D X)_A) is below STRONG_START_RATIO of
// its X_A (association too strong for the damped sweeps to come near the
// solution), at most STRONG_START_PASSES sweeps X_A := the geometric mean of
// X_A and that value.
void assoc_start_values(Vec X, double q, CVec n_site, CMat D, int npass);

// The geometric-mean sweeps of assoc_start_values. Where X_A is far above
// its solution, p n_A is below the rounding of (D X)_A in the diagonal of H,
// (p n_A + (D X)_A)/X_A, and H, whose other part diag((D X)_A/X_A) + D is
// singular for sites that bond only across (negative with positive), is
// singular to rounding: its factorisation meets a zero pivot, or one of
// rounding noise. Water at 44 K has fractions of 3e-10 and was left at 1e-3
// by the damped sweeps; the volume evaluation at the search's first, dense
// volume then had no site fractions, and a liquid root was found at one
// temperature and not 1e-10 K away. In the limit of strong association
// q X_A (D X)_A/n_A tends to 1, and one geometric-mean sweep puts the product
// of the fractions of two bonding sites at its solution. The sweeps contract
// in ln X everywhere (their Jacobian, (I + J)/2 with J <= 0 of row sums in
// (-1, 0], has a max-norm below 1), least where association is strongest,
// along the ratio of the fractions of the negative and the positive sites,
// which is then left to Newton's method. A ratio of
// 1e-3 leaves every state of water, methanol and ethanol and their mixtures
// from about 130 K up to the damped sweeps alone.
inline constexpr double STRONG_START_RATIO = 1e-3;
inline constexpr int STRONG_START_PASSES = 10;

// The site fractions cubic_work.X at the start of a volume evaluation, by the
// root search's start mode (VolumeStart): fresh from X = 1/3 and five
// start-value passes at q; predicted along dX/dV over the volume change dV
// and cut to stay in (0, 1]; or the copy kept at the first root.
void assoc_trial_start(int start, double q, double dV, CMat D);

// Keeps the site fractions of the current root (the keep hook of the root search).
void assoc_keep_root(void* ctx);

// Saves the site fractions of the state just evaluated, with their V, T and n
// derivatives, in site_fractions_last (read by the site-fraction export).
void assoc_save_site_fractions();

// Newton iterations on the site conditions (at most maxit), each step cut so
// that no X_A falls by more than step_bound X_A or rises above 1; stops when
// the squared full step is below tol and, when small_tol is not zero, the
// sum of (step/X)^2 over the sites below SMALL_SITE_FRACTION is below
// small_tol. Leaves 1/X in Xinv and H factorised at the X before the last
// step, or at the final X where that sum exceeds STALE_HESSIAN_TOLERANCE
// times the smallest X. Returns 0 when the step fell below its tolerances, 1
// when maxit iterations ran without that, -2 when the site Hessian could not
// be factorised or a step was not finite (a failed solve), or when the
// vectors are not contiguous or the matrices not of leading dimension
// cpa_site_count (the layout of the work storage every stage uses).
int assoc_newton_step(Vec X, Vec Xinv, CVec n_site, double p, CMat D, Mat H, int maxit, double step_bound, double tol,
                      double& step_sq, double small_tol);

// H assembled at X (with Xinv) and factorised, so that the derivative stages
// solve with the matrix of the final X. Returns 0, or -2 on a zero or
// non-finite pivot.
int assoc_factor_at(CVec X, CVec Xinv, CVec n_site, double p, CMat D, Mat H);

// H := its factors H = U^T P U without pivoting (U unit upper triangular, P
// diagonal), read from the diagonal and the strict lower triangle: 1/P_j on
// the diagonal, U_jk above it (j < k) and U_jk P_j below it. Returns 0, or -2
// on a zero or non-finite pivot (the factors are then not usable).
inline int symmetric_factorise(int n, Mat H) { return numerics::symmetric_factor_solve(n, H, Vec(), 1); }

// b := H^-1 b with the factors left by symmetric_factorise (nsite values).
inline void triangular_solve(int nsite, CMat H, Vec b) { numerics::symmetric_factored_solve(nsite, H, b); }

// Squared Newton step below which the site fractions of a volume evaluation
// count as converged (the volume-root search solves to it).
inline constexpr double ROOT_SITE_TOLERANCE = 1e-8;

// The same on the step relative to X, for the sites whose fraction is below
// SMALL_SITE_FRACTION (the sum of (step/X)^2 over them). The absolute test
// alone says nothing of a fraction of 1e-5 (water at 75 K beside n-butane)
// or less: fractions off by a few per cent there left Z off by 1e-8 to 1e-6
// and dZ/dV by a factor of up to 70, so that the volume search narrowed its
// bracket on the wrong side of a root, or crawled with short steps to its
// iteration limit, and found no root (or one whose pressure missed P) where
// a root exists 1e-10 K away. Relative steps below 1e-3 (fractions then
// right to about 1e-6 of themselves) leave no such state on dense grids of
// water, ethanol and water with methane and n-butane from 55 K up, and of
// methanol and water-methanol from 64 K up; 1e-2 left a vapour near its
// spinodal now and then. Sites of 0.01 and more are left to the absolute
// test, so that the search is unchanged wherever every fraction stays above
// that (from about 260 K on in those mixtures).
inline constexpr double SMALL_SITE_FRACTION = 0.01;
inline constexpr double ROOT_SITE_SMALL_TOLERANCE = 1e-6;

// The sum of (step/X)^2 over the small sites, relative to the smallest X,
// above which assoc_newton_step factorises H again at the final X. With
// sites that bond only across, H has one eigenvalue of about p n/X against
// the others of about p n/X^2 (X the fraction of the sites); its eigenvector
// moves the fractions of the negative sites against those of the positive
// ones, their product held. h of the volume stage, formed at the final X,
// has next to no part along that vector of the H of the same X; along that
// of H at the X before the step it has a part of the relative asymmetry
// delta of the step, which the small eigenvalue enlarges: dZ/dV of the
// association term is then off by about 2 delta^2/X of itself. Water at 40 K
// (fractions of 3e-11; rounding alone leaves delta at 1e-6) had dZ/dV off by
// a factor of up to 100 after steps that passed the tolerances, and the
// volume search crawled to its iteration limit beside the liquid root. The
// tolerance keeps that error below about 2 %; a solve that converged to the
// tolerances of the search (relative steps below 1e-3) is refactorised only
// where a fraction is below 1e-4, so that nothing changes where every
// fraction stays above that.
inline constexpr double STALE_HESSIAN_TOLERANCE = 1e-2;

// Below this smallest fraction a converged root's fractions are polished by
// geometric-mean sweeps. The site Hessian there has eigenvalues of about
// p n/X and p n/X^2 (see STALE_HESSIAN_TOLERANCE): near 1e-16 apart for
// water at 27 K (fractions of 3e-16), where Newton's last step, below 1e-8
// in absolute terms, left the product of the fractions of the positive and
// the negative sites off by up to a factor of 2 in rounding noise, and ln phi
// of water jumped by up to 0.6 between temperatures 1e-13 of themselves and
// between amounts scaled by 0.3 (a bubble point was returned whose ln f of
// water, evaluated again at the point, differed by 0.31). One sweep puts
// that product at its solution to rounding; the sweeps stop where every
// fraction lies within TINY_SITE_RESIDUAL of its substitution value in ln X.
inline constexpr double TINY_SITE_FRACTION = 1e-8;
inline constexpr double TINY_SITE_RESIDUAL = 1e-13;
inline constexpr int TINY_SITE_PASSES = 8;

// The site fractions of a converged volume root: Newton iterations (at
// least one, at most 50) until a step is below 1e-8, so that the fractions
// after it are exact to rounding, and where the smallest is below
// TINY_SITE_FRACTION geometric-mean sweeps; then, with refactor (or after
// the sweeps), H factorised anew at the final X. Returns 0, or nonzero when the fractions did not converge or
// are not in (0, 1] (a failed association solve).
int assoc_finish_root(Vec X, Vec Xinv, CVec n_site, double p, CMat D, Mat H, bool refactor);

// The site work at one volume V of a root search, on the work storage's site
// arrays: X started by start (assoc_trial_start; dV the change from the
// previous volume), Newton's method (assoc_newton_step: at most maxit
// iterations, the step bound 0.9, the tolerances tol and small_tol), then
// Z_assoc, dZdV, dX/dV and h (assoc_volume_terms) unless the solve failed
// (status -2) and not terms_on_failure. q, p, qV and qVV as cpa_rdf forms
// them at V. Returns the solve's status. The same operations as those
// routines called in turn, in one pass with the site count fixed.
int assoc_volume_stage(int start, double q, double p, double qV, double qVV, double V, double dV, double inv_n_tot,
                       int maxit, double tol, double small_tol, bool terms_on_failure, double& Z_assoc, double& dZdV);

// ---- stages ----

// Association part of Z and dZ/dV (1/m3), the volume derivative of X and
// h_A = -qV n_A (1/X_A - 1) (the mixed X-V derivative of Q). The vectors
// contiguous and H of leading dimension cpa_site_count, as in the work
// storage; otherwise Z and dZ/dV are NaN.
void assoc_volume_terms(double V, double inv_n_tot, CVec X, CVec Xinv, CVec n_site, CMat H, double p, double qV,
                        double qVV, double& Z_assoc, double& dZdV, Vec dXdV, Vec h);

// F_assoc = sum_A n_A (ln X_A - X_A/2 + 1/2) and mu_k = dF_assoc/dn_k at fixed T, V.
void assoc_lnphi_terms(CVec n_site, CVec inv_n, CVec X, double q, CVec qk, CMat D, double& F, Vec mu);

// d2F/dV dn_k (F_Vn), d2F/dn_j dn_k (F_nn), the mixed derivatives Q_Xn
// (site x species) and dX/dn (site x species).
void assoc_composition_derivatives(CVec n_site, CVec inv_n, CVec X, CVec Xinv, double q, double p, double qV, CVec qk,
                                   CVec qVk, CMat qjk, CMat D, CMat H, CVec h, Vec F_Vn, Mat F_nn, Mat Q_Xn, Mat dXdn);

// dF/dT, d2F/dT dV, d2F/dT2, d2F/dT dn_k, the mixed derivative Q_XT and dX/dT
// (needs Q_Xn of the composition stage and h of the volume stage).
void assoc_temperature_derivatives(CVec inv_n, double tau, CVec X, double q, double p, double qV, CVec qk, CMat dDdT,
                                   CMat H, CVec h, CMat Q_Xn, Vec Q_XT, Vec dXdT, double& F_T, double& F_TV,
                                   double& F_TT, Vec F_Tn);

// ---- second derivatives of the site fractions (the eCPA permittivity needs them) ----
//
// From the site conditions G(X; x) = 0 differentiated twice in two of the
// variables x, y of (V, n_k, T):
//   H X_xy = G_xy + G_xX X_y + G_yX X_x + w_A X_A,x X_A,y,  w_A = 2 p n_A / X_A^3,
// solved with the factors of H left by assoc_newton_step. The inputs must all
// belong to the same solved X (and the H factorised at it). Nothing is written
// without sites.

// w and d2X/dV2.
void assoc_site_volume_derivatives(CVec n_site, CVec Xinv, double p, double qV, double qVV, CVec dXdV, CMat H, Vec w,
                                   Vec d2XdV2);

// d2X/dV dn_k (site x species) and d2X/dn_j dn_k (site x species x species,
// element (A, j, k) at (A-1) + (j-1) ns + (k-1) ns nc; symmetric in j, k).
// Needs dX/dV, dX/dn of the first-order stages and w of
// assoc_site_volume_derivatives; DXv (ns) and DXn (ns x nc) are scratch.
void assoc_composition_derivatives_ecpa(CVec n_site, CVec inv_n, CVec X, CVec Xinv, double p, double qV, CVec qk,
                                        CVec qVk, CMat qjk, CVec dXdV, CMat dXdn, CMat D, CMat H, CVec w, Mat d2XdVdn,
                                        double* d2Xdndn, double* DXv, Mat DXn);

// d2X/dT2, d2X/dT dV and d2X/dT dn_k (site x species), with the second
// temperature derivative of the strength formed from the site tables into
// D_TT (ns x ns); scratch holds 3 ns doubles. tau = 1/T.
void assoc_temperature_derivatives_ecpa(CVec n_site, CVec inv_n, double tau, CVec X, CVec Xinv, double p, double qV,
                                        CVec qk, CVec dXdV, CMat dXdn, CVec dXdT, CMat D, CMat dDdT, CMat H, CVec w,
                                        Mat D_TT, double* scratch, Vec d2XdT2, Vec d2XdTdV, Mat d2XdTdn);

}  // namespace valdrin::cubic
