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

// A converged point whose last Newton step began from a residual above this
// (in ln f) is evaluated again before it is taken: most points converge
// from far below it, the steps that meet a root about to end from above.
constexpr double DOUBTFUL_RESIDUAL = 1e-6;

// ln phi and Z of the amounts n on the root reqph (1 liquid, -1 vapour);
// false when it has no root of that kind or values that are not finite.
bool evaluate(int reqph, int nc, double T, double P, const double* n, double* lnphi, double& Z) {
  int32_t retroot = 0;
  frame::eos_fugacity(1, reqph, nc, T, P, n, retroot, Z, lnphi, nullptr, nullptr, nullptr, nullptr);
  if (retroot != 1 || !(Z > 0.0)) return false;
  for (int i = 0; i < nc; ++i)
    if (n[i] > 0.0 && !std::isfinite(lnphi[i])) return false;
  return true;
}

// The mass density of the phase x (mole fractions, in the order of the
// test's components: comp(q) is the package's index of component q) of
// compressibility factor Z, to a factor common to all phases at one T and
// P: M / Z, with M the molar mass of the mixture.
template <class Index>
double density(int n, const double* x, double Z, const Index& comp) {
  double mass = 0.0, amount = 0.0;
  for (int q = 0; q < n; ++q) {
    mass += x[q] * envelope_work.molar_mass[static_cast<size_t>(comp(q))];
    amount += x[q];
  }
  return mass / amount / Z;
}

// A feed is clearly the liquid of its point where it is at least this many
// times as dense as its incipient phase, in moles (Z) and, where every
// component present has a molar mass, by mass. Near a critical point the
// two phases' densities close in on each other (a pure fluid's saturated
// liquid is half again as dense as its vapour some 0.2 % below its
// critical temperature), and which of them is the denser turns on the
// rounding of a step; a vapour-like feed can be the denser by mass and the
// lighter in moles.
constexpr double CLEARLY_DENSER = 1.5;

// The liquid-liquid class of a feed that is clearly the liquid of its
// point: a trial splits the feed into a vapour and a liquid only where it
// lies on the vapour's side of both means of the feed and the incipient
// phase, its Z above the mean of their Z and its mass density below the
// mean of their mass densities (where every component of the feed has a
// molar mass; otherwise Z alone decides). Other trials below the feed's
// plane are second liquids: water beside a hydrocarbon liquid, and, beyond
// the hydrocarbons' critical point, the hydrocarbon phase that the water
// leaves (both on single roots that count as vapours), and a liquid rich in
// methane beside one rich in n-decane, half as dense by mass, yet denser in
// moles.
struct VapourSide {
  double middle_z;
  double middle_density;  // 0: Z alone
};

bool splits_into_vapour_and_liquid(const stability::StabilityContext& ctx, const void* data, int n, const double* W,
                                   double Z) {
  const VapourSide& side = *static_cast<const VapourSide*>(data);
  if (!(Z > side.middle_z)) return false;
  if (!(side.middle_density > 0.0)) return true;
  const int32_t* full = ctx.work.reduced_to_full.data();
  const bool reduced = n != ctx.nc;
  return density(n, W, Z, [&](int q) { return reduced ? full[q] - 1 : q; }) < side.middle_density;
}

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

int envelope_point_check(int nc, double T, double P, bool feed_x, int feed_root, int incipient_root, int depth,
                         double residual) {
  EnvelopeWork& w = envelope_work;
  const double* z = w.z.data();
  const EnvelopePhase& feed_side = feed_x ? w.liquid : w.vapour;
  const EnvelopePhase& incipient_side = feed_x ? w.vapour : w.liquid;
  const double* feed = feed_x ? w.x.data() : w.y.data();
  const double* incipient = feed_x ? w.y.data() : w.x.data();
  const bool full = depth >= ENVELOPE_CHECK_FULL;
  double feed_z = feed_side.Z, incipient_z = incipient_side.Z;

  // With every trial, and where the last Newton step began from a residual
  // that leaves the point in doubt, both phases are evaluated at the point
  // on the roots traced: their fugacities there hold to the tolerance of a
  // converged point.
  PointEvaluations evaluated;
  if (full || !(residual <= DOUBTFUL_RESIDUAL)) {
    double* feed_lnphi = w.check_feed.data();
    double* lnphi = w.check_lnphi.data();
    if (evaluate(feed_root, nc, T, P, feed, feed_lnphi, feed_z) &&
        evaluate(incipient_root, nc, T, P, incipient, lnphi, incipient_z)) {
      evaluated = PointEvaluations{{feed_lnphi, lnphi}, {feed_z, incipient_z}};
      double apart = 0.0;
      for (int i = 0; i < nc; ++i)
        if (z[i] > 0.0)
          apart = std::max(apart, std::fabs(std::log(incipient[i]) + lnphi[i] - std::log(feed[i]) - feed_lnphi[i]));
      if (!(apart <= ENVELOPE_SETTLED_FUGACITIES)) return ENVELOPE_POINT_UNSETTLED;
    } else {
      feed_z = feed_side.Z;
      incipient_z = incipient_side.Z;
    }
  }

  // The stability test of the point's two phases, with its list of trials
  // and, at depth ENVELOPE_CHECK_FULL, the general trials: a trial other
  // than those phases below their plane by more than the threshold of code
  // -15, that splits the feed into a vapour and a liquid, leaves the stable
  // envelope. A test that fails proves nothing.
  bool masses = true;
  for (int i = 0; i < nc; ++i) masses = masses && (!(z[i] > 0.0) || w.molar_mass[static_cast<size_t>(i)] > 0.0);
  const auto all = [](int i) { return i; };
  const double feed_density = masses ? density(nc, feed, feed_z, all) : 0.0;
  const double incipient_density = masses ? density(nc, incipient, incipient_z, all) : 0.0;
  const VapourSide side{0.5 * (feed_z + incipient_z), 0.5 * (feed_density + incipient_density)};
  // Only a feed that is clearly the liquid of its point has second liquids:
  // below the plane of a vapour-like or near-critical feed, every trial
  // splits it.
  const bool feed_liquid = CLEARLY_DENSER * feed_z <= incipient_z &&
                           (!masses || feed_density >= CLEARLY_DENSER * incipient_density);
  TrialCounts counts;
  if (feed_liquid) counts = {splits_into_vapour_and_liquid, &side};
  counts.general = full;
  const int32_t roots[2] = {feed_root, incipient_root};
  const double tm = other_phase_below(nc, T, P, feed, incipient, roots, counts, w.check_w.data(), &evaluated);
  return tm < flash::flash_options.stab_tm_unstable ? ENVELOPE_POINT_SPLITS : ENVELOPE_POINT_ON;
}

}  // namespace valdrin::saturation
