// The split of the feed with the trial of its stability test: the last
// resort of a flash whose every route found no stable split, and the split
// the closing stage tries where the feed's trial lies below its plane by
// less than the threshold of the options.
//
// Near the main component's critical point a nearly pure feed's incipient
// phase differs little from the feed, and the splits of the drivers lose it;
// and the trial of a feed rich enough in a heavy trace can lie on the far
// side of a band of compositions in which its phase is unstable on its own,
// where Newton's method from the trial does not reach the equilibrium phase
// (PR methane with 3.3e-10 n-decane at 169.34 K and 22.76 bar: the trial
// holds 31 % n-decane, the liquid of equilibrium, 3.2e-8 of the feed, 0.63 %;
// liquids between 2 % and 6.5 % are unstable). Successive substitution
// crosses that band: with the amount solved exactly in each pass, it lowers
// the Gibbs energy of the split pass by pass (slowly where the phase's ln f
// nearly level out).
#include <algorithm>
#include <cmath>

#include "flash.hpp"
#include "flash_context.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"
#include "stability/stability.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// The amount the trial's phase starts from (a fraction of the feed).
constexpr double TRIAL_AMOUNT = 1e-10;
// Successive substitution stops where ln f agree within SUBSTITUTION_FINE,
// or within SUBSTITUTION_LNF for SUBSTITUTION_SETTLE passes, or after
// SUBSTITUTION_PASSES passes within SUBSTITUTION_LNF.
constexpr int SUBSTITUTION_PASSES = 2000;
constexpr int SUBSTITUTION_SETTLE = 10;
constexpr double SUBSTITUTION_LNF = 1e-10;
constexpr double SUBSTITUTION_FINE = 1e-12;
// The mass balance bounds ln K at +-70: a component beyond that bound is
// left to the Newton polish that follows, not judged by the substitution.
constexpr double BOUNDED_LNK = 70.0;

// Successive substitution of a split of two phases (the result's, phase k
// on root roots[k]) over the components present: ln K from the two phases'
// ln phi, the amounts and compositions from the multiphase mass balance in
// its Rachford-Rice form, until ln f agree. False where a phase cannot be
// evaluated on its root, one phase takes the whole feed, or ln f stay
// apart; on true the result holds the two phases (amounts in mol, Z, the
// types of their roots) and spread the largest difference of ln f left.
bool substitute_two_phases(FlashContext& ctx, int nc, const double* z, FlashResult& r, const int32_t* roots,
                           double& spread) {
  FlashWorkStorage& w = ctx.work;
  const size_t n = at(nc);
  double* lnphi = w.ss_lnk.data();      // ln phi of phase 0, then of phase 1
  double* lnk = w.ss_lnk_saved.data();  // ln K: 0 for phase 0, then phase 1 against phase 0
  double* feed = w.merge_x.data();      // the feed as mole fractions
  double* x = w.settle_x.data();        // the compositions of the mass balance
  double total = 0.0;
  for (int i = 0; i < nc; ++i) total += z[i];
  for (size_t i = 0; i < n; ++i) feed[i] = component_present(z[i]) ? z[i] / total : 0.0;
  double beta[2] = {r.beta[0] / total, r.beta[1] / total}, zf[2] = {}, s[2] = {};
  int settling = 0;
  for (int pass = 0;; ++pass) {
    for (int k = 0; k < 2; ++k) {
      int32_t root = 0;
      stability::evaluate_fugacity(ctx.stability, 0, roots[k], 0, nc, ctx.P(), r.x + at(k) * n, root, zf[k],
                                   lnphi + at(k) * n, nullptr, stability::DIRECT);
      if (root != 1) return false;
    }
    spread = 0.0;
    for (size_t i = 0; i < n; ++i) {
      lnk[i] = 0.0;
      lnk[i + n] = 0.0;
      if (!(feed[i] > 0.0)) continue;
      lnk[i + n] = lnphi[i] - lnphi[i + n];
      if (!(std::fabs(lnk[i + n]) < BOUNDED_LNK)) continue;
      // A component the start holds in one phase only gets its fraction in
      // the other from the mass balance that follows.
      const double d = std::log(r.x[i + n] / r.x[i]) + lnphi[i + n] - lnphi[i];
      spread = std::max(spread, std::isfinite(d) ? std::fabs(d) : 1.0);
    }
    if (!std::isfinite(spread)) return false;
    if (spread <= SUBSTITUTION_LNF) ++settling;
    if (spread <= SUBSTITUTION_FINE || settling > SUBSTITUTION_SETTLE ||
        (pass == SUBSTITUTION_PASSES && spread <= SUBSTITUTION_LNF)) {
      for (int k = 0; k < 2; ++k) {
        r.beta[k] = beta[k] * total;
        r.zfactor[k] = zf[k];
        r.phasetype[k] = root_type(1, roots[k]);
      }
      return true;
    }
    if (pass == SUBSTITUTION_PASSES) return false;
    // The amounts to 1e-8 of the smaller.
    if (relative_mass_balance(ctx, nc, 2, feed, beta, x, lnk, s, 1e-8) != 0) return false;
    if (!(beta[0] > 0.0) || !(beta[1] > 0.0)) return false;  // one phase took the whole feed
    for (size_t e = 0; e < 2 * n; ++e) {
      if (!(feed[e % n] > 0.0)) continue;
      if (!(x[e] > 0.0) || !std::isfinite(x[e])) return false;
      r.x[e] = x[e];
    }
  }
}

