// The check of a converged point of the envelope tracer: is the incipient
// phase a phase of its own, and does the feed stay whole up to the point?
#include <algorithm>
#include <cmath>

#include "envelope.hpp"
#include "feed_stability.hpp"
#include "flash/flash_options.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "saturation_options.hpp"

namespace valdrin::saturation {

namespace {

// A trial this close to the tangent plane, and not bound for the incipient
// phase or the feed, is carried by successive substitution: a liquid of
// 84 % n-butane and methane lies 0.109 below the plane of a vapour of
// water, methane and n-butane at 349.6 K and 44.1 bar under CPA, where
// pure n-butane's liquid lies 0.063 above it.
constexpr double NEAR_PLANE = 0.3;
constexpr int PASSES = 10;
// A trial within this of a phase in every mole fraction, on the same root,
// is bound for that phase.
constexpr double HEADING_FOR = 0.1;
// Between screens, the pure trials that lay this close to the plane at the
// last one are evaluated again.
constexpr double TRACKED = 0.5;
// A converged point whose last Newton step began from a residual above this
// (in ln f) is evaluated again before it is taken: most points converge
// from far below it, the steps that meet a root about to end from above.
constexpr double DOUBTFUL_RESIDUAL = 1e-6;
// The substitution has settled where no ln W moves by more than this.
constexpr double SETTLED = 1e-9;
// A converged point whose ln f of the two phases, evaluated at it, part by
// more than this is none: where the Jacobian of the trace grows without
// bound (a root of a phase about to end), steps too short to move the point
// pass the tracer's test of convergence (the product of the residual and
// the step) with its ln f 1e-5 apart. A point that converges leaves them
// within some 1e-9.
constexpr double SETTLED_FUGACITIES = 1e-7;
// An evaluation at the point and the last one of the trace (one Newton step
// before it, up to about 1e-5 away in ln K, T and P) whose Z agree to this
// (relative) are on one root: two roots of one composition lie further
// apart, except close to a critical point, where they are nearly one phase.
constexpr double SAME_ROOT = 1e-4;

// ln phi and Z of the amounts n on the root reqph (0: the one of lower Gibbs
// energy); the kind of that root (1 liquid, -1 vapour), 0 when it was not
// evaluated, or has no root of the kind asked for.
int evaluate(int reqph, int nc, double T, double P, const double* n, double* lnphi, double& Z) {
  int32_t retroot = 0;
  frame::eos_fugacity(1, reqph, nc, T, P, n, retroot, Z, lnphi, nullptr, nullptr, nullptr, nullptr);
  if (retroot == 0 || !(Z > 0.0)) return 0;
  for (int i = 0; i < nc; ++i)
    if (n[i] > 0.0 && !std::isfinite(lnphi[i])) return 0;
  if (reqph == 0) return retroot > 0 ? 1 : -1;
  return retroot == 1 ? reqph : 0;
}

// Modified tangent-plane distance 1 + sum W_i (ln W_i + ln phi_i - d_i - 1)
// of the trial amounts W over the components of the feed z.
double distance(int nc, const double* z, const double* W, const double* lnphi, const double* d) {
  double tm = 1.0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && W[i] > 0.0) tm += W[i] * (std::log(W[i]) + lnphi[i] - d[i] - 1.0);
  return tm;
}

// Whether the trial amounts W lie within HEADING_FOR of the phase x (mole
// fractions) in every mole fraction: a substitution from a pure component
// that comes there on the root of x is bound for x.
bool heading_for(int nc, const double* z, const double* W, const double* x) {
  double sw = 0.0;
  for (int i = 0; i < nc; ++i) sw += W[i];
  if (!(sw > 0.0)) return false;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && !(std::fabs(W[i] / sw - x[i]) < HEADING_FOR)) return false;
  return true;
}

// The mass density of the amounts n of compressibility factor Z, to a factor
// common to all phases at one T and P: M / Z, with M the molar mass of the
// mixture (1 / Z where a component present has no molar mass).
double density(int nc, const double* z, const double* n, double Z) {
  double mass = 0.0, amount = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    const double m = envelope_work.molar_mass[static_cast<size_t>(i)];
    if (!(m > 0.0)) return 1.0 / Z;
    mass += n[i] * m;
    amount += n[i];
  }
  return mass / amount / Z;
}

