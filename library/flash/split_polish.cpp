// The last convergence of a returned split: Newton's method on the equality
// of ln f between its phases, until ln f of every component present agree
// within rounding, whatever its fraction in a phase.
//
// Why the drivers' convergence does not fix a small phase: the amount of a
// phase that holds 1e-11 of a nearly pure feed is set by how far its
// removal moves the other phase, a shift of the trace component's ln f of
// the order of that amount over the trace's fraction (2e-6 for a liquid of
// 4.2e-11 of PR methane with 7.4e-7 n-butane at 140.7 K). A split converged
// to ln f within 1e-8 to 1e-6 leaves that amount free by orders of
// magnitude (1.9e-13 was returned there), and the fixed-structure flash,
// converged on the amount a component moves, left ln f up to 1e-3 apart.
// Nor do the drivers carry a component to its equilibrium where a phase
// holds almost none of it: their splits bound each distribution coefficient
// at e^+-70 (n-hexadecane in a water-rich liquid stayed at 5.3e-32 beside
// hydrocarbon liquids at 190 K, where its equilibrium fraction is about
// 1e-137), and their closing check leaves out fractions below 1e-16 (the
// n-decane of a methane vapour at 5e-17 beside a liquid of 3e-3 of the feed
// near methane's critical point, 6.8e-4 apart in ln f, the liquid's amount
// 12 times too small).
//
// The unknowns are, for each component present, ln K of each phase against
// the phase that holds most of it (its reference), and the logarithm of each
// phase's amount; the mole fractions follow from the mass balance in the
// Rachford-Rice form, x_ik = z_i K_ik / sum_l A_l K_il, summed in logarithms,
// so that no fraction is found as a difference and a component at 1e-140
// in a phase is carried like any other. The equations are the differences
// of ln f from each component's reference phase and the sum of each phase's
// mole fractions. A phase's ln f do not move when its amount does
// (Gibbs-Duhem): the amount enters only through the mass balance, so the
// amount of a phase of 1e-11 of the feed is fixed by the components it
// holds a large share of, as it is physically.
#include <algorithm>
#include <cmath>
#include <limits>

#include "flash.hpp"
#include "flash_context.hpp"
#include "numerics/lu_factor.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr int MAX_STEPS = 30;
// The most steps a split far from equilibrium adds (see polish_split).
constexpr int MAX_FAR_STEPS = 250;
// Converged: every ln f within this of its reference phase's, every phase's
// mole fractions summing to 1 within POLISH_SUM.
constexpr double CONVERGED_LNF = 1e-12;
constexpr double POLISH_SUM = 1e-13;
// The largest change of one unknown (a logarithm) in one step; the step is
// scaled down to it as a whole.
constexpr double MAX_CHANGE = 4.0;
// Halvings of a step that does not lower the residual.
constexpr int MAX_CUTS = 10;
// The bound of the mass balance on ln K; a component that takes no part in
// a phase is given it there.
constexpr double BOUNDED_LNK = 70.0;
// A step that moves no phase's ln amount by more than this keeps the amounts
// it predicts: the sums of the mole fractions it leaves are off by about
// the square of the move (e^d - 1 - d) times the amount.
constexpr double LINEAR_AMOUNT = 1e-4;
// A component whose ln f in a phase lies this far from its reference
// phase's or further starts from one substitution step there, not from the
// split's ln K.
constexpr double START_LNF = 1.0;

// The state of one polish beside its work area: the phases, their root
// requests and amounts, and the residual of the point last evaluated.
struct Polish {
  int nc = 0, np = 0, nv = 0;
  double total = 0.0;
  int32_t reqph[MAX_PHASES] = {};
  double ln_amount[MAX_PHASES] = {}, saved_ln_amount[MAX_PHASES] = {};
  double sum[MAX_PHASES] = {}, zfactor[MAX_PHASES] = {};
  double worst_lnf = 0.0, worst_sum = 0.0, merit = 0.0;
};

