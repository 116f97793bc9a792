#include "binary_blocks.hpp"

#include <cmath>
#include <limits>

#include "diagram_support.hpp"
#include "diagrams_state.hpp"
#include "frame/frame_state.hpp"

namespace valdrin::diagrams {

namespace {

// Snaps a composition pair whose entries are negative by rounding only.
void snap_pair(double* c) {
  if (c[0] < 0.0 && c[0] > -1e-12) {
    c[0] = 0.0;
    c[1] = 1.0;
  }
  if (c[1] < 0.0 && c[1] > -1e-12) {
    c[0] = 1.0;
    c[1] = 0.0;
  }
}

// The single-precision Wilson constant of the three-phase estimate.
constexpr double kWilsonEstimate = 5.373000144958496;
// Pass limit of the three-phase temperature estimate.
constexpr int kEstimatePasses = 100;

// d ln phi_1/d n_2 of the binary at T, P and mole fraction x1 (the root of
// lower Gibbs energy); -infinity when the state cannot be evaluated.
double local_instability(double T, double P, double x1) {
  const double n[2] = {x1, 1.0 - x1};
  DiagramPhase ph;
  if (!evaluate_phase(4, 0, 2, T, P, n, ph)) return -std::numeric_limits<double>::infinity();
  return ph.dlnphidn(1, 2);
}

}  // namespace

namespace {

// x and y from the K pair without snapping; returns e = 1/(K2 - K1).
double compositions_unsnapped(const double* lnK, double* x, double* y, double& K1, double& K2) {
  K1 = std::exp(lnK[0]);
  K2 = std::exp(lnK[1]);
  const double e = 1.0 / (K2 - K1);
  x[0] = (K2 - 1.0) * e;
  x[1] = (1.0 - K1) * e;
  y[0] = K1 * x[0];
  y[1] = K2 * x[1];
  return e;
}

}  // namespace

void binary_compositions_from_lnk(const double* lnK, double* x, double* y) {
  double K1 = 0.0, K2 = 0.0;
  compositions_unsnapped(lnK, x, y, K1, K2);
  snap_pair(x);
  snap_pair(y);
}

void binary_composition_derivatives(const double* lnK, double* x, double* y, double& dx1_dlnK1, double& dy1_dlnK1,
                                    double& dx1_dlnK2, double& dy1_dlnK2) {
  double K1 = 0.0, K2 = 0.0;
  const double e = compositions_unsnapped(lnK, x, y, K1, K2);
  dx1_dlnK1 = y[0] * e;
  dy1_dlnK1 = K2 * y[0] * e;
  dx1_dlnK2 = y[1] * e;
  dy1_dlnK2 = K1 * y[1] * e;
}

void critical_end_estimate(int i, const double* X, const double* dX, double& xc, double& yc) {
  const double K1 = std::exp(X[0]), K2 = std::exp(X[1]);
  const double e = K1 - K2;
  const double s = -X[i - 1];
  yc = std::exp(X[2] + 0.5 * s * dX[2]);
  xc = 0.5 * (1.0 - K2) * (1.0 + K1) / e +
       0.25 * s * ((1.0 - K1 * K1) * K2 * dX[1] - (1.0 - K2 * K2) * K1 * dX[0]) / (e * e);
}

void line_self_crossing(int n, int& i, int& j, double& s, double& t, numerics::CVec u, numerics::CVec v) {
  i = 0;
  for (int a = 1; a <= n - 1; ++a) {
    const double ma = (v(a + 1) - v(a)) / (u(a + 1) - u(a));
    for (int b = a + 2; b <= n - 1; ++b) {
      const double mb = (v(b + 1) - v(b)) / (u(b + 1) - u(b));
      const double us = (v(a) - u(a) * ma - v(b) + u(b) * mb) / (mb - ma);
      // A segment of zero width gives no number here and no crossing.
      if ((us - u(a)) * (us - u(a + 1)) < 0.0 && (us - u(b)) * (us - u(b + 1)) < 0.0) {
        i = a;
        j = b;
        s = (us - u(a)) / (u(a + 1) - u(a));
        t = (us - u(b)) / (u(b + 1) - u(b));
        return;
      }
    }
  }
}

void immiscible_three_phase_estimate(int mode, double tc1, double pc1, double omega1, double tc2, double pc2,
                                     double omega2, double& T, double& P) {
  const double d1 = kWilsonEstimate * (1.0 + omega1), d2 = kWilsonEstimate * (1.0 + omega2);
  auto p1 = [&](double t) { return pc1 * std::exp(d1 * (1.0 - tc1 / t)); };
  auto p2 = [&](double t) { return pc2 * std::exp(d2 * (1.0 - tc2 / t)); };
  if (mode == DIAGRAM_ISOTHERMAL) {
    P = p1(T) + p2(T);
    return;
  }
  const double t_entry = T;
  double t = T;
  for (int pass = 0; pass < kEstimatePasses; ++pass) {
    const double a = p1(t), b = p2(t);
    const double f = a + b - P;
    const double fd = a * d1 * tc1 / (t * t) + b * d2 * tc2 / (t * t);
    double dt = -f / fd;
    if (dt > 10.0) dt = 10.0;
    if (dt < -10.0) dt = -10.0;
    t += dt;
    if (!(t > 0.0) || !std::isfinite(t)) break;
    if (std::fabs(dt) < 1e-6 * t) {
      T = t;
      return;
    }
  }
  T = t_entry;
}

void liquid_liquid_scan_split(double& T, double P, double& xa1, double& xb1, int& status) {
  status = 1;
  const double t0 = T;
  int kbest = 0;
  double gbest = -std::numeric_limits<double>::infinity();
  for (int k = 1; k <= 101; ++k) {
    const double g = local_instability(T, P, 0.01 * (k - 1));
    if (g > gbest) {
      gbest = g;
      kbest = k;
    }
  }
  if (kbest == 0) return;  // no composition could be evaluated
  const double xs = 0.01 * (kbest - 1);
  if (!(gbest >= 1.0)) {
    const double g_below = local_instability(t0 - 1.0, P, xs);
    const double f = gbest - g_below < 0.0 ? 0.9523809523809523 : 1.05;
    bool found = false;
    // At most about 15 steps by factors of 1.05 before T leaves [T0/2, 2 T0].
    while (!found) {
      T *= f;
      if (local_instability(T, P, xs) > 1.0) {
        found = true;
        break;
      }
      if (!(T >= 0.5 * t0 && T <= 2.0 * t0)) break;
    }
    if (!found) return;
  }
  double xa[2] = {0.5 * xs, 1.0 - 0.5 * xs};
  double xb[2] = {0.5 * (1.0 + xs), 1.0 - 0.5 * (1.0 + xs)};
  for (int pass = 0; pass < 20; ++pass) {
    DiagramPhase a, b;
    if (!evaluate_phase(1, 0, 2, T, P, xa, a) || !evaluate_phase(1, 0, 2, T, P, xb, b)) return;
    const double lnK[2] = {a.lnphi[0] - b.lnphi[0], a.lnphi[1] - b.lnphi[1]};
    binary_compositions_from_lnk(lnK, xa, xb);
  }
  // A split is two distinct liquids of proper mole fractions.
  for (double c : {xa[0], xa[1], xb[0], xb[1]})
    if (!(c >= 0.0 && c <= 1.0)) return;
  if (!(std::fabs(xa[0] - xb[0]) > 1e-6)) return;
  xa1 = xa[0];
  xb1 = xb[0];
  status = 0;
}

void pure_critical_constants(int i, double& tc, double& pc, double& omega, int& flag) {
  const size_t k = static_cast<size_t>(i - 1);
  tc = frame::critical_temperatures[k];
  pc = frame::critical_pressures[k];
  omega = frame::acentric_factors[k];
  flag = 0;
}

}  // namespace valdrin::diagrams
