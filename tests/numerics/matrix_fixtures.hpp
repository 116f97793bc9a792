// Test storage for the dense kernels: matrices and vectors in several layouts
// (contiguous, a section of a larger array, row-major), padded with a sentinel
// so that a kernel reading or writing outside its block is caught, and random
// matrices of chosen conditioning.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <type_traits>
#include <vector>

#include "numerics/array_view.hpp"

namespace valdrin::numerics::testing {

// Value in the padding around a block; a kernel that reads it produces a
// wildly wrong result, one that writes it is caught by untouched().
inline constexpr double kSentinel = -7.25e77;

enum class Layout {
  Contiguous,       // column-major, leading dimension = rows
  Section,          // block (3,2) of a larger column-major array, ld = rows + 5
  RowMajorSection,  // block of a larger row-major array (row stride = ld)
};

inline const Layout kAllLayouts[] = {Layout::Contiguous, Layout::Section, Layout::RowMajorSection};

// An n-row, m-column matrix (a plain column-major copy lives in `dense`).
class MatStore {
 public:
  MatStore(int rows, int cols, Layout layout) : rows_(rows), cols_(cols) {
    switch (layout) {
      case Layout::Contiguous:
        buf_.assign(static_cast<std::size_t>(rows) * cols + 1, kSentinel);
        view_ = Mat(buf_.data(), 1, rows);
        break;
      case Layout::Section: {
        const int ld = rows + 5;
        buf_.assign(static_cast<std::size_t>(ld) * (cols + 4), kSentinel);
        view_ = Mat(buf_.data() + 2 + 1 * ld, 1, ld);
        break;
      }
      case Layout::RowMajorSection: {
        const int ld = cols + 3;
        buf_.assign(static_cast<std::size_t>(ld) * (rows + 3), kSentinel);
        view_ = Mat(buf_.data() + 1 + 2 * ld, ld, 1);
        break;
      }
    }
  }
  Mat view() const { return view_; }
  double& operator()(int i, int j) const { return view_(i, j); }
  void set(const std::vector<double>& colmajor) {
    for (int j = 1; j <= cols_; ++j)
      for (int i = 1; i <= rows_; ++i) view_(i, j) = colmajor[(i - 1) + (j - 1) * static_cast<std::size_t>(rows_)];
  }
  std::vector<double> get() const {
    std::vector<double> out(static_cast<std::size_t>(rows_) * cols_);
    for (int j = 1; j <= cols_; ++j)
      for (int i = 1; i <= rows_; ++i) out[(i - 1) + (j - 1) * static_cast<std::size_t>(rows_)] = view_(i, j);
    return out;
  }
  // True when every element outside the block still holds the sentinel.
  bool untouched() const {
    std::vector<char> inside(buf_.size(), 0);
    for (int j = 1; j <= cols_; ++j)
      for (int i = 1; i <= rows_; ++i) inside[static_cast<std::size_t>(&view_(i, j) - buf_.data())] = 1;
    for (std::size_t k = 0; k < buf_.size(); ++k)
      if (!inside[k] && buf_[k] != kSentinel) return false;
    return true;
  }

 private:
  int rows_, cols_;
  std::vector<double> buf_;
  Mat view_;
};

// A vector of n elements with element stride 1 (Contiguous) or 3 (otherwise).
template <class T = double>
class VecStore {
 public:
  static constexpr T sentinel() {
    if constexpr (std::is_floating_point_v<T>) return static_cast<T>(kSentinel);
    else return static_cast<T>(-777777);
  }
  VecStore(int n, Layout layout) : n_(n) {
    const int inc = layout == Layout::Contiguous ? 1 : 3;
    buf_.assign(static_cast<std::size_t>(n) * inc + 4, sentinel());
    view_ = VecView<T>(buf_.data() + (layout == Layout::Contiguous ? 0 : 2), inc);
  }
  VecView<T> view() const { return view_; }
  T& operator()(int i) const { return view_(i); }
  void set(const std::vector<T>& v) {
    for (int i = 1; i <= n_; ++i) view_(i) = v[i - 1];
  }
  std::vector<T> get() const {
    std::vector<T> out(n_);
    for (int i = 1; i <= n_; ++i) out[i - 1] = view_(i);
    return out;
  }
  bool untouched() const {
    for (std::size_t k = 0; k < buf_.size(); ++k) {
      bool inside = false;
      for (int i = 1; i <= n_; ++i) inside = inside || (&view_(i) == &buf_[k]);
      if (!inside && buf_[k] != sentinel()) return false;
    }
    return true;
  }

