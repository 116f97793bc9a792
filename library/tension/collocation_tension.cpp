// The planar tension by density-gradient theory on a finite domain: the
// component densities at orthogonal-collocation nodes are the unknowns, the
// bulk phases sit at the ends x = 0 (first phase) and x = 1 (second phase),
// and the profile is solved at a growing sequence of domain lengths L (nm)
// until the gradient part and the bulk part of the grand-potential
// functional balance.
//
// Two schemes: the general one minimises the discretised functional over
// every component by trust-region (hook) steps; the two-component one solves
// the collocated Euler-Lagrange equations of a binary by Newton's method.
//
// Storage: the fixed process-wide colloc_storage (tension_state.hpp). Values
// are kept component by component, each block in node order (N interior
// nodes, then x = 1, then x = 0); unknown a N + p is interior node p of
// active component a. A component absent from both bulk phases stays zero
// and takes no part in the unknowns.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "bulk_phases.hpp"
#include "collocation.hpp"
#include "collocation_grid.hpp"
#include "frame/component_store.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "numerics/symmetric_factor_ld.hpp"
#include "path_fold.hpp"
#include "path_point.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

constexpr int LDN = kCollocMaxNodes;   // leading dimension of the node matrices
constexpr int LDV = kCollocMaxValues;  // leading dimension of the Hessian / Jacobian
constexpr double kPresent = 1e-30;
constexpr double kFirstLengthStep = 0.15;  // nm
constexpr double kMinLengthStep = 1e-10;   // nm
constexpr double kMaxLength = 50.0;        // nm, general scheme
constexpr int kMaxLengths = 500;
constexpr int kInnerLimit = 200;
constexpr int kNewtonBeforeStepBack = 20;  // two-component scheme, later lengths
constexpr double kFirstRadius = 1500.0;    // mol/m3
constexpr double kHookTolerance = 0.1;
// Largest relative gap between the functional and geometric-mean estimates
// accepted at the stop. Where a component is present in one bulk phase only
// (a salt beside its vapour) its profile falls by decades across the
// interface, which the nodes' polynomial may not follow: the solve can then
// stop on a profile whose two estimates differ by a few percent while its
// geometric-mean estimate lies 0.1 to 1 % off the tension. A solved interface
// has a gap of a few 1e-4 at the default length tolerance (its local
// imbalance is of the order of that tolerance, and the gap of its square),
// so there a gap beyond 1 % means an unsolved profile.
constexpr double kEstimateGap = 0.05;
constexpr double kTraceEstimateGap = 0.01;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool finite(double v) { return std::fabs(v) <= DBL_MAX; }

// The values of one evaluation of the functional.
struct Functional {
  double omega_w = 0.0;  // bulk part, J/m2
  double omega_g = 0.0;  // gradient part, J/m2
  double st_gm = 0.0;    // geometric-mean tension, mN/m
};

// One call's problem.
struct Problem {
  int nc = 0, npts = 0, N = 0;
  int na = 0;  // active components
  int nu = 0;  // unknowns na N
  double T = 0.0, Pb = 0.0;
  bool general = true;
  bool traced = false;  // some component is present in one bulk phase only
  double step_tol = 0.0;
};

double& unknown(const Problem& pr, int i) {
  CollocationStorage& w = colloc_storage;
  const int a = i / pr.N, p = i % pr.N;
  return w.values[static_cast<size_t>(w.active[a]) * pr.npts + p];
}

