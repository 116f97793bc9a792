#include "dense_factor_kernels.hpp"

// The small site matrices of association are factorised and solved here with
// their order fixed at compile time. Their loops are short chains of
// dependent scalar operations: packed into vector pairs, a value just stored
// would be read back within a wider load, which stalls until the store has
// left, so this unit is compiled without vectorisation (see CMakeLists.txt).
namespace valdrin::numerics::detail {

bool factor_fixed_order(int n, double* a, std::ptrdiff_t cs, int& status) {
  switch (n) {
    case 1: status = factor_contiguous<1>(n, a, cs); return true;
    case 2: status = factor_contiguous<2>(n, a, cs); return true;
    case 3: status = factor_contiguous<3>(n, a, cs); return true;
    case 4: status = factor_contiguous<4>(n, a, cs); return true;
    case 5: status = factor_contiguous<5>(n, a, cs); return true;
    case 6: status = factor_contiguous<6>(n, a, cs); return true;
    case 7: status = factor_contiguous<7>(n, a, cs); return true;
    case 8: status = factor_contiguous<8>(n, a, cs); return true;
    default: return false;
  }
}

bool solve_fixed_order(int n, const double* a, std::ptrdiff_t cs, double* x) {
  switch (n) {
    case 1: solve_contiguous<1>(n, a, cs, x); return true;
    case 2: solve_contiguous<2>(n, a, cs, x); return true;
    case 3: solve_contiguous<3>(n, a, cs, x); return true;
    case 4: solve_contiguous<4>(n, a, cs, x); return true;
    case 5: solve_contiguous<5>(n, a, cs, x); return true;
    case 6: solve_contiguous<6>(n, a, cs, x); return true;
    case 7: solve_contiguous<7>(n, a, cs, x); return true;
    case 8: solve_contiguous<8>(n, a, cs, x); return true;
    default: return false;
  }
}

bool solve_columns_fixed_order(int n, const double* a, std::ptrdiff_t cs, double* const* x, int count) {
  switch (n) {
    case 1: solve_contiguous_columns<1>(n, a, cs, x, count); return true;
    case 2: solve_contiguous_columns<2>(n, a, cs, x, count); return true;
    case 3: solve_contiguous_columns<3>(n, a, cs, x, count); return true;
    case 4: solve_contiguous_columns<4>(n, a, cs, x, count); return true;
    case 5: solve_contiguous_columns<5>(n, a, cs, x, count); return true;
    case 6: solve_contiguous_columns<6>(n, a, cs, x, count); return true;
    case 7: solve_contiguous_columns<7>(n, a, cs, x, count); return true;
    case 8: solve_contiguous_columns<8>(n, a, cs, x, count); return true;
    default: return false;
  }
}

}  // namespace valdrin::numerics::detail
