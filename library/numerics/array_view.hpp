// Strided, 1-based views of vectors and matrices.
//
// The library's arrays are column-major with 1-based indices, and callers often
// pass a section of a larger array (a column of a phase table, a block of a
// matrix with a leading dimension larger than its order). These two views carry
// the address of element 1 (or (1,1)) and the strides, so that the index
// arithmetic is written here once. They are trivially copyable, hold no storage
// and compile down to a pointer and one or two integers.
#pragma once

#include <cstddef>
#include <type_traits>

namespace valdrin::numerics {

template <class T>
struct VecView {
  T* base = nullptr;         // address of element 1
  std::ptrdiff_t inc = 1;    // distance between consecutive elements

  constexpr VecView() = default;
  constexpr VecView(T* p, std::ptrdiff_t stride = 1) : base(p), inc(stride) {}
  // A view of mutable data converts to a view of const data.
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
  constexpr VecView(const VecView<U>& o) : base(o.base), inc(o.inc) {}

  constexpr T& operator()(std::ptrdiff_t i) const { return base[(i - 1) * inc]; }
  // View that starts at element i of this one.
  constexpr VecView from(std::ptrdiff_t i) const { return VecView(base + (i - 1) * inc, inc); }
};

template <class T>
struct MatView {
  T* base = nullptr;        // address of element (1,1)
  std::ptrdiff_t rs = 1;    // row stride: distance between (i,j) and (i+1,j)
  std::ptrdiff_t cs = 1;    // column stride: distance between (i,j) and (i,j+1)

  constexpr MatView() = default;
  constexpr MatView(T* p, std::ptrdiff_t row_stride, std::ptrdiff_t col_stride)
      : base(p), rs(row_stride), cs(col_stride) {}
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
  constexpr MatView(const MatView<U>& o) : base(o.base), rs(o.rs), cs(o.cs) {}

  // Column-major storage with leading dimension ld (element (i,j) at i + (j-1) ld).
  static constexpr MatView col_major(T* p, std::ptrdiff_t ld) { return MatView(p, 1, ld); }

  constexpr T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const {
    return base[(i - 1) * rs + (j - 1) * cs];
  }
  constexpr MatView transposed() const { return MatView(base, cs, rs); }
  // Block whose element (1,1) is element (i,j) of this view.
  constexpr MatView block(std::ptrdiff_t i, std::ptrdiff_t j) const { return MatView(&(*this)(i, j), rs, cs); }
  constexpr VecView<T> col(std::ptrdiff_t j) const { return VecView<T>(&(*this)(1, j), rs); }
  constexpr VecView<T> row(std::ptrdiff_t i) const { return VecView<T>(&(*this)(i, 1), cs); }
};

using Vec = VecView<double>;
using CVec = VecView<const double>;
using IVec = VecView<int>;
using CIVec = VecView<const int>;
using Mat = MatView<double>;
using CMat = MatView<const double>;

// Shorthands for the common contiguous column-major case.
inline Mat col_major(double* p, std::ptrdiff_t ld) { return Mat::col_major(p, ld); }
inline CMat col_major(const double* p, std::ptrdiff_t ld) { return CMat::col_major(p, ld); }

}  // namespace valdrin::numerics