// Evaluates the functional at the current values and the length L; with
// assemble also the scheme's system: general scheme the gradient g, the
// Hessian H (both times L/1e-9) and the sensitivity right-hand side r;
// two-component scheme the residual (in g), the Jacobian (in H) and r.
// Returns 0, or COLLOC_PROPERTY_FAILED when a node cannot be evaluated.
int evaluate(const Problem& pr, double L, Functional& f) {
  CollocationStorage& w = colloc_storage;
  const int nc = pr.nc, npts = pr.npts, N = pr.N;
  const double* A = w.A.data();
  const double* W = w.weights.data();
  const double* v = w.values.data();
  double* drho = w.drho.data();
  for (int k = 0; k < nc; ++k) {
    const double* vk = v + static_cast<size_t>(k) * npts;
    for (int m = 0; m < npts; ++m) {
      double d = 0.0;
      for (int j = 0; j < npts; ++j) d += A[m + static_cast<size_t>(j) * LDN] * vk[j];
      drho[static_cast<size_t>(k) * npts + m] = d;
    }
  }
  const double* K1 = w.K1.data();
  const double* K2 = w.K2.data();
  double og = 0.0;
  for (int m = 0; m < npts; ++m) {
    double G = 0.0;
    for (int k = 0; k < nc; ++k)
      for (int l = 0; l < nc; ++l)
        G += K1[k + static_cast<size_t>(l) * nc] * drho[static_cast<size_t>(k) * npts + m] *
             drho[static_cast<size_t>(l) * npts + m];
    w.gsq[m] = G;
    og += W[m] * G;
  }
  f.omega_g = 0.5 * og / L;

  double* H = w.H.data();
  double* g = w.g.data();
  double* r = w.r.data();
  const int* act = w.active.data();
  if (pr.general) {
    // The gradient-energy part: K2 (x) Q and sum_l K2_kl sum_m W_m A(m, p) rho'_l(x_m).
    for (int l = 0; l < nc; ++l)
      for (int p = 0; p < N; ++p) {
        double s = 0.0;
        for (int m = 0; m < npts; ++m)
          s += W[m] * A[m + static_cast<size_t>(p) * LDN] * drho[static_cast<size_t>(l) * npts + m];
        w.weighted[static_cast<size_t>(l) * npts + p] = s;
      }
    for (int a = 0; a < pr.na; ++a)
      for (int p = 0; p < N; ++p) {
        double s = 0.0;
        for (int l = 0; l < nc; ++l)
          s += K2[act[a] + static_cast<size_t>(l) * nc] * w.weighted[static_cast<size_t>(l) * npts + p];
        g[a * N + p] = s;
      }
    for (int b = 0; b < pr.na; ++b)
      for (int a = 0; a < pr.na; ++a) {
        const double kab = K2[act[a] + static_cast<size_t>(act[b]) * nc];
        for (int q = 0; q < N; ++q) {
          double* col = H + static_cast<size_t>(b * N + q) * LDV + a * N;
          const double* Qq = w.Q.data() + static_cast<size_t>(q) * LDN;
          for (int p = 0; p < N; ++p) col[p] = kab * Qq[p];
        }
      }
  } else {
    // Residual K2 S - L^2 W dmu with S_k(i) = sum_j W_i B(i, j) rho_k(x_j),
    // Jacobian K2_kl W_i B(i, j) over the interior unknowns.
    const double* WB = w.WB.data();
    for (int a = 0; a < pr.na; ++a)
      for (int i = 0; i < N; ++i) {
        double s = 0.0;
        for (int l = 0; l < nc; ++l) {
          const double* vl = v + static_cast<size_t>(l) * npts;
          double S = 0.0;
          for (int j = 0; j < npts; ++j) S += WB[i + static_cast<size_t>(j) * LDN] * vl[j];
          s += K2[act[a] + static_cast<size_t>(l) * nc] * S;
        }
        g[a * N + i] = s;
      }
    for (int b = 0; b < pr.na; ++b)
      for (int a = 0; a < pr.na; ++a) {
        const double kab = K2[act[a] + static_cast<size_t>(act[b]) * nc];
        for (int j = 0; j < N; ++j) {
          double* col = H + static_cast<size_t>(b * N + j) * LDV + a * N;
          const double* WBj = WB + static_cast<size_t>(j) * LDN;
          for (int i = 0; i < N; ++i) col[i] = kab * WBj[i];
        }
      }
  }

  // The bulk part node by node, with the local chemical-potential terms of
  // the system.
  const double L2 = L * L;
  const double sign = pr.general ? 1.0 : -1.0;
  double ow = 0.0, gm = 0.0;
  double* rho = w.rho.data();
  double* mu = w.mu.data();
  double* dmu = w.dmu.data();
  for (int m = 0; m < N; ++m) {
    for (int k = 0; k < nc; ++k) rho[k] = v[static_cast<size_t>(k) * npts + m];
    double p = 0.0;
    if (density_chemical_potentials(nc, pr.T, rho, mu, dmu, &p, w.dpdrho.data()) != 0)
      return COLLOC_PROPERTY_FAILED;
    double dw = -1e5 * (p - pr.Pb);
    for (int k = 0; k < nc; ++k) {
      mu[k] -= w.mu_first[k];
      if (std::isnan(mu[k])) return COLLOC_PROPERTY_FAILED;
      dw += mu[k] * rho[k];
    }
    if (!finite(dw)) return COLLOC_PROPERTY_FAILED;
    w.domega[m] = dw;
    ow += W[m] * std::fabs(dw);
    gm += W[m] * std::sqrt(std::max(0.0, 0.5 * w.gsq[m] * 1e-9 * std::fabs(dw)));
    for (int a = 0; a < pr.na; ++a) {
      const int i = a * N + m;
      g[i] += sign * L2 * W[m] * mu[act[a]];
      r[i] = -sign * 2.0 * L * W[m] * mu[act[a]];
      for (int b = 0; b < pr.na; ++b)
        H[i + static_cast<size_t>(b * N + m) * LDV] += sign * L2 * W[m] * dmu[act[a] + static_cast<size_t>(act[b]) * nc];
    }
  }
  f.omega_w = 1e-9 * L * ow;
  f.st_gm = 2000.0 * gm;
  return 0;
}

