// Options and process-wide state of the saturation-point solvers and the
// phase-envelope tracer. Every call re-initialises what it reads here; the
// storage only grows, so that repeated calls take no heap storage.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace valdrin::saturation {

// Iteration limit that the saturation exports pass to their solvers (code -20);
// also the pass limit of the nonvolatile K-factor correction.
inline int32_t saturation_iteration_limit = 100;

// True, for the rest of one saturation calculation, once a liquid evaluation
// has met a nonvolatile component: one with ln phi below -200, or one that
// holds ions (SaturationWork::ionic). Cleared by every bubble-point and
// dew-point solver on entry.
inline bool nonvolatile_present = false;

// Work vectors of the saturation solvers, sized by reserve_saturation_work.
struct SaturationWork {
  int capacity = 0;
  // saturation_lnk: per phase ln phi, d ln phi/dT, d ln phi/dP, d ln phi/dn.
  std::vector<double> lnphi_l, lnphi_v, dt_l, dt_v, dp_l, dp_v, dn_l, dn_v;
  std::array<double, 16> aux{};
  // Compressibility factors of the last liquid and vapour of saturation_lnk.
  double z_liquid = 0, z_vapour = 0;
  // nonvolatile_k_update: the feed's mole fractions, the incipient vapour,
  // per nonvolatile component its liquid ln f, ln y and the ln y evaluated,
  // the residual and the trace law, the Jacobian (nc x nc) with its pivots,
  // and six species slots each (species, coefficient, volatile amount).
  std::vector<double> nv_z, nv_y, nv_gl, nv_t, nv_te, nv_f, nv_l, nv_j, nv_cf, nv_base;
  std::vector<int32_t> nv_set, nv_piv, nv_sp;
  // The last bubble point of the solver call failed in the trace of its
  // nonvolatile components in the vapour; nonvolatile_k_update found that
  // trace too large to leave the point as it was solved.
  bool salt_trace_failed = false;
  bool nonvolatile_not_trace = false;
  // Per component of the solver call's feed: 1 where it holds ions (a salt
  // under an electrolyte model), which is nonvolatile whatever its ln phi.
  // Set by every bubble-point and dew-point solver on entry.
  std::vector<int32_t> ionic;
  // saturation_residuals: phase amounts, evaluated ln K and its derivatives,
  // composition derivatives of both phases.
  std::vector<double> res_x, res_y, res_lnk, res_dlnt, res_dlnp, res_phil, res_phiv;
  // saturation_refine: residual, Jacobian and its factor, step, trial point.
  std::vector<double> ref_f, ref_j, ref_lu, ref_d, ref_xt, ref_e;
  std::vector<int32_t> ref_pivots;
  // The bubble and dew solvers: the feed's mole fractions, K, incipient
  // phase, ln K and slope of the last evaluation, refinement variables.
  std::vector<double> sol_z, sol_k, sol_w, sol_prev, sol_lnk, sol_slope, sol_x;
  // The search for the point first met on the feed's approach: the trial
  // phase of the last test that found the feed unstable, and the ln K the
  // solve starts from.
  std::vector<double> app_trial, app_lnk;
  // A point kept while one nearer the feed's own phase is looked for (nc + 2).
  std::vector<double> app_x;
  // The solve again from a point refused because the feed splits there: the
  // trial that proved it and the ln K of the restart.
  std::vector<double> rs_trial, rs_lnk;
  // Following the saturation curve: tangent and its update, prediction,
  // corrected point, sensitivity, best crossing, the point before a step.
  std::vector<double> fol_t, fol_tn, fol_pred, fol_xp, fol_sens, fol_best, fol_prev;
  // The feed's stability check: its potentials, the trial phase, its ln phi,
  // Wilson K-factors.
  std::vector<double> fs_d, fs_w, fs_lnphi, fs_k;
  // The check of the feed at a point: its mole fractions, the incipient
  // phase's, square roots of the liquid's, the liquid's composition
  // derivatives and its scaled Hessian (nc x nc), and the phases of the
  // flash that confirms a split (nc x 5).
  std::vector<double> pc_x, pc_w, pc_s, pc_dn, pc_h, pc_flash;
  // The point the refinement returned last after judging it (nc + 2: ln K,
  // ln T, ln P), its liquid's ln phi there and its liquid's composition
  // derivatives from the refinement's last Jacobian (nc x nc), and its
  // vapour's (nc x nc).
  std::vector<double> pt_x, pt_lnphi, pt_dn, pt_dnv;
  // The compressibility factors of that point's liquid and vapour.
  double pt_z_liquid = 0, pt_z_vapour = 0;
  // The Wilson start temperature: K-factors and their derivatives in 1/T.
  std::vector<double> wil_k, wil_dkdu;
  // The last evaluation of the feed's phase (memo_reqph: 1 the liquid of a
  // bubble point, -1 the vapour of a dew point) within one solver call
  // (memo_on): its amounts, job type, T, P and outputs. The feed asked for
  // again at the same state, to rounding in T and P, and to the bit in its
  // amounts, at no higher job type, is taken from here: the refinement's
  // first step evaluates it again where the solver's one-dimensional
  // iteration left it.
  bool memo_on = false;
  bool memo_valid = false;
  int memo_reqph = 0;
  int memo_job = 0;
  double memo_T = 0, memo_P = 0, memo_Z = 0;
  std::vector<double> memo_n, memo_lnphi, memo_dt, memo_dp, memo_dn;
};
inline SaturationWork saturation_work;

