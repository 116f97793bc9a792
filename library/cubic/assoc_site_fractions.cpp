// Association strength, the CPA radial distribution function and the
// site-fraction solver.
#include <algorithm>
#include <cmath>
#include <limits>

#include "association.hpp"
#include "numerics/dense_factor_kernels.hpp"
#include "volume_root.hpp"

namespace valdrin::cubic {

namespace {

// X moved from the previous volume along dX/dV over dV, the move cut so
// that every fraction stays in (0, 1] (START_PREDICT).
template <int N>
void predict_fractions(int ns_runtime, double dV, const double* dXdV, double* X) {
  const int ns = N > 0 ? N : ns_runtime;
  double lambda = 1.0;
  for (int A = 0; A < ns; ++A) {
    const double dX = dXdV[A] * dV;
    if (dX < 0.0)
      lambda = std::min(lambda, 0.9 * X[A] / -dX);
    else if (dX > 0.0)
      lambda = std::min(lambda, (1.0 - X[A]) / dX);
  }
  for (int A = 0; A < ns; ++A) X[A] += lambda * dXdV[A] * dV;
}

}  // namespace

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
  cpa_rdf_scalars(invV, B, q, p, qV, qVV);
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

// r := D X for the symmetric site matrix D (leading dimension ld), column
// by column; N as for with_site_count.
template <int N>
void site_product_n(int ns_runtime, const double* D, std::ptrdiff_t ld, const double* X, double* r) {
  const int ns = N > 0 ? N : ns_runtime;
  for (int A = 0; A < ns; ++A) r[A] = 0.0;
  for (int B = 0; B < ns; ++B) {
    const double xb = X[B];
    if (xb == 0.0) continue;
    const double* d = D + B * ld;
    for (int A = 0; A < ns; ++A) r[A] += d[A] * xb;
  }
}

void site_product(int ns, CMat D, CVec X, double* r) { site_product_n<0>(ns, D.base, D.cs, &X(1), r); }

// assoc_start_values with contiguous X and D of leading dimension ld.
template <int N>
void start_values(int ns_runtime, double* X, double q, const double* n_site, const double* D, std::ptrdiff_t ld,
                  int npass) {
  const int ns = N > 0 ? N : ns_runtime;
  double* r = cubic_work.site_r.data();
  site_product_n<N>(ns, D, ld, X, r);
  for (int A = 0; A < ns; ++A)
    if (r[A] == 0.0) X[A] = 1.0;
  // Whether the last damped pass found some site's substitution value below
  // STRONG_START_RATIO of its X.
  bool far = false;
  for (int pass = 0; pass < npass; ++pass) {
    site_product_n<N>(ns, D, ld, X, r);
    const bool last = pass == npass - 1;
    for (int A = 0; A < ns; ++A)
      if (n_site[A] > 0.0) {
        const double denominator = n_site[A] + q * r[A];
        if (last && n_site[A] < STRONG_START_RATIO * X[A] * denominator) far = true;
        X[A] = X[A] / 3.0 + (2.0 / 3.0) * n_site[A] / denominator;
      }
  }
  // Where association is so strong that the damped passes, which lower X by
  // at most a factor of 3 each, leave it far above its solution (1e-3 against
  // 3e-10 for water at 44 K), from where the site Hessian is singular to
  // rounding: passes of the geometric mean of X and its substitution value
  // (see STRONG_START_RATIO).
  for (int pass = 0; far && pass < STRONG_START_PASSES; ++pass) {
    site_product_n<N>(ns, D, ld, X, r);
    far = false;
    for (int A = 0; A < ns; ++A)
      if (n_site[A] > 0.0) {
        const double f = n_site[A] / (n_site[A] + q * r[A]);
        if (f < STRONG_START_RATIO * X[A]) far = true;
        X[A] = std::sqrt(X[A] * f);
      }
  }
}

// X at the start of a volume evaluation by the search's start mode
// (assoc_trial_start), D of leading dimension ld.
template <int N>
void start_fractions(int ns_runtime, int start, double q, double dV, const double* D, std::ptrdiff_t ld) {
  const int ns = N > 0 ? N : ns_runtime;
  CubicWork& w = cubic_work;
  double* X = w.X.data();
  if (start == START_FRESH) {
    for (int A = 0; A < ns; ++A) X[A] = 1.0 / 3.0;
    start_values<N>(ns, X, q, w.n_site.data(), D, ld, 5);
  } else if (start == START_PREDICT) {
    predict_fractions<N>(ns, dV, w.dXdV.data(), X);
  } else {
    for (int A = 0; A < ns; ++A) X[A] = w.X_kept[static_cast<size_t>(A)];
  }
}

}  // namespace

