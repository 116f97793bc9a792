// MISTPRES: dew-point pressure at given temperature and composition, with the
// ln K-factors at the solution and the library's status.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
// Finds a dew-point pressure by giving the shared saturation runner a small adapter around the
// library's DEWPOINTPRESSURE, along with the call's help text and argument rules.
constexpr const char* kUsage[] = {
    "Calculate the dew point pressure at specified temperature and composition\n",
    "Usage: [P,LNK,IERR]=MISTPRES(T,N[,Pguess])\n",
    "T: temperature [K]\n",
    "N: composition [mol]\n",
    "Pguess (optional): initial estimate for pressure [Pa]\n",
    "P: dew point pressure [Pa]\n",
    "LNK: natural logarithm of K-factors at solution\n",
    "ierr: error code (0 indicates everything's okay)\n",
};
constexpr CountForm kForms[] = {{1, 3, 2, 3}};
constexpr Input kInputs[] = {Input::kScalar, Input::kArray, Input::kScalar};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
// The adapter captures nothing and takes nc by value, then passes addresses as the library routine
// expects. T and P are references, so a value the library writes there reaches the runner.
constexpr SaturationCommand kSpec = {
    false, [](int32_t nc, double& T, double& P, const double* n, int32_t& ierr, double* lnK) {
      DEWPOINTPRESSURE(&nc, &T, &P, n, &ierr, lnK);
    }};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_saturation_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
