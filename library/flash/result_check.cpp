// The closing stage of every flash: whichever driver found the result, and
// whatever option chose it, a result stands as a success only where its
// phases are distinct and no trial lies below their tangent plane by more
// than the threshold of the options (stab_tm_unstable). Where a trial does,
// the result is split on from its phases with that trial added, and the
// split is judged again.
//
// Why the drivers' own verdicts do not suffice: the multiphase flash's test
// takes the verdict of a converged trial from successive substitution,
// whose threshold is fixed at -1e-6, and the fixed-structure flash judges its
// trials against -1e-6 as well; a nearly pure feed inside its two-phase band
// has its incipient phase between the two thresholds (PR methane with 6.8e-7
// n-butane at 183.56 K and 37.11 bar: tm -6.5e-7, 51 % vapour). The
// fixed-structure flash's search also misses phases that the open-structure
// test finds (an n-butane-rich liquid of 1e-3 of a water / methane / n-butane
// feed at 339.4 K, tm -2.1e-3), and can end on two phases that are one.
#include <algorithm>
#include <cmath>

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
// Two phases within these of each other (mole fractions, compressibility
// factors) are one phase; a mole fraction also agrees within the ln f
// tolerance of the splits, relative (merge_coinciding_phases).
constexpr double SAME_COMPOSITION = 1e-7;
constexpr double SAME_ZFACTOR = 1e-5;
// A split whose smallest phase holds less than this share of the feed is
// converged again before it is returned (polish_split): its amount is not
// fixed by a split converged to the ln f tolerance.
constexpr double SMALL_PHASE_SHARE = 1e-3;

double feed_sum(int nc, const double* z) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += z[i];
  return s;
}

// Phases of one composition and one Z are one phase: each such pair is
// merged into the phase of the larger amount, which takes both amounts.
// Compositions are one where every mole fraction agrees within
// SAME_COMPOSITION or, relative to the larger, within the ln f tolerance the
// splits converge to (relative): a split converged that far resolves a
// composition no better (two copies of one CPA vapour of a water / methane /
// n-butane feed at 380.9 K came 1.2e-7 apart, 2.6e-7 relative). Returns
// true when a phase was merged.
bool merge_coinciding_phases(int nc, double relative, FlashResult& r) {
  const size_t n = at(nc);
  bool merged = false;
  for (int p = 0; p + 1 < r.nfas; ++p)
    for (int q = p + 1; q < r.nfas;) {
      bool one = std::fabs(r.zfactor[p] - r.zfactor[q]) < SAME_ZFACTOR;
      for (size_t i = 0; i < n && one; ++i) {
        const double a = r.x[i + at(p) * n], b = r.x[i + at(q) * n], d = std::fabs(a - b);
        one = d < SAME_COMPOSITION || d <= relative * std::max(a, b);
      }
      if (!one) {
        ++q;
        continue;
      }
      if (r.beta[q] > r.beta[p]) swap_phases(nc, p, q, r);
      r.beta[p] += r.beta[q];
      const int last = r.nfas - 1;
      if (q != last) swap_phases(nc, q, last, r);
      --r.nfas;
      merged = true;
    }
  return merged;
}

// Components the feed holds (any positive amount).
int present_components(int nc, const double* z) {
  int m = 0;
  for (int i = 0; i < nc; ++i) m += z[i] > 0.0 ? 1 : 0;
  return m;
}

// The smallest phase's share of the feed.
double smallest_share(int nc, const double* z, const FlashResult& r) {
  double smallest = INFINITY;
  for (int k = 0; k < r.nfas; ++k) smallest = std::min(smallest, r.beta[k]);
  return smallest / feed_sum(nc, z);
}

// The smallest phase of a result removed; the others balance the feed again
// when they are converged (polish_split). With one phase left, that phase
// is the feed, on the root of lower Gibbs energy.
void drop_smallest_phase(FlashContext& ctx, int nc, const double* z, FlashResult& r) {
  int smallest = 0;
  for (int k = 1; k < r.nfas; ++k)
    if (r.beta[k] < r.beta[smallest]) smallest = k;
  if (smallest != r.nfas - 1) swap_phases(nc, smallest, r.nfas - 1, r);
  --r.nfas;
  if (r.nfas > 1) return;
  const double total = feed_sum(nc, z);
  for (int i = 0; i < nc; ++i) r.x[i] = z[i] / total;
  r.beta[0] = total;
  int32_t root = 0;
  stability::evaluate_fugacity(ctx.stability, 0, 0, 0, nc, ctx.P(), r.x, root, r.zfactor[0],
                               ctx.stability.work.phase_lnphi.data(), nullptr);
  if (root == 0) r.iretc = FLASH_EVALUATION_FAILED;
  r.phasetype[0] = root == 2 ? PHASE_TYPE_LIQUID : PHASE_TYPE_VAPOUR;
}

