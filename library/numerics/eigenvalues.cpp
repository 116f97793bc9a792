/*
 * Finds the eigenvalues of a real matrix by a chain of similarity transformations done in place on
 * one stacked array. eigen_real_general runs the steps: reduction to Hessenberg form, shifted QR
 * sweeps to quasi-triangular form, resolution of the diagonal blocks and, unless flag is negative,
 * elimination of the coupling between them. The order is fixed, because the later steps rely on
 * zeros left by the earlier ones. The V rows take the transformations from the right; the W rows
 * start as the transpose of V and take the later ones from the left.
 */
#include "eigenvalues.hpp"

#include <algorithm>
#include <cmath>

#include "scratch.hpp"

namespace valdrin::numerics {

namespace {

struct EigenMarksTag {};

// The test is relative to the diagonal neighbours: with tol 1e-8 and diagonals 1 and 2, an entry
// up to about 3e-8 counts as zero. A positive tol in the denominator also avoids 0/0 when all
// three entries are zero.
bool negligible(double sub, double left, double right, double tol) {
  return std::fabs(sub) / (std::fabs(left) + tol + std::fabs(right)) <= tol;
}

// Rotation (c, s) of positions i, i+1: from the left on the matrix rows
// (columns i..n) and on the W rows; from the right on columns i, i+1 of rows
// 1..i+1 and of the V block.
void rotate(int n, int i, double c, double s, Mat a, bool with_v, bool with_w) {
  // Columns left of i are skipped because rows i and i+1 hold zeros there in quasi-triangular
  // form.
  for (int j = i; j <= n; ++j) {
    const double u = a(i, j), v = a(i + 1, j);
    a(i, j) = c * u + s * v;
    a(i + 1, j) = c * v - s * u;
  }
  if (with_w) {
    for (int j = 1; j <= n; ++j) {
      const double u = a(2 * n + i, j), v = a(2 * n + i + 1, j);
      a(2 * n + i, j) = c * u + s * v;
      a(2 * n + i + 1, j) = c * v - s * u;
    }
  }
  auto cols = [&](int r) {
    const double u = a(r, i), v = a(r, i + 1);
    a(r, i) = c * u + s * v;
    a(r, i + 1) = c * v - s * u;
  };
  for (int r = 1; r <= i + 1; ++r) cols(r);
  if (with_v)
    for (int r = n + 1; r <= 2 * n; ++r) cols(r);
}

// One small Sylvester solve T_II X - X T_JJ = C for blocks written as
// a I + b K (K = [0 1; -1 0]); sizes 1 or 2. The right-hand side splits into
// parts with their own divisor; a divisor that vanishes (equal eigenvalues)
// with a zero part of the right-hand side gives a zero part of X: there is
// no coupling to remove. With a non-zero part it stays 0/0 (no block
// diagonal form exists).
double part(bool rhs_zero, double num, double den) { return (den == 0.0 && rhs_zero) ? 0.0 : num / den; }

void sylvester(int si, double ai, double bi, int sj, double aj, double bj, const double c[2][2], double x[2][2]) {
  const double da = ai - aj;
  if (si == 1 && sj == 1) {
    x[0][0] = part(c[0][0] == 0.0, c[0][0] * da, da * da);
  } else if (si == 1) {
    const double den = da * da + bj * bj;
    const bool zero = c[0][0] == 0.0 && c[0][1] == 0.0;
    x[0][0] = part(zero, c[0][0] * da - c[0][1] * bj, den);
    x[0][1] = part(zero, c[0][0] * bj + c[0][1] * da, den);
  } else if (sj == 1) {
    const double den = da * da + bi * bi;
    const bool zero = c[0][0] == 0.0 && c[1][0] == 0.0;
    x[0][0] = part(zero, c[0][0] * da - c[1][0] * bi, den);
    x[1][0] = part(zero, c[0][0] * bi + c[1][0] * da, den);
  } else {
    // Split C into its part in span{I, K} and the rest, span{J1, J2}
    // (J1 = [1 0; 0 -1], J2 = [0 1; 1 0]), which K anti-commutes with.
    const double ci = 0.5 * (c[0][0] + c[1][1]), ck = 0.5 * (c[0][1] - c[1][0]);
    const double e1 = 0.5 * (c[0][0] - c[1][1]), e2 = 0.5 * (c[0][1] + c[1][0]);
    // K commutes with the first part, so the b values subtract there, and anti-commutes with the
    // second, so they add. The divisors vanish in different cases (da = 0 with bi = bj or bi =
    // -bj), hence the separate zero tests.
    const double db = bi - bj, sb = bi + bj;
    const double den1 = da * da + db * db, den2 = da * da + sb * sb;
    const bool zero1 = ci == 0.0 && ck == 0.0, zero2 = e1 == 0.0 && e2 == 0.0;
    const double alpha = part(zero1, ci * da + ck * db, den1), beta = part(zero1, ck * da - ci * db, den1);
    const double gamma = part(zero2, e1 * da - e2 * sb, den2), delta = part(zero2, e2 * da + e1 * sb, den2);
    x[0][0] = alpha + gamma;
    x[0][1] = beta + delta;
    x[1][0] = delta - beta;
    x[1][1] = alpha - gamma;
  }
}

}  // namespace

void hessenberg_reduce(int n, Mat a, int flag) {
  const int rows = flag >= 0 ? 2 * n : n;
  for (int c = 1; c <= n - 2; ++c) {
    double s = 0.0;
    for (int i = c + 2; i <= n; ++i) s += a(i, c) * a(i, c);
    if (s == 0.0) continue;
    const double x = a(c + 1, c);
    double alpha = std::sqrt(s + x * x);
    // alpha takes the sign of x so that x + alpha cannot cancel. For x = 3 and s = 16: alpha = 5,
    // u starts with 8, h = 40 (half of u.u = 80), and the subdiagonal entry ends as -5.
    if (x < 0.0) alpha = -alpha;
    a(c + 1, c) = x + alpha;  // u = column c, rows c+1..n
    const double h = (x + alpha) * alpha;
    // Column c is left out here because it stores u until both updates are done.
    for (int j = c + 1; j <= n; ++j) {
      double t = 0.0;
      for (int i = c + 1; i <= n; ++i) t += a(i, c) * a(i, j);
      if (t != 0.0) {
        const double f = t / h;
        for (int i = c + 1; i <= n; ++i) a(i, j) -= f * a(i, c);
      }
    }
    for (int r = 1; r <= rows; ++r) {
      double t = 0.0;
      for (int k = c + 1; k <= n; ++k) t += a(r, k) * a(k, c);
      if (t != 0.0) {
        const double f = t / h;
        for (int k = c + 1; k <= n; ++k) a(r, k) -= f * a(k, c);
      }
    }
    a(c + 1, c) = -alpha;
    for (int i = c + 2; i <= n; ++i) a(i, c) = 0.0;
  }
}

void hessenberg_qr(int n, double tol, Mat a, int& count) {
  const bool carry = count >= 0;
  int passes = 0;
  double s = 0.0, d = 0.0;
  int t = n;
  while (t >= 3) {
    ++passes;
    int l = 1;
    // Scanning upwards from t finds the lowest negligible entry, so l..t is the trailing block
    // that does not split further. One or two rows left over go to standardise_blocks.
    for (int m = t; m >= 2; --m) {
      if (negligible(a(m, m - 1), a(m - 1, m - 1), a(m, m), tol)) {
        a(m, m - 1) = 0.0;
        l = m;
        break;
      }
    }
    if (l == t) {
      t -= 1;
      continue;
    }
    if (l == t - 1) {
      t -= 2;
      continue;
    }
    // The shifts enter only as the sum s and product d of the trailing 2 x 2 block's eigenvalues,
    // so a complex pair needs no complex arithmetic.
    if (passes != 1) {
      s = a(t, t) + a(t - 1, t - 1);
      d = a(t, t) * a(t - 1, t - 1) - a(t - 1, t) * a(t, t - 1);
      if (s == 0.0 && d == 0.0) s = a(t, t - 1);
    }
    double p = (a(l, l) * (a(l, l) - s) + d) / a(l + 1, l) + a(l, l + 1);
    double q = a(l, l) + a(l + 1, l + 1) - s;
    double r = a(l + 2, l + 1);
    const int last_col = carry ? n : t;
    for (int k = l; k <= t - 1; ++k) {
      const bool three = k < t - 1;
      double sigma = std::sqrt(p * p + q * q + r * r);
      if (p < 0.0) sigma = -sigma;
      // The reflection maps (p, q, r) to (-sigma, 0, 0). For (3, 4, 0): sigma = 5, x = 1.6, y =
      // 0.5, so v = 1.6 (3 + 0.5 * 4) = 8 and the entries become -5 and 0.
      const double x = (p + sigma) / sigma, y = q / (p + sigma), z = r / (p + sigma);
      if (k > l) {
        a(k, k - 1) = -sigma;
        a(k + 1, k - 1) = 0.0;
        if (three) a(k + 2, k - 1) = 0.0;
      }
      for (int j = k; j <= last_col; ++j) {
        if (three) {
          const double v = x * (a(k, j) + y * a(k + 1, j) + z * a(k + 2, j));
          a(k, j) -= v;
          a(k + 1, j) -= y * v;
          a(k + 2, j) -= z * v;
        } else {
          const double v = x * (a(k, j) + y * a(k + 1, j));
          a(k, j) -= v;
          a(k + 1, j) -= y * v;
        }
      }
      auto from_right = [&](int i) {
        if (three) {
          const double v = x * (a(i, k) + y * a(i, k + 1) + z * a(i, k + 2));
          a(i, k) -= v;
          a(i, k + 1) -= y * v;
          a(i, k + 2) -= z * v;
        } else {
          const double v = x * (a(i, k) + y * a(i, k + 1));
          a(i, k) -= v;
          a(i, k + 1) -= y * v;
        }
      };
      // Row k+3 is included because the reflection fills in an entry there, which the next step
      // reads as r.
      const int i_end = std::min(k + 3, t);
      for (int i = carry ? 1 : l; i <= i_end; ++i) from_right(i);
      if (carry)
        for (int i = n + 1; i <= 2 * n; ++i) from_right(i);
      if (three) {
        p = a(k + 1, k);
        q = a(k + 2, k);
        r = k + 3 <= t ? a(k + 3, k) : 0.0;
      }
    }
    if (passes >= 10 * n) break;
  }
  count = passes;
}

void standardise_blocks(int n, int flag, double tol, IVec pair_marks, Mat a) {
  const bool with_v = flag >= 0, with_w = flag >= 1;
  int i = 1;
  while (i <= n) {
    if (i == n || negligible(a(i + 1, i), a(i, i), a(i + 1, i + 1), tol)) {
      if (i < n) a(i + 1, i) = 0.0;
      // Later blocks read only columns beyond the first, so the eigenvalue list overwrites nothing
      // still needed.
      if (flag < 0) a(i, 1) = a(i, i);
      i += 1;
      continue;
    }
    const double P = a(i, i), Q = a(i, i + 1), R = a(i + 1, i), S = a(i + 1, i + 1);
    const double tr = P + S, det = P * S - R * Q;
    const double disc = tr * tr - 4.0 * det;
    if (disc >= 0.0) {
      // e1 is the root of larger magnitude and e2 follows from the product, which avoids
      // cancellation. For [4 1; 2 3]: tr = 7, det = 10, disc = 9, so e1 = 5 and e2 = 2.
      double e1 = 0.5 * (std::sqrt(disc) + std::fabs(tr)) + 1e-35;
      if (tr < 0.0) e1 = -e1;
      const double e2 = det / e1;
      if (flag < 0) {
        a(i, 1) = e1;
        a(i + 1, 1) = e2;
      } else {
        // (dlt, R) is the first column of the block minus one eigenvalue, hence an eigenvector for
        // the other. In the example dlt = 4 - 2 = 2 and tau = 1.
        const double dlt = std::fabs(P - e2) > std::fabs(P - e1) ? P - e2 : P - e1;
        const double tau = R / dlt;
        const double c = 1.0 / std::sqrt(tau * tau + 1.0), s = tau * c;
        rotate(n, i, c, s, a, with_v, with_w);
        a(i + 1, i) = 0.0;
      }
    } else {
      // Real positions are not written, so the marks must be zero on entry.
      pair_marks(i) = 1;
      pair_marks(i + 1) = 2;
      if (flag < 0) {
        a(i, 1) = 0.5 * tr;
        a(i + 1, 1) = 0.5 * std::sqrt(-disc);
      } else {
        // Rotation that makes the two diagonal entries equal. When the
        // off-diagonal entries already have opposite values (R + Q = 0, the
        // 1e-30 lost to rounding) mu is infinite: the rotation is its limit,
        // a quarter turn by 45 degrees.
        const double mu = (S - P) / (R + 1e-30 + Q);
        double c, s;
        if (std::isfinite(mu)) {
          const double gamma = 1.0 / std::sqrt(mu * mu + 1.0);
          c = std::sqrt(0.5 * (1.0 + gamma));
          s = mu * gamma / (2.0 * c);
        } else {
          c = std::sqrt(0.5);
          s = std::copysign(std::sqrt(0.5), mu);
        }
        rotate(n, i, c, s, a, with_v, with_w);
        // Scaling column i+1 by L and row i+1 by 1/L evens out the off-diagonal pair: 1 and -4
        // give L = 2 and become 2 and -2.
        const double L = std::sqrt(std::fabs(a(i + 1, i) / a(i, i + 1)));
        for (int r = 1; r <= n; ++r) a(r, i + 1) *= L;
        for (int r = n + 1; r <= 2 * n; ++r) a(r, i + 1) *= L;
        for (int j = 1; j <= n; ++j) a(i + 1, j) /= L;
        if (with_w)
          for (int j = 1; j <= n; ++j) a(2 * n + i + 1, j) /= L;
      }
    }
    i += 2;
  }
}

void block_diagonalise(int n, int extra_rows, CIVec pair_marks, Mat a) {
  const bool with_w = extra_rows >= 2 * n;
  // Walk the blocks from the bottom: J is the block ending at position jw.
  for (int jw = n; jw >= 1;) {
    const int sj = pair_marks(jw) >= 1 ? 2 : 1;
    const int j0 = jw - sj + 1;  // first position of J
    if (j0 == 1) break;          // J is the first block: nothing above it
    const double aj = a(j0, j0), bj = sj == 2 ? a(j0, j0 + 1) : 0.0;
    for (int iw = j0 - 1; iw >= 1;) {
      const int si = pair_marks(iw) >= 1 ? 2 : 1;
      const int i0 = iw - si + 1;
      const double ai = a(i0, i0), bi = si == 2 ? a(i0, i0 + 1) : 0.0;
      double c[2][2] = {{0, 0}, {0, 0}}, x[2][2] = {{0, 0}, {0, 0}};
      for (int r = 0; r < si; ++r)
        for (int q = 0; q < sj; ++q) {
          c[r][q] = a(i0 + r, j0 + q);
          a(i0 + r, j0 + q) = 0.0;
        }
      sylvester(si, ai, bi, sj, aj, bj, c, x);
      auto update_row = [&](int row) {
        double rv[2] = {0, 0};
        for (int q = 0; q < sj; ++q)
          for (int r = 0; r < si; ++r) rv[q] += a(row, i0 + r) * x[r][q];
        for (int q = 0; q < sj; ++q) a(row, j0 + q) -= rv[q];
      };
      for (int row = 1; row < i0; ++row) update_row(row);
      for (int row = n + 1; row <= 2 * n; ++row) update_row(row);
      if (with_w) {
        for (int col = 1; col <= n; ++col) {
          double wv[2] = {0, 0};
          for (int r = 0; r < si; ++r)
            for (int q = 0; q < sj; ++q) wv[r] += x[r][q] * a(2 * n + j0 + q, col);
          for (int r = 0; r < si; ++r) a(2 * n + i0 + r, col) += wv[r];
        }
      }
      iw = i0 - 1;
    }
    jw = j0 - 1;
  }
}

void eigen_real_general(int n, Mat a, const int* flag, const double* tol, IVec pair_marks) {
  if (n <= 0) return;
  ScratchArray<int, kStackOrder, EigenMarksTag> work(n);
  const IVec marks(work.data());
  for (int i = 1; i <= n; ++i) marks(i) = 0;
  const double eps = tol ? *tol : 1e-8;
  const int f = flag ? *flag : 1;
  if (f >= 0) {
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) a(n + i, j) = 0.0;
      a(n + j, j) = 1.0;
    }
  }
  hessenberg_reduce(n, a, f);
  int count = f < 0 ? -1 : 0;
  hessenberg_qr(n, eps, a, count);
  // V is still orthogonal here, so its transpose is its inverse. The scaling in standardise_blocks
  // ends that, so the copy must come first.
  if (f >= 1) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) a(2 * n + i, j) = a(n + j, i);
  }
  standardise_blocks(n, f, eps, marks, a);
  if (f >= 0) block_diagonalise(n, f >= 1 ? 2 * n : n, marks, a);
  if (pair_marks.base)
    for (int i = 1; i <= n; ++i) pair_marks(i) = marks(i);
}

}  // namespace valdrin::numerics
