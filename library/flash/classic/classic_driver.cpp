// The classic fixed-structure flash: cycles of stability test, addition of
// the most unstable trial phase, successive substitution, Gibbs-energy
// minimisation and results until the phase set is stable.
//
// A result is reported as success only when the last phase set passed the
// stability test and every phase of it could be evaluated; a set still
// unstable with five phases is reported as not converged.
#include <algorithm>
#include <cmath>
#include <string>

#include "classic_flash.hpp"
#include "classic_print.hpp"
#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::flash::classic {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr double SP_001 = 0.009999999776482582;
constexpr double SP_02 = 0.20000000298023224;

// Closing check of a stable phase set: the largest amount (as a mole
// fraction) by which a component would have to move between a phase and the
// first phase to equalise its fugacities must stay within the split
// tolerance. False also when a phase cannot be evaluated.
bool phases_in_equilibrium(FlashContext& ctx, int nc) {
  ClassicFlashState& s = ctx.work.classic;
  const int np = s.n_phases;
  if (np < 2) return true;
  double lnphi[CMAX * PMAX];
  for (int k = 0; k < np; ++k) {
    double Z = 0.0;
    if (classic_phase_lnphi(s, nc, 1, 0, ctx.T(), ctx.P(), Z, s.composition + ix(0, k), lnphi + ix(0, k),
                            nullptr) == 0)
      return false;
  }
  const double limit = std::max(1000.0 * s.split_tolerance, 1e-7);
  for (int i = 0; i < nc; ++i) {
    const double x0 = s.composition[ix(i, 0)];
    if (!(x0 > 1e-300)) continue;
    const double base = std::log(x0) + lnphi[ix(i, 0)];
    for (int k = 1; k < np; ++k) {
      const double xk = s.composition[ix(i, k)];
      if (!(xk > 1e-300)) continue;
      const double d = std::log(xk) + lnphi[ix(i, k)] - base;
      if (!std::isfinite(d)) return false;
      if (std::min(xk * std::fabs(std::expm1(-d)), x0 * std::fabs(std::expm1(d))) > limit) return false;
    }
  }
  return true;
}
// A labelled record with one group per phase, at most four groups to a
// record; further groups continue on records of their own without the label.
template <class Group>
void print_per_phase(const ClassicFlashState& s, const std::string& label, int np, Group group) {
  std::string record = label;
  for (int k = 0; k < np; ++k) {
    if (k > 0 && k % 4 == 0) {
      classic_print(s, record);
      record.clear();
    }
    record += group(k);
  }
  classic_print(s, record);
}

void print_result_header(const ClassicFlashState& s, int np) {
  classic_print(s, "");
  classic_print(s, "  FLASH RESULT " + frame::format_int(np, 3) + " PHASES * * * * ");
  classic_print(s, "");
  print_per_phase(s, "  TOTAL AMOUNT  ", np, [&](int k) {
    return join({" ", frame::format_int(k + 1, 2), frame::format_fixed(s.phase_amount[k], 12, 8)});
  });
  print_per_phase(s, "  COMPRESS      ", np, [&](int k) {
    return join({" ", frame::format_int(k + 1, 2), frame::format_fixed(s.phase_z[k], 12, 8)});
  });
  classic_print(s, "");
  print_per_phase(s, "  COMPOSITION   ", np,
                  [&](int k) { return join({"    ", frame::format_int(k + 1, 2), "         "}); });
}

}  // namespace

