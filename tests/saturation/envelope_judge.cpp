#include "envelope_judge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/valdrin.h"
#include "dense_solve.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {

namespace {

constexpr int kPasses = 400;
constexpr int kNewtonSteps = 100;
// A trial whose ln W_i + ln phi_i - d_i all lie within this of zero is
// taken for a stationary point: at a cusp of the curve, where the incipient
// phase meets its own limit of stability, Newton's method converges only
// linearly, and an entry placed there to the tracer's tolerance may leave
// the residual stalled at some 1e-8.
constexpr double kStationary = 1e-7;
constexpr double kNoResidual = std::numeric_limits<double>::infinity();

struct Phase {
  bool ok = false;
  int root = 0;  // FUGACITY's retroot
  double Z = 0.0;
  std::vector<double> lnphi, dlnphidn;
};

// ln phi (and with derivatives, n_T d ln phi_i / d n_j) of the amounts n on
// the root reqph.
Phase evaluate(int reqph, double T, double P, const std::vector<double>& n, bool derivatives = false) {
  Phase p;
  const int32_t nc = static_cast<int32_t>(n.size()), job = derivatives ? 3 : 1, root = reqph;
  int32_t retroot = 0;
  p.lnphi.assign(n.size(), 0.0);
  p.dlnphidn.assign(n.size() * n.size(), 0.0);
  std::vector<double> dt(n.size()), dp(n.size()), aux(16);
  FUGACITY(&nc, &job, &root, &retroot, &T, &P, n.data(), &p.Z, p.lnphi.data(), dt.data(), dp.data(),
           p.dlnphidn.data(), aux.data());
  p.root = retroot;
  p.ok = retroot != 0 && std::isfinite(p.Z) && p.Z > 0.0;
  if (reqph != 0 && retroot != 1) p.ok = false;  // no root of the kind asked for
  return p;
}

std::vector<double> normalised(const std::vector<double>& n) {
  double s = 0.0;
  for (double v : n) s += v;
  std::vector<double> x(n);
  for (double& v : x) v /= s;
  return x;
}

// Whether the scaled Hessian I + sqrt(x_i x_j) dn_ij over the components
// present is positive definite (Cholesky).
bool convex(const std::vector<double>& x, const std::vector<double>& dn, const std::vector<double>& z) {
  std::vector<size_t> on;
  for (size_t i = 0; i < x.size(); ++i)
    if (z[i] > 0.0) on.push_back(i);
  const size_t m = on.size(), nc = x.size();
  std::vector<double> H(m * m);
  for (size_t a = 0; a < m; ++a)
    for (size_t b = 0; b < m; ++b)
      H[a + b * m] = (a == b ? 1.0 : 0.0) + std::sqrt(x[on[a]] * x[on[b]]) * dn[on[a] + on[b] * nc];
  for (size_t k = 0; k < m; ++k) {
    double s = H[k + k * m];
    for (size_t j = 0; j < k; ++j) s -= H[k + j * m] * H[k + j * m];
    if (!(s > 0.0)) return false;
    H[k + k * m] = std::sqrt(s);
    for (size_t i = k + 1; i < m; ++i) {
      double t = H[i + k * m];
      for (size_t j = 0; j < k; ++j) t -= H[i + j * m] * H[k + j * m];
      H[i + k * m] = t / H[k + k * m];
    }
  }
  return true;
}

}  // namespace

EnvelopeJudge::EnvelopeJudge(const std::vector<double>& z) : z_(normalised(z)), molar_mass_(z.size(), 0.0) {
  for (size_t i = 0; i < z.size(); ++i) {
    int32_t one = 1, code = 20, index = static_cast<int32_t>(i + 1);
    GETPARAMETER(&one, &code, &index, &molar_mass_[i]);
  }
}

