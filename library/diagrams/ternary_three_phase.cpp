// Three coexisting phases of a three-component mixture at fixed T and P:
// Newton's method on the nine mole fractions, with equal fugacities of each
// component in the three phases and the mole fractions of each phase
// summing to one. The step may grow by at most a factor 10 per iteration
// (from at most 1 in squared norm), at most seven updates are made, and an
// iterate with a non-positive mole fraction ends the solve.
#include <array>
#include <cmath>

#include "diagram_support.hpp"
#include "frame/frame_state.hpp"
#include "ternary.hpp"

namespace valdrin::diagrams {

namespace {

constexpr int kUpdates = 7;

struct ThreePhaseWork {
  std::array<double, 81> J{};
  std::array<double, 9> F{};
  std::array<int32_t, 9> pivots{};
  std::array<DiagramPhase, 3> phase{};
};

bool all_positive(const double* z) { return z[0] > 0.0 && z[1] > 0.0 && z[2] > 0.0; }

}  // namespace

void ternary_three_phase_solve(double T, double P, double* z1, double* z2, double* z3, int& status) {
  status = THREE_PHASE_DIVERGED;
  if (frame::n_components != 3 || !(T > 0.0) || !(P > 0.0) || !std::isfinite(T) || !std::isfinite(P)) return;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(z1[i]) || !std::isfinite(z2[i]) || !std::isfinite(z3[i])) return;

  ThreePhaseWork w;
  double* z[3] = {z1, z2, z3};
  double bound = 1.0;
  for (int it = 1;; ++it) {
    const bool positive = all_positive(z1) && all_positive(z2) && all_positive(z3);
    bool evaluated = true;
    for (unsigned p = 0; p < 3 && evaluated; ++p) evaluated = evaluate_phase(4, 0, 3, T, P, z[p], w.phase[p]);
    if (!evaluated) {
      // A negative amount cannot be evaluated; it is reported as such.
      status = positive ? THREE_PHASE_DIVERGED : THREE_PHASE_NOT_POSITIVE;
      return;
    }
    const double S3 = z3[0] + z3[1] + z3[2];
    w.J.fill(0.0);
    std::array<std::array<double, 3>, 3> phi{}, f{};
    for (unsigned p = 0; p < 3; ++p)
      for (unsigned i = 0; i < 3; ++i) {
        phi[p][i] = std::exp(w.phase[p].lnphi[i]);
        f[p][i] = z[p][i] * phi[p][i];
      }
    auto J = [&](int r, int c) -> double& { return w.J[static_cast<unsigned>(r + 9 * c)]; };
    for (int i = 0; i < 3; ++i) {
      const unsigned ui = static_cast<unsigned>(i);
      w.F[ui] = f[0][ui] - f[1][ui];
      w.F[3 + ui] = f[0][ui] - f[2][ui];
      for (int j = 0; j < 3; ++j) {
        const double diag = i == j ? 1.0 : 0.0;
        // d f_pi / d z_pj with the true derivatives of ln phi in the amounts,
        // so the same form holds for a phase whose fractions do not sum to one.
        const double d1 = f[0][ui] * w.phase[0].dlnphidn(i + 1, j + 1) + diag * phi[0][ui];
        J(i, j) = d1;
        J(3 + i, j) = d1;
        J(i, 3 + j) = -(f[1][ui] * w.phase[1].dlnphidn(i + 1, j + 1) + diag * phi[1][ui]);
        J(3 + i, 6 + j) = -(f[2][ui] * w.phase[2].dlnphidn(i + 1, j + 1) + diag * phi[2][ui]);
      }
      J(6, i) = 1.0;
      J(7, 3 + i) = 1.0;
      J(8, 6 + i) = 1.0;
    }
    w.F[6] = z1[0] + z1[1] + z1[2] - 1.0;
    w.F[7] = z2[0] + z2[1] + z2[2] - 1.0;
    w.F[8] = S3 - 1.0;
    if (diagram_lu_factor(9, 9, w.pivots.data(), w.J.data()) != 0) return;  // singular: diverged
    diagram_lu_solve(9, 9, w.pivots.data(), w.J.data(), w.F.data());
    double s2 = 0.0;
    for (double v : w.F) s2 += v * v;
    // A step that is not a number fails the growth test as an infinite one.
    if (!(s2 <= bound)) return;
    bound = 10.0 * s2;
    if (it > kUpdates) {
      status = THREE_PHASE_TOO_MANY;
      return;
    }
    if (!positive) {
      status = THREE_PHASE_NOT_POSITIVE;
      return;
    }
    for (unsigned p = 0; p < 3; ++p)
      for (unsigned i = 0; i < 3; ++i) z[p][i] -= w.F[3 * p + i];
    if (s2 < 1e-12) {
      const bool coincide = squared_distance3(z1, z2) < 1e-10 || squared_distance3(z1, z3) < 1e-10 ||
                            squared_distance3(z2, z3) < 1e-10;
      // The last update may not take a mole fraction to zero or below either.
      if (coincide)
        status = THREE_PHASE_DIVERGED;
      else if (!(all_positive(z1) && all_positive(z2) && all_positive(z3)))
        status = THREE_PHASE_NOT_POSITIVE;
      else
        status = THREE_PHASE_SOLVED;
      return;
    }
  }
}

}  // namespace valdrin::diagrams
