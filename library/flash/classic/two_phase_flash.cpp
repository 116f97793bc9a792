// The self-contained two-phase flash: Rachford-Rice substitution from
// estimated K-values, a tangent-plane test of the feed, dominant-eigenvalue
// acceleration and a trust-region Gibbs-energy finish.
#include <algorithm>
#include <cmath>

#include "classic_flash.hpp"
#include "flash/flash_context.hpp"
#include "frame/frame_state.hpp"
#include "numerics/array_view.hpp"
#include "numerics/dense_factor.hpp"
#include "numerics/vector_ops.hpp"

namespace valdrin::flash::classic {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Single-precision constants of the method, widened.
constexpr double SP_01 = 0.10000000149011612;
constexpr double SP_02 = 0.20000000298023224;
constexpr double SP_09 = 0.8999999761581421;
constexpr double SP_08 = 0.800000011920929;
constexpr double SP_12 = 1.2000000476837158;
constexpr double SP_1EM8 = 1.0000000149011611e-8;

// Largest number of rejected trial steps within one second-order iteration
// of the stability test; each rejection divides the radius by 3, so after
// this many the step is far below rounding of the variables.
constexpr int STABILITY_MAX_REJECTIONS = 60;


// Evaluates amounts n; false when no root was found.
bool eval(ClassicFlashState& st, int nc, int level, double T, double P, double& Z, const double* n, double* lnphi,
          double* d) {
  // A failed evaluation also leaves st.evaluation_failed set, since classic_phase_lnphi raises it
  // whenever it returns no root. The array d is filled only from level 2 upward, so level 1
  // callers may pass nullptr.
  return classic_phase_lnphi(st, nc, level, 0, T, P, Z, n, lnphi, d) != 0;
}

// Predicted change of the quadratic model, sum_i (0.5 (H w)_i - rhs_i) w_i.
double predicted_change(int nc, const double* H, const double* rhs, const double* w) {
  // H here is the matrix without the lambda shift, so the value is also right for a step that was
  // clipped after the solve. With H = 2, rhs = 4, w = 2 it gives (0.5 * 4 - 4) * 2 = -4.
  double pred = 0.0;
  for (int i = 0; i < nc; ++i) {
    double hw = 0.0;
    for (int j = 0; j < nc; ++j) hw += H[ix(i, j)] * w[j];
    pred += (0.5 * hw - rhs[i]) * w[i];
  }
  return pred;
}

// Trust radius after an accepted step of length len with ratio r of the
// actual to the predicted change.
double updated_radius(double r, double lambda, double len, double delta) {
  // With lambda = 0 the radius did not limit the step, so a good ratio leaves delta as it was;
  // with lambda > 0 it did, and the radius doubles from the step length. A NaN ratio fails both
  // tests and falls through to len.
  if (r < 0.25) return 0.5 * len;
  if (r > 0.75) return lambda > 0.0 ? 2.0 * len : delta;
  return len;
}

// Measures of the last substitution step. The driver keeps one and copies it before an
// extrapolation, so that a rejected extrapolation can be undone.
struct SsResult {
  double sq_change = 0, max_change = 0, tm_x = 0, tm_y = 0, dG = 0;
};

// Dimensionless Gibbs energy of the split l, v (amounts) per mole of feed;
// false when a phase could not be evaluated.
bool split_gibbs(ClassicFlashState& st, int nc, double T, double P, const double* l, const double* v, const double* z,
                 int level, double& G, double& zl, double& zv) {
  TwoPhaseFlashWork& tw = st.two_phase;
  // Level 3 fills dx and dy as well; level 1 replaces only lnphi_x and lnphi_y, so the derivatives
  // from the base point survive the trial evaluations.
  if (!eval(st, nc, level, T, P, zl, l, tw.lnphi_x, tw.dx) || !eval(st, nc, level, T, P, zv, v, tw.lnphi_y, tw.dy))
    return false;
  double L = 0.0, V = 0.0;
  for (int i = 0; i < nc; ++i) {
    L += l[i];
    V += v[i];
  }
  G = 0.0;
  for (int i = 0; i < nc; ++i) {
    // Components absent from the feed are skipped, and a zero amount contributes nothing, which is
    // the limit of n ln n and keeps log away from zero.
    if (!(z[i] > 0.0)) continue;
    if (l[i] > 0.0) G += l[i] * (std::log(l[i] / L) + tw.lnphi_x[i]);
    if (v[i] > 0.0) G += v[i] * (std::log(v[i] / V) + tw.lnphi_y[i]);
  }
  return std::isfinite(G);
}

}  // namespace

void normalise_by_sum(int n, double* v, double& sum) {
  sum = 0.0;
  for (int i = 0; i < n; ++i) sum += v[i];
  // A zero sum leaves v unchanged instead of dividing by it; the caller sees the case in sum. For
  // v = (2, 6), sum becomes 8 and v becomes (0.25, 0.75).
  if (sum != 0.0)
    for (int i = 0; i < n; ++i) v[i] /= sum;
}

void critical_constants(int i, double& tc, double& pc, double& omega) {
  // The index counts from zero and must lie inside the frame's component tables.
  tc = frame::critical_temperatures[at(i)];
  pc = frame::critical_pressures[at(i)];
  omega = frame::acentric_factors[at(i)];
}

