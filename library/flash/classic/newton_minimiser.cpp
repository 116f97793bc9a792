// The one-phase evaluation of the classic flash and its modified Newton
// minimiser (Gill-Murray modified Cholesky factor, backtracking search,
// chord steps while the gradient falls fast).
#include <algorithm>
#include <cmath>

#include "classic_flash.hpp"
#include "classic_print.hpp"
#include "flash/flash_context.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::flash::classic {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr double SP_002 = 0.019999999552965164;
constexpr double SP_03 = 0.30000001192092896;

bool holds_ion(const ClassicFlashState& s, int nc, const double* n) {
  if (s.ispecialcomps < 1 || s.kinds_count < nc) return false;
  for (int i = 0; i < nc; ++i)
    if (n[i] > 1e-16 && s.component_kinds[i] >= 2) return true;
  return false;
}

}  // namespace

int32_t classic_phase_lnphi(ClassicFlashState& s, int nc, int level, int reqph, double T, double P, double& Z,
                            const double* n, double* lnphi, double* dlnphidn) {
  int32_t root = 0;
  const int req = holds_ion(s, nc, n) ? 1 : reqph;
  // The dispatch's derivatives have leading dimension nc.
  double* eval_dn = s.eval_dn;
  frame::eos_fugacity_lite(level >= 2 ? 1 : 0, req, 0, nc, T, P, n, root, Z, lnphi, eval_dn);
  if (root != 0) {
    bool finite = std::isfinite(Z);
    for (int i = 0; i < nc && finite; ++i) finite = std::isfinite(lnphi[i]);
    if (!finite) root = 0;
  }
  if (root != 0 && level >= 2 && dlnphidn) {
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nc; ++i) {
        const double v = eval_dn[at(i) + at(j) * at(nc)];
        if (!std::isfinite(v)) root = 0;
        dlnphidn[ix(i, j)] = v;
      }
  }
  if (root == 0) s.evaluation_failed = true;
  return root;
}

void classic_modified_cholesky(int lda, int n, int& nmod, double beta, double delta, double* A, double* E) {
  auto a = [&](int i, int j) -> double& { return A[at(i) + at(j) * at(lda)]; };
  nmod = 0;
  for (int j = 0; j < n; ++j) {
    double c = a(j, j);
    for (int k = 0; k < j; ++k) c -= a(j, k) * a(j, k);
    double t = std::max(delta, std::sqrt(std::fabs(c)));
    double u = 0.0;
    for (int i = j + 1; i < n; ++i) {
      // The column's entry is read from the lower triangle before L
      // overwrites it; the strict upper triangle is neither read nor written.
      double cij = a(i, j);
      for (int k = 0; k < j; ++k) cij -= a(i, k) * a(j, k);
      a(i, j) = cij / t;
      u = std::max(u, std::fabs(a(i, j)));
    }
    // A bound that is not positive leaves the column's entries unbounded.
    if (u >= beta && beta > 0.0) {
      const double f = u / beta;
      for (int i = j + 1; i < n; ++i) a(i, j) /= f;
      t *= f;
      E[j] = t * t - c;
      ++nmod;
    } else if (c < delta * delta) {
      E[j] = t * t - c;
      ++nmod;
    }
    a(j, j) = t;
  }
}

