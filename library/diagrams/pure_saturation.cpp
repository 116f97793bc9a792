// Saturation point of one pure component of the binary by Newton's method on
// the equality of its liquid and vapour fugacity coefficients.
#include <cmath>

#include "binary.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {
// Newton passes before the iteration is given up.
constexpr int kPassLimit = 100;
}  // namespace

void pure_saturation_point(double& T, double& P, int i, int mode, int& status, double& ln_alpha_end) {
  const double n[2] = {i == 1 ? 1.0 : 0.0, i == 1 ? 0.0 : 1.0};
  const unsigned c = static_cast<unsigned>(i - 1);
  ln_alpha_end = 0.0;
  status = PURE_SATURATION_NOT_CONVERGED;
  DiagramPhase liq, vap;
  for (int pass = 0; pass < kPassLimit; ++pass) {
    if (!evaluate_phase(4, 1, 2, T, P, n, liq) || !evaluate_phase(4, -1, 2, T, P, n, vap)) return;
    if (std::fabs(vap.Z - liq.Z) < 1e-6) {
      status = PURE_SATURATION_ONE_ROOT;
      return;
    }
    const double r = liq.lnphi[c] - vap.lnphi[c];
    bool converged = false;
    if (mode == DIAGRAM_ISOTHERMAL) {
      double dp = -r / (liq.dP[c] - vap.dP[c]);
      if (!std::isfinite(dp)) return;
      if (dp > 0.5 * P) dp = 0.5 * P;
      if (dp < -0.5 * P) dp = -0.5 * P;
      P += dp;
      converged = std::fabs(dp) < 1e-6 * P || std::fabs(dp) < 1e-11;
    } else {
      double dt = -r / (liq.dT[c] - vap.dT[c]);
      if (!std::isfinite(dt)) return;
      if (dt > 10.0) dt = 10.0;
      if (dt < -10.0) dt = -10.0;
      T += dt;
      if (!(T > 0.0)) return;
      converged = std::fabs(dt) < 1e-6 * T;
    }
    if (converged) {
      ln_alpha_end = (liq.lnphi[0] - vap.lnphi[0]) - (liq.lnphi[1] - vap.lnphi[1]);
      status = PURE_SATURATION_OK;
      return;
    }
  }
}

}  // namespace valdrin::diagrams
