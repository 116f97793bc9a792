// The equal-step tpd path: the two straight segments bulk phase 1 -> saddle
// point -> bulk phase 2 with dgt_npmax / 2 equally spaced points each, the
// trapezoid rule, and z with its origin at the saddle point. The path's
// columns run from bulk phase 1 to bulk phase 2 itself; a path whose
// trapezoid sums are not resolved by its points asks for more of them.
#include <algorithm>
#include <cmath>

#include "path_point.hpp"
#include "tension.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

// z step a h / w over an interval whose mean root of dOmega is w (no step
// over an interval where dOmega vanishes at both ends).
double z_step(double a, double h, double w) { return w > 0.0 ? a * h / w : 0.0; }

int32_t domega_status(int status) { return status == -10 ? TENSION_UNSTABLE : TENSION_EVALUATION_FAILED; }

}  // namespace

void dgt_equal_step_tpd(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                        const double* mu_bulk, double /*s1*/, double /*s2*/, double& st, int32_t& ierr) {
  TensionScratch& w = tension_scratch;
  const double* saddle = dgt_tpd_saddle(nc, T, rho1, rho2, mu_bulk, st, ierr);
  if (!saddle) return;
  const int M = dgt_npmax / 2;
  double* C = w.cmat.data();
  dgt_geometric_cross_influence(nc, c, C);
  double a1 = 0.0;
  const double d1 = dgt_segment_geometry(nc, C, rho1, saddle, w.dir.data(), a1);
  const double h1 = d1 / (M - 1);
  std::fill_n(dgt_z.begin(), dgt_npmax, 0.0);
  std::fill_n(dgt_density_table.begin(), static_cast<long>(dgt_npmax) * nc, 0.0);
  double* z = dgt_z.data();
  // sqrt(dOmega) of each column: 0 at both bulk phases.
  double* f = dgt_integrand.data();
  std::fill_n(f, dgt_npmax, 0.0);
  auto column = [&](int k) { return dgt_density_table.data() + static_cast<long>(k - 1) * nc; };

  // First half: bulk phase 1 (dOmega 0) to the saddle point (column M).
  std::copy_n(rho1, nc, column(1));
  double dOmega = 0.0;
  for (int k = 2; k <= M; ++k) {
    double* x = column(k);
    for (int i = 0; i < nc; ++i) x[i] = rho1[i] + (k - 1) * (saddle[i] - rho1[i]) / (M - 1);
    const int status = dgt_clipped_domega(nc, T, P, x, mu_bulk, dOmega);
    if (status != 0) {
      ierr = domega_status(status);
      return;
    }
    f[k - 1] = std::sqrt(dOmega);
    z[k - 1] = z[k - 2] + z_step(a1, h1, 0.5 * (f[k - 2] + f[k - 1]));
  }
  z[0] = -100.0;
  const double zM = z[M - 1];
  for (int k = 2; k <= M; ++k) z[k - 1] -= zM;

  // Second half: M steps from the saddle point to bulk phase 2, which is the
  // last column (dOmega 0, not evaluated).
  double a2 = 0.0;
  const double d2 = dgt_segment_geometry(nc, C, saddle, rho2, w.dir.data(), a2);
  const double h2 = d2 / M;
  for (int j = 1; j <= M - 1; ++j) {
    double* x = column(M + j);
    for (int i = 0; i < nc; ++i) x[i] = saddle[i] + j * (rho2[i] - saddle[i]) / M;
    const int status = dgt_clipped_domega(nc, T, P, x, mu_bulk, dOmega);
    if (status != 0) {
      ierr = domega_status(status);
      return;
    }
    f[M + j - 1] = std::sqrt(dOmega);
    z[M + j - 1] = z[M + j - 2] + z_step(a2, h2, 0.5 * (f[M + j - 2] + f[M + j - 1]));
  }
  std::copy_n(rho2, nc, column(2 * M));
  z[2 * M - 1] = 100.0;

  // Both halves by the trapezoid rule, the saddle point's dOmega shared.
  const EqualStepSums first = dgt_equal_step_sums(M - 1, f);
  const EqualStepSums second = dgt_equal_step_sums(M, f + M - 1);
  const double tension = 2.0 * a1 * h1 * first.trapezoid + 2.0 * a2 * h2 * second.trapezoid;
  const double error = 2.0 * a1 * h1 * first.error + 2.0 * a2 * h2 * second.error;
  if (!(error <= kEqualStepTolerance * tension)) {
    ierr = TENSION_POINT_LIMIT;
    return;
  }
  st = tension;
  dgt_npcal = 2 * M;
  ierr = TENSION_OK;
}

}  // namespace valdrin::tension
