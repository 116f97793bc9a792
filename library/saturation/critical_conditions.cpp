// The critical point of a feed from the model's Helmholtz energy: at T and
// V the Hessian of A/(RT) in the amounts (d ln f_i / d n_j at fixed T and
// V) has a zero eigenvalue, and the cubic form of A along its null
// direction vanishes.
#include <algorithm>
#include <array>
#include <cmath>

#include "envelope.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "numerics/inverse_iteration.hpp"
#include "saturation_options.hpp"

namespace valdrin::saturation {

namespace {

constexpr int N = ENVELOPE_MAX_COMPONENTS;
constexpr int ITERATIONS = 30;
// Newton's method stops where a step moves T by less than this relative
// amount and ln V by less than this.
constexpr double SETTLED = 1e-10;
// Steps are bounded in T (relative) and in ln V.
constexpr double LONGEST_T = 0.02, LONGEST_LNV = 0.1;
// Differences: the amounts along the null direction for the cubic form,
// T (relative) and ln V for the Jacobian.
constexpr double ALONG = 1e-4, BY_T = 1e-7, BY_LNV = 1e-7;

// The work of the solve: the feed's components present (their package
// indices), the amounts, the Hessian and its scaled form, the null
// direction and the reference its sign is fixed by.
struct CriticalWork {
  int m = 0;
  std::array<int, N> on{};
  std::array<double, N> n{}, root{}, moved{}, lnf{}, u{}, reference{}, dn{};
  std::array<double, N * N> Q{}, B{};
  std::array<int, N> pivots{};
};

// d ln f_i / d n_j at T and V for the amounts a (all nc components), in Q;
// false where the model cannot evaluate it.
bool hessian(int nc, double T, double V, const double* a, double* Q, double* lnf) {
  double p_rt = 0.0;
  if (frame::eos_tv_fugacity(1, nc, T, V, a, p_rt, lnf, Q) != 0) return false;
  for (int k = 0; k < nc * nc; ++k)
    if (!std::isfinite(Q[k]) && a[k % nc] > 0.0 && a[k / nc] > 0.0) return false;
  return true;
}

// The quadratic form dn' Q dn over the components present.
double quadratic(const CriticalWork& c, int nc, const double* Q) {
  double s = 0.0;
  for (int a = 0; a < c.m; ++a)
    for (int b = 0; b < c.m; ++b)
      s += c.dn[static_cast<size_t>(a)] * Q[c.on[static_cast<size_t>(a)] + c.on[static_cast<size_t>(b)] * nc] *
           c.dn[static_cast<size_t>(b)];
  return s;
}

// The smallest eigenvalue of the scaled Hessian sqrt(n_a n_b) Q_ab over the
// components present and the cubic form along its eigenvector, at T and V;
// false where the model or the iteration fails.
bool criticality(CriticalWork& c, int nc, double T, double V, double& lambda, double& cubic) {
  std::array<double, N>& a = c.moved;
  std::fill(a.begin(), a.begin() + nc, 0.0);
  for (int k = 0; k < c.m; ++k) a[static_cast<size_t>(c.on[static_cast<size_t>(k)])] = c.n[static_cast<size_t>(k)];
  if (!hessian(nc, T, V, a.data(), c.Q.data(), c.lnf.data())) return false;
  const int m = c.m;
  for (int q = 0; q < m; ++q)
    for (int r = 0; r < m; ++r)
      c.B[static_cast<size_t>(q + r * m)] =
          c.root[static_cast<size_t>(q)] * c.root[static_cast<size_t>(r)] *
          c.Q[static_cast<size_t>(c.on[static_cast<size_t>(q)] + c.on[static_cast<size_t>(r)] * nc)];
  std::copy(c.reference.begin(), c.reference.begin() + m, c.u.begin());
  int info = 0;
  numerics::inverse_iteration(m, numerics::col_major(c.B.data(), m), lambda, numerics::Vec(c.u.data()),
                              numerics::IVec(c.pivots.data()), 0, 200, 1e-14, info);
  if (info != numerics::INVITER_CONVERGED || !std::isfinite(lambda)) return false;
  // The cubic form is odd in the direction: its sign is that of the
  // reference direction, so that it is a smooth function of the state.
  double along = 0.0;
  for (int q = 0; q < m; ++q) along += c.u[static_cast<size_t>(q)] * c.reference[static_cast<size_t>(q)];
  const double sign = along < 0.0 ? -1.0 : 1.0;
  for (int q = 0; q < m; ++q) c.dn[static_cast<size_t>(q)] = sign * c.root[static_cast<size_t>(q)] * c.u[static_cast<size_t>(q)];
  double form[2] = {0.0, 0.0};
  for (int side = 0; side < 2; ++side) {
    const double h = side == 0 ? ALONG : -ALONG;
    std::fill(a.begin(), a.begin() + nc, 0.0);
    for (int k = 0; k < m; ++k)
      a[static_cast<size_t>(c.on[static_cast<size_t>(k)])] = c.n[static_cast<size_t>(k)] + h * c.dn[static_cast<size_t>(k)];
    if (!hessian(nc, T, V, a.data(), c.Q.data(), c.lnf.data())) return false;
    form[side] = quadratic(c, nc, c.Q.data());
  }
  cubic = (form[0] - form[1]) / (2.0 * ALONG);
  return std::isfinite(cubic);
}

}  // namespace

bool envelope_critical_conditions(int nc, const double* z, double& T, double& P) {
  if (nc < 1 || nc > N || !(T > 0.0) || !(P > 0.0)) return false;
  CriticalWork c;
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) sum += z[i] > 0.0 ? z[i] : 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    c.on[static_cast<size_t>(c.m)] = i;
    c.n[static_cast<size_t>(c.m)] = z[i] / sum;
    c.root[static_cast<size_t>(c.m)] = std::sqrt(z[i] / sum);
    ++c.m;
  }
  if (c.m < 2) return false;
  // The start: the feed's volume at T and P on its root of lower Gibbs
  // energy (both roots are nearly one near the critical point).
  std::array<double, N> lnphi{};
  std::array<double, N>& a = c.moved;
  std::fill(a.begin(), a.begin() + nc, 0.0);
  for (int k = 0; k < c.m; ++k) a[static_cast<size_t>(c.on[static_cast<size_t>(k)])] = c.n[static_cast<size_t>(k)];
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(1, 0, nc, T, P, a.data(), retroot, Z, lnphi.data(), nullptr, nullptr, nullptr, nullptr);
  if (retroot == 0 || !(Z > 0.0) || !std::isfinite(Z)) return false;
  double t = T, lnv = std::log(Z * frame::R_CM3_BAR * T / P);
  // The reference direction: the null direction at the start.
  std::fill(c.reference.begin(), c.reference.begin() + c.m, 1.0 / std::sqrt(static_cast<double>(c.m)));
  double lambda = 0.0, cubic = 0.0;
  if (!criticality(c, nc, t, std::exp(lnv), lambda, cubic)) return false;
  // From here on the cubic form takes its sign from the null direction at
  // the start itself: where that direction points against the first
  // reference, the form just computed changes sign (it is odd in the
  // direction), with no second evaluation.
  double along = 0.0;
  for (int q = 0; q < c.m; ++q) along += c.u[static_cast<size_t>(q)] * c.reference[static_cast<size_t>(q)];
  if (along < 0.0) cubic = -cubic;
  std::copy(c.u.begin(), c.u.begin() + c.m, c.reference.begin());
  for (int it = 0; it < ITERATIONS; ++it) {
    double lt = 0.0, ct = 0.0, lv = 0.0, cv = 0.0;
    const double ht = BY_T * t;
    if (!criticality(c, nc, t + ht, std::exp(lnv), lt, ct) || !criticality(c, nc, t, std::exp(lnv + BY_LNV), lv, cv))
      return false;
    const double a11 = (lt - lambda) / ht, a12 = (lv - lambda) / BY_LNV;
    const double a21 = (ct - cubic) / ht, a22 = (cv - cubic) / BY_LNV;
    const double det = a11 * a22 - a12 * a21;
    double dt = (lambda * a22 - a12 * cubic) / det, dv = (a11 * cubic - a21 * lambda) / det;
    if (!std::isfinite(dt) || !std::isfinite(dv)) return false;
    const double shrink = std::max({1.0, std::fabs(dt) / (LONGEST_T * t), std::fabs(dv) / LONGEST_LNV});
    dt /= shrink;
    dv /= shrink;
    // A step into states the model cannot evaluate is halved.
    int half = 0;
    while (!criticality(c, nc, t - dt, std::exp(lnv - dv), lambda, cubic)) {
      if (++half > 20) return false;
      dt *= 0.5;
      dv *= 0.5;
    }
    t -= dt;
    lnv -= dv;
    if (std::fabs(dt) <= SETTLED * t && std::fabs(dv) <= SETTLED) {
      double p_rt = 0.0;
      std::fill(a.begin(), a.begin() + nc, 0.0);
      for (int k = 0; k < c.m; ++k) a[static_cast<size_t>(c.on[static_cast<size_t>(k)])] = c.n[static_cast<size_t>(k)];
      if (frame::eos_tv_fugacity(0, nc, t, std::exp(lnv), a.data(), p_rt, c.lnf.data(), nullptr) != 0) return false;
      const double p = frame::R_CM3_BAR * t * p_rt;
      if (!(p > 0.0) || !std::isfinite(p) || !std::isfinite(t)) return false;
      T = t;
      P = p;
      return true;
    }
  }
  return false;
}

}  // namespace valdrin::saturation
