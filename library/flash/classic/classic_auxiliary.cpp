// Small routines of the classic flash: block copies, the row maximum, the
// ratio test against zero, the phase-amount objective, the exchange of the
// reference entries, the Newton direction from a Cholesky factor, and the
// estimate of the amount of a newly found phase.
#include <algorithm>
#include <cmath>
#include <limits>

#include "classic_flash.hpp"

namespace valdrin::flash::classic {

namespace {

// Plain array kernels for the flash iterations, plus one estimate that evaluates the phase model.
// The kernels hold no state, do not call one another and hand results back through reference
// arguments or caller-owned arrays. The estimate of a new phase's amount works through the flash
// state instead: it refines a trial composition by substitution, then bisects on the amount split
// off the feed.
size_t at(int i) { return static_cast<size_t>(i); }

constexpr double SP_099 = 0.9900000095367432;

}  // namespace

void classic_copy_columns(int m, int n, int ld, const double* A, double* B) {
  if (m <= 0 || n <= 0) return;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) B[at(i) + at(j) * at(ld)] = A[at(i) + at(j) * at(ld)];
}

// Ties keep the lowest column, since only a strictly larger entry replaces r.
void classic_row_argmax(int n, int m, const double* A, int* idx) {
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int j = 1; j < m; ++j)
      if (A[ix(i, j)] > A[ix(i, r)]) r = j;
    idx[i] = r;
  }
}

// Each test uses the already shortened c, so one pass finds the tightest bound: x = {1, 2}, d =
// {-2, -8} gives c = 0.5, then 0.25 with idx = 1. An idx of -1 means the full step fits.
void classic_step_to_bound(int n, const double* x, const double* d, double& c, int& idx) {
  c = 1.0;
  idx = -1;
  for (int i = 0; i < n; ++i)
    if (d[i] < 0.0 && x[i] + c * d[i] < 0.0) {
      c = -x[i] / d[i];
      idx = i;
    }
}

void classic_phase_amount_objective(int n, int m, const double* w, const double* y, const double* A, double& q) {
  q = 0.0;
  for (int j = 0; j < m; ++j) q += y[j];
  for (int i = 0; i < n; ++i) {
    double S = 0.0;
    for (int j = 0; j < m; ++j) S += y[j] * A[ix(i, j)];
    // Written as a negation so that a NaN sum also lands here. An absent component is skipped
    // because 0 * log(0) would make q NaN.
    if (!(S > 0.0)) {
      if (w[i] > 0.0) {
        q = std::numeric_limits<double>::infinity();
        return;
      }
      continue;
    }
    q -= w[i] * std::log(S);
  }
}

// The swap is its own inverse: a second call with the same piv and k restores A.
void classic_swap_reference_entries(int n, int k, const int* piv, double* A) {
  for (int i = 0; i < n; ++i) {
    const int r = piv[i];
    if (r != k) std::swap(A[at(i) + at(n) * at(r)], A[at(i) + at(n) * at(k)]);
  }
}

// Solves L L^T d = -g, reading only the lower triangle of L, whose diagonal must be nonzero. W has
// five rows per variable: row 1 takes the forward solution, row 2 the direction d, row 4 a copy of
// g.
void classic_newton_direction(int lda, int n, const double* g, const double* L, double* W) {
  auto l = [&](int i, int j) { return L[at(i) + at(j) * at(lda)]; };
  auto w = [&](int row, int col) -> double& { return W[at(row) + 5 * at(col)]; };
  for (int i = 0; i < n; ++i) w(4, i) = g[i];
  for (int i = 0; i < n; ++i) {
    double v = -g[i];
    for (int k = 0; k < i; ++k) v -= l(i, k) * w(1, k);
    w(1, i) = v / l(i, i);
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = w(1, i);
    for (int k = i + 1; k < n; ++k) v -= l(k, i) * w(2, k);
    w(2, i) = v / l(i, i);
  }
}

bool classic_new_phase_amount(ClassicFlashState& s, int nc, double T, double P, double* y, double* x, const double* z,
                              double& beta) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  beta = nan;
  if (nc < 1 || nc > CMAX) return false;
  auto fail = [&] {
    for (int i = 0; i < nc; ++i) x[i] = y[i] = nan;
    beta = nan;
    return false;
  };
  bool usable = std::isfinite(T) && T > 0.0 && std::isfinite(P) && P > 0.0;
  for (int i = 0; i < nc; ++i) usable = usable && std::isfinite(z[i]) && z[i] >= 0.0 && std::isfinite(y[i]) && y[i] >= 0.0;
  if (!usable) return fail();
  const bool failed_before = s.evaluation_failed;
  double lnphi_z[CMAX], lnphi_y[CMAX], lnphi_x[CMAX], w[CMAX], Z = 0.0;
  auto evaluate = [&](const double* n, double* lnphi) {
    return classic_phase_lnphi(s, nc, 1, 0, T, P, Z, n, lnphi, nullptr) != 0;
  };
  bool ok = evaluate(z, lnphi_z);
  for (int it = 0; it < 3 && ok; ++it) {
    ok = evaluate(y, lnphi_y);
    if (ok)
      for (int i = 0; i < nc; ++i) y[i] = z[i] * std::exp(lnphi_z[i] - lnphi_y[i]);
  }
  double sum = 0.0;
  for (int i = 0; ok && i < nc; ++i) sum += y[i];
  if (!ok || !(sum > 0.0) || !std::isfinite(sum)) {
    s.evaluation_failed = failed_before;
    return fail();
  }
  double ratio = 1e8;
  for (int i = 0; i < nc; ++i) {
    w[i] = y[i] / sum;
    if (w[i] > 0.0) ratio = std::min(ratio, z[i] / w[i]);
  }
  // Staying below the smallest z/w keeps each x = z - h w positive for the logarithm: z = {0.2,
  // 0.8}, w = {0.5, 0.5} gives ratio 0.4 and t about 0.396.
  const double t = SP_099 * ratio;
  double lo = 0.0, hi = t, h = t / 2.0;
  for (int e = 1; e <= 8; ++e) {
    beta = h;
    for (int i = 0; i < nc; ++i) x[i] = z[i] - h * w[i];
    if (!evaluate(x, lnphi_x)) {
      s.evaluation_failed = failed_before;
      return fail();
    }
    double S = 0.0;
    // A component absent from the trial adds nothing (w ln w -> 0).
    for (int i = 0; i < nc; ++i)
      if (w[i] > 0.0) S += w[i] * (std::log((1.0 - h) * w[i] / x[i]) + lnphi_y[i] - lnphi_x[i]);
    // A negative S means that a larger amount still lowers the Gibbs energy, so the root lies
    // above h.
    if (S < 0.0)
      lo = h;
    else
      hi = h;
    // No halving after the eighth pass, so beta and x belong to the same h.
    if (e < 8) h = (lo + hi) / 2.0;
  }
  return true;
}

}  // namespace valdrin::flash::classic
