/*
 * Solves the mass-action balance for the association site fractions X and prepares the contact
 * terms h = g/V' on which the balance and its derivatives depend. The contact terms must be
 * current before an iteration, which starts from a guess, a prediction or the stored X and then
 * takes Newton steps on a symmetric matrix. All state is shared through the saft_ arrays: X, its
 * reciprocals, the factored matrix and the status are read next by the derivative code. A failed
 * solve is passed on as a negative status, which makes that code zero its arrays.
 */
#include "site_fractions.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/text_channels.hpp"
#include "numerics/dense_factor.hpp"
#include "numerics/dense_factor_kernels.hpp"
#include "site_fraction_derivatives.hpp"

namespace valdrin::saft {

const std::string ASSOC_FAILURE_MESSAGE =
    "Inner solver of association fails. Please check the parameters or report the case to " +
    std::string(frame::SUPPORT_CONTACT) + " (" + std::string(frame::SUPPORT_EMAIL) + ")";

namespace {

// Must equal the constant of the same name in the derivative code, or a group could count as
// absent in the solve and present in its derivatives.
constexpr double TINY_AMOUNT = 1e-30;
// Weight of the old X in successive substitution. Its complement 0.618 is written out there, so
// the two must change together to keep a sum of 1.
constexpr double DAMPING = 0.382;

// The sum over the sites b of W_ab X_b for site a (1-based), W of leading
// dimension ld.
template <int N>
double coupling_sum(int G_runtime, std::ptrdiff_t ld, int a) {
  const int G = N > 0 ? N : G_runtime;
  const double* w = saft_site_pair_coupling.data() + (a - 1) * ld;
  double s = 0;
  for (int b = 0; b < G; ++b) s += w[b] * saft_site_fractions[b];
  return s;
}

// Groups of zero amount do not act on the others; their fractions follow from
// the mass-action equation at the fractions of the rest.
void zero_amount_fractions() {
  const int G = saft_site_count;
  const double h = saft_assoc_rdf.h;
  for (int a = 1; a <= G; ++a) {
    if (saft_site_amounts[a - 1] >= TINY_AMOUNT) continue;
    const double* K = saft_site_pair_strength.data() + site_pair_index(1, a);
    double t = 0;
    // Groups of negligible amount carry negligible weight in this sum, so the order in which they
    // are updated does not matter. With h t = 3, X is 0.25 and its reciprocal 4.
    for (int b = 0; b < G; ++b) t += saft_site_amounts[b] * K[b] * saft_site_fractions[b];
    const double x = 1.0 / (1.0 + h * t);
    saft_site_fractions[a - 1] = x;
    saft_site_fraction_reciprocals[a - 1] = 1.0 / x;
  }
}

// The symmetric Newton matrix and right-hand side at the current fractions:
// row A of the balance n_A (V'/g)(1/X_A - 1) - sum_B W_AB X_B = 0, whose
// negative Jacobian the matrix is at a solution. Keeps the reciprocals of X.
// N > 0 fixes the site count at compile time (a few sites are the rule: the
// loop control and the calls of the factorisation cost as much as the
// arithmetic there); N = 0 takes it from G. The same operations in the same
// order either way.
template <int N>
void assemble_newton_system(int G_runtime) {
  const int G = N > 0 ? N : G_runtime;
  const std::ptrdiff_t ld = saft_assoc_site_capacity;
  const double* X = saft_site_fractions.data();
  const double* n = saft_site_amounts.data();
  const double q = saft_assoc_rdf.q;
  double* J = saft_site_jacobian.data();
  double* d = saft_site_step.data();
  for (int a = 1; a <= G; ++a) {
    const double S = coupling_sum<N>(G, ld, a);
    const double r = 1.0 / X[a - 1];
    saft_site_fraction_reciprocals[a - 1] = r;
    const double c = n[a - 1] * q;
    const double* w = saft_site_pair_coupling.data() + (a - 1) * ld;
    double* row = J + (a - 1);
    // Column a of W is written as row a of the matrix, which relies on W being symmetric.
    for (int b = 1; b <= G; ++b) row[(b - 1) * ld] = w[b - 1];
    if (n[a - 1] >= TINY_AMOUNT) {
      // At a solution S = c (r - 1), and the added term becomes c r^2, the exact negative
      // derivative of c (1/X - 1). With X = 0.5, c = 1 and S = 1 it is 0.5 * 2 * (3 + 1) = 4. Away
      // from a solution it differs from that derivative.
      row[(a - 1) * ld] = w[a - 1] + 0.5 * r * ((r + 1.0) * c + S);
      d[a - 1] = c * (r - 1.0) - S;
    } else {
      // Without the unit diagonal this row would be almost zero and the matrix could not be
      // factored.
      row[(a - 1) * ld] = 1.0;
      d[a - 1] = 0.0;
    }
  }
}

// Returns the solve status: 0 converged, -1 failed.
template <int N>
int32_t iterate(int G_runtime, int start, double predicted_change) {
  const int G = N > 0 ? N : G_runtime;
  const std::ptrdiff_t ld = saft_assoc_site_capacity;
  const double h = saft_assoc_rdf.h;
  double* X = saft_site_fractions.data();
  const double* n = saft_site_amounts.data();

  if (start == 0) {
    for (int a = 1; a <= G; ++a) {
      if (n[a - 1] >= TINY_AMOUNT) {
        const double* w = saft_site_pair_coupling.data() + (a - 1) * ld;
        double s = 0;
        for (int b = 0; b < G; ++b) s += w[b];
        // One substitution from X = 1 with the association damped: n = 1 and h s = 10 give 1/4.82,
        // about 0.21.
        X[a - 1] = n[a - 1] / (n[a - 1] + DAMPING * h * s);
      } else {
        X[a - 1] = 1.0;
      }
    }
  } else if (start == PREDICTED_START) {
    // Linear extrapolation in V'; it needs X and dX/dV' left from the previous solve.
    for (int a = 0; a < G; ++a) X[a] += saft_site_fractions_dv[a] * predicted_change;
  }

  // The better the start, the fewer the substitutions: 4 for start 0, 3 for start 1, none from
  // start 4 on or after a prediction.
  const int passes = (start == PREDICTED_START) ? 0 : std::max(0, 4 - std::max(start, 0));
  double* Y = saft_site_step.data();
  for (int p = 0; p < passes; ++p) {
    // Every Y is formed from the old X before any X changes. Y borrows the Newton step array,
    // which is overwritten later.
    for (int a = 1; a <= G; ++a)
      if (n[a - 1] >= TINY_AMOUNT) Y[a - 1] = n[a - 1] / (n[a - 1] + h * coupling_sum<N>(G, ld, a));
    for (int a = 0; a < G; ++a)
      if (n[a] >= TINY_AMOUNT) X[a] = DAMPING * X[a] + 0.618 * Y[a];
  }

  double* J = saft_site_jacobian.data();
  double* d = saft_site_step.data();
  const bool damped_first = (start == 0 || start == 1);
  for (int k = 1;; ++k) {
    assemble_newton_system<N>(G);
    // symmetric_factor_solve's kernels, with the order fixed.
    if (numerics::detail::factor_contiguous<N>(G, J, ld) != 0) return -1;
    // From here d holds the Newton step instead of the residual, and J its factor instead of the
    // matrix.
    numerics::detail::solve_contiguous<N>(G, J, ld, d);
    // The first step from a rough start is shortened as a whole, so that no X passes 1 or loses
    // more than 90% of its value. X = 0.2 with d = -0.6 gives t = 0.3 and a new X of 0.02.
    double t = 1.0;
    if (k == 1 && damped_first) {
      for (int a = 0; a < G; ++a) {
        if (d[a] > 0)
          t = std::min(t, (1.0 - X[a]) / d[a]);
        else if (d[a] < 0)
          t = std::min(t, -0.9 * X[a] / d[a]);
      }
    } else {
      // Later steps are limited site by site to half of X, which keeps every X positive but does
      // not hold it below 1.
      for (int a = 0; a < G; ++a) d[a] = std::min(std::max(d[a], -0.5 * X[a]), 0.5 * X[a]);
    }
    double s = 0;
    for (int a = 0; a < G; ++a) {
      const double step = t * d[a];
      X[a] += step;
      s += step * step;
    }
    // The test is on the step just applied, so the factor and reciprocals left behind belong to
    // the X before it, less than 1e-6 away in norm. saft_site_jacobian_refresh rebuilds them at
    // the final X.
    if (s < 1e-12) return 0;
    if (k == 20) return -1;
  }
}

// iterate with the site count fixed where it is small.
int32_t iterate(int start, double predicted_change) {
  const int G = saft_site_count;
  switch (G) {
    case 1: return iterate<1>(G, start, predicted_change);
    case 2: return iterate<2>(G, start, predicted_change);
    case 3: return iterate<3>(G, start, predicted_change);
    case 4: return iterate<4>(G, start, predicted_change);
    case 5: return iterate<5>(G, start, predicted_change);
    case 6: return iterate<6>(G, start, predicted_change);
    default: return iterate<0>(G, start, predicted_change);
  }
}

// Groups of zero amount are filled in only after convergence, since their X follows from the
// solved values of the others.
void finish_iteration(int32_t status) {
  saft_assoc_status = status;
  if (status < 0)
    frame::diagnose(ASSOC_FAILURE_MESSAGE);
  else
    zero_amount_fractions();
}

}  // namespace

void saft_assoc_rdf_terms(DerivativeOrders o, int nc, double Vs) {
  const DensityTerms& d = saft_density_terms;
  AssocRdf& r = saft_assoc_rdf;
  const double a = 1.0 / Vs;
  const double f2 = d.f[2], f3 = d.f[3], f4 = d.f[4], f5 = d.f[5];
  const double g = 0.5 * (f2 + f3);
  // g1 and g2 are the first and second derivatives of g in eta, given f[k] = (1 - eta)^-k, for
  // which f[k]' = k f[k+1].
  const double g1 = 0.5 * (2.0 * f3 + 3.0 * f4);
  const double g2 = 0.5 * (12.0 * f5 + 6.0 * f4);
  r.g = g;
  r.g1 = g1;
  r.g2 = g2;
  r.h = g * a;
  r.q = Vs / g;
  r.q2 = r.q * r.q;
  r.q3 = r.q2 * r.q;
  r.h_v = (d.eta_v * g1 - r.h) * a;
  // The last term gathers two equal parts, -h_v/V' from the h inside h_v and -h_v/V' from its
  // factor 1/V'.
  r.h_vv = (d.eta_vv * g1 + d.eta_v * d.eta_v * g2) * a - 2.0 * r.h_v * a;
  const bool temp = o.temperature_order >= 1;
  if (temp) {
    r.h_b = d.eta_b * g1 * a;
    r.h_bv = (d.eta_bv * g1 - r.h_b + d.eta_v * d.eta_b * g2) * a;
  }
  // Below temperature order 2, h_bb keeps its old value, so d2X/dbeta2 must not be formed from it.
  if (o.temperature_order >= 2) r.h_bb = (d.eta_bb * g1 + d.eta_b * d.eta_b * g2) * a;
  for (int i = 0; i < nc; ++i) {
    const double ei = saft_eta_dn[i];
    saft_assoc_rdf_dn[i] = ei * g1 * a;
    saft_assoc_rdf_dndv[i] = (saft_eta_dn_dv[i] * g1 + ei * d.eta_v * g2 - ei * g1 * a) * a;
    if (temp) saft_assoc_rdf_dndb[i] = (ei * d.eta_b * g2 + saft_eta_dn_db[i] * g1) * a;
  }
  if (o.composition_order >= 2) {
    const int ld = saft_assoc_species_capacity;
    // There is no term in d2 eta/dn_i dn_j: eta is taken as linear in the amounts.
    for (int i = 1; i <= nc; ++i)
      for (int j = 1; j <= nc; ++j)
        saft_assoc_rdf_dndn[species_pair_index(i, j, ld)] = saft_eta_dn[i - 1] * saft_eta_dn[j - 1] * g2 * a;
  }
}

void saft_solve_site_fractions(DerivativeOrders o, int nc, double Vs, int start, double predicted_change) {
  if (saft_site_count < 1) return;
  saft_assoc_rdf_terms(o, nc, Vs);
  // A negative start refreshes the contact terms alone and leaves X, the status and the
  // derivatives as they were.
  if (start < 0) return;
  if (std::isnan(saft_site_amounts[0])) {
    saft_assoc_status = -1;
  } else {
    finish_iteration(iterate(start, predicted_change));
  }
  // Also called after a failure, where it sets the derivative arrays to 0.
  saft_site_fraction_derivatives(0, nc);
}

// Uses the contact terms as they stand, so saft_assoc_rdf_terms must have run for the current
// state. It forms no derivatives, dX/dV' included.
void saft_site_fraction_iteration(int start, double predicted_change) {
  if (saft_site_count < 1 || start < 0) {
    saft_assoc_status = 0;
    return;
  }
  if (std::isnan(saft_site_amounts[0])) {
    saft_assoc_status = -1;
    return;
  }
  finish_iteration(iterate(start, predicted_change));
}

void saft_site_jacobian_refresh(int nc) {
  if (saft_site_count < 1 || saft_assoc_status < 0) return;
  // Also renews the reciprocals of X, which the derivatives read together with the factor. The
  // solution of the solve below is not used, only the factor it leaves.
  assemble_newton_system<0>(saft_site_count);
  if (numerics::symmetric_factor_solve(saft_site_count, site_matrix(saft_site_jacobian),
                                       numerics::Vec(saft_site_step.data()), 1) != 0) {
    // No factor at the solved fractions: no derivatives can be taken there.
    finish_iteration(-1);
    saft_site_fraction_derivatives(0, nc);
    return;
  }
  saft_site_fraction_derivatives(0, nc);
}

double saft_assoc_helmholtz(double& out) {
  double s = 0;
  for (int a = 0; a < saft_site_count; ++a) {
    const double x = saft_site_fractions[a];
    // A group with X = 1 adds nothing; X = 0.5 adds about -0.443 per unit amount.
    s += saft_site_amounts[a] * (std::log(x) - 0.5 * x + 0.5);
  }
  out = s;
  return s;
}

// Keeps the factor along with X, so derivatives can be formed after a restore without a new solve.
// The derivative arrays themselves are not kept.
void save_site_fractions() {
  const int G = saft_site_count;
  if (G < 1) return;
  std::copy_n(saft_site_fractions.begin(), G, saft_site_fractions_saved.begin());
  std::copy_n(saft_site_fraction_reciprocals.begin(), G, saft_site_fraction_reciprocals_saved.begin());
  for (int b = 1; b <= G; ++b)
    std::copy_n(saft_site_jacobian.begin() + site_pair_index(1, b), G,
                saft_site_jacobian_saved.begin() + site_pair_index(1, b));
  saft_assoc_status_saved = saft_assoc_status;
}

// The site count must be the same as at the save, as it sets how much is copied back.
void restore_site_fractions() {
  const int G = saft_site_count;
  if (G < 1) return;
  std::copy_n(saft_site_fractions_saved.begin(), G, saft_site_fractions.begin());
  std::copy_n(saft_site_fraction_reciprocals_saved.begin(), G, saft_site_fraction_reciprocals.begin());
  for (int b = 1; b <= G; ++b)
    std::copy_n(saft_site_jacobian_saved.begin() + site_pair_index(1, b), G,
                saft_site_jacobian.begin() + site_pair_index(1, b));
  saft_assoc_status = saft_assoc_status_saved;
}

// Product of X over every single site, each group counted by its multiplicity: X = 0.5 twice and X
// = 0.8 once give 0.2. Without sites it is 1.
double monomer_fraction(double& out) {
  double p = 1.0;
  for (int a = 0; a < saft_site_count; ++a) {
    const double x = saft_site_fractions[a];
    for (int k = 0; k < saft_site_multiplicity[a]; ++k) p *= x;
  }
  out = p;
  return p;
}

}  // namespace valdrin::saft
