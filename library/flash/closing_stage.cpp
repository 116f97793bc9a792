// The closing stage of every route: whichever driver found a result, and
// whatever option chose it, the result stands as a success only where its
// phases are distinct, every component present has equal ln f in all of
// them (within ten times the split tolerance, however small its fraction
// in a phase), and no trial lies below their tangent plane by more than the
// threshold of the options (stab_tm_unstable). Where a trial does, the
// result is split on from its phases with that trial added, and the split
// is judged again.
//
// Why the drivers' own verdicts do not suffice: the multiphase flash's test
// takes the verdict of a converged trial from successive substitution,
// whose threshold is fixed at -1e-6, and the fixed-structure flash judges its
// trials against -1e-6 as well; a nearly pure feed inside its two-phase band
// has its incipient phase between the two thresholds (PR methane with 6.8e-7
// n-butane at 183.56 K and 37.11 bar: tm -6.5e-7, 51 % vapour). The
// fixed-structure flash's search also misses phases that the open-structure
// test finds (an n-butane-rich liquid of 1e-3 of a water / methane / n-butane
// feed at 339.4 K, tm -2.1e-3), and can end on two phases that are one. And
// the drivers converge ln f only of the components above 1e-16 in every
// phase, with distribution coefficients bound at e^+-70 (split_polish.cpp).
#include <algorithm>
#include <cmath>
#include <limits>

#include "classic/classic_flash.hpp"
#include "flash.hpp"
#include "flash_context.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"
#include "stability/stability.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Rounds of repair before a result that stays unstable is a failure.
constexpr int MAX_REPAIRS = 3;
// The amount the open-structure splits give a phase they add.
constexpr double ADDED_PHASE_AMOUNT = 1e-10;
// A split whose smallest phase holds less than this share of the feed is
// converged again before it is returned (polish_split): its amount is not
// fixed by a split converged to the ln f tolerance.
constexpr double SMALL_PHASE_SHARE = 1e-3;
// A trial of the feed this far below its plane or further is taken for a
// phase (nearer, the distance is rounding: the trial is the feed).
constexpr double TRIAL_BELOW_PLANE = 1e-12;
// A split converged again here keeps the verdict of its route's last test
// of its phases where no ln f moved by more than this share of the
// threshold of the options: the distance of every trial from their plane
// moves by no more (the trial's amounts sum to 1), so that test, made
// again, answers the same question. A split converged by its driver to ln f
// within 1e-11 and converged again because its smallest phase holds less
// than SMALL_PHASE_SHARE of the feed moves by about that much; the test
// made again cost a third of a brine flash (eCPA water, NaCl and CaCl2 at
// 329.49 K and 0.0206 bar: two brines, one of 4e-4 of the feed, beside the
// vapour).
constexpr double PLANE_KEPT = 0.01;
// ln of the smallest normal double: a fraction of equilibrium below it is 0.
const double LN_SMALLEST_FRACTION = std::log(std::numeric_limits<double>::min());

double feed_sum(int nc, const double* z) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += z[i];
  return s;
}

// The smallest phase's share of the feed.
double smallest_share(int nc, const double* z, const FlashResult& r) {
  double smallest = INFINITY;
  for (int k = 0; k < r.nfas; ++k) smallest = std::min(smallest, r.beta[k]);
  return smallest / feed_sum(nc, z);
}

// The trial of the last test (reduced order, mole fractions) in full order.
void recorded_trial(const FlashContext& ctx, int nc, double* trial) {
  const stability::StabilityWork& w = ctx.stability.work;
  const int r = ctx.stability.reduced_nc;
  for (int i = 0; i < nc; ++i) trial[i] = 0.0;
  for (int q = 0; q < r; ++q) trial[r == nc ? at(q) : at(w.reduced_to_full[at(q)] - 1)] = w.trial_lowest[at(q)];
}

// ln f (nc x nfas) of the result's phases with their ln phi; -inf where a
// phase holds none of a component.
void keep_lnf(int nc, const FlashResult& r, const double* lnphi, double* lnf) {
  const size_t count = at(nc) * at(r.nfas);
  for (size_t e = 0; e < count; ++e) lnf[e] = r.x[e] > 0.0 ? std::log(r.x[e]) + lnphi[e] : -INFINITY;
}

