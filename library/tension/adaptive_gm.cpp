// The adaptive geometric-mean path: the path mu_i - mu_bulk_i = c_i lambda
// followed by continuation in X = (rho, lambda, s) with a predictor along
// the tangent, a Newton corrector of order nc + 2 on a local parameter that
// switches to the fastest-changing variable, and a step adapted to the
// corrector's effort.
#include <algorithm>
#include <cmath>

#include "path_fold.hpp"
#include "path_point.hpp"
#include "tension.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

// Points the continuation may store (bulk phase 2 included).
constexpr int kMaxPoints = 451;
constexpr int kMaxCorrectorIterations = 151;

// The corrector's matrix at the evaluated point: rows 1..nc [dmu, -c, 0],
// row nc + 1 [-c^T, 0, 1], row nc + 2 the unit row of the parameter p
// (1-based), factored in place. False when it is singular.
// cs holds the derivatives of sum c_i rho_i with respect to the variables
// (c_k, or c_k rho_k for a trace component moved in ln rho).
bool corrector_matrix(int nc, const double* dmu, const double* c, const double* cs, int p, double* a, int* ipvt) {
  const int n = nc + 2;
  std::fill(a, a + static_cast<long>(n) * n, 0.0);
  for (int k = 0; k < nc; ++k) {
    std::copy(dmu + static_cast<long>(k) * nc, dmu + static_cast<long>(k + 1) * nc, a + static_cast<long>(k) * n);
    a[nc + static_cast<long>(k) * n] = -cs[k];
    a[k + static_cast<long>(nc) * n] = -c[k];
  }
  a[nc + static_cast<long>(nc + 1) * n] = 1.0;
  a[nc + 1 + static_cast<long>(p - 1) * n] = 1.0;
  return dgt_lu_factor(n, n, ipvt, a) == 0;
}

bool beyond(double value, double limit, double direction) {
  return direction > 0.0 ? value > limit : value < limit;
}

}  // namespace

