// Continuation of a two-phase line of the binary in the variables
// X = (ln K1, ln K2, ln y): a predicted point from the sensitivities of the
// last one, corrected by Newton's method on the two equal-fugacity
// conditions with the compositions as variables of their own, and a step
// that adapts to the Newton effort and to the change of the compositions.
#include <array>
#include <cmath>

#include "binary.hpp"
#include "binary_blocks.hpp"
#include "diagram_support.hpp"
#include "diagrams_state.hpp"

namespace valdrin::diagrams {

namespace {

constexpr int kOrder = 7;
constexpr int kIterationLimit = 50;
constexpr int kPassLimit = 1000;
constexpr double kStepFloor = 1e-4;
// Single-precision constants of the tracer: the largest change of a mole
// fraction from one point to the next, and the Z ratio under which a line
// that is about to close counts as ending at a critical point.
constexpr double kJump = 0.10000000149011612;
constexpr double kCriticalZRatio = 1.100000023841858;

struct NewtonWork {
  std::array<double, kOrder * kOrder> J{};
  std::array<double, kOrder> F{}, u{};
  std::array<int32_t, kOrder> pivots{};
};
NewtonWork newton_work;

// Largest |ln K| at which two phases count as one, and the largest negative
// mole fraction that counts as a zero.
constexpr double kTrivial = 1e-7;
constexpr double kNegativeZero = 1e-9;
// Largest change of the variables at which a solved point is the last
// stored point again.
constexpr double kSamePoint = 1e-10;

// Sets a pair with a negative entry of rounding size to a pure component;
// false when an entry is clearly negative or not a number.
bool proper_pair(double* c) {
  if (!(c[0] >= -kNegativeZero && c[1] >= -kNegativeZero)) return false;
  if (c[0] < 0.0) {
    c[0] = 0.0;
    c[1] = 1.0;
  } else if (c[1] < 0.0) {
    c[0] = 1.0;
    c[1] = 0.0;
  }
  return true;
}

int instability_flag(const DiagramPhase& p1, const DiagramPhase& p2) {
  return (p1.dlnphidn(1, 2) > 1.0 ? 1 : 0) + (p2.dlnphidn(1, 2) > 1.0 ? 2 : 0);
}

}  // namespace

void binary_line_newton(double y_fixed, int mode, int reqph2, double* X, int spec_index, double spec_value,
                        double* dXdS, bool& converged, int& iterations, int& instability, double& z_ratio) {
  converged = false;
  iterations = 0;
  double x[2], w[2];
  binary_compositions_from_lnk(X, x, w);
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  double T = y_fixed, P = y_fixed;
  double previous = 1e100;
  NewtonWork& nw = newton_work;
  numerics::Mat J = numerics::col_major(nw.J.data(), kOrder);
  DiagramPhase p1, p2;
  while (true) {
    if (x[0] * x[1] < 0.0 || w[0] * w[1] < 0.0) return;
    ++iterations;
    const double Y = std::exp(X[2]);
    (isothermal ? P : T) = Y;
    const double K1 = std::exp(X[0]), K2 = std::exp(X[1]);
    if (!evaluate_phase(4, 1, 2, T, P, x, p1) || !evaluate_phase(4, reqph2, 2, T, P, w, p2)) return;
    const auto& d1 = isothermal ? p1.dP : p1.dT;
    const auto& d2 = isothermal ? p2.dP : p2.dT;
    nw.F = {X[0] + p2.lnphi[0] - p1.lnphi[0],
            X[1] + p2.lnphi[1] - p1.lnphi[1],
            w[0] - K1 * x[0],
            w[1] - K2 * x[1],
            x[0] + x[1] - 1.0,
            w[0] + w[1] - 1.0,
            X[spec_index - 1] - spec_value};
    nw.J.fill(0.0);
    for (int r = 1; r <= 2; ++r) {
      J(r, r) = 1.0;
      J(r, 3) = Y * (d2[static_cast<unsigned>(r - 1)] - d1[static_cast<unsigned>(r - 1)]);
      J(r, 4) = -p1.dlnphidn(r, 1);
      J(r, 5) = -p1.dlnphidn(r, 2);
      J(r, 6) = p2.dlnphidn(r, 1);
      J(r, 7) = p2.dlnphidn(r, 2);
    }
    J(3, 1) = -K1 * x[0];
    J(3, 4) = -K1;
    J(3, 6) = 1.0;
    J(4, 2) = -K2 * x[1];
    J(4, 5) = -K2;
    J(4, 7) = 1.0;
    J(5, 4) = J(5, 5) = 1.0;
    J(6, 6) = J(6, 7) = 1.0;
    J(7, spec_index) = 1.0;
    if (diagram_lu_factor(kOrder, kOrder, nw.pivots.data(), nw.J.data()) != 0) return;
    diagram_lu_solve(kOrder, kOrder, nw.pivots.data(), nw.J.data(), nw.F.data());
    const auto& d = nw.F;
    X[0] -= d[0];
    X[1] -= d[1];
    X[2] -= d[2];
    x[0] -= d[3];
    x[1] -= d[4];
    w[0] -= d[5];
    w[1] -= d[6];
    double N = 0.0;
    for (double v : d) N += v * v;
    if (!std::isfinite(N) || N > previous + 1e-6) return;
    previous = N;
    if (N < 1e-12 || iterations > kIterationLimit) {
      z_ratio = p2.Z / p1.Z;
      if (iterations > kIterationLimit) return;
      nw.u.fill(0.0);
      nw.u[6] = 1.0;
      diagram_lu_solve(kOrder, kOrder, nw.pivots.data(), nw.J.data(), nw.u.data());
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(nw.u[static_cast<unsigned>(k)])) return;
        dXdS[k] = nw.u[static_cast<unsigned>(k)];
      }
      instability = instability_flag(p1, p2);
      converged = true;
      return;
    }
  }
}

