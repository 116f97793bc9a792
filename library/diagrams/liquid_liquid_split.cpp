// Two coexisting liquids of the binary at T and P, and the walk along the
// liquid-liquid line to the point where a vapour appears.
#include <array>
#include <cmath>

#include "binary.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {

constexpr int kSubstitutionPasses = 25;
constexpr int kNewtonIterations = 8;
constexpr int kSearchPasses = 100;

struct SplitWork {
  std::array<double, 16> J{};
  std::array<double, 4> F{};
  std::array<int32_t, 4> pivots{};
};
// Shared by all calls of the split, so two calls must not overlap. Each Newton step refills J and
// F before using them.
SplitWork split_work;

bool positive_pair(const double* c) { return c[0] > 0.0 && c[1] > 0.0; }

}  // namespace

// Starts from the two pure components, so the caller's compositions are overwritten, not used as a
// guess. Substitution on the K-values brings the liquids near equilibrium and Newton sharpens
// them. status is 0 for a split, 2 when Newton lands on two equal phases, and 1 for any other
// failure.
void binary_liquid_liquid_split(double T, double P, double* x_first, double* x_second, int& status) {
  x_first[0] = 1.0;
  x_first[1] = 0.0;
  x_second[0] = 0.0;
  x_second[1] = 1.0;
  status = 1;
  double previous = 1e5;
  DiagramPhase a, b;
  bool substituted = false;
  for (int pass = 0; pass < kSubstitutionPasses; ++pass) {
    if (!evaluate_phase(4, 1, 2, T, P, x_first, a) || !evaluate_phase(4, 1, 2, T, P, x_second, b)) return;
    const double K1 = std::exp(a.lnphi[0] - b.lnphi[0]), K2 = std::exp(a.lnphi[1] - b.lnphi[1]);
    const double D = K2 - K1;
    // Tested before the size of D, so a small D that has settled still goes on to Newton.
    if (std::fabs(previous / D - 1.0) < 1e-5) {
      substituted = true;
      break;
    }
    if (!(std::fabs(D) >= 0.005)) return;  // the liquids have become alike (or no number)
    // Both phases must sum to one with x_second = K x_first. K1 = 0.1 and K2 = 9 give D = 8.9,
    // x_first = (0.899, 0.101) and x_second = (0.090, 0.910).
    x_first[0] = (K2 - 1.0) / D;
    x_first[1] = (1.0 - K1) / D;
    x_second[0] = K1 * x_first[0];
    x_second[1] = K2 * x_first[1];
    previous = D;
  }
  // This status stands if Newton uses up its steps without converging: a settled substitution then
  // still counts as a split.
  status = substituted ? 0 : 1;
  SplitWork& sw = split_work;
  numerics::Mat J = numerics::col_major(sw.J.data(), 4);
  for (int it = 0; it < kNewtonIterations; ++it) {
    if (!positive_pair(x_first) || !positive_pair(x_second)) {
      status = 1;
      return;
    }
    if (!evaluate_phase(4, 1, 2, T, P, x_first, a) || !evaluate_phase(4, 1, 2, T, P, x_second, b)) {
      status = 1;
      return;
    }
    const double pa[2] = {std::exp(a.lnphi[0]), std::exp(a.lnphi[1])};
    const double pb[2] = {std::exp(b.lnphi[0]), std::exp(b.lnphi[1])};
    // Two equal-fugacity conditions, with the common factor P left out, and two sums to one. The
    // unknowns run x_first, then x_second, which fixes the columns of J.
    sw.F = {pa[0] * x_first[0] - pb[0] * x_second[0], pa[1] * x_first[1] - pb[1] * x_second[1],
            x_first[0] + x_first[1] - 1.0, x_second[0] + x_second[1] - 1.0};
    sw.J.fill(0.0);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        const double delta = i == j ? 1.0 : 0.0;
        J(i, j) = pa[i - 1] * (delta + x_first[i - 1] * a.dlnphidn(i, j));
        J(i, 2 + j) = -pb[i - 1] * (delta + x_second[i - 1] * b.dlnphidn(i, j));
      }
    J(3, 1) = J(3, 2) = 1.0;
    J(4, 3) = J(4, 4) = 1.0;
    if (diagram_lu_factor(4, 4, sw.pivots.data(), sw.J.data()) != 0) {
      status = 1;
      return;
    }
    // The solve overwrites F with the Newton step, which is subtracted below.
    diagram_lu_solve(4, 4, sw.pivots.data(), sw.J.data(), sw.F.data());
    const auto& s = sw.F;
    x_first[0] -= s[0];
    x_first[1] -= s[1];
    x_second[0] -= s[2];
    x_second[1] -= s[3];
    if (!(x_first[0] >= 0.0 && x_first[1] >= 0.0 && positive_pair(x_second))) {
      status = 1;
      return;
    }
    const double d1 = x_first[0] - x_second[0], d2 = x_first[1] - x_second[1];
    // Phases closer than 0.001 are the trivial solution, which also satisfies all four equations.
    // This must come before the convergence test, or that solution would be reported as a split.
    if (d1 * d1 + d2 * d2 < 1e-6) {
      status = 2;
      return;
    }
    if (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3] < 1e-12) {
      status = 0;
      return;
    }
  }
}

