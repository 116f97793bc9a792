// ISOSPLITOPTIONS: set or get the eight options of the multiphase flash.
// The options are option codes, so writing them keeps the package set up.
#include <cmath>

#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// Sets or reads the eight settings of the multiphase flash through one array that holds them in
// argument order. A Set call starts from the defaults, overlays and checks the inputs given, and
// only then writes all eight, so a refused input stops the call before anything is stored. A Get
// call fills the same array from the library and returns as many leading values as outputs were
// requested. The code, type and default tables share one index, so a change of order must be made
// in all of them and in the switch.
constexpr const char* kUsage[] = {
    "Set or Get ISOSPLIT options\n",
    "Set: ISOSPLITOPTIONS(iopt_alg, iapp_start, maxit_ss, maxit_2nd, gibbs_dec_crite, tolerance, nsteptoacc, "
    "ispecialcomps)\n",
    "Get: [iopt_alg, iapp_start, maxit_ss, maxit_2nd, gibbs_dec_crite, tolerance, nsteptoacc, ispecialcomps]"
    "=ISOSPLITOPTIONS()\n",
    "This function is optional, and it shall be called after PREPARE_PACKAGE()\n",
    "iopt_alg        : algorithm option:\n",
    "                  0: open structure (P-P with trust-region for stability test)\n",
    "                  1-4: open structure (1:V-V, 2:P-V, 3:V-P, 4:P-P/default), first V/P for stability test, "
    "second V/P for phast split\n",
    "                  others: fixed structure with maximum component limitation (nc=30)\n",
    "iapp_start      : start approach option:\n",
    "                  0: start from two-phase VLE with K-Factos from Wilson (only with iopt_alg=0)\n",
    "                  -1/default: start from single phase with stability test\n",
    "maxit_ss        : SS (successive substitution) iteration number for phase split (by default, 4)\n",
    "maxit_2nd       : second-order iteration number for phase split (by default, 150)\n",
    "gibbs_dec_crite : maximum tpd for unstable criteria (by default, 1.0e-10)\n",
    "tolerance       : tolerance for checking convergence (by default, 1e-7)\n",
    "nsteptoacc      : number of SS steps before acceleration (General Dominant Eigvalue Method) (by default, 100)\n",
    "ispecialcomps   : level for speical components, tentatively 1 for electrolytes (by default, 0)\n",
};
// Each row gives the lowest and highest output count, then the lowest and highest input count: Set
// takes 1 to 8 inputs and no output, Get the reverse.
constexpr CountForm kForms[] = {{0, 0, 1, 8}, {1, 8, 0, 0}};
constexpr Input kInputs[] = {Input::kInteger, Input::kInteger, Input::kInteger, Input::kInteger, Input::kScalar, Input::kScalar, Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);

constexpr int kOptions = 8;
// Codes -1..-8 in position order; positions 5 and 6 hold doubles.
constexpr int32_t kCodes[kOptions] = {-1, -2, -3, -4, -5, -6, -7, -8};
constexpr bool kIsReal[kOptions] = {false, false, false, false, true, true, false, false};
constexpr double kDefaults[kOptions] = {4, -1, 4, 150, 1e-10, 1e-7, 100, 0};
// The Get batch reads every option at entry index 1.
constexpr int kGetIndex = 1;

// Reads the Set inputs in position order over the defaults, checking each as
// it is read, so that the first bad input in position order decides the message.
void read_options(const Call& call, double* opt) {
  for (int k = 0; k < call.nrhs; ++k) {
    const double v = scalar_input(call, k);
    double& o = opt[k];
    // Truncation comes before the range checks, so 0.5 for nsteptoacc becomes 0 and is refused.
    o = kIsReal[k] ? v : truncate_to_int(v);
    switch (k) {
      case 1:
        // Any start option other than 0 is folded into the default: 1 or -5 is stored as -1.
        if (o != 0) o = -1;
        break;
      case 2:
        if (o < 0) fail_with_usage(kCommand, "maximum iteration number for SS phase split must be non-negative\n");
        break;
      case 3:
        if (o < 0)
          fail_with_usage(kCommand, "maximum iteration number for second-order phase split must be non-negative\n");
        break;
      case 4:
        // The negated comparison refuses NaN as well as zero and negative values.
        if (!(o > 0)) fail_with_usage(kCommand, "gibbs decreasing criterion must be positive and small\n");
        break;
      case 5:
        if (!(o > 0)) fail_with_usage(kCommand, "tolerance for converegence must be positive and small\n");
        break;
      case 6:
        if (!(o > 0)) fail_with_usage(kCommand, "The number of SS steps for one acceleration step must be positive\n");
        break;
      case 7:
        // A negative level is raised to 0 rather than refused.
        if (o < 0) o = 0;
        break;
      default:
        break;
    }
  }
}
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  double opt[kOptions];
  // ISOSPLITOPTIONS(2) therefore writes 2, -1, 4, 150, 1e-10, 1e-7, 100 and 0, replacing any
  // earlier choice for the last seven.
  for (int k = 0; k < kOptions; ++k) opt[k] = kDefaults[k];
  if (is_set_form(call)) {
    read_options(call, opt);
    // Every option is written, those not given with the command's defaults.
    for (int k = 0; k < kOptions; ++k) {
      if (kIsReal[k])
        set_real_parameter(kCodes[k], opt[k]);
      else
        set_int_parameter(kCodes[k], static_cast<int>(opt[k]));
    }
    return;
  }
  // All eight options are read even when one output is requested, since the batch size is fixed at
  // kOptions.
  get_entry_batch(EntryBatch{kCodes, nullptr, kOptions}, kGetIndex, opt);
  for (int k = 0; k < call.nlhs; ++k) call.plhs[k] = make_scalar(kIsReal[k] ? opt[k] : std::trunc(opt[k]));
}
