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
//
// The search is a template over the model it evaluates, which provides
//   void evaluate(int start, double s, double s_prev, double& Z, double& dZdV);
//   double root_stage(double s, double& Z, double& dZdV);
//   void keep();
//   bool count_steps() const;
//   bool z_from_pressure() const;
// with the meaning of the hooks of VolumeRootHooks. An evaluator whose model
// calls are cheap instantiates the search with its own model type, so that
// the volume evaluations are inlined into the iteration instead of reached
// through a function pointer per step; volume_root_search is the same search
// over the hooks.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/aux_slots.hpp"
#include "frame/frame_state.hpp"
#include "volume_root.hpp"

namespace valdrin::cubic {

// The state one search iterates on, shared with the logic around it.
struct VolumeSearchState {
  static constexpr double NO_ROOT_YET = frame::MISSING_VALUE;  // f1 before any root
  static constexpr double FALLBACK = 1e20;                     // f1 while the fallback search runs
  double B = 0, p_r = 0;
  double s = 0, lo = 0, hi = 1;
  bool L = false;
  double f1 = NO_ROOT_YET, s_first = 0;
  bool near_first = false;
  double Z = 0, dZ = 0;
  // Volumes evaluated by the searches, added to the frame's counter on the
  // way out (the same total as one at a time: the counter only grows).
  int steps = 0;
  double stability(double s_, double Z_, double dZ_) const { return p_r * (dZ_ / Z_ - s_ / B); }
};

// Whether a converged root gives the input pressure back, where Z(s) s
// misses beta = P B/(n R T) by more than 1e-9 of it (Z and Z(s) s - beta,
// residual, the model's at s, before Z is taken from the pressure; slope is
// d(Z s)/ds there). In a liquid far below its vapour pressure Z(s) is a small
// difference of large terms and misses beta by their rounding; s is still
// the root, and the Newton step left on Z(s) s = beta is a tiny part of the
// free volume 1 - s = (V - B)/V, on which the pressure of a compressed fluid
// hangs. The step must stay within 1e-9 of it. At a pressure so high that s
// lies within rounding of 1 (1e16 bar for methane and n-butane under SRK) no
// double s resolves the root: Z(s) s then misses beta by a part in a
// thousand or more (by all of it where s is the last double below 1), the
// volume n R T Z/P lies below the co-volume, and the state has no root to
// return.
inline bool root_resolved(double residual, double slope, double s) {
  return slope > 0.0 && std::abs(residual) <= 1e-9 * (1.0 - s) * slope;
}

// Bisection of a bracket [st.lo, st.hi] across which r changes sign (r_lo,
// r at st.lo, has the sign opposite to r at st.hi), from st.s inside it, evaluated (st.Z and
// st.dZ are its values), until the bracket is narrower than 1e-12; returns
// its width (0 at an s where r vanishes), or infinity where r is not finite.
// The Newton search ends here where it stalls beside a root it has
// bracketed: near a critical point, where dP/dV vanishes at the root, r(s)
// is flat to the third order, so that Newton's steps shrink by only a third
// each, and the rounding of r over d makes steps that turn about the root.
template <class Model>
double bisect_volume_bracket(VolumeSearchState& st, Model& model, double r_lo) {
  double& s = st.s;
  for (;;) {
    const double r = s * (st.Z * s / st.B - st.p_r);
    if (!std::isfinite(r)) return std::numeric_limits<double>::infinity();
    if (r == 0.0) return 0.0;
    if ((r < 0.0) == (r_lo < 0.0))
      st.lo = s;
    else
      st.hi = s;
    if (st.hi - st.lo < 1e-12) return st.hi - st.lo;
    const double s_prev = s;
    s = 0.5 * (st.lo + st.hi);
    ++st.steps;
    model.evaluate(START_PREDICT, s, s_prev, st.Z, st.dZ);
  }
}

// One safeguarded Newton search from st.s inside [st.lo, st.hi]; returns the
// last step (infinite when the iteration broke down), or, where the search
// ends bracketing a root by a change of sign of r, the width of the bracket
// that holds it.
template <class Model>
double search_volume_once(VolumeSearchState& st, Model& model) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  const double B = st.B, p_r = st.p_r;
  double& s = st.s;
  double& lo = st.lo;
  double& hi = st.hi;
  double& Z = st.Z;
  double& dZ = st.dZ;
  ++st.steps;
  model.evaluate(START_FRESH, s, s, Z, dZ);
  double prev = 0.0;
  double e = INF;
  // r at the bounds last set from an evaluation (0 for a bound given to the
  // search, which says nothing of the sign of r there).
  double r_lo = 0.0, r_hi = 0.0;
  for (int k = 1;; ++k) {
    const double V = B / s;
    const double w = st.stability(s, Z, dZ);
    const double r = s * (Z / V - p_r);
    const double d = dZ - Z / V;
    double Y = r / d;
    const double Y2 = (1.0 - s) * r / ((1.0 - s) * d + r);
    if (!(Y * Y2 < 0.0)) Y = Y2;
    if (!std::isfinite(Y)) break;  // e stays infinite: not converged
    if (Y < 0.0) Y *= 0.99;
    if (w > 0.0 ? st.L : Y > 0.0) {
      lo = s;
      r_lo = r;
    } else {
      hi = s;
      r_hi = r;
    }
    if (std::abs(Y) > 1.0 || s + Y < 0.5 * lo || s + Y > 1.5 * hi) {
      e = std::abs(Y);
      break;
    }
    const double m = std::max(0.15, 0.25 * s);
    const double step = std::clamp(Y, -m, m);
    if (std::abs(step + prev) < 1e-30) {
      // Steps that turn back on themselves: a step the tolerance accepts
      // ends the search as before; a larger one beside a root bracketed by a
      // change of sign of r is settled by bisection.
      e = std::abs(step) > 1e-12 && r_lo * r_hi < 0.0 ? bisect_volume_bracket(st, model, r_lo) : std::abs(step);
      break;
    }
    double s_new = s + step;
    if (s_new > hi || s_new < lo) s_new = 0.5 * (lo + hi);
    if (st.f1 != VolumeSearchState::NO_ROOT_YET && st.f1 != VolumeSearchState::FALLBACK &&
        std::abs(step) > std::abs(s_new - st.s_first)) {
      st.near_first = true;
      e = std::abs(step);
      break;
    }
    const double s_prev = s;
    s = s_new;
    ++st.steps;
    model.evaluate(START_PREDICT, s, s_prev, Z, dZ);
    if (std::abs(step) <= 1e-12 || std::abs(hi - lo) < 1e-12) {
      e = std::abs(step);
      // Where r changes sign between the bounds, a root lies between them,
      // and so within hi - lo of s, whatever the step: near a critical
      // point, where dP/dV vanishes at the root, the rounding of r over d is
      // a step above 1e-12 that turns about the root while the bounds close
      // in on it.
      if (r_lo * r_hi < 0.0) e = std::min(e, hi - lo);
      break;
    }
    prev = step;
    if (k >= 50) {
      e = r_lo * r_hi < 0.0 ? bisect_volume_bracket(st, model, r_lo) : std::abs(step);
      break;
    }
  }
  return e;
}

