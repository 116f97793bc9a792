// Continuation along the tie lines of one two-phase region of a ternary at
// fixed T and P. The variables are the six mole fractions X of the two
// phases (left point X1..X3, right point X4..X6); one of them, X_s, is
// fixed at each corrector pass, and the Newton system
//   x_i(L) phi_i(L) = x_i(R) phi_i(R), i = 1..3, sum x(L) = 1, sum x(R) = 1
// is solved for the rest. The tangent of the converged tie line gives the
// next continuation variable (its largest component) and the predictor.
// A region ends at a plait point (the predicted tie line has turned over),
// at a binary edge (a predicted mole fraction went negative and the tie
// line on that edge is solved), at a three-phase triangle (a trial phase
// makes the left point unstable and three phases are solved), or when the
// step collapses. A tie line that a trial phase makes unstable is never
// kept: it is replaced by the side of the three-phase triangle, or dropped.
#include <algorithm>
#include <array>
#include <cmath>

#include "diagram_support.hpp"
#include "frame/frame_state.hpp"
#include "ternary.hpp"

namespace valdrin::diagrams {

namespace {

constexpr double kFirstStep = 0.005;
constexpr double kMaxStep = 0.04;
constexpr double kMinStep = 1e-4;
constexpr int kCorrectorIterations = 50;
constexpr int kEdgeIterations = 7;
// Bound of the whole trace: corrector passes and re-predictions together.
// Every converged pass stores a tie line (at most TERNARY_TRACE_CAPACITY)
// and every failure halves the step, so a trace that keeps going this long
// is cycling between growth and failure.
constexpr int kMaxActions = 4000;
constexpr double kLn15 = 0.4054651081081644;  // ln 1.5
// Besides a squared step below 1e-12 (1e-14 on an edge), a converged tie
// line needs every mole fraction settled relative to itself: a component
// present in traces has its fugacity only as exact as its own relative
// step, and the last step of Newton's method is about the size of the
// error before it.
constexpr double kRelativeStep = 1e-6;
constexpr double kAbsoluteStep = 1e-14;
// A squared step this small is rounding: the point has converged.
constexpr double kRoundingStep = 1e-24;
// The plane of a component absent from an edge tie line in the test of a
// third phase: ln 1e-300.
constexpr double kAbsentPlane = -690.7755278982137;
// Step below which a change of the kind of root (liquid-like or
// vapour-like) of a tie line's end is taken as a change along one branch.
constexpr double kKindStep = 1e-3;

using Vec6 = std::array<double, 6>;

// Process-wide work of the tracer: the current point, the last converged
// tie line and its normalised tangent, the step, the continuation index,
// the tangent of the last converged tie line, the ln phi differences there,
// and the Newton system.
struct TracerState {
  Vec6 X{}, Xhat{}, that{}, t{};
  double h = 0.0;
  int s = 1;
  std::array<double, 3> dlnphi{};
  int three_phase_failures = 0;
  // The kinds of root (2 liquid-like, -2 vapour-like) of both ends of the
  // last tie line kept.
  int32_t kind_left = 0, kind_right = 0;
  std::array<double, 36> J{};
  std::array<double, 6> F{};
  std::array<int32_t, 6> pivots{};
  DiagramPhase left, right;
  // ln phi of the pure components at T and 1.5 P for the third-phase test,
  // evaluated once per call when first needed.
  bool pure_ready = false;
  std::array<bool, 3> pure_ok{};
  std::array<std::array<double, 3>, 3> pure_lnphi{};
};
TracerState tracer;

// Index (0-based) of the smallest of three values; a later one wins only
// when strictly smaller.
int smallest_of_three(const double* x) {
  int k = 0;
  if (x[1] < x[0]) k = 1;
  if (x[2] < x[k]) k = 2;
  return k;
}

TieLine as_tieline(const Vec6& X) {
  TieLine tl;
  for (int i = 0; i < 3; ++i) {
    tl.left_point[i] = X[static_cast<unsigned>(i)];
    tl.right_point[i] = X[static_cast<unsigned>(i + 3)];
  }
  return tl;
}

bool finite_tieline(const TieLine& tl) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(tl.left_point[i]) || !std::isfinite(tl.right_point[i])) return false;
  return true;
}

