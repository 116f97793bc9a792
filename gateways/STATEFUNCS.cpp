// STATEFUNCS: reduced residual properties and derived pressure derivatives
// at T, P and mole numbers.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate derived properties with T, P, Composition\n",
    "Usage: [UR,HR,AR,GR,SR,CPR,CVR,DPDV,DPDT,STPM,SRI,RPH]=STATEFUNCS(T,P,N[,IPH])\n",
    "T: temperature [K]\n",
    "P: pressure [Pa]\n",
    "N: composition [mol]\n",
    "IPH (optional): requested phase: -1 (vapor), 0 (min. gibbs, by default), 1 (liquid)\n",
    "UR:   U_RES/RT\n",
    "HR:   H_RES/RT\n",
    "GR:   G_RES/RT\n",
    "SR:   S_RES/R\n",
    "CPR:  CP_RES/R\n",
    "CVR:  CV_RES/R\n",
    "DPDV: -V/P*DPDV\n",
    "DPDT: T/P*DPDT\n",
    "STPM: static permittivity (epsilon)\n",
    "SRI: squared refractive index (n^2)\n",
    "RPH: -1 indicates wrong phase. 1 indicates correct. If ORP was omitted, -2 indicates vapor, +2 indicates liquid\n",
};
constexpr CountForm kForms[] = {{1, -1, 3, -1}};
constexpr Command kCommand = make_command(kUsage, kForms);
constexpr int kAuxSlots = 16;
constexpr int kOutputs = 12;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const int nc = get_napp();
  check_composition_size(call, 2, nc);
  const double T = read_temperature(call, 0);
  const double P = read_pressure_bar(call, 1);
  const double n_total = check_composition_entries(call, 2);
  const int32_t phase = read_phase_option(call, 3);

  const std::size_t n = static_cast<std::size_t>(nc);
  std::vector<double> scratch = allocate_scratch<double>(3 * n + n * n + kAuxSlots);
  double* lnphi = scratch.data();
  double* dlnphidT = lnphi + n;
  double* dlnphidP = dlnphidT + n;
  double* dlnphidn = dlnphidP + n;
  double* aux = dlnphidn + n * n;

  const int32_t ncl = nc, nder = 5;
  int32_t ic = 0;
  double Z = 0.0;
  FUGACITY(&ncl, &nder, &phase, &ic, &T, &P, mxGetPr(prhs[2]), &Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);

  // The volume of the amounts given, rebuilt from Z (cm3, P in bar).
  const double V = n_total * Z * kGasConstant * T / P;
  const double values[kOutputs] = {aux[0], aux[1], aux[2],           aux[3],   aux[4],   aux[5],
                                   aux[6], -aux[7] * V / P, aux[8] * T / P, aux[14], aux[15], static_cast<double>(ic)};
  for (int k = 0; k < nlhs && k < kOutputs; ++k) plhs[k] = make_scalar(values[k]);
}
