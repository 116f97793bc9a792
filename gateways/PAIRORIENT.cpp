// PAIRORIENT: set or get one cross hydrogen-bond entry of the permittivity model.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Stores or returns one cross hydrogen-bond entry, made of two component indices, two bond types
// and four real values, through the same pair command that serves PAIRCORRECTION. What is supplied
// here is tables only: parameter codes, argument kinds, defaults and index messages.
constexpr const char* kUsage[] = {
    "Set or Get user specified cross HBond information for permittivity calculations\n",
    "Set: PAIRORIENT(idx,i,j,htij,htji,zij,zji,costheta,cosgamma)\n",
    "Get: [i,j,htij,htji,zij,zji,costheta,cosgamma]=PAIRORIENT(idx)\n",
    "idx: index in cross-permittivity list\n",
    "i, j: indices in component list\n",
    "htij: hydrogen-bond type of i to j\n",
    "htji: hydrogen-bond type of j to i\n",
    "   0: TETRAHEDRAL     % A tetrahedral H - bond network(e.g.water)\n",
    "   1: PLANAR          % A planer H - bond network(e.g.alcohols)\n",
    "   2: LINEAR          % A linear H - bond network\n",
    "   3: NOSHELL         % A network with only the inner shell(no 2nd, 3rd, etc.)\n",
    "   4: CANCEL          % As NOSHELL, but also includes cancellation of the dipole moment(e.g.around ions)\n",
    "zij: Coordination no. of i around j\n",
    "zji: Coordination no. of j around i\n",
    "costheta: Rotation angle in hydrogen bond\n",
    "cosgamma: Projection angle of dipole moment in H-bond direction\n",
};
// Unlike kij entries, these have no short form: a Set needs idx and all eight fields, and a Get
// returns all eight.
constexpr CountForm kForms[] = {{0, 0, 9, 9}, {8, 8, 1, 1}};
// The integers are idx, i, j and the two bond types; the four inputs after them fall under the
// kScalar given to make_command.
constexpr Input kInputs[] = {Input::kInteger, Input::kInteger, Input::kInteger, Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// Position decides the field: 151 and 152 are i and j, 153 and 154 the bond types, 155 to 158 zij,
// zji, costheta and cosgamma.
constexpr int32_t kCodes[] = {151, 152, 153, 154, 155, 156, 157, 158};
constexpr PairDefault kDefaults[] = {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}};
constexpr PairCommand kSpec = {150,
                               {kCodes, nullptr, 8},
                               kDefaults,
                               "idx must be between 1 and nperm (number of special cross h-bond parameters)",
                               "first index (i) must be between 1 and nc (number of components)",
                               "second index (j) must be between 1 and nc (number of components)"};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_pair_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
