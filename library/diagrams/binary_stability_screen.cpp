// The tangent-plane distance of the binary over the whole composition range,
// for the check of the points of a diagram that may run through states
// where a third phase is the stable one.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "binary.hpp"
#include "diagram_support.hpp"

namespace valdrin::diagrams {

namespace {

// Mole fractions of component 1 at which the distance is sampled: dense
// near the pure components, where the phases of immiscible pairs lie.
constexpr std::array<double, 37> kGrid = {
    1e-10, 1e-8, 1e-6, 1e-5, 1e-4, 1e-3, 0.005, 0.02, 0.05, 0.1,  0.15, 0.2,  0.25, 0.3,  0.35, 0.4,  0.45, 0.5, 0.55,
    0.6,   0.65, 0.7,  0.75, 0.8,  0.85, 0.9,   0.95, 0.98, 0.995, 0.999, 0.9999, 0.99999, 0.999999, 0.99999999,
    0.9999999999, 0.99999999999, 0.999999999999};
constexpr int kGoldenSteps = 30;

// Tangent-plane distance of the mole fraction z1 (root of lower Gibbs
// energy) from the reference potentials d; NaN when it cannot be evaluated.
double distance(double T, double P, const double* d, double z1) {
  const double z[2] = {z1, 1.0 - z1};
  DiagramPhase ph;
  if (!evaluate_phase(1, 0, 2, T, P, z, ph)) return std::numeric_limits<double>::quiet_NaN();
  double t = 0.0;
  for (int i = 0; i < 2; ++i)
    if (z[i] > 0.0) t += z[i] * (std::log(z[i]) + ph.lnphi[static_cast<unsigned>(i)] - d[i]);
  return t;
}

}  // namespace

double binary_tangent_minimum(double T, double P, const double* d) {
  std::array<double, kGrid.size()> g{};
  double lowest = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < kGrid.size(); ++k) {
    g[k] = distance(T, P, d, kGrid[k]);
    if (!std::isfinite(g[k])) return std::numeric_limits<double>::quiet_NaN();
    lowest = std::min(lowest, g[k]);
  }
  // Refine every local minimum of the samples that lies low enough to hide
  // a negative distance between them, by golden-section search.
  const double r = 0.5 * (std::sqrt(5.0) - 1.0);
  for (size_t k = 0; k < kGrid.size(); ++k) {
    const bool left = k == 0 || g[k] <= g[k - 1];
    const bool right = k + 1 == kGrid.size() || g[k] <= g[k + 1];
    if (!left || !right || g[k] > 0.01) continue;
    double a = k == 0 ? 0.5 * kGrid[0] : kGrid[k - 1];
    double b = k + 1 == kGrid.size() ? 0.5 * (1.0 + kGrid[k]) : kGrid[k + 1];
    double c = b - r * (b - a), e = a + r * (b - a);
    double fc = distance(T, P, d, c), fe = distance(T, P, d, e);
    for (int s = 0; s < kGoldenSteps; ++s) {
      if (!std::isfinite(fc) || !std::isfinite(fe)) return std::numeric_limits<double>::quiet_NaN();
      if (fc < fe) {
        b = e;
        e = c;
        fe = fc;
        c = b - r * (b - a);
        fc = distance(T, P, d, c);
      } else {
        a = c;
        c = e;
        fc = fe;
        e = a + r * (b - a);
        fe = distance(T, P, d, e);
      }
      lowest = std::min({lowest, fc, fe});
    }
  }
  return lowest;
}

}  // namespace valdrin::diagrams
