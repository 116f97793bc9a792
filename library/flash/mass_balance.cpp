// The material balance of a multiphase split for fixed distribution
// coefficients: Newton's method on the Rachford-Rice equations relative to a
// reference phase, or minimisation of the convex Q-function; both drop
// phases that vanish and re-admit dropped phases that would grow.
#include <algorithm>
#include <cmath>
#include <string>

#include "flash.hpp"
#include "flash_context.hpp"
#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "numerics/lu_factor.hpp"
#include "phase_split.hpp"

namespace valdrin::flash {

namespace {

constexpr int MB_MAXIT = 100;

size_t at(int i) { return static_cast<size_t>(i); }

double clamp70(double v) { return std::min(70.0, std::max(-70.0, v)); }

// The phase with the largest amount (lowest index among equals); only
// present phases when a removed-flag array is given.
int largest_phase(int np, const double* beta, const int32_t* removed) {
  int r = -1;
  for (int k = 0; k < np; ++k) {
    if (removed && removed[k]) continue;
    if (r < 0 || beta[k] > beta[r]) r = k;
  }
  return r;
}

// Makes phase ref the reference: every row of E divided by its entry in ref.
void rebase(int nc, int np, int ref, double* E) {
  const size_t n = at(nc);
  for (size_t i = 0; i < n; ++i) {
    const double e = E[i + at(ref) * n];
    for (int k = 0; k < np; ++k) E[i + at(k) * n] /= e;
  }
}

// b := A^-1 b for the m x m matrix A (factorised in place); false when A is
// singular or the solution not finite.
bool solve_small(int m, double* A, double* b, int* piv) {
  if (m == 1) {
    // A single equation (the two-phase balance): the factorisation's pivot
    // test and its one division, without the general elimination around them.
    if (std::fabs(A[0]) < numerics::LU_PIVOT_FLOOR) return false;
    b[0] /= A[0];
    return std::isfinite(b[0]);
  }
  int info = 0;
  numerics::lu_factor(m, numerics::col_major(A, m), numerics::IVec(piv), info);
  if (info != 0) return false;
  numerics::lu_solve(m, numerics::col_major(static_cast<const double*>(A), m), numerics::Vec(b), numerics::CIVec(piv));
  return all_finite(static_cast<size_t>(m), b);
}

int present_count(int np, const int32_t* removed) {
  int c = 0;
  for (int k = 0; k < np; ++k) c += removed[k] ? 0 : 1;
  return c;
}

// Denominators of the Newton form: w_i = 1 / max(1 + sum_k (E_ik - 1) beta_k, 1e-30).
void newton_denominators(int nc, int np, const double* beta, const double* E, double* w) {
  const size_t n = at(nc);
  for (size_t i = 0; i < n; ++i) {
    double t = 1.0;
    for (int k = 0; k < np; ++k) t += (E[i + at(k) * n] - 1.0) * beta[k];
    w[i] = 1.0 / std::max(t, 1e-30);
  }
}

// The two-phase test and take-all: with exactly two present phases, the
// reference takes all when sum z K <= 1 (K of the other phase), the other
// one when sum z / K <= 1. Returns true when one phase took all (ref then
// names it); beta then holds 1 for it and 0 elsewhere.
bool mass_balance_phase_test(int nc, int np, int& ref, const double* z, double* beta, double* E, int32_t* removed) {
  if (present_count(np, removed) != 2) return false;
  int other = -1;
  for (int k = 0; k < np && other < 0; ++k)
    if (!removed[k] && k != ref) other = k;
  const size_t n = at(nc);
  double sk = 0.0, s1k = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double K = std::max(E[i + at(other) * n], 1e-30);
    sk += z[i] * K;
    s1k += z[i] / K;
  }
  int taker = -1, dropped = -1;
  if (sk <= 1.0) {
    taker = ref;
    dropped = other;
  } else if (s1k <= 1.0) {
    taker = other;
    dropped = ref;
  } else {
    return false;
  }
  for (int k = 0; k < np; ++k) beta[k] = 0.0;
  beta[taker] = 1.0;
  removed[dropped] = 1;
  if (dropped == ref) {
    ref = taker;
    rebase(nc, np, ref, E);
  }
  return true;
}

// The largest relative change |dt_i / t_i| of the denominators t_i (in w)
// that the step -lambda d of the phases phase_of makes.
double denominator_change(int nc, int m, const int* phase_of, double lambda, const double* d, const double* E,
                          const double* t) {
  const size_t n = at(nc);
  double worst = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double dt = 0.0;
    for (int a = 0; a < m; ++a) dt -= (E[i + at(phase_of[a]) * n] - 1.0) * lambda * d[a];
    if (dt != 0.0) worst = std::max(worst, std::fabs(dt) / std::fabs(t[i]));
  }
  return worst;
}

