// SALTRECIPE: set or get the species and stoichiometry of one user-level
// component (a salt or a neutral component), six slots of which those with a
// species index of 0 are empty.
#include <cmath>

#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get user specified apparent component stoichiometry\n",
    "Set: SALTRECIPE(idx,incides,stoichiometry)\n",
    "Get: [indices, stoichiometry]=SALTRECIPE(idx)\n",
    "idx: index in apparent component list\n",
    "indices: index in component list\n",
    "stoichiometry: stoichiometry of indices\n",
    "for example, the component list is [H2O, Na+, Cl-, Br-]\n",
    "the calling procedure will be:\n",
    "SALTRECIPE(1,[1],[1]); // water\n",
    "SALTRECIPE(2,[2 3],[1 1]); // NaCl\n",
    "SALTRECIPE(3,[2 4],[1 1]); // NaBr\n",
};
constexpr CountForm kForms[] = {{0, 0, 3, 3}, {2, 2, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger, Input::kArray, Input::kArray};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr int kSlots = 6;
constexpr int32_t kIndexCode = 160;  // + slot
constexpr int32_t kCoefCode = 170;   // + slot

// One two-entry batch per slot s (1..6): its species index and coefficient.
void write_slot(int idx, int s, double species, double coef) {
  const int32_t codes[2] = {kIndexCode + s, kCoefCode + s};
  const double val[2] = {species, coef};
  set_entry_batch(EntryBatch{codes, nullptr, 2}, idx, val);
}

void read_slot(int idx, int s, double& species, double& coef) {
  const int32_t codes[2] = {kIndexCode + s, kCoefCode + s};
  double val[2] = {0.0, 0.0};
  get_entry_batch(EntryBatch{codes, nullptr, 2}, idx, val);
  species = val[0];
  coef = val[1];
}
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  const int nc = require_components(call);
  const int idx = read_entry_index(call, get_napp(), "index must be from 1 to napp (no. of apparent components)\n");

  if (is_set_form(call)) {
    const int L = vector_length(prhs[1]), Ls = vector_length(prhs[2]);
    // Two matrices would pass the length tests with -1 each and the slot
    // loop below would start at slot 0, whose code is the salt count.
    if (L < 0 || Ls < 0) fail_with_usage(kCommand, "indices and stoichiometry must be vectors\n");
    if (L != Ls) fail_with_usage(kCommand, "indices and stoichiometry must have the same length\n");
    if (!(L < 7)) fail_with_usage(kCommand, "indices and stoichiometry can at most have 6 elements\n");
    const double* species = mxGetPr(prhs[1]);
    const double* coef = mxGetPr(prhs[2]);
    // Species indices as given must be whole numbers in 1..nc: a fraction
    // would be stored truncated (2.9 as species 2), a value between 0 and 1 as
    // 0, an empty slot, and one beyond nc names no species.
    for (int s = 0; s < L; ++s)
      if (!(species[s] >= 1.0 && species[s] <= nc))
        fail_with_usage(kCommand, "indices must be between 1 and nc (number of components)\n");
    for (int s = 0; s < L; ++s)
      if (species[s] != std::trunc(species[s]))
        fail_with_usage(kCommand, "Input 2 must hold whole numbers (species indices)\n");
    for (int s = 1; s <= L; ++s) write_slot(idx, s, species[s - 1], coef[s - 1]);
    for (int s = L + 1; s <= kSlots; ++s) write_slot(idx, s, 0.0, 0.0);
    return;
  }

  double species[kSlots], coef[kSlots];
  int m = 0;
  for (int s = 1; s <= kSlots; ++s) {
    read_slot(idx, s, species[s - 1], coef[s - 1]);
    if (species[s - 1] > 0.0) ++m;
  }
  call.plhs[0] = make_matrix(static_cast<std::size_t>(m), 1);
  call.plhs[1] = make_matrix(static_cast<std::size_t>(m), 1);
  double* out_species = mxGetPr(call.plhs[0]);
  double* out_coef = mxGetPr(call.plhs[1]);
  for (int s = 0, k = 0; s < kSlots; ++s)
    if (species[s] > 0.0) {
      out_species[k] = species[s];
      out_coef[k] = coef[s];
      ++k;
    }
}
