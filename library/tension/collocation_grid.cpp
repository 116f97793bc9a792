/*
 * Finds the collocation nodes as polynomial zeros and turns them into weights for derivatives,
 * interpolation and integration. collocation_roots has to run first: it fills the shared
 * collocation_grid with the nodes and the scaled derivatives of the node polynomial, which the
 * three weight routines only read. A later call replaces that grid for its other users. The scale
 * factor enters as a common power and cancels in the final weights.
 */
#include "collocation_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

// Factor that keeps the products of node distances (all below 1) in range.
constexpr double kScale = 3.6;
constexpr int kNewtonPasses = 100;

// p_N(x) and p_N'(x) by the three-term recurrence with the coefficients a_j
// (d1) and b_j (d2) of the grid.
void jacobi_value(int N, const double* a, const double* b, double x, double& p, double& dp) {
  // The term -p1 in dj comes from differentiating a_j - x. That factor's sign affects p and p'
  // alike, so the Newton ratio p / dp is unchanged.
  double p1 = 1.0, p2 = 0.0, d1 = 0.0, d2 = 0.0;
  for (int j = 0; j < N; ++j) {
    const double pj = (a[j] - x) * p1 - b[j] * p2;
    const double dj = (a[j] - x) * d1 - p1 - b[j] * d2;
    p2 = p1;
    p1 = pj;
    d2 = d1;
    d1 = dj;
  }
  p = p1;
  dp = d1;
}

}  // namespace

int collocation_roots(int N, int end_x0, int end_x1, double alpha, double beta, numerics::Vec nodes) {
  if (N < 0) return -4;
  CollocationGrid& g = collocation_grid;
  const int nd = N + std::abs(end_x0) + end_x1;
  g.n_interior = N;
  g.end_x0 = end_x0;
  g.end_x1 = end_x1;
  g.alpha = alpha;
  g.beta = beta;
  g.n_nodes = nd;
  const size_t size = static_cast<size_t>(std::max(nd, N));
  for (std::vector<double>* v : {&g.nodes, &g.d1, &g.d2, &g.d3})
    if (v->size() < size) v->resize(size);
  double* x = g.nodes.data();
  // d1 and d2 hold the recurrence coefficients until the zeros are found; the node derivatives
  // then overwrite them.
  double* a = g.d1.data();
  double* b = g.d2.data();

  // Recurrence coefficients of the shifted Jacobi polynomial.
  const double s = alpha + beta, t = beta - alpha, q = alpha * beta;
  if (N >= 1) {
    a[0] = (t / (s + 2.0) + 1.0) / 2.0;
    b[0] = 0.0;
  }
  for (int j = 2; j <= N; ++j) {
    const double z = s + 2.0 * (j - 1);
    a[j - 1] = (s * t / (z * (z + 2.0)) + 1.0) / 2.0;
    if (j == 2) {
      // The general formula with its common factor s + 1 cancelled, which avoids 0/0 at alpha +
      // beta = -1. For alpha = beta = 1 it gives 4 / 80 = 0.05.
      b[1] = (1.0 + s + q) / ((s + 2.0) * (s + 2.0) * (s + 3.0));
    } else {
      const double y = (j - 1) * (s + j - 1);
      b[j - 1] = y * (q + y) / (z * z * (z * z - 1.0));
    }
  }

  // Zeros by Newton's method with deflation, each started just above the last.
  int status = 0;
  double xr = 0.0;
  const double h = N <= 100 ? 5e-4 : 5e-5;
  for (int i = 0; i < N; ++i) {
    bool converged = false;
    for (int pass = 0; pass < kNewtonPasses; ++pass) {
      double p = 0.0, dp = 0.0;
      jacobi_value(N, a, b, xr, p, dp);
      double delta = p / dp;
      double c = 1.0;
      // Divides the zeros already found out of p, so the step becomes (p/p') / (1 - (p/p') sum
      // 1/(x - x_j)). The offset h keeps x - x_j from starting at zero.
      for (int j = 0; j < i; ++j) c -= delta / (xr - x[j]);
      delta /= c;
      xr -= delta;
      if (!std::isfinite(xr)) break;
      if (std::fabs(delta) < 1e-10) {
        converged = true;
        break;
      }
    }
    if (!converged) status = -1;
    x[i] = xr;
    xr += h;
  }
  if (end_x1 == 1) x[N] = 1.0;
  if (end_x0 != 0) x[nd - 1] = 0.0;

  // Scaled derivatives of the node polynomial at each node.
  for (int i = 0; i < nd; ++i) {
    double s1 = 1.0, s2 = 0.0, s3 = 0.0;
    for (int j = 0; j < nd; ++j) {
      if (j == i) continue;
      const double y = kScale * (x[i] - x[j]);
      // The third derivative is updated first, since each line needs the old value of the one
      // below it.
      s3 = y * s3 + 3.0 * s2;
      s2 = y * s2 + 2.0 * s1;
      s1 = y * s1;
    }
    g.d1[i] = s1;
    g.d2[i] = kScale * s2;
    g.d3[i] = kScale * kScale * s3;
  }
  for (int i = 0; i < nd; ++i) nodes(i + 1) = x[i];
  return status;
}