// Mode 2 reuses the factor already held in A and overwrites b with the solution, so A must stay
// untouched after the factoring call. Other modes factor A in place, and a nonzero return means
// the factor cannot be used.
int symmetric_factor_or_solve_ld(int ld, int n, double* A, double* b, int mode) {
  if (mode == 2) {
    numerics::symmetric_factored_solve(n, numerics::col_major(static_cast<const double*>(A), ld),
                                       numerics::Vec(b));
    return 0;
  }
  return numerics::symmetric_factor_solve(n, numerics::col_major(A, ld), numerics::Vec(b), 1);
}

// Finds the vapour fraction by Newton's method on sum z (K - 1) / (1 + beta (K - 1)) = 0, guarded
// by bisection towards the bounds. The incoming beta is the starting guess and must be set. On
// ierr = -1, x and y are not written.
void rachford_rice_two_phase(int nc, double* x, double* y, const double* z, const double* lnk, double& beta,
                             int& ierr) {
  ierr = 0;
  double K[CMAX], km1[CMAX];
  double sk = 0.0, sik = 0.0;
  for (int i = 0; i < nc; ++i) {
    K[i] = std::exp(lnk[i]);
    km1[i] = K[i] - 1.0;
    sk += z[i] * K[i];
    sik += z[i] / K[i];
  }
  // The function equals sk - 1 at beta = 0 and 1 - sik at beta = 1, and it falls in between, so a
  // root lies inside only when both sums exceed one. For z = (0.5, 0.5) and K = (2, 0.5) both are
  // 1.25 and the root is 0.5.
  if (sk > 1.0 && sik > 1.0) {
    bool done = false;
    for (int it = 0; it < 100; ++it) {
      double g = 0.0, h = 0.0;
      for (int i = 0; i < nc; ++i) {
        const double t = km1[i] / (1.0 + beta * km1[i]);
        g += z[i] * t;
        h += z[i] * t * t;
      }
      // The derivative of g is -h, hence the plus sign in the Newton step.
      double b = beta + g / h;
      if (!std::isfinite(b)) {
        ierr = -1;
        return;
      }
      // A step past a bound goes halfway to that bound instead, so the iterate stays inside (0,
      // 1): from 0.4 an overshoot below zero gives 0.2, one above one gives 0.7.
      if (b <= 0.0) b = beta / 2.0;
      if (b >= 1.0) b = (1.0 + beta) / 2.0;
      if (std::fabs(b - beta) < 1e-8) {
        done = true;
        break;
      }
      beta = b;
    }
    if (!done) {
      ierr = -1;
      return;
    }
  } else {
    // One phase only: above the dew point side sk > 1 selects all vapour, otherwise all liquid.
    // The absent phase then gets a composition that need not sum to one.
    beta = sk > 1.0 ? 1.0 : 0.0;
  }
  for (int i = 0; i < nc; ++i) {
    x[i] = z[i] / (1.0 + beta * km1[i]);
    y[i] = K[i] * x[i];
  }
}

// One substitution step: split the feed with ln_k, evaluate both phases, and derive the next ln K
// from their fugacity coefficients. ln_k itself is left alone, so the caller decides whether to
// adopt ln_k_next. When ierr is set, the change measures and tangent-plane values keep their old
// contents.
void two_phase_ss_step(ClassicFlashState& st, int nc, double T, double P, double* x, double* y, const double* z,
                       const double* ln_k, double* ln_k_next, double& beta, double* ln_k_change, double& sq_change,
                       double& max_change, const double* d, double& tm_x, double& tm_y, double& dG,
                       double& z_liquid, double& z_vapour, int& ierr) {
  TwoPhaseFlashWork& tw = st.two_phase;
  rachford_rice_two_phase(nc, x, y, z, ln_k, beta, ierr);
  if (ierr) return;
  if (!eval(st, nc, 1, T, P, z_liquid, x, tw.lnphi_x, nullptr) || !eval(st, nc, 1, T, P, z_vapour, y, tw.lnphi_y, nullptr)) {
    ierr = CLASSIC_EVALUATION_FAILED;
    return;
  }
  max_change = 0.0;
  sq_change = 0.0;
  for (int i = 0; i < nc; ++i) {
    ln_k_next[i] = tw.lnphi_x[i] - tw.lnphi_y[i];
    ln_k_change[i] = ln_k_next[i] - ln_k[i];
    max_change = std::max(max_change, std::fabs(ln_k_change[i]));
    sq_change += z[i] * ln_k_change[i] * ln_k_change[i];
  }
  // Tangent-plane distances of the two phases from the feed, whose ln z + ln phi is d. A negative
  // value shows that a phase of that composition would lower the Gibbs energy.
  tm_x = tm_y = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    if (x[i] > 0.0) tm_x += x[i] * (std::log(x[i]) + tw.lnphi_x[i] - d[i]);
    if (y[i] > 0.0) tm_y += y[i] * (std::log(y[i]) + tw.lnphi_y[i] - d[i]);
  }
  // Gibbs energy of the split relative to the undivided feed. With beta = 0.25, tm_x = 0.01 and
  // tm_y = -0.08 it is 0.0075 - 0.02 = -0.0125, so the split wins although one distance is
  // positive.
  dG = (1.0 - beta) * tm_x + beta * tm_y;
}

