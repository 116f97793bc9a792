// DIPOLESET: set or get the polar properties of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get polar properties of component i\n",
    "Set: DIPOLESET(idx, mu, a0, bp)\n",
    "Get: [mu0, a0, bp]=DIPOLESET(idx)\n",
    "idx: index in component list\n",
    "mu0: Dipole moment [Debye]\n",
    "a0: Molecular polarizability [10^40*C^2*m^2/J]\n",
    "bp: is the volume used in the polar term (set to a very large value = CPA)\n",
};
// A set needs idx and all three values, and a get returns all three, so no field can be omitted
// and kSpec carries no table of defaults.
constexpr CountForm kForms[] = {{0, 0, 4, 4}, {3, 3, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// The codes follow the argument order mu, a0, bp and not their numeric order: mu is 24 and a0 is
// 23.
constexpr int32_t kCodes[] = {24, 23, 85};
constexpr ComponentCommand kSpec = {{kCodes, nullptr, 3}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