// Element (i, k) of an n x 5 table.
size_t ik(const Polish& p, int i, int k) { return at(i) + at(k) * at(p.nc); }

// Step 1: the components present, the pairs (component, phase) that take
// part, each component's reference phase, the root each phase is held on
// (roots, or the liquid root for a phase that holds an ion, or else the root
// of lower Gibbs energy at its composition), and the start: the result's
// amounts and ln K.
// False where a phase cannot be evaluated on its root or has no amount.
bool setup(FlashContext& ctx, const double* z, const FlashResult& r, const int32_t* roots, bool from_fractions,
           Polish& p) {
  PolishWork& w = ctx.work.polish;
  const int nc = p.nc, np = p.np;
  const size_t n = at(nc);
  const int32_t* kinds = ion_kinds(ctx);
  for (int i = 0; i < nc; ++i) w.feed[at(i)] = component_present(z[i]) ? z[i] / p.total : 0.0;
  double beta_sum = 0.0;
  for (int k = 0; k < np; ++k) beta_sum += r.beta[k];
  for (int k = 0; k < np; ++k) {
    if (!(r.beta[k] > 0.0) || !std::isfinite(r.beta[k])) return false;
    p.ln_amount[k] = std::log(r.beta[k] / beta_sum);
  }
  bool ion_phase[MAX_PHASES] = {};
  for (int k = 0; k < np; ++k) {
    const double* xk = r.x + at(k) * n;
    ion_phase[k] = phase_holds_ion(kinds, nc, xk);
    // The root given, the liquid root for a phase that holds an ion, or else
    // the root of lower Gibbs energy.
    const int32_t request = ion_phase[k] ? 1 : roots ? roots[k] : 0;
    int32_t root = 0;
    stability::evaluate_fugacity(ctx.stability, 0, request, 0, nc, ctx.P(), xk, root, p.zfactor[k],
                                 w.lnphi.data() + at(k) * n, nullptr);
    if (request != 0 ? root != 1 : root != 2 && root != -2) return false;
    p.reqph[k] = request != 0 ? request : root > 0 ? 1 : -1;
  }
  // A component takes part in a phase unless it is an ion and the phase
  // holds none (a salt stays out of a vapour; its ln f there is no
  // equilibrium condition); an ion no phase holds takes part everywhere.
  p.nv = 0;
  for (int i = 0; i < nc; ++i) {
    bool ion = kinds && kinds[i] >= 2, anywhere = false;
    for (int k = 0; k < np && ion; ++k) anywhere = anywhere || ion_phase[k];
    // The reference: the phase of the largest share of the component at
    // equal ln f, A_k exp(-ln phi_ik).
    int ref = -1;
    double best = -INFINITY;
    for (int k = 0; k < np; ++k) {
      const bool takes_part = component_present(z[i]) && (!ion || !anywhere || ion_phase[k]);
      w.var_of[ik(p, i, k)] = takes_part ? 0 : -2;
      if (!takes_part) continue;
      const double share = p.ln_amount[k] - w.lnphi[ik(p, i, k)];
      if (ref < 0 || share > best) {
        ref = k;
        best = share;
      }
    }
    w.ref[at(i)] = ref;
    for (int k = 0; k < np; ++k) {
      int32_t& v = w.var_of[ik(p, i, k)];
      if (v == -2) {
        w.lnk[ik(p, i, k)] = -INFINITY;
        continue;
      }
      // The split's own ln K where the component is near equal ln f there;
      // one substitution step where the split left it far off (a fraction
      // bounded by the mass balance of the drivers, or 0).
      const double xk = r.x[ik(p, i, k)], xr = r.x[ik(p, i, ref)];
      const double by_phi = w.lnphi[ik(p, i, ref)] - w.lnphi[ik(p, i, k)];
      const double by_x = xk > 0.0 && xr > 0.0 ? std::log(xk / xr) : INFINITY;
      const bool own = std::fabs(by_x - by_phi) <= START_LNF || (from_fractions && std::isfinite(by_x));
      w.lnk[ik(p, i, k)] = k == ref ? 0.0 : own ? by_x : by_phi;
      v = k == ref ? -1 : p.nv++;
    }
  }
  return p.nv + np <= static_cast<int>(w.residual.size());
}

