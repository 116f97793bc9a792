// TCPCOMEGA: set or get the critical temperature, critical pressure (Pa at
// MATLAB's side, bar in the library) and acentric factor of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get critical properties of component i\n",
    "Set: TCPCOMEGA(idx, Tc, Pc, omega)\n",
    "Get: [Tc, Pc, omega]=TCPCOMEGA(idx)\n",
    "idx: index in component list\n",
    "Tc: Critical temperature [K]\n",
    "Pc: Critical pressure [Pa]\n",
    "omega: Pitzer acentric factor\n",
};
constexpr CountForm kForms[] = {{0, 0, 4, 4}, {3, 3, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
constexpr int32_t kCodes[] = {16, 17, 18};
constexpr double kScales[] = {1.0, kPaPerBar, 1.0};
constexpr ComponentCommand kSpec = {{kCodes, kScales, 3}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
