// The two open-structure flash drivers: cycles of stability test, phase
// addition and phase split until the phase set is stable.
//
// A result is reported as success only when the last phase set was found
// stable by a stability test that could be made and passes the closing
// check of final_phase_results; a set still unstable at five phases or after
// the last cycle is reported as unconverged. Both drivers tell the entry
// when a test found the feed alone unstable, and when they end unconverged
// because the split removed, for its amount, the phase the test had added
// (an equilibrium phase below the removal threshold of 1e-10 of the feed,
// which the split cannot hold and the test finds again).
#include <algorithm>
#include <cmath>
#include <string>

#include "flash.hpp"
#include "flash_context.hpp"
#include "flash_start.hpp"
#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "phase_split.hpp"
#include "stability/phase_evaluation.hpp"
#include "stability/stability.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr int MAX_CYCLES = 6;
constexpr double NEW_PHASE_AMOUNT = 1e-10;

// Start phases given by the caller (start modes other than -1 and 0) must
// be usable: 1..5 phases, finite non-negative amounts and compositions.
bool given_start_ok(int start, int nc, int32_t nfas, const double* beta, const double* x) {
  if (start == -1 || start == 0) return true;
  if (nfas < 1 || nfas > MAX_PHASES) return false;
  for (int k = 0; k < nfas; ++k) {
    if (!std::isfinite(beta[k]) || beta[k] < 0.0) return false;
    for (int i = 0; i < nc; ++i) {
      const double v = x[at(i) + at(k) * at(nc)];
      if (!std::isfinite(v) || v < 0.0) return false;
    }
  }
  return true;
}

// The shares of the given start phases, each row scaled to sum 1; false
// when a component present in the feed is in none of them.
bool normalise_start_shares(FlashContext& ctx) {
  const int nc = ctx.stability.reduced_nc, np = ctx.phase_count;
  double* theta = ctx.work.phase_distribution.data();
  for (int i = 0; i < nc; ++i) {
    double s = 0.0;
    for (int k = 0; k < np; ++k) s += theta[at(i) + at(k) * at(nc)];
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    for (int k = 0; k < np; ++k) theta[at(i) + at(k) * at(nc)] /= s;
  }
  return true;
}

// Start phases of one composition (the sum of their mole-fraction
// differences below nc 1e-6, the phase check's test of coinciding phases)
// are one phase: a stable set that held them twice would be handed out as a
// split that is none. The two phases of start 0 are both the feed.
void merge_coinciding_start_phases(FlashContext& ctx, const double* fz) {
  const int nc = ctx.stability.reduced_nc;
  const size_t n = at(nc);
  double* theta = ctx.work.phase_distribution.data();
  double* px = ctx.stability.work.phase_x.data();
  for (int k = 0; k + 1 < ctx.phase_count; ++k)
    for (int l = k + 1; l < ctx.phase_count;) {
      double d = 0.0;
      for (size_t i = 0; i < n; ++i) d += std::fabs(px[i + at(k) * n] - px[i + at(l) * n]);
      if (!(d < nc * 1e-6)) {
        ++l;
        continue;
      }
      const int last = --ctx.phase_count;
      for (size_t i = 0; i < n; ++i) {
        theta[i + at(k) * n] += theta[i + at(l) * n];
        theta[i + at(l) * n] = theta[i + at(last) * n];
        theta[i + at(last) * n] = 0.0;
      }
      compositions_from_k(nc, ctx.phase_count, fz, theta, ctx.phase_beta, px);
    }
}

// Loads the flash into its context. Returns 0, or the failure code with the
// result already failed.
int start_flash(FlashContext& ctx, int start, int nc, const double* z, FlashResult& r, double& feed_total,
                double& feed_z, double& G_feed) {
  if (!given_start_ok(start, nc, r.nfas, r.beta, r.x)) {
    fail_result(nc, r);
    return FLASH_BAD_INPUT;
  }
  const int init = flash_initialise(ctx, start, nc, z, r.nfas, r.beta, r.x, feed_total, feed_z, G_feed);
  int code = 0;
  if (init == EVAL_CAPACITY || ctx.stability.reduced_nc < 1)
    code = FLASH_BAD_INPUT;
  else if (init != EVAL_OK)
    code = FLASH_EVALUATION_FAILED;
  else if (!normalise_start_shares(ctx))
    code = FLASH_BAD_INPUT;
  if (code != 0) fail_result(nc, r);
  return code;
}