void classic_flash_results(FlashContext& ctx, double* work, int nc, int32_t* phasetype, double* composition,
                           double* zfactor, double* beta, int& vapour_index, double& vapour_amount) {
  ClassicFlashState& s = ctx.work.classic;
  const int np = s.n_phases;
  if (classic_printing(s)) print_result_header(s, np);
  vapour_index = 0;
  vapour_amount = 0.0;
  double r[PMAX], lnphi[CMAX];
  for (int k = 0; k < np; ++k) {
    r[k] = 1.0 / s.phase_amount[k];
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) {
      work[i] = s.distribution[ix(i, k)] * r[k] * s.feed[i];
      sum += work[i];
    }
    double Z = 0.0;
    const int32_t root = classic_phase_lnphi(s, nc, 1, 0, ctx.T(), ctx.P(), Z, work, lnphi, nullptr);
    s.phase_root[k] = root;
    if (root == 0) return;
    s.phase_z[k] = Z;
    phasetype[k] = root > 0 ? PHASE_TYPE_LIQUID : PHASE_TYPE_VAPOUR;
    for (int i = 0; i < nc; ++i) {
      s.lnphi_work[i] = lnphi[i];
      const double mu = work[i] > 0.0 ? std::log(work[i]) - std::log(sum) + lnphi[i] : 1000.0;
      s.feed_potential[i] = k == 0 ? mu : std::min(s.feed_potential[i], mu);
    }
  }
  for (int k = 0; k < np; ++k)
    if (phasetype[k] < 0) {
      vapour_index = k + 1;
      vapour_amount = s.phase_amount[k];
    }
  for (int k = 0; k < np; ++k)
    for (int i = 0; i < nc; ++i) composition[ix(i, k)] = s.distribution[ix(i, k)] * r[k] * s.feed[i];
  if (classic_printing(s))
    for (int i = 0; i < nc; ++i)
      print_per_phase(s, "  X(" + frame::format_int(i + 1, 2) + ")         ", np,
                      [&](int k) { return join({" ", format_g(composition[ix(i, k)], 14, 7)}); });
  for (int k = 0; k < np; ++k) {
    zfactor[k] = s.phase_z[k];
    beta[k] = s.phase_amount[k];
  }
  if (classic_printing(s)) {
    classic_print_stdout(s, " VAPOUR PHASE = " + frame::format_int(vapour_index, 3) + "   AMOUNT: " +
                         frame::format_fixed(vapour_amount, 10, 7));
    classic_print_stdout(s, "");
  }
}

