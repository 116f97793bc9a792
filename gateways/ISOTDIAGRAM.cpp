// ISOTDIAGRAM: the pressure-composition diagram of a two-component package at a
// given temperature: three lines of coexisting compositions and pressures,
// the three-phase point, the subcritical code and the library's status.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
// Traces the phase diagram of a binary mixture at fixed temperature by describing the call in
// tables and handing it to the shared diagram runner together with the library routine to use. The
// numerical work and the building of outputs are left to those two, so a change to the argument
// list has to be made in the help text, the count form and the input kinds together.
constexpr const char* kUsage[] = {
    "Calculate binary ISOTDIAGRAM diagram\n",
    "Usage: [X1,W1,P1,XL,WL,PL,X2,W2,P2,X3,W3,P3,NSCRIT,IRES] = ISOTDIAGRAM(T[,smax,npmax])\n",
    "T: Temperature [K]\n",
    "First vapor-liquid curve:\n",
    "    X1: Composition points\n",
    "    W1: Composition points\n",
    "    P1: Pressure [Pa]\n",
    "Liquid-liquid curve (if exists):\n",
    "    XL: Composition points\n",
    "    WL: Composition points\n",
    "    PL: Pressure [Pa]\n",
    "Second vapor-liquid curve (if exists):\n",
    "    X2: Composition points\n",
    "    W2: Composition points\n",
    "    P2: Pressure [Pa]\n",
    "Three-phase point (if exists; empty otherwise):\n",
    "    X3: Smallest mole fraction of component 1 among the three phases\n",
    "    W3: Largest mole fraction of component 1 among the three phases\n",
    "    P3: Three-phase pressure [Pa]\n",
    "NSCRIT: Code of the pure components that are subcritical at the given T (1 for component 1 + 2 for component 2)\n",
    "     0: Both supercritical\n",
    "     1: Component 1 subcritical only\n",
    "     2: Component 2 subcritical only\n",
    "     3: Both subcritical\n",
    VALDRIN_DIAGRAM_STATUS_LINES
    "smax: optional, max step of tracing from one point to the next\n",
    "      if lines are unsmooth enough, it can be decreased\n",
    "npmax: optional, max point allowed for each line (by default 100)\n",
};
// All 14 outputs are compulsory: three curves of three arrays make 9, the three-phase point adds
// 3, and NSCRIT and IRES complete the row. Only smax and npmax may be left out.
constexpr CountForm kForms[] = {{14, 14, 1, 3}};
// The order is T, smax, npmax; npmax is a number of points, hence the integer kind.
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr BinaryDiagramCommand kSpec = {true, &ISOTDIAGRAM};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_binary_diagram_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
