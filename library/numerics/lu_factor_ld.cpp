#include "lu_factor_ld.hpp"

#include "array_view.hpp"
#include "crout.hpp"

namespace valdrin::numerics {

// The Crout factorisation with whole-row interchanges, on a block with a
// leading dimension of its own and with this routine's pivot floor.
void lu_factor_ld(int ld, int n, int* ipvt, double* a, int& info) {
  info = 0;
  if (n < 1) return;
  if (crout_factor_with_floor(n, IVec(ipvt), col_major(a, ld), LU_LD_PIVOT_FLOOR) != 0) info = -1;
}

void gdem_lu3(int ld, int /*n*/, int* ipvt, double* a, int& info) { lu_factor_ld(ld, 3, ipvt, a, info); }

}  // namespace valdrin::numerics