// Grows the work vectors to nc components (no allocation when they are
// already large enough).
void reserve_saturation_work(int nc);

// The envelope tracer's fixed capacities.
inline constexpr int ENVELOPE_MAX_COMPONENTS = 30;
inline constexpr int ENVELOPE_LD = ENVELOPE_MAX_COMPONENTS + 3;  // leading dimension of the Jacobian
inline constexpr int ENVELOPE_GRID = 300;
inline constexpr int ENVELOPE_MAX_MARKS = 1203;

// Results of the last evaluation of one side of the envelope.
struct EnvelopePhase {
  std::array<double, 16> aux{};
  std::array<double, ENVELOPE_MAX_COMPONENTS> lnphi{};
  std::array<double, ENVELOPE_MAX_COMPONENTS * ENVELOPE_MAX_COMPONENTS> dlnphidn{};  // leading dimension nc
  std::array<double, ENVELOPE_MAX_COMPONENTS> dlnphidT{};
  std::array<double, ENVELOPE_MAX_COMPONENTS> dlnphidP{};
  double Z = 0;
  int32_t retroot = 0;
};

// What the tracer carries from one converged point to the next: the roots
// each side was found on at its last evaluation (1 the kind requested, -1
// the other), the roots requested for the current point and the previous
// one (1 liquid, -1 vapour), the variable held (1-based), the count of
// points begun, the entries written, the step and its limit, T [K] and P
// [bar] of the current variables, and whether they were predicted at the
// pressure limit (ln P held there).
struct EnvelopeTraceState {
  int root_l = 1, root_v = 1, req_l = 1, req_v = -1, previous_req_l = 1, previous_req_v = -1;
  int specified = 0, points = 0, n_points = 0;
  double step = 1.0, step_limit = 2.0, T = 0.0, P = 0.0;
  bool at_pressure_limit = false;
  // The converged point of the state had the full test of its phases (the
  // general trials too).
  bool full_test = false;
};

// A converged point kept for going back to it: the trace state after it
// was stored (its variables and cubic predicting the next point), the
// entries written before its stretch, its own variables, T and P, and the
// step with which the next point was reached (0 until it is).
struct EnvelopeKeptPoint {
  EnvelopeTraceState state;
  int entries_before = 0;
  std::array<double, 4 * (ENVELOPE_MAX_COMPONENTS + 2)> cubic{};
  std::array<double, ENVELOPE_MAX_COMPONENTS + 3> variables{}, converged{};
  double T = 0.0, P = 0.0, next_step = 0.0;
};
inline constexpr int ENVELOPE_KEPT_POINTS = 8;

// Every variable as a polynomial in t = ln K_d in Newton's form over the
// nodes z_0 .. z_(n-1) (a node given twice carries a value and a slope).
// coef holds each variable's divided differences f[z_0 .. z_k]; last those
// that end at the latest node, f[z_k .. z_(n-1)], from which the next
// node's are built.
struct StretchPolynomial {
  // The converged points on either side of a critical point (a value and a
  // slope each), the points solved near it and the critical point itself.
  static constexpr int MAX_NODES = 9;
  static constexpr int MAX_VARIABLES = ENVELOPE_MAX_COMPONENTS + 2;
  int m = 0, n = 0;
  std::array<double, MAX_NODES> z{};
  std::array<std::array<double, MAX_NODES>, MAX_VARIABLES> coef{}, last{};

  StretchPolynomial() = default;
  explicit StretchPolynomial(int variables) : m(variables) {}

  double value(int j, double t) const {
    double p = coef[static_cast<size_t>(j)][static_cast<size_t>(n - 1)];
    for (int k = n - 2; k >= 0; --k)
      p = p * (t - z[static_cast<size_t>(k)]) + coef[static_cast<size_t>(j)][static_cast<size_t>(k)];
    return p;
  }

  // Adds the node t with the values x (slope false) or, with t the latest
  // node, the slopes x there (slope true); returns the largest term it adds
  // at t = 0 in the variables from `from` on.
  double add(double t, const double* x, bool slope, int from) {
    if (n >= MAX_NODES) return INFINITY;
    double product = 1.0;
    for (int k = 0; k < n; ++k) product *= -z[static_cast<size_t>(k)];
    double largest = 0.0;
    for (int j = 0; j < m; ++j) {
      std::array<double, MAX_NODES>& d = last[static_cast<size_t>(j)];
      int k = n - 1;
      double next = x[j];
      if (slope) {
        d[static_cast<size_t>(n)] = d[static_cast<size_t>(n - 1)];  // the value at the repeated node
        --k;
      }
      for (; k >= 0; --k) {
        const double previous = d[static_cast<size_t>(k)];
        d[static_cast<size_t>(k + 1)] = next;
        next = (next - previous) / (t - z[static_cast<size_t>(k)]);
      }
      d[0] = next;
      coef[static_cast<size_t>(j)][static_cast<size_t>(n)] = next;
      if (j >= from) largest = std::max(largest, std::fabs(next * product));
    }
    z[static_cast<size_t>(n)] = t;
    ++n;
    return largest;
  }
};

