/*
 * Evaluates the state of a fluid at given component densities, solves for points of the interface
 * path and for the saddle point by damped Newton iterations, and turns the results into the roots
 * of dOmega that the tension integrals sum. Control runs from a solver to
 * density_chemical_potentials, which leaves the equation of state's derivatives in
 * tension_scratch, and from there to the trace functions, which read them back. The trace
 * functions must therefore follow an evaluation at the same densities. The solvers share the
 * scratch arrays, so a result held there lasts only until the next call that writes it.
 */
#include "path_point.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/lu_factor_ld.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A density at or below this counts as absent: its potential is set to 0 and its row and column of
// dmu to those of the identity.
constexpr double kPresent = 1e-30;
// Pass limit of the inner solve and evaluation limit of the saddle search.
constexpr int kInnerPasses = 100;
constexpr int kSaddleEvaluations = 100;

// The comparison is false for NaN as well as for an infinity, so one test rejects both.
bool finite(double v) { return std::fabs(v) <= DBL_MAX; }

// A failure message of the path solvers on the diagnosis file: the text and
// the contact right-aligned in 128 columns between two empty lines.
void path_message(const std::string& text) {
  if (frame::diagnosis_flag < 1) return;
  const std::string line = text + " " + std::string(frame::SUPPORT_CONTACT) + " (" +
                           std::string(frame::SUPPORT_EMAIL) + ")";
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
  frame::write_line(frame::UNIT_DIAGNOSIS, frame::fixed_width(line, 128));
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
}

// A null p means that the caller asked for mu alone, so dmu and dpdrho are not touched.
void fill_failure(int nc, double* mu, double* dmu, double* p, double* dpdrho) {
  std::fill(mu, mu + nc, kNaN);
  if (!p) return;
  *p = kNaN;
  std::fill(dmu, dmu + static_cast<long>(nc) * nc, kNaN);
  std::fill(dpdrho, dpdrho + nc, kNaN);
}

// Largest change of ln rho of a trace component in one Newton pass, and the
// density at which one absent from the start of a solve is first evaluated
// (its chemical potential, nearly linear in ln rho while it is dilute, then
// gives the step to its own density).
constexpr double kTraceStep = 3.0;
// This lies below kPresent, so the plain evaluation treats a seeded component as absent;
// trace_potentials and trace_jacobian then supply its real potential and derivatives.
constexpr double kTraceSeed = 1e-300;
constexpr double kTraceSeedCap = 1e-10;

}  // namespace

// Same formula as in density_chemical_potentials, but from ln rho itself, so the potential stays
// finite where the density is below kPresent or has underflowed to 0. Reads w.fn of the latest
// evaluation.
void trace_potentials(int nc, double T, const double* lnrho, double* mu) {
  const TensionScratch& w = tension_scratch;
  const double RT = frame::R_SI * T;
  const double ideal = std::log(RT / 1e5);
  for (int i = 0; i < nc; ++i)
    if (w.trace[i]) mu[i] = RT * (lnrho[i] + ideal + w.fn[i]);
}

// Rewrites the columns of trace components as derivatives by ln rho, which are rho_k times those
// by rho_k, and restores the rows that the plain evaluation blanked for densities below kPresent.
// Reads w.fnn of the latest evaluation.
void trace_jacobian(int nc, double T, const double* rho, double* dmu) {
  const TensionScratch& w = tension_scratch;
  const double RT = frame::R_SI * T;
  double rt = 0.0;
  for (int i = 0; i < nc; ++i) rt += rho[i];
  const double* fnn = w.fnn.data();
  for (int k = 0; k < nc; ++k) {
    if (!w.trace[k]) continue;
    // Column k: dmu_i/d ln rho_k; row k: dmu_k/drho_j of the other components.
    double* col = dmu + static_cast<long>(k) * nc;
    for (int i = 0; i < nc; ++i) {
      // An absent component that is not a trace one keeps its identity row, so its entry in this
      // column must stay 0.
      const bool coupled = w.trace[i] || rho[i] > kPresent;
      col[i] = coupled ? RT * fnn[i + static_cast<long>(k) * nc] * rho[k] / rt : 0.0;
      if (!w.trace[i] && rho[i] > kPresent)
        dmu[k + static_cast<long>(i) * nc] = RT * fnn[k + static_cast<long>(i) * nc] / rt;
    }
    // The ideal part: rho_k times RT / rho_k is RT, which stays finite however small the density
    // gets and keeps the diagonal usable.
    col[k] += RT;
  }
}

