// NOPAIRORIENT: set or get the number of cross hydrogen-bond entries.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Sets or reads how many cross hydrogen-bond entries there are, leaving both directions to the
// shared count command under parameter code 150.
constexpr const char* kUsage[] = {
    "Set or Get the number of user specified cross HBond information for permittivity calculations\n",
    "Set: NOPAIRORIENT(nper)\n",
    "Get: [nper]=NOPAIRORIENT()\n",
    "nper: number of user specified cross-permittivity parameters\n",
};
constexpr CountForm kForms[] = {{0, 0, 1, 1}, {1, 1, 0, 0}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The same code 150 heads the spec in PAIRORIENT, whose idx must lie between 1 and this count.
  run_count_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, 150,
                    "The number of cross hydrogen-bond entries must be at least 1\n");
}
