#include "feed_stability.hpp"

#include <algorithm>
#include <cmath>

#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "saturation_options.hpp"
#include "saturation_phase.hpp"
#include "saturation_refine.hpp"
#include "stability/stability.hpp"

namespace valdrin::saturation {

namespace {

// The threshold of the options (code -15): a trial below the plane by more
// than this proves the phases tested unstable.
double tm_unstable() { return flash::flash_options.stab_tm_unstable; }

// feed_root_settled: the farthest a point is moved, in the logarithm of the
// quantity solved for, to give the feed's own root the lead in the model's
// choice of root.
constexpr double MOST_MOVED = 1e-6;
// Two evaluations of the feed at one state that agree in Z to this (relative)
// are on one root.
constexpr double SAME_ROOT_Z = 1e-7;
// The amount of the incipient phase beside the feed's 1 in the test of a
// point's two phases: the feed is the reference of the plane.
constexpr double POINT_INCIPIENT_AMOUNT = 1e-6;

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
                         const TrialCounts& counts, double* trial, const PointEvaluations* evaluated) {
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
  if (evaluated && evaluated->lnphi[0] && evaluated->lnphi[1]) {
    ctx.given_phase_lnphi = evaluated->lnphi;
    ctx.given_phase_zs = evaluated->Z;
  }
  stability::stability_test_entry(ctx, 0, nc, tested, 2, amounts, phases, zphase, trial, zy, tm, status, info);
  flash::flash_print_unit = unit;
  if (status == stability::STABILITY_FAILED || std::isnan(tm)) return std::nan("");
  // The test's own verdict on its trial: one of the point's phases (its
  // composition and its root) is no other phase below the plane.
  if (status == stability::STABILITY_KNOWN_PHASE) return INFINITY;
  // The lowest distance the test met, whatever its verdict: a trial between
  // the threshold of the options and zero is reported too.
  if (ctx.lowest_tm < tm) tm = ctx.lowest_tm;
  return tm;
}

bool near_trivial_point_refused(int nc, double T, double P, const double* z, int feed_reqph, const double* lnK) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  // The stability test of the feed alone, as TANGENTCHECK makes it (the
  // feed on its root of lower Gibbs energy, with every trial).
  const FeedTest test = test_feed(nc, T, P, z, w.pc_flash.data() + nc);
  if (test.status == stability::STABILITY_UNSTABLE && test.tm < tm_unstable()) return true;
  // The test of the point's two phases, each on the root of its role: its
  // trials include each phase on its other root and the blends of the two,
  // the direction in which a feed at its limit of stability splits.
  if (!lnK) return false;
  const bool dew = feed_reqph == -1;
  double* feed = w.fs_k.data();
  double* incipient = w.fs_w.data();
  if (!point_phases(nc, z, lnK, dew, feed, incipient)) return false;
  const int32_t roots[2] = {dew ? -1 : 1, dew ? 1 : -1};
  const double tm = other_phase_below(nc, T, P, feed, incipient, roots, TrialCounts{},
                                      w.pc_flash.data() + 2 * static_cast<size_t>(nc));
  return tm < tm_unstable();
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
  if (!point_phases(nc, z, X, dew, feed, incipient)) return true;
  // The stability test of the point's two phases, whose plane they share:
  // its general trials are those of every other test. A trial below it by
  // more than the threshold of the options, other than the point's phases,
  // proves the feed unstable; a test that fails leaves it undecided.
  const int32_t roots[2] = {dew ? -1 : 1, dew ? 1 : -1};
  const double tm =
      other_phase_below(nc, T, P, feed, incipient, roots, TrialCounts{}, w.pc_flash.data() + 2 * static_cast<size_t>(nc));
  return std::isnan(tm) || tm < tm_unstable();
}

bool feed_unstable_by_test(int nc, double T, double P, const double* z, double* trial, double& tm) {
  reserve_saturation_work(nc);
  const FeedTest test = test_feed(nc, T, P, z, trial);
  tm = test.tm;
  return test.status == stability::STABILITY_UNSTABLE && test.tm < tm_unstable();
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
  for (int i = 0; i < nc; ++i) feed[i] = z[i] / sz;
  const int32_t own = dew ? -1 : 1;
  // The root the model takes for the feed by its Gibbs energy is the feed's
  // own where it is the one of the feed's own kind (by Z: the label of a
  // root chosen by Gibbs energy alone can mislabel a dense root near a
  // critical point), or where the feed has no root of its own kind apart.
  const auto own_root_chosen = [&](double t, double p) {
    int32_t chosen = 0, kind = 0;
    double Z_chosen = 0.0, Z_own = 0.0;
    frame::eos_fugacity(0, 0, nc, t, p, feed, chosen, Z_chosen, nullptr, nullptr, nullptr, nullptr, w.aux.data());
    if (chosen == 0 || !(Z_chosen > 0.0)) return false;
    frame::eos_fugacity(0, own, nc, t, p, feed, kind, Z_own, nullptr, nullptr, nullptr, nullptr, w.aux.data());
    return kind != 1 || std::fabs(Z_chosen - Z_own) <= SAME_ROOT_Z * Z_own;
  };
  if (own_root_chosen(T, P)) return true;
  // The model takes the feed's other root: where the two roots of the
  // feed's composition tie (a nearly pure feed at the saturation of its
  // main component), the point is moved by the least that gives its own
  // root the lead in that choice, at most MOST_MOVED, and only while the
  // ln K of the feed's composition on its two roots stay within the
  // tolerance of the point's equations of its ln K: the point's phases are
  // then those of the feed's composition, and the move keeps them a point.
  // ln phi(liquid) - ln phi(vapour) of the feed's composition and its slope
  // in the logarithm of the quantity solved for; the nonvolatile flag of
  // the point is kept: this evaluation is not one of its solution.
  double* difference = w.fs_lnphi.data();
  double* slope = w.fs_d.data();
  const bool nonvolatile = nonvolatile_present;
  int st = 0;
  saturation_lnk(nc, T, P, feed, feed, difference, st, pressure ? nullptr : slope, pressure ? slope : nullptr);
  nonvolatile_present = nonvolatile;
  if (st != 0) return false;
  double gap = 0.0, rate = 0.0, unit = 1.0;
  for (int i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    gap += feed[i] * difference[i];  // G of the liquid less G of the vapour
    rate += feed[i] * slope[i];
    unit += feed[i] * w.lnphi_l[i];
  }
  unit = 1.0 + std::fabs(unit - 1.0);
  const double sign = dew ? 1.0 : -1.0;  // the lead of the own root is sign * gap
  const double lead = sign * gap;
  // The lead asked for, from the size of the present deficit (or the
  // rounding of the Gibbs energies), doubled until the model's choice
  // follows or the move reaches its bounds.
  for (double asked = std::max(std::fabs(lead), 1e-15 * unit);; asked *= 2.0) {
    if (!(asked > lead)) continue;  // the lead it has already does not make the model take its own root
    const double move = (asked - lead) / (sign * rate);
    if (!std::isfinite(move) || !(move != 0.0) || std::fabs(move) > MOST_MOVED) return false;
    for (int i = 0; i < nc; ++i)
      if (z[i] > 0.0 && !(std::fabs(X[i] - difference[i]) + std::fabs(move * slope[i]) <= LNK_TOLERANCE))
        return false;
    const double t = pressure ? T : T * std::exp(move), p = pressure ? P * std::exp(move) : P;
    if (own_root_chosen(t, p)) {
      X[pressure ? nc + 1 : nc] += move;
      return true;
    }
  }
}

}  // namespace valdrin::saturation
