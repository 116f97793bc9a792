// BOILTEMP: bubble-point temperature at given pressure and composition, with the
// ln K-factors at the solution and the library's status.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate the bubble point temperature at specified pressure and composition\n",
    "Usage: [T,LNK,ierr]=BOILTEMP(P,N[, Tguess])\n",
    "P: pressure [Pa]\n",
    "N: composition [mol]\n",
    "Tguess (optional): initial estimate for temperature [K]\n",
    "T: bubble point temperature [K]\n",
    "LNK: natural logarithm of K-factors at solution\n",
    "ierr: error code (0 indicates everything's okay)\n",
};
// Each form reads as fewest and most outputs, then fewest and most inputs: one to three outputs
// from two or three inputs, so Tguess is the one input a caller may leave out.
constexpr CountForm kForms[] = {{1, 3, 2, 3}};
constexpr Input kInputs[] = {Input::kScalar, Input::kArray, Input::kScalar};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
// The lambda adapts the shared saturation runner to the library, which takes its scalars by
// address. T is a non-const reference so that the solved temperature can come back in the variable
// that was passed in.
constexpr SaturationCommand kSpec = {
    true, [](int32_t nc, double& T, double& P, const double* n, int32_t& ierr, double* lnK) {
      BUBBLEPOINTTEMPERATURE(&nc, &T, &P, n, &ierr, lnK);
    }};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_saturation_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