// Step 2: the amounts for the present ln K from the multiphase mass balance
// (each phase's mole fractions summing to 1), started from the amounts
// held, into ln_amount. False, with the amounts left as they were, where it
// fails or removes a phase (a phase of 5e-17 of the feed from ln K of a
// split converged to 1e-8: its amount is then fixed only together with ln
// K, by the Newton step). ln K beyond +-70 is bounded there, which moves the
// amounts by at most e^-70 of the feed.
bool amounts(FlashContext& ctx, Polish& p) {
  PolishWork& w = ctx.work.polish;
  const int nc = p.nc, np = p.np;
  double* lnk = w.lnx.data();  // ln K as the mass balance takes it (step 3 writes ln x over it)
  for (int i = 0; i < nc; ++i)
    for (int k = 0; k < np; ++k) {
      const size_t e = ik(p, i, k);
      lnk[e] = w.var_of[e] == -2 ? -BOUNDED_LNK : w.lnk[e];
    }
  double beta[MAX_PHASES] = {}, s[MAX_PHASES] = {};
  for (int k = 0; k < np; ++k) beta[k] = std::exp(p.ln_amount[k]);
  const int code = relative_mass_balance(ctx, nc, np, w.feed.data(), beta, w.x.data(), lnk, s, 1e-10);
  if (code != 0) return false;
  for (int k = 0; k < np; ++k)
    if (!(beta[k] > 0.0) || !(s[k] > 0.0)) return false;
  for (int k = 0; k < np; ++k) p.ln_amount[k] = std::log(beta[k] / s[k]);
  return true;
}

// Step 3: the mole fractions from ln K and the amounts: x_ik = z_i K_ik /
// S_i with S_i = sum_l A_l K_il (in logarithms), the shares theta_ik =
// A_k x_ik / z_i, and each phase's sum of mole fractions.
void compositions(FlashContext& ctx, Polish& p) {
  PolishWork& w = ctx.work.polish;
  const int nc = p.nc, np = p.np;
  for (int k = 0; k < np; ++k) p.sum[k] = 0.0;
  for (int i = 0; i < nc; ++i) {
    const int ref = w.ref[at(i)];
    if (ref < 0) {
      for (int k = 0; k < np; ++k) w.x[ik(p, i, k)] = w.share[ik(p, i, k)] = 0.0, w.lnx[ik(p, i, k)] = -INFINITY;
      continue;
    }
    // ln S_i around the reference's term, which is the largest share at the start.
    double s = 0.0;
    const double base = p.ln_amount[ref];
    for (int k = 0; k < np; ++k)
      if (w.var_of[ik(p, i, k)] != -2) s += std::exp(p.ln_amount[k] + w.lnk[ik(p, i, k)] - base);
    const double ln_s = base + std::log(s), ln_z = std::log(w.feed[at(i)]);
    for (int k = 0; k < np; ++k) {
      const size_t e = ik(p, i, k);
      if (w.var_of[e] == -2) {
        w.x[e] = w.share[e] = 0.0;
        w.lnx[e] = -INFINITY;
        continue;
      }
      w.lnx[e] = ln_z + w.lnk[e] - ln_s;
      w.x[e] = std::exp(w.lnx[e]);
      w.share[e] = std::exp(p.ln_amount[k] + w.lnk[e] - ln_s);
      p.sum[k] += w.x[e];
    }
  }
}