// One Newton run on the Rachford-Rice equations of the present
// non-reference phases. Returns 0, or FLASH_MASS_BALANCE_NEWTON with the
// denominators of its last iteration in w. PHASES > 0 fixes the phase count
// at compile time (the two-phase split: the loops over phases unroll and the
// single equation is solved in place); 0 takes it from phases.
template <int PHASES>
int rachford_rice_newton(int nc, int phases, int& ref, const double* z, double* beta, double* E, int32_t* removed,
                         double floor, double tol, double* w) {
  const size_t n = at(nc);
  const int np = PHASES > 0 ? PHASES : phases;
  const int m = np - 1;
  double J[(MAX_PHASES - 1) * (MAX_PHASES - 1)];
  double g[MAX_PHASES - 1];
  int piv[MAX_PHASES - 1];
  int phase_of[MAX_PHASES - 1];
  for (int it = 1;; ++it) {
    for (size_t i = 0; i < n; ++i) {
      double t = 1.0;
      for (int k = 0; k < np; ++k) t += (E[i + at(k) * n] - 1.0) * beta[k];
      w[i] = t;  // the denominators t_i for now
    }
    int j = 0;
    for (int k = 0; k < np; ++k)
      if (k != ref) phase_of[j++] = k;
    for (int a = 0; a < m; ++a) {
      g[a] = 0.0;
      for (int b = 0; b < m; ++b) J[a + b * m] = 0.0;  // row a is written in this pass only
      const int k = phase_of[a];
      if (removed[k]) {
        J[a + a * m] = 1.0;
        continue;
      }
      for (size_t i = 0; i < n; ++i) {
        const double t = w[i];
        if (std::fabs(t) < 1.01e-30) continue;
        const double v = (E[i + at(k) * n] - 1.0) * z[i] / t;
        g[a] += v;
        for (int b = 0; b < m; ++b) {
          const int l = phase_of[b];
          if (removed[l]) continue;
          J[a + b * m] -= (E[i + at(l) * n] - 1.0) * v / t;
        }
      }
    }
    for (int a = 0; a < m; ++a) {
      double s = 0.0;
      for (int b = 0; b < m; ++b) s += std::fabs(J[a + b * m]);
      if (s < 1e-30) {
        for (int b = 0; b < m; ++b) J[a + b * m] = 0.0;
        J[a + a * m] = 1.0;
        g[a] = 0.0;
      }
    }
    if (!solve_small(m, J, g, piv)) {
      for (size_t i = 0; i < n; ++i) w[i] = 1.0 / std::max(w[i], 1e-30);
      return FLASH_MASS_BALANCE_NEWTON;
    }
    const double* d = g;
    double lambda = 1.0, sigma = 0.0;
    for (int a = 0; a < m; ++a) {
      sigma += d[a];
      if (d[a] > 0.0) {
        const double bk = beta[phase_of[a]];
        const double b = bk > floor ? bk - floor : 0.5 * bk;
        lambda = std::min(lambda, std::fabs(b / d[a]));
      }
    }
    if (sigma < 0.0) {
      const double br = beta[ref];
      const double b = br > floor ? br - floor : 0.5 * br;
      lambda = std::min(lambda, std::fabs(b / sigma));
    }
    double ss = 0.0, others = 0.0;
    for (int a = 0; a < m; ++a) {
      beta[phase_of[a]] -= lambda * d[a];
      ss += lambda * d[a] * lambda * d[a];
      others += beta[phase_of[a]];
    }
    beta[ref] = 1.0 - others;

    bool done = false;
    if (lambda < 1e-4) {
      // The step is blocked by a vanishing phase: drop the smallest present one.
      int q = -1;
      for (int k = 0; k < np; ++k)
        if (!removed[k] && (q < 0 || beta[k] < beta[q])) q = k;
      beta[q] = 0.0;
      removed[q] = 1;
      if (q == ref) {
        ref = largest_phase(np, beta, removed);
        rebase(nc, np, ref, E);
      }
      double sum = 0.0;
      for (int k = 0; k < np; ++k) sum += beta[k];
      for (int k = 0; k < np; ++k) beta[k] /= sum;
      done = present_count(np, removed) == 1;
    } else if (lambda > 1e-4 && ss / np < tol * tol &&
               denominator_change(nc, m, phase_of, lambda, d, E, w) < 1e-4) {
      // Beside a pole (a denominator near 0, a nearly pure phase) the steps
      // are small only because they stay short of the pole: a converged
      // step also leaves every denominator practically unchanged.
      done = true;
    }
    if (done && it < MB_MAXIT) return 0;
    if (done || it >= MB_MAXIT) {
      for (size_t i = 0; i < n; ++i) w[i] = 1.0 / std::max(w[i], 1e-30);
      return FLASH_MASS_BALANCE_NEWTON;
    }
  }
}

