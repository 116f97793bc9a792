#include "saturation_phase.hpp"

#include <algorithm>
#include <cmath>

#include "frame/fugacity_dispatch.hpp"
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

void nonvolatile_k_update(int nc, double T, double P, const double* z, double* K, int& status) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  status = SATURATION_OK;
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  double sky = 0.0;
  for (int i = 0; i < nc; ++i) {
    w.nv_z[i] = z[i] / sz;
    sky += K[i] * w.nv_z[i];
  }
  for (int i = 0; i < nc; ++i) w.nv_y[i] = K[i] * w.nv_z[i] / sky;

  double Z = 0.0;
  if (!evaluate_phase(1, 1, nc, T, P, w.nv_z.data(), w.lnphi_l.data(), w.dn_l.data(), w.dt_l.data(),
                      w.dp_l.data(), Z)) {
    status = SATURATION_NOT_FOUND;
    return;
  }
  for (int i = 0; i < nc; ++i) {
    w.nv_gl[i] = std::log(w.nv_z[i]) + w.lnphi_l[i];
    w.nv_set[i] = z[i] > 0.0 && nonvolatile(w, i) ? 1 : 0;
    if (w.nv_set[i]) w.nv_y[i] = 1e-100;
    w.nv_lo[i] = 0.0;
    w.nv_hi[i] = 0.0;
  }
  bool any = false;
  for (int i = 0; i < nc; ++i) any = any || w.nv_set[i];
  if (!any) return;
  constexpr double tol = 1e-6;
  for (int pass = 1; pass <= saturation_iteration_limit; ++pass) {
    if (!evaluate_phase(1, -1, nc, T, P, w.nv_y.data(), w.lnphi_v.data(), w.dn_v.data(), w.dt_v.data(),
                        w.dp_v.data(), Z)) {
      status = SATURATION_VAPOUR_ROOT_FAILED;
      return;
    }
    bool converged = true;
    for (int i = 0; i < nc; ++i) {
      if (!w.nv_set[i]) continue;
      const double lny = std::log(w.nv_y[i]);
      const double d = lny + w.lnphi_v[i] - w.nv_gl[i];
      double& lo = w.nv_lo[i];
      double& hi = w.nv_hi[i];
      if (lo < 0.0 && hi < 0.0) {
        if (-d > tol)
          lo = lny;
        else if (d > tol)
          hi = lny;
        w.nv_y[i] = std::exp(0.5 * (lo + hi));
      } else if (-d > tol) {
        lo = lny;
        w.nv_y[i] = std::exp(0.5 * lny);
      } else if (d > tol) {
        hi = lny;
        w.nv_y[i] = std::exp(2.0 * lny);
      }
      if (std::fabs(hi - lo) > 0.005)
        converged = false;
      else
        K[i] = std::exp(w.lnphi_l[i] - w.lnphi_v[i]);
      // A K-factor below the smallest double leaves no incipient amount.
      if (!(K[i] > 0.0)) {
        status = SATURATION_NOT_FOUND;
        return;
      }
    }
    if (converged) return;
  }
  // A nonvolatile component whose amount was never bracketed has no
  // K-factor: its fugacities do not agree at the K it came with.
  status = SATURATION_NOT_FOUND;
}

}  // namespace valdrin::saturation