// Solves (H + lambda I) p = b, with lambda = 0 if that step fits inside the radius and otherwise
// with the lambda that brings the length of p to the radius. lambda is also the starting guess, so
// a retry with a smaller radius can continue from the last value. H is kept; A is scratch space.
// ierr = -1 means no acceptable step was found.
void trust_region_step_ld(int n, int ld, const double* H, double* A, const double* b, double radius, double tol,
                          double& lambda, double* p, double* w1, double& step_length, int& ierr) {
  ierr = 0;
  bool lower_known = false, upper_known = false;
  double lower = 0.0, upper = 0.0;
  const double r2 = radius * radius;
  for (int pass = 0; pass < 100; ++pass) {
    // The factoring overwrites A, so each pass rebuilds it from H with the current shift.
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) A[at(i) + at(j) * at(ld)] = H[at(i) + at(j) * at(ld)];
      A[at(j) + at(j) * at(ld)] += lambda;
    }
    for (int i = 0; i < n; ++i) p[i] = b[i];
    const int info = symmetric_factor_or_solve_ld(ld, n, A, p, 1);
    if (info == 0) symmetric_factor_or_solve_ld(ld, n, A, p, 2);
    bool pd = info == 0;
    for (int i = 0; pd && i < n; ++i) pd = A[at(i) + at(i) * at(ld)] > 0.0;
    double pp = 0.0, pq = 0.0;
    if (info == 0) {
      // The second solve gives w1 = (H + lambda I)^-1 p; pq = p . w1 is then minus half the
      // derivative of |p|^2 with respect to lambda, which the update below needs.
      for (int i = 0; i < n; ++i) w1[i] = p[i];
      symmetric_factor_or_solve_ld(ld, n, A, w1, 2);
      for (int i = 0; i < n; ++i) {
        pp += p[i] * p[i];
        pq += p[i] * w1[i];
      }
    }
    step_length = std::sqrt(pp);
    // A shifted matrix that is not positive definite would not give a descent step, so lambda is
    // raised: first from an estimate, then halfway to a known upper bound, or threefold if there
    // is none.
    if (!pd) {
      lower_known = true;
      lower = lambda;
      if (lambda == 0.0) {
        // Without a usable solve (a zero pivot) start from a multiple of the
        // matrix scale instead of the quotient of the two solves.
        double scale = 0.0;
        for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(H[at(i) + at(i) * at(ld)]));
        // pp / pq estimates the offending eigenvalue, and the factor 1.2 carries the shift past
        // it. For H = -2 and b = 1: p = -0.5, w1 = 0.25, so the estimate is 1.2 * 0.25 / 0.125 =
        // 2.4 and the shifted matrix is 0.4.
        const double est = (info == 0 && pq != 0.0) ? std::fabs(SP_12 * pp / pq) : 0.0;
        lambda = (std::isfinite(est) && est > 0.0) ? est : 1e-8 * (1.0 + scale);
      } else if (upper_known) {
        lambda = 0.5 * (lambda + upper);
      } else {
        lambda = 3.0 * lambda;
      }
      continue;
    }
    // A zero b gives pp = pq = 0 and ends here with ierr = -1, so callers must test for a
    // vanishing gradient before asking for a step.
    if (!std::isfinite(pp) || !std::isfinite(pq) || pq == 0.0) break;
    // The step shortens as lambda grows: a step inside the radius makes this lambda an upper
    // bound, a longer one a lower bound.
    if (r2 > pp) {
      upper_known = true;
      upper = lambda;
    } else {
      lower_known = true;
      lower = lambda;
    }
    // With tol = 0.1 a squared length from 0.8 to 1.2 times r2 is accepted, so the step may exceed
    // the radius by nearly ten percent.
    if ((lambda == 0.0 && r2 > pp) || std::fabs(pp / r2 - 1.0) / 2.0 <= tol) return;
    // Newton step on 1/|p| - 1/radius, which is nearly linear in lambda. For H = 1, b = 2, radius
    // = 1 and lambda = 0: p = 2, pp = pq = 4, so l2 = 1 and the next step has length 1 exactly.
    double l2 = lambda + (pp / pq) * (std::sqrt(pp) - radius) / radius;
    // A value outside the bracket is replaced by its midpoint, and a negative one by zero, where
    // the next pass tests the unshifted step.
    if (lower_known && upper_known && (l2 < lower || l2 > upper)) l2 = 0.5 * (lower + upper);
    lambda = l2 > 0.0 ? l2 : 0.0;
  }
  ierr = -1;
}

