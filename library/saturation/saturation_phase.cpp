#include "saturation_phase.hpp"

#include <algorithm>
#include <cmath>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/lu_factor_ld.hpp"
#include "saturation_codes.hpp"
#include "saturation_options.hpp"

namespace valdrin::saturation {

namespace {

// ln phi below this marks a nonvolatile component in the liquid.
constexpr double NONVOLATILE_LNPHI = -200.0;
constexpr double NONVOLATILE_LNK = -260.0;

// Component i of the last liquid evaluation is nonvolatile: its ln phi lies
// below NONVOLATILE_LNPHI, or it holds ions. A salt's ln phi in a brine need
// not be that low (about -177 in an eCPA brine at 473 K, +12 under
// ePC-SAFT, whose ions refer to another state), while at a trace in the
// vapour its ln phi goes with ln y times the number of its ions less one:
// taken as volatile, the incipient vapour's salt amount never settles (the
// substitution maps ln y onto minus itself) and its vapour root is lost.
bool nonvolatile(const SaturationWork& w, int i) { return w.lnphi_l[i] < NONVOLATILE_LNPHI || w.ionic[i] != 0; }

bool all_finite(int n, const double* v) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The outputs of the job level are finite.
bool evaluated(int job, int nc, double Z, const double* lnphi, const double* dn, const double* dT, const double* dP) {
  if (!std::isfinite(Z) || !all_finite(nc, lnphi)) return false;
  if (job >= 2 && !all_finite(nc, dP)) return false;
  if (job >= 3 && !all_finite(nc * nc, dn)) return false;
  if (job >= 4 && !all_finite(nc, dT)) return false;
  return true;
}

// T or P of the memo: the same to rounding. The refinement reads them back
// from their logarithms, exp(ln T) within a few units in the last place of
// T (ln T up to 7 has units of 8.9e-16): ln phi differs there by 1e-12 at
// most, far below the tolerance of a point.
bool same_state(double a, double b) { return std::fabs(a - b) <= 4e-15 * std::fabs(b); }

// One phase through the dispatch. True when the root of the requested kind
// was used and every output the job level fills is finite: a failed
// evaluation (no root, root of the other kind, retroot 0) is never used.
// Within a solver call the feed's last evaluation is reused where it is
// asked for again (SaturationWork::memo_on).
bool evaluate_phase(int job, int reqph, int nc, double T, double P, const double* n, double* lnphi, double* dn,
                    double* dT, double* dP, double& Z) {
  SaturationWork& w = saturation_work;
  const bool feed = w.memo_on && reqph == w.memo_reqph;
  const size_t nn = static_cast<size_t>(nc) * static_cast<size_t>(nc);
  if (feed && w.memo_valid && job <= w.memo_job && same_state(T, w.memo_T) && same_state(P, w.memo_P) &&
      std::equal(n, n + nc, w.memo_n.data())) {
    std::copy(w.memo_lnphi.data(), w.memo_lnphi.data() + nc, lnphi);
    if (job >= 2) std::copy(w.memo_dp.data(), w.memo_dp.data() + nc, dP);
    if (job >= 3) std::copy(w.memo_dn.data(), w.memo_dn.data() + nn, dn);
    if (job >= 4) std::copy(w.memo_dt.data(), w.memo_dt.data() + nc, dT);
    Z = w.memo_Z;
    return true;
  }
  int32_t retroot = 0;
  frame::eos_fugacity(job, reqph, nc, T, P, n, retroot, Z, lnphi, dn, dT, dP, w.aux.data());
  const bool ok = retroot == 1 && evaluated(job, nc, Z, lnphi, dn, dT, dP);
  if (feed) {
    w.memo_valid = ok;
    if (ok) {
      w.memo_job = job;
      w.memo_T = T;
      w.memo_P = P;
      w.memo_Z = Z;
      std::copy(n, n + nc, w.memo_n.data());
      std::copy(lnphi, lnphi + nc, w.memo_lnphi.data());
      if (job >= 2) std::copy(dP, dP + nc, w.memo_dp.data());
      if (job >= 3) std::copy(dn, dn + nn, w.memo_dn.data());
      if (job >= 4) std::copy(dT, dT + nc, w.memo_dt.data());
    }
  }
  return ok;
}

}  // namespace

void saturation_lnk(int nc, double T, double P, const double* x, const double* y, double* lnK, int& status,
                    double* dlnK_dlnT, double* dlnK_dlnP, double* liquid_dn, double* vapour_dn) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  status = SATURATION_OK;
  // The lowest job level that gives what is asked for: ln phi with its
  // pressure derivative alone (level 2) costs less than with the
  // composition derivatives as well.
  const int job = dlnK_dlnT ? 4 : (liquid_dn || vapour_dn) ? 3 : dlnK_dlnP ? 2 : 1;
  double* dn_l = liquid_dn ? liquid_dn : w.dn_l.data();
  double* dn_v = vapour_dn ? vapour_dn : w.dn_v.data();