namespace {

// Start-up from the normalised feed in the state (steps 4 to 7) and the
// cycles of stability test, phase addition, substitution, minimisation and
// results. Writes beta (fractions of the feed), phasetype and zfactor of the
// phases it evaluates and the vapour phase of the last results; returns the
// status before the closing checks. feed_evaluated is false when the feed
// itself could not be evaluated; nothing is written then.
// matrix: the minimiser's square work matrix, at least (4 nc)^2 doubles.
// route (optional): 1 after a cycle that needed the plain substitution, 0
// after one whose Gibbs minimisation was accepted, 2 when a sixth phase was
// refused; a cycle converged by the first substitution leaves it.
int run_cycles(FlashContext& ctx, int nc, double* beta, int32_t* phasetype, double* zfactor, int& vi, double& va,
               double* matrix, int* route, bool& feed_evaluated, const ClassicStart* start = nullptr) {
  ClassicFlashState& s = ctx.work.classic;
  const double T = ctx.T(), P = ctx.P();
  int status = CLASSIC_OK;
  int cycle = 0;
  bool screen_pure = true, results_done = false, stable = false;
  s.classic_tolerance = 1e-4;
  s.nc = nc;
  s.evaluation_failed = false;
  double Z = 0.0, lnphi[CMAX];
  int32_t root = classic_phase_lnphi(s, nc, 1, 0, T, P, Z, s.feed, lnphi, nullptr);
  feed_evaluated = root != 0;
  if (!feed_evaluated) return FLASH_EVALUATION_FAILED;
  if (classic_printing(s)) {
    classic_print(s, "");
    classic_print(s, " PT-FLASH, T = " + frame::format_fixed(T, 8, 2) + "KEL, P = " + frame::format_fixed(P, 8, 2) +
                  " ATM, Z =" + frame::format_fixed(Z, 10, 5));
  }
  for (int i = 0; i < nc; ++i) s.lnphi_work[i] = lnphi[i];
  beta[0] = 1.0;
  zfactor[0] = Z;
  phasetype[0] = root > 0 ? PHASE_TYPE_LIQUID : PHASE_TYPE_VAPOUR;
  s.phase_amount[0] = 1.0;
  s.phase_z[0] = Z;
  s.feed_gibbs = 0.0;
  for (int i = 0; i < nc; ++i) {
    s.feed[i] += 1e-20;
    s.distribution[ix(i, 0)] = 1.0;
    s.composition[ix(i, 0)] = s.feed[i];
    s.feed_potential[i] = std::log(s.feed[i]) + lnphi[i];
    s.feed_gibbs += s.feed[i] * s.feed_potential[i];
  }
  if (classic_printing(s)) {
    classic_print(s, "");
    classic_print(s, "  COMPOSITION    ");
    for (int i = 0; i < nc; ++i)
      classic_print(s, frame::format_int(i + 1, 3) + "  " + frame::format_fixed(s.feed[i], 12, 8));
  }
  s.n_phases = 1;
  if (start) {
    // The given phases in place of the feed: their shares of each component
    // from their amounts and compositions.
    s.n_phases = start->np;
    for (int k = 0; k < start->np; ++k) {
      s.phase_amount[k] = start->amount[k];
      for (int i = 0; i < nc; ++i) {
        const double xik = start->x[at(i) + at(k) * at(nc)];
        s.composition[ix(i, k)] = xik;
        s.distribution[ix(i, k)] = xik * start->amount[k] / s.feed[i];
      }
    }
  }
  // The given trial is added in the first cycle in place of the test's.
  bool given_trial = start != nullptr;
  double step = 0.25;
  auto print_unstable = [&s] {
    classic_print(s, "");
    classic_print(s, " SYSTEM IS STILL UNSTABLE, PHASE SPLIT PERFORMED ");
    classic_print(s, "");
  };
  for (;;) {
    // Stability.
    double tm = 1.0;
    int e = 0;
    if (given_trial) {
      for (int i = 0; i < nc; ++i) s.trial[i] = start->trial[i];
      tm = -1.0;
      given_trial = false;
    } else {
      classic_trial_phases(ctx, screen_pure, nc, s.trial_mask, s.composition, s.trial, tm, e);
    }
    if (e < 0) {
      status = e;
      break;
    }
    bool add = tm <= -0.01;
    if (!add) {
      for (int i = 0; i < nc; ++i) s.trial[i] = 2.0 * std::sqrt(s.trial[i]);
      step = 0.25;
      s.n_active = nc;
      for (int i = 0; i < nc; ++i) {
        s.active_list[i] = i + 1;
        s.active_flags[i] = -1;
      }
      classic_print(s, " ");
      newton_minimiser(ctx, nc, 10, step, 1e-10, tm, s.trial, s.minimiser_gradient, matrix, s.minimiser_work,
                       classic_tm_objective, e);
      if (e < 0) {
        status = e;
        break;
      }
      if (classic_printing(s)) {
        classic_print(s, "");
        classic_print(s, "  VARIABLES ACTIVE " + frame::format_int(s.n_active, 4));
        classic_print(s, "");
      }
      for (int i = 0; i < nc; ++i) s.trial[i] = 0.25 * s.trial[i] * s.trial[i];
      if (tm < -1e-6) {
        for (int k = 0; k < s.n_phases; ++k) {
          double diff = 0.0;
          for (int i = 0; i < nc; ++i) diff += std::fabs(s.trial[i] - s.composition[ix(i, k)]);
          if (diff < 1e-6) {
            tm = 0.0;
            break;
          }
        }
      }
      if (std::fabs(tm) < SP_001) s.classic_tolerance = 0.001 * std::sqrt(std::fabs(tm));
      if (tm <= -1e-6) {
        add = true;
      } else {
        classic_stability_search(ctx, nc, s.composition, tm, s.trial, e);
        if (e < 0) {
          status = e;
          break;
        }
        if (tm >= -1e-6) {
          classic_print(s, "");
          classic_print(s, "  SOLUTION IS NOW STABLE * * * ");
          if (!results_done)
            classic_flash_results(ctx, s.composition_work, nc, phasetype, s.composition, zfactor, beta, vi, va);
          stable = true;
          break;
        }
        add = true;
      }
    }
    print_unstable();
    // Add the trial as a new phase in slot 1.
    if (s.n_phases + 1 > PMAX) {
      s.n_phases = PMAX;
      if (route) *route = 2;
      // Still unstable with five phases: not an equilibrium.
      status = CLASSIC_NOT_CONVERGED;
      break;
    }
    ++s.n_phases;
    for (int k = s.n_phases - 1; k >= 1; --k) {
      s.phase_amount[k] = s.phase_amount[k - 1];
      for (int i = 0; i < nc; ++i) s.composition[ix(i, k)] = s.composition[ix(i, k - 1)];
    }
    // The trial as mole fractions.
    double tsum = 0.0;
    for (int i = 0; i < nc; ++i) tsum += s.trial[i];
    for (int i = 0; i < nc; ++i) s.composition[ix(i, 0)] = tsum > 0.0 ? s.trial[i] / tsum : s.trial[i];
    s.phase_amount[0] = 1e-16;
    step = s.n_phases == 2 ? 0.5 : SP_02;
    // Converge.
    double err = 0.0;
    int np = s.n_phases;
    dsub_gdem(ctx, nc, s.composition, err, 1e-14, np, DSUB_GDEM, e);
    if (e < 0) {
      status = e;
      break;
    }
    if (!(err < 1e-14)) {
      double bmin = 1.0;
      for (int k = 0; k < s.n_phases; ++k) bmin = std::min(bmin, s.phase_amount[k]);
      bool plain = true;
      if (bmin > 1e-10) {
        s.n_active = nc * (s.n_phases - 1);
        for (int i = 0; i < std::min(nc, s.n_active); ++i) s.active_flags[i] = -1;
        for (int p = 0; p < s.n_active; ++p) s.active_list[p] = p + 1;
        double G = 0.0;
        const int nvar = nc * (s.n_phases - 1);
        newton_minimiser(ctx, nvar, 20, step, 1e-14, G, s.gibbs_variables, s.minimiser_gradient, matrix,
                         s.minimiser_work, classic_gibbs_objective, e);
        if (e < 0) {
          status = e;
          break;
        }
        if (step <= 100.0) plain = false;
        // The best split the minimisation found.
        for (int k = 0; k < s.n_phases; ++k) {
          double b = 0.0;
          for (int i = 0; i < nc; ++i) {
            s.distribution[ix(i, k)] = s.best_distribution[ix(i, k)];
            b += s.feed[i] * s.distribution[ix(i, k)];
          }
          s.phase_amount[k] = b;
          for (int i = 0; i < nc; ++i)
            s.composition[ix(i, k)] = b > 0.0 ? s.distribution[ix(i, k)] * s.feed[i] / b : 0.0;
        }
      }
      if (route) *route = plain ? 1 : 0;
      if (plain) {
        np = s.n_phases;
        dsub_gdem(ctx, nc, s.composition, err, 1e-14, np, DSUB_PLAIN, e);
        if (e < 0) {
          status = e;
          break;
        }
      }
    }
    // Results.
    results_done = true;
    s.classic_tolerance = 1e-4;
    classic_flash_results(ctx, s.composition_work, nc, phasetype, s.composition, zfactor, beta, vi, va);
    if (s.evaluation_failed) {
      status = CLASSIC_EVALUATION_FAILED;
      break;
    }
    if (cycle > 5) {
      status = CLASSIC_NOT_CONVERGED;
      break;
    }
    if (s.n_phases == 1) screen_pure = true;
    ++cycle;
  }
  if (s.evaluation_failed && status == CLASSIC_OK) status = CLASSIC_EVALUATION_FAILED;
  if (status == CLASSIC_OK && !stable) status = CLASSIC_NOT_CONVERGED;
  if (status == CLASSIC_OK && !phases_in_equilibrium(ctx, nc)) status = FLASH_CHECK_FAILED;
  return status;
}

// The closing checks of the returned phases, in phase order: a negative
// amount, a phase type below -2, a negative mole fraction (which ends the
// checks). A failure on entry lets only the first phase be checked.
int closing_checks(const ClassicFlashState& s, int nc, int np, const double* beta, const int32_t* phasetype,
                   int status) {
  const int entry = status;
  for (int k = 0; k < np; ++k) {
    if (beta[k] < 0.0) status = CLASSIC_NEGATIVE_AMOUNT;
    if (phasetype[k] < -2) status = CLASSIC_BAD_PHASE_TYPE;
    bool neg = false;
    for (int i = 0; i < nc; ++i)
      if (s.composition[ix(i, k)] < 0.0) neg = true;
    if (neg) {
      status = CLASSIC_NEGATIVE_FRACTION;
      break;
    }
    if (entry < 0 || status < 0) break;
  }
  return status;
}

// Checks of the variant entry points: nc within the state, T and P finite
// and positive, every feed amount finite and not negative. The sum of the
// feed is checked by each entry point.
bool usable_input(int nc, double T, double P, const double* z) {
  if (nc < 1 || nc > CMAX) return false;
  if (!(std::isfinite(T) && T > 0.0 && std::isfinite(P) && P > 0.0)) return false;
  for (int i = 0; i < nc; ++i)
    if (!(std::isfinite(z[i]) && z[i] >= 0.0)) return false;
  return true;
}

// A failed variant call: no phases, NaN in every amount, compressibility
// factor and mole fraction slot (x with 30 rows, rows 1..nc when nc is
// within the state), phase types 0.
void fail_outputs(int nc, int32_t& np, double* beta, int32_t* phasetype, double* zfactor, double* x) {
  const double nan = std::nan("");
  np = 0;
  for (int k = 0; k < PMAX; ++k) {
    beta[k] = nan;
    zfactor[k] = nan;
    phasetype[k] = 0;
  }
  if (nc < 1 || nc > CMAX) return;
  for (int k = 0; k < PMAX; ++k)
    for (int i = 0; i < nc; ++i) x[ix(i, k)] = nan;
}

}  // namespace

