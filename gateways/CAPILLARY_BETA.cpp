// CAPILLARY_BETA: the interfacial tension (mN/m) between the two coexisting
// phases of a feed at T by density-gradient theory with the cross influence
// parameters c_ij = (1 - beta_ij) sqrt(c_i c_j), the density profile solved
// by orthogonal collocation.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate surface tension with given T, P, moles, pure and cross influence paramters\n",
    "Usage: [st,ierr]=CAPILLARY_BETA(T, P, pMoles, beta)\n",
    "T: temperature [K]\n",
    "P: pressure [Pa], for saturation point, specified as 0 or negative\n",
    "pMoles: composition [mol]\n",
    "beta (optional): cross influence adjustable parameter (matrix, nc*nc)\n",
    "st: surface tension (mN/m)\n",
    "ierr: error code\n",
    "   0: successful\n",
    "   1: single phase\n",
    "  -1: not converged\n",
};
constexpr CountForm kForms[] = {{1, 2, 3, 4}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kArray, Input::kArray};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
// The library reads nc x nc values of beta.
constexpr char kMsgBetaSize[] = "The size of beta is invalid (it must be nc*nc)\n";
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const double T = read_temperature(call, 0);
  // Zero or below selects the saturation route of the library.
  const double P = scalar_input(call, 1) / kPaPerBar;
  const int32_t nc = get_napp();
  check_composition_size(call, 2, nc);
  check_composition_entries(call, 2);
  std::vector<double> zeros;
  const double* beta = nullptr;
  const std::size_t n = nc > 0 ? static_cast<std::size_t>(nc) : 0;
  if (nrhs >= 4) {
    if (mxGetM(prhs[3]) != n || mxGetN(prhs[3]) != n) fail_with_usage(kCommand, kMsgBetaSize);
    beta = mxGetPr(prhs[3]);
  } else {
    zeros = allocate_scratch<double>(n * n);
    beta = zeros.data();
  }
  double st = 0.0;
  int32_t ierr = 0;
  CAPILLARY_BETA(&nc, &T, &P, mxGetPr(prhs[2]), beta, &st, &ierr);
  call.plhs[0] = make_scalar(st);
  if (call.nlhs >= 2) call.plhs[1] = make_scalar(ierr);
}
