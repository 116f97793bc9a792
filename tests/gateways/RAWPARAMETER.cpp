// Test support: v = RAWPARAMETER(code, index) reads one coded parameter
// straight from the library, in the library's units, so that the tests can
// see what a command stored.
#include "mex.h"
#include "valdrin.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2 || nlhs > 1) mexErrMsgTxt("usage: v = RAWPARAMETER(code, index)");
  const int32_t nval = 1, code = static_cast<int32_t>(mxGetScalar(prhs[0])),
                index = static_cast<int32_t>(mxGetScalar(prhs[1]));
  double value = 0.0;
  GETPARAMETER(&nval, &code, &index, &value);
  plhs[0] = mxCreateDoubleScalar(value);
}