// Mode 0: reference-phase Newton with the two-phase test and re-admission.
int mass_balance_reference_newton(int nc, int np, const double* z, double* beta, const double* lnk, double floor,
                                  double tol, int32_t* removed, double* E, double* w) {
  const size_t n = at(nc);
  int ref = largest_phase(np, beta, nullptr);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < np; ++k)
      E[i + at(k) * n] = k == ref ? 1.0 : std::exp(clamp70(lnk[i + at(k) * n] - lnk[i + at(ref) * n]));
  if (np == 1) {
    beta[0] = 1.0;
    newton_denominators(nc, np, beta, E, w);
    return 0;
  }
  int pass = 1;
  for (;;) {
    if (!mass_balance_phase_test(nc, np, ref, z, beta, E, removed)) {
      const int code = np == 2 ? rachford_rice_newton<2>(nc, np, ref, z, beta, E, removed, floor, tol, w)
                               : rachford_rice_newton<0>(nc, np, ref, z, beta, E, removed, floor, tol, w);
      if (code != 0) return code;
    }
    newton_denominators(nc, np, beta, E, w);
    if (present_count(np, removed) == np) return 0;
    int readmit = -1;
    for (int k = 0; k < np && readmit < 0; ++k) {
      if (!removed[k]) continue;
      double R = 0.0;
      for (size_t i = 0; i < n; ++i) R += z[i] * (E[i + at(k) * n] - 1.0) * w[i];
      if (R > 1e-16) readmit = k;
    }
    if (readmit < 0) return 0;
    removed[readmit] = 0;
    if (++pass > np) return FLASH_MASS_BALANCE_FAILED;
  }
}