  const bool liquid_ok = evaluate_phase(job, 1, nc, T, P, x, w.lnphi_l.data(), dn_l, w.dt_l.data(), w.dp_l.data(),
                                       w.z_liquid);
  if (!nonvolatile_present)
    for (int i = 0; i < nc; ++i)
      if (nonvolatile(w, i)) {
        nonvolatile_present = true;
        break;
      }
  if (!liquid_ok) status = SATURATION_NOT_FOUND;
  const bool vapour_ok = evaluate_phase(job, -1, nc, T, P, y, w.lnphi_v.data(), dn_v, w.dt_v.data(), w.dp_v.data(),
                                       w.z_vapour);
  if (!vapour_ok) status = SATURATION_VAPOUR_ROOT_FAILED;

  for (int i = 0; i < nc; ++i) {
    lnK[i] = w.lnphi_l[i] - w.lnphi_v[i];
    if (dlnK_dlnT) dlnK_dlnT[i] = T * (w.dt_l[i] - w.dt_v[i]);
    if (dlnK_dlnP) dlnK_dlnP[i] = P * (w.dp_l[i] - w.dp_v[i]);
  }
  if (nonvolatile_present)
    for (int i = 0; i < nc; ++i)
      if (nonvolatile(w, i)) lnK[i] = NONVOLATILE_LNK;
}

bool nonvolatile_in_liquid(int i) { return nonvolatile(saturation_work, i); }

bool last_liquid_denser() {
  const SaturationWork& w = saturation_work;
  return w.z_liquid < w.z_vapour;
}

