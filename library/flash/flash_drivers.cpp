// The two open-structure flash drivers: cycles of stability test, phase
// addition and phase split until the phase set is stable.
//
// A result is reported as success only when the last phase set was found
// stable by a stability test that could be made and passes the closing
// check of final_phase_results; a set still unstable at five phases or after
// the last cycle is reported as unconverged.
#include <algorithm>
#include <cmath>
#include <string>

#include "flash.hpp"
#include "flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "phase_evaluation.hpp"
#include "phase_split.hpp"
#include "stability/stability.hpp"
#include "stability/stability_state.hpp"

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
bool normalise_start_shares() {
  const int nc = flash_state.reduced_nc, np = flash_state.phase_count;
  double* theta = flash_work.phase_distribution.data();
  for (int i = 0; i < nc; ++i) {
    double s = 0.0;
    for (int k = 0; k < np; ++k) s += theta[at(i) + at(k) * at(nc)];
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    for (int k = 0; k < np; ++k) theta[at(i) + at(k) * at(nc)] /= s;
  }
  return true;
}

// Loads the flash into the state. Returns 0, or the failure code with the
// result already failed.
int start_flash(int start, double T, double P, int nc, const double* z, int32_t& nfas, int32_t* phasetype,
                double* beta, double* x, double* zfactor, double& feed_total, double& feed_z, double& G_feed) {
  if (!given_start_ok(start, nc, nfas, beta, x)) {
    fail_result(nc, nfas, phasetype, beta, x, zfactor);
    return FLASH_BAD_INPUT;
  }
  const int init = flash_initialise(start, T, P, nc, z, nfas, beta, x, feed_total, feed_z, G_feed);
  int code = 0;
  if (init == EVAL_CAPACITY || flash_state.reduced_nc < 1)
    code = FLASH_BAD_INPUT;
  else if (init != EVAL_OK)
    code = FLASH_EVALUATION_FAILED;
  else if (!normalise_start_shares())
    code = FLASH_BAD_INPUT;
  if (code != 0) fail_result(nc, nfas, phasetype, beta, x, zfactor);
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
void volumes_from_zfactors(double T, double P) {
  FlashState& st = flash_state;
  for (int k = 0; k < st.phase_count; ++k)
    st.phase_volume[k] = st.phase_zfactor[k] * FLASH_R * T * st.phase_beta[k] / P;
}

// The root indicators of the phases that the last stability test found
// stable, when its evaluation of them is the one the final results would
// make (the pressure form, no density warm start); null otherwise.
const int32_t* tested_roots(bool pressure_form) {
  return pressure_form && frame::density_warm_start == 0 ? stability::given_phase_roots : nullptr;
}

// The evaluations of the splits run at the flash's temperature and pressure.
void restore_conditions(double T, double P) {
  flash_state.flash_T = T;
  flash_state.flash_P = P;
}

}  // namespace