// The profile solve of the general scheme at the length L: trust-region
// minimisation of the functional. iters receives the iteration count of the
// length, total counts every evaluation. Status 0, COLLOC_PROPERTY_FAILED,
// or COLLOC_INNER_LIMIT (iteration limit, or no positive definite
// trust-region matrix).
int solve_general(const Problem& pr, double L, Functional& f, int& iters, int& total) {
  CollocationStorage& w = colloc_storage;
  const int nu = pr.nu;
  double radius = kFirstRadius, lambda = 0.0, best = 0.0, predicted = 0.0, pnorm = 0.0;
  double* p = w.p.data();
  double* step = w.step.data();
  const double* H = w.H.data();
  const double* g = w.g.data();
  for (int it = 1;; ++it) {
    iters = it;
    ++total;
    if (evaluate(pr, L, f) != 0) return COLLOC_PROPERTY_FAILED;
    const double omega = f.omega_w + f.omega_g;
    if (it == 1) {
      best = omega;
    } else {
      const double change = omega - best;
      if (change > 1e-12) {
        radius = pnorm / 3.0;
      } else {
        const double ratio = change / predicted;
        best = omega;
        if (ratio < 0.25)
          radius = pnorm / 2.0;
        else if (ratio > 0.75)
          radius = lambda > 0.0 ? 2.0 * pnorm : radius;
        else
          radius = pnorm;
        lambda = 0.0;
      }
    }
    if (collocation_hook_step(nu, LDV, H, g, radius, kHookTolerance, lambda, p, pnorm, w.factor.data(),
                              w.q.data()) != 0 ||
        !finite(pnorm))
      return COLLOC_INNER_LIMIT;
    double p2 = 0.0;
    for (int i = 0; i < nu; ++i) {
      double& u = unknown(pr, i);
      const double next = std::min(1.5 * u, std::max(0.25 * u, u - p[i]));
      step[i] = next - u;
      u = next;
      p2 += p[i] * p[i];
    }
    if (it >= kInnerLimit) return COLLOC_INNER_LIMIT;
    if (p2 < pr.step_tol) return 0;
    double pc = 0.0;
    for (int i = 0; i < nu; ++i) {
      double hs = 0.0;
      const double* row = H + i;  // H is symmetric: row i is column i
      for (int j = 0; j < nu; ++j) hs += row[static_cast<size_t>(j) * LDV] * step[j];
      pc += step[i] * (g[i] + 0.5 * hs);
    }
    predicted = 1e-9 / L * pc;
  }
}

// u = saved + h s for every unknown (0 where the saved value is below
// 1e-30 in the general scheme), halving h while a density would come out
// negative. False when h falls below the smallest length step.
bool predict(const Problem& pr, double& h) {
  CollocationStorage& w = colloc_storage;
  for (;;) {
    bool negative = false;
    for (int i = 0; i < pr.nu; ++i) {
      const double saved = w.saved[i];
      double u = pr.general && saved < kPresent ? 0.0 : saved + h * w.s[i];
      // A component present in one bulk phase only (a salt beside its
      // vapour) falls by decades towards the other end: its prediction there
      // is bounded as one step of the profile solve bounds it, and does not
      // hold back the length step.
      if (pr.traced && w.trace[w.active[i / pr.N]]) u = std::max(u, 0.25 * saved);
      unknown(pr, i) = u;
      negative = negative || u < 0.0;
    }
    if (!negative) return true;
    h *= 0.5;
    if (h < kMinLengthStep) return false;
  }
}