// The Newton direction d = H^-1 g of the Q-function minimiser, in g (H is
// overwritten). H is a sum of nc outer products, one per component, so with
// more present phases than components it is singular by construction: Q is
// linear along the amounts that leave every component's denominator
// unchanged, and only the 1e-10 added to every entry holds H regular. The
// entries of H grow as 1/z of a trace component, and their rounding then
// swamps that lift: the factorisation fails, or its last pivot comes out
// with either sign and d points uphill along that line, so that the phase
// that should grow is the one stepped to zero. In that case, and whenever
// the plain direction fails or does not descend, the diagonal is raised by
// a small fraction of its largest entry (more while that does not suffice):
// d is then a descent direction, long along the line on which Q falls, and
// the bound on the amounts removes the phase that Q wants removed; along a
// line on which Q is flat (two identical phases) it does not move. False
// when no direction is found.
bool q_newton_direction(int np, bool structurally_singular, double* H, double* g, int* piv) {
  double H0[MAX_PHASES * MAX_PHASES], g0[MAX_PHASES];
  const int m = np * np;
  for (int e = 0; e < m; ++e) H0[e] = H[e];
  for (int k = 0; k < np; ++k) g0[k] = g[k];
  auto descends = [&] {
    double gd = 0.0, gg = 0.0;
    for (int k = 0; k < np; ++k) {
      gd += g0[k] * g[k];
      gg += g0[k] * g0[k];
    }
    return gd > 0.0 || gg == 0.0;
  };
  // Solves with the diagonal of H raised by shift times its largest entry.
  auto solve_raised = [&](double shift) {
    double diagonal = 0.0;
    for (int k = 0; k < np; ++k) diagonal = std::max(diagonal, std::fabs(H0[k + k * np]));
    for (int e = 0; e < m; ++e) H[e] = H0[e];
    for (int k = 0; k < np; ++k) {
      H[k + k * np] += shift * diagonal;
      g[k] = g0[k];
    }
    return solve_small(np, H, g, piv);
  };
  if (!structurally_singular && solve_raised(0.0) && descends()) return true;
  for (const double shift : {1e-10, 1e-8, 1e-6})
    if (solve_raised(shift) && descends()) return true;
  // No raised diagonal gave a descent direction: the plain solution, when there is one.
  return solve_raised(0.0);
}

// The Q-function minimiser of mode 1 with bounds beta >= 0. active: np minus
// the phases it removed on success, 0 on failure, -1 for a singular matrix;
// candidate: the removed phase with the most negative gradient (unchanged
// when none is below -1e-10).
void q_function_minimiser(int nc, int np, const double* z, double* beta, const double* E, double tol, double gdc,
                          int32_t* removed, int& candidate, int& active, double* W) {
  const size_t n = at(nc);
  double H[MAX_PHASES * MAX_PHASES], g[MAX_PHASES];
  int piv[MAX_PHASES];
  active = np;
  double m = -1e-10;
  double Q0 = q_function_value(nc, np, z, beta, E);
  for (int it = 1;; ++it) {
    for (size_t i = 0; i < n; ++i) {
      double t = 0.0;
      for (int k = 0; k < np; ++k) t += beta[k] * E[i + at(k) * n];
      for (int k = 0; k < np; ++k) W[i + at(k) * n] = E[i + at(k) * n] / t;
    }
    for (int k = 0; k < np; ++k) {
      double s = 0.0;
      for (size_t i = 0; i < n; ++i) s += z[i] * W[i + at(k) * n];
      g[k] = 1.0 - s;
      for (int l = 0; l < np; ++l) {
        double h = 0.0;
        for (size_t i = 0; i < n; ++i) h += z[i] * W[i + at(k) * n] * W[i + at(l) * n];
        H[k + l * np] = h + 1e-10;
      }
    }
    for (int k = 0; k < np; ++k) {
      if (!removed[k]) continue;
      if (g[k] < m) {
        candidate = k;
        m = g[k];
      }
      g[k] = 0.0;
      for (int l = 0; l < np; ++l) H[k + l * np] = H[l + k * np] = 0.0;
      H[k + k * np] = 1.0;
    }
    if (!q_newton_direction(np, present_count(np, removed) > nc, H, g, piv)) {
      active = it == MB_MAXIT ? 0 : -1;
      return;
    }
    const double* d = g;
    double ss = 0.0;
    for (int k = 0; k < np; ++k) ss += d[k] * d[k];
    double h = 1.0;
    int limiting = -1;
    for (int k = 0; k < np; ++k)
      if (d[k] > 0.0 && beta[k] - h * d[k] < 0.0) {
        h = beta[k] / d[k];
        limiting = k;
      }
    for (int k = 0; k < np; ++k) beta[k] -= h * d[k];
    double Q1 = q_function_value(nc, np, z, beta, E);
    if (!(Q1 <= Q0 + gdc)) {
      int halvings = 0;
      while (halvings < 11) {
        ++halvings;
        h *= 0.5;
        for (int k = 0; k < np; ++k) beta[k] += h * d[k];
        Q1 = q_function_value(nc, np, z, beta, E);
        if (Q1 < Q0 + gdc) break;
      }
      if (halvings == 11) {
        if (limiting < 0) {
          active = 0;
          return;
        }
        beta[limiting] = 0.0;
        removed[limiting] = 1;
        --active;
      }
    } else if (limiting >= 0) {
      beta[limiting] = 0.0;
      removed[limiting] = 1;
      --active;
    }
    if (ss / np < tol * tol) {
      if (it == MB_MAXIT) active = 0;
      return;
    }
    if (it + 1 > MB_MAXIT) {
      active = 0;
      return;
    }
    Q0 = Q1;
  }
}

}  // namespace

