// DONORSHELL: set or get the hydrogen-bond structure of a component (network
// type, coordination number, dipole moment along the hydrogen bond).
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Hydrogen bond structure information, i.e. network type, coordination no., dipole moment in H-bond direction\n",
    "Set: DONORSHELL(idx, htype, Z, muOH)\n",
    "Get: [htype, Z, muOH]=DONORSHELL(idx)\n",
    "idx: index in component list\n",
    "htype: hydrogen bond network\n",
    "    0: tetrahedral\n",
    "    1: planar\n",
    "    2: linear\n",
    "    3: no shell\n",
    "    4: cancel mu0 of associated compounds\n",
    "   -1: calculate from association\n",
    "Z: coordination no.\n",
    "muOH: Dipole moment in direction of H-bond [Debye]\n",
};
constexpr CountForm kForms[] = {{0, 0, 4, 4}, {3, 3, 1, 1}};
// Only idx and htype are integers. Z and muOH fall under the trailing kScalar of kCommand, so a
// fractional coordination number is an accepted kind of input.
constexpr Input kInputs[] = {Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// One code for each field in the order htype, Z, muOH. The same table serves set and get, so a new
// field needs its code here, the count in kSpec and both entries of kForms changed together.
constexpr int32_t kCodes[] = {70, 71, 72};
constexpr ComponentCommand kSpec = {{kCodes, nullptr, 3}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
