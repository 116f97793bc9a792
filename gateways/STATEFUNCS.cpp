// STATEFUNCS: reduced residual properties and derived pressure derivatives
// at T, P and mole numbers.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
// Computes residual properties at given temperature, pressure and amounts from one FUGACITY call.
// The fugacity coefficients and their derivatives go to scratch storage and are not returned; the
// results come from aux, Z and the phase code ic. All twelve values are formed in output order,
// and the leading ones requested are then copied out.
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
constexpr CountForm kForms[] = {{1, 12, 3, 4}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kArray, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr int kAuxSlots = 16;
constexpr int kOutputs = 12;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  const TpState s = read_tp_state(call);
  const std::size_t n = static_cast<std::size_t>(s.nc);
  // The size must match the scratch requests below: for two components 6 + 4 + 16 = 26 doubles.
  OutputArrays out(call.plhs, 3 * n + n * n + kAuxSlots);
  double* lnphi = out.scratch(n);
  double* dlnphidT = out.scratch(n);
  double* dlnphidP = out.scratch(n);
  double* dlnphidn = out.scratch(n * n);
  double* aux = out.scratch(kAuxSlots);

  const int32_t nc = s.nc, nder = 5;
  int32_t ic = 0;
  double Z = 0.0;
  FUGACITY(&nc, &nder, &s.phase, &ic, &s.T, &s.P, s.n, &Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);

  // The volume of the amounts given, rebuilt from Z (cm3, P in bar).
  const double V = s.n_total * Z * kGasConstant * s.T / s.P;
  // The pressure derivatives are made dimensionless with V, T and P in the library's own units. An
  // ideal gas gives 1 for both, since there dP/dV = -P/V and dP/dT = P/T. The order here is the
  // output order, with AR third.
  const double values[kOutputs] = {aux[0], aux[1], aux[2],  aux[3],  aux[4],  aux[5], aux[6], -aux[7] * V / s.P,
                                   aux[8] * s.T / s.P, aux[14], aux[15], static_cast<double>(ic)};
  for (int k = 0; k < call.nlhs; ++k) call.plhs[k] = make_scalar(values[k]);
}