void report_q_function_failure() {
  if (frame::diagnosis_flag < 1) return;
  const std::string text = "Multi-phase mass balance calculation is wrong, please report the case to " +
                           std::string(frame::SUPPORT_CONTACT) + " (" + std::string(frame::SUPPORT_EMAIL) + ").";
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
  frame::write_line(frame::UNIT_DIAGNOSIS, frame::fixed_width(text, 120));
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
}

namespace {

// Mode 1: the Q-function minimiser, re-run with the best removed candidate
// re-admitted at most np times.
int mass_balance_q_function(int nc, int np, const double* z, double* beta, const double* lnk, double tol, double gdc,
                            int32_t* removed, double* E, double* w, double* W) {
  const size_t n = at(nc);
  for (size_t e = 0; e < n * at(np); ++e) E[e] = std::exp(clamp70(lnk[e]));
  int code = 0, pass = 1;
  for (;;) {
    int candidate = -1, active = 0;
    q_function_minimiser(nc, np, z, beta, E, tol, gdc, removed, candidate, active, W);
    if (active >= np) break;
    if (active <= 0) {
      code = FLASH_MASS_BALANCE_QFUNCTION;
      break;
    }
    if (candidate < 0) break;
    ++pass;
    removed[candidate] = 0;
    if (pass > np) break;
  }
  for (size_t i = 0; i < n; ++i) {
    double t = 0.0;
    for (int k = 0; k < np; ++k) t += beta[k] * E[i + at(k) * n];
    w[i] = 1.0 / std::max(t, 1e-30);
  }
  if (pass > np) code = FLASH_MASS_BALANCE_FAILED;
  return code;
}

}  // namespace

double q_function_value(int nc, int np, const double* z, const double* beta, const double* e) {
  const size_t n = at(nc);
  double Q = 0.0;
  for (int k = 0; k < np; ++k) Q += beta[k];
  for (size_t i = 0; i < n; ++i) {
    double t = 0.0;
    for (int k = 0; k < np; ++k) t += beta[k] * e[i + at(k) * n];
    Q -= z[i] * std::log(t);
  }
  return Q;
}

