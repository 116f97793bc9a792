// The azeotrope of the binary: a liquid and a vapour of one composition with
// equal fugacity coefficients of both components, by Newton's method in the
// composition and the variable solved for.
#include <cmath>

#include "binary.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {

// Single-precision thresholds: the relative Z difference under which the two
// requests returned one root, and the Z that tells a liquid-like root from a
// vapour-like one.
constexpr double kSameRoot = 0.05000000074505806;
constexpr double kLiquidLike = 0.3330000042915344;
constexpr int kIterationLimit = 100;

bool evaluate_pair(int jobtype, double T, double P, double x, DiagramPhase& liq, DiagramPhase& vap) {
  const double n[2] = {x, 1.0 - x};
  return evaluate_phase(jobtype, 1, 2, T, P, n, liq) && evaluate_phase(jobtype, -1, 2, T, P, n, vap);
}

bool one_root(const DiagramPhase& liq, const DiagramPhase& vap) {
  return kSameRoot * liq.Z > std::fabs(liq.Z - vap.Z);
}

}  // namespace

void binary_azeotrope_point(double& T, double& P, int mode, int& status, double& x) {
  status = AZEOTROPE_OK;
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  double& U = isothermal ? P : T;
  double low = isothermal ? 0.5 * P : T - 50.0;
  double high = isothermal ? 2.0 * P : T + 50.0;
  DiagramPhase liq, vap;
  // Into the region where both roots exist: at most four bisection steps.
  if (evaluate_pair(1, T, P, x, liq, vap) && one_root(liq, vap)) {
    for (int c = 2;; ++c) {
      if (liq.Z < kLiquidLike) (isothermal ? high : low) = U;
      if (liq.Z > kLiquidLike) (isothermal ? low : high) = U;
      U = 0.5 * (low + high);
      if (c > 5) break;
      if (!evaluate_pair(1, T, P, x, liq, vap) || !one_root(liq, vap)) break;
    }
  }
  for (int it = 0; it < kIterationLimit; ++it) {
    if (!evaluate_pair(4, T, P, x, liq, vap)) {
      status = AZEOTROPE_NOT_CONVERGED;
      return;
    }
    if (one_root(liq, vap)) {
      status = AZEOTROPE_ONE_ROOT;
      return;
    }
    const auto& dl = isothermal ? liq.dP : liq.dT;
    const auto& dv = isothermal ? vap.dP : vap.dT;
    double f[2], a[2], b[2];
    for (int i = 0; i < 2; ++i) {
      const unsigned u = static_cast<unsigned>(i);
      f[i] = liq.lnphi[u] - vap.lnphi[u];
      a[i] = dl[u] - dv[u];
      b[i] = (liq.dlnphidn(i + 1, 1) - liq.dlnphidn(i + 1, 2)) - (vap.dlnphidn(i + 1, 1) - vap.dlnphidn(i + 1, 2));
    }
    const double K = a[1] * b[0] - a[0] * b[1];
    const double dx = (f[0] * a[1] - f[1] * a[0]) / K;
    double dU = (f[1] * b[0] - f[0] * b[1]) / K;
    if (!std::isfinite(dx) || !std::isfinite(dU)) {
      status = AZEOTROPE_NOT_CONVERGED;
      return;
    }
    x -= dx;
    if (isothermal) {
      if (dU > 0.5 * P) dU = 0.5 * P;
      if (dU < -0.5 * P) dU = -0.5 * P;
    } else {
      if (dU > 10.0) dU = 10.0;
      if (dU < -10.0) dU = -10.0;
    }
    U -= dU;
    if (x <= 0.0 || x >= 1.0 || P <= 0.0 || !(T > 0.0)) {
      status = AZEOTROPE_OUT_OF_RANGE;
      return;
    }
    if (dx * dx + (dU / U) * (dU / U) < 1e-8) return;
  }
  status = AZEOTROPE_NOT_CONVERGED;
}

}  // namespace valdrin::diagrams
