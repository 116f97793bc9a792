// ISOSPLIT: multiphase isothermal-isobaric flash of a feed at T and P. Returns
// the phase compositions as columns, the phase fractions (normalised to sum
// to 1 unless a fourth input asks to keep the library's amounts), the phase
// types and the library's return code.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "General multiphase PT flash calculations\n",
    "Usage: [pMoleFrac,pPhaseFrac,pPhaseType,ierr]=ISOSPLIT(T,P,ZFeed)\n",
    "T: temperature [K]\n",
    "P: pressure [Pa]\n",
    "ZFeed: composition [mol]\n",
    "ISOSPLIT(T,P,ZFeed,keep): keep = 1 returns pPhaseFrac in mol, as the library computes them on the feed's "
    "total amount (0 or omitted: fractions summing to 1)\n",
    "pMoleFrac: composition of phases (comp idx, phase idx)\n",
    "pPhaseFrac: split fraction of phases\n",
    "pPhaseType: phase types (-1 = vapor, +1 = liquid)\n",
    "ierr: error code (0 means everything's OK)\n",
    "if the default options fail, please try to use option 4 in ISOSPLITOPTIONS\n",
};
constexpr CountForm kForms[] = {{1, 4, 3, 4}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kArray, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
// The most phases the library returns.
constexpr int kMaxPhases = 5;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  // Argument counts, set-up, size of the feed, T, P, feed entries and sum.
  const TpState s = read_tp_state(call);
  const int32_t keep = nrhs >= 4 ? truncate_to_int(scalar_input(call, 3)) : 0;

  const std::size_t n = static_cast<std::size_t>(s.nc);
  OutputArrays out(call.plhs, n * kMaxPhases);
  double* x = out.scratch(n * kMaxPhases);
  const int32_t nc = s.nc;
  double T = s.T, P = s.P;
  double beta[kMaxPhases] = {};
  int32_t phasetype[kMaxPhases] = {};
  int32_t nfas = 0, iretc = 0;
  ISOSPLIT(&nc, &T, &P, s.n, &nfas, beta, x, phasetype, &iretc);

  // A failed flash (any nonzero status: the failure codes are negative)
  // returns no phases; so does a phase count outside the
  // room of the arrays, so that nothing beyond them is read.
  if (iretc != 0 || nfas < 0 || nfas > kMaxPhases) nfas = 0;
  const std::size_t m = static_cast<std::size_t>(nfas);
  if (keep == 0 && m > 0) {
    double sum = 0.0;
    for (std::size_t k = 0; k < m; ++k) sum += beta[k];
    for (std::size_t k = 0; k < m; ++k) beta[k] /= sum;
  }

  call.plhs[0] = make_matrix(n, m);
  double* comp = mxGetPr(call.plhs[0]);
  for (std::size_t k = 0; k < n * m; ++k) comp[k] = x[k];
  if (call.nlhs >= 2) call.plhs[1] = make_column(beta, m);
  if (call.nlhs >= 3) {
    call.plhs[2] = make_matrix(m, 1);
    double* t = mxGetPr(call.plhs[2]);
    for (std::size_t k = 0; k < m; ++k) t[k] = phasetype[k];
  }
  if (call.nlhs >= 4) call.plhs[3] = make_scalar(iretc);
}