void classic_take_settings(ClassicFlashState& s, int32_t ispecialcomps, double tolerance, const int32_t* kinds,
                           int count) {
  s.ispecialcomps = ispecialcomps;
  s.split_tolerance = tolerance;
  s.kinds_count = kinds ? std::clamp(count, 0, CMAX) : 0;
  for (int i = 0; i < s.kinds_count; ++i) s.component_kinds[i] = kinds[i];
}

ClassicFlashState& classic_take_settings(FlashContext& ctx) {
  ClassicFlashState& s = ctx.work.classic;
  classic_take_settings(s, ctx.options.ispecialcomps, ctx.options.tolerance, ctx.stability.component_kinds,
                        ctx.stability.capacity);
  return s;
}

void fixed_structure_flash_rows30(int nc, double T, double P, const double* z, int32_t& np, double* beta,
                                  int32_t* phasetype, double* zfactor, double* x, int print_level, int32_t& status) {
  // A flash of its own: the options and component kinds as they stand.
  FlashContext ctx(flash_options, T, P);
  ClassicFlashState& s = classic_take_settings(ctx);
  double* raw_feed = s.raw_feed;
  double S = 0.0;
  if (usable_input(nc, T, P, z))
    for (int i = 0; i < nc; ++i) S += z[i];
  // An empty feed (amounts adding up to less than 1e-10) is not flashed.
  if (!(S >= 1e-10) || !std::isfinite(S)) {
    fail_outputs(nc, np, beta, phasetype, zfactor, x);
    status = CLASSIC_BAD_INPUT;
    return;
  }
  for (int i = 0; i < CMAX; ++i) raw_feed[i] = 0.0;
  for (int i = 0; i < nc; ++i) {
    raw_feed[i] = z[i];
    s.trial_mask[i] = -1;
  }
  double S1 = 0.0;
  for (int i = 0; i < nc; ++i) S1 += raw_feed[i] / S;
  for (int i = 0; i < nc; ++i) s.feed[i] = raw_feed[i] / S / S1;
  s.print_level = print_level;
  int vi = 0;
  double va = 0.0;
  bool evaluated = false;
  int st = run_cycles(ctx, nc, beta, phasetype, zfactor, vi, va, s.minimiser_matrix, nullptr, evaluated);
  const int n = s.n_phases;
  if (evaluated) {
    for (int k = 0; k < n; ++k) beta[k] *= S1;
    st = closing_checks(s, nc, n, beta, phasetype, st);
  }
  if (st < 0) {
    fail_outputs(nc, np, beta, phasetype, zfactor, x);
    status = st;
    return;
  }
  np = n;
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < nc; ++i) x[ix(i, k)] = s.composition[ix(i, k)];
  status = st;
}