// The stability test of the result's phases, the test TANGENTCHECK runs in
// the pressure form at the flash's T and P with the flash's options. Returns
// its status; the most unstable trial (mole fractions, full order) in trial.
int test_result_phases(FlashContext& ctx, int nc, const FlashResult& r, double* trial, double* trial_z = nullptr,
                       double* trial_tm = nullptr, double* phase_z = nullptr) {
  double P = ctx.P(), zphase[MAX_PHASES] = {}, zy = 0.0, tm = 0.0;
  int status = 0, info = 0;
  stability::stability_test_entry(ctx.stability, 0, nc, P, r.nfas, r.beta, r.x, zphase, trial, zy, tm, status,
                                  info);
  if (trial_z) *trial_z = zy;
  if (trial_tm) *trial_tm = tm;
  if (phase_z) *phase_z = zphase[0];
  return status;
}

// The trial of the last test (reduced order, mole fractions) in full order.
void recorded_trial(const FlashContext& ctx, int nc, double* trial) {
  const stability::StabilityWork& w = ctx.stability.work;
  const int r = ctx.stability.reduced_nc;
  for (int i = 0; i < nc; ++i) trial[i] = 0.0;
  for (int q = 0; q < r; ++q) trial[r == nc ? at(q) : at(w.reduced_to_full[at(q)] - 1)] = w.trial_lowest[at(q)];
}

enum class Verdict { stable, unstable, untested };