// Builds the Newton system of the tie line at X with row 6 fixing X(col6)
// (0-based column) and residual f6 in that row, evaluating both points with
// their derivatives, and solves it. False
// when a point could not be evaluated or the system is singular; on success
// J holds the factors and F the step dX.
bool newton_system(TracerState& st, double T, double P, int col6, double f6) {
  if (!evaluate_phase(4, 0, 3, T, P, st.X.data(), st.left) || !evaluate_phase(4, 0, 3, T, P, st.X.data() + 3, st.right))
    return false;
  st.J.fill(0.0);
  auto J = [&](int r, int c) -> double& { return st.J[static_cast<unsigned>(r + 6 * c)]; };
  double sumL = 0.0, sumR = 0.0;
  for (int i = 0; i < 3; ++i) {
    const unsigned ui = static_cast<unsigned>(i);
    const double phiL = std::exp(st.left.lnphi[ui]), phiR = std::exp(st.right.lnphi[ui]);
    const double fL = st.X[ui] * phiL, fR = st.X[ui + 3] * phiR;
    st.F[ui] = fL - fR;
    for (int j = 0; j < 3; ++j) {
      const double diag = i == j ? 1.0 : 0.0;
      J(i, j) = fL * st.left.dlnphidn(i + 1, j + 1) + diag * phiL;
      J(i, j + 3) = -(fR * st.right.dlnphidn(i + 1, j + 1) + diag * phiR);
    }
    J(3, i) = 1.0;
    J(4, i + 3) = 1.0;
    sumL += st.X[ui];
    sumR += st.X[ui + 3];
  }
  J(5, col6) = 1.0;
  st.F[3] = sumL - 1.0;
  st.F[4] = sumR - 1.0;
  st.F[5] = f6;
  if (diagram_lu_factor(6, 6, st.pivots.data(), st.J.data()) != 0) return false;
  diagram_lu_solve(6, 6, st.pivots.data(), st.J.data(), st.F.data());
  return true;
}

// One corrector pass with X_s fixed. On success iterations is the number
// of Newton iterations and dlnphi holds the ln phi differences at the last
// evaluation.
bool corrector_pass(TracerState& st, double T, double P, int& iterations) {
  double bound = 1.0;
  for (int it = 1; it <= kCorrectorIterations + 1; ++it) {
    if (squared_distance3(st.X.data(), st.X.data() + 3) < 1e-10) return false;  // trivial solution
    if (!newton_system(st, T, P, st.s - 1, 0.0)) return false;
    double N = 0.0;
    for (double v : st.F) N += v * v;
    if (!(N <= bound) && !(N < kRoundingStep)) return false;  // growing (or not a number)
    bound = 10.0 * N;
    const double fixed = st.X[static_cast<unsigned>(st.s - 1)];
    bool settled = true;  // every variable moved by a small part of itself
    for (unsigned k = 0; k < 6; ++k) {
      settled = settled && std::fabs(st.F[k]) <= kRelativeStep * std::fabs(st.X[k]) + kAbsoluteStep;
      st.X[k] -= st.F[k];
    }
    st.X[static_cast<unsigned>(st.s - 1)] = fixed;  // the solve leaves it alone up to rounding
    for (double v : st.X)
      if (v < -1e-6) return false;
    if (it == kCorrectorIterations + 1) return false;
    if (N < 1e-12 && (settled || N < kRoundingStep)) {
      for (unsigned i = 0; i < 3; ++i) st.dlnphi[i] = st.left.lnphi[i] - st.right.lnphi[i];
      iterations = it;
      return true;
    }
  }
  return false;
}

// The tie line on the edge where component c(q) vanishes, from the landing
// point in st.X; q is the 0-based variable fixed at zero. On failure st.X
// holds the last iterate.
bool edge_solve(TracerState& st, double T, double P, int q) {
  const unsigned c = static_cast<unsigned>(q % 3);
  double bound = 1.0;
  for (int it = 1; it <= kEdgeIterations; ++it) {
    // Row 6 asks for X_q = 0.
    if (!newton_system(st, T, P, q, st.X[static_cast<unsigned>(q)])) return false;
    double N = 0.0;
    for (double v : st.F) N += v * v;
    if (!(N <= bound) && !(N < kRoundingStep)) return false;
    bound = 10.0 * N;
    bool settled = true;
    for (unsigned k = 0; k < 6; ++k) {
      settled = settled && std::fabs(st.F[k]) <= kRelativeStep * std::fabs(st.X[k]) + kAbsoluteStep;
      st.X[k] -= st.F[k];
    }
    st.X[c] = 0.0;
    st.X[c + 3] = 0.0;
    if (N < 1e-14 && (settled || N < kRoundingStep)) {
      // An edge tie line of one phase, or with a negative mole fraction, is
      // no tie line of the region.
      if (squared_distance3(st.X.data(), st.X.data() + 3) < 1e-10) return false;
      for (double v : st.X)
        if (v < 0.0) return false;
      return true;
    }
  }
  return false;
}