// The trial (mole fractions, full order) added to the result as its last
// phase, at its amount of least Gibbs energy beside the phase it takes its
// material from (place_trial_phase): of the phases that hold an ion where
// it does and none where it does not (ion_kinds), the nearest to it in
// composition from which it can be placed (a brine split along its salt
// ratio takes its material from the brine, not from the vapour, which holds
// no salt to give). roots receives the root of each phase (the trial's the
// liquid root where it holds an ion, else its root of lower Gibbs energy).
// False where no phase can give it an amount.
bool add_trial_phase(FlashContext& ctx, int nc, FlashResult& r, const double* trial, int32_t* roots) {
  const int np = r.nfas;
  const size_t n = at(nc);
  const int32_t* kinds = ion_kinds(ctx);
  const bool trial_ion = phase_holds_ion(kinds, nc, trial);
  double apart[MAX_PHASES];
  for (int k = 0; k < np; ++k) {
    const double* xk = r.x + at(k) * n;
    apart[k] = INFINITY;
    if (phase_holds_ion(kinds, nc, xk) != trial_ion) continue;
    apart[k] = 0.0;
    for (size_t i = 0; i < n; ++i) apart[k] += std::fabs(xk[i] - trial[i]);
  }
  for (int k = 0; k < np; ++k) roots[k] = r.phasetype[k] == PHASE_TYPE_VAPOUR ? -1 : 1;
  roots[np] = trial_ion ? 1 : 0;
  r.nfas = np + 1;
  for (int tries = 0; tries < np; ++tries) {
    int from = -1;
    for (int k = 0; k < np; ++k)
      if (std::isfinite(apart[k]) && (from < 0 || apart[k] < apart[from])) from = k;
    if (from < 0) break;
    apart[from] = INFINITY;
    for (size_t i = 0; i < n; ++i) r.x[i + at(np) * n] = trial[i];
    r.beta[np] = 0.0;
    if (place_trial_phase(ctx, nc, from, r, roots)) return true;
  }
  r.nfas = np;
  return false;
}

}  // namespace

bool substitute_and_polish(FlashContext& ctx, int nc, const double* z, FlashResult& r) {
  if (r.nfas != 2 || present_components(nc, z) < 2) return false;
  const size_t n = at(nc);
  int32_t roots[MAX_PHASES] = {};
  for (int k = 0; k < 2; ++k) roots[k] = r.phasetype[k] == PHASE_TYPE_VAPOUR ? -1 : 1;
  double* kept = ctx.work.ss_lnk.data() + 2 * n;  // beside what the substitution uses
  const double kept_beta[2] = {r.beta[0], r.beta[1]}, kept_z[2] = {r.zfactor[0], r.zfactor[1]};
  const int32_t kept_type[2] = {r.phasetype[0], r.phasetype[1]};
  for (size_t e = 0; e < 2 * n; ++e) kept[e] = r.x[e];
  double spread = INFINITY;
  bool fully = false;
  if (substitute_two_phases(ctx, nc, z, r, roots, spread) && polish_split(ctx, nc, z, r, &fully, roots, &spread) &&
      fully)
    return true;
  for (size_t e = 0; e < 2 * n; ++e) r.x[e] = kept[e];
  for (int k = 0; k < 2; ++k) {
    r.beta[k] = kept_beta[k];
    r.zfactor[k] = kept_z[k];
    r.phasetype[k] = kept_type[k];
  }
  return false;
}

