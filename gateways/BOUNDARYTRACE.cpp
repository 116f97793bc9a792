// BOUNDARYTRACE: the phase envelope of a composition at a vapour fraction,
// traced from a start pressure: temperatures, pressures and point types.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Creates a phase envelope of the mixture given composition (or vapor fraction, initial pressure)\n",
    "Usage: [T,P]=BOUNDARYTRACE(N[,BETA,Pinit])\n",
    "Usage: [T,P,Type]=BOUNDARYTRACE(N[,BETA,Pinit])\n",
    "Usage: [T,P,Type,ierr]=BOUNDARYTRACE(N[,BETA,Pinit])\n",
    "N: composition [mol]\n",
    "BETA (optional): vapor-liquid split fraction ( default 1) \n",
    "Pinit (optional): initial pressure ( default 1bar) [Pa] \n",
    "T: temperature [K]\n",
    "P: pressure [Pa]\n",
    "Type: point type\n",
    "  -2: min P\n",
    "  -1: min T\n",
    "   0: normal\n",
    "   1: max P\n",
    "   2: max T\n",
    "   3: critial]\n",
    "ierr: error code (0 means everything's OK)\n",
};
constexpr CountForm kForms[] = {{2, 4, 1, 3}};
constexpr Input kInputs[] = {Input::kArray, Input::kScalar, Input::kScalar};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
// The room the library's export fills.
constexpr int kMaxPoints = 500;
// The library's point codes run from 1 (critical) to 6 (pressure minimum);
// the command returns 4 minus the code (3 critical .. -2 pressure minimum).
constexpr int kTypeBase = 4;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const int32_t nc = get_napp();
  check_composition_size(call, 0, nc);
  check_composition_entries(call, 0);
  double beta = nrhs >= 2 ? scalar_input(call, 1) : 1.0;
  const double Pinit = nrhs >= 3 ? scalar_input(call, 2) / kPaPerBar : 1.0;
  if (!(Pinit > 0.0)) fail_with_usage(kCommand, "Pinit must be positive\n");

  double T[kMaxPoints], P[kMaxPoints];
  int32_t type[kMaxPoints];
  int32_t count = 0, ierr = 0;
  BOUNDARYTRACE(&nc, &beta, mxGetPr(prhs[0]), &Pinit, &count, T, P, type, &ierr);
  // The library never reports more points than its room; a count outside it
  // is read as none, so that nothing beyond the arrays is copied.
  const std::size_t m = count >= 0 && count <= kMaxPoints ? static_cast<std::size_t>(count) : 0;

  call.plhs[0] = make_column(T, m);
  call.plhs[1] = make_matrix(m, 1);
  double* p = mxGetPr(call.plhs[1]);
  for (std::size_t k = 0; k < m; ++k) p[k] = P[k] * kPaPerBar;
  if (call.nlhs >= 3) {
    call.plhs[2] = make_matrix(m, 1);
    double* t = mxGetPr(call.plhs[2]);
    for (std::size_t k = 0; k < m; ++k) t[k] = kTypeBase - type[k];
  }
  if (call.nlhs >= 4) call.plhs[3] = make_scalar(ierr);
}
