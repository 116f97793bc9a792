#include "feed_stability.hpp"

#include <algorithm>
#include <cmath>

#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "saturation_phase.hpp"
#include "numerics/array_view.hpp"
#include "numerics/cholesky.hpp"
#include "numerics/triangular_solve.hpp"
#include "saturation_options.hpp"
#include "stability/stability.hpp"
#include "wilson_start.hpp"

namespace valdrin::saturation {

namespace {

constexpr double TM_UNSTABLE = -1e-8;
constexpr double SS_CONVERGED = 1e-9;
// Steps of the trials along a near-trivial point's ln K, in its largest
// component. The smallest reaches the split of methane / n-butane with a
// trace of water under CPA at 406.5 K and 62.8 bar (a liquid of 26.1 %
// methane against the feed's 26.7 %, 2e-8 below the plane), which the
// steps from 0.03 up passed by.
constexpr int ALONG_COUNT = 4;
constexpr double ALONG_STEPS[ALONG_COUNT] = {0.01, 0.03, 0.1, 0.3};

// The check of the feed at a point (feed_unstable_at_point). A trial whose
// tangent-plane distance from the point's phases is below TM_SECOND_PHASE
// proves the feed unstable: the point's own incipient phase, and every trial
// near it, has a distance of the size of the point's tolerance on ln f
// (5e-7) at most.
constexpr double TM_SECOND_PHASE = -1e-6;
// A trial of the stability test between TM_SECOND_PHASE and this, not one of
// the point's own phases, is weak evidence (near a critical point the split
// lies close to the feed, and its distance is of the size of 1e-8): the
// flash decides.
constexpr double TM_WEAK = -1e-8;
// A pure-component trial is evaluated where a regular-solution
// extrapolation of the liquid to the pure component, -ln x_k + (1/2) n
// d ln phi_k/d n_k, comes below this: an ideal solution's pure trial lies at
// -ln x_k, and the pure trials that find a second liquid in random points
// of water / methane / n-butane under CPA and of methane / n-butane /
// n-decane under PR and PC-SAFT lie below 1.4 there.
constexpr double PURE_TRIAL_ESTIMATE = 2.0;
// No pure trial of a component this far above its critical temperature:
// no liquid rich in it splits off there (in those random points a pure
// trial found a second liquid at most at 0.99 of its critical temperature).
constexpr double SUPERCRITICAL = 1.2;
// Far below a component's critical temperature the extrapolation misses its
// pure liquid by tens of units (n-decane at 93 K in liquid methane / n-butane
// under PC-SAFT: 2.6 against -62; carbon dioxide at 62 to 91 K, 0.2 to 0.3 of
// its critical temperature, in the liquid of a natural gas under PR, where
// its pure liquid lies up to 1.3 below the plane), so its pure trial is
// evaluated whatever the extrapolation says.
constexpr double FAR_BELOW_CRITICAL = 0.3;
// A pure trial that comes within NEAR_PLANE of the tangent plane, and below
// IDEAL_SHARE of where an ideal solution would put it (-ln x_k: the pure
// trial of a liquid's main component lies near it), or whose
// regular-solution extrapolation lies below EXTRAPOLATED_BELOW (a trace
// of n-decane in liquid methane near its critical point, say), is carried
// up to ten substitution passes towards a second liquid of mixed
// composition (a liquid of 85 % methane beside one of 38 % with n-butane
// and n-decane at 144 K under PC-SAFT lies below the plane after more than
// two).
constexpr double NEAR_PLANE = 0.3;
// A pure trial without a liquid root is carried only from within this of
// the plane: a liquid nearly as pure can lie just below it (98.6 % methane,
// where pure methane is 8.7e-4 above the plane, below its critical
// temperature), while from further up (pure methane 0.075 and 0.084 above
// the plane of the bubble points of a natural gas at 200 and 225 K, above
// its critical temperature) the substitution runs on single roots to the
// point's own vapour.
constexpr double NEAR_PLANE_WITHOUT_LIQUID = 0.01;
constexpr double IDEAL_SHARE = 0.5;
constexpr double EXTRAPOLATED_BELOW = -1.0;
constexpr int SHORT_PASSES = 10;
// A liquid trial further from the plane, or near its ideal-solution value,
// is carried FIRST_PASSES passes from within FIRST_PASSES_PLANE of it: the
// second liquids a stability test of the feed finds at bubble and dew
// points of water / ethanol / n-hexane under CPA lie below the plane after
// one to four passes from pure ethanol or water 0.3 to 0.6 above it, those
// of methane-rich liquids beside heavier ones under PC-SAFT after one pass
// from pure methane up to 1.1 above it. A last trial still falling and
// below the plane by less than TM_SECOND_PHASE leaves the decision to the
// stability test of the feed (FIRST_PASSES_NEAR: the stability test of the
// feed where the trials stay just above the plane cost a quarter more
// time over random points of water / ethanol / n-hexane, for a few weak
// splits).
constexpr int FIRST_PASSES = 4;
constexpr double FIRST_PASSES_PLANE = 1.2;
constexpr double FIRST_PASSES_NEAR = 0.0;
// A trial within FALLING_NEAR of the plane after those passes, still
// falling by less each pass towards a limit below TM_SECOND_PHASE, is
// carried FIRST_PASSES passes more (pure n-hexane in a liquid of 3.5 %
// water, 35 % ethanol and n-hexane at 352.9 K and 2.2 bar under CPA: 1.5e-3
// above the plane after four passes, 7.6e-4 below it after six; pure
// methane in a liquid of 16 % methane with alkanes and gases at 108 K and
// 4.1 bar under PC-SAFT: 9.4e-4 above, 3.0e-4 below). Carrying every trial
// still falling further cost 0.9 % more instructions over random points
// of water / ethanol / n-hexane, where many fall slowly towards a limit
// above the plane.
constexpr double FALLING_NEAR = 3e-3;
// Those passes stop where the trial has come back within this of the liquid
// in every ln x (a pure trial bound for the liquid itself comes within 0.1
// after two passes; the second liquids of those cases stay 2.8 and more
// away from it).
constexpr double BACK_TO_LIQUID = 0.2;
// A liquid whose Gibbs energy is this close to losing its curvature (a bound
// on the smallest eigenvalue of its scaled Hessian) may split into a liquid
// near it that neither pure trials nor short runs from them reach (a liquid
// of 80 % methane, 0.46 % of a feed of methane and n-butane at 97.8 K under
// PC-SAFT, at a distance of -1.9e-4, beside a liquid whose smallest
// eigenvalue is 0.073 and smallest pivot 0.26): the stability test of the
// feed decides there. Not at a point whose ln K are all below
// FAR_FROM_CRITICAL in magnitude: near its own critical point the liquid
// loses its curvature towards the incipient phase, which every trial there
// reaches (the second liquids near a spinodal in the random points lie at
// points with ln K of 24 and more). There a liquid of three components or
// more is tried without each of them in turn instead, and the stability
// test of the feed decides where its curvature is below AT_SPINODAL (water /
// ethanol / n-hexane under CPA at 294.1 K and 0.21 bar, ln K below 1, a
// liquid of 0.85 % water and 48 % ethanol of curvature 0.015 beside a
// liquid of 68 % ethanol 1.4e-4 below the plane, which no trial above
// reaches).
constexpr double NEAR_SPINODAL = 0.25;
constexpr double AT_SPINODAL = 0.05;
constexpr double FAR_FROM_CRITICAL = 1.0;
// feed_root_settled: a feed whose sum of x_i |ln K_i| is below NEAR_PURE,
// with phases of distinct density (Z of the liquid below DISTINCT_PHASES of
// the vapour's: not near a critical point), is given a lead of its own
// root of ROOT_LEAD (with 1 + |G_res/RT| as unit), by a move of at most
// MOST_MOVED in the logarithm of the quantity solved for. The lead exceeds
// the ties of the root choices: 1e-9 in the cubic closed form, and an
// offset of about 7e-9 between the Gibbs energies the PC-SAFT root choice
// compares and sum x ln phi (n-decane with traces at 338 K and 0.02 bar:
// the vapour was chosen from a lead of 1.2e-8 of the vapour, the liquid
// below that).
constexpr double NEAR_PURE = 0.01;
constexpr double DISTINCT_PHASES = 0.5;
constexpr double ROOT_LEAD = 3e-8;
constexpr double MOST_MOVED = 1e-6;
// The move may change no ln K of the feed's composition (ln phi on the
// liquid root less ln phi on the vapour root) by more than this, so that
// the point's fugacities stay within the tolerance of its ln K equations
// (5e-7). Near the critical point of the main component a trace's partial
// volume grows without bound (methane with traces of 1e-12 at 187 K under
// PR), and the move that gives the lead would part the trace's fugacities
// by 4e-6: the point is left where it is if its own root leads at all, and
// fails if not.
constexpr double MOST_LNK_MOVED = 3e-7;
// Two evaluations of the feed at one state that agree in Z to this (relative)
// are on one root.
constexpr double SAME_ROOT_Z = 1e-7;
// The flash's verdict: a phase of real amount, and phases that are the
// point's own (in every mole fraction).
constexpr double REAL_AMOUNT = 1e-4;
constexpr double SAME_PHASE = 1e-3;
// A liquid feed whose Gibbs energy has lost its curvature by this much
// among its components of real amount (each at least REAL_AMOUNT of it)
// splits by itself into phases of real amount: the point fails at once.
// A trace alone (an associating one can bend the liquid's Gibbs energy by
// itself) is left to the trials.
constexpr double CONCAVE = -0.01;
// A dew point's vapour feed whose scaled Hessian may have an eigenvalue this
// small among its components of real amount (tightest_curvature: 0.084 for
// water / methane / n-butane at 399 K and 69.5 bar, where a liquid of
// n-butane and methane forms before the water dew point found; 0.25 at 411
// K and 50 bar, where that liquid lies 1.3e-3 below the plane, and the
// substitution from pure n-butane on the liquid root runs to the feed's own
// composition) lies near a critical point of its own: the stability test
// decides whether it splits.
constexpr double VAPOUR_NEAR_CRITICAL = 0.3;

// ln phi of the amounts n on the root reqph; false when not evaluated.
bool lnphi_of(int reqph, int nc, double T, double P, const double* n, double* lnphi) {
  SaturationWork& w = saturation_work;
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(1, reqph, nc, T, P, n, retroot, Z, lnphi, w.dn_v.data(), w.dt_v.data(), w.dp_v.data(),
                      w.aux.data());
  if (retroot == 0 || (reqph != 0 && retroot != 1)) return false;
  for (int i = 0; i < nc; ++i)
    if (n[i] > 0.0 && !std::isfinite(lnphi[i])) return false;
  return true;
}

// Modified tangent-plane distance 1 + sum W_i (ln W_i + ln phi_i(W) - d_i - 1)
// of the trial amounts W against the feed's potentials d.
double distance(int nc, const double* W, const double* lnphi, const double* d, const double* z) {
  double tm = 1.0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && W[i] > 0.0) tm += W[i] * (std::log(W[i]) + lnphi[i] - d[i] - 1.0);
  return tm;
}

// The Hessian of the Gibbs energy of the phase x (mole fractions summing to
// one) in the amounts of its components, diag(1/x) - 1 + dn, scaled by
// sqrt(x_i x_j), with sqrt(x) sqrt(x)' added for the direction of the total
// amount, in which it is singular: I + sqrt(x_i x_j) dn_ij, dn the
// n_T-scaled composition derivatives of ln phi (nc x nc, column-major).
// Formed over the components with x above least in the leading m x m of
// saturation_work.pc_h (leading dimension nc); returns m. Its eigenvalues
// are 1 for an ideal solution, at most 0 on or inside the phase's spinodal.
int scaled_hessian(int nc, const double* x, const double* dn, double least) {
  SaturationWork& w = saturation_work;
  double* root = w.pc_s.data();
  double* H = w.pc_h.data();
  int m = 0;
  for (int i = 0; i < nc; ++i)
    if (x[i] > least) root[m++] = std::sqrt(x[i]);
  for (int i = 0, a = 0; i < nc; ++i) {
    if (!(x[i] > least)) continue;
    for (int j = 0, b = 0; j < nc; ++j) {
      if (!(x[j] > least)) continue;
      H[a + static_cast<size_t>(b) * nc] =
          (a == b ? 1.0 : 0.0) + root[a] * root[b] * dn[i + static_cast<size_t>(j) * nc];
      ++b;
    }
    ++a;
  }
  return m;
}

// A lower bound on the smallest eigenvalue of the scaled Hessian of the phase
// x (scaled_hessian) over its components above least, by Gershgorin's
// circles: min over i of H_ii - sum over j != i of |H_ij|. O(nc^2), without
// forming H: where it is above a threshold, the bounds below are not needed.
double gershgorin_lower(int nc, const double* x, const double* dn, double least) {
  double* root = saturation_work.pc_s.data();
  for (int i = 0; i < nc; ++i) root[i] = x[i] > least ? std::sqrt(x[i]) : 0.0;
  double lower = INFINITY;
  for (int i = 0; i < nc; ++i) {
    if (!(root[i] > 0.0)) continue;
    double off = 0.0;
    for (int j = 0; j < nc; ++j)
      if (j != i) off += root[j] * std::fabs(dn[i + static_cast<size_t>(j) * nc]);
    lower = std::min(lower, 1.0 + root[i] * (root[i] * dn[i + static_cast<size_t>(i) * nc] - off));
  }
  return std::isnan(lower) ? -INFINITY : lower;
}

// The smallest pivot of the LDL' factor of the scaled Hessian of the liquid
// x (scaled_hessian): at most 0 on or inside the liquid's spinodal, 1 for an
// ideal solution; the first pivot that is not positive as it stands (-1 for
// NaN).
double smallest_curvature(int nc, const double* x, const double* dn, double least = 0.0) {
  double* H = saturation_work.pc_h.data();
  const int m = scaled_hessian(nc, x, dn, least);
  double smallest = INFINITY;
  for (int k = 0; k < m; ++k) {
    const double p = H[k + static_cast<size_t>(k) * nc];
    smallest = std::min(smallest, p);
    if (!(p > 0.0)) return std::isnan(p) ? -1.0 : p;
    for (int a = k + 1; a < m; ++a) {
      const double f = H[a + static_cast<size_t>(k) * nc] / p;
      for (int b = k + 1; b < m; ++b) H[a + static_cast<size_t>(b) * nc] -= f * H[k + static_cast<size_t>(b) * nc];
    }
  }
  return smallest;
}

// A bound on the smallest eigenvalue of the scaled Hessian of the phase x
// (scaled_hessian): the least over k of 1 / (H^-1)_kk, the last pivot with k
// eliminated last (a pivot of an elimination in one order can stay far
// above it: 0.13 against 0.02 for a vapour of water, methane and n-butane
// near the critical point of its hydrocarbons). With H = L L', (H^-1)_kk is
// |L^-1 e_k|^2. 0 where H is not positive definite.
double tightest_curvature(int nc, const double* x, const double* dn, double least) {
  SaturationWork& w = saturation_work;
  const int m = scaled_hessian(nc, x, dn, least);
  const numerics::Mat H = numerics::col_major(w.pc_h.data(), nc);
  double shift = 0.0;
  int info = 0;
  numerics::cholesky_factor(m, H, H, 0, shift, info);
  if (info != 0) return 0.0;
  double* v = w.fs_k.data();
  double tightest = INFINITY;
  for (int k = 0; k < m; ++k) {
    std::fill(v, v + m, 0.0);
    v[k] = 1.0;
    numerics::forward_substitute(m, H, numerics::Vec(v));
    double diag = 0.0;
    for (int j = k; j < m; ++j) diag += v[j] * v[j];
    tightest = std::min(tightest, 1.0 / diag);
  }
  return tightest;
}

// One successive-substitution step of the trial W towards the stationary
// point of the tangent-plane distance against the potentials d: ln W_i =
// d_i - ln phi_i(W) for the components of the feed z. Returns the largest
// move in ln W of a component that had an amount.
double substitution_step(int nc, const double* z, const double* d, const double* lnphi, double* W) {
  double change = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    const double lw = d[i] - lnphi[i];
    if (W[i] > 0.0) change = std::max(change, std::fabs(lw - std::log(W[i])));
    W[i] = std::exp(lw);
  }
  return change;
}

