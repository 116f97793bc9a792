// CHOOSEAMODEL: set the equation-of-state model by its model number, or get
// the model in use.
#include <cstddef>
#include <cstdio>

#include "api/model_numbers.hpp"
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Set or Get the equation of state model (optional, eCPA is the default model)\n",
    "Set: CHOOSEAMODEL(model)\n",
    "Get: [model]=CHOOSEAMODEL()\n",
    "model (Set): 1 CPA, 2 SRK, 3 PR, 11 eCPA,\n",
    "             400/401/402 PC-SAFT (original dispersion constants), 410/411/412 PC-SAFT (refitted constants),\n",
    "             600/601/602 and 610/611/612 ePC-SAFT; the last digit selects the hard-chain form;\n",
    "             a number not in the library's model table is refused, with the list of valid numbers\n",
    "model (Get): the model in use: 1 CPA, 2 SRK, 3 PR, 10 eCPA, 100 PC-SAFT, 600 ePC-SAFT\n",
    "Choosing a model requires PREPARE_PACKAGE before the next calculation\n",
};
constexpr CountForm kForms[] = {{0, 0, 1, 1}, {1, 1, 0, 0}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);
constexpr int kModelCode = 0;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  if (is_set_form(call)) {
    const int model = truncate_to_int(scalar_input(call, 0));
    if (!(model > 0)) fail_with_usage(kCommand, "The model number must be positive\n");
    // The library would take an unlisted number as eCPA and compute with a
    // model the caller did not ask for: refuse it here, naming the numbers of
    // the library's own model table.
    // The text is built in a fixed buffer: nothing to release when the error
    // leaves the command.
    if (!valdrin::api::listed_model(model)) {
      char text[512];
      int used = std::snprintf(text, sizeof text, "Model number %d is not a model of the library; valid numbers:", model);
      for (const auto& list : valdrin::api::MODEL_NUMBER_LISTS)
        for (const valdrin::frame::ModelRow& row : list)
          if (used > 0 && static_cast<std::size_t>(used) < sizeof text)
            used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), " %d", row.number);
      if (used > 0 && static_cast<std::size_t>(used) + 1 < sizeof text) std::snprintf(text + used, 2, "\n");
      fail_with_usage(kCommand, text);
    }
    set_int_parameter(kModelCode, model);
    return;
  }
  call.plhs[0] = make_scalar(get_model_id());
}