// The residuals at the point last evaluated (differences of ln f from the
// reference phases, in the order of the unknowns, then each phase's sum of
// mole fractions less 1), their largest sizes and the sum of their squares.
// False where one is not finite.
bool residuals(PolishWork& w, Polish& p) {
  const int nc = p.nc, np = p.np;
  p.worst_lnf = p.worst_sum = p.merit = 0.0;
  for (int i = 0; i < nc; ++i) {
    const int ref = w.ref[at(i)];
    if (ref < 0) continue;
    const double f_ref = w.lnx[ik(p, i, ref)] - std::log(p.sum[ref]) + w.lnphi[ik(p, i, ref)];
    for (int k = 0; k < np; ++k) {
      const int v = w.var_of[ik(p, i, k)];
      if (v < 0) continue;
      const double d = w.lnx[ik(p, i, k)] - std::log(p.sum[k]) + w.lnphi[ik(p, i, k)] - f_ref;
      w.residual[at(v)] = d;
      p.worst_lnf = std::max(p.worst_lnf, std::fabs(d));
      p.merit += d * d;
    }
  }
  for (int k = 0; k < np; ++k) {
    const double d = p.sum[k] - 1.0;
    w.residual[at(p.nv + k)] = d;
    p.worst_sum = std::max(p.worst_sum, std::fabs(d));
    p.merit += d * d;
  }
  return std::isfinite(p.merit);
}

// Step 4: each phase at its mole fractions (scaled to sum 1) on its root,
// with composition derivatives, and the residuals there. False where a
// phase cannot be evaluated on its root or a residual is not finite.
bool evaluate(FlashContext& ctx, Polish& p) {
  PolishWork& w = ctx.work.polish;
  const int nc = p.nc, np = p.np;
  const size_t n = at(nc), n2 = n * n;
  double* xk = w.scaled.data();
  for (int k = 0; k < np; ++k) {
    if (!(p.sum[k] > 0.0) || !std::isfinite(p.sum[k])) return false;
    for (int i = 0; i < nc; ++i) xk[i] = w.x[ik(p, i, k)] / p.sum[k];
    int32_t root = 0;
    stability::evaluate_fugacity(ctx.stability, 1, p.reqph[k], 0, nc, ctx.P(), xk, root, p.zfactor[k],
                                 w.lnphi.data() + at(k) * n, w.dlnphidn.data() + at(k) * n2, stability::DIRECT);
    if (root != 1) return false;
  }
  return residuals(w, p);
}

// d ln f_i / d ln x_j of phase k (x not scaled to sum 1): delta_ij + xhat_j
// (D_ij - 1), D = n_T d ln phi_i / d n_j from its lower triangle.
double dlnf_dlnx(const Polish& p, const PolishWork& w, int k, int i, int j) {
  const size_t n = at(p.nc);
  const size_t a = at(std::max(i, j)), b = at(std::min(i, j));
  const double D = w.dlnphidn[at(k) * n * n + a + b * n];
  return (i == j ? 1.0 : 0.0) + w.x[ik(p, j, k)] / p.sum[k] * (D - 1.0);
}

// Adds c d ln x_jm to row `row`: d ln x_jm / d lnK_jq = delta_mq - theta_jq,
// d ln x_jm / d ln A_q = -theta_jq.
void add_dlnx(const Polish& p, const PolishWork& w, double* J, int row, int j, int m, double c) {
  const size_t ld = at(p.nv + p.np);
  for (int q = 0; q < p.np; ++q) {
    const size_t e = ik(p, j, q);
    const double theta = w.share[e];
    const int v = w.var_of[e];
    if (v >= 0) J[at(row) + at(v) * ld] += c * ((q == m ? 1.0 : 0.0) - theta);
    J[at(row) + at(p.nv + q) * ld] -= c * theta;
  }
}