void open_structure_flash(int nc, double T, double P, const double* z, int32_t& nfas, int32_t* phasetype,
                          double* beta, double* x, double* zfactor, int32_t& iretc) {
  FlashState& st = flash_state;
  FlashWorkStorage& w = flash_work;
  const FlashOptions& opt = flash_options;
  const int alg = opt.iopt_alg;
  const int form = (alg == 2 || alg == 4) ? 0 : 1;
  const int start = opt.iapp_start;
  double feed_total = 0.0, feed_Z = 0.0, G_feed = 0.0;
  iretc = start_flash(start, T, P, nc, z, nfas, phasetype, beta, x, zfactor, feed_total, feed_Z, G_feed);
  if (iretc != 0) return;
  const int ncr = st.reduced_nc;
  const double RT = FLASH_R * T, lnP = std::log(P);
  double* theta = w.phase_distribution.data();
  double* px = w.phase_x.data();
  double* pb = st.phase_beta;
  double* pz = st.phase_zfactor;
  const double* fz = w.feed_z.data();
  pz[MAX_PHASES] = feed_Z;
  pz[0] = feed_Z;
  compositions_from_k(ncr, st.phase_count, fz, theta, pb, px);
  int failure = 0;
  if (start != -1) {
    // Start phases other than the feed get their own compressibility factors.
    int32_t deriv[MAX_PHASES] = {}, option[MAX_PHASES] = {}, reqph[MAX_PHASES] = {}, roots[MAX_PHASES] = {};
    if (phase_properties(deriv, option, reqph, roots, T, P, pz, ncr, st.phase_count, px, w.phase_lnphi.data(),
                         w.phase_dlnphidn.data()) != EVAL_OK)
      failure = FLASH_EVALUATION_FAILED;
  }
  volumes_from_zfactors(T, P);

  int code = SPLIT_CONVERGED;
  double G_ref = G_feed;
  bool unverified = false;
  const int32_t* evaluated = nullptr;
  double split_tol = opt.tolerance;
  // Cycles 1..6 test, add and split; one more test checks the last split.
  for (int cycle = 1; cycle <= MAX_CYCLES + 1 && failure == 0; ++cycle) {
    double Pt = P, zy = 0.0, tm = 0.0;
    int status = 0, info = 0;
    // The pressure form writes each phase's Z; the volume form reads the volumes.
    stability::stability_test_open(form, ncr, T, Pt, st.phase_count, pb, px, form == 0 ? pz : st.phase_volume,
                                   w.trial_w.data(), zy, tm, status, info, opt.stab_maxit_2nd, opt.stab_tolerance);
    restore_conditions(T, P);
    if (status == stability::STABILITY_FAILED || (tm > 1e9 && ncr > 1)) {
      failure = FLASH_STABILITY_FAILED;  // not tested (or no trial gave a result): proves nothing
      break;
    }
    if (form == 0)
      volumes_from_zfactors(T, Pt);
    else
      for (int k = 0; k < st.phase_count; ++k) pz[k] = st.phase_volume[k] * Pt / (pb[k] * RT);
    if (status != stability::STABILITY_UNSTABLE) {
      evaluated = tested_roots(form == 0);
      break;
    }
    if (st.phase_count == MAX_PHASES || cycle > MAX_CYCLES) {
      unverified = true;  // still unstable, and no phase can or may be added
      break;
    }
    // An instability smaller than the split tolerance could not be resolved
    // by the split: the splits from here on converge well below it.
    split_tol = std::min(split_tol, 0.01 * std::fabs(tm));
    const int m = st.phase_count;
    st.phase_count = m + 1;
    pb[m] = NEW_PHASE_AMOUNT;
    pz[m] = zy;
    for (int i = 0; i < ncr; ++i) px[at(i) + at(m) * at(ncr)] = w.trial_w[at(i)];
    st.phase_volume[m] = zy * RT * NEW_PHASE_AMOUNT / P;
    st.mass_balance_mode = st.phase_count == 2 ? 0 : 1;
    phase_vectors(ncr, st.phase_count, fz, pb, px, theta);

    // The pressure-form test evaluated the phases that were there before (ln phi, Z).
    code = ss_split(1, T, P, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_ss, 1e-10, split_tol,
                    tested_roots(form == 0) ? m : 0);
    if (code == SPLIT_EVALUATION_FAILED) {
      failure = FLASH_EVALUATION_FAILED;
      break;
    }
    if ((code == SPLIT_LIMIT && st.phase_count == 1) || (code != SPLIT_LIMIT && code != SPLIT_NOT_LOWERED)) {
      volumes_from_zfactors(T, P);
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
      code = second_order_split_volume(ncr, T, P, np, conc, st.phase_volume, G, opt.maxit_2nd, split_tol);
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
    restore_conditions(T, P);
    code = second_order_split(T, P, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10,
                              split_tol);
    if (code == SPLIT_EVALUATION_FAILED) {
      failure = FLASH_EVALUATION_FAILED;
      break;
    }
    compositions_from_k(ncr, st.phase_count, fz, theta, pb, px);
    volumes_from_zfactors(T, P);
  }
  const bool ok = final_phase_results(T, P, nc, z, nfas, phasetype, beta, x, zfactor, feed_total, evaluated);
  iretc = driver_code(code, nfas, failure, unverified, ok);
}

void multiphase_flash(int start_arg, double T, double P, int nc, const double* z, int32_t& nfas, int32_t* phasetype,
                      double* beta, double* x, double* zfactor, int32_t& iretc) {
  FlashState& st = flash_state;
  FlashWorkStorage& w = flash_work;
  FlashOptions& opt = flash_options;
  if (flash_print_unit >= 1) {
    frame::write_line(flash_print_unit, "");
    frame::write_line(flash_print_unit, frame::fixed_width("PT Flash at ", 15) + frame::format_fixed(T, 10, 3) +
                                            frame::fixed_width("K and ", 6) + frame::format_fixed(P, 10, 3) +
                                            frame::fixed_width("bar", 3));
    for (int r = 0; r < 2; ++r) frame::write_line(flash_print_unit, frame::list_directed(std::string(36, '*')));
  }
  int start = start_arg != 0 ? start_arg : opt.iapp_start;
  double feed_total = 0.0, feed_Z = 0.0, G_feed = 0.0;
  iretc = start_flash(start, T, P, nc, z, nfas, phasetype, beta, x, zfactor, feed_total, feed_Z, G_feed);
  if (iretc != 0) return;
  const int ncr = st.reduced_nc;
  const double lnP = std::log(P);
  double* theta = w.phase_distribution.data();
  double* pz = st.phase_zfactor;
  const double* fz = w.feed_z.data();
  pz[MAX_PHASES] = feed_Z;
  const int32_t saved_level = opt.stab_level;
  int failure = 0;
  bool unverified = false;
  // One stability step; false when it could not be made.
  auto stability = [&](int dropped, int& result) {
    stability::stability_step(dropped, T, P, ncr, st.phase_count, fz, theta, pz, opt.maxit_ss, 0.25, 1e-10,
                              opt.stab_tolerance, result);
    restore_conditions(T, P);
    if (result == stability::STABILITY_FAILED) failure = FLASH_STABILITY_FAILED;
    return failure == 0;
  };

  int c = 0;
  const int32_t* evaluated = nullptr;
  if (start < 0 && opt.stab_level > 0) {
    int result = 0;
    if (stability(0, result) && result != stability::STABILITY_UNSTABLE) {
      const bool ok =
          final_phase_results(T, P, nc, z, nfas, phasetype, beta, x, zfactor, feed_total, tested_roots(true));
      iretc = driver_code(SPLIT_LIMIT, nfas, 0, false, ok);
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
    c = ss_split(start, T, P, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_ss, 1e-10, opt.tolerance);
    if (split_failed(c)) break;
    bool second = false;
    if (c == SPLIT_NOT_LOWERED) {
      if (start <= 0) break;
      second = true;
    } else if (c != SPLIT_LIMIT) {
      if (c < 0) break;
    } else {
      second = st.phase_count > 1;
    }
    if (second) {
      restore_conditions(T, P);
      if (opt.iopt_alg == -1) {
        double G = G_ref + lnP;
        c = second_order_split_alt(T, P, ncr, st.phase_count, fz, theta, pz, G, opt.maxit_2nd, opt.tolerance);
        G_ref = G - lnP;
        // A plain volume-form step that cannot be evaluated left the iterate
        // before it: the pressure-form split goes on from there.
        if (c == SPLIT_EVALUATION_FAILED)
          c = second_order_split(T, P, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10,
                                 opt.tolerance);
      } else {
        c = second_order_split(T, P, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10,
                               opt.tolerance);
        if (!split_failed(c) && c != SPLIT_CONVERGED && c != SPLIT_NOT_LOWERED) {
          c = ss_split(start, T, P, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_ss, 1e-10, opt.tolerance);
          if (!split_failed(c) && c == SPLIT_LIMIT && st.phase_count > 1)
            c = second_order_split(T, P, ncr, st.phase_count, fz, theta, pz, G_ref, opt.maxit_2nd, 0.25, 1e-10,
                                   opt.tolerance);
        }
      }
      if (split_failed(c) || c < 0) break;
    }
    // Stability stage.
    if (opt.stab_level == 0) break;
    if (cycle > MAX_CYCLES - 1 || st.phase_count == MAX_PHASES) {
      // No phase may be added: the set is only checked.
      int result = 0;
      const int before = st.phase_count;
      if (stability(last_count > st.phase_count ? 1 : 0, result)) {
        if (result == stability::STABILITY_UNSTABLE) {
          unverified = true;
          st.phase_count = before;  // drop the phase the step added
        } else {
          evaluated = tested_roots(true);
        }
      }
      break;
    }
    const int dropped = last_count > st.phase_count ? 1 : 0;
    if (cycle > 2 && st.phase_count < 3) opt.stab_level = 3;
    int result = 0;
    if (!stability(dropped, result)) break;
    if (result != stability::STABILITY_UNSTABLE) {
      evaluated = tested_roots(true);
      break;
    }
    last_count = st.phase_count;
    st.mass_balance_mode = st.phase_count == 2 ? 0 : 1;
    ++cycle;
    start = 1;
  }
  const bool ok = final_phase_results(T, P, nc, z, nfas, phasetype, beta, x, zfactor, feed_total, evaluated);
  opt.stab_level = saved_level;
  iretc = driver_code(c, nfas, failure, unverified, ok);
}

}  // namespace valdrin::flash
