// GRADIENTCOEF: set or get the gradient-theory influence parameter c0 of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get the DGT influence parameter (coefficients) of component i\n",
    "Set: GRADIENTCOEF(idx, vipc0)\n",
    "Get: [vipc0]=GRADIENTCOEF(idx)\n",
    "idx: index in component list\n",
    "vipc0: value of influence parameter c0\n",
};
// Set takes idx and the value, get takes idx alone and returns the value.
constexpr CountForm kForms[] = {{0, 0, 2, 2}, {1, 1, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
constexpr int32_t kCodes[] = {501};
// The count of 1 must match the length of kCodes. There are no defaults because a set cannot omit
// the value, and no hook because the value read needs no adjustment.
constexpr ComponentCommand kSpec = {{kCodes, nullptr, 1}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
