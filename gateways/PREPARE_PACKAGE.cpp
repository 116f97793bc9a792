// PREPARE_PACKAGE: set the package up once the components and parameters are given.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Setup the thermodynamic package when the parameters are ready before calculations\n",
    "Usage: PREPARE_PACKAGE()\n",
    "You have to call RELEASE_PACKAGE when all the calculations have been done\n",
};
constexpr CountForm kForms[] = {{0, 0, 0, 0}};
constexpr Command kCommand = make_command(kUsage, kForms);
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_components(call);
  // Whether the set-up succeeded is what ISSETUPOK tells the calculation commands.
  PREPARE_PACKAGE();
}
