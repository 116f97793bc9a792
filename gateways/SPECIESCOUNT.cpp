// SPECIESCOUNT: set or get the number of pure components (species).
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Sets or reads the number of species through the shared count command, using parameter code 10.
constexpr const char* kUsage[] = {
    "Set or Get the number of component\n",
    "Set: SPECIESCOUNT(nc)\n",
    "Get: [nc]=SPECIESCOUNT()\n",
    "nc: number of components\n",
};
// A Set has one input and no output, a Get one output and no input, so the two cannot be confused.
constexpr CountForm kForms[] = {{0, 0, 1, 1}, {1, 1, 0, 0}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_count_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, 10, "The number of species must be at least 1\n");
}
