// Small operations on the phase arrays shared by the splits.
#include <cmath>
#include <limits>
#include <utility>

#include "flash.hpp"
#include "flash_options.hpp"
#include "phase_split.hpp"

namespace valdrin::flash {

namespace {

// Converts between phase shares, amounts and mole fractions, finds dominant phases, sums a Gibbs
// energy, derives extrapolation factors and edits results in place. No state is kept between
// calls. Phase tables hold component i of phase k at i + k * nc, so nc must match the one they
// were filled with.
size_t at(int i) { return static_cast<size_t>(i); }

}  // namespace

void compositions_from_k(int nc, int np, const double* z, const double* theta, double* beta, double* x) {
  const size_t n = at(nc);
  for (int k = 0; k < np; ++k) {
    const double* t = theta + at(k) * n;
    double* xk = x + at(k) * n;
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += t[i] * z[i];
    beta[k] = s;
    // s must be nonzero. With z = {0.4, 0.6} and t = {0.5, 0.25}, s is 0.35 and xk about {0.571,
    // 0.429}.
    for (size_t i = 0; i < n; ++i) xk[i] = t[i] * z[i] / s;
  }
}

void phase_vectors(int nc, int np, const double* z, const double* beta, const double* x, double* theta) {
  const size_t n = at(nc);
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int k = 0; k < np; ++k) {
      const double t = beta[k] * x[i + at(k) * n] / z[i];
      theta[i + at(k) * n] = t;
      s += t;
    }
    // Rescales the shares to sum to 1 over the phases; a zero, infinite or NaN sum leaves them as
    // computed.
    if (s > 0.0 && std::isfinite(s))
      for (int k = 0; k < np; ++k) theta[i + at(k) * n] /= s;
  }
}

void dominant_phases(int nc, int np, const double* x, int32_t* ref) {
  const size_t n = at(nc);
  for (size_t i = 0; i < n; ++i) {
    int r = 0;
    // The strict comparison gives ties to the lowest phase index: 0.2, 0.5, 0.5 yields 1.
    for (int k = 1; k < np; ++k)
      if (x[i + at(k) * n] > x[i + at(r) * n]) r = k;
    ref[i] = r;
  }
}

double split_gibbs_energy(int nc, int np, const double* beta, const double* x, const double* lnphi,
                          const double* lnx) {
  const size_t n = at(nc);
  double G = 0.0;
  for (int k = 0; k < np; ++k) {
    double g = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const size_t e = i + at(k) * n;
      // At or below FLASH_TINY, -70 stands in for ln x, so log(0) is never taken; a null lnx means
      // the logarithm is computed here.
      g += x[e] <= FLASH_TINY ? FLASH_TINY * (lnphi[e] - 70.0) : x[e] * ((lnx ? lnx[e] : std::log(x[e])) + lnphi[e]);
    }
    G += beta[k] * g;
  }
  return G;
}

void acceleration_coefficients(int n, const double* u1, const double* u2, const double* u3, const int32_t* flags,
                               double& mu1, double& mu2) {
  double c11 = 0, c12 = 0, c13 = 0, c22 = 0, c23 = 0;
  for (size_t e = 0; e < at(n); ++e) {
    // A positive flag drops the element from all five sums.
    if (flags[e] > 0) continue;
    c11 += u1[e] * u1[e];
    c12 += u1[e] * u2[e];
    c13 += u1[e] * u3[e];
    c22 += u2[e] * u2[e];
    c23 += u2[e] * u3[e];
  }
  mu1 = mu2 = 0.0;
  if (c12 != 0.0) {
    // Scaled form; solves c11 mu1 + c12 mu2 = -c13, c12 mu1 + c22 mu2 = -c23.
    const double a = (c11 - c12) / c12, b = (c22 - c12) / c12, c = (c13 - c12) / c12, d = (c23 - c12) / c12;
    // D equals (c11 c22 - c12^2) / c12^2: c11 = 4, c12 = 2, c22 = 3 give a = 1, b = 0.5, D = 2.
    const double D = a + b + a * b;
    if (std::fabs(D) < 1e-100) return;
    mu1 = ((d - c) - b - b * c) / D;
    mu2 = (c - d - a - a * d) / D;
  } else {
    // Uncoupled steps: a singular system (a vanishing step vector) gives no extrapolation.
    const double det = c11 * c22;
    // Written negated so that a NaN determinant also returns zeros.
    if (!(std::fabs(det) > 0.0)) return;
    mu1 = -c13 / c11;
    mu2 = -c23 / c22;
  }
  if (!std::isfinite(mu1) || !std::isfinite(mu2)) mu1 = mu2 = 0.0;
}

void swap_phases(int nc, int a, int b, FlashResult& r) {
  if (a == b) return;
  std::swap(r.beta[a], r.beta[b]);
  std::swap(r.zfactor[a], r.zfactor[b]);
  std::swap(r.phasetype[a], r.phasetype[b]);
  const size_t n = at(nc);
  for (size_t i = 0; i < n; ++i) std::swap(r.x[i + at(a) * n], r.x[i + at(b) * n]);
}

void fail_result(int nc, FlashResult& r) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  r.nfas = 0;
  for (int k = 0; k < MAX_PHASES; ++k) {
    r.phasetype[k] = 0;
    r.beta[k] = nan;
    r.zfactor[k] = nan;
  }
  // A negative nc would wrap to a huge size_t in at().
  if (nc > 0)
    for (size_t e = 0; e < at(nc) * MAX_PHASES; ++e) r.x[e] = nan;
}

}  // namespace valdrin::flash