// The largest change of ln f of a component in a phase from lnf (kept by
// keep_lnf before the phases were converged again) to the result's phases
// with their ln phi now, over the components each phase holds now; +inf
// where a phase holds one it did not.
double lnf_moved(int nc, const FlashResult& r, const double* lnf, const double* lnphi) {
  const size_t count = at(nc) * at(r.nfas);
  double moved = 0.0;
  for (size_t e = 0; e < count; ++e) {
    if (!(r.x[e] > 0.0)) continue;
    const double d = std::fabs(std::log(r.x[e]) + lnphi[e] - lnf[e]);
    if (!(d <= moved)) moved = d;  // NaN and +inf too
  }
  return moved;
}

enum class Verdict { stable, unstable, untested };

// Whether the result's phases are stable, with the trial below their plane
// (full order) where they are not. A success is judged by the driver's own
// last test where that test was made on these phases with the threshold of
// the options (the open-structure test at P, or in the volume form at a
// pressure within that threshold of P where it found no distance below
// zero; the multiphase flash's test by the lowest distance it met), and
// otherwise (the fixed-structure flash, phases merged or converged again
// here) by the test of TANGENTCHECK run here. A driver that ended
// unconverged because its split removed, for its amount, the phase its last
// test found leaves that test's trial. Other failures are not judged.
Verdict judge(FlashContext& ctx, int nc, FlashResult& r, bool changed, double* trial) {
  if (r.iretc != FLASH_OK) {
    if (r.iretc == FLASH_UNCONVERGED && ctx.small_phase_lost && ctx.stability.lowest_tm < 1e9) {
      recorded_trial(ctx, nc, trial);
      return Verdict::unstable;
    }
    return Verdict::untested;
  }
  const double threshold = ctx.options.stab_tm_unstable;
  // The feed alone, where an earlier test of this flash found it unstable,
  // is tested again here.
  const bool retest = changed || (r.nfas == 1 && ctx.feed_unstable);
  const int final_test = retest ? FINAL_TEST_NONE : ctx.final_test;
  if (final_test == FINAL_TEST_MULTIPHASE && ctx.stability.lowest_tm < threshold) {
    recorded_trial(ctx, nc, trial);
    return Verdict::unstable;
  }
  // The volume form tests at the pressure the phases' volumes give, within
  // the threshold (relative) of P: a distance it finds below zero may lie
  // below the threshold at P (PR n-butane with 2.7e-10 methane at 254.2 K
  // and 0.477 bar, 1.0e-8 below the plane at P). The feed alone is tested
  // at P in any case: its split with a trial below its plane by less than
  // the threshold is decided by distances of 1e-11 (below), which the
  // volume form, at a pressure its volume gives to within rounding, does
  // not resolve (PC-SAFT methane with 7.7e-12 n-decane at 169.38 K and
  // 22.86 bar: -7.7e-12 at P, +4.4e-10 in the volume form).
  const bool volume_margin =
      final_test == FINAL_TEST_OPEN_VOLUME && (ctx.stability.lowest_tm < 0.0 || r.nfas == 1);
  if (final_test != FINAL_TEST_NONE && !volume_margin) return Verdict::stable;
  const int status = test_result_phases(ctx, nc, r, trial);
  if (status == stability::STABILITY_FAILED) {
    r.iretc = FLASH_STABILITY_FAILED;
    return Verdict::untested;
  }
  return status == stability::STABILITY_UNSTABLE ? Verdict::unstable : Verdict::stable;
}

// The result's phases as fractions of the feed (amount) and their mole
// fractions (x, nc x nfas); false when their amounts have no positive
// finite sum (nothing to go on from).
bool keep_phases(int nc, const FlashResult& r, double* amount, double* x) {
  const size_t n = at(nc);
  double sum = 0.0;
  for (int k = 0; k < r.nfas; ++k) sum += r.beta[k];
  if (!(sum > 0.0) || !std::isfinite(sum)) return false;
  for (int k = 0; k < r.nfas; ++k) {
    amount[k] = r.beta[k] / sum;
    for (size_t i = 0; i < n; ++i) x[i + at(k) * n] = r.x[i + at(k) * n];
  }
  return true;
}

