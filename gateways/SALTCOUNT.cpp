// SALTCOUNT: set or get the number of user-level components (salts and neutral components).
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Sets or reads the number of apparent components through the shared count command, using
// parameter code 9.
constexpr const char* kUsage[] = {
    "Set of Get the number of user specified apparent component\n",
    "Set: SALTCOUNT(napp)\n",
    "Get: [napp]=SALTCOUNT()\n",
    "napp: number of user specified apparent components\n",
};
constexpr CountForm kForms[] = {{0, 0, 1, 1}, {1, 1, 0, 0}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
}  // namespace

// SALTRECIPE bounds its idx by the number of apparent components, so this count has to cover an
// entry before its recipe is given.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_count_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, 9,
                    "The number of salts (apparent components) must be at least 1\n");
}