// Densities are in mol/m3, mu in J/mol and p in bar. With p null only mu is computed, and dmu and
// dpdrho may be null too. On failure the requested outputs are filled with NaN and the status is
// not 0.
int density_chemical_potentials(int nc, double T, const double* rho, double* mu, double* dmu, double* p,
                                double* dpdrho) {
  TensionScratch& w = tension_scratch;
  const double RT = frame::R_SI * T;
  double rt = 0.0;
  for (int i = 0; i < nc; ++i) rt += rho[i];
  // The negated comparison also refuses a NaN sum, before it is used as a divisor.
  if (!(rt > 0.0) || !finite(rt)) {
    fill_failure(nc, mu, dmu, p, dpdrho);
    return frame::HELMHOLTZ_REFUSED;
  }
  double* x = w.x.data();
  for (int i = 0; i < nc; ++i) x[i] = rho[i] / rt;
  const double V = 1e6 / rt;  // cm3/mol
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  const int status = frame::eos_helmholtz(2, nc, T, V, x, F, FV, FT, w.fn.data(), FVV, FVT, FTT, w.fvn.data(),
                                          nullptr, w.fnn.data());
  if (status != 0) {
    fill_failure(nc, mu, dmu, p, dpdrho);
    return status;
  }
  bool ok = finite(FV);
  for (int i = 0; i < nc; ++i) {
    mu[i] = rho[i] > kPresent ? RT * (std::log(RT * rho[i] / 1e5) + w.fn[i]) : 0.0;
    ok = ok && finite(mu[i]);
  }
  if (!ok) {
    fill_failure(nc, mu, dmu, p, dpdrho);
    return frame::HELMHOLTZ_REFUSED;
  }
  if (!p) return 0;
  double sx = 0.0;
  for (int i = 0; i < nc; ++i) sx += x[i];
  *p = 1e-5 * RT * rt * (sx - V * FV);
  for (int k = 0; k < nc; ++k) {
    double* col = dmu + static_cast<long>(k) * nc;
    const double* fcol = w.fnn.data() + static_cast<long>(k) * nc;
    for (int i = 0; i < nc; ++i) col[i] = RT * fcol[i] / rt;
    if (rho[k] > kPresent) col[k] += RT / rho[k];
  }
  for (int i = 0; i < nc; ++i) dpdrho[i] = 1e-5 * RT * (1.0 - V * w.fvn[i]);
  // Absent components: their rows and columns become those of the identity.
  for (int k = 0; k < nc; ++k) {
    // The 1 on the diagonal keeps the matrix from becoming singular through a component that is
    // not there.
    if (rho[k] > kPresent) continue;
    dpdrho[k] = 0.0;
    for (int i = 0; i < nc; ++i) {
      dmu[i + static_cast<long>(k) * nc] = 0.0;
      dmu[k + static_cast<long>(i) * nc] = 0.0;
    }
    dmu[k + static_cast<long>(k) * nc] = 1.0;
  }
  return 0;
}

// Replaces mu_bulk only for components absent from phase 1 and present in phase 2, whose potential
// in phase 1 is the placeholder 0. If phase 2 cannot be evaluated, mu_bulk is left as it was. An
// evaluation here overwrites w.mu and the derivative scratch.
bool reference_potentials(int nc, double T, const double* rho1, const double* rho2, double* mu_bulk) {
  bool absent = false;
  for (int i = 0; i < nc; ++i) absent = absent || (!(rho1[i] > kPresent) && rho2[i] > kPresent);
  if (!absent) return true;
  TensionScratch& w = tension_scratch;
  double* mu2 = w.mu.data();
  if (density_chemical_potentials(nc, T, rho2, mu2, nullptr) != 0) return false;
  for (int i = 0; i < nc; ++i)
    if (!(rho1[i] > kPresent) && rho2[i] > kPresent) mu_bulk[i] = mu2[i];
  return true;
}