void fixed_structure_flash_masked(int nc, const int32_t* trial_mask, double T, double P, const double* z,
                                  int32_t& np, double* beta, int32_t& vapour_index, double& vapour_amount, double* x,
                                  double* zfactor, int32_t* phasetype, int print_level, int32_t& route,
                                  double* matrix, int32_t& status) {
  // A flash of its own: the options and component kinds as they stand.
  FlashContext ctx(flash_options, T, P);
  ClassicFlashState& s = classic_take_settings(ctx);
  status = CLASSIC_OK;
  route = 0;
  s.print_level = print_level;
  double S = 0.0;
  if (usable_input(nc, T, P, z))
    for (int i = 0; i < nc; ++i) S += z[i];
  // A feed without any amount cannot be normalised.
  if (!(S > 0.0) || !std::isfinite(S)) {
    fail_outputs(nc, np, beta, phasetype, zfactor, x);
    vapour_index = 0;
    vapour_amount = std::nan("");
    status = CLASSIC_BAD_INPUT;
    return;
  }
  for (int i = 0; i < nc; ++i) {
    s.trial_mask[i] = trial_mask[i];
    s.feed[i] = z[i] / S;
  }
  int vi = 0;
  double va = 0.0;
  bool evaluated = false;
  int route_flag = 0;
  int st = run_cycles(ctx, nc, beta, phasetype, zfactor, vi, va, matrix, &route_flag, evaluated);
  route = route_flag;
  const int n = s.n_phases;
  if (evaluated) st = closing_checks(s, nc, n, beta, phasetype, st);
  if (st < 0) {
    fail_outputs(nc, np, beta, phasetype, zfactor, x);
    vapour_index = 0;
    vapour_amount = std::nan("");
    status = st;
    return;
  }
  np = n;
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < nc; ++i) x[ix(i, k)] = s.composition[ix(i, k)];
  for (int k = 0; k < n; ++k) beta[k] *= S;
  vapour_index = vi;
  vapour_amount = va;
  status = st;
}

}  // namespace valdrin::flash::classic