// Whether the trial W (amounts) lies within BACK_TO_LIQUID of the phase x
// (mole fractions) in every ln x of a component of the feed z.
bool close_to(int nc, const double* z, const double* W, const double* x) {
  double sw = 0.0;
  for (int i = 0; i < nc; ++i) sw += W[i];
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && !(std::fabs(std::log(W[i] / sw) - std::log(x[i])) < BACK_TO_LIQUID)) return false;
  return true;
}

// What a short run of successive substitution from a trial showed.
enum class Carried {
  NOTHING,     // it stopped (converged, no liquid root, back at the liquid) above the plane
  BELOW,       // a trial lies below TM_SECOND_PHASE: the feed is unstable
  DESCENDING,  // its passes ran out while its distance still falls towards one below the plane
};

// Whether three successive distances of a substitution run, falling by
// less each pass, extrapolate (Aitken's) to a limit below TM_SECOND_PHASE.
bool falls_below(double first, double second, double third) {
  const double d1 = second - first, d2 = third - second;
  if (!(d1 < 0.0 && d2 < 0.0 && d2 > d1)) return false;
  const double ratio = d2 / d1;
  return third + d2 * ratio / (1.0 - ratio) < TM_SECOND_PHASE;
}

// Successive substitution on the tangent-plane distance against the
// potentials d from the trial W (in/out) with its ln phi (in/out) on the
// liquid root, at most passes evaluations; BELOW as soon as a trial lies
// below TM_SECOND_PHASE. It stops where the trial no longer moves or has no
// liquid root (a vapour-like trial, bound for the point's vapour), and where
// it has come within BACK_TO_LIQUID of the point's liquid x in every ln x:
// it is then bound for the liquid itself. A liquid trial that passes close
// to the composition of the point's vapour goes on: it is another phase (a
// liquid of n-butane and methane, 1.3e-3 below the plane, lies beyond the
// composition of a vapour of water, methane and n-butane at its water dew
// point at 50 bar under CPA, and the trial from pure n-butane passes within
// 0.2 of that vapour's composition on its way).
// Substitution converges linearly, and slowly towards a second liquid near
// its own critical point: where the passes run out, the distance's limit is
// extrapolated from its last three values (Aitken's), and a limit below
// TM_SECOND_PHASE makes the run DESCENDING (the stability test of the feed
// then decides). The trial from pure methane in a liquid of 32 % methane
// with n-butane and n-decane at 133.1 K and 3.9 bar under PC-SAFT falls by
// a ratio of 0.6 a pass, to 2.7e-6 above the plane after ten passes, bound
// for a liquid of 81 % methane 8e-5 below it (extrapolated: -7.5e-5).
Carried substitution_finds(int nc, double T, double P, const double* z, const double* d, double* W, double* lnphi,
                           int passes, const double* x) {
  double tm[3] = {INFINITY, INFINITY, INFINITY};  // the last three distances, the newest last
  for (int pass = 1; pass <= passes; ++pass) {
    if (substitution_step(nc, z, d, lnphi, W) < SS_CONVERGED) return Carried::NOTHING;
    if (!lnphi_of(1, nc, T, P, W, lnphi)) return Carried::NOTHING;
    tm[0] = tm[1];
    tm[1] = tm[2];
    tm[2] = distance(nc, W, lnphi, d, z);
    if (tm[2] < TM_SECOND_PHASE) return Carried::BELOW;
    if (close_to(nc, z, W, x)) return Carried::NOTHING;
  }
  // Falling, and by less than the pass before: a linear convergence to read.
  return falls_below(tm[0], tm[1], tm[2]) ? Carried::DESCENDING : Carried::NOTHING;
}