// The result split on from its phases (kept in the work storage) with the
// trial added (none: the phases converged again): by the multiphase flash,
// which converges its split tightly and tests it; where that loses the new
// phase for its amount, by the fixed-structure flash, which holds a phase
// however small it converges from its 1e-16 of the feed.
void split_on(FlashContext& ctx, int nc, const double* z, FlashResult& r, const double* trial) {
  int np = r.nfas;
  double amount[MAX_PHASES] = {};
  double* start_x = ctx.work.settle_x.data();
  if (np < 1 || np > MAX_PHASES || !keep_phases(nc, r, amount, start_x)) {
    r.iretc = FLASH_UNCONVERGED;  // no phases
    return;
  }
  const size_t n = at(nc);
  const double total = feed_sum(nc, z);
  if (trial && np == MAX_PHASES) {
    // No room for the trial's phase: it takes the place of the phase nearest
    // to it in composition, the one it competes with (a methane-rich liquid
    // below the plane of a vapour of nearly its composition and four
    // liquids replaces the vapour), with that phase's amount; the split
    // removes a phase that then has no amount, or adds the one replaced back
    // where the next test finds it below the plane.
    int nearest = 0;
    double closest = INFINITY;
    for (int k = 0; k < np; ++k) {
      double apart = 0.0;
      for (size_t i = 0; i < n; ++i) apart += std::fabs(r.x[i + at(k) * n] - trial[i]);
      if (apart < closest) {
        closest = apart;
        nearest = k;
      }
    }
    for (size_t i = 0; i < n; ++i) r.x[i + at(nearest) * n] = trial[i];
    --np;
    for (size_t i = 0; i < n; ++i) std::swap(r.x[i + at(nearest) * n], r.x[i + at(np) * n]);
    std::swap(r.beta[nearest], r.beta[np]);
    std::swap(amount[nearest], amount[np]);
    for (size_t i = 0; i < n; ++i) std::swap(start_x[i + at(nearest) * n], start_x[i + at(np) * n]);
    r.nfas = MAX_PHASES;
  } else if (trial) {
    for (size_t i = 0; i < n; ++i) r.x[i + at(np) * n] = trial[i];
    r.beta[np] = ADDED_PHASE_AMOUNT * total;
    r.nfas = np + 1;
  }
  multiphase_flash(ctx, nc, z, r, 1);
  if (!trial) return;
  // The phase is lost where the split removed it for its amount: the
  // driver ends unconverged on that account, or on no more phases than it
  // started from with its test still below the threshold (the multiphase
  // flash's test judges by -1e-6).
  const bool lost = (r.iretc == FLASH_UNCONVERGED && ctx.small_phase_lost) ||
                    (r.iretc == FLASH_OK && r.nfas <= np && ctx.final_test == FINAL_TEST_MULTIPHASE &&
                     ctx.stability.lowest_tm < ctx.options.stab_tm_unstable);
  if (lost && nc <= OPEN_STRUCTURE_MAX_NC) {
    const classic::ClassicStart start{np, amount, start_x, trial};
    fixed_structure_flash_from(ctx, nc, z, &start, r);
  }
}

}  // namespace

int test_result_phases(FlashContext& ctx, int nc, const FlashResult& r, double* trial, double* trial_z,
                       double* trial_tm, double* phase_z) {
  double P = ctx.P(), zphase[MAX_PHASES] = {}, zy = 0.0, tm = 0.0;
  int status = 0, info = 0;
  stability::stability_test_entry(ctx.stability, 0, nc, P, r.nfas, r.beta, r.x, zphase, trial, zy, tm, status, info);
  if (trial_z) *trial_z = zy;
  if (trial_tm) *trial_tm = tm;
  if (phase_z) *phase_z = zphase[0];
  return status;
}

double result_gibbs_energy(FlashContext& ctx, int nc, const FlashResult& r) {
  const size_t n = at(nc);
  const int32_t* kinds = ion_kinds(ctx);
  double* lnphi = ctx.work.polish.lnphi.data();
  double G = 0.0, total = 0.0;
  for (int k = 0; k < r.nfas; ++k) {
    const double* xk = r.x + at(k) * n;
    const bool ion = phase_holds_ion(kinds, nc, xk);
    int32_t root = 0;
    double Z = 0.0;
    stability::evaluate_fugacity(ctx.stability, 0, ion ? 1 : 0, 0, nc, ctx.P(), xk, root, Z, lnphi, nullptr);
    if (ion ? root != 1 : root == 0) return INFINITY;
    double g = 0.0;
    for (size_t i = 0; i < n; ++i)
      if (xk[i] > 0.0) g += xk[i] * (std::log(xk[i]) + lnphi[i]);
    G += r.beta[k] * g;
    total += r.beta[k];
  }
  return total > 0.0 ? G / total : INFINITY;
}