namespace {

// The inner solve, compiled apart for a path with trace components (moved in
// ln rho) and without, so that the latter keeps its own loops.
template <bool traced>
int inner_solve(int nc, double T, double s, const double* c, const double* mu_bulk, double* rho, double& lambda,
                double* mu, double* dmu, double& p, double* dpdrho, int* passes) {
  // Newton iteration on nc + 1 equations, mu_i - mu_bulk_i - lambda c_i = 0 and s - sum c_i rho_i
  // = 0, for the densities and lambda. Both are updated in place, so after a failure they hold the
  // last iterate and not the starting values.
  TensionScratch& w = tension_scratch;
  const int n = nc + 1;
  double* jac = w.jac.data();
  double* r = w.rhs.data();
  // Trace components move in ln rho; one at a density of 0 starts at
  // kTraceSeed and takes a first step on its own equation alone.
  double* u = w.lnrho.data();
  bool seeding = false;
  if constexpr (traced)
    for (int i = 0; i < nc; ++i) {
      if (!w.trace[i]) continue;
      if (!(rho[i] > 0.0)) {
        rho[i] = kTraceSeed;
        seeding = true;
      }
      u[i] = std::log(rho[i]);
    }
  int status = 0;
  int pass = 1;
  while (true) {
    if (density_chemical_potentials(nc, T, rho, mu, dmu, &p, dpdrho) != 0) {
      status = POINT_EVALUATION_FAILED;
      break;
    }
    if constexpr (traced) {
      trace_potentials(nc, T, u, mu);
      trace_jacobian(nc, T, rho, dmu);
      if (seeding) {
        // The step on the component's own equation, at most to a fraction
        // kTraceSeedCap of the other components' density: a component
        // absent from one bulk phase starts dilute, and the Newton passes
        // take it further where it is not.
        seeding = false;
        double others = 0.0;
        for (int i = 0; i < nc; ++i)
          if (!w.trace[i]) others += rho[i];
        const double cap = std::log(kTraceSeedCap * others);
        for (int i = 0; i < nc; ++i)
          if (w.trace[i] && rho[i] == kTraceSeed) {
            // One Newton step in ln rho from the seed. For example, with a slope of RT and a
            // residual of -680 RT, ln rho would go from -690.8 to -10.8; with 1e4 mol/m3 of other
            // components the cap is ln(1e-6) = -13.8, and the component starts at 1e-6.
            u[i] = std::min(u[i] - (mu[i] - mu_bulk[i] - lambda * c[i]) / dmu[i + static_cast<long>(i) * nc], cap);
            rho[i] = std::exp(u[i]);
          }
        // The potentials in hand belong to the seed density, so the point is evaluated again
        // before the full system is built; this does not count as a pass.
        continue;
      }
    }
    double sc = 0.0;
    for (int i = 0; i < nc; ++i) {
      r[i] = mu[i] - mu_bulk[i] - lambda * c[i];
      sc += c[i] * rho[i];
    }
    r[nc] = s - sc;
    for (int k = 0; k < nc; ++k) {
      std::copy(dmu + static_cast<long>(k) * nc, dmu + static_cast<long>(k + 1) * nc, jac + static_cast<long>(k) * n);
      // The last row is the derivative of s - sum c_i rho_i. For an unknown ln rho_k that
      // derivative carries the factor rho_k.
      jac[nc + static_cast<long>(k) * n] = traced && w.trace[k] ? -c[k] * rho[k] : -c[k];
      jac[k + static_cast<long>(nc) * n] = -c[k];
    }
    jac[nc + static_cast<long>(nc) * n] = 0.0;
    if (dgt_lu_factor(n, n, w.ipvt.data(), jac) != 0) {
      status = -1;
      break;
    }
    dgt_lu_solve(n, n, w.ipvt.data(), jac, r);
    double err = -1.0;
    // The step of lambda is judged relative to lambda, except near 0, where the quotient would
    // blow up and the absolute step is used.
    err = std::max(err, std::fabs(lambda) > 0.001 ? std::fabs(r[nc] / lambda) : std::fabs(r[nc]));
    for (int i = 0; i < nc; ++i) {
      if (traced && w.trace[i])
        err = std::max(err, std::fabs(r[i]));
      else if (rho[i] > kPresent)
        err = std::max(err, std::fabs(r[i] / rho[i]));
    }
    if (!finite(err)) {
      status = -1;
      break;
    }
    // Leaves before the step is applied, so mu, dmu, p and dpdrho belong exactly to the densities
    // returned.
    if (err < 1e-7) break;
    for (int i = 0; i < nc; ++i) {
      if (traced && w.trace[i]) {
        u[i] -= std::min(std::max(r[i], -kTraceStep), kTraceStep);
        rho[i] = std::exp(u[i]);
      } else {
        // A density changes by at most half its value and so stays positive: from 100, a step of
        // 80 is cut to 50 and gives 50. A density of 0 has a limit of 0 and stays there.
        rho[i] -= std::min(std::max(r[i], -0.5 * rho[i]), 0.5 * rho[i]);
      }
    }
    lambda -= r[nc];
    ++pass;
    if (pass > kInnerPasses) break;
  }
  if (passes) *passes = pass;
  // Convergence first seen at pass 100 is also reported as a failure, so success means at most 99
  // passes.
  if (status == 0 && pass >= kInnerPasses) status = -1;
  if (status != 0)
    path_message("Inner solver of surface tension fails. Please check the parameter setting or report the case to");
  return status;
}

}  // namespace