// The code a driver returns from the last split code and what it found.
int driver_code(int last_code, int nfas, int failure, bool unverified, bool results_ok) {
  if (failure != 0) return failure;
  int c = last_code;
  if (c == SPLIT_LIMIT && nfas > 1) c = FLASH_UNCONVERGED;
  if (c < 0) return c;
  if (unverified) return FLASH_UNCONVERGED;
  if (!results_ok) return FLASH_CHECK_FAILED;
  return FLASH_OK;
}

// Phase volumes (cm3 per mole of feed) from the compressibility factors.
void volumes_from_zfactors(FlashContext& ctx) {
  const double T = ctx.T(), P = ctx.P();
  for (int k = 0; k < ctx.phase_count; ++k)
    ctx.phase_volume[k] = ctx.phase_zfactor[k] * FLASH_R * T * ctx.phase_beta[k] / P;
}

// The root indicators of the phases that the last stability test found
// stable, when it evaluated them and its evaluation of them is the one the
// final results would make (the pressure form, no density warm start); null
// otherwise.
const int32_t* tested_roots(const FlashContext& ctx, bool pressure_form) {
  const stability::StabilityContext& sc = ctx.stability;
  return pressure_form && sc.given_phases_evaluated && frame::density_warm_start == 0 ? sc.given_phase_roots : nullptr;
}

}  // namespace

