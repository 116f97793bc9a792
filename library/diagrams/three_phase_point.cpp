// The three-phase point of the binary: three compositions with equal
// fugacities of both components at one T and P, by Newton's method in the
// six mole fractions and the variable solved for; and on which side of it
// the equilibrium of each pair of its phases is the stable one.
#include <array>
#include <cmath>

#include "binary.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {

// Newton's method runs on seven unknowns, the mole fractions of a, c and b in that order and then
// T or P, all updated in place in the caller's arguments. Each pass evaluates the phases, builds
// residuals and Jacobian in static work, solves and steps. At convergence the classifier evaluates
// the phases again at the final point and sets one flag for each pair. Calls to the solver must
// not overlap, since they share that work.
constexpr int kPassLimit = 150;

struct ThreePhaseWork {
  std::array<double, 49> J{};
  std::array<double, 7> F{};
  std::array<int32_t, 7> pivots{};
};
ThreePhaseWork three_phase_work;

bool evaluate_three(double T, double P, const double* xa, const double* xb, const double* xc, DiagramPhase& a,
                    DiagramPhase& b, DiagramPhase& c) {
  return evaluate_phase(4, 0, 2, T, P, xa, a) && evaluate_phase(4, 0, 2, T, P, xb, b) &&
         evaluate_phase(4, 0, 2, T, P, xc, c);
}

}  // namespace

void binary_three_phase_point(double& T, double& P, double* xa, double* xb, double* xc, int mode, int& status,
                              int32_t* flags, const int32_t* stagnation_switch) {
  flags[0] = flags[1] = flags[2] = 0;
  status = 1;
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  // U aliases the caller's P or T, so the next evaluation sees each step, and a failed solve
  // leaves its last iterate there.
  double& U = isothermal ? P : T;
  const bool relaxed = stagnation_switch != nullptr && *stagnation_switch == 1;
  ThreePhaseWork& w = three_phase_work;
  numerics::Mat J = numerics::col_major(w.J.data(), 7);
  DiagramPhase a, b, c;
  double m_previous = 0.0;
  for (int pass = 1; pass <= kPassLimit; ++pass) {
    if (xa[0] < 0.0 || xa[1] < 0.0 || xb[0] < 0.0 || xb[1] < 0.0 || xc[0] < 0.0 || xc[1] < 0.0) {
      status = 3;
      return;
    }
    if (!evaluate_three(T, P, xa, xb, xc, a, b, c)) {
      status = 1;
      return;
    }
    double pa[2], pb[2], pc[2];
    for (int i = 0; i < 2; ++i) {
      const unsigned u = static_cast<unsigned>(i);
      pa[i] = std::exp(a.lnphi[u]);
      pb[i] = std::exp(b.lnphi[u]);
      pc[i] = std::exp(c.lnphi[u]);
    }
    const auto& Da = isothermal ? a.dP : a.dT;
    const auto& Db = isothermal ? b.dP : b.dT;
    const auto& Dc = isothermal ? c.dP : c.dT;
    // Phase b is the reference of both fugacity balances; the last three rows are the sums of a, c
    // and b, in the order of the columns.
    w.F = {pa[0] * xa[0] - pb[0] * xb[0], pa[1] * xa[1] - pb[1] * xb[1], pc[0] * xc[0] - pb[0] * xb[0],
           pc[1] * xc[1] - pb[1] * xb[1], xa[0] + xa[1] - 1.0,       xc[0] + xc[1] - 1.0,
           xb[0] + xb[1] - 1.0};
    w.J.fill(0.0);
    for (int i = 1; i <= 2; ++i) {
      const unsigned u = static_cast<unsigned>(i - 1);
      for (int j = 1; j <= 2; ++j) {
        const double delta = i == j ? 1.0 : 0.0;
        const double bij = -pb[u] * (delta + xb[u] * b.dlnphidn(i, j));
        J(i, j) = pa[u] * (delta + xa[u] * a.dlnphidn(i, j));
        J(i, 4 + j) = bij;
        J(2 + i, 2 + j) = pc[u] * (delta + xc[u] * c.dlnphidn(i, j));
        J(2 + i, 4 + j) = bij;
      }
      J(i, 7) = xa[u] * pa[u] * Da[u] - xb[u] * pb[u] * Db[u];
      J(2 + i, 7) = xc[u] * pc[u] * Dc[u] - xb[u] * pb[u] * Db[u];
    }
    J(5, 1) = J(5, 2) = 1.0;
    J(6, 3) = J(6, 4) = 1.0;
    J(7, 5) = J(7, 6) = 1.0;
    if (diagram_lu_factor(7, 7, w.pivots.data(), w.J.data()) != 0) {
      status = 1;
      return;
    }
    diagram_lu_solve(7, 7, w.pivots.data(), w.J.data(), w.F.data());
    const auto& s = w.F;
    xa[0] -= s[0];
    xa[1] -= s[1];
    xc[0] -= s[2];
    xc[1] -= s[3];
    xb[0] -= s[4];
    xb[1] -= s[5];
    U -= s[6];
    double m = 0.0;
    for (int k = 0; k < 6; ++k) m += s[static_cast<unsigned>(k)] * s[static_cast<unsigned>(k)];
    // U's step is measured against its new value. A fall from 100 to 40 gives 60/40 = 1.5, so m is
    // at least 2.25 and the solve ends with status 2.
    m += (s[6] / U) * (s[6] / U);
    if (!std::isfinite(m) || !(U > 0.0)) {
      status = 1;
      return;
    }
    if (m > 1.0) {
      status = 2;
      return;
    }
    // The relaxed switch also accepts a stalled step: 5e-10 passes when the pass before gave
    // 5.005e-10.
    if (m < 1e-12 || (relaxed && m < 1e-9 && std::fabs(m_previous - m) < 1e-12)) {
      if (!three_phase_point_classify(mode, T, P, xa, xb, xc, flags)) {
        // The classifier may have set some flags before it failed.
        flags[0] = flags[1] = flags[2] = 0;
        status = 1;
        return;
      }
      status = 0;
      return;
    }
    const double ab = xa[0] - xb[0], cb = xc[0] - xb[0], ca = xc[0] - xa[0];
    // Phases whose first mole fractions come within 1e-5 are merging into the trivial solution,
    // where fugacities are equal because the phases are the same.
    if (ab * ab < 1e-10 || cb * cb < 1e-10 || ca * ca < 1e-10) {
      status = 1;
      return;
    }
    m_previous = m;
  }
  status = 1;
}

