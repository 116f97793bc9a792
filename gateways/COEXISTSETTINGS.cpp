// COEXISTSETTINGS: sets the iteration limit of the saturation solvers
// (option code -20). An option code keeps the package set up.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Usage: COEXISTSETTINGS()\n",
};
constexpr CountForm kForms[] = {{0, 0, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr int kSaturationLimitCode = -20;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  set_int_parameter(kSaturationLimitCode, truncate_to_int(scalar_input(call, 0)));
}
