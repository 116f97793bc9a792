// The equal-step linear path: the straight line from bulk phase 1 to bulk
// phase 2 in N = 2 (dgt_npmax / 2) equal steps and the trapezoid rule.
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
  double* C = w.cmat.data();
  dgt_geometric_cross_influence(nc, c, C);
  double a = 0.0;
  const double d = dgt_segment_geometry(nc, C, rho1, rho2, w.dir.data(), a);
  const double h = d / N;
  std::fill_n(dgt_z.begin(), dgt_npmax, 0.0);
  std::fill_n(dgt_density_table.begin(), static_cast<long>(dgt_npmax) * nc, 0.0);
  double* z = dgt_z.data();
  double* table = dgt_density_table.data();
  std::copy_n(rho1, nc, table);
  double prev = 0.0, dOmega = 0.0, S = 0.0;
  for (int k = 2; k <= N; ++k) {
    double* x = table + static_cast<long>(k - 1) * nc;
    for (int i = 0; i < nc; ++i) x[i] = rho1[i] + (k - 1) * (rho2[i] - rho1[i]) / N;
    const int status = dgt_clipped_domega(nc, T, P, x, mu_bulk, dOmega);
    if (status != 0) {
      ierr = status == -10 ? TENSION_UNSTABLE : TENSION_EVALUATION_FAILED;
      return;
    }
    const double wk = 0.5 * (std::sqrt(prev) + std::sqrt(dOmega));
    z[k - 1] = z[k - 2] + (wk > 0.0 ? a * h / wk : 0.0);
    S += wk;
    prev = dOmega;
  }
  st = 2.0 * a * h * (S + 0.5 * std::sqrt(prev));
  z[N - 1] = 100.0;
  dgt_npcal = N;
  ierr = TENSION_OK;
}

}  // namespace valdrin::tension