// Whether the result's phases are stable, with the trial below their plane
// (full order) where they are not. A success is judged by the driver's own
// last test where that test was made on these phases with the threshold of
// the options (the open-structure test at P, or in the volume form at a
// pressure within that threshold of P where it found no distance below
// zero; the multiphase flash's test by the lowest distance it met), and
// otherwise (the fixed-structure flash, phases merged here) by the test of
// TANGENTCHECK run here. A driver that ended unconverged because its split
// removed, for its amount, the phase its last test found leaves that test's
// trial. Other failures are not judged.
Verdict judge(FlashContext& ctx, int nc, FlashResult& r, bool merged, double* trial) {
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
  const bool retest = merged || (r.nfas == 1 && ctx.feed_unstable);
  const int final_test = retest ? FINAL_TEST_NONE : ctx.final_test;
  if (final_test == FINAL_TEST_MULTIPHASE && ctx.stability.lowest_tm < threshold) {
    recorded_trial(ctx, nc, trial);
    return Verdict::unstable;
  }
  // The volume form tests at the pressure the phases' volumes give, within
  // the threshold (relative) of P: a distance it finds below zero may lie
  // below the threshold at P (PR n-butane with 2.7e-10 methane at 254.2 K
  // and 0.477 bar, 1.0e-8 below the plane at P).
  const bool volume_margin = final_test == FINAL_TEST_OPEN_VOLUME && ctx.stability.lowest_tm < 0.0;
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
  const int np = r.nfas;
  double amount[MAX_PHASES] = {};
  double* start_x = ctx.work.settle_x.data();
  if (np < 1 || np >= MAX_PHASES || !keep_phases(nc, r, amount, start_x)) {
    r.iretc = FLASH_UNCONVERGED;  // no room for the trial's phase, or no phases
    return;
  }
  const size_t n = at(nc);
  const double total = feed_sum(nc, z);
  if (trial) {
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

// The largest difference of ln f between the phases of a result, each
// evaluated on the root of its type (+inf when one cannot be evaluated).
double result_lnf_spread(FlashContext& ctx, int nc, const FlashResult& r) {
  stability::StabilityWork& w = ctx.stability.work;
  double* lnphi = w.phase_lnphi.data();
  for (int k = 0; k < r.nfas; ++k) {
    int32_t root = 0;
    double Z = 0.0;
    stability::evaluate_fugacity(ctx.stability, 0, r.phasetype[k] == PHASE_TYPE_VAPOUR ? -1 : 1, 0, nc, ctx.P(),
                                 r.x + at(k) * at(nc), root, Z, lnphi + at(k) * at(nc), w.full_dlnphidn.data());
    if (root == 0) return INFINITY;
  }
  return equilibrium_measures(nc, r.nfas, r.x, lnphi, ion_kinds(ctx)).spread;
}

// The phase amount beta of the second of two phases (per mole of feed) for
// fixed K_i = x_i / y_i (the second phase over the first) over the m
// components listed: the root in (0, 1) of the Rachford-Rice function
// g(beta) = sum_i z_i (K_i - 1) / (1 + beta (K_i - 1)), which falls
// monotonically there; by Newton's method kept inside a bracket that
// bisection narrows. beta holds the start and returns the root; false where
// the root is not inside (0, 1) (one phase takes the whole feed).
bool rachford_rice_amount(int m, const int32_t* index, const double* z, double total, const double* K, double& beta) {
  auto g = [&](double b, double* slope) {
    double s = 0.0, d = 0.0;
    for (int a = 0; a < m; ++a) {
      const double km = K[index[a]] - 1.0, q = 1.0 / (1.0 + b * km), t = z[index[a]] / total * km * q;
      s += t;
      d -= t * km * q;
    }
    if (slope) *slope = d;
    return s;
  };
  if (!(g(0.0, nullptr) > 0.0) || !(g(1.0, nullptr) < 0.0)) return false;
  double lo = 0.0, hi = 1.0, b = beta > 0.0 && beta < 1.0 ? beta : 0.5;
  for (int it = 0; it < 200; ++it) {
    double slope = 0.0;
    const double v = g(b, &slope);
    if (v == 0.0) break;
    if (v > 0.0)
      lo = b;
    else
      hi = b;
    double next = b - v / slope;
    if (!(next > lo && next < hi)) next = lo > 0.0 ? std::sqrt(lo * hi) : 1e-3 * hi;  // bisection in ln beta
    const bool done = std::fabs(next - b) <= 1e-14 * b || hi - lo <= 1e-15 * hi;
    b = next;
    if (done) break;
  }
  beta = b;
  return b > 0.0 && b < 1.0;
}

// Successive substitution of a split of two phases (the result's, phase 0
// on root roots[0], phase 1 on roots[1]) over the components the feed
// holds: the distribution coefficients from the phases' ln phi, the amount
// from the Rachford-Rice equation, the compositions from both, until ln f
// agree within rounding (SUBSTITUTION_FINE), or within SUBSTITUTION_LNF for
// SUBSTITUTION_SETTLE passes. With the amount solved exactly in each pass,
// substitution lowers the Gibbs energy of the split pass by pass: from the
// feed and a trial on the far side of a band of compositions in which the
// trial's phase is unstable on its own, it crosses that band (slowly where
// the phase's ln f nearly level out), where Newton's method on ln f stalls
// in the band or turns back to the feed. The compositions come from the
// distribution coefficients, not from a mass balance, so a trace held
// almost wholly by the small phase keeps its fraction in the large one. False where a phase
// cannot be evaluated on its root, one phase takes the whole feed, or ln f
// stay apart; on true the result holds the two phases, amounts in mol, Z
// and types by root, and spread the largest difference of ln f left.
constexpr int SUBSTITUTION_PASSES = 2000;
constexpr int SUBSTITUTION_SETTLE = 10;
constexpr double SUBSTITUTION_LNF = 1e-10;
constexpr double SUBSTITUTION_FINE = 1e-12;

bool substitute_two_phases(FlashContext& ctx, int nc, const double* z, FlashResult& r, const int32_t* roots,
                           double& spread) {
  const size_t n = at(nc);
  double* lnphi = ctx.work.ss_lnk.data();  // ln phi of phase 0, of phase 1, then K
  double* K = lnphi + 2 * n;
  int32_t* present = ctx.work.so_var_component.data();
  int m = 0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0) present[m++] = i;
  const double total = feed_sum(nc, z);
  double beta = r.beta[1] / total, zf[2] = {};
  int settling = 0;
  for (int pass = 0;; ++pass) {
    for (int k = 0; k < 2; ++k) {
      int32_t root = 0;
      stability::evaluate_fugacity(ctx.stability, 0, roots[k], 0, nc, ctx.P(), r.x + at(k) * n, root, zf[k],
                                   lnphi + at(k) * n, nullptr, stability::DIRECT);
      if (root != 1) return false;
    }
    spread = 0.0;
    for (int a = 0; a < m; ++a) {
      const size_t i = at(present[a]);
      spread = std::max(spread, std::fabs(std::log(r.x[i + n] / r.x[i]) + lnphi[i + n] - lnphi[i]));
      K[i] = std::exp(lnphi[i] - lnphi[i + n]);
    }
    if (!std::isfinite(spread)) return false;
    if (spread <= SUBSTITUTION_LNF) ++settling;
    if (spread <= SUBSTITUTION_FINE || settling > SUBSTITUTION_SETTLE ||
        (pass == SUBSTITUTION_PASSES && spread <= SUBSTITUTION_LNF)) {
      r.beta[1] = beta * total;
      r.beta[0] = total - r.beta[1];
      for (int k = 0; k < 2; ++k) {
        r.zfactor[k] = zf[k];
        r.phasetype[k] = roots[k] > 0 ? PHASE_TYPE_LIQUID : PHASE_TYPE_VAPOUR;
      }
      return true;
    }
    if (pass == SUBSTITUTION_PASSES || !rachford_rice_amount(m, present, z, total, K, beta)) return false;
    double sx = 0.0, sy = 0.0;
    for (int a = 0; a < m; ++a) {
      const size_t i = at(present[a]);
      const double y = z[i] / total / (1.0 + beta * (K[i] - 1.0));
      r.x[i] = y;
      r.x[i + n] = K[i] * y;
      sy += y;
      sx += K[i] * y;
    }
    for (int a = 0; a < m; ++a) {
      const size_t i = at(present[a]);
      r.x[i] /= sy;
      r.x[i + n] /= sx;
      if (!(r.x[i] > 0.0) || !(r.x[i + n] > 0.0)) return false;
    }
  }
}

// The last resort of a route that found no stable split: the feed and the
// trial of its stability test (the test TANGENTCHECK runs), the trial at a
// vanishing amount, converged to equal ln f by successive substitution
// (substitute_two_phases) and then by polish_split, and kept where that
// converges and the test finds the two phases stable. Near the
// main component's critical point a nearly pure feed's incipient phase
// differs little from the feed, and the splits of the drivers lose it; and
// the trial of a feed rich enough in a heavy trace can lie on the far side
// of a band of compositions in which its phase is unstable on its own,
// where Newton's method from the trial does not reach the equilibrium
// phase (PR methane with 3.3e-10 n-decane at 169.34 K and 22.76 bar: the
// trial holds 31 % n-decane, the liquid of equilibrium, 3.2e-8 of the feed,
// 0.63 %; liquids between 2 % and 6.5 % are unstable).
void split_feed_with_trial(FlashContext& ctx, int nc, const double* z, FlashResult& r) {
  if (nc > OPEN_STRUCTURE_MAX_NC || present_components(nc, z) < 2) return;
  const double total = feed_sum(nc, z);
  double* trial = ctx.work.settle_trial.data();
  r.nfas = 1;
  r.beta[0] = total;
  for (int i = 0; i < nc; ++i) r.x[i] = z[i] / total;
  r.iretc = FLASH_OK;
  // A trial the test takes for the feed itself (its composition, Z within
  // 10 %) is the feed's other root where it lies below the plane.
  double zy = 0.0, tm = 0.0, z_feed = 0.0;
  const int status = test_result_phases(ctx, nc, r, trial, &zy, &tm, &z_feed);
  if (!(status == stability::STABILITY_UNSTABLE ||
        (status == stability::STABILITY_KNOWN_PHASE && tm < ctx.options.stab_tm_unstable))) {
    r.iretc = FLASH_UNCONVERGED;
    return;
  }
  // The trial on its own root, the feed on the other.
  int32_t roots[MAX_PHASES] = {};
  roots[1] = zy < z_feed ? 1 : -1;
  roots[0] = -roots[1];
  const size_t n = at(nc);
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) s += trial[i] > 0.0 && z[i] > 0.0 ? trial[i] : 0.0;
  for (size_t i = 0; i < n; ++i) r.x[i + n] = trial[i] > 0.0 && z[i] > 0.0 ? trial[i] / s : 0.0;
  r.beta[1] = ADDED_PHASE_AMOUNT * total;
  r.beta[0] = total - r.beta[1];
  r.nfas = 2;
  // A feed with an ion is converged by polish_split alone: substitution
  // would distribute each ion on its own, where only its salts are in
  // equilibrium between the phases.
  const int32_t* kinds = ion_kinds(ctx);
  bool ions = false;
  for (int i = 0; i < nc && kinds; ++i) ions = ions || (z[i] > 0.0 && kinds[i] >= 2);
  bool converged = false;
  double spread = INFINITY;
  if (s > 0.0 && ions) {
    bool fully = false;
    converged = polish_split(ctx, nc, z, r, &fully, roots) && fully;
  } else if (s > 0.0 && substitute_two_phases(ctx, nc, z, r, roots, spread)) {
    // Newton's method takes ln f the rest of the way where the substitution
    // settled above rounding; where it does not get there, the
    // substitution's split stands (Newton's method balances the large phase
    // by the mass balance, which leaves a trace that the small phase holds
    // almost wholly to rounding there).
    if (spread > SUBSTITUTION_FINE) {
      double* kept = ctx.work.ss_lnk.data() + 3 * n;  // beside what the substitution used
      const double kept_beta[2] = {r.beta[0], r.beta[1]}, kept_z[2] = {r.zfactor[0], r.zfactor[1]};
      const int32_t kept_type[2] = {r.phasetype[0], r.phasetype[1]};
      for (size_t e = 0; e < 2 * n; ++e) kept[e] = r.x[e];
      bool fully = false;
      if (!polish_split(ctx, nc, z, r, &fully, roots) || !fully) {
        for (size_t e = 0; e < 2 * n; ++e) r.x[e] = kept[e];
        for (int k = 0; k < 2; ++k) {
          r.beta[k] = kept_beta[k];
          r.zfactor[k] = kept_z[k];
          r.phasetype[k] = kept_type[k];
        }
      }
    }
    converged = true;
  }
  if (!converged) {
    r.iretc = FLASH_UNCONVERGED;
    return;
  }
  const int verdict = test_result_phases(ctx, nc, r, trial);
  if (verdict == stability::STABILITY_UNSTABLE || verdict == stability::STABILITY_FAILED) r.iretc = FLASH_UNCONVERGED;
}

}  // namespace

