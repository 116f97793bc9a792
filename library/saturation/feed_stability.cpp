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
// The amount of the incipient phase beside the feed's 1 in the test of a
// point's two phases: the feed is the reference of the plane.
constexpr double POINT_INCIPIENT_AMOUNT = 1e-6;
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

}  // namespace

double other_phase_below(int nc, double T, double P, const double* feed, const double* incipient, const int32_t* roots,
                         const TrialCounts& counts, double* trial) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  double* phases = w.pc_flash.data();
  std::copy(feed, feed + nc, phases);
  std::copy(incipient, incipient + nc, phases + nc);
  const double amounts[2] = {1.0, POINT_INCIPIENT_AMOUNT};
  double zphase[2] = {0.0, 0.0}, tested = P, zy = 0.0, tm = 0.0;
  int status = stability::STABILITY_FAILED, info = 0;
  const int32_t unit = flash::flash_print_unit;
  flash::flash_print_unit = -1;
  // The trust-region minimiser, as feed_state runs it: the line search can
  // go back and forth between two roots of a trial.
  stability::StabilityOptions options = flash::flash_options;
  options.stab_linesearch = 0;
  stability::StabilityContext ctx = flash::stability_context(options, T, P);
  ctx.given_phase_requests = roots;
  ctx.trial_counts = counts.rule;
  ctx.trial_counts_data = counts.data;
  ctx.general_trials = counts.general;
  stability::stability_test_entry(ctx, 0, nc, tested, 2, amounts, phases, zphase, trial, zy, tm, status, info);
  flash::flash_print_unit = unit;
  if (status == stability::STABILITY_FAILED || std::isnan(tm)) return std::nan("");
  // The lowest distance the test met, whatever its verdict: a trial between
  // the point's tolerance and the threshold of the options is reported too.
  if (ctx.lowest_tm < tm) tm = ctx.lowest_tm;
  // The trial is one of the point's phases where it lies within SAME_PHASE
  // of it in every mole fraction and on its root (a liquid of nearly the
  // composition of a vapour is another phase).
  for (int k = 0; k < 2; ++k) {
    double apart = 0.0;
    for (int i = 0; i < nc; ++i) apart = std::max(apart, std::fabs(trial[i] - phases[i + static_cast<size_t>(k) * nc]));
    if (!(apart > SAME_PHASE) && stability::same_root(zy, zphase[k])) return INFINITY;
  }
  return tm;
}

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
  double* lnphi = w.fs_lnphi.data();
  double* dn = w.pc_dn.data();
  if (!point_phases(nc, z, X, dew, feed, incipient)) return true;
  const double* liquid = dew ? incipient : feed;
  const double* vapour = dew ? feed : incipient;

  // A liquid feed whose Gibbs energy has lost its curvature among its
  // components of real amount splits by itself. The refinement keeps the
  // liquid's composition derivatives for the point it returned; another
  // point is evaluated here.
  if (!dew) {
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
    if (!(gershgorin_lower(nc, liquid, dn, 0.0) >= 0.0) && smallest_curvature(nc, liquid, dn) < CONCAVE) {
      bool trace = false;
      for (int i = 0; i < nc; ++i) trace = trace || (z[i] > 0.0 && !(liquid[i] > REAL_AMOUNT));
      if (!trace || smallest_curvature(nc, liquid, dn, REAL_AMOUNT) < CONCAVE) return true;
    }
  }
  // The stability test of the point's two phases, whose plane they share:
  // its general trials are those of every other test. A trial below it by
  // more than the point's own tolerance, other than the point's phases,
  // proves the feed unstable; one between that and the threshold of the
  // options hands it to the flash.
  const int32_t roots[2] = {dew ? -1 : 1, dew ? 1 : -1};
  const double tm =
      other_phase_below(nc, T, P, feed, incipient, roots, TrialCounts{}, w.pc_flash.data() + 2 * static_cast<size_t>(nc));
  if (std::isnan(tm)) return true;
  if (!(tm < TM_WEAK)) return false;
  if (tm < TM_SECOND_PHASE) return true;
  return flash_splits_or_fails(nc, T, P, z, liquid, vapour);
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
