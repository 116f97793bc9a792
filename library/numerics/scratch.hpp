// Work storage for one call of a kernel.
//
// The kernels may not allocate on repeated calls. A ScratchArray keeps up to N
// elements inside itself (on the caller's stack, left uninitialised, so it
// costs nothing); a larger request is served from a buffer owned by the
// current thread that only ever grows, so it allocates once for each new
// largest size and never again for calls of the same or a smaller order.
// Every kernel uses its own Tag, so a kernel that calls another one (the
// trust-region step calls the Cholesky factorisation) never shares a buffer
// with it; a kernel must not be re-entered from one of its own callbacks with
// a request above N.
#pragma once

#include <cstddef>
#include <vector>

namespace valdrin::numerics {

// Largest order whose work vectors the kernels keep on the stack.
inline constexpr int kStackOrder = 128;

template <class T, std::size_t N, class Tag>
class ScratchArray {
 public:
  explicit ScratchArray(std::ptrdiff_t count) {
    if (count <= static_cast<std::ptrdiff_t>(N)) {
      p_ = local_;
    } else {
      std::vector<T>& big = spill();
      if (big.size() < static_cast<std::size_t>(count)) big.resize(static_cast<std::size_t>(count));
      p_ = big.data();
    }
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  T* data() const { return p_; }

 private:
  static std::vector<T>& spill() {
    thread_local std::vector<T> buffer;
    return buffer;
  }
  T local_[N];
  T* p_;
};

}  // namespace valdrin::numerics
