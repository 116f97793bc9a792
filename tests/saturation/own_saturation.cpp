/*
 * Finds a saturation point in two stages that share one vector u: nc values of ln W, then ln P or
 * ln T. Substitution at the start's T and P first moves the ln W part, then damped Newton steps
 * move all of u until the residuals vanish. Both stages reach the equation of state through
 * evaluate(), whose ok flag turns a missing root or a value that is not finite into a rejected
 * trial. T, P and W are filled in only on convergence; otherwise the result keeps its defaults.
 */
#include "own_saturation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/valdrin.h"
#include "dense_solve.hpp"

namespace valdrin::testing {

namespace {

// The residual of a state that cannot be evaluated: it is never below another residual, so a step
// ending there is halved.
constexpr double kNone = std::numeric_limits<double>::infinity();

struct Evaluated {
  bool ok = false;
  double Z = 0.0;
  std::vector<double> lnphi, dt, dp, dn;
};

// A reqph of 0 accepts whichever root comes back, while a named root must be confirmed by retroot
// 1. ln phi may fail to be finite only for components without an amount.
Evaluated evaluate(int reqph, double T, double P, const std::vector<double>& n) {
  Evaluated e;
  const int32_t nc = static_cast<int32_t>(n.size()), job = 4, root = reqph;
  int32_t retroot = 0;
  e.lnphi.assign(n.size(), 0.0);
  e.dt.assign(n.size(), 0.0);
  e.dp.assign(n.size(), 0.0);
  e.dn.assign(n.size() * n.size(), 0.0);
  std::vector<double> aux(16);
  FUGACITY(&nc, &job, &root, &retroot, &T, &P, n.data(), &e.Z, e.lnphi.data(), e.dt.data(), e.dp.data(),
           e.dn.data(), aux.data());
  e.ok = retroot != 0 && std::isfinite(e.Z) && e.Z > 0.0 && (reqph == 0 || retroot == 1);
  for (size_t i = 0; i < n.size() && e.ok; ++i) e.ok = n[i] <= 0.0 || std::isfinite(e.lnphi[i]);
  return e;
}

}  // namespace

OwnSaturation own_saturation_point(const std::vector<double>& z_in, bool fixed_t, double T, double P,
                                   const std::vector<double>& W_in, int w_root, int feed_root) {
  OwnSaturation r;
  const size_t nc = z_in.size();
  double sz = 0.0;
  for (double v : z_in) sz += v;
  std::vector<double> z(nc);
  for (size_t i = 0; i < nc; ++i) z[i] = z_in[i] / sz;
  std::vector<double> u(nc + 1, 0.0);  // ln W, then ln P or ln T
  // The floor keeps ln W finite when the start lacks a component that the feed holds. Components
  // absent from the feed stay at 0 and are skipped.
  for (size_t i = 0; i < nc; ++i) u[i] = z[i] > 0.0 ? std::log(std::max(W_in[i], 1e-300)) : 0.0;
  u[nc] = std::log(fixed_t ? P : T);
  // First the stationary point near the start at the start's T and P
  // (ln W_i + ln phi_i(W) = d_i, substitution), so that the point solved
  // is the one of the curve nearest to the start, not one further along.
  {
    const Evaluated f = evaluate(feed_root, T, P, z);
    std::vector<double> W(nc, 0.0), v = u;
    bool ok = f.ok;
    for (int pass = 0; pass < 200 && ok; ++pass) {
      for (size_t i = 0; i < nc; ++i) W[i] = z[i] > 0.0 ? std::exp(v[i]) : 0.0;
      const Evaluated w = evaluate(w_root, T, P, W);
      if (!w.ok) {
        ok = false;
        break;
      }
      double moved = 0.0;
      for (size_t i = 0; i < nc; ++i) {
        if (!(z[i] > 0.0)) continue;
        const double next = std::log(z[i]) + f.lnphi[i] - w.lnphi[i];
        moved = std::max(moved, std::fabs(next - v[i]));
        v[i] = next;
      }
      if (!std::isfinite(moved)) ok = false;
      if (moved < 1e-12) break;
    }
    // A failed evaluation leaves u at the caller's start. Running out of passes does not, since
    // Newton's method can finish from there.
    if (ok) {
      double apart = 0.0, sum = 0.0;
      for (size_t i = 0; i < nc; ++i) sum += z[i] > 0.0 ? std::exp(v[i]) : 0.0;
      for (size_t i = 0; i < nc; ++i)
        if (z[i] > 0.0) apart = std::max(apart, std::fabs(std::exp(v[i]) / sum - z[i]));
      // Not the feed itself (substitution runs there from near it).
      if (apart > 1e-6) std::copy(v.begin(), v.begin() + static_cast<long>(nc), u.begin());
    }
  }
  // The residuals at u (and their Jacobian when J is given).
  const auto residual = [&](const std::vector<double>& x, std::vector<double>& F, std::vector<double>* J,
                            Evaluated* phase, Evaluated* feed) {
    const double t = fixed_t ? T : std::exp(x[nc]), p = fixed_t ? std::exp(x[nc]) : P;
    std::vector<double> W(nc, 0.0);
    for (size_t i = 0; i < nc; ++i)
      if (z[i] > 0.0) W[i] = std::exp(x[i]);
    const Evaluated f = evaluate(feed_root, t, p, z), w = evaluate(w_root, t, p, W);
    if (!f.ok || !w.ok) return kNone;
    F.assign(nc + 1, 0.0);
    double worst = 0.0, sum = 0.0, total = 0.0;
    for (size_t i = 0; i < nc; ++i) total += W[i];
    for (size_t i = 0; i < nc; ++i) {
      sum += W[i];
      if (!(z[i] > 0.0)) continue;
      F[i] = x[i] + w.lnphi[i] - std::log(z[i]) - f.lnphi[i];
      worst = std::max(worst, std::fabs(F[i]));
    }
    F[nc] = sum - 1.0;
    worst = std::max(worst, std::fabs(F[nc]));
    if (J) {
      J->assign((nc + 1) * (nc + 1), 0.0);
      auto at = [&](size_t i, size_t j) -> double& { return (*J)[i + j * (nc + 1)]; };
      for (size_t i = 0; i < nc; ++i) {
        if (!(z[i] > 0.0)) {
          // The residual of an absent component is zero, so a unit diagonal gives it a zero step
          // and keeps its row from making J singular.
          at(i, i) = 1.0;
          continue;
        }
        // The unknowns are logarithms, so the chain rule brings in the factors W_j, p and t. W
        // need not sum to 1 before convergence, hence the division by total. The feed does not
        // depend on W and enters the last column only.
        for (size_t j = 0; j < nc; ++j)
          at(i, j) = (i == j ? 1.0 : 0.0) + (z[j] > 0.0 ? W[j] * w.dn[i + j * nc] / total : 0.0);
        at(i, nc) = fixed_t ? p * (w.dp[i] - f.dp[i]) : t * (w.dt[i] - f.dt[i]);
      }
      for (size_t j = 0; j < nc; ++j) at(nc, j) = z[j] > 0.0 ? W[j] : 0.0;
    }
    if (phase) *phase = w;
    if (feed) *feed = f;
    return std::isfinite(worst) ? worst : kNone;
  };
  std::vector<double> F, J;
  Evaluated phase, feed;
  double worst = residual(u, F, &J, &phase, &feed);
  for (int it = 0; it < 60 && std::isfinite(worst); ++it) {
    if (worst < 1e-11) {
      r.converged = true;
      break;
    }
    // step goes in as F and comes back as the solution of J step = F, which is subtracted from u.
    std::vector<double> step = F;
    if (!dense_solve(J, step)) return r;
    double longest = 0.0;
    for (double s : step) longest = std::max(longest, std::fabs(s));
    // No logarithm moves by more than 0.5, a factor of about 1.65: a longest step of 2 starts at
    // scale 0.25, then tries 0.125 and so on.
    double scale = longest > 0.5 ? 0.5 / longest : 1.0, next = kNone;
    std::vector<double> v(nc + 1), Fn, Jn;
    Evaluated pn, fn;
    for (int half = 0; half < 30; ++half, scale *= 0.5) {
      for (size_t k = 0; k <= nc; ++k) v[k] = u[k] - scale * step[k];
      next = residual(v, Fn, &Jn, &pn, &fn);
      if (next < worst) break;
    }
    if (!(next < worst)) return r;
    u = v;
    F = Fn;
    J = Jn;
    phase = pn;
    feed = fn;
    worst = next;
  }
  if (!r.converged) return r;
  r.T = fixed_t ? T : std::exp(u[nc]);
  r.P = fixed_t ? std::exp(u[nc]) : P;
  r.W.assign(nc, 0.0);
  double sum = 0.0;
  for (size_t i = 0; i < nc; ++i) {
    if (z[i] > 0.0) r.W[i] = std::exp(u[i]);
    sum += r.W[i];
  }
  for (size_t i = 0; i < nc; ++i) {
    r.W[i] /= sum;
    r.apart = std::max(r.apart, std::fabs(r.W[i] - z[i]));
  }
  r.feed_Z = feed.Z;
  r.phase_Z = phase.Z;
  return r;
}

}  // namespace valdrin::testing