enum class ThirdPhase { NONE, SOLVED, FAILED };

// Tests the left point of the converged tie line in st.X against four trial
// phases (the three pure components, taken as they are at 1.5 P, and the
// left point's fugacities as amounts) and, when a trial ends unstable,
// solves the three phases from the tie line and the most unstable trial.
// failures: the solves of this trace that failed before. After one, the
// trace is closing in on the side of a triangle it overshot, and a failed
// solve is made once more from the trial scaled to a unit amount: far inside
// a three-phase region the trial's amounts sum to several times one (its
// tangent-plane distance per mole is minus the logarithm of that sum), and
// the solve's first Newton step, which must take the sum to one, exceeds its
// bound; the scaled trial is the same phase. A solve that succeeds from the
// scaled trial, or after two failures, is made once more from its result:
// the solve stops at a squared step below 1e-12, which can leave a component
// present in traces (water at 1e-4 in a hydrocarbon liquid) 1e-6 off in
// ln f; one more Newton step takes it to rounding.
// The trials of the test of a third phase against the plane d: the three
// pure components, taken as they are at 1.5 P, and the plane's fugacities as
// amounts. True when one ends below the plane; kept then holds the lowest.
bool trial_below_plane(TracerState& st, double T, double P, const std::array<double, 3>& d,
                       std::array<double, 3>& kept) {
  std::array<double, 3> W{};
  double best = 0.0;
  bool found = false;
  if (!st.pure_ready) {
    for (unsigned i = 0; i < 3; ++i) {
      std::array<double, 3> pure{};
      pure[i] = 1.0;
      DiagramPhase ph;
      st.pure_ok[i] = evaluate_phase(1, 0, 3, T, 1.5 * P, pure.data(), ph);
      for (unsigned j = 0; j < 3; ++j) st.pure_lnphi[i][j] = ph.lnphi[j];
    }
    st.pure_ready = true;
  }
  for (int trial = 0; trial < 4; ++trial) {
    if (trial < 3) {
      const unsigned i = static_cast<unsigned>(trial);
      if (!st.pure_ok[i]) continue;
      for (unsigned j = 0; j < 3; ++j) W[j] = std::exp(d[j] - kLn15 - st.pure_lnphi[i][j]);
    } else {
      for (unsigned j = 0; j < 3; ++j) W[j] = std::exp(d[j]);
    }
    int outcome = 0, unstable = 0;
    double tm = 0.0;
    trial_tm_minimise(3, 1, outcome, unstable, T, P, W.data(), d.data(), tm);
    if (unstable == 1) {
      found = true;
      if (tm < best) {
        best = tm;
        kept = W;
      }
    }
  }
  return found;
}

// True when a third phase lies below the plane of the tie line in st.X that
// lies on an edge: the test of the pair on its own, the absent component
// given a plane so low that no trial takes up more than a trace of it.
bool edge_tieline_unstable(TracerState& st, double T, double P) {
  const double* left = st.X.data();
  DiagramPhase ref;
  if (!evaluate_phase(1, 0, 3, T, P, left, ref)) return false;
  std::array<double, 3> d{}, kept{};
  for (unsigned i = 0; i < 3; ++i) d[i] = left[i] > 0.0 ? std::log(left[i]) + ref.lnphi[i] : kAbsentPlane;
  return trial_below_plane(st, T, P, d, kept);
}

// The squared distance of the point p from the segment a-b.
double squared_distance_to_segment(const double* p, const double* a, const double* b) {
  double ab = 0.0, ap = 0.0;
  for (int i = 0; i < 3; ++i) {
    ab += (b[i] - a[i]) * (b[i] - a[i]);
    ap += (p[i] - a[i]) * (b[i] - a[i]);
  }
  const double f = ab > 0.0 ? std::clamp(ap / ab, 0.0, 1.0) : 0.0;
  double q[3];
  for (int i = 0; i < 3; ++i) q[i] = a[i] + f * (b[i] - a[i]);
  return squared_distance3(p, q);
}

