// The classic fixed-structure flash: cycles of stability test, addition of
// the most unstable trial phase, successive substitution, Gibbs-energy
// minimisation and results until the phase set is stable.
//
// A result is reported as success only when the last phase set passed the
// stability test and every phase of it could be evaluated; a set still
// unstable with five phases is reported as not converged.
#include <algorithm>
#include <cmath>

#include "classic_flash.hpp"
#include "flash/flash.hpp"
#include "flash/flash_options.hpp"

namespace valdrin::flash::classic {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr double SP_001 = 0.009999999776482582;
constexpr double SP_02 = 0.20000000298023224;

double raw_feed[CMAX];

// Closing check of a stable phase set: the largest amount (as a mole
// fraction) by which a component would have to move between a phase and the
// first phase to equalise its fugacities must stay within the split
// tolerance. False also when a phase cannot be evaluated.
bool phases_in_equilibrium(int nc) {
  const ClassicFlashState& s = classic_flash_state;
  const int np = s.n_phases;
  if (np < 2) return true;
  double lnphi[CMAX * PMAX];
  for (int k = 0; k < np; ++k) {
    double Z = 0.0;
    if (classic_phase_lnphi(nc, 1, 0, s.temperature, s.pressure, Z, s.composition + ix(0, k), lnphi + ix(0, k),
                            nullptr) == 0)
      return false;
  }
  const double limit = std::max(1000.0 * flash_options.tolerance, 1e-7);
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
double minimiser_matrix[(PMAX * CMAX) * (PMAX * CMAX)];

}  // namespace

void classic_flash_results(double* work, int nc, int32_t* phasetype, double* composition, double* zfactor,
                           double* beta, int& vapour_index, double& vapour_amount) {
  ClassicFlashState& s = classic_flash_state;
  vapour_index = 0;
  vapour_amount = 0.0;
  const int np = s.n_phases;
  double r[PMAX], lnphi[CMAX];
  for (int k = 0; k < np; ++k) {
    r[k] = 1.0 / s.phase_amount[k];
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) {
      work[i] = s.distribution[ix(i, k)] * r[k] * s.feed[i];
      sum += work[i];
    }
    double Z = 0.0;
    const int32_t root = classic_phase_lnphi(nc, 1, 0, s.temperature, s.pressure, Z, work, lnphi, nullptr);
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
  for (int k = 0; k < np; ++k) {
    zfactor[k] = s.phase_z[k];
    beta[k] = s.phase_amount[k];
  }
}

}  // namespace valdrin::flash::classic

namespace valdrin::flash {

using namespace classic;

void fixed_structure_flash(int nc, double T, double P, const double* z, int32_t& nfas, double* beta,
                           int32_t* phasetype, double* zfactor, double* x, int32_t& iretc) {
  ClassicFlashState& s = classic_flash_state;
  // Nothing can be flashed: a failure status, never the caller's old one.
  if (nc < 1 || nc > CMAX) {
    iretc = CLASSIC_BAD_INPUT;
    return;
  }
  for (int i = 0; i < CMAX; ++i) raw_feed[i] = 0.0;
  double S = 0.0;
  for (int i = 0; i < nc; ++i) {
    raw_feed[i] = z[i];
    S += z[i];
    s.trial_mask[i] = -1;
  }
  if (!(S >= 1e-10) || !std::isfinite(S)) {
    iretc = CLASSIC_BAD_INPUT;
    return;
  }
  double S1 = 0.0;
  for (int i = 0; i < nc; ++i) S1 += raw_feed[i] / S;
  for (int i = 0; i < nc; ++i) s.feed[i] = raw_feed[i] / S / S1;
  int status = CLASSIC_OK;
  int cycle = 0;
  s.print_level = 0;
  bool screen_pure = true, results_done = false, stable = false;
  s.temperature = T;
  s.pressure = P;
  s.classic_tolerance = 1e-4;
  s.nc = nc;
  s.evaluation_failed = false;
  double Z = 0.0, lnphi[CMAX];
  int32_t root = classic_phase_lnphi(nc, 1, 0, T, P, Z, s.feed, lnphi, nullptr);
  if (root == 0) {
    iretc = FLASH_EVALUATION_FAILED;
    return;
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
  s.n_phases = 1;
  double step = 0.25;
  int vi = 0;
  double va = 0.0;
  for (;;) {
    // Stability.
    double tm = 1.0;
    int e = 0;
    classic_trial_phases(screen_pure, nc, s.trial_mask, s.composition, s.trial, tm, e);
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
      newton_minimiser(nc, 10, step, 1e-10, tm, s.trial, s.minimiser_gradient, minimiser_matrix, s.minimiser_work,
                       classic_tm_objective, e);
      if (e < 0) {
        status = e;
        break;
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
        classic_stability_search(nc, s.composition, tm, s.trial, e);
        if (e < 0) {
          status = e;
          break;
        }
        if (tm >= -1e-6) {
          if (!results_done) classic_flash_results(s.composition_work, nc, phasetype, s.composition, zfactor, beta, vi, va);
          stable = true;
          break;
        }
        add = true;
      }
    }
    // Add the trial as a new phase in slot 1.
    if (s.n_phases + 1 > PMAX) {
      s.n_phases = PMAX;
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
    dsub_gdem(nc, s.composition, err, 1e-14, np, DSUB_GDEM, e);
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
        newton_minimiser(nvar, 20, step, 1e-14, G, s.gibbs_variables, s.minimiser_gradient, minimiser_matrix,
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
      if (plain) {
        np = s.n_phases;
        dsub_gdem(nc, s.composition, err, 1e-14, np, DSUB_PLAIN, e);
        if (e < 0) {
          status = e;
          break;
        }
      }
    }
    // Results.
    results_done = true;
    s.classic_tolerance = 1e-4;
    classic_flash_results(s.composition_work, nc, phasetype, s.composition, zfactor, beta, vi, va);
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
  if (status == CLASSIC_OK && !phases_in_equilibrium(nc)) status = FLASH_CHECK_FAILED;
  const int np = s.n_phases;
  nfas = np;
  for (int k = 0; k < np; ++k) beta[k] *= S1;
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
  for (int k = 0; k < np; ++k)
    for (int i = 0; i < nc; ++i) x[at(i) + at(k) * at(nc)] = s.composition[ix(i, k)];
  for (int k = 0; k < np; ++k) beta[k] *= S;
  iretc = status;
}

}  // namespace valdrin::flash