bool three_phase_point_classify(int mode, double T, double P, const double* xa, const double* xb, const double* xc,
                                int32_t* flags) {
  DiagramPhase a, b, c;
  if (!evaluate_three(T, P, xa, xb, xc, a, b, c)) return false;
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  struct Role {
    const double* xt;
    const DiagramPhase* t;
    const double* xr;
    const DiagramPhase* r;
    const double* xo;
    const DiagramPhase* o;
  };
  // So flags[0] judges the pair b-c against a, flags[1] a-c against b, and flags[2] a-b against c.
  const Role roles[3] = {{xa, &a, xb, &b, xc, &c}, {xb, &b, xa, &a, xc, &c}, {xc, &c, xa, &a, xb, &b}};
  std::array<double, 16> M{};
  std::array<double, 4> q{};
  std::array<int32_t, 4> pivots{};
  numerics::Mat Mv = numerics::col_major(M.data(), 4);
  for (int k = 0; k < 3; ++k) {
    const Role& rl = roles[k];
    const auto& Dt = isothermal ? rl.t->dP : rl.t->dT;
    const auto& Dr = isothermal ? rl.r->dP : rl.r->dT;
    const auto& Do = isothermal ? rl.o->dP : rl.o->dT;
    M.fill(0.0);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        const double delta = i == j ? 1.0 : 0.0;
        Mv(i, j) = delta / rl.xr[i - 1] + rl.r->dlnphidn(i, j);
        Mv(i, 2 + j) = -(delta / rl.xo[i - 1] + rl.o->dlnphidn(i, j));
      }
    Mv(3, 1) = Mv(3, 2) = 1.0;
    Mv(4, 3) = Mv(4, 4) = 1.0;
    // The sign is reversed: q is minus the change of xr and xo per unit of U that keeps the pair
    // in equilibrium. The zeros keep both sums at one.
    q = {Dr[0] - Do[0], Dr[1] - Do[1], 0.0, 0.0};
    if (diagram_lu_factor(4, 4, pivots.data(), M.data()) != 0) return false;
    diagram_lu_solve(4, 4, pivots.data(), M.data(), q.data());
    double v = 0.0;
    for (int i = 1; i <= 2; ++i) {
      // e becomes minus the rate of ln f_i along the pair's equilibrium, and v the rate of t's
      // tangent-plane distance from it. The ln P term is common to the phases and cancels.
      double e = -Dr[static_cast<unsigned>(i - 1)];
      for (int j = 1; j <= 2; ++j) {
        const double delta = i == j ? 1.0 : 0.0;
        e += (delta / rl.xr[i - 1] + rl.r->dlnphidn(i, j)) * q[static_cast<unsigned>(j - 1)];
      }
      v += rl.xt[i - 1] * (e + Dt[static_cast<unsigned>(i - 1)]);
    }
    if (!std::isfinite(v)) return false;
    // The distance is zero at the three-phase point, so a positive rate puts t above the pair's
    // plane as U grows: 1 means the pair is stable towards higher U, -1 towards lower.
    flags[k] = v >= 0.0 ? 1 : -1;
  }
  return true;
}

}  // namespace valdrin::diagrams
