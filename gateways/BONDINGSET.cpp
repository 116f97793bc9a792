// BONDINGSET: set or get the association scheme, volume and energy of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get association parameters of component i\n",
    "Set: BONDINGSET(idx, scheme, beta, epsr)\n",
    "Get: [scheme, beta, epsr]=BONDINGSET(idx)\n",
    "idx: index in component list\n",
    "scheme: (maximum) three integers\n",
    "        first integer: no. of glue sites\n",
    "        second integer: no. of positive sites\n",
    "        third integer: no. of negative sites\n",
    "e.g.: 022 = 4C, 011 = 2B, 100 = 1A, 001 = solvation with negative site\n",
    "beta:  association volume (CPA: 1000*beta; PC-SAFT: kappa)\n",
    "epsR:  reduced association energy [K]\n",
    "Notes: it is encouraged to check the pure component properties if in doubt\n",
    "       some published association volumes need a factor pi/6 for PC-SAFT\n",
};
// The set form takes exactly four inputs and no output, the get form only idx and exactly three
// outputs, so a partial set of association values is refused.
constexpr CountForm kForms[] = {{0, 0, 4, 4}, {3, 3, 1, 1}};
// The scheme travels as one integer, not as three: 022 is the number 22 and 011 is 11. The
// trailing kScalar in kCommand covers beta and epsr, which have no entry here.
constexpr Input kInputs[] = {Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// The codes follow the argument order scheme, beta, epsr, so beta is 63 and epsr 62. Sorting them
// would swap the two values in both set and get.
constexpr int32_t kCodes[] = {61, 63, 62};
constexpr ComponentCommand kSpec = {{kCodes, nullptr, 3}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
