// ACTIVITY: water activity, osmotic coefficient, activity coefficients and
// partial molar volumes of electrolyte solutions under eCPA.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "frame/model_numbers.hpp"
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate the activities, and it is working only with eCPA now\n",
    "Usage: [AW,PHI,GAMMA,VAPP] = ACTIVITY(T,P,M)\n",
    "T: temperature [K]\n",
    "P: pressure [Pa]\n",
    "M: molality of component 2 [mol/kg] - must be a neutral compound\n",
    "AW: activity of component 1 (water)\n",
    "PHI: osmotic coefficient\n",
    "GAMMA: activity coefficient of component 2 (rational)\n",
    "VAPP: partial molar volume of component 2\n",
};
constexpr CountForm kForms[] = {{4, 4, 3, -1}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);

// Whether one mole of component 1 (water) has no liquid root at T [K] and
// P [bar]: FUGACITY with a liquid request returns another root kind or none.
bool water_has_no_liquid_root(double T, double Pbar) {
  const int32_t nc = get_napp(), jobtype = 0, reqph = 1;
  std::vector<double> n = allocate_scratch<double>(static_cast<std::size_t>(nc));
  n[0] = 1.0;
  int32_t retroot = 0;
  double Z = 0.0;
  FUGACITY(&nc, &jobtype, &reqph, &retroot, &T, &Pbar, n.data(), &Z, nullptr, nullptr, nullptr, nullptr, nullptr);
  return retroot != 1;
}
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const double T = read_temperature(call, 0);
  // The library takes this pressure in Pa.
  const double P = scalar_input(call, 1);
  if (!(P > 0.0)) fail_with_usage(kCommand, kMsgPressure);
  const int N = vector_length(prhs[2]);
  if (!(N > 0)) fail_with_usage(kCommand, "Molality list must contain objects\n");
  const int M = nrhs - 2;  // one molality list per solute
  for (int j = 0; j < M; ++j) {
    if (vector_length(prhs[2 + j]) != N)
      fail_with_usage(kCommand, "All solute molality lists must be of same length\n");
    const double* m = mxGetPr(prhs[2 + j]);
    for (int i = 0; i < N; ++i)
      if (!(m[i] >= 0.0)) fail_with_usage(kCommand, kMsgCompositionEntry);
  }

  // Under another model the library has no activities and returns NaN:
  // say so rather than hand back a table of NaN.
  if (const int model = get_model_id(); model != valdrin::frame::MODEL_ECPA) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The activities are computed under eCPA only; the model in use is %d (CHOOSEAMODEL() gives %d "
                  "for eCPA)\n",
                  model, static_cast<int>(valdrin::frame::MODEL_ECPA));
    fail_with_usage(kCommand, text);
  }

  // Solute j is user component j + 1: more lists than solutes name none.
  if (const int solutes = get_napp() - 1; M > solutes) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d molality lists are given; the package has %d solute%s (user components 2 to %d)\n", M, solutes,
                  solutes == 1 ? "" : "s", solutes + 1);
    fail_with_usage(kCommand, text);
  }

  const std::size_t rows = static_cast<std::size_t>(N), cols = static_cast<std::size_t>(M);
  std::vector<double> molality = allocate_scratch<double>(rows * cols);
  for (std::size_t j = 0; j < cols; ++j) {
    const double* m = mxGetPr(prhs[2 + j]);
    for (std::size_t i = 0; i < rows; ++i) molality[i + j * rows] = m[i];
  }
  call.plhs[0] = make_matrix(rows, 1);
  call.plhs[1] = make_matrix(rows, 1);
  call.plhs[2] = make_matrix(rows, cols);
  call.plhs[3] = make_matrix(rows, cols);
  // A column the library leaves as it is must read as no result rather than 0.
  for (int k : {2, 3}) std::fill_n(mxGetPr(call.plhs[k]), rows * cols, std::numeric_limits<double>::quiet_NaN());
  const int32_t npts = N, nsolutes = M;
  ACTIVITY(&npts, &nsolutes, &T, &P, molality.data(), mxGetPr(call.plhs[0]), mxGetPr(call.plhs[1]), mxGetPr(call.plhs[2]),
           mxGetPr(call.plhs[3]));

  // A solution the library could not evaluate (its activity NaN) is an
  // error with the reason, not a table holding NaN: every solution fails
  // where pure water has no liquid root, and one solution where it has none
  // (a molality of 1e300) or where the liquid root is refused.
  const double* AW = mxGetPr(call.plhs[0]);
  std::size_t failed = 0;
  while (failed < rows && !std::isnan(AW[failed])) ++failed;
  if (failed == rows) return;
  const double Pbar = P / kPaPerBar;
  char text[300];
  if (water_has_no_liquid_root(T, Pbar))
    std::snprintf(text, sizeof text,
                  "Pure water (component 1) has no liquid root at %g K and %g Pa: the activities need the liquid "
                  "solution and its liquid water\n",
                  T, P);
  else
    std::snprintf(text, sizeof text,
                  "Solution %zu (row %zu of the molality lists) has no liquid root at %g K and %g Pa (there is "
                  "none, or the one there is refused): its activities cannot be computed\n",
                  failed + 1, failed + 1, T, P);
  fail_with_usage(kCommand, text);
}
