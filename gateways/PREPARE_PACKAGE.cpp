// PREPARE_PACKAGE: set the package up once the components and parameters are given.
#include <cstdint>
#include <cstdio>

#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Setup the thermodynamic package when the parameters are ready before calculations\n",
    "Usage: PREPARE_PACKAGE()\n",
    "You have to call RELEASE_PACKAGE when all the calculations have been done\n",
};
constexpr CountForm kForms[] = {{0, 0, 0, 0}};
constexpr Command kCommand = make_command(kUsage, kForms);
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_components(call);
  PREPARE_PACKAGE();
  if (ISSETUPOK() > 0) return;
  // A set-up that failed is reported here, with the library's reason, rather
  // than by the next calculation command as a package never set up.
  char text[kSetupReasonRoom + 1];
  const int length = setup_reason(text, kSetupReasonRoom);
  char message[kSetupReasonRoom + 100];
  if (length > 0)
    std::snprintf(message, sizeof message, "The package was not set up:\n%s\n", text);
  else
    std::snprintf(message, sizeof message, "The package was not set up; the library gave no reason\n");
  fail_with_usage(kCommand, message);
}
