// DONORTILT: set or get the hydrogen-bond angles of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Angles of Hydrogen Bond of component i\n",
    "Set: DONORTILT(idx, cosphi,costheta,cosgamma)\n",
    "Get: [cosphi,costheta,cosgamma]=DONORTILT(idx)\n",
    "idx: index in component list\n",
    "cosphi: internal H-O-R angle\n",
    "costheta: rotation angle between shells\n",
    "cosgamma: average angle between dipole moment and H-bond\n",
};
constexpr CountForm kForms[] = {{0, 0, 4, 4}, {3, 3, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
// idx is the only listed input; the three angle values take the trailing kScalar kind.
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// The codes follow the argument order cosphi, costheta, cosgamma. The values pass under these
// codes with no hook in kSpec to change them, so this file does no conversion between an angle and
// its cosine.
constexpr int32_t kCodes[] = {73, 74, 75};
constexpr ComponentCommand kSpec = {{kCodes, nullptr, 3}, nullptr, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