void newton_minimiser(FlashContext& ctx, int n, int maxit, double& step, double tol, double& f, double* x, double* g,
                      double* H, double* work, Objective objective, int& ierr, int print_flag) {
  ClassicFlashState& s = ctx.work.classic;
  ierr = 0;
  auto w = [&](int row, int col) -> double& { return work[at(row) + 5 * at(col)]; };  // row 0..4
  const double step_in = step;
  double gg = 0.0;
  int iterations = 0;
  // For the diagnostic lines: the ratio of actual to predicted decrease of
  // the last accepted step and the factor of the last line-search trial.
  double last_ratio = 0.0, last_factor = 1.0;
  auto finish = [&](int code) {
    ierr = code;
    step = gg / tol;
    if (classic_printing(s)) {
      classic_print(s, "");
      classic_print(s, " ITEND ," + frame::format_int(iterations, 4) + " ITER,  GNORM = " + format_d(gg, 9, 2) +
                    " OBJF " + format_d(f, 15, 8));
      classic_print(s, "");
      classic_print(s, "");
      classic_print(s, " X-VECTOR: ");
      classic_print_rows(s, x, n, 8, 4, 9, 5);
    }
  };
  for (;;) {
    // Newton iteration: value, gradient and Hessian at x.
    int nn = n;
    s.evaluation_failed = false;
    objective(ctx, nn, OBJ_HESSIAN, f, g, H, x);
    ++iterations;
    const int m = s.n_active;
    if (s.evaluation_failed || !std::isfinite(f)) return finish(CLASSIC_EVALUATION_FAILED);
    for (int i = 0; i < n; ++i) w(3, i) = x[i];
    gg = 0.0;
    for (int k = 0; k < m; ++k) {
      w(4, k) = g[k];
      gg += g[k] * g[k];
    }
    if (!std::isfinite(gg)) return finish(CLASSIC_EVALUATION_FAILED);
    if (gg < tol) return finish(0);
    // H: leading dimension nn as received by the objective (n).
    const int ld = n;
    // The bound on the factor's entries from the largest diagonal and
    // off-diagonal magnitudes, and the smallest pivot.
    double gamma = 0.0, xi = 0.0;
    for (int i = 0; i < m; ++i) {
      gamma = std::max(gamma, std::fabs(H[at(i) + at(i) * at(ld)]));
      for (int j = 0; j < i; ++j) xi = std::max(xi, std::fabs(H[at(i) + at(j) * at(ld)]));
    }
    const double beta = std::sqrt(std::max(gamma, m > 0 ? xi / m : 0.0));
    double E[VMAX];
    for (int k = 0; k < m; ++k) E[k] = 0.0;
    int nmod = 0;
    classic_modified_cholesky(ld, m, nmod, beta, 1e-7, H, E);
    for (int k = 0; k < m; ++k) w(0, k) = E[k];
    int chord = 1;
    for (;;) {
      // Direction: L y = -g, L^T d = y.
      classic_newton_direction(ld, m, g, H, work);
      double gd = 0.0, e = 0.0, dmax = 0.0, gg0 = 0.0;
      for (int k = 0; k < m; ++k) {
        gd += g[k] * w(2, k);
        e += w(0, k) * w(2, k) * w(2, k);
        dmax = std::max(dmax, std::fabs(w(2, k)));
        gg0 += g[k] * g[k];
      }
      if (!std::isfinite(gd) || !std::isfinite(dmax)) return finish(CLASSIC_EVALUATION_FAILED);
      const double alpha0 = dmax > step_in ? step_in / dmax : 1.0;
      double factor = 1.0, fnew = f, alpha = alpha0;
      bool accepted = false, given_up = false, evaluated_any = false;
      for (int trial = 0; trial < 12; ++trial) {
        alpha = alpha0 * factor;
        for (int i = 0; i < n; ++i) x[i] = w(3, i);
        for (int k = 0; k < m; ++k) {
          const int v = s.active_list[k] - 1;
          if (v >= 0 && v < n) x[v] += alpha * w(2, k);
        }
        if (std::fabs(factor) < 1e-4) factor = -factor;
        last_factor = factor;
        if (std::fabs(factor) < 1e-5) {
          given_up = true;
          break;
        }
        int n1 = n;
        s.evaluation_failed = false;
        objective(ctx, n1, OBJ_GRADIENT, fnew, g, H, x);
        evaluated_any = true;
        if (s.evaluation_failed) return finish(CLASSIC_EVALUATION_FAILED);
        if (fnew - f <= 1e-10) {
          accepted = true;
          break;
        }
        if (chord > 1) {
          for (int i = 0; i < n; ++i) x[i] = w(3, i);
          break;
        }
        factor /= 3.0;
      }
      if (!accepted && !given_up) {
        // A chord step that raised f: back to the base point, fresh Hessian.
        if (chord > 1) break;
        given_up = true;
      }
      if (given_up) {
        // The point last set becomes the base point (its gradient is that
        // of the last evaluated trial); the next Newton iteration evaluates
        // it afresh.
        if (!evaluated_any) break;
        f = fnew;
        for (int i = 0; i < n; ++i) w(3, i) = x[i];
        gg = 0.0;
        for (int k = 0; k < s.n_active; ++k) gg += g[k] * g[k];
        if (gg < tol) return finish(0);
        break;
      }
      const double q = alpha * gd - 0.5 * alpha * alpha * (gd + e) + 1e-19;
      const double r = (fnew - f) / q;
      last_ratio = r;
      gg = 0.0;
      for (int k = 0; k < s.n_active; ++k) gg += g[k] * g[k];
      f = fnew;
      if (gg < tol) return finish(0);
      for (int i = 0; i < n; ++i) w(3, i) = x[i];
      if (chord < 5 && gg / gg0 < SP_002 && r > SP_03) {
        ++chord;
        continue;
      }
      break;
    }
    if (print_flag != 0 && classic_printing(s)) {
      classic_print(s, " IT " + frame::format_int(iterations, 3) + " FNEW " + format_d(f, 12, 5) + " CP " +
                    frame::format_fixed(last_ratio, 8, 3) + " GNORM " + format_d(gg, 9, 2) + " ALFA " +
                    format_d(last_factor, 10, 2));
      if (print_flag >= 2) {
        classic_print(s, "");
        classic_print(s, " X-VECTOR: ");
        classic_print_rows(s, x, n, 8, 4, 9, 5);
        classic_print(s, " ");
      }
    }
    if (iterations >= maxit) return finish(-1);
    if (!(gg > tol)) return finish(0);
  }
}

}  // namespace valdrin::flash::classic
