// NOPAIRCORRECTION: set or get the number of binary interaction entries.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Sets or reads how many kij entries the package holds, by way of the shared count command and
// parameter code 100.
constexpr const char* kUsage[] = {
    "Set or Get the number of user specified binary interaction parameters\n",
    "Set: NOPAIRCORRECTION(nkij)\n",
    "Get: [nkij]=NOPAIRCORRECTION()\n",
    "nkij: number of user specified binary interaction parameters\n",
};
constexpr CountForm kForms[] = {{0, 0, 1, 1}, {1, 1, 0, 0}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // PAIRCORRECTION passes the same code 100 in its spec, where idx must lie between 1 and this
  // count.
  run_count_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, 100, "The number of kij entries must be at least 1\n");
}
