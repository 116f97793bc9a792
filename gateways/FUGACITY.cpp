// FUGACITY: compressibility factor, ln fugacity coefficients and their
// composition, pressure and temperature derivatives at T, P and mole numbers.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate compressibility factor and fugacity coefficients (and derivatives wrt T, P, N)\n",
    "Usage: [ZFact,IC]=FUGACITY(T,P,N[,phase]) or \n",
    "       [ZFact,FUG,IC]=FUGACITY(T,P,N[,phase]) or \n",
    "       [ZFact,FUG,FUGX,IC]=FUGACITY(T,P,N[,phase]) or \n",
    "       [ZFact,FUG,FUGX,FUGP,IC]=FUGACITY(T,P,N[,phase]) or \n",
    "       [ZFact,FUG,FUGX,FUGP,FUGT,IC]=FUGACITY(T,P,N[,phase]) \n",
    "T: temperature [K]\n",
    "P: pressure [Pa]\n",
    "N: composition [mol]\n",
    "phase (optional): requested phase\n",
    "     lower gibbs:  0 (default)\n",
    "           vapor: -1 (negative)\n",
    "          liquid:  1 (positive)\n",
    "ZFact: compressibility factor\n",
    "FUG : natural logarithm of fugacity coefficients\n",
    "FUGT: T times T-derivative of FUG\n",
    "FUGP: P times P-derivative of FUG\n",
    "FUGX: total mole numbers times compositional of FUG\n",
    "IC  : returned phase\n",
    "  -2: vapor phase returned when lower gibbs phase is required\n",
    "  -1: the required phase is not found\n",
    "   1: the required phase is found\n",
    "   2: liquid phase returned when lower gibbs phase is required\n",
};
// At least two outputs are required because Z and IC are both returned in every form.
constexpr CountForm kForms[] = {{2, 6, 3, 4}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kArray, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr int kAuxSlots = 16;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  // This comes first because it checks the call and supplies nc, from which the arrays below are
  // sized.
  const TpState s = read_tp_state(call);
  const std::size_t n = static_cast<std::size_t>(s.nc);
  // Requested arrays are created first and filled by the library in place.
  OutputArrays out(call.plhs, 3 * n + n * n + kAuxSlots);
  // IC takes the last output, so the array at index k is wanted only from k + 2 outputs on: with
  // two outputs, index 1 is IC and not FUG. An array nobody asked for still needs storage, since
  // the library call and the scaling loop use all of them.
  double* lnphi = out.take(1, call.nlhs >= 3, n, 1);
  double* dlnphidn = out.take(2, call.nlhs >= 4, n, n);
  double* dlnphidP = out.take(3, call.nlhs >= 5, n, 1);
  double* dlnphidT = out.take(4, call.nlhs == 6, n, 1);
  double* aux = out.scratch(kAuxSlots);

  const int32_t nc = s.nc, nder = 5;
  int32_t ic = 0;
  double Z = 0.0;
  // The library takes the temperature derivatives before the pressure ones, the reverse of the
  // output order FUGP, FUGT.
  FUGACITY(&nc, &nder, &s.phase, &ic, &s.T, &s.P, s.n, &Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);
  for (std::size_t i = 0; i < n; ++i) {
    // Turns the plain derivatives into the documented T and P multiples. s.P is the very value
    // given to the library, so the product does not depend on the pressure unit.
    dlnphidT[i] *= s.T;
    dlnphidP[i] *= s.P;
  }
  call.plhs[0] = make_scalar(Z);
  // IC moves with the number of outputs: index 1 for two, index 5 for six. The minimum of two
  // keeps it off the slot of Z.
  call.plhs[call.nlhs - 1] = make_scalar(ic);
}
