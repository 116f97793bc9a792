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
constexpr CountForm kForms[] = {{2, 6, 3, 4}};
constexpr Command kCommand = make_command(kUsage, kForms);
constexpr int kAuxSlots = 16;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const int nc = get_napp();
  check_composition_size(call, 2, nc);
  const double T = read_temperature(call, 0);
  const double P = read_pressure_bar(call, 1);
  check_composition_entries(call, 2);
  const int32_t phase = read_phase_option(call, 3);

  // Requested arrays are created first and filled by the library in place;
  // the others go to scratch.
  const std::size_t n = static_cast<std::size_t>(nc);
  std::vector<double> scratch = allocate_scratch<double>(3 * n + n * n + kAuxSlots);
  double* next = scratch.data();
  auto array = [&](int slot, bool wanted, std::size_t rows, std::size_t cols) {
    if (wanted) {
      plhs[slot] = make_matrix(rows, cols);
      return mxGetPr(plhs[slot]);
    }
    double* p = next;
    next += rows * cols;
    return p;
  };
  double* lnphi = array(1, nlhs >= 3, n, 1);
  double* dlnphidn = array(2, nlhs >= 4, n, n);
  double* dlnphidP = array(3, nlhs >= 5, n, 1);
  double* dlnphidT = array(4, nlhs == 6, n, 1);
  double* aux = next;

  const int32_t ncl = nc, nder = 5;
  int32_t ic = 0;
  double Z = 0.0;
  FUGACITY(&ncl, &nder, &phase, &ic, &T, &P, mxGetPr(prhs[2]), &Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);
  for (std::size_t i = 0; i < n; ++i) {
    dlnphidT[i] *= T;
    dlnphidP[i] *= P;
  }
  plhs[0] = make_scalar(Z);
  plhs[nlhs - 1] = make_scalar(ic);
}