// The trace flags in tension_scratch must match this mixture before the call, since any_trace
// alone picks the variant.
int dgt_inner_solve(int nc, double T, double s, const double* c, const double* mu_bulk, double* rho, double& lambda,
                    double* mu, double* dmu, double& p, double* dpdrho, int* passes) {
  return tension_scratch.any_trace ? inner_solve<true>(nc, T, s, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho, passes)
                                   : inner_solve<false>(nc, T, s, c, mu_bulk, rho, lambda, mu, dmu, p, dpdrho, passes);
}

// Stores point k, counted from 1, and its integrand sqrt(2 dOmega). Returns -20 for an index or
// component count outside the tables and -10 for a negative dOmega inside the path. The s,
// densities and lambda are already stored when one of the later checks fails.
int dgt_path_point(int k, int nc, double P, double s, const double* rho, double lambda, double p, bool end_point) {
  if (k < 1 || k > dgt_npmax || nc > dgt_rows) return -20;
  dgt_s[k - 1] = s;
  std::copy(rho, rho + nc, dgt_density_table.begin() + static_cast<long>(k - 1) * dgt_rows);
  dgt_lambda[k - 1] = lambda;
  // On a solved point mu_i - mu_bulk_i = c_i lambda, so the sum of rho_i (mu_i - mu_bulk_i) is s
  // lambda. The shortcut holds only for such points; 1e5 turns bar into Pa.
  const double dOmega = s * lambda - (p - P) * 1e5;
  double u = 2.0 * dOmega;
  if (!finite(u)) return POINT_EVALUATION_FAILED;
  if (u < 0.0) {
    // dOmega vanishes at the bulk phases, so at the two points next to each end, or at a declared
    // end point, a negative value is set to 0 instead of being taken as instability.
    if (k >= 3 && k <= dgt_npmax - 2 && !end_point) {
      if (frame::diagnosis_flag >= 1) {
        path_message("It seems the bulk phases are unstable. Please check the parameter setting or report the case to");
        frame::write_line(frame::UNIT_DIAGNOSIS, "");
        frame::write_line(frame::UNIT_DIAGNOSIS, "Pressure is " + frame::format_fixed(P, 20, 6));
        frame::write_line(frame::UNIT_DIAGNOSIS, "");
      }
      return -10;
    }
    u = 0.0;
  }
  dgt_integrand[k - 1] = std::sqrt(u);
  return 0;
}

int dgt_lu_factor(int lda, int n, int* ipvt, double* a) {
  int info = 0;
  numerics::lu_factor_ld(lda, n, ipvt, a, info);
  return info == 0 ? 0 : -1;
}

void dgt_lu_solve(int lda, int n, const int* ipvt, const double* a, double* b) {
  numerics::lu_solve_ld(lda, n, ipvt, a, b);
}

// Solves the 4 by 4 system of powers of x, so coef[m] multiplies x^m. Two equal x give two equal
// rows and a singular matrix; after a failure coef holds the y values, not coefficients.
int dgt_cubic_fit(const double* x, const double* y, double* coef) {
  double a[16];
  int ipvt[4];
  for (int j = 0; j < 4; ++j) {
    double v = 1.0;
    for (int m = 0; m < 4; ++m) {
      a[j + 4 * m] = v;
      v *= x[j];
    }
    coef[j] = y[j];
  }
  if (dgt_lu_factor(4, 4, ipvt, a) != 0) return -1;
  dgt_lu_solve(4, 4, ipvt, a, coef);
  return 0;
}

