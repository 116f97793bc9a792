#include "feed_stability.hpp"

#include <algorithm>
#include <cmath>

#include "frame/fugacity_dispatch.hpp"
#include "saturation_options.hpp"
#include "wilson_start.hpp"

namespace valdrin::saturation {

namespace {

constexpr double TM_UNSTABLE = -1e-8;
constexpr int SS_PASSES = 60;
constexpr double SS_CONVERGED = 1e-9;
constexpr int ALONG_COUNT = 3;
constexpr double ALONG_STEPS[ALONG_COUNT] = {0.03, 0.1, 0.3};

// ln phi of the amounts n on the root reqph; false when not evaluated.
bool lnphi_of(int reqph, int nc, double T, double P, const double* n, double* lnphi) {
  SaturationWork& w = saturation_work;
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(1, reqph, nc, T, P, n, retroot, Z, lnphi, w.dn_v.data(), w.dt_v.data(), w.dp_v.data(),
                      w.aux.data());
  if (retroot == 0 || (reqph != 0 && retroot != 1)) return false;
  for (int i = 0; i < nc; ++i)
    if (n[i] > 0.0 && !std::isfinite(lnphi[i])) return false;
  return true;
}

// Modified tangent-plane distance 1 + sum W_i (ln W_i + ln phi_i(W) - d_i - 1)
// of the trial amounts W against the feed's potentials d.
double distance(int nc, const double* W, const double* lnphi, const double* d, const double* z) {
  double tm = 1.0;
  for (int i = 0; i < nc; ++i)
    if (z[i] > 0.0 && W[i] > 0.0) tm += W[i] * (std::log(W[i]) + lnphi[i] - d[i] - 1.0);
  return tm;
}

}  // namespace

bool feed_proven_unstable(int nc, double T, double P, const double* z, int feed_reqph, const double* lnK) {
  reserve_saturation_work(nc);
  SaturationWork& w = saturation_work;
  double* d = w.fs_d.data();
  double* W = w.fs_w.data();
  double* lnphi = w.fs_lnphi.data();
  double* K = w.fs_k.data();
  double sz = 0.0;
  for (int i = 0; i < nc; ++i) sz += z[i];
  if (!lnphi_of(feed_reqph, nc, T, P, z, lnphi)) return false;
  for (int i = 0; i < nc; ++i) d[i] = z[i] > 0.0 ? std::log(z[i] / sz) + lnphi[i] : 0.0;
  int st = 0;
  wilson_k_factors(nc, T, P, K, st);
  // The largest |ln K| of the point, the scale of the trials along its ln K.
  double largest = 0.0;
  if (lnK)
    for (int i = 0; i < nc; ++i)
      if (z[i] > 0.0 && std::isfinite(lnK[i])) largest = std::max(largest, std::fabs(lnK[i]));
  const int trials = largest > 0.0 ? 3 + 2 * ALONG_COUNT : 3;
  for (int trial = 0; trial < trials; ++trial) {
    // Trials 3 and up: the feed moved along the point's ln K, both ways, by
    // ln K steps of ALONG_STEPS in the largest component.
    const double along = trial < 3 ? 0.0 : (trial % 2 ? 1.0 : -1.0) * ALONG_STEPS[(trial - 3) / 2] / largest;
    for (int i = 0; i < nc; ++i) {
      const double x = z[i] / sz;
      W[i] = trial == 0 ? x : trial == 1 ? x * K[i] : trial == 2 ? x / K[i] : x * std::exp(along * lnK[i]);
      if (!(std::isfinite(W[i]) && W[i] >= 0.0)) W[i] = 0.0;
    }
    // The feed itself on its other root (trial 0) and the trials along the
    // point's ln K are one evaluation each; the Wilson trials run successive
    // substitution towards a stationary point.
    const int passes = trial == 0 || trial >= 3 ? 1 : SS_PASSES;
    for (int pass = 1; pass <= passes; ++pass) {
      if (!lnphi_of(0, nc, T, P, W, lnphi)) break;
      if (distance(nc, W, lnphi, d, z) < TM_UNSTABLE) return true;
      double change = 0.0;
      for (int i = 0; i < nc; ++i) {
        if (!(z[i] > 0.0)) continue;
        const double lw = d[i] - lnphi[i];
        if (W[i] > 0.0) change = std::max(change, std::fabs(lw - std::log(W[i])));
        W[i] = std::exp(lw);
      }
      if (change < SS_CONVERGED) break;
    }
  }
  return false;
}

}  // namespace valdrin::saturation