ThirdPhase third_phase_test(TracerState& st, double T, double P, const TieLine* before, TieLine& side, double* third,
                            int failures) {
  const double* left = st.X.data();
  for (int i = 0; i < 3; ++i)
    if (!(left[i] > 0.0)) return ThirdPhase::NONE;  // a point on an edge has no ln x
  DiagramPhase ref;
  if (!evaluate_phase(1, 0, 3, T, P, left, ref)) return ThirdPhase::NONE;
  std::array<double, 3> d{}, kept{};
  for (unsigned i = 0; i < 3; ++i) d[i] = std::log(left[i]) + ref.lnphi[i];
  const bool found = trial_below_plane(st, T, P, d, kept);
  if (!found) return ThirdPhase::NONE;
  double zl[3], zr[3];
  for (unsigned i = 0; i < 3; ++i) {
    zl[i] = st.X[i];
    zr[i] = st.X[i + 3];
  }
  const std::array<double, 3> trial = kept;
  int status = 0;
  ternary_three_phase_solve(T, P, zl, zr, kept.data(), status);
  bool scaled = false;
  if (status != THREE_PHASE_SOLVED && failures >= 1) {
    scaled = true;
    const double amount = trial[0] + trial[1] + trial[2];
    for (unsigned i = 0; i < 3; ++i) {
      zl[i] = st.X[i];
      zr[i] = st.X[i + 3];
      kept[i] = trial[i] / amount;
    }
    ternary_three_phase_solve(T, P, zl, zr, kept.data(), status);
  }
  if (status != THREE_PHASE_SOLVED) return ThirdPhase::FAILED;
  if (scaled || failures >= 2) {
    double z[9];
    for (unsigned i = 0; i < 3; ++i) {
      z[i] = zl[i];
      z[i + 3] = zr[i];
      z[i + 6] = kept[i];
    }
    ternary_three_phase_solve(T, P, z, z + 3, z + 6, status);
    if (status == THREE_PHASE_SOLVED)
      for (unsigned i = 0; i < 3; ++i) {
        zl[i] = z[i];
        zr[i] = z[i + 3];
        kept[i] = z[i + 6];
      }
  }
  // The solve keeps no order of its starts: the phase started from an end
  // of the tie line may converge to the third phase and the trial to that
  // end (a tie line past the triangle's side, its end nearer the third
  // phase's vertex than its own). The trace crossed the side between the
  // last tie line kept and this one: the side is the pair of the three
  // phases nearest the paths of the two ends between them, each end to its
  // own phase, and the third the phase left.
  const double* phases[3] = {zl, zr, kept.data()};
  const double* from_left = before != nullptr ? before->left_point : st.X.data();
  const double* from_right = before != nullptr ? before->right_point : st.X.data() + 3;
  int l = 0, r = 1;
  double nearest = INFINITY;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      if (a == b) continue;
      const double dist = squared_distance_to_segment(phases[a], from_left, st.X.data()) +
                          squared_distance_to_segment(phases[b], from_right, st.X.data() + 3);
      if (dist < nearest) {
        nearest = dist;
        l = a;
        r = b;
      }
    }
  const int t = 3 - l - r;
  for (int i = 0; i < 3; ++i) {
    side.left_point[i] = phases[l][i];
    side.right_point[i] = phases[r][i];
    third[i] = phases[t][i];
  }
  return ThirdPhase::SOLVED;
}

}  // namespace

void reset_ternary_tracer_state() {
  tracer = TracerState{};
  ternary_trace_buffer.fill(TieLine{});
}