// At most FIRST_PASSES passes of successive substitution from the trial W
// (in/out) with its ln phi on the liquid root: BELOW as soon as a trial lies
// below TM_SECOND_PHASE, DESCENDING where the last one, still falling, lies
// within FIRST_PASSES_NEAR of the plane (a second liquid may lie just below
// it, which the stability test of the feed then looks for). A last one
// within FALLING_NEAR of the plane whose fall extrapolates to below it is
// carried FIRST_PASSES passes more, BELOW where one of them lies below
// TM_SECOND_PHASE. Each pass's
// trial is evaluated only where it has not come back within BACK_TO_LIQUID
// of the point's liquid x, where it is bound for the liquid itself (a pure
// trial of a main component of a nearly ideal liquid after one pass).
Carried first_passes_find(int nc, double T, double P, const double* z, const double* d, double* W, double* lnphi,
                          const double* x, double tm) {
  double before = INFINITY;  // the distance a pass before tm
  for (int pass = 1; pass <= FIRST_PASSES; ++pass) {
    if (substitution_step(nc, z, d, lnphi, W) < SS_CONVERGED || close_to(nc, z, W, x)) return Carried::NOTHING;
    if (!lnphi_of(1, nc, T, P, W, lnphi)) return Carried::NOTHING;
    const double next = distance(nc, W, lnphi, d, z);
    if (next < TM_SECOND_PHASE) return Carried::BELOW;
    if (pass == FIRST_PASSES && next < tm && next < FIRST_PASSES_NEAR) return Carried::DESCENDING;
    if (pass == FIRST_PASSES && next < FALLING_NEAR && falls_below(before, tm, next))
      return substitution_finds(nc, T, P, z, d, W, lnphi, FIRST_PASSES, x) == Carried::BELOW ? Carried::BELOW
                                                                                           : Carried::NOTHING;
    before = tm;
    tm = next;
  }
  return Carried::NOTHING;
}