// The feed at a converged point, its tangent plane and what splits it.
struct FeedCheck {
  int nc;
  const double* z;
  double threshold;       // code -15
  bool liquid;            // the feed is the liquid of its point
  double middle_density;  // the means of the mass densities of the feed and the incipient phase
  double middle_z;        // and of their Z

  // A trial of amounts W and compressibility factor Z below the plane by
  // more than the threshold splits the feed into a vapour and a liquid,
  // unless the feed is the liquid of its point and the trial a second
  // liquid: not nearer to the incipient vapour than to the feed in both Z
  // and mass density. Water beside a hydrocarbon liquid is a second liquid,
  // and so is, beyond the hydrocarbons' critical point, the hydrocarbon
  // phase that the water leaves (both on single roots that count as
  // vapours), and a liquid rich in methane beside one rich in n-decane,
  // half as dense by mass, yet denser in moles.
  bool splits(double Z, const double* W, double tm) const {
    if (!(tm < threshold)) return false;
    if (!liquid) return true;
    return Z > middle_z && density(nc, z, W, Z) < middle_density;
  }
};

}  // namespace

double envelope_smallest_pivot(int nc, const double* x, const double* dn) {
  double* H = envelope_work.check_hessian.data();
  int m = 0;
  for (int i = 0; i < nc; ++i) {
    if (!(x[i] > 0.0)) continue;
    int b = 0;
    for (int j = 0; j < nc; ++j) {
      if (!(x[j] > 0.0)) continue;
      H[m + b * nc] = (m == b ? 1.0 : 0.0) + std::sqrt(x[i] * x[j]) * dn[i + j * nc];
      ++b;
    }
    ++m;
  }
  double smallest = INFINITY;
  for (int k = 0; k < m; ++k) {
    const double p = H[k + k * nc];
    if (!(p > 0.0)) return std::isnan(p) ? -1.0 : p;
    smallest = std::min(smallest, p);
    for (int a = k + 1; a < m; ++a) {
      const double f = H[a + k * nc] / p;
      for (int b = k + 1; b < m; ++b) H[a + b * nc] -= f * H[k + b * nc];
    }
  }
  return smallest;
}