// Searches for densities where every potential equals its bulk value. Both bulk phases satisfy
// this too, so the start lies a third of the way from phase 1 (densities 3 and 9 give 5), the
// steps are damped, and the end point is compared with both phases.
int dgt_saddle_point(int nc, double T, const double* rho1, const double* rho2, const double* mu_bulk, double* x) {
  TensionScratch& w = tension_scratch;
  double* mu = w.mu.data();
  double* J = w.dmu.data();
  double* F = w.rhs.data();
  double* jac = w.jac.data();
  const bool traced = w.any_trace;
  double* u = w.lnrho.data();
  for (int i = 0; i < nc; ++i) x[i] = (2.0 * rho1[i] + rho2[i]) / 3.0;
  if (traced)
    for (int i = 0; i < nc; ++i)
      if (w.trace[i]) u[i] = std::log(x[i]);
  double h = 0.2, r_prev = 0.0;
  int status = -1;
  for (int n = 1; n <= kSaddleEvaluations; ++n) {
    double p = 0.0;
    if (density_chemical_potentials(nc, T, x, mu, J, &p, w.dpdrho.data()) != 0) return POINT_EVALUATION_FAILED;
    if (traced) {
      trace_potentials(nc, T, u, mu);
      trace_jacobian(nc, T, x, J);
    }
    double r = 0.0;
    for (int i = 0; i < nc; ++i) {
      F[i] = mu[i] - mu_bulk[i];
      r = std::max(r, std::fabs(F[i]));
    }
    if (r < 1e-7) {
      status = n < kSaddleEvaluations ? 0 : -1;
      break;
    }
    if (n > 10) {
      // A residual that falls fast after the tenth evaluation tightens the step limit. The tests
      // run in rising order so that the last one met decides: a fall by 150 leaves h at 0.01.
      const double q = r_prev / r;
      if (q > 10.0) h = 0.1;
      if (q > 100.0) h = 0.01;
      if (q > 1000.0) h = 0.001;
    }
    std::copy(J, J + static_cast<long>(nc) * nc, jac);
    if (dgt_lu_factor(nc, nc, w.ipvt.data(), jac) != 0) return -1;
    dgt_lu_solve(nc, nc, w.ipvt.data(), jac, F);
    bool ok = true;
    for (int i = 0; i < nc; ++i) {
      if (traced && w.trace[i]) {
        // The same damping in ln rho as the relative one of the others.
        const double cap = kTraceStep * h / 0.2;
        u[i] -= std::max(std::min(F[i], cap), -cap);
        x[i] = std::exp(u[i]);
      } else {
        // The step is at most the fraction h of the density, which keeps it positive.
        x[i] -= std::max(std::min(F[i], h * x[i]), -h * x[i]);
      }
      ok = ok && finite(x[i]);
    }
    if (!ok) return -1;
    r_prev = r;
  }
  if (status != 0) return status;
  // A search that ended on one of the bulk phases has found no saddle point.
  double span = 0.0, d1 = 0.0, d2 = 0.0;
  for (int i = 0; i < nc; ++i) {
    span += (rho2[i] - rho1[i]) * (rho2[i] - rho1[i]);
    d1 += (x[i] - rho1[i]) * (x[i] - rho1[i]);
    d2 += (x[i] - rho2[i]) * (x[i] - rho2[i]);
  }
  // The distances are squared, so this excludes points within a millionth of the distance between
  // the phases.
  const double tiny = 1e-12 * span;
  return d1 > tiny && d2 > tiny ? 0 : -1;
}

// The pointer returned is scratch storage, which the next saddle search overwrites. On failure it
// is null and ierr is set; on success ierr is left alone. st is 0 either way.
double* dgt_tpd_saddle(int nc, double T, const double* rho1, const double* rho2, const double* mu_bulk, double& st,
                       int32_t& ierr) {
  st = 0.0;
  double* saddle = tension_scratch.saddle.data();
  const int found = dgt_saddle_point(nc, T, rho1, rho2, mu_bulk, saddle);
  if (found == 0) return saddle;
  ierr = failed_solve_status(found);
  return nullptr;
}

