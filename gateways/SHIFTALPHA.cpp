// SHIFTALPHA: set or get the volume shift and the alpha-function
// coefficients c2 and c3 of a component.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get extra parameters for cubic EOS, e.g. peneloux volume correction parameter\n",
    "Set: SHIFTALPHA(idx, cpeneloux)\n",
    "Set: SHIFTALPHA(idx, cpeneloux, c2, c3)\n",
    "Get: [cpeneloux]=SHIFTALPHA(idx)\n",
    "Get: [cpeneloux, c2, c3]=SHIFTALPHA(idx)\n",
    "idx: index in component list\n",
    "cpeneloux: Peneloux volume correction[cm^3/mol], V = V(eos) + n*cpeneloux\n",
    "c2, c3: coefficients in MC alpha function alpha(T) = 1+c1*(1-sqrt(T/Tc))+c2*(1-sqrt(T/Tc))^2+c3*(1-sqrt(T/Tc))^3\n",
};
constexpr CountForm kForms[] = {{0, 0, 2, 2}, {0, 0, 4, 4}, {1, 1, 1, 1}, {3, 3, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
constexpr int32_t kCodes[] = {35, 33, 34};
// With the shift alone, c2 and c3 are written as 0.
constexpr double kDefaults[] = {0.0, 0.0, 0.0};
constexpr ComponentCommand kSpec = {{kCodes, nullptr, 3}, kDefaults, nullptr};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