void assoc_start_values(Vec X, double q, CVec n_site, CMat D, int npass) {
  const int ns = cpa_site_count;
  if (ns == 0) return;
  // The site vectors of the work storage are contiguous, the site matrices
  // column-major.
  with_site_count(ns, [&](auto fixed) {
    start_values<decltype(fixed)::value>(ns, &X(1), q, &n_site(1), D.base, D.cs, npass);
  });
}

void assoc_trial_start(int start, double q, double dV, CMat D) {
  const int ns = cpa_site_count;
  if (ns == 0) return;
  with_site_count(ns, [&](auto fixed) { start_fractions<decltype(fixed)::value>(ns, start, q, dV, D.base, D.cs); });
}

namespace {

// The site Hessian H at X (from D, the amounts and Xinv) and, when d is
// given, the residual of the site conditions at X in d; D and H of leading
// dimensions ldD and ldH, N as for with_site_count.
template <int N>
void assemble_site_system(int ns_runtime, const double* X, const double* Xinv, const double* n_site, double p,
                          const double* D, std::ptrdiff_t ldD, double* H, std::ptrdiff_t ldH, double* d) {
  const int ns = N > 0 ? N : ns_runtime;
  double* r = cubic_work.site_s.data();
  for (int B = 0; B < ns; ++B)
    for (int A = 0; A < ns; ++A) H[A + B * ldH] = D[A + B * ldD];
  site_product_n<N>(ns, D, ldD, X, r);
  for (int A = 0; A < ns; ++A) {
    const double nA = n_site[A];
    H[A + A * ldH] = nA == 0.0 ? 1.0 : D[A + A * ldD] + (p * nA + r[A]) * Xinv[A];
    if (d) d[A] = p * nA * (Xinv[A] - 1.0) - r[A];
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

// Newton's method on the site conditions (assoc_newton_step) over contiguous
// site vectors and matrices of leading dimension ns, N as for
// with_site_count: H and the residual as assemble_site_system forms them,
// factorised and solved by the kernels of symmetric_factorise and
// triangular_solve with the order fixed.
template <int N>
int newton_contiguous(int ns_runtime, double* X, double* Xinv, const double* n_site, double p, const double* D,
                      double* H, int maxit, double step_bound, double tol, double& step_sq, double small_tol) {
  const int ns = N > 0 ? N : ns_runtime;
  for (int A = 0; A < ns; ++A) Xinv[A] = 1.0 / X[A];
  if (maxit < 1) return 1;
  double* d = cubic_work.site_r.data();
  for (int k = 1;; ++k) {
    assemble_site_system<N>(ns, X, Xinv, n_site, p, D, ns, H, ns, d);
    if (numerics::detail::factor_contiguous<N>(ns, H, ns) != 0) return -2;
    numerics::detail::solve_contiguous<N>(ns, H, ns, d);
    double alpha = 1.0;
    double sq = 0.0;
    double sq_small = 0.0;
    for (int A = 0; A < ns; ++A) {
      const double dA = d[A];
      sq += dA * dA;
      if (X[A] < SMALL_SITE_FRACTION) {
        const double rA = dA * Xinv[A];
        sq_small += rA * rA;
      }
      if (dA > 0.0)
        alpha = std::min(alpha, (1.0 - X[A]) / dA);
      else if (dA < 0.0)
        alpha = std::min(alpha, -step_bound * X[A] / dA);
    }
    if (!std::isfinite(sq)) return -2;
    for (int A = 0; A < ns; ++A) {
      X[A] += alpha * d[A];
      Xinv[A] = 1.0 / X[A];
    }
    step_sq = sq;
    const bool done = sq < tol && (small_tol == 0.0 || sq_small < small_tol);
    if (done || k >= maxit) {
      const int status = done ? 0 : 1;
      if (!(sq_small > 0.0)) return status;
      const Vec Xv(X), Xinvv(Xinv);
      return refactor_if_stale(ns, Xv, Xinvv, CVec(n_site), p, numerics::col_major(D, ns),
                               numerics::col_major(H, ns), sq_small, status);
    }
  }
}

// assoc_volume_terms over contiguous site vectors and H of leading dimension
// ns, N as for with_site_count.
template <int N>
void volume_terms(int ns_runtime, double V, double inv_n_tot, const double* X, const double* Xinv,
                  const double* n_site, const double* H, double p, double qV, double qVV, double& Z_assoc,
                  double& dZdV, double* dXdV, double* h) {
  const int ns = N > 0 ? N : ns_runtime;
  double S = 0.0;
  for (int A = 0; A < ns; ++A) S += n_site[A] * (1.0 - X[A]);
  for (int A = 0; A < ns; ++A) {
    h[A] = -qV * n_site[A] * (Xinv[A] - 1.0);
    dXdV[A] = p * h[A];
  }
  numerics::detail::solve_contiguous<N>(ns, H, ns, dXdV);
  double hx = 0.0;
  for (int A = 0; A < ns; ++A) hx += h[A] * dXdV[A];
  Z_assoc = 0.5 * V * inv_n_tot * qV * S;
  dZdV = inv_n_tot * (0.5 * qV * S + V * (0.5 * qVV * S - hx));
}

// assoc_volume_stage with the site count fixed (N as for with_site_count).
template <int N>
int volume_stage(int ns_runtime, int start, double q, double p, double qV, double qVV, double V, double dV,
                 double inv_n_tot, int maxit, double tol, double small_tol, bool terms_on_failure, double& Z_assoc,
                 double& dZdV) {
  const int ns = N > 0 ? N : ns_runtime;
  CubicWork& w = cubic_work;
  double* X = w.X.data();
  start_fractions<N>(ns, start, q, dV, w.D.data(), ns);
  double step_sq = 0.0;
  const int status = newton_contiguous<N>(ns, X, w.Xinv.data(), w.n_site.data(), p, w.D.data(), w.H.data(), maxit, 0.9,
                                          tol, step_sq, small_tol);
  if (status == -2 && !terms_on_failure) return status;
  volume_terms<N>(ns, V, inv_n_tot, X, w.Xinv.data(), w.n_site.data(), w.H.data(), p, qV, qVV, Z_assoc, dZdV,
                  w.dXdV.data(), w.h.data());
  return status;
}

}  // namespace

int assoc_newton_step(Vec X, Vec Xinv, CVec n_site, double p, CMat D, Mat H, int maxit, double step_bound, double tol,
                      double& step_sq, double small_tol) {
  const int ns = cpa_site_count;
  step_sq = 0.0;
  if (ns == 0) return 0;
  if (!(X.inc == 1 && Xinv.inc == 1 && n_site.inc == 1 && D.rs == 1 && D.cs == ns && H.rs == 1 && H.cs == ns))
    return -2;
  return with_site_count(ns, [&](auto fixed) {
    return newton_contiguous<decltype(fixed)::value>(ns, X.base, Xinv.base, n_site.base, p, D.base, H.base, maxit,
                                                     step_bound, tol, step_sq, small_tol);
  });
}

void assoc_volume_terms(double V, double inv_n_tot, CVec X, CVec Xinv, CVec n_site, CMat H, double p, double qV,
                        double qVV, double& Z_assoc, double& dZdV, Vec dXdV, Vec h) {
  const int ns = cpa_site_count;
  Z_assoc = 0.0;
  dZdV = 0.0;
  if (ns == 0) return;
  if (!(X.inc == 1 && Xinv.inc == 1 && n_site.inc == 1 && H.rs == 1 && H.cs == ns && dXdV.inc == 1 && h.inc == 1)) {
    Z_assoc = dZdV = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  with_site_count(ns, [&](auto fixed) {
    volume_terms<decltype(fixed)::value>(ns, V, inv_n_tot, X.base, Xinv.base, n_site.base, H.base, p, qV, qVV, Z_assoc,
                                         dZdV, dXdV.base, h.base);
  });
}

int assoc_volume_stage(int start, double q, double p, double qV, double qVV, double V, double dV, double inv_n_tot,
                       int maxit, double tol, double small_tol, bool terms_on_failure, double& Z_assoc, double& dZdV) {
  const int ns = cpa_site_count;
  if (ns == 0) {
    Z_assoc = dZdV = 0.0;
    return 0;
  }
  return with_site_count(ns, [&](auto fixed) {
    return volume_stage<decltype(fixed)::value>(ns, start, q, p, qV, qVV, V, dV, inv_n_tot, maxit, tol, small_tol,
                                                terms_on_failure, Z_assoc, dZdV);
  });
}

int assoc_factor_at(CVec X, CVec Xinv, CVec n_site, double p, CMat D, Mat H) {
  const int ns = cpa_site_count;
  if (ns == 0) return 0;
  // The site vectors of the work storage are contiguous.
  assemble_site_system<0>(ns, &X(1), &Xinv(1), &n_site(1), p, D.base, D.cs, H.base, H.cs, nullptr);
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