void open_structure_flash(FlashContext& ctx, int nc, const double* z, FlashResult& result) {
  const double T = ctx.T(), P = ctx.P();
  FlashContext& st = ctx;
  stability::StabilityContext& sc = ctx.stability;
  FlashWorkStorage& w = ctx.work;
  stability::StabilityWork& sw = sc.work;
  const FlashOptions& opt = ctx.options;
  const int alg = opt.iopt_alg;
  const int form = (alg == 2 || alg == 4) ? 0 : 1;
  const int start = opt.iapp_start;
  double feed_total = 0.0, feed_Z = 0.0, G_feed = 0.0;
  result.iretc = start_flash(ctx, start, nc, z, result, feed_total, feed_Z, G_feed);
  if (result.iretc != 0) return;
  const int ncr = sc.reduced_nc;
  const double RT = FLASH_R * T, lnP = std::log(P);
  double* theta = w.phase_distribution.data();
  double* px = sw.phase_x.data();
  double* pb = st.phase_beta;
  double* pz = st.phase_zfactor;
  const double* fz = sw.feed_z.data();
  pz[MAX_PHASES] = feed_Z;
  pz[0] = feed_Z;
  compositions_from_k(ncr, st.phase_count, fz, theta, pb, px);
  merge_coinciding_start_phases(ctx, fz);
  int failure = 0;
  if (start != -1) {
    // Start phases other than the feed get their own compressibility factors.
    int32_t deriv[MAX_PHASES] = {}, option[MAX_PHASES] = {}, reqph[MAX_PHASES] = {}, roots[MAX_PHASES] = {};
    if (stability::phase_properties(sc, deriv, option, reqph, roots, pz, ncr, st.phase_count, px,
                                    sw.phase_lnphi.data(), sw.phase_dlnphidn.data()) != EVAL_OK)
      failure = FLASH_EVALUATION_FAILED;
  }
  volumes_from_zfactors(ctx);

  int code = SPLIT_CONVERGED;
  double G_ref = G_feed;
  bool unverified = false;
  const int32_t* evaluated = nullptr;
  double split_tol = opt.tolerance;
  // The phase count before the last phase was added, and the phase check's
  // removals for amount by then.
  int count_before_add = -1;
  int32_t removals_before_add = 0;
  st.small_phase_lost = false;
  st.final_test = FINAL_TEST_NONE;
  // Cycles 1..6 test, add and split; one more test checks the last split.
  for (int cycle = 1; cycle <= MAX_CYCLES + 1 && failure == 0; ++cycle) {
    // The volume form returns in tested_pressure the pressure of the phase it
    // tested, from the phase volumes; the flash's P stays in the context.
    double tested_pressure = P, zy = 0.0, tm = 0.0;
    int status = 0, info = 0;
    // The pressure form writes each phase's Z; the volume form reads the volumes.
    stability::stability_test_open(sc, form, ncr, tested_pressure, st.phase_count, pb, px,
                                   form == 0 ? pz : st.phase_volume, sw.trial_w.data(), zy, tm, status, info,
                                   opt.stab_maxit_2nd, opt.stab_tolerance);
    // The volume form tests a phase at the pressure its volume gives. For a
    // liquid that pressure moves with the volume by 1/(kappa P) (4e6 times
    // for n-decane at 300 K and 2.5 mbar): the volume from the feed's own Z
    // at P put nearly pure n-decane (PR) 3.4e-4 above P, and a Z left from a
    // split's last iterate before its last phase went put nearly pure water
    // (CPA) 3.4e-5 above P, each past its bubble point, where the feed,
    // unstable at P, is stable. tm moves with ln P by a factor of order one,
    // so a verdict made further from P than the threshold on tm (relative)
    // is made again by the pressure form, at P.
    int test_form = form;
    if (form == 1 && status != stability::STABILITY_FAILED &&
        !(std::fabs(tested_pressure - P) <= std::fabs(opt.stab_tm_unstable) * P)) {
      test_form = 0;
      tested_pressure = P;
      stability::stability_test_open(sc, 0, ncr, tested_pressure, st.phase_count, pb, px, pz, sw.trial_w.data(), zy,
                                     tm, status, info, opt.stab_maxit_2nd, opt.stab_tolerance);
    }
    if (status == stability::STABILITY_FAILED || (tm > 1e9 && ncr > 1)) {
      failure = FLASH_STABILITY_FAILED;  // not tested (or no trial gave a result): proves nothing
      break;
    }
    if (test_form == 0)
      volumes_from_zfactors(ctx);
    else
      for (int k = 0; k < st.phase_count; ++k) pz[k] = st.phase_volume[k] * tested_pressure / (pb[k] * RT);
    if (status != stability::STABILITY_UNSTABLE) {
      evaluated = tested_roots(ctx, test_form == 0);
      st.final_test = test_form == 0 ? FINAL_TEST_OPEN_PRESSURE : FINAL_TEST_OPEN_VOLUME;
      break;
    }
    if (st.phase_count == 1) st.feed_unstable = true;
    if (st.phase_count == MAX_PHASES || cycle > MAX_CYCLES) {
      unverified = true;  // still unstable, and no phase can or may be added
      st.small_phase_lost = st.phase_count <= count_before_add && st.amount_removals > removals_before_add;
      break;
    }
    // An instability smaller than the split tolerance could not be resolved
    // by the split: the splits from here on converge well below it.
    split_tol = std::min(split_tol, 0.01 * std::fabs(tm));
    const int m = st.phase_count;
    count_before_add = m;
    removals_before_add = st.amount_removals;
    st.phase_count = m + 1;
    pb[m] = NEW_PHASE_AMOUNT;
    pz[m] = zy;
    for (int i = 0; i < ncr; ++i) px[at(i) + at(m) * at(ncr)] = sw.trial_w[at(i)];
    st.phase_volume[m] = zy * RT * NEW_PHASE_AMOUNT / P;
    st.mass_balance_mode = st.phase_count == 2 ? 0 : 1;
    phase_vectors(ncr, st.phase_count, fz, pb, px, theta);

    // The pressure-form test evaluated the phases that were there before (ln phi, Z).
    code = ss_split(ctx, 1, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_ss, 1e-10, split_tol,
                    tested_roots(ctx, test_form == 0) ? m : 0);
    if (code == SPLIT_EVALUATION_FAILED) {
      failure = FLASH_EVALUATION_FAILED;
      break;
    }
    // A substitution whose mass balance failed left the split it had
    // accepted last in the shares: the second-order split goes on from there.
    const bool balance_failed = code <= FLASH_MASS_BALANCE_FAILED && code >= FLASH_MASS_BALANCE_QFUNCTION;
    if (!balance_failed &&
        ((code == SPLIT_LIMIT && st.phase_count == 1) || (code != SPLIT_LIMIT && code != SPLIT_NOT_LOWERED))) {
      volumes_from_zfactors(ctx);
      continue;
    }
    const int np = st.phase_count;
    if ((alg == 1 || alg == 2) && np > cycle) {
      compositions_from_k(ncr, np, fz, theta, pb, px);
      double* conc = w.phase_concentration.data();
      for (int k = 0; k < np; ++k) {
        pz[k] = st.split_zfactor[k];
        st.phase_volume[k] = pz[k] * RT * pb[k] / P;
        for (int i = 0; i < ncr; ++i)
          conc[at(i) + at(k) * at(ncr)] = px[at(i) + at(k) * at(ncr)] * pb[k] / st.phase_volume[k];
      }
      double G = G_ref + lnP;
      code = second_order_split_volume(ctx, ncr, np, conc, st.phase_volume, G, opt.maxit_2nd, split_tol);
      // The split left mole numbers in phase_x.
      for (int k = 0; k < np; ++k) {
        double s = 0.0;
        for (int i = 0; i < ncr; ++i) s += px[at(i) + at(k) * at(ncr)];
        pb[k] = s;
        for (int i = 0; i < ncr; ++i) px[at(i) + at(k) * at(ncr)] /= s;
      }
      phase_vectors(ncr, np, fz, pb, px, theta);
      G_ref = G - lnP;
      if (code == SPLIT_CONVERGED) {
        for (int k = 0; k < np; ++k) pz[k] = st.phase_volume[k] * P / (pb[k] * RT);
        continue;
      }
    }
    code = second_order_split(ctx, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10, split_tol);
    if (code == SPLIT_EVALUATION_FAILED) {
      failure = FLASH_EVALUATION_FAILED;
      break;
    }
    compositions_from_k(ncr, st.phase_count, fz, theta, pb, px);
    volumes_from_zfactors(ctx);
  }
  const bool ok = final_phase_results(ctx, nc, z, result, feed_total, evaluated);
  result.iretc = driver_code(code, result.nfas, failure, unverified, ok);
}