// Minimises the Gibbs energy over the vapour amounts, with l + v = z held for each component
// present. l and v are amounts per mole of feed and must sum to one together. ierr stays 0 only if
// the fugacities of the two phases agree; otherwise l and v hold the last point tried.
void two_phase_second_order(ClassicFlashState& st, int nc, double T, double P, double* l, double* v, const double* z,
                            double& z_liquid, double& z_vapour, int& ierr) {
  TwoPhaseFlashWork& tw = st.two_phase;
  ierr = 0;
  double V = 0.0;
  for (int i = 0; i < nc; ++i) V += v[i];
  // An empty phase has no composition: there is no split to minimise.
  if (!(V > 0.0 && V < 1.0)) {
    ierr = -1;
    return;
  }
  // The first radius scales with the phase amounts so that a small phase is not wiped out at once:
  // V = 0.4 gives 0.4, V = 0.8 gives 0.1.
  double delta = V <= 0.5 ? V : 0.5 * std::min(V, 1.0 - V);
  double s[CMAX], rhs[CMAX], w[CMAX], w1[CMAX], lold[CMAX], vold[CMAX];
  double* H = tw.H;
  for (int outer = 0; outer < 20; ++outer) {
    double G = 0.0;
    // Level 3 is needed here because the Hessian below is built from dx and dy.
    if (!split_gibbs(st, nc, T, P, l, v, z, 3, G, z_liquid, z_vapour)) {
      ierr = CLASSIC_EVALUATION_FAILED;
      return;
    }
    double L = 0.0;
    V = 0.0;
    for (int i = 0; i < nc; ++i) {
      L += l[i];
      V += v[i];
    }
    if (!(V > 0.0 && L > 0.0)) {
      ierr = -1;
      return;
    }
    double gmax = 0.0;
    for (int i = 0; i < nc; ++i) {
      if (z[i] > 0.0) {
        const double x = l[i] / L, y = v[i] / V;
        // s_i^2 is V L times the ideal part 1/l_i + 1/v_i of the Hessian, so working in w_i = s_i
        // dv_i turns that part into a unit diagonal. For V = L = 0.5 and x = y = z = 0.5 both
        // sides are 2.
        s[i] = std::sqrt(z[i] / (x * y));
        const double g = (std::log(y) + tw.lnphi_y[i]) - (std::log(x) + tw.lnphi_x[i]);
        rhs[i] = -V * L * g / s[i];
        gmax = std::max(gmax, std::fabs(g));
      } else {
        // An absent component gets a unit diagonal and a zero right-hand side, so its step is zero
        // and the matrix stays regular.
        s[i] = 1.0;
        rhs[i] = 0.0;
      }
    }
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nc; ++i) {
        double h = 0.0;
        if (z[i] > 0.0 && z[j] > 0.0)
          h = (L * tw.dy[ix(i, j)] + V * tw.dx[ix(i, j)] - 1.0) / (s[i] * s[j]) + (i == j ? 1.0 : 0.0);
        else if (i == j)
          h = 1.0;
        H[ix(i, j)] = h;
      }
    if (!std::isfinite(gmax)) {
      ierr = -1;
      return;
    }
    // The only successful exit: g is the difference in log fugacity between the phases, and its
    // largest magnitude is below 1e-7.
    if (gmax < 1e-7) return;
    // Each trial starts from this base point, not from the trial rejected before it.
    for (int i = 0; i < nc; ++i) {
      lold[i] = l[i];
      vold[i] = v[i];
    }
    double lambda = 0.0, len = 0.0;
    int e = 0;
    trust_region_step_ld(nc, CMAX, H, tw.A, rhs, delta, SP_01, lambda, w, w1, len, e);
    // A step this short while the fugacities still differ cannot make progress.
    if (e < 0 || len < 1e-6) {
      ierr = -1;
      return;
    }
    bool accepted = false;
    for (int trial = 0; trial < 101 && !accepted; ++trial) {
      for (int i = 0; i < nc; ++i) {
        if (!(z[i] > 0.0)) continue;
        double dv = w[i] / s[i];
        // The smaller of the two amounts is updated directly and the larger taken as z minus it,
        // which avoids losing digits of a trace amount. The update may at most halve it: vold =
        // 0.1, lold = 0.9, dv = -0.08 gives v = 0.05, l = 0.95 and dv = -0.05.
        if (vold[i] + dv < lold[i] - dv) {
          double vn = vold[i] + dv;
          if (vn <= 0.5 * vold[i]) {
            vn = 0.5 * vold[i];
            dv = -0.5 * vold[i];
          }
          v[i] = vn;
          l[i] = z[i] - vn;
        } else {
          double ln = lold[i] - dv;
          if (ln <= 0.5 * lold[i]) {
            ln = 0.5 * lold[i];
            dv = 0.5 * lold[i];
          }
          l[i] = ln;
          v[i] = z[i] - ln;
        }
        // Stores the step actually taken, so that the predicted change is computed for the clipped
        // step.
        w[i] = dv * s[i];
      }
      double Gn = 0.0, zl = 0.0, zv = 0.0;
      if (!split_gibbs(st, nc, T, P, l, v, z, 1, Gn, zl, zv)) {
        ierr = CLASSIC_EVALUATION_FAILED;
        return;
      }
      z_liquid = zl;
      z_vapour = zv;
      // The margin of 1e-10 keeps rounding near the minimum from rejecting a good step.
      if (Gn <= G + 1e-10) {
        // H and rhs carry a factor V L, which is divided out to compare the prediction with the
        // change in G. V and L are still those of the base point.
        const double r = (Gn - G) / (predicted_change(nc, H, rhs, w) / (V * L));
        delta = updated_radius(r, lambda, len, delta);
        accepted = true;
      } else {
        // The same H and rhs serve the retry with a fifth of the last step length: 0.1 becomes
        // 0.02.
        delta = SP_02 * len;
        trust_region_step_ld(nc, CMAX, H, tw.A, rhs, delta, SP_01, lambda, w, w1, len, e);
        if (e < 0 || len < 1e-6) {
          ierr = -1;
          return;
        }
      }
    }
    if (!accepted) {
      ierr = -1;
      return;
    }
  }
  ierr = -1;
}