// The two phases of a point found for the feed z (amounts) with its ln K
// (vapour over liquid): the feed as mole fractions, and the incipient phase
// z exp(-ln K) at a dew point (the feed is the vapour), z exp(ln K) at a
// bubble point, normalised. False when a component present has no finite
// ln K.
bool point_phases(int nc, const double* z, const double* lnK, bool dew, double* feed, double* incipient) {
  double sz = 0.0, sw = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  for (int i = 0; i < nc; ++i) {
    feed[i] = z[i] > 0.0 ? z[i] / sz : 0.0;
    if (feed[i] > 0.0 && !std::isfinite(lnK[i])) return false;
    incipient[i] = feed[i] > 0.0 ? feed[i] * std::exp(dew ? -lnK[i] : lnK[i]) : 0.0;
    sw += incipient[i];
  }
  for (int i = 0; i < nc; ++i) incipient[i] /= sw;
  return true;
}

// The flash of the feed z at T and P splits it into two or more phases each
// more than REAL_AMOUNT of it (a trace that separates alone makes a smaller
// one, left out) that are not the point's vapour y and liquid x, or fails:
// a flash that fails says nothing of the feed's stability.
bool flash_splits_or_fails(int nc, double T, double P, const double* z, const double* x, const double* y) {
  SaturationWork& w = saturation_work;
  int32_t nfas = 0, iretc = 0, types[flash::MAX_PHASES] = {};
  double beta[flash::MAX_PHASES] = {}, zfactor[flash::MAX_PHASES] = {};
  double* phases = w.pc_flash.data();
  // The flash runs silently, whatever the flash's print unit.
  const int32_t unit = flash::flash_print_unit;
  flash::flash_print_unit = -1;
  flash::flash_entry(nc, T, P, z, nfas, types, zfactor, beta, phases, iretc);
  flash::flash_print_unit = unit;
  if (iretc != flash::FLASH_OK) return true;
  if (nfas < 2) return false;
  double total = 0.0;
  for (int k = 0; k < nfas; ++k) total += beta[k];
  bool vapour = false;
  int real = 0;
  double vapour_apart = 0.0, liquid_apart = 0.0;
  for (int k = 0; k < nfas; ++k) {
    if (!(beta[k] > REAL_AMOUNT * total)) continue;
    ++real;
    const bool is_vapour = types[k] == flash::PHASE_TYPE_VAPOUR;
    vapour = vapour || is_vapour;
    double& apart = is_vapour ? vapour_apart : liquid_apart;
    for (int i = 0; i < nc; ++i)
      apart = std::max(apart, std::fabs(phases[i + static_cast<size_t>(k) * nc] - (is_vapour ? y[i] : x[i])));
  }
  return real >= 2 && (!vapour || vapour_apart > SAME_PHASE || liquid_apart > SAME_PHASE);
}