namespace {

// The trace law of the nonvolatile components in the incipient vapour. At a
// trace, the vapour fugacity of component u is that of its species,
// ln f_u = sum_s M(u, s) ln f_s, and each species' fugacity goes with its
// amount alone: ln f_s = ln n_s + (a constant at infinite dilution), with
// n_s = base_s + sum_v M(v, s) y_v, base_s from the volatile components and
// the sum over the nonvolatile ones. So ln f_u = L_u(t) + c_u in the
// logarithms t_v = ln y_v of their amounts, exactly as long as every
// amount is a trace. Salts that share an ion (NaCl beside CaCl2) are
// coupled through it.
constexpr int SLOTS = 6;  // species per component, as the user-level records hold them
// The vapour is evaluated at no nonvolatile amount below this: eCPA puts a
// floor of 1e-100 of the total under every amount, below which it no
// longer answers to the amount, and at this size the ions' own terms in the
// vapour (of the order of the square root of their amount) are far below
// rounding. Below it, the trace law carries the amounts down.
constexpr double LEAST_EVALUATED = -138.15510557964274;  // ln 1e-60
constexpr double FUGACITY_TOLERANCE = 1e-9;
// The largest change of a volatile component's vapour fugacity (in ln f)
// that the nonvolatile trace may make: twice the tolerance of a point's ln K
// equations.
constexpr double TRACE_MOVES = 1e-6;

// L_u(t) for the m nonvolatile components (their species slots in nv_sp,
// nv_cf, volatile base amounts in nv_base) into L, and its Jacobian
// J(a, b) = sum over u's slots of M(u, s) M(b, s) y_b / n_s into J (m x m,
// column-major) when J is not null.
void trace_law(int m, const double* t, double* L, double* J) {
  SaturationWork& w = saturation_work;
  for (int a = 0; a < m; ++a) {
    L[a] = 0.0;
    if (J)
      for (int b = 0; b < m; ++b) J[a + static_cast<size_t>(b) * m] = 0.0;
    for (int k = 0; k < SLOTS; ++k) {
      const size_t ak = static_cast<size_t>(a) * SLOTS + k;
      const int s = w.nv_sp[ak];
      if (s == 0) continue;
      // ln n_s as a sum of logarithms: the amounts may lie far below the
      // smallest double.
      double top = w.nv_base[ak] > 0.0 ? std::log(w.nv_base[ak]) : -HUGE_VAL;
      for (int b = 0; b < m; ++b)
        for (int q = 0; q < SLOTS; ++q) {
          const size_t bq = static_cast<size_t>(b) * SLOTS + q;
          if (w.nv_sp[bq] == s) top = std::max(top, std::log(w.nv_cf[bq]) + t[b]);
        }
      double sum = w.nv_base[ak] > 0.0 ? std::exp(std::log(w.nv_base[ak]) - top) : 0.0;
      for (int b = 0; b < m; ++b)
        for (int q = 0; q < SLOTS; ++q) {
          const size_t bq = static_cast<size_t>(b) * SLOTS + q;
          if (w.nv_sp[bq] == s) sum += std::exp(std::log(w.nv_cf[bq]) + t[b] - top);
        }
      const double ln_n = top + std::log(sum);
      L[a] += w.nv_cf[ak] * ln_n;
      if (!J) continue;
      for (int b = 0; b < m; ++b)
        for (int q = 0; q < SLOTS; ++q) {
          const size_t bq = static_cast<size_t>(b) * SLOTS + q;
          if (w.nv_sp[bq] == s)
            J[a + static_cast<size_t>(b) * m] += w.nv_cf[ak] * std::exp(std::log(w.nv_cf[bq]) + t[b] - ln_n);
        }
    }
  }
}

// The species slots of component i (0-based): its species under a
// user-level model, or itself (a key of its own, below every species
// number) under a species-level one.
void species_slots(int i, size_t at) {
  SaturationWork& w = saturation_work;
  int k = 0;
  for (int s = 1; s <= frame::n_components && k < SLOTS; ++s) {
    const double c = frame::user_species_coefficient(i + 1, s);
    if (c == 0.0) continue;
    w.nv_sp[at + k] = s;
    w.nv_cf[at + k] = c;
    ++k;
  }
  if (k == 0) {
    w.nv_sp[at] = -(i + 1);
    w.nv_cf[at] = 1.0;
    k = 1;
  }
  for (; k < SLOTS; ++k) {
    w.nv_sp[at + k] = 0;
    w.nv_cf[at + k] = 0.0;
  }
}

// Solves J d = r (m x m in nv_j) in place into r; false when J is singular.
bool solve_step(int m, double* r) {
  SaturationWork& w = saturation_work;
  int info = 0;
  numerics::lu_factor_ld(m, m, w.nv_piv.data(), w.nv_j.data(), info);
  if (info != 0) return false;
  numerics::lu_solve_ld(m, m, w.nv_piv.data(), w.nv_j.data(), r);
  for (int a = 0; a < m; ++a)
    if (!std::isfinite(r[a])) return false;
  return true;
}

}  // namespace