void dgt_adaptive_gm(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                     const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr) {
  TensionScratch& w = tension_scratch;
  double* mu = w.mu.data();
  double* dmu = w.dmu.data();
  double* dpdrho = w.dpdrho.data();
  double* X = w.X.data();
  double* Xb = w.X_base.data();
  double* Xe = w.X_eval.data();
  double* D = w.D.data();
  double* tau = w.tangent.data();
  double* F = w.rhs.data();
  double* a = w.cjac.data();
  int* ipvt = w.cipvt.data();
  const int n = nc + 2;
  const int L = nc, S = nc + 1;  // 0-based positions of lambda and s in X
  const int capacity = std::min(kMaxPoints, static_cast<int>(dgt_npmax));
  st = 0.0;
  ierr = TENSION_OK;
  w.path_turned_back = false;

  // Point 1: bulk phase 1. Point 2: a small step in s by the inner solve.
  double p = 0.0;
  if (density_chemical_potentials(nc, T, rho1, mu, dmu, &p, dpdrho) != 0 ||
      dgt_path_point(1, nc, P, s1, rho1, 0.0, p) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }
  // The fold tests (path_fold.hpp): y and dy/ds of the last point (a) and
  // of the new one (b).
  const double sigma = s2 >= s1 ? 1.0 : -1.0;
  double* ya = w.fold_ya.data();
  double* ta = w.fold_ta.data();
  double* yb = w.fold_yb.data();
  double* tb = w.fold_tb.data();
  const double s_2 = s1 + 0.001 * (s2 - s1);
  double* rho = w.rho.data();
  std::copy(rho1, rho1 + nc, rho);
  double lambda = 0.0;
  const int solved = dgt_inner_solve(nc, T, s_2, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho);
  if (solved != 0) {
    ierr = failed_solve_status(solved);
    return;
  }
  // Its slope, from the solve's last factors (those of its bordered matrix).
  for (int i = 0; i < nc; ++i) w.fold_cs[i] = w.any_trace && w.trace[i] ? c[i] * rho[i] : c[i];
  dgt_path_slope(nc, w.fold_cs.data(), w.jac.data(), w.ipvt.data(), ta);
  dgt_path_y(nc, c, rho, ya);
  if (dgt_path_point(2, nc, P, s_2, rho, lambda, p) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }

  // Trace components (a salt beside its vapour) are carried in ln rho.
  const bool traced = w.any_trace;
  const int* trace = w.trace.data();
  double* rho_eval = traced ? w.rho_eval.data() : X;  // densities of the state X
  double* trace_cs = w.point.data();
  const double* cs = traced ? trace_cs : c;
  std::copy(rho, rho + nc, X);
  X[L] = lambda;
  X[S] = s_2;
  std::copy(X, X + n, Xb);
  for (int i = 0; i < nc; ++i) D[i] = X[i] - rho1[i];
  if (traced)
    for (int i = 0; i < nc; ++i)
      if (trace[i]) {
        X[i] = Xb[i] = w.lnrho[i];
        D[i] = 0.0;
      }
  D[L] = X[L];
  D[S] = X[S] - s1;
  int par = n;  // the local parameter, 1-based: s
  double h = 1.0;
  const double dmax = 0.05 * (s2 - s1);
  X[S] = s1 + 0.002 * (s2 - s1);  // the first prediction moves s only

  int k = 3;
  while (true) {
    // Corrector for point k from the prediction in X.
    double target = X[par - 1];
    int iter = 1;
    double E_prev = 0.0;
    bool converged = false;
    while (!converged) {
      bool reject = false;
      if (traced)
        for (int i = 0; i < nc; ++i) rho_eval[i] = trace[i] ? std::exp(X[i]) : X[i];
      const bool evaluated = density_chemical_potentials(nc, T, rho_eval, mu, dmu, &p, dpdrho) == 0;
      if (evaluated) {
        std::copy(X, X + n, Xe);
        if (traced) {
          std::copy(rho_eval, rho_eval + nc, rho);
          trace_potentials(nc, T, X, mu);
          trace_jacobian(nc, T, rho_eval, dmu);
          for (int i = 0; i < nc; ++i) trace_cs[i] = trace[i] ? c[i] * rho_eval[i] : c[i];
        }
        double sc = 0.0;
        for (int i = 0; i < nc; ++i) {
          F[i] = mu[i] - mu_bulk[i] - c[i] * X[L];
          sc += c[i] * rho_eval[i];
        }
        F[L] = X[S] - sc;
        F[S] = X[par - 1] - target;
        if (corrector_matrix(nc, dmu, c, cs, par, a, ipvt)) {
          dgt_lu_solve(n, n, ipvt, a, F);
          double E = 0.0;
          for (int i = 0; i < n; ++i) {
            X[i] -= F[i];
            E += F[i] * F[i];
          }
          if (E < 1e-14) {
            // Converged. The tangent dX/dX_par from these factors, and the
            // fold tests on the step to the point: by Cramer's rule tau_s =
            // det(B)/det(A), with B the bordered matrix of the path equations
            // and A the corrector's, so det(B) has the sign of tau_s det(A),
            // and dy/ds = cs tau / tau_s. A step whose s does not rise
            // monotonically along the path (the cubic of path_fold.hpp), or
            // that rises onto a point whose s runs back (det(B) >= 0), has not
            // followed the path but crossed to another piece of it: it is
            // taken again shorter. Where the path itself turns back the
            // continuation follows it round and finds s falling.
            std::fill(tau, tau + n, 0.0);
            tau[n - 1] = 1.0;
            dgt_lu_solve(n, n, ipvt, a, tau);
            const int sign = tau[S] == 0.0 ? 0 : (tau[S] > 0.0 ? 1 : -1) * dgt_lu_det_sign(n, n, ipvt, a);
            for (int i = 0; i < nc; ++i) tb[i] = sign != 0 ? cs[i] * tau[i] / tau[S] : 0.0;
            dgt_path_y(nc, c, traced ? rho : Xe, yb);
            const bool falls = (Xe[S] - dgt_s[k - 2]) * (s2 - s1) < -1e-12 * (s2 - s1) * (s2 - s1);
            converged = falls || (sign < 0 && dgt_s_monotone(nc, sigma, ya, ta, yb, tb));
            if (converged) break;
            reject = true;
          }
          bool negative = false;
          for (int i = 0; i < nc; ++i) negative = negative || (X[i] < 0.0 && !(traced && trace[i]));
          reject = reject || (iter >= 2 && E > E_prev) || negative || std::isnan(X[0]) || std::isnan(X[S]) ||
                   std::isnan(E);
          E_prev = E;
        } else {
          reject = true;
        }
      } else {
        // A prediction the model cannot evaluate is rejected like a diverging one.
        reject = true;
      }
      if (reject) {
        h *= 0.5;
        for (int i = 0; i < n; ++i) X[i] = Xb[i] + h * D[i];
        target = X[par - 1];
        iter = 1;
        if (std::fabs(h) < 1e-20) {
          ierr = TENSION_CONTINUATION_FAILED;
          return;
        }
        continue;
      }
      if (iter >= kMaxCorrectorIterations) {
        ierr = TENSION_CONTINUATION_FAILED;
        return;
      }
      ++iter;
    }

    // Point k, with the values of its last evaluation.
    if (k > capacity) {
      ierr = TENSION_POINT_LIMIT;
      return;
    }
    // Along a density profile of gradient theory s grows monotonically from
    // one bulk phase to the other (ds/dz = sqrt(2 dOmega)); a continuation
    // whose s turns back, whatever its local parameter, has left the profile,
    // and its signed integral is the tension of no interface.
    if ((Xe[S] - dgt_s[k - 2]) * (s2 - s1) < -1e-12 * (s2 - s1) * (s2 - s1)) {
      dgt_path_turns_back(dgt_s[k - 2], s1, s2);
      ierr = TENSION_NOT_CONVERGED;
      return;
    }
    const int stored = dgt_path_point(k, nc, P, Xe[S], traced ? rho : Xe, Xe[L], p);
    if (stored != 0) {
      ierr = stored == -10 ? TENSION_DIVERGED : TENSION_EVALUATION_FAILED;
      return;
    }

    // The point passed the fold tests: it is the last point now.
    std::swap(ya, yb);
    std::swap(ta, tb);

    // Step control, from the tangent dX/dX_par at the point.
    int next = 1;
    for (int i = 2; i <= n; ++i)
      if (std::fabs(tau[i - 1]) > std::fabs(tau[next - 1])) next = i;
    par = next;
    h = X[par - 1] - Xb[par - 1];
    if (par == n && h * dmax < 0.0) {
      dgt_path_turns_back(Xe[S], s1, s2);
      ierr = TENSION_NOT_CONVERGED;
      return;
    }
    const double tp = tau[par - 1];
    for (int i = 0; i < n; ++i) D[i] = tau[i] / tp;
    if (iter <= 2)
      h *= 2.0;
    else if (iter <= 4)
      h *= 1.2;
    else if (iter > 10)
      h *= 0.5;
    if ((h * D[S] > dmax && dmax > 0.0) || (h * D[S] < dmax && dmax < 0.0)) h = dmax / D[S];
    if (!(std::fabs(h) >= 1e-20) || k > kMaxPoints - 1) {
      ierr = TENSION_CONTINUATION_FAILED;
      return;
    }
    std::copy(X, X + n, Xb);
    for (int i = 0; i < n; ++i) X[i] = Xb[i] + h * D[i];
    // A prediction beyond bulk phase 2 ends the path there when s rises
    // monotonically on the way (the fold test of the step); otherwise the
    // path is followed closer to it first.
    bool reached = false;
    while (beyond(X[S], s2, s2 - s1)) {
      if (density_chemical_potentials(nc, T, rho2, mu, dmu, &p, dpdrho) != 0) {
        ierr = TENSION_EVALUATION_FAILED;
        return;
      }
      dgt_point_slope(nc, T, c, rho2, dmu, tb);
      dgt_path_y(nc, c, rho2, yb);
      if (dgt_s_monotone(nc, sigma, ya, ta, yb, tb)) {
        reached = true;
        break;
      }
      if (beyond(Xb[S], s2, s2 - s1)) {
        // The path passed bulk phase 2's s before reaching it.
        dgt_path_turns_back(Xb[S], s1, s2);
        ierr = TENSION_NOT_CONVERGED;
        return;
      }
      h *= 0.5;
      for (int i = 0; i < n; ++i) X[i] = Xb[i] + h * D[i];
    }
    if (reached) {
      // The path has reached bulk phase 2, which is the last point.
      if (k + 1 > capacity) {
        ierr = TENSION_POINT_LIMIT;
        return;
      }
      // Rounding may leave its grand-potential difference a little below 0.
      if (density_chemical_potentials(nc, T, rho2, mu, dmu, &p, dpdrho) != 0 ||
          dgt_path_point(k + 1, nc, P, s2, rho2, 0.0, p, true) != 0) {
        ierr = TENSION_EVALUATION_FAILED;
        return;
      }
      ++k;
      break;
    }
    ++k;
  }

  dgt_npcal = k;
  double sum = 0.0;
  const double* I = dgt_integrand.data();
  const double* s = dgt_s.data();
  for (int j = 1; j <= k - 1; ++j) sum += 0.5 * (I[j - 1] + I[j]) * (s[j] - s[j - 1]);
  st = std::fabs(sum);
  dgt_z_profile(k);
}

}  // namespace valdrin::tension
