// The two coexisting phases on one binary edge of a ternary diagram:
// successive substitution on the K-values of the two edge components, then
// Newton's method on their four mole fractions. The third component keeps
// mole fraction 0 and is evaluated at infinite dilution.
#include <array>
#include <cmath>

#include "diagram_support.hpp"
#include "numerics/array_view.hpp"
#include "ternary_driver.hpp"

namespace valdrin::diagrams {

namespace {

constexpr int kSubstitutionPasses = 50;
constexpr int kNewtonIterations = 50;

struct EdgeSolveWork {
  DiagramPhase first, second;
  std::array<double, 16> J{};
  std::array<double, 4> F{};
  std::array<int32_t, 4> pivots{};
};
EdgeSolveWork edge_work;

// ln(x phi) of the edge components in phase 1.
void set_mu(const double* z1, const DiagramPhase& first, int a, int b, double& mu1, double& mu2) {
  mu1 = std::log(z1[a]) + first.lnphi[static_cast<unsigned>(a)];
  mu2 = std::log(z1[b]) + first.lnphi[static_cast<unsigned>(b)];
}

}  // namespace

void edge_tieline_solve(int i1, int i2, double T, double P, double* z1, double* z2, double& mu1, double& mu2,
                        int& status) {
  if (i1 < 1 || i1 > 3 || i2 < 1 || i2 > 3 || i1 == i2) {
    status = EDGE_SPLIT_FAILED;
    return;
  }
  const int a = i1 - 1, b = i2 - 1;
  const unsigned ua = static_cast<unsigned>(a), ub = static_cast<unsigned>(b);
  EdgeSolveWork& w = edge_work;

  // Stage 1: successive substitution. Only ln phi is needed.
  double previous = 1e5;
  for (int pass = 0; pass < kSubstitutionPasses; ++pass) {
    if (!evaluate_phase(1, 0, 3, T, P, z1, w.first) || !evaluate_phase(1, 0, 3, T, P, z2, w.second)) {
      status = EDGE_SPLIT_FAILED;
      return;
    }
    const double Ka = std::exp(w.first.lnphi[ua] - w.second.lnphi[ua]);
    const double Kb = std::exp(w.first.lnphi[ub] - w.second.lnphi[ub]);
    const double d = Kb - Ka;
    if (!(std::fabs(d) >= 0.005)) {  // alike (or not a number): no split
      status = EDGE_SPLIT_TRIVIAL;
      return;
    }
    if (std::fabs(previous / d - 1.0) < 1e-5) {
      set_mu(z1, w.first, a, b, mu1, mu2);
      break;
    }
    z1[a] = (Kb - 1.0) / d;
    z1[b] = (1.0 - Ka) / d;
    z2[a] = Ka * z1[a];
    z2[b] = Kb * z1[b];
    previous = d;
  }

  // Stage 2: Newton on (z1(i1), z1(i2), z2(i1), z2(i2)).
  numerics::Mat J = numerics::col_major(w.J.data(), 4);
  bool polished = false;
  for (int it = 1; it <= kNewtonIterations; ++it) {
    if (!(z1[a] > 0.0) || !(z2[a] > 0.0) || !(z1[b] > 0.0) || !(z2[b] > 0.0)) {
      status = EDGE_SPLIT_NOT_POSITIVE;
      return;
    }
    if (!evaluate_phase(4, 0, 3, T, P, z1, w.first) || !evaluate_phase(4, 0, 3, T, P, z2, w.second)) {
      status = EDGE_SPLIT_FAILED;
      return;
    }
    const DiagramPhase &p1 = w.first, &p2 = w.second;
    const double phi1a = std::exp(p1.lnphi[ua]), phi1b = std::exp(p1.lnphi[ub]);
    const double phi2a = std::exp(p2.lnphi[ua]), phi2b = std::exp(p2.lnphi[ub]);
    w.F = {z1[a] * phi1a - z2[a] * phi2a, z1[b] * phi1b - z2[b] * phi2b, z1[a] + z1[b] - 1.0, z2[a] + z2[b] - 1.0};
    w.J.fill(0.0);
    J(1, 1) = phi1a + z1[a] * phi1a * p1.dlnphidn(i1, i1);
    J(1, 2) = z1[a] * phi1a * p1.dlnphidn(i1, i2);
    J(1, 3) = -z2[a] * phi2a * p2.dlnphidn(i1, i1) - phi2a;
    J(1, 4) = -z2[a] * phi2a * p2.dlnphidn(i1, i2);
    J(2, 1) = z1[b] * phi1b * p1.dlnphidn(i2, i1);
    J(2, 2) = phi1b + z1[b] * phi1b * p1.dlnphidn(i2, i2);
    J(2, 3) = -z2[b] * phi2b * p2.dlnphidn(i2, i1);
    J(2, 4) = -z2[b] * phi2b * p2.dlnphidn(i2, i2) - phi2b;
    J(3, 1) = J(3, 2) = 1.0;
    J(4, 3) = J(4, 4) = 1.0;
    if (diagram_lu_factor(4, 4, w.pivots.data(), w.J.data()) != 0) {
      status = EDGE_SPLIT_FAILED;
      return;
    }
    diagram_lu_solve(4, 4, w.pivots.data(), w.J.data(), w.F.data());
    const auto& dx = w.F;
    z1[a] -= dx[0];
    z2[a] -= dx[2];
    if (!(z1[a] >= 0.0) || !(z2[a] > 0.0)) {
      status = EDGE_SPLIT_NOT_POSITIVE;
      return;
    }
    z1[b] -= dx[1];
    z2[b] -= dx[3];
    if (!(z1[b] >= 0.0) || !(z2[b] > 0.0)) {
      status = EDGE_SPLIT_NOT_POSITIVE;
      return;
    }
    set_mu(z1, p1, a, b, mu1, mu2);
    if (dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2] + dx[3] * dx[3] < 1e-12) {
      // The test is on absolute mole fractions: a trace component (1e-6
      // and below) may still be off by a part in a hundred. One more step,
      // at quadratic convergence, makes its fugacity as exact as the others'.
      if (!polished && it < kNewtonIterations) {
        polished = true;
        continue;
      }
      status = squared_distance3(z1, z2) < 1e-10 ? EDGE_SPLIT_TRIVIAL : EDGE_SPLIT_FOUND;
      return;
    }
  }
  status = EDGE_SPLIT_NOT_CONVERGED;
}

}  // namespace valdrin::diagrams
