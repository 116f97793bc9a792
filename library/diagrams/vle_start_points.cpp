// Start points of the vapour-liquid lines: the saturation point of one pure
// component, refined by Newton's method on the equality of its liquid-root
// and vapour-root fugacity coefficients.
#include <algorithm>
#include <cmath>

#include "binary.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {
constexpr int kPassLimit = 100;
constexpr double kLowPressure = 0.001;  // bar
}  // namespace

void binary_vle_start_pressure(double T, double& P, double p_sat1, double p_sat2, int pure_select, double& x_start,
                               double& w_start, int& status) {
  status = 1;
  const int c = pure_select == 1 || pure_select == 2 ? pure_select : (p_sat1 < p_sat2 ? 1 : 2);
  const unsigned ci = static_cast<unsigned>(c - 1);
  const double n[2] = {c == 1 ? 1.0 : 0.0, c == 1 ? 0.0 : 1.0};
  P = c == 1 ? p_sat1 : p_sat2;
  x_start = w_start = c == 1 ? 1.0 : 0.0;
  if (P < kLowPressure) {
    // The bubble point of the mixture whose linearly interpolated vapour
    // pressure is 0.001 bar, with an ideal-gas vapour; the pure chosen
    // component when 0.001 bar is not between the two estimates.
    double x1 = (kLowPressure - p_sat2) / (p_sat1 - p_sat2);
    if (!std::isfinite(x1)) x1 = x_start;
    x1 = std::clamp(x1, 0.0, 1.0);
    const double xl[2] = {x1, 1.0 - x1};
    DiagramPhase liq;
    if (!evaluate_phase(4, 1, 2, T, kLowPressure, xl, liq)) return;
    const double f1 = x1 * std::exp(liq.lnphi[0]) * kLowPressure;
    const double f2 = (1.0 - x1) * std::exp(liq.lnphi[1]) * kLowPressure;
    const double G = f1 + f2;
    if (!(G > 0.0) || !std::isfinite(G)) return;
    P = G;
    x_start = x1;
    w_start = f1 / G;
    status = 0;
    return;
  }
  DiagramPhase liq, vap;
  for (int pass = 0; pass < kPassLimit; ++pass) {
    if (!evaluate_phase(4, 1, 2, T, P, n, liq) || !evaluate_phase(4, -1, 2, T, P, n, vap)) return;
    double s = -(liq.lnphi[ci] - vap.lnphi[ci]) / (liq.dP[ci] - vap.dP[ci]);
    // A step that is not a number (the two requests returned one root)
    // raises P by half: towards the pressures where both roots exist.
    if (!(s <= 0.5 * P)) s = 0.5 * P;
    if (s < -0.5 * P) s = -0.5 * P;
    P += s;
    if (std::fabs(s) < 1e-5 * P) {
      status = 0;
      return;
    }
  }
}

void binary_vle_start_temperature(double& T, double P, double t_sat1, double t_sat2, int pure_select,
                                  double& x_start, int& status) {
  status = 1;
  const int c = pure_select == 1 || pure_select == 2 ? pure_select : (t_sat2 < t_sat1 ? 1 : 2);
  const unsigned ci = static_cast<unsigned>(c - 1);
  const double n[2] = {c == 1 ? 1.0 : 0.0, c == 1 ? 0.0 : 1.0};
  T = c == 1 ? t_sat1 : t_sat2;
  x_start = c == 1 ? 1.0 : 0.0;
  DiagramPhase liq, vap;
  for (int pass = 0; pass < kPassLimit; ++pass) {
    if (!evaluate_phase(4, 1, 2, T, P, n, liq) || !evaluate_phase(4, -1, 2, T, P, n, vap)) return;
    double s = -(liq.lnphi[ci] - vap.lnphi[ci]) / (liq.dT[ci] - vap.dT[ci]);
    // One root only (no number): the iteration cannot go on.
    if (!std::isfinite(s)) return;
    s = std::clamp(s, -10.0, 10.0);
    T += s;
    if (!(T > 0.0)) return;
    if (std::fabs(s) < 1e-6 * T) {
      status = 0;
      return;
    }
  }
}

}  // namespace valdrin::diagrams