EntryVerdict EnvelopeJudge::judge(double T, double P) {
  EntryVerdict v;
  const size_t nc = z_.size();
  const Phase feed = evaluate(0, T, P, z_);
  if (!feed.ok) return v;
  v.tested = true;
  std::vector<double> d(nc, 0.0);
  for (size_t i = 0; i < nc; ++i)
    if (z_[i] > 0.0) d[i] = std::log(z_[i]) + feed.lnphi[i];
  bool masses = true;
  for (size_t i = 0; i < nc; ++i) masses = masses && (!(z_[i] > 0.0) || molar_mass_[i] > 0.0);
  const auto density = [&](const std::vector<double>& x, double Z) {
    if (!masses) return 1.0 / Z;
    double m = 0.0;
    for (size_t i = 0; i < nc; ++i) m += x[i] * molar_mass_[i];
    return m / Z;
  };
  const double feed_density = density(z_, feed.Z);

  // Trials by substitution, each pure component on either root.
  struct Trial {
    std::vector<double> x;
    int root;
    double tm;
  };
  std::vector<Trial> trials;
  for (size_t k = 0; k < nc; ++k) {
    if (!(z_[k] > 0.0)) continue;
    for (int root : {1, -1}) {
      std::vector<double> W(nc, 0.0);
      for (size_t i = 0; i < nc; ++i)
        if (z_[i] > 0.0) W[i] = i == k ? 1.0 : 1e-10;
      Trial best{{}, root, 1e10};
      for (int pass = 0; pass < kPasses; ++pass) {
        const Phase e = evaluate(root, T, P, W);
        if (!e.ok) break;
        double tm = 1.0, moved = 0.0;
        for (size_t i = 0; i < nc; ++i)
          if (z_[i] > 0.0) tm += W[i] * (std::log(W[i]) + e.lnphi[i] - d[i] - 1.0);
        if (!std::isfinite(tm)) break;
        if (tm < best.tm) best = {normalised(W), root, tm};
        bool finite = true;
        for (size_t i = 0; i < nc; ++i) {
          if (!(z_[i] > 0.0)) continue;
          const double next = std::exp(d[i] - e.lnphi[i]);
          finite = finite && std::isfinite(next) && next > 0.0;
          moved = std::max(moved, std::fabs(std::log(next / W[i])));
          W[i] = next;
        }
        if (!finite || moved < 1e-13) break;
      }
      if (!best.x.empty()) trials.push_back(best);
    }
  }

  // The incipient phase: a stationary point other than the feed, by
  // Newton's method with halved steps where the residual would not fall
  // (near a cusp of the curve its Jacobian is nearly singular).
  const auto residual = [&](const std::vector<double>& u, int root, std::vector<double>& W, Phase& at,
                            std::vector<double>& F) {
    W.assign(nc, 0.0);
    for (size_t i = 0; i < nc; ++i)
      if (z_[i] > 0.0) W[i] = std::exp(u[i]);
    at = evaluate(root, T, P, W, true);
    if (!at.ok) return kNoResidual;
    F.assign(nc, 0.0);
    double worst = 0.0;
    for (size_t i = 0; i < nc; ++i) {
      if (!(z_[i] > 0.0)) continue;
      F[i] = u[i] + at.lnphi[i] - d[i];
      worst = std::max(worst, std::fabs(F[i]));
    }
    return std::isfinite(worst) ? worst : kNoResidual;
  };
  const auto newton = [&](std::vector<double> u, int root, std::vector<double>& W, Phase& at) {
    std::vector<double> F;
    double worst = residual(u, root, W, at, F);
    for (int step = 0; step < kNewtonSteps && std::isfinite(worst); ++step) {
      if (worst < kStationary) return true;
      const std::vector<double> x = normalised(W);
      std::vector<double> J(nc * nc, 0.0);
      for (size_t i = 0; i < nc; ++i) {
        if (!(z_[i] > 0.0)) {
          J[i + i * nc] = 1.0;
          continue;
        }
        for (size_t j = 0; j < nc; ++j)
          J[i + j * nc] = (i == j ? 1.0 : 0.0) + (z_[j] > 0.0 ? x[j] * at.dlnphidn[i + j * nc] : 0.0);
      }
      std::vector<double> dx = F;
      if (!dense_solve(J, dx)) return false;
      double longest = 0.0;
      for (double f : dx) longest = std::max(longest, std::fabs(f));
      double t = longest > 1.0 ? 1.0 / longest : 1.0, next = kNoResidual;
      std::vector<double> v(nc), Wn, Fn;
      Phase an;
      for (int half = 0; half < 40; ++half, t *= 0.5) {
        for (size_t i = 0; i < nc; ++i) v[i] = u[i] - t * dx[i];
        next = residual(v, root, Wn, an, Fn);
        if (next < worst) break;
      }
      if (!(next < worst)) return false;
      u = v;
      W = Wn;
      at = an;
      F = Fn;
      worst = next;
    }
    return worst < kStationary;
  };
  const auto apart_from_feed = [&](const std::vector<double>& x) {
    double a = 0.0;
    for (size_t i = 0; i < nc; ++i) a = std::max(a, std::fabs(x[i] - z_[i]));
    return a;
  };
  // A stationary point other than the feed: the best so far, preferring one
  // on the plane (within 1e-6) that is a phase of its own.
  std::vector<double> W, best_W;
  int best_root = 0;
  bool good = false;
  const auto consider = [&](const std::vector<double>& u, int root) {
    Phase at;
    if (!newton(u, root, W, at)) return;
    const std::vector<double> x = normalised(W);
    const double apart = apart_from_feed(x);
    // The feed itself: its composition on its own root (a nearly pure feed's
    // incipient phase can lie within 1e-6 of it in every mole fraction, on
    // the other root).
    if (!(apart > 1e-6) && std::fabs(at.Z - feed.Z) <= 1e-6 * feed.Z) return;
    double sum = 0.0;
    for (double w : W) sum += w;
    const bool is_convex = convex(x, at.dlnphidn, z_);
    const bool on = std::fabs(1.0 - sum) <= 1e-6 && is_convex;
    if (v.incipient_found && !on && !(std::fabs(1.0 - sum) < std::fabs(v.incipient_tm))) return;
    v.incipient_found = true;
    v.incipient_tm = 1.0 - sum;
    v.incipient_apart = apart;
    v.incipient_convex = is_convex;
    best_W = W;
    best_root = root;
    good = on;
  };
  if (!incipient_.empty()) {
    // The phase of the entry before, then points on the line through it
    // and the feed: its mirror image (past a critical point the incipient
    // phase lies on the other side of the feed), nearer and further.
    for (int root : {incipient_root_, -incipient_root_, 0})
      for (double along : {1.0, -1.0, -0.5, 0.5, -2.0, 2.0}) {
        if (good) break;
        std::vector<double> u(nc, 0.0);
        for (size_t i = 0; i < nc; ++i)
          if (z_[i] > 0.0) u[i] = std::log(z_[i]) + along * (incipient_[i] - std::log(z_[i]));
        consider(u, root);
      }
  }
  if (!good) {
    // From the trials nearest to the plane first.
    std::vector<const Trial*> order;
    for (const Trial& t : trials) order.push_back(&t);
    std::sort(order.begin(), order.end(),
              [](const Trial* a, const Trial* b) { return std::fabs(a->tm) < std::fabs(b->tm); });
    for (const Trial* t : order) {
      if (good) break;
      std::vector<double> u(nc, 0.0);
      for (size_t i = 0; i < nc; ++i)
        if (z_[i] > 0.0) u[i] = std::log(t->x[i]);
      consider(u, t->root);
    }
  }
  const bool found = v.incipient_found;
  if (found) {
    W = best_W;
    incipient_.assign(nc, 0.0);
    for (size_t i = 0; i < nc; ++i)
      if (z_[i] > 0.0) incipient_[i] = std::log(W[i]);
    incipient_root_ = best_root;
    v.incipient = normalised(W);
    v.incipient_root = best_root;
  } else {
    incipient_.clear();
  }

  // The feed is clearly the liquid of its entry where it is at least half
  // again as dense as its incipient phase, in moles and by mass; a trial
  // below its plane is then a second liquid unless it lies on the vapour's
  // side of both means of the two.
  bool feed_liquid = false;
  double middle_density = 0.0, middle_z = 0.0;
  if (found) {
    const Phase inc = evaluate(incipient_root_, T, P, W);
    const double incipient_density = inc.ok ? density(normalised(W), inc.Z) : 0.0;
    feed_liquid = inc.ok && 1.5 * feed.Z <= inc.Z && feed_density >= 1.5 * incipient_density;
    middle_density = 0.5 * (feed_density + incipient_density);
    middle_z = 0.5 * (feed.Z + inc.Z);
  }
  for (const Trial& t : trials) {
    v.lowest_tm = std::min(v.lowest_tm, t.tm);
    if (!(t.tm < -1e-6)) continue;
    const Phase lower = evaluate(0, T, P, t.x);
    const bool vapour = lower.ok && lower.Z > middle_z && density(t.x, lower.Z) < middle_density;
    if (!feed_liquid || vapour) v.split_tm = std::min(v.split_tm, t.tm);
  }
  // The general starts (tangent_judge.hpp) against the plane of the feed and
  // its incipient phase; beside a liquid feed only trials on the vapour's
  // side of both means count.
  std::vector<std::vector<double>> phases{z_};
  if (found) phases.push_back(normalised(W));
  const JudgedTrial general =
      lowest_trial_of_set(T, P, phases, {}, [&](const std::vector<double>& x, double Z) {
        return !feed_liquid || (Z > middle_z && density(x, Z) < middle_density);
      });
  v.lowest_tm = std::min(v.lowest_tm, general.tm);
  v.split_tm = std::min(v.split_tm, general.tm);
  return v;
}

}  // namespace valdrin::testing
