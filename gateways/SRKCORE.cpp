// SRKCORE: set or get the cubic parameters b0, Gamma and c1 of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Stores or returns the three cubic parameters of one component through the shared component
// command.
constexpr const char* kUsage[] = {
    "Set or Get CPA parameters of component i\n",
    "Set: SRKCORE(idx, b0, Gamma, c1)\n",
    "Get: [b0, Gamma, c1]=SRKCORE(idx)\n",
    "idx: index in component list\n",
    "b0:  co-volume parameter [cm^3/mol]\n",
    "Gamma: reduced energy parameter = a/Rb [K]\n",
    "c1: alpha-function t-dependence\n",
};
constexpr CountForm kForms[] = {{0, 0, 4, 4}, {3, 3, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// Codes stand in the order b0, Gamma, c1; SHIFTALPHA holds c2 and c3 under 33 and 34.
constexpr int32_t kCodes[] = {30, 31, 32};
// No scale table is given, unlike SEGMENTSET, and no defaults, since a Set must bring all three
// values.
constexpr ComponentCommand kSpec = {{kCodes, nullptr, 3}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