// The profile solve of the two-component scheme: Newton on the collocated
// Euler-Lagrange equations. On the first length up to kInnerLimit
// iterations; on later lengths a solve that fails or takes more than
// kNewtonBeforeStepBack iterations steps back to the saved profile with half
// the length step (L and length follow). Status 0, COLLOC_PROPERTY_FAILED,
// COLLOC_INNER_LIMIT or COLLOC_STEP_FAILED.
int solve_newton(const Problem& pr, bool first_length, double& L, double& h, double L_saved, double& length,
                 Functional& f, int& iters, int& total) {
  CollocationStorage& w = colloc_storage;
  const int nu = pr.nu;
  double* J = w.H.data();
  double* d = w.g.data();
  for (int it = 1;; ++it) {
    iters = it;
    ++total;
    bool failed = evaluate(pr, L, f) != 0 || dgt_lu_factor(LDV, nu, w.ipvt.data(), J) != 0;
    if (!failed) {
      dgt_lu_solve(LDV, nu, w.ipvt.data(), J, d);
      double d2 = 0.0;
      for (int i = 0; i < nu; ++i) d2 += d[i] * d[i];
      failed = !finite(d2);
      if (!failed) {
        for (int i = 0; i < nu; ++i) {
          double& u = unknown(pr, i);
          u = std::min(1.5 * u, std::max(0.25 * u, u - d[i]));
        }
        if (d2 < pr.step_tol) return 0;
      }
    }
    if (first_length) {
      if (failed) return COLLOC_PROPERTY_FAILED;
      if (it >= kInnerLimit) return COLLOC_INNER_LIMIT;
      continue;
    }
    if (!failed && it <= kNewtonBeforeStepBack) continue;
    // Step back: half the length step from the last accepted length.
    h *= 0.5;
    if (h < kMinLengthStep || !predict(pr, h)) return COLLOC_STEP_FAILED;
    L = L_saved + h;
    length = L;
    it = 0;
  }
}

// The caller's values, checked before anything is computed or written.
bool input_usable(int nc, double T, double P, const double* c_pure, const double* beta, double length, int32_t scheme,
                  double step_tol, double length_tol, int32_t npts) {
  if (!frame::calculations_ready() || nc < 1 || nc != frame::composition_length() || nc > frame::component_count())
    return false;
  if (!frame::positive_finite(T) || !finite(P)) return false;
  if (!frame::positive_finite(length) || !frame::positive_finite(step_tol) || !finite(length_tol)) return false;
  for (int i = 0; i < nc; ++i)
    if (!finite(c_pure[i]) || c_pure[i] < 0.0) return false;
  for (int i = 0; i < nc * nc; ++i)
    if (!finite(beta[i])) return false;
  if (npts < 3) return false;
  const int nodes = std::min(npts, kCollocMaxNodes);
  if (scheme == COLLOC_SCHEME_GENERAL) return nc * nodes <= kCollocMaxValues;
  return nc == 2;
}

void write_record(double* history, int32_t rec, double L, const Functional& f, const Problem& pr, int iters) {
  const CollocationStorage& w = colloc_storage;
  double* h = history + static_cast<size_t>(rec) * kCollocRecordSize;
  const int npts = pr.npts, N = pr.N;
  const double* drho = w.drho.data();
  h[0] = L;
  h[1] = f.omega_w;
  h[2] = f.omega_g;
  h[3] = 1000.0 * (f.omega_w + f.omega_g);
  h[4] = f.st_gm;
  h[5] = 2000.0 * std::sqrt(f.omega_g * f.omega_w);
  h[6] = (f.omega_w - f.omega_g) / L;
  h[7] = drho[N] / L;
  h[8] = drho[N + 1] / L;
  h[9] = pr.nc >= 2 ? drho[npts + N] / L : 0.0;
  h[10] = pr.nc >= 2 ? drho[npts + N + 1] / L : 0.0;
  h[11] = iters;
}

}  // namespace

