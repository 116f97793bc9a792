// The adaptive tpd path: the saddle point of the grand-potential surface
// between the bulk phases, and the tension along the two straight segments
// bulk phase 1 -> saddle point -> bulk phase 2, each integrated by an
// adaptive piecewise-cubic quadrature.
#include <algorithm>
#include <cmath>

#include "frame/frame_state.hpp"
#include "path_point.hpp"
#include "tension.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

// Largest difference between the integrand and a panel's cubic at the
// midpoints of its three node intervals for which the panel is accepted.
constexpr double kPanelTolerance = 0.001;

double horner(const double* q, double t) { return ((q[3] * t + q[2]) * t + q[1]) * t + q[0]; }

double panel_integral(const double* q, double a, double b) {
  return q[0] * (b - a) + q[1] * (b * b - a * a) / 2.0 + q[2] * (b * b * b - a * a * a) / 3.0 +
         q[3] * (b * b * b * b - a * a * a * a) / 4.0;
}

// The segment's density at abscissa t.
void segment_point(int nc, const double* xa, const double* xb, double t, double* x) {
  for (int i = 0; i < nc; ++i) x[i] = xa[i] * (1.0 - t) + xb[i] * t;
}

// Moves node `from` (0-based) with its table column to position `to`.
void move_node(int nc, double* table, double* t, double* f, int from, int to) {
  t[to] = t[from];
  f[to] = f[from];
  std::copy_n(table + static_cast<long>(from) * nc, nc, table + static_cast<long>(to) * nc);
}

}  // namespace

// Integrates one segment xa -> xb with at most `budget` nodes; the node
// densities go to table (nc rows, one column per node) and their z to z.
// ierr 0, -1 (a segment of zero length), -20 (budget exceeded; count and
// table as they stand, z not computed) or TENSION_EVALUATION_FAILED.
void dgt_adaptive_segment(int budget, int nc, double T, double P, const double* C, const double* xa, const double* xb,
                          const double* mu_bulk, int& count, double* table, double* z, double& part, int32_t& ierr) {
  TensionScratch& w = tension_scratch;
  double* t = dgt_segment_t.data();
  double* f = dgt_segment_f.data();
  double* q = dgt_segment_coef.data();
  double* mid = w.mid.data();
  ierr = TENSION_OK;
  part = 0.0;
  count = 0;
  double a = 0.0;
  const double d = dgt_segment_geometry(nc, C, xa, xb, w.dir.data(), a);
  double rt = 0.0;
  for (int i = 0; i < nc; ++i) rt += xb[i];
  const double g = std::sqrt(frame::R_SI * T * rt);
  if (!(d > 0.0) || !(g > 0.0)) {
    ierr = TENSION_NOT_CONVERGED;
    return;
  }
  const double scale = 1.0 / g;
  double dOmega = 0.0;
  const double start[4] = {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
  for (int j = 0; j < 4; ++j) {
    t[j] = start[j];
    double* x = table + static_cast<long>(j) * nc;
    segment_point(nc, xa, xb, t[j], x);
    if (dgt_segment_integrand(nc, T, P, x, mu_bulk, scale, dOmega, f[j]) != 0) {
      ierr = TENSION_EVALUATION_FAILED;
      return;
    }
  }
  int n = 4, m = 1;
  if (dgt_cubic_fit(t, f, q) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }
  // Each split adds three nodes, and a segment has at most `budget` of
  // them, so the panels are examined a bounded number of times.
  for (int i = 1; i <= m;) {
    const int first = 3 * (i - 1);  // 0-based index of the panel's first node
    double* qi = q + 4 * (i - 1);
    double tm[3], fm[3], err = 0.0;
    for (int j = 0; j < 3; ++j) {
      tm[j] = (t[first + j] + t[first + j + 1]) * 0.5;
      double* x = mid + static_cast<long>(j) * nc;
      segment_point(nc, xa, xb, tm[j], x);
      if (dgt_segment_integrand(nc, T, P, x, mu_bulk, scale, dOmega, fm[j]) != 0) {
        ierr = TENSION_EVALUATION_FAILED;
        count = n;
        return;
      }
      err = std::max(err, std::fabs(fm[j] - horner(qi, tm[j])));
    }
    if (err <= kPanelTolerance) {
      ++i;
      continue;
    }
    if (n + 3 > budget) {
      ierr = TENSION_POINT_LIMIT;
      count = n;
      return;
    }
    // Insert the midpoints: first, m1, second, m2, third, m3, fourth.
    for (int o = n - 1; o >= first + 4; --o) move_node(nc, table, t, f, o, o + 3);
    move_node(nc, table, t, f, first + 3, first + 6);
    move_node(nc, table, t, f, first + 2, first + 4);
    move_node(nc, table, t, f, first + 1, first + 2);
    for (int j = 0; j < 3; ++j) {
      const int at = first + 1 + 2 * j;
      t[at] = tm[j];
      f[at] = fm[j];
      std::copy_n(mid + static_cast<long>(j) * nc, nc, table + static_cast<long>(at) * nc);
    }
    for (int pnl = m; pnl >= i + 1; --pnl) std::copy_n(q + 4 * (pnl - 1), 4, q + 4 * pnl);
    if (dgt_cubic_fit(t + first, f + first, qi) != 0 || dgt_cubic_fit(t + first + 3, f + first + 3, qi + 4) != 0) {
      ierr = TENSION_EVALUATION_FAILED;
      count = n + 3;
      return;
    }
    n += 3;
    ++m;
  }
  double sum = 0.0;
  for (int pnl = 1; pnl <= m; ++pnl) sum += panel_integral(q + 4 * (pnl - 1), t[3 * (pnl - 1)], t[3 * pnl]);
  part = d * 2.0 * a * g * sum;
  z[0] = 0.0;
  for (int k = 1; k < n; ++k) {
    const double fs = f[k - 1] + f[k];
    z[k] = z[k - 1] + (fs > 0.0 ? 2.0 * a * d * (t[k] - t[k - 1]) / (g * fs) : 0.0);
  }
  count = n;
}

void dgt_adaptive_tpd(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                      const double* mu_bulk, double /*s1*/, double /*s2*/, double& st, int32_t& ierr) {
  TensionScratch& w = tension_scratch;
  const double* saddle = dgt_tpd_saddle(nc, T, rho1, rho2, mu_bulk, st, ierr);
  if (!saddle) return;
  double* C = w.cmat.data();
  dgt_geometric_cross_influence(nc, c, C);
  const int budget = dgt_npmax / 2;
  int ka = 0, kb = 0;
  double part1 = 0.0, part2 = 0.0;
  dgt_adaptive_segment(budget, nc, T, P, C, rho1, saddle, mu_bulk, ka, dgt_density_table.data(), dgt_z.data(), part1,
                       ierr);
  if (ierr != TENSION_OK) return;
  dgt_adaptive_segment(budget, nc, T, P, C, saddle, rho2, mu_bulk, kb,
                       dgt_density_table.data() + static_cast<long>(ka) * nc, dgt_z.data() + ka, part2, ierr);
  if (ierr != TENSION_OK) return;
  const double z_saddle = dgt_z[ka - 1];
  for (int k = ka; k < ka + kb; ++k) dgt_z[k] += z_saddle;
  dgt_npcal = ka + kb;
  st = part1 + part2;
}

}  // namespace valdrin::tension