// The tracer's work storage (at most 30 components). Arrays are 0-based
// here; element k-1 is the 1-based element k of the description.
struct EnvelopeWork {
  std::array<double, ENVELOPE_GRID> grid_t{};  // ln T of the temperature grid
  std::array<double, ENVELOPE_GRID> grid_p{};  // ln P of the pressure grid
  std::array<double, ENVELOPE_MAX_COMPONENTS> z{};
  std::array<double, ENVELOPE_MAX_COMPONENTS + 3> variables{};  // ln K, ln T, ln P, beta
  std::array<double, ENVELOPE_MAX_COMPONENTS> y{}, x{}, K{};
  EnvelopePhase liquid, vapour;
  std::array<double, ENVELOPE_MAX_COMPONENTS> work1{}, work2{};
  std::array<double, 4 * (ENVELOPE_MAX_COMPONENTS + 2)> cubic{};  // C1..C4 of variable j at 4 (j-1) + 0..3
  std::array<double, ENVELOPE_MAX_COMPONENTS + 2> residual{};
  double last_residual = 0.0;  // the largest |residual| of the last Newton step, before it
  std::array<double, ENVELOPE_MAX_COMPONENTS + 2> sensitivity{};
  std::array<double, ENVELOPE_LD * ENVELOPE_LD> jacobian{};
  std::array<int32_t, ENVELOPE_MAX_MARKS> mark_type{};
  std::array<double, ENVELOPE_MAX_MARKS> mark_s{};
  // Per marked point: its ln T and ln P, and for a grid crossing the
  // variable of its grid (nc + 1 ln T, nc + 2 ln P; 0 for other points).
  std::array<double, ENVELOPE_MAX_MARKS> mark_lnt{}, mark_lnp{};
  std::array<int32_t, ENVELOPE_MAX_MARKS> mark_grid{};
  std::array<double, 3> segment_value{}, segment_s{};
  std::array<double, ENVELOPE_MAX_COMPONENTS> tc{}, pc{}, omega{};
  std::array<double, ENVELOPE_MAX_COMPONENTS> molar_mass{};
  std::array<double, ENVELOPE_MAX_COMPONENTS> dKdT{};
  std::array<int32_t, ENVELOPE_MAX_COMPONENTS + 2> pivots{};
  // A step across the critical point: the ln K it is measured by (1-based),
  // its value at the previous point, the cubic of every variable in it
  // through the two converged points (laid out as cubic, 0 at the converged
  // point), and the phase requests (liquid side, vapour side) that converged
  // the previous point and the converged one.
  int critical_d = 0;
  double critical_previous_lnk = 0.0;
  std::array<std::array<int, 2>, 2> critical_requests{};
  std::array<double, 4 * (ENVELOPE_MAX_COMPONENTS + 2)> critical_cubic{};
  // The polynomial in ln K_d through the points that placed the critical
  // point of the last step across one (envelope_critical_point), and the
  // ln K_d of the points solved nearest to zero on either side (0 where it
  // failed).
  StretchPolynomial critical_polynomial;
  std::array<double, 2> critical_inner{};
  // The cubics of a stretch through its critical point moved onto the
  // model's, for placing that stretch's marked points (ln T and ln P rows).
  std::array<double, 4 * (ENVELOPE_MAX_COMPONENTS + 2)> placed_cubic{};
  // The cubics of a stretch in the variable its marked points are found
  // in (laid out as cubic).
  std::array<double, 4 * (ENVELOPE_MAX_COMPONENTS + 2)> stretch_cubic{};
  // The check of a converged point: the test's trial, the ln phi of the
  // two phases evaluated at the point, a scaled Hessian (nc x nc) and its
  // factor.
  std::array<double, ENVELOPE_MAX_COMPONENTS> check_w{}, check_lnphi{}, check_feed{};
  std::array<double, ENVELOPE_MAX_COMPONENTS * ENVELOPE_MAX_COMPONENTS> check_hessian{};
  // The last converged points, in turn (point k in slot k mod
  // ENVELOPE_KEPT_POINTS).
  std::array<EnvelopeKeptPoint, ENVELOPE_KEPT_POINTS> kept{};
};
inline EnvelopeWork envelope_work;
// Every option above back to its value at load.
inline void reset_saturation_options() {
  saturation_iteration_limit = 100;
  nonvolatile_present = false;
}

}  // namespace valdrin::saturation
