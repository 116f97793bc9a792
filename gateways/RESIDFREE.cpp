// RESIDFREE: reduced residual Helmholtz energy F = A_res/(RT) and its
// derivatives at T, V (m3 at MATLAB's side, cm3 in the library) and mole numbers.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
// Evaluates the residual Helmholtz function and its first and second derivatives in a single
// library call, whichever outputs were requested. Inputs are checked and the volume is converted
// to cm3 before the call; afterwards the volume derivatives are converted back and the scalars are
// wrapped. Vector and matrix results are written by the library straight into storage arranged
// beforehand.
constexpr const char* kUsage[] = {
    "Calculates reduced residual Helmholtz free energy and its derivatives wrt. T, V, moles\n",
    "Usage: [F]=RESIDFREE(T,V,N) or\n",
    "       [F,FV,FT,FN]=RESIDFREE(T,V,N) or\n",
    "       [F,FV,FT,FN,FVV,FVT,FTT,FVN,FTN,FNN]=RESIDFREE(T,V,N)\n",
    "Pay attention to the returned values: the first calling only returns derivatives wrt. V\n",
    "T: Temperature [K]\n",
    "V: Volume [m^3]\n",
    "N: Mole numbers [mol]\n",
    "F: residual reduced Helmholtz energy F [mol]\n",
    "FV: V-derivative of F [mol/m^3]\n",
    "FT: T-derivative of F [mol/K]\n",
    "FN: Mole numbers derivative of F\n",
    "FVV: 2nd order V-derivative of F [mol/m^6]\n",
    "FVT: T-derivative of FV [mol/K/m^3]\n",
    "FTT: 2nd order T-derivative of F [mol/K^2]\n",
    "FVN: V-derivative of FN [1/m^3]\n",
    "FTN: T-derivative of FN [1/K]\n",
    "FNN: 2nd order mole numbers derivative of F [1/mol]\n",
};
// Outputs come in whole groups: F alone, then with first derivatives, then with second
// derivatives, then with one extra column. Counts such as 2 or 7 match no row.
constexpr CountForm kForms[] = {{1, 1, 3, 3}, {4, 4, 3, 3}, {10, 11, 3, 3}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kArray};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr int kAuxSlots = 16;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const int nc = get_napp();
  check_composition_size(call, 2, nc);
  const double T = read_temperature(call, 0);
  const double V = scalar_input(call, 1) * kCm3PerM3;
  if (!(V > 0.0)) fail_with_usage(kCommand, "Volume must be positive\n");
  check_composition_entries(call, 2);

  const std::size_t n = static_cast<std::size_t>(nc);
  // Room for FN, FVN and FTN (n each), FNN (n by n) and aux: three components need 9 + 9 + 16 = 34
  // doubles.
  OutputArrays out(call.plhs, 3 * n + n * n + kAuxSlots);
  // The library call and the FVN scaling below use these pointers even when an output was not
  // requested, so take must give usable storage either way.
  double* FN = out.take(3, call.nlhs >= 4, n, 1);
  double* FVN = out.take(7, call.nlhs >= 10, n, 1);
  double* FTN = out.take(8, call.nlhs >= 10, n, 1);
  double* FNN = out.take(9, call.nlhs >= 10, n, n);
  double* aux = out.scratch(kAuxSlots);

  const int32_t ncl = nc;
  double F = 0.0, FV = 0.0, FT = 0.0, FVV = 0.0, FVT = 0.0, FTT = 0.0;
  RESIDFREE(&ncl, &T, &V, mxGetPr(prhs[2]), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
  // Volume derivatives per cm3 to per m3.
  FV *= kCm3PerM3;
  FVT *= kCm3PerM3;
  // Two differentiations by volume need the factor twice: 1e6 cm3 in a m3 makes it 1e12.
  FVV *= kCm3PerM3 * kCm3PerM3;
  for (std::size_t i = 0; i < n; ++i) FVN[i] *= kCm3PerM3;

  call.plhs[0] = make_scalar(F);
  if (call.nlhs >= 4) {
    call.plhs[1] = make_scalar(FV);
    call.plhs[2] = make_scalar(FT);
  }
  if (call.nlhs >= 10) {
    call.plhs[4] = make_scalar(FVV);
    call.plhs[5] = make_scalar(FVT);
    call.plhs[6] = make_scalar(FTT);
  }
  if (call.nlhs == 11) call.plhs[10] = make_column(aux + 14, 2);  // permittivity, squared refractive index
}