double present_lnf_spread(FlashContext& ctx, int nc, const double* z, const FlashResult& r, const double* lnphi) {
  const size_t n = at(nc);
  const int32_t* kinds = ion_kinds(ctx);
  double* own = ctx.work.polish.lnphi.data();
  if (!lnphi) {
    // Each phase on its root of lower Gibbs energy, or on the liquid root
    // where it holds an ion.
    for (int k = 0; k < r.nfas; ++k) {
      const double* xk = r.x + at(k) * n;
      const bool ion = phase_holds_ion(kinds, nc, xk);
      int32_t root = 0;
      double Z = 0.0;
      stability::evaluate_fugacity(ctx.stability, 0, ion ? 1 : 0, 0, nc, ctx.P(), xk, root, Z, own + at(k) * n,
                                   nullptr);
      if (ion ? root != 1 : root == 0) return INFINITY;
    }
    lnphi = own;
  }
  bool ion_phase[MAX_PHASES] = {};
  for (int k = 0; k < r.nfas; ++k) ion_phase[k] = phase_holds_ion(kinds, nc, r.x + at(k) * n);
  double spread = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (!component_present(z[i])) continue;
    const bool ion = kinds && kinds[i] >= 2;
    double lo = INFINITY, hi = -INFINITY, zero_lnphi = -INFINITY;
    for (int k = 0; k < r.nfas; ++k) {
      if (ion && !ion_phase[k]) continue;
      const size_t e = i + at(k) * n;
      if (r.x[e] == 0.0) {
        // A fraction of 0 stands for one below the normal range of a double.
        if (!std::isfinite(lnphi[e])) return INFINITY;
        zero_lnphi = std::max(zero_lnphi, lnphi[e]);
        continue;
      }
      const double lnf = std::log(r.x[e]) + lnphi[e];
      if (!std::isfinite(lnf)) return INFINITY;
      lo = std::min(lo, lnf);
      hi = std::max(hi, lnf);
    }
    // A fraction of 0 where the component's value of equilibrium (from the
    // ln f of the phases that hold it) lies within that range is no
    // equilibrium.
    if (zero_lnphi > -INFINITY && !(hi - zero_lnphi < LN_SMALLEST_FRACTION)) return INFINITY;
    if (hi > lo) spread = std::max(spread, hi - lo);
  }
  return spread;
}