// Step 5: the Jacobian of the residuals in the unknowns (column-major, its
// order nv + np).
void jacobian(const Polish& p, PolishWork& w) {
  const int nc = p.nc, np = p.np, order = p.nv + np;
  double* J = w.jacobian.data();
  for (size_t e = 0; e < at(order) * at(order); ++e) J[e] = 0.0;
  for (int i = 0; i < nc; ++i) {
    const int ref = w.ref[at(i)];
    if (ref < 0) continue;
    for (int k = 0; k < np; ++k) {
      const int row = w.var_of[ik(p, i, k)];
      if (row < 0) continue;
      for (int j = 0; j < nc; ++j) {
        if (w.var_of[ik(p, j, k)] != -2) add_dlnx(p, w, J, row, j, k, dlnf_dlnx(p, w, k, i, j));
        if (w.var_of[ik(p, j, ref)] != -2) add_dlnx(p, w, J, row, j, ref, -dlnf_dlnx(p, w, ref, i, j));
      }
    }
  }
  for (int k = 0; k < np; ++k)
    for (int j = 0; j < nc; ++j)
      if (w.var_of[ik(p, j, k)] != -2) add_dlnx(p, w, J, p.nv + k, j, k, w.x[ik(p, j, k)]);
}

// Step 6: the Newton step (into w.step) from the factorised Jacobian; false
// where it is singular or the step not finite.
bool newton_step(const Polish& p, PolishWork& w) {
  const int order = p.nv + p.np;
  int info = 0;
  numerics::lu_factor(order, numerics::col_major(w.jacobian.data(), order), numerics::IVec(w.pivots.data()), info);
  if (info != 0) return false;
  for (int e = 0; e < order; ++e) w.step[at(e)] = -w.residual[at(e)];
  numerics::lu_solve(order, numerics::col_major(static_cast<const double*>(w.jacobian.data()), order),
                     numerics::Vec(w.step.data()), numerics::CIVec(w.pivots.data()));
  return all_finite(at(order), w.step.data());
}

// The unknowns moved by alpha times the step, from the kept point.
void move(Polish& p, PolishWork& w, double alpha) {
  for (int i = 0; i < p.nc; ++i)
    for (int k = 0; k < p.np; ++k) {
      const size_t e = ik(p, i, k);
      const int v = w.var_of[e];
      if (v >= 0) w.lnk[e] = w.lnk_saved[e] + alpha * w.step[at(v)];
    }
  for (int k = 0; k < p.np; ++k) p.ln_amount[k] = p.saved_ln_amount[k] + alpha * w.step[at(p.nv + k)];
}

void keep_point(Polish& p, PolishWork& w) {
  const size_t count = at(p.nc) * at(p.np);
  for (size_t e = 0; e < count; ++e) w.lnk_saved[e] = w.lnk[e];
  for (int k = 0; k < p.np; ++k) p.saved_ln_amount[k] = p.ln_amount[k];
}

bool converged(const Polish& p) { return p.worst_lnf <= CONVERGED_LNF && p.worst_sum <= POLISH_SUM; }

// The largest difference of ln f between two phases of a component that
// takes part in both, at the point last evaluated.
double lnf_spread(const Polish& p, const PolishWork& w) {
  double spread = 0.0;
  for (int i = 0; i < p.nc; ++i) {
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < p.np; ++k) {
      const size_t e = ik(p, i, k);
      if (w.var_of[e] == -2) continue;
      const double lnf = w.lnx[e] - std::log(p.sum[k]) + w.lnphi[e];
      lo = std::min(lo, lnf);
      hi = std::max(hi, lnf);
    }
    if (hi > lo) spread = std::max(spread, hi - lo);
  }
  return spread;
}