int envelope_point_check(int nc, double T, double P, bool feed_x, bool feed_liquid, int feed_root,
                         int incipient_root, int depth, double residual) {
  EnvelopeWork& w = envelope_work;
  const double* z = w.z.data();
  const EnvelopePhase& feed_side = feed_x ? w.liquid : w.vapour;
  const EnvelopePhase& incipient_side = feed_x ? w.vapour : w.liquid;
  const double* feed = feed_x ? w.x.data() : w.y.data();
  const double* incipient = feed_x ? w.y.data() : w.x.data();
  double* d = w.check_d.data();
  double* W = w.check_w.data();
  double* lnphi = w.check_lnphi.data();
  double* feed_lnphi = w.check_feed.data();
  const bool screen = depth >= ENVELOPE_CHECK_SCREEN;

  // The plane: the feed's potentials from the last evaluation of the trace,
  // one Newton step before the point; at a screen, and where that step
  // began from a residual that leaves the point in doubt, from the feed
  // evaluated at the point on the root traced (with the stability test, on
  // its root of lower Gibbs energy: where that is not the root traced, the
  // feed on the root traced gives the plane, and the feed itself lies below
  // it on the other root).
  const bool test = depth >= ENVELOPE_CHECK_TEST, doubtful = !(residual <= DOUBTFUL_RESIDUAL);
  double Z = 0.0, feed_Z = feed_side.Z;
  const double* plane = feed_side.lnphi.data();
  if (screen || doubtful) {
    if (evaluate(test ? 0 : feed_root, nc, T, P, feed, feed_lnphi, Z) == 0) return ENVELOPE_POINT_ON;
    if (std::fabs(Z - feed_side.Z) <= SAME_ROOT * Z) {
      plane = feed_lnphi;
      feed_Z = Z;
    } else if (evaluate(feed_root, nc, T, P, feed, lnphi, feed_Z) != 0) {
      plane = lnphi;
    }
  }
  for (int i = 0; i < nc; ++i) d[i] = z[i] > 0.0 ? std::log(feed[i]) + plane[i] : 0.0;
  const double feed_density = density(nc, z, feed, feed_Z);
  const double incipient_density = density(nc, z, incipient, incipient_side.Z);
  const FeedCheck check{nc,
                        z,
                        flash::flash_options.stab_tm_unstable,
                        feed_liquid,
                        0.5 * (feed_density + incipient_density),
                        0.5 * (feed_Z + incipient_side.Z)};
  if (test && plane == lnphi && check.splits(Z, feed, distance(nc, z, feed, feed_lnphi, d)))
    return ENVELOPE_POINT_SPLITS;
  // The incipient phase at the point, on its root of lower Gibbs energy with
  // the test (where that is not the root traced, it lies below the plane
  // there): on the root traced, its fugacities and the feed's hold to the
  // tolerance of a converged point.
  if (test || doubtful) {
    const int incipient_lower = evaluate(test ? 0 : incipient_root, nc, T, P, incipient, lnphi, Z);
    bool on_traced = incipient_lower != 0 && std::fabs(Z - incipient_side.Z) <= SAME_ROOT * Z;
    if (incipient_lower != 0 && !on_traced) {
      if (check.splits(Z, incipient, distance(nc, z, incipient, lnphi, d))) return ENVELOPE_POINT_SPLITS;
      on_traced = evaluate(incipient_root, nc, T, P, incipient, lnphi, Z) != 0;
    }
    if (on_traced && plane != feed_side.lnphi.data()) {
      double apart = 0.0;
      for (int i = 0; i < nc; ++i)
        if (z[i] > 0.0) apart = std::max(apart, std::fabs(std::log(incipient[i]) + lnphi[i] - d[i]));
      if (!(apart <= SETTLED_FUGACITIES)) return ENVELOPE_POINT_UNSETTLED;
    }
  }
  // Each component pure, on a vapour root beside the liquid of a point, on
  // a liquid root beside its vapour; the feed on its other root, and the
  // incipient phase on its other root where it was traced on the feed's
  // kind of root. Each is carried by successive substitution on its root
  // from near the plane until it settles, or heads for the incipient phase
  // or the feed on their roots. A trial below the plane that does not split
  // the feed is a second liquid, and is not carried. Between screens only
  // the trials that were near the plane at the last one (and not bound for
  // either phase) are evaluated again.
  for (int k = 0; k < nc + 2; ++k) {
    if ((k < nc && !(z[k] > 0.0)) || (k == nc + 1 && incipient_root != feed_root)) continue;
    double& near = w.check_near[static_cast<size_t>(k)];
    if (!screen && !(near < TRACKED)) continue;
    int kind = check.liquid ? -1 : 1;
    if (k < nc) {
      std::fill(W, W + nc, 0.0);
      W[k] = 1.0;
    } else {
      kind = k == nc ? -feed_root : -incipient_root;
      std::copy(k == nc ? feed : incipient, (k == nc ? feed : incipient) + nc, W);
    }
    near = INFINITY;
    if (evaluate(kind, nc, T, P, W, lnphi, Z) == 0) continue;
    double tm = distance(nc, z, W, lnphi, d);
    if (check.splits(Z, W, tm)) return ENVELOPE_POINT_SPLITS;
    if (tm < check.threshold) continue;
    near = tm;
    if (!(tm < NEAR_PLANE)) continue;
    for (int pass = 1; pass <= PASSES; ++pass) {
      double moved = 0.0;
      for (int i = 0; i < nc; ++i) {
        if (!(z[i] > 0.0)) continue;
        const double next = std::exp(d[i] - lnphi[i]);
        if (W[i] > 0.0) moved = std::max(moved, std::fabs(std::log(next / W[i])));
        W[i] = next;
      }
      if (!(moved >= SETTLED)) break;
      if ((kind == incipient_root && heading_for(nc, z, W, incipient)) ||
          (kind == feed_root && heading_for(nc, z, W, feed))) {
        near = INFINITY;
        break;
      }
      if (evaluate(kind, nc, T, P, W, lnphi, Z) == 0) break;
      tm = distance(nc, z, W, lnphi, d);
      if (check.splits(Z, W, tm)) return ENVELOPE_POINT_SPLITS;
      if (tm < check.threshold) break;
    }
  }
  if (depth < ENVELOPE_CHECK_TEST) return ENVELOPE_POINT_ON;
  // The stability test of the feed, its trial judged as the trials above.
  double tm = 0.0;
  const bool split = feed_unstable_by_test(nc, T, P, z, W, tm) && evaluate(0, nc, T, P, W, lnphi, Z) != 0 &&
                     check.splits(Z, W, tm);
  return split ? ENVELOPE_POINT_SPLITS : ENVELOPE_POINT_ON;
}

}  // namespace valdrin::saturation