void multiphase_flash(FlashContext& ctx, int nc, const double* z, FlashResult& result, int start_arg) {
  const double T = ctx.T(), P = ctx.P();
  FlashContext& st = ctx;
  stability::StabilityContext& sc = ctx.stability;
  FlashWorkStorage& w = ctx.work;
  FlashOptions& opt = ctx.options;
  const int unit = sc.print_unit;
  if (unit >= 1) {
    frame::write_line(unit, "");
    frame::write_line(unit, frame::fixed_width("PT Flash at ", 15) + frame::format_fixed(T, 10, 3) +
                                frame::fixed_width("K and ", 6) + frame::format_fixed(P, 10, 3) +
                                frame::fixed_width("bar", 3));
    for (int r = 0; r < 2; ++r) frame::write_line(unit, frame::list_directed(std::string(36, '*')));
  }
  int start = start_arg != 0 ? start_arg : opt.iapp_start;
  double feed_total = 0.0, feed_Z = 0.0, G_feed = 0.0;
  result.iretc = start_flash(ctx, start, nc, z, result, feed_total, feed_Z, G_feed);
  if (result.iretc != 0) return;
  const int ncr = sc.reduced_nc;
  const double lnP = std::log(P);
  double* theta = w.phase_distribution.data();
  double* pz = st.phase_zfactor;
  const double* fz = sc.work.feed_z.data();
  pz[MAX_PHASES] = feed_Z;
  // The stability level this driver raises for its later cycles goes back
  // to the context's value when it returns.
  const int32_t saved_level = opt.stab_level;
  int failure = 0;
  bool unverified = false;
  // The phase count before the last phase was added, and the phase check's
  // removals for amount by then.
  int count_before_add = -1;
  int32_t removals_before_add = 0;
  st.small_phase_lost = false;
  st.final_test = FINAL_TEST_NONE;
  // One stability step (which adds the phase it finds); false when it could
  // not be made.
  auto stability = [&](int dropped, int& outcome) {
    const int before = st.phase_count;
    stability::stability_step(sc, dropped, ncr, st.phase_count, fz, theta, st.phase_beta, pz, opt.maxit_ss, 0.25,
                              1e-10, opt.stab_tolerance, outcome);
    if (outcome == stability::STABILITY_FAILED) failure = FLASH_STABILITY_FAILED;
    if (outcome == stability::STABILITY_UNSTABLE) {
      if (before == 1) st.feed_unstable = true;
      // Whether the split since the last addition removed that phase for its amount.
      st.small_phase_lost = before <= count_before_add && st.amount_removals > removals_before_add;
      count_before_add = before;
      removals_before_add = st.amount_removals;
    }
    return failure == 0;
  };

  int c = 0;
  const int32_t* evaluated = nullptr;
  if (start < 0 && opt.stab_level > 0) {
    int outcome = 0;
    if (stability(0, outcome) && outcome != stability::STABILITY_UNSTABLE) {
      st.final_test = FINAL_TEST_MULTIPHASE;
      const bool ok = final_phase_results(ctx, nc, z, result, feed_total, tested_roots(ctx, true));
      result.iretc = driver_code(SPLIT_LIMIT, result.nfas, 0, false, ok);
      return;
    }
    start = 1;
  }
  int last_count = st.phase_count;
  int cycle = 1;
  double G_ref = G_feed;
  auto split_failed = [&](int code) {
    if (code == SPLIT_EVALUATION_FAILED) failure = FLASH_EVALUATION_FAILED;
    return failure != 0;
  };
  while (failure == 0) {
    c = ss_split(ctx, start, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_ss, 1e-10, opt.tolerance);
    if (split_failed(c)) break;
    bool second = false;
    if (c == SPLIT_NOT_LOWERED) {
      if (start <= 0) break;
      second = true;
    } else if (c <= FLASH_MASS_BALANCE_FAILED && c >= FLASH_MASS_BALANCE_QFUNCTION) {
      // The substitution's mass balance failed; its last accepted split
      // stands in the shares, and the second-order split goes on from there.
      second = st.phase_count > 1;
      if (!second) break;
    } else if (c != SPLIT_LIMIT) {
      if (c < 0) break;
    } else {
      second = st.phase_count > 1;
    }
    if (second) {
      if (opt.iopt_alg == -1) {
        double G = G_ref + lnP;
        c = second_order_split_alt(ctx, ncr, st.phase_count, fz, theta, pz, G, opt.maxit_2nd, opt.tolerance);
        G_ref = G - lnP;
        // A plain volume-form step that cannot be evaluated left the iterate
        // before it: the pressure-form split goes on from there.
        if (c == SPLIT_EVALUATION_FAILED)
          c = second_order_split(ctx, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10,
                                 opt.tolerance);
      } else {
        c = second_order_split(ctx, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10,
                               opt.tolerance);
        if (!split_failed(c) && c != SPLIT_CONVERGED && c != SPLIT_NOT_LOWERED) {
          c = ss_split(ctx, start, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_ss, 1e-10, opt.tolerance);
          if (!split_failed(c) && c == SPLIT_LIMIT && st.phase_count > 1)
            c = second_order_split(ctx, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10,
                                   opt.tolerance);
        }
      }
      if (split_failed(c) || c < 0) break;
    }
    // Stability stage.
    if (opt.stab_level == 0) break;
    if (cycle > MAX_CYCLES - 1 || st.phase_count == MAX_PHASES) {
      // No phase may be added: the set is only checked.
      int outcome = 0;
      const int before = st.phase_count;
      if (stability(last_count > st.phase_count ? 1 : 0, outcome)) {
        if (outcome == stability::STABILITY_UNSTABLE) {
          unverified = true;
          st.phase_count = before;  // drop the phase the step added
        } else {
          evaluated = tested_roots(ctx, true);
          st.final_test = FINAL_TEST_MULTIPHASE;
        }
      }
      break;
    }
    const int dropped = last_count > st.phase_count ? 1 : 0;
    if (cycle > 2 && st.phase_count < 3) opt.stab_level = 3;
    int outcome = 0;
    if (!stability(dropped, outcome)) break;
    if (outcome != stability::STABILITY_UNSTABLE) {
      evaluated = tested_roots(ctx, true);
      st.final_test = FINAL_TEST_MULTIPHASE;
      break;
    }
    last_count = st.phase_count;
    st.mass_balance_mode = st.phase_count == 2 ? 0 : 1;
    ++cycle;
    start = 1;
  }
  // The phase lost counts only where the set was still unstable at the end.
  st.small_phase_lost = st.small_phase_lost && unverified;
  const bool ok = final_phase_results(ctx, nc, z, result, feed_total, evaluated);
  opt.stab_level = saved_level;
  result.iretc = driver_code(c, result.nfas, failure, unverified, ok);
}

}  // namespace valdrin::flash