// The first search of search_volume_root for a vapour or lower-Gibbs-energy
// request (from the dilute side), alone, with the same steps. True when it
// fails, with lo the lower bound that the search from the dense side that
// follows then starts with; false when it converges (the request is then
// left to search_volume_root). Counts its volumes as the search does.
template <class Model>
bool probe_dilute_volume_root(double B, double p_r, Model& model, double& lo) {
  VolumeSearchState st;
  st.B = B;
  st.p_r = p_r;
  const double s_id = p_r * B;
  st.s = std::min(0.15, s_id / (1.0 + s_id));
  const double e = search_volume_once(st, model);
  if (model.count_steps()) frame::count_density_steps(st.steps);
  if (e <= 1e-12 && std::isfinite(st.Z) && std::isfinite(st.dZ)) return false;
  lo = st.s > 0.0 && st.s < 1.0 ? st.s : 0.0;
  return true;
}

template <class Model>
void search_volume_root(int jobtype, int reqph, double B, double p_r, double n_tot, Model& model, VolumeRoot& out) {
  constexpr double NO_ROOT_YET = VolumeSearchState::NO_ROOT_YET;
  constexpr double FALLBACK = VolumeSearchState::FALLBACK;
  out = VolumeRoot{};

  VolumeSearchState st;
  st.B = B;
  st.p_r = p_r;
  double& s = st.s;
  bool& L = st.L;
  double& lo = st.lo;
  double& hi = st.hi;
  double& f1 = st.f1;
  double& s_first = st.s_first;
  double& Z = st.Z;
  double& dZ = st.dZ;

  const double s_id = p_r * B;
  const double a_v = s_id / (1.0 + s_id);
  if (reqph >= 1) {
    s = 0.99;
    L = true;
  } else {
    s = std::min(0.15, a_v);
    L = false;
  }
  int restarts = 0;
  bool staged = false;
  auto count_steps = [&]() {
    if (model.count_steps()) frame::count_density_steps(st.steps);
  };

  // Z of a converged root from the input pressure at its volume, P V/(n R T)
  // = beta/s, with s moved by the Newton step that is left on Z(s) s = beta,
  // when the model asks for it. In a liquid far below its vapour pressure Z
  // is many orders of magnitude below the terms of Z(s) (1e-11 against about
  // ten at 1e-8 bar), whose rounding leaves Z(s) wrong by about 1e-13 and
  // every ln phi by that over Z; s is exact to about 1e-15 of itself there,
  // because d(Z s)/ds is of the order of the terms. In a gas the step left
  // moves s by what the search's tolerance leaves, and beta over the moved s
  // is Z(s) at the root to second order. A step that is not small (a root
  // near a spinodal) keeps Z(s). A model that keeps Z(s) otherwise (the
  // cubic terms alone, whose closed form polishes its root and takes Z from
  // the pressure by a rule of its own) takes it from the input pressure too
  // where Z(s) s misses beta by more than 1e-9 of it: the search is their
  // fallback where the closed form declines (near a tie of the Gibbs
  // energies of two roots), and its liquid of nearly pure n-decane at 227 K
  // and 2.7e-6 bar had Z(s) off by 3e-6 of itself, ln phi off by 1e-6, and
  // was taken for the root of lower Gibbs energy, 1e-10 above the vapour.
  const double beta = p_r * B;
  const bool from_pressure = model.z_from_pressure();
  // The root in hand gives the input pressure back (root_resolved),
  // judged before its Z is taken from the pressure; a search that ends on a
  // root that does not returns no root.
  bool holds = true;
  auto settle_z = [&]() {
    const double residual = Z * s - beta;
    // Z(s) is kept where it holds beta to 1e-9 of it, and compressed
    // towards the co-volume (s above 0.9) more closely, as in the closed
    // form: the volume n R T Z/P a caller forms must give the pressure back.
    if (!from_pressure && std::abs(residual) <= 1e-9 * beta &&
        !(s > 0.9 && std::abs(residual) > 1e-8 * (1.0 - s) * beta)) {
      holds = true;
      return;
    }
    const double slope = Z - dZ * B / s;  // d(Z s)/ds, positive on the stable branch
    const double left = residual / slope;
    const bool small = slope > 0.0 && std::abs(left) <= 1e-10 * s;
    // A step left within 1e-10 of s is within 1e-9 of the free volume 1 - s
    // wherever s is at most 0.9.
    holds = (small && !(s > 0.9)) || std::abs(residual) <= 1e-9 * beta || root_resolved(residual, slope, s);
    if (small) Z = beta / (s - left);
  };

  auto back_to_first = [&]() {
    s = s_first;
    L = !L;
    model.evaluate(START_KEPT, s, s, Z, dZ);
    model.root_stage(s, Z, dZ);
    settle_z();
    staged = true;
  };

  for (;;) {
    const double e = search_volume_once(st, model);
    bool converged = e <= 1e-12 && std::isfinite(Z) && std::isfinite(dZ);

    // ---- after the search ----
    if (converged && !st.near_first && st.stability(s, Z, dZ) > 0.0) {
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
      settle_z();
      if (!holds) {
        count_steps();
        return;  // out.retroot 0
      }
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

    const double F = model.root_stage(s, Z, dZ);
    settle_z();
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
        model.keep();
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
        model.keep();
        L = true;
        lo = hi < 1.0 ? hi : s_first;
        hi = 1.0;
        s = 0.99;
        continue;
      }
      if (G > f1) back_to_first();
      break;
    }
    break;
  }

  if (!holds) {
    count_steps();
    return;  // out.retroot 0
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

}  // namespace valdrin::cubic