void st_colloc(int nc, double T, double P, const double* n, const double* c_pure, const double* beta, double& length,
               int32_t scheme, double step_tol, double length_tol, double& st, double& st_gm, double* history,
               int32_t& npts, double* zcoord, double* profile, double* integrand, double* gradients, int32_t& nrec,
               int32_t& ierr) {
  st = kNaN;
  st_gm = kNaN;
  if (!input_usable(nc, T, P, c_pure, beta, length, scheme, step_tol, length_tol, npts)) {
    ierr = COLLOC_BAD_INPUT;
    return;
  }
  double total_amount = 0.0;
  bool amounts_ok = true;
  for (int i = 0; i < nc; ++i) {
    amounts_ok = amounts_ok && finite(n[i]) && n[i] >= 0.0;
    total_amount += n[i];
  }
  if (!amounts_ok || !(total_amount >= 1e-30) || !finite(total_amount)) {
    ierr = COLLOC_BAD_AMOUNTS;
    return;
  }
  // A component in the feed needs an influence parameter.
  for (int i = 0; i < nc; ++i)
    if (n[i] > 0.0 && !(c_pure[i] > 0.0)) {
      ierr = COLLOC_BAD_INPUT;
      return;
    }
  reserve_colloc_storage(nc);
  CollocationStorage& w = colloc_storage;
  bool mixture = true;
  for (int i = 0; i < nc; ++i) {
    w.z[i] = n[i] / total_amount;
    if (std::fabs(1.0 - w.z[i]) < 1e-30) mixture = false;
  }

  Problem pr;
  pr.nc = nc;
  pr.T = T;
  pr.Pb = P;
  pr.general = scheme == COLLOC_SCHEME_GENERAL;
  pr.step_tol = step_tol;
  int32_t bulk = 0;
  collocation_bulk_phases(nc, T, pr.Pb, w.z.data(), w.rho_first.data(), w.rho_second.data(), w.mu_first.data(), bulk);
  if (bulk != 0) {
    ierr = bulk == COLLOC_PROPERTY_FAILED ? COLLOC_PROPERTY_FAILED : COLLOC_NO_BULK_PHASES;
    return;
  }
  nrec = 0;
  ierr = COLLOC_OK;
  npts = std::min(npts, kCollocMaxNodes);
  pr.npts = npts;
  pr.N = npts - 2;
  const int N = pr.N;

  // Grid, weights, derivative matrices.
  const double ab = pr.general ? 1.0 : 0.0;
  const int32_t kind = pr.general ? 3 : 0;
  if (collocation_roots(N, 1, 1, ab, ab, numerics::Vec(w.nodes.data())) != 0) {
    ierr = COLLOC_INNER_LIMIT;
    return;
  }
  collocation_quadrature_weights(numerics::Vec(w.weights.data()), &kind);
  for (int i = 0; i < npts; ++i) {
    collocation_derivative_weights(i + 1, numerics::Vec(w.row_a.data()), numerics::Vec(w.row_b.data()));
    for (int j = 0; j < npts; ++j) {
      w.A[i + static_cast<size_t>(j) * LDN] = w.row_a[j];
      w.WB[i + static_cast<size_t>(j) * LDN] = w.weights[i] * w.row_b[j];
    }
  }

  // Influence matrices: K1 = c_ij / 1e-9, K2 = c_ij / 1e-18. The functional
  // only sees the symmetric part of c_ij, so the general scheme uses that
  // (its gradient and Hessian assume a symmetric matrix).
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < nc; ++i) {
      double cij;
      const double root = std::sqrt(c_pure[i] * c_pure[j]);
      if (pr.general) {
        cij = (1.0 - 0.5 * (beta[i + static_cast<size_t>(j) * nc] + beta[j + static_cast<size_t>(i) * nc])) * root;
      } else {
        cij = i == j ? c_pure[i] : (1.0 - beta[2]) * root;
      }
      w.K1[i + static_cast<size_t>(j) * nc] = cij / 1e-9;
      w.K2[i + static_cast<size_t>(j) * nc] = cij / 1e-18;
    }

  // With geometric-mean cross parameters (c_ij^2 = c_ii c_jj, beta 0) the
  // profile follows the geometric-mean path of CAPILLARY's methods 10 and
  // 11; where that path turns back no profile joins the phases (a profile
  // the nodes approach would jump between its branches at nearly constant
  // s), and the collocation refuses as those methods do.
  bool geometric = true;
  for (int j = 0; j < nc && geometric; ++j)
    for (int i = 0; i < j && geometric; ++i) {
      const double cij = w.K1[i + static_cast<size_t>(j) * nc], cii = w.K1[i + static_cast<size_t>(i) * nc],
                   cjj = w.K1[j + static_cast<size_t>(j) * nc];
      geometric = std::fabs(cij * cij - cii * cjj) <= 1e-12 * std::fabs(cii * cjj);
    }
  if (geometric && mixture) {
    double* roots = tension_scratch.c.data();
    for (int i = 0; i < nc; ++i)
      roots[i] = n[i] > 0.0 ? 1e10 * std::sqrt(1e-9 * w.K1[i + static_cast<size_t>(i) * nc]) : 0.0;
    if (dgt_path_folds(nc, T, pr.Pb, roots, w.rho_first.data(), w.rho_second.data(), w.mu_first.data())) {
      ierr = COLLOC_STEP_FAILED;
      return;
    }
  }

  // Start profile linear in x; the end values stay fixed. Components absent
  // from both phases stay zero and carry no unknowns.
  pr.na = 0;
  for (int k = 0; k < nc; ++k) {
    double* vk = w.values.data() + static_cast<size_t>(k) * npts;
    const double rf = w.rho_first[k], rs = w.rho_second[k];
    for (int j = 0; j < N; ++j) vk[j] = rf + (rs - rf) * w.nodes[j];
    vk[N] = rs;
    vk[N + 1] = rf;
    if (rf > kPresent || rs > kPresent) w.active[pr.na++] = k;
    w.trace[k] = (rf > kPresent) != (rs > kPresent) ? 1 : 0;
    pr.traced = pr.traced || w.trace[k];
  }
  pr.nu = pr.na * N;
  if (pr.general) {
    for (int q = 0; q < N; ++q)
      for (int p = 0; p < N; ++p) {
        double s = 0.0;
        for (int m = 0; m < npts; ++m)
          s += w.weights[m] * w.A[m + static_cast<size_t>(p) * LDN] * w.A[m + static_cast<size_t>(q) * LDN];
        w.Q[p + static_cast<size_t>(q) * LDN] = s;
      }
  }

  // Length continuation.
  double L = length, h = kFirstLengthStep, D_prev = 1e10, L_saved = L;
  int total = 0;
  Functional f;
  auto fail = [&](int32_t status) {
    ierr = status;
    length = L;
  };
  for (int k = 1;; ++k) {
    if (k > kMaxLengths) return fail(COLLOC_STEP_FAILED);
    int iters = 0;
    const int status = pr.general ? solve_general(pr, L, f, iters, total)
                                  : solve_newton(pr, k == 1, L, h, L_saved, length, f, iters, total);
    if (status != 0) return fail(status);
    if (!pr.general) {
      for (int i = 0; i < pr.nu; ++i) w.saved[i] = unknown(pr, i);
      L_saved = L;
    }
    write_record(history, nrec, L, f, pr, iters);
    const double D = f.omega_g - f.omega_w;
    if (length_tol * f.omega_w > D || D > D_prev) {
      nrec += 2;
      history[static_cast<size_t>(nrec - 1) * kCollocRecordSize + 11] = total;
      if (pr.general && k >= kMaxLengths) return fail(COLLOC_STEP_FAILED);
      break;
    }
    nrec += 1;
    D_prev = D;
    double* s = w.s.data();
    std::copy_n(w.r.begin(), pr.nu, s);
    if (pr.general) {
      for (int i = 0; i < pr.nu; ++i) w.saved[i] = unknown(pr, i);
      if (k >= 2 && mixture) {
        if (iters < 3) h *= 1.5;
        if (iters < 4) h *= 1.2;
        if (iters >= 7) h *= 0.5;
        if (h < kMinLengthStep) return fail(COLLOC_STEP_FAILED);
      }
      numerics::symmetric_factor_solve_ld(LDV, pr.nu, w.factor.data(), s, 2);
    } else {
      if (iters < 3)
        h *= 2.0;
      else if (iters == 3)
        h *= 1.5;
      else if (iters == 4)
        h *= 1.2;
      else if (iters >= 11)
        h *= 0.5;
      dgt_lu_solve(LDV, pr.nu, w.ipvt.data(), w.H.data(), s);
    }
    for (int i = 0; i < pr.nu; ++i)
      if (!finite(s[i])) return fail(COLLOC_STEP_FAILED);
    if (pr.general) {
      L += h;
      length = L;
      if (L > kMaxLength) return fail(COLLOC_LENGTH_LIMIT);
      if (!predict(pr, h)) return fail(COLLOC_STEP_FAILED);
    } else {
      if (!predict(pr, h)) return fail(COLLOC_STEP_FAILED);
      L += h;
      length = L;
    }
  }

  // Outputs from the solution at the last length. At a solved interface the
  // gradient and bulk parts of the integrand are equal node by node, so the
  // geometric-mean estimate (never above the functional value) matches it;
  // a stop with the two far apart is a spurious stationary profile (seen
  // with a singular cross-influence matrix), not a tension.
  const double st_value = 1000.0 * (f.omega_w + f.omega_g);
  if (!finite(st_value) || !finite(f.st_gm)) return fail(COLLOC_PROPERTY_FAILED);
  const double gap = pr.traced ? kTraceEstimateGap : kEstimateGap;
  if (!(f.st_gm >= (1.0 - gap) * st_value)) return fail(COLLOC_STEP_FAILED);
  length = L;
  for (int j = 0; j < npts; ++j) zcoord[j] = L * w.nodes[j];
  for (int q = 0; q < kCollocProfilePoints; ++q) zcoord[npts + q] = L * q / (kCollocProfilePoints - 1.0);
  for (int j = 0; j < npts; ++j)
    for (int k = 0; k < nc; ++k) profile[k + static_cast<size_t>(j) * nc] = w.values[static_cast<size_t>(k) * npts + j];
  for (int q = 0; q < kCollocProfilePoints; ++q) {
    collocation_interpolation_weights(q / (kCollocProfilePoints - 1.0), numerics::Vec(w.interp.data()));
    for (int k = 0; k < nc; ++k) {
      double s = 0.0;
      for (int j = 0; j < npts; ++j) s += w.interp[j] * w.values[static_cast<size_t>(k) * npts + j];
      profile[k + static_cast<size_t>(npts + q) * nc] = s;
    }
  }
  for (int j = 0; j < npts; ++j)
    for (int k = 0; k < nc; ++k) gradients[k + static_cast<size_t>(j) * nc] = w.drho[static_cast<size_t>(k) * npts + j] / L;
  for (int j = 0; j < N; ++j)
    integrand[j] = pr.general ? 0.5 * w.gsq[j] / L + 1e-9 * L * std::fabs(w.domega[j])
                              : std::fabs(w.domega[j]) + 0.5 * w.gsq[j] / (1e-9 * L * L);
  for (int j = N; j < npts; ++j) integrand[j] = 0.5 * w.gsq[j] / (1e-9 * L * L);
  st = st_value;
  st_gm = f.st_gm;
  ierr = COLLOC_OK;
}