void binary_line_tracer(int mode, double& T, double& P, double y_limit, int& n_points, numerics::Mat line,
                        int32_t* point_type, const double* x_start, const double* w_start, int reqph2,
                        int start_code, const double* y_pure, int npmax, int& end_code) {
  LineTracerState& st = line_tracer_state;
  auto& X = st.X;
  auto& dX = st.dX;
  auto& Xp = st.Xp;
  auto& dXp = st.dXp;
  auto& Xpp = st.Xpp;
  const double smax = binary_step_limit;
  const bool isothermal = mode == DIAGRAM_ISOTHERMAL;
  double& Yvar = isothermal ? P : T;
  const double y_fixed = isothermal ? T : P;
  n_points = 0;
  end_code = LINE_END_FAILED;

  // Start point. ln K from the two compositions, each entry from its own
  // amount, so that a phase holding a trace of a component starts with the
  // trace's ln K; from the infinite-dilution fugacity coefficients at a
  // pure-component start.
  X[2] = std::log(Yvar);
  const bool pure_start = x_start[0] == 0.0 || x_start[1] == 0.0;
  if (!pure_start) {
    X[0] = std::log(w_start[0] / x_start[0]);
    X[1] = std::log(w_start[1] / x_start[1]);
  } else {
    DiagramPhase p1, p2;
    if (!evaluate_phase(1, 1, 2, T, P, x_start, p1) || !evaluate_phase(1, reqph2, 2, T, P, w_start, p2)) return;
    const double D1 = p1.lnphi[0] - p2.lnphi[0], D2 = p1.lnphi[1] - p2.lnphi[1];
    X[0] = x_start[1] == 0.0 ? 0.0 : D1;
    X[1] = x_start[1] == 0.0 ? D2 : 0.0;
  }
  if (!std::isfinite(X[0]) || !std::isfinite(X[1]) || !std::isfinite(X[2])) return;
  int s = start_code < 3 ? 1 : 3;
  bool converged = false;
  int iterations = 0, flag = 0;
  double z_ratio = 0.0;
  dX = {0.0, 0.0, 0.0};
  binary_line_newton(y_fixed, mode, reqph2, X.data(), s, X[static_cast<unsigned>(s - 1)], dX.data(), converged,
                     iterations, flag, z_ratio);
  if (pure_start && x_start[1] == 0.0) X[0] = 0.0;
  if (pure_start && x_start[0] == 0.0) X[1] = 0.0;
  double h = 1.0 / npmax;
  {
    const double K1 = std::exp(X[0]), K2 = std::exp(X[1]);
    const double e = 1.0 / (K2 - K1);
    const double w1 = K1 * (K2 - 1.0) * e, w2 = K2 * (1.0 - K1) * e;
    const double q = (w1 * dX[0] + w2 * dX[1]) * e;
    switch (start_code) {
      case 1: h = q >= 0.0 ? h : -h; break;
      case 2: h = q <= 0.0 ? h : -h; break;
      case 3:
      case 5: h = dX[2] >= 0.0 ? h : -h; break;
      default: h = dX[2] <= 0.0 ? h : -h; break;
    }
  }

  int passes = 0, k = 0;
  double x1_last = 0.0, w1_last = 0.0;
  // Ends the line on its last stored point (no point when none was stored).
  auto end_failed = [&]() {
    n_points = k;
    end_code = LINE_END_FAILED;
    if (k > 0) point_type[k - 1] = LINE_END_FAILED;
  };
  // A failed pass: back to the last stored point with a shorter step.
  // Returns false when the line ends.
  auto retry = [&]() {
    if (k == 0) {
      end_failed();
      return false;
    }
    X = Xp;
    dX = dXp;
    if (!(passes == 2 && isothermal)) {
      h *= 0.5;
      if (std::fabs(h) < kStepFloor) {
        end_failed();
        return false;
      }
    } else {
      s = 3;
    }
    for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
    return true;
  };

  while (true) {
    if (++passes >= kPassLimit) {
      end_failed();
      return;
    }
    binary_line_newton(y_fixed, mode, reqph2, X.data(), s, X[static_cast<unsigned>(s - 1)], dX.data(), converged,
                       iterations, flag, z_ratio);
    if (!converged) {
      if (!retry()) return;
      continue;
    }
    double x[2], w[2];
    binary_compositions_from_lnk(X.data(), x, w);
    // Two phases of one composition (the trivial solution) are no point of
    // the line, nor is a clearly negative mole fraction; a negative one of
    // the size of the convergence test is a zero.
    if (std::fmax(std::fabs(X[0]), std::fabs(X[1])) < kTrivial || !proper_pair(x) || !proper_pair(w)) {
      if (!retry()) return;
      continue;
    }
    if (k > 0 && std::fmax(std::fabs(X[0] - Xp[0]), std::fmax(std::fabs(X[1] - Xp[1]), std::fabs(X[2] - Xp[2]))) <
                     kSamePoint) {
      // The solve came back to the last stored point (a retry with a new
      // specified variable along a step that did not change it, as from a
      // pure end, where ln K1 alone moves nothing): keep its new tangent,
      // normalised on the specified variable, and step again from there.
      const double ds = dX[static_cast<unsigned>(s - 1)];
      if (!std::isfinite(ds) || ds == 0.0) {
        end_failed();
        return;
      }
      for (double& v : dX) v /= std::fabs(ds);
      dXp = dX;
      for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
      continue;
    }
    if (k > 0) {
      if (std::fmax(std::fabs(x[0] - x1_last), std::fabs(w[0] - w1_last)) > kJump) {
        if (!retry()) return;
        continue;
      }
      Xpp = Xp;
    }
    // Store the point.
    Xp = X;
    dXp = dX;
    x1_last = x[0];
    w1_last = w[0];
    const double Y = std::exp(X[2]);
    Yvar = Y;
    ++k;
    line(k, 1) = x[0];
    line(k, 2) = w[0];
    line(k, 3) = Y;
    line(k, 4) = x[1];
    line(k, 5) = w[1];
    if (k > npmax - 5) {
      end_failed();
      return;
    }
    if (k == 1) {
      point_type[0] = flag;
      s = std::fabs(dX[2]) > std::fmax(std::fabs(dX[0]), std::fabs(dX[1])) ? 3
          : std::fabs(dX[1]) > std::fabs(dX[0])                             ? 2
                                                                            : 1;
      const double scale = std::fabs(dX[static_cast<unsigned>(s - 1)]);
      for (double& v : dX) v /= scale;
      dXp = dX;
      for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
      continue;
    }
    if (isothermal ? Y > y_limit : Y < y_limit) {
      point_type[k - 1] = LINE_END_LIMIT;
      n_points = k;
      end_code = LINE_END_LIMIT;
      return;
    }
    point_type[k - 1] = flag;
    // The specified variable of the next step: the one changing fastest;
    // ln y only while the line is away from a critical point.
    const int m = std::fmax(std::fabs(X[0]), std::fabs(X[1])) > 0.05 ? 3 : 2;
    s = 1;
    for (int q = 2; q <= m; ++q)
      if (std::fabs(dX[static_cast<unsigned>(q - 1)]) > std::fabs(dX[static_cast<unsigned>(s - 1)])) s = q;
    const double ds = dX[static_cast<unsigned>(s - 1)];
    for (double& v : dX) v /= ds;
    dXp = dX;
    h = Xp[static_cast<unsigned>(s - 1)] - Xpp[static_cast<unsigned>(s - 1)];
    if (iterations <= 3) h *= 1.25;
    if (std::fabs(h) > smax) h = smax * h / std::fabs(h);
    // Predict, shortening the step while a mole fraction would jump.
    while (true) {
      if (!(std::fabs(h) >= kStepFloor) || !std::isfinite(h)) {
        end_failed();
        return;
      }
      for (int q = 0; q < 3; ++q) X[static_cast<unsigned>(q)] = Xp[static_cast<unsigned>(q)] + h * dX[static_cast<unsigned>(q)];
      binary_compositions_from_lnk(X.data(), x, w);
      if (!(std::fabs(x[0] - x1_last) < kJump && std::fabs(w[0] - w1_last) < kJump)) {
        h *= 0.5;
        continue;
      }
      break;
    }
    // Past a pure-component end: both K on the same side of 1.
    if (X[0] * X[1] > 0.0) {
      const bool first = std::fabs(X[0]) <= std::fabs(X[1]);
      const double yp = y_pure[first ? 0 : 1];
      if (!std::isfinite(yp)) {
        end_failed();
        return;
      }
      line(k + 1, 1) = line(k + 1, 2) = first ? 1.0 : 0.0;
      line(k + 1, 3) = yp;
      line(k + 1, 4) = line(k + 1, 5) = first ? 0.0 : 1.0;
      point_type[k] = LINE_END_PURE;
      n_points = k + 1;
      end_code = LINE_END_PURE;
      return;
    }
    // About to close: a critical point.
    if ((X[0] * Xp[0] + X[1] * Xp[1] < 0.0 || flag >= 1) && z_ratio < kCriticalZRatio) {
      double xc = 0.0, yc = 0.0;
      critical_end_estimate(s, Xp.data(), dX.data(), xc, yc);
      line(k + 1, 1) = line(k + 1, 2) = xc;
      line(k + 1, 3) = yc;
      line(k + 1, 4) = line(k + 1, 5) = 1.0 - xc;
      point_type[k] = LINE_END_CRITICAL;
      n_points = k + 1;
      end_code = LINE_END_CRITICAL;
      return;
    }
  }
}

}  // namespace valdrin::diagrams