// The stability test of TANGENTCHECK (with the flash's stability options) on
// the feed z (amounts) at T and P, run silently whatever the flash's print
// unit: its status and tm, the feed's Z on its root of lower Gibbs energy
// (0 when the test did not evaluate it), and its trial phase in trial (nc
// mole fractions). trust_region: the test's second-order stage runs the
// trust-region minimiser rather than the line search (the option of code
// -11 at 0).
struct FeedTest {
  int status = stability::STABILITY_FAILED;
  double tm = std::nan("");
  double feed_z = 0.0;
};
FeedTest test_feed(int nc, double T, double P, const double* z, double* trial, bool trust_region = false) {
  SaturationWork& w = saturation_work;
  double* feed = w.pc_flash.data();
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  for (int i = 0; i < nc; ++i) feed[i] = z[i] / sz;
  const double amount = 1.0;
  double zphase = 0.0, zy = 0.0, tested = P;
  int info = 0;
  FeedTest t;
  const int32_t unit = flash::flash_print_unit;
  flash::flash_print_unit = -1;
  stability::StabilityOptions options = flash::flash_options;
  if (trust_region) options.stab_linesearch = 0;
  stability::StabilityContext ctx = flash::stability_context(options, T, P);
  stability::stability_test_entry(ctx, 0, nc, tested, 1, &amount, feed, &zphase, trial, zy, t.tm, t.status, info);
  flash::flash_print_unit = unit;
  if (ctx.given_phases_evaluated && ctx.given_phase_count >= 1) t.feed_z = ctx.given_phase_z[0];
  return t;
}

// The verdict of the stability test of the feed z at T and P: true when it
// finds a trial below TM_SECOND_PHASE, when it cannot test, or when its trial
// lies between TM_SECOND_PHASE and TM_WEAK, is none of the point's liquid x
// and vapour y, and the flash then splits the feed or fails.
bool stability_test_refuses(int nc, double T, double P, const double* z, const double* x, const double* y) {
  double* trial = saturation_work.pc_flash.data() + nc;
  const FeedTest t = test_feed(nc, T, P, z, trial);
  if (t.status == stability::STABILITY_FAILED || std::isnan(t.tm)) return true;
  if (t.tm < TM_SECOND_PHASE) return true;
  if (!(t.tm < TM_WEAK)) return false;
  double apart_x = 0.0, apart_y = 0.0;
  for (int i = 0; i < nc; ++i) {
    apart_x = std::max(apart_x, std::fabs(trial[i] - x[i]));
    apart_y = std::max(apart_y, std::fabs(trial[i] - y[i]));
  }
  if (!(apart_x > SAME_PHASE && apart_y > SAME_PHASE)) return false;
  return flash_splits_or_fails(nc, T, P, z, x, y);
}

}  // namespace

