// RELEASE_PACKAGE: release the package when all calculations are done.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
// Releases the library through FINISHUP once the call is known to have no inputs and no outputs;
// unlike RESIDFREE, it does not call require_setup first.
constexpr const char* kUsage[] = {
    "Usage: RELEASE_PACKAGE()\n",
    "It is to clean up the memeory\n",
};
constexpr CountForm kForms[] = {{0, 0, 0, 0}};
constexpr Command kCommand = make_command(kUsage, kForms);
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_argument_counts(Call{kCommand, nlhs, plhs, nrhs, prhs});
  FINISHUP();
}
