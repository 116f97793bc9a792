// The equal-step linear path: the straight line from bulk phase 1 to bulk
// phase 2 in N = 2 (dgt_npmax / 2) points, both bulk phases among them, with
// N - 1 equal steps and the trapezoid rule. A path whose trapezoid sum is not
// resolved by its points asks for more of them.
#include <algorithm>
#include <cmath>

#include "path_point.hpp"
#include "tension.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

void dgt_equal_step_linear(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                           const double* mu_bulk, double /*s1*/, double /*s2*/, double& st, int32_t& ierr) {
  TensionScratch& w = tension_scratch;
  st = 0.0;
  const int N = 2 * (dgt_npmax / 2);
  const int steps = N - 1;
  double* C = w.cmat.data();
  dgt_geometric_cross_influence(nc, c, C);
  double a = 0.0;
  const double d = dgt_segment_geometry(nc, C, rho1, rho2, w.dir.data(), a);
  const double h = d / steps;
  std::fill_n(dgt_z.begin(), dgt_npmax, 0.0);
  std::fill_n(dgt_density_table.begin(), static_cast<long>(dgt_npmax) * nc, 0.0);
  double* z = dgt_z.data();
  double* table = dgt_density_table.data();
  // sqrt(dOmega) of each column: 0 at both bulk phases.
  double* f = dgt_integrand.data();
  std::fill_n(f, dgt_npmax, 0.0);
  std::copy_n(rho1, nc, table);
  double dOmega = 0.0;
  for (int k = 2; k <= N - 1; ++k) {
    double* x = table + static_cast<long>(k - 1) * nc;
    for (int i = 0; i < nc; ++i) x[i] = rho1[i] + (k - 1) * (rho2[i] - rho1[i]) / steps;
    const int status = dgt_clipped_domega(nc, T, P, x, mu_bulk, dOmega);
    if (status != 0) {
      ierr = status == -10 ? TENSION_UNSTABLE : TENSION_EVALUATION_FAILED;
      return;
    }
    f[k - 1] = std::sqrt(dOmega);
    const double wk = 0.5 * (f[k - 2] + f[k - 1]);
    z[k - 1] = z[k - 2] + (wk > 0.0 ? a * h / wk : 0.0);
  }
  std::copy_n(rho2, nc, table + static_cast<long>(N - 1) * nc);
  z[N - 1] = 100.0;

  const EqualStepSums sums = dgt_equal_step_sums(steps, f);
  const double tension = 2.0 * a * h * sums.trapezoid;
  if (!(2.0 * a * h * sums.error <= kEqualStepTolerance * tension)) {
    ierr = TENSION_POINT_LIMIT;
    return;
  }
  st = tension;
  dgt_npcal = N;
  ierr = TENSION_OK;
}

}  // namespace valdrin::tension