void tieline_region_tracer(double T, double P, const TieLine& start, int start_code, TieLine* buffer, int& end,
                           int& count, double* third_phase) {
  end = REGION_END_FAILED;
  count = 0;
  if (buffer == nullptr || third_phase == nullptr || frame::n_components != 3 || !(T > 0.0) || !(P > 0.0) || !std::isfinite(T) ||
      !std::isfinite(P) || start_code < -6 || start_code > 6 || !finite_tieline(start))
    return;

  TracerState& st = tracer;
  st.three_phase_failures = 0;
  st.pure_ready = false;
  for (unsigned i = 0; i < 3; ++i) {
    st.X[i] = start.left_point[i];
    st.X[i + 3] = start.right_point[i];
  }
  if (start_code == 0) {
    const int k = smallest_of_three(start.left_point);
    if (!evaluate_phase(1, 0, 3, T, P, start.left_point, st.left) ||
        !evaluate_phase(1, 0, 3, T, P, start.right_point, st.right))
      return;
    const unsigned uk = static_cast<unsigned>(k);
    st.s = st.left.lnphi[uk] > st.right.lnphi[uk] ? k + 4 : k + 1;
    st.h = kFirstStep;
  } else {
    st.s = std::abs(start_code);
    st.h = start_code > 0 ? kFirstStep : -kFirstStep;
  }

  auto append = [&](const TieLine& tl) {
    if (count >= TERNARY_TRACE_CAPACITY) return false;
    buffer[count++] = tl;
    return true;
  };

  enum class Next { CORRECT, PREDICT } next = Next::CORRECT;
  bool have_tieline = false;  // a converged tie line of this call exists
  int step_number = 0;
  Vec6 base{};  // the point the next prediction starts from
  for (int action = 0; action < kMaxActions; ++action) {
    if (next == Next::CORRECT) {
      ++step_number;
      int iterations = 0;
      if (!corrector_pass(st, T, P, iterations)) {
        st.h *= 0.5;
        // Without a converged tie line of this call there is nothing to
        // retry from.
        if (std::fabs(st.h) < kMinStep || !have_tieline) return;
        for (unsigned k = 0; k < 6; ++k) st.X[k] = st.Xhat[k] + st.h * st.that[k];
        continue;
      }
      // An end on a root of the other kind than at the last tie line: the
      // step may have jumped from one branch to another where a root ends,
      // over a three-phase triangle; shorter steps either meet the triangle
      // or show a change of kind along one branch.
      if (have_tieline && (st.left.root != st.kind_left || st.right.root != st.kind_right) &&
          std::fabs(st.h) > kKindStep) {
        st.h *= 0.5;
        for (unsigned k = 0; k < 6; ++k) st.X[k] = st.Xhat[k] + st.h * st.that[k];
        continue;
      }
      if (!append(as_tieline(st.X))) return;  // the region's buffer is full
      have_tieline = true;
      st.kind_left = st.left.root;
      st.kind_right = st.right.root;
      // Tangent: J t = e6 with the factors of the last iteration, so t_s = 1.
      st.t = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
      diagram_lu_solve(6, 6, st.pivots.data(), st.J.data(), st.t.data());
      bool finite = true;
      for (double v : st.t) finite = finite && std::isfinite(v);
      if (!finite) return;

      if (step_number >= 2) {
        TieLine side;
        double third[3];
        const ThirdPhase tp =
            third_phase_test(st, T, P, count >= 2 ? &buffer[count - 2] : nullptr, side, third, st.three_phase_failures);
        if (tp == ThirdPhase::SOLVED) {
          buffer[count - 1] = side;
          for (int i = 0; i < 3; ++i) third_phase[i] = third[i];
          end = REGION_END_THREE_PHASE;
          return;
        }
        if (tp == ThirdPhase::FAILED) {
          // A phase lies below the tangent plane of the tie line: it is a
          // metastable split inside a three-phase region, no tie line of
          // this region. Drop it and predict again, with half the step, from
          // the one before it.
          ++st.three_phase_failures;
          st.h *= 0.5;
          --count;
          if (count < 1) return;
          if (st.three_phase_failures > 1) {
            // A region narrower than the step may take several halvings
            // before a tie line lies near enough to the triangle's side for
            // the solve. These go along the kept tie line's own tangent: the
            // tangent of a tie line far inside the triangle can point out of
            // the composition triangle.
            if (std::fabs(st.h) < kMinStep) return;
            for (unsigned k = 0; k < 6; ++k) st.X[k] = st.Xhat[k] + st.h * st.that[k];
            continue;
          }
          // The first time along the dropped tie line's tangent.
          const TieLine& last = buffer[count - 1];
          for (unsigned i = 0; i < 3; ++i) {
            base[i] = last.left_point[i];
            base[i + 3] = last.right_point[i];
          }
          next = Next::PREDICT;
          continue;
        }
      }

      // Next continuation variable: the largest tangent component.
      int sn = 0;
      for (int k = 1; k < 6; ++k)
        if (std::fabs(st.t[static_cast<unsigned>(k)]) > std::fabs(st.t[static_cast<unsigned>(sn)])) sn = k;
      const double ts = st.t[static_cast<unsigned>(sn)];
      for (double& v : st.t) v /= ts;
      if (st.t[static_cast<unsigned>(st.s - 1)] < 0.0) st.h = -st.h;
      if (iterations < 3)
        st.h *= 1.5;
      else if (iterations == 3)
        st.h *= 1.25;
      if (std::fabs(st.h) > kMaxStep) st.h = std::copysign(kMaxStep, st.h);
      st.Xhat = st.X;
      st.that = st.t;
      st.s = sn + 1;
      base = st.X;
      next = Next::PREDICT;
      continue;
    }

    // Prediction from base along the current tangent.
    for (unsigned k = 0; k < 6; ++k) st.X[k] = base[k] + st.h * st.t[k];
    const bool inside = std::all_of(st.X.begin(), st.X.end(), [](double v) { return v >= 0.0; });
    if (inside) {
      // Plait test: past the plait point the two predicted phases have
      // exchanged sides, so ln(x_R/x_L) turns against ln phi_L - ln phi_R.
      double Q = 0.0;
      for (unsigned i = 0; i < 3; ++i) Q += st.X[i] * std::log(st.X[i + 3] / st.X[i]) * st.dlnphi[i];
      if (std::isfinite(Q) && Q < 0.0) {
        const unsigned c = static_cast<unsigned>((st.s - 1) % 3);
        double hstar = -(st.Xhat[c] - st.Xhat[c + 3]) / (st.t[c] - st.t[c + 3]);
        if (!std::isfinite(hstar)) hstar = 0.0;
        TieLine plait;
        for (unsigned j = 0; j < 3; ++j) {
          const double p = 0.5 * (st.Xhat[j] + st.Xhat[j + 3]) + 0.25 * hstar * (st.t[j] + st.t[j + 3]);
          plait.left_point[j] = plait.right_point[j] = p;
        }
        if (!finite_tieline(plait) || !append(plait)) return;
        end = REGION_END_PLAIT;
        return;
      }
      next = Next::CORRECT;
      continue;
    }

    // The prediction left the triangle: land on the edge.
    const int m = smallest_of_three(st.X.data());
    const int mR = smallest_of_three(st.X.data() + 3);
    const unsigned um = static_cast<unsigned>(m);
    const double fL = st.Xhat[um] / (st.Xhat[um] - st.X[um]);
    const double fR = st.Xhat[um + 3] / (st.Xhat[um + 3] - st.X[um + 3]);
    double f = std::fmin(fL, fR);
    if (!std::isfinite(f)) f = 1.0;
    int q;
    double r;
    if (st.X[um] < 0.0) {
      q = m;
      r = st.t[um] * st.t[um + 3];
    } else {
      const unsigned umR = static_cast<unsigned>(mR);
      q = mR + 3;
      r = st.t[umR] * st.t[umR + 3];
    }
    if (r < 0.0) {
      // The phases move apart in that component: a shorter step first.
      st.h *= 0.5;
      if (std::fabs(st.h) < kMinStep) return;
      base = st.Xhat;
      continue;
    }
    for (unsigned k = 0; k < 6; ++k) st.X[k] = st.Xhat[k] + f * st.h * st.t[k];
    // An edge tie line below which a third phase lies is the end of a
    // metastable continuation past a triangle near the edge: back to the
    // last tie line with a shorter step, so that the triangle is met inside.
    // So too where no tie line lands on the edge (a plait point beside an
    // edge whose binary is one phase: the solve on the edge falls to the
    // trivial solution, which is no point to predict from).
    const bool landed = edge_solve(st, T, P, q);
    if (landed && !edge_tieline_unstable(st, T, P)) {
      if (!append(as_tieline(st.X))) return;
      end = REGION_END_EDGE;
      return;
    }
    st.h *= 0.5;
    if (std::fabs(st.h) < kMinStep) return;
    base = st.Xhat;
  }
}

}  // namespace valdrin::diagrams
