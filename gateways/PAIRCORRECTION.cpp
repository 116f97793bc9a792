// PAIRCORRECTION: set or get one binary interaction entry,
// kij(T) = kija + kijb T + kijc/T + kijd ln T.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Stores or returns one entry of the kij list by describing it to the shared pair command: the
// code of the list's length, the codes of the six fields, their defaults and the messages for
// indices out of range.
constexpr const char* kUsage[] = {
    "Set or Get user specified kij\n",
    "Set: PAIRCORRECTION(idx,i,j,kija)\n",
    "Set: PAIRCORRECTION(idx,i,j,kija,kijb)\n",
    "Set: PAIRCORRECTION(idx,i,j,kija,kijb,kijc)\n",
    "Set: PAIRCORRECTION(idx,i,j,kija,kijb,kijc,kijd)\n",
    "Get: [i,j,kija]=PAIRCORRECTION(idx)\n",
    "Get: [i,j,kija,kijb]=PAIRCORRECTION(idx)\n",
    "Get: [i,j,kija,kijb,kijc]=PAIRCORRECTION(idx)\n",
    "Get: [i,j,kija,kijb,kijc,kijd]=PAIRCORRECTION(idx)\n",
    "idx: index in binary interaction list\n",
    "i, j: indices in component list\n",
    "kij(i,j) = kija + kijb*T + kijc/T + kijd*lnT\n",
};
// A Set has one input more than the matching Get has outputs, because idx comes first; kijb, kijc
// and kijd may be dropped from the end in both.
constexpr CountForm kForms[] = {{0, 0, 4, 7}, {3, 6, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger, Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// Codes follow the order i, j, kija to kijd: in PAIRCORRECTION(2,1,3,0.05) the 1 belongs to code
// 101, the 3 to 102 and 0.05 to 103.
constexpr int32_t kCodes[] = {101, 102, 103, 104, 105, 106};
constexpr PairDefault kDefaults[] = {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}};
constexpr PairCommand kSpec = {100,
                               {kCodes, nullptr, 6},
                               kDefaults,
                               "idx must be between 1 and nkij (number of binary interactions)",
                               "first index (i) must be between 1 and nc (number of components)",
                               "second index (j) must be between 1 and nc (number of components)"};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_pair_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
