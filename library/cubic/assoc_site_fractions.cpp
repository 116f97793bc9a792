// Association strength, the CPA radial distribution function and the
// site-fraction solver.
#include <algorithm>
#include <cmath>

#include "association.hpp"
#include "volume_root.hpp"

namespace valdrin::cubic {

void assoc_trial_start(int start, double q, double dV, CMat D) {
  CubicWork& w = cubic_work;
  const int ns = cpa_site_count;
  double* X = w.X.data();
  if (start == START_FRESH) {
    for (int A = 0; A < ns; ++A) X[A] = 1.0 / 3.0;
    assoc_start_values(Vec(X), q, CVec(w.n_site.data()), D, 5);
  } else if (start == START_PREDICT) {
    double lambda = 1.0;
    for (int A = 0; A < ns; ++A) {
      const double dX = w.dXdV[static_cast<size_t>(A)] * dV;
      if (dX < 0.0)
        lambda = std::min(lambda, 0.9 * X[A] / -dX);
      else if (dX > 0.0)
        lambda = std::min(lambda, (1.0 - X[A]) / dX);
    }
    for (int A = 0; A < ns; ++A) X[A] += lambda * w.dXdV[static_cast<size_t>(A)] * dV;
  } else {
    for (int A = 0; A < ns; ++A) X[A] = w.X_kept[static_cast<size_t>(A)];
  }
}

void assoc_keep_root(void* /*ctx*/) {
  CubicWork& w = cubic_work;
  for (int A = 0; A < cpa_site_count; ++A) w.X_kept[static_cast<size_t>(A)] = w.X[static_cast<size_t>(A)];
}

void assoc_save_site_fractions() {
  const CubicWork& w = cubic_work;
  const int ns = cpa_site_count;
  const int nc = cpa_n_components;
  if (ns == 0) return;
  for (int A = 0; A < ns; ++A) {
    const size_t m = static_cast<size_t>(A);
    site_fractions_last[m] = w.X[m];
    site_fractions_last_dv[m] = w.dXdV[m];
    site_fractions_last_dt[m] = w.dXdT[m];
  }
  for (int k = 0; k < ns * nc; ++k) site_fractions_last_dn[static_cast<size_t>(k)] = w.dXdn[static_cast<size_t>(k)];
}

void cpa_rdf(double invV, double B, double& q, double& p, double& qV, double& qVV, Vec q_n, Vec q_vn, Mat q_nn) {
  q = invV / (1.0 - 0.475 * B * invV);
  p = 1.0 / q;
  qV = -q;
  qVV = 2.0 * q * q;
  const int nc = cpa_n_components;
  const double* b = cubic_b.data();
  if (q_n.base)
    for (int i = 1; i <= nc; ++i) q_n(i) = 0.475 * b[i - 1] * q;
  if (q_vn.base)
    for (int i = 1; i <= nc; ++i) q_vn(i) = -2.0 * q * 0.475 * b[i - 1] * q;
  if (q_nn.base)
    for (int j = 1; j <= nc; ++j) {
      const double kj = 0.475 * b[j - 1] * q;
      for (int i = 1; i <= nc; ++i) q_nn(i, j) = 2.0 * 0.475 * b[i - 1] * q * kj;
    }
}

void assoc_strength(double tau, CVec n, Vec n_site, Mat D, Mat dDdT) {
  const int ns = cpa_site_count;
  if (ns == 0) return;
  for (int A = 1; A <= ns; ++A) {
    const size_t m = static_cast<size_t>(A - 1);
    n_site(A) = site_multiplicity[m] * n(site_component[m]);
  }
  const double* bv = site_bond_volume.data();
  const double* eps = site_energy.data();
  const double* eb = site_energy_b.data();
  const double* ec = site_energy_c.data();
  const bool tdep = assoc_energy_tdep != 0;
  const double tau2 = tau * tau;
  for (int B = 1; B <= ns; ++B) {
    for (int A = B; A <= ns; ++A) {
      const size_t m = static_cast<size_t>((A - 1) + (B - 1) * ns);
      double d = 0.0, dt = 0.0;
      if (bv[m] != 0.0) {
        const double c = tdep ? ec[m] : 0.0;
        const double E = tdep ? eps[m] * tau + eb[m] + c * tau2 : eps[m] * tau;
        const double e = std::exp(E);
        const double nn = n_site(A) * n_site(B) * bv[m];
        d = nn * (e - 1.0);
        dt = -nn * e * tau2 * (eps[m] + 2.0 * c * tau);
      }
      D(A, B) = d;
      D(B, A) = d;
      dDdT(A, B) = dt;
      dDdT(B, A) = dt;
    }
  }
}

namespace {

// r := D X for the symmetric site matrix D, column by column.
void site_product(int ns, CMat D, CVec X, double* r) {
  for (int A = 0; A < ns; ++A) r[A] = 0.0;
  for (int B = 1; B <= ns; ++B) {
    const double xb = X(B);
    if (xb == 0.0) continue;
    const double* d = &D(1, B);
    for (int A = 0; A < ns; ++A) r[A] += d[A] * xb;
  }
}

}  // namespace

void assoc_start_values(Vec X, double q, CVec n_site, CMat D, int npass) {
  const int ns = cpa_site_count;
  if (ns == 0) return;
  double* r = cubic_work.site_r.data();
  site_product(ns, D, X, r);
  for (int A = 1; A <= ns; ++A)
    if (r[A - 1] == 0.0) X(A) = 1.0;
  // Whether the last damped pass found some site's substitution value below
  // STRONG_START_RATIO of its X.
  bool far = false;
  for (int pass = 0; pass < npass; ++pass) {
    site_product(ns, D, X, r);
    const bool last = pass == npass - 1;
    for (int A = 1; A <= ns; ++A)
      if (n_site(A) > 0.0) {
        const double denominator = n_site(A) + q * r[A - 1];
        if (last && n_site(A) < STRONG_START_RATIO * X(A) * denominator) far = true;
        X(A) = X(A) / 3.0 + (2.0 / 3.0) * n_site(A) / denominator;
      }
  }
  // Where association is so strong that the damped passes, which lower X by
  // at most a factor of 3 each, leave it far above its solution (1e-3 against
  // 3e-10 for water at 44 K), from where the site Hessian is singular to
  // rounding: passes of the geometric mean of X and its substitution value
  // (see STRONG_START_RATIO).
  for (int pass = 0; far && pass < STRONG_START_PASSES; ++pass) {
    site_product(ns, D, X, r);
    far = false;
    for (int A = 1; A <= ns; ++A)
      if (n_site(A) > 0.0) {
        const double f = n_site(A) / (n_site(A) + q * r[A - 1]);
        if (f < STRONG_START_RATIO * X(A)) far = true;
        X(A) = std::sqrt(X(A) * f);
      }
  }
}

namespace {

// The site Hessian H at X (from D, the amounts and Xinv) and, when d is
// given, the residual of the site conditions at X in d.
void assemble_site_system(int ns, CVec X, CVec Xinv, CVec n_site, double p, CMat D, Mat H, double* d) {
  double* r = cubic_work.site_s.data();
  for (int B = 1; B <= ns; ++B) {
    const double* src = &D(1, B);
    double* dst = &H(1, B);
    for (int A = 0; A < ns; ++A) dst[A] = src[A];
  }
  site_product(ns, D, X, r);
  for (int A = 1; A <= ns; ++A) {
    const double nA = n_site(A);
    H(A, A) = nA == 0.0 ? 1.0 : D(A, A) + (p * nA + r[A - 1]) * Xinv(A);
    if (d) d[A - 1] = p * nA * (Xinv(A) - 1.0) - r[A - 1];
  }
}

// H factorised again at the final X where the last step, whose sum of
// (step/X)^2 over the small sites is sq_small, leaves the X at which it was
// factorised too far from it (see STALE_HESSIAN_TOLERANCE). Returns status,
// or -2 when that factorisation fails.
[[gnu::noinline]] int refactor_if_stale(int ns, CVec X, CVec Xinv, CVec n_site, double p, CMat D, Mat H,
                                        double sq_small, int status) {
  double x_min = 1.0;
  for (int A = 1; A <= ns; ++A) x_min = std::min(x_min, X(A));
  if (!(sq_small > STALE_HESSIAN_TOLERANCE * x_min)) return status;
  return assoc_factor_at(X, Xinv, n_site, p, D, H) != 0 ? -2 : status;
}

}  // namespace

int assoc_newton_step(Vec X, Vec Xinv, CVec n_site, double p, CMat D, Mat H, int maxit, double step_bound, double tol,
                      double& step_sq, double small_tol) {
  const int ns = cpa_site_count;
  step_sq = 0.0;
  if (ns == 0) return 0;
  for (int A = 1; A <= ns; ++A) Xinv(A) = 1.0 / X(A);
  if (maxit < 1) return 1;
  double* d = cubic_work.site_r.data();
  for (int k = 1;; ++k) {
    assemble_site_system(ns, X, Xinv, n_site, p, D, H, d);
    if (symmetric_factorise(ns, H) != 0) return -2;
    triangular_solve(ns, H, Vec(d));
    double alpha = 1.0;
    double sq = 0.0;
    double sq_small = 0.0;  // relative to X, over the sites below SMALL_SITE_FRACTION
    for (int A = 1; A <= ns; ++A) {
      const double dA = d[A - 1];
      sq += dA * dA;
      if (X(A) < SMALL_SITE_FRACTION) {
        const double rA = dA * Xinv(A);
        sq_small += rA * rA;
      }
      if (dA > 0.0)
        alpha = std::min(alpha, (1.0 - X(A)) / dA);
      else if (dA < 0.0)
        alpha = std::min(alpha, -step_bound * X(A) / dA);
    }
    if (!std::isfinite(sq)) return -2;
    for (int A = 1; A <= ns; ++A) {
      X(A) += alpha * d[A - 1];
      Xinv(A) = 1.0 / X(A);
    }
    step_sq = sq;
    if (sq < tol && (small_tol == 0.0 || sq_small < small_tol))
      return sq_small > 0.0 ? refactor_if_stale(ns, X, Xinv, n_site, p, D, H, sq_small, 0) : 0;
    if (k >= maxit) return sq_small > 0.0 ? refactor_if_stale(ns, X, Xinv, n_site, p, D, H, sq_small, 1) : 1;
  }
}

int assoc_factor_at(CVec X, CVec Xinv, CVec n_site, double p, CMat D, Mat H) {
  const int ns = cpa_site_count;
  if (ns == 0) return 0;
  assemble_site_system(ns, X, Xinv, n_site, p, D, H, nullptr);
  return symmetric_factorise(ns, H);
}

namespace {

// Geometric-mean sweeps (see assoc_start_values) at a root whose smallest
// fraction is below TINY_SITE_FRACTION, until every X_A is within
// TINY_SITE_RESIDUAL of its substitution value in ln X (at most
// TINY_SITE_PASSES sweeps). Returns whether X changed.
bool polish_tiny_fractions(int ns, Vec X, Vec Xinv, CVec n_site, double p, CMat D) {
  double x_min = 1.0;
  for (int A = 1; A <= ns; ++A) x_min = std::min(x_min, X(A));
  if (!(x_min < TINY_SITE_FRACTION)) return false;
  double* r = cubic_work.site_r.data();
  const double q = 1.0 / p;
  for (int pass = 0; pass < TINY_SITE_PASSES; ++pass) {
    site_product(ns, D, X, r);
    double worst = 0.0;
    for (int A = 1; A <= ns; ++A) {
      if (!(n_site(A) > 0.0)) continue;
      const double f = n_site(A) / (n_site(A) + q * r[A - 1]);
      worst = std::max(worst, std::fabs(std::log(f / X(A))));
      X(A) = std::sqrt(X(A) * f);
    }
    if (!(worst > TINY_SITE_RESIDUAL)) break;
  }
  for (int A = 1; A <= ns; ++A) Xinv(A) = 1.0 / X(A);
  return true;
}

}  // namespace

int assoc_finish_root(Vec X, Vec Xinv, CVec n_site, double p, CMat D, Mat H, bool refactor) {
  const int ns = cpa_site_count;
  if (ns == 0) return 0;
  // Newton steps until one is below 1e-8: the fractions after it are then
  // exact to rounding (quadratic convergence), as the identities of the
  // derivative stages assume; tiny fractions are then polished.
  double step_sq = 0.0;
  const int status = assoc_newton_step(X, Xinv, n_site, p, D, H, 50, 0.9, 1e-16, step_sq, 0.0);
  if (status != 0) return status == -2 ? -2 : 1;
  const bool polished = polish_tiny_fractions(ns, X, Xinv, n_site, p, D);
  for (int A = 1; A <= ns; ++A)
    if (!(X(A) > 0.0 && X(A) <= 1.0)) return -2;
  return refactor || polished ? assoc_factor_at(X, Xinv, n_site, p, D, H) : 0;
}

}  // namespace valdrin::cubic
