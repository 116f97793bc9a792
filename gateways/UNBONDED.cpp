// UNBONDED: fractions of the association sites not bonded at T, P and mole
// numbers, with the owning component and the sign of every site.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate (free) site fractions with T, P, Composition\n",
    "Usage: [ns,CompIdx,SiteSign,SiteFrac]=UNBONDED(T,P,N[,IPH])\n",
    "T: temperature [K]\n",
    "P: pressure [Pa]\n",
    "N: composition [mol]\n",
    "IPH (optional): requested phase: -1 (vapor), 0 (min. gibbs, by default), 1 (liquid)\n",
    "ns: number of associating sites\n",
    "CompIdx: component index of each site\n",
    "SiteSign: sign of each site\n",
    "SiteFrac: site fraction\n",
};
// All four outputs or none: a call without output variables is served with four, of which only the
// site count reaches `ans`.
constexpr CountForm kForms[] = {{4, 4, 3, 4}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kArray, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr int kSiteCountCode = 60;
}  // namespace

// The state is read first because that step checks the arguments and the set-up before the site
// count is asked for.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  const TpState s = read_tp_state(call);
  const int ns = get_int_parameter(kSiteCountCode);
  // A negative count is taken as 0, since converting it to size_t would give a huge size.
  const std::size_t m = static_cast<std::size_t>(ns > 0 ? ns : 0);
  // Component indices and signs come back as 32-bit integers.
  std::vector<int32_t> ints = allocate_scratch<int32_t>(2 * m + 1);
  // Both integer lists share one buffer. With 3 sites it has 7 elements: indices from 0, signs
  // from 3, and a spare one that keeps the buffer non-empty when there are no sites.
  int32_t* comp_idx = ints.data();
  int32_t* site_sign = comp_idx + m;
  call.plhs[0] = make_scalar(static_cast<double>(m));
  call.plhs[1] = make_matrix(m, 1);
  call.plhs[2] = make_matrix(m, 1);
  // The library writes the fractions straight into this matrix, so it must exist before the call.
  call.plhs[3] = make_matrix(m, 1);
  const int32_t nc = s.nc;
  UNBONDED(&s.phase, &nc, &s.T, &s.P, s.n, comp_idx, site_sign, mxGetPr(call.plhs[3]));
  double* out_idx = mxGetPr(call.plhs[1]);
  double* out_sign = mxGetPr(call.plhs[2]);
  // MATLAB's matrices hold doubles, so the 32-bit values are widened one by one.
  for (std::size_t k = 0; k < m; ++k) {
    out_idx[k] = comp_idx[k];
    out_sign[k] = site_sign[k];
  }
}