// Minimises the tangent-plane distance of a vapour trial phase from a liquid with d = ln x + ln
// phi. y is returned as unnormalised amounts. tm is meaningful only on status 0; it stays 0 when
// an amount turns non-positive (1) or the test fails otherwise (2).
void vapour_stability_test(double T, double P, double* y, const double* d, int& status, double& tm) {
  tm = 0.0;
  status = 2;
  const double e1 = std::exp(d[0]), e2 = std::exp(d[1]);
  // The first guess treats the vapour as an ideal gas, with ln phi = 0.
  y[0] = e1 / (e1 + e2);
  y[1] = e2 / (e1 + e2);
  DiagramPhase v;
  for (int pass = 0; pass < 7; ++pass) {
    if (!evaluate_phase(1, -1, 2, T, P, y, v)) return;
    y[0] = std::exp(d[0] - v.lnphi[0]);
    y[1] = std::exp(d[1] - v.lnphi[1]);
  }
  for (int it = 0; it < 15; ++it) {
    const double s = 1.0 / (y[0] + y[1]);
    if (!evaluate_phase(4, -1, 2, T, P, y, v)) return;
    // evaluate_phase returns true derivatives; the Hessian takes them at
    // unit total amount.
    const double g1 = std::log(y[0]) + v.lnphi[0] - d[0], g2 = std::log(y[1]) + v.lnphi[1] - d[1];
    const double total = y[0] + y[1];
    const double H11 = 1.0 / y[0] + s * total * v.dlnphidn(1, 1), H12 = s * total * v.dlnphidn(1, 2);
    const double H21 = s * total * v.dlnphidn(2, 1), H22 = 1.0 / y[1] + s * total * v.dlnphidn(2, 2);
    const double det = H11 * H22 - H12 * H21;
    const double dy1 = (H22 * g1 - H12 * g2) / det, dy2 = (H11 * g2 - H21 * g1) / det;
    if (!std::isfinite(dy1) || !std::isfinite(dy2)) return;
    y[0] -= dy1;
    y[1] -= dy2;
    if (dy1 * dy1 + dy2 * dy2 < 1e-16) {
      // At the minimum g is close to 0, so tm is about 1 minus the sum of y: amounts summing to
      // 1.02 give -0.02, and the liquid is unstable.
      tm = 1.0 + y[0] * (g1 - 1.0) + y[1] * (g2 - 1.0);
      status = 0;
      return;
    }
    if (y[0] <= 0.0 || y[1] <= 0.0) {
      status = 1;
      return;
    }
  }
}