 private:
  int n_;
  mutable std::vector<T> buf_;
  VecView<T> view_;
};

// ---- random matrices (column-major std::vector, n x n) --------------------

inline std::vector<double> random_vector(int n, std::mt19937& rng, double lo = -1.0, double hi = 1.0) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

inline double& at(std::vector<double>& a, int n, int i, int j) { return a[(i - 1) + (j - 1) * static_cast<std::size_t>(n)]; }
inline double at(const std::vector<double>& a, int n, int i, int j) { return a[(i - 1) + (j - 1) * static_cast<std::size_t>(n)]; }

// Random orthogonal matrix (Gram-Schmidt, twice, on a random matrix).
inline std::vector<double> random_orthogonal(int n, std::mt19937& rng) {
  std::vector<double> q = random_vector(n * n, rng);
  for (int pass = 0; pass < 2; ++pass) {
    for (int j = 1; j <= n; ++j) {
      for (int k = 1; k < j; ++k) {
        double d = 0;
        for (int i = 1; i <= n; ++i) d += at(q, n, i, k) * at(q, n, i, j);
        for (int i = 1; i <= n; ++i) at(q, n, i, j) -= d * at(q, n, i, k);
      }
      double s = 0;
      for (int i = 1; i <= n; ++i) s += at(q, n, i, j) * at(q, n, i, j);
      s = std::sqrt(s);
      for (int i = 1; i <= n; ++i) at(q, n, i, j) /= s;
    }
  }
  return q;
}

// U diag(sv) V^T with random orthogonal U, V (V = U for a symmetric matrix).
inline std::vector<double> matrix_with_singular_values(const std::vector<double>& sv, std::mt19937& rng,
                                                       bool symmetric) {
  const int n = static_cast<int>(sv.size());
  const std::vector<double> u = random_orthogonal(n, rng);
  const std::vector<double> v = symmetric ? u : random_orthogonal(n, rng);
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0;
      for (int k = 1; k <= n; ++k) s += at(u, n, i, k) * sv[k - 1] * at(v, n, j, k);
      at(a, n, i, j) = s;
    }
  if (symmetric)
    for (int j = 1; j <= n; ++j)
      for (int i = j + 1; i <= n; ++i) at(a, n, j, i) = at(a, n, i, j);
  return a;
}

// Singular values spread log-uniformly from 1 down to 1/cond.
inline std::vector<double> spread(int n, double cond) {
  std::vector<double> sv(n);
  for (int k = 0; k < n; ++k) sv[k] = n == 1 ? 1.0 : std::pow(cond, -static_cast<double>(k) / (n - 1));
  return sv;
}

inline std::vector<double> matvec(const std::vector<double>& a, int n, const std::vector<double>& x) {
  std::vector<double> y(n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) y[i - 1] += at(a, n, i, j) * x[j - 1];
  return y;
}

inline double norm2(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return std::sqrt(s);
}

inline double frobenius(const std::vector<double>& a) { return norm2(a); }

// Normwise backward error |A x - b| / (|A|_F |x| + |b|) of a solve.
inline double backward_error(const std::vector<double>& a, int n, const std::vector<double>& x,
                             const std::vector<double>& b) {
  std::vector<double> r = matvec(a, n, x);
  for (int i = 0; i < n; ++i) r[i] -= b[i];
  return norm2(r) / (frobenius(a) * norm2(x) + norm2(b));
}

}  // namespace valdrin::numerics::testing