bool split_feed_with_trial(FlashContext& ctx, int nc, const double* z, FlashResult& r, double tm_limit) {
  if (present_components(nc, z) < 2) return false;
  double total = 0.0;
  for (int i = 0; i < nc; ++i) total += z[i];
  double* trial = ctx.work.settle_trial.data();
  r.nfas = 1;
  r.beta[0] = total;
  for (int i = 0; i < nc; ++i) r.x[i] = z[i] / total;
  r.iretc = FLASH_OK;
  // The trial of the feed's test: an unstable one, or one below tm_limit,
  // the feed's other root included (a trial the test takes for the feed
  // itself: its composition, Z within 10 %).
  double zy = 0.0, tm = 0.0, z_feed = 0.0;
  const int status = test_result_phases(ctx, nc, r, trial, &zy, &tm, &z_feed);
  if (!(status == stability::STABILITY_UNSTABLE ||
        ((status == stability::STABILITY_KNOWN_PHASE || status == stability::STABILITY_STABLE) && tm < tm_limit)))
    return false;
  // The trial on its own root, the feed on the other.
  int32_t roots[MAX_PHASES] = {};
  roots[1] = zy < z_feed ? 1 : -1;
  roots[0] = -roots[1];
  const size_t n = at(nc);
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) s += trial[i] > 0.0 && component_present(z[i]) ? trial[i] : 0.0;
  if (!(s > 0.0)) return false;
  for (size_t i = 0; i < n; ++i) r.x[i + n] = trial[i] > 0.0 && component_present(z[i]) ? trial[i] / s : 0.0;
  r.beta[1] = TRIAL_AMOUNT * total;
  r.beta[0] = total - r.beta[1];
  r.nfas = 2;
  // A feed with an ion is converged by Newton's method alone: substitution
  // would distribute each ion on its own, where only its salts are in
  // equilibrium between the phases.
  // So is a feed with a salt under code -8 at 0, where the salt is an
  // ordinary component of the split (its trace in the vapour carried): the
  // model's ln phi of a salt carries (nu - 1) ln x whatever the option, and
  // substitution on it did not settle (eCPA NaCl + CaCl2 brines at 0.05 to
  // 0.2 of their bubble pressure: 1600 flashes of 100 brines, 873 returned
  // -1 where an own split exists, 561 now).
  const int32_t* kinds = ion_kinds(ctx);
  bool ions = false;
  for (int i = 0; i < nc; ++i)
    ions = ions || (component_present(z[i]) && (kinds ? kinds[i] >= 2 : frame::component_holds_ions(i + 1)));
  double spread = INFINITY;
  bool fully = false;
  if (ions) {
    // From the trial's amount of least Gibbs energy: from 1e-10 of the feed
    // Newton's method did not reach a brine that loses most of its water.
    if (!place_trial_phase(ctx, nc, 0, r, roots)) return false;
    if (!polish_split(ctx, nc, z, r, &fully, roots, &spread) || !fully) return false;
  } else {
    if (!substitute_two_phases(ctx, nc, z, r, roots, spread)) return false;
    // Newton's method takes ln f the rest of the way, every component's
    // included (the substitution leaves those beyond the bound of the mass
    // balance); where it does not get there, the substitution's split stands.
    double* kept = ctx.work.ss_lnk.data() + 2 * n;  // beside what the substitution used
    const double kept_beta[2] = {r.beta[0], r.beta[1]}, kept_z[2] = {r.zfactor[0], r.zfactor[1]};
    const int32_t kept_type[2] = {r.phasetype[0], r.phasetype[1]};
    for (size_t e = 0; e < 2 * n; ++e) kept[e] = r.x[e];
    if (!polish_split(ctx, nc, z, r, &fully, roots, &spread) || !fully) {
      for (size_t e = 0; e < 2 * n; ++e) r.x[e] = kept[e];
      for (int k = 0; k < 2; ++k) {
        r.beta[k] = kept_beta[k];
        r.zfactor[k] = kept_z[k];
        r.phasetype[k] = kept_type[k];
      }
    }
  }
  // Every component present at equal ln f, and no trial below the plane.
  // Where the test finds a trial below the plane of the split, the split is
  // one phase short: the trial is placed beside it the same way, from the
  // phase it competes with, and the larger split converged again, until the
  // test finds no trial below. A brine of two salts that leaves most of its
  // water to the vapour ends so inside the gap between brines of different
  // salt ratios (eCPA water, NaCl and CaCl2, 0.5 mol/kg each, at 298.15 K and
  // 0.00153 bar: a vapour beside brines of 26.7 mol/kg NaCl with 0.54
  // CaCl2, and 5.2 NaCl with 9.6 CaCl2; the brine of the two-phase split
  // lies 0.035 below its plane).
  for (;;) {
    if (!(present_lnf_spread(ctx, nc, z, r, nullptr) <= lnf_tolerance(ctx.options))) return false;
    const int verdict = test_result_phases(ctx, nc, r, trial);
    if (verdict != stability::STABILITY_UNSTABLE) return verdict != stability::STABILITY_FAILED;
    if (r.nfas >= MAX_PHASES) return false;
    // The test stopped at the first trial below the plane: the phase is
    // placed from where that trial's distance is stationary (from the
    // trial as the test left it, eCPA water with 0.4 mol NaCl and 0.1 mol
    // CaCl2 at 448.15 K and 0.4385 bar, Newton's method lost the NaCl-rich
    // brine and ended with ln f 0.3 apart).
    double tm = 0.0;
    stability::continue_last_trial(ctx.stability, nc, r.nfas, trial, phase_holds_ion(ion_kinds(ctx), nc, trial) ? 1 : 0,
                                   ctx.options.stab_maxit_2nd, ctx.options.stab_tolerance, tm);
    if (!add_trial_phase(ctx, nc, r, trial, roots)) return false;
    if (!polish_split(ctx, nc, z, r, &fully, roots, &spread, true) || !fully) return false;
  }
}

}  // namespace valdrin::flash