bool near_trivial_point_refused(int nc, double T, double P, const double* z, int feed_reqph, const double* lnK) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  double* d = w.fs_d.data();
  double* W = w.fs_w.data();
  double* lnphi = w.fs_lnphi.data();
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  if (!lnphi_of(feed_reqph, nc, T, P, z, lnphi)) return false;
  for (int i = 0; i < nc; ++i) d[i] = z[i] > 0.0 ? std::log(z[i] / sz) + lnphi[i] : 0.0;
  // The feed itself on its root of lower Gibbs energy: below the plane of
  // its root at the point where that is not its lower one.
  for (int i = 0; i < nc; ++i) W[i] = z[i] / sz;
  if (lnphi_of(0, nc, T, P, W, lnphi) && distance(nc, W, lnphi, d, z) < TM_UNSTABLE) return true;
  // The stability test of the feed, which then tests it on that root.
  const FeedTest test = test_feed(nc, T, P, z, w.pc_flash.data() + nc);
  if (test.status != stability::STABILITY_FAILED && test.tm < TM_UNSTABLE) return true;
  // The feed moved along the point's ln K, both ways, by ln K steps of
  // ALONG_STEPS in its largest component: one evaluation each.
  double largest = 0.0;
  if (lnK)
    for (int i = 0; i < nc; ++i)
      if (z[i] > 0.0 && std::isfinite(lnK[i])) largest = std::max(largest, std::fabs(lnK[i]));
  double least_along = INFINITY;
  for (int trial = 0; largest > 0.0 && trial < 2 * ALONG_COUNT; ++trial) {
    const double along = (trial % 2 ? -1.0 : 1.0) * ALONG_STEPS[trial / 2] / largest;
    for (int i = 0; i < nc; ++i) {
      W[i] = z[i] / sz * std::exp(along * lnK[i]);
      if (!(std::isfinite(W[i]) && W[i] >= 0.0)) W[i] = 0.0;
    }
    if (!lnphi_of(0, nc, T, P, W, lnphi)) continue;
    const double tm = distance(nc, W, lnphi, d, z);
    if (tm < TM_UNSTABLE) return true;
    least_along = std::min(least_along, tm);
  }
  // Close to the critical point the split lies so near the feed that its
  // tangent-plane distance stays above TM_UNSTABLE (-7.5e-9 in methane /
  // n-butane / n-decane at 134 bar and 524 K, a split of 22 % / 78 %): a
  // trial below the plane at all sends the feed to the flash, which splits
  // it into phases of real amount other than the point's where it is
  // unstable, and leaves it whole (or at the point's own phases) at a point.
  if (!(least_along < 0.0)) return false;
  const bool dew = feed_reqph == -1;
  double* feed = w.fs_k.data();
  double* incipient = w.fs_w.data();
  if (!point_phases(nc, z, lnK, dew, feed, incipient)) return false;
  return dew ? flash_splits_or_fails(nc, T, P, z, incipient, feed)
             : flash_splits_or_fails(nc, T, P, z, feed, incipient);
}

Kind kind_of_phases(int nc, double T, double P, const double* z, bool dew, const double* incipient,
                    const double* kept_z) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  double* feed = w.pc_x.data();
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  for (int i = 0; i < nc; ++i) feed[i] = z[i] / sz;
  const double* liquid = dew ? incipient : feed;
  const double* vapour = dew ? feed : incipient;
  double z_liquid = 0.0, z_vapour = 0.0;
  if (kept_z) {
    z_liquid = kept_z[0];
    z_vapour = kept_z[1];
  } else {
    // A phase without a root of its role is taken on the root it has (pure
    // water on its liquid root as the vapour of a bubble point, at 193 K and
    // 0.016 bar, where it has no other).
    int32_t retroot = 0;
    frame::eos_fugacity(0, 1, nc, T, P, liquid, retroot, z_liquid, nullptr, nullptr, nullptr, nullptr, w.aux.data());
    if (retroot == 0) return Kind::UNDECIDED;
    frame::eos_fugacity(0, -1, nc, T, P, vapour, retroot, z_vapour, nullptr, nullptr, nullptr, nullptr,
                        w.aux.data());
    if (retroot == 0) return Kind::UNDECIDED;
  }
  if (!(z_liquid > 0.0 && z_vapour > 0.0)) return Kind::UNDECIDED;
  if (!(z_liquid < z_vapour)) return Kind::OTHER;
  // Mass densities at one T and P stand as M / Z.
  double m_liquid = 0.0, m_vapour = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    const double m = frame::component_molar_mass(i + 1);
    if (!(m > 0.0) || !std::isfinite(m)) return Kind::OWN;
    m_liquid += liquid[i] * m;
    m_vapour += vapour[i] * m;
  }
  return m_liquid * z_vapour > m_vapour * z_liquid ? Kind::OWN : Kind::OTHER;
}

bool point_of_its_kind(int nc, double T, double P, const double* z, bool dew, const double* X) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  double* feed = w.pc_x.data();
  double* incipient = w.pc_w.data();
  if (!point_phases(nc, z, X, dew, feed, incipient)) return false;
  const double kept[2] = {w.pt_z_liquid, w.pt_z_vapour};
  const bool was_kept = std::equal(X, X + nc + 2, w.pt_x.data());
  return kind_of_phases(nc, T, P, z, dew, incipient, was_kept ? kept : nullptr) == Kind::OWN;
}