void settle_result(FlashContext& ctx, int nc, const double* z, FlashResult& result) {
  double* trial = ctx.work.settle_trial.data();
  // A driver that lost a phase for its amount hands the feed to the
  // fixed-structure flash, which holds small phases; where that fails too,
  // it splits on from the driver's phases with the lost phase's trial.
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
  }
  // The open-structure options hold their splits to equal ln f, a split the
  // fixed-structure flash made for them (their fallback, or a phase too
  // small for their splits) included, whose own closing check is on amounts.
  const int alg = ctx.options.iopt_alg;
  const bool equal_lnf = alg >= -1 && alg <= 4;
  const int present = present_components(nc, z);
  for (int round = 0;; ++round) {
    bool changed = result.iretc == FLASH_OK && merge_coinciding_phases(nc, lnf_tolerance(ctx.options), result);
    // No more phases than components present: the smallest phases go.
    bool dropped = false;
    while (result.iretc == FLASH_OK && result.nfas > present && result.nfas > 1) {
      drop_smallest_phase(ctx, nc, z, result);
      changed = dropped = true;
    }
    // A small phase's amount, and a fixed-structure split (converged on
    // amounts), are converged to equal ln f; the result is then tested anew.
    if (result.iretc == FLASH_OK && result.nfas > 1 &&
        (changed || ctx.final_test == FINAL_TEST_NONE || smallest_share(nc, z, result) < SMALL_PHASE_SHARE)) {
      const bool polished = polish_split(ctx, nc, z, result);
      // The phases left after a drop balance the feed only when converged.
      if (dropped && !polished) result.iretc = FLASH_UNCONVERGED;
      changed = changed || polished;
    }
    const Verdict v = judge(ctx, nc, result, changed, trial);
    if (v == Verdict::unstable && result.iretc == FLASH_OK && result.nfas == 1) ctx.feed_unstable = true;
    const bool loose = v == Verdict::stable && equal_lnf && result.nfas > 1 && ctx.final_test == FINAL_TEST_NONE &&
                       !(result_lnf_spread(ctx, nc, result) <= lnf_tolerance(ctx.options));
    if (v != Verdict::unstable && !loose) break;
    if (round == MAX_REPAIRS) {
      result.iretc = loose ? FLASH_CHECK_FAILED : FLASH_UNCONVERGED;
      break;
    }
    // A loose split is converged again from its phases, an unstable one
    // split on with its trial.
    split_on(ctx, nc, z, result, loose ? nullptr : trial);
  }
  // The feed alone is no result where a test of this flash found it unstable.
  if (result.iretc == FLASH_OK && result.nfas == 1 && ctx.feed_unstable) result.iretc = FLASH_UNCONVERGED;
  if (result.iretc == FLASH_UNCONVERGED && full_split_budget(ctx.options)) split_feed_with_trial(ctx, nc, z, result);
}

}  // namespace valdrin::flash
