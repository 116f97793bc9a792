// UNLIKESITES: set or get one cross-association entry (combining rule,
// cross volume and a temperature-dependent cross energy).
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Commas separate the printed lines. The ATTENTION text is two adjacent literals without a comma
// between them, which the language joins into one entry.
constexpr const char* kUsage[] = {
    "Set or Get user specified cross associatioin parameters\n",
    "Set: UNLIKESITES(idx,i,j,crstyp)\n",
    "Set: UNLIKESITES(idx,i,j,crstyp,crsbeta)\n",
    "Set: UNLIKESITES(idx,i,j,crstyp,crsbeta,crseps,[T-dep terms, see below])\n",
    "Get: [i,j,crstyp,beta,epsR]=UNLIKESITES(idx)\n",
    "idx: index in cross-association list\n",
    "i, j: indices in component list\n",
    "crstyp: set type of cross-association\n",
    "     0: default, (near Elliott)   crs_vol=sqrt((av_1*av_2)*(b0_1*b0_2));       crs_eng=0.5*(ae_1+ae_2)\n",
    "     1: CR-1,                     crs_vol=sqrt(av_1*av_2)*0.5*(b0_1+b0_2);     crs_eng=0.5*(ae_1+ae_2)\n",
    "     2: modified CR-1,            crs_vol=beta*0.5*(b0_1+b0_2);                crs_eng=0.5*(ae_1+ae_2)\n",
    "     3: modified Elliott          crs_vol=beta*sqrt((av_1*av_2)*(b0_1*b0_2));  crs_eng=0.5*(ae_1+ae_2)\n",
    "     4: custom CR-1               crs_vol=beta*0.5*(b0_1+b0_2);                crs_eng=epsR\n",
    "beta: cross-assocation volume (*1000 for CPA)\n",
    "epsR: reduced cross-assocation energy [K]\n",
    "for PC-SAFT, the following inputs are also possible\n",
    "crstyp: set type of cross-association\n",
    " 11/21: CR-1\n",
    " 12/22: modified CR-1 (beta must be given)\n",
    " 14/24: custom CR-1 (both beta & eps given)\n",
    "In the case of (crstyp=1, 2 and 4), it is the Segment-Volume combining rule:\n",
    "sigma_ij^3 = 0.5*(sigma_i^3 + sigma_j^3)\n",
    "In the case of (crstyp=11, 12 and 14), it is the traditional SAFT-Sigma combining rule:\n",
    "sigma_ij^3 = (0.5*(sigma_i+sigma_j))^3\n",
    "In the case of (crstyp=21, 22 and 24), it is the Molecule-Volume combining rule:\n",
    "(m*sigma)_ij^3 = 0.5*((m*sigma_i)^3 + (m*sigma_j)^3)\n",
    "ATTENTION: In the last cases, the association volume has to be scalled by m when setting up the assoication "
    "parameters.\n",
    "A temperature-dependent cross-association energy is implemented for PC-SAFT as well:\n",
    "crs_eng = crs_eng + b*T + c/T\n",
};
// Set takes four to eight inputs and no output, Get takes idx alone and returns five to seven
// values. Typed without an output variable, UNLIKESITES(3) fits neither form as it stands, so it
// is served as a Get with five outputs, and i goes to `ans`.
constexpr CountForm kForms[] = {{0, 0, 4, 8}, {5, 7, 1, 1}};
// Only idx, i, j and crstyp must be whole numbers. Later positions fall to the `rest` kind given
// below, a plain scalar.
constexpr Input kInputs[] = {Input::kInteger, Input::kInteger, Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
// Fields: i, j, crstyp, beta, epsR, b, c.
constexpr int32_t kCodes[] = {131, 132, 133, 135, 134, 136, 137};
// Omitted fields become 0, and none copies another field. The first three entries are not reached,
// because i, j and crstyp are present in every accepted Set call.
constexpr PairDefault kDefaults[] = {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}};
// Code 130 yields the list length that bounds idx. The null scales pass values unconverted, and
// the codes must stay in field order, which is why 135 (beta) precedes 134 (epsR).
constexpr PairCommand kSpec = {130,
                               {kCodes, nullptr, 7},
                               kDefaults,
                               "idx must be between 1 and ncrs (number of special cross-associations)",
                               "first index (i) must be between 1 and nc (number of components)",
                               "second index (j) must be between 1 and nc (number of components)"};
}  // namespace

// UNLIKESITES(1,1,2,2,0.05) stores 1, 2, 2, 0.05, 0, 0, 0 under entry 1. The temporary Call lives
// until the full expression ends, so its outputs are handed over after the runner has written
// them.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_pair_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