// Follows the liquid-liquid line by continuation in (ln K1, ln K2, ln y), lowering P or raising T
// until a vapour becomes stable. On status 0 the arguments hold the first point found past that
// onset, a start for a three-phase solve rather than its solution. Status 1 means the target was
// passed or the line was lost. The starting fractions must be positive, since their logarithms are
// taken.
void binary_three_phase_search(int mode, int& status, double& T, double& P, double target, double* x_second,
                               double* x_first, double* y) {
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  double X[3] = {std::log(x_first[0] / x_second[0]), std::log(x_first[1] / x_second[1]), 0.0};
  status = 1;
  // The component richer in x_first has a positive ln K; its sign is watched below to detect the
  // liquids changing places.
  const int sign_index = X[0] > 0.0 ? 1 : 2;
  const double y_fixed = isothermal ? T : P;
  X[2] = std::log(isothermal ? P : T);
  // First step in ln y: about 1 percent down in P, or 0.25 percent up in T.
  double t = isothermal ? -0.01 : 0.0025;
  int spec = 3;
  double tangent[3] = {0.0, 0.0, 0.0}, saved[3], saved_tangent[3], prev[3] = {0.0, 0.0, 0.0};
  bool converged = false;
  int iterations = 0, flag = 0;
  double z_ratio = 0.0;
  binary_line_newton(y_fixed, mode, 1, X, 3, X[2], tangent, converged, iterations, flag, z_ratio);
  // Without a converged start there is no line to follow.
  if (!converged) return;
  for (int q = 0; q < 3; ++q) {
    saved[q] = X[q];
    saved_tangent[q] = tangent[q];
  }
  for (int pass = 1; pass <= kSearchPasses; ++pass) {
    binary_line_newton(y_fixed, mode, 1, X, spec, X[spec - 1], tangent, converged, iterations, flag, z_ratio);
    // Goes back to the last converged point and retries with half the step. From 0.01 the seventh
    // halving gives 0.000078, below the limit, and the search gives up.
    if (!converged) {
      t *= 0.5;
      if (std::fabs(t) < 1e-4) return;
      for (int q = 0; q < 3; ++q) {
        tangent[q] = saved_tangent[q];
        X[q] = saved[q] + t * tangent[q];
      }
      continue;
    }
    if (pass != 1)
      for (int q = 0; q < 3; ++q) prev[q] = saved[q];
    for (int q = 0; q < 3; ++q) {
      saved[q] = X[q];
      saved_tangent[q] = tangent[q];
    }
    // Here K is x_first over x_second, the inverse of the ratio used in
    // binary_liquid_liquid_split.
    const double K1 = std::exp(X[0]), K2 = std::exp(X[1]);
    x_second[0] = (K2 - 1.0) / (K2 - K1);
    x_second[1] = (1.0 - K1) / (K2 - K1);
    x_first[0] = K1 * x_second[0];
    x_first[1] = K2 * x_second[1];
    const double U = std::exp(X[2]);
    (isothermal ? P : T) = U;
    // Checked before the stability test, so a vapour that appears only beyond the target is not
    // reported.
    if (isothermal ? P < target : T > target) return;
    DiagramPhase liq;
    double tm = 0.0;
    if (evaluate_phase(1, 0, 2, T, P, x_second, liq)) {
      // Coexisting liquids share the same ln x + ln phi, so testing one of them covers both. If
      // the test fails, tm stays 0 and the walk goes on.
      const double d[2] = {std::log(x_second[0]) + liq.lnphi[0], std::log(x_second[1]) + liq.lnphi[1]};
      int test = 0;
      vapour_stability_test(T, P, y, d, test, tm);
      if (test != 0) tm = 0.0;
    }
    if (tm < -1e-6) {
      status = 0;
      return;
    }
    if (pass == 1) {
      for (int q = 0; q < 3; ++q) X[q] = saved[q] + t * tangent[q];
      continue;
    }
    int k = spec;
    // Changes the specified variable when another moves faster than it, trying ln y first, then ln
    // K2. With spec 3 and tangent (-4, 2.5, 1), k becomes 2 and the tangent is rescaled to (-1.6,
    // 1, 0.4).
    if (std::fabs(tangent[2]) > 1.01)
      k = 3;
    else if (std::fabs(tangent[1]) > 1.01)
      k = 2;
    else if (std::fabs(tangent[0]) > 1.01)
      k = 1;
    const double tk = tangent[k - 1];
    for (double& v : tangent) v /= tk;
    // The last change of the new variable sets both size and direction of the next step, so the
    // walk does not turn back. A change of 0.42 after quick convergence grows to 0.525 and is cut
    // to 0.5.
    t = saved[k - 1] - prev[k - 1];
    if (iterations < 3) t *= 1.25;
    if (std::fabs(t) > 0.5) t = 0.5 * t / std::fabs(t);
    for (int q = 0; q < 3; ++q) X[q] = saved[q] + t * tangent[q];
    // The predicted step would cross ln K = 0, where the two liquids become identical, so the line
    // ends before a vapour was found.
    if (X[sign_index - 1] < 0.0) {
      status = 2;
      return;
    }
    // Saved after rescaling, so that a retry with a halved t uses the tangent belonging to the new
    // specified variable.
    for (int q = 0; q < 3; ++q) saved_tangent[q] = tangent[q];
    spec = k;
  }
  // The pass limit was reached; retries after failed steps count towards it too.
  status = 4;
}

}  // namespace valdrin::diagrams