void collocation_derivative_weights(int i, numerics::Vec a_row, numerics::Vec b_row) {
  const CollocationGrid& g = collocation_grid;
  const int nd = g.n_nodes;
  if (i < 1 || i > nd) return;
  const double* x = g.nodes.data();
  const double* d1 = g.d1.data();
  const double xi = x[i - 1], d1i = d1[i - 1], d2i = g.d2[i - 1];
  for (int j = 1; j <= nd; ++j) {
    double aij = 0.0, bij = 0.0;
    if (j == i) {
      aij = d2i / (2.0 * d1i);
      bij = g.d3[i - 1] / (3.0 * d1i);
    } else {
      // With nodes 0.5, 1, 0, row 1 has d1 = -3.24 against 6.48 at both ends, giving A = 0, 1, -1
      // and B = -8, 4, 4.
      const double dx = xi - x[j - 1];
      aij = d1i / (d1[j - 1] * dx);
      bij = aij * (d2i / d1i - 2.0 / dx);
    }
    if (a_row.base) a_row(j) = aij;
    if (b_row.base) b_row(j) = bij;
  }
}

void collocation_interpolation_weights(double x, numerics::Vec w) {
  const CollocationGrid& g = collocation_grid;
  const int nd = g.n_nodes;
  if (nd < 1) return;
  const double* xn = g.nodes.data();
  for (int j = 1; j <= nd; ++j) {
    w(j) = 0.0;
    if (std::fabs(x - xn[j - 1]) < 1e-30) {
      for (int k = 1; k <= nd; ++k) w(k) = 0.0;
      w(j) = 1.0;
      return;
    }
  }
  // The first factor stays unscaled so that prod carries kScale to the power nd - 1, as d1 does.
  double prod = x - xn[0];
  for (int j = 2; j <= nd; ++j) prod *= kScale * (x - xn[j - 1]);
  if (prod == 0.0) return;
  for (int j = 1; j <= nd; ++j) w(j) = prod / (g.d1[j - 1] * (x - xn[j - 1]));
}

void collocation_quadrature_weights(numerics::Vec w, const int32_t* kind) {
  const CollocationGrid& g = collocation_grid;
  const int nd = g.n_nodes;
  const int k = kind ? std::clamp<int32_t>(*kind, 0, 3) : 0;
  const double* x = g.nodes.data();
  const bool has0 = g.end_x0 != 0, has1 = g.end_x1 == 1;
  double sum = 0.0;
  for (int j = 1; j <= nd; ++j) {
    const double xj = x[j - 1];
    double f = 1.0;
    switch (k) {
      case 0:
        f = xj * (1.0 - xj);
        // An end that is not a node is missing from d1, so its squared distance is divided out
        // here.
        if (!has0) f /= xj * xj;
        if (!has1) f /= (1.0 - xj) * (1.0 - xj);
        break;
      case 1: f = has0 ? xj : 1.0 / xj; break;
      case 2: f = has1 ? 1.0 - xj : 1.0 / (1.0 - xj); break;
      default: f = 1.0; break;
    }
    double wj = f / (g.d1[j - 1] * g.d1[j - 1]);
    const bool node1 = has1 && j == g.n_interior + 1;
    const bool node0 = has0 && j == nd;
    if ((k == 1 || k == 3) && node1) wj /= g.alpha;
    if ((k == 2 || k == 3) && node0) wj /= g.beta;
    w(j) = wj;
    sum += wj;
  }
  // For nodes 0.5, 1, 0 with kind 3 and alpha = beta = 1 this yields 2/3, 1/6, 1/6.
  for (int j = 1; j <= nd; ++j) w(j) /= sum;
}

}  // namespace valdrin::tension