bool feed_unstable_at_point(int nc, double T, double P, const double* z, bool dew, const double* X) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  if (present_components(nc, z) < 2) return false;
  double* feed = w.pc_x.data();
  double* incipient = w.pc_w.data();
  double* d = w.fs_d.data();
  double* W = w.fs_w.data();
  double* lnphi = w.fs_lnphi.data();
  double* dn = w.pc_dn.data();
  if (!point_phases(nc, z, X, dew, feed, incipient)) return true;
  const double* liquid = dew ? incipient : feed;
  const double* vapour = dew ? feed : incipient;
  double largest_lnk = 0.0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0) largest_lnk = std::max(largest_lnk, std::fabs(X[i]));

  // The point's liquid: its potentials are the tangent plane of both phases
  // (their fugacities are equal), its Hessian tells how near it is to
  // splitting by itself. The refinement keeps both for the point it
  // returned; another point is evaluated here.
  const bool kept = std::equal(X, X + nc + 2, w.pt_x.data());
  if (kept) {
    std::copy(w.pt_lnphi.data(), w.pt_lnphi.data() + nc, lnphi);
    std::copy(w.pt_dn.data(), w.pt_dn.data() + static_cast<size_t>(nc) * nc, dn);
  } else {
    int32_t retroot = 0;
    double Z = 0.0;
    frame::eos_fugacity(3, 1, nc, T, P, liquid, retroot, Z, lnphi, dn, w.dt_v.data(), w.dp_v.data(), w.aux.data());
    if (retroot != 1) return true;
  }
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    if (!(liquid[i] > 0.0) || !std::isfinite(lnphi[i])) return true;
    d[i] = std::log(liquid[i]) + lnphi[i];
  }
  // The liquid's curvature: Gershgorin's bound first, the factors only where
  // it leaves the liquid near its spinodal (or beyond).
  bool near_spinodal = false, partial_trials = false, at_spinodal = false;
  if (!(gershgorin_lower(nc, liquid, dn, 0.0) >= NEAR_SPINODAL)) {
    const double curvature = smallest_curvature(nc, liquid, dn);
    if (!dew && curvature < CONCAVE) {
      bool trace = false;
      for (int i = 0; i < nc; ++i) trace = trace || (z[i] > 0.0 && !(liquid[i] > REAL_AMOUNT));
      if (!trace || smallest_curvature(nc, liquid, dn, REAL_AMOUNT) < CONCAVE) return true;
    }
    if (largest_lnk >= FAR_FROM_CRITICAL)
      near_spinodal = !(curvature > 0.0) || tightest_curvature(nc, liquid, dn, 0.0) < NEAR_SPINODAL;
    else if (present_components(nc, z) > 2) {
      const double tight = curvature > 0.0 ? tightest_curvature(nc, liquid, dn, 0.0) : 0.0;
      partial_trials = tight < NEAR_SPINODAL;
      at_spinodal = tight < AT_SPINODAL;
    }
  }
  // Pure-component liquids, each one evaluation, and those near the plane
  // carried further by successive substitution: a trial below the plane
  // proves the feed unstable; one still falling towards a phase below it
  // when its passes run out leaves the decision to the stability test.
  bool descending = false;
  for (int k = 0; k < nc; ++k) {
    if (!(z[k] > 0.0)) continue;
    const double estimate = -std::log(liquid[k]) + 0.5 * dn[k + static_cast<size_t>(k) * nc];
    double tc = 0.0, pc = 0.0, omega = 0.0;
    wilson_critical_data(k + 1, tc, pc, omega);
    if (tc > 0.0 && T > SUPERCRITICAL * tc) continue;
    if (!(estimate < PURE_TRIAL_ESTIMATE) && !(T < FAR_BELOW_CRITICAL * tc)) continue;
    std::fill(W, W + nc, 0.0);
    W[k] = 1.0;
    // A trial without a liquid root is evaluated on its only root. Carried
    // further from near the plane, it reaches a liquid near the pure
    // component's critical point (98.6 % methane beside a liquid of 62 %
    // methane with n-butane and n-decane at 190.2 K and 44.6 bar under
    // PC-SAFT, where pure methane has only its vapour root, 8.7e-4 above the
    // plane); the substitution takes the liquid root, and ends where it has
    // none (a vapour-like trial, bound for the point's vapour).
    const bool liquid_root = lnphi_of(1, nc, T, P, W, lnphi);
    if (!liquid_root && !lnphi_of(0, nc, T, P, W, lnphi)) continue;
    const double tm = lnphi[k] - d[k];
    if (tm < TM_SECOND_PHASE) return true;
    const bool near_plane = tm < (liquid_root ? NEAR_PLANE : NEAR_PLANE_WITHOUT_LIQUID) &&
                            tm < -IDEAL_SHARE * std::log(liquid[k]);
    if (near_plane || (liquid_root && estimate < EXTRAPOLATED_BELOW)) {
      const Carried carried = substitution_finds(nc, T, P, z, d, W, lnphi, SHORT_PASSES, liquid);
      if (carried == Carried::BELOW) return true;
      descending = descending || carried == Carried::DESCENDING;
    } else if (liquid_root && tm < FIRST_PASSES_PLANE) {
      const Carried carried = first_passes_find(nc, T, P, z, d, W, lnphi, liquid, tm);
      if (carried == Carried::BELOW) return true;
      descending = descending || carried == Carried::DESCENDING;
    }
  }
  // A liquid near its spinodal at a point whose ln K are all small, where the
  // stability test of the feed is not run, may split into a second liquid
  // of mixed composition that no pure trial reaches in its passes: water /
  // ethanol / n-hexane under CPA at 424.7 K and 14.9 bar, a liquid of 21 %
  // water and 55 % ethanol (ln K below 0.38, smallest curvature 0.04),
  // beside which a liquid of 41 % water, 53 % ethanol lies 1.1e-3 below the
  // plane. The point's liquid without one of its components (n-hexane
  // there), carried FIRST_PASSES passes, reaches it; a run that ends still
  // falling is left as it is (sending it to the stability test of the feed
  // cost 0.1 % more instructions over random points of that package, and
  // caught no more).
  for (int j = 0; partial_trials && !descending && j < nc; ++j) {
    if (!(z[j] > 0.0)) continue;
    for (int i = 0; i < nc; ++i) W[i] = i == j ? 0.0 : liquid[i];
    if (!lnphi_of(1, nc, T, P, W, lnphi)) continue;
    const Carried carried = substitution_finds(nc, T, P, z, d, W, lnphi, FIRST_PASSES, liquid);
    if (carried == Carried::BELOW) return true;
  }
  // A liquid near its spinodal may split into a liquid near it; a vapour
  // feed near a critical point of its own (of its hydrocarbons beside a
  // water dew point, say) can form a liquid close to itself first, which no
  // trial above reaches: the stability test decides there.
  bool suspect = near_spinodal || descending || at_spinodal;
  if (!suspect && dew) {
    const double* dnv = w.pt_dnv.data();
    if (!kept) {
      int32_t retroot = 0;
      double Z = 0.0;
      frame::eos_fugacity(3, -1, nc, T, P, vapour, retroot, Z, lnphi, dn, w.dt_v.data(), w.dp_v.data(),
                          w.aux.data());
      if (retroot != 1) return true;
      dnv = dn;
    }
    suspect = !(gershgorin_lower(nc, vapour, dnv, REAL_AMOUNT) >= VAPOUR_NEAR_CRITICAL) &&
              tightest_curvature(nc, vapour, dnv, REAL_AMOUNT) < VAPOUR_NEAR_CRITICAL;
  }
  return suspect && stability_test_refuses(nc, T, P, z, liquid, vapour);
}