// Step 7: the phases into the result: amounts in mol, mole fractions (0
// where a component does not take part), Z and the root kind of the last
// evaluation.
void write_back(const Polish& p, const PolishWork& w, FlashResult& r) {
  // Every phase was found on the root it was held on.
  const size_t n = at(p.nc);
  for (int k = 0; k < p.np; ++k) {
    r.beta[k] = std::exp(p.ln_amount[k]) * p.sum[k] * p.total;
    // A fraction below the normal range of a double is 0: a subnormal holds
    // it to a few digits only (CaCl2 at 1.7e-319 in an eCPA vapour under
    // code -8 at 0, its ln f there 6.5e-4 off the brine's).
    for (int i = 0; i < p.nc; ++i) {
      const double v = w.x[ik(p, i, k)] / p.sum[k];
      r.x[at(i) + at(k) * n] = v >= std::numeric_limits<double>::min() ? v : 0.0;
    }
    r.zfactor[k] = p.zfactor[k];
    r.phasetype[k] = root_type(1, p.reqph[k]);
  }
}

}  // namespace

bool polish_split(FlashContext& ctx, int nc, const double* z, FlashResult& r, bool* fully, const int32_t* roots,
                  double* spread, bool from_fractions) {
  if (fully) *fully = false;
  Polish p;
  p.nc = nc;
  p.np = r.nfas;
  if (p.np < 2 || p.np > MAX_PHASES || nc < 1 || nc > flash_capacity) return false;
  for (int i = 0; i < nc; ++i) p.total += z[i];
  if (!(p.total > 0.0) || !std::isfinite(p.total)) return false;
  PolishWork& w = ctx.work.polish;
  // The result's phases balance the feed: its amounts are those of its ln K.
  if (!setup(ctx, z, r, roots, from_fractions, p)) return false;
  compositions(ctx, p);
  if (!evaluate(ctx, p)) return false;
  const double start_merit = p.merit;
  int limit = MAX_STEPS;
  for (int step = 0; step < limit && !converged(p); ++step) {
    jacobian(p, w);
    if (!newton_step(p, w)) break;
    // The step in ln K; the amounts it predicts start the mass balance.
    const int order = p.nv + p.np;
    double largest = 0.0;
    for (int e = 0; e < order; ++e) largest = std::max(largest, std::fabs(w.step[at(e)]));
    double alpha = largest > MAX_CHANGE ? MAX_CHANGE / largest : 1.0;
    // A split far from equilibrium takes as many steps of MAX_CHANGE as its
    // first step is long, beside those of the convergence itself: the salts
    // of a brine split as ordinary components (code -8 at 0) left a trace in
    // the vapour 122 off in ln f, and the salts' ln phi moves with the other
    // salt's amount (the common ion), so that the clipped steps closed it by
    // eight a step and ran out before they got there.
    if (step == 0 && largest > MAX_CHANGE)
      limit = MAX_STEPS + static_cast<int>(std::min(std::ceil(largest / MAX_CHANGE), double(MAX_FAR_STEPS)));
    keep_point(p, w);
    const double before = p.merit;
    bool accepted = false;
    double amount_step = 0.0;
    for (int k = 0; k < p.np; ++k) amount_step = std::max(amount_step, std::fabs(w.step[at(p.nv + k)]));
    for (int cut = 0; cut <= MAX_CUTS && !accepted; ++cut, alpha *= 0.5) {
      // The amounts the step predicts, made to balance ln K by the mass
      // balance where they move by more than LINEAR_AMOUNT (and it can).
      move(p, w, alpha);
      if (alpha * amount_step > LINEAR_AMOUNT) amounts(ctx, p);
      compositions(ctx, p);
      accepted = evaluate(ctx, p) && p.merit < before;
    }
    if (!accepted) {
      // Back to the kept point, evaluated again for its Z and sums.
      move(p, w, 0.0);
      compositions(ctx, p);
      if (!evaluate(ctx, p)) return false;
      break;
    }
  }
  if (!converged(p) && !(p.merit < start_merit)) return false;
  write_back(p, w, r);
  if (fully) *fully = converged(p);
  if (spread) *spread = lnf_spread(p, w);
  return true;
}

}  // namespace valdrin::flash