int multiphase_mass_balance(FlashContext& ctx, int nc, int np, const double* z, double* beta, double* x,
                            const double* lnk, double* s, double floor, double tol) {
  if (np < 1 || np > MAX_PHASES || nc < 1) return FLASH_MASS_BALANCE_FAILED;
  FlashWorkStorage& wk = ctx.work;
  double* E = wk.mb_e.data();
  double* w = wk.mb_w.data();
  int32_t removed[MAX_PHASES] = {};
  double start[MAX_PHASES];
  for (int k = 0; k < np; ++k) start[k] = beta[k];
  int code = ctx.mass_balance_mode == 0
                 ? mass_balance_reference_newton(nc, np, z, beta, lnk, floor, tol, removed, E, w)
                 : mass_balance_q_function(nc, np, z, beta, lnk, tol, ctx.options.gibbs_dec_crite, removed, E, w,
                                           wk.mb_wk.data());
  // Where Newton's method on the Rachford-Rice equations does not converge,
  // the convex Q-function is minimised from the same start. A phase that
  // holds nearly all of a component puts the solution next to that
  // component's pole of the equations: the brine left with 25 % NaCl beside
  // the water vapour of eCPA water + NaCl at 473.15 K and 2.26 bar (the
  // salt's K against the vapour e^-70 after the bound) failed so in the
  // first substitution step of options -2, -1, 0 and 5.
  if (code == FLASH_MASS_BALANCE_NEWTON && ctx.mass_balance_mode == 0) {
    for (int k = 0; k < np; ++k) {
      beta[k] = start[k];
      removed[k] = 0;
    }
    code = mass_balance_q_function(nc, np, z, beta, lnk, tol, ctx.options.gibbs_dec_crite, removed, E, w,
                                   wk.mb_wk.data());
  }
  // Compositions from the last amounts, on every exit.
  const size_t n = at(nc);
  for (int k = 0; k < np; ++k) {
    double* xk = x + at(k) * n;
    const double* Ek = E + at(k) * n;
    if (std::fabs(beta[k] - 1.0) < 1e-30) {
      for (size_t i = 0; i < n; ++i) xk[i] = z[i];
    } else {
      for (size_t i = 0; i < n; ++i)
        xk[i] = std::fabs(w[i]) >= 9e29 ? std::min(1.0, 1e12 * z[i] * Ek[i]) : z[i] * Ek[i] * w[i];
    }
    double sk = 0.0;
    for (size_t i = 0; i < n; ++i) sk += xk[i];
    s[k] = sk;
    beta[k] *= sk;
    for (size_t i = 0; i < n; ++i) xk[i] /= sk;
  }
  return code;
}

int relative_mass_balance(FlashContext& ctx, int nc, int np, const double* z, double* beta, double* x,
                          const double* lnk, double* s, double relative) {
  const int32_t mode = ctx.mass_balance_mode;
  ctx.mass_balance_mode = np == 2 ? 0 : 1;
  int code = FLASH_MASS_BALANCE_FAILED;
  for (int run = 0; run < 2; ++run) {
    double smallest = INFINITY;
    for (int k = 0; k < np; ++k) smallest = std::min(smallest, beta[k]);
    if (!(smallest > 0.0) || !std::isfinite(smallest)) break;
    // The start of a second run: where the first stopped, its amounts
    // scaled back to fractions of the feed.
    if (run == 1) {
      double sum = 0.0;
      for (int k = 0; k < np; ++k) sum += beta[k];
      for (int k = 0; k < np; ++k) beta[k] /= sum;
      smallest /= sum;
    }
    code = multiphase_mass_balance(ctx, nc, np, z, beta, x, lnk, s, 1e-3 * smallest, relative * smallest);
    // Newton's method stopped unconverged, or so did the Q-function that
    // takes over from it: the second run starts where the first stopped.
    if (code != FLASH_MASS_BALANCE_NEWTON && code != FLASH_MASS_BALANCE_QFUNCTION) break;
  }
  ctx.mass_balance_mode = mode;
  return code;
}

}  // namespace valdrin::flash
