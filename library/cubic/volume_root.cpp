// Volume-root search in the reduced density s = B/V.
//
// A search is a safeguarded Newton iteration on r(s) = s (Z/V - p_r) = 0,
// taken in 1/(1 - s) where that is the safer variable, inside a bracket
// [lo, hi] that the sign of the step and the mechanical stability (dP/dV > 0
// marks the unstable branch) narrow. A liquid search starts dense (s = 0.99),
// a vapour search near the ideal-gas density. Around the searches:
//   - a root on the unstable branch restarts the search beyond it;
//   - a failed first search is followed by one search from the other side;
//   - with a request for the root of lower Gibbs energy, both roots are
//     sought and compared; with a liquid request, a liquid search that lands
//     at an intermediate density is checked against a vapour search.
#include "volume_root.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/aux_slots.hpp"
#include "frame/frame_state.hpp"

namespace valdrin::cubic {

void volume_root_search(int jobtype, int reqph, double B, double p_r, double n_tot, const VolumeRootHooks& hooks,
                        VolumeRoot& out) {
  constexpr double NO_ROOT_YET = frame::MISSING_VALUE;  // f1 before any root
  constexpr double FALLBACK = 1e20;                     // f1 while the fallback search runs
  constexpr double INF = std::numeric_limits<double>::infinity();
  out = VolumeRoot{};

  const double s_id = p_r * B;
  const double a_v = s_id / (1.0 + s_id);
  double s;
  bool L;
  if (reqph >= 1) {
    s = 0.99;
    L = true;
  } else {
    s = std::min(0.15, a_v);
    L = false;
  }
  double lo = 0.0, hi = 1.0;
  double f1 = NO_ROOT_YET;
  double s_first = 0.0;
  bool near_first = false;
  int restarts = 0;
  double Z = 0.0, dZ = 0.0;
  bool staged = false;
  // Volumes evaluated by the searches, added to the frame's counter on the
  // way out (the same total as one at a time: the counter only grows).
  int steps = 0;
  auto count_steps = [&]() {
    if (hooks.count_steps) frame::count_density_steps(steps);
  };

  auto stability = [&](double s_, double Z_, double dZ_) { return p_r * (dZ_ / Z_ - s_ / B); };
  auto back_to_first = [&]() {
    s = s_first;
    L = !L;
    hooks.evaluate(hooks.ctx, START_KEPT, s, s, Z, dZ);
    hooks.root_stage(hooks.ctx, s, Z, dZ);
    staged = true;
  };

  for (;;) {
    // ---- one search ----
    ++steps;
    hooks.evaluate(hooks.ctx, START_FRESH, s, s, Z, dZ);
    double prev = 0.0;
    double e = INF;
    for (int k = 1;; ++k) {
      const double V = B / s;
      const double w = stability(s, Z, dZ);
      const double r = s * (Z / V - p_r);
      const double d = dZ - Z / V;
      double Y = r / d;
      const double Y2 = (1.0 - s) * r / ((1.0 - s) * d + r);
      if (!(Y * Y2 < 0.0)) Y = Y2;
      if (!std::isfinite(Y)) break;  // e stays infinite: not converged
      if (Y < 0.0) Y *= 0.99;
      if (w > 0.0) {
        if (L)
          lo = s;
        else
          hi = s;
      } else if (Y > 0.0) {
        lo = s;
      } else {
        hi = s;
      }
      if (std::abs(Y) > 1.0 || s + Y < 0.5 * lo || s + Y > 1.5 * hi) {
        e = std::abs(Y);
        break;
      }
      const double m = std::max(0.15, 0.25 * s);
      const double step = std::clamp(Y, -m, m);
      if (std::abs(step + prev) < 1e-30) {
        e = std::abs(step);
        break;
      }
      double s_new = s + step;
      if (s_new > hi || s_new < lo) s_new = 0.5 * (lo + hi);
      if (f1 != NO_ROOT_YET && f1 != FALLBACK && std::abs(step) > std::abs(s_new - s_first)) {
        near_first = true;
        e = std::abs(step);
        break;
      }
      const double s_prev = s;
      s = s_new;
      ++steps;
      hooks.evaluate(hooks.ctx, START_PREDICT, s, s_prev, Z, dZ);
      if (std::abs(step) <= 1e-12 || std::abs(hi - lo) < 1e-12) {
        e = std::abs(step);
        break;
      }
      prev = step;
      if (k >= 50) {
        e = std::abs(step);
        break;
      }
    }
    bool converged = e <= 1e-12 && std::isfinite(Z) && std::isfinite(dZ);

    // ---- after the search ----
    if (converged && !near_first && stability(s, Z, dZ) > 0.0) {
      // A root on the unstable branch: search again beyond it, a bounded
      // number of times.
      if (++restarts <= MAX_UNSTABLE_RESTARTS) {
        if (L) {
          lo = std::max(1.001 * s, lo);
          s = 0.2 * lo + 0.8;
          hi = 1.0;
        } else {
          hi = std::min(0.999 * s, hi);
          s = 0.01 * a_v;
          lo = 0.0;
        }
        if (s < 1.0) continue;
      }
      converged = false;
    }

    if (jobtype == 0 && reqph != 0 && converged) {
      out.retroot = f1 == NO_ROOT_YET ? 1 : -1;
      out.s = s;
      out.Z = Z;
      out.dZdV = dZ;
      out.liquid = L;
      out.root_stage_done = false;
      count_steps();
      return;
    }

    if (!converged) {
      if (f1 == NO_ROOT_YET) {
        // One more search from the other side.
        const bool usable = s > 0.0 && s < 1.0;
        f1 = FALLBACK;
        lo = 0.0;
        hi = 1.0;
        if (reqph >= 1) {
          L = false;
          if (usable) hi = s;
          s = a_v;
        } else {
          L = true;
          if (usable) lo = s;
          s = 0.99;
        }
        continue;
      }
      if (f1 == FALLBACK) {
        out.retroot = 0;
        count_steps();
        return;
      }
      back_to_first();
      break;
    }

    const double F = hooks.root_stage(hooks.ctx, s, Z, dZ);
    staged = true;
    const double G = F / n_tot + Z - 1.0 - std::log(Z);
    if (reqph == 1) {
      if (s_first > s) {
        back_to_first();
      } else if (s < 0.15) {
        L = false;
      } else if (s < 0.4 && L && f1 == NO_ROOT_YET) {
        // An intermediate density from the liquid search: look for a vapour
        // root below it.
        s_first = s;
        f1 = G;
        hooks.keep(hooks.ctx);
        L = false;
        hi = lo > 0.0 ? lo : s;
        lo = 0.0;
        s = a_v;
        continue;
      }
      break;
    }
    if (reqph == 0) {
      if (f1 == NO_ROOT_YET) {
        // First (vapour-side) root found: now the liquid side.
        s_first = s;
        f1 = G;
        hooks.keep(hooks.ctx);
        L = true;
        lo = hi < 1.0 ? hi : s_first;
        s = 0.99;
        continue;
      }
      if (G > f1) back_to_first();
      break;
    }
    break;
  }

  if (reqph > 0)
    out.retroot = L ? 1 : -1;
  else if (reqph < 0)
    out.retroot = L ? -1 : 1;
  else
    out.retroot = L ? 2 : -2;
  out.s = s;
  out.Z = Z;
  out.dZdV = dZ;
  out.liquid = L;
  out.root_stage_done = staged;
  count_steps();
}

void fill_failure(int level, int nc, double& Z, double* lnphi, double* t_dlnphidt, double* p_dlnphidp,
                  double* dlnphidn, double* aux, int aux_slots_below_5, bool permittivity_slots) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  Z = NaN;
  for (int i = 0; i < nc; ++i) {
    if (level >= 1 && lnphi) lnphi[i] = NaN;
    if (level >= 2 && p_dlnphidp) p_dlnphidp[i] = NaN;
    if (level >= 4 && t_dlnphidt) t_dlnphidt[i] = NaN;
  }
  if (level >= 3 && dlnphidn)
    for (int k = 0; k < nc * nc; ++k) dlnphidn[k] = NaN;
  if (!aux) return;
  const int slots = level >= 5 ? frame::AUX_DPDT : aux_slots_below_5;
  for (int k = 0; k < slots; ++k) aux[k] = NaN;
  if (level >= 5 && permittivity_slots) aux[frame::AUX_STPM - 1] = aux[frame::AUX_SRI - 1] = NaN;
}

void residual_properties(double n_tot, double T, double F, double F_T, double F_TT, double Z, double Z_raw,
                         double dPdT, double dVdP, double* aux) {
  const double n = n_tot;
  // F' is the residual Helmholtz energy of the translated volume.
  const double Fp = F + n * std::log(Z / Z_raw);
  const double lnZt = std::log(Z);
  using namespace frame;
  aux[AUX_UR - 1] = -T * F_T;
  aux[AUX_HR - 1] = n * (Z - 1.0) - T * F_T;
  aux[AUX_AR - 1] = Fp - n * lnZt;
  aux[AUX_GR - 1] = Fp + n * (Z - 1.0 - lnZt);
  aux[AUX_SR - 1] = n * lnZt - T * F_T - Fp;
  aux[AUX_CPR - 1] = -n - T * (2.0 * F_T + T * F_TT) - T * dPdT * dPdT * dVdP / R_SI;
  aux[AUX_CVR - 1] = -T * (2.0 * F_T + T * F_TT);
  aux[AUX_DPDV - 1] = 1e-11 / dVdP;  // Pa/m3 to bar/cm3
  aux[AUX_DPDT - 1] = 1e-5 * dPdT;   // Pa/K to bar/K
}

}  // namespace valdrin::cubic