void nonvolatile_k_update(int nc, double T, double P, const double* z, double* lnK, int& status) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  status = SATURATION_OK;
  w.nonvolatile_not_trace = false;
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  double sky = 0.0;
  for (int i = 0; i < nc; ++i) {
    w.nv_z[i] = z[i] / sz;
    sky += std::exp(lnK[i]) * w.nv_z[i];
  }
  for (int i = 0; i < nc; ++i) w.nv_y[i] = std::exp(lnK[i]) * w.nv_z[i] / sky;

  double Z = 0.0;
  if (!evaluate_phase(1, 1, nc, T, P, w.nv_z.data(), w.lnphi_l.data(), w.dn_l.data(), w.dt_l.data(),
                      w.dp_l.data(), Z)) {
    status = SATURATION_NOT_FOUND;
    return;
  }
  // The nonvolatile components present, in nv_set (their 0-based indices),
  // with ln f of the liquid (ln of f/P) and their species slots.
  int m = 0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && nonvolatile(w, i)) {
      w.nv_set[m] = i;
      w.nv_gl[m] = std::log(w.nv_z[i]) + w.lnphi_l[i];
      species_slots(i, static_cast<size_t>(m) * SLOTS);
      ++m;
    }
  if (m == 0) return;
  // The volatile components' share of each species slot; the vapour holds
  // no other amount of the nonvolatile ones.
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && nonvolatile(w, i)) w.nv_y[i] = 0.0;
  for (int a = 0; a < m; ++a)
    for (int k = 0; k < SLOTS; ++k) {
      const size_t ak = static_cast<size_t>(a) * SLOTS + k;
      double base = 0.0;
      const int s = w.nv_sp[ak];
      if (s > 0)
        for (int i = 0; i < nc; ++i)
          if (w.nv_y[i] > 0.0) base += frame::user_species_coefficient(i + 1, s) * w.nv_y[i];
      w.nv_base[ak] = base;
    }

  // Newton's method in t = ln y of the nonvolatile amounts on the vapour's
  // fugacities: each evaluated at max(t, LEAST_EVALUATED), the rest of the
  // way by the trace law, whose Jacobian gives the steps (at a trace it is
  // exact; above it, near enough).
  double* t = w.nv_t.data();
  double* te = w.nv_te.data();
  double* F = w.nv_f.data();
  double* L = w.nv_l.data();
  for (int a = 0; a < m; ++a) t[a] = LEAST_EVALUATED;
  for (int pass = 1; pass <= saturation_iteration_limit; ++pass) {
    for (int a = 0; a < m; ++a) {
      te[a] = std::max(t[a], LEAST_EVALUATED);
      w.nv_y[w.nv_set[a]] = std::exp(te[a]);
    }
    if (!evaluate_phase(1, -1, nc, T, P, w.nv_y.data(), w.lnphi_v.data(), w.dn_v.data(), w.dt_v.data(),
                        w.dp_v.data(), Z)) {
      status = SATURATION_VAPOUR_ROOT_FAILED;
      return;
    }
    // F = ln f(te) - ln f_liquid + L(t) - L(te), with ln f = ln(y/sum y) +
    // ln phi (the volatile part of the vapour sums to one).
    double evaluated_trace = 0.0;
    for (int a = 0; a < m; ++a) evaluated_trace += std::exp(te[a]);
    const double ln_sum = std::log1p(evaluated_trace);
    trace_law(m, te, L, nullptr);
    for (int a = 0; a < m; ++a) F[a] = te[a] - ln_sum + w.lnphi_v[w.nv_set[a]] - w.nv_gl[a] - L[a];
    trace_law(m, t, L, w.nv_j.data());
    double largest = 0.0;
    for (int a = 0; a < m; ++a) {
      F[a] += L[a];
      largest = std::max(largest, std::fabs(F[a]));
    }
    if (!std::isfinite(largest)) break;
    if (largest < FUGACITY_TOLERANCE) {
      double trace = 0.0;
      for (int a = 0; a < m; ++a) trace += std::exp(t[a]);
      for (int a = 0; a < m; ++a) {
        const int i = w.nv_set[a];
        lnK[i] = t[a] - std::log(w.nv_z[i]) - std::log1p(trace);
      }
      // The point was solved with no nonvolatile amount in the vapour. Where
      // their amount moves the other components' vapour fugacities off the
      // liquid's by more than TRACE_MOVES (CaCl2 over its eCPA brine at 1000
      // K and 3160 bar: K = 0.0035), the point is not one of the feed.
      for (int i = 0; i < nc; ++i) {
        if (!(z[i] > 0.0) || nonvolatile(w, i)) continue;
        const double lnf_v = std::log(w.nv_y[i]) - ln_sum + w.lnphi_v[i];
        if (std::fabs(lnf_v - std::log(w.nv_z[i]) - w.lnphi_l[i]) > TRACE_MOVES) {
          w.nonvolatile_not_trace = true;
          status = SATURATION_NOT_FOUND;
          return;
        }
      }
      return;
    }
    if (!solve_step(m, F)) break;
    // A step of at most 50 in each logarithm: far from a trace the law
    // overstates the response.
    for (int a = 0; a < m; ++a) t[a] -= std::clamp(F[a], -50.0, 50.0);
    // No amount beyond the whole vapour.
    for (int a = 0; a < m; ++a) t[a] = std::min(t[a], 0.0);
  }
  // A nonvolatile component whose vapour fugacity never met the liquid's
  // has no K-factor.
  status = SATURATION_NOT_FOUND;
}

}  // namespace valdrin::saturation
