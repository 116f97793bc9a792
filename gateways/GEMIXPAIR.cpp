// GEMIXPAIR: set or get one Huron-Vidal/NRTL entry (energies and
// non-randomness of a pair in both directions).
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get user specified Huron-Vidal parameters\n",
    "Set: GEMIXPAIR(idx,i,j,u0ij[,u0ji,utij,utji,uttij,uttji,alphaij,alphaji])\n",
    "Get: [i,j,u0ij,u0ji,utij,utji,uttij,uttji,alphaij,alphaji]=GEMIXPAIR(idx)\n",
    "idx: index in user specified NRTL/HV interaction list\n",
    "i, j: indices in component list\n",
    "u0ij,u0ji,utij,utji,alphaij,alphaji: NRTL/HV parameters, alphaij=alphaji=0.3 by default\n",
    "UIJ = U0IJ + UTIJ*T + UTTIJ*T^2. If all are zero, it becomes A/B mixing rule for athermal mixtures\n",
};
constexpr CountForm kForms[] = {{0, 0, 4, 11}, {10, 10, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger, Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
constexpr int32_t kCodes[] = {111, 112, 113, 114, 115, 116, 117, 118, 119, 120};
// Fields: i, j, u0ij, u0ji, utij, utji, uttij, uttji, alphaij, alphaji; an
// omitted ji field takes the value of its ij partner.
constexpr PairDefault kDefaults[] = {{0, -1}, {0, -1}, {0, -1}, {0, 2},   {0, -1},
                                     {0, 4},  {0, -1}, {0, 6},  {0.3, -1}, {0, 8}};
constexpr PairCommand kSpec = {110,
                               {kCodes, nullptr, 10},
                               kDefaults,
                               "idx must be between 1 and nhv (number of Huron-Vidal/NRTL interactions)",
                               "first index (nrtli) must be between 1 and nc (number of components)",
                               "second index (nrtlj) must be between 1 and nc (number of components)"};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_pair_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