void capillary_beta(int nc, double T, double P, const double* n, const double* beta, double& st, int32_t& ierr) {
  st = kNaN;
  constexpr int kPoints = 55;
  if (!frame::calculations_ready() || nc < 1 || nc != frame::composition_length() || nc > frame::component_count() ||
      nc * kPoints > kCollocMaxValues) {
    ierr = COLLOC_BAD_INPUT;
    return;
  }
  reserve_colloc_storage(nc);
  CollocationStorage& w = colloc_storage;
  const size_t columns = kPoints + kCollocProfilePoints;
  if (w.history.size() < static_cast<size_t>(kCollocRecordSize) * kCollocMaxRecords)
    w.history.resize(static_cast<size_t>(kCollocRecordSize) * kCollocMaxRecords);
  if (w.zcoord.size() < columns) w.zcoord.resize(columns);
  if (w.profile.size() < columns * nc) w.profile.resize(columns * nc);
  if (w.integrand.size() < kPoints) w.integrand.resize(kPoints);
  if (w.gradients.size() < static_cast<size_t>(kPoints) * nc) w.gradients.resize(static_cast<size_t>(kPoints) * nc);
  for (int i = 0; i < nc; ++i) w.c_pure[i] = component_influence(i + 1);
  double length = 0.5, st_value = 0.0, st_gm = 0.0;
  int32_t npts = kPoints, nrec = 0;
  st_colloc(nc, T, P, n, w.c_pure.data(), beta, length, COLLOC_SCHEME_GENERAL, 0.02, 0.01, st_value, st_gm,
            w.history.data(), npts, w.zcoord.data(), w.profile.data(), w.integrand.data(), w.gradients.data(), nrec,
            ierr);
  if (ierr == COLLOC_OK) st = st_gm;
}

}  // namespace valdrin::tension
