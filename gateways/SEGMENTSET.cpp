// SEGMENTSET: set or get the PC-SAFT segment number, diameter (Angstrom at
// MATLAB's side, cm in the library) and energy of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get the SAFT parameters of component i\n",
    "Set: SEGMENTSET(idx, sem, sig, eps)\n",
    "Get: [sem, sig, eps]=SEGMENTSET(idx)\n",
    "idx: index in component list\n",
    "sem: segment length (-)\n",
    "sig: segment size   (A)\n",
    "eps: segment energy (K)\n",
};
constexpr CountForm kForms[] = {{0, 0, 4, 4}, {3, 3, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
constexpr int32_t kCodes[] = {50, 51, 52};
constexpr double kScales[] = {1.0, kAngstromPerCm, 1.0};
constexpr ComponentCommand kSpec = {{kCodes, kScales, 3}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