bool feed_unstable_by_test(int nc, double T, double P, const double* z, double* trial, double& tm) {
  reserve_saturation_work(nc);
  const FeedTest test = test_feed(nc, T, P, z, trial);
  tm = test.tm;
  return test.status == stability::STABILITY_UNSTABLE && test.tm < flash::flash_options.stab_tm_unstable;
}

FeedState feed_state(int nc, double T, double P, const double* z, bool dew, double* trial) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  // The trust-region minimiser: the line search can go back and forth
  // between two roots of a trial to its iteration limit, each time with a
  // full search (CPA water with traces of methane and n-butane at 255.7 K
  // and 0.0514 bar: 8,240 evaluations in one test, 48 ms, where the
  // trust-region minimiser reaches the same verdict in 87). The states it
  // classifies only guide the search; every point the search returns is
  // judged by the check of the feed with the test as TANGENTCHECK runs it.
  const FeedTest test = test_feed(nc, T, P, z, trial, true);
  if (test.status == stability::STABILITY_FAILED || !(test.feed_z > 0.0)) return FEED_UNDECIDED;
  if (test.status == stability::STABILITY_UNSTABLE) return FEED_UNSTABLE;
  // The test evaluated the feed on its root of lower Gibbs energy; that root
  // is the feed's own where the root of its own kind is the same one. The
  // indicator of the root chosen by Gibbs energy alone can mislabel a dense
  // root near a critical point (PC-SAFT methane with traces at 44.9 bar and
  // 189.63 K, Z 0.225 between liquid roots on either side, came back as a
  // vapour).
  const double* feed = w.pc_flash.data();  // the feed's mole fractions, as test_feed left them
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(0, dew ? -1 : 1, nc, T, P, feed, retroot, Z, w.fs_lnphi.data(), w.dn_v.data(), w.dt_v.data(),
                      w.dp_v.data(), w.aux.data());
  if (retroot == 0 || !(Z > 0.0)) return FEED_UNDECIDED;
  // A root of the other kind, returned where the feed has none of its own
  // kind, is not its own.
  return retroot == 1 && std::fabs(Z - test.feed_z) <= SAME_ROOT_Z * test.feed_z ? FEED_OWN_PHASE
                                                                                  : FEED_OTHER_PHASE;
}

bool feed_root_settled(int nc, double T, double P, const double* z, bool dew, bool pressure, double* X) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  if (present_components(nc, z) < 2) return true;
  double* feed = w.pc_x.data();
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  double bulk = 0.0;
  for (int i = 0; i < nc; ++i) {
    feed[i] = z[i] / sz;
    if (z[i] > 0.0) bulk += feed[i] * std::fabs(X[i]);
  }
  if (!(bulk < NEAR_PURE)) return true;
  // The feed on both roots: ln phi(liquid) - ln phi(vapour) and its slope in
  // the logarithm of the quantity solved for. The nonvolatile flag of the
  // point is kept: this evaluation is not one of its solution.
  double* difference = w.fs_lnphi.data();
  double* slope = w.fs_d.data();
  const bool nonvolatile = nonvolatile_present;
  int st = 0;
  saturation_lnk(nc, T, P, feed, feed, difference, st, pressure ? nullptr : slope, pressure ? slope : nullptr);
  nonvolatile_present = nonvolatile;
  // No second root of the feed's composition, or none distinct from it: no
  // tie to settle.
  if (st != 0 || !(w.z_liquid < DISTINCT_PHASES * w.z_vapour)) return true;
  double g_liquid = 0.0, gap = 0.0, rate = 0.0, steepest = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    g_liquid += feed[i] * w.lnphi_l[i];
    gap += feed[i] * difference[i];  // G of the liquid less G of the vapour
    rate += feed[i] * slope[i];
    steepest = std::max(steepest, std::fabs(slope[i]));
  }
  // The lead of the feed's own root.
  const double sign = dew ? 1.0 : -1.0;
  const double lead = sign * gap, unit = 1.0 + std::fabs(g_liquid);
  if (!(lead >= ROOT_LEAD * unit)) {
    const double move = (ROOT_LEAD * unit - lead) / (sign * rate);
    const bool movable =
        std::isfinite(move) && std::fabs(move) <= MOST_MOVED && std::fabs(move) * steepest <= MOST_LNK_MOVED;
    if (movable) {
      X[pressure ? nc + 1 : nc] += move;
      if (pressure)
        P = std::exp(X[nc + 1]);
      else
        T = std::exp(X[nc]);
    } else if (!(lead >= 0.0)) {
      return false;
    }
  }
  // The root the feed's lower Gibbs energy takes is its own.
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(0, 0, nc, T, P, feed, retroot, Z, w.fs_k.data(), w.dn_v.data(), w.dt_v.data(), w.dp_v.data(),
                      w.aux.data());
  return retroot != 0 && (dew ? retroot < 0 : retroot > 0);
}

}  // namespace valdrin::saturation
