// DISPCONSTTABLE: set or get the 6 x 7 matrix of PC-SAFT dispersion constants
// (rows a0, a1, a2, b0, b1, b2; columns powers 0 to 6).
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or get the Universal Constant matrix of PC-SAFT\n",
    "Set: DISPCONSTTABLE(UCMAT)\n",
    "Get: [UCMAT]=DISPCONSTTABLE()\n",
    "UCA: the first-order part [6,7]\n",
};
constexpr CountForm kForms[] = {{0, 0, 1, 1}, {1, 1, 0, 0}};
constexpr Input kInputs[] = {Input::kArray};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
// Both the size check and the copies use these, 6 x 7 = 42 values in MATLAB's column order: row r,
// column c, counted from 0, sits at r + 6c, so b0 for power 2 is element 3 + 12 = 15.
constexpr std::size_t kRows = 6, kCols = 7;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  double ucmat[kRows * kCols];
  if (is_set_form(call)) {
    // Both dimensions are compared because a transposed 7 x 6 matrix also holds 42 values and
    // would pass a check on the count alone.
    if (mxGetM(prhs[0]) != kRows || mxGetN(prhs[0]) != kCols)
      fail_with_usage(kCommand, "The size of the matrix is invalid\n");
    const double* in = mxGetPr(prhs[0]);
    for (std::size_t k = 0; k < kRows * kCols; ++k) ucmat[k] = in[k];
    const int32_t iopt = 1;
    PCSAFTUCMAT(&iopt, ucmat);
    return;
  }
  // The same library routine serves both directions: 1 above hands ucmat over, 0 here has it
  // filled, so ucmat needs no starting values.
  const int32_t iopt = 0;
  PCSAFTUCMAT(&iopt, ucmat);
  call.plhs[0] = make_matrix(kRows, kCols);
  double* out = mxGetPr(call.plhs[0]);
  for (std::size_t k = 0; k < kRows * kCols; ++k) out[k] = ucmat[k];
}