// Takes dOmega from its definition, without lambda, so it also holds for points off the solved
// path, such as those on a straight segment. A negative dOmega gives f = 0 but keeps its sign for
// the caller to judge.
int dgt_segment_integrand(int nc, double T, double P, const double* x, const double* mu_bulk, double scale,
                          double& dOmega, double& f) {
  TensionScratch& w = tension_scratch;
  double p = 0.0;
  if (density_chemical_potentials(nc, T, x, w.mu.data(), w.dmu.data(), &p, w.dpdrho.data()) != 0) {
    dOmega = f = kNaN;
    return POINT_EVALUATION_FAILED;
  }
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) sum += x[i] * (w.mu[i] - mu_bulk[i]);
  dOmega = sum - 1e5 * (p - P);
  if (!finite(dOmega)) {
    dOmega = f = kNaN;
    return POINT_EVALUATION_FAILED;
  }
  f = dOmega >= 0.0 ? std::sqrt(dOmega) * scale : 0.0;
  return 0;
}

int dgt_clipped_domega(int nc, double T, double P, const double* x, const double* mu_bulk, double& dOmega) {
  double f = 0.0;
  if (dgt_segment_integrand(nc, T, P, x, mu_bulk, 1.0, dOmega, f) != 0) return POINT_EVALUATION_FAILED;
  if (dOmega < 0.0) {
    // Slightly negative values are taken as rounding: -5e-9 becomes 0, while -2e-8 is reported as
    // -10.
    if (dOmega < -1e-8) return -10;
    dOmega = 0.0;
  }
  return 0;
}

// Sums over n intervals of unit width, reading f[0] to f[n]; the caller multiplies by the step.
// The error is the gap between the trapezoid rule and a higher-order one: f = 0, 1, 4 gives 3
// against 8/3, so 1/3.
EqualStepSums dgt_equal_step_sums(int n, const double* f) {
  EqualStepSums sums;
  for (int k = 1; k <= n; ++k) sums.trapezoid += 0.5 * (f[k - 1] + f[k]);
  if (n < 2) {
    // One interval offers no second rule to compare with, and an infinite error cannot pass a
    // tolerance test.
    sums.error = std::numeric_limits<double>::infinity();
    return sums;
  }
  // Simpson's rule over the first m intervals (m even), the 3/8 rule over
  // the three that remain when n is odd.
  const int m = n % 2 == 0 ? n : n - 3;
  double simpson = 0.0;
  // With n = 5, m is 2: Simpson covers f[0] to f[2] and the 3/8 rule f[2] to f[5]. With n = 3, m
  // is 0 and this loop does nothing.
  for (int k = 1; k < m; k += 2) simpson += (f[k - 1] + 4.0 * f[k] + f[k + 1]) / 3.0;
  if (m < n) simpson += 0.375 * (f[m] + 3.0 * f[m + 1] + 3.0 * f[m + 2] + f[m + 3]);
  sums.error = std::fabs(sums.trapezoid - simpson);
  return sums;
}

void dgt_geometric_cross_influence(int nc, const double* c, double* C) {
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < nc; ++i) C[i + static_cast<long>(j) * nc] = c[i] * c[j];
}

// Returns the length of the segment, its unit direction in dir and a = sqrt(q / 2), with q the
// quadratic form of C along dir. From (0, 0) to (3, 4) with c = (1, 2), the length is 5, dir is
// (0.6, 0.8), q is 2.2 squared = 4.84 and a is about 1.556. Coinciding ends give 0 for all three.
double dgt_segment_geometry(int nc, const double* C, const double* xa, const double* xb, double* dir, double& a) {
  double d2 = 0.0;
  for (int i = 0; i < nc; ++i) d2 += (xb[i] - xa[i]) * (xb[i] - xa[i]);
  const double d = std::sqrt(d2);
  for (int i = 0; i < nc; ++i) dir[i] = d > 0.0 ? (xb[i] - xa[i]) / d : 0.0;
  double q = 0.0;
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < nc; ++i) q += dir[i] * C[i + static_cast<long>(j) * nc] * dir[j];
  // The lower bound of 0 keeps the root real when q comes out negative.
  a = std::sqrt(0.5 * std::max(q, 0.0));
  return d;
}

}  // namespace valdrin::tension