// One substitution step for the trial amounts W, which are not normalised: the next ln W is d - ln
// phi(W). Since change + 1 = d - ln phi - ln W + 1, the returned tm is 1 + sum W (ln W + ln phi -
// d - 1), taken at W and not at the next point.
bool stability_ss_step(ClassicFlashState& st, int nc, double T, double P, const double* z, const double* d,
                       const double* lnW, double* W, double* lnW_next, double* change, double& S, double& max_change,
                       double& tm) {
  for (int i = 0; i < nc; ++i) W[i] = z[i] != 0.0 ? std::exp(lnW[i]) : 0.0;
  double Z = 0.0, lnphi[CMAX];
  if (!eval(st, nc, 1, T, P, Z, W, lnphi, nullptr)) return false;
  S = max_change = 0.0;
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) {
    lnW_next[i] = z[i] != 0.0 ? d[i] - lnphi[i] : 0.0;
    change[i] = lnW_next[i] - lnW[i];
    max_change = std::max(max_change, std::fabs(change[i]));
    S += W[i] * change[i] * change[i];
    sum += W[i] * (change[i] + 1.0);
  }
  tm = 1.0 - sum;
  return std::isfinite(tm);
}

// Looks for a trial phase whose tangent-plane distance tm is negative. W holds the starting
// amounts, positive wherever z is nonzero, and returns the last trial. Substitution with
// extrapolation comes first, then a trust-region minimisation. status is 2 when the search ended
// at a stationary point or was judged to be running into the feed. With full_search = 0 a negative
// tm in the substitution stage ends the search at once with status 1.
void two_phase_stability_test(ClassicFlashState& st, int nc, int full_search, int& status, int& unstable, double T,
                              double P, double* W, const double* z, const double* d, double& tm, int& ierr) {
  TwoPhaseFlashWork& tw = st.two_phase;
  status = unstable = ierr = 0;
  double lnW[CMAX], lnWn[CMAX], c[CMAX], lnphi[CMAX], Sk[2] = {0.0, 0.0};
  double Z = 0.0;
  for (int i = 0; i < nc; ++i) lnW[i] = z[i] != 0.0 ? std::log(W[i]) : 0.0;
  auto ss = [&](double& S, double& maxc, double& tms) {
    return stability_ss_step(st, nc, T, P, z, d, lnW, W, lnWn, c, S, maxc, tms);
  };
  auto exp_w = [&] {
    for (int i = 0; i < nc; ++i) W[i] = z[i] != 0.0 ? std::exp(lnW[i]) : 0.0;
  };
  bool second_order = false;
  // A cycle is two substitution steps and one extrapolation. After four accepted extrapolations,
  // or the first rejected one, the second-order phase takes over.
  for (int cycle = 1; !second_order; ++cycle) {
    double tms = 0.0;
    for (int k = 0; k < 2; ++k) {
      double S = 0.0, maxc = 0.0;
      if (!ss(S, maxc, tms)) {
        ierr = CLASSIC_EVALUATION_FAILED;
        return;
      }
      if (full_search == 0 && tms < -1e-7) {
        status = unstable = 1;
        tm = tms;
        return;
      }
      if (maxc < 1e-7) {
        status = 2;
        unstable = tms < -1e-7 ? 1 : 0;
        tm = tms;
        return;
      }
      // Detects a trial collapsing onto the feed, where tm is zero. u is the distance between
      // sqrt(W) and sqrt(z), and q the value tm would have if it were quadratic around the feed.
      // Close by and with tm near q, the search is heading for that trivial solution and stops as
      // stable.
      double u = 0.0, q = 0.0;
      for (int i = 0; i < nc; ++i) {
        const double r = std::sqrt(W[i] * z[i]);
        u += W[i] + z[i] - 2.0 * r;
        q -= (W[i] - r) * c[i];
      }
      u = std::sqrt(std::fabs(u));
      if (u < SP_01 && tms / q > SP_08) {
        status = 2;
        unstable = 0;
        tm = tms;
        return;
      }
      Sk[k] = S;
      for (int i = 0; i < nc; ++i) lnW[i] = lnWn[i];
    }
    // Acceleration after the second step of the cycle.
    double lambda = std::sqrt(Sk[1] / Sk[0]);
    // lambda estimates the factor by which successive changes shrink; values outside [0, 1) and
    // NaN become 0.95. If S falls from 4e-4 to 1e-4, lambda is 0.5 and the last change is added
    // once more.
    if (!(lambda >= 0.0 && lambda < 1.0)) lambda = 0.95;
    double lnacc[CMAX], lnsave[CMAX];
    for (int i = 0; i < nc; ++i) {
      lnsave[i] = lnW[i];
      lnacc[i] = lnW[i] + lambda / (1.0 - lambda) * c[i];
      W[i] = z[i] != 0.0 ? std::exp(lnacc[i]) : 0.0;
    }
    if (!eval(st, nc, 1, T, P, Z, W, lnphi, nullptr)) {
      ierr = CLASSIC_EVALUATION_FAILED;
      return;
    }
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) {
      lnWn[i] = z[i] != 0.0 ? d[i] - lnphi[i] : 0.0;
      sum += W[i] * (lnWn[i] - lnacc[i] + 1.0);
    }
    const double tacc = 1.0 - sum;
    // An extrapolation that does not raise tm is kept and advanced by one substitution; otherwise
    // the point saved before it is restored.
    if (tacc <= tms + 1e-10) {
      for (int i = 0; i < nc; ++i) lnW[i] = lnWn[i];
      exp_w();
      if (cycle + 1 > 4) second_order = true;
    } else {
      for (int i = 0; i < nc; ++i) lnW[i] = lnsave[i];
      exp_w();
      second_order = true;
    }
  }
  // Second-order phase in alpha = 2 sqrt(W).
  double alpha[CMAX], an[CMAX], g[CMAX], rhs[CMAX], da[CMAX], w1[CMAX];
  double* H = tw.H;
  // Borrows the liquid derivative array, so dx no longer belongs to the liquid phase after this
  // test.
  double* D = tw.dx;
  double delta = 0.25;
  // In this variable the Hessian of an ideal trial phase at a stationary point is the unit matrix.
  for (int i = 0; i < nc; ++i) alpha[i] = 2.0 * std::sqrt(W[i]);
  for (int iter = 0; iter < 20; ++iter) {
    if (!eval(st, nc, 3, T, P, Z, W, lnphi, D)) {
      ierr = CLASSIC_EVALUATION_FAILED;
      return;
    }
    double tms = 1.0, t = 0.0, sw = 0.0;
    for (int i = 0; i < nc; ++i) {
      g[i] = z[i] > 0.0 ? std::log(W[i]) + lnphi[i] - d[i] : 0.0;
      tms += W[i] * (g[i] - 1.0);
      rhs[i] = -(alpha[i] / 2.0) * g[i];
      t = std::max(t, std::fabs(rhs[i]));
      sw += W[i];
    }
    if (!std::isfinite(tms) || !std::isfinite(t)) {
      ierr = -1;
      return;
    }
    if (t < 1e-7) {
      status = 2;
      unstable = tms < -1e-7 ? 1 : 0;
      tm = tms;
      return;
    }
    // Dividing by sw turns the derivatives into ones with respect to the unnormalised amounts W; g
    // / 2 on the diagonal comes from the change of variable and vanishes at a stationary point.
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nc; ++i)
        H[ix(i, j)] = (alpha[i] / 2.0) * (alpha[j] / 2.0) * D[ix(i, j)] / sw + (i == j ? 1.0 + g[i] / 2.0 : 0.0);
    double lambda = 0.0, len = 0.0;
    bool accepted = false;
    for (int rej = 0; rej <= STABILITY_MAX_REJECTIONS && !accepted; ++rej) {
      int e = 0;
      trust_region_step_ld(nc, CMAX, H, tw.A, rhs, delta, SP_01, lambda, da, w1, len, e);
      if (e < 0) {
        ierr = e;
        return;
      }
      for (int i = 0; i < nc; ++i) {
        an[i] = alpha[i] + da[i];
        // alpha must stay positive, so a step through zero is cut to leave a tenth of it: alpha =
        // 0.4 with da = -0.5 becomes 0.04, and da is rewritten as -0.36 for the predicted change.
        if (an[i] <= 0.0) {
          da[i] = -SP_09 * alpha[i];
          an[i] = alpha[i] + da[i];
        }
        W[i] = (an[i] / 2.0) * (an[i] / 2.0);
        if (!(z[i] > 0.0)) W[i] = 0.0;
      }
      if (!eval(st, nc, 1, T, P, Z, W, lnphi, nullptr)) {
        ierr = CLASSIC_EVALUATION_FAILED;
        return;
      }
      double tn = 1.0;
      for (int i = 0; i < nc; ++i)
        if (W[i] > 0.0) tn += W[i] * (std::log(W[i]) + lnphi[i] - d[i] - 1.0);
      if (full_search == 0 && tn < -0.001) status = unstable = 1;
      // Written as a negated comparison so that a NaN in tn also rejects the trial and shrinks the
      // radius.
      if (!(tn <= tms + 1e-12)) {
        delta = len / 3.0;
        continue;
      }
      const double r = (tn - tms) / predicted_change(nc, H, rhs, da);
      delta = updated_radius(r, lambda, len, delta);
      tm = tn;
      for (int i = 0; i < nc; ++i) alpha[i] = an[i];
      accepted = true;
    }
    if (!accepted) {
      ierr = -1;
      return;
    }
  }
  ierr = -1;
}

