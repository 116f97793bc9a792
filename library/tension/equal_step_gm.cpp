// The equal-step geometric-mean path: dgt_npmax points equally spaced in the
// path coordinate s, each interior point solved by the inner Newton solve,
// the tension by the trapezoid rule, and the z profile of a geometric-mean
// path.
#include <cmath>

#include "path_point.hpp"
#include "tension.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

// 1/I, and 0 for a point without integrand (so that a zero integrand at a
// point next to a bulk phase gives a finite z step).
double inverse(double integrand) { return integrand > 0.0 ? 1.0 / integrand : 0.0; }

double z_step(int a, int b) {
  const double* I = dgt_integrand.data();
  return 0.5 * (inverse(I[a - 1]) + inverse(I[b - 1])) * std::fabs(dgt_s[b - 1] - dgt_s[a - 1]);
}

}  // namespace

void dgt_z_profile(int npts) {
  if (npts < 1) return;
  const double* lam = dgt_lambda.data();
  // Origin: the point nearer to lambda = 0 of the last neighbouring pair
  // whose multipliers have opposite signs; without one, the interior point
  // of smallest |lambda|.
  int m = 0;
  for (int k = 2; k <= npts; ++k) {
    const double a = lam[k - 2], b = lam[k - 1];
    if (a != 0.0 && b != 0.0 && (a > 0.0) != (b > 0.0)) m = std::fabs(b) > std::fabs(a) ? k - 1 : k;
  }
  if (m == 0) {
    m = npts >= 3 ? 2 : 1;
    for (int k = 3; k <= npts - 1; ++k)
      if (std::fabs(lam[k - 1]) < std::fabs(lam[m - 1])) m = k;
  }
  double* z = dgt_z.data();
  z[0] = -100.0;
  z[m - 1] = 0.0;
  for (int k = m; k >= 3; --k) z[k - 2] = z[k - 1] - z_step(k - 1, k);
  for (int k = m; k <= npts - 2; ++k) z[k] = z[k - 1] + z_step(k, k + 1);
  z[npts - 1] = 100.0;
}

void dgt_equal_step_gm(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                       const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr) {
  TensionScratch& w = tension_scratch;
  double* rho = w.rho.data();
  double* mu = w.mu.data();
  double* dmu = w.dmu.data();
  double* dpdrho = w.dpdrho.data();
  const int npts = dgt_npmax;
  st = 0.0;
  ierr = TENSION_OK;
  const double h = (s2 - s1) / (npts - 1);
  double p = 0.0;
  if (density_chemical_potentials(nc, T, rho1, mu, dmu, &p, dpdrho) != 0 ||
      dgt_path_point(1, nc, P, s1, rho1, 0.0, p) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }
  for (int i = 0; i < nc; ++i) rho[i] = rho1[i];
  double lambda = 0.0;
  for (int k = 2; k <= npts - 1; ++k) {
    const double sk = h * (k - 1) + s1;
    const int solved = dgt_inner_solve(nc, T, sk, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho);
    if (solved != 0) {
      ierr = failed_solve_status(solved);
      return;
    }
    const int stored = dgt_path_point(k, nc, P, sk, rho, lambda, p);
    if (stored != 0) {
      ierr = stored == -10 ? TENSION_DIVERGED : TENSION_EVALUATION_FAILED;
      return;
    }
  }
  // Phase 2 is not a stable end when lambda still rises towards it.
  const int m = npts - 1;
  const double* lam = dgt_lambda.data();
  if (lam[m - 1] > 0.0 && lam[m - 1] > lam[m - 2] && lam[1] > 0.0) {
    ierr = TENSION_UNSTABLE;
    return;
  }
  if (density_chemical_potentials(nc, T, rho2, mu, dmu, &p, dpdrho) != 0 ||
      dgt_path_point(npts, nc, P, s2, rho2, 0.0, p) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }
  double sum = 0.0;
  const double* I = dgt_integrand.data();
  for (int k = 1; k <= npts - 1; ++k) sum += 0.5 * h * (I[k - 1] + I[k]);
  st = h >= 0.0 ? sum : -sum;
  dgt_npcal = npts;
  dgt_z_profile(npts);
}

}  // namespace valdrin::tension
