// TANGENTCHECK: tangent-plane stability test of the overall composition made
// of given phases at T and P; returns the status, the tangent-plane distance
// and the composition and compressibility factor of the most unstable trial
// phase.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
// Each entry is printed as it stands, so every line carries its own newline.
constexpr const char* kUsage[] = {
    "Temperature-Pressure-Composition (TPX) based stability test\n",
    "Usage: [status,tm,TrialComp,ZFactor,info]=TANGENTCHECK(T,P,nPhase,PhaseFrac,PhaseComp)\n",
    "T: temperature [K]\n",
    "P: pressure [Pa]\n",
    "nPhase: number of phases\n",
    "PhaseFrac: phase fraction\n",
    "PhaseComp: phase composition (comp idx, phase idx)\n",
    "status: stable or not\n",
    "tm (optional): tangent plane distance\n",
    "TrialComp (optional): trial phase composition\n",
    "ZFactor (optional): trial phase compressibility factor\n",
    "info (optional): exit code of the last minimiser run\n",
};
// One form only: five inputs and one to five outputs. A call without an output variable is served
// with one, so the status goes to `ans`.
constexpr CountForm kForms[] = {{1, 5, 5, 5}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kInteger, Input::kArray, Input::kArray};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
// The library tests at most this many given phases (its flash's limit).
constexpr int kMaxPhases = 5;
// The pressure formulation of the test.
constexpr int32_t kPressureForm = 0;
}  // namespace

// Checks all inputs first, then makes a single library call that fills local scalars and scratch,
// and only then creates the outputs the caller asked for.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const double T = read_temperature(call, 0);
  // Pa becomes bar here, so 4.6e6 Pa reaches the library as 46.
  double P = read_pressure_bar(call, 1);
  // The input is declared whole, so the truncation only changes its type.
  const int32_t nphase = truncate_to_int(scalar_input(call, 2));
  if (!(nphase > 0)) fail_with_usage(kCommand, "Number of phases must be positive\n");
  if (nphase > kMaxPhases) fail_with_usage(kCommand, "Number of phases can at most be 5\n");
  // Row and column vectors both pass. A matrix gives -1, which cannot equal a positive nphase.
  if (vector_length(prhs[3]) != nphase) fail_with_usage(kCommand, "The size of phase fraction is invalid\n");
  const double* frac = mxGetPr(prhs[3]);
  // Written as a negated comparison so that NaN is refused as well.
  for (int k = 0; k < nphase; ++k)
    if (!(frac[k] >= 0.0)) fail_with_usage(kCommand, "Phase fraction must be positive\n");
  const int32_t nc = get_napp();
  const mxArray* comp_array = prhs[4];
  // The data goes to the library as it lies in memory, column by column, so the rows must be
  // components and the columns phases.
  if (mxGetM(comp_array) != static_cast<std::size_t>(nc) || mxGetN(comp_array) != static_cast<std::size_t>(nphase))
    fail_with_usage(kCommand, "The size of phase composition is invalid\n");
  const double* comp = mxGetPr(comp_array);
  const std::size_t entries = static_cast<std::size_t>(nc) * static_cast<std::size_t>(nphase);
  for (std::size_t k = 0; k < entries; ++k)
    if (!(comp[k] >= 0.0)) fail_with_usage(kCommand, "Phase composition has to be non-negative\n");

  const std::size_t n = static_cast<std::size_t>(nc);
  // Scratch is handed out without a bounds check, so this size must equal the sum of the two
  // requests below: with 3 components and 2 phases, 5 doubles, with zphase starting at the fourth.
  OutputArrays out(call.plhs, n + static_cast<std::size_t>(nphase));
  double* trial = out.scratch(n);
  double* zphase = out.scratch(static_cast<std::size_t>(nphase));
  const int32_t form = kPressureForm;
  double zy = 0.0, tm = 0.0;
  int32_t status = 0, info = 0;
  TANGENTCHECK(&form, &nc, &T, &P, &nphase, frac, comp, zphase, trial, &zy, &tm, &status, &info);

  // The status needs no test of nlhs, because the form guarantees at least one output.
  call.plhs[0] = make_scalar(status);
  if (call.nlhs >= 2) call.plhs[1] = make_scalar(tm);
  if (call.nlhs >= 3) {
    // The trial composition is returned as a 1 x nc row, copied because the scratch is released on
    // return.
    call.plhs[2] = make_matrix(1, n);
    double* row = mxGetPr(call.plhs[2]);
    for (std::size_t i = 0; i < n; ++i) row[i] = trial[i];
  }
  if (call.nlhs >= 4) call.plhs[3] = make_scalar(zy);
  if (call.nlhs >= 5) call.plhs[4] = make_scalar(info);
}
