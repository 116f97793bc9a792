// The equal-step geometric-mean path: dgt_npmax points equally spaced in the
// path coordinate s, each interior point solved by the inner Newton solve,
// the tension by the trapezoid rule, and the z profile of a geometric-mean
// path.
#include <algorithm>
#include <cmath>

#include "path_fold.hpp"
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
  w.path_turned_back = false;
  const double h = (s2 - s1) / (npts - 1);
  const double sigma = h >= 0.0 ? 1.0 : -1.0;
  double p = 0.0;
  if (density_chemical_potentials(nc, T, rho1, mu, dmu, &p, dpdrho) != 0 ||
      dgt_path_point(1, nc, P, s1, rho1, 0.0, p) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }
  // The fold tests (path_fold.hpp), with y and dy/ds of the last point (a)
  // and of the new one (b). A point whose solve from the last point failed,
  // that is not reached from it with s rising monotonically, or at which s
  // runs back, is found again by following the path from the last point:
  // through a bend that the solve at fixed s cannot pass, or round a fold
  // where the path turns back (the verdict: -1).
  double* ya = w.fold_ya.data();
  double* ta = w.fold_ta.data();
  double* yb = w.fold_yb.data();
  double* tb = w.fold_tb.data();
  double* cs = w.fold_cs.data();
  dgt_point_slope(nc, T, c, rho1, dmu, ta);
  dgt_path_y(nc, c, rho1, ya);
  // The slope and the sign of the bordered matrix at a point just solved
  // (its factors are the solve's last ones).
  auto solved_point = [&](const double* rho_b) {
    for (int i = 0; i < nc; ++i) cs[i] = w.any_trace && w.trace[i] ? c[i] * rho_b[i] : c[i];
    dgt_path_slope(nc, cs, w.jac.data(), w.ipvt.data(), tb);
    dgt_path_y(nc, c, rho_b, yb);
    return dgt_lu_det_sign(nc + 1, nc + 1, w.ipvt.data(), w.jac.data());
  };
  // Follows the path from point k - 1 (k >= 2) to s_k; its point in rho,
  // lambda. 0, PATH_TURNS_BACK (with the message), or a failed solve.
  double lambda = 0.0;
  auto follow = [&](int k, double sk) {
    std::copy_n(dgt_density_table.begin() + static_cast<long>(k - 2) * dgt_rows, nc, rho);
    lambda = dgt_lambda[k - 2];
    const int followed = dgt_follow_path(nc, T, sk, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho);
    if (followed == PATH_TURNS_BACK) dgt_path_turns_back(dgt_s[k - 2], s1, s2);
    if (followed == 0) solved_point(rho);
    return followed;
  };

  for (int i = 0; i < nc; ++i) rho[i] = rho1[i];
  for (int k = 2; k <= npts - 1; ++k) {
    const double sk = h * (k - 1) + s1;
    const int solved = dgt_inner_solve(nc, T, sk, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho);
    if (solved != 0 || solved_point(rho) >= 0 || !dgt_s_monotone(nc, sigma, ya, ta, yb, tb)) {
      // Where the path cannot be followed from bulk phase 1 (a component
      // absent from it has no ln rho to start from) the solve's point is
      // kept as it was.
      const int followed = follow(k, sk);
      if (followed == PATH_TURNS_BACK) {
        ierr = TENSION_NOT_CONVERGED;
        return;
      }
      if (followed != 0 && solved != 0) {
        ierr = failed_solve_status(solved);
        return;
      }
      if (followed != 0) {
        // The solve's own point again (the follower has moved rho, lambda).
        std::copy_n(dgt_density_table.begin() + static_cast<long>(k - 2) * dgt_rows, nc, rho);
        lambda = dgt_lambda[k - 2];
        if (dgt_inner_solve(nc, T, sk, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho) != 0) {
          ierr = TENSION_NOT_CONVERGED;
          return;
        }
        solved_point(rho);
      }
    }
    std::swap(ya, yb);
    std::swap(ta, tb);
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
  if (density_chemical_potentials(nc, T, rho2, mu, dmu, &p, dpdrho) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }
  dgt_point_slope(nc, T, c, rho2, dmu, tb);
  dgt_path_y(nc, c, rho2, yb);
  if (!dgt_s_monotone(nc, sigma, ya, ta, yb, tb) && follow(npts, s2) == PATH_TURNS_BACK) {
    ierr = TENSION_NOT_CONVERGED;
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
