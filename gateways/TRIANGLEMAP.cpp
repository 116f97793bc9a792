// TRIANGLEMAP: the ternary phase diagram of a three-component package at a
// given temperature and pressure: the three-phase triangles and the
// tie-line regions with their tie lines.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate ternary XY diagram\n",
    "Usage: [nr_3p,p1xyz,p2xyz,p3xyz,nr_tl,idx_tl,tl_p1,tl_p2] = TRIANGLEMAP(T,P)\n",
    "T: Temperature [K]\n",
    "P: Pressure [Pa]\n",
    "np_3p: Number of three-phase region\n",
    "p1xyz: Composition of 1st point (size=3,nr_3p)\n",
    "p2xyz: Composition of 2nd point (size=3,nr_3p)\n",
    "p3xyz: Composition of 3rd point (size=3,nr_3p)\n",
    "nr_tl: Number of tie-lines region\n",
    "id_tl: Range of indices of tie-lines (size=nr_tl + 1)\n",
    "tl_p1: Composition of 'left point' of the tie-lines (size=3,id_tl(nr_tl+1)-1)\n",
    "tl_p2: Composition of 'right point' of the tie-lines (size=3,id_tl(nr_tl+1)-1)\n",
};
constexpr CountForm kForms[] = {{8, 8, 2, 2}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);

// The room the library fills: 10 triangles, 10 index entries, 200 tie lines.
constexpr int kTriangles = 10;
constexpr int kIndex = 10;
constexpr int kTieLines = 200;

// A 3 x n matrix from the first n columns of a column-major 3-row array.
mxArray* make_columns(const double* values, int n) {
  mxArray* m = make_matrix(3, static_cast<std::size_t>(n));
  double* out = mxGetPr(m);
  for (int k = 0; k < 3 * n; ++k) out[k] = values[k];
  return m;
}
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  if (get_napp() != 3) fail_with_usage(kCommand, "The system can have three components only\n");
  const double T = read_temperature(call, 0);
  const double P = read_pressure_bar(call, 1);

  double thp_x[3 * kTriangles], thp_y[3 * kTriangles], thp_w[3 * kTriangles];
  double til_x[3 * kTieLines], til_y[3 * kTieLines];
  int32_t til_idx[kIndex];
  int32_t np_thp = 0, np_til = 0;
  TRIANGLEMAP(&T, &P, &np_thp, thp_x, thp_y, thp_w, &np_til, til_idx, til_x, til_y);

  // Counts outside the room (the library's refusal reports -1) are read as
  // none, so that nothing beyond the arrays is copied.
  const int ntri = np_thp >= 0 && np_thp <= kTriangles ? np_thp : 0;
  const int nreg = np_til >= 0 && np_til < kIndex ? np_til : 0;
  int ntl = np_til >= 0 && np_til < kIndex ? til_idx[nreg] - 1 : 0;
  if (ntl < 0 || ntl > kTieLines) ntl = 0;

  call.plhs[0] = make_scalar(np_thp);
  call.plhs[1] = make_columns(thp_x, ntri);
  call.plhs[2] = make_columns(thp_y, ntri);
  call.plhs[3] = make_columns(thp_w, ntri);
  call.plhs[4] = make_scalar(np_til);
  call.plhs[5] = make_matrix(np_til >= 0 && np_til < kIndex ? static_cast<std::size_t>(nreg + 1) : 0, 1);
  double* idx = mxGetPr(call.plhs[5]);
  if (np_til >= 0 && np_til < kIndex)
    for (int k = 0; k <= nreg; ++k) idx[k] = til_idx[k];
  call.plhs[6] = make_columns(til_x, ntl);
  call.plhs[7] = make_columns(til_y, ntl);
}