// Runs the flash on a normalised copy of z, so the caller's feed is not altered. start_mode is
// both input and output: on entry it selects the start, and from 1 upward x and y must hold
// estimates of the two compositions.
void two_phase_flash(int nc, double T, double P, const double* z, double* x, double* y, double& beta,
                     double& z_liquid, double& z_vapour, int& start_mode, int& ierr) {
  ierr = 0;
  // A flash of its own: the options and component kinds as they stand.
  FlashContext ctx(flash_options, T, P);
  ClassicFlashState& st = classic_take_settings(ctx);
  // The work arrays have CMAX entries, so the count is checked before anything is copied.
  if (nc < 1 || nc > CMAX) {
    ierr = CLASSIC_BAD_INPUT;
    return;
  }
  TwoPhaseFlashWork& tw = st.two_phase;
  double sum = 0.0;
  numerics::copy_vector(nc, z, tw.z_norm);
  normalise_by_sum(nc, tw.z_norm, sum);
  // Saved by value because the driver clears start_mode through its reference before it finishes.
  const int start = start_mode;
  two_phase_flash_driver(st, nc, T, P, tw.z_norm, x, y, beta, z_liquid, z_vapour, start, start_mode, ierr);
}

// Moves through the stages stability test, start from a trial phase, accelerated substitution and
// final refinement, skipping those the first steps make unnecessary. zn must sum to one.
// start_mode returns 0 when the feed is found stable and 1 when a split is completed.
void two_phase_flash_driver(ClassicFlashState& st, int nc, double T, double P, const double* zn, double* x, double* y,
                            double& beta, double& z_liquid, double& z_vapour, int start, int& start_mode, int& ierr) {
  TwoPhaseFlashWork& tw = st.two_phase;
  ierr = 0;
  start_mode = 0;
  double Z = 0.0, lnphi[CMAX];
  // Starting estimate.
  if (start == 0) {
    for (int i = 0; i < nc; ++i) {
      double tc = 0.0, pc = 0.0, om = 0.0;
      critical_constants(i, tc, pc, om);
      // Wilson's correlation for ln K. It is zero at T = tc and P = pc, and P must be in the units
      // of the critical pressures.
      tw.ln_k_start[i] = std::log(pc / P) + 5.37 * (1.0 + om) * (1.0 - tc / T);
    }
  } else {
    if (!eval(st, nc, 1, T, 1000.0, Z, zn, lnphi, nullptr)) {
      ierr = CLASSIC_EVALUATION_FAILED;
      return;
    }
    // Carries the coefficients from pressure 1000 to P as if phi times pressure stayed constant;
    // for P = 10 this adds ln 100 = 4.605.
    for (int i = 0; i < nc; ++i) tw.ln_k_start[i] = lnphi[i] + std::log(1000.0 / P);
  }
  if (!eval(st, nc, 1, T, P, Z, zn, lnphi, nullptr)) {
    ierr = CLASSIC_EVALUATION_FAILED;
    return;
  }
  for (int i = 0; i < nc; ++i) {
    tw.ln_k[i] = tw.ln_k_start[i];
    // -30 replaces the logarithm of a zero mole fraction so that the array stays finite.
    tw.feed_ln_fugacity[i] = (zn[i] == 0.0 ? -30.0 : std::log(zn[i])) + lnphi[i];
  }
  beta = 0.5;
  if (start >= 1) {
    if (!eval(st, nc, 1, T, P, z_liquid, x, tw.lnphi_x, nullptr) ||
        !eval(st, nc, 1, T, P, z_vapour, y, tw.lnphi_y, nullptr)) {
      ierr = CLASSIC_EVALUATION_FAILED;
      return;
    }
    // K-values from the supplied compositions replace the estimate, but ln_k_start is kept to
    // start the stability test.
    for (int i = 0; i < nc; ++i) tw.ln_k[i] = tw.lnphi_x[i] - tw.lnphi_y[i];
  }
  SsResult r;
  auto ss_step = [&] {
    two_phase_ss_step(st, nc, T, P, x, y, zn, tw.ln_k, tw.ln_k_next, beta, tw.ln_k_change, r.sq_change, r.max_change,
                      tw.feed_ln_fugacity, r.tm_x, r.tm_y, r.dG, z_liquid, z_vapour, ierr);
  };
  // Adopts the new K-values after the step. The extrapolation below calls ss_step directly
  // instead, because it may have to be undone.
  auto step = [&]() -> bool {
    ss_step();
    if (ierr) return false;
    for (int i = 0; i < nc; ++i) tw.ln_k[i] = tw.ln_k_next[i];
    return true;
  };
  if (!step()) return;
  enum { STABILITY, TRIAL_START, ACCELERATE, FINAL } next = STABILITY;
  if (start >= 2 && r.dG < -1e-7) {
    next = FINAL;
  } else if (beta > 0.0 && beta < 1.0) {
    for (int k = 0; k < 3; ++k) {
      if (!step()) return;
      // A split with less Gibbs energy than the feed already proves instability, so the stability
      // test is skipped.
      if (r.dG < -SP_1EM8) {
        next = ACCELERATE;
        break;
      }
      // One phase alone lies below the tangent plane: the split is restarted from its composition.
      if ((r.tm_x < -SP_1EM8 || r.tm_y < -SP_1EM8) && beta > 0.0 && beta < 1.0) {
        start_mode = 1;
        next = TRIAL_START;
        break;
      }
      rachford_rice_two_phase(nc, x, y, zn, tw.ln_k, beta, ierr);
      if (ierr) return;
      if (beta <= 0.0 || beta >= 1.0) break;
    }
  }
  if (next == STABILITY) {
    // The trial phase tested first is the one opposite to the dominant phase: beta = 0.8 gives the
    // liquid-like trial first, beta = 0.1 the vapour-like one.
    const int side = beta > 0.5 ? -1 : 1;
    for (int i = 0; i < nc; ++i) {
      x[i] = zn[i] / std::exp(tw.ln_k_start[i]);
      y[i] = zn[i] * std::exp(tw.ln_k_start[i]);
    }
    bool unstable_found = false;
    for (int pass = 0; pass < 2 && !unstable_found; ++pass) {
      const bool vapour_trial = (side == 1) == (pass == 0);
      int status = 0, unstable = 0;
      double tm = 0.0;
      two_phase_stability_test(st, nc, 0, status, unstable, T, P, vapour_trial ? y : x, zn, tw.feed_ln_fugacity, tm,
                               ierr);
      if (ierr < 0) return;
      (vapour_trial ? r.tm_y : r.tm_x) = tm;
      if (unstable) unstable_found = true;
    }
    if (!unstable_found) {
      // For a stable feed the present phase takes the feed composition, while the absent one keeps
      // an estimate from the starting K-values that is not normalised.
      if (beta < 1e-30) {
        beta = 0.0;
        for (int i = 0; i < nc; ++i) {
          x[i] = zn[i];
          y[i] = zn[i] * std::exp(tw.ln_k_start[i]);
        }
      } else if (1.0 - beta < 1e-30) {
        beta = 1.0;
        for (int i = 0; i < nc; ++i) {
          y[i] = zn[i];
          x[i] = zn[i] / std::exp(tw.ln_k_start[i]);
        }
      }
      return;
    }
    start_mode = 1;
    next = TRIAL_START;
  }
  if (next == TRIAL_START) {
    beta = 0.5;
    for (int i = 0; i < nc; ++i) {
      // The trial phase with the lower tm is paired with the feed as the other phase: z = 0.2 and
      // y = 0.4 give ln K = ln 2.
      if (zn[i] == 0.0)
        tw.ln_k[i] = 0.0;
      else if (r.tm_x < r.tm_y)
        tw.ln_k[i] = std::log(zn[i] / x[i]);
      else
        tw.ln_k[i] = std::log(y[i] / zn[i]);
    }
    next = ACCELERATE;
  }
  if (next == ACCELERATE) {
    if (!step()) return;
    bool converged = r.max_change < 1e-7;
    for (int pass = 0; pass < 3 && !converged; ++pass) {
      double S2 = 0.0, S3 = 0.0;
      for (int k = 0; k < 3 && !converged; ++k) {
        if (!step()) return;
        if (r.max_change < 1e-7) converged = true;
        if (k == 1) S2 = r.sq_change;
        if (k == 2) S3 = r.sq_change;
      }
      if (converged) break;
      // The ratio of the last two changes gives the extrapolation, capped at 0.95, which limits
      // the multiplier to 19. S2 = 4e-6 and S3 = 1e-6 give lambda = 0.5 and a multiplier of 1.
      double lambda = std::sqrt(S3 / S2);
      if (!(lambda <= 0.95)) lambda = 0.95;
      const double dg_before = r.dG;
      for (int i = 0; i < nc; ++i) {
        // ln_k_start now serves as the backup of the K-values and no longer holds the starting
        // estimate.
        tw.ln_k_start[i] = tw.ln_k[i];
        tw.ln_k[i] += lambda / (1.0 - lambda) * tw.ln_k_change[i];
      }
      const SsResult before = r;
      ss_step();
      if (ierr) return;
      // Without a drop in dG the K-values and measures go back to those before the extrapolation;
      // x, y and beta are rebuilt from them by the Rachford-Rice call below.
      if (dg_before + 1e-10 <= r.dG) {
        for (int i = 0; i < nc; ++i) tw.ln_k[i] = tw.ln_k_start[i];
        r = before;
        break;
      }
      for (int i = 0; i < nc; ++i) tw.ln_k[i] = tw.ln_k_next[i];
    }
  }
  // Final stage.
  start_mode = 1;
  rachford_rice_two_phase(nc, x, y, zn, tw.ln_k, beta, ierr);
  if (ierr) return;
  // Substitution has converged, so the second-order refinement is not needed.
  if (r.max_change < 1e-7) return;
  double l[CMAX], v[CMAX];
  // Converts to amounts per mole of feed, the variables of the second-order minimiser.
  for (int i = 0; i < nc; ++i) {
    l[i] = (1.0 - beta) * x[i];
    v[i] = beta * y[i];
  }
  two_phase_second_order(st, nc, T, P, l, v, zn, z_liquid, z_vapour, ierr);
  // After a negative ierr, x, y and beta still hold the substitution result.
  if (ierr < 0) return;
  // The feed sums to one, so the total vapour amount is the vapour fraction itself.
  beta = 0.0;
  for (int i = 0; i < nc; ++i) beta += v[i];
  for (int i = 0; i < nc; ++i) {
    x[i] = 1.0 - beta > 0.0 ? l[i] / (1.0 - beta) : 0.0;
    y[i] = beta > 0.0 ? v[i] / beta : 0.0;
  }
}

}  // namespace valdrin::flash::classic