namespace valdrin::flash {

using namespace classic;

void fixed_structure_flash(FlashContext& ctx, int nc, const double* z, FlashResult& result) {
  fixed_structure_flash_from(ctx, nc, z, nullptr, result);
}

void fixed_structure_flash_from(FlashContext& ctx, int nc, const double* z, const classic::ClassicStart* start,
                                FlashResult& result) {
  ClassicFlashState& s = ctx.work.classic;
  ctx.final_test = FINAL_TEST_NONE;
  double* raw_feed = s.raw_feed;
  int32_t& nfas = result.nfas;
  int32_t& iretc = result.iretc;
  double* beta = result.beta;
  double* x = result.x;
  // Nothing can be flashed: a failure status, never the caller's old one.
  if (nc < 1 || nc > CMAX) {
    iretc = CLASSIC_BAD_INPUT;
    return;
  }
  classic_take_settings(ctx);
  for (int i = 0; i < CMAX; ++i) raw_feed[i] = 0.0;
  double S = 0.0;
  // A component the feed lacks forms no pure-component trial: its phase
  // would hold what the feed has not (99.997 % n-decane beside a feed of
  // methane and n-butane).
  for (int i = 0; i < nc; ++i) {
    raw_feed[i] = z[i];
    S += z[i];
    s.trial_mask[i] = z[i] > 0.0 ? -1 : 0;
  }
  if (!(S >= 1e-10) || !std::isfinite(S)) {
    iretc = CLASSIC_BAD_INPUT;
    return;
  }
  double S1 = 0.0;
  for (int i = 0; i < nc; ++i) S1 += raw_feed[i] / S;
  for (int i = 0; i < nc; ++i) s.feed[i] = raw_feed[i] / S / S1;
  s.print_level = 0;
  int vi = 0;
  double va = 0.0;
  bool evaluated = false;
  int status = run_cycles(ctx, nc, beta, result.phasetype, result.zfactor, vi, va, s.minimiser_matrix, nullptr,
                          evaluated, start);
  if (!evaluated) {
    iretc = status;
    return;
  }
  const int np = s.n_phases;
  nfas = np;
  for (int k = 0; k < np; ++k) beta[k] *= S1;
  status = closing_checks(s, nc, np, beta, result.phasetype, status);
  for (int k = 0; k < np; ++k)
    for (int i = 0; i < nc; ++i) x[at(i) + at(k) * at(nc)] = s.composition[ix(i, k)];
  for (int k = 0; k < np; ++k) beta[k] *= S;
  iretc = status;
}

}  // namespace valdrin::flash