void settle_result(FlashContext& ctx, int nc, const double* z, FlashResult& result) {
  double* trial = ctx.work.settle_trial.data();
  // The driver's last evaluation of the phases it returns, taken for the
  // check of ln f before anything else evaluates.
  const bool driver_evaluated = ctx.result_evaluated;
  ctx.result_evaluated = false;
  // A driver that lost a phase for its amount hands the feed to the
  // fixed-structure flash, which holds small phases; where that fails too,
  // it splits on from the driver's phases with the lost phase's trial.
  bool evaluated = driver_evaluated;
  if (result.iretc == FLASH_UNCONVERGED && nc <= OPEN_STRUCTURE_MAX_NC &&
      judge(ctx, nc, result, false, trial) == Verdict::unstable) {
    const int np = result.nfas;
    double amount[MAX_PHASES] = {};
    double* kept_x = ctx.work.settle_x.data();
    const bool kept = np >= 1 && np < MAX_PHASES && keep_phases(nc, result, amount, kept_x);
    fixed_structure_flash(ctx, nc, z, result);
    if (result.iretc != FLASH_OK && kept) {
      const classic::ClassicStart start{np, amount, kept_x, trial};
      fixed_structure_flash_from(ctx, nc, z, &start, result);
    }
    evaluated = false;
  }
  // A split the route left unconverged (its splits ran out, its phase set
  // was still unstable where no phase could be added, or its ln f stayed
  // apart) is converged to equal ln f of every component present and goes
  // on as a result where that succeeds, judged by a test of its own: a
  // driver's pressure-form split bounds distribution coefficients at e^+-70
  // (PR water, hydrocarbons and a mercury-like liquid at 200 K and 40 bar:
  // five phases whose components at 1e-30 in the mercury-like liquid stood
  // 1e3 apart in ln f, and the test found the set unstable against them).
  if ((result.iretc == FLASH_UNCONVERGED || result.iretc == FLASH_CHECK_FAILED) && result.nfas >= 2 &&
      full_split_budget(ctx.options)) {
    bool fully = false;
    if (polish_split(ctx, nc, z, result, &fully) && fully) {
      result.iretc = FLASH_OK;
      ctx.final_test = FINAL_TEST_NONE;
    }
    evaluated = false;
  }
  const double tolerance = lnf_tolerance(ctx.options);
  for (int round = 0;; ++round) {
    bool dropped = false;
    bool changed = normalise_phases(ctx, nc, z, result, dropped);
    // The ln f of every component present; a split whose smallest phase is
    // small, one the fixed-structure flash made (converged on amounts) and
    // one changed here are converged again to equal ln f.
    double spread = 0.0;
    if (result.iretc == FLASH_OK && result.nfas > 1) {
      const bool current = evaluated && !changed;
      const double* route_lnphi = ctx.stability.work.phase_lnphi.data();
      spread = current ? present_lnf_spread(ctx, nc, z, result, route_lnphi) : INFINITY;
      if (changed || !current || ctx.final_test == FINAL_TEST_NONE || !(spread <= tolerance) ||
          smallest_share(nc, z, result) < SMALL_PHASE_SHARE) {
        // The route's test stands for the phases it tested only.
        const bool tested = current && ctx.final_test != FINAL_TEST_NONE;
        if (tested) keep_lnf(nc, result, route_lnphi, ctx.work.settle_lnf.data());
        bool fully = false;
        bool polished = polish_split(ctx, nc, z, result, &fully, nullptr, &spread);
        bool substituted = false;
        if (!fully && result.nfas == 2 && substitute_and_polish(ctx, nc, z, result)) {
          polished = substituted = true;
          spread = present_lnf_spread(ctx, nc, z, result, nullptr);
        }
        // The phases left after a drop balance the feed only when converged.
        if (dropped && !polished) result.iretc = FLASH_UNCONVERGED;
        if (!polished) spread = present_lnf_spread(ctx, nc, z, result, nullptr);
        // Phases that substitution converged again moved on from the
        // tested ones by more than Newton's method leaves: tested again.
        const bool kept = tested && !substituted &&
                          lnf_moved(nc, result, ctx.work.settle_lnf.data(), ctx.work.polish.lnphi.data()) <=
                              PLANE_KEPT * std::fabs(ctx.options.stab_tm_unstable);
        changed = changed || (polished && !kept);
      }
    }
    evaluated = false;
    const Verdict v = judge(ctx, nc, result, changed, trial);
    if (v == Verdict::unstable && result.iretc == FLASH_OK && result.nfas == 1) ctx.feed_unstable = true;
    const bool loose = v == Verdict::stable && result.nfas > 1 && !(spread <= tolerance);
    if (v != Verdict::unstable && !loose) break;
    if (round == MAX_REPAIRS) {
      result.iretc = loose ? FLASH_CHECK_FAILED : FLASH_UNCONVERGED;
      break;
    }
    // A loose split is converged again from its phases, an unstable one
    // split on with its trial.
    split_on(ctx, nc, z, result, loose ? nullptr : trial);
    evaluated = ctx.result_evaluated;
    ctx.result_evaluated = false;
  }
  // The feed alone is no result where a test of this flash found it unstable.
  if (result.iretc == FLASH_OK && result.nfas == 1 && ctx.feed_unstable) result.iretc = FLASH_UNCONVERGED;
  // The feed alone where its test met a trial below its plane, by less than
  // the threshold: the split with that trial is returned where it converges
  // to a stable split (of lower Gibbs energy than the feed, which lies above
  // its plane), so that every route returns the split one of them finds.
  if (result.iretc == FLASH_OK && result.nfas == 1 && ctx.stability.lowest_tm < -TRIAL_BELOW_PLANE) {
    const double Z = result.zfactor[0];
    const int32_t type = result.phasetype[0];
    if (!split_feed_with_trial(ctx, nc, z, result, -TRIAL_BELOW_PLANE)) {
      const double total = feed_sum(nc, z);
      result.nfas = 1;
      result.beta[0] = total;
      for (int i = 0; i < nc; ++i) result.x[i] = z[i] / total;
      result.zfactor[0] = Z;
      result.phasetype[0] = type;
    }
    result.iretc = FLASH_OK;
  }
}

}  // namespace valdrin::flash
